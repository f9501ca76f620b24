// The application context: program and temporary folders, unique and temporary file names,
// language selection, the random generator, and stop signals.
#include "config/app_context.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/config/test_home.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

// Runs body in a child process and returns its exit code (-1 when it did not exit normally).
template <typename Body>
int RunInChild(Body body) {
  // A child process keeps signal handling, the run flag and a replaced standard input away from
  // the other tests. It leaves through _exit, so it neither returns into the test runner nor runs
  // the parent's exit handlers. Only the low 8 bits of the code reach the parent, so body must
  // return 0 to 255.
  const pid_t child = fork();
  if (child == 0) {
    _exit(body());
  }
  int status = 0;
  // The checks run in this order because status means something only after a successful waitpid.
  // The -1 cannot be mistaken for an exit code, which is at least 0.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

class AppContextTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The variable is read when the context is created, so it has to be gone before that;
    // otherwise the caller's TEMP would decide the folder.
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    context_ = CreateAppContext();
  }

  void TearDown() override {
    DeleteAppContext();
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the home folder exists
  // for the whole life of the context.
  TestHome home_;
  AppContext* context_ = nullptr;
};

TEST_F(AppContextTest, ProgramFolderFromBraskHome) {
  ASSERT_NE(context_, nullptr);
  EXPECT_EQ(GetAppContext(), context_);
  EXPECT_TRUE(AppContextExists());
  // Folder names from the context end in a slash, so a file name can be appended directly, as with
  // brask.ini below.
  const std::string want = home_.Path() + "/";
  EXPECT_STREQ(context_->ProgramFolder().CStr(), want.c_str());
  EXPECT_STREQ(context_->IniFolder().CStr(), want.c_str());
  EXPECT_STREQ(ProgramFolder().CStr(), want.c_str());
  // Creating the context also makes the program folder the current directory of the process.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(home_.Path()));
  EXPECT_TRUE(IsRunning());
  context_->OpenConfig(kConfigFileName);
  ASSERT_NE(context_->GetConfig(), nullptr);
  EXPECT_STREQ(context_->GetConfig()->MainPath().CStr(), (want + "brask.ini").c_str());
  DeleteAppContext();
  EXPECT_FALSE(AppContextExists());
  // Deleting when no context exists is allowed; TearDown relies on this if a test fails between a
  // delete and the next create.
  DeleteAppContext();
  // A relative BRASK_HOME names the same folder.
  std::filesystem::current_path(home_.Path());
  setenv("BRASK_HOME", ".", 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
  context_ = CreateAppContext();
  EXPECT_STREQ(context_->ProgramFolder().CStr(), want.c_str());
}

TEST_F(AppContextTest, TempFolderIsCreatedPrivate) {
  const SharedString candidate(home_.Path("TEMP/").c_str());
  context_->AddTempFolderCandidate(candidate);
  // The first request settles the choice and creates the folder. The mode check below asks that
  // only the owner can enter it.
  EXPECT_STREQ(context_->GetTempFolder().CStr(), candidate.CStr());
  EXPECT_STREQ(TempFolder().CStr(), candidate.CStr());

  struct stat info {};

  ASSERT_EQ(stat(home_.Path("TEMP").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Candidates added after the choice change nothing.
  context_->AddTempFolderCandidate(SharedString(home_.Path("other/").c_str()));
  EXPECT_STREQ(context_->GetTempFolder().CStr(), candidate.CStr());
}

TEST_F(AppContextTest, TempFolderDefaultsToPrivateFolderInProgramFolder) {
  EXPECT_STREQ(context_->GetTempFolder().CStr(), (home_.Path("TEMP") + "/").c_str());

  struct stat info {};

  ASSERT_EQ(stat(home_.Path("TEMP").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(AppContextTest, TempVariableListsSeveralFolders) {
  // The context from SetUp was created without the variable, so it is replaced by one that sees
  // it.
  DeleteAppContext();
  const std::string temp = home_.Path("T1") + ";" + home_.Path("T2");
  setenv("TEMP", temp.c_str(), 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
  context_ = CreateAppContext();
  // The list is split at semicolons and its first folder is taken, with a slash added to its name.
  EXPECT_STREQ(context_->GetTempFolder().CStr(), (home_.Path("T1") + "/").c_str());
}

TEST_F(AppContextTest, TempFilesGetDistinctNames) {
  context_->AddTempFolderCandidate(SharedString(home_.Path("TEMP").c_str()));
  SharedString first;
  SharedString second;
  ASSERT_TRUE(context_->MakeTempFileName(first));
  ASSERT_TRUE(context_->MakeTempFileName(second));
  EXPECT_FALSE(first == second);
  const std::string name = FileNameOfPath(first).CStr();
  // The prefix of 3 characters and 5 base-36 digits; a temporary name has no extension.
  ASSERT_EQ(name.size(), 8u) << name;
  EXPECT_EQ(name.substr(0, 3), "$TE");
  for (char ch : name.substr(3)) {
    EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z')) << name;
  }

  struct stat info {};

  // The file itself already exists, empty and with mode 0600. That reserves the name, so no other
  // caller can take it between naming and writing.
  ASSERT_EQ(stat(first.CStr(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);
}

// The 5 base-36 digits after value + 1, as the next unique name will carry them.
std::string NextBase36(const std::string& digits) {
  uint64_t value = 0;
  for (char ch : digits) {
    // In ASCII the digits lie below the letters, so one comparison separates them. Letters must be
    // lower case: "0000z" gives 35, and the next name is "00010".
    value = value * 36 + static_cast<uint64_t>(ch <= '9' ? ch - '0' : ch - 'a' + 10);
  }
  ++value;
  // The width stays that of the input, so a carry out of the top digit is dropped and "zzzzz" is
  // followed by "00000".
  std::string out(digits.size(), '0');
  for (size_t i = out.size(); i > 0; --i) {
    const auto digit = static_cast<int>(value % 36);
    out[i - 1] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= 36;
  }
  return out;
}

TEST_F(AppContextTest, TakenNamesAndLinksAreSkipped) {
  const SharedString folder(home_.Path().c_str());
  DiskFile file;
  ASSERT_TRUE(context_->CreateUniqueFile(file, folder, "MSG", "TXT"));
  (void)file.Close();
  const std::string first = FileNameOfPath(file.Path()).CStr();
  // Prefix, 5 digits and ".TXT": 3 + 5 + 4 = 12 characters.
  ASSERT_EQ(first.size(), 3u + 5u + 4u) << first;
  // The next name is taken by a dangling link: it is neither followed nor opened.
  const std::string taken = "MSG" + NextBase36(first.substr(3, 5)) + ".TXT";
  ASSERT_EQ(symlink(home_.Path("nowhere").c_str(), home_.Path(taken).c_str()), 0);
  DiskFile next;
  ASSERT_TRUE(context_->CreateUniqueFile(next, folder, "MSG", "TXT"));
  (void)next.Close();
  const std::string second = FileNameOfPath(next.Path()).CStr();
  EXPECT_NE(second, taken);
  // The counter has moved two steps from the first name: one onto the name held by the link and
  // one past it.
  EXPECT_EQ(second, "MSG" + NextBase36(NextBase36(first.substr(3, 5))) + ".TXT");
  // Had the link been followed, creating the file would have made its target.
  EXPECT_FALSE(std::filesystem::exists(home_.Path("nowhere")));
  // Without a prefix the name is 8 digits long.
  DiskFile plain;
  ASSERT_TRUE(context_->CreateUniqueFile(plain, folder, "", ""));
  (void)plain.Close();
  EXPECT_EQ(FileNameOfPath(plain.Path()).Length(), 8);
  // A folder that does not exist gives no file and an empty path.
  DiskFile none;
  EXPECT_FALSE(
      context_->CreateUniqueFile(none, SharedString(home_.Path("no/such").c_str()), "MSG", "TXT"));
  EXPECT_TRUE(none.Path().IsEmpty());
}

// The digits come out lowest first and are put in front one by one; the loop runs at least once,
// so 0 gives "0" before padding. Example: 37 with width 5 gives "1", then "11", then "00011". A
// value too long for the width is not cut.
std::string ToBase36(uint64_t value, size_t width) {
  std::string out;
  do {
    const auto digit = static_cast<int>(value % 36);
    out.insert(out.begin(), static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10));
    value /= 36;
  } while (value != 0);
  while (out.size() < width) {
    out.insert(out.begin(), '0');
  }
  return out;
}

// 10:00 on a day of March 2026, as the name counter tests set their clock.
CalendarDate MarchDay(uint16_t day) {
  CalendarDate date;
  date.year = 2026;
  date.month = 3;
  date.day = day;
  return date;
}

TimeOfDay TenOClock() {
  TimeOfDay time;
  time.hour = 10;
  return time;
}

TEST_F(AppContextTest, NameCountersAreSeededPerDay) {
  // With the clock held still, the seeds can be worked out by hand. The override must be in place
  // before the first name is asked for, because that is when the counters take their seeds.
  FixedClock clock(MarchDay(5), TenOClock());
  ClockOverride useClock(clock);
  const SharedString folder(home_.Path().c_str());
  DiskFile file;
  ASSERT_TRUE(context_->CreateUniqueFile(file, folder, "$TE", nullptr));
  (void)file.Close();
  // (day x 131,072 + seconds of the day) x 8, then one step.
  const uint64_t seeded = (uint64_t{5} * 131072 + 36000) * 8;
  // For day 5 at 10:00 the seed is (655360 + 36000) x 8 = 5530880, and the first name carries
  // 5530881, which is "3ajnl". A day has 86,400 seconds, less than 131,072, so the ranges of two
  // days do not overlap, and even day 31 stays below 36^5 and fits 5 digits.
  EXPECT_EQ(std::string(FileNameOfPath(file.Path()).CStr()), "$TE" + ToBase36(seeded + 1, 5));
  // The long name has a counter of its own, seeded from the stamp seconds x 512 modulo 2^32. Such
  // a value needs at most 7 base-36 digits, so the padding to 8 leaves a leading zero.
  EXPECT_EQ(std::string(context_->NextLongName().CStr()),
            ToBase36((uint64_t{StampSecondsNow()} * 512) % (uint64_t{1} << 32) + 1, 8));
  // The next day seeds both counters again.
  clock.SetLocal(MarchDay(6), TenOClock());
  DiskFile next;
  ASSERT_TRUE(context_->CreateUniqueFile(next, folder, "$TE", nullptr));
  (void)next.Close();
  EXPECT_EQ(std::string(FileNameOfPath(next.Path()).CStr()),
            "$TE" + ToBase36((uint64_t{6} * 131072 + 36000) * 8 + 1, 5));
}

// The gateway keeps its name counters in a file: a start in the same second as the one before,
// or with the clock set back a day, goes on past every name and long name the earlier starts
// handed out. A file removed or damaged by hand gives the clock's seeds again, and the next name
// writes it anew.
TEST_F(AppContextTest, KeptCountersNeverRepeatAnEarlierStartsNames) {
  FixedClock clock(MarchDay(5), TenOClock());
  ClockOverride useClock(clock);
  const SharedString folder(home_.Path().c_str());
  const SharedString file(home_.Path("Sequences.dat").c_str());
  std::set<std::string> seen;
  // Ten names and ten long names of the current context, each new to the whole test.
  const auto takeNames = [&]() {
    // The lambdas use fatal assertions, which only leave the lambda. The calls are therefore
    // wrapped in ASSERT_NO_FATAL_FAILURE, which ends the test itself.
    for (int n = 0; n < 10; ++n) {
      DiskFile created;
      ASSERT_TRUE(context_->CreateUniqueFile(created, folder, "$TE", nullptr));
      (void)created.Close();
      (void)DeleteFileAt(created.Path());
      // The file was deleted just before, so a repeated name would not be blocked by a file on
      // disk; only the kept counters can prevent it. The insert reports false when the name was
      // seen earlier, in this start or one before.
      EXPECT_TRUE(seen.insert(FileNameOfPath(created.Path()).CStr()).second)
          << created.Path().CStr();
      EXPECT_TRUE(seen.insert(context_->NextLongName().CStr()).second);
    }
  };
  const auto newStart = [&]() {
    DeleteAppContext();
    context_ = CreateAppContext();
    // Each start names the counter file before it takes its first name, so that the kept values
    // are there when the counters are set up.
    context_->KeepCountersIn(file);
  };
  const std::string seeded = "$TE" + ToBase36((uint64_t{5} * 131072 + 36000) * 8 + 1, 5);
  context_->KeepCountersIn(file);
  ASSERT_NO_FATAL_FAILURE(takeNames());
  EXPECT_EQ(seen.count(seeded), 1U) << "a first start seeds from the clock";
  ASSERT_NO_FATAL_FAILURE(newStart()); // the same second
  ASSERT_NO_FATAL_FAILURE(takeNames());
  // The seed for day 4 lies 131,072 x 8 = 1,048,576 below that of day 5, so a start that trusted
  // the clock alone would go back to lower numbers.
  clock.SetLocal(MarchDay(4), TenOClock()); // the clock set back a day
  ASSERT_NO_FATAL_FAILURE(newStart());
  ASSERT_NO_FATAL_FAILURE(takeNames());
  clock.SetLocal(MarchDay(5), TenOClock());
  // The empty text stands for removing the file. The other one has a first line and a counter
  // name, but "x" where the number belongs.
  for (const char* damage : {"", "Brask sequences 1\r\nshort-names x\r\n"}) {
    SCOPED_TRACE(damage);
    if (damage[0] == 0) {
      ASSERT_EQ(std::remove(file.CStr()), 0);
    } else {
      home_.Write("Sequences.dat", damage);
    }
    // With the counters lost, the seeds of day 5 come round again and names do repeat, so the set
    // must start empty.
    seen.clear();
    ASSERT_NO_FATAL_FAILURE(newStart());
    ASSERT_NO_FATAL_FAILURE(takeNames());
    EXPECT_EQ(seen.count(seeded), 1U) << "without a whole file the clock seeds";
    EXPECT_NE(home_.Read("Sequences.dat").find("short-names "), std::string::npos);
  }
}

TEST_F(AppContextTest, FilesThroughTheContext) {
  home_.Write("msg.txt", "H: 1\r\nH: 2\n\r\nbody\r\n");
  SharedString header;
  ASSERT_TRUE(
      CopyToTempFile(SharedString(home_.Path("msg.txt").c_str()), header, kMessageFlagHeaderOnly));
  // The header copy stops before the blank line and leaves that line out. The second line ended in
  // a bare LF and comes out with CR LF, whereas the full copy below keeps the bytes as they were.
  EXPECT_EQ(TestHome::ReadFileBytes(header.CStr()), "H: 1\r\nH: 2\r\n");
  SharedString whole;
  ASSERT_TRUE(CopyToTempFile(SharedString(home_.Path("msg.txt").c_str()), whole, 0));
  EXPECT_EQ(TestHome::ReadFileBytes(whole.CStr()), home_.Read("msg.txt"));
  SharedString none;
  EXPECT_FALSE(CopyToTempFile(SharedString(home_.Path("missing").c_str()), none, 0));
  EXPECT_TRUE(none.IsEmpty());

  EXPECT_TRUE(ProbeFolderWritable(SharedString(home_.Path().c_str())));
  EXPECT_FALSE(ProbeFolderWritable(SharedString(home_.Path("missing").c_str())));
  // The home folder is the one probed above, so a probe file left behind would show up in this
  // listing.
  for (const auto& entry : std::filesystem::directory_iterator(home_.Path())) {
    EXPECT_NE(entry.path().extension(), ".TXT") << "the probe file is deleted";
  }
}

TEST_F(AppContextTest, RegistryStandIn) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs
  setenv("XDG_CONFIG_HOME", home_.Path().c_str(), 1);
  EXPECT_STREQ(ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Brask", "Left", "d").CStr(),
               "d")
      << "no file: the default";
  std::filesystem::create_directories(home_.Path("brask"));
  // The first section is a decoy with the same value name. The second is written in lower case
  // with blanks around "=", and must still be found under the key as the program spells it.
  home_.Write("brask/registry.ini", "[HKEY_CURRENT_USER\\Software\\Other]\nLeft=1\n"
                                    "[hkey_current_user\\software\\brask]\r\nleft = 120\r\nTop=" +
                                        std::string(300, 'x') + "\n");
  EXPECT_STREQ(ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Brask", "Left", "d").CStr(),
               "120");
  // The stored value has 300 characters; a string read is cut to 254.
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Brask", "Top", "d").Length(),
            254);
  // The root is part of the section name, so a value of the current user does not answer for the
  // local machine.
  EXPECT_STREQ(
      ReadRegistryString(RegistryRoot::LocalMachine, "Software\\Brask", "Left", "d").CStr(), "d");
  EXPECT_STREQ(
      ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Brask", "Width", "d").CStr(), "d");
  unsetenv("XDG_CONFIG_HOME"); // NOLINT(concurrency-mt-unsafe): no other thread runs
}

TEST_F(AppContextTest, RegistryDwordValues) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs
  setenv("XDG_CONFIG_HOME", home_.Path().c_str(), 1);
  EXPECT_EQ(ReadRegistryDword(RegistryRoot::CurrentUser, "Software\\Brask", "Left", 7u), 7u)
      << "no file: the default";

  struct Case {
    const char* label;
    const char* text;
    uint32_t want; // 99 is the default
  };

  // Accepted are whole decimal numbers from -2147483648 to 4294967295, with blanks around them
  // allowed. A negative one is returned as its 32-bit two's complement: -8 becomes 4294967296 - 8
  // = 0xFFFFFFF8. More than ten digits are refused even if they are leading zeros, and whatever is
  // refused gives the default.
  const Case cases[] = {
      {"decimal", "120", 120u},
      {"blanks around", "  42 ", 42u},
      {"zero", "0", 0u},
      {"largest", "4294967295", 4294967295u},
      {"negative", "-8", 0xFFFFFFF8u},
      {"smallest negative", "-2147483648", 0x80000000u},
      {"too large", "4294967296", 99u},
      {"too small", "-2147483649", 99u},
      {"eleven digits", "00000000001", 99u},
      {"letters", "fifty", 99u},
      {"hex", "0x10", 99u},
      {"trailing letter", "12a", 99u},
      {"minus alone", "-", 99u},
      {"empty", "", 99u},
  };
  std::filesystem::create_directories(home_.Path("brask"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The file is written anew for each case and the next read must see it, so a read may not
    // answer from a copy of the earlier content.
    home_.Write("brask/registry.ini",
                std::string("[HKEY_CURRENT_USER\\Software\\Brask]\r\nValue=") + c.text + "\r\n");
    EXPECT_EQ(ReadRegistryDword(RegistryRoot::CurrentUser, "Software\\Brask", "Value", 99u),
              c.want);
  }
  unsetenv("XDG_CONFIG_HOME"); // NOLINT(concurrency-mt-unsafe): no other thread runs
}

TEST_F(AppContextTest, RegistryDwordWrites) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs
  setenv("XDG_CONFIG_HOME", (home_.Path() + "/cfg").c_str(), 1);
  const char* key = "Software\\Lumetra\\BraskAdmin";
  // No file and no folder yet: both are made.
  ASSERT_TRUE(WriteRegistryDword(RegistryRoot::CurrentUser, key, "MainWndNPosLeft", 20));
  EXPECT_EQ(home_.Read("cfg/brask/registry.ini"),
            "[HKEY_CURRENT_USER\\Software\\Lumetra\\BraskAdmin]\r\nMainWndNPosLeft=20\r\n");
  // The mask drops the file type and leaves the permission bits: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(std::filesystem::status(home_.Path("cfg/brask/registry.ini")).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Other sections and values stay; a value is replaced in place (its name matched ignoring
  // case), a new one goes after the section's last value, a new section at the end.
  home_.Write("cfg/brask/registry.ini", "; comment\n"
                                        "[HKEY_CURRENT_USER\\Control Panel\\International]\n"
                                        "sLanguage=DEU\n"
                                        "[hkey_current_user\\software\\lumetra\\braskadmin]\n"
                                        "mainwndnposleft = 5\n"
                                        "MainWndNPosTop=6\n"
                                        "\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\Lumetra\\BraskAdmin]\n"
                                        "MainWndNPosLeft=1\n");
  // Replaces the 5 in the third section. The line then carries the name as the caller spells it,
  // and the entry of the same name under HKEY_LOCAL_MACHINE keeps its 1.
  ASSERT_TRUE(WriteRegistryDword(RegistryRoot::CurrentUser, key, "MainWndNPosLeft", 130));
  ASSERT_TRUE(WriteRegistryDword(RegistryRoot::CurrentUser, key, "MainWndShowCmd", 3));
  ASSERT_TRUE(WriteRegistryDword(RegistryRoot::CurrentUser, "Software\\New", "X", 0xFFFFFFF8u));
  // The file was written with bare LF and comes back with CR LF throughout. MainWndShowCmd lands
  // before the blank line that closes its section, a blank line sets off the new section, and
  // 0xFFFFFFF8 is stored as the unsigned 4294967288.
  EXPECT_EQ(home_.Read("cfg/brask/registry.ini"),
            "; comment\r\n"
            "[HKEY_CURRENT_USER\\Control Panel\\International]\r\n"
            "sLanguage=DEU\r\n"
            "[hkey_current_user\\software\\lumetra\\braskadmin]\r\n"
            "MainWndNPosLeft=130\r\n"
            "MainWndNPosTop=6\r\n"
            "MainWndShowCmd=3\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Lumetra\\BraskAdmin]\r\n"
            "MainWndNPosLeft=1\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\New]\r\n"
            "X=4294967288\r\n");
  EXPECT_EQ(ReadRegistryDword(RegistryRoot::CurrentUser, key, "MainWndNPosLeft", 0), 130u);
  EXPECT_EQ(ReadRegistryDword(RegistryRoot::LocalMachine, key, "MainWndNPosLeft", 0), 1u);
  // A negative number survives the round trip: written as unsigned, it reads back as -8 after the
  // cast.
  EXPECT_EQ(
      static_cast<int32_t>(ReadRegistryDword(RegistryRoot::CurrentUser, "Software\\New", "X", 0)),
      -8);

  // Without any configuration folder nothing can be written.
  unsetenv("XDG_CONFIG_HOME"); // NOLINT(concurrency-mt-unsafe): no other thread runs
  const char* savedHome = std::getenv("HOME"); // NOLINT(concurrency-mt-unsafe)
  // The text is copied before the variable is removed, since the pointer from getenv need not stay
  // valid after unsetenv. Later only the null test uses the pointer, to restore HOME just when it
  // was set.
  const std::string home = savedHome != nullptr ? savedHome : "";
  unsetenv("HOME"); // NOLINT(concurrency-mt-unsafe): no other thread runs
  // HOME is the fallback when XDG_CONFIG_HOME is missing; with both gone the write has to report
  // failure.
  EXPECT_FALSE(WriteRegistryDword(RegistryRoot::CurrentUser, key, "MainWndNPosLeft", 1));
  if (savedHome != nullptr) {
    setenv("HOME", home.c_str(), 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
  }
}

TEST_F(AppContextTest, ResolveProgramPath) {
  home_.Write("disclaimer.txt", "x");
  EXPECT_STREQ(context_->ResolveProgramPath("").CStr(), "");
  EXPECT_STREQ(context_->ResolveProgramPath("/etc/hostname").CStr(), "/etc/hostname");
  // Moving away from the home folder shows that a relative name is looked up in the program folder
  // and not in the current directory.
  std::filesystem::current_path("/");
  EXPECT_STREQ(context_->ResolveProgramPath("disclaimer.txt").CStr(),
               home_.Path("disclaimer.txt").c_str());
  // A name with no file behind it comes back unchanged, so the result is not always a full path.
  EXPECT_STREQ(context_->ResolveProgramPath("missing.txt").CStr(), "missing.txt");
}

TEST(AppContextLanguage, CodesAndLocale) {
  struct Case {
    const char* code;
    uint32_t want;
  };

  // Case does not matter, "DE" is too short to select German, and "DEUTSCH" still selects it by
  // its beginning. An empty code gives English.
  const Case codes[] = {{"DEU", kLanguageGerman},  {"deu", kLanguageGerman},
                        {"Deu", kLanguageGerman},  {"DE", kLanguageEnglish},
                        {"FRB", kLanguageFrench},  {"ita", kLanguageItalian},
                        {"ESN", kLanguageSpanish}, {"ENG", kLanguageEnglish},
                        {"", kLanguageEnglish},    {"DEUTSCH", kLanguageGerman}};
  for (const Case& c : codes) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(LanguageIndexFromCode(c.code), c.want);
  }

  struct LocaleCase {
    const char* label;
    const char* lcAll;
    const char* lang;
    const char* setting;
    // One bit for each allowed language. 31 has the five lowest bits set; 31 & ~2u is 29, which
    // shuts out German, and the German locale then falls back to English.
    uint32_t mask;
    uint32_t want;
  };

  const LocaleCase locales[] = {
      {"German LANG", nullptr, "de_DE.UTF-8", "", 31, kLanguageGerman},
      {"French LANG", nullptr, "fr_CH", "", 31, kLanguageFrench},
      {"Spanish LANG", nullptr, "es_ES.UTF-8", "", 31, kLanguageSpanish},
      {"C locale", nullptr, "C.UTF-8", "", 31, kLanguageEnglish},
      {"LC_ALL wins over LANG", "it_IT.UTF-8", "de_DE.UTF-8", "", 31, kLanguageItalian},
      {"setting wins over locale", nullptr, "de_DE.UTF-8", "ITA", 31, kLanguageItalian},
      {"blank setting uses locale", nullptr, "de_DE.UTF-8", "   ", 31, kLanguageGerman},
      {"language not allowed", nullptr, "de_DE.UTF-8", "", 31 & ~2u, kLanguageEnglish},
      {"no locale", nullptr, nullptr, "", 31, kLanguageEnglish},
  };
  TestHome home;
  AppContext* context = CreateAppContext();
  for (const LocaleCase& c : locales) {
    SCOPED_TRACE(c.label);
    // All three variables are cleared before each case, because one left from the caller or the
    // previous case could outrank the value under test.
    unsetenv("LC_ALL");      // NOLINT(concurrency-mt-unsafe): no other thread runs
    unsetenv("LC_MESSAGES"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    unsetenv("LANG");        // NOLINT(concurrency-mt-unsafe): no other thread runs
    if (c.lcAll != nullptr) {
      setenv("LC_ALL", c.lcAll, 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
    }
    if (c.lang != nullptr) {
      setenv("LANG", c.lang, 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
    }
    context->SelectLanguage(c.setting, c.mask);
    EXPECT_EQ(context->Language(), c.want);
    EXPECT_EQ(CurrentLanguage(), c.want);
  }
  unsetenv("LC_ALL"); // NOLINT(concurrency-mt-unsafe): no other thread runs
  unsetenv("LANG");   // NOLINT(concurrency-mt-unsafe): no other thread runs
  DeleteAppContext();
  // The current language is held outside the context and outlives it, so it is put back for the
  // tests that follow.
  SetCurrentLanguage(kLanguageEnglish);
}

TEST_F(AppContextTest, RandomGenerator) {
  context_->SetRandomSeed(1);
  // The sequence for seed 1 matches the example generator of the C standard: 1 x 1103515245 +
  // 12345 = 1103527590, and divided by 65536 that gives 16838.
  EXPECT_EQ(context_->NextRandom(), 16838u);
  EXPECT_EQ(context_->NextRandom(), 5758u);
  EXPECT_EQ(context_->NextRandom(), 10113u);
  // From here the values cannot be predicted, so only their range of 0 to 32767 is checked.
  context_->SeedRandom();
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LE(context_->NextRandom(), 32767u);
  }
}

TEST_F(AppContextTest, SleepEndsWhenStopped) {
  // A wait of zero seconds must return although the run flag is still set.
  context_->SleepWhileRunning(0);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    context_->Stop();
  });
  const auto start = std::chrono::steady_clock::now();
  context_->SleepWhileRunning(60);
  stopper.join();
  // The limit is half the requested 60 seconds, so passing it means that Stop cut the wait short,
  // even on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(context_->IsRunning());
}

TEST(AppContextSignals, StopSignalsClearTheRunFlag) {
  TestHome home;

  // Each case in its own process: a stop signal stays in force for the rest of the process.
  struct Case {
    const char* label;
    int signalNumber;
    bool ignoreClose;
    bool wantRunning;
  };

  const Case cases[] = {
      {"SIGTERM", SIGTERM, false, false},
      {"SIGTERM in service mode", SIGTERM, true, false},
      {"SIGINT", SIGINT, false, false},
      {"SIGHUP", SIGHUP, false, false},
      {"SIGINT in service mode", SIGINT, true, true},
      {"SIGHUP in service mode", SIGHUP, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int code = RunInChild([&c] {
      AppContext* context = CreateAppContext();
      context->SetIgnoreClose(c.ignoreClose);
      if (!context->IsRunning()) {
        return 10;
      }
      // In a process with one thread, raise returns only after the handler has run, so the flag
      // can be read on the next line without waiting.
      if (raise(c.signalNumber) != 0) {
        return 11;
      }
      const bool running = context->IsRunning();
      // A stop request survives into the next pass.
      DeleteAppContext();
      context = CreateAppContext();
      const bool nextRunning = context->IsRunning();
      DeleteAppContext();
      // 1 means still running and 0 means stopped, provided the context created afterwards agrees;
      // 12 means that it does not. SIGTERM gives false twice and so 0, while SIGHUP in service
      // mode gives true twice and so 1. The codes 10 and 11 mark a failed setup, and none of the
      // three matches an expected value.
      return running == nextRunning ? (running ? 1 : 0) : 12;
    });
    EXPECT_EQ(code, c.wantRunning ? 1 : 0);
  }
}

TEST(AppContextConcurrency, UniqueNamesAcrossThreads) {
  TestHome home;
  AppContext* context = CreateAppContext();
  context->AddTempFolderCandidate(SharedString(home.Path("TEMP").c_str()));
  constexpr int kThreads = 8;
  constexpr int kNamesPerThread = 50;
  // Made at full size before the threads start. Each thread then appends only to its own inner
  // list, so the lists need no lock.
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([context, &names, t] {
      for (int i = 0; i < kNamesPerThread; ++i) {
        SharedString path;
        if (context->MakeTempFileName(path)) {
          names[t].emplace_back(path.CStr());
        }
        names[t].emplace_back(context->NextLongName().CStr());
        (void)context->NextRandom();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<std::string> all;
  size_t count = 0;
  for (const auto& list : names) {
    count += list.size();
    all.insert(list.begin(), list.end());
  }
  // 8 threads x 50 rounds x 2 names = 800. A temporary file that could not be created adds no
  // entry, so this count exposes it before the duplicates are checked.
  EXPECT_EQ(count, size_t{kThreads} * kNamesPerThread * 2);
  EXPECT_EQ(all.size(), count) << "every name is handed out once";
  DeleteAppContext();
}

TEST(AppContextConsole, KeysFromARawTerminal) {
  TestHome home;
  // A pseudo-terminal lets the test type keys without a user. O_NOCTTY keeps it from becoming the
  // controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The other end can be opened only after grantpt and unlockpt, in this order.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char slaveBuffer[128] = {};
  ASSERT_EQ(ptsname_r(master, slaveBuffer, sizeof slaveBuffer), 0);
  const std::string slaveName = slaveBuffer;
  const int code = RunInChild([&] {
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || dup2(slave, STDIN_FILENO) < 0) {
      return 20;
    }
    // Created after the terminal has become standard input, so that the context finds a terminal
    // there.
    AppContext* context = CreateAppContext();
    struct Step {
      const char* bytes;
      int32_t want;
    };
    // Letters arrive in upper case and a line feed as 13. A lone escape byte is the escape key,
    // but the three bytes of an arrow key are consumed together and give 0; left-over bytes would
    // spoil the next step.
    const Step steps[] = {{"q", 'Q'}, {"7", '7'}, {"\x1b", kKeyEscape}, {"\x1b[A", 0}, {"\n", 13}};
    int failures = 0;
    for (const Step& step : steps) {
      if (write(master, step.bytes, strlen(step.bytes)) < 0) {
        return 21;
      }
      // The terminal hands the bytes on in its own time: wait until the key is there.
      if (!Eventually([context] { return context->IsKeyWaiting(); }) ||
          context->ReadKey() != step.want) {
        ++failures;
      }
    }
    // With nothing waiting, ReadKey returns 0 at once, and that empty read does not replace the
    // last key, which is still 13.
    const bool idle = !context->IsKeyWaiting() && context->ReadKey() == 0;
    const bool last = context->LastKey() == 13;
    DeleteAppContext();
    // The sum tells the causes apart: up to 5 for wrong keys, 10 for input left over and 30 for a
    // wrong last key. For example, 12 means two wrong keys and input left over. The largest sum,
    // 45, still fits an exit code.
    return failures + (idle ? 0 : 10) + (last ? 0 : 30);
  });
  // Closed only after the child has ended, since closing this end earlier would hang up its
  // terminal.
  close(master);
  EXPECT_EQ(code, 0);
}

// A clock that moves one second ahead at every reading.
class SteppingClock final : public Clock {
public:
  ClockReading Now() const override {
    ClockReading reading;
    // fetch_add returns the value before the step, so the first reading is kStart itself and the
    // second is one second later.
    reading.utcSeconds = kStart + readings_.fetch_add(1);
    return reading;
  }

private:
  static constexpr int64_t kStart = 1700000000;
  // Mutable because Now is const and still has to count its readings.
  mutable std::atomic<int64_t> readings_{0};
};

TEST_F(AppContextTest, WaitSecondsCountsFromTheNextSecondAndIgnoresTheRunFlag) {
  context_->Stop();
  for (const uint32_t n : {0u, 3u}) {
    SCOPED_TRACE(n);
    // A fresh clock for each round. It is declared before the override, so the override is undone
    // first and does not outlast the clock it points to.
    SteppingClock clock;
    ClockOverride useClock(clock);
    // This is reading 0. For n = 0 the wait ends at before + 3, and for n = 3 at before + 6; the
    // run flag was cleared above and must not shorten either.
    const StampSeconds before = StampSecondsNow();
    // Reading 1 is the start, reading 2 the change of second; then more than n seconds.
    EXPECT_EQ(context_->WaitSeconds(n), before + 2 + n + 1);
  }
}

TEST_F(AppContextTest, NoConsoleNoKeys) {
  // With a real terminal on standard input a key could be waiting, and the checks below would
  // depend on the user.
  if (isatty(STDIN_FILENO) != 0) {
    BRASK_CANNOT_RUN(kMachineLacks) << "standard input is a terminal";
  }
  EXPECT_FALSE(context_->IsKeyWaiting());
  EXPECT_EQ(context_->ReadKey(), 0);
  // Without a key the wait ends with the run flag.
  context_->Stop();
  // With the flag already cleared the call returns 1 without any key; if it ignored the flag, the
  // test would hang here.
  EXPECT_EQ(context_->WaitForKey(), 1);
}

TEST_F(AppContextTest, OperatingSystemName) {
  const SharedString name = context_->GetWindowsVersionName();
  // Only the beginning is compared, because the rest of the name depends on the machine.
  EXPECT_EQ(std::string(name.CStr()).rfind("Linux", 0), 0u) << name.CStr();
}

} // namespace
} // namespace brask
