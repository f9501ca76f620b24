// The route list and the address translation list on real windows: the rows shown for the
// entries of "brask.ini" (entries without a host and unpaired sources hidden and kept), the
// buttons, New, Edit and Delete written to the file at once (golden files the server's own
// tests read back), Edit and Delete after sorting and with hidden entries before a row, the
// refusals of the entry sheets, a file changed on disk, the main window's commands, and
// screenshots in English and German.
#include "config/config_store.h"
#include "panel/frame/main_window.h"
#include "panel/grid/route_list_dialogs.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/record_templates.h"
#include "panel/resources/route_list_templates.h"
#include "panel/shell/route_sheets.h"

#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/panel/gui/record_test_support.h"
#include "tests/panel/harness/gui_driver.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Compared whole with what lands in messages_: FileChangedOnDiskShowsTheWriteErrorAfterEachChange
// expects it once for New and once more for Delete, so the line breaks count as well as the words.
constexpr const char* kUnableToWriteIni =
    "Unable to write brask.ini!\nEither the file is write protected or it was changed manually "
    "or through BraskGate.\nRestart BraskPanel and retry the operation.";

// Both the route list and the translation list are TextListDlg, so one cast serves the steps of
// either. A step gets a plain wxDialog; a dialog of another class marks the test failed here.
TextListDlg& TextListOf(wxDialog& dialog) {
  auto* list = dynamic_cast<TextListDlg*>(&dialog);
  EXPECT_NE(list, nullptr);
  return *list;
}

// The rows as shown, each row's cells joined by "|".
std::vector<std::string> Rows(TextTableGrid& grid) {
  // Cells are read by their position on screen, so after a sort the vector has the sorted order,
  // not the order of the file. A grid without rows gives an empty vector.
  std::vector<std::string> rows;
  for (int row = 0; row < grid.GetNumberRows(); ++row) {
    std::string text;
    for (int col = 0; col < grid.GetNumberCols(); ++col) {
      // The separator comes before each column but the first, so three cells give
      // "a.test|mx.a.test|2525" with none at the end, and an empty cell still leaves its place
      // between two separators.
      text += (col > 0 ? "|" : "") + grid.GetCellValue(row, col).utf8_string();
    }
    rows.push_back(text);
  }
  return rows;
}

// The state expected when the key has no entries at all: only the first flag is set, as Edit and
// Delete would have nothing to act on. An entry that is hidden from the grid already calls for
// kAll.
constexpr Enabled kNewOnly{true, false, false};
constexpr Enabled kAll{true, true, true};

// When the button opens an entry sheet, the press returns only after that sheet's own step has
// closed it. Callers rely on this and read the rows or button states on the very next line.
void Press(wxDialog& dialog, int id) {
  EXPECT_TRUE(SendButton(&dialog, id));
}

// The current row made row (0-based).
void SelectRow(TextTableGrid& grid, int row) {
  // Edit and Delete go by the grid's cursor, not by its highlighted rows, so moving the cursor is
  // enough. The column does not matter to them; 0 is used since it is there in both lists.
  grid.SetGridCursor(row, 0);
}

// Each test first writes the file with LoadIni, then runs a list with RunRoutes or RunTrans, then
// compares the bytes on disk. The order matters: the dialogs work on the store that the last
// LoadIni put into the application context.
class RouteListsTest : public RecordGuiTest {
protected:
  // Asked from the context at each call and not kept, because LoadIni opens a new store and a
  // pointer taken before it would belong to the former one.
  static ConfigStore* Store() { return GetAppContext()->GetConfig(); }

  std::filesystem::path IniPath() const { return ProgramFolder() / "brask.ini"; }

  // "brask.ini" with these bytes, read into a new store.
  void LoadIni(const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the store reads the file. Binary mode keeps each "\r\n" as given; text mode on Windows would
    // turn it into "\r\r\n" and spoil the byte comparisons.
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << text;
    GetAppContext()->OpenConfig("brask.ini");
    // The keys belong to a store, and the one just opened is new, so they are registered again
    // each time, before Load reads the values.
    RegisterConfigKeysOn(*Store());
    ASSERT_TRUE(Store()->Load());
  }

  // Reads the disk and not the store, so a comparison covers line ends, the order of entries and
  // whether a change was really written.
  std::string Ini() const { return Bytes("brask.ini"); }

  // Someone else writes the file (a later modification time), so the store refuses to save.
  void ChangeIniOnDisk(const std::string& text) const {
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << text;
    // The time is read after the write and then moved on by two seconds. Without that, a rewrite
    // soon after LoadIni could carry the same time on a file system with coarse time stamps, and
    // the store would have no later time to notice.
    const auto later = std::filesystem::last_write_time(IniPath()) + std::chrono::seconds(2);
    std::filesystem::last_write_time(IniPath(), later);
  }

  // The steps are used up in the order the dialogs open: the first gets the list, the following
  // ones get the entry sheets that its presses open. The answer is the reply to message boxes,
  // wxID_YES or wxID_NO for the delete question. The result is that of the dialog, which is 2
  // after Close.
  int RunRoutes(const char* key, std::deque<Step> steps, int answer = wxID_OK) {
    return RunScripted([key] { return RunRouteListDialog(nullptr, key); }, std::move(steps),
                       answer);
  }

  // The kind decides which pair of keys the list works on: kTransKindDomain the ones with
  // "Domain", kTransKindMailbox those with "User", kTransKindDomainAddress those with "DomainAdr",
  // each with a Source and a Target list.
  int RunTrans(int32_t kind, std::deque<Step> steps, int answer = wxID_OK) {
    return RunScripted([kind] { return RunTransListDialog(nullptr, kind); }, std::move(steps),
                       answer);
  }
};

