// The Recipient, Verify and Session pages on real windows: every control written to its key
// (golden files), an unchanged visit of the Session group that gives the file back, the two ways
// of recipient verification excluding each other (also when the file holds both), the menu flag
// of the address list following the save, the address list dialog under the data lock and with
// the lock held by another process, the Exclude buttons with their three- and two-tab sheets,
// the greeting delay's range, the German tabs and screenshots.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/resources/system_session_templates.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/sheets/session_pages.h"
#include "panel/shell/admin_app.h"
#include "panel/shell/admin_data.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/foundation/flock_holder.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

using Ids = std::vector<int32_t>;

constexpr const char* kSessionFixture = "session.ini";
// Expected for whole numbers outside the range: 0, 3541 and 4294967295 all get it. Letters never
// reach the range check and get kNotUnsigned instead.
constexpr const char* kDelayRange = "Please enter an integer between 1 and 3540.";
constexpr const char* kUnableToLock = "Unable to lock the data files!";
// The fixture verifies recipients through the program; these lines make it the static list too.
constexpr const char* kStaticListLine = "ExchInboundEMailAddress=True\r\n";
// An anchor for BothWaysFixture, which puts this line back and adds the static list line after it.
// It must match a line of the fixture exactly, including the CR LF.
constexpr const char* kFirstLine = "Postmaster=postmaster@example.com\r\n";

// Each test loads a configuration, opens the real sheet with RunOptions and drives it inside the
// callback. What the save did is checked after RunOptions returns, when the sheet is closed.
class SessionPagesTest : public SheetGuiTest {
protected:
  // The lock, the admin data and the application object outlive a single test, so they are put
  // back here. The pause hook goes first: one test installs a hook that refers to a local counter
  // of its body, and that counter no longer exists at this point.
  void TearDown() override {
    SetLockPause({});
    // The lock is counted, so one unlock may not be enough. A test that stopped halfway could
    // otherwise leave it held for the next one.
    while (DataLockCount() > 0) {
      UnlockDataFiles();
    }
    ReleaseAdminData();
    HarnessApp().ExchAddressListEnabled = 0;
    SheetGuiTest::TearDown();
  }

  // The application object's flag that enables the menu command of the address list.
  static bool ExchAddressListEnabled() { return HarnessApp().ExchAddressListEnabled != 0; }

  // The fixture with both ways of recipient verification set.
  static std::string BothWaysFixture() {
    // Only the static list line is added. A save that drops this line again must therefore give
    // the plain fixture byte for byte, which two tests below rely on.
    return ReplaceLine(FixtureBytes(kSessionFixture), kFirstLine,
                       std::string(kFirstLine) + kStaticListLine);
  }
};

// ---- Every control to its key ----

TEST_F(SessionPagesTest, EveryControlIsWrittenToItsKey) {
  // Each row names the sheet group, the page, the fixture, the changes in order and the golden
  // file. The changes follow what a user could do: the program box is cleared before the static
  // list is ticked, because that box is disabled while the program is on, and the program's texts
  // are blanked before its box is cleared.
  const PageRows rows[] = {
      {"the static list instead of the program",
       kOptionsSession,
       "IniRcpt",
       kSessionFixture,
       {Check(kCtlRcptProgram, false), Check(kCtlRcptStaticList, true)},
       "session_rcpt_static.ref"},
      {"every program control, trailing blanks cut, leading kept",
       kOptionsSession,
       "IniRcpt",
       kSessionFixture,
       {Text(kCtlRcptProgramExe, "  /opt/verify/rcpt   "), Text(kCtlRcptProgramArg, "<EMAIL> -q  "),
        Check(kCtlRcptVerbose, false), Check(kCtlRcptCache, true), Text(kCtlRcptValidate, "  ")},
       "session_rcpt_program.ref"},
      {"the program off: blank program and parameters saved blank",
       kOptionsSession,
       "IniRcpt",
       kSessionFixture,
       {Text(kCtlRcptProgramExe, ""), Text(kCtlRcptProgramArg, "   "),
        Check(kCtlRcptProgram, false)},
       "session_rcpt_blank.ref"},
      {"every verification flipped",
       kOptionsSession,
       "IniVrfy",
       kSessionFixture,
       {Check(kCtlVrfyDomain, false), Check(kCtlVrfyPtr, true), Check(kCtlVrfyFqdn, false),
        Check(kCtlVrfyCallBack, true)},
       "session_vrfy.ref"},
      {"the longest delay, the delay off, tar pitting on",
       kOptionsSession,
       "IniSes",
       kSessionFixture,
       {Text(kCtlSesDelaySeconds, "3540"), Check(kCtlSesGreetDelay, false),
        Check(kCtlSesHoneyPot, true)},
       "session_ses.ref"},
      {"the shortest delay",
       kOptionsSession,
       "IniSes",
       kSessionFixture,
       {Text(kCtlSesDelaySeconds, "1")},
       "session_ses_one.ref"},
  };
  // The context is dropped after each row, so that no row starts from the values the one before it
  // has saved.
  for (const PageRows& row : rows) {
    RunPageRows(row);
    DeleteAppContext();
  }
}

