/*
 * Turns the settings of forms, labels and timers into calls on the application's GUI backend and
 * timer list. TForm::Show gathers the form's settings and its labels into one settings record and
 * hands it to the backend; the returned window is what makes the form visible. Close either ends
 * the application or drops that window. Timers register with the application captured at
 * construction and ask it to reschedule whenever their due time is recomputed.
 */
#include "framework/forms.h"

#include <cstdlib>

#include "framework/application.h"
#include "platform/gui_backend.h"

namespace corvanta {

// Rounds to the nearest point: a height of -11 gives (792 + 48) / 96 = 8.
int TFont::Size() const {
  // Points are 1/72 inch; the pixel height is for 96 pixels per inch.
  return (std::abs(height_) * 72 + 48) / 96;
}

TForm::TForm(TComponent* owner) : TComponent(owner) {}

TForm::~TForm() = default;

void TForm::Show() {
  // Showing a form that is already visible, or any form while no application exists, does nothing.
  if (window_ || Application == nullptr) return;
  platform::WindowSettings settings;
  settings.caption = caption_;
  settings.clientWidth = clientWidth_;
  settings.clientHeight = clientHeight_;
  settings.left = left_;
  settings.top = top_;
  settings.centred = position_ == poScreenCenter || position_ == poDesktopCenter;
  settings.fixedDialog = borderStyle_ == bsDialog;
  settings.colour = color_;
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* label = dynamic_cast<TLabel*>(Components(i));
    // Skips components that are not labels, and labels parented to another form.
    if (label == nullptr || label->Parent() != this) continue;
    platform::LabelSettings item;
    item.left = label->Left();
    item.top = label->Top();
    item.width = label->Width();
    item.height = label->Height();
    item.text = label->Caption();
    item.style.pixelHeight = std::abs(label->Font().Height());
    settings.labels.push_back(std::move(item));
  }
  window_ = Application->Backend().ShowWindow(settings, [this] { Close(); });
}

void TForm::Close() {
  if (Application != nullptr && Application->MainForm() == this)
    Application->Terminate();
  else
    window_.reset();
}

TTimer::TTimer(TComponent* owner) : TComponent(owner), application_(Application) {
  due_ = Clock::now() + std::chrono::milliseconds(interval_);
  if (application_ != nullptr) application_->AddTimer(this);
}

TTimer::~TTimer() {
  if (application_ != nullptr) application_->RemoveTimer(this);
}

void TTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Restart();
}

void TTimer::SetInterval(int value) {
  if (value == interval_) return;
  interval_ = value;
  Restart();
}

void TTimer::Restart() {
  // The due time counts from now, and the application then recomputes its schedule.
  due_ = Clock::now() + std::chrono::milliseconds(interval_);
  if (application_ != nullptr) application_->ScheduleTimers();
}

}  // namespace corvanta
