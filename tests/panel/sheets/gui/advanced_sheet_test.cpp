// The Advanced Configuration sheet on real windows, opened through its runner: the caption, tab
// order and tab captions in two languages, a golden brask.ini per page after every control was
// changed, Cancel, the first tab alone, the unchanged pass, the load rules as the fields show
// them, the official-address list rule, refused input, the ESMTP governing boxes, the Mark
// Subject enabling by the stored general mark, Help on the IP Address tab only, and screenshots.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "panel/resources/conf_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/advanced_pages.h"
#include "panel/sheets/advanced_sheet.h"
#include "panel/sheets/advanced_texts.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// The expectation of an unchanged visit compares with this file byte for byte, so it has to be
// kept in the form in which brask.ini is written.
constexpr const char* kAdvancedFixture = "advanced.ini";
// A plain address without a prefix; the white list has its own message, which ends in /nn.
constexpr const char* kInvalidIp = "Please enter a valid IP address!\nFormat is xxx.xxx.xxx.xxx";
// The closing line break is part of the logged text, so the comparison also shows that the address
// was opened once.
constexpr const char* kIpHelp = "https://www.example.com/doc/brask_admin_options.htm#IPAddress\n";

// The tabs in the order of the sheet.
const char* const kAdvancedTabs[] = {"ConfMS1",   "ConfMS2",  "ConfMS3", "ConfIP",
                                     "ConfDSN",   "ConfDNS",  "ConfThr", "ConfAdm",
                                     "ConfESMTP", "ConfSMTP", "ConfAWL", "ConfAdv"};

// The controls of the second Mark Subject page, left column then right column.
const int32_t kReasonIds[] = {
    kCtlMarkAtt,     kCtlMarkExpl,  kCtlMarkSubj, kCtlMarkText,  kCtlMarkHTML,   kCtlMarkHdr,
    kCtlMarkIPH,     kCtlMarkToAdr, kCtlMarkNoTo, kCtlMarkNoMx,  kCtlMarkNoFrom, kCtlMarkFromUs,
    kCtlMarkAbs,     kCtlMarkCTY,   kCtlMarkSLS,  kCtlMarkBayes, kCtlMarkHeur,   kCtlMarkPhi,
    kCtlMarkSPF,     kCtlMarkSURBL, kCtlMarkEMP,  kCtlMarkDSN,   kCtlMarkBCKS,   kCtlMarkCCS,
    kCtlMarkCharSet, kCtlMarkABIP,  kCtlMarkSEBA, kCtlMarkUDM};

// The boxes enabled and disabled by kCtlInboundEsmtp. The governing box itself is not listed,
// since it stays usable.
const int32_t kInboundGoverned[] = {kCtlInboundEsmtpDsn,      kCtlInboundEsmtpPipelining,
                                    kCtlInboundEsmtpChunking, kCtlInboundEsmtpSize,
                                    kCtlInboundEsmtp8BitMime, kCtlInboundEsmtpNtlm,
                                    kCtlInboundEsmtpXbdata,   kCtlInboundEsmtpPriority};

// The tests load an ini text, run their steps on the open sheet through one of the helpers, and
// judge by the messages and the bytes of the file afterwards. The steps have to close the sheet
// themselves, because the runner returns only then.
class AdvancedSheetTest : public SheetGuiTest {
protected:
  int RunAdvanced(const std::function<void(SheetSession&)>& steps) {
    return RunSheet([] { return RunAdvancedConfigurationSheet(nullptr); }, steps);
  }

