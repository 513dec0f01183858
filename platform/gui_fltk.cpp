// The windowed kind of the user interface, drawn with FLTK: see
// gui_backend.h.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <algorithm>
#include <utility>

#include "platform/gui_backend.h"

namespace corvanta::platform {
namespace {

constexpr Fl_Font kSansFont = FL_HELVETICA;

Fl_Color ToolkitColour(Colour colour) {
  if ((colour & 0xFF000000u) == 0xFF000000u) {
    switch (colour & 0xFFu) {
      case 5:  // window background
        return FL_BACKGROUND2_COLOR;
      case 8:  // window text
        return FL_FOREGROUND_COLOR;
      default:  // 15, the button face, and everything else
        return FL_BACKGROUND_COLOR;
    }
  }
  return fl_rgb_color(static_cast<uchar>(colour & 0xFFu), static_cast<uchar>((colour >> 8) & 0xFFu),
                      static_cast<uchar>((colour >> 16) & 0xFFu));
}

// Places a window of the given client size in the middle of the primary
// screen.
void Centre(Fl_Window& window) {
  int sx, sy, sw, sh;
  Fl::screen_xywh(sx, sy, sw, sh, 0);
  window.position(sx + (sw - window.w()) / 2, sy + (sh - window.h()) / 2);
}

// Asks the window manager for a frame with a title, a system menu and a
// close button only: no resize handles, no minimise or maximise button.
// The toolkit writes a first version of these hints when it maps a window
// of fixed size; this one replaces it.
void RequestDialogFrame(Fl_Window& window) {
  // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
  constexpr long kFunctionsAndDecorations = 1 | 2;
  constexpr long kMove = 4, kClose = 32;
  constexpr long kBorder = 2, kTitle = 8, kMenu = 16;
  long hints[5] = {kFunctionsAndDecorations, kMove | kClose, kBorder | kTitle | kMenu, 0, 0};
  const Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, fl_xid(&window), property, property, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  XFlush(fl_display);
}

// Text drawn exactly as given: no '@' symbols, no '&' underlining.
class PlainText : public Fl_Box {
 public:
  PlainText(int x, int y, int w, int h, std::string text, int size, bool wrap)
      : Fl_Box(x, y, w, h), text_(std::move(text)), wrap_(wrap) {
    labelfont(kSansFont);
    labelsize(size);
  }

 protected:
  void draw() override {
    fl_font(labelfont(), labelsize());
    fl_color(labelcolor());
    const Fl_Align align = FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | (wrap_ ? FL_ALIGN_WRAP : 0);
    fl_draw(text_.c_str(), x(), y(), w(), h(), align, nullptr, 0);
  }

 private:
  std::string text_;
  bool wrap_;
};

class FormWindow : public ShownWindow {
 public:
  FormWindow(const WindowSettings& settings, std::function<void()> onClose) : onClose_(std::move(onClose)) {
    window_ =
        std::make_unique<Fl_Double_Window>(settings.left, settings.top, settings.clientWidth, settings.clientHeight);
    window_->copy_label(settings.caption.c_str());
    window_->color(ToolkitColour(settings.colour));
    window_->callback(OnCloseRequest, this);
    for (const LabelSettings& label : settings.labels)
      new PlainText(label.left, label.top, label.width, label.height, label.text, label.style.pixelHeight, false);
    window_->end();
    if (settings.fixedDialog)
      window_->size_range(settings.clientWidth, settings.clientHeight, settings.clientWidth, settings.clientHeight);
    if (settings.centred) Centre(*window_);
    window_->show();
    if (settings.fixedDialog) RequestDialogFrame(*window_);
  }

 private:
  // The close button; Escape, which the toolkit also reports here, does not
  // close a main window.
  static void OnCloseRequest(Fl_Widget*, void* self) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    auto* window = static_cast<FormWindow*>(self);
    if (window->onClose_) window->onClose_();
  }

  std::unique_ptr<Fl_Double_Window> window_;  // owns the labels
  std::function<void()> onClose_;
};

// A stop sign: a red disc with a white cross, 32 x 32.
class StopIcon : public Fl_Widget {
 public:
  StopIcon(int x, int y) : Fl_Widget(x, y, kSize, kSize) {}
  static constexpr int kSize = 32;

