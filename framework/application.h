// TApplication: the application object of a program with windows. It owns
// the forms, runs the message loop, fires the timers, and shows message boxes
// and exceptions.
//
// The user interface is chosen by Initialize: windows when a display can be
// opened (platform/display.h), else the console, where a shown form prints
// its labels to standard output, a message box is a line "Title: text" on
// standard error and an error box a line "Title: Error: text" (the text
// exactly as it stands, line breaks included), and nothing waits for input.
// The console loop ends when termination is requested or no enabled timer is
// left; the windowed loop when termination is requested (closing the main
// form requests it) or no window and no timer is left.
//
// Run answers the exit status for the process: 0 when no message box or
// error box was shown, 1 otherwise.
//
// The most recently constructed TApplication is the global Application until
// it is destroyed; a program constructs one in main. Main thread only.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "framework/component.h"

namespace corvanta {

namespace platform {
class GuiBackend;
}

class TForm;
class TTimer;

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Chooses the user interface (see above). Calling it again does nothing;
  // everything that needs the interface calls it first.
  void Initialize();
  // True when Initialize chose windows.
  bool Windowed();

  // Creates a form of class T owned by the application and stores it in
  // reference. The first form created is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(this);
    reference = form;
    AddForm(form);
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs the message loop until it ends (see
  // above). Exceptions that escape an event handler go to ShowException with
  // the handler's component as the sender. Answers the exit status. The forms
  // live on until the application is destroyed.
  int Run();
  // Requests the end of the message loop; it ends once the running handler
  // returns.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Handles the events that are pending, due timers included, and returns.
  void ProcessMessages();

  // The title of message boxes: the application title (framework/
  // application_title.h), which SetTitle replaces.
  std::string Title() const;
  void SetTitle(std::string title);

  // A plain message box: text, OK button, no icon, titled with Title(),
  // centred on the screen. Returns when it is closed.
  void MessageBox(const std::string& text);

  // The standard exception display: nothing for EAbort (and its
  // descendants); for any other exception an error box (stop icon, OK
  // button, titled with Title()) with the exception's message, followed by a
  // full stop when the message is not empty and its last byte sorts after
  // '.'. The message of an exception outside the Exception family is its
  // what(). sender is the component whose handler raised e.
  void ShowException(TObject* sender, const std::exception& e);

  // For the operator at a terminal, in console mode only (nothing in
  // windows, no effect on the exit status): a note is one more line
  // "Title: text" on standard error; a progress line "Title: text" is
  // rewritten in place and erased by empty text or by any message, and is
  // shown only while standard error is a terminal (ShowsProgress).
  void ShowNote(const std::string& text);
  bool ShowsProgress();
  void ShowProgress(const std::string& text);
  // The status Run answers: 1 once a message box or error box was shown.
  int ExitCode() const { return boxShown_ ? 1 : 0; }

  // The user interface, for the forms unit; initialises it first.
  platform::GuiBackend& Backend();

 private:
  friend class TTimer;
  using Clock = std::chrono::steady_clock;

  void AddForm(TForm* form);
  void AddTimer(TTimer* timer);
  void RemoveTimer(TTimer* timer);
  // Sets the interface's alarm to the next timer that is due.
  void ScheduleTimers();
  void FireDueTimers();

  TApplication* previous_;
  std::unique_ptr<platform::GuiBackend> backend_;
  TForm* mainForm_ = nullptr;
  std::vector<TTimer*> timers_;
  bool terminated_ = false;
  bool boxShown_ = false;
};

// The application object of the program (see above); null when none exists.
extern TApplication* Application;

}  // namespace corvanta
