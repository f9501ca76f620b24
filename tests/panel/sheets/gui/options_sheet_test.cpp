// The Options sheet on real windows: every group opens with its caption, its pages, their help
// topics and the DKIM tab title; the content-filter question before Blocking and Spam; OK and
// Apply save the pages that were shown; the first-run wizard at its three spam-blocking levels
// and its Cancel; the write-back failures; a refusing page that leaves the file untouched.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/sheet_page_templates.h"
#include "panel/sheets/options_sheet.h"
#include "panel/sheets/options_texts.h"
#include "panel/sheets/wiz_spam_page.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/foundation/flock_holder.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sample_pages.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// The base ends in #, so a test appends the bare anchor: recipient gives an address ending in
// #recipient.
constexpr const char* kHelpBase = "https://www.example.com/doc/brask_admin_options.htm#";
// Both caption rows have static storage, which matters because RegisterGenericPages hands out
// their addresses and the templates outlive that call. Accented letters are single bytes such as
// \xE1, not UTF-8 sequences.
constexpr MessageRow kGenericCaption = {
    {"Test page", "Testseite", "Page de test", "Pagina di prova", "P\xE1gina de prueba"}};
// The German text is split after \xFC because a hex escape takes in every hex digit that follows.
// Written in one piece, the f of "fung" would become part of the escape.
constexpr MessageRow kDkimVerifyCaption = {{"DKIM Verify",
                                            "DKIM-Pr\xFC"
                                            "fung",
                                            "V\xE9rification DKIM", "Verifica DKIM",
                                            "Verificaci\xF3n DKIM"}};

void BuildGenericPage(wxWindow& page, uint32_t /*language*/) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  column->Add(new wxStaticText(&page, wxID_ANY, "A page of the group"), 0, wxALL, 8);
  page.SetSizerAndFit(column);
}

// A page without fields: it loads nothing and its save tail only rewrites the file.
class GenericPage : public ConfigPage {
public:
  using ConfigPage::ConfigPage;
};

// Stands in a page class with a plain layout for every page of the group that has none yet.
void RegisterGenericPages(int32_t type) {
  // The same group may be passed twice, as the content-filter test does for Blocking: on the
  // second pass the lookup finds the page class and skips it. Sample pages and built-in pages are
  // kept for the same reason.
  for (const char* page : OptionsGroupPages(type)) {
    if (FindOptionsPage(page) != nullptr) {
      continue;
    }
    const bool dkimVerify = std::string(page) == "IniDKIMVrfy";
    AddPageTemplate(
        {page, true, dkimVerify ? &kDkimVerifyCaption : &kGenericCaption, BuildGenericPage});
    RegisterOptionsPage(page, MakeOptionsPage<GenericPage>);
  }
}

