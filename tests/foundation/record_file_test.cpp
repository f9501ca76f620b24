// RecordFile through a small subclass with a made-up layout: a stored file read, edited and
// written back byte for byte, record counting, fields, appending with and without reuse of
// deleted records, condition scans, the read-ahead block, write-back only of changed records,
// failed writes reported (and retried), and a data file held by another process.
#include "foundation/process_state.h"
#include "foundation/record_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/file_bytes.h"
#include "tests/foundation/flock_holder.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

// Layout of the test records (any length of 36 bytes or more):
//   0 '|', 1 mark, 2 '|', 3-22 name, 23 '|', 24-28 number, 29 '|', 30 flag, 31 '|',
//   32 to L - 4 reserved, L - 3 '|', CR LF.
constexpr uint32_t kName = 3;
constexpr uint32_t kNameWidth = 20;
constexpr uint32_t kNumber = 24;
constexpr uint32_t kNumberWidth = 5;
constexpr uint32_t kFlag = 30;
constexpr uint32_t kReserved = 32;
constexpr uint32_t kLength = 64;

class TestRecords final : public RecordFile {
public:
  explicit TestRecords(const char* name, uint32_t length = kLength,
                       uint32_t readAhead = kStandardReadAhead)
      : RecordFile(name) {
    SetLayout(length, readAhead);
    StampLayout();
  }

  ~TestRecords() override { (void)Close(); }

  void ClearReserved() override {
    PutText(kReserved, RecordLength() - 3 - kReserved, SharedString());
  }

  void StampLayout() override {
    StampFrame();
    Record()[23] = '|';
    Record()[29] = '|';
    Record()[31] = '|';
  }

  bool FindDeleted() override { return FindFirstMarkedRecord(kDeletionMarkOffset); }

  bool IsDeleted() const override { return IsMarkSet(kDeletionMarkOffset); }

  void MarkDeleted() override { PutMark(kDeletionMarkOffset, true); }

  std::string Name() const {
    SharedString text = FieldText(kName, kNameWidth);
    return std::string(text.Data(), text.Length());
  }

  std::string Bytes() const { return std::string(Record(), RecordLength()); }

  using RecordFile::BlockCapacity;
  using RecordFile::BlockFirst;
  using RecordFile::BlockLast;
};

// One record of the layout as the file holds it.
std::string MakeRecord(bool deleted, const std::string& name, const std::string& number, bool flag,
                       uint32_t length = kLength) {
  std::string r(length, ' ');
  r.replace(0, 3, deleted ? "|*|" : "| |");
  r.replace(kName, name.size(), name);
  r[23] = '|';
  r.replace(kNumber + kNumberWidth - number.size(), number.size(), number);
  r[29] = '|';
  r[kFlag] = flag ? '*' : ' ';
  r[31] = '|';
  r.replace(length - 3, 3, "|\r\n");
  return r;
}

std::string Padded(const std::string& text, size_t width = kNameWidth) {
  return text + std::string(width - text.size(), ' ');
}

std::string RecordFileFixture(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/foundation/record_file/" + name;
}

class RecordFileTest : public TempHomeTest {
protected:
  // n records named "rN" with the number N; every seventh is deleted.
  void PutNumbered(const std::string& name, uint32_t n) const {
    std::string bytes;
    for (uint32_t i = 1; i <= n; ++i) {
      bytes += MakeRecord(i % 7 == 0, "r" + std::to_string(i), std::to_string(i), false);
    }
    Put(name, bytes);
  }
};

