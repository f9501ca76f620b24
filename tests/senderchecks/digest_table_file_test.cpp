// The table file: version 2 written byte for byte, version 1 and damaged files read, duplicate
// keys repaired on load, saves that write nothing, and a failed save that keeps the old file.
// python3's struct module writes and reads the files independently of the code under test.
#include "foundation/hex_text.h"
#include "senderchecks/digest_table.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/senderchecks/digest_fixture.h"

namespace brask {
namespace {

// Prints the header words, the slot count, the size of a trailing partial slot, then one line per
// occupied slot: index, key in hexadecimal, counter, time.
const char* const kDumpScript = R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
head = struct.unpack_from('<6i', data, 0)
n = (len(data) - 24) // 24
print(*head, n, (len(data) - 24) % 24)
for i in range(n):
    key, counter, time = struct.unpack_from('<16sII', data, 24 + 24 * i)
    if time:
        print(i, key.hex(), counter, time)
)";

// Writes the file named by the first argument in the shape named by the second.
const char* const kWriteScript = R"(import struct, sys
path, shape = sys.argv[1], sys.argv[2]
def key(n): return bytes([n]) * 16
def slot(n, counter, time): return key(n) + struct.pack('<II', counter, time)
def v2(counter, slots, words=(0, 0, 0, 0)): return struct.pack('<6i', 2, counter, *words) + slots
shapes = {
  'words': v2(5, slot(1, 3, 1000) + slot(2, 4, 2000), (11, -12, 13, 14)),
  'v1': struct.pack('<ii', 1, 9) + key(1) + struct.pack('<I', 3) + key(2) + struct.pack('<I', 5)
        + key(3) + struct.pack('<I', 0) + key(4) + struct.pack('<I', 7),
  'v1-short': struct.pack('<ii', 1, 4) + b'x' * 10,
  'v1-empty': struct.pack('<ii', 1, 4),
  'v3': struct.pack('<ii', 3, 42) + b'\0' * 48,
  'no-slots': v2(5, b''),
  'short-header': struct.pack('<i', 2),
  'partial-slot': v2(6, slot(1, 1, 10) + slot(2, 1, 20) + b'y' * 10),
  'over-maximum': v2(7, b''.join(slot(i % 250 + 1, 1, 100 + i) for i in range(1200))),
  'duplicates': v2(8, slot(1, 3, 100) + slot(2, 1, 50) + slot(1, 4, 200) + slot(2, 2, 40)
                   + slot(3, 1, 10) + slot(2, 5, 30)),
}
open(path, 'wb').write(shapes[shape])
)";

DigestKey FilledKey(uint8_t n) {
  DigestKey key;
  key.fill(n);
  return key;
}

std::string Hex(const DigestKey& key) {
  return DigestBytesToHex(key.data()).CStr();
}

class DigestTableFileTest : public DigestFixture {
protected:
  void Write(const std::string& name, const std::string& shape) {
    Python(kWriteScript, Path(name) + " " + shape);
  }

  std::string Dump(const std::string& name) { return Python(kDumpScript, Path(name)); }
};

TEST_F(DigestTableFileTest, SavesVersion2WithEverySlot) {
  DigestTable table;
  table.SetFileName(SPath("Grey-B.dat"));
  table.SetMessageCounter(7);
  table.Add(Key(1), 3, 1000);
  table.Add(Key(2), 0xFFFFFFFFu, 2000);
  table.Add(Key(3), 1, 3000);
  ASSERT_TRUE(table.Remove(Key(2).data()));
  ASSERT_TRUE(table.Save());
  EXPECT_FALSE(table.IsChanged());
  EXPECT_EQ(Dump("Grey-B.dat"),
            "2 7 0 0 0 0 500 0\n0 " + Hex(Key(1)) + " 3 1000\n2 " + Hex(Key(3)) + " 1 3000\n");
}

TEST_F(DigestTableFileTest, KeepsTheHeaderWordsOfTheFileItLoaded) {
  Write("AdrOWL-B.dat", "words");
  DigestTable table;
  ASSERT_TRUE(table.Load(SPath("AdrOWL-B.dat")));
  EXPECT_FALSE(table.IsChanged()) << "a version 2 load is no change";
  EXPECT_EQ(table.MessageCounter(), 5);
  EXPECT_EQ(table.Count(FilledKey(2).data()), 4u);
  table.Add(FilledKey(9), 1, 5000);
  ASSERT_TRUE(table.Save());
  // Two slots from the file, grown by a step (cut to the maximum) for the new key.
  EXPECT_EQ(Dump("AdrOWL-B.dat"), "2 5 11 -12 13 14 1000 0\n0 " + Hex(FilledKey(1)) +
                                      " 3 1000\n1 " + Hex(FilledKey(2)) + " 4 2000\n2 " +
                                      Hex(FilledKey(9)) + " 1 5000\n");
}

