// Tests of the daily CSV files: fields, header rows, file per day and one file, the code page of
// the rows, idle close; the rows are read back with python3's csv module.
#include "foundation/daily_csv_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/umask_override.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

class DailyCsvFileTest : public TempHomeTest {
protected:
  std::string Read(const std::string& name) { return ReadFile(name); }

  // The rows of a file as python3's csv module reads them, one row per line, fields joined by |.
  std::string ParsedByPython(const std::string& name, char separator, const char* encoding) {
    // The separator stands in single quotes because a bare semicolon would end the shell command.
    // With strict=True the csv module raises an error on bad quoting, which shows up as a non-zero
    // exit status, and newline='' hands it the CR LF unchanged.
    std::string command =
        "python3 -c \"import csv,sys\n"
        "for row in csv.reader(open(sys.argv[1], newline='', encoding=sys.argv[3]),"
        " delimiter=sys.argv[2], strict=True): print('|'.join(row))\" '" +
        (dir_ / name).string() + "' '" + std::string(1, separator) + "' " + encoding;
    int status = -1;
    std::string out = RunCommand(command, &status);
    EXPECT_EQ(status, 0) << "python3 could not read " << name;
    return out;
  }

  // The seconds are always 5, which the expected times and the idle close test count on.
  static DateTime At(uint16_t day, uint16_t hour, uint16_t minute) {
    DateTime when;
    when.date = CalendarDate{.year = 2026, .month = 12, .day = day};
    when.time = TimeOfDay{.hour = hour, .minute = minute, .second = 5};
    return when;
  }

  // Declared before the override that refers to it, so it is built first and destroyed last.
  FixedClock clock_{CalendarDate{.year = 2026, .month = 12, .day = 12}, TimeOfDay{.hour = 10}};
  ClockOverride clockOverride_{clock_};
};

TEST_F(DailyCsvFileTest, FieldsAreCleanedQuotedAndReadableByPython) {
  struct Case {
    const char* label;
    const char* text;
    const char* wantField; // as written
  };

  // Quotes inside a text are removed, not doubled as CSV would allow, so the quotes in the file
  // are just the pair around each field.
  const Case cases[] = {
      {"plain", "spam", "\"spam\""},
      {"inner quote removed", "say \"hi\" now", "\"say hi now\""},
      {"enclosing quotes and blanks removed", "  \"quoted\"  ", "\"quoted\""},
      {"angle brackets removed", "<user@example.org>", "\"user@example.org\""},
      {"parentheses removed", "(note)", "\"note\""},
      {"control characters dropped", "a\tb\r\nc", "\"abc\""},
      {"separator inside stays", "one, two", "\"one, two\""},
      {"empty", "", "\"\""},
  };
  DailyCsvFile csv;
  csv.Configure("", "SR", false, 0);
  // Keeps the rows in Windows-1252, the encoding python is told below. Without this call they are
  // written in CP850, as the file per day test shows.
  csv.SetOem(false);
  csv.HeaderFields().Append("Date");
  csv.HeaderFields().Append("Text");
  csv.HeaderFields().Append("Count");
  std::string wantFile = "\"Date\",\"Text\",\"Count\"\r\n";
  std::string wantParsed = "Date|Text|Count\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // WriteRow leaves the fields in place, so without this the next row would start with those of
    // the last one.
    csv.ClearRow();
    csv.AddDateField(At(12, 10, 0));
    csv.AddField(c.text);
    // The largest 32-bit unsigned value, which a signed conversion would turn into -1. Numbers are
    // written without quotes.
    csv.AddNumberField(4294967295u);
    EXPECT_EQ(csv.WriteRow(At(12, 10, 0)), 1);
    std::string field = c.wantField;
    wantFile += "\"26-12-12\"," + field + ",4294967295\r\n";
    // Python strips the enclosing quotes, so the first and last characters go: "\"spam\"" has 6
    // and leaves the 4 of spam.
    wantParsed += "26-12-12|" + field.substr(1, field.size() - 2) + "|4294967295\n";
  }
  EXPECT_EQ(Read("SR.CSV"), wantFile);
  EXPECT_EQ(ParsedByPython("SR.CSV", ',', "cp1252"), wantParsed);
}