TEST_F(SessionPagesTest, AnUnchangedVisitOfTheGroupGivesTheFileBack) {
  RunUnchangedPass(kOptionsSession, kSessionFixture);
  EXPECT_EQ(MessageTexts(), Lines{});
}

// ---- Recipient ----

TEST_F(SessionPagesTest, TheTwoWaysOfRecipientVerificationExcludeEachOther) {
  // The five controls that depend on the program box, without the box itself. The distinction
  // matters when neither way is set: the box is then enabled while these five are not.
  const Ids programFields = {kCtlRcptProgramExe, kCtlRcptProgramArg, kCtlRcptVerbose, kCtlRcptCache,
                             kCtlRcptValidate};
  Ids programAll = programFields;
  programAll.push_back(kCtlRcptProgram);
  // The first list of ids after the changes must be enabled, the second disabled. The fixture
  // already has the program on, so the first row checks the stored state, and the other two have
  // to clear the program before anything else can change.
  const EnablingRows rows[] = {
      {"the program set: the static list and its button disabled",
       kOptionsSession,
       "IniRcpt",
       kSessionFixture,
       {Check(kCtlRcptProgram, true)},
       programAll,
       {kCtlRcptStaticList, kCtlRcptAddressList}},
      {"neither set: both boxes enabled, nothing under them",
       kOptionsSession,
       "IniRcpt",
       kSessionFixture,
       {Check(kCtlRcptProgram, false)},
       {kCtlRcptStaticList, kCtlRcptProgram},
       {kCtlRcptAddressList, kCtlRcptProgramExe, kCtlRcptProgramArg, kCtlRcptVerbose, kCtlRcptCache,
        kCtlRcptValidate}},
      {"the static list set: the program and its fields disabled",
       kOptionsSession,
       "IniRcpt",
       kSessionFixture,
       {Check(kCtlRcptProgram, false), Check(kCtlRcptStaticList, true)},
       {kCtlRcptStaticList, kCtlRcptAddressList},
       programAll},
  };
  for (const EnablingRows& row : rows) {
    RunEnablingRows(row);
  }
}

// With both keys set each box disables the other, so the user cannot resolve the conflict on the
// page. The save does it: the program wins, the static list becomes no, and the menu flag follows.
TEST_F(SessionPagesTest, AFileWithBothWaysShowsBothDisabledAndSavesTheStaticListAsNo) {
  LoadIniText(BothWaysFixture());
  // It starts at 1, so that the 0 expected at the end can only come from the save.
  HarnessApp().ExchAddressListEnabled = 1; // as the start-up read it
  const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniRcpt"));
    EXPECT_TRUE(session.IsChecked(kCtlRcptStaticList));
    EXPECT_TRUE(session.IsChecked(kCtlRcptProgram));
    EXPECT_FALSE(session.IsEnabled(kCtlRcptStaticList));
    EXPECT_FALSE(session.IsEnabled(kCtlRcptProgram));
    // These controls follow the tick of their own box, not whether the box is enabled. Both boxes
    // are ticked, so everything under them stays usable.
    for (const int32_t id : {kCtlRcptAddressList, kCtlRcptProgramExe, kCtlRcptProgramArg,
                             kCtlRcptVerbose, kCtlRcptCache, kCtlRcptValidate}) {
      EXPECT_TRUE(session.IsEnabled(id)) << id;
    }
    // Nothing was changed on the page before OK. The difference in the file comes from the save
    // alone.
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  // A key at its default is left out of the file, so the added line disappears and the plain
  // fixture remains.
  EXPECT_EQ(IniBytes(), FixtureBytes(kSessionFixture)) << "ExchInboundEMailAddress no, its default";
  EXPECT_FALSE(ExchAddressListEnabled());
}