// Six entries give five rows, as "nohost.test" has no host and is hidden. The others each show one
// parsing rule, and the final comparison proves that the list does not tidy up the file when it
// only displays it.
TEST_F(RouteListsTest, EntriesAreShownParsedAndUnparsableOnesStayInTheKey) {
  // A missing port, port 0 and port 1 are all shown as 25. The double quotes keep the colons of
  // "2001:db8::25" from being taken as separators and are not shown. In the last entry the blanks
  // around the parts go, and " 26 and more" is read as 26.
  const std::string file = "SMTPStaticRoute=a.test:mx.a.test:2525\r\n"
                           "SMTPStaticRoute=b.test:hostonly.test\r\n"
                           "SMTPStaticRoute=nohost.test\r\n"
                           "SMTPStaticRoute=c.test:mx.c.test:0\r\n"
                           "SMTPStaticRoute=v6.test:\"2001:db8::25\":1\r\n"
                           "SMTPStaticRoute= d.test : relay.d.test : 26 and more\r\n";
  LoadIni(file);
  EXPECT_EQ(
      RunRoutes(
          "SMTPStaticRoute", {[&](wxDialog& dialog) {
            EXPECT_EQ(dialog.GetTitle(), "Message Routing");
            TextTableGrid& grid = TextListOf(dialog).Grid();
            EXPECT_EQ(grid.GetParent(), &dialog);
            EXPECT_EQ(grid.GetId(), kCtlRecordGrid);
            EXPECT_EQ(Titles(grid), (std::vector<std::string>{"E-Mail Domain", "Host", "Port"}));
            // The rows keep the order of the entries, with no gap for the hidden third one:
            // "c.test" is entry 4 but row 2. Row numbers are therefore no entry numbers, which
            // Edit and Delete have to allow for.
            EXPECT_EQ(Rows(grid), (std::vector<std::string>{
                                      "a.test|mx.a.test|2525",
                                      "b.test|hostonly.test|25",
                                      "c.test|mx.c.test|25",
                                      "v6.test|2001:db8::25|25",
                                      "d.test|relay.d.test|26",
                                  }));
            EXPECT_EQ(EnabledOf(dialog), kAll);
            Close(dialog);
          }}),
      2);
  EXPECT_EQ(Ini(), file) << "opening and closing writes nothing";
  EXPECT_TRUE(messages_.empty());
}