TEST_F(DailyCsvFileTest, FilePerDayWithHeaderAndPurge) {
  std::ofstream(dir_ / "SS261201.CSV") << "old\r\n"; // 11 days before the first row
  DailyCsvFile csv;
  csv.Configure("", "SS", true, 10);
  csv.SetSeparator(';');
  csv.SetLongDate(true);
  csv.HeaderFields().Append("When");
  csv.HeaderFields().Append("Where");
  // Two rows on one day prove that the header is written once per file, and the third moves to a
  // new file. The row's own date picks the file, as the clock stays on the 12th throughout.
  for (const DateTime& when : {At(12, 23, 59), At(12, 23, 59), At(13, 0, 1)}) {
    csv.ClearRow();
    csv.AddDateField(when);
    csv.AddTimeField(when);
    csv.AddField("Z\xFCrich"); // Windows-1252 text, written in CP850
    EXPECT_EQ(csv.WriteRow(when), 1);
  }
  EXPECT_EQ(ParsedByPython("SS261212.CSV", ';', "cp850"),
            "When|Where\n2026-12-12|23:59:05|Zürich\n2026-12-12|23:59:05|Zürich\n");
  EXPECT_EQ(ParsedByPython("SS261213.CSV", ';', "cp850"),
            "When|Where\n2026-12-13|00:01:05|Zürich\n");
  EXPECT_FALSE(fs::exists(dir_ / "SS261201.CSV")) << "a new day file purges old ones";
}

TEST_F(DailyCsvFileTest, KeepOpenAndIdleClose) {
  DailyCsvFile csv;
  csv.Configure("", "SP", false, 5);
  csv.SetHeader(false);
  csv.SetKeepOpen(true);
  // Set once and never cleared: both WriteRow calls below write this same field.
  csv.AddNumberField(1);
  std::ofstream existing(dir_ / "SP.CSV"); // an existing file: no header, no purge
  existing.close();
  EXPECT_EQ(csv.WriteRow(At(12, 10, 0)), 1);
  EXPECT_FALSE(IsFileUnlocked((dir_ / "SP.CSV").c_str())) << "kept open";
  // The clock goes from 10:00:00 to 10:02:05. The idle time counts from the time passed to
  // WriteRow, not from the clock at the write; otherwise 125 seconds would already have closed the
  // file.
  clock_.Advance(125); // 120 seconds after the row's 10:00:05
  csv.IdleClose();
  EXPECT_FALSE(IsFileUnlocked((dir_ / "SP.CSV").c_str())) << "closed after exactly 120 seconds";
  clock_.Advance(1);
  csv.IdleClose();
  EXPECT_TRUE(IsFileUnlocked((dir_ / "SP.CSV").c_str()));
  // The row reopens the closed file and appends, so both rows are there afterwards.
  EXPECT_EQ(csv.WriteRow(At(12, 10, 3)), 1);
  EXPECT_EQ(Read("SP.CSV"), "1\r\n1\r\n");
}

TEST_F(DailyCsvFileTest, OneFileWithoutDatesTakesEveryDayAndIsNeverPurged) {
  // Without dates in the name every day's name is the one file: a purge would delete it.
  std::ofstream(dir_ / "SQ261201.CSV") << "old\r\n";
  DailyCsvFile csv;
  // The limit of 1 day is set on purpose: the rows span three days, so a purge that ignored the
  // missing date in the name would have work to do.
  csv.Configure("", "SQ", false, 1);
  csv.SetHeader(false);
  for (const DateTime& when : {At(12, 23, 59), At(13, 0, 1), At(14, 0, 1)}) {
    csv.ClearRow();
    csv.AddDateField(when);
    EXPECT_EQ(csv.WriteRow(when), 1);
  }
  EXPECT_EQ(Read("SQ.CSV"), "\"26-12-12\"\r\n\"26-12-13\"\r\n\"26-12-14\"\r\n");
  EXPECT_TRUE(fs::exists(dir_ / "SQ261201.CSV"));
}

