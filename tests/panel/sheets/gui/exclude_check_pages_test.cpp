// The DNSWL and Options pages of the Global Exclude group on real windows: every line and box
// written (golden files), the bit masks with their unshown bits, each of the 58 keys of the
// Options page written alone, the white-list column following the stored switch, ticked lines
// that mark nothing modified yet are written, and the header key shared with the SLS/RBL page.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/resources/exclude_page_templates.h"
#include "panel/sheets/exclude_check_pages.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>
#include <wx/checklst.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// The tests here load an ini text, open the Exclude group through RunOptions and drive it from a
// callback; results, store values and file bytes are checked once the sheet has closed. Flags
// carried out of the callback start at the opposite of the expected value, so a callback that
// never ran cannot pass. Where one test loads twice, DeleteAppContext comes between the loads.
constexpr const char* kExcludeCheckFixture = "exclude.ini";

// The reference is to a window of the open sheet, so it is for use inside the RunOptions callback;
// the id is printed when the lookup does not give a check list.
wxCheckListBox& CheckList(SheetSession& session, int32_t id) {
  auto* list = dynamic_cast<wxCheckListBox*>(session.Control(id));
  EXPECT_NE(list, nullptr) << id;
  return *list;
}

// The lines of a check list that are ticked, as a bit mask.
uint32_t CheckedMask(SheetSession& session, int32_t id) {
  wxCheckListBox& list = CheckList(session, id);
  uint32_t mask = 0;
  for (unsigned line = 0; line < list.GetCount(); ++line) {
    mask |= list.IsChecked(line) ? uint32_t{1} << line : 0;
  }
  return mask;
}

// Ticks or clears every line of the mask.
void SetLines(SheetSession& session, int32_t id, uint32_t lines, bool checked) {
  wxCheckListBox& list = CheckList(session, id);
  for (unsigned line = 0; line < list.GetCount(); ++line) {
    // Lines outside the mask keep their state, and a mask of 0 changes nothing, which lets the
    // case table leave a step out.
    if ((lines & (uint32_t{1} << line)) != 0) {
      list.Check(line, checked);
    }
  }
}

// Inverting the loaded state, instead of ticking everything, gives each line a value that differs
// from the stored one, so a line that is not written back shows up in the golden file.
void ToggleEveryLine(SheetSession& session, int32_t id) {
  wxCheckListBox& list = CheckList(session, id);
  for (unsigned line = 0; line < list.GetCount(); ++line) {
    list.Check(line, !list.IsChecked(line));
  }
}

// A dialog without an Apply button counts as disabled.
bool ApplyEnabled(SheetSession& session) {
  wxWindow* apply = session.Dialog().FindWindow(wxID_APPLY);
  return apply != nullptr && apply->IsEnabled();
}

class ExcludeCheckPagesTest : public SheetGuiTest {};

// ---- Every line and box to its key ----

TEST_F(ExcludeCheckPagesTest, EveryLineAndBoxIsWrittenToItsKey) {
  struct Row {
    const char* label;
    const char* page;
    // Runs with the page already selected; OK is pressed right after it.
    std::function<void(SheetSession&)> change;
    const char* golden;
  };

  const Row rows[] = {
      {"every DNSWL line and box", "IniExclDNSWL",
       [](SheetSession& session) {
         ToggleEveryLine(session, kCtlExclDnswlTrust);
         ToggleEveryLine(session, kCtlExclDnswlCategory);
         // The enable box is changed after the lists, because clearing it disables both of them;
         // their lines are still written, as the mask test below shows.
         EXPECT_TRUE(session.SetCheck(kCtlExclIpHeader, false));
         EXPECT_TRUE(session.SetCheck(kCtlExclDnswlEnable, false));
       },
       "exclude_dnswl.ref"},
      {"every Options line", "IniExclOpt",
       [](SheetSession& session) {
         ToggleEveryLine(session, kCtlExclOptWhiteList);
         ToggleEveryLine(session, kCtlExclOptGlobal);
       },
       "exclude_options.ref"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Loading anew for each row keeps the changes of one page out of the golden file of the next.
    LoadIni(kExcludeCheckFixture);
    const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(row.page));
      row.change(session);
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(MessageTexts(), Lines{});
    ExpectIniMatchesGolden(row.golden);
    DeleteAppContext();
  }
}

