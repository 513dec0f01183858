// The rows a statement answers, as texts, for tests that check what reached
// a table: one string per row, its columns joined by "|", NULL as "NULL"
// (values keep their bytes, NUL included). A failing statement adds a test
// failure and answers no rows.
#pragma once

#include <string>
#include <vector>

namespace corvanta {
class TMysqlClient;
}

namespace corvanta::test {

std::vector<std::string> QueryRows(TMysqlClient& client, const std::string& sql);

}  // namespace corvanta::test
