// Locking the data files from the main window: the retries against another holder of the data
// lock with the wait dialog, its Cancel, the message after the last attempt, the lock count with
// the "Locked" indicator, a record that cannot be written at the close, and the release when the
// main window closes.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "panel/frame/main_window.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/prog_bar.h"
#include "panel/shell/wait_dialog.h"

#include <gtest/gtest.h>
#include <wx/weakref.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/foundation/flock_holder.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

class AdminDataGuiTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    CreatePanelAppContext();
    GetAppContext()->OpenConfig("brask.ini");
    RegisterConfigKeysOn(*GetAppContext()->GetConfig());
    ASSERT_NE(AdminData::Create(), nullptr);
    window_ = NewMainWindow();
    ASSERT_NE(window_, nullptr);
    HarnessApp().SetTopWindow(window_);
    PumpEventsFor(milliseconds(200));
  }

  void TearDown() override {
    SetLockPause({});
    while (DataLockCount() > 0) {
      UnlockDataFiles();
    }
    ReleaseAdminData();
    DestroyAllTopLevelWindows();
    PanelGuiTest::TearDown();
  }

  bool Exists(const char* name) const { return std::filesystem::exists(ProgramFolder() / name); }

  std::string Path(const char* name) const { return (ProgramFolder() / name).string(); }

  wxString LockPane() const { return window_->StatusBarControl()->GetStatusText(1); }

  // Checks that the only dialog was the error message "Unable to lock the data files!".
  static void ExpectUnableToLock(const ModalDialogRecorder& recorder) {
    ASSERT_EQ(recorder.Dialogs().size(), 1u);
    EXPECT_EQ(recorder.Dialogs()[0].text, "Unable to lock the data files!");
    EXPECT_EQ(recorder.Dialogs()[0].title, kAdminTitle);
    EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_ERROR);
  }

  Cwm_MainWnd* window_ = nullptr;
};

TEST_F(AdminDataGuiTest, FiveFailedAttemptsGiveTheMessageAndNothingStaysOpen) {
  std::ofstream(Path("BRASKDTB.LCK")).flush();
  FlockHolder holder(Path("BRASKDTB.LCK"), Path("holder.ready"));
  ModalDialogRecorder recorder(wxID_OK);
  int pauses = 0;
  bool waitDialogAtEveryPause = true;
  wxString paneWhileLocking;
  SetLockPause([&] {
    ++pauses;
    waitDialogAtEveryPause = waitDialogAtEveryPause && CurrentWaitDialog() != nullptr;
    paneWhileLocking = window_->StatusBarControl()->GetStatusText(0);
  });
  EXPECT_EQ(LockDataFiles(), 0);
  EXPECT_EQ(pauses, kLockAttempts); // the pause also follows the fifth attempt
  EXPECT_TRUE(waitDialogAtEveryPause);
  EXPECT_EQ(paneWhileLocking, "Locking the data files...");
  ExpectUnableToLock(recorder);
  EXPECT_EQ(DataLockCount(), 0);
  EXPECT_FALSE(AdminData::Get()->AreDataFilesOpen());
  EXPECT_EQ(CurrentWaitDialog(), nullptr);
  EXPECT_FALSE(wxIsBusy());
  EXPECT_EQ(window_->StatusBarControl()->GetStatusText(0), "Ready");
  EXPECT_EQ(LockPane(), "");
  EXPECT_FALSE(Exists("DataDumm.DAT")); // the lock failed before any data file
}

TEST_F(AdminDataGuiTest, CancelInTheWaitDialogEndsTheAttemptsAtTheNextFailure) {
  std::ofstream(Path("BRASKDTB.LCK")).flush();
  FlockHolder holder(Path("BRASKDTB.LCK"), Path("holder.ready"));
  ModalDialogRecorder recorder(wxID_OK);
  int pauses = 0;
  SetLockPause([&] {
    ++pauses;
    // The user presses Cancel while the program pauses; the click waits in the event queue.
    if (Cwm_WaitDlg* dialog = CurrentWaitDialog()) {
      wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
      click.SetEventObject(dialog);
      dialog->GetEventHandler()->AddPendingEvent(click);
    }
  });
  EXPECT_EQ(LockDataFiles(), 0);
  EXPECT_EQ(pauses, 1);
  ExpectUnableToLock(recorder);
  EXPECT_EQ(DataLockCount(), 0);
  EXPECT_EQ(CurrentWaitDialog(), nullptr);
}

