// The user interface under the application object: windows with labels,
// message boxes, one alarm clock and the wait for the next event.
//
// Two kinds exist. The windowed one draws with the window toolkit on the
// display. The console one stands in when there is no display: a window's
// labels are printed to standard output when it is shown, a message box is
// written to standard error as "Title: text" (a plain box) or
// "Title: Error: text" (an error box), the text exactly as given followed by
// a line break, and nothing ever waits for input.
//
// Main thread only. The backend must outlive every window it showed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::platform {

// A colour: 0x00BBGGRR, or a system colour 0xFF0000nn where nn is the
// system colour's index (15 is the button face, 5 the window background).
// System colours map to the toolkit's own scheme; unknown ones to the
// button face.
using Colour = std::uint32_t;

// Text in a sans-serif face, pixelHeight pixels from the top of the tallest
// letter to the bottom of the lowest (the toolkit's font size).
struct TextStyle {
  int pixelHeight = 11;
};

// A line of text at a place of the client area; it is drawn as it stands
// (no markup) and not clipped to its width.
struct LabelSettings {
  int left = 0, top = 0, width = 0, height = 0;
  std::string text;
  TextStyle style;
};

struct WindowSettings {
  std::string caption;
  int clientWidth = 0, clientHeight = 0;
  int left = 0, top = 0;     // of the client area, unless centred
  bool centred = false;      // on the primary screen
  bool fixedDialog = false;  // fixed size, no minimise or maximise button
  Colour colour = 0xFF00000F;
  std::vector<LabelSettings> labels;
};

// A window on the screen; destroying it takes it away.
class ShownWindow {
 public:
  virtual ~ShownWindow() = default;
};

enum class MessageKind { kPlain, kError };

class GuiBackend {
 public:
  virtual ~GuiBackend() = default;

  // True for the windowed kind.
  virtual bool Windowed() const = 0;

  // Shows a window. onClose runs when the user asks to close it (the close
  // button); the window stays until the caller destroys it.
  virtual std::unique_ptr<ShownWindow> ShowWindow(const WindowSettings& settings, std::function<void()> onClose) = 0;

  // Shows a modal message box with an OK button, centred on the screen, and
  // returns when it is closed (Return, Escape, OK or the close button). The
  // windowed kind keeps handling events meanwhile, the alarm included; the
  // console kind only writes the text.
  virtual void ShowMessage(const std::string& title, const std::string& text, MessageKind kind) = 0;

  // For the operator at a terminal only; the windowed kind shows neither.
  // A note is one more line "Title: text" on standard error. A progress line
  // "Title: text" stands on standard error without a line break and is
  // rewritten in place by the next one; empty text erases it, and so does
  // any other output to standard error. ShowsProgress tells whether progress
  // is shown at all: only when standard error is a terminal, so that logs
  // and pipes never receive it.
  virtual void ShowNote(const std::string& /*title*/, const std::string& /*text*/) {}
  virtual bool ShowsProgress() const { return false; }
  virtual void ShowProgress(const std::string& /*title*/, const std::string& /*text*/) {}

  // Runs wake once, seconds from now (0 or less: at the next wait),
  // replacing any earlier arrangement. ClearAlarm cancels it.
  virtual void SetAlarm(double seconds, std::function<void()> wake) = 0;
  virtual void ClearAlarm() = 0;

  // Waits for the next event or the alarm and handles it. False, without
  // waiting, when nothing is left that could ever happen: the console kind
  // has no alarm set, the windowed kind has neither a shown window nor an
  // alarm.
  virtual bool WaitAndHandle() = 0;

  // Handles what is pending (a due alarm included) without waiting.
  virtual void HandlePending() = 0;
};

// The windowed kind. Only after DisplayAvailable() (platform/display.h) said
// yes: the toolkit ends the process when it cannot open its display.
std::unique_ptr<GuiBackend> CreateWindowedBackend();

// The console kind.
std::unique_ptr<GuiBackend> CreateConsoleBackend();

}  // namespace corvanta::platform