 protected:
  void draw() override {
    fl_color(fl_rgb_color(200, 30, 30));
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID, 4);
    const int a = 10;
    fl_line(x() + a, y() + a, x() + w() - a, y() + h() - a);
    fl_line(x() + w() - a, y() + a, x() + a, y() + h() - a);
    fl_line_style(0);
  }
};

// A message box in the style of the toolkit's own, built here so that the
// plain box has no icon, the error box a stop sign, the text is shown
// without markup and the box is centred on the screen.
void RunMessageBox(const std::string& title, const std::string& text, MessageKind kind) {
  constexpr int kMargin = 12, kGap = 12, kFontSize = 12, kButtonW = 75, kButtonH = 23, kMinTextWidth = 60;
  // Line ends of any kind become line breaks on the screen.
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      shown += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      shown += text[i];
    }
  }
  int sx, sy, sw, sh;
  Fl::screen_xywh(sx, sy, sw, sh, 0);
  fl_font(kSansFont, kFontSize);
  int textW = 0, textH = 0;
  fl_measure(shown.c_str(), textW, textH, 0);
  const int maxTextW = std::max(kMinTextWidth, sw * 2 / 3);
  bool wrap = false;
  if (textW > maxTextW) {
    wrap = true;
    textW = maxTextW;
    textH = 0;
    fl_measure(shown.c_str(), textW, textH, 0);
  }
  textW = std::max(textW, kMinTextWidth);
  const bool withIcon = kind == MessageKind::kError;
  const int iconW = withIcon ? StopIcon::kSize + kGap : 0;
  const int bodyH = std::max(textH, withIcon ? StopIcon::kSize : 0);
  const int width = std::max(kMargin + iconW + textW + kMargin, kButtonW + 2 * kMargin);
  const int height = kMargin + bodyH + kGap + kButtonH + kMargin;

  Fl_Double_Window window(width, height);
  window.copy_label(title.c_str());
  window.callback([](Fl_Widget* w, void*) { w->hide(); });  // the close button and Escape
  if (withIcon) new StopIcon(kMargin, kMargin);
  new PlainText(kMargin + iconW, kMargin + (bodyH - textH) / 2, textW, textH, shown, kFontSize, wrap);
  auto* ok = new Fl_Return_Button((width - kButtonW) / 2, height - kMargin - kButtonH, kButtonW, kButtonH, "OK");
  ok->labelsize(kFontSize);
  ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
  window.end();
  window.set_modal();
  Centre(window);
  window.show();
  ok->take_focus();
  while (window.shown()) Fl::wait();
}

class FltkBackend : public GuiBackend {
 public:
  FltkBackend() { fl_open_display(); }
  ~FltkBackend() override { ClearAlarm(); }

  bool Windowed() const override { return true; }

  std::unique_ptr<ShownWindow> ShowWindow(const WindowSettings& settings, std::function<void()> onClose) override {
    return std::make_unique<FormWindow>(settings, std::move(onClose));
  }

  void ShowMessage(const std::string& title, const std::string& text, MessageKind kind) override {
    RunMessageBox(title, text, kind);
  }

  void SetAlarm(double seconds, std::function<void()> wake) override {
    Fl::remove_timeout(Ring, this);
    wake_ = std::move(wake);
    Fl::add_timeout(std::max(0.0, seconds), Ring, this);
  }

  void ClearAlarm() override {
    Fl::remove_timeout(Ring, this);
    wake_ = nullptr;
  }

  bool WaitAndHandle() override {
    if (!wake_ && Fl::first_window() == nullptr) return false;
    // A timer callback runs before Fl::wait blocks for the next event, so a
    // termination it requests would wait for the next mouse movement; a
    // bounded wait lets the loop see it.
    Fl::wait(0.25);
    return true;
  }

  void HandlePending() override { Fl::check(); }

 private:
  // The alarm is spent before wake runs, so that wake may set the next one.
  static void Ring(void* self) {
    auto* backend = static_cast<FltkBackend*>(self);
    std::function<void()> wake = std::move(backend->wake_);
    backend->wake_ = nullptr;
    if (wake) wake();
  }

  std::function<void()> wake_;
};

}  // namespace

std::unique_ptr<GuiBackend> CreateWindowedBackend() { return std::make_unique<FltkBackend>(); }

}  // namespace corvanta::platform