TEST_F(RecordFileTest, StoredFileReadEditedAndWrittenBack) {
  Put("DataTest.DAT", FileBytes(RecordFileFixture("records.dat")));
  TestRecords file("DataTest.DAT");
  ASSERT_TRUE(file.OpenFile());
  EXPECT_EQ(file.RecordCount(), 5u);
  EXPECT_EQ(file.CurrentRecord(), 1u);
  EXPECT_EQ(file.Watched().Path(), SharedString(Path("DataTest.DAT").c_str()));

  struct Want {
    std::string name;
    std::string flag;
    int32_t number;
    bool deleted;
  } const want[] = {{"alice", " ", 42, false},
                    {"bob", " ", 7, true},
                    {"Ren\xe9", "*", 1234, false},
                    {"alice", " ", 99999, false},
                    {"dave", " ", 0, true}};

  for (uint32_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const Want& w = want[n - 1];
    ASSERT_TRUE(file.GoTo(n));
    EXPECT_EQ(file.IsDeleted(), w.deleted);
    EXPECT_EQ(file.Name(), Padded(w.name)); // blanks included
    EXPECT_EQ(file.FieldNumber(kNumber, kNumberWidth), w.number);
    EXPECT_EQ(file.FieldText(kFlag, 1), SharedString(w.flag.c_str()));
  }
  EXPECT_FALSE(file.IsDirty());

  // Change record 3; a reusing append takes the first deleted record (2); a plain append adds
  // record 6; record 1 is deleted last. Each changed record is written when the next one is taken.
  ASSERT_TRUE(file.GoTo(3));
  file.PutText(kName, kNameWidth, "Ren\xe9 M\xfcller");
  file.PutNumber(kNumber, kNumberWidth, 1234567);
  ASSERT_TRUE(file.AppendRecord(true));
  EXPECT_EQ(file.CurrentRecord(), 2u);
  EXPECT_EQ(file.RecordCount(), 5u);
  file.PutText(kName, kNameWidth, "erin");
  file.PutNumber(kNumber, kNumberWidth, 5);
  file.PutMark(kFlag, true);
  ASSERT_TRUE(file.AppendRecord(false));
  EXPECT_EQ(file.CurrentRecord(), 6u);
  EXPECT_EQ(file.RecordCount(), 6u);
  file.PutText(kName, kNameWidth, "frank");
  file.PutNumber(kNumber, kNumberWidth, 12);
  ASSERT_TRUE(file.GoTo(1));
  file.MarkDeleted();
  EXPECT_TRUE(file.IsDirty());
  ASSERT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.IsBeyondEnd());
  EXPECT_EQ(file.RecordCount(), 0u);

  // Record 3's reserved area was blanked on writing; record 4, never changed, keeps its bytes.
  EXPECT_TRUE(ReadFile("DataTest.DAT") == FileBytes(RecordFileFixture("records_edited.dat")));
}

TEST_F(RecordFileTest, MissingFileIsCreatedEmpty) {
  TestRecords file("DataNew.DAT");
  ASSERT_TRUE(file.OpenFile());
  EXPECT_TRUE(std::filesystem::exists(Path("DataNew.DAT")));
  EXPECT_EQ(file.RecordCount(), 0u);
  EXPECT_EQ(file.BlockCapacity(), 0u);
  EXPECT_FALSE(file.GoTo(1));
  EXPECT_TRUE(file.IsBeyondEnd());
  EXPECT_EQ(file.Bytes(), MakeRecord(false, "", "", false)); // blank, with its marks and CR LF
  // A blank buffer with no record behind it is never written anywhere.
  file.PutText(kName, kNameWidth, "nowhere");
  EXPECT_FALSE(file.IsDirty());
  EXPECT_FALSE(file.WriteCurrent());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(std::filesystem::file_size(Path("DataNew.DAT")), 0u);
  EXPECT_FALSE(file.Close()); // not open any more
}

TEST_F(RecordFileTest, CreationNeverEmptiesAFileThatAppearedAfterTheCheck) {
  // The existence check cannot see a file that another program creates right after it. Here the
  // check misses a file that is there: its name holds a wildcard, so the check lists the folder,
  // and the folder may not be listed (only entered). Opening must keep the records. Root may
  // list anything, so the open runs as "nobody".
  const std::string records =
      MakeRecord(false, "kept", "1", false) + MakeRecord(false, "also kept", "2", false);
  Put("Data?.DAT", records);
  ASSERT_EQ(chmod(Path("Data?.DAT").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0333), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
      _exit(3);
    }
    if (FileExists(SPath("Data?.DAT"))) {
      _exit(4); // the check sees the file: this set-up shows nothing
    }
    TestRecords file("Data?.DAT");
    _exit(file.OpenFile() && file.RecordCount() == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FileBytes(Path("Data?.DAT")), records);
}