TEST_F(SessionPagesTest, TheMenuFlagOfTheAddressListFollowsTheSave) {
  struct Case {
    const char* label;
    std::vector<ControlChange> changes;
    int button; // OK or Cancel
    int32_t before;
    bool want;
  };

  // The starting flag is the opposite of the wanted one in both saved cases, 0 to true and 1 to
  // false, so a save that left the flag alone would fail. The Cancel case makes the same changes
  // as the first one but must stay at 0.
  const Case cases[] = {
      {"the static list chosen",
       {Check(kCtlRcptProgram, false), Check(kCtlRcptStaticList, true)},
       wxID_OK,
       0,
       true},
      {"saved with the program", {}, wxID_OK, 1, false},
      {"Cancel leaves the flag",
       {Check(kCtlRcptProgram, false), Check(kCtlRcptStaticList, true)},
       wxID_CANCEL,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(kSessionFixture);
    HarnessApp().ExchAddressListEnabled = c.before;
    (void)RunOptions(kOptionsSession, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniRcpt"));
      // The order counts: the static list box becomes usable only after the program box is
      // cleared.
      for (const ControlChange& change : c.changes) {
        EXPECT_TRUE(ApplyChange(session, change));
      }
      EXPECT_TRUE(session.Press(c.button));
    });
    EXPECT_EQ(ExchAddressListEnabled(), c.want);
    DeleteAppContext();
  }
}

// Both ways must be set here, because the button is enabled only while the static list is ticked,
// and the plain fixture has it clear.
TEST_F(SessionPagesTest, AddressListRunsTheUserListUnderTheDataLockAndLeavesThePageAlone) {
  LoadIniText(BothWaysFixture());
  ASSERT_NE(AdminData::Create(), nullptr);
  std::string shownClass;
  wxWindow* shownParent = nullptr;
  int32_t locksWhileShown = 0;
  // The list is shown and closed from its own modal loop, as a person would close it.
  AnswerDialogsWith([&](wxDialog& dialog) -> int {
    shownClass = wxString(dialog.GetClassInfo()->GetClassName()).utf8_string();
    shownParent = dialog.GetParent();
    // EndModal needs a running modal loop, so the closing is queued and runs once the list is
    // open. The lock count is read in the same call, because the lock is given back when the list
    // closes and a later reading would show 0.
    dialog.CallAfter([&] {
      locksWhileShown = DataLockCount();
      dialog.EndModal(wxID_CANCEL);
    });
    return wxID_NONE;
  });
  wxWindow* sheetWindow = nullptr;
  const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniRcpt"));
    // Kept only to compare addresses after the sheet has closed; it must not be dereferenced then.
    sheetWindow = &session.Dialog();
    EXPECT_TRUE(session.ClickButton(kCtlRcptAddressList));
    EXPECT_FALSE(session.Page("IniRcpt")->IsModified());
    EXPECT_TRUE(session.Dialog().IsShown());
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_EQ(shownClass, "Cwm_UserListDlg");
  EXPECT_EQ(shownParent, sheetWindow) << "the active window, the sheet";
  EXPECT_EQ(locksWhileShown, 1);
  EXPECT_EQ(DataLockCount(), 0) << "the lock is given back";
  EXPECT_EQ(MessageTexts(), Lines{});
  // Cancel writes nothing, so even the conflicting static list line stays, which OK would have
  // removed.
  EXPECT_EQ(IniBytes(), BothWaysFixture());
}

TEST_F(SessionPagesTest, AddressListWithTheDataLockHeldElsewhereShowsOnlyTheLockMessage) {
  LoadIniText(BothWaysFixture());
  ASSERT_NE(AdminData::Create(), nullptr);
  const std::string lockPath = (ProgramFolder() / "BRASKDTB.LCK").string();
  // Creates the lock file, empty, before the holder is started on it. The temporary stream closes
  // at the end of the statement.
  std::ofstream(lockPath).flush();
  // The holder lives to the end of the test, so each attempt to take the lock during the click
  // fails.
  FlockHolder holder(lockPath, (Folder() / "holder.ready").string());
  int pauses = 0;
  SetLockPause([&] { ++pauses; });
  // A list that opened in spite of the failed lock is reported and cancelled at once, so the test
  // can go on to its other checks.
  AnswerDialogsWith([](wxDialog& dialog) -> int {
    ADD_FAILURE() << "no list expected: " << dialog.GetTitle().utf8_string();
    return wxID_CANCEL;
  });
  const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniRcpt"));
    EXPECT_TRUE(session.ClickButton(kCtlRcptAddressList));
    EXPECT_FALSE(session.Page("IniRcpt")->IsModified());
    EXPECT_EQ(session.ActivePage(), "IniRcpt");
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk) << "the sheet goes on as before";
  // One pause for each attempt, the last one included. The count is not one less than the number
  // of attempts.
  EXPECT_EQ(pauses, kLockAttempts);
  EXPECT_EQ(MessageTexts(), Lines{kUnableToLock});
  // A failed attempt must not leave a count behind, or a later unlock would no longer match its
  // lock.
  EXPECT_EQ(DataLockCount(), 0);
  EXPECT_EQ(IniBytes(), FixtureBytes(kSessionFixture)) << "the page saved as usual";
}

