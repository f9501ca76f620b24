// The Country, Charset, IP/Host, E-mail, DSN, Auto IP and Absolute pages on real windows: every
// control written (golden files), an unchanged visit of the Blocking group that gives the file
// back, the country lines and codes, the regional charset lists, the enabling of each page, the
// Auto IP numbers, the refusals (a bad IP entry, the junk-folder action, "<-- &New" with nothing
// selected), the Exclude buttons and screenshots.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/ptr_array.h"
#include "panel/resources/blocking_page_templates.h"
#include "panel/sheets/blocking_pages.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>

#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// Drives the real options sheet one page at a time. A test loads the fixture or a short ini text,
// hands RunOptions a script that clicks and reads while the sheet is open, and afterwards compares
// the result code, the recorded messages and what was stored. Values read in a script are copied
// into locals so that they can be checked once the sheet has closed. A test that loads more than
// once drops the app context between rounds, so no setting of one round reaches the next. Dialogs
// and nested sheets are answered by handlers that have to be set before the click that opens them.
constexpr const char* kBlockingFixture = "blocking.ini";

// For what the scripts need from the native box itself: counting, clearing the selection, sending
// an event. The box belongs to the open sheet, so the reference is fetched inside the script and
// not kept beyond it.
wxListBox& ListBox(SheetSession& session, int32_t id) {
  auto* box = dynamic_cast<wxListBox*>(session.Control(id));
  EXPECT_NE(box, nullptr) << id;
  return *box;
}

// Selects the line of the all-country list box with the text as a click would.
bool SelectCountry(SheetSession& session, const std::string& line) {
  // The whole line has to match, case included: code, space, tab, space, name. A line that is not
  // there gives false, and wxNOT_FOUND is not passed on as an index.
  const int index = ListBox(session, kCtlCtyAll).FindString(wxString::FromUTF8(line), true);
  return index != wxNOT_FOUND && session.SelectItem(kCtlCtyAll, index);
}

class BlockingPagesTest : public SheetGuiTest {};

// ---- Every control to its key ----