// The button state comes from the number of entries in the key, the row count from those that have
// a host. The third case sets the two apart: one entry, no row, and yet all three buttons are
// enabled.
TEST_F(RouteListsTest, ButtonsFollowTheEntries) {
  struct Case {
    const char* label;
    std::string file;
    Enabled want;
    int rows;
  };

  const Case cases[] = {
      {"no entries", "", kNewOnly, 0},
      {"one shown entry", "ExchStaticRoute=a.test:mx\r\n", kAll, 1},
      // Edit and Delete follow the entries of the key, shown or not.
      {"only an entry without a host", "ExchStaticRoute=a.test\r\n", kAll, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(c.file);
    EXPECT_EQ(RunRoutes("ExchStaticRoute", {[&](wxDialog& dialog) {
                          EXPECT_EQ(EnabledOf(dialog), c.want);
                          EXPECT_EQ(TextListOf(dialog).Grid().GetNumberRows(), c.rows);
                          EXPECT_EQ(TextListOf(dialog).Grid().GetNumberCols(), 3)
                              << "the titles stay without rows";
                          // Without a row Edit opens no sheet and Delete removes nothing.
                          if (c.rows == 0 && c.want.editButton) {
                            Press(dialog, kCtlRecordEdit);
                            Press(dialog, kCtlRecordDelete);
                          }
                          Close(dialog);
                        }},
                        wxID_YES),
              2);
    // Holds for the third case after both presses too: the entry without a host is still in the
    // file, byte for byte.
    EXPECT_EQ(Ini(), c.file);
  }
}

// Follows one list from empty to one entry and back. The button states are taken at three points,
// before New, after New and after Delete, so that a change of the buttons that comes late or not
// at all is seen.
TEST_F(RouteListsTest, NewEnablesTheButtonsAndDeleteOfTheLastDisablesThem) {
  LoadIni("");
  std::vector<Enabled> states;
  wxString shownPort;
  EXPECT_EQ(
      RunRoutes(
          "ExchStaticRoute",
          {[&](wxDialog& dialog) {
             states.push_back(EnabledOf(dialog));
             Press(dialog, kCtlRecordNew);
             states.push_back(EnabledOf(dialog));
             EXPECT_EQ(Rows(TextListOf(dialog).Grid()),
                       std::vector<std::string>{"new.test|mail.new.test|25"});
             // The cursor is set by hand, so the Delete below does not depend on where New leaves
             // it.
             SelectRow(TextListOf(dialog).Grid(), 0);
             Press(dialog, kCtlRecordDelete);
             states.push_back(EnabledOf(dialog));
             Close(dialog);
           },
           [&](wxDialog& sheet) {
             EXPECT_EQ(sheet.GetTitle(), "Message Routing");
             EXPECT_EQ(TextOf(sheet, kCtlRouteDomain), "");
             EXPECT_EQ(TextOf(sheet, kCtlRouteHost), "");
             shownPort = TextOf(sheet, kCtlRoutePort);
             // TypeAndOk gives back a step; it is called at once here because this step first
             // looks at the empty fields. The port is not typed, so the preset 25 is what reaches
             // the row "new.test|mail.new.test|25".
             TypeAndOk({{kCtlRouteDomain, "new.test"}, {kCtlRouteHost, "mail.new.test"}})(sheet);
           }},
          wxID_YES),
      2);
  EXPECT_EQ(shownPort, "25") << "the default of SMTPOutboundPort";
  EXPECT_EQ(states, (std::vector<Enabled>{kNewOnly, kAll, kNewOnly}));
  // The one message is the delete question; adding an entry asks nothing and reports nothing.
  EXPECT_EQ(messages_, std::vector<std::string>{"Delete selected route?"});
  EXPECT_EQ(Ini(), "") << "the empty key is left out";
}

// The preset port follows SMTPOutboundPort, here 587 in place of the default 25. It is not just a
// hint in the field: left as it is, it becomes part of the stored entry.
TEST_F(RouteListsTest, NewSheetStartsWithTheOutboundPort) {
  LoadIni("SMTPOutboundPort=587\r\n");
  wxString shownPort;
  EXPECT_EQ(
      RunRoutes("SMTPStaticRoute",
                {[&](wxDialog& dialog) {
                   Press(dialog, kCtlRecordNew);
                   Close(dialog);
                 },
                 [&](wxDialog& sheet) {
                   shownPort = TextOf(sheet, kCtlRoutePort);
                   TypeAndOk({{kCtlRouteDomain, "a.test"}, {kCtlRouteHost, "relay.test"}})(sheet);
                 }}),
      2);
  EXPECT_EQ(shownPort, "587");
  EXPECT_EQ(Ini(), "SMTPOutboundPort=587\r\nSMTPStaticRoute=a.test:relay.test:587\r\n");
}

// New, Edit and Delete on both keys; the hidden entry before a shown one does not move Edit or
// Delete onto another entry. The result is the golden file the server's route test reads.
TEST_F(RouteListsTest, NewEditDeleteOnBothKeysWriteTheGoldenFile) {
  // In ExchStaticRoute the hidden entry comes first, so row 0 is entry 2, "first.test". In
  // SMTPStaticRoute the second entry has a host of blanks only, which counts as no host, so row 1
  // is entry 3, "kept.test". Taking the row number for the entry number would change the wrong
  // one.
  LoadIni("ExchStaticRoute=hidden.test\r\n"
          "ExchStaticRoute=first.test:old.first.test:25\r\n"
          "ExchStaticRoute=second.test:mx.second.test:26\r\n"
          "SMTPStaticRoute=gone.test:relay.gone.test\r\n"
          "SMTPStaticRoute=nohost.test:   :27\r\n"
          "SMTPStaticRoute=kept.test:relay.kept.test:2525\r\n");
  std::vector<wxString> shown;
  // Presses Edit and then New, so the two sheets meet the second and the third step of the script
  // in that order.
  const auto editFirstRow = [&](wxDialog& dialog) {
    TextTableGrid& grid = TextListOf(dialog).Grid();
    SelectRow(grid, 0);
    Press(dialog, kCtlRecordEdit);
    Press(dialog, kCtlRecordNew);
    Close(dialog);
  };
  EXPECT_EQ(
      RunRoutes("ExchStaticRoute",
                {editFirstRow,
                 [&](wxDialog& sheet) {
                   shown.push_back(TextOf(sheet, kCtlRouteDomain) + "|" +
                                   TextOf(sheet, kCtlRouteHost) + "|" +
                                   TextOf(sheet, kCtlRoutePort));
                   // The domain is left alone, so the entry has to keep "first.test" while its
                   // host and port change to new.first.test and 2526.
                   TypeAndOk({{kCtlRouteHost, "new.first.test"}, {kCtlRoutePort, "2526"}})(sheet);
                 },
                 TypeAndOk({{kCtlRouteDomain, "*.v6.test"},
                            {kCtlRouteHost, "2001:db8::7"},
                            {kCtlRoutePort, "1"}})}),
      2);
  // Proves that the sheet was filled from the entry behind row 0, not from the hidden entry before
  // it.
  EXPECT_EQ(shown, std::vector<wxString>{"first.test|old.first.test|25"});
  // There is no LoadIni between the two runs: the second works on the file as the first left it,
  // so the golden file at the end holds the changes of both keys.
  EXPECT_EQ(RunRoutes("SMTPStaticRoute",
                      {[&](wxDialog& dialog) {
                         TextTableGrid& grid = TextListOf(dialog).Grid();
                         EXPECT_EQ(Rows(grid),
                                   (std::vector<std::string>{"gone.test|relay.gone.test|25",
                                                             "kept.test|relay.kept.test|2525"}));
                         // Row 0 is "gone.test". After the delete "kept.test" moves up to row 0,
                         // while the hidden "nohost.test" before it stays in the key without a
                         // row.
                         SelectRow(grid, 0);
                         Press(dialog, kCtlRecordDelete);
                         EXPECT_EQ(Rows(grid),
                                   std::vector<std::string>{"kept.test|relay.kept.test|2525"});
                         // The sheet of this press gets all three values with blanks around them;
                         // the golden file fixes the form in which they are stored.
                         Press(dialog, kCtlRecordNew);
                         Close(dialog);
                       },
                       TypeAndOk({{kCtlRouteDomain, " spaced.test "},
                                  {kCtlRouteHost, " relay.spaced.test "},
                                  {kCtlRoutePort, " 465 "}})},
                      wxID_YES),
            2);
  EXPECT_EQ(messages_, std::vector<std::string>{"Delete selected route?"});
  // The whole file is compared, so the hidden entries and the order within both keys are checked
  // along with the edited ones.
  ExpectFixture(Ini(), "brask-routes.ref");
}

// The answer No must leave both the grid and the file as they were. The rows are read inside the
// step, while the dialog and its grid are still open.
TEST_F(RouteListsTest, DeleteAnsweredNoLeavesTheFile) {
  const std::string file = "SMTPStaticRoute=a.test:relay.test\r\nSMTPStaticRoute=b.test:relay\r\n";
  LoadIni(file);
  std::vector<std::string> rows;
  EXPECT_EQ(RunRoutes("SMTPStaticRoute", {[&](wxDialog& dialog) {
                        SelectRow(TextListOf(dialog).Grid(), 1);
                        Press(dialog, kCtlRecordDelete);
                        rows = Rows(TextListOf(dialog).Grid());
                        Close(dialog);
                      }},
                      wxID_NO),
            2);
  EXPECT_EQ(messages_, std::vector<std::string>{"Delete selected route?"});
  EXPECT_EQ(rows.size(), 2U);
  EXPECT_EQ(Ini(), file);
}

// The cursor is on row 1 while rows 0 and 2 are highlighted. Only "b.test" may go: a Delete that
// went by the highlighted rows would remove the other two instead.
TEST_F(RouteListsTest, DeleteRemovesOnlyTheCurrentRowsEntry) {
  LoadIni(
      "SMTPStaticRoute=a.test:ra\r\nSMTPStaticRoute=b.test:rb\r\nSMTPStaticRoute=c.test:rc\r\n");
  EXPECT_EQ(RunRoutes("SMTPStaticRoute", {[&](wxDialog& dialog) {
                        TextTableGrid& grid = TextListOf(dialog).Grid();
                        SelectRow(grid, 1);
                        grid.SelectRow(0, true);
                        grid.SelectRow(2, true);
                        Press(dialog, kCtlRecordDelete);
                        Close(dialog);
                      }},
                      wxID_YES),
            2);
  EXPECT_EQ(Ini(), "SMTPStaticRoute=a.test:ra\r\nSMTPStaticRoute=c.test:rc\r\n");
}

// Sorting changes only the view. With "broken.test" hidden as entry 2, the row sorted to position
// 1 is "three.test", which is entry 4, so position, row and entry number all differ, and Edit must
// still open the right one.
TEST_F(RouteListsTest, SortedByHostEditAndDoubleClickOpenTheEntryOfTheRowShown) {
  LoadIni("SMTPStaticRoute=one.test:zulu.test:25\r\n"
          "SMTPStaticRoute=broken.test\r\n"
          "SMTPStaticRoute=two.test:alpha.test:26\r\n"
          "SMTPStaticRoute=three.test:mike.test:27\r\n");
  std::vector<wxString> shown;
  // Makes the step for one sheet: it notes the domain found there and types a new host. The host
  // is captured by value because the step runs long after this call has returned; the list of
  // domains is captured by reference so that both sheets add to the same one.
  const auto recordDomain = [&](const wxString& newHost) {
    return [&shown, newHost](wxDialog& sheet) {
      shown.push_back(TextOf(sheet, kCtlRouteDomain));
      TypeAndOk({{kCtlRouteHost, newHost}})(sheet);
    };
  };
  std::vector<std::string> after;
  EXPECT_EQ(RunRoutes("SMTPStaticRoute",
                      {[&](wxDialog& dialog) {
                         TextTableGrid& grid = TextListOf(dialog).Grid();
                         // SortByColumn counts from 1, so 2 is the host, whereas GetCellValue and
                         // SetGridCursor count columns from 0.
                         grid.SortByColumn(2); // "Host"
                         EXPECT_EQ(Rows(grid), (std::vector<std::string>{"two.test|alpha.test|26",
                                                                         "three.test|mike.test|27",
                                                                         "one.test|zulu.test|25"}));
                         // Sorted row 1 is "three.test". Its new host "bravo.test" still lies
                         // between "alpha.test" and "zulu.test", so the row belongs at position 1
                         // after the edit as well.
                         SelectRow(grid, 1);
                         Press(dialog, kCtlRecordEdit);
                         EXPECT_EQ(grid.GetGridCursorRow(), 1) << "the row position stays";
                         EXPECT_EQ(grid.CurrentSortColumn, 2) << "the sort column stays";
                         // A double click on the last row edits its entry.
                         grid.SetGridCursor(2, 1);
                         wxGridEvent event(grid.GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, &grid, 2, 1);
                         // The event is handled before this call returns, sheet included, so the
                         // rows read next already show "yankee.test". That host also sorts last,
                         // so the row keeps its place.
                         grid.ProcessWindowEvent(event);
                         after = Rows(grid);
                         Close(dialog);
                       },
                       recordDomain("bravo.test"), recordDomain("yankee.test")}),
            2);
  EXPECT_EQ(shown, (std::vector<wxString>{"three.test", "one.test"}));
  EXPECT_EQ(after, (std::vector<std::string>{"two.test|alpha.test|26", "three.test|bravo.test|27",
                                             "one.test|yankee.test|25"}));
  // The file keeps its own order, not that of the sorted view: only the hosts of entries 1 and 4
  // are new, and the entry without a host is still second.
  EXPECT_EQ(Ini(), "SMTPStaticRoute=one.test:yankee.test:25\r\n"
                   "SMTPStaticRoute=broken.test\r\n"
                   "SMTPStaticRoute=two.test:alpha.test:26\r\n"
                   "SMTPStaticRoute=three.test:bravo.test:27\r\n");
}

// The ports are ordered character by character: "1000" comes before "25" because "1" is less than
// "2", and "587" is last. As numbers the order would be 25, 587, 1000.
TEST_F(RouteListsTest, SortingByPortComparesTexts) {
  LoadIni("SMTPStaticRoute=a.test:ra:25\r\nSMTPStaticRoute=b.test:rb:1000\r\n"
          "SMTPStaticRoute=c.test:rc:587\r\n");
  std::vector<std::string> rows;
  EXPECT_EQ(RunRoutes("SMTPStaticRoute", {[&](wxDialog& dialog) {
                        TextTableGrid& grid = TextListOf(dialog).Grid();
                        // Column 3 here and column 2 in the loop below are the same one, the port,
                        // as the sort counts from 1 and the cells from 0.
                        grid.SortByColumn(3); // "Port"
                        for (int row = 0; row < grid.GetNumberRows(); ++row) {
                          rows.push_back(grid.GetCellValue(row, 2).utf8_string());
                        }
                        Close(dialog);
                      }}),
            2);
  EXPECT_EQ(rows, (std::vector<std::string>{"1000", "25", "587"}));
}

// A refused save does not undo the change in memory. The grid and the store go on with the new
// entry and without the deleted one, while the file keeps what the other writer put there.
TEST_F(RouteListsTest, FileChangedOnDiskShowsTheWriteErrorAfterEachChange) {
  LoadIni("SMTPStaticRoute=a.test:ra\r\n");
  const std::string changed = "SMTPStaticRoute=a.test:ra\r\nSMTPOutboundPort=2525\r\n";
  std::vector<std::string> rowsAfterNew;
  std::vector<std::string> rowsAfterDelete;
  EXPECT_EQ(RunRoutes("SMTPStaticRoute",
                      {[&](wxDialog& dialog) {
                         // Done while the list is open, so the store was loaded before the change.
                         // That is also why the new entry gets port 25 and not the 2525 that the
                         // file now names.
                         ChangeIniOnDisk(changed);
                         Press(dialog, kCtlRecordNew);
                         rowsAfterNew = Rows(TextListOf(dialog).Grid());
                         // Row 0 is "a.test". The save is tried again for this change, so the
                         // error follows the delete question and is the third message.
                         SelectRow(TextListOf(dialog).Grid(), 0);
                         Press(dialog, kCtlRecordDelete);
                         rowsAfterDelete = Rows(TextListOf(dialog).Grid());
                         EXPECT_TRUE(dialog.IsModal()) << "the dialog stays open";
                         Close(dialog);
                       },
                       TypeAndOk({{kCtlRouteDomain, "b.test"}, {kCtlRouteHost, "rb"}})},
                      wxID_YES),
            2);
  EXPECT_EQ(messages_, (std::vector<std::string>{kUnableToWriteIni, "Delete selected route?",
                                                 kUnableToWriteIni}));
  EXPECT_EQ(rowsAfterNew, (std::vector<std::string>{"a.test|ra|25", "b.test|rb|25"}));
  EXPECT_EQ(rowsAfterDelete, (std::vector<std::string>{"b.test|rb|25"}));
  // Nothing was written in either attempt: the bytes are those of the other writer, with "a.test"
  // still there.
  EXPECT_EQ(Ini(), changed);
  // Read from the store itself, since the file no longer tells what the list did. One entry is
  // left: "a.test" was deleted and "b.test" added.
  const StringArray& kept = Store()->GetTextListByName("SMTPStaticRoute");
  ASSERT_EQ(kept.Count(), 1U) << "the store keeps the change";
  // At counts from 1, so this is the first and only entry, stored with its port written out.
  EXPECT_STREQ(kept.At(1)->CStr(), "b.test:rb:25");
}

// Each case types one bad value into an otherwise good entry and expects one message, an open
// sheet and an unchanged file. The loop starts each case with a fresh file and store.
TEST_F(RouteListsTest, RouteSheetRefusesWhatTheEntryCannotCarry) {
  struct Case {
    const char* label;
    const char* domain;
    const char* host;
    const char* port;
    std::string message;
  };

  // A colon separates the parts of an entry and double quotes enclose a host with colons, so
  // "a.test:26" as a domain would be read back as domain and host. A colon in the host is no case
  // here, as the quotes can carry it. For the port, text and an empty field get the integer
  // message, while -25, 65536 and 99999999999 get the one with the range.
  const Case cases[] = {
      {"blank domain", "  ", "relay.test", "25", "Blank field is not allowed!"},
      {"blank host", "a.test", "", "25", "Blank field is not allowed!"},
      {"empty port", "a.test", "relay.test", "", "Please enter an integer."},
      {"port not a number", "a.test", "relay.test", "smtp", "Please enter an integer."},
      {"port too high", "a.test", "relay.test", "65536",
       "Please enter an integer between 0 and 65535."},
      {"negative port", "a.test", "relay.test", "-25",
       "Please enter an integer between 0 and 65535."},
      {"port too large for any number", "a.test", "relay.test", "99999999999",
       "Please enter an integer between 0 and 65535."},
      {"colon in the domain", "a.test:26", "relay.test", "25",
       "The e-mail domain of a route cannot contain a colon (:) or a double quote (\")."},
      {"quote in the domain", "\"a.test", "relay.test", "25",
       "The e-mail domain of a route cannot contain a colon (:) or a double quote (\")."},
      {"quote in the host", "a.test", "relay\".test", "25",
       "The host of a route cannot contain a double quote (\")."},
      {"semicolon in the host", "a.test", "relay.test;x", "25",
       "The character \";\" (U+003B) cannot be stored in brask.ini."},
      {"character Windows-1252 lacks", "\xce\x94.test", "relay.test", "25",
       "The character \"\xce\x94\" (U+0394) cannot be stored in brask.ini."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("SMTPStaticRoute=a.test:ra\r\n");
    // Set only in the sheet's step, so the check after the run also fails when New opened no
    // sheet.
    bool stayedOpen = false;
    EXPECT_EQ(RunRoutes("SMTPStaticRoute",
                        {[&](wxDialog& dialog) {
                           Press(dialog, kCtlRecordNew);
                           // Reached after the sheet was cancelled; the one row is the entry
                           // loaded at the start, so the refused values were not added.
                           EXPECT_EQ(Rows(TextListOf(dialog).Grid()).size(), 1U);
                           Close(dialog);
                         },
                         [&](wxDialog& sheet) {
                           // Domain and host are converted from UTF-8 because one case has the two
                           // bytes "\xce\x94", which are the single character U+0394. The ports
                           // are plain ASCII and need no conversion.
                           EXPECT_TRUE(
                               SendText(&sheet, kCtlRouteDomain, wxString::FromUTF8(c.domain)));
                           EXPECT_TRUE(SendText(&sheet, kCtlRouteHost, wxString::FromUTF8(c.host)));
                           EXPECT_TRUE(SendText(&sheet, kCtlRoutePort, c.port));
                           Press(sheet, wxID_OK);
                           // A refused OK leaves the sheet modal. The state has to be taken before
                           // Cancel, which ends the sheet so that control gets back to the list
                           // and its step can close it.
                           stayedOpen = sheet.IsModal();
                           Press(sheet, wxID_CANCEL);
                         }}),
              2);
    EXPECT_TRUE(stayedOpen);
    // Stops the test when there is not exactly one message, so the access to the first element
    // below cannot go past the end.
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0], c.message);
    EXPECT_EQ(Ini(), "SMTPStaticRoute=a.test:ra\r\n");
  }
}

