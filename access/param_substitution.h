// The substitution of parameter values into statement text, for servers that
// take no separate parameters.
#pragma once

#include <string>
#include <string_view>

#include "framework/params.h"

namespace corvanta {

// The statement with every parameter reference replaced by its value as an
// SQL literal.
//
// The text is read word by word (NextWord, types/sql_tokens.h): a quoted text
// is one word, so a ":" inside a string literal is left alone. A word that
// had spaces or tabs before it is written after one space (none at the start
// of the result); every word other than ":" is copied. A ":" takes the next
// word as the parameter name, without its enclosing quotes or brackets (the
// opening one alone when the closing one is missing), and is replaced with
// its parameter's value:
//   null or unbound          NULL
//   integer                  decimal digits
//   double                   FloatToSqlText
//   date-time                'yyyy-mm-dd', 'hh:nn:ss' or 'yyyy-mm-dd hh:nn:ss'
//                            for the declared types ftDate, ftTime and
//                            ftDateTime; nothing for any other declared type
//   boolean                  'Y' or 'N'
//   string                   the BLOB text for the declared type ftBlob,
//                            else the value, escaped (EscapeString) and in
//                            single quotes
// Values are written once and never read again for references. The result is
// trimmed of spaces, tabs, CR and LF at both ends.
//
// An unknown name (a ":" at the end names the empty one) raises the
// EDatabaseError of TParams::ParamByName; a date-time outside years 1 to
// 9999 raises EConvertError.
std::string SubstituteParams(std::string_view statement, const TParams& params);

}  // namespace corvanta
