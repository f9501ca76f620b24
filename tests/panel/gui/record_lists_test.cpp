// The record grids and the record list dialogs on real windows: live records only, with their
// record numbers; titles and kind names in the program's languages; the enabled buttons; Delete
// with its two questions; Edit after sorting; the double clicks of the blocking and user lists;
// the data lock held while a list is open and one held by another program; screenshots.
#include "panel/frame/main_window.h"
#include "panel/grid/record_list_dialogs.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/record_templates.h"
#include "panel/shell/wait_dialog.h"

#include <wx/frame.h>
#include <wx/textctrl.h>

#include <string>

#include "tests/foundation/flock_holder.h"
#include "tests/panel/gui/record_test_support.h"
#include "tests/panel/harness/gui_driver.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The dialog has to be one of the record lists. A wrong class is reported with EXPECT_NE because
// the fatal ASSERT macros can be used only in functions that return void, and this one returns a
// reference.
RecordListDlg& RecordListOf(wxDialog& dialog) {
  auto* list = dynamic_cast<RecordListDlg*>(&dialog);
  EXPECT_NE(list, nullptr);
  return *list;
}

// The texts of a column (0-based) from the first row down, trailing blanks removed.
std::vector<std::string> Column(RecordGrid& grid, int col) {
  // The grid's cells hold the whole fixed-width field (128 characters in the fourth column), so
  // each text is trimmed on the right before it can be compared with a short literal. The texts
  // come in the order the grid shows them, which after a sort is not the order of the file. An
  // empty grid gives an empty vector.
  std::vector<std::string> texts;
  for (int row = 0; row < grid.GetNumberRows(); ++row) {
    wxString text = grid.GetCellValue(row, col);
    text.Trim(true);
    // UTF-8, so that names such as "E-Mail-Domäne" compare equal to the literals in this source.
    texts.push_back(text.utf8_string());
  }
  return texts;
}

// A double click on a cell of row (0-based), with the row made current first.
void DoubleClickRow(RecordGrid& grid, int row) {
  // Column 2 is the first one after the picture and the record number. ProcessWindowEvent handles
  // the event before it returns, so the edit sheet that the double click opens has been filled in
  // and closed by then, and the caller can look at the reloaded grid at once.
  grid.SetGridCursor(row, 2);
  wxGridEvent event(grid.GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, &grid, row, 2);
  grid.ProcessWindowEvent(event);
}

// One record list as the table-driven tests use it. The name serves as trace label, as part of the
// screenshot's file name and as the kind passed to PythonRecordFields, so it can't be changed
// freely. The runner opens the list modally; the tests expect 2 from it once the list was closed
// and -1 when the lock was not obtained. The file is a bare name, to be completed with Path().
struct ListKind {
  const char* name;
  int (*runner)(wxWindow*);
  const char* file;
};

const ListKind kAlias = {"alias", RunAliasListDialog, "DataAlia.DAT"};
const ListKind kBlock = {"block", RunBlockListDialog, "DataBloc.DAT"};
const ListKind kUser = {"user", RunUserListDialog, "DataUser.DAT"};

// Adds only the shared filling to the record fixture; what the scripted dialogs showed is
// collected in the fixture's messages_ and classes_.
class RecordListsTest : public RecordGuiTest {
protected:
  // Five records in each file; 2 and 4 deleted.
  static void FillFiveWithTwoDeleted() {
    // The loop counts from 1 so that i is also the record number in a file that was empty before.
    // Records 1, 3 and 5 stay live, which leaves gaps in the numbers: a grid that numbered its
    // rows itself would show 1, 2, 3 and be caught.
    WithDataFiles([](AdminData& data) {
      for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        const bool deleted = i % 2 == 0;
        AddAlias(data, ("from" + n + "@example.com").c_str(), ("to" + n + "@example.org").c_str(),
                 false, deleted);
        // The type runs through i % 4, that is 1, 2, 3, 0, 1 for the five records. The live ones
        // therefore have the types 1, 3 and 1, which the grid test expects as "Hostname", "MAIL
        // FROM: e-mail domain" and "Hostname".
        AddBlock(data, static_cast<uint32_t>(i % 4), ("value" + n + ".example").c_str(), 0,
                 deleted);
        AddUser(data, ("user" + n + "@example.com").c_str(), ("User " + n).c_str(), deleted);
      }
    });
  }
};

