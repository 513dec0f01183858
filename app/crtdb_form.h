// The window of the setup tool: a small fixed dialog with one line of text
// and, about one second after it was created, the setup run.
//
// The setup run (tmrAfterFrmShwTimer) connects to the MySQL server on this
// machine as root, first with an empty password and then, silently after a
// failure, with the fallback password; recreates the database torvikstore,
// grants the account torvikuser all rights on it, and runs the script
// "database-initialize.sql" of the current directory through the batch
// executor. Whatever happens, the application is told to terminate at the
// end. Failures are shown through the application object: "Cannot connect
// to Corvanta" when both connection attempts fail, the standard exception
// display for a failing statement or script.
//
// In console mode the operator at a terminal also learns where a failing
// script statement stands (a note after the error: its number and start
// line) and, while standard error is a terminal, sees the progress of the
// script as one line rewritten in place.
#pragma once

#include <chrono>

#include "framework/forms.h"

namespace corvanta {

class TmySQLDatabase;
class TMySQLBatchExecute;

class TFrmMain : public TForm {
 public:
  // Creates the form's components with their stored settings; the timer
  // starts counting now.
  explicit TFrmMain(TComponent* owner);

  // The components, owned by the form.
  TLabel* Label1;
  TmySQLDatabase* dbCon;
  TTimer* tmrAfterFrmShw;
  TMySQLBatchExecute* MySQLBatchExecute1;

  // The setup run; sender is the timer.
  void tmrAfterFrmShwTimer(TObject* sender);

 private:
  void RunScript();
  void ShowScriptProgress(int statementNo, bool force);

  int statementTotal_ = 0;
  std::chrono::steady_clock::time_point progressShownAt_;
};

extern TFrmMain* FrmMain;

}  // namespace corvanta
