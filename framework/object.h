// The root of the runtime's class tree: objects that owners release through
// a base pointer.
#pragma once

namespace corvanta {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

}  // namespace corvanta