TEST_F(RecordListsTest, GridsShowTheLiveRecordsWithTheirNumbers) {
  FillFiveWithTwoDeleted();

  // The members third and fourth are the texts of the grid columns with the 0-based numbers 2 and
  // 3; the record numbers in column 1 are the same for the three kinds and are checked apart from
  // the table.
  struct Case {
    ListKind kind;
    std::vector<std::string> titles;
    std::vector<std::string> third;
    std::vector<std::string> fourth;
    std::string hidden; // the picture column's sort text
  };

  const Case cases[] = {
      {kAlias,
       {"", "Rec", "From", "To"},
       {"from1@example.com", "from3@example.com", "from5@example.com"},
       {"to1@example.org", "to3@example.org", "to5@example.org"},
       "A"},
      {kBlock,
       {"", "Rec", "Type", "IP address / Host / Domain / E-Mail"},
       {"Hostname", "MAIL FROM: e-mail domain", "Hostname"},
       {"value1.example", "value3.example", "value5.example"},
       "A"},
      {kUser,
       {"", "Rec", "Name", "E-mail"},
       {"User 1", "User 3", "User 5"},
       {"user1@example.com", "user3@example.com", "user5@example.com"},
       "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name);
    // RunScripted calls the runner and hands the dialogs that open to the steps in turn: the first
    // step gets the list, a second one the sheet opened from it. The checks have to be made inside
    // the step, while the dialog and its grid still exist.
    EXPECT_EQ(RunScripted([&] { return c.kind.runner(nullptr); }, {[&](wxDialog& dialog) {
                            RecordGrid& grid = RecordListOf(dialog).Grid();
                            EXPECT_EQ(grid.GetParent(), &dialog);
                            EXPECT_EQ(grid.GetId(), kCtlRecordGrid);
                            EXPECT_EQ(grid.GetDefaultRowSize(), 22);
                            EXPECT_EQ(Titles(grid), c.titles);
                            EXPECT_EQ(Column(grid, 1), (std::vector<std::string>{"1", "3", "5"}));
                            EXPECT_EQ(Column(grid, 2), c.third);
                            EXPECT_EQ(Column(grid, 3), c.fourth);
                            EXPECT_EQ(Column(grid, 0), std::vector<std::string>(3, c.hidden));
                            for (int row = 1; row <= 3; ++row) {
                              // RecordNumberOfRow counts rows from 1, unlike GetCellValue: rows 1,
                              // 2 and 3 give the records 1, 3 and 5.
                              EXPECT_EQ(grid.RecordNumberOfRow(row), 2 * row - 1);
                            }
                            // The fields are shown whole, trailing blanks included.
                            EXPECT_EQ(grid.GetCellValue(0, 3).length(), 128u);
                            // The list is modal, so the runner comes back only after the step has
                            // closed it.
                            Close(dialog);
                          }}),
              2);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("BRASKDTB.LCK"))) << "closing the list unlocks";
}

