// The statements a session sent, as the server's general log recorded them.
//
// While a GeneralLog lives the server logs every statement into the table
// mysql.general_log; destruction puts the log settings back as they were.
// Tests run one at a time against the private server, so no other test sees
// the log switched. Needs a session with the SUPER privilege (root).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta {
class TMysqlClient;
}

namespace corvanta::test {

class GeneralLog {
 public:
  explicit GeneralLog(TMysqlClient& admin);
  ~GeneralLog();
  GeneralLog(const GeneralLog&) = delete;
  GeneralLog& operator=(const GeneralLog&) = delete;

  // The texts of the Query commands of the session with threadId, oldest
  // first, from the moment the log was switched on or last cleared.
  std::vector<std::string> Statements(std::uint32_t threadId);
  // Forgets what was logged so far.
  void Clear();

 private:
  std::string Value(const std::string& sql);
  void Run(const std::string& sql);

  TMysqlClient& admin_;
  std::string oldGeneralLog_;
  std::string oldOutput_;
};

}  // namespace corvanta::test
