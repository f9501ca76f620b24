// Zip packing: archives checked with unzip(1) and zipinfo(1) for entry names, methods, dates and
// bytes, and the failures that make no archive count as made.
#include "mailformat/archive_listing.h"

#include <gtest/gtest.h>

#include <utime.h>

#include <ctime>
#include <string>

#include "tests/config/test_home.h"
#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// Sets the file's modification time to a local date and time.
void SetLocalModificationTime(const std::string& path, int year, int month, int day, int hour,
                              int minute, int second) {
  // tm counts years from 1900 and months from 0, so 2026 and March are stored as 126 and 2.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies; a fixed 0 would
  // shift summer dates by an hour.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  utimbuf times{when, when};
  // A failed ASSERT returns from this helper only, and the calling test goes on.
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

class ZipPackingTest : public ::testing::Test {
protected:
  SharedString S(const std::string& name) const { return SharedString(home_.Path(name).c_str()); }

  TestHome home_;
};

TEST_F(ZipPackingTest, EntryNamedByFileNameDatedLikeTheFile) {
  std::filesystem::create_directory(home_.Path("logs"));
  std::string log;
  // The repetitive lines compress well, and the CRLF endings show that packing leaves line ends
  // alone.
  for (int i = 0; i < 2000; ++i) {
    log += "12:00:0" + std::to_string(i % 10) + " line " + std::to_string(i) + "\r\n";
  }
  home_.Write("logs/x.log", log);
  // The seconds are even because the classic zip time field counts in steps of two seconds; an odd
  // value could not be matched exactly.
  SetLocalModificationTime(home_.Path("logs/x.log"), 2026, 3, 2, 9, 5, 8);
  StringArray paths;
  paths.Append(S("logs/x.log"));
  ASSERT_EQ(ZipFiles(S("x.zip"), paths, kZipDefaultLevel), 1);

  int status = -1;
  const std::string info = RunCommand("zipinfo -T " + home_.Path("x.zip"), &status);
  EXPECT_EQ(status, 0) << info;
  // One string checks three things: the deflate method, the local time of the file, and the entry
  // name without its "logs/" folder.
  EXPECT_NE(info.find("defN 20260302.090508 x.log"), std::string::npos) << info;
  EXPECT_EQ(RunCommand("unzip -p " + home_.Path("x.zip") + " x.log", &status), log);
  EXPECT_EQ(status, 0);
}

TEST_F(ZipPackingTest, NamesAndLevels) {
  home_.Write("a.txt", "alpha\n");
  home_.Write("b.txt", "beta\n");
  StringArray paths;
  paths.Append(S("a.txt"));
  paths.Append(S("b.txt"));
  // Names pair with paths by position, so b.txt is stored as second.txt.
  StringArray names;
  names.Append("first.txt");
  names.Append("second.txt");
  // Level 0 stores without compression, which zipinfo shows as "stor".
  ASSERT_EQ(ZipFilesAs(S("s.zip"), paths, names, 0), 1);
  int status = -1;
  const std::string info = RunCommand("zipinfo " + home_.Path("s.zip"), &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_NE(info.find("stor"), std::string::npos) << info;
  EXPECT_NE(info.find("first.txt"), std::string::npos) << info;
  EXPECT_NE(info.find("second.txt"), std::string::npos) << info;
  EXPECT_EQ(RunCommand("unzip -p " + home_.Path("s.zip") + " second.txt", &status), "beta\n");
}

TEST_F(ZipPackingTest, FailuresGiveZero) {
  home_.Write("a.txt", "alpha\n");
  StringArray paths;
  // The good file comes first, so the call has to return 0 even though one entry could be added.
  paths.Append(S("a.txt"));
  paths.Append(S("missing.txt"));
  EXPECT_EQ(ZipFiles(S("m.zip"), paths, kZipDefaultLevel), 0) << "a file that cannot be added";
  StringArray one;
  one.Append(S("a.txt"));
  EXPECT_EQ(ZipFiles(S("no-such-folder/z.zip"), one, kZipDefaultLevel), 0)
      << "an archive that cannot be created";
}

} // namespace
} // namespace brask