// Version 1 records load with the load time up to the first zero counter, and the next save
// writes version 2.
TEST_F(DigestTableFileTest, LoadsVersion1AndWritesItBackAsVersion2) {
  Write("Old-B.dat", "v1");
  DigestTable table;
  ASSERT_TRUE(table.Load(SPath("Old-B.dat")));
  EXPECT_TRUE(table.IsChanged());
  EXPECT_EQ(table.MessageCounter(), 9);
  EXPECT_EQ(table.UsedSlots(), 2);
  EXPECT_EQ(table.Count(FilledKey(4).data()), 0u) << "records after a zero counter are not read";
  ASSERT_TRUE(table.Save());
  std::string now = std::to_string(Now());
  EXPECT_EQ(Dump("Old-B.dat"), "2 9 0 0 0 0 4 0\n0 " + Hex(FilledKey(1)) + " 3 " + now + "\n1 " +
                                   Hex(FilledKey(2)) + " 5 " + now + "\n");
}

TEST_F(DigestTableFileTest, LoadJudgesVersionAndSize) {
  struct Case {
    const char* label;
    const char* shape;
    bool wantLoaded;
    int32_t wantCounter;
    int32_t wantSlots;
    int32_t wantUsed;
  } cases[] = {
      {"version 3 keeps its counter", "v3", false, 42, 0, 0},
      {"header without slots", "no-slots", false, 5, 0, 0},
      {"half a header", "short-header", false, 1, 0, 0},
      {"trailing partial slot ignored", "partial-slot", true, 6, 2, 2},
      {"slots beyond the maximum not loaded", "over-maximum", true, 7, 1000, 250},
      {"version 1 without a whole record", "v1-short", true, 4, 0, 0},
      {"version 1 without records", "v1-empty", false, 4, 0, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Write("t.dat", c.shape);
    DigestTable table;
    EXPECT_EQ(table.Load(SPath("t.dat")), c.wantLoaded);
    EXPECT_EQ(table.MessageCounter(), c.wantCounter);
    EXPECT_EQ(table.AllocatedSlots(), c.wantSlots);
    EXPECT_EQ(table.UsedSlots(), c.wantUsed);
    EXPECT_STREQ(table.FileName().CStr(), Path("t.dat").c_str());
  }
}

// Keys stored twice are folded into the slot the lookup finds (the higher one), with the summed
// counter and the later time, one log line per slot freed.
TEST_F(DigestTableFileTest, RepairsDuplicateKeysOnLoad) {
  Write("Dup-B.dat", "duplicates");
  DigestTable table;
  ASSERT_TRUE(table.Load(SPath("Dup-B.dat")));
  EXPECT_EQ(sink_.Lines(), (std::vector<std::string>{"Fixing duplicate hash data: 0 / 2",
                                                     "Fixing duplicate hash data: 1 / 5",
                                                     "Fixing duplicate hash data: 3 / 5"}));
  EXPECT_EQ(table.UsedSlots(), 3);
  EXPECT_TRUE(table.IsChanged());

  struct Want {
    uint8_t key;
    uint32_t counter;
    StampSeconds time;
  } wants[] = {{1, 7, 200}, {2, 8, 50}, {3, 1, 10}};

  for (const Want& want : wants) {
    uint32_t counter = 0;
    StampSeconds time = 0;
    ASSERT_TRUE(table.GetEntry(FilledKey(want.key).data(), counter, time));
    EXPECT_EQ(counter, want.counter);
    EXPECT_EQ(time, want.time);
  }
  ASSERT_TRUE(table.Remove(FilledKey(2).data()));
  EXPECT_EQ(table.Count(FilledKey(2).data()), 0u) << "no second copy answers after removal";
}

TEST_F(DigestTableFileTest, SavesThatWriteNothing) {
  DigestTable unchanged;
  unchanged.SetFileName(SPath("Unchanged-B.dat"));
  EXPECT_TRUE(unchanged.Save());
  EXPECT_FALSE(std::filesystem::exists(Path("Unchanged-B.dat")));

  // A version 1 file too short for a record marks the table changed without giving it slots.
  Write("Empty-B.dat", "v1-short");
  std::string before = ReadFile("Empty-B.dat");
  DigestTable empty;
  ASSERT_TRUE(empty.Load(SPath("Empty-B.dat")));
  ASSERT_TRUE(empty.IsChanged());
  EXPECT_TRUE(empty.Save());
  EXPECT_EQ(ReadFile("Empty-B.dat"), before);

  // A failed load still names the file, so the next save creates it.
  DigestTable missing;
  EXPECT_FALSE(missing.Load(SPath("New-B.dat")));
  missing.Add(Key(1), 1, 100);
  EXPECT_TRUE(missing.Save());
  EXPECT_TRUE(std::filesystem::exists(Path("New-B.dat")));
}

// A write the file system refuses (the file-size limit stands in for a full disk) fails the save,
// keeps the table marked changed and leaves the old file whole. Runs in a child process because
// the limit is process-wide.
TEST_F(DigestTableFileTest, AFailedSaveLeavesTheOldFile) {
  Put("Bayes-G.dat", "old table");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{1000, 1000};
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(5);
    }
    DigestTable table;
    table.SetFileName(SPath("Bayes-G.dat"));
    table.Add(Key(1), 1, 100);
    int code = table.Save() ? 2 : (table.IsChanged() ? 0 : 3);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("Bayes-G.dat"), "old table");
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string()[0] == '.', false) << entry.path();
  }
}

} // namespace
} // namespace brask
