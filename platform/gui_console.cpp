// The console kind of the user interface: see gui_backend.h.
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/gui_backend.h"
#include "platform/terminal.h"

namespace corvanta::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The line is flushed at once, so it is out before any later write to the other stream.
void WriteLine(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

class ConsoleWindow : public ShownWindow {};

class ConsoleBackend : public GuiBackend {
 public:
  bool Windowed() const override { return false; }

  // onClose is dropped, since nothing here ever reports a close request, and the returned window
  // has nothing to take away.
  std::unique_ptr<ShownWindow> ShowWindow(const WindowSettings& settings, std::function<void()>) override {
    for (const LabelSettings& label : settings.labels) WriteLine(stdout, label.text);
    return std::make_unique<ConsoleWindow>();
  }

  void ShowMessage(const std::string& title, const std::string& text, MessageKind kind) override {
    // A standing progress line is erased first, so the message starts on a clean line, not after
    // the progress text.
    EraseProgress();
    WriteLine(stderr, title + (kind == MessageKind::kError ? ": Error: " : ": ") + text);
  }

  void ShowNote(const std::string& title, const std::string& text) override {
    EraseProgress();
    WriteLine(stderr, title + ": " + text);
  }

  bool ShowsProgress() const override { return progressShown_; }

  void ShowProgress(const std::string& title, const std::string& text) override {
    // When standard error is no terminal nothing is written, not even the erasing asked for by an
    // empty text.
    if (!progressShown_) return;
    if (text.empty()) {
      EraseProgress();
      return;
    }
    // Back to the line's start, the new text, then clear what is left of
    // a longer text before it.
    const std::string line = "\r" + title + ": " + text + "\x1b[K";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Remembered so that the next message, note or empty progress erases the line.
    progressStanding_ = true;
  }

  void SetAlarm(double seconds, std::function<void()> wake) override {
    // Zero or negative seconds give a time already past, so the next wait returns at once and
    // rings.
    due_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    wake_ = std::move(wake);
  }

  void ClearAlarm() override { wake_ = nullptr; }

  bool WaitAndHandle() override {
    // Without an alarm nothing could ever happen here, so the caller's loop ends.
    if (!wake_) return false;
    std::this_thread::sleep_until(due_);
    Ring();
    return true;
  }

  void HandlePending() override {
    // An alarm not yet due stays set; this never sleeps.
    if (wake_ && Clock::now() >= due_) Ring();
  }

 private:
  // The alarm is spent before wake runs, so that wake may set the next one.
  void Ring() {
    // A moved-from function is left in an unspecified state, hence the explicit reset before wake
    // runs.
    std::function<void()> wake = std::move(wake_);
    wake_ = nullptr;
    wake();
  }

  void EraseProgress() {
    if (!progressStanding_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    progressStanding_ = false;
  }

  Clock::time_point due_;
  std::function<void()> wake_;
  // Decided once at construction; progress lines appear only when this is true.
  const bool progressShown_ = StandardErrorIsTerminal();
  bool progressStanding_ = false;
};

}  // namespace

std::unique_ptr<GuiBackend> CreateConsoleBackend() { return std::make_unique<ConsoleBackend>(); }

}  // namespace corvanta::platform