// The tab of a page whose own class is built in (its layout's caption), or null.
const char* BuiltPageTab(const std::string& name) {
  // Maps a page name to its English tab text. IniDKIMVrfy and WizSpam are missing on purpose of
  // the caller's order: OptionsTypeTest handles both before it looks here. A built-in page that is
  // not listed would be expected to show "Test page", so a new page class needs a row.
  static const std::map<std::string, const char*> tabs = {
      {"IniSMIMEVrfy", "Verify"},
      {"IniSMIMESign", "Sign"},
      {"IniSMIMEDecr", "Decrypt"},
      {"IniSMIMEEncr", "Encrypt"},
      {"IniDKIMSign", "DKIM Sign"},
      {"IniStd", "Exchange"},
      {"IniCon", "Connections"},
      {"IniRas", "Dial-up"},
      {"IniSOCK", "SOCKS"},
      {"IniETRN", "ETRN"},
      {"IniRel", "Relay"},
      {"IniAuth", "Authentication"},
      {"IniDisc", "Disclaimer"},
      {"IniLog", "Logfiles"},
      {"IniHist", "History"},
      {"IniStat", "Statistic"},
      {"IniAdv", "Advanced"},
      {"IniViD", "On-Demand Scan"},
      {"IniViA", "On-Access Scan"},
      {"IniViO", "Options"},
      {"IniSLS", "SLS/RBL"},
      {"IniGrey", "Greylisting"},
      {"IniBay", "Bayes"},
      {"IniHeur", "Heuristic"},
      {"IniAtt", "Attachment"},
      {"IniExpl", "Exploit"},
      {"IniSMIMEInPol", "Inbound Policy"},
      {"IniSMIMEOutPol", "Outbound Policy"},
      {"IniSMIMEOpt", "Options"},
      {"IniSubj", "Subject"},
      {"IniText", "Text"},
      {"IniHTML", "HTML"},
      {"IniHdr", "Header"},
      {"IniCCS", "CCS"},
      {"IniSPF", "SPF"},
      {"IniSURBL", "SURBL"},
      {"IniSEBA", "Senderbase"},
      {"IniBCKS", "Backscatter"},
      {"IniImg", "Image"},
      {"IniEnv", "Envelope"},
      {"IniUDM", "UDM"},
      {"IniApr", "Approve"},
      {"IniPhi", "Phishing"},
      {"IniCTY", "Country"},
      {"IniCharSet", "Charset"},
      {"IniIPH", "IP/Host"},
      {"IniAdr", "E-mail"},
      {"IniDSN", "DSN"},
      {"IniABIP", "Auto IP"},
      {"IniAbs", "Absolute"},
      {"IniForm", "Format"},
      {"IniFla", "Flags"},
      {"IniSusp", "Suspicious"},
      {"IniBCC", "BCC"},
      {"IniTLS", "TLS/SSL"},
      {"IniRcpt", "Recipient"},
      {"IniVrfy", "Verify"},
      {"IniSes", "Session"},
      {"IniExclAdr", "Exclude - E-mail"},
      {"IniExclSubj", "Exclude - Subject"},
      {"IniExclText", "Exclude - Text"},
      {"IniExclHTML", "Exclude - HTML"},
      {"IniExclIPH", "Exclude - IP/Host"},
      {"IniExclAWL", "Exclude - White List"},
      {"IniExclSLS", "Exclude - SLS/RBL"},
      {"IniExclDKIM", "Exclude - DKIM"},
      {"IniExclSPF", "Exclude - SPF"},
      {"IniExclOth", "Exclude - Other"},
      {"IniExclDNSWL", "Exclude - DNSWL"},
      {"IniExclOpt", "Exclude - Options"},
  };
  const auto found = tabs.find(name);
  return found == tabs.end() ? nullptr : found->second;
}

// Sets a null factory for the pages of groups 0 to 11 without knowing which of them
// RegisterGenericPages filled in. WizSpam is passed over, so this loop never touches its
// registration.
void UnregisterGenericPages() {
  for (int32_t type = 0; type <= 11; ++type) {
    for (const char* page : OptionsGroupPages(type)) {
      if (std::string(page) != "WizSpam") {
        RegisterOptionsPage(page, nullptr);
      }
    }
  }
}

// Page registrations are made through free functions and are not members of the fixture, so they
// would outlast the test that made them. The fixture's one task is to take them back after each
// test.
class OptionsSheetTest : public SheetGuiTest {
protected:
  // GoogleTest calls this after a failed ASSERT too, so a broken test does not leave its page
  // classes to the next one. The base class is torn down last, once the registrations are gone.
  void TearDown() override {
    UnregisterSamplePages();
    UnregisterGenericPages();
    SheetGuiTest::TearDown();
  }
};

// ---- Groups ----

class OptionsTypeTest : public OptionsSheetTest, public ::testing::WithParamInterface<int32_t> {};