// The file can hold more than the sheet accepts. With 129 characters, one above the limit of 128,
// the field must show them all; cutting the text would let OK store a shortened domain without a
// word.
TEST_F(RouteListsTest, AnEntryLongerThanTheLimitIsShownWholeAndRefusedOnOk) {
  const std::string file = "SMTPStaticRoute=" + std::string(129, 'd') + ":relay.test\r\n";
  LoadIni(file);
  wxString shown;
  bool stayedOpen = false;
  EXPECT_EQ(RunRoutes("SMTPStaticRoute", {[&](wxDialog& dialog) {
                                            SelectRow(TextListOf(dialog).Grid(), 0);
                                            Press(dialog, kCtlRecordEdit);
                                            Close(dialog);
                                          },
                                          [&](wxDialog& sheet) {
                                            shown = TextOf(sheet, kCtlRouteDomain);
                                            // Nothing was typed, so the refusal concerns the text
                                            // as it came from the file: the length is checked on
                                            // OK and not just while typing.
                                            Press(sheet, wxID_OK);
                                            stayedOpen = sheet.IsModal();
                                            Press(sheet, wxID_CANCEL);
                                          }}),
            2);
  EXPECT_EQ(shown.length(), 129U);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(messages_, std::vector<std::string>{"Please enter no more than 128 characters."});
  EXPECT_EQ(Ini(), file);
}

