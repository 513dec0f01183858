// crtdb: sets up the initial data of the Corvanta database on the MySQL
// server of this machine, in a window when a display is available and on the
// console otherwise (see app/crtdb_form.h). Exit status 0 when the setup ran
// without a message, 1 otherwise.
//
// The tool takes no arguments. Any argument means the operator does not know
// what it does, so nothing is touched: --help (-h) and --version answer and
// end with status 0, anything else prints a usage line and ends with 2.
#include <cstdio>
#include <string_view>

#include "app/crtdb_form.h"
#include "batch/batch_execute.h"
#include "framework/application.h"

namespace {

constexpr const char* kHelp =
    "Usage: crtdb\n"
    "\n"
    "Sets up the initial data of the Corvanta application, once, without asking:\n"
    "  - connects to the MySQL server at 127.0.0.1:28647 as root (an empty\n"
    "    password first, then the fixed fallback password),\n"
    "  - DROPS the database torvikstore with everything in it and creates it anew,\n"
    "  - grants the account torvikuser all rights on it,\n"
    "  - runs the script database-initialize.sql of the current directory,\n"
    "    statement by statement, stopping at the first failing statement.\n"
    "\n"
    "With a display it shows a small window; without one (no DISPLAY) it runs in\n"
    "console mode: messages go to standard error as \"crtdb: message\", and on a\n"
    "terminal a progress line shows the script's statements.\n"
    "\n"
    "Exit status: 0 when the setup ran without a message, 1 when a message was\n"
    "shown (a connection, statement or script failure), 2 for a wrong command line.\n"
    "\n"
    "Options (nothing is set up when one is given):\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace corvanta;
  if (argc > 1) {
    const std::string_view argument = argv[1];
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argc == 2 && argument == "--version") {
      std::printf("crtdb %s\n", CORVANTA_VERSION);
      return 0;
    }
    std::fprintf(stderr, "crtdb: takes no arguments (see crtdb --help); nothing was done\n");
    return 2;
  }
  TApplication application;
  // baContinue in a batch shows its errors as every other exception is shown.
  TMySQLBatchExecute::SetDefaultExceptionDisplay(
      [](TObject* sender, const std::exception& e) { Application->ShowException(sender, e); });
  Application->Initialize();
  Application->CreateForm(FrmMain);
  const int status = Application->Run();
  TMySQLBatchExecute::SetDefaultExceptionDisplay(nullptr);
  return status;
}
