// The administration program's application context: the GUI build's folders and flags, and that
// it leaves the stop signals to their default action.
#include "foundation/process_state.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

class PanelAppContextTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    const char* temp = std::getenv("TEMP"); // NOLINT(concurrency-mt-unsafe): the only thread
    hadTemp_ = temp != nullptr;
    savedTemp_ = hadTemp_ ? temp : "";
  }

  void TearDown() override {
    DeleteAppContext();
    if (hadTemp_) {
      setenv("TEMP", savedTemp_.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    } else {
      unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe)
    }
    TempHomeTest::TearDown();
  }

  // The program folder as the context names it.
  std::string Home() const { return dir_.string() + "/"; }

  std::string savedTemp_;
  bool hadTemp_ = false;
};

TEST_F(PanelAppContextTest, TemporaryFolderIsTheWholeTempValueOrTheProgramFolder) {
  struct Case {
    const char* label;
    const char* temp; // null: unset
    const char* want; // null: the program folder
  };

  const Case cases[] = {
      {"unset", nullptr, nullptr},
      {"blank", "  ", nullptr},
      {"one folder", "/var/tmp/panel", "/var/tmp/panel/"},
      {"a list is taken whole", "/var/tmp/a;/var/tmp/b", "/var/tmp/a;/var/tmp/b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.temp != nullptr) {
      setenv("TEMP", c.temp, 1); // NOLINT(concurrency-mt-unsafe)
    } else {
      unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe)
    }
    PanelAppContext* context = CreatePanelAppContext();
    const std::string want = c.want != nullptr ? c.want : Home();
    EXPECT_EQ(std::string(context->GetTempFolder().CStr()), want);
    EXPECT_EQ(std::string(TempFolder().CStr()), want);
  }
}

TEST_F(PanelAppContextTest, StartsRunningInEnglishWithoutStoreOrSignalHandlers) {
  // The signals start at their default action whatever the test program inherited (a job started
  // in the background by a shell ignores SIGINT, one under nohup SIGHUP) and get back what they
  // had afterwards.
  struct Inherited {
    int number;
    struct sigaction action;
  };

  std::vector<Inherited> inherited;
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    Inherited saved{signalNumber, {}};
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(signalNumber, &byDefault, &saved.action), 0);
    inherited.push_back(saved);
  }

  struct Restore {
    const std::vector<Inherited>& signals;

    ~Restore() {
      for (const Inherited& saved : signals) {
        sigaction(saved.number, &saved.action, nullptr);
      }
    }
  } restore{inherited};

  SetCurrentLanguage(kLanguageGerman);
  SetRunning(false);
  PanelAppContext* context = CreatePanelAppContext();
  EXPECT_EQ(GetPanelAppContext(), context);
  EXPECT_EQ(GetAppContext(), context);
  EXPECT_TRUE(context->IsRunning());
  EXPECT_EQ(context->Language(), kLanguageEnglish);
  EXPECT_EQ(context->TextCodePage(), 1);
  EXPECT_EQ(context->GetConfig(), nullptr);
  EXPECT_EQ(std::string(context->ProgramFolder().CStr()), Home());
  EXPECT_EQ(std::string(context->IniFolder().CStr()), Home());
  EXPECT_FALSE(context->IsKeyWaiting());
  EXPECT_EQ(context->OwnerWindow(), nullptr); // no main window, no owner
  // SIGTERM, SIGINT and SIGHUP keep their default action: they end the program.
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    struct sigaction current = {};
    ASSERT_EQ(sigaction(signalNumber, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
  }
}

} // namespace
} // namespace brask
