// An owning object list, and a base class whose instances register in such
// a list for their lifetime.
//
// TContainer owns what it holds: Clear() and destruction release every entry,
// last first. Remove() only forgets an entry. A TBaseObject adds itself to
// its container when created and removes itself when destroyed, so releasing
// one directly is also safe. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/object.h"

namespace corvanta {

class TContainer : public TObject {
 public:
  ~TContainer() override;

  // Takes ownership; answers the new entry's index.
  virtual int Add(TObject* object);
  // The entry, or null for an index outside the list.
  TObject* Items(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  // Forgets the entry if present, without releasing it.
  void Remove(TObject* object);
  // Releases every entry, last first, and empties the list.
  void Clear();

 private:
  std::vector<TObject*> items_;
};

class TBaseObject : public TObject {
 public:
  // Registers in owner (when given) for the object's lifetime.
  TBaseObject(std::int32_t value, TContainer* owner);
  ~TBaseObject() override;

  std::int32_t Value() const { return value_; }
  TContainer* Owner() const { return owner_; }

 private:
  std::int32_t value_;
  TContainer* owner_;
};

}  // namespace corvanta
