// The Format, Flags, Suspicious, BCC and TLS/SSL pages on real windows: every control written to
// its key (golden files), an unchanged visit of the System group that gives the file back, the
// stored values shown (minutes of a seconds key, the first BCC address, the certificate files of
// the S/MIME folders), the enabling rules, the edits and clicks that mark a page modified, the
// refusals with their messages and focus, the suspicious-message list, the Exclude buttons of the
// Format page over their four keys, the German tabs and screenshots.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/resources/system_session_templates.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/sheets/system_pages.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/combobox.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

using Ids = std::vector<int32_t>;

// Several tests below remove or expect single lines of this file by their exact text, so its
// MsgLoopPeriod, MsgLoopExcl and BCC entries can't change without them.
constexpr const char* kSystemFixture = "system.ini";
// The page shows minutes, but the key holds seconds in 32 bits. 35791394 * 60 is 2147483640 and
// just fits below 2^31, while 35791395 * 60 is 2147483700 and does not, which gives the upper
// bound.
constexpr const char* kPeriodRange = "Please enter an integer between 0 and 35791394.";

// Adds the certificate folders that the TLS page lists, and takes care of the data object that
// reads them.
class SystemPagesTest : public SheetGuiTest {
protected:
  // Releases the data object before the base class takes down the rest. This also runs after tests
  // that never made one or have already released it, and after those that stopped at a failed
  // assertion.
  void TearDown() override {
    ReleaseAdminData();
    SheetGuiTest::TearDown();
  }

  // The S/MIME certificate folder (CERT) and private-key folder (CERT/PRIV) of the program
  // folder with the openssl-made certificates and keys of the TLS tests (made by
  // tests/fixtures/net/make_certificates.sh) and a file that is no "*.pem"; then the data
  // object, which finds them (LoadIni first).
  void MakeCertificateFolders() {
    const fs::path net = fs::path(BRASK_FIXTURES) / "net";
    const fs::path cert = ProgramFolder() / "CERT";
    const fs::path priv = cert / "PRIV";
    // PRIV lies inside CERT, so creating the inner folder creates both.
    fs::create_directories(priv);
    // The copy called notes.txt has the content of a real certificate, so nothing but its name can
    // keep it out of the lists. Existing files are overwritten because a test may call this once
    // for each of its cases.
    for (const auto& [from, to] :
         {std::pair{"server.pem", cert / "server.pem"}, std::pair{"ca.pem", cert / "ca.pem"},
          std::pair{"client.pem", cert / "client.pem"}, std::pair{"ca.pem", cert / "notes.txt"},
          std::pair{"server.key", priv / "server-key.pem"},
          std::pair{"client.key", priv / "client-key.pem"}}) {
      fs::copy_file(net / from, to, fs::copy_options::overwrite_existing);
    }
    // Has to stay after the copying, as the object looks for the folders that were just filled.
    // The ASSERT ends only this function; the calling test goes on.
    ASSERT_NE(AdminData::Create(), nullptr);
  }
};

// ---- Every control to its key ----