TEST_F(AdminDataGuiTest, LaterAttemptSucceedsWhenTheHolderLetsGoWithTheRealPause) {
  std::ofstream(Path("BRASKDTB.LCK")).flush();
  FlockHolder holder(Path("BRASKDTB.LCK"), Path("holder.ready"));
  ModalDialogRecorder recorder(wxID_OK);
  int pauses = 0;
  bool waitDialogShown = false;
  SetLockPause([&] {
    waitDialogShown = waitDialogShown || CurrentWaitDialog() != nullptr;
    // The holder lets go in the second pause, after two failed attempts; its lock goes shortly
    // after, well within the pauses left.
    if (++pauses == 2) {
      holder.Release();
    }
    static_cast<void>(GetAppContext()->WaitSeconds(3)); // the program's own pause
  });
  const int result = LockDataFiles();
  EXPECT_EQ(result, 1);
  EXPECT_GE(pauses, 2);
  EXPECT_TRUE(waitDialogShown);
  EXPECT_TRUE(recorder.Dialogs().empty());
  EXPECT_EQ(DataLockCount(), 1);
  EXPECT_EQ(LockPane(), "Locked");
  EXPECT_EQ(CurrentWaitDialog(), nullptr);
}

TEST_F(AdminDataGuiTest, NestedUsersShareOneOpening) {
  ModalDialogRecorder recorder(wxID_OK);
  ASSERT_EQ(LockDataFiles(), 1);
  const AliasDataFile* alias = AdminData::Get()->aliasFile.get();
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(LockPane(), "Locked");
  ASSERT_EQ(LockDataFiles(), 1);
  EXPECT_EQ(DataLockCount(), 2);
  EXPECT_EQ(AdminData::Get()->aliasFile.get(), alias); // not reopened
  EXPECT_EQ(UnlockDataFiles(), 1);
  EXPECT_TRUE(AdminData::Get()->AreDataFilesOpen());
  EXPECT_TRUE(Exists("BRASKDTB.LCK"));
  EXPECT_EQ(LockPane(), "Locked");
  EXPECT_EQ(UnlockDataFiles(), 1);
  EXPECT_EQ(DataLockCount(), 0);
  EXPECT_FALSE(AdminData::Get()->AreDataFilesOpen());
  EXPECT_FALSE(Exists("BRASKDTB.LCK"));
  EXPECT_EQ(LockPane(), "");
  EXPECT_TRUE(recorder.Dialogs().empty());
}

TEST_F(AdminDataGuiTest, RecordThatCannotBeWrittenIsReportedAndTheLockReleased) {
  std::filesystem::create_symlink("/dev/full", ProgramFolder() / "DataAlia.DAT");
  ModalDialogRecorder recorder(wxID_OK);
  ASSERT_EQ(LockDataFiles(), 1);
  AliasDataFile& alias = *AdminData::Get()->aliasFile;
  ASSERT_TRUE(alias.AppendRecord(false));
  alias.SetAlias(SharedString("from@example.org"), SharedString("to@example.org"), false);
  EXPECT_EQ(UnlockDataFiles(), 1);
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  EXPECT_EQ(recorder.Dialogs()[0].text, "Unable to write DataAlia.DAT!");
  EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_ERROR);
  EXPECT_FALSE(AdminData::Get()->AreDataFilesOpen());
  EXPECT_FALSE(Exists("BRASKDTB.LCK"));
}

TEST_F(AdminDataGuiTest, ClosingTheMainWindowReleasesTheDataFiles) {
  ModalDialogRecorder recorder(wxID_OK);
  ASSERT_EQ(LockDataFiles(), 1);
  EXPECT_TRUE(Exists("BRASKDTB.LCK"));
  wxWeakRef<Cwm_MainWnd> ref(window_);
  window_->Close();
  PumpEventsUntil([&] { return !ref; }, milliseconds(5000));
  EXPECT_EQ(AdminData::Get(), nullptr);
  EXPECT_FALSE(Exists("BRASKDTB.LCK"));
  EXPECT_EQ(DataLockCount(), 0);
  window_ = nullptr;
}

} // namespace
} // namespace brask