TEST_F(RecordListsTest, ButtonsFollowTheRows) {
  struct Case {
    ListKind kind;
    bool withRecords;
    Enabled want;
  };

  // The blocking list differs from the other two: its first button is off even without records,
  // and with records only the second one is on.
  const Case cases[] = {
      {kAlias, false, {true, false, false}},  {kAlias, true, {true, true, true}},
      {kUser, false, {true, false, false}},   {kUser, true, {true, true, true}},
      {kBlock, false, {false, false, false}}, {kBlock, true, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind.name) + (c.withRecords ? " with records" : " empty"));
    // The list must also open when its file does not exist yet. Removing a file that is not there
    // is no error, so the first case passes here as well.
    std::filesystem::remove(Path(c.kind.file));
    if (c.withRecords) {
      FillFiveWithTwoDeleted();
    }
    EXPECT_EQ(RunScripted([&] { return c.kind.runner(nullptr); }, {[&](wxDialog& dialog) {
                            RecordGrid& grid = RecordListOf(dialog).Grid();
                            EXPECT_EQ(grid.GetNumberRows(), c.withRecords ? 3 : 0);
                            EXPECT_EQ(grid.GetNumberCols(), 4) << "titles stay without rows";
                            EXPECT_EQ(EnabledOf(dialog), c.want);
                            // Whatever the rows, the user must be able to leave the list.
                            EXPECT_TRUE(FindControl(&dialog, wxID_CANCEL)->IsEnabled());
                            Close(dialog);
                          }}),
              2);
    // The filling writes the three files whichever kind is being tested, so all three are removed,
    // and the next case does not add its records to old ones.
    for (const char* name : {"DataAlia.DAT", "DataBloc.DAT", "DataUser.DAT"}) {
      std::filesystem::remove(Path(name));
    }
  }
}