// Reads the pages by index without selecting them, so the names come in the order the sheet holds
// them. Comparing the whole list makes an added, dropped or moved page fail.
TEST_F(ExcludeCheckPagesTest, TheGroupShowsItsTwelvePagesInOrder) {
  LoadIni(kExcludeCheckFixture);
  Lines pages;
  (void)RunOptions(kOptionsExclude, [&](SheetSession& session) {
    for (uint32_t index = 0; index < session.Sheet().PageCount(); ++index) {
      // BaseName gives the same names that SelectPage is called with in the other tests.
      pages.emplace_back(
          dynamic_cast<ConfigPage*>(session.Sheet().PageAt(index))->BaseName().CStr());
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(pages, (Lines{"IniExclAdr", "IniExclSubj", "IniExclText", "IniExclHTML", "IniExclIPH",
                          "IniExclAWL", "IniExclSLS", "IniExclDNSWL", "IniExclDKIM", "IniExclSPF",
                          "IniExclOth", "IniExclOpt"}));
}

// ---- Masks ----

TEST_F(ExcludeCheckPagesTest, MaskLinesFollowTheirBitsAndTheUnshownBitsSurvive) {
  // The shown masks cover just the bits that have a line: 16 for the categories and 4 for the
  // trust levels. The written lines carry the full 32-bit value as an unsigned number.
  struct Case {
    const char* label;
    std::string keys;
    uint32_t shownCategories; // the ticked lines on opening
    uint32_t shownTrust;
    uint32_t clearCategories; // lines cleared, then lines ticked
    uint32_t tickCategories;
    uint32_t clearTrust;
    bool disable;  // 52 cleared
    // A mask at its default leaves no line in the file. In the first case the category mask is
    // untouched and absent, while the trust mask goes from 0xFFFFFFFF to 0xFFFFFFFE, written as
    // 4294967294.
    Lines written; // the mask lines of brask.ini after OK
  };

  const Case cases[] = {
      {"registered masks, trust line 0 cleared",
       "InboundExclDNSWL=True\r\n",
       0xFFFF,
       0xF,
       0,
       0,
       0x1,
       false,
       {"InboundExclDNSWLTrust=4294967294"}},
      {"category mask 0 saved unchanged",
       "InboundExclDNSWLCategory=0\r\n",
       0,
       0xF,
       0,
       0,
       0,
       false,
       {"InboundExclDNSWLCategory=0"}},
      {"bits 16 to 31 of 0x00030004 survive",
       "InboundExclDNSWLCategory=196612\r\n",
       0x0004,
       0xF,
       0x0004,
       0x0008,
       0,
       false,
       {"InboundExclDNSWLCategory=196616"}},
      {"52 cleared keeps the checks and writes both masks",
       "InboundExclDNSWL=True\r\nInboundExclDNSWLCategory=12\r\nInboundExclDNSWLTrust=8\r\n",
       0xC,
       0x8,
       0,
       0,
       0,
       true,
       {"InboundExclDNSWLCategory=12", "InboundExclDNSWLTrust=8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIniText(IniWith(c.keys));
    bool modified = true;
    const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniExclDNSWL"));
      EXPECT_EQ(CheckList(session, kCtlExclDnswlCategory).GetCount(), 16U);
      EXPECT_EQ(CheckList(session, kCtlExclDnswlTrust).GetCount(), 4U);
      EXPECT_EQ(CheckedMask(session, kCtlExclDnswlCategory), c.shownCategories);
      EXPECT_EQ(CheckedMask(session, kCtlExclDnswlTrust), c.shownTrust);
      // Clearing comes before ticking, so a line named in both masks would end up ticked.
      SetLines(session, kCtlExclDnswlCategory, c.clearCategories, false);
      SetLines(session, kCtlExclDnswlCategory, c.tickCategories, true);
      SetLines(session, kCtlExclDnswlTrust, c.clearTrust, false);
      // Taken before the enable box is touched, so the flag speaks for the lines alone.
      modified = session.Page("IniExclDNSWL")->IsModified();
      if (c.disable) {
        EXPECT_TRUE(session.SetCheck(kCtlExclDnswlEnable, false));
        ExpectControlsEnabled(session, {kCtlExclDnswlCategory, kCtlExclDnswlTrust}, false);
        EXPECT_TRUE(session.IsEnabled(kCtlExclIpHeader));
        // The comparison with the opening mask holds because the disabling case clears and ticks
        // no category line.
        EXPECT_EQ(CheckedMask(session, kCtlExclDnswlCategory), c.shownCategories);
      }
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_FALSE(modified) << "ticking lines marks nothing";
    Lines written;
    const std::string ini = IniBytes();
    // The lines are collected in the order of this list, categories before trust, whatever their
    // order in the file, so the expected lines must follow it.
    for (const char* key : {"InboundExclDNSWLCategory=", "InboundExclDNSWLTrust="}) {
      // The line break in front and the equals sign behind make the match a whole key name, so a
      // longer key that contains the name is not taken for it.
      const size_t at = ini.find(std::string("\r\n") + key);
      if (at != std::string::npos) {
        // Adding 2 steps over the line break before the key; the length then runs up to the next
        // line break, which is left out.
        written.push_back(ini.substr(at + 2, ini.find("\r\n", at + 2) - at - 2));
      }
    }
    EXPECT_EQ(written, c.written);
    DeleteAppContext();
  }
}

// ---- Options ----

// Each line of either list, changed alone and saved, changes exactly its own key.
TEST_F(ExcludeCheckPagesTest, EachOptionsLineWritesExactlyItsOwnKey) {
  // One load serves the whole test: every save builds on the ones before it, and the snapshot
  // taken before each change isolates its effect.
  LoadIni(kExcludeCheckFixture);

  struct Column {
    int32_t list;
    bool whiteList;
  };

  // The column order must match the order in which the expected keys are built after the run,
  // white list first.
  const Column columns[] = {{kCtlExclOptWhiteList, true}, {kCtlExclOptGlobal, false}};
  std::vector<std::string> changedKeys;
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExclOpt"));
    ConfigPage& page = *session.Page("IniExclOpt");
    for (const Column& column : columns) {
      wxCheckListBox& list = CheckList(session, column.list);
      // Fatal because the loop below uses the line number as an index into ExclusionMethods(). The
      // ASSERT leaves just this callback; the checks after RunOptions still run.
      ASSERT_EQ(list.GetCount(), ExclusionMethods().size());
      for (unsigned line = 0; line < list.GetCount(); ++line) {
        const ExclusionMethod& method = ExclusionMethods()[line];
        const char* key = column.whiteList ? method.whiteListKey : method.globalKey;
        SCOPED_TRACE(key);
        // Every key of both columns as the store holds it before the change.
        std::vector<int32_t> before;
        for (const ExclusionMethod& each : ExclusionMethods()) {
          // Two values per method, white list then global, so the method at index 3 has its values
          // at 6 and 7. The comparison below walks the keys in the same order.
          before.push_back(Store().GetIntByName(each.whiteListKey));
          before.push_back(Store().GetIntByName(each.globalKey));
        }
        EXPECT_EQ(list.IsChecked(line), Store().GetIntByName(key) != 0) << "shown as stored";
        list.Check(line, !list.IsChecked(line));
        // Saving the page directly writes to the store while the sheet stays open, so each line
        // can be checked by itself.
        EXPECT_TRUE(page.Save());
        size_t at = 0;
        for (const ExclusionMethod& each : ExclusionMethods()) {
          for (const char* name : {each.whiteListKey, each.globalKey}) {
            // The index moves on for every key, changed or not, which keeps it in step with the
            // snapshot. A save that touched a second key would add an extra name and break the
            // final comparison.
            if (Store().GetIntByName(name) != before[at++]) {
              changedKeys.emplace_back(name);
            }
          }
        }
      }
    }
    // Cancel keeps the sheet from saving again, but does not take back what the page has already
    // saved.
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  std::vector<std::string> want;
  for (const bool whiteList : {true, false}) {
    for (const ExclusionMethod& method : ExclusionMethods()) {
      want.emplace_back(whiteList ? method.whiteListKey : method.globalKey);
    }
  }
  EXPECT_EQ(changedKeys, want) << "one key per line, in line order";
  EXPECT_EQ(MessageTexts(), Lines{});
  // The store wrote the file at each save: every key of both columns now flipped.
  for (const ExclusionMethod& method : ExclusionMethods()) {
    for (const char* name : {method.whiteListKey, method.globalKey}) {
      // A key is left out of the file when it holds its default, so this passes only if the
      // fixture stores the opposite of the default for every method. A new exclusion method
      // therefore needs both its keys in exclude.ini.
      EXPECT_EQ(IniBytes().find(std::string("\r\n") + name + "="), std::string::npos)
          << name << " is back at its default";
    }
  }
}

TEST_F(ExcludeCheckPagesTest, TheWhiteListColumnFollowsTheStoredSwitchAndIsWrittenAsShown) {
  LoadIniText(IniWith(""));
  bool enabledAtFirst = true;
  bool enabledAfterTicking = true;
  bool enabledAfterApply = false;
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExclOpt"));
    enabledAtFirst = session.IsEnabled(kCtlExclOptWhiteList);
    EXPECT_TRUE(session.IsEnabled(kCtlExclOptGlobal));
    // Ticked from code while the column is disabled; the tick has to survive the page changes and
    // the Apply that follow.
    CheckList(session, kCtlExclOptWhiteList).Check(0, true); // Attachment, default no
    EXPECT_TRUE(session.SelectPage("IniExclAWL"));
    EXPECT_TRUE(session.SetCheck(kCtlExclAwlEnable, true));
    EXPECT_TRUE(session.SelectPage("IniExclOpt"));
    // The column is judged by the stored switch, and at this point the new value exists only on
    // the White List page.
    enabledAfterTicking = session.IsEnabled(kCtlExclOptWhiteList);
    EXPECT_TRUE(session.Press(wxID_APPLY)); // writes the White List page's switch
    enabledAfterApply = session.IsEnabled(kCtlExclOptWhiteList);
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_FALSE(enabledAtFirst);
  EXPECT_FALSE(enabledAfterTicking) << "the unsaved White List page does not count";
  EXPECT_TRUE(enabledAfterApply);
  EXPECT_EQ(Store().GetIntByName(keyname::InboundAddressWhiteListExclAtt), 1);

  // Switched off in the store: the column stays disabled and is still written as shown.
  DeleteAppContext();
  // A second run from an empty set of keys, so the switch stored by the first run cannot enable
  // the column.
  LoadIniText(IniWith(""));
  (void)RunOptions(kOptionsExclude, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExclOpt"));
    EXPECT_FALSE(session.IsEnabled(kCtlExclOptWhiteList));
    CheckList(session, kCtlExclOptWhiteList).Check(1, true); // Exploit, default no
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(Store().GetIntByName(keyname::InboundAddressWhiteListExclExpl), 1);
  // The switch stays 0, so the line was written although its column was disabled throughout.
  EXPECT_EQ(Store().GetIntByName(keyname::OutboundAddressWhiteList), 0);
}

TEST_F(ExcludeCheckPagesTest, TickedLinesEnableNoApplyButOkWritesThem) {
  LoadIniText(IniWith(""));
  bool applyEnabled = true;
  bool modified = true;
  const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniExclDNSWL"));
    SetLines(session, kCtlExclDnswlTrust, 0x8, false);
    EXPECT_TRUE(session.SelectPage("IniExclOpt"));
    CheckList(session, kCtlExclOptGlobal).Check(0, true); // Attachment, default no
    // Read while both pages hold unsaved ticks, so a mark from either one would show.
    applyEnabled = ApplyEnabled(session);
    modified =
        session.Page("IniExclDNSWL")->IsModified() || session.Page("IniExclOpt")->IsModified();
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_FALSE(applyEnabled);
  EXPECT_FALSE(modified);
  // The default has all 32 bits set; without bit 3 it is 0xFFFFFFF7, which reads as -9 in a signed
  // integer.
  EXPECT_EQ(Store().GetIntByName(keyname::InboundExclDNSWLTrust), -9); // bit 3 clear
  EXPECT_EQ(Store().GetIntByName(keyname::InboundGlobalExclAtt), 1);
}

// ---- One value per sheet for the header key ----

// The page shown first loads the stored value; the change on the other page holds when the first
// page is shown again and whatever page OK is pressed on.
TEST_F(ExcludeCheckPagesTest, TheHeaderKeyHoldsOneValueOnTheSlsAndDnswlPages) {
  struct Case {
    const char* label;
    const char* stored; // InboundExclSLSIPHeader before
    const char* changedOn;
    const char* visited;
    // Serves as the value set on the changed page and as the one expected on the visited page, in
    // the store and in the file.
    bool want;
  };

  const Case cases[] = {
      {"cleared on DNSWL, SLS/RBL shown before and after", "True", "IniExclDNSWL", "IniExclSLS",
       false},
      {"ticked on SLS/RBL, DNSWL shown before and after", "False", "IniExclSLS", "IniExclDNSWL",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both switches are on from the start; the header box of the SLS/RBL page is disabled while
    // its own switch is off.
    LoadIniText(IniWith(std::string("InboundExclSLS=True\r\nInboundExclSLSIPHeader=") + c.stored +
                        "\r\nInboundExclDNSWL=True\r\n"));
    bool shown = !c.want;
    const int result = RunOptions(kOptionsExclude, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.visited));
      EXPECT_TRUE(session.SelectPage(c.changedOn));
      // Both pages use the same control id for this box, so the page has to be selected first for
      // the change to land on the intended one.
      EXPECT_TRUE(session.SetCheck(kCtlExclIpHeader, c.want));
      EXPECT_TRUE(session.SelectPage(c.visited));
      shown = session.IsChecked(kCtlExclIpHeader);
      // OK is pressed on a third page, so the result cannot depend on one of the two header pages
      // being the active one.
      EXPECT_TRUE(session.SelectPage("IniExclOpt"));
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(shown, c.want) << "the other page shows the change";
    EXPECT_EQ(Store().GetIntByName(keyname::InboundExclSLSIPHeader), c.want ? 1 : 0);
    // Only a line set to True is looked for, so a cleared key may be missing from the file or be
    // written as False.
    EXPECT_EQ(IniBytes().find("InboundExclSLSIPHeader=True") != std::string::npos, c.want);
    DeleteAppContext();
  }
}

} // namespace
} // namespace brask