// ---- The address translation list ----

TEST_F(RouteListsTest, TranslationRowsArePairsAndNewGoesAfterTheLastPair) {
  // Three sources face two targets, so there are two pairs and "unpaired.example" has no row.
  LoadIni("SMTPAddressTranslationDomainSource=a.example\r\n"
          "SMTPAddressTranslationDomainSource=b.example\r\n"
          "SMTPAddressTranslationDomainSource=unpaired.example\r\n"
          "SMTPAddressTranslationDomainTarget=x.example\r\n"
          "SMTPAddressTranslationDomainTarget=y.example\r\n");
  std::vector<std::string> before;
  std::vector<std::string> after;
  Enabled enabled{};
  EXPECT_EQ(
      RunTrans(
          kTransKindDomain,
          {[&](wxDialog& dialog) {
             EXPECT_EQ(dialog.GetTitle(), "E-mail Address Translation");
             TextTableGrid& grid = TextListOf(dialog).Grid();
             EXPECT_EQ(Titles(grid), (std::vector<std::string>{"from domain", "to domain"}));
             before = Rows(grid);
             enabled = EnabledOf(dialog);
             Press(dialog, kCtlRecordNew);
             // The new pair is row 3, so "c.example" must be the third source to match the third
             // target. Appended after "unpaired.example" it would be the fourth, and "z.example"
             // would be paired with the wrong source.
             after = Rows(grid);
             Close(dialog);
           },
           [&](wxDialog& sheet) {
             EXPECT_EQ(sheet.GetTitle(), "Translate domain");
             EXPECT_EQ(TextOf(sheet, kCtlTransSource), "");
             TypeAndOk({{kCtlTransSource, "c.example"}, {kCtlTransTarget, "z.example"}})(sheet);
           }}),
      2);
  EXPECT_EQ(before, (std::vector<std::string>{"a.example|x.example", "b.example|y.example"}));
  EXPECT_EQ(enabled, kAll);
  EXPECT_EQ(after, (std::vector<std::string>{"a.example|x.example", "b.example|y.example",
                                             "c.example|z.example"}));
  ExpectFixture(Ini(), "brask-translations-unequal.ref");
}

