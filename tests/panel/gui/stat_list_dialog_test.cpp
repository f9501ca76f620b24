// The statistics list on real windows, with a stand-in server (tests/panel/stat_server.py, a
// python3 process that takes "Stat.sig" and writes "CONST-A.dat" a little later under a temporary
// name, renamed over the old file): the figures shown when the dialog opens and after "&Refresh";
// no server and no file (one run with the real sleeps); an old file and no server; a signal file
// that cannot be created; an empty statistics file; the layout and screenshots in English and
// German.
#include "panel/frame/main_window.h"
#include "panel/grid/stat_list_dialog.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/stat_list_template.h"
#include "panel/shell/signal_files.h"

#include <wx/button.h>
#include <wx/frame.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/flock_holder.h"
#include "tests/panel/gui/record_test_support.h"
#include "tests/panel/harness/child_program.h"
#include "tests/panel/harness/gui_driver.h"

namespace brask {
namespace {

using std::chrono::milliseconds;
using Table = std::vector<std::vector<std::string>>;

// One line for each way a line can be split. "Start: 12:30:00" is cut at its first colon only and
// keeps "12:30:00" whole, leading blanks are dropped from the name, a line without a colon goes
// into the second column, and an empty line still makes a row.
constexpr const char* kFiguresA = "Brask Version: 1.0\r\n"
                                  "   Messages received: 12\r\n"
                                  "Start: 12:30:00\r\n"
                                  "a line without colon\r\n"
                                  "\r\n"
                                  "Threads: 7\r\n";
const Table kRowsA = {{"Brask Version", "1.0"},
                      {"Messages received", "12"},
                      {"Start", "12:30:00"},
                      {"", "a line without colon"},
                      {"", ""},
                      {"Threads", "7"}};
// Two rows against the six of kFiguresA, so that an old row left behind by a refresh would show.
constexpr const char* kFiguresB = "Messages received: 13\r\nThreads: 9\r\n";
const Table kRowsB = {{"Messages received", "13"}, {"Threads", "9"}};

Cwm_StatListDlg& StatOf(wxDialog& dialog) {
  auto* list = dynamic_cast<Cwm_StatListDlg*>(&dialog);
  EXPECT_NE(list, nullptr);
  return *list;
}

// ProgramFolder() is where the dialog leaves Stat.sig and looks for the statistics file. The tests
// differ in what they put there and in whether the waits are counted, real or both.
class StatListDialogTest : public RecordGuiTest {
protected:
  void SetUp() override {
    RecordGuiTest::SetUp();
    // Counts the sleeps; real ones only where a test asks for them.
    SetStatListSleeper([this](uint32_t seconds) {
      ++sleeps_;
      if (realSleeps_) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
      }
    });
  }

  void TearDown() override {
    // An empty function brings back the real waits. It is set before the fixture goes away, since
    // the counting one points into it.
    SetStatListSleeper({});
    RecordGuiTest::TearDown();
  }

  // Opening truncates the old contents, and binary mode keeps "\r\n" as written. The stream is a
  // temporary, so the file is closed before the next statement can have it read.
  void PutStatistics(const char* bytes) const {
    std::ofstream(ProgramFolder() / kStatisticsFileName, std::ios::binary) << bytes;
  }

  // Starts the stand-in server with its delays and the contents of its answers; waits until it
  // watches the folder.
  void StartServer(ChildProgram& server, const char* delays,
                   const std::vector<const char*>& answers) {
    // Argument order for the script: the folder to watch, the delays, then one file per answer.
    std::vector<std::string> arguments = {std::string(BRASK_SOURCE_DIR) +
                                              "/tests/panel/stat_server.py",
                                          ProgramFolder().string(), delays};
    // The answers go into Folder(), outside the watched folder, as answer0, answer1 and so on.
    for (size_t i = 0; i < answers.size(); ++i) {
      const std::string path = (Folder() / ("answer" + std::to_string(i))).string();
      std::ofstream(path, std::ios::binary) << answers[i];
      arguments.push_back(path);
    }
    ASSERT_TRUE(server.StartWithArguments("python3", arguments));
    // Polls the server's log for up to ten seconds, which leaves time for python3 to start.
    // Without the wait a short delay would be counted from a server that is not yet watching.
    ASSERT_TRUE(PumpEventsUntil([&] { return ServerLog().find("ready") != std::string::npos; },
                                milliseconds(10000)));
  }

