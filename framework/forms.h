// Forms and the components placed on them: TForm (a top-level window),
// TLabel (a line of text on a form) and TTimer (an event at intervals).
//
// A form's settings are read when it is shown: changes made while it is on
// the screen are not drawn. A label appears on the form it was given as
// Parent, provided that form also owns it (directly). Timers fire from the
// message loop of the global Application (framework/application.h), also
// while one of its message boxes is open; a timer created while no
// application exists never fires. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/component.h"

namespace corvanta {

namespace platform {
class ShownWindow;
}

class TApplication;

// 0x00BBGGRR, or a system colour 0xFF0000nn (nn = system colour index).
using TColor = std::uint32_t;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clBtnFace = 0xFF00000F;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};

// A font is drawn in a sans-serif face of its pixel height whatever its name.
class TFont {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string value) { name_ = std::move(value); }
  // Negative: the character height in pixels; positive: the cell height.
  int Height() const { return height_; }
  void SetHeight(int value) { height_ = value; }
  // In points at 96 pixels per inch.
  int Size() const;
  TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }

 private:
  std::string name_ = "MS Sans Serif";
  int height_ = -11;
  TColor color_ = clWindowText;
};

class TForm : public TComponent {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value) { caption_ = std::move(value); }
  int Left() const { return left_; }
  void SetLeft(int value) { left_ = value; }
  int Top() const { return top_; }
  void SetTop(int value) { top_ = value; }
  int ClientWidth() const { return clientWidth_; }
  void SetClientWidth(int value) { clientWidth_ = value; }
  int ClientHeight() const { return clientHeight_; }
  void SetClientHeight(int value) { clientHeight_ = value; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value) { borderStyle_ = value; }
  // poScreenCenter and poDesktopCenter centre the form on the screen when it
  // is shown; every other value keeps Left and Top.
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }
  TFont& Font() { return font_; }

  bool Visible() const { return window_ != nullptr; }
  // Puts the form on the screen (see the file comment).
  void Show();
  // Takes the form off the screen; closing the application's main form
  // requests the application's termination instead. The close button of the
  // window calls this.
  void Close();

 private:
  std::string caption_;
  int left_ = 0, top_ = 0;
  int clientWidth_ = 0, clientHeight_ = 0;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDefaultPosOnly;
  TColor color_ = clBtnFace;
  TFont font_;
  std::unique_ptr<platform::ShownWindow> window_;
};

class TLabel : public TComponent {
 public:
  using TComponent::TComponent;

  TForm* Parent() const { return parent_; }
  void SetParent(TForm* value) { parent_ = value; }
  int Left() const { return left_; }
  void SetLeft(int value) { left_ = value; }
  int Top() const { return top_; }
  void SetTop(int value) { top_ = value; }
  int Width() const { return width_; }
  void SetWidth(int value) { width_ = value; }
  int Height() const { return height_; }
  void SetHeight(int value) { height_ = value; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value) { caption_ = std::move(value); }
  TFont& Font() { return font_; }

 private:
  TForm* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::string caption_;
  TFont font_;
};

// Calls OnTimer with itself as the sender every Interval milliseconds while
// Enabled and Interval > 0. Counting starts when the timer is created, and
// again whenever Enabled or Interval is set. A handler that disables its
// timer makes it a one-shot timer.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  int Interval() const { return interval_; }
  void SetInterval(int value);
  TNotifyEvent OnTimer;

 private:
  friend class TApplication;
  using Clock = std::chrono::steady_clock;

  bool Running() const { return enabled_ && interval_ > 0; }
  void Restart();

  bool enabled_ = true;
  int interval_ = 1000;
  Clock::time_point due_;
  TApplication* application_;
};

}  // namespace corvanta
