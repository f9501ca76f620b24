// The Logfiles, History, Statistic and Advanced pages of the General group on real windows:
// every control written to its key (one golden file per page), an unchanged visit of the group
// that gives the file back (purge days of a file switched off and a size limit below a kilobyte
// included), the stored values shown, the purge rule, the folder checks on folders made by the
// test, the Browse buttons through the folder picker, the size limits and the language, the
// switches of the long-date option, which edits mark a page modified, the refusals with their
// messages and focus, and screenshots.
#include "config/app_context.h"
#include "foundation/process_state.h"
#include "panel/resources/log_page_templates.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// Drives the options sheet's General group from an ini text to the saved file. A test puts a
// fixture or a built-up text in place with LoadIni or LoadIniText, then RunOptions hands a
// SheetSession to a callback that selects pages, edits controls and must close the sheet with OK
// or Cancel. Results needed later are copied into locals by the callback, and IniBytes is compared
// once the sheet is gone. Tests that loop over cases call DeleteAppContext after each one, so a
// case does not inherit the settings of the one before. The base texts keep the order in which the
// store writes its keys, which is what makes whole-file comparisons possible.
constexpr const char* kLogFixture = "log.ini";
// The limit is typed in kilobytes but stored in bytes: 2097151 * 1024 = 2147482624 still fits a
// signed 32-bit number, while 2097152 * 1024 is exactly 2^31 and does not.
constexpr const char* kSizeRange = "Please enter an integer between 0 and 2097151.";
// What the Exchange and Connections pages, shown on the way, need and write back unchanged, in
// the order the store writes keys: the keys of the Advanced page stand between head and tail.
// The General group's Authentication and Dial-up pages write their passwords and phone-book
// entry on every OK, so an unchanged file holds them (blank passwords in their scrambled form).
const std::string kLogHead = "Postmaster=postmaster@example.com\r\nSmartHost=relay.isp.example\r\n"
                             "ExchHost=mail.internal.example\r\nOutboundExchAuthPassword=23\r\n"
                             "InboundSMTPAuthPassword=23\r\nOutboundSMTPAuthPassword=23\r\n";
// Kept apart from the tail because the language test has to put its Language line between these
// two keys and IniWizard.
const std::string kDialUp = "DialUpOutboundPhoneBook=\"\"\r\nDialUpOutboundPassword=23\r\n";
const std::string kLogTail = kDialUp + kWizardDone;
// Built from the strings above at start-up, so it must stay below them: objects of one source file
// are initialized from top to bottom.
const std::string kLogBase = kLogHead + kLogTail;

// A plain substring search. Passing the line with its "\r\n" closes the value:
// "LogFilePurgeDays=7\r\n" does not match a stored 70.
bool Has(const std::string& ini, const std::string& line) {
  return ini.find(line) != std::string::npos;
}

// Compared with the shown message character for character, so the folder must be passed exactly as
// it was typed, final slash included.
std::string MissingQuestion(const std::string& folder) {
  return "Directory " + folder + " not found!\nWould you like to continue?";
}

// Both helpers build paths below the test's own Folder(), in separate branches, so the same name
// can be asked of each without the missing folder coming into being.
class LogPagesTest : public SheetGuiTest {
protected:
  // A folder of the test's own that does not exist.
  std::string Missing(const std::string& name) const {
    // Only composes the path and creates nothing, not even the "missing" parent. The final slash
    // makes the text the one that is typed, quoted in the question and found in the file.
    return (Folder() / "missing" / name).string() + "/";
  }

  // A folder of the test's own, made now.
  std::string Made(const std::string& name) const {
    // Returned without a final slash, unlike Missing; the Browse test relies on this to see the
    // page add one.
    const std::filesystem::path folder = Folder() / "made" / name;
    // Creates the parents too, accepts a folder that is already there and throws if it cannot be
    // made.
    std::filesystem::create_directories(folder);
    return folder.string();
  }
};

// ---- Every control to its key ----