  // Reads the whole log again at each call. A log that does not exist yet gives an empty string,
  // so the function can be polled from the start.
  std::string ServerLog() const {
    std::ifstream in(ProgramFolder() / "stat-server.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // True while a request lies in the folder that no server has taken.
  bool SignalWaiting() const { return std::filesystem::exists(ProgramFolder() / "Stat.sig"); }

  // Tests set this to 0 between two phases, so that a count belongs to one opening or one refresh.
  int sleeps_ = 0;
  bool realSleeps_ = false;
};

// The first answer is late on purpose: it comes after 3 s, while the first read is made after two
// one-second sleeps, so the dialog has to try again. The second comes after 0.3 s and is there at
// the first read.
TEST_F(StatListDialogTest, ShowsTheServersFiguresAndRefreshReplacesThem) {
  ChildProgram server;
  // The first answer comes after the first read (2 s), the second before it.
  StartServer(server, "3,0.3", {kFiguresA, kFiguresB});
  // The server's delays run in real time. Sleeps that were only counted would be used up before it
  // could answer.
  realSleeps_ = true;
  EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                          TextTableGrid& grid = StatOf(dialog).Grid();
                          EXPECT_EQ(grid.GetParent(), &dialog);
                          EXPECT_EQ(grid.GetId(), kCtlStatGrid);
                          EXPECT_EQ(GridCells(grid), kRowsA);
                          ASSERT_EQ(grid.GetNumberCols(), 2);
                          EXPECT_EQ(grid.GetColLabelValue(0), "");
                          EXPECT_EQ(grid.GetColLabelValue(1), "");
                          // Two sleeps come before the first read, so finding the answer takes at
                          // least a third. The upper bound of 6 leaves room for a slow machine.
                          EXPECT_GE(sleeps_, 3) << "the first read came before the answer";
                          EXPECT_LE(sleeps_, 6);
                          sleeps_ = 0;
                          // Takes the focus off the grid, so that the check further down proves
                          // that the refresh put it there.
                          FindControl(&dialog, wxID_CANCEL)->SetFocus();
                          PumpEventsFor(milliseconds(100));
                          EXPECT_TRUE(SendButton(&dialog, kCtlStatRefresh));
                          // Exactly the two sleeps before the first read, which already finds the
                          // second answer.
                          EXPECT_EQ(sleeps_, 2);
                          EXPECT_EQ(GridCells(grid), kRowsB) << "no old row left";
                          EXPECT_EQ(grid.RecordNumberOfRow(2), 2);
                          // The grid's cells take the focus; the toolkit reports it on the grid.
                          EXPECT_TRUE(PumpEventsUntil(
                              [&] {
                                const wxWindow* focus = wxWindow::FindFocus();
                                return focus == &grid || focus == grid.GetGridWindow();
                              },
                              milliseconds(2000)))
                              << "the grid has the focus after the refresh";
                          Close(dialog);
                        }}),
            2);
  EXPECT_TRUE(messages_.empty());
  // Compared as a whole: a further request sent by the dialog would add a line.
  EXPECT_EQ(ServerLog(), "ready\nserved 1\nserved 2\n");
  EXPECT_FALSE(SignalWaiting()) << "the server took both requests";
}

