// The Virus group's pages on real windows: every control written to its key (one golden file per
// page), an unchanged visit of the group that gives the file back, the preset choice filling and
// emptying the program and arguments, the lookup of a program name without a folder, the
// stored values shown (a preset's name over the stored program, stored values outside the
// items kept), the switches of each page, the Options page following the stored switches as it
// is first shown, the virus actions, the Browse buttons through the pickers, the refusals with
// their messages and focus, the exclusion sheets over their keys, and screenshots.
#include "config/app_context.h"
#include "foundation/process_state.h"
#include "panel/resources/virus_page_templates.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

constexpr const char* kVirusFixture = "virus.ini";
// The program the fixture names, made in the program folder by the test.
constexpr const char* kFixtureProgram = "avscan";

constexpr int32_t kOptionsControls[] = {kCtlVirusScanRawMsg,     kCtlVirusScanZip,
                                        kCtlVirusSerialize,      kCtlVirusUseExtension,
                                        kCtlVirusDebug,          kCtlVirusScanAlways,
                                        kCtlVirusInboundExclude, kCtlVirusOutboundExclude,
                                        kCtlVirusInboundAction,  kCtlVirusOutboundAction};

wxChoice* List(SheetSession& session, int32_t id) {
  return dynamic_cast<wxChoice*>(session.Control(id));
}

class VirusPagesTest : public SheetGuiTest {
protected:
  void SetUp() override {
    SheetGuiTest::SetUp();
    MakeProgram(kFixtureProgram);
  }