TEST_F(LogPagesTest, EveryControlIsWrittenToItsKey) {
  // The changes of a row run in order, and the order matters where one control enables another.
  // The log switch is ticked before its folder is typed, and the spam purge box before its days;
  // History and Statistic folders are typed before their switch is cleared. Some folders end in
  // spaces to show that these are cut on saving. 2097151 is the largest limit accepted, and item 5
  // is the last language.
  const PageRows rows[] = {
      {"every Logfiles control",
       kOptionsGeneral,
       kIniLogTemplateName,
       kLogFixture,
       {Check(kCtlLogfileBlock.write, true), Text(kCtlLogfileBlock.folder, "/tmp  "),
        Text(kCtlLogfileBlock.days, "14"), Check(kCtlLogfileVerbose, true),
        Check(kCtlLogfileHeader, false), Check(kCtlLogfileTransfer, true)},
       "logfiles_fields.ref"},
      {"every History control: the purge box stays ticked while the switch is cleared",
       kOptionsGeneral,
       kIniHistTemplateName,
       kLogFixture,
       {Text(kCtlHistBlock.folder, "/srv/brask/history/  "), Text(kCtlHistBlock.days, "45"),
        Check(kCtlHistBlock.write, false)},
       "history_fields.ref"},
      {"every Statistic control",
       kOptionsGeneral,
       kIniStatTemplateName,
       kLogFixture,
       {Check(kCtlStatBlock.purge, false), Text(kCtlStatBlock.folder, "/srv/stat/"),
        Check(kCtlStatBlock.write, false), Check(kCtlSpamStatBlock.purge, true),
        Text(kCtlSpamStatBlock.days, "20"), Text(kCtlSpamStatBlock.folder, "/srv/spam/ "),
        Check(kCtlSpamStatBlock.write, false), Check(kCtlSendStatBlock.write, true),
        Text(kCtlSendStatBlock.folder, "/tmp/"), Check(kCtlSendStatBlock.purge, true),
        Text(kCtlSendStatBlock.days, "30"), Check(kCtlVirusStatBlock.write, true),
        Text(kCtlVirusStatBlock.folder, "/tmp"), Text(kCtlVirusStatBlock.days, "40"),
        Check(kCtlStatLongDate, false)},
       "statistic_fields.ref"},
      {"every Advanced control",
       kOptionsGeneral,
       kIniAdvTemplateName,
       kLogFixture,
       {Text(kCtlAdvSmtpNextTry, "600"), Text(kCtlAdvSmtpExpire, "86400"),
        Text(kCtlAdvDsnExpire, "3600"), Text(kCtlAdvExchNextTry, "60"),
        Text(kCtlAdvExchExpire, "3600"), Check(kCtlAdvCheckExchange, false),
        Check(kCtlAdvCheckOnAccess, false), Check(kCtlAdvInboundLimit, true),
        Text(kCtlAdvInboundKilobytes, "20480"), Text(kCtlAdvOutboundKilobytes, "2097151"),
        Select(kCtlAdvLanguage, 5)},
       "general_advanced_fields.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
    // Done inside the loop because one test body runs several sheets; the next row has to start
    // from its fixture, not from what this row saved.
    DeleteAppContext();
  }
}

TEST_F(LogPagesTest, AnUnchangedVisitOfTheGroupGivesTheFileBack) {
  // Visiting is the risk here, since OK writes back what the controls hold. Two values do not
  // survive a simple round trip through them: purge days whose controls are disabled, and 1023
  // bytes, which is 0 whole kilobytes and so shows as no limit.
  RunUnchangedPass(kOptionsGeneral, kLogFixture);
  EXPECT_EQ(MessageTexts(), Lines{});
  const std::string ini = IniBytes();
  EXPECT_TRUE(Has(ini, "LogFilePurgeDays=7\r\n")) << "days of a file switched off";
  EXPECT_TRUE(Has(ini, "InboundSizeLimit=1023\r\n")) << "a limit below a kilobyte";
}

// ---- What the pages show ----

TEST_F(LogPagesTest, FieldsShowTheStoredValuesAndTheirEnabling) {
  // One control and how it must look in the fixture. The rows are grouped by page, though each one
  // selects its page again.
  struct Want {
    const char* page;
    int32_t id;
    // Text as it stands for a field, "0" or "1" for a check box, the item's index for a choice.
    // "<no control>" marks a control without a value to compare.
    std::string shown;
    bool enabled;
  };

  // The rows follow one rule for daily files: the purge box is enabled by the write switch, the
  // days by the switch and the box together. The spam file is on but its box is clear, so its 30
  // days are disabled; the virus file has its box ticked, yet box and days are disabled because
  // the file is off. On the Advanced page a kilobyte field is enabled by its limit box and shows
  // 5120 when there is no whole kilobyte to show.
  const Want wants[] = {
      {kIniLogTemplateName, kCtlLogfileBlock.write, "0", true},
      {kIniLogTemplateName, kCtlLogfileBlock.folder, "/srv/brask-missing/logs/", false},
      {kIniLogTemplateName, kCtlLogfileBlock.browse, "<no control>", false},
      // Days stored while the file is off: ticked and disabled, never lost.
      {kIniLogTemplateName, kCtlLogfileBlock.purge, "1", false},
      {kIniLogTemplateName, kCtlLogfileBlock.days, "7", false},
      {kIniLogTemplateName, kCtlLogfileVerbose, "0", true},
      {kIniLogTemplateName, kCtlLogfileHeader, "1", true},
      {kIniLogTemplateName, kCtlLogfileTransfer, "0", true},
      {kIniHistTemplateName, kCtlHistBlock.write, "1", true},
      {kIniHistTemplateName, kCtlHistBlock.folder, "/tmp/", true},
      {kIniHistTemplateName, kCtlHistBlock.purge, "1", true},
      {kIniHistTemplateName, kCtlHistBlock.days, "60", true},
      {kIniStatTemplateName, kCtlStatBlock.days, "365", true},
      {kIniStatTemplateName, kCtlSpamStatBlock.folder, "/tmp/", true},
      {kIniStatTemplateName, kCtlSpamStatBlock.purge, "0", true},
      {kIniStatTemplateName, kCtlSpamStatBlock.days, "30", false},
      {kIniStatTemplateName, kCtlSendStatBlock.write, "0", true},
      {kIniStatTemplateName, kCtlSendStatBlock.folder, "", false},
      {kIniStatTemplateName, kCtlVirusStatBlock.purge, "1", false},
      {kIniStatTemplateName, kCtlVirusStatBlock.days, "90", false},
      {kIniStatTemplateName, kCtlStatLongDate, "1", true},
      {kIniAdvTemplateName, kCtlAdvSmtpNextTry, "900", true},
      {kIniAdvTemplateName, kCtlAdvSmtpExpire, "259200", true},
      {kIniAdvTemplateName, kCtlAdvDsnExpire, "7200", true},
      {kIniAdvTemplateName, kCtlAdvExchNextTry, "120", true},
      {kIniAdvTemplateName, kCtlAdvExchExpire, "86400", true},
      {kIniAdvTemplateName, kCtlAdvCheckExchange, "1", true},
      {kIniAdvTemplateName, kCtlAdvCheckOnAccess, "1", true},
      // 1023 bytes: no whole kilobyte.
      {kIniAdvTemplateName, kCtlAdvInboundLimit, "0", true},
      {kIniAdvTemplateName, kCtlAdvInboundKilobytes, "5120", false},
      {kIniAdvTemplateName, kCtlAdvOutboundLimit, "1", true},
      {kIniAdvTemplateName, kCtlAdvOutboundKilobytes, "10240", true},
      {kIniAdvTemplateName, kCtlAdvLanguage, "1", true},
  };
  LoadIni(kLogFixture);
  (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    // An ASSERT that fails leaves only this callback, not the test, so the file comparison after
    // RunOptions is still reached.
    for (const Want& want : wants) {
      SCOPED_TRACE(std::string(want.page) + " " + std::to_string(want.id));
      ASSERT_TRUE(session.SelectPage(want.page));
      // The Browse button has no value to read, so only its enabling is checked.
      if (want.shown != "<no control>") {
        EXPECT_EQ(session.ShownValue(want.id), want.shown);
      }
      EXPECT_EQ(session.IsEnabled(want.id), want.enabled);
    }
    // The cast gives null both for a missing control and for one of another class, hence the
    // ASSERT before it is used.
    auto* language = dynamic_cast<wxChoice*>(session.Control(kCtlAdvLanguage));
    ASSERT_NE(language, nullptr);
    // Automatic detection plus five languages. Other tests select by index, so a new or moved item
    // changes what Select(kCtlAdvLanguage, 5) means.
    ASSERT_EQ(language->GetCount(), 6U);
    EXPECT_EQ(language->GetString(0).utf8_string(), "Auto Detect");
    EXPECT_EQ(language->GetString(5).utf8_string(), "Spanish");
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  // Every page above has been visited, and Cancel must still leave the file byte for byte as it
  // was.
  EXPECT_EQ(IniBytes(), FixtureBytes(kLogFixture));
}

// ---- The purge rule ----

TEST_F(LogPagesTest, NoStoredDaysShowThirtyAndTheBoxKeepsTheDaysWhenTheSwitchIsCleared) {
  struct Case {
    const char* label;
    // Applied in order; a later change may disable the control an earlier one filled.
    std::vector<ControlChange> changes;
    bool wantPurgeEnabled;
    bool wantDaysEnabled;
    Lines wantLines;
  };

  // Neither case has stored days. In the second, 12 is typed while the field is still enabled,
  // then the switch is cleared: the box keeps its tick, so the days are written although the
  // controls are disabled. Dropping them would lose the user's setting whenever the log is turned
  // off for a while.
  const Case cases[] = {
      {"ticking the box saves the 30 shown",
       {Check(kCtlLogfileBlock.purge, true)},
       true,
       true,
       {IniLine("LogFilePurgeDays", "30")}},
      {"clearing the switch after the box keeps it ticked but disabled, the days saved",
       {Check(kCtlLogfileBlock.purge, true), Text(kCtlLogfileBlock.days, "12"),
        Check(kCtlLogfileBlock.write, false)},
       false,
       false,
       {IniLine("WriteLogFile", "False"), IniLine("LogPath", "/tmp/"),
        IniLine("LogFilePurgeDays", "12")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // No WriteLogFile line, so the switch stands at its default, which is on, and the purge box
    // can be ticked at once. LogPath names an existing folder so that OK does not stop at the
    // folder question.
    LoadIniText(kLogBase + IniLine("LogPath", "/tmp/"));
    std::string shownDays;
    bool purgeEnabled = true;
    bool daysEnabled = true;
    const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(kIniLogTemplateName));
      EXPECT_EQ(session.ShownValue(kCtlLogfileBlock.purge), "0");
      // Read before the changes, because the second case replaces the 30 with 12.
      shownDays = session.ShownValue(kCtlLogfileBlock.days);
      EXPECT_FALSE(session.IsEnabled(kCtlLogfileBlock.days));
      for (const ControlChange& change : c.changes) {
        EXPECT_TRUE(ApplyChange(session, change));
      }
      // Holds in both cases: clearing the write switch disables the box but does not untick it.
      EXPECT_EQ(session.ShownValue(kCtlLogfileBlock.purge), "1");
      purgeEnabled = session.IsEnabled(kCtlLogfileBlock.purge);
      daysEnabled = session.IsEnabled(kCtlLogfileBlock.days);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(shownDays, "30");
    EXPECT_EQ(purgeEnabled, c.wantPurgeEnabled);
    EXPECT_EQ(daysEnabled, c.wantDaysEnabled);
    const std::string ini = IniBytes();
    // Looks for single lines rather than comparing the whole file, so failures print the full text
    // to show what was written instead.
    for (const std::string& line : c.wantLines) {
      EXPECT_TRUE(Has(ini, line)) << line << " in\n" << ini;
    }
    DeleteAppContext();
  }
}

// ---- Folder checks ----

TEST_F(LogPagesTest, AMissingFolderIsAskedForOnlyWhileItsFileIsOnAndFoldersAreChecked) {
  // One press of OK with a folder typed in, and what must come of it.
  struct Case {
    const char* label;
    const char* page;
    // The control ids of one daily file, which let the same steps run against all six files.
    DailyFileControls ids;
    const char* key;
    std::string extra;  // lines after the base
    bool switchOn;      // the file's switch ticked before OK
    std::string folder; // typed into the folder field
    // Rows that expect no question answer No, so a question asked by mistake would also refuse the
    // page and fail the row a second way.
    int answer;         // to the question
    bool wantQuestion;
    // False only where the question is answered No; Yes keeps the missing folder and saves it.
    bool wantSaved; // else the sheet stays open and nothing is written
  };

  const std::string missing = Missing("records");
  const std::string made = Made("records");
  // The log file goes through each condition in turn, the other five files mainly prove that the
  // check is wired to their own folder field and key. Three spaces count as an empty folder:
  // nothing is tested and no LogPath line is written.
  const Case cases[] = {
      {"missing, answered No", kIniLogTemplateName, kCtlLogfileBlock, "LogPath", "", true, missing,
       wxID_NO, true, false},
      {"missing, answered Yes", kIniLogTemplateName, kCtlLogfileBlock, "LogPath", "", true, missing,
       wxID_YES, true, true},
      {"AdminCheckDir no", kIniLogTemplateName, kCtlLogfileBlock, "LogPath",
       IniLine("AdminCheckDir", "False"), true, missing, wxID_NO, false, true},
      {"the file switched off", kIniLogTemplateName, kCtlLogfileBlock, "LogPath",
       IniLine("WriteLogFile", "False"), false, missing, wxID_NO, false, true},
      {"a folder of spaces is not tested", kIniLogTemplateName, kCtlLogfileBlock, "LogPath", "",
       true, "   ", wxID_NO, false, true},
      {"a folder that exists", kIniLogTemplateName, kCtlLogfileBlock, "LogPath", "", true, made,
       wxID_NO, false, true},
      {"history", kIniHistTemplateName, kCtlHistBlock, "HistPath", "", true, missing, wxID_NO, true,
       false},
      {"statistics", kIniStatTemplateName, kCtlStatBlock, "StatisticPath", "", true, missing,
       wxID_NO, true, false},
      {"SMTP blocking statistics", kIniStatTemplateName, kCtlSpamStatBlock, "SpamStatisticPath", "",
       true, missing, wxID_NO, true, false},
      {"SMTP send statistics", kIniStatTemplateName, kCtlSendStatBlock, "SendStatisticPath", "",
       true, missing, wxID_NO, true, false},
      {"virus statistics", kIniStatTemplateName, kCtlVirusStatBlock, "VirusStatisticPath", "", true,
       missing, wxID_NO, true, false},
      {"virus statistics switched off", kIniStatTemplateName, kCtlVirusStatBlock,
       "VirusStatisticPath", "", false, missing, wxID_NO, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Kept for the comparison below, where a refused page must leave exactly this text.
    const std::string start = kLogBase + c.extra;
    LoadIniText(start);
    // The switch is set before the folder because it enables that field. In the rows with the
    // switch off the text still reaches the disabled field and is saved, only without the check.
    const OkOutcome outcome =
        PressOkAfter(kOptionsGeneral, c.page,
                     {Check(c.ids.write, c.switchOn), Text(c.ids.folder, c.folder)}, c.answer);
    // Compares the full list, so a second question or any other message fails the row as well.
    EXPECT_EQ(MessageTexts(), c.wantQuestion ? Lines{MissingQuestion(missing)} : Lines{});
    EXPECT_EQ(!outcome.stayedOpen, c.wantSaved);
    if (c.wantSaved) {
      EXPECT_EQ(outcome.result, kOptionsResultOk);
      std::string folder = c.folder;
      // Cuts the trailing spaces as the page does. For "   " the search finds nothing and returns
      // npos; npos + 1 wraps to 0, so the whole text is erased.
      folder.erase(folder.find_last_not_of(' ') + 1);
      // Works in both directions: a folder must appear under its key, and an empty one must leave
      // no such line.
      EXPECT_EQ(Has(IniBytes(), IniLine(c.key, folder)), !folder.empty()) << IniBytes();
    } else {
      // After a refusal the user has to land on the field to correct, on its own page.
      EXPECT_EQ(outcome.focus, c.ids.folder);
      EXPECT_EQ(outcome.activePage, c.page);
      EXPECT_EQ(IniBytes(), start) << "a refused page wrote";
    }
    DeleteAppContext();
  }
}

TEST_F(LogPagesTest, EachBrowseButtonFillsItsFolderThroughThePicker) {
  // One Browse button, the key its folder is saved under, and whether using it marks the page.
  struct Case {
    const char* page;
    DailyFileControls ids;
    const char* key;
    bool wantModified; // the folder's change notification marks the page
  };

  // Only the Logfiles folder marks its page, the same split that typing shows in the test of
  // modified pages further down.
  const Case cases[] = {
      {kIniLogTemplateName, kCtlLogfileBlock, "LogPath", true},
      {kIniHistTemplateName, kCtlHistBlock, "HistPath", false},
      {kIniStatTemplateName, kCtlStatBlock, "StatisticPath", false},
      {kIniStatTemplateName, kCtlSpamStatBlock, "SpamStatisticPath", false},
      {kIniStatTemplateName, kCtlSendStatBlock, "SendStatisticPath", false},
      {kIniStatTemplateName, kCtlVirusStatBlock, "VirusStatisticPath", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Named after the key, so each row picks a folder of its own and cannot pass on a path left by
    // another row.
    const std::string chosen = Made(c.key);
    LoadIniText(kLogBase);
    std::string message;
    // Must be in place before RunOptions, as the picker opens inside the callback. It captures
    // locals by reference, which outlive the sheet.
    AnswerDialogsWith([&](wxDialog& dialog) -> int {
      auto* picker = dynamic_cast<wxDirDialog*>(&dialog);
      // Any other dialog is recorded as a failure and cancelled, so the test goes on to its end.
      if (picker == nullptr) {
        ADD_FAILURE() << "not the folder picker";
        return wxID_CANCEL;
      }
      message = picker->GetMessage().utf8_string();
      // The qualified name calls the base class directly and passes over the platform picker's own
      // SetPath.
      picker->wxDirDialogBase::SetPath(chosen); // what the chooser's OK leaves
      return wxID_OK;
    });
    std::string text;
    // Starts as true so that the rows expecting an unmarked page fail if the callback never gets
    // as far as reading the flag.
    bool modified = true;
    const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      // Browse is disabled while its file is switched off, and some of these files are off by
      // default.
      EXPECT_TRUE(session.SetCheck(c.ids.write, true));
      EXPECT_TRUE(session.IsEnabled(c.ids.browse));
      // Ticking the switch may have marked the page already; clearing the flag here leaves only
      // the effect of Browse to be measured.
      session.Page(c.page)->SetModified(false);
      EXPECT_TRUE(session.ClickButton(c.ids.browse));
      text = session.ShownValue(c.ids.folder);
      modified = session.Page(c.page)->IsModified();
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(message, "Select Directory");
    // The picker gives the folder without a final slash and the page adds it: ".../made/LogPath"
    // becomes ".../made/LogPath/".
    EXPECT_EQ(text, chosen + "/");
    EXPECT_EQ(modified, c.wantModified);
    EXPECT_TRUE(Has(IniBytes(), IniLine(c.key, chosen + "/"))) << IniBytes();
    DeleteAppContext();
  }
}

// ---- Statistic and Advanced ----

TEST_F(LogPagesTest, TheLongDateOptionFollowsTheFourWriteSwitches) {
  // The base text holds no statistic keys, so all four switches start cleared and the option
  // starts disabled.
  LoadIniText(kLogBase);
  (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(kIniStatTemplateName));
    EXPECT_FALSE(session.IsEnabled(kCtlStatLongDate));
    // Each switch is ticked alone and cleared again before the next, which proves that any single
    // one is enough to enable the option and that none leaves it enabled behind.
    for (const DailyFileControls* ids :
         {&kCtlStatBlock, &kCtlSpamStatBlock, &kCtlSendStatBlock, &kCtlVirusStatBlock}) {
      SCOPED_TRACE(ids->write);
      EXPECT_TRUE(session.SetCheck(ids->write, true));
      EXPECT_TRUE(session.IsEnabled(kCtlStatLongDate));
      EXPECT_TRUE(session.IsEnabled(ids->folder));
      EXPECT_FALSE(session.IsEnabled(ids->days)) << "its purge box is clear";
      EXPECT_TRUE(session.SetCheck(ids->write, false));
      EXPECT_FALSE(session.IsEnabled(kCtlStatLongDate));
      EXPECT_FALSE(session.IsEnabled(ids->folder));
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

TEST_F(LogPagesTest, SizeLimitsShowWholeKilobytesAndAnUntouchedLimitIsKept) {
  // 1536 bytes is one whole kilobyte and a rest of 512; 1023 bytes is none. Saved back from the
  // controls they would become 1024 and no limit at all.
  const std::string limits =
      IniLine("InboundSizeLimit", "1536") + IniLine("OutboundSizeLimit", "1023");
  // The limits stand between head and tail because the store writes them there; in another place
  // the byte comparison at the end would fail even with the right values.
  LoadIniText(kLogHead + limits + kLogTail);
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(kIniAdvTemplateName));
    EXPECT_EQ(session.ShownValue(kCtlAdvInboundLimit), "1");
    EXPECT_EQ(session.ShownValue(kCtlAdvInboundKilobytes), "1");
    EXPECT_TRUE(session.IsEnabled(kCtlAdvInboundKilobytes));
    EXPECT_EQ(session.ShownValue(kCtlAdvOutboundLimit), "0");
    // Not derived from the stored 1023: it is the number offered when there is no whole kilobyte,
    // here in a disabled field.
    EXPECT_EQ(session.ShownValue(kCtlAdvOutboundKilobytes), "5120");
    EXPECT_FALSE(session.IsEnabled(kCtlAdvOutboundKilobytes));
    // Ticked and cleared again, the box ends as it was first shown. That has to count as
    // untouched, so the stored 1023 must survive OK.
    EXPECT_TRUE(session.SetCheck(kCtlAdvOutboundLimit, true));
    EXPECT_TRUE(session.IsEnabled(kCtlAdvOutboundKilobytes));
    EXPECT_TRUE(session.SetCheck(kCtlAdvOutboundLimit, false));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(IniBytes(), kLogHead + limits + kLogTail);
}

TEST_F(LogPagesTest, AStoredLanguageCodeSelectsItsItemAndTheItemsCodeIsSaved) {
  // A stored code, the item it selects and the code that OK writes back.
  struct Case {
    const char* stored;
    int wantItem;
    const char* wantSaved; // empty: the line goes (the empty text is the default)
  };

  // The letter case of the stored code does not matter, and the item's own spelling is saved:
  // "esp" selects item 5 and becomes "ESP". Unknown codes fall back to item 0 and their line
  // disappears. "ENGL" shows that the whole code must match, not just its first three letters.
  const Case cases[] = {
      {"esp", 5, "ESP"}, {"ENG", 1, "ENG"}, {"Deu", 2, "DEU"}, {"fra", 3, "FRA"},
      {"ITA", 4, "ITA"}, {"SPA", 0, ""},    {"ENGL", 0, ""},   {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // An empty code stands for a file without the line, not for "Language=" with nothing after it.
    const std::string stored = *c.stored == '\0' ? std::string() : IniLine("Language", c.stored);
    LoadIniText(kLogHead + kDialUp + stored + "IniWizard=False\r\n");
    std::string shown;
    (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(kIniAdvTemplateName));
      shown = session.ShownValue(kCtlAdvLanguage);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(shown, std::to_string(c.wantItem));
    const std::string wantLine =
        *c.wantSaved == '\0' ? std::string() : IniLine("Language", c.wantSaved);
    // The whole file is compared, so the Language line must also be in its place and nothing else
    // may have changed.
    EXPECT_EQ(IniBytes(), kLogHead + kDialUp + wantLine + "IniWizard=False\r\n");
    DeleteAppContext();
  }
}

TEST_F(LogPagesTest, TypingInTheFoldersOfHistoryAndStatisticAndInTheExchangeRetriesMarksNothing) {
  // One edit and whether it alone marks the page as modified.
  struct Case {
    const char* page;
    ControlChange change;
    bool wantModified;
  };

  // All rows share one sheet, so they build on each other: the inbound limit is ticked before its
  // kilobytes are typed. The log switch is already clear in the fixture, yet clearing it must mark
  // the page, so the edit itself counts and not a changed value. Folders are set to /tmp, which
  // exists, to let the final OK pass without a question.
  const Case cases[] = {
      {kIniLogTemplateName, Text(kCtlLogfileBlock.folder, "/tmp"), true},
      {kIniLogTemplateName, Text(kCtlLogfileBlock.days, "8"), true},
      {kIniLogTemplateName, Check(kCtlLogfileVerbose, true), true},
      {kIniLogTemplateName, Check(kCtlLogfileHeader, false), true},
      {kIniLogTemplateName, Check(kCtlLogfileTransfer, true), true},
      {kIniLogTemplateName, Check(kCtlLogfileBlock.write, false), true},
      {kIniHistTemplateName, Text(kCtlHistBlock.folder, "/tmp"), false},
      {kIniHistTemplateName, Text(kCtlHistBlock.days, "61"), true},
      {kIniHistTemplateName, Check(kCtlHistBlock.purge, false), true},
      {kIniStatTemplateName, Text(kCtlStatBlock.folder, "/tmp"), false},
      {kIniStatTemplateName, Text(kCtlSpamStatBlock.folder, "/tmp"), false},
      {kIniStatTemplateName, Text(kCtlSendStatBlock.folder, "/tmp"), false},
      {kIniStatTemplateName, Text(kCtlVirusStatBlock.folder, "/tmp"), false},
      {kIniStatTemplateName, Text(kCtlStatBlock.days, "366"), true},
      {kIniStatTemplateName, Text(kCtlVirusStatBlock.days, "91"), true},
      {kIniStatTemplateName, Check(kCtlStatLongDate, false), true},
      {kIniStatTemplateName, Check(kCtlSendStatBlock.purge, true), true},
      {kIniAdvTemplateName, Text(kCtlAdvExchNextTry, "121"), false},
      {kIniAdvTemplateName, Text(kCtlAdvExchExpire, "86401"), false},
      {kIniAdvTemplateName, Text(kCtlAdvSmtpNextTry, "901"), true},
      {kIniAdvTemplateName, Text(kCtlAdvSmtpExpire, "259201"), true},
      {kIniAdvTemplateName, Text(kCtlAdvDsnExpire, "7201"), true},
      {kIniAdvTemplateName, Text(kCtlAdvOutboundKilobytes, "10241"), true},
      {kIniAdvTemplateName, Check(kCtlAdvCheckExchange, false), true},
      {kIniAdvTemplateName, Check(kCtlAdvCheckOnAccess, false), true},
      {kIniAdvTemplateName, Check(kCtlAdvInboundLimit, true), true},
      {kIniAdvTemplateName, Text(kCtlAdvInboundKilobytes, "64"), true},
      {kIniAdvTemplateName, Select(kCtlAdvLanguage, 2), true},
  };
  LoadIni(kLogFixture);
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.change.controlId));
      ASSERT_TRUE(session.SelectPage(c.page));
      ConfigPage* page = session.Page(c.page);
      // Clears what earlier rows left on the same page, so the flag read below belongs to this
      // edit.
      page->SetModified(false);
      EXPECT_TRUE(ApplyChange(session, c.change));
      EXPECT_EQ(page->IsModified(), c.wantModified);
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(MessageTexts(), Lines{});
  // OK saves what was typed, marked or not.
  const std::string ini = IniBytes();
  // Takes in the edits that mark nothing, such as HistPath and the Exchange retries, plus two
  // converted values: 64 kilobytes become 65536 bytes and item 2 becomes DEU.
  for (const std::string& line :
       {IniLine("HistPath", "/tmp"), IniLine("StatisticPath", "/tmp"),
        IniLine("SendStatisticPath", "/tmp"), IniLine("ExchOutboundNormalNextTry", "121"),
        IniLine("ExchOutboundNormalExpire", "86401"), IniLine("Language", "DEU"),
        IniLine("InboundSizeLimit", "65536")}) {
    EXPECT_TRUE(Has(ini, line)) << line;
  }
}

// ---- Bad input ----

TEST_F(LogPagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  // An empty message: the refusal of a character the file cannot hold.
  const RefusalRow rows[] = {
      {"log purge days of letters",
       kIniLogTemplateName,
       {Check(kCtlLogfileBlock.write, true), Text(kCtlLogfileBlock.folder, "/tmp/"),
        Text(kCtlLogfileBlock.days, "week")},
       kNotUnsigned,
       kCtlLogfileBlock.days},
      {"history purge days negative",
       kIniHistTemplateName,
       {Text(kCtlHistBlock.days, "-5")},
       kNotUnsigned,
       kCtlHistBlock.days},
      {"history folder with a semicolon",
       kIniHistTemplateName,
       {Text(kCtlHistBlock.folder, "/srv/a;b/")},
       "",
       kCtlHistBlock.folder},
      {"statistics days of letters",
       kIniStatTemplateName,
       {Text(kCtlStatBlock.days, "x")},
       kNotUnsigned,
       kCtlStatBlock.days},
      {"SMTP blocking days not whole",
       kIniStatTemplateName,
       {Check(kCtlSpamStatBlock.purge, true), Text(kCtlSpamStatBlock.days, "1.5")},
       kNotUnsigned,
       kCtlSpamStatBlock.days},
      {"SMTP send days empty",
       kIniStatTemplateName,
       {Check(kCtlSendStatBlock.write, true), Check(kCtlSendStatBlock.purge, true),
        Text(kCtlSendStatBlock.days, "")},
       kNotUnsigned,
       kCtlSendStatBlock.days},
      {"virus days beyond 32 bits",
       kIniStatTemplateName,
       {Text(kCtlVirusStatBlock.days, "4294967296")},
       kUnsignedRange,
       kCtlVirusStatBlock.days},
      {"SMTP retry time of letters",
       kIniAdvTemplateName,
       {Text(kCtlAdvSmtpExpire, "soon")},
       kNotUnsigned,
       kCtlAdvSmtpExpire},
      {"SMTP retry interval negative",
       kIniAdvTemplateName,
       {Text(kCtlAdvSmtpNextTry, "-1")},
       kNotUnsigned,
       kCtlAdvSmtpNextTry},
      {"report retry time empty",
       kIniAdvTemplateName,
       {Text(kCtlAdvDsnExpire, "")},
       kNotUnsigned,
       kCtlAdvDsnExpire},
      {"Exchange retry interval beyond 32 bits",
       kIniAdvTemplateName,
       {Text(kCtlAdvExchNextTry, "4294967296")},
       kUnsignedRange,
       kCtlAdvExchNextTry},
      {"Exchange retry time of letters",
       kIniAdvTemplateName,
       {Text(kCtlAdvExchExpire, "x")},
       kNotUnsigned,
       kCtlAdvExchExpire},
      {"inbound limit one kilobyte too many",
       kIniAdvTemplateName,
       {Check(kCtlAdvInboundLimit, true), Text(kCtlAdvInboundKilobytes, "2097152")},
       kSizeRange,
       kCtlAdvInboundKilobytes},
      {"outbound limit far too large",
       kIniAdvTemplateName,
       {Text(kCtlAdvOutboundKilobytes, "4294967295")},
       kSizeRange,
       kCtlAdvOutboundKilobytes},
      {"outbound limit of letters",
       kIniAdvTemplateName,
       {Text(kCtlAdvOutboundKilobytes, "10 MB")},
       kNotUnsigned,
       kCtlAdvOutboundKilobytes},
  };
  for (const RefusalRow& row : rows) {
    ExpectRefusal(kOptionsGeneral, kLogFixture, row);
  }
}

// ---- Texts and screenshots ----

TEST_F(LogPagesTest, GermanTabsAndLanguageItems) {
  LoadIni(kLogFixture);
  // Language and ForceEnglish are both set before the sheet is opened, because the tab texts are
  // read from the sheet as it was built.
  SetCurrentLanguage(kLanguageGerman);
  HarnessApp().ForceEnglish = 0;
  (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
    // Finds a tab through its template name, so the test does not depend on the order of the tabs.
    const auto tab = [&](const char* name) {
      return book->GetPageText(static_cast<size_t>(session.PageIndex(name))).utf8_string();
    };
    EXPECT_EQ(tab(kIniLogTemplateName), "Protokolldateien");
    EXPECT_EQ(tab(kIniHistTemplateName), "Verlauf");
    EXPECT_EQ(tab(kIniStatTemplateName), "Statistik");
    EXPECT_EQ(tab(kIniAdvTemplateName), "Erweitert");
    EXPECT_TRUE(session.SelectPage(kIniAdvTemplateName));
    auto* language = dynamic_cast<wxChoice*>(session.Control(kCtlAdvLanguage));
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->GetString(0).utf8_string(), "Automatisch erkennen");
    // Item 3 is French here as well, the index that belongs to the code FRA: translation changes
    // the texts, not the order, and the saved code depends on that order.
    EXPECT_EQ(language->GetString(3).utf8_string(), "Französisch");
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

TEST_F(LogPagesTest, ScreenshotsOfTheGeneralPagesInEnglishAndGerman) {
  // Uses the fixture of the field tests, so the pictures show stored values, such as 7 purge days
  // beside a log file switched off, and not just defaults.
  ScreenshotEveryPage(kOptionsGeneral, kLogFixture);
}

} // namespace
} // namespace brask
