/*
 * Builds the setup dialog's components in code, then on the timer's tick connects, sends the fixed
 * setup statements, runs the script file and asks the application to terminate. The constructor
 * sets every property between BeginLoading and EndLoading on all five components.
 * tmrAfterFrmShwTimer drives the run and reports failures, with inScript deciding whether a
 * statement position is added. RunScript adds progress reporting through OnProcess when the
 * application shows progress, and ShowScriptProgress throttles it with statementTotal_ and
 * progressShownAt_.
 */
#include "app/crtdb_form.h"

#include <exception>
#include <string>

#include "batch/batch_execute.h"
#include "components/database.h"
#include "components/database_error.h"
#include "framework/application.h"
#include "framework/string_list.h"

namespace corvanta {

TFrmMain* FrmMain = nullptr;

namespace {

constexpr const char* kFallbackPassword = "%4[]Qv%7";
constexpr const char* kScriptFile = "database-initialize.sql";

// Sent in this order before the script. The database name is written in
// lower case throughout: database names are case-sensitive on this platform.
constexpr const char* kSetupStatements[] = {
    "DROP DATABASE IF EXISTS torvikstore;",
    "CREATE DATABASE torvikstore;",
    "GRANT ALL PRIVILEGES on torvikstore.* to torvikuser@'%' IDENTIFIED BY 'tessaline' with GRANT OPTION;",
    "GRANT ALL PRIVILEGES on torvikstore.* to torvikuser@localhost IDENTIFIED BY 'tessaline' with GRANT OPTION;",
    "FLUSH PRIVILEGES;",
    "USE torvikstore;",
};

void SetUpFont(TFont& font) {
  font.SetName("Arial");
  font.SetHeight(-11);
  font.SetColor(clWindowText);
}

}  // namespace

TFrmMain::TFrmMain(TComponent* owner) : TForm(owner) {
  Label1 = new TLabel(this);
  dbCon = new TmySQLDatabase(this);
  tmrAfterFrmShw = new TTimer(this);
  MySQLBatchExecute1 = new TMySQLBatchExecute(this);

  // The stored settings, loaded as one piece.
  TComponent* const loaded[] = {this, Label1, dbCon, tmrAfterFrmShw, MySQLBatchExecute1};
  // Every component enters its loading state before any property is set and leaves it only after
  // all are set.
  for (TComponent* component : loaded) component->BeginLoading();

  SetName("FrmMain");
  SetLeft(535);
  SetTop(410);
  SetBorderStyle(bsDialog);
  SetCaption("Corvanta");
  SetClientHeight(80);
  SetClientWidth(304);
  SetColor(clBtnFace);
  SetUpFont(Font());
  SetPosition(poScreenCenter);

  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetLeft(56);
  Label1->SetTop(32);
  Label1->SetWidth(181);
  Label1->SetHeight(14);
  Label1->SetCaption("Setting up the initial data, please wait.");
  SetUpFont(Label1->Font());

  dbCon->SetName("dbCon");
  dbCon->SetUserName("root");
  dbCon->SetPort(28647);
  dbCon->SetConnectionTimeout(5);
  // The port, timeout and user also appear in the Params list; change both places together so they
  // agree.
  dbCon->SetParams(TStringList{"Port=28647", "TIMEOUT=5", "UID=root"});

  tmrAfterFrmShw->SetName("tmrAfterFrmShw");
  tmrAfterFrmShw->OnTimer = [this](TObject* sender) { tmrAfterFrmShwTimer(sender); };

  MySQLBatchExecute1->SetName("MySQLBatchExecute1");
  MySQLBatchExecute1->SetDatabase(dbCon);

  for (TComponent* component : loaded) component->EndLoading();
}

void TFrmMain::tmrAfterFrmShwTimer(TObject* sender) {
  // Disabled first, so the setup runs once however long it takes.
  tmrAfterFrmShw->SetEnabled(false);
  try {
    dbCon->SetConnected(true);
  } catch (...) {
    // The first attempt may fail for any reason; the second one decides.
    try {
      // No password was set in the constructor, so only this retry sends one.
      dbCon->SetUserPassword(kFallbackPassword);
      dbCon->SetConnected(true);
    } catch (...) {
      Application->MessageBox("Cannot connect to Corvanta");
      Application->Terminate();
      return;
    }
  }
  // Set only once the setup statements have run and the script is loaded and assigned, so a
  // failure in those steps never gets a script position note.
  bool inScript = false;
  try {
    for (const char* statement : kSetupStatements) dbCon->Execute(statement);
    {
      TStringList script;
      script.LoadFromFile(kScriptFile);
      MySQLBatchExecute1->Sql().Assign(script);
    }
    inScript = true;
    RunScript();
  } catch (const std::exception& e) {
    Application->ShowException(sender, e);
    // StatementNo 0 means the failure came before the first script statement, for example while
    // ExecuteSql connected, so there is no position to report.
    if (inScript && dynamic_cast<const EmySQLDatabaseError*>(&e) != nullptr && MySQLBatchExecute1->StatementNo() > 0)
      Application->ShowNote("the failing statement is statement " + std::to_string(MySQLBatchExecute1->StatementNo()) +
                            " of " + kScriptFile + ", starting at line " +
                            std::to_string(MySQLBatchExecute1->StatementLine()));
  }
  // Reached after a caught std::exception as well; an exception of another type leaves the handler
  // without reaching this call.
  Application->Terminate();
}

void TFrmMain::RunScript() {
  if (!Application->ShowsProgress()) {
    MySQLBatchExecute1->ExecuteSql();
    return;
  }
  // The script is parsed once more without executing anything, so the total is known before the
  // first OnProcess.
  statementTotal_ = MySQLBatchExecute1->StatementCount();
  MySQLBatchExecute1->OnProcess = [this](TObject*, const std::string&, int statementNo) {
    // Forced on the last statement so the final line reads 100 %.
    ShowScriptProgress(statementNo, statementNo == statementTotal_);
  };
  // Shows "statement 0 of N (0%)" before anything runs.
  ShowScriptProgress(0, true);
  try {
    MySQLBatchExecute1->ExecuteSql();
  } catch (...) {
    // The progress line is cleared on both paths; here it is cleared before the exception goes on
    // to the display in tmrAfterFrmShwTimer.
    Application->ShowProgress("");
    throw;
  }
  Application->ShowProgress("");
}

// At most ten times a second, and always for the first and the last
// statement, so that the line ends at 100 %.
void TFrmMain::ShowScriptProgress(int statementNo, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - progressShownAt_ < std::chrono::milliseconds(100)) return;
  progressShownAt_ = now;
  // 7 of 40 gives 700 / 40 = 17 %; the 64-bit product keeps large counts from overflowing, and an
  // empty script shows 100.
  const int percent = statementTotal_ > 0 ? static_cast<int>(100LL * statementNo / statementTotal_) : 100;
  Application->ShowProgress("statement " + std::to_string(statementNo) + " of " + std::to_string(statementTotal_) +
                            " (" + std::to_string(percent) + "%)");
}

}  // namespace corvanta
