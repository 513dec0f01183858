// Field values between the three forms the cursor deals in: the server's
// column text, the internal format in the record buffer (access/fields.h),
// and the framework format the data set reads and writes:
//   logical type       framework format (what GetField writes, PutField reads)
//   lftString          zero-terminated text, at most NativeSize() characters
//   lftDate            32-bit day number (1 January of year 1 is day 1)
//   lftTime            32-bit milliseconds since midnight
//   lftDateTime        double: day number * 86,400,000 + milliseconds
//   lftBoolean         16-bit, 0 or 1
//   lftInt16/lftUInt16 16-bit;  lftInt32/lftUInt32 32-bit;  lftInt64 64-bit
//   lftFloat           double
// The field must be bound to the record buffer (TmySQLField::Bind).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "access/fields.h"

namespace corvanta {

// Copies one row into the buffer, field after field: binds each field, clears
// its changed flag and sets its null flag from the row (values[i] null for SQL
// NULL; lengths[i] its length). A null field gets zero bytes and presence 0; a
// BLOB column presence 0 and no reference; every other column its text
// converted to the internal format with presence 1. A date or time the
// runtime cannot hold (30 February, 838 hours) reads as null.
void FetchRow(TmySQLFields& fields, const char* const* values, const std::uint32_t* lengths, std::uint8_t* buffer);

// The size of the field's framework format; a text's includes its 0 byte.
std::size_t FrameworkValueSize(const TmySQLField& field);

// True when the field holds a value (not null, presence 1, convertible);
// then, when dest is given, writes it there in the framework format
// (FrameworkValueSize(field) bytes at most).
bool GetField(const TmySQLField& field, void* dest);

// The text of a SET, VAR_STRING or STRING field as it stands in the record
// (no copy; valid while the record is); false as GetField answers false.
bool GetFieldText(const TmySQLField& field, std::string_view& text);

// Stores a framework-format value (null: the field becomes null): zeroes the
// field, sets presence 1, converts the value and marks the field changed. A
// text is cut to what the field holds. A value the runtime cannot convert
// leaves the field zeroed.
void PutField(TmySQLField& field, const void* value);

// The letter a boolean field's value stands for, chosen by the field's member
// list: 0 is "n" for a y/n list and "f" otherwise, 1 is "t" for a t/f list and
// "y" otherwise; any other value gives "".
std::string BooleanLetter(const TmySQLField& field, int value);

// A framework-format value as the text a key search compares with the
// row's own text (null: ""): a text trimmed of blanks, never escaped.
std::string FieldValueText(const TmySQLField& field, const void* value);

}  // namespace corvanta