TEST_F(RecordListsTest, TitlesAndKindNamesInEveryLanguage) {
  WithDataFiles([](AdminData& data) {
    // Types 0 to 3 have a name of their own. Type 7 has none and stands for a value the program
    // does not know; it must show "Unknown", which is the same word in the five languages. The
    // order here is the order of the kinds in the table below.
    for (const uint32_t type : {0u, 1u, 2u, 3u, 7u}) {
      AddBlock(data, type, "x.example", 0);
    }
    AddAlias(data, "a@example.com", "b@example.com", false);
    AddUser(data, "u@example.com", "U", false);
  });

  struct Case {
    uint32_t language;
    std::vector<std::string> kinds;
    const char* recordTitle; // the alias and user grids; the block grid always says "Rec"
  };

  const Case cases[] = {
      {kLanguageEnglish,
       {"IP address", "Hostname", "MAIL FROM: e-mail address", "MAIL FROM: e-mail domain",
        "Unknown"},
       "Rec"},
      {kLanguageGerman,
       {"IP-Adresse", "Hostname", "MAIL FROM: E-Mail-Adresse", "MAIL FROM: E-Mail-Domäne",
        "Unknown"},
       "Satz"},
      {kLanguageFrench,
       {"Adresse IP", "Nom d'hôte", "MAIL FROM : adresse e-mail",
        "MAIL FROM : domaine de messagerie", "Unknown"},
       "Rec"},
      {kLanguageItalian,
       {"Indirizzo IP", "Nome host", "MAIL FROM: indirizzo e-mail", "MAIL FROM: dominio e-mail",
        "Unknown"},
       "Rec"},
      {kLanguageSpanish,
       {"Dirección IP", "Nombre de host", "MAIL FROM: dirección de correo electrónico",
        "MAIL FROM: dominio de correo electrónico", "Unknown"},
       "Rec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // Set in both directions, because the value stays in the application object: without the 0,
    // the 1 of the English case would still be there for the German one.
    HarnessApp().ForceEnglish = c.language == kLanguageEnglish ? 1 : 0;
    // Comes before the runners, as each list is built anew for the case and must find the new
    // language already set.
    SetCurrentLanguage(c.language);
    EXPECT_EQ(RunScripted([] { return RunBlockListDialog(nullptr); }, {[&](wxDialog& dialog) {
                            RecordGrid& grid = RecordListOf(dialog).Grid();
                            EXPECT_EQ(Column(grid, 2), c.kinds);
                            EXPECT_EQ(grid.GetColLabelValue(1), "Rec");
                            Close(dialog);
                          }}),
              2);
    // The alias and user lists translate the record title, but only German has another word,
    // "Satz"; the blocking list checked above keeps "Rec" there too.
    for (const ListKind& kind : {kAlias, kUser}) {
      EXPECT_EQ(RunScripted([&] { return kind.runner(nullptr); }, {[&](wxDialog& dialog) {
                              EXPECT_EQ(
                                  RecordListOf(dialog).Grid().GetColLabelValue(1).utf8_string(),
                                  c.recordTitle);
                              Close(dialog);
                            }}),
                2);
    }
  }
}

TEST_F(RecordListsTest, DeleteAsksAndReloadsWhateverTheAnswer) {
  WithDataFiles([](AdminData& data) {
    for (const char* from : {"a@example.com", "b@example.com", "c@example.com", "d@example.com"}) {
      AddAlias(data, from, "t@example.org", false);
    }
  });

  struct Case {
    const char* label;
    std::vector<int> rows; // rows to select (0-based); empty: only the current row
    int answer;
    const char* question;
    std::vector<std::string> left; // the "From" column afterwards
  };

  // The cases build on each other and must stay in this order, since the file is not filled again
  // between them. Case 1 answers No and leaves four records; case 2 deletes row 1, which is b;
  // cases 3 and 4 select all of the remaining a, c and d, and the last Yes leaves the grid empty.
  const Case cases[] = {
      {"the current row, No",
       {},
       wxID_NO,
       "Delete record?",
       {"a@example.com", "b@example.com", "c@example.com", "d@example.com"}},
      {"one selected row, Yes",
       {1},
       wxID_YES,
       "Delete record?",
       {"a@example.com", "c@example.com", "d@example.com"}},
      {"three selected rows, No",
       {0, 1, 2},
       wxID_NO,
       "Delete all selected records?",
       {"a@example.com", "c@example.com", "d@example.com"}},
      {"three selected rows, Yes", {0, 1, 2}, wxID_YES, "Delete all selected records?", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> left;
    std::string changedRow;
    EXPECT_EQ(RunScripted([] { return RunAliasListDialog(nullptr); }, {[&](wxDialog& dialog) {
                            RecordGrid& grid = RecordListOf(dialog).Grid();
                            for (const int row : c.rows) {
                              // The second argument adds the row to the selection. Without it each
                              // call would replace the row before, and the question for several
                              // records would not come up.
                              grid.SelectRow(row, true);
                            }
                            // A change the grid has not read yet: the reload after the question
                            // shows it.
                            AliasDataFile& file = *AdminData::Get()->aliasFile;
                            // The row count is also the 1-based number of the last row. It has to
                            // be turned into a record number, because the two differ as soon as a
                            // record before it is deleted.
                            const uint32_t last =
                                static_cast<uint32_t>(grid.RecordNumberOfRow(grid.GetNumberRows()));
                            // GoTo makes the record current, and PutText then writes into the
                            // current record, so the order matters.
                            ASSERT_TRUE(file.GoTo(last));
                            file.PutText(AliasDataFile::kTargetOffset, AliasDataFile::kTargetWidth,
                                         "changed@example.org");
                            // The question is answered with the case's answer within this call, so
                            // the grid has been reloaded when it returns.
                            EXPECT_TRUE(SendButton(&dialog, kCtlRecordDelete));
                            left = Column(grid, 2);
                            // After the last case no row is left, and back() must not be called on
                            // an empty vector.
                            if (grid.GetNumberRows() > 0) {
                              changedRow = Column(grid, 3).back();
                            }
                            Close(dialog);
                          }},
                          c.answer),
              2);
    // Compared as a whole: a second question, or one left over from the case before, would fail
    // here too.
    EXPECT_EQ(messages_, std::vector<std::string>{c.question});
    EXPECT_EQ(left, c.left);
    // This holds for the answer No as well, which shows that the reload does not depend on a
    // deletion.
    if (!c.left.empty()) {
      EXPECT_EQ(changedRow, "changed@example.org") << "the grid was read again";
    }
  }
}

TEST_F(RecordListsTest, EditAfterSortingActsOnTheRecordOfTheRow) {
  // Added out of order on purpose: c, a and b become the records 1, 2 and 3. Sorted by "From", the
  // rows show the records 2, 3 and 1, so row 1 (0-based) is b, record 3. Code that took the row's
  // position for the record number would open record 2, a, instead.
  WithDataFiles([](AdminData& data) {
    AddAlias(data, "c@example.com", "c-target@example.org", false);
    AddAlias(data, "a@example.com", "a-target@example.org", false);
    AddAlias(data, "b@example.com", "b-target@example.org", false);
  });
  wxString shown;
  EXPECT_EQ(
      RunScripted([] { return RunAliasListDialog(nullptr); },
                  {[&](wxDialog& dialog) {
                     RecordGrid& grid = RecordListOf(dialog).Grid();
                     // SortByColumn counts from 1, so 3 is the column that Column() calls 2.
                     grid.SortByColumn(3); // "From"
                     EXPECT_EQ(Column(grid, 2),
                               (std::vector<std::string>{"a@example.com", "b@example.com",
                                                         "c@example.com"}));
                     grid.SetGridCursor(1, 2);
                     // The sheet's step below runs inside this call: the record has been saved and
                     // the grid read again before the next line looks at it.
                     EXPECT_TRUE(SendButton(&dialog, kCtlRecordEdit));
                     EXPECT_EQ(Column(grid, 3)[1], "new-target@example.org");
                     EXPECT_EQ(grid.GetGridCursorRow(), 1) << "the row position stays";
                     EXPECT_EQ(grid.CurrentSortColumn, 3) << "the sort column stays";
                     Close(dialog);
                   },
                   [&](wxDialog& sheet) {
                     shown =
                         dynamic_cast<wxTextCtrl*>(FindControl(&sheet, kCtlAliasFrom))->GetValue();
                     EXPECT_TRUE(SendText(&sheet, kCtlAliasTo, "new-target@example.org"));
                     EXPECT_TRUE(SendButton(&sheet, wxID_OK));
                   }}),
      2);
  EXPECT_EQ(shown, "b@example.com");
  // Sorting changes the display alone. The file keeps the order in which the records were added,
  // and only its third record has the new target.
  EXPECT_EQ(PythonRecordFields("alias", Path("DataAlia.DAT")),
            " |[c@example.com]|[c-target@example.org]| \n"
            " |[a@example.com]|[a-target@example.org]| \n"
            " |[b@example.com]|[new-target@example.org]| \n");
}

TEST_F(RecordListsTest, NewRecordFromTheListIsShownAfterwards) {
  struct Case {
    ListKind kind;
    RecordGuiTest::Step fill;
    const char* fields;
  };

  const Case cases[] = {
      {kAlias,
       [](wxDialog& sheet) {
         EXPECT_TRUE(SendText(&sheet, kCtlAliasFrom, "x@example.com"));
         EXPECT_TRUE(SendText(&sheet, kCtlAliasTo, "y@example.org"));
         EXPECT_TRUE(SendButton(&sheet, wxID_OK));
       },
       " |[x@example.com]|[y@example.org]| \n"},
      {kUser,
       [](wxDialog& sheet) {
         EXPECT_TRUE(SendText(&sheet, kCtlUserName, "Xena"));
         EXPECT_TRUE(SendText(&sheet, kCtlUserAddress, "xena@example.com"));
         EXPECT_TRUE(SendButton(&sheet, wxID_OK));
       },
       " |[xena@example.com]|[Xena]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name);
    // No grid has -1 rows, so a step that never ran would fail the check after the run.
    int rows = -1;
    Enabled after{};
    EXPECT_EQ(RunScripted([&] { return c.kind.runner(nullptr); },
                          {[&](wxDialog& dialog) {
                             // The case's fill step deals with the sheet while this call is still
                             // running, so the row count and the buttons read next are those after
                             // the new record.
                             EXPECT_TRUE(SendButton(&dialog, kCtlRecordNew));
                             rows = RecordListOf(dialog).Grid().GetNumberRows();
                             after = EnabledOf(dialog);
                             EXPECT_TRUE(AdminData::Get()->AreDataFilesOpen());
                             EXPECT_EQ(DataLockCount(), 1)
                                 << "the sheet's lock ended, the list's stays";
                             Close(dialog);
                           },
                           c.fill}),
              2);
    EXPECT_EQ(rows, 1);
    // The list opened empty, so the buttons that need a record must have been switched on by the
    // reload.
    EXPECT_EQ(after, (Enabled{true, true, true}));
    EXPECT_EQ(PythonRecordFields(c.kind.name, Path(c.kind.file)), c.fields);
  }
}

TEST_F(RecordListsTest, BlockingListEditsByDoubleClickOnly) {
  WithDataFiles([](AdminData& data) {
    AddBlock(data, 0, "192.0.2.7", 0);
    AddBlock(data, 2, "spam@example.com", 4);
  });
  wxString shown;
  EXPECT_EQ(
      RunScripted([] { return RunBlockListDialog(nullptr); },
                  {[&](wxDialog& dialog) {
                     EXPECT_EQ(EnabledOf(dialog), (Enabled{false, true, false}));
                     // Row 1 is not the first row, so the value seen in the sheet shows that the
                     // double-clicked record was opened and not simply the first one.
                     DoubleClickRow(RecordListOf(dialog).Grid(), 1);
                     EXPECT_EQ(Column(RecordListOf(dialog).Grid(), 3)[1], "spammer@example.com");
                     Close(dialog);
                   },
                   [&](wxDialog& sheet) {
                     shown =
                         dynamic_cast<wxTextCtrl*>(FindControl(&sheet, kCtlBlockValue))->GetValue();
                     EXPECT_TRUE(SendText(&sheet, kCtlBlockValue, "spammer@example.com"));
                     EXPECT_TRUE(SendButton(&sheet, wxID_OK));
                   }}),
      2);
  EXPECT_EQ(shown, "spam@example.com");
  // The second record was added with 4 in its last field and has 0 there after the edit; the first
  // one had 0 from the start and was not touched.
  EXPECT_EQ(PythonRecordFields("block", Path("DataBloc.DAT")),
            " |[  0]|[192.0.2.7]|[  0]\n"
            " |[  2]|[spammer@example.com]|[  0]\n");
}

TEST_F(RecordListsTest, UserListDoubleClickEditsAndShowsTheNewValues) {
  WithDataFiles([](AdminData& data) {
    AddUser(data, "anna@example.com", "Anna", false);
    AddUser(data, "bert@example.com", "Bert", false);
  });
  // The main window stand-in counts the requests to poll its log view.
  auto* top = new wxFrame(nullptr, wxID_ANY, "top");
  // The request to poll goes to the application's top window, so the frame must be set as such
  // before the list opens.
  HarnessApp().SetTopWindow(top);
  int polls = 0;
  top->Bind(kEvtPollLogView, [&](wxCommandEvent& /*event*/) { ++polls; });
  wxString shown;
  EXPECT_EQ(RunScripted(
                [] { return RunUserListDialog(nullptr); },
                {[&](wxDialog& dialog) {
                   RecordGrid& grid = RecordListOf(dialog).Grid();
                   DoubleClickRow(grid, 1);
                   EXPECT_EQ(Column(grid, 2)[1], "Bertram");
                   // One edit asks for exactly one poll, and the request has arrived by the time
                   // the double click returns.
                   EXPECT_EQ(polls, 1);
                   Close(dialog);
                 },
                 [&](wxDialog& sheet) {
                   shown = dynamic_cast<wxTextCtrl*>(FindControl(&sheet, kCtlUserName))->GetValue();
                   EXPECT_TRUE(SendText(&sheet, kCtlUserName, "Bertram"));
                   EXPECT_TRUE(SendButton(&sheet, wxID_OK));
                 }}),
            2);
  EXPECT_EQ(shown, "Bert");
}

TEST_F(RecordListsTest, LockHeldByTheServerShowsTheWaitDialogAndCancelGivesNoList) {
  // Creates the empty lock file; the temporary stream closes it at the end of the statement,
  // before the holder uses it.
  std::ofstream(Path("BRASKDTB.LCK")).flush();
  // Keeps the lock until the end of the test, so the list can't get it in the meantime.
  FlockHolder holder(Path("BRASKDTB.LCK"), Path("holder.ready"));
  int pauses = 0;
  bool waitDialogShown = false;
  // Replaces the program's pause between attempts to lock, which keeps the test from really
  // waiting and gives it a place to act while the wait dialog is up.
  SetLockPause([&] {
    ++pauses;
    // The user presses Cancel in the wait dialog while the program pauses.
    if (Cwm_WaitDlg* wait = CurrentWaitDialog()) {
      waitDialogShown = true;
      wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
      click.SetEventObject(wait);
      // Queued, not handled here: the dialog gets the click when the program next processes
      // events, after this pause function has returned.
      wait->GetEventHandler()->AddPendingEvent(click);
    }
  });
  // There are no steps because no list may open; -1 tells this apart from the 2 of a list that was
  // closed.
  EXPECT_EQ(RunScripted([] { return RunAliasListDialog(nullptr); }, {}), -1);
  EXPECT_TRUE(waitDialogShown);
  // The Cancel takes effect after the first pause, with no further round of waiting.
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(classes_, std::vector<std::string>{"wxMessageDialog"}) << "no list";
  EXPECT_EQ(messages_, std::vector<std::string>{"Unable to lock the data files!"});
  // A failed attempt must not count as a lock held, or the count would no longer return to 0
  // later.
  EXPECT_EQ(DataLockCount(), 0);
}

TEST_F(RecordListsTest, MainWindowCommandsOpenTheLists) {
  Cwm_MainWnd* window = ShowMainWindow();
  ASSERT_NE(window, nullptr);

  struct Case {
    int command;
    const char* dialogClass;
  };

  const Case cases[] = {
      {kCmdAliasList, "Cwm_AliasListDlg"},
      {kCmdBlockList, "Cwm_BlockListDlg"},
      {kCmdUserList, "Cwm_UserListDlg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialogClass);
    // Noted inside the step, as the dialog can't be asked for its parent any more once the command
    // is done. The other tests pass no parent; here it must be the main window.
    wxWindow* parent = nullptr;
    RunMenuCommand(*window, c.command, {[&](wxDialog& dialog) {
      parent = dialog.GetParent();
      Close(dialog);
    }});
    EXPECT_EQ(classes_, std::vector<std::string>{c.dialogClass});
    EXPECT_EQ(parent, window);
    EXPECT_EQ(DataLockCount(), 0);
  }
  // The user list needs the application object's ExchAddressListEnabled, which the test
  // program's application object leaves 0.
  wxUpdateUIEvent update(kCmdUserList);
  // The loop above opened the user list with the same setting, so what is checked here is the
  // state of the command, not whether the dialog can run.
  window->ProcessWindowEvent(update);
  EXPECT_FALSE(update.GetEnabled());
}

TEST_F(RecordListsTest, ListsInEnglishAndGerman) {
  FillFiveWithTwoDeleted();

  struct Case {
    ListKind kind;
    const char* captionEn;
    const char* captionDe;
  };

  const Case cases[] = {
      {kAlias, "E-mail Forwarding", "E-Mail-Weiterleitung"},
      {kBlock, "SMTP Blocking", "SMTP-Sperre"},
      {kUser, "E-mail address on Exchange", "E-Mail-Adresse auf Exchange"},
  };
  // English has to come first: UseGerman is called once, at the start of the second round's cases,
  // and nothing in the loop switches back.
  for (const bool german : {false, true}) {
    if (german) {
      UseGerman();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.kind.name);
      std::string path;
      EXPECT_EQ(RunScripted([&] { return c.kind.runner(nullptr); }, {[&](wxDialog& dialog) {
                              EXPECT_EQ(dialog.GetTitle().utf8_string(),
                                        german ? c.captionDe : c.captionEn);
                              // Saved before Close, while the window is still on the screen, for
                              // example as "record-list-alias-de.png". The path stays empty if the
                              // step never ran, which the check after the run catches.
                              path = SaveWindow(dialog, std::string("record-list-") + c.kind.name +
                                                            (german ? "-de" : "-en") + ".png");
                              Close(dialog);
                            }}),
                2);
      EXPECT_FALSE(path.empty());
    }
  }
}

} // namespace
} // namespace brask