// The sort and the cursor are set before the refresh and compared after it, when the grid holds
// two rows instead of six.
TEST_F(StatListDialogTest, RefreshKeepsTheSortAndTheRowPosition) {
  ChildProgram server;
  StartServer(server, "0.2", {kFiguresA, kFiguresB});
  realSleeps_ = true;
  EXPECT_EQ(
      RunScripted(
          [] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
            TextTableGrid& grid = StatOf(dialog).Grid();
            grid.SortByColumn(2);
            // Grid rows count from 0, so this is the second row, one that exists in both sets of
            // figures.
            grid.SetGridCursor(1, 0);
            EXPECT_TRUE(SendButton(&dialog, kCtlStatRefresh));
            // This order is also that of the file, so it is CurrentSortColumn below that shows the
            // sort was kept.
            EXPECT_EQ(GridCells(grid), (Table{{"Messages received", "13"}, {"Threads", "9"}}));
            EXPECT_EQ(grid.CurrentSortColumn, 2);
            EXPECT_EQ(grid.GetGridCursorRow(), 1);
            EXPECT_EQ(grid.CurrentRecordNumber(), 2);
            Close(dialog);
          }}),
      2);
}

TEST_F(StatListDialogTest, NoServerAndNoFileOpensEmptyAfterTheRealWaits) {
  // The fixture's function would count the sleeps without waiting, and there would be no time to
  // measure.
  SetStatListSleeper({});
  const auto start = std::chrono::steady_clock::now();
  // Taken in the step, that is with the dialog just open, so the time for closing it does not
  // count.
  std::chrono::steady_clock::duration opened{};
  EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                          opened = std::chrono::steady_clock::now() - start;
                          EXPECT_EQ(StatOf(dialog).Grid().GetNumberRows(), 0);
                          EXPECT_EQ(StatOf(dialog).Grid().GetNumberCols(), 2);
                          Close(dialog);
                        }}),
            2);
  // Twelve one-second sleeps before the dialog could open.
  EXPECT_GE(opened, std::chrono::milliseconds(11900));
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(SignalWaiting()) << "the request waits for a server";
}

// Shows how the waits add up: two sleeps before the first read, then one before each further read.
// Eleven reads without a file make 2 + 10 = 12 sleeps, and a file found at the first read makes 2.
TEST_F(StatListDialogTest, SleepsAndReadsWithoutAServer) {
  struct Case {
    const char* label;
    const char* file; // null: no statistics file
    int sleeps;
    Table rows;
  };

  // The empty file costs 2 sleeps like a full one: it is the file's presence that ends the reads,
  // not its contents. The ANSI literal is split after \xDF because the "e" of "er" would otherwise
  // be read as another hex digit.
  const Case cases[] = {
      {"no file: 11 reads", nullptr, 12, {}},
      {"an old file: the first read", kFiguresA, 2, kRowsA},
      {"an empty file: read once, nothing shown", "", 2, {}},
      {"texts in the ANSI code page",
       "Empf\xE4ngt (gr\xF6\xDF"
       "er): 5\r\n",
       2,
       {{"Empfängt (größer)", "5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears away the previous case's file; removing one that is not there is no error.
    std::filesystem::remove(ProgramFolder() / kStatisticsFileName);
    if (c.file != nullptr) {
      PutStatistics(c.file);
    }
    // The fixture lives through all the cases, so the count has to start again for each.
    sleeps_ = 0;
    EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                            EXPECT_EQ(GridCells(StatOf(dialog).Grid()), c.rows);
                            Close(dialog);
                          }}),
              2);
    EXPECT_EQ(sleeps_, c.sleeps);
    EXPECT_TRUE(messages_.empty());
  }
}

// The flag is cleared before the dialog opens. The dialog still comes up, with no rows, and is
// closed as usual; only the waits are cut short.
TEST_F(StatListDialogTest, AClearedRunFlagEndsTheWaitsEarly) {
  // The real waits are needed here, since the fixture's function returns at once whatever the flag
  // says.
  SetStatListSleeper({});
  GetAppContext()->Stop();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                          // Twelve sleeps of 12 s would still be running.
                          EXPECT_LT(std::chrono::steady_clock::now() - start,
                                    std::chrono::milliseconds(6000));
                          EXPECT_EQ(StatOf(dialog).Grid().GetNumberRows(), 0);
                          Close(dialog);
                        }}),
            2);
}

