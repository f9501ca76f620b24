// The Attachment and Exploit pages on real windows: every control written (golden files), an
// unchanged visit that gives the file back (a Cyrillic ending included), the enabling by the list
// contents, "Add Unsafe", the only/except choice, the stored action codes, the junk-folder
// refusal, "Block all exploits" in both directions, the four Exclude buttons and screenshots.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "foundation/ptr_array.h"
#include "panel/resources/attachment_page_templates.h"
#include "panel/sheets/attachment_pages.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

constexpr const char* kAttachmentFixture = "attachment.ini";
// The escapes spell the UTF-8 bytes out, so the text does not depend on the charset the compiler
// assumes for this source. The test below looks for these same bytes in the saved file.
constexpr const char* kCyrillic = ".\xD0\xB4\xD0\xBE\xD0\xBA"; // ".док"

// Adds nothing to SheetGuiTest. It only gives the tests of both pages one suite name, while the
// loading, the running of the sheet and the message log come from the base.
class AttachmentPagesTest : public SheetGuiTest {};

// ---- Every control to its key ----

TEST_F(AttachmentPagesTest, EveryControlIsWrittenToItsKey) {
  // Each row names a page, the fixture to start from, the edits to make and the golden file
  // expected afterwards. The last two rows pass 0 where the others pass kOptionsBlocking, which
  // covers the same pages for the default group with a single edit each.
  const PageRows rows[] = {
      {"every Attachment control",
       kOptionsBlocking,
       "IniAtt",
       kAttachmentFixture,
       {Select(kCtlAttInboundInvert, 1), Select(kCtlAttOutboundInvert, 0),
        Check(kCtlAttInboundInZip, false), Check(kCtlAttOutboundInZip, true),
        Select(kCtlAttInboundAction, 4), Select(kCtlAttOutboundAction, 0)},
       "attachment_fields.ref"},
      {"every Exploit control",
       kOptionsBlocking,
       "IniExpl",
       kAttachmentFixture,
       {Check(225, false), Check(305, true), Check(189, true), Check(462, true), Check(519, true),
        Check(521, true), Check(247, false), Check(308, true), Check(226, true), Check(306, false),
        Check(190, true), Check(463, true), Check(520, true), Check(522, true), Check(248, true),
        Check(309, true), Select(kCtlExplInboundAction, 8), Select(kCtlExplOutboundAction, 2)},
       "exploit_fields.ref"},
      {"the default group's Attachment page",
       0,
       "IniAtt",
       kAttachmentFixture,
       {Select(kCtlAttInboundAction, 3)},
       "attachment_default_group.ref"},
      {"the default group's Exploit page",
       0,
       "IniExpl",
       kAttachmentFixture,
       {Check(kCtlExplOutboundChecks[0], true)},
       "exploit_default_group.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
    // The context is dropped after each row, so the next one loads its fixture without settings
    // left over from this one. The other loops in this file end the same way.
    DeleteAppContext();
  }
}

TEST_F(AttachmentPagesTest, AnUnchangedVisitGivesTheFileBackWithItsCyrillicEnding) {
  RunUnchangedPass(kOptionsBlocking, kAttachmentFixture);
  // A visit without edits must not raise any message box either.
  EXPECT_EQ(MessageTexts(), Lines{});
  // The search text includes the quotes and the remark behind the value, so the check fails if the
  // ending is re-encoded, the quoting changes or the remark is lost.
  EXPECT_NE(IniBytes().find(std::string("InboundBlockAtt=\"") + kCyrillic + "\" ;documents"),
            std::string::npos);
}

// ---- Attachment ----

TEST_F(AttachmentPagesTest, AnEmptyListDisablesWhatNeedsALineAndIsSavedEmpty) {
  // One inbound line and no outbound one: the inbound dependents start enabled and the outbound
  // ones disabled, so both states are seen in one run.
  LoadIniText(IniWith("InboundBlockAtt=.exe\r\nInboundBlockAttInZip=True\r\n"));
  // Answers the entry dialog that the New button opens later: it types ".pif" and accepts. Any
  // other dialog is recorded as a failure and cancelled, so the run can go on. The delete question
  // does not come through here; it is answered by the wxID_YES given to RunOptions.
  AnswerDialogsWith([](wxDialog& dialog) -> int {
    auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
    if (entry == nullptr) {
      ADD_FAILURE() << "unexpected dialog";
      return wxID_CANCEL;
    }
    entry->value = ".pif";
    return wxID_OK;
  });
  // Edit, Delete, the zip box and the action make sense only with at least one line in the list.
  // The next array holds the controls that must stay usable with an empty list, since New and "Add
  // Unsafe" are the ways to fill it.
  const int32_t needLine[] = {kCtlAttInboundEdit, kCtlAttInboundDelete, kCtlAttInboundInZip,
                              kCtlAttInboundAction};
  const int32_t always[] = {
      kCtlAttInboundInvert,  kCtlAttInboundNew,  kCtlAttInboundAddUnsafe,  kCtlInboundExclude,
      kCtlAttOutboundInvert, kCtlAttOutboundNew, kCtlAttOutboundAddUnsafe, kCtlOutboundExclude};
  const int32_t outboundNeedLine[] = {kCtlAttOutboundEdit, kCtlAttOutboundDelete,
                                      kCtlAttOutboundInZip, kCtlAttOutboundAction};
  const int result = RunOptions(
      kOptionsBlocking,
      [&](SheetSession& session) {
        // The sheet opens on the Attachment page by itself, which is why the Attachment tests can
        // work on its controls without calling SelectPage first.
        EXPECT_EQ(session.ActivePage(), "IniAtt");
        for (const int32_t id : needLine) {
          EXPECT_TRUE(session.IsEnabled(id)) << id;
        }
        // The only line goes: the list's dependents are switched off at once.
        auto* page = dynamic_cast<Cwm_IniAttPage*>(session.Page("IniAtt"));
        // A failed ASSERT returns from the lambda only, not from the test, so the checks after
        // RunOptions still run.
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(session.SelectItem(kCtlAttInboundList, 0));
        EXPECT_TRUE(session.ClickButton(kCtlAttInboundDelete));
        // The count is taken from the page's binding while the sheet is still open, so the
        // deletion has to reach the binding at once and not only when OK is pressed.
        EXPECT_EQ(page->InboundList().Count(), 0U);
        for (const int32_t id : needLine) {
          EXPECT_FALSE(session.IsEnabled(id)) << id;
        }
        for (const int32_t id : always) {
          EXPECT_TRUE(session.IsEnabled(id)) << id;
        }
        for (const int32_t id : outboundNeedLine) {
          EXPECT_FALSE(session.IsEnabled(id)) << id;
        }
        // A new outbound line switches the outbound dependents on, the inbound ones stay off.
        EXPECT_TRUE(session.ClickButton(kCtlAttOutboundNew));
        for (const int32_t id : outboundNeedLine) {
          EXPECT_TRUE(session.IsEnabled(id)) << id;
        }
        EXPECT_FALSE(session.IsEnabled(kCtlAttInboundInZip));
        EXPECT_TRUE(session.Press(wxID_OK));
      },
      wxID_YES);
  EXPECT_EQ(result, kOptionsResultOk);
  // Exactly one question is expected: the deletion asks, while adding the outbound line and
  // pressing OK do not.
  EXPECT_EQ(MessageTexts(), Lines{"Delete selected items?"});
  // The zip flag of the empty list is saved as it was, the list empty.
  EXPECT_EQ(IniBytes(), IniWith("OutboundBlockAtt=\".pif\"\r\nInboundBlockAttInZip=True\r\n"));
}

TEST_F(AttachmentPagesTest, AddUnsafeAppendsTheBuiltInEndingsTheListLacks) {
  const Lines all = Texts(BuiltinListEntries("IniAtt", kCtlAttInboundAddUnsafe));
  // The count is pinned because the stored list is later compared with the same literal 40.
  ASSERT_EQ(all.size(), 40U);
  // The user's own lines keep their place at the front and only the missing endings follow, in the
  // built-in order. Both .exe and .vbs are among the 40, so the expected list is 2 + 38 = 40
  // lines, not 42.
  Lines withoutExeVbs = {".exe", ".vbs"};
  for (const std::string& ending : all) {
    if (ending != ".exe" && ending != ".vbs") {
      withoutExeVbs.push_back(ending);
    }
  }

  struct Case {
    const char* label;
    std::string keys;
    int32_t button;
    bool outbound;
    Lines wantAfterFirst;
  };

  // The outbound case expects the entries read for the inbound button, so both buttons have to
  // offer the same endings in the same order.
  const Case cases[] = {
      {"empty inbound list", "", kCtlAttInboundAddUnsafe, false, all},
      {"inbound list with .exe and .vbs", "InboundBlockAtt=.exe\r\nInboundBlockAtt=.vbs\r\n",
       kCtlAttInboundAddUnsafe, false, withoutExeVbs},
      {"empty outbound list", "", kCtlAttOutboundAddUnsafe, true, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(IniWith(c.keys));
    Lines first;
    Lines second;
    bool modifiedAfterSecond = false;
    bool enabledAfter = false;
    // 99 cannot be mistaken for the expected 0, so a lambda that stops early makes the check below
    // fail.
    size_t otherListCount = 99;
    const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      auto* page = dynamic_cast<Cwm_IniAttPage*>(session.Page("IniAtt"));
      ASSERT_NE(page, nullptr);
      IniListBinding& list = c.outbound ? page->OutboundList() : page->InboundList();
      EXPECT_TRUE(session.ClickButton(c.button));
      // Taken before Apply, while the list still has the order in which the merge built it.
      first = Utf8Lines(list.WideValues());
      enabledAfter = session.IsEnabled(c.outbound ? kCtlAttOutboundAction : kCtlAttInboundAction);
      EXPECT_TRUE(session.Press(wxID_APPLY));
      // Apply has to clear the mark first. Otherwise the mark read after the second click could be
      // left over from the first one.
      EXPECT_FALSE(page->IsModified());
      EXPECT_TRUE(session.ClickButton(c.button));
      second = Utf8Lines(list.WideValues());
      modifiedAfterSecond = page->IsModified();
      otherListCount = (c.outbound ? page->InboundList() : page->OutboundList()).Count();
      // Cancel ends the run, but what Apply has already stored stays, and the check on the store
      // below relies on that.
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kOptionsResultCancel);
    EXPECT_EQ(first, c.wantAfterFirst);
    // Apply read the entries back from the list box, whose lines stand in code-point order.
    Lines sorted = c.wantAfterFirst;
    // Comparing UTF-8 strings byte by byte gives code-point order, so a plain sort reproduces the
    // order of the list box. In the second case .vbs loses the second place it held after the
    // merge.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(second, sorted) << "a second merge adds nothing";
    EXPECT_TRUE(modifiedAfterSecond) << "the merge marks the page even when it adds nothing";
    EXPECT_TRUE(enabledAfter);
    EXPECT_EQ(otherListCount, 0U);
    // Apply wrote the merged list, in the list box's order.
    const WideStringArray& stored =
        Store()
            .GetValueByName(c.outbound ? keyname::OutboundBlockAtt : keyname::InboundBlockAtt)
            .WideTextList();
    // All three cases end at 40 whether the list began empty or with two of the endings. Only the
    // number is compared here; the order was checked through the second reading.
    EXPECT_EQ(stored.Count(), 40U);
    DeleteAppContext();
  }
}

TEST_F(AttachmentPagesTest, OnlyOrExceptFollowsTheStoredFlag) {
  struct Case {
    const char* label;
    std::string keys;
    int wantShown;
    int choose; // -1: keep
    int32_t wantStored;
  };

  // The index in the choice equals the stored number: 0 for Only, 1 for Except. A missing key
  // shows 0, and True and 1 in the file both show 1. The last two rows go from 1 to 0 and from 0
  // to 1.
  const Case cases[] = {
      {"stored yes shows Except and saves yes", "InboundBlockAttInvert=True\r\n", 1, -1, 1},
      {"stored 1 shows Except", "InboundBlockAttInvert=1\r\n", 1, -1, 1},
      {"stored no shows Only", "", 0, -1, 0},
      {"Only chosen saves no", "InboundBlockAttInvert=True\r\n", 1, 0, 0},
      {"Except chosen saves yes", "", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(IniWith(c.keys));
    // wxChoice reports -1 when nothing is selected, so -2 tells a run that never read the control
    // from an empty selection.
    int shown = -2;
    Lines items;
    const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      shown = session.Selection(kCtlAttInboundInvert);
      auto* choice = dynamic_cast<wxChoice*>(session.Control(kCtlAttInboundInvert));
      ASSERT_NE(choice, nullptr);
      for (unsigned i = 0; i < choice->GetCount(); ++i) {
        items.push_back(choice->GetString(i).utf8_string());
      }
      // With -1 the control is left alone and OK saves what was loaded, which checks the round
      // trip without an edit.
      if (c.choose >= 0) {
        EXPECT_TRUE(session.SelectItem(kCtlAttInboundInvert, c.choose));
      }
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(shown, c.wantShown);
    // The wording is checked along with its order, because swapping the two lines would turn the
    // meaning of the stored flag around.
    EXPECT_EQ(items, (Lines{"Only the files in the list", "Except the files in the list"}));
    EXPECT_EQ(Store().GetIntByName(keyname::InboundBlockAttInvert), c.wantStored);
    DeleteAppContext();
  }
}

TEST_F(AttachmentPagesTest, ActionsStoreTheirCodes) {
  struct Case {
    const char* label;
    const char* page;
    int32_t combo;
    int item;
    const char* key;
    int32_t want;
  };

  // On the outbound side the item's position is its code. The inbound choices have an order of
  // their own: item 1 stores 4, item 4 stores 1, and item 8 happens to store 8. Reordering the
  // inbound items without their codes would therefore change what gets saved.
  const Case cases[] = {
      {"outbound discard", "IniAtt", kCtlAttOutboundAction, 0, keyname::OutboundBlockAttNDRTyp, 0},
      {"outbound encapsulate", "IniAtt", kCtlAttOutboundAction, 1, keyname::OutboundBlockAttNDRTyp,
       1},
      {"outbound report", "IniAtt", kCtlAttOutboundAction, 2, keyname::OutboundBlockAttNDRTyp, 2},
      {"inbound report stores 4", "IniAtt", kCtlAttInboundAction, 1, keyname::InboundBlockAttNDRTyp,
       4},
      {"inbound forward to recipient", "IniAtt", kCtlAttInboundAction, 8,
       keyname::InboundBlockAttNDRTyp, 8},
      {"exploit inbound encapsulate", "IniExpl", kCtlExplInboundAction, 4,
       keyname::InboundBlockExplNDRTyp, 1},
      {"exploit outbound report", "IniExpl", kCtlExplOutboundAction, 2,
       keyname::OutboundBlockExplNDRTyp, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(kAttachmentFixture);
    size_t items = 0;
    const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      // The number of items has to be read while the sheet is open, since the control belongs to
      // it.
      items = dynamic_cast<wxChoice*>(session.Control(c.combo))->GetCount();
      EXPECT_TRUE(session.SelectItem(c.combo, c.item));
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    const bool outbound = c.combo == kCtlAttOutboundAction || c.combo == kCtlExplOutboundAction;
    // Outbound offers three actions and inbound nine, so item 8 above is the last inbound one.
    EXPECT_EQ(items, outbound ? 3U : 9U);
    EXPECT_EQ(Store().GetIntByName(c.key), c.want);
    DeleteAppContext();
  }
}

TEST_F(AttachmentPagesTest, TheJunkFolderActionIsRefusedWithoutTheAddOn) {
  struct Case {
    const char* page;
    int32_t combo;
  };

  // Only the inbound actions are tried, one on each page, since the three outbound choices store
  // just 0, 1 and 2.
  for (const Case& c :
       {Case{"IniAtt", kCtlAttInboundAction}, Case{"IniExpl", kCtlExplInboundAction}}) {
    SCOPED_TRACE(c.page);
    LoadIni(kAttachmentFixture);
    int32_t focused = 0;
    bool open = false;
    (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      EXPECT_TRUE(session.SelectItem(c.combo, 2)); // code 5
      EXPECT_TRUE(session.Press(wxID_OK));
      // A refused OK must leave the sheet open, on the page at fault and with the focus on its
      // action, so the user can correct the choice. The state is captured here because the Cancel
      // below closes the sheet.
      open = session.Dialog().IsShown();
      wxWindow* focus = wxWindow::FindFocus();
      // -1 stands for no focused window, so the comparison with the control's id fails cleanly and
      // no null pointer is read.
      focused = focus == nullptr ? -1 : focus->GetId();
      EXPECT_EQ(session.ActivePage(), c.page);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_TRUE(open);
    // One message per case: the second pass expects 1 again, not 2. The ASSERT also protects the
    // two accesses to element 0 that follow.
    ASSERT_EQ(Messages().size(), 1U);
    EXPECT_EQ(Messages()[0].text, kJunkRefusal);
    EXPECT_EQ(Messages()[0].icon, wxICON_WARNING);
    EXPECT_EQ(focused, c.combo);
    // The refusal has to come before anything is written, so the file must still equal the fixture
    // byte for byte.
    EXPECT_EQ(IniBytes(), FixtureBytes(kAttachmentFixture)) << "a refused page wrote";
    DeleteAppContext();
  }
}

TEST_F(AttachmentPagesTest, TheEntryDialogIsTheAttachmentDialog) {
  LoadIni(kAttachmentFixture);
  std::string title;
  std::string shownValue;
  AnswerDialogsWith([&](wxDialog& dialog) -> int {
    title = dialog.GetTitle().utf8_string();
    if (auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog)) {
      shownValue = entry->value.utf8_string();
      // The attachment list edits its entries as wide text, which endings such as the Cyrillic one
      // in the fixture need.
      EXPECT_TRUE(entry->wideKey);
    }
    return wxID_CANCEL;
  });
  // Starts as true, so the final check passes only if the lambda really read the page's mark.
  bool modified = true;
  (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    // No line is selected beforehand; the click relies on the first one being current when the
    // page opens.
    EXPECT_TRUE(session.ClickButton(kCtlAttInboundEdit)); // the first line: ".exe"
    modified = session.Page("IniAtt")->IsModified();
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(title, "Attachment");
  EXPECT_EQ(shownValue, ".exe");
  EXPECT_FALSE(modified) << "a cancelled entry dialog changes nothing";
}

// ---- Exploit ----

TEST_F(AttachmentPagesTest, EachActionFollowsTheBoxesOfItsHalf) {
  // Without any exploit key every box starts clear, so both actions must be disabled and the page
  // unmarked.
  LoadIniText(IniWith(""));
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExpl"));
    ConfigPage* page = session.Page("IniExpl");
    EXPECT_FALSE(session.IsEnabled(kCtlExplInboundAction));
    EXPECT_FALSE(session.IsEnabled(kCtlExplOutboundAction));
    EXPECT_FALSE(page->IsModified());
    // Box 225 belongs to the inbound half, so ticking it must leave the outbound action disabled.
    EXPECT_TRUE(session.SetCheck(225, true));
    EXPECT_TRUE(session.IsEnabled(kCtlExplInboundAction));
    EXPECT_FALSE(session.IsEnabled(kCtlExplOutboundAction));
    EXPECT_TRUE(page->IsModified());
    // Each of the eight outbound tests alone enables the outbound action.
    for (size_t i = 1; i < kCtlExplOutboundChecks.size(); ++i) {
      const int32_t id = kCtlExplOutboundChecks[i];
      EXPECT_TRUE(session.SetCheck(id, true));
      EXPECT_TRUE(session.IsEnabled(kCtlExplOutboundAction)) << id;
      EXPECT_TRUE(session.SetCheck(id, false));
      EXPECT_FALSE(session.IsEnabled(kCtlExplOutboundAction)) << id;
    }
    // 225 was the only inbound box ticked, so clearing it must switch the inbound action off
    // again.
    EXPECT_TRUE(session.SetCheck(225, false));
    EXPECT_FALSE(session.IsEnabled(kCtlExplInboundAction));
    // And so does "Block all exploits" of the half.
    EXPECT_TRUE(session.SetCheck(kCtlExplOutboundChecks[0], true));
    EXPECT_TRUE(session.IsEnabled(kCtlExplOutboundAction));
    EXPECT_FALSE(session.IsEnabled(kCtlExplInboundAction));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
}

TEST_F(AttachmentPagesTest, BlockAllExploitsTicksAndLocksTheEightTests) {
  LoadIniText(IniWith(""));
  bool tickedAfterClear = false;
  bool enabledAfterClear = false;
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExpl"));
    EXPECT_TRUE(session.SetCheck(kCtlExplInboundChecks[0], true));
    // One index walks both arrays, so the two halves must list the same number of boxes, with
    // "Block all exploits" first in each.
    for (size_t i = 1; i < kCtlExplInboundChecks.size(); ++i) {
      EXPECT_TRUE(session.IsChecked(kCtlExplInboundChecks[i])) << kCtlExplInboundChecks[i];
      EXPECT_FALSE(session.IsEnabled(kCtlExplInboundChecks[i])) << kCtlExplInboundChecks[i];
      EXPECT_FALSE(session.IsChecked(kCtlExplOutboundChecks[i])) << "the other half stays";
      EXPECT_TRUE(session.IsEnabled(kCtlExplOutboundChecks[i]));
    }
    EXPECT_TRUE(session.IsEnabled(kCtlExplInboundAction));
    // Cleared again: the eight stay ticked and can be changed.
    EXPECT_TRUE(session.SetCheck(kCtlExplInboundChecks[0], false));
    // Both flags are raised only here and then ANDed over the eight boxes. One box that is clear
    // or locked turns its flag false, and so does a lambda that never gets this far.
    tickedAfterClear = true;
    enabledAfterClear = true;
    for (size_t i = 1; i < kCtlExplInboundChecks.size(); ++i) {
      tickedAfterClear = tickedAfterClear && session.IsChecked(kCtlExplInboundChecks[i]);
      enabledAfterClear = enabledAfterClear && session.IsEnabled(kCtlExplInboundChecks[i]);
    }
    // Ticked again so that the golden file records the state with "Block all exploits" on, after a
    // full round of ticking and clearing.
    EXPECT_TRUE(session.SetCheck(kCtlExplInboundChecks[0], true));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_TRUE(tickedAfterClear);
  EXPECT_TRUE(enabledAfterClear);
  ExpectIniMatchesGolden("exploit_block_all_inbound.ref");
}

TEST_F(AttachmentPagesTest, AStoredBlockAllShowsTheEightTickedAndSavesThemYes) {
  // Only the "all" key is in the file. The ticks on the eight tests must therefore come from it
  // when the page loads, not from keys of their own.
  LoadIniText(IniWith("OutboundBlockAttAdvAll=True\r\n"));
  const int result = RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExpl"));
    for (size_t i = 1; i < kCtlExplOutboundChecks.size(); ++i) {
      EXPECT_TRUE(session.IsChecked(kCtlExplOutboundChecks[i])) << kCtlExplOutboundChecks[i];
      EXPECT_FALSE(session.IsEnabled(kCtlExplOutboundChecks[i])) << kCtlExplOutboundChecks[i];
      EXPECT_FALSE(session.IsChecked(kCtlExplInboundChecks[i]));
    }
    EXPECT_TRUE(session.IsEnabled(kCtlExplOutboundAction));
    EXPECT_FALSE(session.IsEnabled(kCtlExplInboundAction));
    // Ticking and locking the eight boxes during loading must not count as a change by the user.
    EXPECT_FALSE(session.Page("IniExpl")->IsModified());
    // OK is pressed without a single edit, so whatever the golden file holds beyond the loaded key
    // comes from the ticks set at loading.
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  ExpectIniMatchesGolden("exploit_block_all_outbound.ref");
}

// ---- Exclude buttons ----

TEST_F(AttachmentPagesTest, EachExcludeButtonOpensTheFourTabSheetOverItsKeys) {
  LoadIni(kAttachmentFixture);
  std::vector<std::string> opened;
  // Runs once for each Exclude sheet and packs it into one line: title, number of tabs, then the
  // key behind each tab. A tab that is missing or of another type becomes "-", so the comparison
  // shows which one is wrong.
  DriveNestedSheetsWith([&](SheetSession& nested) {
    std::string line =
        nested.Dialog().GetTitle().utf8_string() + " " + std::to_string(nested.Sheet().PageCount());
    for (const char* tab : {"ExclIP", "ExclHost", "ExclFrom", "ExclTo"}) {
      auto* page = dynamic_cast<Cwm_ExclListPage*>(nested.Page(tab));
      line += " " + (page == nullptr ? std::string("-") : page->Binding().KeyName().CStr());
    }
    opened.push_back(line);
    // The nested sheet has to be closed here, so that the click that opened it can return and the
    // next button can be pressed.
    EXPECT_TRUE(nested.Press(wxID_CANCEL));
  });
  std::vector<bool> modified;
  (void)RunOptions(kOptionsBlocking, [&](SheetSession& session) {
    // Both pages use the same two button ids, so the page selected first decides which keys the
    // sheet opens over.
    for (const char* name : {"IniAtt", "IniExpl"}) {
      EXPECT_TRUE(session.SelectPage(name));
      EXPECT_TRUE(session.ClickButton(kCtlInboundExclude));
      EXPECT_TRUE(session.ClickButton(kCtlOutboundExclude));
      modified.push_back(session.Page(name)->IsModified());
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  // The order follows the clicks: inbound then outbound on the Attachment page, then the same on
  // the Exploit page. Four entries also prove that each click opened exactly one sheet.
  EXPECT_EQ(opened, (std::vector<std::string>{
                        "Exclude 4 InboundExclBlockAttIP InboundExclBlockAttHost "
                        "InboundExclBlockAttFromAddress InboundExclBlockAttToAddress",
                        "Exclude 4 OutboundExclBlockAttIP OutboundExclBlockAttHost "
                        "OutboundExclBlockAttFromAddress OutboundExclBlockAttToAddress",
                        "Exclude 4 InboundExclBlockExplIP InboundExclBlockExplHost "
                        "InboundExclBlockExplFromAddress InboundExclBlockExplToAddress",
                        "Exclude 4 OutboundExclBlockExplIP OutboundExclBlockExplHost "
                        "OutboundExclBlockExplFromAddress OutboundExclBlockExplToAddress"}));
  // One value per page, read after both of its sheets were cancelled: looking at the exclusions
  // must not mark the page.
  EXPECT_EQ(modified, (std::vector<bool>{false, false}));
}

TEST_F(AttachmentPagesTest, Screenshots) {
  ScreenshotEveryPage(kOptionsBlocking, kAttachmentFixture);
}

} // namespace
} // namespace brask