// With lists of the same length there is nothing to step over and both values go to the end. In
// the file all sources come before all targets, so a pair is held together by its position alone:
// "info" and "office" are both number 2 of their list.
TEST_F(RouteListsTest, TranslationNewOnEqualListsAppendsToBoth) {
  LoadIni("SMTPAddressTranslationUserSource=sales\r\n"
          "SMTPAddressTranslationUserTarget=orders\r\n");
  EXPECT_EQ(RunTrans(kTransKindMailbox,
                     {[&](wxDialog& dialog) {
                        EXPECT_EQ(Titles(TextListOf(dialog).Grid()),
                                  (std::vector<std::string>{"from Mailbox", "to Mailbox"}));
                        Press(dialog, kCtlRecordNew);
                        Close(dialog);
                      },
                      [&](wxDialog& sheet) {
                        EXPECT_EQ(sheet.GetTitle(), "Translate Mailbox");
                        TypeAndOk({{kCtlTransSource, "info"}, {kCtlTransTarget, "office"}})(sheet);
                      }}),
            2);
  EXPECT_EQ(Ini(), "SMTPAddressTranslationUserSource=sales\r\n"
                   "SMTPAddressTranslationUserSource=info\r\n"
                   "SMTPAddressTranslationUserTarget=orders\r\n"
                   "SMTPAddressTranslationUserTarget=office\r\n");
}