TEST_F(SystemPagesTest, EveryControlIsWrittenToItsKey) {
  // Minutes are multiplied on saving, so 30 is stored as 1800 and the largest period as
  // 2147483640. The first TLS row empties the server key while inbound TLS stays on and is still
  // saved, unlike a blank server certificate, which the refusal test below shows being rejected.
  const PageRows rows[] = {
      {"every format box flipped",
       kOptionsSystem,
       "IniForm",
       kSystemFixture,
       {Check(kCtlFormInRemoveHtml, false), Check(kCtlFormInRemoveTnef, true),
        Check(kCtlFormInRemoveDkim, false), Check(kCtlFormInAssembleAll, true),
        Check(kCtlFormInRemoveOwaSubject, false), Check(kCtlFormOutRemoveHtml, true),
        Check(kCtlFormOutRemoveTnef, false), Check(kCtlFormOutAssembleAll, true)},
       "system_form.ref"},
      {"every receipt box flipped",
       kOptionsSystem,
       "IniFla",
       kSystemFixture,
       {Check(kCtlFlaInRemoveReadReceipt, false), Check(kCtlFlaInRemoveDsnSuccess, true),
        Check(kCtlFlaOutRemoveReadReceipt, true), Check(kCtlFlaOutRemoveDsnSuccess, false)},
       "system_fla.ref"},
      {"minutes become seconds, detection off keeps the list",
       kOptionsSystem,
       "IniSusp",
       kSystemFixture,
       {Text(kCtlSuspPeriod, "30"), Text(kCtlSuspMaxMessages, "1000"),
        Check(kCtlSuspDetect, false)},
       "system_susp.ref"},
      {"the largest period whose seconds fit the key",
       kOptionsSystem,
       "IniSusp",
       kSystemFixture,
       {Text(kCtlSuspPeriod, "35791394"), Text(kCtlSuspMaxMessages, "0")},
       "system_susp_largest.ref"},
      {"a cleared box empties its whole key, a set box over an empty key gets the one address",
       kOptionsSystem,
       "IniBCC",
       kSystemFixture,
       {Check(kCtlBccNdr, false), Check(kCtlBccForward, true),
        Text(kCtlBccForwardAddress, "forward-copy@example.com"),
        Text(kCtlBccInboundAddress, "inbound-copy@example.com"), Check(kCtlBccOutbound, true),
        Text(kCtlBccOutboundAddress, "outbound-copy@example.com ")},
       "system_bcc.ref"},
      {"a new first address keeps the entry written by hand",
       kOptionsSystem,
       "IniBCC",
       kSystemFixture,
       {Text(kCtlBccNdrAddress, "reports@example.com")},
       "system_bcc_first.ref"},
      {"typed names, also outside the folders, without trailing blanks",
       kOptionsSystem,
       "IniTLS",
       kSystemFixture,
       {Text(kCtlTlsCaFile, "/etc/ssl/certs/own-ca.pem  "),
        Text(kCtlTlsServerCert, "  /srv/tls/gateway.pem"), Text(kCtlTlsServerKey, ""),
        Check(kCtlTlsOutbound, false), Check(kCtlTlsVerbose, false)},
       "system_tls.ref"},
      {"both switches off: the names are saved all the same",
       kOptionsSystem,
       "IniTLS",
       kSystemFixture,
       {Text(kCtlTlsServerKey, "other-key.pem"), Check(kCtlTlsInbound, false),
        Check(kCtlTlsOutbound, false)},
       "system_tls_off.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
    // Each row loads its own starting file, so the context of the last one is dropped before the
    // next begins.
    DeleteAppContext();
  }
}

// 90 seconds of MsgLoopPeriod and the second, hand-written BCCForNDR entry stay as they are.
TEST_F(SystemPagesTest, AnUnchangedVisitOfTheGroupGivesTheFileBack) {
  RunUnchangedPass(kOptionsSystem, kSystemFixture);
  EXPECT_EQ(MessageTexts(), Lines{});
}

TEST_F(SystemPagesTest, FieldsShowTheStoredValuesAndTheFolderFiles) {
  struct Case {
    const char* label;
    std::string ini;
    const char* minutes;
  };

  const std::string fixture = FixtureBytes(kSystemFixture);
  // Seconds are divided by 60 and the rest is dropped, so 90 shows as 1. The second case removes
  // the line, which leaves the key at its default: 14400 / 60 is 240.
  const Case cases[] = {
      {"90 seconds show 1 minute", fixture, "1"},
      {"the default 14400 seconds show 240 minutes",
       ReplaceLine(fixture, "MsgLoopPeriod=90\r\n", ""), "240"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(c.ini);
    // Comes after the file is loaded and before the sheet opens, because the TLS page takes its
    // lists from the data object made here.
    MakeCertificateFolders();
    (void)RunOptions(kOptionsSystem, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniSusp"));
      EXPECT_EQ(session.FieldText(kCtlSuspPeriod), c.minutes);
      EXPECT_EQ(session.FieldText(kCtlSuspMaxMessages), "250");
      // wxItemContainer is the common base of the list box, choice and combo box classes of
      // wxWidgets, so the count can be read whichever of them the page uses.
      auto* list = dynamic_cast<wxItemContainer*>(session.Control(kCtlSuspList));
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->GetCount(), 2U);

      EXPECT_TRUE(session.SelectPage("IniBCC"));
      EXPECT_TRUE(session.IsChecked(kCtlBccNdr));
      // The key holds a second entry written by hand, but the field shows only the first one.
      EXPECT_EQ(session.FieldText(kCtlBccNdrAddress), "ndr-copy@example.com");
      EXPECT_FALSE(session.IsChecked(kCtlBccForward));
      EXPECT_EQ(session.FieldText(kCtlBccForwardAddress), "");
      EXPECT_TRUE(session.IsChecked(kCtlBccInbound));
      EXPECT_EQ(session.FieldText(kCtlBccInboundAddress), "inbound-archive@example.com");
      EXPECT_FALSE(session.IsChecked(kCtlBccOutbound));

      EXPECT_TRUE(session.SelectPage("IniTLS"));
      // The names come sorted and without notes.txt, which lies in the same folder but does not
      // end in ".pem".
      EXPECT_EQ(session.ListLines(kCtlTlsCaFile), (Lines{"ca.pem", "client.pem", "server.pem"}));
      EXPECT_EQ(session.ListLines(kCtlTlsServerCert), (Lines{"client-key.pem", "server-key.pem"}))
          << "the private-key folder without the void entry";
      EXPECT_EQ(session.ListLines(kCtlTlsServerKey), (Lines{"client-key.pem", "server-key.pem"}));
      EXPECT_EQ(session.FieldText(kCtlTlsCaFile), "ca.pem");
      // This name is not among the lines the box offers, as the list above shows. A stored name
      // must appear in the field all the same, since the boxes also accept typed names.
      EXPECT_EQ(session.FieldText(kCtlTlsServerCert), "server.pem");
      EXPECT_EQ(session.FieldText(kCtlTlsServerKey), "server-key.pem");
      EXPECT_TRUE(session.IsChecked(kCtlTlsInbound));
      EXPECT_TRUE(session.IsChecked(kCtlTlsOutbound)) << "yes by default";
      EXPECT_TRUE(session.IsChecked(kCtlTlsVerbose));
      // Filling the fields must not count as an edit. Only the three pages that this session has
      // opened are checked.
      for (const char* name : {"IniSusp", "IniBCC", "IniTLS"}) {
        EXPECT_FALSE(session.Page(name)->IsModified()) << name;
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(IniBytes(), c.ini);
    // Both objects are dropped at the end of each case, the data object first, because the next
    // case loads another file and makes them again.
    ReleaseAdminData();
    DeleteAppContext();
  }
}

TEST_F(SystemPagesTest, ANameChosenFromAFolderListIsStored) {
  LoadIni(kSystemFixture);
  MakeCertificateFolders();
  const int result = RunOptions(kOptionsSystem, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniTLS"));
    // Cleared right before the selection, so that the flag checked next comes from choosing a line
    // and not from opening the page.
    session.Page("IniTLS")->SetModified(false);
    EXPECT_TRUE(session.SelectItem(kCtlTlsServerCert, 0));
    EXPECT_TRUE(session.Page("IniTLS")->IsModified());
    EXPECT_TRUE(session.SelectItem(kCtlTlsCaFile, 2));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  const ConfigStore& store = *GetAppContext()->GetConfig();
  // Read from the store that OK has filled. EXPECT_STREQ compares the characters; EXPECT_EQ on two
  // C strings would compare their addresses.
  EXPECT_STREQ(store.GetTextByName(keyname::TLSServCert).CStr(), "client-key.pem");
  EXPECT_STREQ(store.GetTextByName(keyname::TLSCACert).CStr(), "server.pem");
}

// ---- Enabling ----

TEST_F(SystemPagesTest, EachSwitchEnablesItsOwnControls) {
  // The eight boxes and their eight Exclude buttons. The format page disables none of them, so
  // this one list serves as the expectation even with boxes cleared.
  const Ids formAll = {kCtlFormInRemoveHtml,
                       kCtlFormInRemoveTnef,
                       kCtlFormInRemoveDkim,
                       kCtlFormInAssembleAll,
                       kCtlFormInRemoveOwaSubject,
                       kCtlFormOutRemoveHtml,
                       kCtlFormOutRemoveTnef,
                       kCtlFormOutAssembleAll,
                       kCtlFormInRemoveHtmlExclude,
                       kCtlFormInRemoveTnefExclude,
                       kCtlFormInRemoveDkimExclude,
                       kCtlFormInAssembleAllExclude,
                       kCtlFormInRemoveOwaSubjectExclude,
                       kCtlFormOutRemoveHtmlExclude,
                       kCtlFormOutRemoveTnefExclude,
                       kCtlFormOutAssembleAllExclude};
  // Everything that follows the detection box. Edit and Delete also need a line in the list; the
  // fixture has two, so with detection on all six are enabled, and the same list serves for both
  // states.
  const Ids suspDependents = {kCtlSuspPeriod, kCtlSuspMaxMessages, kCtlSuspList,
                              kCtlSuspNew,    kCtlSuspEdit,        kCtlSuspDelete};
  // For TLS the CA file follows the outbound box, the server certificate and key follow the
  // inbound box, and the verbose box stays enabled while one of the two is set. In the BCC row the
  // inbound and outbound addresses are not touched: they show the state the fixture gives them,
  // with the inbound box set and the outbound box clear.
  const EnablingRows rows[] = {
      {"format: every box clear, nothing disabled",
       kOptionsSystem,
       "IniForm",
       kSystemFixture,
       {Check(kCtlFormInRemoveHtml, false), Check(kCtlFormInRemoveDkim, false),
        Check(kCtlFormInRemoveOwaSubject, false), Check(kCtlFormOutRemoveTnef, false)},
       formAll,
       {}},
      {"flags: nothing disabled",
       kOptionsSystem,
       "IniFla",
       kSystemFixture,
       {Check(kCtlFlaInRemoveReadReceipt, false), Check(kCtlFlaOutRemoveDsnSuccess, false)},
       {kCtlFlaInRemoveReadReceipt, kCtlFlaInRemoveDsnSuccess, kCtlFlaOutRemoveReadReceipt,
        kCtlFlaOutRemoveDsnSuccess},
       {}},
      {"suspicious on with two lines",
       kOptionsSystem,
       "IniSusp",
       kSystemFixture,
       {Check(kCtlSuspDetect, true)},
       suspDependents,
       {}},
      {"suspicious off: the list and all its buttons",
       kOptionsSystem,
       "IniSusp",
       kSystemFixture,
       {Check(kCtlSuspDetect, false)},
       {kCtlSuspDetect},
       suspDependents},
      {"BCC: each edit follows its box",
       kOptionsSystem,
       "IniBCC",
       kSystemFixture,
       {Check(kCtlBccNdr, false), Check(kCtlBccForward, true)},
       {kCtlBccNdr, kCtlBccForward, kCtlBccForwardAddress, kCtlBccInboundAddress},
       {kCtlBccNdrAddress, kCtlBccOutboundAddress}},
      {"TLS inbound off",
       kOptionsSystem,
       "IniTLS",
       kSystemFixture,
       {Check(kCtlTlsInbound, false)},
       {kCtlTlsCaFile, kCtlTlsVerbose},
       {kCtlTlsServerCert, kCtlTlsServerKey}},
      {"TLS outbound off",
       kOptionsSystem,
       "IniTLS",
       kSystemFixture,
       {Check(kCtlTlsOutbound, false)},
       {kCtlTlsServerCert, kCtlTlsServerKey, kCtlTlsVerbose},
       {kCtlTlsCaFile}},
      {"TLS both off",
       kOptionsSystem,
       "IniTLS",
       kSystemFixture,
       {Check(kCtlTlsOutbound, false), Check(kCtlTlsInbound, false)},
       {kCtlTlsInbound, kCtlTlsOutbound},
       {kCtlTlsCaFile, kCtlTlsServerCert, kCtlTlsServerKey, kCtlTlsVerbose}},
  };
  for (const EnablingRows& row : rows) {
    RunEnablingRows(row);
  }
}

TEST_F(SystemPagesTest, EveryEditAndClickMarksItsPageModified) {
  // Each typed text differs from the stored one, so there is a real change every time. The forward
  // address is edited although its box is clear in the fixture and no entry sets it: the edit
  // alone has to mark the page.
  ExpectEachChangeMarksItsPage(kOptionsSystem, kSystemFixture,
                               {
                                   {"IniForm", Check(kCtlFormInRemoveTnef, true)},
                                   {"IniForm", Check(kCtlFormOutAssembleAll, true)},
                                   {"IniFla", Check(kCtlFlaInRemoveDsnSuccess, true)},
                                   {"IniFla", Check(kCtlFlaOutRemoveReadReceipt, true)},
                                   {"IniSusp", Text(kCtlSuspPeriod, "2")},
                                   {"IniSusp", Text(kCtlSuspMaxMessages, "7")},
                                   {"IniBCC", Text(kCtlBccNdrAddress, "a@example.com")},
                                   {"IniBCC", Text(kCtlBccInboundAddress, "b@example.com")},
                                   {"IniBCC", Check(kCtlBccOutbound, true)},
                                   {"IniBCC", Text(kCtlBccOutboundAddress, "c@example.com")},
                                   {"IniBCC", Text(kCtlBccForwardAddress, "d@example.com")},
                                   {"IniTLS", Text(kCtlTlsCaFile, "x.pem")},
                                   {"IniTLS", Text(kCtlTlsServerCert, "y.pem")},
                                   {"IniTLS", Text(kCtlTlsServerKey, "z.pem")},
                                   {"IniTLS", Check(kCtlTlsVerbose, false)},
                               });
}

// ---- Bad input ----

TEST_F(SystemPagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  // A period of 2^32 would turn into 0 if it were cut to 32 bits, and 0 is allowed, so it has to
  // be caught before that. The same row shows that the period is checked even with detection off,
  // whereas a BCC address is checked only while its box is set. An address of blanks counts as
  // missing and not as malformed. A semicolon starts the comment of an entry in the file, so a
  // name that contains one could not be read back whole.
  const RefusalRow rows[] = {
      {"minutes of letters",
       "IniSusp",
       {Text(kCtlSuspPeriod, "an hour")},
       kNotUnsigned,
       kCtlSuspPeriod},
      {"negative minutes", "IniSusp", {Text(kCtlSuspPeriod, "-5")}, kNotUnsigned, kCtlSuspPeriod},
      {"minutes whose seconds would not fit the key",
       "IniSusp",
       {Text(kCtlSuspPeriod, "35791395")},
       kPeriodRange,
       kCtlSuspPeriod},
      {"minutes beyond 32 bits, the detection off",
       "IniSusp",
       {Check(kCtlSuspDetect, false), Text(kCtlSuspPeriod, "4294967296")},
       kPeriodRange,
       kCtlSuspPeriod},
      {"a threshold of letters",
       "IniSusp",
       {Text(kCtlSuspMaxMessages, "many")},
       kNotUnsigned,
       kCtlSuspMaxMessages},
      {"a blank address with its box set",
       "IniBCC",
       {Text(kCtlBccNdrAddress, "  ")},
       kBlank,
       kCtlBccNdrAddress},
      {"a box newly set without an address",
       "IniBCC",
       {Check(kCtlBccForward, true)},
       kBlank,
       kCtlBccForwardAddress},
      {"a malformed address",
       "IniBCC",
       {Text(kCtlBccInboundAddress, "archive at example.com")},
       kInvalidSmtp,
       kCtlBccInboundAddress},
      {"an address without a domain",
       "IniBCC",
       {Check(kCtlBccOutbound, true), Text(kCtlBccOutboundAddress, "archive")},
       kInvalidSmtp,
       kCtlBccOutboundAddress},
      {"inbound TLS without a server certificate",
       "IniTLS",
       {Text(kCtlTlsServerCert, "   ")},
       kBlank,
       kCtlTlsServerCert},
      {"a file name the file would cut at its semicolon",
       "IniTLS",
       {Text(kCtlTlsCaFile, "ca.pem;old")},
       "",
       kCtlTlsCaFile},
  };
  for (const RefusalRow& row : rows) {
    ExpectRefusal(kOptionsSystem, kSystemFixture, row);
  }
}

TEST_F(SystemPagesTest, AnAddressIsNotCheckedWhileItsBoxIsClear) {
  LoadIni(kSystemFixture);
  const int result = RunOptions(kOptionsSystem, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniBCC"));
    // Typed first, because clearing the box disables the edit.
    EXPECT_TRUE(session.SetText(kCtlBccNdrAddress, "not an address"));
    EXPECT_TRUE(session.SetCheck(kCtlBccNdr, false));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(MessageTexts(), Lines{});
  // The cleared box empties the key completely: the refused text is not stored, and the second
  // entry written by hand goes as well.
  EXPECT_EQ(GetAppContext()->GetConfig()->GetTextListByName(keyname::BCCForNDR).Count(), 0U);
}

// ---- The suspicious-message exclusion list ----

TEST_F(SystemPagesTest, NewOnAnEmptyExclusionListEnablesEditAndDelete) {
  // Both MsgLoopExcl lines have to go for the list to be empty. They are removed one after the
  // other, each by its full text, comment included.
  LoadIniText(ReplaceLine(ReplaceLine(FixtureBytes(kSystemFixture),
                                      "MsgLoopExcl=alerts@example.com ;monitoring\r\n", ""),
                          "MsgLoopExcl=newsletter@example.org\r\n", ""));
  AnswerDialogsWith([](wxDialog& dialog) -> int {
    auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
    if (entry == nullptr) {
      ADD_FAILURE() << "unexpected dialog";
      return wxID_CANCEL;
    }
    entry->value = "Abuse@Example.net";
    entry->comment = "desk";
    return wxID_OK;
  });
  const int result = RunOptions(kOptionsSystem, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniSusp"));
    EXPECT_TRUE(session.IsEnabled(kCtlSuspNew));
    EXPECT_FALSE(session.IsEnabled(kCtlSuspEdit));
    EXPECT_FALSE(session.IsEnabled(kCtlSuspDelete));
    // Checked before the click, so the flag found afterwards is known to come from New and not
    // from showing the page.
    EXPECT_FALSE(session.Page("IniSusp")->IsModified());
    EXPECT_TRUE(session.ClickButton(kCtlSuspNew));
    EXPECT_TRUE(session.IsEnabled(kCtlSuspEdit));
    EXPECT_TRUE(session.IsEnabled(kCtlSuspDelete));
    EXPECT_TRUE(session.Page("IniSusp")->IsModified());
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  ExpectIniMatchesGolden("system_susp_new.ref");
}

// ---- Exclude buttons ----

TEST_F(SystemPagesTest, EachFormatExcludeButtonOpensTheFourTabSheetAlsoWhileItsBoxIsClear) {
  // The four keys of a case are not listed; they are built from the prefix by adding IP, Host,
  // FromAddress and ToAddress.
  struct Case {
    int32_t box;
    int32_t button;
    const char* prefix;
  };

  const Case cases[] = {
      {kCtlFormInRemoveHtml, kCtlFormInRemoveHtmlExclude, "InboundExclBlockRemoveHTML"},
      {kCtlFormInRemoveTnef, kCtlFormInRemoveTnefExclude, "InboundExclBlockRemoveTNEF"},
      {kCtlFormInRemoveDkim, kCtlFormInRemoveDkimExclude, "InboundExclBlockRemoveDKIM"},
      {kCtlFormInAssembleAll, kCtlFormInAssembleAllExclude, "InboundExclBlockAssembleAll"},
      {kCtlFormInRemoveOwaSubject, kCtlFormInRemoveOwaSubjectExclude,
       "InboundExclBlockRemoveOWASubj"},
      {kCtlFormOutRemoveHtml, kCtlFormOutRemoveHtmlExclude, "OutboundExclBlockRemoveHTML"},
      {kCtlFormOutRemoveTnef, kCtlFormOutRemoveTnefExclude, "OutboundExclBlockRemoveTNEF"},
      {kCtlFormOutAssembleAll, kCtlFormOutAssembleAllExclude, "OutboundExclBlockAssembleAll"},
  };
  LoadIni(kSystemFixture);
  // Lives outside the session because the recorder fills it each time a click opens an exclusion
  // sheet, and the checks in the loop read it right after the click.
  OpenedExclusionSheet opened;
  RecordExclusionSheets(opened);
  (void)RunOptions(kOptionsSystem, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniForm"));
    ConfigPage* page = session.Page("IniForm");
    ASSERT_NE(page, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.prefix);
      EXPECT_TRUE(session.SetCheck(c.box, false));
      // Clearing the box has just marked the page, so the flag is reset before the button is
      // clicked; otherwise the check after the click would always fail.
      page->SetModified(false);
      // Emptied before each click. A button that opens nothing then leaves no keys and fails,
      // instead of passing on what the button before it left behind. Assigning to the same object
      // keeps the recorder's target valid.
      opened = OpenedExclusionSheet{};
      EXPECT_TRUE(session.IsEnabled(c.button));
      EXPECT_TRUE(session.ClickButton(c.button));
      EXPECT_FALSE(page->IsModified()) << "the exclusion sheet does not mark the page";
      const std::string prefix = c.prefix;
      EXPECT_EQ(opened.keys, (Lines{prefix + "IP", prefix + "Host", prefix + "FromAddress",
                                    prefix + "ToAddress"}));
      // The exclusion sheet must belong to the options sheet itself, the top-level window around
      // the page, and not to the page or to some other window.
      EXPECT_EQ(opened.parent, wxGetTopLevelParent(page));
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(IniBytes(), FixtureBytes(kSystemFixture));
}

// ---- Texts and screenshots ----

TEST_F(SystemPagesTest, GermanTabs) {
  LoadIni(kSystemFixture);
  SetCurrentLanguage(kLanguageGerman);
  HarnessApp().ForceEnglish = 0;
  // The tab texts are copied out while the sheet exists, as the book control belongs to it, and
  // are compared after it has closed.
  Lines tabs;
  (void)RunOptions(kOptionsSystem, [&](SheetSession& session) {
    wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
    for (const char* name : {"IniForm", "IniFla", "IniSusp", "IniBCC", "IniTLS"}) {
      tabs.push_back(book->GetPageText(static_cast<size_t>(session.PageIndex(name))).utf8_string());
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(tabs, (Lines{"Format", "Kennzeichen", "Verdächtig", "BCC", "TLS/SSL"}));
}

TEST_F(SystemPagesTest, ScreenshotsOfTheSystemPagesInEnglishAndGerman) {
  // Loaded only so that the certificate folders and the data object can be made. The context is
  // then dropped again, while the folders and the object stay, so that the TLS page has names to
  // list in the pictures.
  LoadIni(kSystemFixture);
  MakeCertificateFolders();
  DeleteAppContext();
  ScreenshotEveryPage(kOptionsSystem, kSystemFixture);
}

} // namespace
} // namespace brask
