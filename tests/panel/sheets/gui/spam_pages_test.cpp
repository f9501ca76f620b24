// The block-list, grey-listing, Bayes and heuristic pages on real windows: every control written
// to its key (golden files), an unchanged visit that gives the file back (a Bayes size of 1023
// bytes included), the enabling rules, the list buttons and "Add Common", the grey-listing
// bounds, the Bayes method rule, the refusals with their messages and focus, stored values
// outside their ranges, the Exclude buttons over their four keys, the German texts and
// screenshots.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/resources/spam_page_templates.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/sheets/spam_pages.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// The tests below edit this fixture by naming whole lines of it, value and CRLF included, and
// expect its values in the fields. A value changed in the file therefore has to be changed in the
// matching ReplaceLine calls and in the expected texts too.
constexpr const char* kSpamFixture = "spam.ini";

// Returns the lines from top to bottom as UTF-8. A control that is missing or is no wxListBox
// gives an empty result, the same as a list without lines, so an expected empty list means
// something only next to a check that finds lines in the same control.
Lines LineTexts(SheetSession& session, int32_t listId) {
  Lines lines;
  if (auto* box = dynamic_cast<wxListBox*>(session.Control(listId))) {
    for (unsigned int line = 0; line < box->GetCount(); ++line) {
      lines.push_back(box->GetString(line).utf8_string());
    }
  }
  return lines;
}

// Builds the text of the refusal for a field with two inclusive bounds, in plain digits without
// separators: RangeMessage(1, 3540) gives "Please enter an integer between 1 and 3540.", and both
// 1 and 3540 are accepted by the page.
std::string RangeMessage(int low, int high) {
  return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) +
         ".";
}

// Adds scripted answers for the entry dialogs behind the New buttons. The script lives in members
// and not in locals because the handler runs later, when a click inside RunOptions opens the
// dialog and AnswerEntries has long returned.
class SpamPagesTest : public SheetGuiTest {
protected:
  // Answers the block-list entry dialogs with the values in order (Cancel when none is left)
  // and records their titles.
  void AnswerEntries(std::vector<std::string> values) {
    // Both members are reset here, so a second call within one test starts a new script and a new
    // list of titles.
    pending_ = std::move(values);
    titles_.clear();
    AnswerDialogsWith([this](wxDialog& dialog) -> int {
      // Another kind of dialog is reported and cancelled instead of being filled in. ADD_FAILURE
      // is used because the lambda returns an int, while the fatal assertions of GoogleTest can
      // only stand in functions that return void.
      auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
      if (entry == nullptr) {
        ADD_FAILURE() << "unexpected dialog " << dialog.GetTitle().utf8_string();
        return wxID_CANCEL;
      }
      // The title is noted before the check for a remaining value, so a dialog that gets Cancel
      // because the script has run out is still counted. A comparison of titles_ thus also shows a
      // dialog that opened once too often.
      titles_.push_back(dialog.GetTitle().utf8_string());
      if (pending_.empty()) {
        return wxID_CANCEL;
      }
      // The answer goes into the dialog's value member, which the page reads after wxID_OK, and
      // not through the text control. Taking it from the front and erasing it hands the values out
      // in the order in which the test clicks its buttons.
      entry->value = wxString::FromUTF8(pending_.front());
      pending_.erase(pending_.begin());
      return wxID_OK;
    });
  }

  // Values not handed out yet, as UTF-8. Empty means that the next entry dialog is cancelled.
  std::vector<std::string> pending_;
  // One title for each entry dialog that opened, in the order of opening, cancelled ones included.
  std::vector<std::string> titles_;
};

// ---- Every control to its key ----

