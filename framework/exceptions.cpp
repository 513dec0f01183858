/*
 * Builds the assertion text with Format from the text, unit and line, then throws
 * EAssertionFailed.
 */
#include "framework/exceptions.h"

#include "framework/format.h"

namespace corvanta {

void AssertionFailed(const std::string& text, const std::string& unit, int line) {
  throw EAssertionFailed(Format("%s (%s, line %d)", {text, unit, line}));
}

}  // namespace corvanta