  // An executable file of that name in the program folder.
  std::string MakeProgram(const std::string& name) const {
    const std::filesystem::path path = ProgramFolder() / name;
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
};

// ---- Every control to its key ----

TEST_F(VirusPagesTest, EveryControlIsWrittenToItsKey) {
  const PageRows rows[] = {
      {"every On-Demand control, Custom emptying the fields before they are typed",
       kOptionsVirus,
       kIniViDTemplateName,
       kVirusFixture,
       {Check(kCtlVirusScanOutbound, true), Check(kCtlVirusScanInbound, false),
        Select(kCtlVirusPreset, 0), Text(kCtlVirusProgram, "avscan  "),
        Text(kCtlVirusArguments, "--infected <FILE>  ")},
       "virus_ondemand_fields.ref"},
      {"every On-Access control",
       kOptionsVirus,
       kIniViATemplateName,
       kVirusFixture,
       {Check(kCtlVirusScanInbound, true), Check(kCtlVirusScanOutbound, false),
        Text(kCtlVirusOnAccessFolder, "/var/spool/scan-drop/  ")},
       "virus_onaccess_fields.ref"},
      {"every Options control",
       kOptionsVirus,
       kIniViOTemplateName,
       kVirusFixture,
       {Check(kCtlVirusScanRawMsg, true), Check(kCtlVirusScanZip, false),
        Check(kCtlVirusSerialize, true), Check(kCtlVirusUseExtension, false),
        Check(kCtlVirusDebug, false), Check(kCtlVirusScanAlways, true),
        Select(kCtlVirusInboundAction, 5), Select(kCtlVirusOutboundAction, 0)},
       "virus_options_fields.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
    DeleteAppContext();
  }
}

TEST_F(VirusPagesTest, AnUnchangedVisitOfTheGroupGivesTheFileBack) {
  RunUnchangedPass(kOptionsVirus, kVirusFixture);
  EXPECT_EQ(MessageTexts(), Lines{});
}

// ---- On-Demand Scan ----

TEST_F(VirusPagesTest, APresetFillsProgramAndArgumentsAndCustomEmptiesBoth) {
  struct Step {
    int item;
    const char* program;
    const char* arguments;
  };

  const Step steps[] = {
      {10, "clamdscan.exe", "<FILE> --no-summary"},
      {13, "avp.exe", "SCAN \"<FILE>\" /i0"},
      {0, "", ""},
  };
  LoadIni(kVirusFixture);
  (void)RunOptions(kOptionsVirus, [&](SheetSession& session) {
    ConfigPage* page = session.Page(kIniViDTemplateName);
    ASSERT_NE(page, nullptr);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.item);
      page->SetModified(false);
      EXPECT_TRUE(session.SelectItem(kCtlVirusPreset, step.item));
      EXPECT_EQ(session.ShownValue(kCtlVirusProgram), step.program);
      EXPECT_EQ(session.ShownValue(kCtlVirusArguments), step.arguments);
      EXPECT_TRUE(page->IsModified());
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(IniBytes(), FixtureBytes(kVirusFixture));
}

TEST_F(VirusPagesTest, AProgramNameWithoutAFolderIsLookedUpInTheProgramFolder) {
  struct Case {
    const char* label;
    bool present; // Scan.exe made in the program folder
    int answer;
    bool wantQuestion;
    bool wantSaved;
  };

  const Case cases[] = {
      {"missing, answered No", false, wxID_NO, true, false},
      {"missing, answered Yes", false, wxID_YES, true, true},
      {"in the program folder", true, wxID_NO, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(ProgramFolder() / "Scan.exe");
    if (c.present) {
      MakeProgram("Scan.exe");
    }
    LoadIni(kVirusFixture);
    const OkOutcome outcome =
        PressOkAfter(kOptionsVirus, kIniViDTemplateName, {Select(kCtlVirusPreset, 3)}, c.answer);
    EXPECT_EQ(MessageTexts(), c.wantQuestion
                                  ? Lines{"File Scan.exe not found!\nWould you like to continue?"}
                                  : Lines{});
    EXPECT_EQ(!outcome.stayedOpen, c.wantSaved);
    const std::string ini = IniBytes();
    if (c.wantSaved) {
      EXPECT_NE(ini.find(IniLine("VirusScanner", "Scan.exe")), std::string::npos) << ini;
      EXPECT_NE(ini.find(IniLine("VirusScannerPara",
                                 "<FILE> /ALL /SILENT /NOBEEP /ANALYZE /UNZIP /NOMEM /PROGRAM")),
                std::string::npos)
          << ini;
    } else {
      EXPECT_EQ(outcome.focus, kCtlVirusProgram);
      EXPECT_EQ(ini, FixtureBytes(kVirusFixture));
    }
    DeleteAppContext();
  }
}

TEST_F(VirusPagesTest, WithBothSwitchesClearEmptyFieldsAreAcceptedAndThePresetControlsDisabled) {
  LoadIni(kVirusFixture);
  std::vector<bool> enabled;
  const int result = RunOptions(kOptionsVirus, [&](SheetSession& session) {
    EXPECT_TRUE(session.SetText(kCtlVirusProgram, ""));
    EXPECT_TRUE(session.SetText(kCtlVirusArguments, ""));
    EXPECT_TRUE(session.SetCheck(kCtlVirusScanInbound, false));
    for (const int32_t id :
         {kCtlVirusPreset, kCtlVirusProgram, kCtlVirusArguments, kCtlVirusBrowseProgram}) {
      enabled.push_back(session.IsEnabled(id));
    }
    EXPECT_TRUE(session.SetCheck(kCtlVirusScanOutbound, true));
    EXPECT_TRUE(session.IsEnabled(kCtlVirusPreset)) << "either switch enables them";
    EXPECT_TRUE(session.SetCheck(kCtlVirusScanOutbound, false));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(MessageTexts(), Lines{});
  const std::string ini = IniBytes();
  for (const char* key : {"ScanInboundMessages=", "VirusScanner=", "VirusScannerPara="}) {
    EXPECT_EQ(ini.find(std::string("\n") + key), std::string::npos) << key << " in\n" << ini;
  }
}

TEST_F(VirusPagesTest, AStoredPresetShowsItsNameOverTheStoredProgramAndArguments) {
  LoadIni(kVirusFixture);
  (void)RunOptions(kOptionsVirus, [&](SheetSession& session) {
    wxChoice* presets = List(session, kCtlVirusPreset);
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->GetCount(), 15U);
    EXPECT_EQ(presets->GetSelection(), 3);
    EXPECT_EQ(presets->GetStringSelection().utf8_string(), "McAfee VirusScan v4.x/v5.x (Scan.exe)");
    EXPECT_EQ(session.ShownValue(kCtlVirusProgram), kFixtureProgram);
    EXPECT_EQ(session.ShownValue(kCtlVirusArguments), "--stdout <FILE>");
    EXPECT_TRUE(session.IsEnabled(kCtlVirusProgram));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

TEST_F(VirusPagesTest, StoredValuesOutsideTheItemsSelectNothingAndAreWrittenBack) {
  const std::string ini =
      IniLine("ScanOutboundMessages", "True") + IniLine("VirusScanner", "avscan") +
      IniLine("VirusScannerPara", "<FILE>") + IniLine("VirusScannerTyp", "99") +
      IniLine("InboundVirusNDRTyp", "9") + IniLine("OutboundVirusNDRTyp", "4294967295") +
      IniLine("IniWizard", "False");
  LoadIniText(ini);
  std::vector<int> selections;
  const int result = RunOptions(kOptionsVirus, [&](SheetSession& session) {
    selections.push_back(List(session, kCtlVirusPreset)->GetSelection());
    EXPECT_TRUE(session.SelectPage(kIniViOTemplateName));
    selections.push_back(List(session, kCtlVirusInboundAction)->GetSelection());
    selections.push_back(List(session, kCtlVirusOutboundAction)->GetSelection());
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(selections, (std::vector<int>{wxNOT_FOUND, wxNOT_FOUND, wxNOT_FOUND}));
  EXPECT_EQ(IniBytes(), ini);
}

// ---- On-Access Scan ----

TEST_F(VirusPagesTest, TheOnAccessFolderFollowsItsTwoSwitches) {
  LoadIni(kVirusFixture);
  (void)RunOptions(kOptionsVirus, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(kIniViATemplateName));
    EXPECT_EQ(session.ShownValue(kCtlVirusOnAccessFolder), "/var/spool/brask-onaccess/");
    EXPECT_TRUE(session.IsEnabled(kCtlVirusOnAccessFolder));
    EXPECT_TRUE(session.SetCheck(kCtlVirusScanOutbound, false));
    EXPECT_FALSE(session.IsEnabled(kCtlVirusOnAccessFolder));
    EXPECT_FALSE(session.IsEnabled(kCtlVirusBrowseFolder));
    EXPECT_TRUE(session.SetCheck(kCtlVirusScanInbound, true));
    EXPECT_TRUE(session.IsEnabled(kCtlVirusOnAccessFolder));
    EXPECT_TRUE(session.IsEnabled(kCtlVirusBrowseFolder));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

// ---- Options ----

TEST_F(VirusPagesTest, TheOptionsPageFollowsTheFourStoredSwitches) {
  struct Case {
    const char* label;
    std::string ini;
    bool wantEnabled;
  };

  const Case cases[] = {
      {"all four off", "", false},
      {"outbound on demand", IniLine("ScanOutboundMessages", "True"), true},
      {"inbound on demand", IniLine("ScanInboundMessages", "True"), true},
      {"outbound on access", IniLine("ScanOutboundMessagesOnAccess", "True"), true},
      {"inbound on access", IniLine("ScanInboundMessagesOnAccess", "True"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(c.ini + IniLine("VirusScanner", "avscan") + IniLine("VirusScannerPara", "<FILE>") +
                IniLine("VirusScannerOnAccessPath", "/var/spool/scan/"));
    std::vector<bool> enabled;
    (void)RunOptions(kOptionsVirus, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(kIniViOTemplateName));
      for (const int32_t id : kOptionsControls) {
        enabled.push_back(session.IsEnabled(id));
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(enabled, std::vector<bool>(std::size(kOptionsControls), c.wantEnabled));
    DeleteAppContext();
  }
}

TEST_F(VirusPagesTest, ScanningSwitchedOnBeforeItIsWrittenLeavesTheOptionsPageAsItWasShown) {
  LoadIniText(IniLine("VirusScanner", "avscan") + IniLine("VirusScannerPara", "<FILE>"));
  bool enabledBeforeApply = true;
  bool enabledAfterApply = true;
  (void)RunOptions(kOptionsVirus, [&](SheetSession& session) {
    EXPECT_TRUE(session.SetCheck(kCtlVirusScanInbound, true));
    EXPECT_TRUE(session.SelectPage(kIniViOTemplateName));
    enabledBeforeApply = session.IsEnabled(kCtlVirusInboundAction);
    EXPECT_TRUE(session.Press(wxID_APPLY));
    enabledAfterApply = session.IsEnabled(kCtlVirusInboundAction);
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_FALSE(enabledBeforeApply);
  EXPECT_FALSE(enabledAfterApply) << "the page is evaluated once, when it is first shown";
  EXPECT_EQ(MessageTexts(), Lines{});
  bool enabledOnReopen = false;
  (void)RunOptions(kOptionsVirus, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(kIniViOTemplateName));
    enabledOnReopen = session.IsEnabled(kCtlVirusInboundAction);
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_TRUE(enabledOnReopen);
}

TEST_F(VirusPagesTest, ActionFourIsTheNonDeliveryReportAndForwardToRecipientStoresFive) {
  LoadIni(kVirusFixture);
  Lines items;
  int inbound = -2;
  int outbound = -2;
  const int result = RunOptions(kOptionsVirus, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(kIniViOTemplateName));
    wxChoice* actions = List(session, kCtlVirusInboundAction);
    ASSERT_NE(actions, nullptr);
    for (unsigned i = 0; i < actions->GetCount(); ++i) {
      items.push_back(actions->GetString(i).utf8_string());
    }
    inbound = actions->GetSelection();
    outbound = List(session, kCtlVirusOutboundAction)->GetSelection();
    EXPECT_TRUE(session.SelectItem(kCtlVirusInboundAction, 5));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(items, (Lines{"Discard message", "Encapsulate and forward to postmaster",
                          "Encapsulate and send to recipient",
                          "Encapsulate and send to recipient without attachments",
                          "Send a non-delivery report to the sender", "Forward to recipient"}));
  EXPECT_EQ(inbound, 4) << "the default 4";
  EXPECT_EQ(outbound, 1);
  EXPECT_NE(IniBytes().find(IniLine("InboundVirusNDRTyp", "5")), std::string::npos);
}

TEST_F(VirusPagesTest, EachExcludeButtonOpensTheFourTabSheetOverItsKeys) {
  struct Case {
    int32_t button;
    const char* prefix;
  };

  const Case cases[] = {
      {kCtlVirusInboundExclude, "InboundExclVirusScan"},
      {kCtlVirusOutboundExclude, "OutboundExclVirusScan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    LoadIni(kVirusFixture);
    const OpenedExclusionSheet opened =
        ExclusionSheetOfButton(kOptionsVirus, kIniViOTemplateName, c.button);
    const std::string prefix = c.prefix;
    EXPECT_EQ(opened.keys, (Lines{prefix + "IP", prefix + "Host", prefix + "FromAddress",
                                  prefix + "ToAddress"}));
    EXPECT_EQ(IniBytes(), FixtureBytes(kVirusFixture));
    DeleteAppContext();
  }
}

// ---- Browse buttons ----

TEST_F(VirusPagesTest, TheProgramButtonTakesTheFileChosenInTheOpenDialog) {
  const std::string chosen = MakeProgram("clamdscan");
  LoadIni(kVirusFixture);
  std::string wildcard;
  int passes = 0;
  AnswerDialogsWith([&](wxDialog& dialog) -> int {
    auto* picker = dynamic_cast<wxFileDialog*>(&dialog);
    if (picker == nullptr) {
      ADD_FAILURE() << "not the open dialog";
      return wxID_CANCEL;
    }
    if (passes++ > 0) {
      return wxID_NONE; // the native dialog passes the hook twice; the first pass answers it
    }
    wildcard = picker->GetWildcard().utf8_string();
    dialog.CallAfter([picker, chosen] {
      picker->SetPath(chosen);
      (void)PumpEventsUntil([&] { return picker->GetPath() == chosen; }, milliseconds(3000));
      picker->EndModal(wxID_OK); // the dialog's Open button
    });
    return wxID_NONE; // shown; the step above closes it
  });
  std::string text;
  const int result = RunOptions(kOptionsVirus, [&](SheetSession& session) {
    EXPECT_TRUE(session.ClickButton(kCtlVirusBrowseProgram));
    text = session.ShownValue(kCtlVirusProgram);
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(wildcard, "Programs|*");
  EXPECT_EQ(text, chosen);
  EXPECT_NE(IniBytes().find(IniLine("VirusScanner", chosen)), std::string::npos);
}

TEST_F(VirusPagesTest, TheOnAccessFolderButtonTakesTheChosenFolder) {
  const std::filesystem::path chosen = Folder() / "scan-drop";
  std::filesystem::create_directories(chosen);
  LoadIni(kVirusFixture);
  AnswerDialogsWith([&](wxDialog& dialog) -> int {
    auto* picker = dynamic_cast<wxDirDialog*>(&dialog);
    if (picker == nullptr) {
      ADD_FAILURE() << "not the folder picker";
      return wxID_CANCEL;
    }
    picker->wxDirDialogBase::SetPath(chosen.string()); // what the chooser's OK leaves
    return wxID_OK;
  });
  std::string text;
  bool modified = false;
  const int result = RunOptions(kOptionsVirus, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(kIniViATemplateName));
    session.Page(kIniViATemplateName)->SetModified(false);
    EXPECT_TRUE(session.ClickButton(kCtlVirusBrowseFolder));
    text = session.ShownValue(kCtlVirusOnAccessFolder);
    modified = session.Page(kIniViATemplateName)->IsModified();
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(text, chosen.string() + "/");
  EXPECT_TRUE(modified);
  EXPECT_NE(IniBytes().find(IniLine("VirusScannerOnAccessPath", chosen.string() + "/")),
            std::string::npos);
}

// ---- Bad input ----

TEST_F(VirusPagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  // An empty message: the refusal of a character the file cannot hold.
  const RefusalRow rows[] = {
      {"program of blanks while scanning",
       kIniViDTemplateName,
       {Text(kCtlVirusProgram, "   ")},
       kBlank,
       kCtlVirusProgram},
      {"arguments empty while scanning",
       kIniViDTemplateName,
       {Text(kCtlVirusArguments, "")},
       kBlank,
       kCtlVirusArguments},
      {"a program that does not exist, answered No",
       kIniViDTemplateName,
       {Text(kCtlVirusProgram, "/opt/no-such/scanner  ")},
       "File /opt/no-such/scanner not found!\nWould you like to continue?",
       kCtlVirusProgram},
      {"a program with a semicolon",
       kIniViDTemplateName,
       {Text(kCtlVirusProgram, "avscan;rm")},
       "",
       kCtlVirusProgram},
      {"on-access folder of blanks while scanning",
       kIniViATemplateName,
       {Text(kCtlVirusOnAccessFolder, "  ")},
       kBlank,
       kCtlVirusOnAccessFolder},
      {"on-access folder empty, scanning inbound only",
       kIniViATemplateName,
       {Check(kCtlVirusScanInbound, true), Check(kCtlVirusScanOutbound, false),
        Text(kCtlVirusOnAccessFolder, "")},
       kBlank,
       kCtlVirusOnAccessFolder},
  };
  for (const RefusalRow& row : rows) {
    ExpectRefusal(kOptionsVirus, kVirusFixture, row, wxID_NO);
  }
}

// ---- Texts and screenshots ----

TEST_F(VirusPagesTest, GermanTabsAndActions) {
  LoadIni(kVirusFixture);
  SetCurrentLanguage(kLanguageGerman);
  HarnessApp().ForceEnglish = 0;
  (void)RunOptions(kOptionsVirus, [&](SheetSession& session) {
    wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
    EXPECT_EQ(book->GetPageText(0).utf8_string(), "Prüfung bei Bedarf");
    EXPECT_EQ(book->GetPageText(1).utf8_string(), "Prüfung beim Zugriff");
    EXPECT_EQ(book->GetPageText(2).utf8_string(), "Optionen");
    EXPECT_EQ(List(session, kCtlVirusPreset)->GetString(0).utf8_string(), "Benutzerdefiniert");
    EXPECT_EQ(List(session, kCtlVirusPreset)->GetString(1).utf8_string(),
              "McAfee VirusScan v3.x (NTScan.exe)")
        << "the scanner names are one text for every language";
    EXPECT_TRUE(session.SelectPage(kIniViOTemplateName));
    EXPECT_EQ(List(session, kCtlVirusInboundAction)->GetString(4).utf8_string(),
              "Unzustellbarkeitsbericht an den Absender senden");
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

TEST_F(VirusPagesTest, ScreenshotsOfTheVirusPagesInEnglishAndGerman) {
  ScreenshotEveryPage(kOptionsVirus, kVirusFixture);
}

} // namespace
} // namespace brask
