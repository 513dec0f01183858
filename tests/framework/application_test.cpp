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

class SilentFailure : public EAbort {
 public:
  using EAbort::EAbort;
};

class ConsoleApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display the application chooses the console.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    application_ = std::make_unique<TApplication>();
    application_->SetTitle("Crtdb");
    application_->Initialize();
    ASSERT_FALSE(application_->Windowed());
    ASSERT_EQ(Application, application_.get());
  }

  void TearDown() override {
    application_.reset();
    EXPECT_EQ(Application, nullptr);
  }

  // What action writes to standard error.
  static std::string StandardErrorOf(const std::function<void()>& action) {
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
  }

  std::unique_ptr<TApplication> application_;
};

TEST_F(ConsoleApplicationTest, ExceptionDisplayWritesAnErrorLineWithTheFullStopRule) {
  const struct {
    const char* name;
    std::function<void()> raise;
    const char* line;  // nullptr: nothing is shown
  } cases[] = {
      {"letter last", [] { throw Exception("Disk full"); }, "Crtdb: Error: Disk full.\n"},
      {"full stop last", [] { throw Exception("Done."); }, "Crtdb: Error: Done.\n"},
      {"blank last", [] { throw Exception("Bad statement. "); }, "Crtdb: Error: Bad statement. \n"},
      {"exclamation mark last", [] { throw Exception("Stop!"); }, "Crtdb: Error: Stop!\n"},
      {"hyphen last", [] { throw Exception("a-"); }, "Crtdb: Error: a-\n"},
      {"slash last", [] { throw Exception("/tmp/"); }, "Crtdb: Error: /tmp/.\n"},
      {"non-ASCII letter last", [] { throw Exception("Ma\xC3\x9F"); }, "Crtdb: Error: Ma\xC3\x9F.\n"},
      {"line breaks kept", [] { throw Exception("Table missing\r\nmySQL Error Code: (1146). "); },
       "Crtdb: Error: Table missing\r\nmySQL Error Code: (1146). \n"},
      {"empty message", [] { throw Exception(""); }, "Crtdb: Error: \n"},
      {"foreign exception", [] { throw std::runtime_error("out of range"); }, "Crtdb: Error: out of range.\n"},
      {"out of memory", [] { throw std::bad_alloc(); }, "Crtdb: Error: std::bad_alloc.\n"},
      {"silent abort", [] { throw EAbort(); }, nullptr},
      {"descendant of the silent abort", [] { throw SilentFailure("not shown"); }, nullptr},
  };
  for (const auto& c : cases) {
    TApplication application;
    application.SetTitle("Crtdb");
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

TEST_F(ConsoleApplicationTest, MessageBoxWritesTitleAndTextExactly) {
  EXPECT_EQ(StandardErrorOf([&] { application_->MessageBox("Cannot connect to Corvanta"); }),
            "Crtdb: Cannot connect to Corvanta\n");
  EXPECT_EQ(StandardErrorOf([&] { application_->MessageBox("two\nlines."); }), "Crtdb: two\nlines.\n");
  EXPECT_EQ(application_->ExitCode(), 1);
}

TEST_F(ConsoleApplicationTest, TitleIsTheApplicationTitle) {
  application_->SetTitle("Corvanta Setup");
  EXPECT_EQ(application_->Title(), "Corvanta Setup");
  EXPECT_EQ(StandardErrorOf([&] { application_->MessageBox("x"); }), "Corvanta Setup: x\n");
}

// A form with one label on it, one label elsewhere, and a timer whose
// handler is the test's.
class TestForm : public TForm {
 public:
  explicit TestForm(TComponent* owner) : TForm(owner) {
    SetCaption("Test");
    auto* label = new TLabel(this);
    label->SetParent(this);
    label->SetCaption("Working, please wait.");
    new TLabel(this);  // no parent: not shown
    timer = new TTimer(this);
    timer->SetInterval(1);
    timer->OnTimer = [this](TObject* sender) {
      ++calls;
      EXPECT_EQ(sender, timer);
      if (onTimer) onTimer();
    };
  }

  TTimer* timer;
  int calls = 0;
  std::function<void()> onTimer;
};

TEST_F(ConsoleApplicationTest, RunPrintsTheLabelsAndEndsWithStatusZeroWhenTerminatedSilently) {
  TestForm* form = nullptr;
  application_->CreateForm(form);
  ASSERT_EQ(application_->MainForm(), form);
  form->onTimer = [&] {
    form->timer->SetEnabled(false);
    application_->Terminate();
  };
  ::testing::internal::CaptureStdout();
  const std::string errors = StandardErrorOf([&] { EXPECT_EQ(application_->Run(), 0); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Working, please wait.\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(form->calls, 1);
  EXPECT_TRUE(application_->Terminated());
}

TEST_F(ConsoleApplicationTest, TimerKeepsFiringUntilItsHandlerStopsIt) {
  TestForm* form = nullptr;
  application_->CreateForm(form);
  form->onTimer = [&] {
    if (form->calls == 3) application_->Terminate();
  };
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(application_->Run(), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(form->calls, 3);
}

TEST_F(ConsoleApplicationTest, ConsoleLoopEndsWhenNoEnabledTimerIsLeft) {
  TestForm* form = nullptr;
  application_->CreateForm(form);
  form->onTimer = [&] { form->timer->SetEnabled(false); };
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(application_->Run(), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(form->calls, 1);
  EXPECT_FALSE(application_->Terminated());
}

TEST_F(ConsoleApplicationTest, RunAnswersOneAfterAMessageBox) {
  TestForm* form = nullptr;
  application_->CreateForm(form);
  form->onTimer = [&] {
    form->timer->SetEnabled(false);
    application_->MessageBox("Cannot connect to Corvanta");
    application_->Terminate();
  };
  ::testing::internal::CaptureStdout();
  const std::string errors = StandardErrorOf([&] { EXPECT_EQ(application_->Run(), 1); });
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(errors, "Crtdb: Cannot connect to Corvanta\n");
}

TEST_F(ConsoleApplicationTest, ExceptionEscapingATimerHandlerIsShownAndTheLoopGoesOn) {
  TestForm* form = nullptr;
  application_->CreateForm(form);
  form->onTimer = [&] {
    if (form->calls == 2) {
      form->timer->SetEnabled(false);
      application_->Terminate();
      return;
    }
    throw EDatabaseError("Lost connection");
  };
  ::testing::internal::CaptureStdout();
  const std::string errors = StandardErrorOf([&] { EXPECT_EQ(application_->Run(), 1); });
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(errors, "Crtdb: Error: Lost connection.\n");
  EXPECT_EQ(form->calls, 2);
}

TEST_F(ConsoleApplicationTest, SilentAbortEscapingAHandlerLeavesStatusZero) {
  TestForm* form = nullptr;
  application_->CreateForm(form);
  form->onTimer = [&] {
    form->timer->SetEnabled(false);
    application_->Terminate();
    throw EAbort();
  };
  ::testing::internal::CaptureStdout();
  const std::string errors = StandardErrorOf([&] { EXPECT_EQ(application_->Run(), 0); });
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(errors, "");
}

TEST_F(ConsoleApplicationTest, ProcessMessagesFiresADueTimerFromInsideAHandler) {
  TestForm* form = nullptr;
  application_->CreateForm(form);
  auto* second = new TTimer(form);
  second->SetInterval(1);
  int secondCalls = 0;
  second->OnTimer = [&](TObject*) {
    ++secondCalls;
    second->SetEnabled(false);
  };
  form->onTimer = [&] {
    form->timer->SetEnabled(false);
    while (secondCalls == 0) application_->ProcessMessages();
    application_->Terminate();
  };
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(application_->Run(), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(secondCalls, 1);
}

}  // namespace
}  // namespace corvanta
