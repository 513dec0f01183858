/*
 * Runs scripts by splitting them with TMySQLParser and executing each statement on the attached
 * database. Events fire around the run and after each statement, and action_ decides what happens
 * after each failure. statementNo_ and statementLine_ can be read during and after a run.
 * ExecuteSql and ExecuteText share Run. The default exception display is one function-local
 * static, set by the host and used by every executor that has no display of its own.
 */
#include "batch/batch_execute.h"

#include "access/workstation_text.h"
#include "batch/parser.h"
#include "components/database.h"
#include "components/database_error.h"

namespace corvanta {

namespace {

TExceptionDisplay& DefaultExceptionDisplay() {
  // Empty until SetDefaultExceptionDisplay stores one; built on first use.
  static TExceptionDisplay display;
  return display;
}

}  // namespace

void TMySQLBatchExecute::SetDefaultExceptionDisplay(TExceptionDisplay display) {
  DefaultExceptionDisplay() = std::move(display);
}

TMySQLBatchExecute::TMySQLBatchExecute(TComponent* owner) : TComponent(owner) {}

void TMySQLBatchExecute::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Forgets the database when that component is removed, so Run reports "not set" instead of using
  // it.
  if (operation == opRemove && component == database_) database_ = nullptr;
}

void TMySQLBatchExecute::ExecuteSql() {
  if (database_ == nullptr) throw EDatabaseError("Property Database not set!");
  if (OnBeforeExecute) OnBeforeExecute(this);
  database_->SetConnected(true);
  // affectedRows_ changes only when Run returns; an exception leaves the previous sum.
  affectedRows_ = Run(sql_.Text());
  if (OnAfterExecute) OnAfterExecute(this);
}

int TMySQLBatchExecute::StatementCount() const {
  TMySQLParser parser;
  parser.SetDelimiter(std::string(1, delimiter_));
  parser.SetText(sql_.Text());
  int count = 0;
  while (!parser.NextStatement().empty()) ++count;
  return count;
}

int TMySQLBatchExecute::ExecuteText(const std::u16string& text) { return Run(ToWorkstationText(text)); }

int TMySQLBatchExecute::Run(const std::string& script) {
  if (database_ == nullptr) throw EDatabaseError("Property Database not set!");
  TMySQLParser parser;
  parser.SetDelimiter(std::string(1, delimiter_));
  parser.SetText(script);
  int total = 0;
  int statementNo = 0;
  statementNo_ = 0;
  statementLine_ = 0;
  for (;;) {
    const std::string statement = parser.NextStatement();
    if (statement.empty()) break;
    ++statementNo;
    // Set before executing, so after a failure they still name the failing statement.
    statementNo_ = statementNo;
    statementLine_ = parser.StatementLine();
    try {
      total += database_->Execute(statement);
      // Called only after success, and never for a failed statement that is ignored or continued.
      if (OnProcess) OnProcess(this, statement, statementNo);
    } catch (EmySQLDatabaseError& e) {
      // "Table exists" becomes "Table exists. ".
      if (!e.Message().empty()) e.SetMessage(e.Message() + ". ");
      if (OnBatchError) OnBatchError(this, e, statement, statementNo);
      switch (action_) {
        case baFail:
          throw;
        case baAbort:
          throw EAbort();
        case baIgnore:
          break;
        case baContinue: {
          // The executor's own display is preferred; with neither set, baContinue goes on
          // silently.
          const TExceptionDisplay& display = ExceptionDisplay ? ExceptionDisplay : DefaultExceptionDisplay();
          if (display) display(this, e);
          break;
        }
      }
    }
  }
  return total;
}

}  // namespace corvanta
