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
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kFixture = "log.ini";
constexpr const char* kNotUnsigned = "Please enter a positive integer.";
constexpr const char* kSizeRange = "Please enter an integer between 0 and 2097151.";
// What the Exchange and Connections pages, shown on the way, need and write back unchanged, in
// the order the store writes keys: the keys of the Advanced page stand between head and tail.
// The General group's Authentication and Dial-up pages write their passwords and phone-book
// entry on every OK, so an unchanged file holds them (blank passwords in their scrambled form).
const std::string kHead = "Postmaster=postmaster@example.com\r\nSmartHost=relay.isp.example\r\n"
                          "ExchHost=mail.internal.example\r\nOutboundExchAuthPassword=23\r\n"
                          "InboundSMTPAuthPassword=23\r\nOutboundSMTPAuthPassword=23\r\n";
const std::string kDialUp = "DialUpOutboundPhoneBook=\"\"\r\nDialUpOutboundPassword=23\r\n";
const std::string kTail = kDialUp + "IniWizard=False\r\n";
const std::string kBase = kHead + kTail;

std::string Line(const std::string& key, const std::string& value) {
  return key + "=" + value + "\r\n";
}

bool Has(const std::string& ini, const std::string& line) {
  return ini.find(line) != std::string::npos;
}

std::string MissingQuestion(const std::string& folder) {
  return "Directory " + folder + " not found!\nWould you like to continue?";
}

class LogPagesTest : public SheetGuiTest {
protected:
  // A folder of the test's own that does not exist.
  std::string Missing(const std::string& name) const {
    return (Folder() / "missing" / name).string() + "/";
  }

  // A folder of the test's own, made now.
  std::string Made(const std::string& name) const {
    const std::filesystem::path folder = Folder() / "made" / name;
    std::filesystem::create_directories(folder);
    return folder.string();
  }
};

// ---- Every control to its key ----

