// The runtime's exception classes.
//
// Every exception carries a message; catch by reference. The MySQL-specific
// classes derive from these in the layers that raise them (the native layer's
// exception from EAbort, the components' database error from EDatabaseError).
// Out of memory is std::bad_alloc and is not modelled here.
#pragma once

#include <exception>
#include <string>

namespace corvanta {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The silent exception: the application's exception display shows nothing
// for it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(std::string message) : Exception(std::move(message)) {}
};

class EDatabaseError : public Exception {
  using Exception::Exception;
};

class EConvertError : public Exception {
  using Exception::Exception;
};

class EInOutError : public Exception {
  using Exception::Exception;
};

class EFOpenError : public Exception {
  using Exception::Exception;
};

// A failed assertion; the message is "<text> (<unit>, line <n>)".
class EAssertionFailed : public Exception {
  using Exception::Exception;
};

class EListError : public Exception {
  using Exception::Exception;
};

// Raises EAssertionFailed with the runtime's message form.
[[noreturn]] void AssertionFailed(const std::string& text, const std::string& unit, int line);

}  // namespace corvanta