TEST_F(RecordFileTest, CountHoldsWholeRecordsOnly) {
  constexpr uint32_t kLong = 256;

  struct Case {
    const char* label;
    size_t size;
    uint32_t wantCount;
  } const cases[] = {
      {"empty", 0, 0},
      {"one byte short of a record", 255, 0},
      {"one record", 256, 1},
      {"1,000 bytes: three records and a partial one", 1000, 3},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes;
    for (uint32_t i = 1; bytes.size() < c.size; ++i) {
      bytes += MakeRecord(false, "rec" + std::to_string(i), std::to_string(i), false, kLong);
    }
    bytes.resize(c.size);
    Put("Data256.DAT", bytes);
    TestRecords file("Data256.DAT", kLong);
    ASSERT_TRUE(file.OpenFile());
    EXPECT_EQ(file.RecordCount(), c.wantCount);
    EXPECT_EQ(file.CountFromSize(), c.wantCount);
    if (c.wantCount > 0) {
      ASSERT_TRUE(file.GoTo(c.wantCount));
      EXPECT_EQ(file.Name(), Padded("rec" + std::to_string(c.wantCount)));
    }
    // One past the count cannot be reached: a blank record, the beyond-end flag, and the
    // current number unchanged.
    const uint32_t before = file.CurrentRecord();
    EXPECT_FALSE(file.GoTo(c.wantCount + 1));
    EXPECT_TRUE(file.IsBeyondEnd());
    EXPECT_EQ(file.CurrentRecord(), before);
    EXPECT_EQ(file.Bytes(), MakeRecord(false, "", "", false, kLong));
    EXPECT_FALSE(file.GoTo(0));
    if (c.wantCount > 0) {
      // Going back to a record (from the read-ahead block) clears the flag again.
      ASSERT_TRUE(file.GoTo(1));
      EXPECT_FALSE(file.IsBeyondEnd());
      EXPECT_EQ(file.Name(), Padded("rec1"));
    }
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile("Data256.DAT"), bytes); // nothing was written
  }
}

