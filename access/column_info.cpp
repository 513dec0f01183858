/*
 * Asks the server about one column through DESCRIBE and reads one cell of the first answer row.
 * The type text gives the enum members, and the Default cell tells whether a default exists.
 */
#include "access/column_info.h"

#include <memory>

#include "protocol/client.h"
#include "protocol/result.h"

namespace corvanta {

namespace {

// The first row's value of column `index` of the column's DESCRIBE answer;
// false when there is none or the statement failed.
bool DescribeValue(TMysqlClient& client, const std::string& table, const std::string& column, int index,
                   std::string& value, bool& isNull) {
  // Without a table no statement is sent.
  if (table.empty()) return false;
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = client.Query("DESCRIBE " + table + " '" + column + "'", true, ok);
  // Too few columns in the answer counts as a failure. The Type cell is index 1 and Default is
  // index 4.
  if (!ok || !result || result->RowCount() == 0 || result->FieldCount() <= index) return false;
  result->First();
  const char* text = result->FieldValue(index);
  isNull = text == nullptr;
  value = text ? text : "";
  return true;
}

}  // namespace

// For example "set('a','b')" gives "a,b". A text without "(" is used whole, up to any ")".
std::string EnumListOfType(const std::string& typeText) {
  const std::size_t open = typeText.find('(');
  std::string list = open == std::string::npos ? typeText : typeText.substr(open + 1);
  const std::size_t close = list.find(')');
  if (close != std::string::npos) list.resize(close);
  std::string members;
  for (char c : list)
    if (c != '\'') members += c;
  return members;
}

std::string ColumnEnumList(TMysqlClient& client, const std::string& table, const std::string& column) {
  std::string type;
  bool isNull = false;
  // Any failure answers "", the same as a type with no members.
  if (!DescribeValue(client, table, column, 1, type, isNull)) return "";
  return EnumListOfType(type);
}

bool ColumnHasDefault(TMysqlClient& client, const std::string& table, const std::string& column) {
  std::string value;
  bool isNull = true;
  return DescribeValue(client, table, column, 4, value, isNull) && !isNull;
}

}  // namespace corvanta
