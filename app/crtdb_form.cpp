#include "app/crtdb_form.h"

#include <exception>

#include "batch/batch_execute.h"
#include "components/database.h"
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
  dbCon->SetParams(TStringList{"Port=28647", "TIMEOUT=5", "UID=root"});

  tmrAfterFrmShw->SetName("tmrAfterFrmShw");
  tmrAfterFrmShw->OnTimer = [this](TObject* sender) { tmrAfterFrmShwTimer(sender); };

  MySQLBatchExecute1->SetName("MySQLBatchExecute1");
  MySQLBatchExecute1->SetDatabase(dbCon);

  for (TComponent* component : loaded) component->EndLoading();
}

void TFrmMain::tmrAfterFrmShwTimer(TObject* sender) {
  tmrAfterFrmShw->SetEnabled(false);
  try {
    dbCon->SetConnected(true);
  } catch (...) {
    // The first attempt may fail for any reason; the second one decides.
    try {
      dbCon->SetUserPassword(kFallbackPassword);
      dbCon->SetConnected(true);
    } catch (...) {
      Application->MessageBox("Cannot connect to Corvanta");
      Application->Terminate();
      return;
    }
  }
  try {
    for (const char* statement : kSetupStatements) dbCon->Execute(statement);
    {
      TStringList script;
      script.LoadFromFile(kScriptFile);
      MySQLBatchExecute1->Sql().Assign(script);
    }
    MySQLBatchExecute1->ExecuteSql();
  } catch (const std::exception& e) {
    Application->ShowException(sender, e);
  }
  Application->Terminate();
}

}  // namespace corvanta
