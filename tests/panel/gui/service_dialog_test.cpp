// The service control dialog against the stand-in systemctl (tests/config/stand_in_systemctl.h):
// the ten states with their texts and buttons, Install, Start, Stop with the wait dialog and its
// Cancel, Remove of a running service, a refused start, a refused service name, the default
// program path, screenshots in English and German, and the version record of braskpanel.
#include "foundation/process_state.h"
#include "foundation/product_version.h"
#include "panel/resources/service_templates.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/service_dialog.h"
#include "panel/shell/wait_dialog.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/config/stand_in_systemctl.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// What the dialog shows: the three texts and the four buttons' enabled state.
struct Shown {
  // The order of the members matters: Read(), Expect() and the literal in the missing program test
  // fill the struct by position, so a moved or added member has to be changed there too.
  std::string name;
  std::string state;
  std::string executable;
  bool start;
  bool stop;
  bool install;
  bool remove;

  // Covers all seven members, so one EXPECT_EQ checks the texts and the buttons together.
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Shown. Without it a failed comparison would print the struct as raw bytes.
void PrintTo(const Shown& s, std::ostream* out) {
  *out << "{" << s.name << ", " << s.state << ", " << s.executable << ", start " << s.start
       << ", stop " << s.stop << ", install " << s.install << ", remove " << s.remove << "}";
}

// A control that is not there reads as "<missing>", so the comparison fails with a readable text
// instead of a null dereference. Serves the service dialog and the wait dialog alike.
std::string Label(wxWindow& dialog, int id) {
  wxWindow* control = FindControl(&dialog, id);
  return control != nullptr ? control->GetLabel().utf8_string() : std::string("<missing>");
}

// Copies everything out of the controls, so a test can take the snapshot inside the Run() callback
// and compare it after the dialog has closed.
Shown Read(wxWindow& dialog) {
  return {Label(dialog, kCtlServiceName),
          Label(dialog, kCtlServiceState),
          Label(dialog, kCtlServiceExecutable),
          FindControl(&dialog, kCtlServiceStart)->IsEnabled(),
          FindControl(&dialog, kCtlServiceStop)->IsEnabled(),
          FindControl(&dialog, kCtlServiceInstall)->IsEnabled(),
          FindControl(&dialog, kCtlServiceRemove)->IsEnabled()};
}

class ServiceDialogTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    CreatePanelAppContext();
    systemctl_.Start(Folder() / "svc");
    program_ = (ProgramFolder() / "braskgate").string();
    // The file has to exist, or the dialog would show "Unable to find executable" with every
    // button off. The temporary stream closes at the end of the statement, so the text is on disk
    // before chmod runs.
    std::ofstream(program_) << "#!/bin/sh\nexit 0\n";
    ::chmod(program_.c_str(), 0755);
    // Each one-second sleep of the dialog pumps the events for 100 ms instead, then lets the
    // test act.
    SetServiceDialogSleeper([this](uint32_t ms) {
      // Recorded before onSleep_ is called, so the pass number it gets counts from 1. The value 0
      // therefore matches no pass, which the cases of the Remove test rely on.
      sleeps_.push_back(ms);
      PumpEventsFor(milliseconds(100));
      if (onSleep_) {
        onSleep_(static_cast<int>(sleeps_.size()));
      }
    });
  }

  // The sleeper captures this fixture, so it is taken out before the fixture goes away. Language
  // and forced English outlive a single test; the screenshot test changes both, and the next test
  // expects English.
  void TearDown() override {
    SetServiceDialogSleeper({});
    CloseWaitDialog();
    systemctl_.Stop();
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    PanelGuiTest::TearDown();
  }

  // Goes past the dialog, so that a test can open it on a service that is already there. ASSERT_EQ
  // needs a function returning void and leaves only this helper on failure; the calling test runs
  // on.
  void Install() const { ASSERT_EQ(CreateServiceEntry(program_, "Brask"), 1); }

  // Runs the dialog for path; whileShown acts on it once it is on the screen. Message boxes are
  // answered with OK and kept in messages_.
  int Run(const std::function<void(Cwm_SvcDlg&)>& whileShown, const std::string& path) {
    // Cleared for each run, so in a test that loops over cases the messages and pass numbers of
    // one case don't leak into the next.
    messages_.clear();
    sleeps_.clear();
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(wxID_OK);
    // This callback runs inside RunServiceDialog, while the dialog is modal. All that a test wants
    // to do with the open dialog therefore has to happen in whileShown.
    recorder.LetShow([&](wxDialog& dialog) {
      PumpEventsFor(milliseconds(100));
      auto* svc = dynamic_cast<Cwm_SvcDlg*>(&dialog);
      if (svc == nullptr) {
        ADD_FAILURE() << "not the service dialog";
      } else {
        whileShown(*svc);
      }
      // whileShown may have closed the dialog itself, as a click on Cancel does, and EndModal is
      // only valid while the dialog is modal. If it is still open it must be ended here, or
      // RunServiceDialog would not return.
      if (dialog.IsModal()) {
        dialog.EndModal(wxID_CANCEL);
      }
    });
    const int result = RunServiceDialog(nullptr, "Brask", path.c_str());
    // The recorder is local to this call, so the message boxes are copied out for the checks that
    // follow. The class name filter leaves out other recorded dialogs.
    for (const RecordedDialog& record : recorder.Dialogs()) {
      if (record.className == "wxMessageDialog") {
        messages_.push_back(record);
      }
    }
    return result;
  }

  int Run(const std::function<void(Cwm_SvcDlg&)>& whileShown) { return Run(whileShown, program_); }

  // The handler may itself sleep or show message boxes, which happens within this call. The short
  // pump afterwards lets pending events run before the test reads the controls.
  static void Click(wxDialog& dialog, int id) {
    EXPECT_TRUE(SendButton(&dialog, id));
    PumpEventsFor(milliseconds(50));
  }

  // Fits only runs with the default name and path. A test with another service name or program
  // path compares single members or builds its own Shown.
  Shown Expect(const char* state, bool start, bool stop, bool install, bool remove) const {
    return {"Brask", state, program_, start, stop, install, remove};
  }

  StandInSystemctl systemctl_;
  std::string program_;
  // One entry for each sleep the dialog asked for, in milliseconds; the size is the number of
  // passes. The real delay is about 100 ms, whatever the value.
  std::vector<uint32_t> sleeps_;
  // Empty by default, in which case a sleep only pumps events. The lambdas put here capture locals
  // of the test body, so they may run only while that body is active.
  std::function<void(int)> onSleep_;
  std::vector<RecordedDialog> messages_;
};

