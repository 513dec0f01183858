// TLoginDialog: asks for a user name and a password before a connect.
//
// With a display it is the fixed "Database Login" window; without one it
// asks on the terminal when standard input is one (the user name, then the
// password without echo), and counts as cancelled otherwise.
#pragma once

#include <string>

namespace corvanta {

class TLoginDialog {
 public:
  // Shows the dialog for databaseName with userName prefilled. True with the
  // entered texts (at most 31 characters each) on OK, false on Cancel.
  static bool Execute(const std::string& databaseName, std::string& userName, std::string& password);
};

}  // namespace corvanta