// Opens one group and walks its pages in the order given by OptionsGroupPages, comparing position,
// help address, tab text and wizard flag. An ASSERT inside the lambda leaves only the lambda, so
// the checks after RunOptions still run and may report follow-up failures.
TEST_P(OptionsTypeTest, OpensWithItsCaptionPagesHelpTopicsAndTitles) {
  const int32_t type = GetParam();
  RegisterGenericPages(type);
  LoadIni("options.ini");
  // Language 0 is the English text, the same language as the tab texts in BuiltPageTab.
  const std::string caption(GetLocalizedTextIn(OptionsGroupCaption(type), 0).CStr());
  const auto names = OptionsGroupPages(type);
  const int result = RunOptions(type, [&](SheetSession& session) {
    Cwm_BasePropSheet& sheet = session.Sheet();
    EXPECT_EQ(session.Dialog().GetTitle().utf8_string(), caption);
    EXPECT_EQ(sheet.IsWizard(), type == kOptionsWizard);
    ASSERT_EQ(sheet.PageCount(), names.size());
    EXPECT_EQ(sheet.GetActiveIndex(), 0) << "the sheet opens on its first page";
    for (uint32_t index = 0; index < names.size(); ++index) {
      const std::string name = names[index];
      SCOPED_TRACE(name);
      auto* page = session.Page(names[index]);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(session.PageIndex(names[index]), static_cast<int>(index));
      // A page without an anchor must return an empty address, not the bare base, which would open
      // the manual at its top.
      const char* anchor = OptionsHelpAnchor(names[index]);
      EXPECT_EQ(std::string(page->HelpUrl().CStr()),
                anchor == nullptr ? std::string() : kHelpBase + std::string(anchor));
      const std::string tab = sheet.GetBookCtrl()->GetPageText(index).utf8_string();
      if (name == "IniDKIMVrfy") {
        EXPECT_EQ(tab, type == kOptionsDkim ? "DKIM Verify" : "DKIM");
      } else if (name == "WizSpam") {
        EXPECT_EQ(tab, "Spam");
      } else if (const char* own = BuiltPageTab(name)) {
        EXPECT_EQ(tab, own);
      } else {
        EXPECT_EQ(tab, "Test page");
      }
      // The flag needs both conditions: IniStd opened from a normal group must not have it, nor
      // may the other pages of the wizard.
      EXPECT_EQ(page->WizardFlag(), name == "IniStd" && type == kOptionsWizard);
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_EQ(IniBytes(), FixtureBytes("options.ini")) << "Cancel writes nothing";
  EXPECT_TRUE(Messages().empty());
}

// The end of Range is exclusive, so this runs types 0 to 12. A further group type is tested only
// after the end is raised.
INSTANTIATE_TEST_SUITE_P(EveryType, OptionsTypeTest, ::testing::Range(0, 13));

// The first Help press comes before any page is selected, so it must use the page the sheet opened
// on, whose anchor is recipient. The second follows the switch to IniVrfy. The log holds one
// address per line in the order of the presses.
TEST_F(OptionsSheetTest, HelpHandsTheActivePagesTopicToTheBrowser) {
  RegisterSamplePages();
  LoadIni("options.ini");
  const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
    EXPECT_TRUE(session.Press(wxID_HELP));
    EXPECT_TRUE(session.SelectPage("IniVrfy"));
    EXPECT_TRUE(session.Press(wxID_HELP));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_EQ(XdgOpenLog(),
            std::string(kHelpBase) + "recipient\n" + std::string(kHelpBase) + "verify\n");
}

// ---- The content-filter question ----

int& ContentFilterCalls() {
  // The runner is installed as a plain function and cannot capture variables of the test, so the
  // call count and the answer travel through function-local statics. The test sets both again for
  // each case.
  static int calls = 0;
  return calls;
}

// The test writes the wanted answer here before it opens the sheet; AnswerContentFilter reads it.
// A value of 0 or more is stored as the status, while -1 stands for a cancelled add-on sheet.
int32_t& ContentFilterAnswer() {
  static int32_t answer = 0;
  return answer;
}

// Stands in for the add-on sheet's runner: records the call and stores the answer as that sheet
// does (a cancelled sheet stores nothing: answer -1).
int AnswerContentFilter(wxWindow* /*parent*/, int32_t mode) {
  EXPECT_EQ(mode, kContentFilterWizardMode);
  ++ContentFilterCalls();
  // The key is written only for a real answer, and only then is the finish id returned. With
  // answer 2 the status becomes 2 and the result is kIdWizardFinish; with -1 the status stays as
  // it was loaded.
  if (ContentFilterAnswer() >= 0) {
    EXPECT_TRUE(GetAppContext()->GetConfig()->SetIntByName(keyname::AdminBRFQueryStatus,
                                                           ContentFilterAnswer()));
  }
  return ContentFilterAnswer() >= 0 ? kIdWizardFinish : 2;
}

// Each case opens two sheets on one loaded configuration: first the group under test with OK, then
// Blocking with Cancel. The second opening shows whether the first one settled the question.
TEST_F(OptionsSheetTest, ContentFilterQuestionBeforeBlockingAndSpam) {
  struct Case {
    const char* label;
    int32_t type;
    int32_t answer; // -1: the add-on sheet is cancelled
    int wantCalls;
    const char* golden; // after OK
    // This is the running total, not the calls made by the second opening. Spam asks once and
    // Blocking adds none, which gives 1 and 1; General asks nothing and Blocking then asks, which
    // gives 0 and 1.
    int wantCallsAfter; // after opening Blocking next
  };

  // Answer 0 and the cancelled sheet share one golden file, so cancelling must leave the same file
  // as "not installed". It also counts as asked: that case expects no further call when Blocking
  // opens.
  const Case cases[] = {
      {"spam, installed", kOptionsSpam, 1, 1, "content_filter_installed.ref", 1},
      {"spam, Outlook rule", kOptionsSpam, 2, 1, "content_filter_outlook_rule.ref", 1},
      {"blocking, not installed", kOptionsBlocking, 0, 1, "content_filter_not_installed.ref", 1},
      {"spam, sheet cancelled", kOptionsSpam, -1, 1, "content_filter_not_installed.ref", 1},
      {"general asks nothing", kOptionsGeneral, 1, 0, "content_filter_not_asked.ref", 1},
  };
  (void)SetContentFilterSheetRunner(AnswerContentFilter);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegisterGenericPages(c.type);
    // The second opening needs the Blocking pages whatever group the case is about. When the case
    // is Blocking itself, this call finds them registered and adds nothing.
    RegisterGenericPages(kOptionsBlocking);
    LoadIni("content_filter.ini");
    ContentFilterCalls() = 0;
    ContentFilterAnswer() = c.answer;
    int result =
        RunOptions(c.type, [](SheetSession& session) { EXPECT_TRUE(session.Press(wxID_OK)); });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(ContentFilterCalls(), c.wantCalls);
    // The comparison has to come before the second opening, because in the General case that
    // opening stores an answer in the configuration.
    ExpectIniMatchesGolden(c.golden);
    // Once asked, the next opening of either group asks nothing; after General it asks now.
    result = RunOptions(kOptionsBlocking,
                        [](SheetSession& session) { EXPECT_TRUE(session.Press(wxID_CANCEL)); });
    EXPECT_EQ(result, kOptionsResultCancel);
    EXPECT_EQ(ContentFilterCalls(), c.wantCallsAfter);
    EXPECT_TRUE(Messages().empty());
    // Drops the configuration of this case, including the stored answer; otherwise the next case
    // could find the question already settled.
    DeleteAppContext();
  }
}

// ---- Which pages OK, Apply and Cancel save ----

TEST_F(OptionsSheetTest, OkSavesOnlyThePagesThatWereShown) {
  // The sample pages add their names to a log when they are saved, which lets the tests see both
  // which pages were saved and in what order.
  RegisterSamplePages();
  LoadIni("options.ini");
  const int result = RunOptions(kOptionsSession, [](SheetSession& session) {
    // IniRcpt counts as shown without being selected, since the sheet opens on it. Together with
    // IniSes that makes two saved pages out of three.
    EXPECT_TRUE(session.SelectPage("IniSes"));
    EXPECT_TRUE(session.SetCheck(kSampleOther, false));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  // The active page first, then the other shown page; IniVrfy was never shown.
  EXPECT_EQ(SamplePageLog(), (std::vector<std::string>{"IniSes", "IniRcpt"}));
  ExpectIniMatchesGolden("session_ok_two_pages.ref");
}

// The log order fits a pass that ends on IniSes: the active page is saved first, then the others
// in sheet order.
TEST_F(OptionsSheetTest, AnUnchangedVisitOfEveryPageGivesTheFileBack) {
  RegisterSamplePages();
  RunUnchangedPass(kOptionsSession, "options.ini");
  EXPECT_EQ(SamplePageLog(), (std::vector<std::string>{"IniSes", "IniRcpt", "IniVrfy"}));
}

// Both runs use the same loaded configuration with no reload between them, so the second sheet
// starts from what Apply left behind. The first run proves that Cancel undoes only the edits made
// after Apply.
TEST_F(OptionsSheetTest, OkSetsIniWizardToNoAndCancelAfterApplyKeepsWhatApplyWrote) {
  RegisterSamplePages();
  LoadIni("wizard.ini");
  int result = RunOptions(kOptionsSession, [](SheetSession& session) {
    EXPECT_TRUE(session.SetText(kSampleText, "applied@example.com"));
    EXPECT_TRUE(session.Press(wxID_APPLY));
    // Apply must clear the modified mark; the next SetText then makes a new, unsaved change for
    // Cancel to drop.
    EXPECT_FALSE(session.Page("IniRcpt")->IsModified());
    EXPECT_TRUE(session.SetText(kSampleText, "cancelled@example.com"));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  ExpectIniMatchesGolden("session_apply_cancel.ref");
  // While the wizard is still due the file has no IniWizard line at all, so the check is for the
  // missing name, not for a value.
  EXPECT_EQ(IniBytes().find("IniWizard"), std::string::npos) << "Cancel keeps IniWizard yes";

  result = RunOptions(kOptionsSession,
                      [](SheetSession& session) { EXPECT_TRUE(session.Press(wxID_OK)); });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_NE(IniBytes().find("IniWizard=False\r\n"), std::string::npos);
}

TEST_F(OptionsSheetTest, ARefusingSecondPageLeavesTheFileUntouched) {
  RegisterSamplePages();
  // The recipient page holds the junk-folder action, allowed while the site uses an Outlook rule.
  std::string start = FixtureBytes("options.ini");
  // Each count is the length of the text sought, 21 and 13 characters, so a single digit changes.
  // If the fixture lost one of these lines, find would return npos and replace would throw
  // std::out_of_range.
  start.replace(start.find("AdminBRFQueryStatus=0"), 21, "AdminBRFQueryStatus=2");
  start.replace(start.find("BayesNDRTyp=4"), 13, "BayesNDRTyp=5");
  LoadIniText(start);
  // Both values are copied while the sheet is still open after the refused OK. Later it is too
  // late: Cancel closes the sheet.
  std::string activeAfterOk;
  std::string afterRefusedOk;
  const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniVrfy"));
    // Gives the active page a change of its own, so that an early save of IniVrfy would show up
    // both in the log and in the file.
    EXPECT_TRUE(session.SetText(kSampleRequired, "changed@example.com"));
    // Meanwhile the answer about the add-on changed: the recipient page, left while its action
    // was allowed, now refuses it.
    EXPECT_TRUE(GetAppContext()->GetConfig()->SetIntByName(keyname::AdminBRFQueryStatus, 0));
    // The sheet stays open after the refusal, and the Cancel below is what ends RunOptions. The
    // active page must move from IniVrfy back to IniRcpt.
    EXPECT_TRUE(session.Press(wxID_OK));
    activeAfterOk = session.ActivePage();
    afterRefusedOk = IniBytes();
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_EQ(activeAfterOk, "IniRcpt") << "the refusing page is shown";
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].icon, wxICON_WARNING);
  // The shown pages are all checked before the first one is saved. If checking and saving
  // alternated, the changed IniVrfy could already be written when IniRcpt refuses.
  EXPECT_TRUE(SamplePageLog().empty()) << "no page was saved";
  EXPECT_EQ(afterRefusedOk, start) << "after the refused OK";
  EXPECT_EQ(IniBytes(), start) << "after Cancel";
}

// ---- Write-back failures ----

TEST_F(OptionsSheetTest, AFailedWriteIsReportedPerSavingPageAndByTheRunner) {
  // The causes differ in when they take effect. Include and HeldWhileLoading are set up before the
  // sheet opens, ChangedOnDisk and HeldNow while it is open. All four must end in the same two
  // messages.
  enum class Cause { Include, ChangedOnDisk, HeldNow, HeldWhileLoading };

  struct Case {
    const char* label;
    Cause cause;
  };

  const Case cases[] = {
      {"include line", Cause::Include},
      {"changed on disk after loading", Cause::ChangedOnDisk},
      {"held by another process", Cause::HeldNow},
      {"held while the panel loaded it", Cause::HeldWhileLoading},
  };
  RegisterSamplePages();
  const std::string fixture = FixtureBytes("options.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string start = fixture;
    std::unique_ptr<FlockHolder> holder;
    // The included file must exist before the load, so that the include line itself is the cause
    // and not a missing file.
    if (c.cause == Cause::Include) {
      std::ofstream((ProgramFolder() / "extra.ini").string(), std::ios::binary)
          << "Interval=300\r\n";
      start += "Include=extra.ini\r\n";
    }
    // The file is written first, since the lock needs something to hold, and the lock is released
    // right after the load. The file is therefore free again at OK, and the failure comes from the
    // earlier load alone.
    if (c.cause == Cause::HeldWhileLoading) {
      std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << start;
      holder = std::make_unique<FlockHolder>(IniPath(), (Folder() / "held.pid").string());
      LoadIniText(start, false); // the store gives up after its retry window
      holder.reset();
    } else {
      LoadIniText(start);
    }
    // Holds what the disk must contain at the end. Only the ChangedOnDisk case replaces it.
    std::string expected = start;
    const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
      EXPECT_TRUE(session.SetText(kSampleText, "changed@example.com"));
      if (c.cause == Cause::ChangedOnDisk) {
        // This line is written behind the open sheet's back. It must survive OK, which proves that
        // the store does not overwrite a file that differs from the one it loaded.
        expected = start + "Interval=30\r\n";
        std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << expected;
      }
      if (c.cause == Cause::HeldNow) {
        // The holder is declared outside the lambda, so the lock lasts past the OK press and
        // through the runner's own write. It is released before the file is read back.
        holder = std::make_unique<FlockHolder>(IniPath(), (Folder() / "held.pid").string());
      }
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    holder.reset();
    EXPECT_EQ(result, kOptionsResultOk) << "the sheet closes";
    // Only IniRcpt was shown, so one message comes from the save of that page and the other from
    // the runner. A second shown page would add a message.
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{kWriteFailure, kWriteFailure}));
    for (const RecordedDialog& message : Messages()) {
      EXPECT_EQ(message.title, "Brask Admin");
      EXPECT_EQ(message.icon, wxICON_ERROR);
    }
    EXPECT_EQ(IniBytes(), expected) << "brask.ini unchanged";
    // A failed write does not roll the values back: the edit is in the configuration although the
    // file lacks it.
    EXPECT_EQ(std::string(GetAppContext()->GetConfig()->GetTextByName(keyname::Postmaster).CStr()),
              "changed@example.com")
        << "the values stay in memory";
    DeleteAppContext();
    // Removing a file that does not exist returns false and does not throw, so the same cleanup
    // serves all four cases.
    std::filesystem::remove(ProgramFolder() / "extra.ini");
    std::filesystem::remove(Folder() / "held.pid");
  }
}

// ---- The first-run wizard ----

class WizardLevelTest : public OptionsSheetTest, public ::testing::WithParamInterface<int> {};

// Walks the three wizard pages with Next and records each active page, then finishes at the given
// level. The golden file shows what the level changed, because the page log proves that WizSpam
// saved nothing itself.
TEST_P(WizardLevelTest, FinishSavesTheWizardsPagesAndAppliesTheLevel) {
  const int level = GetParam();
  RegisterSamplePages();
  LoadIni("wizard.ini");
  std::vector<std::string> shown;
  const int result = RunOptions(kOptionsWizard, [&](SheetSession& session) {
    shown.push_back(session.ActivePage());
    EXPECT_TRUE(session.SetText(kSampleProxy, "proxy.example:3128"));
    EXPECT_TRUE(session.Press(kIdWizardNext));
    shown.push_back(session.ActivePage());
    EXPECT_TRUE(session.Press(kIdWizardNext));
    shown.push_back(session.ActivePage());
    auto* levels = dynamic_cast<wxChoice*>(session.Control(kCtlWizSpamLevel));
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->GetCount(), 3u);
    EXPECT_EQ(levels->GetSelection(), 0) << "the runner starts at level 0";
    EXPECT_EQ(levels->GetString(1).utf8_string(), "Enable moderate spam blocking");
    // The level is used directly as the position in the list, and below as the number in the
    // golden file's name: level 2 picks the third entry and is compared with wizard_level2.ref.
    EXPECT_TRUE(session.SelectItem(kCtlWizSpamLevel, level));
    EXPECT_TRUE(session.Press(kIdWizardFinish));
  });
  EXPECT_EQ(result, kOptionsResultFinish);
  EXPECT_EQ(shown, (std::vector<std::string>{"IniStd", "IniCon", "WizSpam"}));
  // The exchange page notes the flag it was given; 1 means it knew that it was running in the
  // wizard.
  EXPECT_EQ(SampleExchangeWizardFlag(), 1);
  EXPECT_EQ(SamplePageLog(), (std::vector<std::string>{"IniStd", "IniCon"}))
      << "the spam page writes no key";
  EXPECT_TRUE(Messages().empty());
  ExpectIniMatchesGolden("wizard_level" + std::to_string(level) + ".ref");
}

// The values match the three list entries checked in the test. A fourth level needs a value here,
// a golden file and a new count there.
INSTANTIATE_TEST_SUITE_P(Levels, WizardLevelTest, ::testing::Values(0, 1, 2));

// The warning needs two things at once: a level above 0 and an empty zone list. The last two cases
// remove one condition each and must finish silently.
TEST_F(OptionsSheetTest, ALevelThatSwitchesOnTheBlockListsWithoutZonesSaysTheListMustBeFilled) {
  struct Case {
    const char* label;
    int level;
    bool withZone;
    bool wantWarning;
  };

  const Case cases[] = {
      {"moderate, no zone", 1, false, true},
      {"aggressive, no zone", 2, false, true},
      {"moderate with the site's zone", 1, true, false},
      {"no blocking, no zone", 0, false, false},
  };
  RegisterSamplePages();
  std::string withoutZone = FixtureBytes("wizard.ini");
  // The search text includes the line end, so erasing it leaves no blank line. The ASSERT stops
  // the test if the fixture no longer has the zone, in which case erase would throw.
  const size_t zone = withoutZone.find("SLS=zone1.example\r\n");
  ASSERT_NE(zone, std::string::npos);
  withoutZone.erase(zone, std::string("SLS=zone1.example\r\n").size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.withZone) {
      LoadIni("wizard.ini");
    } else {
      LoadIniText(withoutZone);
    }
    const int result = RunOptions(kOptionsWizard, [&](SheetSession& session) {
      EXPECT_TRUE(session.Press(kIdWizardNext));
      EXPECT_TRUE(session.Press(kIdWizardNext));
      EXPECT_TRUE(session.SelectItem(kCtlWizSpamLevel, c.level));
      EXPECT_TRUE(session.Press(kIdWizardFinish));
    });
    EXPECT_EQ(result, kOptionsResultFinish);
    if (c.wantWarning) {
      // ASSERT rather than EXPECT, because the next lines index the first message.
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(Messages()[0].text,
                "The spam-blocking level switches on the DNS block lists, but the list of "
                "block-list servers is empty. Enter the block-list zones you use under Options, "
                "Spam..., tab \"SLS/RBL\"; until then this check finds nothing.");
      EXPECT_EQ(Messages()[0].icon, wxICON_WARNING);
    } else {
      EXPECT_TRUE(Messages().empty());
    }
    DeleteAppContext();
  }
}

