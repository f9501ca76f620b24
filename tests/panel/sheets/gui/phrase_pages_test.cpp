// The Subject, Text, HTML and Header pages on real windows: every control written (golden files),
// an unchanged visit that gives the file back (Greek and Cyrillic phrases included), the enabling
// by the list contents, "Add Common" with the built-in lists, the stored action codes, the
// junk-folder refusal, the entry dialogs, the Exclude buttons and screenshots.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "foundation/ptr_array.h"
#include "panel/resources/phrase_page_templates.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/sheets/phrase_pages.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>

#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

constexpr const char* kPhraseFixture = "phrase.ini";

// Returns null when the page is missing or is no phrase list, so callers check it before use.
PhraseListPage* PhrasePage(SheetSession& session, const char* name) {
  return dynamic_cast<PhraseListPage*>(session.Page(name));
}

// Needs no setup of its own: the four phrase pages are used with their real classes, so nothing is
// registered or taken back.
class PhrasePagesTest : public SheetGuiTest {};

// ---- Every control to its key ----

TEST_F(PhrasePagesTest, EveryControlIsWrittenToItsKey) {
  // Each row names the group, the page, the starting file, the steps in order and the golden file.
  // Check sets a box, Select takes a zero-based position and Click presses a button, so
  // Select(111, 8) picks the ninth action. The HTML and Header rows press their "Add Common"
  // button last.
  const PageRows rows[] = {
      {"every Subject control",
       kOptionsBlocking,
       kIniSubjTemplateName,
       kPhraseFixture,
       {Check(120, true), Select(111, 8), Check(121, false), Select(116, 0)},
       "phrase_subject.ref"},
      {"every Text control",
       kOptionsBlocking,
       kIniTextTemplateName,
       kPhraseFixture,
       {Check(136, false), Select(130, 3), Check(137, true), Select(135, 2)},
       "phrase_text.ref"},
      {"the HTML page with its common fragments merged",
       kOptionsBlocking,
       kIniHtmlTemplateName,
       kPhraseFixture,
       {Check(154, false), Select(148, 0), Click(366)},
       "phrase_html.ref"},
      {"the Header page with its common rules merged",
       kOptionsBlocking,
       kIniHdrTemplateName,
       kPhraseFixture,
       {Select(296, 6), Click(367)},
       "phrase_header.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
    // Each row starts from the fixture again; without this the next row could see the edits of the
    // one before.
    DeleteAppContext();
  }
}

TEST_F(PhrasePagesTest, AnUnchangedVisitGivesTheFileBackWithItsGreekAndCyrillicPhrases) {
  RunUnchangedPass(kOptionsBlocking, kPhraseFixture);
  EXPECT_EQ(MessageTexts(), Lines{});
  const WideStringArray& subjects =
      Store().GetValueByName(keyname::InboundBlockSubject).WideTextList();
  // The spaces around each phrase belong to it and must survive loading and saving. The non-Latin
  // phrases are compared as UTF-8 bytes, so the result does not depend on the encoding of the
  // source file.
  EXPECT_EQ(Utf8Lines(subjects), (Lines{" viagra ",
                                        " \xCF\x86\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xAC "
                                        "\xCF\x86\xCE\xAC\xCF\x81\xCE\xBC\xCE\xB1\xCE\xBA\xCE\xB1 ",
                                        " \xD1\x81\xD0\xBA\xD0\xB8\xD0\xB4\xD0\xBA\xD0\xB0 "}));
}

// ---- Enabling ----

TEST_F(PhrasePagesTest, EmptySubjectListsDisableWhatNeedsALineAndAreSavedEmpty) {
  LoadIniText(IniWith("InboundBlockSubjectCaseSensitive=False\r\n"));
  // The first four ids belong to the inbound side and the last four to the outbound side. Both
  // lists are empty here, so both halves must be disabled.
  const int32_t needLine[] = {109, 110, 120, 111, 114, 115, 121, 116};
  // The lists and their Add buttons must stay enabled, or a user could never enter the first line
  // that enables the rest.
  const int32_t always[] = {107, 108, 364, 286, 112, 113, 287};
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(kIniSubjTemplateName));
    for (const int32_t id : needLine) {
      EXPECT_FALSE(session.IsEnabled(id)) << id;
    }
    for (const int32_t id : always) {
      EXPECT_TRUE(session.IsEnabled(id)) << id;
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_EQ(Store().GetValueByName(keyname::InboundBlockSubject).WideTextList().Count(), 0U);
  EXPECT_EQ(Store().GetValueByName(keyname::OutboundBlockSubject).WideTextList().Count(), 0U);
  // Saving an empty list adds no key: the file after OK is the same, byte for byte, as the one
  // loaded.
  EXPECT_EQ(IniBytes(), IniWith("InboundBlockSubjectCaseSensitive=False\r\n"));
}

// Runs one list through three states: one line, none, one again. The dependents must follow at
// each step without a page change or a reload.
TEST_F(PhrasePagesTest, TheLastLineGoneDisablesItsSideAndTheFirstLineEnablesIt) {
  struct Case {
    const char* page;
    std::string keys;
    // The id also locates the buttons: list + 1 adds and list + 3 deletes. For list 107 these are
    // 108 and 110; for list 131 they are 132 and 134.
    int32_t list;
    std::vector<int32_t> dependents;
  };

  const Case cases[] = {
      {kIniSubjTemplateName, "InboundBlockSubject=\" viagra \"\r\n", 107, {109, 110, 120, 111}},
      {kIniTextTemplateName, "OutboundBlockText=\" salary \"\r\n", 131, {133, 134, 137, 135}},
      {kIniHtmlTemplateName, "InboundBlockHTML=\"<iframe\"\r\n", 144, {146, 147, 154, 148}},
      {kIniHdrTemplateName, "InboundBlockHdr=\"X-Mailer:Mass\"\r\n", 292, {294, 295, 296}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    LoadIniText(IniWith(c.keys));
    AnswerDialogsWith([](wxDialog& dialog) -> int {
      auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
      // A dialog of another kind is reported and cancelled, so the sheet behind it is not left
      // waiting.
      if (entry == nullptr) {
        ADD_FAILURE() << "unexpected dialog";
        return wxID_CANCEL;
      }
      // One text serves all four pages; it has the name:value form that the header rules use.
      entry->value = "X-Test:first";
      return wxID_OK;
    });
    bool modifiedAfterDelete = false;
    const int result = RunOptions(
        kOptionsBlocking,
        [&](SheetSession& session) {
          EXPECT_TRUE(session.SelectPage(c.page));
          for (const int32_t id : c.dependents) {
            EXPECT_TRUE(session.IsEnabled(id)) << id;
          }
          EXPECT_TRUE(session.SelectItem(c.list, 0));
          // The harness answers the delete question with Yes, as passed to RunOptions below. The
          // page's mark is read at once, before the Add click could set it as well.
          EXPECT_TRUE(session.ClickButton(c.list + 3));
          modifiedAfterDelete = session.Page(c.page)->IsModified();
          for (const int32_t id : c.dependents) {
            EXPECT_FALSE(session.IsEnabled(id)) << id;
          }
          EXPECT_TRUE(session.ClickButton(c.list + 1));
          for (const int32_t id : c.dependents) {
            EXPECT_TRUE(session.IsEnabled(id)) << id;
          }
          EXPECT_TRUE(session.Press(wxID_CANCEL));
        },
        wxID_YES);
    EXPECT_EQ(result, kOptionsResultCancel);
    EXPECT_TRUE(modifiedAfterDelete);
    // One message in all: the delete question. Cancelling the sheet with a changed page asks
    // nothing more.
    EXPECT_EQ(MessageTexts(), Lines{"Delete selected items?"});
    DeleteAppContext();
  }
}

// ---- Add Common ----

TEST_F(PhrasePagesTest, AddCommonMergesTheBuiltInListIntoTheInboundListOnly) {
  // The built-in list is looked up by page name and button id; 365 is the "Add Common" button of
  // the Text page, clicked below.
  const Lines common = Texts(BuiltinListEntries(kIniTextTemplateName, 365));
  // Pins the size of the built-in list, so an entry added or lost there shows up here first. The
  // number has to be changed along with the list.
  ASSERT_EQ(common.size(), 225U);
  // A merge keeps the user's entries in front and appends the built-in ones in their own order. "
  // VIAGRA " differs in case from the built-in phrase, so nothing is dropped and the result has
  // 226 lines.
  Lines withUpperViagra = {" VIAGRA "};
  withUpperViagra.insert(withUpperViagra.end(), common.begin(), common.end());
  Lines withActNow = {" act now "};
  withActNow.insert(withActNow.end(), common.begin(), common.end());
  // The user's " herbal " stays in front and its built-in twin is left out, so the list has 225
  // lines again, in a different order.
  Lines withoutHerbal = {" herbal "};
  for (const std::string& phrase : common) {
    if (phrase != " herbal ") {
      withoutHerbal.push_back(phrase);
    }
  }

  struct Case {
    const char* label;
    std::string keys;
    Lines want;
  };

  const Case cases[] = {
      {"empty inbound list", "OutboundBlockText=\" salary \"\r\n", common},
      {"a phrase differing in case is another phrase", "InboundBlockText=\" VIAGRA \"\r\n",
       withUpperViagra},
      {"a phrase the list holds is not added again", "InboundBlockText=\" herbal \"\r\n",
       withoutHerbal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(IniWith(c.keys));
    Lines first;
    Lines second;
    Lines outbound;
    bool enabledAfter = false;
    bool modifiedAfterSecond = false;
    const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(kIniTextTemplateName));
      PhraseListPage* page = PhrasePage(session, kIniTextTemplateName);
      ASSERT_NE(page, nullptr);
      // Taken before the click, so the comparison below shows that the merge leaves the outbound
      // list alone even when that list is not empty.
      const Lines outboundBefore = Utf8Lines(page->OutboundList().WideValues());
      EXPECT_TRUE(session.ClickButton(365));
      // Read before Apply, while the entries still stand in the order of the merge. After Apply
      // the order is that of the list box.
      first = Utf8Lines(page->InboundList().WideValues());
      // In the first case the inbound list starts empty, so these two controls become enabled only
      // through the merge.
      enabledAfter = session.IsEnabled(130) && session.IsEnabled(136);
      EXPECT_TRUE(session.Press(wxID_APPLY));
      EXPECT_FALSE(page->IsModified());
      // Apply has just cleared the modified mark, so the mark read after this click can come only
      // from the second merge.
      EXPECT_TRUE(session.ClickButton(365));
      second = Utf8Lines(page->InboundList().WideValues());
      modifiedAfterSecond = page->IsModified();
      outbound = Utf8Lines(page->OutboundList().WideValues());
      EXPECT_EQ(outbound, outboundBefore);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kOptionsResultCancel);
    EXPECT_EQ(first, c.want);
    // Apply read the entries back from the list box, whose lines stand in code-point order.
    Lines sorted = c.want;
    // std::string compares its characters as unsigned bytes, and for UTF-8 that order equals
    // code-point order, the order of the list box.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(second, sorted) << "a second merge adds nothing";
    EXPECT_TRUE(modifiedAfterSecond) << "the merge marks the page even when it adds nothing";
    EXPECT_TRUE(enabledAfter);
    // Counts what Apply stored, 225, 226 or 225 phrases. The Cancel that follows the second merge
    // takes none of it back.
    EXPECT_EQ(Store().GetValueByName(keyname::InboundBlockText).WideTextList().Count(),
              c.want.size());
    DeleteAppContext();
  }
}

// ---- Actions ----

TEST_F(PhrasePagesTest, ActionsStoreTheirCodes) {
  // The position in the list and the stored code are separate numbers. On the inbound side item 1
  // stores 4, item 3 stores 7 and item 4 stores 1, while the three outbound items store their own
  // position. Saving the position instead of the code would pass the outbound rows and fail these.
  struct Case {
    const char* label;
    const char* page;
    int32_t combo;
    int item;
    const char* key;
    int32_t want;
    // Inbound lists offer nine actions and outbound lists three, so a list filled for the wrong
    // direction is caught here.
    size_t items;
  };

  const Case cases[] = {
      {"subject outbound discard", kIniSubjTemplateName, 116, 0, keyname::OutboundBlockSubjNDRTyp,
       0, 3},
      {"subject outbound encapsulate", kIniSubjTemplateName, 116, 1,
       keyname::OutboundBlockSubjNDRTyp, 1, 3},
      {"subject outbound report", kIniSubjTemplateName, 116, 2, keyname::OutboundBlockSubjNDRTyp, 2,
       3},
      {"text outbound discard", kIniTextTemplateName, 135, 0, keyname::OutboundBlockTextNDRTyp, 0,
       3},
      {"subject inbound report stores 4", kIniSubjTemplateName, 111, 1,
       keyname::InboundBlockSubjNDRTyp, 4, 9},
      {"text inbound mark subject stores 7", kIniTextTemplateName, 130, 3,
       keyname::InboundBlockTextNDRTyp, 7, 9},
      {"html inbound encapsulate stores 1", kIniHtmlTemplateName, 148, 4,
       keyname::InboundBlockHTMLNDRTyp, 1, 9},
      {"header inbound forward to recipient", kIniHdrTemplateName, 296, 8,
       keyname::InboundBlockHdrNDRTyp, 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(kPhraseFixture);
    size_t items = 0;
    const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      items = dynamic_cast<wxChoice*>(session.Control(c.combo))->GetCount();
      EXPECT_TRUE(session.SelectItem(c.combo, c.item));
      EXPECT_TRUE(session.Page(c.page)->IsModified());
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(Store().GetIntByName(c.key), c.want);
    DeleteAppContext();
  }
}

// The fixture is loaded without an add-on answer that allows this action, so each of the four
// inbound lists must be refused at OK.
TEST_F(PhrasePagesTest, TheJunkFolderActionIsRefusedWithoutTheAddOn) {
  struct Case {
    const char* page;
    int32_t combo;
  };

  const Case cases[] = {{kIniSubjTemplateName, 111},
                        {kIniTextTemplateName, 130},
                        {kIniHtmlTemplateName, 148},
                        {kIniHdrTemplateName, 296}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    LoadIni(kPhraseFixture);
    int32_t focused = 0;
    bool open = false;
    (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      EXPECT_TRUE(session.SelectItem(c.combo, 2)); // code 5
      EXPECT_TRUE(session.Press(wxID_OK));
      // These values are read between the refused OK and Cancel, the only time when they show the
      // effect of the refusal.
      open = session.Dialog().IsShown();
      wxWindow* focus = wxWindow::FindFocus();
      // A missing focus gives -1, which differs both from the starting 0 and from the wanted id.
      focused = focus == nullptr ? -1 : focus->GetId();
      EXPECT_EQ(session.ActivePage(), c.page);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_TRUE(open);
    ASSERT_EQ(Messages().size(), 1U);
    EXPECT_EQ(Messages()[0].text, kJunkRefusal);
    EXPECT_EQ(Messages()[0].icon, wxICON_WARNING);
    // The focus must land on the list that caused the refusal, so the user can correct it
    // directly.
    EXPECT_EQ(focused, c.combo);
    EXPECT_EQ(IniBytes(), FixtureBytes(kPhraseFixture)) << "a refused page wrote";
    DeleteAppContext();
  }
}

// ---- Entry dialogs ----

TEST_F(PhrasePagesTest, EachListEditsItsEntriesInItsOwnDialog) {
  // Six lists are covered, because the Header page has only an inbound one. The title and the wide
  // flag show which kind of entry dialog a list opens: only the header rules use the narrow form.
  struct Case {
    const char* page;
    int32_t editButton;
    const char* title;
    const char* value;
    bool wide;
  };

  const Case cases[] = {
      {kIniSubjTemplateName, 109, "Subject", " viagra ", true},
      {kIniSubjTemplateName, 114, "Subject", " confidential ", true},
      {kIniTextTemplateName, 128, "Text", " act now ", true},
      {kIniTextTemplateName, 133, "Text", " salary ", true},
      {kIniHtmlTemplateName, 146, "Text", "<iframe", true},
      {kIniHdrTemplateName, 294, "Header", "X-Mailer:Mass Sender", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.editButton));
    LoadIni(kPhraseFixture);
    std::string title;
    std::string shownValue;
    // Starts as the opposite of the expected value, so the check fails if the entry dialog never
    // opens.
    bool wide = !c.wide;
    AnswerDialogsWith([&](wxDialog& dialog) -> int {
      title = dialog.GetTitle().utf8_string();
      if (auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog)) {
        shownValue = entry->value.utf8_string();
        wide = entry->wideKey;
      }
      return wxID_CANCEL;
    });
    // Starts true for the same reason: only a real reading of the page can make it false.
    bool modified = true;
    (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      // No line is selected before the click, so the dialog must show the first entry of the list.
      EXPECT_TRUE(session.ClickButton(c.editButton)); // the first line
      modified = session.Page(c.page)->IsModified();
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(shownValue, c.value);
    EXPECT_EQ(wide, c.wide);
    EXPECT_FALSE(modified) << "a cancelled entry dialog changes nothing";
    DeleteAppContext();
  }
}

// ---- Exclude buttons ----

TEST_F(PhrasePagesTest, EachExcludeButtonOpensTheFourTabSheetOverItsKeys) {
  LoadIni(kPhraseFixture);
  std::vector<std::string> opened;
  // Called for each nested sheet that a button opens. It notes the page count and the key behind
  // each tab as one line, then cancels, which returns control to the outer sheet. A tab that is
  // missing or of another class shows as "-" and makes the comparison below fail.
  DriveNestedSheetsWith([&](SheetSession& nested) {
    std::string line = std::to_string(nested.Sheet().PageCount());
    for (const char* tab : {"ExclIP", "ExclHost", "ExclFrom", "ExclTo"}) {
      auto* page = dynamic_cast<Cwm_ExclListPage*>(nested.Page(tab));
      line += " " + (page == nullptr ? std::string("-") : page->Binding().KeyName().CStr());
    }
    opened.push_back(line);
    EXPECT_TRUE(nested.Press(wxID_CANCEL));
  });
  std::vector<bool> modified;
  std::vector<bool> outboundButton;
  (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    for (const char* name :
         {kIniSubjTemplateName, kIniTextTemplateName, kIniHtmlTemplateName, kIniHdrTemplateName}) {
      EXPECT_TRUE(session.SelectPage(name));
      EXPECT_TRUE(session.ClickButton(286));
      // The presence of the outbound button is recorded as well as used: the Header page has none,
      // and clicking it there would fail.
      outboundButton.push_back(session.Control(287) != nullptr);
      if (outboundButton.back()) {
        EXPECT_TRUE(session.ClickButton(287));
      }
      // Read after the nested sheets were cancelled; opening exclusions and leaving them must not
      // mark the page behind.
      modified.push_back(session.Page(name)->IsModified());
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  // Builds the line the handler should have noted. For Inbound and Subj it begins with "4
  // InboundExclBlockSubjIP InboundExclBlockSubjHost" and goes on with the FromAddress and
  // ToAddress keys.
  const auto keys = [](const std::string& direction, const std::string& check) {
    const std::string stem = direction + "ExclBlock" + check;
    return "4 " + stem + "IP " + stem + "Host " + stem + "FromAddress " + stem + "ToAddress";
  };
  // Three pages with two buttons and one with a single button give seven lines, with inbound
  // before outbound on each page as clicked above.
  EXPECT_EQ(opened, (std::vector<std::string>{keys("Inbound", "Subj"), keys("Outbound", "Subj"),
                                              keys("Inbound", "Text"), keys("Outbound", "Text"),
                                              keys("Inbound", "HTML"), keys("Outbound", "HTML"),
                                              keys("Inbound", "Hdr")}));
  EXPECT_EQ(outboundButton, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(modified, (std::vector<bool>{false, false, false, false}));
}

TEST_F(PhrasePagesTest, Screenshots) {
  ScreenshotEveryPage(kOptionsBlocking, kPhraseFixture);
}

} // namespace
} // namespace brask
