// What the server says about a table column beyond its result descriptor,
// asked with "DESCRIBE <table> '<column>'": the members of an ENUM or SET
// column and whether the column has a default. Neither reports an error: a
// failing statement answers "" and false.
#pragma once

#include <string>

namespace corvanta {

class TMysqlClient;

// The members as a comma-separated list without quotes ("y,n" for
// enum('y','n')); "" without a table or when the server cannot say.
std::string ColumnEnumList(TMysqlClient& client, const std::string& table, const std::string& column);
// True when the column's Default is not NULL.
bool ColumnHasDefault(TMysqlClient& client, const std::string& table, const std::string& column);

// The member list inside a type text such as "enum('y','n')": what follows
// the first "(" up to the next ")", every single quote removed.
std::string EnumListOfType(const std::string& typeText);

}  // namespace corvanta