// A refresh that reads no lines must not empty the grid. An emptied file is found at the first
// read, after 2 sleeps, while a removed one takes all 12.
TEST_F(StatListDialogTest, RefreshWithoutNewLinesKeepsTheRows) {
  PutStatistics(kFiguresA);

  struct Case {
    const char* label;
    bool removeFile; // else the file is emptied
    int sleeps;
  };

  const Case cases[] = {{"the file emptied", false, 2}, {"the file gone", true, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Put back for each case, because the step before has emptied the file.
    PutStatistics(kFiguresA);
    EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                            // Changed only now, with the dialog open and kRowsA already loaded, so
                            // that just the refresh meets the changed file.
                            if (c.removeFile) {
                              std::filesystem::remove(ProgramFolder() / kStatisticsFileName);
                            } else {
                              PutStatistics("");
                            }
                            sleeps_ = 0;
                            EXPECT_TRUE(SendButton(&dialog, kCtlStatRefresh));
                            EXPECT_EQ(sleeps_, c.sleeps);
                            EXPECT_EQ(GridCells(StatOf(dialog).Grid()), kRowsA);
                            Close(dialog);
                          }}),
              2);
  }
}

// A usable statistics file is in place, yet the grid must stay empty: when the request cannot be
// made, the old figures are not read either.
TEST_F(StatListDialogTest, SignalFileHeldOnOpeningShowsTheMessageAndSkipsTheWait) {
  PutStatistics(kFiguresA);
  // The file has to exist before the holder can take hold of it.
  std::ofstream(ProgramFolder() / "Stat.sig") << "held";
  // Lives until the end of the test, so the file is held during the whole run of the dialog.
  FlockHolder holder((ProgramFolder() / "Stat.sig").string(), (Folder() / "holder.pid").string());
  EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                          EXPECT_EQ(StatOf(dialog).Grid().GetNumberRows(), 0);
                          Close(dialog);
                        }}),
            2);
  EXPECT_EQ(messages_, std::vector<std::string>{"Unable to create signal file"});
  EXPECT_EQ(sleeps_, 0) << "no wait, no read";
}

// Opening succeeds and leaves Stat.sig behind, since no server takes it. Only then is the file
// held, so the failure falls on the refresh alone.
TEST_F(StatListDialogTest, SignalFileHeldOnRefreshKeepsTheRows) {
  PutStatistics(kFiguresA);
  EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                          // An ASSERT because the holder below needs this file; going on without
                          // it would test something else.
                          ASSERT_TRUE(SignalWaiting()) << "no server took the first request";
                          FlockHolder holder((ProgramFolder() / "Stat.sig").string(),
                                             (Folder() / "holder.pid").string());
                          // New figures lie ready, so kRowsA still in the grid proves that the
                          // refresh did not read the file.
                          PutStatistics(kFiguresB);
                          sleeps_ = 0;
                          EXPECT_TRUE(SendButton(&dialog, kCtlStatRefresh));
                          EXPECT_EQ(sleeps_, 0);
                          EXPECT_EQ(GridCells(StatOf(dialog).Grid()), kRowsA);
                          Close(dialog);
                        }}),
            2);
  // A single entry: the opening added no message of its own.
  EXPECT_EQ(messages_, std::vector<std::string>{"Unable to create signal file"});
}

TEST_F(StatListDialogTest, MissingProgramFolderShowsTheMessageInTheLanguage) {
  struct Case {
    uint32_t language;
    const char* message;
  };

  const Case cases[] = {{kLanguageEnglish, "Unable to create signal file"},
                        {kLanguageGerman, "Signaldatei kann nicht erstellt werden"}};
  // With the folder moved away, the signal file has no place to be created in. It is moved back
  // after the loop.
  std::filesystem::rename(ProgramFolder(), Folder() / "moved");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    HarnessApp().ForceEnglish = c.language == kLanguageEnglish ? 1 : 0;
    SetCurrentLanguage(c.language);
    EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                            EXPECT_EQ(StatOf(dialog).Grid().GetNumberRows(), 0);
                            Close(dialog);
                          }}),
              2);
    // One entry is expected in each pass, so the comparison relies on the messages starting afresh
    // with each run.
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    EXPECT_EQ(sleeps_, 0);
  }
  std::filesystem::rename(Folder() / "moved", ProgramFolder());
}

