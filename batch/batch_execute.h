// TMySQLBatchExecute: runs an SQL script statement by statement against a
// database component.
//
// The script is split with TMySQLParser and every statement goes through
// Database()->Execute. A failed statement (EmySQLDatabaseError) gets ". "
// appended to its message (unless the message is empty), is reported to
// OnBatchError, and then Action decides: baFail raises it again, baAbort
// raises the silent EAbort instead, baIgnore goes on, baContinue shows it
// through the exception display and goes on. Any other exception ends the
// run unchanged. The run stops at the first empty statement.
#pragma once

#include <functional>
#include <string>

#include "framework/component.h"
#include "framework/string_list.h"

namespace corvanta {

class TmySQLDatabase;
class EmySQLDatabaseError;

enum TMySQLBatchAction { baFail, baAbort, baIgnore, baContinue };

using TMySQLBatchErrorEvent =
    std::function<void(TObject* sender, EmySQLDatabaseError& e, const std::string& sqlText, int statementNo)>;
using TMySQLBatchProcessEvent = std::function<void(TObject* sender, const std::string& sqlText, int statementNo)>;
// Shows an exception as the application's standard exception display does.
using TExceptionDisplay = std::function<void(TObject* sender, const std::exception& e)>;

class TMySQLBatchExecute : public TComponent {
 public:
  explicit TMySQLBatchExecute(TComponent* owner);

  TMySQLBatchAction Action() const { return action_; }
  void SetAction(TMySQLBatchAction value) { action_ = value; }
  TmySQLDatabase* Database() const { return database_; }
  void SetDatabase(TmySQLDatabase* value) { database_ = value; }
  TStringList& Sql() { return sql_; }
  void SetSql(const TStringList& value) { sql_.Assign(value); }
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char value) { delimiter_ = value; }

  TNotifyEvent OnBeforeExecute;
  TNotifyEvent OnAfterExecute;
  TMySQLBatchErrorEvent OnBatchError;
  TMySQLBatchProcessEvent OnProcess;
  // What baContinue uses to show an error; the application's standard
  // exception display when the host application set one
  // (SetDefaultExceptionDisplay), else nothing is shown.
  TExceptionDisplay ExceptionDisplay;

  // Runs Sql (each line followed by CR LF); AffectedRows gets the sum only
  // when the run completes. "Property Database not set!" without Database.
  void ExecuteSql();
  // Runs a script given as UTF-16 text (converted to the workstation code
  // page first, access/workstation_text.h) and answers the sum of the
  // affected rows. No before/after events; AffectedRows unchanged.
  int ExecuteText(const std::u16string& text);
  int AffectedRows() const { return affectedRows_; }

  // Where the run is: the number (from 1) of the statement being executed
  // or executed last, and the line of the script on which it starts (its
  // first character after blanks and comments, lines counted from 1 as an
  // editor shows them). Both 0 before the first statement of a run; after a
  // failed statement they name it.
  int StatementNo() const { return statementNo_; }
  int StatementLine() const { return statementLine_; }

  // The statements the run of Sql would execute, counted without executing
  // anything: up to the first empty statement, where every run ends.
  int StatementCount() const;

  void Notification(TComponent* component, TOperation operation) override;

  // The display baContinue uses when an executor has none of its own.
  static void SetDefaultExceptionDisplay(TExceptionDisplay display);

 private:
  int Run(const std::string& script);

  TMySQLBatchAction action_ = baFail;
  TmySQLDatabase* database_ = nullptr;
  TStringList sql_;
  char delimiter_ = ';';
  int affectedRows_ = 0;
  int statementNo_ = 0;
  int statementLine_ = 0;
};

}  // namespace corvanta
