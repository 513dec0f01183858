// Logical field types: the 16-bit codes by which field descriptions, record
// buffers and compiled filter constants name the kind of a value. The numbers
// are fixed; gaps are codes this library never produces.
#pragma once

#include <cstdint>

namespace corvanta {

enum TLogicalFieldType : std::uint16_t {
  lftUnknown = 0,
  lftString = 1,     // zero-terminated characters
  lftDate = 2,       // framework format: 32-bit day number
  lftBlob = 3,
  lftBoolean = 4,    // 16-bit, 0 false, 1 true
  lftInt16 = 5,
  lftInt32 = 6,
  lftFloat = 7,      // IEEE double
  lftTime = 10,      // framework format: 32-bit milliseconds since midnight
  lftDateTime = 11,  // framework format: double, day number * 86,400,000 + milliseconds
  lftUInt16 = 12,
  lftUInt32 = 13,
  lftInt64 = 18,
};

}  // namespace corvanta