TEST_F(BlockingPagesTest, EveryControlIsWrittenToItsKey) {
  // A row names its page besides its controls because the ids are shared: kCtlBlockSmtpLevel, for
  // one, is found on five of these pages. Every row has a golden file of its own, so a difference
  // points to one page.
  const PageRows rows[] = {
      {"every Country control",
       kOptionsBlocking,
       "IniCTY",
       kBlockingFixture,
       {Check(kCtlBlockIpHeader, false), Check(kCtlBlockSmtpLevel, true), Select(kCtlCtyAction, 8)},
       "blocking_country.ref"},
      {"every Charset control",
       kOptionsBlocking,
       "IniCharSet",
       kBlockingFixture,
       {ControlChange{kCtlCharSetAddChina, ChangeKind::Click, ""}, Select(kCtlCharSetAction, 3)},
       "blocking_charset.ref"},
      {"every IP/Host control",
       kOptionsBlocking,
       "IniIPH",
       kBlockingFixture,
       {Check(kCtlBlockIpHeader, true), Check(kCtlBlockSmtpLevel, false),
        Check(kCtlBlockConnection, true), Select(kCtlIphAction, 6)},
       "blocking_ip_host.ref"},
      {"every E-mail control",
       kOptionsBlocking,
       "IniAdr",
       kBlockingFixture,
       {Check(kCtlBlockSmtpLevel, true), Select(kCtlAdrInboundAction, 1),
        Select(kCtlAdrOutboundAction, 1)},
       "blocking_address.ref"},
      {"every DSN control",
       kOptionsBlocking,
       "IniDSN",
       kBlockingFixture,
       {Check(kCtlBlockSmtpLevel, true), Select(kCtlDsnAction, 4)},
       "blocking_dsn.ref"},
      {"every Auto IP control",
       kOptionsBlocking,
       "IniABIP",
       kBlockingFixture,
       {ControlChange{kCtlAbipThreshold, ChangeKind::Text, "7"},
        ControlChange{kCtlAbipTtl, ChangeKind::Text, "604800"},
        ControlChange{kCtlAbipMaxSlots, ChangeKind::Text, "0"}, Check(kCtlBlockSmtpLevel, true),
        Check(kCtlBlockConnection, true), Select(kCtlAbipAction, 0)},
       "blocking_auto_ip.ref"},
      {"every Absolute control",
       kOptionsBlocking,
       "IniAbs",
       kBlockingFixture,
       {Check(kCtlAbsBlock, true), Select(kCtlAbsAction, 7)},
       "blocking_absolute.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
    // Each row starts from the fixture again. With the context of the row before still in place,
    // that page's changes could turn up in the next golden file.
    DeleteAppContext();
  }
}

TEST_F(BlockingPagesTest, AnUnchangedVisitOfTheGroupGivesTheFileBack) {
  RunUnchangedPass(kOptionsBlocking, kBlockingFixture);
  // A page that refused or warned about its own stored values would leave a message here, even if
  // the file came back unchanged.
  EXPECT_EQ(MessageTexts(), Lines{});
}

// ---- Country ----

TEST_F(BlockingPagesTest, StoredCodesAreShownAsSortedLinesAndSavedInListOrderOnce) {
  // The field shown holds the lines of the page's list after loading, and saved holds the codes
  // read back from the key after OK. They are kept apart because loading and saving treat
  // duplicates differently.
  struct Case {
    const char* label;
    std::string keys;
    Lines shown;
    Lines saved;
  };

  // Loading sorts but drops nothing, while saving walks the list and writes a code once: fr, de,
  // fr is shown as de, fr, fr and saved as de, fr. The code f is not completed to fr, and xyz is
  // not thrown away; with no country for them they appear as the bare code and survive the save.
  const Case cases[] = {
      {"fr and de",
       "InboundBlockCTYCountry=fr\r\nInboundBlockCTYCountry=de\r\n",
       {"de \t Germany", "fr \t France"},
       {"de", "fr"}},
      {"a code stored twice",
       "InboundBlockCTYCountry=fr\r\nInboundBlockCTYCountry=de\r\nInboundBlockCTYCountry=fr\r\n",
       {"de \t Germany", "fr \t France", "fr \t France"},
       {"de", "fr"}},
      {"a hyphen in the name", "InboundBlockCTYCountry=gw\r\n", {"gw \t Guinea\tBissau"}, {"gw"}},
      {"a prefix and an unknown code stay as stored",
       "InboundBlockCTYCountry=f\r\nInboundBlockCTYCountry=xyz\r\n",
       {"f", "xyz"},
       {"f", "xyz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(IniWith(c.keys));
    Lines shown;
    const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniCTY"));
      shown = session.ListLines(kCtlCtyList);
      // The list of all countries has the same length whatever is stored, unknown codes included.
      // A change to the program's country table changes this number.
      EXPECT_EQ(ListBox(session, kCtlCtyAll).GetCount(), 248U);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(StoredList(keyname::InboundBlockCTYCountry), c.saved);
    DeleteAppContext();
  }
}

TEST_F(BlockingPagesTest, NewAddsOnlyCountriesNotShownYetAndMarksThePage) {
  LoadIniText(IniWith("InboundBlockCTYCountry=fr\r\n"));
  Lines afterAdd;
  Lines afterDoubleClick;
  bool modified = false;
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniCTY"));
    // France is shown already: a second line does not appear.
    EXPECT_TRUE(SelectCountry(session, "fr \t France"));
    EXPECT_TRUE(session.ClickButton(kCtlCtyNew));
    EXPECT_EQ(session.ListLines(kCtlCtyList), Lines{"fr \t France"});
    // Two lines selected at once.
    ListBox(session, kCtlCtyAll).DeselectAll();
    EXPECT_TRUE(SelectCountry(session, "at \t Austria"));
    // Austria stays selected, as the list takes several selections. That is also why the later
    // steps begin with DeselectAll: a line left selected from the step before would be added along
    // with the new one.
    EXPECT_TRUE(SelectCountry(session, "de \t Germany"));
    EXPECT_TRUE(session.ClickButton(kCtlCtyNew));
    afterAdd = session.ListLines(kCtlCtyList);
    // Read after both adds, so it shows that the two new countries mark the page and says nothing
    // about the repeated France alone.
    modified = session.Page("IniCTY")->IsModified();
    // A double click in the list of all countries does the same.
    ListBox(session, kCtlCtyAll).DeselectAll();
    EXPECT_TRUE(SelectCountry(session, "ch \t Switzerland"));
    // The event is built by hand and sent to the box. HandleWindowEvent runs the handlers before
    // it returns, so the new line can be read straight afterwards, and as a command event it also
    // travels up to the windows that contain the box.
    wxCommandEvent click(wxEVT_LISTBOX_DCLICK, kCtlCtyAll);
    click.SetEventObject(&ListBox(session, kCtlCtyAll));
    ListBox(session, kCtlCtyAll).HandleWindowEvent(click);
    afterDoubleClick = session.ListLines(kCtlCtyList);
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(afterAdd, (Lines{"at \t Austria", "de \t Germany", "fr \t France"}));
  // Switzerland lands between Austria and Germany: a new line is sorted in by its code and not put
  // at the end.
  EXPECT_EQ(afterDoubleClick,
            (Lines{"at \t Austria", "ch \t Switzerland", "de \t Germany", "fr \t France"}));
  EXPECT_TRUE(modified);
  EXPECT_EQ(StoredList(keyname::InboundBlockCTYCountry), (Lines{"at", "ch", "de", "fr"}));
}

TEST_F(BlockingPagesTest, NewWithNothingSelectedWarnsAndChangesNothing) {
  LoadIni(kBlockingFixture);
  // Starts as true, the opposite of what is expected, so that a script that never gets to the page
  // fails the check below.
  bool modified = true;
  Lines shown;
  (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniCTY"));
    // Only the selection in the list of all countries counts for this button, so it is cleared
    // explicitly and the warning does not hang on what the sheet selects when it opens.
    ListBox(session, kCtlCtyAll).DeselectAll();
    EXPECT_TRUE(session.ClickButton(kCtlCtyNew));
    shown = session.ListLines(kCtlCtyList);
    modified = session.Page("IniCTY")->IsModified();
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(MessageTexts(), Lines{"No item selected!"});
  EXPECT_EQ(shown, (Lines{"de \t Germany", "fr \t France"}));
  EXPECT_FALSE(modified);
  // Comparing bytes catches more than comparing keys: a rewritten, reordered or reformatted file
  // would fail too.
  EXPECT_EQ(IniBytes(), FixtureBytes(kBlockingFixture));
}

TEST_F(BlockingPagesTest, AnEmptyCountryListDisablesItsDependentsAndSavesAnEmptyKey) {
  LoadIni(kBlockingFixture);
  const int result = RunOptions(
      kOptionsBlocking,
      [&](SheetSession& session) {
        EXPECT_TRUE(session.SelectPage("IniCTY"));
        // These make sense only while at least one country is listed. They are checked twice, on
        // with the fixture's two countries and off once the list is empty.
        const std::initializer_list<int32_t> dependents = {
            kCtlCtyDelete, kCtlCtyExclude, kCtlBlockIpHeader, kCtlBlockSmtpLevel, kCtlCtyAction};
        ExpectControlsEnabled(session, dependents, true);
        wxListBox& box = ListBox(session, kCtlCtyList);
        // The fixture shows two lines. Both are selected, the second in addition to the first, so
        // that a single Delete empties the list.
        box.SetSelection(0);
        box.SetSelection(1);
        // Delete asks before it removes anything. The wxID_YES given to RunOptions below is the
        // answer to that question.
        EXPECT_TRUE(session.ClickButton(kCtlCtyDelete));
        EXPECT_EQ(box.GetCount(), 0U);
        ExpectControlsEnabled(session, dependents, false);
        // The New button and both lists must stay usable, or an emptied list could not be filled
        // again from this page.
        ExpectControlsEnabled(session, {kCtlCtyNew, kCtlCtyList, kCtlCtyAll}, true);
        EXPECT_TRUE(session.Page("IniCTY")->IsModified());
        EXPECT_TRUE(session.Press(wxID_OK));
      },
      wxID_YES);
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(MessageTexts(), Lines{"Delete selected items?"});
  EXPECT_EQ(StoredList(keyname::InboundBlockCTYCountry), Lines{});
  // Saving an empty list takes the key out of the file altogether; no line with an empty value
  // stays behind.
  EXPECT_EQ(IniBytes().find("InboundBlockCTYCountry"), std::string::npos);
}

// ---- Charset ----

TEST_F(BlockingPagesTest, AddCommonForKoreaAddsItsThreeCharsetsOnceAndAlwaysMarksThePage) {
  LoadIniText(IniWith(""));
  Lines first;
  Lines second;
  bool modifiedAfterSecond = false;
  bool actionBefore = true;
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniCharSet"));
    auto* page = dynamic_cast<Cwm_IniCharSetPage*>(session.Page("IniCharSet"));
    // An ASSERT inside the script leaves only the lambda. The checks after RunOptions still run.
    ASSERT_NE(page, nullptr);
    actionBefore = session.IsEnabled(kCtlCharSetAction);
    // Without any charset there is nothing to edit, delete or act on, while the buttons that can
    // fill the list and the Exclude button are available from the start.
    ExpectControlsEnabled(session, {kCtlCharSetEdit, kCtlCharSetDelete}, false);
    ExpectControlsEnabled(session,
                          {kCtlCharSetNew, kCtlCharSetAddEasternEurope, kCtlCharSetAddRussia,
                           kCtlCharSetAddChina, kCtlCharSetAddKorea, kCtlBlockExclude},
                          true);
    EXPECT_TRUE(session.ClickButton(kCtlCharSetAddKorea));
    first = Texts(page->List().Values());
    ExpectControlsEnabled(session, {kCtlCharSetEdit, kCtlCharSetDelete, kCtlCharSetAction}, true);
    // Apply saves and clears the modified flag. Only because of this can the flag read after the
    // second click be put down to that click.
    EXPECT_TRUE(session.Press(wxID_APPLY));
    EXPECT_FALSE(page->IsModified());
    EXPECT_TRUE(session.ClickButton(kCtlCharSetAddKorea));
    second = Texts(page->List().Values());
    modifiedAfterSecond = page->IsModified();
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  // Cancel ends the sheet, but what Apply wrote before it stays. That is why the three charsets
  // are expected in the store further down in spite of this result.
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_FALSE(actionBefore);
  // The first click leaves the charsets in the order in which the button adds them. After Apply
  // the same three come in sorted order, EUC-KR first, so the two expected lists differ although
  // the second click added nothing.
  EXPECT_EQ(first, (Lines{"iso-2022-kr", "EUC-KR", "ks_c_5601-1987"}));
  EXPECT_EQ(second, (Lines{"EUC-KR", "iso-2022-kr", "ks_c_5601-1987"})) << "nothing added";
  EXPECT_TRUE(modifiedAfterSecond);
  EXPECT_EQ(StoredList(keyname::InboundBlockCharSet),
            (Lines{"EUC-KR", "iso-2022-kr", "ks_c_5601-1987"}));
}

// ---- IP/Host ----

TEST_F(BlockingPagesTest, IpHostDependentsFollowEitherListAndTheConnectionBoxIsAlwaysOn) {
  // The connection key is stored as True while both lists are empty. This shows that its box does
  // not depend on them, and that saving keeps the value.
  LoadIniText(IniWith("InboundBlockIPHConnection=True\r\n"));
  AnswerDialogsWith([](wxDialog& dialog) -> int {
    auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
    if (entry == nullptr) {
      ADD_FAILURE() << "unexpected dialog";
      return wxID_CANCEL;
    }
    // Stands in for typing: the text goes straight into the dialog's value and wxID_OK accepts it.
    // Any other dialog is reported as a failure and cancelled, so the script does not get stuck in
    // it.
    entry->value = "relay.spam.example";
    return wxID_OK;
  });
  const std::initializer_list<int32_t> dependents = {kCtlBlockIpHeader, kCtlBlockSmtpLevel,
                                                     kCtlIphAction};
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniIPH"));
    ExpectControlsEnabled(session, dependents, false);
    ExpectControlsEnabled(
        session, {kCtlIphIpEdit, kCtlIphIpDelete, kCtlIphHostEdit, kCtlIphHostDelete}, false);
    ExpectControlsEnabled(
        session, {kCtlIphIpNew, kCtlIphHostNew, kCtlBlockConnection, kCtlBlockExclude}, true);
    EXPECT_TRUE(session.ClickButton(kCtlIphHostNew));
    // One host is enough to switch on the shared controls, although the IP list is still empty.
    // Edit and Delete, by contrast, follow just the list they belong to, which the next two checks
    // show.
    ExpectControlsEnabled(session, dependents, true);
    ExpectControlsEnabled(session, {kCtlIphHostEdit, kCtlIphHostDelete}, true);
    ExpectControlsEnabled(session, {kCtlIphIpEdit, kCtlIphIpDelete}, false);
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  // Exactly these two lines are expected, so saving the page may not add keys for the controls
  // that were left alone. The host is written in quotes, unlike the IP address in the next test.
  EXPECT_EQ(IniBytes(), IniWith("InboundBlockIPHHost=\"relay.spam.example\"\r\n"
                                "InboundBlockIPHConnection=True\r\n"));
}

TEST_F(BlockingPagesTest, AnIpEntryThatIsNoAddressIsRefused) {
  LoadIniText(IniWith(""));
  std::vector<std::string> offered;
  AnswerDialogsWith([&](wxDialog& dialog) -> int {
    auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
    if (entry == nullptr) {
      return wxID_CANCEL;
    }
    offered.push_back(dialog.GetTitle().utf8_string());
    // The number of dialogs seen so far decides the answer: a bad entry first, a good one from
    // then on. As a refused entry opens the dialog again, repeating the bad one would never come
    // to an end.
    if (offered.size() == 1) {
      entry->value = "not-an-address";
      return wxID_OK;
    }
    entry->value = "198.51.100.7";
    return wxID_OK;
  });
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniIPH"));
    EXPECT_TRUE(session.ClickButton(kCtlIphIpNew));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(offered, (std::vector<std::string>{"IP Address", "IP Address"}))
      << "the refused entry opens the dialog again";
  // One refusal gives one message. The second entry has to pass in silence.
  EXPECT_EQ(Messages().size(), 1U);
  EXPECT_EQ(IniBytes(), IniWith("InboundBlockIPHIP=198.51.100.7\r\n"));
}

// ---- E-mail ----

TEST_F(BlockingPagesTest, TheSmtpBoxFollowsOnlyTheInboundListsAndBothActionsStayOn) {
  // Only the outbound lists are filled, so an SMTP box that also looked at them would be on and
  // fail the first check.
  LoadIniText(IniWith("OutboundBlockFromAddress=\"a@example.com\"\r\n"
                      "OutboundBlockToAddress=\"b@example.com\"\r\n"));
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniAdr"));
    EXPECT_FALSE(session.IsEnabled(kCtlBlockSmtpLevel));
    ExpectControlsEnabled(session, {kCtlAdrInboundAction, kCtlAdrOutboundAction}, true);
    ExpectControlsEnabled(
        session, {kCtlAdrInFromEdit, kCtlAdrInFromDelete, kCtlAdrInToEdit, kCtlAdrInToDelete},
        false);
    ExpectControlsEnabled(session,
                          {kCtlAdrOutFromEdit, kCtlAdrOutFromDelete, kCtlAdrOutToEdit,
                           kCtlAdrOutToDelete, kCtlAdrInFromNew, kCtlAdrInToNew, kCtlAdrOutFromNew,
                           kCtlAdrOutToNew},
                          true);
    EXPECT_EQ(session.Control(kCtlBlockExclude), nullptr) << "no Exclude button";
    // Cast to wxItemContainer, the base that wxChoice and wxComboBox have in common, so that the
    // count does not depend on which of them the page uses.
    EXPECT_EQ(dynamic_cast<wxItemContainer*>(session.Control(kCtlAdrOutboundAction))->GetCount(),
              3U);
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);

  // Each inbound list is tried alone, with the other one empty, to show that either is enough to
  // enable the box.
  for (const char* key : {"InboundBlockFromAddress", "InboundBlockToAddress"}) {
    SCOPED_TRACE(key);
    // Dropped at the start of the round and not at its end, because the first round has to clear
    // away the context of the outbound part above.
    DeleteAppContext();
    LoadIniText(IniWith(std::string(key) + "=\"c@example.com\"\r\n"));
    bool enabled = false;
    (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniAdr"));
      enabled = session.IsEnabled(kCtlBlockSmtpLevel);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_TRUE(enabled);
  }
}

// ---- DSN ----

TEST_F(BlockingPagesTest, DsnSmtpLevelLocksTheRecipientListAndClearingBlockLocksAll) {
  LoadIni(kBlockingFixture);
  // The recipient list with its three buttons is locked and released as one block, while the other
  // controls follow only the main switch.
  const std::initializer_list<int32_t> list = {kCtlDsnList, kCtlDsnNew, kCtlDsnEdit, kCtlDsnDelete};
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniDSN"));
    ExpectControlsEnabled(session, list, true);
    ExpectControlsEnabled(session, {kCtlBlockSmtpLevel, kCtlDsnAction, kCtlDsnExclude}, true);
    EXPECT_TRUE(session.SetCheck(kCtlBlockSmtpLevel, true));
    ExpectControlsEnabled(session, list, false);
    // The SMTP box must not lock itself together with the list, or the choice could not be taken
    // back.
    ExpectControlsEnabled(session, {kCtlBlockSmtpLevel, kCtlDsnAction, kCtlDsnExclude}, true);
    EXPECT_EQ(session.ListLines(kCtlDsnList), Lines{"noreply@example.com"}) << "entries kept";
    EXPECT_TRUE(session.SetCheck(kCtlBlockSmtpLevel, false));
    ExpectControlsEnabled(session, list, true);
    // The SMTP box was cleared two steps earlier, so the list is locked here by the main switch
    // alone and not by a leftover of the other rule.
    EXPECT_TRUE(session.SetCheck(kCtlDsnBlock, false));
    ExpectControlsEnabled(session, list, false);
    ExpectControlsEnabled(session, {kCtlBlockSmtpLevel, kCtlDsnAction, kCtlDsnExclude}, false);
    EXPECT_TRUE(session.IsEnabled(kCtlDsnBlock));
    EXPECT_TRUE(session.SetCheck(kCtlDsnBlock, true));
    // OK is pressed while the list is locked, on purpose: a disabled list still has to save its
    // entries and must not be taken for an empty one.
    EXPECT_TRUE(session.SetCheck(kCtlBlockSmtpLevel, true));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(StoredList(keyname::InboundBlockDSNToAddress), Lines{"noreply@example.com"});
  EXPECT_EQ(Store().GetIntByName(keyname::InboundBlockDSNSMTPLevel), 1);
}

// ---- Auto IP ----

TEST_F(BlockingPagesTest, AutoIpNumbersAreCheckedInOrderWithTheFieldFocused) {
  struct Case {
    const char* label;
    int32_t field;
    const char* text;
    const char* refusal; // null: accepted
    // Null in a refused case, where nothing is read back and the stored number has no meaning.
    const char* key;
    int32_t stored;
  };

  // The lifetime is tried at both ends of its range, 1 and 604800, and one step outside each, 0
  // and 604801. Threshold and slots accept 0. Text that is not made of digits alone, such as 36o0
  // or -1, gets the other message, without a range. 3000000000 is a proper number but above
  // 2147483647, the largest 32-bit signed value, and so brings the range message.
  const Case cases[] = {
      {"lifetime 0", kCtlAbipTtl, "0", "Please enter an integer between 1 and 604800.", nullptr, 0},
      {"lifetime 604801", kCtlAbipTtl, "604801", "Please enter an integer between 1 and 604800.",
       nullptr, 0},
      {"lifetime 1", kCtlAbipTtl, "1", nullptr, keyname::InboundBlockABIPTTL, 1},
      {"lifetime 604800", kCtlAbipTtl, "604800", nullptr, keyname::InboundBlockABIPTTL, 604800},
      {"lifetime with a letter", kCtlAbipTtl, "36o0", "Please enter a positive integer.", nullptr,
       0},
      {"threshold 0", kCtlAbipThreshold, "0", nullptr, keyname::InboundBlockABIPThreshold, 0},
      {"threshold with a letter", kCtlAbipThreshold, "5x", "Please enter a positive integer.",
       nullptr, 0},
      {"slots 0", kCtlAbipMaxSlots, "0", nullptr, keyname::InboundBlockABIPMaxSlots, 0},
      {"slots with a letter", kCtlAbipMaxSlots, "a", "Please enter a positive integer.", nullptr,
       0},
      {"slots negative", kCtlAbipMaxSlots, "-1", "Please enter a positive integer.", nullptr, 0},
      {"slots beyond the key", kCtlAbipMaxSlots, "3000000000",
       "Please enter an integer between 0 and 2147483647.", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(kBlockingFixture);
    int32_t focused = 0;
    const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniABIP"));
      EXPECT_TRUE(session.SetText(c.field, c.text));
      EXPECT_TRUE(session.Press(wxID_OK));
      // After an accepted value OK has closed the sheet and there is nothing left to ask it. After
      // a refusal it is still open, so the focus is read first and Cancel then ends the run.
      if (c.refusal != nullptr) {
        wxWindow* focus = wxWindow::FindFocus();
        focused = focus == nullptr ? -1 : focus->GetId();
        EXPECT_EQ(session.ActivePage(), "IniABIP");
        EXPECT_TRUE(session.Press(wxID_CANCEL));
      }
    });
    if (c.refusal == nullptr) {
      EXPECT_EQ(result, kOptionsResultOk);
      EXPECT_EQ(MessageTexts(), Lines{});
      EXPECT_EQ(Store().GetIntByName(c.key), c.stored);
    } else {
      EXPECT_EQ(result, kOptionsResultCancel);
      EXPECT_EQ(MessageTexts(), Lines{c.refusal});
      EXPECT_EQ(focused, c.field);
      // The whole file is compared, as a refusal on one page must stop the save altogether and not
      // just leave out the field in question.
      EXPECT_EQ(IniBytes(), FixtureBytes(kBlockingFixture)) << "a refused page wrote";
    }
    DeleteAppContext();
  }
}

TEST_F(BlockingPagesTest, AutoIpSwitchedOffDisablesAllElseAndKeepsTheNumbers) {
  LoadIni(kBlockingFixture);
  // Everything on the page except the main switch, the Exclude button included. The switch is
  // checked separately, since it has to stay on to be set again.
  const std::initializer_list<int32_t> rest = {
      kCtlAbipThreshold,   kCtlAbipTtl,    kCtlAbipMaxSlots, kCtlBlockSmtpLevel,
      kCtlBlockConnection, kCtlAbipAction, kCtlBlockExclude};
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniABIP"));
    ExpectControlsEnabled(session, rest, true);
    EXPECT_TRUE(session.SetCheck(kCtlAbipEnable, false));
    ExpectControlsEnabled(session, rest, false);
    EXPECT_TRUE(session.IsEnabled(kCtlAbipEnable));
    EXPECT_TRUE(session.Page("IniABIP")->IsModified());
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(Store().GetIntByName(keyname::InboundBlockABIP), 0);
  // The script never touches the three numbers, so these are the fixture's values. Saving from
  // disabled fields must neither clear them nor set them to 0.
  EXPECT_EQ(Store().GetIntByName(keyname::InboundBlockABIPThreshold), 5);
  EXPECT_EQ(Store().GetIntByName(keyname::InboundBlockABIPTTL), 3600);
  EXPECT_EQ(Store().GetIntByName(keyname::InboundBlockABIPMaxSlots), 2000);
}

// ---- Absolute ----

TEST_F(BlockingPagesTest, AbsoluteEnablesEverythingWhateverItsSwitchHolds) {
  for (const char* keys : {"", "InboundBlockAbs=True\r\n"}) {
    SCOPED_TRACE(keys);
    LoadIniText(IniWith(keys));
    (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniAbs"));
      ExpectControlsEnabled(session, {kCtlAbsBlock, kCtlAbsAction, kCtlAbsExclude}, true);
      // Sets the box to the opposite of what the round started with: on when no key is stored, off
      // when True is. Each round thus checks the controls in both states.
      EXPECT_TRUE(session.SetCheck(kCtlAbsBlock, std::string(keys).empty()));
      ExpectControlsEnabled(session, {kCtlAbsBlock, kCtlAbsAction, kCtlAbsExclude}, true);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    DeleteAppContext();
  }
}

// ---- Refusals shared by every inbound action ----

TEST_F(BlockingPagesTest, TheJunkFolderActionIsRefusedOnEveryInboundAction) {
  struct Case {
    const char* page;
    int32_t combo;
  };

  // The E-mail page is listed with its inbound action only, as its outbound combo box offers a
  // different set of choices.
  const Case cases[] = {
      {"IniCTY", kCtlCtyAction}, {"IniCharSet", kCtlCharSetAction},
      {"IniIPH", kCtlIphAction}, {"IniAdr", kCtlAdrInboundAction},
      {"IniDSN", kCtlDsnAction}, {"IniABIP", kCtlAbipAction},
      {"IniAbs", kCtlAbsAction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    LoadIni(kBlockingFixture);
    int32_t focused = 0;
    (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      // Items are chosen by position, counted from 0, and not by the code that ends up in the
      // file.
      EXPECT_TRUE(session.SelectItem(c.combo, 2)); // code 5
      EXPECT_TRUE(session.Press(wxID_OK));
      // The focus has to be read before Cancel, while the refused page is still open. If no window
      // has it, -1 is noted and the comparison below fails.
      wxWindow* focus = wxWindow::FindFocus();
      focused = focus == nullptr ? -1 : focus->GetId();
      EXPECT_EQ(session.ActivePage(), c.page);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    // An ASSERT, because the next line reads the first message and there has to be one.
    ASSERT_EQ(Messages().size(), 1U);
    EXPECT_EQ(Messages()[0].text, kJunkRefusal);
    EXPECT_EQ(focused, c.combo);
    EXPECT_EQ(IniBytes(), FixtureBytes(kBlockingFixture)) << "a refused page wrote";
    DeleteAppContext();
  }
}

// ---- Exclude buttons ----

TEST_F(BlockingPagesTest, EachExcludeButtonOpensTheFourTabSheetOverItsKeys) {
  // The field check is the part of the key names that tells the pages apart. The button is listed
  // per page since some pages share kCtlBlockExclude and others have an id of their own.
  struct Case {
    const char* page;
    int32_t button;
    const char* check;
  };

  const Case cases[] = {
      {"IniCTY", kCtlCtyExclude, "CTY"},     {"IniCharSet", kCtlBlockExclude, "CharSet"},
      {"IniIPH", kCtlBlockExclude, "IPH"},   {"IniDSN", kCtlDsnExclude, "DSN"},
      {"IniABIP", kCtlBlockExclude, "ABIP"}, {"IniAbs", kCtlAbsExclude, "Abs"},
  };
  LoadIni(kBlockingFixture);
  std::vector<std::string> opened;
  DriveNestedSheetsWith([&](SheetSession& nested) {
    // Each opened sheet is boiled down to one line of text: the number of its pages, then the key
    // name behind each tab. A tab that is missing or of another type gives a dash, so it shows up
    // as a difference in the text.
    std::string line = std::to_string(nested.Sheet().PageCount());
    for (const char* tab : {"ExclIP", "ExclHost", "ExclFrom", "ExclTo"}) {
      auto* page = dynamic_cast<Cwm_ExclListPage*>(nested.Page(tab));
      line += " " + (page == nullptr ? std::string("-") : page->Binding().KeyName().CStr());
    }
    opened.push_back(line);
    EXPECT_TRUE(nested.Press(wxID_CANCEL));
  });
  (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    for (const Case& c : cases) {
      EXPECT_TRUE(session.SelectPage(c.page));
      EXPECT_TRUE(session.ClickButton(c.button)) << c.page;
      // The nested sheet works on keys of its own, so opening and cancelling it must not mark the
      // page it was opened from.
      EXPECT_FALSE(session.Page(c.page)->IsModified()) << c.page;
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  std::vector<std::string> want;
  for (const Case& c : cases) {
    // For the Country page the base is InboundExclBlockCTY, and the wanted line is "4
    // InboundExclBlockCTYIP InboundExclBlockCTYHost InboundExclBlockCTYFromAddress
    // InboundExclBlockCTYToAddress". The order is that of the tabs in the handler above.
    const std::string base = std::string("InboundExclBlock") + c.check;
    want.push_back("4 " + base + "IP " + base + "Host " + base + "FromAddress " + base +
                   "ToAddress");
  }
  // Comparing the whole vector also checks that each click opened exactly one sheet, and in the
  // order of the table.
  EXPECT_EQ(opened, want);
}

TEST_F(BlockingPagesTest, Screenshots) {
  ScreenshotEveryPage(kOptionsBlocking, kBlockingFixture);
}

} // namespace
} // namespace brask
