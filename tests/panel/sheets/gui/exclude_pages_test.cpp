// The list and feature pages of the Global Exclude group on real windows: every control written
// (golden files), an unchanged visit of the group that gives the file back, the key shown on two
// pages holding one value per sheet, the enabling of each page, the merge buttons, the lists
// kept through an unchecked title box, the IP and host list forms, the refusals and screenshots.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/ptr_array.h"
#include "panel/resources/exclude_page_templates.h"
#include "panel/sheets/exclude_feature_pages.h"
#include "panel/sheets/exclude_list_pages.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// The tests share one pattern: load an ini text, run the Exclude group with a callback that
// selects pages and works their controls, then compare messages, store and file. Entry dialogs
// opened by New and Edit are answered by a handler installed in SetUp, which two tests replace
// with their own. Where a test loops over separate runs, the app context is deleted after each
// one; tests that loop inside the callback keep one sheet open and let its state build up from
// case to case.
constexpr const char* kExcludeFixture = "exclude.ini";

// The lines of brask.ini that set key, in file order.
Lines IniLinesOf(const std::string& ini, const std::string& key) {
  Lines lines;
  size_t start = 0;
  while (start < ini.size()) {
    size_t end = ini.find("\r\n", start);
    // A last line without a line break runs to the end of the text; the step of 2 then puts start
    // past the end and stops the loop.
    if (end == std::string::npos) {
      end = ini.size();
    }
    const std::string line = ini.substr(start, end - start);
    // Searching backwards from position 0 makes this a prefix test. With the equals sign,
    // InboundExclSPF does not match InboundExclSPFIPHeader or InboundExclSPFFromAddress.
    if (line.rfind(key + "=", 0) == 0) {
      lines.push_back(line);
    }
    start = end + 2;
  }
  return lines;
}

// Answers every entry dialog with a value chosen by its caption (the dialog of the list), and
// counts the captions it was shown with.
class EntryAnswers {
public:
  // Fills the fields of the dialog directly and returns the button id as the dialog's result. An
  // unknown dialog or caption is recorded as a failure and cancelled, so the sheet can still be
  // closed and the test ends.
  int operator()(wxDialog& dialog) {
    auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
    const std::string caption = dialog.GetTitle().utf8_string();
    const auto found = values_.find(caption);
    if (entry == nullptr || found == values_.end()) {
      ADD_FAILURE() << "unexpected dialog " << caption;
      return wxID_CANCEL;
    }
    // New and Edit get the same answer when their dialogs share a caption, so an edited entry is
    // replaced by the value that New would have added.
    entry->value = wxString::FromUTF8(found->second);
    // The comment ends up behind the value in the file, for example as \"ExclSLSIP=new.wl.example
    // ;added\".
    entry->comment = "added";
    return wxID_OK;
  }

private:
  // Keyed by dialog title. A list whose dialog has another title needs an entry here before its
  // New or Edit button can be used with this handler.
  std::map<std::string, std::string> values_ = {
      {"E-mail address", "new@partner.example"},
      {"Subject", "new subject"},
      {"Text", " \xCE\xBD\xCE\xAD\xCE\xBF " /* νέο */},
      {"IP Address", "10."},
      {"Hostname", "Relay.Partner.Example"},
      {"Spam Lookup Service", "new.wl.example"},
  };
};

class ExcludePagesTest : public SheetGuiTest {
protected:
  void SetUp() override {
    // The base class is set up before the default answers are installed; a test that needs other
    // answers calls AnswerDialogsWith again in its body.
    SheetGuiTest::SetUp();
    AnswerDialogsWith(EntryAnswers());
  }
};

// ---- Every control to its key ----

// What a merge button says when the page has no built-in entries.
constexpr const char* kNothingToAdd = "There are no built-in entries to add.";

