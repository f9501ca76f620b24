// The Exchange and Connections pages on real windows: every control written (golden files), an
// unchanged visit that gives the file back, the refusals with their messages and focus, the
// enabling rules, the stored values kept (routing outside the items, an unreadable password,
// user and password while authentication is off), the route list button over the right key,
// and the first-run wizard from a file holding port 25 and an AUTH logon to the file it writes.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/grid/route_list_dialogs.h"
#include "panel/resources/record_templates.h"
#include "panel/resources/route_list_templates.h"
#include "panel/resources/sheet_page_templates.h"
#include "panel/sheets/exchange_pages.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

constexpr const char* kExchangeFixture = "exchange.ini";
constexpr const char* kWizardFixture = "wizard_exchange.ini";
// The stored form of "Secret-Pa55" under the AUTH password key, as the fixtures hold it.
// A valid postmaster, without which no page may be left.
const std::string kPostmaster = "Postmaster=pm@example.com\r\n";
// Holds the whole line with its end, so a search for it fails if the value was changed or
// lengthened.
constexpr const char* kStoredPassword = "OutboundExchAuthPassword=230BB451132698349E4D3C3B\r\n";

// The route list runs the button called, and the page it was called from.
struct RouteCall {
  // Compared by address after the sheet has closed, so it must not be dereferenced then.
  wxWindow* parent;
  std::string key;
};

// The runner is a plain function and cannot capture a test's variables, so the calls go into this
// shared list. It outlives each test and has to be cleared between them.
std::vector<RouteCall>& RouteCalls() {
  static std::vector<RouteCall> calls;
  return calls;
}

// Stands in for the route list without opening a window, so a test of the buttons sees which page
// and key were passed and nothing is edited.
int RecordRouteList(wxWindow* parent, const char* keyName) {
  RouteCalls().push_back({parent, keyName});
  return 2;
}

class ExchangePagesTest : public SheetGuiTest {
protected:
  // The runner and the call list are global to the process. Left in place, they would keep a later
  // test from opening the real route list and add old calls to its count.
  void TearDown() override {
    SetRouteListRunner(nullptr);
    RouteCalls().clear();
    SheetGuiTest::TearDown();
  }
};

