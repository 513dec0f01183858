// crtdb: sets up the initial data of the Corvanta database on the MySQL
// server of this machine, in a window when a display is available and on the
// console otherwise (see app/crtdb_form.h). Exit status 0 when the setup ran
// without a message, 1 otherwise.
#include "app/crtdb_form.h"
#include "batch/batch_execute.h"
#include "framework/application.h"

int main() {
  using namespace corvanta;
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
