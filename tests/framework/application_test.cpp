// The application object on the console: what message boxes and the
// exception display write to standard error, the message loop with forms and
// timers, and the exit status Run answers.
#include "framework/application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "framework/exceptions.h"
#include "framework/forms.h"

namespace corvanta {
namespace {

// Deriving from EAbort makes the exception display treat it as a silent abort: its case expects no
// output and exit code 0, although it carries a message.
class SilentFailure : public EAbort {
 public:
  using EAbort::EAbort;
};

// Every test here gets an application that is built, titled and initialized with no display
// variable set, so it runs on the console and writes message boxes and errors to standard error.
class ConsoleApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display the application chooses the console.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    application_ = std::make_unique<TApplication>();
    application_->SetTitle("crtdb");
    application_->Initialize();
    ASSERT_FALSE(application_->Windowed());
    // After Initialize the global Application must point at this instance.
    ASSERT_EQ(Application, application_.get());
  }

  void TearDown() override {
    // Destroying the application must reset the global Application to null, which the next line
    // checks.
    application_.reset();
    EXPECT_EQ(Application, nullptr);
  }

  // What action writes to standard error.
  static std::string StandardErrorOf(const std::function<void()>& action) {
    ::testing::internal::CaptureStderr();
    // Capturing starts before the action and is read back after it, so only what the action writes
    // is returned.
    action();
    return ::testing::internal::GetCapturedStderr();
  }

  std::unique_ptr<TApplication> application_;
};

// The cases show the full stop rule: a full stop is added when the message ends in a letter, a
// non-ASCII letter or a slash, but not after a full stop, exclamation mark, hyphen or blank, nor
// for an empty message. Line breaks inside the text are kept, and messages of standard exceptions
// follow the same rule. Any shown line sets exit code 1, while EAbort and its descendants show
// nothing and leave 0.
TEST_F(ConsoleApplicationTest, ExceptionDisplayWritesAnErrorLineWithTheFullStopRule) {
  const struct {
    const char* name;
    std::function<void()> raise;
    const char* line;  // nullptr: nothing is shown
  } cases[] = {
      {"letter last", [] { throw Exception("Disk full"); }, "crtdb: Error: Disk full.\n"},
      {"full stop last", [] { throw Exception("Done."); }, "crtdb: Error: Done.\n"},
      {"blank last", [] { throw Exception("Bad statement. "); }, "crtdb: Error: Bad statement. \n"},
      {"exclamation mark last", [] { throw Exception("Stop!"); }, "crtdb: Error: Stop!\n"},
      {"hyphen last", [] { throw Exception("a-"); }, "crtdb: Error: a-\n"},
      {"slash last", [] { throw Exception("/tmp/"); }, "crtdb: Error: /tmp/.\n"},
      {"non-ASCII letter last", [] { throw Exception("Ma\xC3\x9F"); }, "crtdb: Error: Ma\xC3\x9F.\n"},
      {"line breaks kept", [] { throw Exception("Table missing\r\nmySQL Error Code: (1146). "); },
       "crtdb: Error: Table missing\r\nmySQL Error Code: (1146). \n"},
      {"empty message", [] { throw Exception(""); }, "crtdb: Error: \n"},
      {"foreign exception", [] { throw std::runtime_error("out of range"); }, "crtdb: Error: out of range.\n"},
      {"out of memory", [] { throw std::bad_alloc(); }, "crtdb: Error: std::bad_alloc.\n"},
      {"silent abort", [] { throw EAbort(); }, nullptr},
      {"descendant of the silent abort", [] { throw SilentFailure("not shown"); }, nullptr},
  };
  for (const auto& c : cases) {
    // Each case gets its own application, so the exit code set by one case cannot carry into the
    // next.
    TApplication application;
    application.SetTitle("crtdb");
    application.Initialize();
    const std::string written = StandardErrorOf([&] {
      try {
        c.raise();
      } catch (const std::exception& e) {
        application.ShowException(nullptr, e);
      }
    });
    EXPECT_EQ(written, c.line == nullptr ? "" : c.line) << c.name;
    EXPECT_EQ(application.ExitCode(), c.line == nullptr ? 0 : 1) << c.name;
  }
}

// MessageBox writes the title, a colon, a blank and the text unchanged, with no full stop rule,
// and it sets exit code 1.
TEST_F(ConsoleApplicationTest, MessageBoxWritesTitleAndTextExactly) {
  EXPECT_EQ(StandardErrorOf([&] { application_->MessageBox("Cannot connect to Corvanta"); }),
            "crtdb: Cannot connect to Corvanta\n");
  EXPECT_EQ(StandardErrorOf([&] { application_->MessageBox("two\nlines."); }), "crtdb: two\nlines.\n");
  EXPECT_EQ(application_->ExitCode(), 1);
}

TEST_F(ConsoleApplicationTest, TitleIsTheApplicationTitle) {
  // A title set after Initialize still becomes the prefix of later messages.
  application_->SetTitle("Corvanta Setup");
  EXPECT_EQ(application_->Title(), "Corvanta Setup");
  EXPECT_EQ(StandardErrorOf([&] { application_->MessageBox("x"); }), "Corvanta Setup: x\n");
}