// The rows name peers, senders and recipients: a new file is the owner's and the group's,
// whatever the umask (a stricter one still narrows it).
TEST_F(DailyCsvFileTest, NewFilesAreNotForOtherAccounts) {
  struct Case {
    const char* label;
    const char* prefix;
    bool dateInName;
    mode_t umask;
    const char* wantFile;
    int wantMode;
  };

  // The wanted mode is 0640 less the umask bits. Umask 0 shows that 0640 is what the code itself
  // asks for, and 077 takes the group's read bit away, leaving 0600.
  const Case cases[] = {
      {"one file, umask 022", "UA", false, 022, "UA.CSV", 0640},
      {"file per day, umask 022", "UB", true, 022, "UB261212.CSV", 0640},
      {"file per day, umask 000", "UC", true, 0, "UC261212.CSV", 0640},
      {"one file, umask 077", "UD", false, 077, "UD.CSV", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const UmaskOverride mask(c.umask);
    DailyCsvFile csv;
    csv.Configure("", c.prefix, c.dateInName, 0);
    csv.AddField("198.51.100.7");
    ASSERT_EQ(csv.WriteRow(At(12, 10, 0)), 1);
    EXPECT_EQ(ModeBitsOf(dir_ / c.wantFile), c.wantMode);
  }
}

TEST_F(DailyCsvFileTest, UnwritableFolderFailsTheRow) {
  DailyCsvFile csv;
  // The folder is never created, and WriteRow does not create it: it reports 0.
  csv.Configure((dir_ / "missing").c_str(), "SV", false, 0);
  csv.AddField("x");
  EXPECT_EQ(csv.WriteRow(At(12, 10, 0)), 0);
}

TEST_F(DailyCsvFileTest, HeaderLostToAFailedWriteIsWrittenBeforeTheNextRow) {
  // The rows are written in a child whose file size limit first lets no byte through, as a full
  // disk would; once there is room again, the empty file gets its header before the row.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)signal(SIGXFSZ, SIG_IGN);
    DailyCsvFile csv;
    csv.Configure("", "SH", false, 0);
    csv.HeaderFields().Append("When");
    csv.AddField("first");

    struct rlimit limit {};

    // SIGXFSZ is ignored above because its default action would kill the child; now the write just
    // fails. Only the soft limit is set to 0, as it can be raised again up to the hard limit.
    limit.rlim_cur = 0;
    limit.rlim_max = RLIM_INFINITY;
    // The child reports through its exit code, since a failed gtest check in it would not reach
    // the parent: 2 is the refused write, 3 the lifting of the limit, 4 the second row.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || csv.WriteRow(At(12, 10, 0)) != 0) {
      _exit(2);
    }
    limit.rlim_cur = RLIM_INFINITY;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(3);
    }
    // Drops "first", whose write failed, so the file ends up with the header and "second" alone.
    csv.ClearRow();
    csv.AddField("second");
    _exit(csv.WriteRow(At(12, 10, 1)) == 1 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read("SH.CSV"), "\"When\"\r\n\"second\"\r\n");
}

TEST_F(DailyCsvFileTest, FolderTooLongForAPathFailsTheRowInsteadOfUsingTheProgramFolder) {
  struct Case {
    const char* label;
    std::string folder;
    int want;
  };

  // Each part stays below the usual limit of 255 bytes for a name, while the whole path passes
  // 300. The 4,980 characters of the other case are too long for a single name and for a Linux
  // path of 4,096 bytes.
  const std::string deep = (dir_ / std::string(150, 'd') / std::string(150, 'e')).string();
  fs::create_directories(deep);
  const Case cases[] = {
      {"300 characters", deep, 1},
      {"5,000 characters", (dir_ / std::string(4980, 'x')).string(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DailyCsvFile csv;
    csv.Configure(c.folder.c_str(), "SL", false, 0);
    csv.AddField("x");
    EXPECT_EQ(csv.WriteRow(At(12, 10, 0)), c.want);
    EXPECT_FALSE(fs::exists(dir_ / "SL.CSV")) << "written to the program folder";
  }
  // ReadFile takes a name relative to the test folder, so that folder and the slash after it are
  // cut off.
  EXPECT_EQ(ReadFile(deep.substr(dir_.string().size() + 1) + "/SL.CSV"), "\"x\"\r\n");
}

} // namespace
} // namespace brask