TEST_F(ServiceDialogTest, EveryReportedStateShowsItsTextAndButtons) {
  struct Case {
    const char* label;
    const char* force; // nullptr: the service is not installed
    Shown expected;
  };

  // In these rows Install is on exactly when the service is not installed, and Remove is on in the
  // others. "paused" is the one row that offers both Start and Stop.
  const Case cases[] = {
      {"not installed", nullptr, Expect("not installed", false, false, true, false)},
      {"continue pending", "active Continuing",
       Expect("continue pending", false, false, false, true)},
      {"pause pending", "active Pausing", Expect("pause pending", false, false, false, true)},
      {"paused", "active Paused", Expect("paused", true, true, false, true)},
      {"started", "active Running", Expect("started", false, true, false, true)},
      {"start pending", "activating", Expect("start pending", false, false, false, true)},
      {"stop pending", "deactivating", Expect("stop pending", false, false, false, true)},
      {"stopped", "inactive", Expect("stopped", true, false, false, true)},
      {"failed reads stopped", "failed", Expect("stopped", true, false, false, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts the row back to an uninstalled service, which the nullptr row needs. On the first pass
    // there is no file yet; remove() then just returns false.
    std::filesystem::remove(Folder() / "svc/units/Brask.service");
    if (c.force != nullptr) {
      Install();
      systemctl_.Force(c.force);
    }
    Shown shown{};
    // Leaving through the Cancel button gives 2. The dialog is no longer modal after the click, so
    // Run() skips its own EndModal.
    EXPECT_EQ(Run([&](Cwm_SvcDlg& dialog) {
                shown = Read(dialog);
                Click(dialog, wxID_CANCEL);
              }),
              2);
    EXPECT_EQ(shown, c.expected);
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(ServiceDialogTest, MissingProgramShowsThePathLookedForWithEveryButtonOff) {
  Install();
  // The service is installed, yet the missing program decides: the error text takes the place of
  // "stopped", and even Remove, which a stopped service would offer, is off.
  const std::string missing = (ProgramFolder() / "gone" / "braskgate").string();
  Shown shown{};
  Run([&](Cwm_SvcDlg& dialog) { shown = Read(dialog); }, missing);
  EXPECT_EQ(shown,
            (Shown{"Brask", "Unable to find executable", missing, false, false, false, false}));
}

TEST_F(ServiceDialogTest, UnknownServiceStateTurnsEveryButtonOff) {
  // No service state of the layer maps to 1; a dialog whose query gives it shows the row.
  class UnknownStateDlg : public Cwm_SvcDlg {
  public:
    using Cwm_SvcDlg::Cwm_SvcDlg;

    int QueryState() override { return kSvcStateUnknown; }
  };

  // The subclass can't go through RunServiceDialog, so the path and the name that are otherwise
  // passed as arguments have to be set by hand before DoModal.
  UnknownStateDlg dialog(DialogResourceName(kServiceDialogName), nullptr);
  dialog.executablePath = program_.c_str();
  dialog.serviceName = "Brask";
  Shown shown{};
  ModalDialogRecorder recorder;
  recorder.LetShow([&](wxDialog& shownDialog) {
    PumpEventsFor(milliseconds(100));
    shown = Read(shownDialog);
    shownDialog.EndModal(wxID_CANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_EQ(shown, Expect("unknown", false, false, false, false));
}

TEST_F(ServiceDialogTest, WithoutSystemdTheServiceReadsNotInstalledAndInstallSaysWhyItFails) {
  // The unit exists, but systemd does not run and cannot be asked.
  std::ofstream(Folder() / "svc/units/Brask.service") << ServiceUnitText(program_, "Brask");
  // With the query failing too, the dialog has to read "not installed" although the unit file lies
  // in its folder.
  systemctl_.NotBooted();
  systemctl_.Fail("show");
  systemctl_.Fail("daemon-reload");
  Shown shown{};
  Run([&](Cwm_SvcDlg& dialog) {
    shown = Read(dialog);
    // Taken away before the click, so that the last check of the test proves something: a unit
    // file found there afterwards could only come from the failed install.
    std::filesystem::remove(Folder() / "svc/units/Brask.service");
    Click(dialog, kCtlServiceInstall);
  });
  EXPECT_EQ(shown, Expect("not installed", false, false, true, false));
  ASSERT_EQ(messages_.size(), 1U);
  // Three lines are expected: what failed, the reason in plain words, and the error systemctl
  // itself gave for daemon-reload.
  EXPECT_EQ(messages_[0].text,
            "Unable to install Brask service!\n"
            "systemd is not running on this computer, so no service can be installed now.\n"
            "systemctl: Failed to daemon-reload : stand-in told to fail");
  EXPECT_EQ(messages_[0].title, "Brask Admin");
  EXPECT_EQ(messages_[0].icon, wxICON_ERROR);
  EXPECT_FALSE(std::filesystem::exists(Folder() / "svc/units/Brask.service"));
}

TEST_F(ServiceDialogTest, InstallWritesAndEnablesTheUnit) {
  Shown after{};
  Run([&](Cwm_SvcDlg& dialog) {
    Click(dialog, kCtlServiceInstall);
    // Read from the same open dialog, so the change from "not installed" to "stopped" shows that
    // Install refreshes the texts and buttons.
    after = Read(dialog);
  });
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text, "Brask service installed!");
  EXPECT_EQ(messages_[0].icon, wxICON_INFORMATION);
  EXPECT_EQ(after, Expect("stopped", true, false, false, true));
  // The recorded calls have tabs between their arguments, so this stands for "systemctl enable
  // Brask.service".
  EXPECT_EQ(systemctl_.CountCalls("enable\tBrask.service"), 1);
  const std::filesystem::path unit = Folder() / "svc/units/Brask.service";
  std::ifstream in(unit);
  // The extra parentheses around the first iterator are needed; without them the line would
  // declare a function instead of a string.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, ServiceUnitText(program_, "Brask"));
  // On a machine without systemd-analyze in the PATH the verification is skipped and the test can
  // still pass.
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") == 0) { // NOLINT(cert-env33-c)
    // The single quotes keep a folder name with spaces together as one argument for the shell.
    const std::string command = "systemd-analyze verify '" + unit.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0); // NOLINT(cert-env33-c): fixed test command
  }
}

TEST_F(ServiceDialogTest, StartShowsStartedOneSecondLater) {
  Install();
  Shown after{};
  Run([&](Cwm_SvcDlg& dialog) {
    Click(dialog, kCtlServiceStart);
    after = Read(dialog);
  });
  // Exactly one sleep of 1000 ms was asked for: the dialog starts the service, waits once and then
  // queries the state again.
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{1000}));
  EXPECT_EQ(after, Expect("started", false, true, false, true));
  EXPECT_TRUE(systemctl_.ServiceProcessAlive());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ServiceDialogTest, RefusedStartShowsItsMessageAndLeavesTheTexts) {
  Install();
  systemctl_.Fail("start");
  Shown after{};
  Run([&](Cwm_SvcDlg& dialog) {
    // A refresh after the refused start would write "stopped", the text already there, and go
    // unnoticed. The marker makes any rewrite of the state visible.
    dialog.FindWindow(kCtlServiceState)->SetLabel("marker");
    Click(dialog, kCtlServiceStart);
    after = Read(dialog);
  });
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text, "Unable to start Brask service!");
  EXPECT_EQ(messages_[0].icon, wxICON_ERROR);
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_EQ(after.state, "marker");
}

TEST_F(ServiceDialogTest, StopShowsTheWaitDialogAndEndsStopped) {
  Install();
  // Started without the dialog, so that it opens in the state "started" with Stop enabled.
  ASSERT_EQ(StartServiceByName("Brask"), 1);
  systemctl_.HoldStop();
  std::vector<std::string> waitTexts;
  // Runs within the dialog's wait loop, while the click on Stop has not yet returned. That is the
  // only time when the wait dialog can be looked at and the process let go.
  onSleep_ = [&](int pass) {
    if (Cwm_WaitDlg* wait = CurrentWaitDialog()) {
      waitTexts.push_back(Label(*wait, 101));
    }
    if (pass == 2) {
      systemctl_.ReleaseStop();
    }
  };
  Shown after{};
  Run([&](Cwm_SvcDlg& dialog) {
    Click(dialog, kCtlServiceStop);
    after = Read(dialog);
  });
  ASSERT_FALSE(waitTexts.empty());
  EXPECT_EQ(waitTexts[0], "Waiting for Brask to be stopped...");
  EXPECT_GT(sleeps_.size(), 1U); // the stand-in process is held until the second pass
  EXPECT_EQ(CurrentWaitDialog(), nullptr);
  EXPECT_EQ(after, Expect("stopped", true, false, false, true));
  EXPECT_FALSE(systemctl_.ServiceProcessAlive());
  // With --no-block systemctl returns before the unit has stopped, so the waiting is left to the
  // dialog. A count of 1 shows that the passes only query and don't ask for the stop again.
  EXPECT_EQ(systemctl_.CountCalls("stop\t--no-block\tBrask.service"), 1);
}

TEST_F(ServiceDialogTest, CancelInTheWaitDialogEndsTheWaitEarly) {
  Install();
  ASSERT_EQ(StartServiceByName("Brask"), 1);
  systemctl_.HoldStop();
  onSleep_ = [&](int pass) {
    // The process is held and never released here, so only this Cancel can end the wait.
    if (pass == 3 && CurrentWaitDialog() != nullptr) {
      EXPECT_TRUE(SendButton(CurrentWaitDialog(), wxID_CANCEL));
    }
  };
  Shown after{};
  Run([&](Cwm_SvcDlg& dialog) {
    Click(dialog, kCtlServiceStop);
    after = Read(dialog);
  });
  // The cancel arrives during the third sleep and no fourth follows. The process still runs, so
  // the dialog then reads "stop pending" and not "stopped".
  EXPECT_EQ(sleeps_.size(), 3U);
  EXPECT_EQ(after, Expect("stop pending", false, false, false, true));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ServiceDialogTest, RemoveStopsARunningServiceAndDeletesIt) {
  struct Case {
    const char* label;
    int releaseAtPass; // 0: the stand-in process keeps running
    int cancelAtPass;  // 0: the wait runs until the stop
  };

  // In the first row the process ends at pass 1 and the wait finishes by itself. In the second it
  // is never released and the wait is cancelled at pass 2; the service must be removed all the
  // same.
  const Case cases[] = {{"stop awaited", 1, 0}, {"wait cancelled", 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Install();
    ASSERT_EQ(StartServiceByName("Brask"), 1);
    systemctl_.HoldStop();
    onSleep_ = [&](int pass) {
      if (pass == c.releaseAtPass) {
        systemctl_.ReleaseStop();
      }
      if (pass == c.cancelAtPass && CurrentWaitDialog() != nullptr) {
        EXPECT_TRUE(SendButton(CurrentWaitDialog(), wxID_CANCEL));
      }
    };
    Shown after{};
    Run([&](Cwm_SvcDlg& dialog) {
      Click(dialog, kCtlServiceRemove);
      after = Read(dialog);
    });
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].text, "Brask service removed!");
    EXPECT_EQ(messages_[0].icon, wxICON_INFORMATION);
    EXPECT_EQ(after, Expect("not installed", false, false, true, false));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "svc/units/Brask.service"));
    const std::vector<std::string> calls = systemctl_.Calls();
    // Gives the position of the first matching call, or calls.size() when there is none.
    auto at = [&](const std::string& call) {
      return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("stop\t--no-block\tBrask.service"), at("disable\tBrask.service"));
    // The check above can't notice a missing disable: with 5 calls, the stop at 2 and no disable,
    // 2 < 5 holds. Here 5 < 5 fails.
    EXPECT_LT(at("disable\tBrask.service"), static_cast<long>(calls.size()));
    systemctl_.Stop(); // ends the stand-in service of the cancelled wait
    systemctl_.Start(Folder() / "svc");
    // at() takes the first match, so calls left over from the first case could satisfy the order
    // checks of the second.
    std::filesystem::remove(Folder() / "svc/bin/calls");
  }
}