TEST_F(ExchangePagesTest, EveryControlIsWrittenToItsKey) {
  // Each row names a group, a page, the starting file, the changes in the order they are made, and
  // the golden file. The largest limit, 4294967295, is 2^32 - 1, the last value that fits; the
  // refusal test below takes the next one.
  const PageRows rows[] = {
      {"postmaster with blanks around",
       kOptionsGeneral,
       "IniStd",
       kExchangeFixture,
       {Text(kCtlStdPostmaster, "  admin@example.org   ")},
       "exchange_postmaster.ref"},
      {"every Exchange field",
       kOptionsGeneral,
       "IniStd",
       kExchangeFixture,
       {Check(kCtlStdNewVersionDsn, true), Text(kCtlStdExchHost, "exchange.example  "),
        Text(kCtlStdExchPort, "2525"), Check(kCtlStdRefuseInbound, false),
        Text(kCtlStdAuthUser, "relay-user  "), Text(kCtlStdAuthPassword, "n3w-secret  ")},
       "exchange_fields.ref"},
      {"authentication cleared: user and password still saved",
       kOptionsGeneral,
       "IniStd",
       kExchangeFixture,
       {Check(kCtlStdAuth, false)},
       "exchange_auth_off.ref"},
      {"empty password stored in its scrambled form",
       kOptionsGeneral,
       "IniStd",
       kExchangeFixture,
       {Text(kCtlStdAuthPassword, "")},
       "exchange_empty_password.ref"},
      {"the default group's Exchange page",
       0,
       "IniStd",
       kExchangeFixture,
       {Text(kCtlStdExchHost, "127.0.0.1")},
       "exchange_default_group.ref"},
      {"every Connections field",
       kOptionsGeneral,
       "IniCon",
       kExchangeFixture,
       {Select(kCtlConRouting, 0), Text(kCtlConSmartHost, "smart.example  "),
        Text(kCtlConNameServer, "192.0.2.54 "), Check(kCtlConRefuseInbound, false),
        Text(kCtlConMaxInbound, "60"), Text(kCtlConMaxRecipients, "2000"),
        Text(kCtlConMaxOutbound, "30"), Text(kCtlConMaxPerHost, "5")},
       "connections_fields.ref"},
      {"DNS routing accepts an empty smart host",
       kOptionsGeneral,
       "IniCon",
       kExchangeFixture,
       {Text(kCtlConSmartHost, ""), Select(kCtlConRouting, 1)},
       "connections_dns.ref"},
      {"limits of 0 and above 2^31",
       kOptionsGeneral,
       "IniCon",
       kExchangeFixture,
       {Text(kCtlConMaxOutbound, "0"), Text(kCtlConMaxInbound, "4294967295")},
       "connections_limits.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
  }
}

TEST_F(ExchangePagesTest, AnUnchangedVisitGivesTheFileBack) {
  // A file without a password gets the scrambled form of the empty password ("23"), as every
  // save of the Exchange page writes it; the plain form of the empty password becomes that too.
  struct Case {
    const char* label;
    std::string text;
    std::string want;
  };

  // Cases whose input has no readable password line expect this one added or put in place of the
  // plain form; the unreadable value is the exception and must stay as stored.
  const std::string emptyPassword = "OutboundExchAuthPassword=23\r\n";
  const std::string tail = "IniWizard=False\r\n";
  // The input and the wanted file are given apart because a save may add the password line.
  // Routing 3 is the first value past the three items and 4294967295 the last 32-bit one; both
  // must survive, although the choice cannot show them.
  const Case cases[] = {
      {"the fixture", FixtureBytes(kExchangeFixture), FixtureBytes(kExchangeFixture)},
      {"routing outside the items", kPostmaster + "OutboundSMTPSendTyp=3\r\n" + tail,
       kPostmaster + "OutboundSMTPSendTyp=3\r\n" + emptyPassword + tail},
      {"routing far outside the items", kPostmaster + "OutboundSMTPSendTyp=4294967295\r\n" + tail,
       kPostmaster + "OutboundSMTPSendTyp=4294967295\r\n" + emptyPassword + tail},
      {"unreadable stored password",
       kPostmaster + "OutboundExchAuth=True\r\nOutboundExchAuthPassword=99ABCDEF\r\n" + tail,
       kPostmaster + "OutboundExchAuth=True\r\nOutboundExchAuthPassword=99ABCDEF\r\n" + tail},
      {"empty password in the plain form", kPostmaster + "OutboundExchAuthPassword=10\r\n" + tail,
       kPostmaster + emptyPassword + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(c.text);
    const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      // Both pages are opened before OK, so each has loaded its values and could damage them on
      // the way back to the file.
      EXPECT_TRUE(session.SelectPage("IniCon"));
      EXPECT_TRUE(session.SelectPage("IniStd"));
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(MessageTexts(), Lines{});
    EXPECT_EQ(IniBytes(), c.want);
    // The next case loads another text, so the configuration of this one is dropped first.
    DeleteAppContext();
  }
}

TEST_F(ExchangePagesTest, StoredRoutingOutsideTheItemsSelectsNothingAndDisablesTheSmartHost) {
  // The items have the indexes 0 to 2, so a stored 7 matches none of them.
  LoadIniText(kPostmaster +
              "OutboundSMTPSendTyp=7\r\nSmartHost=relay.isp.example\r\nIniWizard=False\r\n");
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniCon"));
    auto* routing = dynamic_cast<wxChoice*>(session.Control(kCtlConRouting));
    ASSERT_NE(routing, nullptr);
    // With nothing selected the page has no routing to write, and the stored 7 must not be
    // replaced by wxNOT_FOUND or by the first item.
    EXPECT_EQ(routing->GetSelection(), wxNOT_FOUND);
    EXPECT_FALSE(session.IsEnabled(kCtlConSmartHost));
    // A real change on the same page makes the save write it, which is the moment the unknown
    // routing could be lost.
    EXPECT_TRUE(session.SetText(kCtlConMaxInbound, "80"));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  // The new limit stands ahead of the routing line and the password ahead of IniWizard, so added
  // keys are not simply put at the end of the file.
  EXPECT_EQ(IniBytes(), kPostmaster +
                            "InboundSMTPMaxConnections=80\r\nOutboundSMTPSendTyp=7\r\n"
                            "SmartHost=relay.isp.example\r\nOutboundExchAuthPassword=23\r\n"
                            "IniWizard=False\r\n");
}

TEST_F(ExchangePagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  struct Case {
    const char* label;
    const char* page;
    std::vector<ControlChange> changes;
    // An empty text means that one message must appear but its wording is not compared, as in the
    // row with the semicolon.
    const char* wantMessage;
    // The control that has the focus after the refusal, so the user lands on the field to correct.
    int32_t wantFocus;
  };

  // The fallback row sets no routing and relies on the one stored in the fixture. 4294967296 is
  // 2^32, one more than a 32-bit limit can hold, and gets the range message, whereas letters and a
  // minus sign get the one for text that is not an unsigned number.
  const Case cases[] = {
      {"postmaster of spaces",
       "IniStd",
       {Text(kCtlStdPostmaster, "   ")},
       kBlank,
       kCtlStdPostmaster},
      {"postmaster empty", "IniStd", {Text(kCtlStdPostmaster, "")}, kBlank, kCtlStdPostmaster},
      {"postmaster without a domain",
       "IniStd",
       {Text(kCtlStdPostmaster, "postmaster")},
       kInvalidSmtp,
       kCtlStdPostmaster},
      {"postmaster with a semicolon",
       "IniStd",
       {Text(kCtlStdPostmaster, "a;b@example.com")},
       "",
       kCtlStdPostmaster},
      {"Exchange host blank", "IniStd", {Text(kCtlStdExchHost, "  ")}, kBlank, kCtlStdExchHost},
      {"port of letters", "IniStd", {Text(kCtlStdExchPort, "smtp")}, kNotUnsigned, kCtlStdExchPort},
      {"negative port", "IniStd", {Text(kCtlStdExchPort, "-25")}, kNotUnsigned, kCtlStdExchPort},
      {"smart host blank with smart host routing",
       "IniCon",
       {Select(kCtlConRouting, 0), Text(kCtlConSmartHost, " ")},
       kBlank,
       kCtlConSmartHost},
      {"smart host blank with fallback routing",
       "IniCon",
       {Text(kCtlConSmartHost, "")},
       kBlank,
       kCtlConSmartHost},
      {"inbound limit of letters",
       "IniCon",
       {Text(kCtlConMaxInbound, "many")},
       kNotUnsigned,
       kCtlConMaxInbound},
      {"recipient limit negative",
       "IniCon",
       {Text(kCtlConMaxRecipients, "-1")},
       kNotUnsigned,
       kCtlConMaxRecipients},
      {"outbound limit beyond 32 bits",
       "IniCon",
       {Text(kCtlConMaxOutbound, "4294967296")},
       kUnsignedRange,
       kCtlConMaxOutbound},
      {"per-host limit of letters",
       "IniCon",
       {Text(kCtlConMaxPerHost, "ten")},
       kNotUnsigned,
       kCtlConMaxPerHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(kExchangeFixture);
    // Stays 0 if the steps never reach the focus check; -1 means that no window had the focus.
    // Neither is a wanted control, so both fail the comparison.
    int32_t focused = 0;
    (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      for (const ControlChange& change : c.changes) {
        EXPECT_TRUE(ApplyChange(session, change));
      }
      EXPECT_TRUE(session.Press(wxID_OK));
      EXPECT_TRUE(session.Dialog().IsShown()) << "the sheet stays open";
      // Asked before Cancel, while the refused sheet is still open; closing it would move the
      // focus.
      wxWindow* focus = wxWindow::FindFocus();
      focused = focus == nullptr ? -1 : focus->GetId();
      EXPECT_EQ(session.ActivePage(), c.page);
      // The refused OK leaves the sheet open, so the steps have to close it themselves or
      // RunOptions would not return.
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    // An assertion, not an expectation, because the next lines read the first message and need it
    // to exist.
    ASSERT_EQ(MessageTexts().size(), 1U);
    if (*c.wantMessage != '\0') {
      EXPECT_EQ(MessageTexts()[0], c.wantMessage);
    }
    EXPECT_EQ(focused, c.wantFocus);
    EXPECT_EQ(IniBytes(), FixtureBytes(kExchangeFixture)) << "a refused page wrote";
  }
}

TEST_F(ExchangePagesTest, AuthenticationSwitchesUserAndPasswordAtOnce) {
  LoadIni(kExchangeFixture);
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    ConfigPage* page = session.Page("IniStd");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->WizardFlag());
    EXPECT_TRUE(session.IsEnabled(kCtlStdAuth));
    EXPECT_TRUE(session.IsEnabled(kCtlStdAuthUser));
    EXPECT_TRUE(session.IsEnabled(kCtlStdAuthPassword));
    EXPECT_EQ(session.FieldText(kCtlStdAuthUser), "gateway");
    EXPECT_EQ(session.FieldText(kCtlStdAuthPassword), "Secret-Pa55");
    // The field returns its text in the clear to the program, so the masking on screen has to be
    // checked by the window style.
    EXPECT_TRUE(session.Control(kCtlStdAuthPassword)->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(session.FieldText(kCtlStdExchPort), "2526");
    // Clears the flag first, so that the IsModified check after the click can be true because of
    // the click alone.
    page->SetModified(false);
    EXPECT_TRUE(session.SetCheck(kCtlStdAuth, false));
    EXPECT_FALSE(session.IsEnabled(kCtlStdAuthUser));
    EXPECT_FALSE(session.IsEnabled(kCtlStdAuthPassword));
    EXPECT_TRUE(page->IsModified());
    // Ticking the box again brings the fields back at once, without a save or a reload in between.
    EXPECT_TRUE(session.SetCheck(kCtlStdAuth, true));
    EXPECT_TRUE(session.IsEnabled(kCtlStdAuthUser));
    EXPECT_TRUE(session.IsEnabled(kCtlStdAuthPassword));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_EQ(IniBytes(), FixtureBytes(kExchangeFixture));
}

TEST_F(ExchangePagesTest, RoutingSwitchesTheSmartHostAndTheOutboundLimitThePerHostLimit) {
  struct Case {
    const char* label;
    std::string text;
    // Whether the per-host field is enabled after loading: an outbound limit of 0 turns it off.
    bool perHostEnabled;
  };

  const Case cases[] = {
      {"outbound limit 20", FixtureBytes(kExchangeFixture), true},
      {"outbound limit 0", kPostmaster + "OutboundSMTPMaxConnections=0\r\nIniWizard=False\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(c.text);
    (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniCon"));
      ConfigPage* page = session.Page("IniCon");
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(session.IsEnabled(kCtlConMaxPerHost), c.perHostEnabled);
      auto* routing = dynamic_cast<wxChoice*>(session.Control(kCtlConRouting));
      ASSERT_NE(routing, nullptr);
      ASSERT_EQ(routing->GetCount(), 3U);
      EXPECT_EQ(routing->GetString(0).utf8_string(), "Relay all messages through the smart host");
      EXPECT_EQ(routing->GetString(1).utf8_string(),
                "Use DNS to send all messages direct to the recipients mail server");
      EXPECT_EQ(routing->GetString(2).utf8_string(),
                "Use smart host only if direct connection fails");
      // The second case stores no routing, so no particular item is demanded here, just that the
      // smart host field agrees with whatever was loaded. Items 0 and 2 use a smart host, item 1
      // does not.
      const int loaded = routing->GetSelection();
      EXPECT_EQ(session.IsEnabled(kCtlConSmartHost), loaded == 0 || loaded == 2);
      // The order turns the field off, on, keeps it on between the two items that use a smart
      // host, and turns it off again.
      for (const int index : {1, 0, 2, 1}) {
        // Reset in every turn, or the flag from the first selection would hide a later one that
        // fails to mark the page.
        page->SetModified(false);
        EXPECT_TRUE(session.SelectItem(kCtlConRouting, index));
        EXPECT_EQ(session.IsEnabled(kCtlConSmartHost), index != 1) << index;
        EXPECT_TRUE(page->IsModified());
      }
      // The per-host limit follows the loaded outbound limit, not the text typed meanwhile.
      EXPECT_TRUE(session.SetText(kCtlConMaxOutbound, c.perHostEnabled ? "0" : "5"));
      // With 20 loaded, typing 0 leaves the field enabled; with 0 loaded, typing 5 leaves it
      // disabled.
      EXPECT_EQ(session.IsEnabled(kCtlConMaxPerHost), c.perHostEnabled);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    DeleteAppContext();
  }
}

TEST_F(ExchangePagesTest, RouteButtonsOpenTheListOfTheirKeyWithoutMarkingThePage) {
  // Has to be in place before a button is clicked, or the click would open the real list.
  SetRouteListRunner(RecordRouteList);
  LoadIni(kExchangeFixture);
  // Keeps the page addresses in the order of the clicks, to be matched with the recorded parents
  // once the sheet is closed.
  std::vector<wxWindow*> pages;
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    // Both pages use the same control id for the button, so the page has to be selected first, and
    // the recorded key is what tells the two lists apart.
    for (const char* name : {"IniStd", "IniCon"}) {
      EXPECT_TRUE(session.SelectPage(name));
      ConfigPage* page = session.Page(name);
      ASSERT_NE(page, nullptr);
      pages.push_back(page);
      EXPECT_TRUE(session.ClickButton(kCtlRoutesByDomain));
      // The list edits its key by itself, so opening it leaves the page with nothing to save.
      EXPECT_FALSE(page->IsModified()) << name;
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  // Two calls must exist before they are indexed below.
  ASSERT_EQ(RouteCalls().size(), 2U);
  EXPECT_EQ(RouteCalls()[0].parent, pages[0]);
  EXPECT_EQ(RouteCalls()[0].key, "ExchStaticRoute");
  EXPECT_EQ(RouteCalls()[1].parent, pages[1]);
  EXPECT_EQ(RouteCalls()[1].key, "SMTPStaticRoute");
}

TEST_F(ExchangePagesTest, ARouteAddedThroughTheButtonStaysAfterCancel) {
  LoadIni(kExchangeFixture);
  std::string listKey;
  // The answers for the list and for the nested sheet are both registered before RunOptions, since
  // the click inside its steps opens them one within the other.
  AnswerDialogsWith([&](wxDialog& dialog) -> int {
    auto* list = dynamic_cast<Cwm_RouteListDlg*>(&dialog);
    if (list == nullptr) {
      ADD_FAILURE() << "unexpected dialog";
      return wxID_CANCEL;
    }
    // Copied into a string of the test, because the dialog is gone by the time the key is
    // compared.
    listKey = list->KeyName().CStr();
    // Queued, so the buttons are pressed once the list is running its own events and not while
    // this handler is still deciding. New runs the nested route sheet; when that has closed,
    // Cancel closes the list.
    dialog.CallAfter([&dialog] {
      EXPECT_TRUE(SendButton(&dialog, kCtlRecordNew));
      EXPECT_TRUE(SendButton(&dialog, wxID_CANCEL));
    });
    return wxID_NONE; // shown; the steps above close it
  });
  DriveNestedSheetsWith([](SheetSession& route) {
    EXPECT_TRUE(route.SetText(kCtlRouteDomain, "c.example"));
    EXPECT_TRUE(route.SetText(kCtlRouteHost, "mx.c.example"));
    EXPECT_TRUE(route.SetText(kCtlRoutePort, "2527"));
    EXPECT_TRUE(route.Press(wxID_OK));
  });
  const int result = RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniCon"));
    EXPECT_TRUE(session.ClickButton(kCtlRoutesByDomain));
    // A route was added, yet the page stays unmarked: the change belongs to the list and not to
    // the page.
    EXPECT_FALSE(session.Page("IniCon")->IsModified());
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_EQ(listKey, "SMTPStaticRoute");
  EXPECT_EQ(MessageTexts(), Lines{});
  // The sheet was cancelled, so the added route can have reached the file through the list alone.
  ExpectIniMatchesGolden("connections_route_added.ref");
}

TEST_F(ExchangePagesTest, WizardOffersPort24KeepsTypedValuesAndLeavesTheLogonAlone) {
  LoadIni(kWizardFixture);
  std::vector<std::string> shown;
  const int result = RunOptions(kOptionsWizard, [&](SheetSession& session) {
    shown.push_back(session.ActivePage());
    ConfigPage* page = session.Page("IniStd");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->WizardFlag());
    // The file holds port 25, but the wizard offers 24 in its place.
    EXPECT_EQ(session.FieldText(kCtlStdExchPort), "24");
    EXPECT_EQ(session.FieldText(kCtlStdAuthUser), "gateway");
    // The stored logon is shown but cannot be edited in the wizard, unlike on the same page in the
    // options sheet.
    for (const int32_t id : {kCtlStdAuth, kCtlStdAuthUser, kCtlStdAuthPassword}) {
      EXPECT_FALSE(session.IsEnabled(id)) << id;
    }
    // A blank postmaster keeps the wizard on the page.
    EXPECT_EQ(session.FieldText(kCtlStdPostmaster), "postmaster@example.com");
    EXPECT_TRUE(session.SetText(kCtlStdPostmaster, ""));
    EXPECT_TRUE(session.Press(kIdWizardNext));
    // The active page is noted after each press of a wizard button, so the list compared at the
    // end gives the whole path, including the Next that was refused.
    shown.push_back(session.ActivePage());
    EXPECT_TRUE(session.SetText(kCtlStdPostmaster, "postmaster@example.net  "));
    EXPECT_TRUE(session.SetText(kCtlStdExchHost, "127.0.0.1"));
    EXPECT_TRUE(session.Press(kIdWizardNext));
    shown.push_back(session.ActivePage());
    EXPECT_TRUE(session.SelectItem(kCtlConRouting, 1));
    EXPECT_TRUE(session.SetText(kCtlConNameServer, "127.0.0.1"));
    EXPECT_TRUE(session.SetText(kCtlConMaxOutbound, "12"));
    // Going back and forward again shows that typed values stay in the controls before anything is
    // saved.
    EXPECT_TRUE(session.Press(kIdWizardBack));
    shown.push_back(session.ActivePage());
    // The two trailing blanks are still there, so leaving the page does not rewrite what the field
    // shows.
    EXPECT_EQ(session.FieldText(kCtlStdPostmaster), "postmaster@example.net  ");
    EXPECT_EQ(session.FieldText(kCtlStdExchHost), "127.0.0.1");
    EXPECT_TRUE(session.Press(kIdWizardNext));
    shown.push_back(session.ActivePage());
    EXPECT_EQ(session.FieldText(kCtlConNameServer), "127.0.0.1");
    EXPECT_EQ(session.FieldText(kCtlConMaxOutbound), "12");
    // Routing 1 was selected before going back; the field still being disabled shows that
    // returning to the page did not reset the choice.
    EXPECT_FALSE(session.IsEnabled(kCtlConSmartHost));
    EXPECT_TRUE(session.Press(kIdWizardNext));
    shown.push_back(session.ActivePage());
    EXPECT_TRUE(session.Press(kIdWizardFinish));
  });
  EXPECT_EQ(result, kOptionsResultFinish);
  // In order: the first page, the refused Next, Next, Back, Next, and Next to the last page, where
  // Finish is pressed.
  EXPECT_EQ(shown, (Lines{"IniStd", "IniStd", "IniCon", "IniStd", "IniCon", "WizSpam"}));
  EXPECT_EQ(MessageTexts(), Lines{kBlank}) << "the blank postmaster, once";
  const std::string written = IniBytes();
  // The logon fields were disabled throughout, and their stored values must still be in the
  // written file, the password in the same scrambled form.
  EXPECT_NE(written.find("OutboundExchAuthUser=gateway\r\n"), std::string::npos);
  EXPECT_NE(written.find(kStoredPassword), std::string::npos);
  ExpectIniMatchesGolden("wizard_exchange.ref");
}

TEST_F(ExchangePagesTest, ScreenshotsOfTheWizardPagesInEnglishAndGerman) {
  ScreenshotEveryPage(kOptionsWizard, kWizardFixture);
}

TEST_F(ExchangePagesTest, GermanTabsAndRoutingItems) {
  LoadIni(kExchangeFixture);
  // The language is chosen before RunOptions, so the sheet is built with it in force.
  SetCurrentLanguage(kLanguageGerman);
  HarnessApp().ForceEnglish = 0;
  (void)RunOptions(kOptionsGeneral, [&](SheetSession& session) {
    wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
    EXPECT_EQ(book->GetPageText(0).utf8_string(), "Exchange");
    // The tab is found by its page name, which stays the same in both languages, and not by the
    // caption under test.
    EXPECT_EQ(book->GetPageText(static_cast<size_t>(session.PageIndex("IniCon"))).utf8_string(),
              "Verbindungen");
    EXPECT_TRUE(session.SelectPage("IniCon"));
    auto* routing = dynamic_cast<wxChoice*>(session.Control(kCtlConRouting));
    ASSERT_NE(routing, nullptr);
    // utf8_string gives UTF-8 bytes, so this literal matches only while the source file itself is
    // kept in UTF-8.
    EXPECT_EQ(routing->GetString(2).utf8_string(),
              "Smart Host nur verwenden, wenn die direkte Verbindung fehlschlägt");
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

} // namespace
} // namespace brask