TEST_F(SpamPagesTest, EveryControlIsWrittenToItsKey) {
  // A row gives a label, the group, the page, the starting file, the changes and the golden file.
  // The grey-listing rows use both ends of each range, which the refusal test below then oversteps
  // by one. The largest Bayes size is 2097151 KB because 2097151 * 1024 is 2147482624 and still
  // fits a signed 32-bit number, while 2097152 * 1024 is exactly 2^31 and does not. In the method
  // row the threshold must be typed before the method is selected, since it is the selection that
  // overwrites the 85.
  const PageRows rows[] = {
      {"every block-list control",
       kOptionsSpam,
       "IniSLS",
       kSpamFixture,
       {Check(kCtlSlsIpHeader, false), Check(kCtlSlsSmtpLevel, true), Select(kCtlSlsAction, 0)},
       "spam_sls.ref"},
      {"block lists off: the lists are saved unchanged",
       kOptionsSpam,
       "IniSLS",
       kSpamFixture,
       {Check(kCtlSlsEnable, false)},
       "spam_sls_off.ref"},
      {"the default group's block-list page",
       0,
       "IniSLS",
       kSpamFixture,
       {Select(kCtlSlsAction, 8)},
       "spam_sls_default_group.ref"},
      {"every grey-listing control",
       kOptionsSpam,
       "IniGrey",
       kSpamFixture,
       {Text(kCtlGreyMaxSlots, "300000"), Text(kCtlGreyMinTime, "1"),
        Text(kCtlGreyMidTime, "64800"), Text(kCtlGreyMaxTime, "86400"), Check(kCtlGreyClassC, true),
        Check(kCtlGreyVerbose, false)},
       "spam_grey.ref"},
      {"the other grey-listing bounds",
       kOptionsSpam,
       "IniGrey",
       kSpamFixture,
       {Text(kCtlGreyMaxSlots, "10000"), Text(kCtlGreyMinTime, "3540"),
        Text(kCtlGreyMidTime, "3600"), Text(kCtlGreyMaxTime, "1209600"),
        Check(kCtlGreyEnable, false)},
       "spam_grey_bounds.ref"},
      {"every Bayes control, addresses with blanks around",
       kOptionsSpam,
       "IniBay",
       kSpamFixture,
       {Check(kCtlBayesCommonWords, false), Text(kCtlBayesMaxWords, "10000"),
        Text(kCtlBayesMaxSize, "64"), Text(kCtlBayesFeedSpam, "  junk@example.org   "),
        Text(kCtlBayesFeedGood, "ham@example.org  "), Text(kCtlBayesSpam, "95"),
        Select(kCtlBayesAction, 3)},
       "spam_bayes.ref"},
      {"blank addresses, size 0, learning off",
       kOptionsSpam,
       "IniBay",
       kSpamFixture,
       {Text(kCtlBayesMaxSize, "0"), Text(kCtlBayesFeedSpam, "   "), Text(kCtlBayesFeedGood, ""),
        Check(kCtlBayesLearn, false)},
       "spam_bayes_blank.ref"},
      {"the second method writes its threshold over the typed one",
       kOptionsSpam,
       "IniBay",
       kSpamFixture,
       {Text(kCtlBayesSpam, "85"), Select(kCtlBayesMethod, 1), Check(kCtlBayesFilter, false)},
       "spam_bayes_method.ref"},
      {"the largest size that fits the key",
       kOptionsSpam,
       "IniBay",
       kSpamFixture,
       {Text(kCtlBayesMaxSize, "2097151")},
       "spam_bayes_largest.ref"},
      {"every heuristic control",
       kOptionsSpam,
       "IniHeur",
       kSpamFixture,
       {Text(kCtlHeurValue, "75"), Check(kCtlHeurVerbose, false), Select(kCtlHeurAction, 1),
        Check(kCtlHeurEnable, false)},
       "spam_heur.ref"},
      {"the default group's heuristic page",
       0,
       "IniHeur",
       kSpamFixture,
       {Text(kCtlHeurValue, "0")},
       "spam_heur_default_group.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
  }
}

TEST_F(SpamPagesTest, AnUnchangedVisitGivesTheFileBack) {
  // The Bayes size of 1023 bytes shows as 0 KB and is written back as 1023.
  RunUnchangedPass(kOptionsSpam, kSpamFixture);
  // A stored value that ran into one of the range or address checks would have put up its message,
  // so the empty list shows that the fixture passes them as it stands.
  EXPECT_EQ(MessageTexts(), Lines{});
}

TEST_F(SpamPagesTest, FieldsShowTheStoredValues) {
  LoadIni(kSpamFixture);
  (void)RunOptions(kOptionsSpam, [&](SheetSession& session) {
    // The extra parentheses keep the comma between the two lines from being read as one between
    // macro arguments. A list with a single line, as in the next check, needs none.
    EXPECT_EQ(LineTexts(session, kCtlSlsIpList), (Lines{"zone1.example", "zone2.example"}));
    EXPECT_EQ(LineTexts(session, kCtlSlsDomainList), Lines{"dom1.example"});
    auto* action = dynamic_cast<wxChoice*>(session.Control(kCtlSlsAction));
    // A failed ASSERT here leaves the lambda only and not the test, so the comparison of the file
    // after RunOptions is still made.
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetSelection(), 1) << "code 4 is the second action";
    EXPECT_TRUE(session.SelectPage("IniGrey"));
    EXPECT_EQ(session.FieldText(kCtlGreyMaxSlots), "50000");
    EXPECT_EQ(session.FieldText(kCtlGreyMinTime), "600");
    EXPECT_EQ(session.FieldText(kCtlGreyMidTime), "7200");
    EXPECT_EQ(session.FieldText(kCtlGreyMaxTime), "172800");
    EXPECT_TRUE(session.SelectPage("IniBay"));
    EXPECT_EQ(session.FieldText(kCtlBayesMaxSize), "0") << "1023 bytes are 0 KB";
    EXPECT_EQ(session.FieldText(kCtlBayesMaxWords), "200000");
    EXPECT_EQ(session.FieldText(kCtlBayesSpam), "90");
    EXPECT_EQ(session.FieldText(kCtlBayesFeedSpam), "spam@example.com");
    auto* method = dynamic_cast<wxChoice*>(session.Control(kCtlBayesMethod));
    ASSERT_NE(method, nullptr);
    ASSERT_EQ(method->GetCount(), 2U);
    EXPECT_EQ(method->GetString(0).utf8_string(), "Paul Graham's original method");
    EXPECT_EQ(method->GetString(1).utf8_string(), "Gary Robinson's alternative method");
    EXPECT_EQ(method->GetSelection(), 0);
    // The flag is the check that counts here. The fixture stores method 0 with a threshold of 90,
    // and 90 is also what switching to method 0 writes, so the field text alone could not tell a
    // loaded threshold from one written by the method rule.
    EXPECT_FALSE(session.Page("IniBay")->IsModified()) << "loading writes no threshold";
    EXPECT_TRUE(session.SelectPage("IniHeur"));
    EXPECT_EQ(session.FieldText(kCtlHeurValue), "60");
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  // Every page was visited and its fields were filled, and Cancel must still leave the file as it
  // was, byte for byte.
  EXPECT_EQ(IniBytes(), FixtureBytes(kSpamFixture));
}

// ---- Enabling ----

TEST_F(SpamPagesTest, EachEnableBoxSwitchesItsControls) {
  // A case makes one change on one page and then names the controls that must be enabled and those
  // that must be disabled after it. A control in neither list is not checked.
  struct Case {
    const char* label;
    const char* page;
    ControlChange change;
    std::vector<int32_t> wantEnabled;
    std::vector<int32_t> wantDisabled;
  };

  // Bayes has two switches. Learning governs the size, the word count and the two feed addresses;
  // filtering governs the method, the threshold and the action; Common Words and Exclude stay
  // enabled while one of the two is set. Grey-listing keeps its Exclude button when it is off,
  // whereas the block-list and heuristic pages disable theirs. The "block lists on" case changes
  // another box, because the fixture already has the lists enabled and the case still needs a
  // change that marks the page.
  const Case cases[] = {
      {"block lists off",
       "IniSLS",
       Check(kCtlSlsEnable, false),
       {kCtlSlsEnable},
       {kCtlSlsIpList, kCtlSlsIpNew, kCtlSlsIpEdit, kCtlSlsIpDelete, kCtlSlsAddCommon,
        kCtlSlsDomainList, kCtlSlsDomainNew, kCtlSlsDomainEdit, kCtlSlsDomainDelete,
        kCtlSlsIpHeader, kCtlSlsSmtpLevel, kCtlSlsAction, kCtlSlsExclude}},
      {"block lists on",
       "IniSLS",
       Check(kCtlSlsIpHeader, false),
       {kCtlSlsIpList, kCtlSlsIpNew, kCtlSlsIpEdit, kCtlSlsIpDelete, kCtlSlsAddCommon,
        kCtlSlsDomainList, kCtlSlsDomainNew, kCtlSlsDomainEdit, kCtlSlsDomainDelete,
        kCtlSlsIpHeader, kCtlSlsSmtpLevel, kCtlSlsAction, kCtlSlsExclude},
       {}},
      {"grey-listing off: Exclude stays",
       "IniGrey",
       Check(kCtlGreyEnable, false),
       {kCtlGreyEnable, kCtlGreyExclude},
       {kCtlGreyMaxSlots, kCtlGreyMinTime, kCtlGreyMidTime, kCtlGreyMaxTime, kCtlGreyClassC,
        kCtlGreyVerbose}},
      {"learning on, filtering off",
       "IniBay",
       Check(kCtlBayesFilter, false),
       {kCtlBayesLearn, kCtlBayesFilter, kCtlBayesMaxSize, kCtlBayesMaxWords, kCtlBayesFeedSpam,
        kCtlBayesFeedGood, kCtlBayesCommonWords, kCtlBayesExclude},
       {kCtlBayesMethod, kCtlBayesSpam, kCtlBayesAction}},
      {"learning off, filtering on",
       "IniBay",
       Check(kCtlBayesLearn, false),
       {kCtlBayesMethod, kCtlBayesSpam, kCtlBayesAction, kCtlBayesCommonWords, kCtlBayesExclude},
       {kCtlBayesMaxSize, kCtlBayesMaxWords, kCtlBayesFeedSpam, kCtlBayesFeedGood}},
      {"heuristic off",
       "IniHeur",
       Check(kCtlHeurEnable, false),
       {kCtlHeurEnable},
       {kCtlHeurValue, kCtlHeurVerbose, kCtlHeurAction, kCtlHeurExclude}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case loads the fixture again and drops the context at its end, so no case sees the
    // boxes that an earlier one cleared.
    LoadIni(kSpamFixture);
    (void)RunOptions(kOptionsSpam, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      ConfigPage* page = session.Page(c.page);
      ASSERT_NE(page, nullptr);
      // Clearing the flag first ties the later IsModified check to the change of this case and not
      // to anything that happened while the page was being shown.
      page->SetModified(false);
      EXPECT_TRUE(ApplyChange(session, c.change));
      EXPECT_TRUE(page->IsModified());
      for (const int32_t id : c.wantEnabled) {
        EXPECT_TRUE(session.IsEnabled(id)) << id;
      }
      for (const int32_t id : c.wantDisabled) {
        EXPECT_FALSE(session.IsEnabled(id)) << id;
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    // The change marked the page as modified, but Cancel must discard it, so the file still equals
    // the fixture.
    EXPECT_EQ(IniBytes(), FixtureBytes(kSpamFixture));
    DeleteAppContext();
  }
}

TEST_F(SpamPagesTest, BayesLearningAndFilteringBothOffDisableExcludeAndCommonWords) {
  LoadIni(kSpamFixture);
  (void)RunOptions(kOptionsSpam, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniBay"));
    EXPECT_TRUE(session.SetCheck(kCtlBayesLearn, false));
    EXPECT_TRUE(session.SetCheck(kCtlBayesFilter, false));
    EXPECT_FALSE(session.IsEnabled(kCtlBayesExclude));
    EXPECT_FALSE(session.IsEnabled(kCtlBayesCommonWords));
    // Filtering is still off at this point, so learning alone has to bring both controls back.
    // Together with the single-switch cases of the table above this covers each combination of the
    // two boxes that has one of them clear.
    EXPECT_TRUE(session.SetCheck(kCtlBayesLearn, true));
    EXPECT_TRUE(session.IsEnabled(kCtlBayesExclude));
    EXPECT_TRUE(session.IsEnabled(kCtlBayesCommonWords));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
}

// ---- The lists ----

TEST_F(SpamPagesTest, EditAndDeleteFollowEachListsOwnLineCount) {
  // SelectAll needs no button. It is a step of its own because Delete works on the selected lines,
  // and the line that New added has to be selected before it can go.
  enum class Act { New, SelectAll, Delete };

  // The steps run in one session, each on the list the step before it left behind, so their order
  // matters. After each one the whole domain list and the state of its Edit and Delete buttons are
  // compared.
  struct Step {
    const char* label;
    int32_t button; // the list's New or Delete
    Act act;
    Lines wantDomains;
    bool wantDomainButtons;
  };

  // From a file whose domain list is empty, while the IP list keeps its two lines.
  const std::string start =
      ReplaceLine(FixtureBytes(kSpamFixture), "SLSDom=dom1.example ;domain zone\r\n", "");
  const Step steps[] = {
      {"new enables Edit and Delete", kCtlSlsDomainNew, Act::New, {"d.example"}, true},
      {"select the line", 0, Act::SelectAll, {"d.example"}, true},
      {"deleting the last line disables them", kCtlSlsDomainDelete, Act::Delete, {}, false},
  };
  LoadIniText(start);
  AnswerEntries({"d.example"});
  // Starts as true, the value the test rejects, so that a session that ends before the buttons are
  // read fails the check below instead of passing it by accident.
  bool initialDomainButtons = true;
  // The wxID_YES at the end of the call answers the one message box that comes up, the question
  // before the deletion in the third step. With another answer the line would stay and the buttons
  // would remain enabled.
  const int result = RunOptions(
      kOptionsSpam,
      [&](SheetSession& session) {
        ConfigPage* page = session.Page("IniSLS");
        ASSERT_NE(page, nullptr);
        // Joined with "or", so one of the two buttons being enabled is enough to fail the check
        // after the session.
        initialDomainButtons =
            session.IsEnabled(kCtlSlsDomainEdit) || session.IsEnabled(kCtlSlsDomainDelete);
        for (const Step& step : steps) {
          SCOPED_TRACE(step.label);
          if (step.act == Act::SelectAll) {
            auto* box = dynamic_cast<wxListBox*>(session.Control(kCtlSlsDomainList));
            ASSERT_NE(box, nullptr);
            box->SetSelection(0);
          } else {
            EXPECT_TRUE(session.ClickButton(step.button));
          }
          EXPECT_EQ(LineTexts(session, kCtlSlsDomainList), step.wantDomains);
          EXPECT_EQ(session.IsEnabled(kCtlSlsDomainEdit), step.wantDomainButtons);
          EXPECT_EQ(session.IsEnabled(kCtlSlsDomainDelete), step.wantDomainButtons);
          // The IP list has two lines throughout. If the page took the count of the wrong list, or
          // one count for both, these two buttons would go dark together with the domain buttons
          // in the last step.
          EXPECT_TRUE(session.IsEnabled(kCtlSlsIpEdit)) << "the IP list keeps its lines";
          EXPECT_TRUE(session.IsEnabled(kCtlSlsIpDelete));
          EXPECT_TRUE(page->IsModified());
        }
        EXPECT_TRUE(session.Press(wxID_OK));
      },
      wxID_YES);
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_FALSE(initialDomainButtons) << "an empty list has no Edit and Delete";
  EXPECT_EQ(titles_, Lines{"Spam Lookup Service"});
  EXPECT_EQ(MessageTexts(), Lines{"Delete selected items?"});
  // The added domain was deleted before OK, so saving writes the lists just as they were loaded:
  // two IP zones and no SLSDom line.
  EXPECT_EQ(IniBytes(), start);
}

TEST_F(SpamPagesTest, NewEntriesOfBothListsAreSavedInLineOrder) {
  LoadIni(kSpamFixture);
  // The first answer goes to the IP list and the second to the domain list, following the order of
  // the clicks below. Both names sort ahead of the stored ones, so an entry that was merely
  // appended would show up at the wrong end.
  AnswerEntries({"a-zone.example", "b-dom.example"});
  const int result = RunOptions(kOptionsSpam, [&](SheetSession& session) {
    EXPECT_TRUE(session.ClickButton(kCtlSlsIpNew));
    EXPECT_TRUE(session.ClickButton(kCtlSlsDomainNew));
    EXPECT_EQ(LineTexts(session, kCtlSlsIpList),
              (Lines{"a-zone.example", "zone1.example", "zone2.example"}));
    EXPECT_EQ(LineTexts(session, kCtlSlsDomainList), (Lines{"b-dom.example", "dom1.example"}));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(titles_, (Lines{"Spam Lookup Service", "Spam Lookup Service"}));
  ExpectIniMatchesGolden("spam_sls_new.ref");
}

TEST_F(SpamPagesTest, AddCommonMergesTheBuiltInZonesIntoTheIpListOnly) {
  // An empty zones member leaves the built-in list of the page as the runner set it, and a filled
  // one replaces that list before the click.
  struct Case {
    const char* label;
    std::vector<const char*> zones; // the built-in list the page holds
    Lines wantIp;
  };

  // The second case merges four zones into a list of two. Two of the four are there already, so
  // the result has 2 + 4 - 2 = 4 lines and not 6. The zones are given out of order on purpose: the
  // expected lines are sorted.
  const Case cases[] = {
      {"the built-in table: every slot blank", {}, {"zone1.example", "zone2.example"}},
      {"four zones, two already there",
       {"zone2.example", "bl.one.example", "zone1.example", "bl.two.example"},
       {"bl.one.example", "bl.two.example", "zone1.example", "zone2.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(kSpamFixture);
    std::string written;
    const int result = RunOptions(kOptionsSpam, [&](SheetSession& session) {
      ConfigPage* page = session.Page("IniSLS");
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(page->HasDefaultList(kCtlSlsAddCommon)) << "the runner gives the built-in row";
      // The page does have a built-in list, but none of its slots holds a name. The two checks
      // keep "has a list" and "the list has entries" apart.
      EXPECT_EQ(page->DefaultList(kCtlSlsAddCommon).Count(), 0U) << "blank slots are skipped";
      if (!c.zones.empty()) {
        StringArray zones;
        for (const char* zone : c.zones) {
          zones.Append(SharedString(zone));
        }
        // Has to come before the click, because the button merges whatever list the page holds at
        // that moment.
        page->SetDefaultList(kCtlSlsAddCommon, zones);
      }
      // Reset here so that the flag checked after the click comes from the button. In the first
      // case the click adds no line at all and must mark the page even so.
      page->SetModified(false);
      EXPECT_TRUE(session.ClickButton(kCtlSlsAddCommon));
      EXPECT_TRUE(page->IsModified()) << "marked modified in any case";
      EXPECT_EQ(LineTexts(session, kCtlSlsIpList), c.wantIp);
      EXPECT_EQ(LineTexts(session, kCtlSlsDomainList), Lines{"dom1.example"});
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    // The lines on the screen were compared inside the session; this reads the key that OK stored.
    // It needs the context, so it has to come before DeleteAppContext.
    const StringArray stored =
        StringArray::CopyConstruct(GetAppContext()->GetConfig()->GetTextListByName(keyname::SLS));
    Lines storedLines;
    // StringArray counts its entries from 1 up to and including Count(), unlike the wxListBox
    // lines above, which start at 0.
    for (uint32_t i = 1; i <= stored.Count(); ++i) {
      storedLines.push_back(stored.At(i)->CStr());
    }
    EXPECT_EQ(storedLines, c.wantIp);
    DeleteAppContext();
  }
}

// ---- Grey-listing bounds, bad input ----

TEST_F(SpamPagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  // A row gives a label, the page, the changes, the expected message and the field that must get
  // the focus. The range rows sit one step outside each bound. 4294967295 would become -1 if it
  // were squeezed into a signed 32-bit number, and it must still be reported as out of range. In
  // "the first refused field wins" the passed lifetime is typed first, yet the initial delay is
  // reported: the page checks in its own order and not in the order of typing.
  const RefusalRow rows[] = {
      {"triplets one below",
       "IniGrey",
       {Text(kCtlGreyMaxSlots, "9999")},
       RangeMessage(10000, 300000),
       kCtlGreyMaxSlots},
      {"triplets one above",
       "IniGrey",
       {Text(kCtlGreyMaxSlots, "300001")},
       RangeMessage(10000, 300000),
       kCtlGreyMaxSlots},
      {"initial delay of 0",
       "IniGrey",
       {Text(kCtlGreyMinTime, "0")},
       RangeMessage(1, 3540),
       kCtlGreyMinTime},
      {"initial delay one above",
       "IniGrey",
       {Text(kCtlGreyMinTime, "3541")},
       RangeMessage(1, 3540),
       kCtlGreyMinTime},
      {"unpassed lifetime one below",
       "IniGrey",
       {Text(kCtlGreyMidTime, "3599")},
       RangeMessage(3600, 64800),
       kCtlGreyMidTime},
      {"unpassed lifetime one above",
       "IniGrey",
       {Text(kCtlGreyMidTime, "64801")},
       RangeMessage(3600, 64800),
       kCtlGreyMidTime},
      {"passed lifetime one below",
       "IniGrey",
       {Text(kCtlGreyMaxTime, "86399")},
       RangeMessage(86400, 1209600),
       kCtlGreyMaxTime},
      {"passed lifetime one above",
       "IniGrey",
       {Text(kCtlGreyMaxTime, "1209601")},
       RangeMessage(86400, 1209600),
       kCtlGreyMaxTime},
      {"passed lifetime beyond 2^31",
       "IniGrey",
       {Text(kCtlGreyMaxTime, "4294967295")},
       RangeMessage(86400, 1209600),
       kCtlGreyMaxTime},
      {"triplets of letters",
       "IniGrey",
       {Text(kCtlGreyMaxSlots, "many")},
       kNotUnsigned,
       kCtlGreyMaxSlots},
      {"the first refused field wins",
       "IniGrey",
       {Text(kCtlGreyMaxTime, "1"), Text(kCtlGreyMinTime, "0")},
       RangeMessage(1, 3540),
       kCtlGreyMinTime},
      {"words one below",
       "IniBay",
       {Text(kCtlBayesMaxWords, "9999")},
       RangeMessage(10000, 300000),
       kCtlBayesMaxWords},
      {"words one above",
       "IniBay",
       {Text(kCtlBayesMaxWords, "300001")},
       RangeMessage(10000, 300000),
       kCtlBayesMaxWords},
      {"size of letters",
       "IniBay",
       {Text(kCtlBayesMaxSize, "ten")},
       kNotUnsigned,
       kCtlBayesMaxSize},
      {"size whose bytes do not fit the key",
       "IniBay",
       {Text(kCtlBayesMaxSize, "2097152")},
       RangeMessage(0, 2097151),
       kCtlBayesMaxSize},
      {"spam address without a domain",
       "IniBay",
       {Text(kCtlBayesFeedSpam, "spam")},
       kInvalidSmtp,
       kCtlBayesFeedSpam},
      {"good address malformed",
       "IniBay",
       {Text(kCtlBayesFeedGood, "good@")},
       kInvalidSmtp,
       kCtlBayesFeedGood},
      {"threshold negative", "IniBay", {Text(kCtlBayesSpam, "-1")}, kNotUnsigned, kCtlBayesSpam},
      {"Bayes junk folder without the add-on",
       "IniBay",
       {Select(kCtlBayesAction, 2)},
       "",
       kCtlBayesAction},
      {"heuristic value of letters",
       "IniHeur",
       {Text(kCtlHeurValue, "high")},
       kNotUnsigned,
       kCtlHeurValue},
      {"heuristic junk folder without the add-on",
       "IniHeur",
       {Select(kCtlHeurAction, 2)},
       "",
       kCtlHeurAction},
      {"block-list junk folder without the add-on",
       "IniSLS",
       {Select(kCtlSlsAction, 2)},
       "",
       kCtlSlsAction},
  };
  for (const RefusalRow& row : rows) {
    ExpectRefusal(kOptionsSpam, kSpamFixture, row);
  }
}

TEST_F(SpamPagesTest, AStoredValueOutsideItsRangeShowsAsStoredAndMustBeCorrected) {
  // The line of the fixture is exchanged for the replacement, which gives the file its
  // out-of-range value. The corrected text is typed after the refusal and must then be accepted.
  struct Case {
    const char* label;
    const char* page;
    std::string line;
    std::string replacement;
    int32_t field;
    std::string wantShown;
    std::string wantMessage;
    const char* corrected;
  };

  const Case cases[] = {
      {"initial delay of 0", "IniGrey", "InboundGreyListMinTime=600\r\n",
       "InboundGreyListMinTime=0\r\n", kCtlGreyMinTime, "0", RangeMessage(1, 3540), "60"},
      {"triplets far above", "IniGrey", "InboundGreyListMaxSlots=50000\r\n",
       "InboundGreyListMaxSlots=999999\r\n", kCtlGreyMaxSlots, "999999",
       RangeMessage(10000, 300000), "300000"},
      {"words below", "IniBay", "InboundBayesMaxWords=200000\r\n", "InboundBayesMaxWords=5\r\n",
       kCtlBayesMaxWords, "5", RangeMessage(10000, 300000), "10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string start = ReplaceLine(FixtureBytes(kSpamFixture), c.line, c.replacement);
    LoadIniText(start);
    std::string shown;
    std::string afterRefusal;
    // One session presses OK twice. The first press is refused and leaves the sheet open on the
    // page of the bad field; the second, after the correction, saves and closes it.
    const int result = RunOptions(kOptionsSpam, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      shown = session.FieldText(c.field);
      EXPECT_TRUE(session.Press(wxID_OK));
      // Taken between the two presses, since after the second one the file already holds the
      // correction and could no longer show whether the refused press had written something.
      afterRefusal = IniBytes();
      EXPECT_EQ(session.ActivePage(), c.page);
      EXPECT_TRUE(session.SetText(c.field, c.corrected));
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(shown, c.wantShown);
    // Exactly one message, the one from the first OK; the corrected value must not raise a second.
    EXPECT_EQ(MessageTexts(), Lines{c.wantMessage});
    EXPECT_EQ(afterRefusal, start) << "nothing written before the correction";
    // Cuts the line after its equals sign: "InboundGreyListMinTime=600" gives
    // "InboundGreyListMinTime=", and the corrected "60" with a line end makes the line expected in
    // the file.
    const std::string key = c.line.substr(0, c.line.find('=') + 1);
    EXPECT_EQ(IniBytes(), ReplaceLine(start, c.replacement, key + c.corrected + "\r\n"));
    DeleteAppContext();
  }
}

TEST_F(SpamPagesTest, BayesSizeInKilobytesOnlyAChangedSizeIsConverted) {
  struct Case {
    const char* label;
    const char* stored;
    const char* typed; // null: left as shown
    const char* wantShown;
    const char* wantLine; // "" when the key is at its default and not written
  };

  // The field shows whole kilobytes, rounded down: 1500 bytes are 1 KB. Writing that back as 1 *
  // 1024 would turn an untouched 1500 into 1024, so the stored bytes are kept unless the size was
  // changed. A changed size is multiplied: 2 KB become 2048. The 10 KB case gives 10240, which is
  // the default of the key, so its line disappears from the file.
  const Case cases[] = {
      {"1023 unchanged stays 1023", "1023", nullptr, "0", "InboundBayesMaxSize=1023\r\n"},
      {"1500 unchanged stays 1500", "1500", nullptr, "1", "InboundBayesMaxSize=1500\r\n"},
      {"1500 retyped as 2 KB becomes 2048", "1500", "2", "1", "InboundBayesMaxSize=2048\r\n"},
      {"10 KB typed", "1023", "10", "0", ""},
      {"0 KB typed over 2 KB stores 0", "2048", "0", "2", "InboundBayesMaxSize=0\r\n"},
      // The store writes a number's 32 bits unsigned.
      {"negative stored shows 0 and stays", "-1", nullptr, "0",
       "InboundBayesMaxSize=4294967295\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string start =
        ReplaceLine(FixtureBytes(kSpamFixture), "InboundBayesMaxSize=1023\r\n",
                    std::string("InboundBayesMaxSize=") + c.stored + "\r\n");
    LoadIniText(start);
    std::string shown;
    const int result = RunOptions(kOptionsSpam, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniBay"));
      shown = session.FieldText(kCtlBayesMaxSize);
      if (c.typed != nullptr) {
        EXPECT_TRUE(session.SetText(kCtlBayesMaxSize, c.typed));
      }
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(shown, c.wantShown);
    // Only the line of the size may differ from the starting file. An empty wantLine takes that
    // line out altogether, line end included.
    EXPECT_EQ(
        IniBytes(),
        ReplaceLine(start, std::string("InboundBayesMaxSize=") + c.stored + "\r\n", c.wantLine));
    DeleteAppContext();
  }
}

// ---- The Bayes method rule ----

TEST_F(SpamPagesTest, SwitchingTheMethodWritesItsThresholdReselectingLeavesIt) {
  // The steps build on one another in one session. The current method and threshold carry over
  // from step to step, so a step can't be moved or taken out without changing what the next ones
  // expect.
  struct Step {
    const char* label;
    const char* typed; // typed into 298 first; null: nothing
    int select;
    const char* wantThreshold;
  };

  // Traced from the stored 90 with method 0: 85 is typed and the switch to method 1 overwrites it
  // with 70; 77 is typed and selecting method 1 again keeps it; the switch back writes 90; 91 is
  // typed and selecting method 0 again keeps it. The typed numbers differ from both 70 and 90, so
  // an overwrite that happens or fails to happen can be seen.
  const Step steps[] = {
      {"to the second method", "85", 1, "70"},
      {"the same method again", "77", 1, "77"},
      {"back to the first", nullptr, 0, "90"},
      {"the first again", "91", 0, "91"},
  };
  LoadIni(kSpamFixture);
  const int result = RunOptions(kOptionsSpam, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniBay"));
    ConfigPage* page = session.Page("IniBay");
    ASSERT_NE(page, nullptr);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.label);
      if (step.typed != nullptr) {
        EXPECT_TRUE(session.SetText(kCtlBayesSpam, step.typed));
      }
      // Must follow the typing, which is an edit of its own. What is checked below is then the
      // selection alone, and it marks the page even when the method stays the same.
      page->SetModified(false);
      EXPECT_TRUE(session.SelectItem(kCtlBayesMethod, step.select));
      EXPECT_EQ(session.FieldText(kCtlBayesSpam), step.wantThreshold);
      EXPECT_TRUE(page->IsModified());
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  // The steps end on method 0, the stored one, so the last typed threshold is the only difference
  // left in the file.
  EXPECT_EQ(IniBytes(), ReplaceLine(FixtureBytes(kSpamFixture), "InboundBayesSpam=90\r\n",
                                    "InboundBayesSpam=91\r\n"));
}

TEST_F(SpamPagesTest, AStoredMethodOutsideTheItemsSelectsNothingAndIsWrittenBack) {
  // The box has two items, for the values 0 and 1, so 5 matches neither of them.
  const std::string start = ReplaceLine(FixtureBytes(kSpamFixture), "InboundBayesMethod=0\r\n",
                                        "InboundBayesMethod=5\r\n");
  LoadIniText(start);
  const int result = RunOptions(kOptionsSpam, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniBay"));
    auto* method = dynamic_cast<wxChoice*>(session.Control(kCtlBayesMethod));
    ASSERT_NE(method, nullptr);
    // With nothing selected, saving must neither store the -1 of wxNOT_FOUND nor fall back to the
    // first item. The comparison of the file at the end shows that the 5 has survived.
    EXPECT_EQ(method->GetSelection(), wxNOT_FOUND);
    // A click of another state box leaves the threshold alone.
    EXPECT_TRUE(session.SetCheck(kCtlBayesCommonWords, false));
    // Set again so that the box ends as it was stored; otherwise its own key would change and the
    // whole file could not be compared with the starting one.
    EXPECT_TRUE(session.SetCheck(kCtlBayesCommonWords, true));
    EXPECT_EQ(session.FieldText(kCtlBayesSpam), "90");
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(IniBytes(), start);
}

// ---- Exclude buttons ----

TEST_F(SpamPagesTest, EachExcludeButtonOpensTheFourTabSheetOverItsKeys) {
  struct Case {
    const char* page;
    int32_t button;
    std::vector<ControlChange> before;
    Lines wantKeys;
  };

  // The keys are expected in the order IP, host, sender address, recipient address. The
  // grey-listing and Bayes cases first clear a box to show that the button still opens its sheet
  // then. The other two pages disable Exclude along with their main switch and are opened without
  // a change.
  const Case cases[] = {
      {"IniSLS",
       kCtlSlsExclude,
       {},
       {"SLSExclIP", "SLSExclHost", "SLSExclFromAddress", "SLSExclToAddress"}},
      {"IniGrey",
       kCtlGreyExclude,
       {Check(kCtlGreyEnable, false)},
       {"InboundGreyListExclIP", "InboundGreyListExclHost", "InboundGreyListExclFromAddress",
        "InboundGreyListExclToAddress"}},
      {"IniBay",
       kCtlBayesExclude,
       {Check(kCtlBayesFilter, false)},
       {"InboundBayesExclIP", "InboundBayesExclHost", "InboundBayesExclFromAddress",
        "InboundBayesExclToAddress"}},
      {"IniHeur",
       kCtlHeurExclude,
       {},
       {"InboundExclBlockHeurIP", "InboundExclBlockHeurHost", "InboundExclBlockHeurFromAddress",
        "InboundExclBlockHeurToAddress"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    LoadIni(kSpamFixture);
    // Opens a fresh options sheet for each case, applies the changes, clicks the button and
    // returns the keys of the exclusion sheet that came up. The next check makes sure that this
    // alone has written nothing.
    EXPECT_EQ(ExclusionSheetOfButton(kOptionsSpam, c.page, c.button, c.before).keys, c.wantKeys);
    EXPECT_EQ(IniBytes(), FixtureBytes(kSpamFixture));
    DeleteAppContext();
  }
}

// ---- Texts and screenshots ----

TEST_F(SpamPagesTest, GermanTabsAndMethodItems) {
  LoadIni(kSpamFixture);
  SetCurrentLanguage(kLanguageGerman);
  // The harness normally keeps this at 1, so setting the language is not enough for German texts;
  // both are changed here and both are put back at the end.
  HarnessApp().ForceEnglish = 0;
  (void)RunOptions(kOptionsSpam, [&](SheetSession& session) {
    wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
    // Looks up a tab by the internal name of its page, which is the same in both languages; only
    // the text on the tab is translated.
    const auto tab = [&](const char* name) {
      return book->GetPageText(static_cast<size_t>(session.PageIndex(name))).utf8_string();
    };
    EXPECT_EQ(tab("IniSLS"), "SLS/RBL");
    EXPECT_EQ(tab("IniGrey"), "Greylisting");
    EXPECT_EQ(tab("IniBay"), "Bayes");
    EXPECT_EQ(tab("IniHeur"), "Heuristik");
    EXPECT_TRUE(session.SelectPage("IniBay"));
    auto* method = dynamic_cast<wxChoice*>(session.Control(kCtlBayesMethod));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->GetString(0).utf8_string(), "Ursprüngliches Verfahren von Paul Graham");
    EXPECT_EQ(method->GetString(1).utf8_string(), "Alternatives Verfahren von Gary Robinson");
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  // Restored by hand so that tests that run later in the same process find English again. A failed
  // ASSERT inside the session leaves only the lambda, so these lines are still reached.
  SetCurrentLanguage(kLanguageEnglish);
  HarnessApp().ForceEnglish = 1;
}

TEST_F(SpamPagesTest, ScreenshotsOfTheSpamPagesInEnglishAndGerman) {
  ScreenshotEveryPage(kOptionsSpam, kSpamFixture);
}

} // namespace
} // namespace brask