TEST_F(ServiceDialogTest, RemoveOfAStoppedServiceDeletesWithoutWaiting) {
  Install();
  Run([&](Cwm_SvcDlg& dialog) { Click(dialog, kCtlServiceRemove); });
  EXPECT_TRUE(sleeps_.empty());
  // Neither a sleep nor a stop call may occur: a service that is not running goes straight to its
  // removal.
  EXPECT_EQ(systemctl_.CountCalls("stop\t--no-block\tBrask.service"), 0);
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text, "Brask service removed!");
}

TEST_F(ServiceDialogTest, ServiceNameFileNamesTheServiceAndABadNameIsRefused) {
  struct Case {
    const char* label;
    std::string file;
    const char* name;
    const char* state;
    const char* installMessage;
  };

  // The newline that ends "Brask-2" in the file is not part of the name. The name with the slash
  // is still shown as written, but its install is refused with the reason.
  const Case cases[] = {
      {"hyphen and digit", "Brask-2\n", "Brask-2", "stopped", "Brask-2 service installed!"},
      {"slash refused", "a/b", "a/b", "not installed",
       "Unable to install a/b service!\nThe service name is no name systemd accepts for a unit "
       "(letters, digits and the characters : _ . - only)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The name in this file wins over the "Brask" that Run() passes. The stream truncates what the
    // previous case wrote and closes at the end of the statement, before the dialog opens.
    std::ofstream(ProgramFolder() / "braskgate.svc", std::ios::binary | std::ios::trunc) << c.file;
    Shown shown{};
    Run([&](Cwm_SvcDlg& dialog) {
      Click(dialog, kCtlServiceInstall);
      shown = Read(dialog);
    });
    EXPECT_EQ(shown.name, c.name);
    EXPECT_EQ(shown.state, c.state);
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].text, c.installMessage);
  }
  // This is where the slash would have led, into a subfolder of the units. The refusal has to come
  // before any file is written or systemctl is asked to enable the unit.
  EXPECT_FALSE(std::filesystem::exists(Folder() / "svc/units/a/b.service"));
  EXPECT_EQ(systemctl_.CountCalls("enable\ta/b.service"), 0);
}

