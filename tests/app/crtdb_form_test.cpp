// The stored settings of the setup tool's window and its components.
#include "app/crtdb_form.h"

#include <gtest/gtest.h>

#include "batch/batch_execute.h"
#include "components/database.h"
#include "framework/application.h"

namespace corvanta {
namespace {

// Creates the main form through an application that is never initialised and checks the values it
// loads. These cover the window layout, the label, the database component's connection settings,
// an enabled one-second timer with a handler, and the batch component tied to that database.
TEST(FrmMain, HoldsTheStoredSettings) {
  TApplication application;  // never initialised: nothing is shown
  TFrmMain* form = nullptr;
  application.CreateForm(form);
  ASSERT_EQ(application.MainForm(), form);

  EXPECT_EQ(form->Caption(), "Corvanta");
  EXPECT_EQ(form->BorderStyle(), bsDialog);
  EXPECT_EQ(form->ClientWidth(), 304);
  EXPECT_EQ(form->ClientHeight(), 80);
  EXPECT_EQ(form->Position(), poScreenCenter);
  EXPECT_EQ(form->Color(), clBtnFace);
  EXPECT_EQ(form->Font().Name(), "Arial");
  EXPECT_EQ(form->Font().Size(), 8);

  const TLabel& label = *form->Label1;
  EXPECT_EQ(label.Parent(), form);
  EXPECT_EQ(label.Owner(), form);
  EXPECT_EQ(label.Left(), 56);
  EXPECT_EQ(label.Top(), 32);
  EXPECT_EQ(label.Width(), 181);
  EXPECT_EQ(label.Height(), 14);
  EXPECT_EQ(label.Caption(), "Setting up the initial data, please wait.");
  EXPECT_EQ(form->Label1->Font().Height(), -11);

  const TmySQLDatabase& db = *form->dbCon;
  EXPECT_EQ(db.UserName(), "root");
  EXPECT_EQ(db.Port(), 28647u);
  EXPECT_EQ(db.ConnectionTimeout(), 5u);
  // The same port, timeout and user also appear as entries in Params, alongside the properties
  // read above.
  EXPECT_EQ(form->dbCon->Params(), (TStringList{"Port=28647", "TIMEOUT=5", "UID=root"}));
  EXPECT_EQ(db.UserPassword(), "");
  EXPECT_EQ(db.Host(), "");
  EXPECT_EQ(db.DatabaseName(), "");
  EXPECT_EQ(db.ConnectOptions(), TConnectOptions());
  EXPECT_FALSE(db.LoginPrompt());
  EXPECT_FALSE(db.Connected());

  EXPECT_EQ(form->tmrAfterFrmShw->Interval(), 1000);
  EXPECT_TRUE(form->tmrAfterFrmShw->Enabled());
  EXPECT_TRUE(static_cast<bool>(form->tmrAfterFrmShw->OnTimer));

  const TMySQLBatchExecute& batch = *form->MySQLBatchExecute1;
  EXPECT_EQ(batch.Database(), form->dbCon);
  EXPECT_EQ(batch.Action(), baFail);
  EXPECT_EQ(batch.Delimiter(), ';');

  // Both the form and its database component must have left the loading state by the time
  // CreateForm returns.
  for (TComponent* component : {static_cast<TComponent*>(form), static_cast<TComponent*>(form->dbCon)})
    EXPECT_FALSE(component->Loading()) << component->Name();
}

}  // namespace
}  // namespace corvanta