TEST_F(LogPagesTest, EveryControlIsWrittenToItsKey) {
  const PageRows rows[] = {
      {"every Logfiles control",
       kOptionsGeneral,
       kIniLogTemplateName,
       kFixture,
       {CheckChange(kCtlLogfileBlock.write, true), TextChange(kCtlLogfileBlock.folder, "/tmp  "),
        TextChange(kCtlLogfileBlock.days, "14"), CheckChange(kCtlLogfileVerbose, true),
        CheckChange(kCtlLogfileHeader, false), CheckChange(kCtlLogfileTransfer, true)},
       "logfiles_fields.ref"},
      {"every History control: the purge box stays ticked while the switch is cleared",
       kOptionsGeneral,
       kIniHistTemplateName,
       kFixture,
       {TextChange(kCtlHistBlock.folder, "/srv/brask/history/  "),
        TextChange(kCtlHistBlock.days, "45"), CheckChange(kCtlHistBlock.write, false)},
       "history_fields.ref"},
      {"every Statistic control",
       kOptionsGeneral,
       kIniStatTemplateName,
       kFixture,
       {CheckChange(kCtlStatBlock.purge, false), TextChange(kCtlStatBlock.folder, "/srv/stat/"),
        CheckChange(kCtlStatBlock.write, false), CheckChange(kCtlSpamStatBlock.purge, true),
        TextChange(kCtlSpamStatBlock.days, "20"),
        TextChange(kCtlSpamStatBlock.folder, "/srv/spam/ "),
        CheckChange(kCtlSpamStatBlock.write, false), CheckChange(kCtlSendStatBlock.write, true),
        TextChange(kCtlSendStatBlock.folder, "/tmp/"), CheckChange(kCtlSendStatBlock.purge, true),
        TextChange(kCtlSendStatBlock.days, "30"), CheckChange(kCtlVirusStatBlock.write, true),
        TextChange(kCtlVirusStatBlock.folder, "/tmp"), TextChange(kCtlVirusStatBlock.days, "40"),
        CheckChange(kCtlStatLongDate, false)},
       "statistic_fields.ref"},
      {"every Advanced control",
       kOptionsGeneral,
       kIniAdvTemplateName,
       kFixture,
       {TextChange(kCtlAdvSmtpNextTry, "600"), TextChange(kCtlAdvSmtpExpire, "86400"),
        TextChange(kCtlAdvDsnExpire, "3600"), TextChange(kCtlAdvExchNextTry, "60"),
        TextChange(kCtlAdvExchExpire, "3600"), CheckChange(kCtlAdvCheckExchange, false),
        CheckChange(kCtlAdvCheckOnAccess, false), CheckChange(kCtlAdvInboundLimit, true),
        TextChange(kCtlAdvInboundKilobytes, "20480"),
        TextChange(kCtlAdvOutboundKilobytes, "2097151"), SelectChange(kCtlAdvLanguage, 5)},
       "general_advanced_fields.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
    DeleteAppContext();
  }
}

TEST_F(LogPagesTest, AnUnchangedVisitOfTheGroupGivesTheFileBack) {
  RunUnchangedPass(kOptionsGeneral, kFixture);
  EXPECT_EQ(MessageTexts(), Lines{});
  const std::string ini = IniBytes();
  EXPECT_TRUE(Has(ini, "LogFilePurgeDays=7\r\n")) << "days of a file switched off";
  EXPECT_TRUE(Has(ini, "InboundSizeLimit=1023\r\n")) << "a limit below a kilobyte";
}

// ---- What the pages show ----

TEST_F(LogPagesTest, FieldsShowTheStoredValuesAndTheirEnabling) {
  struct Want {
    const char* page;
    int32_t id;
    std::string shown;
    bool enabled;
  };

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
  LoadIni(kFixture);
  (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    for (const Want& want : wants) {
      SCOPED_TRACE(std::string(want.page) + " " + std::to_string(want.id));
      ASSERT_TRUE(session.SelectPage(want.page));
      if (want.shown != "<no control>") {
        EXPECT_EQ(ShownValue(session, want.id), want.shown);
      }
      EXPECT_EQ(ControlEnabled(session, want.id), want.enabled);
    }
    auto* language = dynamic_cast<wxChoice*>(session.Control(kCtlAdvLanguage));
    ASSERT_NE(language, nullptr);
    ASSERT_EQ(language->GetCount(), 6U);
    EXPECT_EQ(language->GetString(0).utf8_string(), "Auto Detect");
    EXPECT_EQ(language->GetString(5).utf8_string(), "Spanish");
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(IniBytes(), FixtureBytes(kFixture));
}

// ---- The purge rule ----

TEST_F(LogPagesTest, NoStoredDaysShowThirtyAndTheBoxKeepsTheDaysWhenTheSwitchIsCleared) {
  struct Case {
    const char* label;
    std::vector<ControlChange> changes;
    bool wantPurgeEnabled;
    bool wantDaysEnabled;
    Lines wantLines;
  };

  const Case cases[] = {
      {"ticking the box saves the 30 shown",
       {CheckChange(kCtlLogfileBlock.purge, true)},
       true,
       true,
       {Line("LogFilePurgeDays", "30")}},
      {"clearing the switch after the box keeps it ticked but disabled, the days saved",
       {CheckChange(kCtlLogfileBlock.purge, true), TextChange(kCtlLogfileBlock.days, "12"),
        CheckChange(kCtlLogfileBlock.write, false)},
       false,
       false,
       {Line("WriteLogFile", "False"), Line("LogPath", "/tmp/"), Line("LogFilePurgeDays", "12")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(kBase + Line("LogPath", "/tmp/"));
    std::string shownDays;
    bool purgeEnabled = true;
    bool daysEnabled = true;
    const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(kIniLogTemplateName));
      EXPECT_EQ(ShownValue(session, kCtlLogfileBlock.purge), "0");
      shownDays = ShownValue(session, kCtlLogfileBlock.days);
      EXPECT_FALSE(ControlEnabled(session, kCtlLogfileBlock.days));
      for (const ControlChange& change : c.changes) {
        EXPECT_TRUE(ApplyChange(session, change));
      }
      EXPECT_EQ(ShownValue(session, kCtlLogfileBlock.purge), "1");
      purgeEnabled = ControlEnabled(session, kCtlLogfileBlock.purge);
      daysEnabled = ControlEnabled(session, kCtlLogfileBlock.days);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(shownDays, "30");
    EXPECT_EQ(purgeEnabled, c.wantPurgeEnabled);
    EXPECT_EQ(daysEnabled, c.wantDaysEnabled);
    const std::string ini = IniBytes();
    for (const std::string& line : c.wantLines) {
      EXPECT_TRUE(Has(ini, line)) << line << " in\n" << ini;
    }
    DeleteAppContext();
  }
}

// ---- Folder checks ----

TEST_F(LogPagesTest, AMissingFolderIsAskedForOnlyWhileItsFileIsOnAndFoldersAreChecked) {
  struct Case {
    const char* label;
    const char* page;
    DailyFileControls ids;
    const char* key;
    std::string extra;  // lines after the base
    bool switchOn;      // the file's switch ticked before OK
    std::string folder; // typed into the folder field
    int answer;         // to the question
    bool wantQuestion;
    bool wantSaved; // else the sheet stays open and nothing is written
  };

  const std::string missing = Missing("records");
  const std::string made = Made("records");
  const Case cases[] = {
      {"missing, answered No", kIniLogTemplateName, kCtlLogfileBlock, "LogPath", "", true, missing,
       wxID_NO, true, false},
      {"missing, answered Yes", kIniLogTemplateName, kCtlLogfileBlock, "LogPath", "", true, missing,
       wxID_YES, true, true},
      {"AdminCheckDir no", kIniLogTemplateName, kCtlLogfileBlock, "LogPath",
       Line("AdminCheckDir", "False"), true, missing, wxID_NO, false, true},
      {"the file switched off", kIniLogTemplateName, kCtlLogfileBlock, "LogPath",
       Line("WriteLogFile", "False"), false, missing, wxID_NO, false, true},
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
    const std::string start = kBase + c.extra;
    LoadIniText(start);
    const OkOutcome outcome = PressOkAfter(
        kOptionsGeneral, c.page,
        {CheckChange(c.ids.write, c.switchOn), TextChange(c.ids.folder, c.folder)}, c.answer);
    EXPECT_EQ(MessageTexts(), c.wantQuestion ? Lines{MissingQuestion(missing)} : Lines{});
    EXPECT_EQ(!outcome.stayedOpen, c.wantSaved);
    if (c.wantSaved) {
      EXPECT_EQ(outcome.result, kOptionsResultOk);
      std::string folder = c.folder;
      folder.erase(folder.find_last_not_of(' ') + 1);
      EXPECT_EQ(Has(IniBytes(), Line(c.key, folder)), !folder.empty()) << IniBytes();
    } else {
      EXPECT_EQ(outcome.focus, c.ids.folder);
      EXPECT_EQ(outcome.activePage, c.page);
      EXPECT_EQ(IniBytes(), start) << "a refused page wrote";
    }
    DeleteAppContext();
  }
}

TEST_F(LogPagesTest, EachBrowseButtonFillsItsFolderThroughThePicker) {
  struct Case {
    const char* page;
    DailyFileControls ids;
    const char* key;
    bool wantModified; // the folder's change notification marks the page
  };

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
    const std::string chosen = Made(c.key);
    LoadIniText(kBase);
    std::string message;
    AnswerDialogsWith([&](wxDialog& dialog) -> int {
      auto* picker = dynamic_cast<wxDirDialog*>(&dialog);
      if (picker == nullptr) {
        ADD_FAILURE() << "not the folder picker";
        return wxID_CANCEL;
      }
      message = picker->GetMessage().utf8_string();
      picker->wxDirDialogBase::SetPath(chosen); // what the chooser's OK leaves
      return wxID_OK;
    });
    std::string text;
    bool modified = true;
    const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      EXPECT_TRUE(session.SetCheck(c.ids.write, true));
      EXPECT_TRUE(ControlEnabled(session, c.ids.browse));
      session.Page(c.page)->SetModified(false);
      EXPECT_TRUE(session.ClickButton(c.ids.browse));
      text = ShownValue(session, c.ids.folder);
      modified = session.Page(c.page)->IsModified();
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(message, "Select Directory");
    EXPECT_EQ(text, chosen + "/");
    EXPECT_EQ(modified, c.wantModified);
    EXPECT_TRUE(Has(IniBytes(), Line(c.key, chosen + "/"))) << IniBytes();
    DeleteAppContext();
  }
}

// ---- Statistic and Advanced ----

TEST_F(LogPagesTest, TheLongDateOptionFollowsTheFourWriteSwitches) {
  LoadIniText(kBase);
  (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(kIniStatTemplateName));
    EXPECT_FALSE(ControlEnabled(session, kCtlStatLongDate));
    for (const DailyFileControls* ids :
         {&kCtlStatBlock, &kCtlSpamStatBlock, &kCtlSendStatBlock, &kCtlVirusStatBlock}) {
      SCOPED_TRACE(ids->write);
      EXPECT_TRUE(session.SetCheck(ids->write, true));
      EXPECT_TRUE(ControlEnabled(session, kCtlStatLongDate));
      EXPECT_TRUE(ControlEnabled(session, ids->folder));
      EXPECT_FALSE(ControlEnabled(session, ids->days)) << "its purge box is clear";
      EXPECT_TRUE(session.SetCheck(ids->write, false));
      EXPECT_FALSE(ControlEnabled(session, kCtlStatLongDate));
      EXPECT_FALSE(ControlEnabled(session, ids->folder));
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

TEST_F(LogPagesTest, SizeLimitsShowWholeKilobytesAndAnUntouchedLimitIsKept) {
  const std::string limits = Line("InboundSizeLimit", "1536") + Line("OutboundSizeLimit", "1023");
  LoadIniText(kHead + limits + kTail);
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(kIniAdvTemplateName));
    EXPECT_EQ(ShownValue(session, kCtlAdvInboundLimit), "1");
    EXPECT_EQ(ShownValue(session, kCtlAdvInboundKilobytes), "1");
    EXPECT_TRUE(ControlEnabled(session, kCtlAdvInboundKilobytes));
    EXPECT_EQ(ShownValue(session, kCtlAdvOutboundLimit), "0");
    EXPECT_EQ(ShownValue(session, kCtlAdvOutboundKilobytes), "5120");
    EXPECT_FALSE(ControlEnabled(session, kCtlAdvOutboundKilobytes));
    EXPECT_TRUE(session.SetCheck(kCtlAdvOutboundLimit, true));
    EXPECT_TRUE(ControlEnabled(session, kCtlAdvOutboundKilobytes));
    EXPECT_TRUE(session.SetCheck(kCtlAdvOutboundLimit, false));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(IniBytes(), kHead + limits + kTail);
}

TEST_F(LogPagesTest, AStoredLanguageCodeSelectsItsItemAndTheItemsCodeIsSaved) {
  struct Case {
    const char* stored;
    int wantItem;
    const char* wantSaved; // empty: the line goes (the empty text is the default)
  };

  const Case cases[] = {
      {"esp", 5, "ESP"}, {"ENG", 1, "ENG"}, {"Deu", 2, "DEU"}, {"fra", 3, "FRA"},
      {"ITA", 4, "ITA"}, {"SPA", 0, ""},    {"ENGL", 0, ""},   {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string stored = *c.stored == '\0' ? std::string() : Line("Language", c.stored);
    LoadIniText(kHead + kDialUp + stored + "IniWizard=False\r\n");
    std::string shown;
    (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(kIniAdvTemplateName));
      shown = ShownValue(session, kCtlAdvLanguage);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(shown, std::to_string(c.wantItem));
    const std::string wantLine =
        *c.wantSaved == '\0' ? std::string() : Line("Language", c.wantSaved);
    EXPECT_EQ(IniBytes(), kHead + kDialUp + wantLine + "IniWizard=False\r\n");
    DeleteAppContext();
  }
}

TEST_F(LogPagesTest, TypingInTheFoldersOfHistoryAndStatisticAndInTheExchangeRetriesMarksNothing) {
  struct Case {
    const char* page;
    ControlChange change;
    bool wantModified;
  };

  const Case cases[] = {
      {kIniLogTemplateName, TextChange(kCtlLogfileBlock.folder, "/tmp"), true},
      {kIniLogTemplateName, TextChange(kCtlLogfileBlock.days, "8"), true},
      {kIniLogTemplateName, CheckChange(kCtlLogfileVerbose, true), true},
      {kIniLogTemplateName, CheckChange(kCtlLogfileHeader, false), true},
      {kIniLogTemplateName, CheckChange(kCtlLogfileTransfer, true), true},
      {kIniLogTemplateName, CheckChange(kCtlLogfileBlock.write, false), true},
      {kIniHistTemplateName, TextChange(kCtlHistBlock.folder, "/tmp"), false},
      {kIniHistTemplateName, TextChange(kCtlHistBlock.days, "61"), true},
      {kIniHistTemplateName, CheckChange(kCtlHistBlock.purge, false), true},
      {kIniStatTemplateName, TextChange(kCtlStatBlock.folder, "/tmp"), false},
      {kIniStatTemplateName, TextChange(kCtlSpamStatBlock.folder, "/tmp"), false},
      {kIniStatTemplateName, TextChange(kCtlSendStatBlock.folder, "/tmp"), false},
      {kIniStatTemplateName, TextChange(kCtlVirusStatBlock.folder, "/tmp"), false},
      {kIniStatTemplateName, TextChange(kCtlStatBlock.days, "366"), true},
      {kIniStatTemplateName, TextChange(kCtlVirusStatBlock.days, "91"), true},
      {kIniStatTemplateName, CheckChange(kCtlStatLongDate, false), true},
      {kIniStatTemplateName, CheckChange(kCtlSendStatBlock.purge, true), true},
      {kIniAdvTemplateName, TextChange(kCtlAdvExchNextTry, "121"), false},
      {kIniAdvTemplateName, TextChange(kCtlAdvExchExpire, "86401"), false},
      {kIniAdvTemplateName, TextChange(kCtlAdvSmtpNextTry, "901"), true},
      {kIniAdvTemplateName, TextChange(kCtlAdvSmtpExpire, "259201"), true},
      {kIniAdvTemplateName, TextChange(kCtlAdvDsnExpire, "7201"), true},
      {kIniAdvTemplateName, TextChange(kCtlAdvOutboundKilobytes, "10241"), true},
      {kIniAdvTemplateName, CheckChange(kCtlAdvCheckExchange, false), true},
      {kIniAdvTemplateName, CheckChange(kCtlAdvCheckOnAccess, false), true},
      {kIniAdvTemplateName, CheckChange(kCtlAdvInboundLimit, true), true},
      {kIniAdvTemplateName, TextChange(kCtlAdvInboundKilobytes, "64"), true},
      {kIniAdvTemplateName, SelectChange(kCtlAdvLanguage, 2), true},
  };
  LoadIni(kFixture);
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.change.controlId));
      ASSERT_TRUE(session.SelectPage(c.page));
      ConfigPage* page = session.Page(c.page);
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
  for (const std::string& line :
       {Line("HistPath", "/tmp"), Line("StatisticPath", "/tmp"), Line("SendStatisticPath", "/tmp"),
        Line("ExchOutboundNormalNextTry", "121"), Line("ExchOutboundNormalExpire", "86401"),
        Line("Language", "DEU"), Line("InboundSizeLimit", "65536")}) {
    EXPECT_TRUE(Has(ini, line)) << line;
  }
}

// ---- Bad input ----

TEST_F(LogPagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  // An empty message: the refusal of a character the file cannot hold.
  const RefusalRow rows[] = {
      {"log purge days of letters",
       kIniLogTemplateName,
       {CheckChange(kCtlLogfileBlock.write, true), TextChange(kCtlLogfileBlock.folder, "/tmp/"),
        TextChange(kCtlLogfileBlock.days, "week")},
       kNotUnsigned,
       kCtlLogfileBlock.days},
      {"history purge days negative",
       kIniHistTemplateName,
       {TextChange(kCtlHistBlock.days, "-5")},
       kNotUnsigned,
       kCtlHistBlock.days},
      {"history folder with a semicolon",
       kIniHistTemplateName,
       {TextChange(kCtlHistBlock.folder, "/srv/a;b/")},
       "",
       kCtlHistBlock.folder},
      {"statistics days of letters",
       kIniStatTemplateName,
       {TextChange(kCtlStatBlock.days, "x")},
       kNotUnsigned,
       kCtlStatBlock.days},
      {"SMTP blocking days not whole",
       kIniStatTemplateName,
       {CheckChange(kCtlSpamStatBlock.purge, true), TextChange(kCtlSpamStatBlock.days, "1.5")},
       kNotUnsigned,
       kCtlSpamStatBlock.days},
      {"SMTP send days empty",
       kIniStatTemplateName,
       {CheckChange(kCtlSendStatBlock.write, true), CheckChange(kCtlSendStatBlock.purge, true),
        TextChange(kCtlSendStatBlock.days, "")},
       kNotUnsigned,
       kCtlSendStatBlock.days},
      {"virus days beyond 32 bits",
       kIniStatTemplateName,
       {TextChange(kCtlVirusStatBlock.days, "4294967296")},
       kNotUnsigned,
       kCtlVirusStatBlock.days},
      {"SMTP retry time of letters",
       kIniAdvTemplateName,
       {TextChange(kCtlAdvSmtpExpire, "soon")},
       kNotUnsigned,
       kCtlAdvSmtpExpire},
      {"SMTP retry interval negative",
       kIniAdvTemplateName,
       {TextChange(kCtlAdvSmtpNextTry, "-1")},
       kNotUnsigned,
       kCtlAdvSmtpNextTry},
      {"report retry time empty",
       kIniAdvTemplateName,
       {TextChange(kCtlAdvDsnExpire, "")},
       kNotUnsigned,
       kCtlAdvDsnExpire},
      {"Exchange retry interval beyond 32 bits",
       kIniAdvTemplateName,
       {TextChange(kCtlAdvExchNextTry, "4294967296")},
       kNotUnsigned,
       kCtlAdvExchNextTry},
      {"Exchange retry time of letters",
       kIniAdvTemplateName,
       {TextChange(kCtlAdvExchExpire, "x")},
       kNotUnsigned,
       kCtlAdvExchExpire},
      {"inbound limit one kilobyte too many",
       kIniAdvTemplateName,
       {CheckChange(kCtlAdvInboundLimit, true), TextChange(kCtlAdvInboundKilobytes, "2097152")},
       kSizeRange,
       kCtlAdvInboundKilobytes},
      {"outbound limit far too large",
       kIniAdvTemplateName,
       {TextChange(kCtlAdvOutboundKilobytes, "4294967295")},
       kSizeRange,
       kCtlAdvOutboundKilobytes},
      {"outbound limit of letters",
       kIniAdvTemplateName,
       {TextChange(kCtlAdvOutboundKilobytes, "10 MB")},
       kNotUnsigned,
       kCtlAdvOutboundKilobytes},
  };
  for (const RefusalRow& row : rows) {
    ExpectRefusal(kOptionsGeneral, kFixture, row);
  }
}

// ---- Texts and screenshots ----

TEST_F(LogPagesTest, GermanTabsAndLanguageItems) {
  LoadIni(kFixture);
  SetCurrentLanguage(kLanguageGerman);
  HarnessApp().ForceEnglish = 0;
  (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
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
    EXPECT_EQ(language->GetString(3).utf8_string(), "Französisch");
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

TEST_F(LogPagesTest, ScreenshotsOfTheGeneralPagesInEnglishAndGerman) {
  ScreenshotEveryPage(kOptionsGeneral, kFixture);
}

} // namespace
} // namespace brask