// ---- Verify and Session: enabling and exclusion sheets ----

TEST_F(SessionPagesTest, EachExcludeButtonFollowsItsBox) {
  // Domain and FQDN are on in the fixture, PTR and call back are off. That is why the first row
  // only clears two boxes and the second only sets two. In the last row tar pitting is ticked to
  // show that it has no effect on the delay's controls.
  const EnablingRows rows[] = {
      {"verify: every box clear",
       kOptionsSession,
       "IniVrfy",
       kSessionFixture,
       {Check(kCtlVrfyDomain, false), Check(kCtlVrfyFqdn, false)},
       {kCtlVrfyDomain, kCtlVrfyPtr, kCtlVrfyFqdn, kCtlVrfyCallBack},
       {kCtlVrfyDomainExclude, kCtlVrfyPtrExclude, kCtlVrfyFqdnExclude, kCtlVrfyCallBackExclude}},
      {"verify: every box set",
       kOptionsSession,
       "IniVrfy",
       kSessionFixture,
       {Check(kCtlVrfyPtr, true), Check(kCtlVrfyCallBack, true)},
       {kCtlVrfyDomainExclude, kCtlVrfyPtrExclude, kCtlVrfyFqdnExclude, kCtlVrfyCallBackExclude},
       {}},
      {"the greeting delay off",
       kOptionsSession,
       "IniSes",
       kSessionFixture,
       {Check(kCtlSesGreetDelay, false)},
       {kCtlSesGreetDelay, kCtlSesHoneyPot},
       {kCtlSesDelaySeconds, kCtlSesExclude}},
      {"the greeting delay on",
       kOptionsSession,
       "IniSes",
       kSessionFixture,
       {Check(kCtlSesHoneyPot, true)},
       {kCtlSesDelaySeconds, kCtlSesExclude},
       {}},
  };
  for (const EnablingRows& row : rows) {
    RunEnablingRows(row);
  }
}