  // Opens the sheet on the ini text, shows the tab, runs check on it and cancels.
  void LookAt(const std::string& ini, const char* tab,
              const std::function<void(SheetSession&)>& check) {
    // Loaded before the opening, since the pages take their values from the loaded configuration.
    LoadIniText(ini);
    const int result = RunAdvanced([&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(tab));
      check(session);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    // A different result would mean that the sheet was not left through Cancel, and the check
    // might then have run on a page that was later written.
    EXPECT_EQ(result, kAdvancedResultCancel);
  }

  // Opens the sheet on the ini text, applies the changes on the tab and presses OK: the
  // messages shown (the sheet stays open after a refusal and is cancelled then).
  Lines ChangeAndOk(const std::string& ini, const char* tab,
                    const std::vector<ControlChange>& changes) {
    LoadIniText(ini);
    (void)RunAdvanced([&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(tab));
      for (const ControlChange& change : changes) {
        // The control id is printed on a failure, as the list of changes can be long.
        EXPECT_TRUE(ApplyChange(session, change)) << change.controlId;
      }
      EXPECT_TRUE(session.Press(wxID_OK));
      // After an accepted OK the sheet is no longer shown, and there is nothing left to cancel.
      if (session.Dialog().IsShown()) {
        EXPECT_TRUE(session.Press(wxID_CANCEL));
      }
    });
    // Read after the run, so messages that came up while the sheet was closing are included.
    return MessageTexts();
  }
};

