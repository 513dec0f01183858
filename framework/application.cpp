/*
 * Keeps a process-wide current application: the constructor makes this the global Application and
 * the destructor restores the one it replaced. The GUI backend is created on first need by
 * Initialize, called from Backend and Run: windowed when a display is available, else console. Run
 * shows the main form, which is the first form added, arms the timers and then handles events
 * until terminated or until the backend reports no more. Timers register through AddTimer and
 * RemoveTimer. ScheduleTimers keeps one backend alarm set for the earliest running timer, and
 * FireDueTimers reschedules each due timer before calling its handler.
 */
#include "framework/application.h"

#include <algorithm>

#include "framework/application_title.h"
#include "framework/exceptions.h"
#include "framework/forms.h"
#include "platform/display.h"
#include "platform/gui_backend.h"

namespace corvanta {

TApplication* Application = nullptr;

TApplication::TApplication() : TComponent(nullptr), previous_(Application) { Application = this; }

TApplication::~TApplication() {
  // The forms go while the user interface they were shown on still exists.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  // Timers that outlive the application lose their pointer back to it, so they no longer reach an
  // object being destroyed.
  for (TTimer* timer : timers_) timer->application_ = nullptr;
  backend_.reset();
  // Only a current application restores its predecessor; one destroyed out of order leaves
  // Application as it is.
  if (Application == this) Application = previous_;
}

void TApplication::Initialize() {
  // Repeated calls keep the first backend.
  if (backend_) return;
  backend_ = platform::DisplayAvailable() ? platform::CreateWindowedBackend() : platform::CreateConsoleBackend();
}

bool TApplication::Windowed() { return Backend().Windowed(); }

platform::GuiBackend& TApplication::Backend() {
  Initialize();
  return *backend_;
}

void TApplication::AddForm(TForm* form) {
  // Only the first form added becomes the main form; later ones never replace it.
  if (mainForm_ == nullptr) mainForm_ = form;
}

int TApplication::Run() {
  Initialize();
  if (mainForm_ != nullptr && !terminated_) mainForm_->Show();
  ScheduleTimers();
  // The loop ends when Terminate was called or when WaitAndHandle answers false; a call that was
  // already terminated shows no form.
  while (!terminated_ && backend_->WaitAndHandle()) {
  }
  return ExitCode();
}

void TApplication::ProcessMessages() { Backend().HandlePending(); }

std::string TApplication::Title() const { return ApplicationTitle(); }

void TApplication::SetTitle(std::string title) { SetApplicationTitle(std::move(title)); }

void TApplication::MessageBox(const std::string& text) {
  boxShown_ = true;
  Backend().ShowMessage(Title(), text, platform::MessageKind::kPlain);
}

void TApplication::ShowException(TObject*, const std::exception& e) {
  // Aborts are silent and show no box.
  if (dynamic_cast<const EAbort*>(&e) != nullptr) return;
  const auto* known = dynamic_cast<const Exception*>(&e);
  std::string message = known != nullptr ? known->Message() : std::string(e.what());
  // A period is added when the last byte sorts above '.': "Timeout" becomes "Timeout." and "code
  // 42" becomes "code 42.", while "Done." and "Failed!" stay as they are.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  boxShown_ = true;
  Backend().ShowMessage(Title(), message, platform::MessageKind::kError);
}

void TApplication::ShowNote(const std::string& text) { Backend().ShowNote(Title(), text); }

bool TApplication::ShowsProgress() { return Backend().ShowsProgress(); }

void TApplication::ShowProgress(const std::string& text) { Backend().ShowProgress(Title(), text); }

void TApplication::AddTimer(TTimer* timer) {
  timers_.push_back(timer);
  ScheduleTimers();
}

void TApplication::RemoveTimer(TTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
  ScheduleTimers();
}

void TApplication::ScheduleTimers() {
  // Before Initialize there is nothing to set; Run schedules then.
  if (!backend_) return;
  const TTimer* next = nullptr;
  for (const TTimer* timer : timers_)
    if (timer->Running() && (next == nullptr || timer->due_ < next->due_)) next = timer;
  if (next == nullptr) {
    backend_->ClearAlarm();
    return;
  }
  // The delay is negative when the earliest timer is already overdue.
  const double seconds = std::chrono::duration<double>(next->due_ - Clock::now()).count();
  backend_->SetAlarm(seconds, [this] { FireDueTimers(); });
}

void TApplication::FireDueTimers() {
  const Clock::time_point now = Clock::now();
  std::vector<TTimer*> due;
  for (TTimer* timer : timers_) {
    if (timer->Running() && timer->due_ <= now) {
      // The next due time counts from now, so missed intervals are not made up: with a 100 ms
      // interval due at 0 and fired at 350, the next is due at 450.
      timer->due_ = now + std::chrono::milliseconds(timer->interval_);
      due.push_back(timer);
    }
  }
  // Armed again before the handlers run: a handler that opens a message box
  // keeps the other timers going.
  ScheduleTimers();
  for (TTimer* timer : due) {
    // An earlier handler may have destroyed or stopped it.
    if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end() || !timer->Running()) continue;
    try {
      if (timer->OnTimer) timer->OnTimer(timer);
    } catch (const std::exception& e) {
      // A failing handler is reported and the remaining due timers still run.
      ShowException(timer, e);
    }
  }
}

}  // namespace corvanta
