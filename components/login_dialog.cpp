#include "components/login_dialog.h"

#include <cstddef>

#include "platform/display.h"
#include "platform/login_window.h"
#include "platform/terminal.h"

namespace corvanta {
namespace {

// Longest user name and password the dialog takes, in characters.
constexpr int kMaxTextLength = 31;

// The first kMaxTextLength characters of text; a UTF-8 sequence counts as one
// character, as in the window's boxes.
std::string Limited(const std::string& text) {
  int characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    if (!continuation && ++characters > kMaxTextLength) return text.substr(0, i);
  }
  return text;
}

// The console form: both questions are always asked; the answers replace the
// given texts.
bool AskOnTerminal(std::string& userName, std::string& password) {
  return platform::PromptLine("User Name: ", false, userName) && platform::PromptLine("Password: ", true, password);
}

}  // namespace

bool TLoginDialog::Execute(const std::string& databaseName, std::string& userName, std::string& password) {
  std::string user = Limited(userName);
  std::string secret;
  bool accepted = false;
  if (platform::DisplayAvailable())
    accepted = platform::RunLoginWindow(databaseName, user, secret, kMaxTextLength);
  else if (platform::StandardInputIsTerminal())
    accepted = AskOnTerminal(user, secret);
  if (!accepted) return false;
  userName = Limited(user);
  password = Limited(secret);
  return true;
}

}  // namespace corvanta