// Edits the first page and picks a level on the last, so that Cancel has both a page change and a
// level to throw away.
TEST_F(OptionsSheetTest, WizardCancelLeavesTheFileAndIniWizard) {
  RegisterSamplePages();
  LoadIni("wizard.ini");
  const int result = RunOptions(kOptionsWizard, [](SheetSession& session) {
    EXPECT_TRUE(session.SetText(kSampleProxy, "proxy.example:3128"));
    EXPECT_TRUE(session.Press(kIdWizardNext));
    EXPECT_TRUE(session.Press(kIdWizardNext));
    EXPECT_TRUE(session.SelectItem(kCtlWizSpamLevel, 2));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_EQ(IniBytes(), FixtureBytes("wizard.ini"));
  EXPECT_EQ(GetAppContext()->GetConfig()->GetIntByName(keyname::IniWizard), 1);
  // The value is read from memory, not from the file. Still 70, it shows that selecting a level
  // applies nothing until Finish.
  EXPECT_EQ(GetAppContext()->GetConfig()->GetIntByName(keyname::InboundBlockHeurValue), 70);
}

TEST_F(OptionsSheetTest, ScreenshotsOfTheWizardAndASessionGroup) {
  RegisterSamplePages();
  ScreenshotEveryPage(kOptionsWizard, "wizard.ini");
  ScreenshotEveryPage(kOptionsSession, "options.ini");
}

TEST_F(OptionsSheetTest, WizardSpamPageTextsInEnglishAndGerman) {
  RegisterSamplePages();
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    SCOPED_TRACE(language);
    LoadIni("wizard.ini");
    SetCurrentLanguage(language);
    // The harness switch has to be cleared for German, or the language set above would not decide
    // the texts.
    HarnessApp().ForceEnglish = language == kLanguageEnglish ? 1 : 0;
    const int result = RunOptions(kOptionsWizard, [&](SheetSession& session) {
      // The wizard has no title of its own here; it shows the caption of the General options in
      // both languages.
      EXPECT_EQ(session.Dialog().GetTitle().utf8_string(),
                language == kLanguageEnglish ? "Options - General" : "Optionen - Allgemein");
      EXPECT_TRUE(session.Press(kIdWizardNext));
      EXPECT_TRUE(session.Press(kIdWizardNext));
      auto* levels = dynamic_cast<wxChoice*>(session.Control(kCtlWizSpamLevel));
      ASSERT_NE(levels, nullptr);
      EXPECT_EQ(levels->GetString(2).utf8_string(), language == kLanguageEnglish
                                                        ? "Enable aggressive spam blocking"
                                                        : "Aggressive Spam-Blockierung aktivieren");
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kOptionsResultCancel);
    DeleteAppContext();
  }
}

} // namespace
} // namespace brask