TEST_F(RecordFileTest, FieldsAreFixedWidth) {
  struct Case {
    const char* label;
    bool number;
    uint32_t value;
    const char* text;
    std::string wantField;
    int32_t wantNumber;
  } const cases[] = {
      {"number with more digits keeps the last ones", true, 1234567, nullptr, "34567", 34567},
      {"short number is blank-padded on the left", true, 42, nullptr, "   42", 42},
      {"zero", true, 0, nullptr, "    0", 0},
      {"largest unsigned number", true, 4294967295u, nullptr, "67295", 67295},
      {"text is blank-padded on the right", false, 0, "ab", "ab   ", 0},
      {"longer text is cut", false, 0, "abcdefg", "abcde", 0},
      {"empty text blanks the field", false, 0, "", "     ", 0},
      {"a text field read as a number", false, 0, " -17x", " -17x", -17},
  };

  TestRecords file("DataFields.DAT");
  ASSERT_TRUE(file.OpenFile());
  ASSERT_TRUE(file.AppendRecord(false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    file.PutText(kNumber, kNumberWidth, "#####");
    if (c.number) {
      file.PutNumber(kNumber, kNumberWidth, c.value);
    } else {
      file.PutText(kNumber, kNumberWidth, c.text);
    }
    EXPECT_EQ(file.FieldText(kNumber, kNumberWidth), SharedString(c.wantField.c_str()));
    EXPECT_EQ(file.FieldNumber(kNumber, kNumberWidth), c.wantNumber);
    EXPECT_EQ(file.FieldText(23, 1), SharedString("|")); // the neighbours stay
    EXPECT_EQ(file.FieldText(29, 1), SharedString("|"));
  }
  // A field that reaches past the record is cut at its end.
  file.PutText(kLength - 2, 10, "xyz");
  EXPECT_EQ(file.FieldText(kLength - 2, 10), SharedString("xy"));
  file.PutNumber(kLength - 2, 10, 1942);
  EXPECT_EQ(file.FieldText(kLength - 2, 10), SharedString("42"));
  ASSERT_TRUE(file.Close()); // the layout is stamped again on writing
  EXPECT_EQ(ReadFile("DataFields.DAT"), MakeRecord(false, "", " -17x", false));
}

TEST_F(RecordFileTest, AppendReusesTheFirstDeletedRecord) {
  struct Case {
    const char* label;
    const char* marks; // deletion marks of the stored records
    bool reuse;
    uint32_t wantCurrent;
    uint32_t wantCount;
  } const cases[] = {
      {"reuse takes deleted record 3", "  * ", true, 3, 4},
      {"reuse takes the first of several", " ** ", true, 2, 4},
      {"without reuse the count grows", "  * ", false, 5, 5},
      {"reuse without a deleted record grows the count", "    ", true, 5, 5},
      {"reuse on an empty file", "", true, 1, 1},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes;
    const std::string marks = c.marks;
    for (size_t i = 0; i < marks.size(); ++i) {
      bytes += MakeRecord(marks[i] == '*', "old" + std::to_string(i + 1), "9", true);
    }
    Put("DataReuse.DAT", bytes);
    TestRecords file("DataReuse.DAT");
    ASSERT_TRUE(file.OpenFile());
    ASSERT_TRUE(file.AppendRecord(c.reuse));
    EXPECT_EQ(file.CurrentRecord(), c.wantCurrent);
    EXPECT_EQ(file.RecordCount(), c.wantCount);
    EXPECT_FALSE(file.IsBeyondEnd());
    EXPECT_TRUE(file.IsDirty());
    EXPECT_FALSE(file.IsDeleted());
    EXPECT_EQ(file.Bytes(), MakeRecord(false, "", "", false)); // blank and live
    ASSERT_TRUE(file.Close());
    std::string want = bytes;
    want.resize(static_cast<size_t>(c.wantCount) * kLength);
    want.replace(static_cast<size_t>(c.wantCurrent - 1) * kLength, kLength,
                 MakeRecord(false, "", "", false));
    EXPECT_TRUE(ReadFile("DataReuse.DAT") == want);
  }
}

TEST_F(RecordFileTest, CountMatchesByMarksTextsAndNumbers) {
  struct Case {
    const char* label;
    std::vector<RecordFile::MarkCondition> marks;
    std::vector<RecordFile::TextCondition> texts;
    std::vector<RecordFile::NumberCondition> numbers;
    bool stopAtFirst;
    uint32_t want;
    uint32_t wantCurrent; // 0: the walk ran past the end
  };

  const RecordFile::MarkCondition live{false, RecordFile::kDeletionMarkOffset};
  const RecordFile::MarkCondition deleted{true, RecordFile::kDeletionMarkOffset};
  auto name = [](const char* text, bool ignoreCase) {
    return RecordFile::TextCondition{SharedString(text), ignoreCase, kName, kNameWidth};
  };
  auto number = [](int32_t value) {
    return RecordFile::NumberCondition{value, kNumber, kNumberWidth};
  };
  const Case cases[] = {
      {"live records", {live}, {}, {}, false, 3, 0},
      {"deleted records", {deleted}, {}, {}, false, 2, 0},
      {"flag set and live", {live, {true, kFlag}}, {}, {}, false, 1, 0},
      {"live alice", {live}, {name("alice", false)}, {}, false, 2, 0},
      {"case counts", {live}, {name("ALICE", false)}, {}, false, 0, 0},
      {"case ignored", {live}, {name("ALICE", true)}, {}, false, 2, 0},
      {"trailing blanks do not count", {live}, {name("alice   ", false)}, {}, false, 2, 0},
      {"a prefix is not equal", {live}, {name("ali", false)}, {}, false, 0, 0},
      {"byte as stored", {live}, {name("Ren\xe9", false)}, {}, false, 1, 0},
      {"number", {live}, {}, {number(99999)}, false, 1, 0},
      {"text and number", {live}, {name("alice", false)}, {number(42)}, false, 1, 0},
      {"number of a deleted record", {deleted}, {}, {number(0)}, false, 1, 0},
      {"no mark condition matches nothing", {}, {name("alice", false)}, {}, false, 0, 0},
      {"stop at the first live alice", {live}, {name("alice", false)}, {}, true, 1, 1},
      {"stop at the first deleted", {deleted}, {}, {}, true, 1, 2},
      {"stop at first without a match", {deleted}, {}, {number(5)}, true, 0, 0},
  };
  Put("DataScan.DAT", FileBytes(RecordFileFixture("records.dat")));
  TestRecords file("DataScan.DAT");
  ASSERT_TRUE(file.OpenFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordFile::MarkConditions marks;
    RecordFile::TextConditions texts;
    RecordFile::NumberConditions numbers;
    for (const auto& m : c.marks) {
      marks.Append(m);
    }
    for (const auto& t : c.texts) {
      texts.Append(t);
    }
    for (const auto& n : c.numbers) {
      numbers.Append(n);
    }
    EXPECT_EQ(file.CountMatches(c.stopAtFirst, marks, texts, numbers), c.want);
    if (c.wantCurrent != 0) {
      EXPECT_FALSE(file.IsBeyondEnd());
      EXPECT_EQ(file.CurrentRecord(), c.wantCurrent);
    } else {
      EXPECT_TRUE(file.IsBeyondEnd());
    }
  }
  EXPECT_TRUE(file.Close());
}

TEST_F(RecordFileTest, ReadAheadBlockFollowsAWalkAndIsDroppedOnChange) {
  PutNumbered("DataBig.DAT", 250);
  TestRecords file("DataBig.DAT");
  ASSERT_TRUE(file.OpenFile());
  EXPECT_EQ(file.BlockCapacity(), 100u);

  struct Step {
    uint32_t record;
    uint32_t wantFirst;
    uint32_t wantLast;
  } const steps[] = {{1, 1, 100},     {100, 1, 100},   {101, 101, 200}, {150, 101, 200},
                     {201, 201, 250}, {250, 201, 250}, {120, 120, 219}, {119, 119, 218}};

  for (const Step& s : steps) {
    SCOPED_TRACE(s.record);
    ASSERT_TRUE(file.GoTo(s.record));
    EXPECT_EQ(file.Name(), Padded("r" + std::to_string(s.record)));
    EXPECT_EQ(file.BlockFirst(), s.wantFirst);
    EXPECT_EQ(file.BlockLast(), s.wantLast);
  }

  // A change drops the block; the next record comes from a fresh read, so going back to the
  // changed record shows the change, never the bytes the block held before.
  ASSERT_TRUE(file.GoTo(130));
  file.PutText(kName, kNameWidth, "changed");
  EXPECT_EQ(file.BlockFirst(), 0u);
  ASSERT_TRUE(file.GoTo(131));
  EXPECT_EQ(file.BlockFirst(), 131u);
  ASSERT_TRUE(file.GoTo(130));
  EXPECT_EQ(file.Name(), Padded("changed"));

  // A scan over the whole file: every seventh record is deleted.
  RecordFile::MarkConditions live;
  live.Append({false, RecordFile::kDeletionMarkOffset});
  EXPECT_EQ(file.CountMatches(false, live, {}, {}), 250u - 250u / 7u);
  EXPECT_TRUE(file.Close());

  struct Capacity {
    const char* label;
    uint32_t records;
    uint32_t readAhead;
    uint32_t wantCapacity;
  } const capacities[] = {
      {"small file: its size", 3, 100, 3},
      {"no read-ahead", 250, 0, 0},
      {"read-ahead of one record", 250, 1, 1},
  };

  for (const Capacity& c : capacities) {
    SCOPED_TRACE(c.label);
    PutNumbered("DataCap.DAT", c.records);
    TestRecords capped("DataCap.DAT", kLength, c.readAhead);
    ASSERT_TRUE(capped.OpenFile());
    EXPECT_EQ(capped.BlockCapacity(), c.wantCapacity);
    // Every record is reached whatever the block.
    for (uint32_t n = c.records; n >= 1; --n) {
      ASSERT_TRUE(capped.GoTo(n));
      ASSERT_EQ(capped.Name(), Padded("r" + std::to_string(n)));
    }
    EXPECT_TRUE(capped.Close());
  }
}

TEST_F(RecordFileTest, UnchangedRecordsAreNeverWritten) {
  PutNumbered("DataRead.DAT", 30);
  const std::string before = ReadFile("DataRead.DAT");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(Path("DataRead.DAT"), old);
  {
    TestRecords file("DataRead.DAT");
    ASSERT_TRUE(file.OpenFile());
    RecordFile::MarkConditions deleted;
    deleted.Append({true, RecordFile::kDeletionMarkOffset});
    EXPECT_EQ(file.CountMatches(false, deleted, {}, {}), 4u);
    for (uint32_t n : {30u, 2u, 17u, 17u}) {
      ASSERT_TRUE(file.GoTo(n));
    }
    EXPECT_FALSE(file.GoTo(31));
    EXPECT_TRUE(file.Close());
  }
  EXPECT_TRUE(std::filesystem::last_write_time(Path("DataRead.DAT")) == old);
  EXPECT_TRUE(ReadFile("DataRead.DAT") == before);
}

// /dev/full opens for reading and writing and refuses every write: a changed record that cannot
// be written is reported by the operation that writes it and stays current and changed.
TEST_F(RecordFileTest, FailedWriteIsReportedAndKept) {
  enum class Then { kGoTo, kAppend, kClose };

  struct Case {
    const char* label;
    Then then;
  } const cases[] = {
      {"GoTo", Then::kGoTo}, {"AppendRecord", Then::kAppend}, {"Close", Then::kClose}};

  SetProgramFolder("/dev/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestRecords file("full");
    ASSERT_TRUE(file.OpenFile());
    ASSERT_TRUE(file.AppendRecord(false));
    file.PutText(kName, kNameWidth, "unsaved");
    switch (c.then) {
    case Then::kGoTo:
      EXPECT_FALSE(file.GoTo(1));
      break;
    case Then::kAppend:
      EXPECT_FALSE(file.AppendRecord(false));
      break;
    case Then::kClose:
      EXPECT_FALSE(file.Close());
      EXPECT_FALSE(file.IsOpen());
      continue;
    }
    EXPECT_TRUE(file.IsDirty());
    EXPECT_FALSE(file.IsBeyondEnd());
    EXPECT_EQ(file.CurrentRecord(), 1u);
    EXPECT_EQ(file.RecordCount(), 1u);
    EXPECT_EQ(file.Name(), Padded("unsaved"));
    EXPECT_FALSE(file.WriteCurrent());
    EXPECT_FALSE(file.Close());
  }
}

// A write refused halfway through a walk (the file-size limit stands in for a full disk) is
// reported, and the same record is written by a later GoTo once there is room. Runs in a child
// process because the limit and the ignored SIGXFSZ are process-wide.
TEST_F(RecordFileTest, FailedWriteIsRetriedLater) {
  PutNumbered("DataLimit.DAT", 2);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t hard = limit.rlim_max;
    limit.rlim_cur = static_cast<rlim_t>(2) * kLength;
    setrlimit(RLIMIT_FSIZE, &limit);
    auto run = [&]() {
      TestRecords file("DataLimit.DAT");
      if (!file.OpenFile() || !file.GoTo(2)) {
        return 2;
      }
      file.PutText(kName, kNameWidth, "in place");
      if (!file.GoTo(1)) {
        return 3; // within the limit
      }
      if (!file.AppendRecord(false)) {
        return 4;
      }
      file.PutText(kName, kNameWidth, "beyond");
      if (file.GoTo(1)) {
        return 5; // past the limit: must fail
      }
      if (!file.IsDirty() || file.CurrentRecord() != 3 || file.Name() != Padded("beyond")) {
        return 6;
      }
      limit.rlim_cur = hard;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || !file.GoTo(1)) {
        return 7;
      }
      return file.Close() ? 0 : 8;
    };
    _exit(run());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("DataLimit.DAT"), MakeRecord(false, "r1", "1", false) +
                                           MakeRecord(false, "in place", "2", false) +
                                           MakeRecord(false, "beyond", "", false));
}

TEST_F(RecordFileTest, FileHeldByAnotherOpenerCannotBeOpened) {
  PutNumbered("DataUser.DAT", 3);
  {
    FlockHolder holder(Path("DataUser.DAT"), Path("ready"));
    TestRecords file("DataUser.DAT");
    EXPECT_FALSE(file.OpenFile());
    EXPECT_FALSE(file.IsOpen());
    holder.Release();
    EXPECT_TRUE(Eventually([&] { return file.OpenFile(); }));
    EXPECT_EQ(file.RecordCount(), 3u);
    // A second opener in this process is kept out too, until the first closes.
    TestRecords second("DataUser.DAT");
    EXPECT_FALSE(second.OpenFile());
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(second.OpenFile());
    EXPECT_TRUE(second.Close());
  }
}

} // namespace
} // namespace brask