TEST_F(ExcludePagesTest, EveryControlIsWrittenToItsKey) {
  // The title box comes last in a row that has one, because clearing it disables the controls the
  // earlier steps work on. The closing text is the message the row expects and is given for the
  // rows that press an Add Common button; the others leave it out.
  const PageRows rows[] = {
      {"every E-mail control",
       kOptionsExclude,
       "IniExclAdr",
       kExcludeFixture,
       {Click(kCtlExclInFromNew), Click(kCtlExclInToNew), Click(kCtlExclOutFromNew),
        Click(kCtlExclOutToEdit), Click(kCtlExclInFromAddCommon)},
       "exclude_address.ref",
       kNothingToAdd},
      {"every Subject control",
       kOptionsExclude,
       "IniExclSubj",
       kExcludeFixture,
       {Click(kCtlExclSubjInbound + 1), Click(kCtlExclSubjOutbound + 2)},
       "exclude_subject.ref"},
      {"every Text control",
       kOptionsExclude,
       "IniExclText",
       kExcludeFixture,
       {Click(kCtlExclTextInbound + 2), Click(kCtlExclTextOutbound + 1)},
       "exclude_text.ref"},
      {"every HTML control",
       kOptionsExclude,
       "IniExclHTML",
       kExcludeFixture,
       {Click(kCtlExclHtmlInbound + 1), Click(kCtlExclHtmlOutbound + 1)},
       "exclude_html.ref"},
      {"every IP/Host control",
       kOptionsExclude,
       "IniExclIPH",
       kExcludeFixture,
       {Click(kCtlExclIpList + 1), Click(kCtlExclHostList + 1)},
       "exclude_ip_host.ref"},
      {"every White List control",
       kOptionsExclude,
       "IniExclAWL",
       kExcludeFixture,
       {Check(kCtlExclAwlUserBased, false), Check(kCtlExclAwlAutoPack, true),
        Text(kCtlExclAwlMaxSlots, "250000"), Text(kCtlExclAwlFeedAdd, "add@internal.test  "),
        Text(kCtlExclAwlFeedDel, ""), Check(kCtlExclAwlEnable, false)},
       "exclude_white_list.ref"},
      {"every SLS/RBL control",
       kOptionsExclude,
       "IniExclSLS",
       kExcludeFixture,
       {Click(kCtlExclSlsIpNew), Click(kCtlExclSlsDomainEdit), Click(kCtlExclSlsAddCommon),
        Check(kCtlExclIpHeader, false), Check(kCtlExclSlsEnable, false)},
       "exclude_sls.ref",
       kNothingToAdd},
      {"every DKIM control",
       kOptionsExclude,
       "IniExclDKIM",
       kExcludeFixture,
       {Click(kCtlExclSenderNew), Click(kCtlExclSenderAddCommon), Check(kCtlExclDkimEnable, false)},
       "exclude_dkim.ref",
       kNothingToAdd},
      {"every SPF control",
       kOptionsExclude,
       "IniExclSPF",
       kExcludeFixture,
       {Click(kCtlExclSenderEdit), Click(kCtlExclSenderAddCommon), Check(kCtlExclIpHeader, false),
        Check(kCtlExclSpfEnable, false)},
       "exclude_spf.ref",
       kNothingToAdd},
      {"every Other control",
       kOptionsExclude,
       "IniExclOth",
       kExcludeFixture,
       {Check(kCtlExclTls, false), Check(kCtlExclAuth, true), Check(kCtlExclMailList, false),
        Check(kCtlExclSpfEnable, false)},
       "exclude_other.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
    // Drops the loaded settings, so each golden file shows the changes of a single page against
    // the fixture.
    DeleteAppContext();
  }
}

// Loading and leaving the pages must also raise no message, so every value in the fixture has to
// be acceptable to the page that shows it.
TEST_F(ExcludePagesTest, AnUnchangedVisitOfTheGroupGivesTheFileBack) {
  RunUnchangedPass(kOptionsExclude, kExcludeFixture);
  EXPECT_EQ(MessageTexts(), Lines{});
}

// ---- One value per sheet for a key on two pages ----

// InboundExclSPF is the title box 467 of the SPF page and a box of the Other page. A change on
// either holds whatever page was shown before or after it and whichever page the sheet saves
// last.
TEST_F(ExcludePagesTest, TheSpfPassExclusionHoldsOneValueOnBothPages) {
  struct Case {
    const char* label;
    const char* stored;              // InboundExclSPF before
    // An empty list makes the changed page the first one the test selects, so the other page has
    // not been selected when the change is made.
    std::vector<const char*> before; // pages shown before the change
    const char* changedOn;
    bool apply;                     // Apply right after the change
    // An empty list means OK is pressed on the page that was changed.
    std::vector<const char*> after; // pages shown after it, OK on the last
    // Both the value to set, where 1 ticks the box and 0 clears it, and the value expected in the
    // store.
    int32_t want;
  };

  const Case cases[] = {
      {"ticked on SPF, Other visited, OK later",
       "False",
       {},
       "IniExclSPF",
       false,
       {"IniExclOth", "IniExclOpt"},
       1},
      {"ticked on Other, SPF visited, OK later",
       "False",
       {},
       "IniExclOth",
       false,
       {"IniExclSPF", "IniExclOpt"},
       1},
      {"ticked on SPF with both shown before",
       "False",
       {"IniExclOth", "IniExclSPF"},
       "IniExclSPF",
       false,
       {"IniExclAdr"},
       1},
      {"ticked on SPF, Apply, Other visited",
       "False",
       {},
       "IniExclSPF",
       true,
       {"IniExclOth", "IniExclOpt"},
       1},
      {"ticked on Other, Apply, SPF visited",
       "False",
       {"IniExclSPF"},
       "IniExclOth",
       true,
       {"IniExclSPF", "IniExclAdr"},
       1},
      {"cleared on SPF, OK on SPF with Other shown",
       "True",
       {"IniExclOth"},
       "IniExclSPF",
       false,
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(IniWith(std::string("InboundExclSPF=") + c.stored + "\r\n"));
    std::vector<bool> shown;
    const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
      for (const char* page : c.before) {
        EXPECT_TRUE(session.SelectPage(page));
      }
      EXPECT_TRUE(session.SelectPage(c.changedOn));
      // The title box of the SPF page and the box of the Other page have the same control id, so
      // this works on whichever of the two was selected just before.
      EXPECT_TRUE(session.SetCheck(kCtlExclSpfEnable, c.want == 1));
      if (c.apply) {
        EXPECT_TRUE(session.Press(wxID_APPLY));
      }
      for (const char* page : c.after) {
        EXPECT_TRUE(session.SelectPage(page));
        // Pages such as Options and E-mail have no such box and are passed over. In the cases
        // where no later page has it, nothing is collected and the store and the file alone
        // decide.
        if (session.Control(kCtlExclSpfEnable) != nullptr) {
          shown.push_back(session.IsChecked(kCtlExclSpfEnable));
        }
      }
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    for (const bool box : shown) {
      EXPECT_EQ(box, c.want == 1) << "the other page's box shows the change";
    }
    EXPECT_EQ(Store().GetIntByName(keyname::InboundExclSPF), c.want);
    // False is the default and leaves no line, so clearing the key takes its line out of the file
    // instead of writing False.
    EXPECT_EQ(IniLinesOf(IniBytes(), "InboundExclSPF"),
              c.want == 1 ? Lines{"InboundExclSPF=True"} : Lines{});
    DeleteAppContext();
  }
}

// ---- Enabling ----

TEST_F(ExcludePagesTest, EmptyListsDisableEditAndDeleteAndOneEntryEnablesOnlyItsOwn) {
  struct ListIds {
    const char* page;
    int32_t newButton;
    int32_t edit;
    int32_t remove;
  };

  // Where a page has no separate names for its buttons, New, Edit and Delete are the list's id
  // plus 1, 2 and 3. The order of the rows matters, since a list counts as filled once the loop
  // has passed its row.
  const ListIds lists[] = {
      {"IniExclAdr", kCtlExclInFromNew, kCtlExclInFromEdit, kCtlExclInFromDelete},
      {"IniExclAdr", kCtlExclInToNew, kCtlExclInToEdit, kCtlExclInToDelete},
      {"IniExclAdr", kCtlExclOutFromNew, kCtlExclOutFromEdit, kCtlExclOutFromDelete},
      {"IniExclAdr", kCtlExclOutToNew, kCtlExclOutToEdit, kCtlExclOutToDelete},
      {"IniExclSubj", kCtlExclSubjInbound + 1, kCtlExclSubjInbound + 2, kCtlExclSubjInbound + 3},
      {"IniExclSubj", kCtlExclSubjOutbound + 1, kCtlExclSubjOutbound + 2, kCtlExclSubjOutbound + 3},
      {"IniExclText", kCtlExclTextInbound + 1, kCtlExclTextInbound + 2, kCtlExclTextInbound + 3},
      {"IniExclText", kCtlExclTextOutbound + 1, kCtlExclTextOutbound + 2, kCtlExclTextOutbound + 3},
      {"IniExclHTML", kCtlExclHtmlInbound + 1, kCtlExclHtmlInbound + 2, kCtlExclHtmlInbound + 3},
      {"IniExclHTML", kCtlExclHtmlOutbound + 1, kCtlExclHtmlOutbound + 2, kCtlExclHtmlOutbound + 3},
      {"IniExclIPH", kCtlExclIpList + 1, kCtlExclIpList + 2, kCtlExclIpList + 3},
      {"IniExclIPH", kCtlExclHostList + 1, kCtlExclHostList + 2, kCtlExclHostList + 3},
  };
  LoadIniText(IniWith(""));
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    for (const ListIds& list : lists) {
      SCOPED_TRACE(std::string(list.page) + " " + std::to_string(list.newButton));
      EXPECT_TRUE(session.SelectPage(list.page));
      // Every list of the page not filled yet by this loop is empty.
      for (const ListIds& other : lists) {
        if (std::string(other.page) != list.page) {
          continue;
        }
        // Both references point into the same array, so comparing addresses compares row numbers.
        // At the third E-mail row, the two inbound lists are already filled and have Edit and
        // Delete enabled, while the two outbound lists are still empty.
        const bool filled = &other < &list;
        EXPECT_TRUE(session.IsEnabled(other.newButton));
        ExpectControlsEnabled(session, {other.edit, other.remove}, filled);
      }
      // The default answers fill in the dialog, so one click leaves exactly one entry in the list.
      EXPECT_TRUE(session.ClickButton(list.newButton));
      ExpectControlsEnabled(session, {list.edit, list.remove}, true);
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  // By now every list in the table has received an entry, which makes this a real check that
  // Cancel drops them.
  EXPECT_EQ(IniBytes(), IniWith("")) << "Cancel writes nothing";
}

TEST_F(ExcludePagesTest, WhiteListDetailsFollowTheSwitchButKeepTheirValuesAndTheGlobalBoxStaysOff) {
  LoadIni(kExcludeFixture);
  const std::initializer_list<int32_t> details = {kCtlExclAwlUserBased, kCtlExclAwlAutoPack,
                                                  kCtlExclAwlMaxSlots, kCtlExclAwlFeedAdd,
                                                  kCtlExclAwlFeedDel};
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExclAWL"));
    ExpectControlsEnabled(session, details, true);
    // The global box is off and disabled with the switch on, and the same is checked again after
    // the switch is cleared, so it does not follow the switch as the details do.
    EXPECT_FALSE(session.IsEnabled(kCtlExclAwlGlobal));
    EXPECT_FALSE(session.IsChecked(kCtlExclAwlGlobal));
    // Filling the controls on opening must not mark the page; without this check the mark expected
    // after the switch change would prove nothing.
    EXPECT_FALSE(session.Page("IniExclAWL")->IsModified());
    EXPECT_TRUE(session.SetCheck(kCtlExclAwlEnable, false));
    ExpectControlsEnabled(session, details, false);
    EXPECT_FALSE(session.IsEnabled(kCtlExclAwlGlobal));
    EXPECT_FALSE(session.IsChecked(kCtlExclAwlGlobal));
    EXPECT_TRUE(session.Page("IniExclAWL")->IsModified());
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(Store().GetIntByName(keyname::OutboundAddressWhiteList), 0);
  // The five details were disabled when OK was pressed, yet they are stored with their fixture
  // values. Only the switch itself has changed.
  EXPECT_EQ(Store().GetIntByName(keyname::OutboundAddressWhiteListUserBased), 1);
  EXPECT_EQ(Store().GetIntByName(keyname::OutboundAddressWhiteListAutoPack), 0);
  EXPECT_EQ(Store().GetIntByName(keyname::OutboundAddressWhiteListMaxSlots), 5000);
  EXPECT_EQ(std::string(Store().GetTextByName(keyname::OutboundAddressWhiteListFeedAdd).CStr()),
            "awl-add@internal.test");
  EXPECT_EQ(std::string(Store().GetTextByName(keyname::OutboundAddressWhiteListFeedDel).CStr()),
            "awl-del@internal.test");
}

TEST_F(ExcludePagesTest, SlsEditAndDeleteFollowTheirOwnListWhileTheSwitchIsOn) {
  // The switch is on, the IP list is empty and the domain list has one entry, so the two pairs of
  // Edit and Delete buttons start in opposite states.
  LoadIniText(IniWith("InboundExclSLS=True\r\nExclSLSDom=dom.wl.example\r\n"));
  const std::initializer_list<int32_t> always = {kCtlExclSlsIpList,    kCtlExclSlsIpNew,
                                                 kCtlExclSlsAddCommon, kCtlExclSlsDomainList,
                                                 kCtlExclSlsDomainNew, kCtlExclIpHeader};
  // The last argument is the answer given to the message box, here Yes to the delete question.
  const int result = RunOptions(
      kOptionsExclude,
      [&](SheetSession& session) {
        EXPECT_TRUE(session.SelectPage("IniExclSLS"));
        ExpectControlsEnabled(session, always, true);
        ExpectControlsEnabled(session, {kCtlExclSlsIpEdit, kCtlExclSlsIpDelete}, false);
        ExpectControlsEnabled(session, {kCtlExclSlsDomainEdit, kCtlExclSlsDomainDelete}, true);
        EXPECT_TRUE(session.ClickButton(kCtlExclSlsIpNew));
        ExpectControlsEnabled(session, {kCtlExclSlsIpEdit, kCtlExclSlsIpDelete}, true);
        // Delete works on the selected entry; without a selection it would just warn.
        session.ListBox(kCtlExclSlsDomainList)->SetSelection(0);
        EXPECT_TRUE(session.ClickButton(kCtlExclSlsDomainDelete));
        ExpectControlsEnabled(session, {kCtlExclSlsIpEdit, kCtlExclSlsIpDelete}, true);
        ExpectControlsEnabled(session, {kCtlExclSlsDomainEdit, kCtlExclSlsDomainDelete}, false);
        EXPECT_TRUE(session.SetCheck(kCtlExclSlsEnable, false));
        ExpectControlsEnabled(session, always, false);
        // The IP list still has its entry here, so the switch overrides the rule that a filled
        // list enables its Edit and Delete.
        ExpectControlsEnabled(session,
                              {kCtlExclSlsIpEdit, kCtlExclSlsIpDelete, kCtlExclSlsDomainEdit,
                               kCtlExclSlsDomainDelete},
                              false);
        EXPECT_TRUE(session.IsEnabled(kCtlExclSlsEnable));
        EXPECT_TRUE(session.Press(wxID_OK));
      },
      wxID_YES);
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(MessageTexts(), Lines{"Delete selected items?"});
  // The cleared switch is back at its default and the domain list is empty, so neither leaves a
  // line and the added IP entry is all that remains.
  EXPECT_EQ(IniBytes(), IniWith("ExclSLSIP=new.wl.example ;added\r\n"));
}

TEST_F(ExcludePagesTest, SenderListsFollowTheirTitleBox) {
  struct Case {
    const char* page;
    int32_t title;
    int32_t list;
    bool ipHeader; // 238 follows the title too
  };

  const Case cases[] = {
      {"IniExclDKIM", kCtlExclDkimEnable, kCtlExclDkimList, false},
      {"IniExclSPF", kCtlExclSpfEnable, kCtlExclSpfList, true},
  };
  LoadIniText(IniWith(""));
  (void)RunOptions(kOptionsExclude, [&](SheetSession& session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.page);
      EXPECT_TRUE(session.SelectPage(c.page));
      // The New, Edit, Delete and Add Common buttons share their ids between the two pages; only
      // the list and the title box have ids of their own.
      const std::initializer_list<int32_t> switched = {c.list, kCtlExclSenderNew,
                                                       kCtlExclSenderAddCommon};
      ExpectControlsEnabled(session, switched, false);
      ExpectControlsEnabled(session, {kCtlExclSenderEdit, kCtlExclSenderDelete}, false);
      EXPECT_FALSE(session.IsEnabled(kCtlExclIpHeader));
      EXPECT_TRUE(session.SetCheck(c.title, true));
      ExpectControlsEnabled(session, switched, true);
      // Ticking the title is not enough for Edit and Delete, which also need an entry in the list.
      ExpectControlsEnabled(session, {kCtlExclSenderEdit, kCtlExclSenderDelete}, false);
      if (c.ipHeader) {
        EXPECT_TRUE(session.IsEnabled(kCtlExclIpHeader));
      }
      EXPECT_TRUE(session.ClickButton(kCtlExclSenderNew));
      ExpectControlsEnabled(session, {kCtlExclSenderEdit, kCtlExclSenderDelete}, true);
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

// ---- Merge buttons ----

// Each "Add &Common" merges into its own list only: the built-in entries are empty (nothing is
// added, the page is still marked modified); a filled list is appended once, and a second press
// adds nothing but marks the page again.
TEST_F(ExcludePagesTest, AddCommonMergesIntoItsOwnListOnlyAndAlwaysMarksThePage) {
  struct Case {
    const char* page;
    int32_t button;
    int32_t list;
    int32_t otherList; // 0: none on the page
    Lines merged;      // the list's lines after merging two test entries
  };

  const Case cases[] = {
      {"IniExclAdr",
       kCtlExclInFromAddCommon,
       kCtlExclInFromList,
       kCtlExclInToList,
       {"@lists.example", "a@partner.example", "z@news.example"}},
      {"IniExclSLS",
       kCtlExclSlsAddCommon,
       kCtlExclSlsIpList,
       kCtlExclSlsDomainList,
       {"a.wl.example", "z.wl.example", "b.wl.example"}},
      {"IniExclDKIM",
       kCtlExclSenderAddCommon,
       kCtlExclDkimList,
       0,
       {"@lists.example", "a@partner.example", "z@news.example"}},
      {"IniExclSPF",
       kCtlExclSenderAddCommon,
       kCtlExclSpfList,
       0,
       {"@lists.example", "a@partner.example", "z@news.example"}},
  };
  // The SLS, DKIM and SPF title boxes are on, because their Add Common buttons are disabled
  // otherwise. Each list that is merged into starts with at least one entry, so a merge that
  // replaced the list would be noticed.
  LoadIniText(IniWith("InboundExclBlockFromAddress=\"a@partner.example\"\r\n"
                      "InboundExclBlockToAddress=\"b@partner.example\"\r\n"
                      "InboundExclSLS=True\r\nExclSLSIP=a.wl.example\r\nExclSLSIP=z.wl.example\r\n"
                      "ExclSLSDom=d.wl.example\r\n"
                      "InboundExclDKIM=True\r\n"
                      "InboundExclDKIMFromAddress=\"a@partner.example\"\r\n"
                      "InboundExclSPF=True\r\n"
                      "InboundExclSPFFromAddress=\"a@partner.example\"\r\n"));
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.page);
      EXPECT_TRUE(session.SelectPage(c.page));
      ConfigPage& page = *session.Page(c.page);
      EXPECT_TRUE(page.HasDefaultList(c.button)) << "the runner gives the page its list";
      EXPECT_EQ(page.DefaultList(c.button).Count(), 0U) << "empty by default";
      const Lines before = session.ListLines(c.list);
      const Lines otherBefore = c.otherList == 0 ? Lines{} : session.ListLines(c.otherList);
      EXPECT_FALSE(page.IsModified());
      // First press, with the built-in list still empty: the lines stay as they were, but the page
      // is marked.
      EXPECT_TRUE(session.ClickButton(c.button));
      EXPECT_TRUE(page.IsModified());
      EXPECT_EQ(session.ListLines(c.list), before);

      StringArray entries;
      const bool sls = std::string(c.page) == "IniExclSLS";
      // The two entries are given out of order on purpose, and for SLS the second repeats a stored
      // one, so sorting, appending and skipping duplicates can be told apart.
      entries.Append(SharedString(sls ? "b.wl.example" : "z@news.example"));
      entries.Append(SharedString(sls ? "a.wl.example" : "@lists.example"));
      page.SetDefaultList(c.button, entries);
      // Apply clears the modified mark left by the previous press. Without it, the mark checked
      // after the last press could be an old one.
      EXPECT_TRUE(session.Press(wxID_APPLY));
      EXPECT_FALSE(page.IsModified());
      EXPECT_TRUE(session.ClickButton(c.button));
      EXPECT_EQ(session.ListLines(c.list), c.merged);
      EXPECT_TRUE(session.Press(wxID_APPLY));
      // Both entries are already in the list, so this press has nothing to add.
      EXPECT_TRUE(session.ClickButton(c.button));
      EXPECT_TRUE(page.IsModified()) << "nothing added, still modified";
      EXPECT_EQ(session.ListLines(c.list), c.merged);
      if (c.otherList != 0) {
        // Compared with the lines read before the first press, so this covers all three presses.
        EXPECT_EQ(session.ListLines(c.otherList), otherBefore) << "the other list is untouched";
      }
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(StoredList(keyname::ExclSLSIP), (Lines{"a.wl.example", "z.wl.example", "b.wl.example"}))
      << "appended in the stored order";
  EXPECT_EQ(StoredList(keyname::ExclSLSDom), Lines{"d.wl.example"});
  EXPECT_EQ(StoredList(keyname::InboundExclBlockToAddress), Lines{"b@partner.example"});
  for (const char* key : {keyname::InboundExclBlockFromAddress, keyname::InboundExclDKIMFromAddress,
                          keyname::InboundExclSPFFromAddress}) {
    // The address lists are stored in the sorted order they were shown in, unlike the SLS list
    // above.
    EXPECT_EQ(StoredList(key), (Lines{"@lists.example", "a@partner.example", "z@news.example"}))
        << key;
  }
}

// ---- Lists through an unchecked title box; the list forms ----

TEST_F(ExcludePagesTest, UncheckingATitleBoxKeepsAndSavesItsLists) {
  struct Case {
    const char* page;
    int32_t title;
    const char* flag;
  };

  const Case cases[] = {
      {"IniExclSLS", kCtlExclSlsEnable, keyname::InboundExclSLS},
      {"IniExclDKIM", kCtlExclDkimEnable, keyname::InboundExclDKIM},
      {"IniExclSPF", kCtlExclSpfEnable, keyname::InboundExclSPF},
  };
  // The expected lines below repeat entries of the fixture, so a change to these lists in
  // exclude.ini has to be made here too.
  LoadIni(kExcludeFixture);
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    for (const Case& c : cases) {
      EXPECT_TRUE(session.SelectPage(c.page));
      // Clearing the title disables the list and its buttons; the entries must stay in the
      // control, since OK saves the lists from these pages.
      EXPECT_TRUE(session.SetCheck(c.title, false));
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  const std::string ini = IniBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(Store().GetIntByName(c.flag), 0);
  }
  // The order zz before aa shows that this list is saved unsorted, and the entry with two names
  // and a comment must come back as one line.
  EXPECT_EQ(IniLinesOf(ini, "ExclSLSIP"),
            (Lines{"ExclSLSIP=zz.wl.example", "ExclSLSIP=aa.wl.example,bb.wl.example ;group"}));
  EXPECT_EQ(IniLinesOf(ini, "ExclSLSDom"), Lines{"ExclSLSDom=dom.wl.example"});
  EXPECT_EQ(IniLinesOf(ini, "InboundExclDKIMFromAddress"),
            (Lines{"InboundExclDKIMFromAddress=\"@bank.example\"",
                   "InboundExclDKIMFromAddress=\"@shop.example\""}));
  EXPECT_EQ(IniLinesOf(ini, "InboundExclSPFFromAddress"),
            Lines{"InboundExclSPFFromAddress=\"@bank.example\""});
}

TEST_F(ExcludePagesTest, TheIpListIsStoredAsNetworksAndTheHostListAsText) {
  struct Typed {
    int32_t button;
    std::string value;
  };

  const Typed typed[] = {
      {kCtlExclIpList + 1, "10."},
      {kCtlExclIpList + 1, "192.168.1.1"},
      {kCtlExclIpList + 1, "172.16.0.0/12"},
      {kCtlExclHostList + 1, "10."},
      {kCtlExclHostList + 1, "Mail.Example"},
  };
  LoadIniText(IniWith(""));
  size_t next = 0;
  // Replaces the default answers, which know one fixed value per caption. Here the values are
  // handed out in table order, one for each dialog that opens.
  AnswerDialogsWith([&](wxDialog& dialog) -> int {
    auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
    // The bound is checked before the table is read, so a dialog opened once too often is reported
    // and cancelled instead of reading past the end.
    if (entry == nullptr || next >= std::size(typed)) {
      ADD_FAILURE() << "unexpected dialog";
      return wxID_CANCEL;
    }
    entry->value = typed[next++].value;
    return wxID_OK;
  });
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExclIPH"));
    // One click per row, in the same order in which the handler hands out the values; this pairing
    // puts each text into its intended list.
    for (const Typed& entry : typed) {
      EXPECT_TRUE(session.ClickButton(entry.button));
    }
    EXPECT_EQ(session.ListLines(kCtlExclIpList),
              (Lines{"10.0.0.0/8", "172.16.0.0/12", "192.168.1.1"}));
    EXPECT_EQ(session.ListLines(kCtlExclHostList), (Lines{"10.", "Mail.Example"}));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  // Networks are written bare and host names in quotes, each in the order shown in its list.
  EXPECT_EQ(IniBytes(), IniWith("InboundExclIP=10.0.0.0/8\r\nInboundExclIP=172.16.0.0/12\r\n"
                                "InboundExclIP=192.168.1.1\r\n"
                                "InboundExclHost=\"10.\"\r\nInboundExclHost=\"Mail.Example\"\r\n"));
}

// ---- Refusals ----

// Each refusal keeps the sheet on the page with the field focused and writes nothing; the
// largest number the key holds is then accepted.
TEST_F(ExcludePagesTest, AMaximumThatIsNoUnsignedNumberOfTheKeyIsRefusedWithTheFieldFocused) {
  struct Case {
    const char* text;
    const char* refusal;
  };

  // Text that is no unsigned number gets the first message, a number above the range the second.
  // 2147483648 is one past the limit; 3000000000 would still fit an unsigned 32-bit number, and
  // 99999999999 fits neither.
  const Case cases[] = {
      {"12a", "Please enter a positive integer."},
      {"-5", "Please enter a positive integer."},
      {"", "Please enter a positive integer."},
      {"3000000000", "Please enter an integer between 0 and 2147483647."},
      {"2147483648", "Please enter an integer between 0 and 2147483647."},
      {"99999999999", "Please enter an integer between 0 and 2147483647."},
  };
  LoadIni(kExcludeFixture);
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExclAWL"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_TRUE(session.SetText(kCtlExclAwlMaxSlots, c.text));
      // The sheet stays open after a refusal, so the cases run one after another in the same
      // session and each adds one message.
      EXPECT_TRUE(session.Press(wxID_OK));
      wxWindow* focus = wxWindow::FindFocus();
      // With no focused window the id reads as -1, so the check fails with a message instead of
      // using a null pointer.
      EXPECT_EQ(focus == nullptr ? -1 : focus->GetId(), kCtlExclAwlMaxSlots);
      EXPECT_EQ(session.ActivePage(), "IniExclAWL");
      EXPECT_EQ(IniBytes(), FixtureBytes(kExcludeFixture)) << "a refused page wrote";
    }
    // The limit itself is allowed, and this OK is the one that finally closes the sheet.
    EXPECT_TRUE(session.SetText(kCtlExclAwlMaxSlots, "2147483647"));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  Lines want;
  for (const Case& c : cases) {
    want.emplace_back(c.refusal);
  }
  EXPECT_EQ(MessageTexts(), want);
  EXPECT_EQ(Store().GetIntByName(keyname::OutboundAddressWhiteListMaxSlots), INT32_MAX);
}

TEST_F(ExcludePagesTest, AnIpEntryThatIsNoAddressIsRefusedAndTheDialogOpensAgain) {
  LoadIniText(IniWith(""));
  // The text each dialog held when it opened, recorded before the answer replaces it.
  std::vector<std::string> offered;
  AnswerDialogsWith([&](wxDialog& dialog) -> int {
    auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
    if (entry == nullptr) {
      return wxID_CANCEL;
    }
    offered.push_back(entry->value.utf8_string());
    // The first answer is refused and makes the dialog open again; every later one is valid, which
    // ends the repetition.
    entry->value = offered.size() == 1 ? "not-an-address" : "198.51.100.0/24";
    return wxID_OK;
  });
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExclIPH"));
    // One click accounts for both dialogs, as the second is opened by the refusal and not by the
    // test.
    EXPECT_TRUE(session.ClickButton(kCtlExclIpList + 1));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(offered, (Lines{"", "not-an-address"})) << "reopened on the refused text";
  // One refusal gives one message; its wording is not compared here.
  ASSERT_EQ(Messages().size(), 1U);
  EXPECT_EQ(IniBytes(), IniWith("InboundExclIP=198.51.100.0/24\r\n"));
}

TEST_F(ExcludePagesTest, DeleteWithoutASelectionWarnsAndChangesNothing) {
  struct Case {
    const char* page;
    int32_t list;
    int32_t remove;
  };

  const Case cases[] = {
      {"IniExclAdr", kCtlExclOutToList, kCtlExclOutToDelete},
      {"IniExclText", kCtlExclTextInbound, kCtlExclTextInbound + 3},
      {"IniExclIPH", kCtlExclIpList, kCtlExclIpList + 3},
      {"IniExclSLS", kCtlExclSlsIpList, kCtlExclSlsIpDelete},
      {"IniExclSPF", kCtlExclSpfList, kCtlExclSenderDelete},
  };
  // Delete is disabled on an empty list, so the fixture must keep at least one entry in each list
  // of the table for the click to work.
  LoadIni(kExcludeFixture);
  (void)RunOptions(kOptionsExclude, [&](SheetSession& session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.page);
      EXPECT_TRUE(session.SelectPage(c.page));
      // Removes any selection the page may have made itself, so that Delete really finds nothing
      // selected.
      session.ListBox(c.list)->DeselectAll();
      const Lines before = session.ListLines(c.list);
      EXPECT_TRUE(session.ClickButton(c.remove));
      EXPECT_EQ(session.ListLines(c.list), before);
      EXPECT_FALSE(session.Page(c.page)->IsModified());
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  // Builds one copy of the text per case, so five clicks must give exactly five warnings and no
  // delete question.
  EXPECT_EQ(MessageTexts(), Lines(std::size(cases), "No item selected!"));
  EXPECT_EQ(IniBytes(), FixtureBytes(kExcludeFixture));
}

// ---- As specified ----

TEST_F(ExcludePagesTest, TheSpfHeaderBoxAloneDoesNotMarkThePageButIsWrittenOnOk) {
  // The title box is on from the start, since the header box is disabled without it.
  LoadIniText(IniWith("InboundExclSPF=True\r\n"));
  bool modified = true;
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExclSPF"));
    EXPECT_TRUE(session.SetCheck(kCtlExclIpHeader, true));
    // Read before OK is pressed, while the tick exists only in the control.
    modified = session.Page("IniExclSPF")->IsModified();
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_FALSE(modified);
  // The new header line appears although the page was not marked, so OK cannot be relying on the
  // modified flag to decide what to save.
  EXPECT_EQ(IniBytes(), IniWith("InboundExclSPF=True\r\nInboundExclSPFIPHeader=True\r\n"));
}

TEST_F(ExcludePagesTest, Screenshots) {
  ScreenshotEveryPage(kOptionsExclude, kExcludeFixture);
}

} // namespace
} // namespace brask