TEST_F(StatListDialogTest, LayoutAndScreenshots) {
  PutStatistics(kFiguresA);

  struct Case {
    bool german;
    const char* caption;
    const char* refresh;
    const char* close;
  };

  // English has to come first, because UseGerman() is not undone inside the loop. The German label
  // is split after \x9F to keep the "e" out of the hex escape.
  const Case cases[] = {{false, "Statistic", "&Refresh", "Close"},
                        {true, "Statistik", "&Aktualisieren",
                         "Schlie\xC3\x9F"
                         "en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    if (c.german) {
      UseGerman();
    }
    std::string path;
    EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                            EXPECT_EQ(dialog.GetTitle().utf8_string(), c.caption);
                            // GetLabel returns the label with its "&", so the shortcut letter is
                            // compared as well.
                            EXPECT_EQ(FindControl(&dialog, kCtlStatRefresh)->GetLabel(),
                                      wxString::FromUTF8(c.refresh));
                            EXPECT_EQ(FindControl(&dialog, wxID_CANCEL)->GetLabel(),
                                      wxString::FromUTF8(c.close));
                            TextTableGrid& grid = StatOf(dialog).Grid();
                            // Compared in dialog units converted by the dialog itself, so the
                            // check does not depend on the font's size in pixels.
                            EXPECT_EQ(grid.GetRect().GetSize(),
                                      dialog.ConvertDialogToPixels(wxSize(450, 245)));
                            path = SaveWindow(dialog, std::string("stat-list-") +
                                                          (c.german ? "de" : "en") + ".png");
                            Close(dialog);
                          }}),
              2);
    EXPECT_FALSE(path.empty());
  }
}

// Runs the commands from the main window: first the list itself, then each command that only
// leaves a signal file, once with the program folder in place and once without it.
TEST_F(StatListDialogTest, MainWindowCommands) {
  Cwm_MainWnd* window = ShowMainWindow();
  ASSERT_NE(window, nullptr);
  const auto runCommand = [&](int command, std::deque<Step> steps) {
    RunMenuCommand(*window, command, std::move(steps));
  };

  // The statistics list over the main window.
  wxWindow* parent = nullptr;
  runCommand(kCmdStatList, {[&](wxDialog& dialog) {
               // Kept for the check below, because the dialog can no longer be asked once it has
               // closed.
               parent = dialog.GetParent();
               Close(dialog);
             }});
  EXPECT_EQ(classes_, std::vector<std::string>{"Cwm_StatListDlg"});
  EXPECT_EQ(parent, window);
  // Opening the list has left its own request. Without this the kCmdSignalStatistics case would
  // find a Stat.sig that its command had not made.
  std::filesystem::remove(ProgramFolder() / "Stat.sig");

  struct Case {
    int command;
    const char* file;
  };

  const Case cases[] = {
      {kCmdSignalDeliverNow, "OSMTP.sig"},     {kCmdSignalStatistics, "Stat.sig"},
      {kCmdSignalOutboundQueue, "OQueue.sig"}, {kCmdSignalSendLog, "SendLog.sig"},
      {kCmdSignalPackWhiteList, "AWLPA.sig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // No steps, as the command is expected to show no dialog.
    runCommand(c.command, {});
    EXPECT_TRUE(messages_.empty()) << "nothing is shown on success";
    // An ASSERT, because file_size throws for a file that does not exist.
    ASSERT_TRUE(std::filesystem::exists(ProgramFolder() / c.file));
    // The file carries no data; its presence is the whole signal.
    EXPECT_EQ(std::filesystem::file_size(ProgramFolder() / c.file), 0u);
  }
  // The files made above move away with the folder, and each command now has to fail with exactly
  // one message.
  std::filesystem::rename(ProgramFolder(), Folder() / "moved");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    runCommand(c.command, {});
    EXPECT_EQ(messages_, std::vector<std::string>{"Unable to create signal file"});
  }
  std::filesystem::rename(Folder() / "moved", ProgramFolder());
}

} // namespace
} // namespace brask
