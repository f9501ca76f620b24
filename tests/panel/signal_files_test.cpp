// Signal files and the statistics lines: files created empty in the program folder (a waiting
// one emptied again), the failures (a missing folder, a file another program holds with
// flock(1)), and how a statistics line becomes a name and a value.
#include "config/app_context.h"
#include "panel/grid/stat_list_dialog.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/signal_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/foundation/flock_holder.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// Each test works in a temporary home folder. The app context is global, so it is deleted after
// every test, before the folder's own cleanup; the "no context" check below needs to start without
// one.
class SignalFilesTest : public TempHomeTest {
protected:
  void TearDown() override {
    DeleteAppContext();
    TempHomeTest::TearDown();
  }
};

// A signal is the presence of an empty file. Creating one where a file already waits is no error:
// the old content goes and the file stays.
TEST_F(SignalFilesTest, CreatesEmptyFilesAndEmptiesAWaitingOne) {
  struct Case {
    const char* label;
    const char* name;
    const char* waiting; // null: no file before
  };

  const Case cases[] = {
      {"deliver now", kSignalDeliverNow, nullptr},
      {"statistics", kSignalStatistics, nullptr},
      {"outbound queue", kSignalOutboundQueue, nullptr},
      {"send log", kSignalSendLog, nullptr},
      {"pack white list", kSignalPackWhiteList, nullptr},
      {"a waiting file with content", kSignalStatistics, "left over by someone\r\n"},
      {"a waiting empty file", kSignalDeliverNow, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Null means no file at all, while "" puts an empty one there, so the two cases remain
    // distinct.
    if (c.waiting != nullptr) {
      Put(c.name, c.waiting);
    }
    ASSERT_TRUE(CreateSignalFile(SharedString(dir_.string().c_str()), c.name));
    // Stops here if there is no file, because file_size throws on a missing one.
    ASSERT_TRUE(std::filesystem::is_regular_file(Path(c.name)));
    EXPECT_EQ(std::filesystem::file_size(Path(c.name)), 0u);
    // Names occur in more than one row, so each row has to start without the file of an earlier
    // one.
    std::filesystem::remove(Path(c.name));
  }
}

TEST_F(SignalFilesTest, FolderWithOrWithoutItsSlash) {
  // Path() looks for the file directly in the folder, so joining folder and name must work with
  // and without the slash.
  for (const std::string& folder : {dir_.string(), dir_.string() + "/"}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(CreateSignalFile(SharedString(folder.c_str()), kSignalStatistics));
    EXPECT_TRUE(std::filesystem::exists(Path(kSignalStatistics)));
    std::filesystem::remove(Path(kSignalStatistics));
  }
}

TEST_F(SignalFilesTest, InTheProgramFolderOfTheContext) {
  // Without a context there is no program folder to ask for, and the call has to return false
  // instead of failing hard. This line must stay before the context is created.
  EXPECT_FALSE(CreateSignalFileInProgramFolder(kSignalSendLog)) << "no context";
  CreatePanelAppContext();
  ASSERT_TRUE(CreateSignalFileInProgramFolder(kSignalSendLog));
  EXPECT_TRUE(std::filesystem::exists(Path(kSignalSendLog)));
}

// The call does not create the folder: it fails, and the folder is still missing afterwards.
TEST_F(SignalFilesTest, MissingFolderFailsAndLeavesNothing) {
  const std::string missing = Path("no-such-folder");
  EXPECT_FALSE(CreateSignalFile(SharedString(missing.c_str()), kSignalStatistics));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SignalFilesTest, FileHeldByAnotherProgramFails) {
  Put(kSignalStatistics, "held");
  // The lock is held by another process, as it would be by a program reading the file. The second
  // path is the holder's own pid file, kept apart from the signal file.
  FlockHolder holder(Path(kSignalStatistics), Path("holder.pid"));
  EXPECT_FALSE(CreateSignalFile(SharedString(dir_.string().c_str()), kSignalStatistics));
  // The lock has to be won before the file is emptied. Opening it with truncation would destroy
  // the content even though the call then reports failure.
  EXPECT_EQ(ReadFile(kSignalStatistics), "held") << "the held file is not cut back";
  holder.Release();
}

// The result has two cells in every case, name first and value second. A line without a colon is
// all value, with an empty name.
TEST(StatisticsLineTest, SplitsAtTheFirstColonAndTrimsBlanks) {
  struct Case {
    const char* label;
    const char* line;
    const char* name;
    const char* value;
  };

  // Only the first colon splits, so "Start: 12:30:00" gives "Start" and "12:30:00". Spaces are
  // trimmed at the ends of both cells, but tabs stay.
  const Case cases[] = {
      {"label and value", "   Messages received: 12", "Messages received", "12"},
      {"a time keeps its colons", "Start: 12:30:00", "Start", "12:30:00"},
      {"no colon", "  just a text  ", "", "just a text"},
      {"empty line", "", "", ""},
      {"colon first", ":7", "", "7"},
      {"colon last", "Threads:", "Threads", ""},
      {"tabs are no blanks", "\tA\t: 1", "\tA\t", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const StringArray cells = SplitStatisticsLine(SharedString(c.line));
    // Both cells are read through pointers below, so a wrong count has to end the test first.
    ASSERT_EQ(cells.Count(), 2u);
    EXPECT_STREQ(cells.At(1)->CStr(), c.name);
    EXPECT_STREQ(cells.At(2)->CStr(), c.value);
  }
}

} // namespace
} // namespace brask