TEST_F(RouteListsTest, TranslationDeleteOfRowTwoRemovesEntryTwoFromBoth) {
  struct Case {
    const char* label;
    int answer;
    std::string want;
  };

  const std::string file = "SMTPAddressTranslationDomainAdrSource=a.example\r\n"
                           "SMTPAddressTranslationDomainAdrSource=b.example\r\n"
                           "SMTPAddressTranslationDomainAdrSource=c.example\r\n"
                           "SMTPAddressTranslationDomainAdrTarget=pa@x.example\r\n"
                           "SMTPAddressTranslationDomainAdrTarget=pb@x.example\r\n"
                           "SMTPAddressTranslationDomainAdrTarget=pc@x.example\r\n";
  // No must give back the file unchanged, and Yes must leave pairs 1 and 3 as they were. The file
  // is loaded anew for each case, so the second does not depend on the first.
  const Case cases[] = {
      {"No", wxID_NO, file},
      {"Yes", wxID_YES,
       "SMTPAddressTranslationDomainAdrSource=a.example\r\n"
       "SMTPAddressTranslationDomainAdrSource=c.example\r\n"
       "SMTPAddressTranslationDomainAdrTarget=pa@x.example\r\n"
       "SMTPAddressTranslationDomainAdrTarget=pc@x.example\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(file);
    EXPECT_EQ(RunTrans(kTransKindDomainAddress, {[&](wxDialog& dialog) {
                         EXPECT_EQ(Titles(TextListOf(dialog).Grid()),
                                   (std::vector<std::string>{"from domain", "to Address"}));
                         SelectRow(TextListOf(dialog).Grid(), 1);
                         Press(dialog, kCtlRecordDelete);
                         Close(dialog);
                       }},
                       c.answer),
              2);
    EXPECT_EQ(messages_, std::vector<std::string>{"Delete selected translation?"});
    EXPECT_EQ(Ini(), c.want);
  }
}

// What counts as a valid target depends on the kind: "postmaster" without a domain is refused
// where an address is wanted. A kind outside the known ones, here 7, is treated like
// kTransKindDomainAddress and gets the same message.
TEST_F(RouteListsTest, TranslationSheetRefusals) {
  struct Case {
    const char* label;
    int32_t kind;
    const char* source;
    const char* target;
    std::string message;
  };

  // Only the start of the message: the text after "Format is " is left out, and the comparison in
  // the loop is cut to the length of the expected text.
  const std::string smtp = "Please enter a valid SMTP address!\nFormat is ";
  const Case cases[] = {
      {"kind 3, no domain", kTransKindDomainAddress, "a.example", "postmaster", smtp},
      {"any other kind is kind 3", 7, "a.example", "postmaster", smtp},
      {"blank source", kTransKindDomain, " ", "b.example", "Blank field is not allowed!"},
      {"blank target", kTransKindMailbox, "sales", "", "Blank field is not allowed!"},
      {"semicolon", kTransKindDomain, "a.example", "b.example;c",
       "The character \";\" (U+003B) cannot be stored in brask.ini."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("");
    bool stayedOpen = false;
    EXPECT_EQ(RunTrans(c.kind, {[&](wxDialog& dialog) {
                                  Press(dialog, kCtlRecordNew);
                                  Close(dialog);
                                },
                                [&](wxDialog& sheet) {
                                  EXPECT_TRUE(SendText(&sheet, kCtlTransSource, c.source));
                                  EXPECT_TRUE(SendText(&sheet, kCtlTransTarget, c.target));
                                  Press(sheet, wxID_OK);
                                  stayedOpen = sheet.IsModal();
                                  Press(sheet, wxID_CANCEL);
                                }}),
              2);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(messages_.size(), 1U);
    // The message is cut to the expected length before the comparison, so the address message
    // matches by its start. A message shorter than expected stays whole and then differs.
    EXPECT_EQ(messages_[0].substr(0, c.message.size()), c.message);
    EXPECT_EQ(Ini(), "");
  }
}

// Sorted by target, the last pair of the file comes first. Editing row 0 must therefore change
// position 3 in both lists; position 1, "a.example" and "zz.example", has to stay.
TEST_F(RouteListsTest, TranslationEditAfterSortingByTargetEditsThePairShown) {
  LoadIni("SMTPAddressTranslationDomainSource=a.example\r\n"
          "SMTPAddressTranslationDomainSource=b.example\r\n"
          "SMTPAddressTranslationDomainSource=c.example\r\n"
          "SMTPAddressTranslationDomainTarget=zz.example\r\n"
          "SMTPAddressTranslationDomainTarget=mm.example\r\n"
          "SMTPAddressTranslationDomainTarget=aa.example\r\n");
  std::vector<wxString> shown;
  EXPECT_EQ(
      RunTrans(
          kTransKindDomain,
          {[&](wxDialog& dialog) {
             TextTableGrid& grid = TextListOf(dialog).Grid();
             grid.SortByColumn(2); // "to domain"
             EXPECT_EQ(Rows(grid),
                       (std::vector<std::string>{"c.example|aa.example", "b.example|mm.example",
                                                 "a.example|zz.example"}));
             SelectRow(grid, 0);
             Press(dialog, kCtlRecordEdit);
             // "aa2.example" still sorts before "mm.example", so the edited pair is found in row 0
             // again.
             EXPECT_EQ(Rows(grid)[0], "c2.example|aa2.example");
             Close(dialog);
           },
           [&](wxDialog& sheet) {
             shown.push_back(TextOf(sheet, kCtlTransSource) + "|" + TextOf(sheet, kCtlTransTarget));
             TypeAndOk({{kCtlTransSource, "c2.example"}, {kCtlTransTarget, "aa2.example"}})(sheet);
           }}),
      2);
  EXPECT_EQ(shown, std::vector<wxString>{"c.example|aa.example"});
  EXPECT_EQ(Ini(), "SMTPAddressTranslationDomainSource=a.example\r\n"
                   "SMTPAddressTranslationDomainSource=b.example\r\n"
                   "SMTPAddressTranslationDomainSource=c2.example\r\n"
                   "SMTPAddressTranslationDomainTarget=zz.example\r\n"
                   "SMTPAddressTranslationDomainTarget=mm.example\r\n"
                   "SMTPAddressTranslationDomainTarget=aa2.example\r\n");
}

// The pairs every kind writes; the server's translation test reads this golden file.
TEST_F(RouteListsTest, TranslationPairsOfEveryKindWriteTheGoldenFile) {
  // Loaded once before the loop and not in it: each run adds one pair to what the earlier runs
  // wrote, and the golden file holds all four.
  LoadIni("");

  struct Case {
    int32_t kind;
    const char* source;
    const char* target;
  };

  // Two domains lead to the same target, which is allowed, and one source has capital letters, so
  // the golden file also fixes how their case is stored.
  const Case cases[] = {
      {kTransKindDomain, "old.example", "new.example"},
      {kTransKindDomain, "Legacy.Example", "new.example"},
      {kTransKindMailbox, "sales", "orders"},
      {kTransKindDomainAddress, "closed.example", "postmaster@new.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(
        RunTrans(c.kind, {[&](wxDialog& dialog) {
                            Press(dialog, kCtlRecordNew);
                            Close(dialog);
                          },
                          TypeAndOk({{kCtlTransSource, c.source}, {kCtlTransTarget, c.target}})}),
        2);
  }
  EXPECT_TRUE(messages_.empty());
  ExpectFixture(Ini(), "brask-translations.ref");
}

// One page class serves the three kinds, and the captions and labels are what tells them apart.
// They are copied out in the sheet's step, as the page is there only while the sheet is open.
TEST_F(RouteListsTest, TranslationPagesOfTheThreeKinds) {
  struct Case {
    int32_t kind;
    const char* sheetCaption;
    const char* pageCaption;
    const char* sourceLabel;
    const char* targetLabel;
  };

  const Case cases[] = {
      {kTransKindDomain, "Translate domain", "Domain Translation",
       "E-mail domain:", "To e-mail domain:"},
      {kTransKindMailbox, "Translate Mailbox", "Mailbox Translation",
       "E-mail mailbox:", "To e-mail mailbox:"},
      {kTransKindDomainAddress, "Translate domain to Address",
       "Domain to E-mail Address Translation", "E-mail domain:", "To e-mail address:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheetCaption);
    LoadIni("");
    std::vector<std::string> labels;
    std::string tab;
    EXPECT_EQ(RunTrans(c.kind, {[&](wxDialog& dialog) {
                                  Press(dialog, kCtlRecordNew);
                                  Close(dialog);
                                },
                                [&](wxDialog& sheet) {
                                  EXPECT_EQ(sheet.GetTitle(), c.sheetCaption);
                                  // The page is found from the source field, which lies two levels
                                  // below it.
                                  auto* page = dynamic_cast<TransEntryPage*>(
                                      FindControl(&sheet, kCtlTransSource)->GetGrandParent());
                                  ASSERT_NE(page, nullptr);
                                  EXPECT_EQ(page->kind, c.kind);
                                  tab = page->Title().CStr();
                                  // The labels are children of the group box, not of the page, so
                                  // they are looked for there. The translation page uses the same
                                  // group id as the route sheet.
                                  for (wxWindow* box : {FindControl(&sheet, kCtlRouteGroup)}) {
                                    for (wxWindow* child : box->GetChildren()) {
                                      // The group also holds other controls, so only the static
                                      // texts are taken. The comparison below expects the label of
                                      // the source before that of the target.
                                      if (dynamic_cast<wxStaticText*>(child) != nullptr) {
                                        labels.push_back(child->GetLabel().utf8_string());
                                      }
                                    }
                                  }
                                  Press(sheet, wxID_CANCEL);
                                }}),
              2);
    EXPECT_EQ(tab, c.pageCaption);
    EXPECT_EQ(labels, (std::vector<std::string>{c.sourceLabel, c.targetLabel}));
  }
}

// Checks the way from a menu command to the right list: the command opens exactly one dialog, with
// the main window as its parent and the kind that belongs to the command.
TEST_F(RouteListsTest, MainWindowCommandsOpenTheTranslationLists) {
  LoadIni("");
  Cwm_MainWnd* window = NewMainWindow();
  ASSERT_NE(window, nullptr);
  HarnessApp().SetTopWindow(window);
  // Lets the new window handle its pending events before the first command is sent to it.
  PumpEventsFor(milliseconds(200));

  struct Case {
    int command;
    int32_t kind;
    const char* targetTitle;
  };

  const Case cases[] = {
      {kCmdTransDomain, kTransKindDomain, "to domain"},
      {kCmdTransMailbox, kTransKindMailbox, "to Mailbox"},
      {kCmdTransDomainAddress, kTransKindDomainAddress, "to Address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // These start with values that no case expects, so a command that opens no dialog fails the
    // checks below.
    wxWindow* parent = nullptr;
    int32_t kind = 0;
    std::string title;
    RunScripted(
        [&] {
          SendMenuCommand(*window, c.command);
          return 0;
        },
        {[&](wxDialog& dialog) {
          parent = dialog.GetParent();
          // Cast to the translation list itself and not to TextListDlg as elsewhere, because Kind
          // is asked here.
          auto* list = dynamic_cast<Cwm_TransListDlg*>(&dialog);
          ASSERT_NE(list, nullptr);
          kind = list->Kind();
          // The title of the second column differs for all three kinds. The first would not do, as
          // "from domain" belongs to two of them.
          title = list->Grid().GetColLabelValue(1).utf8_string();
          Close(dialog);
        }});
    EXPECT_EQ(classes_, std::vector<std::string>{"Cwm_TransListDlg"});
    EXPECT_EQ(parent, window);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(title, c.targetTitle);
  }
}

// Two languages, two lists and a list and a sheet for each give eight pictures, such as
// "route-list-en.png" and "trans-sheet-de.png". The titles are checked on the way, and the entries
// are loaded once, since no sheet is closed with OK.
TEST_F(RouteListsTest, ListsAndSheetsInEnglishAndGerman) {
  LoadIni("SMTPStaticRoute=example.test:mx.example.test:2525\r\n"
          "SMTPStaticRoute=v6.test:\"2001:db8::25\"\r\n"
          "SMTPAddressTranslationDomainSource=old.example\r\n"
          "SMTPAddressTranslationDomainTarget=new.example\r\n");

  struct Case {
    const char* listEn;
    const char* listDe;
    const char* sheetEn;
    const char* sheetDe;
  };

  const Case routes{"Message Routing", "Nachrichten-Routing", "Message Routing",
                    "Nachrichten-Routing"};
  const Case trans{"E-mail Address Translation", "E-Mail-Adressumsetzung", "Translate domain",
                   "Domäne umsetzen"};
  // English has to come first: the switch to German is made once in the second pass and not taken
  // back in this test.
  for (const bool german : {false, true}) {
    if (german) {
      UseGerman();
    }
    const std::string suffix = german ? "-de.png" : "-en.png";
    for (const bool isRoute : {true, false}) {
      const Case& c = isRoute ? routes : trans;
      const std::string name = isRoute ? "route" : "trans";
      std::vector<std::string> paths;
      // Holds isRoute by reference, which is fine as the run ends within the same pass of the
      // loop.
      const auto run = [&] {
        return isRoute ? RunRouteListDialog(nullptr, "SMTPStaticRoute")
                       : RunTransListDialog(nullptr, kTransKindDomain);
      };
      EXPECT_EQ(
          RunScripted(run,
                      {[&](wxDialog& dialog) {
                         // Compared as UTF-8 because the German titles have letters outside ASCII,
                         // such as the one in "Domäne umsetzen".
                         EXPECT_EQ(dialog.GetTitle().utf8_string(), german ? c.listDe : c.listEn);
                         paths.push_back(SaveWindow(dialog, name + "-list" + suffix));
                         // Edit needs a current row; in both lists row 0 is the first entry loaded
                         // above.
                         SelectRow(TextListOf(dialog).Grid(), 0);
                         Press(dialog, kCtlRecordEdit);
                         Close(dialog);
                       },
                       [&](wxDialog& sheet) {
                         EXPECT_EQ(sheet.GetTitle().utf8_string(), german ? c.sheetDe : c.sheetEn);
                         // The route sheet has the list's caption, so the wait for a
                         // window of that caption may have found and raised the list:
                         // the sheet is raised again before the picture.
                         EXPECT_TRUE(PumpEventsUntil([&] { return sheet.IsShownOnScreen(); },
                                                     milliseconds(5000)));
                         sheet.Raise();
                         // Gives the raised sheet time to come to the front and paint itself
                         // before the picture is taken.
                         PumpEventsFor(milliseconds(500));
                         paths.push_back(SaveWindow(sheet, name + "-sheet" + suffix));
                         Press(sheet, wxID_CANCEL);
                       }}),
          2);
      // Looked at after the run, so a picture that could not be saved is reported without breaking
      // off the dialogs; an empty path stands for a failed one.
      for (const std::string& path : paths) {
        EXPECT_FALSE(path.empty());
      }
    }
  }
}

} // namespace
} // namespace brask