TEST_F(SessionPagesTest, ExcludeButtonsOpenTheirThreeAndTwoTabSheets) {
  struct Case {
    const char* page;
    int32_t button;
    Lines wantKeys;
    Lines wantTabs;
  };

  // Shared by the four sheets of the Verify page. The tabs stand in the same order as the keys of
  // a case, so the third key belongs to the sender address. The greeting delay has no such key and
  // therefore only two tabs.
  const Lines three = {"IP Address", "Host", "MAIL FROM: e-mail address"};
  const Case cases[] = {
      {"IniVrfy",
       kCtlVrfyDomainExclude,
       {"InboundSMTPValidateDomainExclIP", "InboundSMTPValidateDomainExclHost",
        "InboundSMTPValidateDomainExclFromAddress"},
       three},
      {"IniVrfy",
       kCtlVrfyPtrExclude,
       {"InboundSMTPValidatePTRExclIP", "InboundSMTPValidatePTRExclHost",
        "InboundSMTPValidatePTRExclFromAddress"},
       three},
      {"IniVrfy",
       kCtlVrfyFqdnExclude,
       {"InboundSMTPValidateFQDNExclIP", "InboundSMTPValidateFQDNExclHost",
        "InboundSMTPValidateFQDNExclFromAddress"},
       three},
      {"IniVrfy",
       kCtlVrfyCallBackExclude,
       {"InboundExclBlockCABAIP", "InboundExclBlockCABAHost", "InboundExclBlockCABAFromAddress"},
       three},
      {"IniSes",
       kCtlSesExclude,
       {"InboundSMTPGreetDelayExclIP", "InboundSMTPGreetDelayExclHost"},
       {"IP Address", "Host"}},
  };
  // Every box set, so that every button can be pressed.
  const std::string start =
      ReplaceLine(FixtureBytes(kSessionFixture), "InboundSMTPValidateFQDN=True\r\n",
                  "InboundSMTPValidateFQDN=True\r\nInboundSMTPValidatePTR="
                  "True\r\nInboundBlockCABA=True\r\n");
  LoadIniText(start);
  OpenedExclusionSheet opened;
  // The recorder is installed once and fills the same object on each click, so the object is
  // declared outside the loop and must outlive the sheet.
  RecordExclusionSheets(opened);
  (void)RunOptions(kOptionsSession, [&](SheetSession& session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.wantKeys.front());
      EXPECT_TRUE(session.SelectPage(c.page));
      ConfigPage* page = session.Page(c.page);
      ASSERT_NE(page, nullptr);
      // Four cases share one page. Clearing the mark first ties the check after the click to this
      // click alone.
      page->SetModified(false);
      // Without this reset a button that opened nothing could pass the tab check with the tabs of
      // the case before it, since four cases expect the same three.
      opened = OpenedExclusionSheet{};
      EXPECT_TRUE(session.ClickButton(c.button));
      EXPECT_EQ(opened.keys, c.wantKeys);
      EXPECT_EQ(opened.tabs, c.wantTabs);
      EXPECT_EQ(opened.parent, wxGetTopLevelParent(page));
      EXPECT_FALSE(page->IsModified()) << "the exclusion sheet does not mark the page";
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(IniBytes(), start);
}

// ---- Bad input ----

TEST_F(SessionPagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  // The delay is checked even while its box is clear, with 0 and 3541 lying just outside 1 to
  // 3540. The program fields differ: blanks are refused only while the program is on, and the row
  // "the program off" above saves them. 4294967295 fits an unsigned 32-bit number but not a signed
  // one, and must still get the range message instead of wrapping to -1.
  const RefusalRow rows[] = {
      {"a blank program with the program set",
       "IniRcpt",
       {Text(kCtlRcptProgramExe, "   ")},
       kBlank,
       kCtlRcptProgramExe},
      {"blank parameters with the program set",
       "IniRcpt",
       {Text(kCtlRcptProgramArg, "")},
       kBlank,
       kCtlRcptProgramArg},
      {"a test address the file would cut",
       "IniRcpt",
       {Text(kCtlRcptValidate, "a@example.com;b")},
       "",
       kCtlRcptValidate},
      {"a delay of 0 while the delay is off",
       "IniSes",
       {Check(kCtlSesGreetDelay, false), Text(kCtlSesDelaySeconds, "0")},
       kDelayRange,
       kCtlSesDelaySeconds},
      {"a delay of 3541 while the delay is off",
       "IniSes",
       {Check(kCtlSesGreetDelay, false), Text(kCtlSesDelaySeconds, "3541")},
       kDelayRange,
       kCtlSesDelaySeconds},
      {"a delay beyond the signed range",
       "IniSes",
       {Text(kCtlSesDelaySeconds, "4294967295")},
       kDelayRange,
       kCtlSesDelaySeconds},
      {"a delay of letters",
       "IniSes",
       {Text(kCtlSesDelaySeconds, "soon")},
       kNotUnsigned,
       kCtlSesDelaySeconds},
  };
  for (const RefusalRow& row : rows) {
    ExpectRefusal(kOptionsSession, kSessionFixture, row);
  }
}

// ---- Texts and screenshots ----

TEST_F(SessionPagesTest, GermanTabs) {
  LoadIni(kSessionFixture);
  SetCurrentLanguage(kLanguageGerman);
  HarnessApp().ForceEnglish = 0;
  Lines tabs;
  (void)RunOptions(kOptionsSession, [&](SheetSession& session) {
    wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
    // The labels are read from the book control, so the test sees what the tabs really show and
    // not only what the pages report as their titles.
    for (uint32_t index = 0; index < session.Sheet().PageCount(); ++index) {
      tabs.push_back(book->GetPageText(index).utf8_string());
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  // The labels were converted to UTF-8, so this source file has to stay UTF-8 for the umlauts to
  // compare equal.
  EXPECT_EQ(tabs, (Lines{"Empfänger", "Prüfung", "Sitzung"}));
}

TEST_F(SessionPagesTest, ScreenshotsOfTheSessionPagesInEnglishAndGerman) {
  ScreenshotEveryPage(kOptionsSession, kSessionFixture);
}

} // namespace
} // namespace brask