TEST_F(ServiceDialogTest, BlankPathIsTheServerBesideTheAdministrationProgram) {
  Shown shown{};
  // Two spaces count as blank, just as a path that isn't given.
  Run([&](Cwm_SvcDlg& dialog) { shown = Read(dialog); }, "  ");
  // readlink adds no terminating null. The zeroed buffer and the size less one make sure that one
  // is left.
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  EXPECT_EQ(shown.executable, (std::filesystem::path(self).parent_path() / "braskgate").string());
  EXPECT_EQ(shown.state, "Unable to find executable");
}

TEST_F(ServiceDialogTest, ScreenshotsStoppedStartedAndNotInstalledInEnglishAndGerman) {
  // With English forced, the German round would still load the English template. TearDown sets it
  // back.
  HarnessApp().ForceEnglish = 0;

  struct Case {
    const char* label;
    const char* force; // nullptr: not installed
  };

  // The labels become part of the file names, for example service-notinstalled-de.png. Three
  // states in two languages give six pictures.
  const Case cases[] = {{"stopped", "inactive"}, {"started", "active"}, {"notinstalled", nullptr}};
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    SetCurrentLanguage(language);
    const std::string suffix = language == kLanguageGerman ? "de" : "en";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + " " + suffix);
      std::filesystem::remove(Folder() / "svc/units/Brask.service");
      if (c.force != nullptr) {
        Install();
        systemctl_.Force(c.force);
      }
      std::string path;
      std::string title;
      Run([&](Cwm_SvcDlg& dialog) {
        title = dialog.GetTitle().utf8_string();
        path = SaveWindow(dialog, "service-" + std::string(c.label) + "-" + suffix + ".png");
      });
      // The title differs between the two templates, so it proves that the picture was taken in
      // the intended language.
      EXPECT_EQ(title, language == kLanguageGerman ? "Dienst" : "Service");
      EXPECT_FALSE(path.empty());
    }
  }
}

TEST(ServiceVersionTest, TheAdministrationProgramCarriesTheVersionRecord) {
  uint32_t parts[4] = {};
  ASSERT_TRUE(GetExecutableVersion(BRASKPANEL_PATH, parts[0], parts[1], parts[2], parts[3]));
  // The four parts stand for 3.49.0.0. When the version of the program changes, these numbers have
  // to follow.
  EXPECT_EQ(parts[0], 3U);
  EXPECT_EQ(parts[1], 49U);
  EXPECT_EQ(parts[2], 0U);
  EXPECT_EQ(parts[3], 0U);
}

} // namespace
} // namespace brask