// A form with one label on it, one label elsewhere, and two timers: the
// first enabled, with the test's handler; the second disabled, counting its
// calls and stopping itself.
class TestForm : public TForm {
 public:
  explicit TestForm(TComponent* owner) : TForm(owner) {
    SetCaption("Test");
    auto* label = new TLabel(this);
    // Only a label that has a parent is printed when the console loop runs; the expected output is
    // that one line.
    label->SetParent(this);
    label->SetCaption("Working, please wait.");
    // The form owns this label through the constructor argument, but it has no parent, so Run
    // prints nothing for it.
    new TLabel(this);  // no parent: not shown
    timer = new TTimer(this);
    timer->SetInterval(1);
    // The count goes up before the test's handler runs, so calls includes the call that throws or
    // terminates.
    timer->OnTimer = [this](TObject* sender) {
      ++calls;
      EXPECT_EQ(sender, timer);
      // The check keeps an empty onTimer from being called; the test assigns it only after
      // CreateForm.
      if (onTimer) onTimer();
    };
    second = new TTimer(this);
    second->SetInterval(1);
    second->SetEnabled(false);
    second->OnTimer = [this](TObject*) {
      ++secondCalls;
      second->SetEnabled(false);
    };
  }

  TTimer* timer;
  TTimer* second;
  int calls = 0;
  int secondCalls = 0;
  std::function<void()> onTimer;
};

// The console loop: what the first timer's handler does decides how often it
// runs, what standard error shows, the status Run answers and whether the
// application counts as terminated. The label is printed in every case.
TEST(ConsoleMessageLoop, HandlersDecideCallsMessagesAndStatus) {
  using Handler = std::function<void(TApplication&, TestForm&)>;
  const struct {
    const char* name;
    Handler onTimer;
    int status;
    const char* errors;
    int calls;
    int secondCalls;
    bool terminated;
  } cases[] = {
      {"terminated silently",
       [](TApplication& app, TestForm& form) {
         form.timer->SetEnabled(false);
         app.Terminate();
       },
       0, "", 1, 0, true},
      {"timer keeps firing until its handler stops it",
       [](TApplication& app, TestForm& form) {
         // The timer stays enabled, so it fires on each pass until the third call terminates the
         // loop.
         if (form.calls == 3) app.Terminate();
       },
       0, "", 3, 0, true},
      {"loop ends when no enabled timer is left", [](TApplication&, TestForm& form) { form.timer->SetEnabled(false); },
       0, "", 1, 0, false},
      {"message box",
       [](TApplication& app, TestForm& form) {
         form.timer->SetEnabled(false);
         // The message box is what makes Run return 1 in this case.
         app.MessageBox("Cannot connect to Corvanta");
         app.Terminate();
       },
       1, "crtdb: Cannot connect to Corvanta\n", 1, 0, true},
      {"exception escaping a handler is shown and the loop goes on",
       [](TApplication& app, TestForm& form) {
         if (form.calls == 2) {
           form.timer->SetEnabled(false);
           app.Terminate();
           return;
         }
         // The first call throws; the loop shows the error with a full stop, sets status 1 and
         // fires the timer again, and the second call ends the loop.
         throw EDatabaseError("Lost connection");
       },
       1, "crtdb: Error: Lost connection.\n", 2, 0, true},
      {"silent abort escaping a handler",
       [](TApplication& app, TestForm& form) {
         form.timer->SetEnabled(false);
         app.Terminate();
         // An EAbort escaping a handler is dropped without output, and the status stays 0.
         throw EAbort();
       },
       0, "", 1, 0, true},
      {"ProcessMessages fires a due timer from inside a handler",
       [](TApplication& app, TestForm& form) {
         form.timer->SetEnabled(false);
         // The first timer is disabled before the nested loop. The expected single call shows that
         // ProcessMessages does not run its handler again, while it does fire the second timer
         // that has just been enabled.
         form.second->SetEnabled(true);
         while (form.secondCalls == 0) app.ProcessMessages();
         app.Terminate();
       },
       0, "", 1, 1, true},
  };
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TApplication application;
    application.SetTitle("crtdb");
    application.Initialize();
    ASSERT_FALSE(application.Windowed());
    TestForm* form = nullptr;
    // CreateForm fills in the pointer it is given by reference, and the first form created becomes
    // the main form, as the next line checks.
    application.CreateForm(form);
    ASSERT_EQ(application.MainForm(), form);
    // The lambda binds this case, the application and the form by reference, and all three stay
    // alive through Run.
    form->onTimer = [&] { c.onTimer(application, *form); };

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Run prints the parented label to standard output, fires timers until the application is
    // terminated or no enabled timer is left, and returns the exit status.
    const int status = application.Run();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(output, "Working, please wait.\n");
    EXPECT_EQ(form->calls, c.calls);
    EXPECT_EQ(form->secondCalls, c.secondCalls);
    // Terminated is false only in the case whose loop ends because no enabled timer is left.
    EXPECT_EQ(application.Terminated(), c.terminated);
  }
}

}  // namespace
}  // namespace corvanta