// Checks the captions and the order separately: the captions as texts of the book control, the
// order through the page names, which do not depend on the language.
TEST_F(AdvancedSheetTest, CaptionTabsInOrderWithTheirTemplateCaptions) {
  struct Case {
    const char* label;
    uint32_t language;
    const char* caption;
    Lines tabs;
  };

  // The German list keeps some English captions, "Mark Subject - 3" among them, so equal texts in
  // both lists are expected there.
  const Case cases[] = {
      {"English",
       kLanguageEnglish,
       "Configuration",
       {"Mark Subject - 1", "Mark Subject - 2", "Mark Subject - 3", "IP Address", "DSN", "DNS",
        "Threads", "Admin", "ESMTP", "SMTP", "White List", "Advanced"}},
      {"German",
       kLanguageGerman,
       "Konfiguration",
       {"Markiere Betreff - 1", "Markiere Betreff - 2", "Mark Subject - 3", "IP-Adresse", "DSN",
        "DNS", "Threads", "Admin", "ESMTP", "SMTP", "Whitelist", "Erweitert"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(kAdvancedFixture);
    SetCurrentLanguage(c.language);
    // Set together with the language, as the two must agree: 1 with English and 0 with German.
    HarnessApp().ForceEnglish = c.language == kLanguageEnglish ? 1 : 0;
    const int result = RunAdvanced([&](SheetSession& session) {
      EXPECT_EQ(Utf8(session.Dialog().GetTitle()), c.caption);
      // The runner has to build its own kind of sheet, not merely a property sheet with the right
      // tabs.
      EXPECT_NE(dynamic_cast<Cwm_ConfPropSheet*>(&session.Sheet()), nullptr);
      EXPECT_EQ(session.ActivePage(), "ConfMS1");
      Lines tabs;
      wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
      for (size_t i = 0; i < book->GetPageCount(); ++i) {
        tabs.push_back(Utf8(book->GetPageText(i)));
      }
      EXPECT_EQ(tabs, c.tabs);
      // Position 0 is ConfMS1 and position 11 is ConfAdv; the name is printed because an index
      // alone says little.
      for (int index = 0; index < static_cast<int>(std::size(kAdvancedTabs)); ++index) {
        EXPECT_EQ(session.PageIndex(kAdvancedTabs[index]), index) << kAdvancedTabs[index];
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kAdvancedResultCancel);
    // Drops the context of this language before the next case loads the configuration again.
    DeleteAppContext();
  }
  // The language and the flag outlast the test, so both go back to English for the tests that
  // follow.
  SetCurrentLanguage(kLanguageEnglish);
  HarnessApp().ForceEnglish = 1;
}

// Every control of each page changed, OK: brask.ini against the page's golden file. The first
// tab is shown at the opening, so its keys are written too (unchanged).
TEST_F(AdvancedSheetTest, EveryControlOfEachPageWrittenToItsKey) {
  // The second Mark Subject page has too many fields to write out, so its changes are built from
  // kReasonIds.
  std::vector<ControlChange> reasons;
  for (const int32_t id : kReasonIds) {
    // Each field gets a text made of its own id, so two keys exchanged by mistake show up as a
    // difference from the golden file.
    reasons.push_back(Text(id, ("[r" + std::to_string(id) + "]").c_str()));
  }
  // Replaces the last entry, which belongs to kCtlMarkUDM because that id ends kReasonIds. An id
  // added behind it would break this pairing.
  reasons.back() = Text(kCtlMarkUDM, "  [udm two]  "); // leading spaces stay, trailing go

  struct Case {
    const char* label;
    const char* tab;
    std::vector<ControlChange> changes;
    const char* golden;
  };

  // Some fields are emptied and ports or thread counts set to 0, so the golden files also cover
  // how such values are stored.
  const Case cases[] = {
      {"Mark Subject - 1",
       "ConfMS1",
       {Text(kCtlMarkGeneral, "[SPAM]  "), Check(kCtlMarkSubjRight, true),
        Text(kCtlMarkRemoveHTML, "  [h]  "), Text(kCtlMarkDecodeHTML, ""),
        Text(kCtlMarkRemoveTNEF, "[t]"), Text(kCtlMarkRemoveSMIME, "[s]")},
       "advanced_ms1.ref"},
      {"Mark Subject - 2", "ConfMS2", reasons, "advanced_ms2.ref"},
      {"Mark Subject - 3",
       "ConfMS3",
       {Text(kCtlMarkSMIME, "[x]  "), Text(kCtlMarkDKIM, "")},
       "advanced_ms3.ref"},
      {"IP Address",
       "ConfIP",
       {Text(kCtlOfficialAddress, "10.0.0.1"), Text(kCtlMainMachineName, "relay.example.com  "),
        Text(kCtlBindAddress, ""), Text(kCtlInboundPort, "0"), Text(kCtlOutboundPort, "465")},
       "advanced_ip.ref"},
      {"DSN",
       "ConfDSN",
       {Text(kCtlDsnFrom, ""), Select(kCtlDsnFormat, 0), Select(kCtlDsnReturnContent, 1)},
       "advanced_dsn.ref"},
      {"DNS",
       "ConfDNS",
       {Select(kCtlDnsUseUdp, 1), Select(kCtlDnsUseSystemResolver, 0)},
       "advanced_dns.ref"},
      {"Threads",
       "ConfThr",
       {Text(kCtlInboundMaxThreads, "8"), Check(kCtlInboundThreadBayes, true),
        Check(kCtlThreadWatermark, false), Text(kCtlOutboundMaxThreads, "0"),
        Check(kCtlOutboundThreadBayes, true)},
       "advanced_thr.ref"},
      {"ESMTP",
       "ConfESMTP",
       {Check(kCtlInboundEsmtpDsn, false), Check(kCtlInboundEsmtpPipelining, false),
        Check(kCtlInboundEsmtpChunking, true), Check(kCtlInboundEsmtpSize, false),
        Check(kCtlInboundEsmtp8BitMime, false), Check(kCtlInboundEsmtpNtlm, false),
        Check(kCtlInboundEsmtpXbdata, false), Check(kCtlInboundEsmtpPriority, false),
        Check(kCtlOutboundEsmtp, true), Check(kCtlOutboundEsmtpDsn, false),
        Check(kCtlOutboundEsmtpPipelining, false), Check(kCtlOutboundEsmtpChunking, false),
        Check(kCtlOutboundEsmtpSize, true), Check(kCtlOutboundEsmtpNtlm, false),
        Check(kCtlOutboundEsmtpXbdata, true), Check(kCtlOutboundEsmtpPriority, false)},
       "advanced_esmtp.ref"},
      {"SMTP",
       "ConfSMTP",
       {Check(kCtlExchHonorPermanentError, true), Check(kCtlExch4xxIsPermanentError, false),
        Check(kCtlExchDataTimeoutIsPermanentError, false), Check(kCtlIgnoreMailFromError, true),
        Check(kCtlIgnoreSlsBlockingError, false), Check(kCtlSuppressReceivedLine, true),
        Check(kCtlReceivedLineFor, false), Check(kCtlSizeLimitInSession, true)},
       "advanced_smtp.ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from the fixture again, so its golden file holds the changes of one page
    // only.
    EXPECT_EQ(ChangeAndOk(FixtureBytes(kAdvancedFixture), c.tab, c.changes), Lines{});
    ExpectIniMatchesGolden(c.golden);
  }
}

TEST_F(AdvancedSheetTest, CancelWritesNothingAndTheFirstTabAloneWritesOnlyItsKeys) {
  // Unusual but readable forms, so that a key written back shows in the file.
  const std::string raw = "InboundMarkSubjRight=no\nInboundRemoveHTMLMarkSubj= [h] \n"
                          "DNSUseUDP=no\nDSNFormat=07\nInboundESMTPNTLM=yes\n"
                          "SMTPInboundPort=0025\nSuppRecvLn=1\n";
  // The raw text uses "no", "07", "0025" and bare line feeds. Any rewriting would put these into
  // the regular form, so equal bytes prove that Cancel wrote nothing.
  LoadIniText(raw);
  int result = RunAdvanced([&](SheetSession& session) {
    // Showing a page fills it and makes it a candidate for writing, so all tabs are shown before
    // Cancel is pressed.
    for (const char* tab : kAdvancedTabs) {
      EXPECT_TRUE(session.SelectPage(tab));
    }
    EXPECT_TRUE(session.SelectPage("ConfMS1"));
    // Leaves a real change pending, since a Cancel without one would prove little.
    EXPECT_TRUE(session.SetText(kCtlMarkRemoveTNEF, "[changed]"));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kAdvancedResultCancel);
  EXPECT_EQ(IniBytes(), raw);

  // OK with only the first tab shown: the keys of the other pages are changed in the store while
  // the sheet runs; a page that wrote its keys would put back the values it was filled with.
  LoadIni(kAdvancedFixture);
  result = RunAdvanced([&](SheetSession& session) {
    // The pages and the test share this store. It is changed after the first page was filled but
    // before the others are, as they have not been shown yet.
    ConfigStore& store = *GetAppContext()->GetConfig();
    EXPECT_TRUE(store.SetByName(keyname::InboundBlockAttMarkSubj, SharedString("[store]")));
    EXPECT_TRUE(store.SetByName(keyname::InboundBlockDKIMMarkSubj, SharedString("[store]")));
    EXPECT_TRUE(store.SetIntByName(keyname::SMTPInboundPort, 2526));
    EXPECT_TRUE(store.SetIntByName(keyname::DSNFormat, 0));
    EXPECT_TRUE(store.SetBoolByName(keyname::DNSUseGetHostByName, 0));
    EXPECT_TRUE(store.SetIntByName(keyname::InboundQueueMaxThread, 41));
    EXPECT_TRUE(store.SetBoolByName(keyname::InboundESMTPNTLM, 0));
    EXPECT_TRUE(store.SetBoolByName(keyname::SuppRecvLnFor, 0));
    // No tab is selected first: ConfMS1 is the active one when the sheet opens.
    EXPECT_TRUE(session.SetText(kCtlMarkRemoveHTML, "[h]"));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kAdvancedResultOk);
  // The golden file has to show both the mark typed on the first tab and the values set directly
  // in the store.
  ExpectIniMatchesGolden("advanced_first_tab.ref");
}

// A visited page writes its keys on OK even if nothing was edited. Loading and writing must
// therefore be exact opposites for each field on all twelve tabs, or the file comes back
// different.
TEST_F(AdvancedSheetTest, VisitingEveryTabUnchangedGivesTheFileBack) {
  LoadIni(kAdvancedFixture);
  const int result = RunAdvanced([&](SheetSession& session) {
    for (const char* tab : kAdvancedTabs) {
      EXPECT_TRUE(session.SelectPage(tab));
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kAdvancedResultOk);
  // Compared as bytes, so a change in the order of the lines or in the line ends counts as well.
  EXPECT_EQ(IniBytes(), FixtureBytes(kAdvancedFixture)) << "an unchanged visit changed brask.ini";
  EXPECT_EQ(MessageTexts(), Lines{});
}

TEST_F(AdvancedSheetTest, FieldsShowTheRunnersLoadRules) {
  // One structure serves two kinds of control: wantText is read for edits only and wantItem for
  // drop-down lists only, so the other one is just filled with a neutral value.
  struct Case {
    const char* label;
    std::string ini;
    const char* tab;
    int32_t control;
    std::string wantText; // for an edit
    int wantItem;         // for a drop-down list (-1: none selected)
  };

  // On the DNS page yes is item 1 and no is item 0. A DSN format is used directly as the item
  // index, so 0 selects the first item and 7 selects none of the three.
  const Case cases[] = {
      {"two NAT entries show the first",
       "SMTPNATWanIPAddress=192.0.2.10\n"
       "SMTPNATWanIPAddress=192.0.2.11\n",
       "ConfIP", kCtlOfficialAddress, "192.0.2.10", 0},
      {"no NAT entry shows empty", "", "ConfIP", kCtlOfficialAddress, "", 0},
      {"bind address as stored", "SMTPIPAddress=192.0.2.1\n", "ConfIP", kCtlBindAddress,
       "192.0.2.1", 0},
      {"host name as stored", "SMTPMainMachineName=mx.example.com\n", "ConfIP", kCtlMainMachineName,
       "mx.example.com", 0},
      {"DNS over UDP yes selects item 1", "DNSUseUDP=True\n", "ConfDNS", kCtlDnsUseUdp, "", 1},
      {"DNS over UDP no selects item 0", "DNSUseUDP=False\n", "ConfDNS", kCtlDnsUseUdp, "", 0},
      {"system resolver yes selects item 1", "DNSUseGetHostByName=True\n", "ConfDNS",
       kCtlDnsUseSystemResolver, "", 1},
      {"DSN format is its index", "DSNFormat=0\n", "ConfDSN", kCtlDsnFormat, "", 0},
      {"DSN format outside the items selects none", "DSNFormat=7\n", "ConfDSN", kCtlDsnFormat, "",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LookAt(c.ini, c.tab, [&](SheetSession& session) {
      // The type of the control decides which of the two expectations applies.
      if (dynamic_cast<wxChoice*>(session.Control(c.control)) != nullptr) {
        EXPECT_EQ(session.Selection(c.control), c.wantItem);
        auto* choice = dynamic_cast<wxChoice*>(session.Control(c.control));
        // The DNS lists offer two items and the DSN format three. The std::string makes this a
        // comparison of the text and not of two pointers.
        EXPECT_EQ(choice->GetCount(), c.tab == std::string("ConfDNS") ? 2U : 3U);
      } else {
        EXPECT_EQ(session.FieldText(c.control), c.wantText);
      }
    });
  }
}

// A stored DSN value outside the three items selects none and is written back unchanged (never
// -1); a choice made replaces it.
TEST_F(AdvancedSheetTest, DsnValuesOutsideTheItemsAreWrittenBackUnchanged) {
  struct Case {
    const char* label;
    std::vector<ControlChange> changes;
    std::string wantIni;
  };

  // With nothing selected the list reports -1, so writing the selection blindly would replace 7 by
  // -1. Choosing item 1 replaces the format alone, while the 5 of the other list stays.
  const Case cases[] = {
      {"untouched", {}, Crlf({"DSNReturnContent=5", "DSNFormat=7"})},
      {"format chosen", {Select(kCtlDsnFormat, 1)}, Crlf({"DSNReturnContent=5", "DSNFormat=1"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The line ends are CRLF already, so the untouched case expects exactly the bytes that were
    // loaded.
    EXPECT_EQ(ChangeAndOk("DSNReturnContent=5\r\nDSNFormat=7\r\n", "ConfDSN", c.changes), Lines{});
    EXPECT_EQ(IniBytes(), c.wantIni);
  }
}

// The field shows one entry of a key that may occur several times. Typing replaces that first
// entry, blanking removes it, and the entries behind it have to survive both.
TEST_F(AdvancedSheetTest, OfficialAddressEditsOnlyTheFirstListEntry) {
  struct Case {
    const char* label;
    std::string ini;
    const char* typed;
    std::string wantIni;
  };

  const Case cases[] = {
      {"blank keeps the former second entry alone",
       "SMTPNATWanIPAddress=192.0.2.10\nSMTPNATWanIPAddress=192.0.2.11\n", "",
       Crlf({"SMTPNATWanIPAddress=192.0.2.11"})},
      {"typed on an empty list stores one entry", "", "10.0.0.1",
       Crlf({"SMTPNATWanIPAddress=10.0.0.1"})},
      {"typed replaces the first of two",
       "SMTPNATWanIPAddress=192.0.2.10\nSMTPNATWanIPAddress=192.0.2.11\n", "198.51.100.1",
       Crlf({"SMTPNATWanIPAddress=198.51.100.1", "SMTPNATWanIPAddress=192.0.2.11"})},
      {"blank on an empty list stores nothing", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A blank official address is accepted without a message.
    EXPECT_EQ(ChangeAndOk(c.ini, "ConfIP", {Text(kCtlOfficialAddress, c.typed)}), Lines{});
    EXPECT_EQ(IniBytes(), c.wantIni);
  }
  // The next opening shows the entry that moved up.
  LoadIniText("SMTPNATWanIPAddress=192.0.2.10\nSMTPNATWanIPAddress=192.0.2.11\n");
  (void)ChangeAndOk(IniBytes(), "ConfIP", {Text(kCtlOfficialAddress, "")});
  // Opens the sheet on the bytes the previous run wrote, so this checks the saved list and not
  // what remained in memory.
  LookAt(IniBytes(), "ConfIP", [&](SheetSession& session) {
    EXPECT_EQ(session.FieldText(kCtlOfficialAddress), "192.0.2.11");
  });
}

TEST_F(AdvancedSheetTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  // One change per case, so the message and the focus can be put down to a single field.
  struct Case {
    const char* label;
    const char* tab;
    ControlChange change;
    // Besides null there is the empty text: exactly one message is expected then, but its wording
    // is not compared.
    const char* wantMessage; // null: accepted
    int32_t wantFocus;
  };

  const Case cases[] = {
      {"official address of three groups", "ConfIP", Text(kCtlOfficialAddress, "1.2.3"), kInvalidIp,
       kCtlOfficialAddress},
      {"official address with a group above 255", "ConfIP", Text(kCtlOfficialAddress, "10.0.0.256"),
       kInvalidIp, kCtlOfficialAddress},
      {"bind address of three groups", "ConfIP", Text(kCtlBindAddress, "1.2.3"), kInvalidIp,
       kCtlBindAddress},
      {"bind address with letters", "ConfIP", Text(kCtlBindAddress, "a.b.c.d"), kInvalidIp,
       kCtlBindAddress},
      {"bind address empty", "ConfIP", Text(kCtlBindAddress, ""), nullptr, 0},
      {"port of letters", "ConfIP", Text(kCtlInboundPort, "abc"), kNotUnsigned, kCtlInboundPort},
      {"negative port", "ConfIP", Text(kCtlOutboundPort, "-1"), kNotUnsigned, kCtlOutboundPort},
      {"port 0", "ConfIP", Text(kCtlOutboundPort, "0"), nullptr, 0},
      {"thread count of letters", "ConfThr", Text(kCtlOutboundMaxThreads, "many"), kNotUnsigned,
       kCtlOutboundMaxThreads},
      {"DSN sender without domain", "ConfDSN", Text(kCtlDsnFrom, "mailer"), kInvalidSmtp,
       kCtlDsnFrom},
      {"DSN sender empty", "ConfDSN", Text(kCtlDsnFrom, ""), nullptr, 0},
      {"a mark with a semicolon", "ConfMS1", Text(kCtlMarkRemoveHTML, "[a;b]"), "",
       kCtlMarkRemoveHTML},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Loaded again for each case, as an accepted one writes to the file.
    LoadIni(kAdvancedFixture);
    int32_t focused = 0;
    (void)RunAdvanced([&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.tab));
      EXPECT_TRUE(ApplyChange(session, c.change));
      EXPECT_TRUE(session.Press(wxID_OK));
      if (session.Dialog().IsShown()) {
        // The focus must be taken while the refused sheet is still open; -1 stands for no focused
        // window.
        wxWindow* focus = wxWindow::FindFocus();
        focused = focus == nullptr ? -1 : focus->GetId();
        // The page with the bad field has to stay in front, or its focus would be of no use to the
        // user.
        EXPECT_EQ(session.ActivePage(), c.tab);
        EXPECT_TRUE(session.Press(wxID_CANCEL));
      }
    });
    if (c.wantMessage == nullptr) {
      // Only the absence of a message matters for accepted input; the stored values are covered by
      // the golden files.
      EXPECT_EQ(MessageTexts(), Lines{});
      continue;
    }
    // Has to be an ASSERT: the next lines read element 0, which does not exist if no message was
    // shown.
    ASSERT_EQ(MessageTexts().size(), 1U);
    if (*c.wantMessage != '\0') {
      EXPECT_EQ(MessageTexts()[0], c.wantMessage);
    }
    // The field named in the case must have the focus, so that the user can correct it directly.
    EXPECT_EQ(focused, c.wantFocus);
    EXPECT_EQ(IniBytes(), FixtureBytes(kAdvancedFixture)) << "a refused page wrote";
  }
}

// Disabled boxes are not skipped when the page is written. Their ticks have to remain and reach
// the file, so that switching ESMTP on again finds the former choice.
TEST_F(AdvancedSheetTest, ClearingEnableEsmtpDisablesTheInboundBoxesAndStillWritesThem) {
  LoadIni(kAdvancedFixture);
  const int result = RunAdvanced([&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("ConfESMTP"));
    ConfigPage* page = session.Page("ConfESMTP");
    // Stops these steps before page is dereferenced below.
    ASSERT_NE(page, nullptr);
    for (const int32_t id : kInboundGoverned) {
      EXPECT_TRUE(session.IsEnabled(id)) << id;
    }
    // The outbound side is off in the fixture: its boxes are disabled, keeping their states.
    EXPECT_FALSE(session.IsEnabled(kCtlOutboundEsmtpDsn));
    // Being disabled must not untick a box; this one is ticked while its governing box is off.
    EXPECT_TRUE(session.IsChecked(kCtlOutboundEsmtpDsn));
    // Checked before the first click: setting the enabling when the page is filled is no change by
    // the user.
    EXPECT_FALSE(page->IsModified());
    EXPECT_TRUE(session.SetCheck(kCtlInboundEsmtp, false));
    for (const int32_t id : kInboundGoverned) {
      EXPECT_FALSE(session.IsEnabled(id)) << id;
    }
    EXPECT_TRUE(page->IsModified());
    // A box governed by the one just cleared keeps its tick, which is the state written on OK.
    EXPECT_TRUE(session.IsChecked(kCtlInboundEsmtpNtlm));
    // The opposite direction on the other side: ticking the governing box enables its boxes at
    // once.
    EXPECT_TRUE(session.SetCheck(kCtlOutboundEsmtp, true));
    EXPECT_TRUE(session.IsEnabled(kCtlOutboundEsmtpDsn));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kAdvancedResultOk);
  // The golden file holds the cleared inbound switch together with the kept values of its boxes.
  ExpectIniMatchesGolden("advanced_esmtp_off.ref");
}

// The single reason texts are editable only while no general mark is stored. Both reason pages
// take the decision from the store, and a mark of nothing but spaces counts as none.
TEST_F(AdvancedSheetTest, StoredGeneralMarkDecidesTheEnablingOfTheReasonPages) {
  struct Case {
    const char* label;
    const char* general; // the stored value (set in the store: the file's reader trims lines)
    bool wantEnabled;
    // Empty where no InboundMarkGeneral line may be in the file, as an empty value leaves none.
    const char* wantGeneralLine;
  };

  const Case cases[] = {
      {"not blank", "[SPAM]", false, "InboundMarkGeneral=[SPAM]\r\n"},
      {"three spaces count as blank and are stored empty", "   ", true, ""},
      {"empty", "", true, ""},
  };
  // One text for each of the two reason pages, to show that both are written back.
  const std::string reasons =
      Crlf({"InboundBlockAttMarkSubj=[ATT]", "InboundBlockDKIMMarkSubj=[D]"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(reasons);
    ASSERT_TRUE(GetAppContext()->GetConfig()->SetByName(keyname::InboundMarkGeneral,
                                                        SharedString(c.general)));
    const int result = RunAdvanced([&](SheetSession& session) {
      // The three spaces are shown as stored; they become empty only when the page is written.
      EXPECT_EQ(session.FieldText(kCtlMarkGeneral), c.general);
      EXPECT_TRUE(session.SelectPage("ConfMS2"));
      // All controls of the page follow the same rule, so a single one left out would be noticed
      // here.
      for (const int32_t id : kReasonIds) {
        EXPECT_EQ(session.IsEnabled(id), c.wantEnabled) << id;
      }
      // The text is shown in the disabled state too, so the user still sees what is stored.
      EXPECT_EQ(session.FieldText(kCtlMarkAtt), "[ATT]");
      EXPECT_TRUE(session.SelectPage("ConfMS3"));
      // The third page has to decide in the same way as the second, from the same stored value.
      EXPECT_EQ(session.IsEnabled(kCtlMarkSMIME), c.wantEnabled);
      EXPECT_EQ(session.IsEnabled(kCtlMarkDKIM), c.wantEnabled);
      EXPECT_EQ(session.FieldText(kCtlMarkDKIM), "[D]");
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kAdvancedResultOk);
    EXPECT_EQ(MessageTexts(), Lines{});
    // The reason texts go back unchanged, disabled or not.
    EXPECT_EQ(IniBytes(), reasons + c.wantGeneralLine);
  }
}

// The enabling is decided when a reason page is filled at its first showing. Hence the order of
// steps: ConfMS2 is shown before Apply and ConfMS3 for the first time after it.
TEST_F(AdvancedSheetTest, GeneralMarkTypedCountsForTheReasonPagesOnlyOnceWritten) {
  LoadIniText("");
  const int result = RunAdvanced([&](SheetSession& session) {
    // Typed on the first tab, which is already active, and not written yet.
    EXPECT_TRUE(session.SetText(kCtlMarkGeneral, "[SPAM]"));
    EXPECT_TRUE(session.SelectPage("ConfMS2"));
    EXPECT_TRUE(session.IsEnabled(kCtlMarkAtt)) << "the field alone does not count";
    // Goes back to the page with the typed mark before it is applied.
    EXPECT_TRUE(session.SelectPage("ConfMS1"));
    // Apply writes the mark to the store and leaves the sheet open, which OK would not do.
    EXPECT_TRUE(session.Press(wxID_APPLY));
    EXPECT_TRUE(session.SelectPage("ConfMS3"));
    EXPECT_FALSE(session.IsEnabled(kCtlMarkSMIME)) << "written by Apply before its first showing";
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kAdvancedResultCancel);
  // The Cancel that follows does not take back what Apply has written, so the mark is in the file
  // although the run ends as cancelled.
  EXPECT_EQ(IniBytes(), Crlf({"InboundMarkGeneral=[SPAM]"}));
}

TEST_F(AdvancedSheetTest, HelpOpensTheIpAddressTopicOnItsTabOnly) {
  LoadIni(kAdvancedFixture);
  const int result = RunAdvanced([&](SheetSession& session) {
    // Help is pressed on all twelve tabs in one run, so a page that opened a topic of its own
    // would add a line to the log.
    for (const char* tab : kAdvancedTabs) {
      EXPECT_TRUE(session.SelectPage(tab));
      EXPECT_TRUE(session.Press(wxID_HELP));
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kAdvancedResultCancel);
  // Twelve presses, one logged address: on the other eleven tabs the button must open nothing.
  EXPECT_EQ(XdgOpenLog(), kIpHelp);
}

// Checks that a picture of each tab can be made in both languages, 24 in all. The pictures are not
// compared with stored ones.
TEST_F(AdvancedSheetTest, ScreenshotsOfEveryPage) {
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    const std::string suffix = language == kLanguageEnglish ? "-english.png" : "-german.png";
    LoadIni(kAdvancedFixture);
    // Set before the sheet is opened, because the captions are made when it is built.
    SetCurrentLanguage(language);
    HarnessApp().ForceEnglish = language == kLanguageEnglish ? 1 : 0;
    const int result = RunAdvanced([&](SheetSession& session) {
      for (const char* tab : kAdvancedTabs) {
        EXPECT_TRUE(session.SelectPage(tab));
        // The file name joins tab and language, as in ConfMS1-english.png, so no picture
        // overwrites another. An empty result stands for a picture that was not made.
        EXPECT_FALSE(session.Screenshot(tab + suffix).empty());
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kAdvancedResultCancel);
    // The next language starts with a context of its own.
    DeleteAppContext();
  }
  // Puts back the settings that outlast this test, so that the order of the tests does not matter.
  SetCurrentLanguage(kLanguageEnglish);
  HarnessApp().ForceEnglish = 1;
}

} // namespace
} // namespace brask
