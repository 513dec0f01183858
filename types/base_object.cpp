#include "types/base_object.h"

#include <algorithm>

namespace corvanta {

TContainer::~TContainer() { Clear(); }

int TContainer::Add(TObject* object) {
  items_.push_back(object);
  return static_cast<int>(items_.size()) - 1;
}

TObject* TContainer::Items(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

void TContainer::Remove(TObject* object) {
  auto it = std::find(items_.begin(), items_.end(), object);
  if (it != items_.end()) items_.erase(it);
}

void TContainer::Clear() {
  // Each entry leaves the list before it is released, so its own Remove finds
  // nothing to do.
  while (!items_.empty()) {
    TObject* last = items_.back();
    items_.pop_back();
    delete last;
  }
}

TBaseObject::TBaseObject(std::int32_t value, TContainer* owner) : value_(value), owner_(owner) {
  if (owner_ != nullptr) owner_->Add(this);
}

TBaseObject::~TBaseObject() {
  if (owner_ != nullptr) owner_->Remove(this);
}

}  // namespace corvanta
