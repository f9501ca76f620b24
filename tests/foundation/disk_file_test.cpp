// DiskFile modes, line reading, write buffering and its failures, share locks seen across
// processes, file stamps and watched files, and the durable writer.
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_stamp.h"
#include "foundation/platform/file_handle.h"
#include "foundation/platform/system_time.h"
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/file_bytes.h"
#include "tests/foundation/flock_holder.h"
#include "tests/foundation/killed_writer.h"
#include "tests/foundation/std_strings.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"
#include "tests/foundation/umask_override.h"

namespace brask {
namespace {

std::string DiskFileFixture(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/foundation/disk_file/" + name;
}

// A fresh folder per test, named by BRASK_HOME as the programs would see it.
class DiskFileTest : public TempHomeTest {};

TEST(DiskFileLines, FixturesReadAsLines) {
  struct Case {
    const char* label;
    const char* file;
    std::vector<std::string> wantLines;
  } cases[] = {
      {"CR LF split at the read-ahead boundary",
       "crlf_split_at_read_ahead.txt",
       {std::string(16383, 'a'), "second", "third"}},
      {"LF as the last byte of a read",
       "lf_at_read_ahead_end.txt",
       {std::string(16382, 'b'), "next"}},
      {"no final line end", "no_final_newline.txt", {"a", "b"}},
      {"mixed line ends", "mixed_line_ends.txt", {"one", "two", "", "three\rfour", "last\r"}},
      {"UTF-8 mark is part of the first line",
       "bom_utf8.txt",
       {"\xef\xbb\xbfGr\xc3\xbc\xc3\x9f"
        "e",
        "zwei"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskFile file(SharedString(DiskFileFixture(c.file).c_str()));
    ASSERT_TRUE(file.Open(kFileModeRead));
    SharedString line;
    std::vector<std::string> got;
    while (file.ReadLine(line)) {
      got.push_back(Str(line));
    }
    EXPECT_EQ(got, c.wantLines);
    EXPECT_EQ(line.Length(), 0);
    EXPECT_TRUE(file.IsAtEnd());
    EXPECT_TRUE(file.Close());
  }
}

TEST(DiskFileLines, EncodingsAndWideLines) {
  struct Case {
    const char* label;
    const char* file;
    int wantEncoding;
    int markKind;                              // for RewindPastBom
    std::vector<std::u16string> wantWideLines; // read after RewindPastBom
  } cases[] = {
      {"UTF-8 mark", "bom_utf8.txt", kEncodingUtf8, kEncodingUtf8, {}},
      {"UTF-16 mark, final Ctrl-Z dropped",
       "bom_utf16le.txt",
       kEncodingUtf16,
       kEncodingUtf16,
       {u"Gr\u00fc\u00dfe", u"zwei", u""}},
      {"big-endian mark is not known", "bom_utf16be.txt", kEncodingAnsi, 0, {}},
      {"UTF-16 without mark, CR LF across two reads",
       "utf16_crlf_split.txt",
       kEncodingUtf16,
       0,
       {std::u16string(255, u'x'), u"end"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskFile file(SharedString(DiskFileFixture(c.file).c_str()));
    ASSERT_TRUE(file.Open(kFileModeRead));
    ASSERT_TRUE(file.SeekTo(1));
    EXPECT_EQ(file.DetectEncoding(), c.wantEncoding);
    EXPECT_EQ(file.Seek(0, kSeekCurrent), 1u); // the position stays
    ASSERT_TRUE(file.RewindPastBom(c.markKind));
    EXPECT_EQ(file.Seek(0, kSeekCurrent), c.markKind == kEncodingUtf8    ? 3u
                                          : c.markKind == kEncodingUtf16 ? 2u
                                                                         : 0u);
    if (c.wantEncoding != kEncodingUtf16) {
      continue;
    }
    WideString line;
    std::vector<std::u16string> got;
    while (file.ReadLineWide(line)) {
      got.emplace_back(line.Data(), static_cast<size_t>(line.Length()));
    }
    EXPECT_EQ(got, c.wantWideLines);
  }
}

TEST_F(DiskFileTest, DetectEncodingOfShortFiles) {
  struct Case {
    const char* label;
    std::string bytes;
    int want;
  } cases[] = {
      {"empty", "", kEncodingAnsi},
      {"one byte", "A", kEncodingAnsi},
      {"41 00", std::string("A\0", 2), kEncodingUtf16},
      {"00 41", std::string("\0A", 2), kEncodingAnsi},
      {"FF FE alone", "\xff\xfe", kEncodingUtf16},
      {"EF BB BF alone", "\xef\xbb\xbf", kEncodingUtf8},
      {"EF BB only", "\xef\xbb", kEncodingAnsi},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("e.txt", c.bytes);
    DiskFile file(SPath("e.txt"));
    ASSERT_TRUE(file.Open(kFileModeRead));
    EXPECT_EQ(file.DetectEncoding(), c.want);
  }
}

TEST_F(DiskFileTest, ReadsContinueAfterTheLineNotTheReadAhead) {
  Put("r.txt", "first\r\nsecond\r\nthird\r\n");
  DiskFile file(SPath("r.txt"));
  ASSERT_TRUE(file.Open(kFileModeRead));
  SharedString line;
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(file.Seek(0, kSeekCurrent), 7u);
  char raw[6] = {};
  EXPECT_EQ(file.ReadRaw(raw, 6), 6);
  EXPECT_EQ(std::string(raw, 6), "second");
  // The read-ahead is not reused after the move: the next line starts at the raw position.
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(Str(line), "");
  EXPECT_EQ(file.CountLines(), 1);
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(Str(line), "third");
  EXPECT_FALSE(file.ReadLine(line));
  ASSERT_TRUE(file.SeekTo(0));
  EXPECT_EQ(file.CountLines(), 3);
  SharedString text;
  EXPECT_EQ(file.ReadText(text, 5), 5);
  EXPECT_EQ(Str(text), "first");
  EXPECT_FALSE(file.IsAtEnd());
  EXPECT_EQ(file.Size(), 22u);
  EXPECT_EQ(file.SeekToEnd(), 22u);
  EXPECT_TRUE(file.IsAtEnd());
  EXPECT_EQ(file.ReadRaw(raw, 6), 0);
}

// Line reading keeps its place in the read-ahead; whatever is called after a line must act at
// the byte after that line's LF, as if nothing had been read ahead.
TEST_F(DiskFileTest, CallsAfterALineActAfterItsLineEnd) {
  const std::string content = "one\r\ntwo\nthree\r\nfour";

  struct Case {
    const char* label;
    std::function<std::string(DiskFile&)> then;
    std::string want;
    std::string wantFile; // the file afterwards
  } cases[] = {
      {"position", [](DiskFile& f) { return std::to_string(f.Seek(0, kSeekCurrent)); }, "5",
       content},
      {"relative move", [](DiskFile& f) { return std::to_string(f.Seek(2, kSeekCurrent)); }, "7",
       content},
      {"raw read",
       [](DiskFile& f) {
         char raw[4] = {};
         return std::string(raw, static_cast<size_t>(f.ReadRaw(raw, 4)));
       },
       "two\n", content},
      {"text read",
       [](DiskFile& f) {
         SharedString text;
         (void)f.ReadText(text, 3);
         return Str(text);
       },
       "two", content},
      {"line count", [](DiskFile& f) { return std::to_string(f.CountLines()); }, "2", content},
      {"not at the end", [](DiskFile& f) { return std::to_string(f.IsAtEnd()); }, "0", content},
      {"write", [](DiskFile& f) { return std::to_string(f.Write("TW", 2)); }, "2",
       "one\r\nTWo\nthree\r\nfour"},
      {"buffered write, then the next line",
       [](DiskFile& f) {
         f.EnableWriteBuffer();
         (void)f.Write("TW", 2);
         SharedString line;
         (void)f.ReadLine(line);
         return Str(line);
       },
       "o", "one\r\nTWo\nthree\r\nfour"},
      {"encoding check", [](DiskFile& f) { return std::to_string(f.DetectEncoding()); }, "3",
       content},
      // Asking for the size or the position keeps the read-ahead: the lines go on where they
      // stood.
      {"size and position, then the next lines",
       [](DiskFile& f) {
         SharedString line;
         std::string all = std::to_string(f.Size()) + "|" + std::to_string(f.Seek(0, kSeekCurrent));
         while (f.ReadLine(line)) {
           all += "|" + Str(line) + "@" + std::to_string(f.Seek(0, kSeekCurrent)) + "/" +
                  std::to_string(f.Size());
         }
         return all;
       },
       "20|5|two@9/20|three@16/20|four@20/20", content},
      {"buffered write, size, then the next line",
       [](DiskFile& f) {
         f.EnableWriteBuffer();
         (void)f.Write("TW", 2);
         const uint64_t size = f.Size();
         SharedString line;
         (void)f.ReadLine(line);
         return std::to_string(size) + Str(line) + std::to_string(f.Seek(0, kSeekCurrent));
       },
       "20o9", "one\r\nTWo\nthree\r\nfour"},
      {"lines to the end",
       [](DiskFile& f) {
         std::string all;
         SharedString line;
         while (f.ReadLine(line)) {
           all += Str(line) + "|";
         }
         return all + std::to_string(f.Seek(0, kSeekCurrent)) + std::to_string(f.IsAtEnd());
       },
       "two|three|four|201", content},
      {"copy of the rest",
       [this](DiskFile& f) {
         DiskFile copy(SPath("copy.txt"));
         if (!copy.Open(kFileModeCreate) || !f.CopyRestTo(copy) || !copy.Close()) {
           return std::string("failed");
         }
         return FileBytes(Path("copy.txt"));
       },
       "two\nthree\r\nfour", content},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("after.txt", content);
    DiskFile file(SPath("after.txt"));
    ASSERT_TRUE(file.Open(kFileModeUpdate));
    SharedString line;
    ASSERT_TRUE(file.ReadLine(line));
    ASSERT_EQ(Str(line), "one");
    EXPECT_EQ(c.then(file), c.want);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(FileBytes(Path("after.txt")), c.wantFile);
  }
}

// Narrow and wide line reading share the read-ahead: a wide character split between two blocks
// (the wide text starts at an odd offset) is read whole, and a lone last byte ends the file.
TEST_F(DiskFileTest, WideLinesAcrossBlocksAfterANarrowLine) {
  std::string bytes = "\n";
  const std::u16string longLine(9000, u'\u20AC');
  for (char16_t ch : longLine + u"\r\nend\n") {
    bytes += static_cast<char>(ch & 0xFF);
    bytes += static_cast<char>(ch >> 8);
  }
  bytes += "z";
  Put("mixed.txt", bytes);
  DiskFile file(SPath("mixed.txt"));
  ASSERT_TRUE(file.Open(kFileModeRead));
  SharedString narrow;
  ASSERT_TRUE(file.ReadLine(narrow));
  EXPECT_EQ(narrow.Length(), 0);
  WideString wide;
  ASSERT_TRUE(file.ReadLineWide(wide));
  EXPECT_EQ(std::u16string(wide.Data(), static_cast<size_t>(wide.Length())), longLine);
  EXPECT_EQ(file.Seek(0, kSeekCurrent), 1u + 2 * 9002);
  ASSERT_TRUE(file.ReadLineWide(wide));
  EXPECT_EQ(std::u16string(wide.Data(), static_cast<size_t>(wide.Length())), u"end");
  ASSERT_TRUE(file.ReadLineWide(wide)) << "the lone last byte is consumed";
  EXPECT_EQ(wide.Length(), 0);
  EXPECT_TRUE(file.IsAtEnd());
  EXPECT_FALSE(file.ReadLineWide(wide));
}

TEST_F(DiskFileTest, OpenModes) {
  struct Case {
    const char* label;
    bool exists;
    int mode;
    bool wantOpen;
    uint64_t wantPosition;
    std::string wantContent; // after the open
  } cases[] = {
      {"1 missing", false, kFileModeRead, false, 0, ""},
      {"1 existing at start", true, kFileModeRead, true, 0, "abc"},
      {"2 missing", false, kFileModeUpdateExclusive, false, 0, ""},
      {"3 existing", true, kFileModeUpdate, true, 0, "abc"},
      {"4 empties", true, kFileModeCreateExclusive, true, 0, ""},
      {"4 creates", false, kFileModeCreateExclusive, true, 0, ""},
      {"5 at end", true, kFileModeAppend, true, 3, "abc"},
      {"5 creates", false, kFileModeAppend, true, 0, ""},
      {"7 as 1", true, kFileModeReadAlso, true, 0, "abc"},
      {"9 existing fails", true, kFileModeCreateNew, false, 0, "abc"},
      {"9 creates", false, kFileModeCreateNew, true, 0, ""},
      {"10 empties", true, kFileModeCreate, true, 0, ""},
      {"6 makes no call", true, 6, false, 0, "abc"},
      {"8 makes no call", true, 8, false, 0, "abc"},
      {"11 makes no call", true, 11, false, 0, "abc"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(Path("m.txt"));
    if (c.exists) {
      Put("m.txt", "abc");
    }
    DiskFile file(SPath("m.txt"));
    ASSERT_EQ(file.Open(c.mode), c.wantOpen);
    if (c.wantOpen) {
      EXPECT_EQ(file.Seek(0, kSeekCurrent), c.wantPosition);
      EXPECT_TRUE(file.Close());
    } else {
      EXPECT_FALSE(file.Close());
    }
    EXPECT_EQ(std::filesystem::exists(Path("m.txt")), c.exists || c.wantOpen);
    if (c.exists || c.wantOpen) {
      EXPECT_EQ(FileBytes(Path("m.txt")), c.wantContent);
    }
  }
  // Read-only modes cannot write.
  Put("m.txt", "abc");
  DiskFile reader(SPath("m.txt"));
  ASSERT_TRUE(reader.Open(kFileModeRead));
  EXPECT_EQ(reader.Write("x", 1), 0);
  // An open file stays open for modes that make no call.
  EXPECT_TRUE(reader.Open(6));
}

// Writers exclude each other inside one process as across processes; readers never wait.
TEST_F(DiskFileTest, SharingBetweenOpeners) {
  struct Case {
    const char* label;
    int heldMode;
    int secondMode;
    bool wantSecond;
  } cases[] = {
      {"update while update", kFileModeUpdate, kFileModeUpdate, false},
      {"exclusive while append", kFileModeAppend, kFileModeUpdateExclusive, false},
      {"append while create", kFileModeCreate, kFileModeAppend, false},
      {"read while append", kFileModeAppend, kFileModeRead, true},
      {"read while exclusive", kFileModeUpdateExclusive, kFileModeRead, true},
      {"update while read", kFileModeRead, kFileModeUpdate, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("s.txt", "abc");
    DiskFile held(SPath("s.txt"));
    ASSERT_TRUE(held.Open(c.heldMode));
    DiskFile second(SPath("s.txt"));
    EXPECT_EQ(second.Open(c.secondMode), c.wantSecond);
    EXPECT_EQ(IsFileUnlocked(SPath("s.txt")), c.heldMode == kFileModeRead && !c.wantSecond);
    (void)second.Close();
    EXPECT_TRUE(held.Close());
    EXPECT_TRUE(IsFileUnlocked(SPath("s.txt")));
  }
  EXPECT_FALSE(IsFileUnlocked(SPath("missing.txt")));
}

TEST_F(DiskFileTest, LockHeldByAnotherProcessIsSeen) {
  Put("held.dat", "v1");
  WatchedFile watched;
  ASSERT_TRUE(watched.Capture(SPath("held.dat")));
  FlockHolder holder(Path("held.dat"), Path("ready"));
  // The other program has rewritten the file but still holds it.
  Put("held.dat", "version 2");
  EXPECT_FALSE(IsFileUnlocked(SPath("held.dat")));
  EXPECT_FALSE(watched.HasChanged());
  DiskFile file(SPath("held.dat"));
  EXPECT_FALSE(file.Open(kFileModeUpdateExclusive));
  EXPECT_FALSE(file.Open(kFileModeUpdate));
  EXPECT_FALSE(file.Open(kFileModeCreateExclusive));
  int created = -1;
  EXPECT_FALSE(file.OpenForAppend(created));
  EXPECT_EQ(FileBytes(Path("held.dat")), "version 2"); // mode 4 did not empty it before locking
  ASSERT_TRUE(file.Open(kFileModeRead));
  EXPECT_TRUE(file.Close());

  holder.Release();
  EXPECT_TRUE(Eventually([&] { return IsFileUnlocked(SPath("held.dat")); }));
  EXPECT_TRUE(watched.HasChanged());
  EXPECT_TRUE(watched.HasChanged()); // stays changed until captured again
  ASSERT_TRUE(watched.Capture(SPath("held.dat")));
  EXPECT_FALSE(watched.HasChanged());

  // And the other way round: flock(1) sees our writer's lock.
  ASSERT_TRUE(file.Open(kFileModeAppend));
  std::string probe = "flock -n -x '" + Path("held.dat") + "' true";
  EXPECT_NE(std::system(probe.c_str()), 0); // NOLINT(cert-env33-c,concurrency-mt-unsafe)
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(std::system(probe.c_str()), 0); // NOLINT(cert-env33-c,concurrency-mt-unsafe)
}

TEST_F(DiskFileTest, WriteBufferKeepsOrder) {
  DiskFile file(SPath("w.txt"));
  ASSERT_TRUE(file.Open(kFileModeCreate));
  file.EnableWriteBuffer();
  std::string a(100, 'A'), b(65500, 'B'), c(10, 'C'), d(65536, 'D');
  ASSERT_EQ(file.Write(a.data(), 100), 100);
  EXPECT_EQ(std::filesystem::file_size(Path("w.txt")), 0u); // collected, not written
  // More than the free room: the collected bytes go first, then these directly.
  ASSERT_EQ(file.Write(b.data(), 65500), 65500);
  EXPECT_EQ(std::filesystem::file_size(Path("w.txt")), 65600u);
  ASSERT_EQ(file.Write(c.data(), 10), 10);
  ASSERT_TRUE(file.WriteLine("line", 4));
  ASSERT_TRUE(file.FlushWriteBuffer());
  // A write of exactly the buffer's size fits an empty buffer.
  ASSERT_EQ(file.Write(d.data(), 65536), 65536);
  EXPECT_EQ(std::filesystem::file_size(Path("w.txt")), 65616u);
  // A move writes what is collected first, so a header can be patched in place.
  ASSERT_TRUE(file.WriteBom(kEncodingUtf8));
  ASSERT_EQ(file.SeekToEnd(), 65616u + 65536u);
  ASSERT_TRUE(file.WriteLineText("end"));
  ASSERT_TRUE(file.WriteLineText(nullptr));
  EXPECT_EQ(file.WriteBytes(nullptr, 5), 0);
  EXPECT_EQ(file.WriteBytes("x", 0), 0);
  ASSERT_TRUE(file.DisableWriteBuffer());
  EXPECT_FALSE(file.IsWriteBuffering());
  EXPECT_TRUE(file.Close());
  std::string want = "\xef\xbb\xbf" + a.substr(3) + b + c + "line\r\n" + d + "end\r\n\r\n";
  EXPECT_TRUE(FileBytes(Path("w.txt")) == want);
}

TEST_F(DiskFileTest, WideLinesAndMarks) {
  DiskFile file(SPath("wide.txt"));
  ASSERT_TRUE(file.Open(kFileModeCreateExclusive));
  ASSERT_TRUE(file.WriteBom(kEncodingUtf16));
  ASSERT_TRUE(file.WriteLineWide(u"h\u00e9", 2));
  ASSERT_TRUE(file.WriteLineWide(nullptr, 0));
  ASSERT_TRUE(file.WriteBom(7));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(FileBytes(Path("wide.txt")), std::string("\xff\xfeh\0\xe9\0\r\0\n\0\r\0\n\0", 14));
}

// /dev/full accepts the open and refuses every write with ENOSPC.
TEST(DiskFileFailures, FullDiskIsReportedNotSwallowed) {
  enum class Via { kClose, kDisable, kSync };

  struct Case {
    const char* label;
    Via via; // reported by this call before Close
  } cases[] = {{"Close reports", Via::kClose},
               {"DisableWriteBuffer reports", Via::kDisable},
               {"Sync reports", Via::kSync}};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskFile file("/dev/full");
    ASSERT_TRUE(file.Open(kFileModeAppend));
    file.EnableWriteBuffer();
    ASSERT_TRUE(file.WriteLine("queued line", 11)); // collected
    if (c.via == Via::kDisable) {
      EXPECT_FALSE(file.DisableWriteBuffer());
    } else if (c.via == Via::kSync) {
      EXPECT_FALSE(file.Sync());
    }
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.IsOpen());
  }
  DiskFile file("/dev/full");
  ASSERT_TRUE(file.Open(kFileModeAppend));
  EXPECT_EQ(file.Write("x", 1), 0); // direct
  file.EnableWriteBuffer();
  ASSERT_EQ(file.Write("abc", 3), 3);
  // A move writes the collected bytes; their loss is remembered for Close.
  EXPECT_EQ(file.Seek(0, kSeekBegin), 0u);
  // Collected bytes that were lost are not followed by later ones written after the gap.
  ASSERT_EQ(file.Write("abc", 3), 3);
  std::string big(70000, 'x');
  EXPECT_EQ(file.Write(big.data(), 70000), 0);
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.Write("late", 4), 0); // closed: nothing is collected for a later file
  // The same object opens again with a clean record.
  file.SetPath("/dev/null");
  ASSERT_TRUE(file.Open(kFileModeAppend));
  ASSERT_TRUE(file.WriteLine("x", 1));
  EXPECT_TRUE(file.Close());
}

TEST_F(DiskFileTest, SyncWritesOutTheBuffer) {
  DiskFile file(SPath("synced.txt"));
  EXPECT_FALSE(file.Sync()); // not open
  ASSERT_TRUE(file.Open(kFileModeCreate));
  file.EnableWriteBuffer();
  ASSERT_TRUE(file.WriteLine("first", 5));
  EXPECT_EQ(ReadFile("synced.txt"), "");
  EXPECT_TRUE(file.Sync());
  EXPECT_EQ(ReadFile("synced.txt"), "first\r\n");
  ASSERT_TRUE(file.WriteLine("second", 6)); // still collecting after a sync
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile("synced.txt"), "first\r\nsecond\r\n");
  EXPECT_FALSE(file.Sync()); // closed
}

TEST_F(DiskFileTest, AppendAndCopies) {
  DiskFile log(SPath("log.txt"));
  int created = -1;
  ASSERT_TRUE(log.OpenForAppend(created));
  EXPECT_EQ(created, 1);
  ASSERT_TRUE(log.WriteLineText("one"));
  ASSERT_TRUE(log.Close());
  ASSERT_TRUE(log.OpenForAppend(created));
  EXPECT_EQ(created, 0);
  ASSERT_TRUE(log.WriteLineText("two"));
  ASSERT_TRUE(log.Close());
  EXPECT_EQ(FileBytes(Path("log.txt")), "one\r\ntwo\r\n");

  Put("unix.txt", "a\nb\r\r\nc");
  DiskFile source(SPath("unix.txt"));
  DiskFile lines(SPath("lines.txt"));
  ASSERT_TRUE(source.Open(kFileModeRead));
  ASSERT_TRUE(lines.Open(kFileModeCreateExclusive));
  EXPECT_TRUE(source.CopyLinesTo(lines));
  ASSERT_TRUE(lines.Close());
  EXPECT_EQ(FileBytes(Path("lines.txt")), "a\r\nb\r\nc\r\n");

  std::string big(200000, 'z');
  big[123456] = '\n';
  Put("big.bin", big);
  DiskFile bigSource(SPath("big.bin"));
  DiskFile copy(SPath("copy.bin"));
  ASSERT_TRUE(bigSource.Open(kFileModeRead));
  ASSERT_TRUE(copy.Open(kFileModeCreateNew));
  ASSERT_TRUE(bigSource.SeekTo(100));
  EXPECT_EQ(bigSource.CountLines(), 1);
  EXPECT_TRUE(bigSource.CopyRestTo(copy));
  ASSERT_TRUE(copy.Close());
  EXPECT_TRUE(FileBytes(Path("copy.bin")) == big.substr(100));
  DiskFile full("/dev/full");
  ASSERT_TRUE(full.Open(kFileModeAppend));
  ASSERT_TRUE(bigSource.SeekTo(0));
  EXPECT_FALSE(bigSource.CopyRestTo(full));
  ASSERT_TRUE(bigSource.SeekTo(0));
  EXPECT_FALSE(bigSource.CopyLinesTo(full));
}

TEST_F(DiskFileTest, StampsAndLookups) {
  std::filesystem::create_directory(Path("signals"));
  Put("signals/Quit.sig", "");
  Put("data.txt", "12345");
  Put("older.txt", "1");
  std::filesystem::last_write_time(Path("older.txt"),
                                   std::filesystem::last_write_time(Path("data.txt")) -
                                       std::chrono::seconds(10));

  struct Case {
    const char* label;
    std::string path;
    bool wantExists;
    uint64_t wantSize;
  } cases[] = {
      {"file", Path("data.txt"), true, 5},
      {"folder", Path("signals"), true, 0},
      {"pattern", Path("signals/*.sig"), true, 0},
      {"every file", Path("signals/*.*"), true, 0},
      {"pattern without match", Path("signals/*.txt"), false, 0},
      {"missing", Path("none.txt"), false, 0},
      {"empty", "", false, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path(c.path.c_str());
    EXPECT_EQ(FileExists(path), c.wantExists);
    EXPECT_EQ(FileSizeOfPath(path), c.wantSize);
    FileStamp stamp;
    EXPECT_EQ(GetFileStamp(path, stamp), c.wantExists);
  }
  FileStamp stamp;
  ASSERT_TRUE(GetFileStamp(SPath("data.txt"), stamp));
  EXPECT_EQ(stamp.size, 5u);
  auto mtime = std::filesystem::last_write_time(Path("data.txt"));
  auto unixNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                    .count();
  EXPECT_EQ(stamp.lastWriteTime, static_cast<uint64_t>(unixNs / 100) + 116444736000000000ULL);

  EXPECT_TRUE(IsFileNewerThan(SPath("data.txt"), SPath("older.txt")));
  EXPECT_FALSE(IsFileNewerThan(SPath("older.txt"), SPath("data.txt")));
  EXPECT_TRUE(IsFileNewerThan(SPath("data.txt"), SPath("none.txt")));
  EXPECT_FALSE(IsFileNewerThan(SPath("none.txt"), SPath("data.txt")));

  WatchedFile blank;
  EXPECT_FALSE(blank.Capture("   "));
  EXPECT_FALSE(blank.HasChanged());
  WatchedFile watched;
  ASSERT_TRUE(watched.Capture(SPath("data.txt")));
  WatchedFile copy;
  copy.Assign(watched);
  EXPECT_FALSE(copy.HasChanged());
  // A writer still at work hides the change; once it closed, the change shows.
  DiskFile writer(SPath("data.txt"));
  ASSERT_TRUE(writer.Open(kFileModeAppend));
  ASSERT_TRUE(writer.WriteLineText("more"));
  EXPECT_FALSE(copy.HasChanged());
  ASSERT_TRUE(writer.Close());
  EXPECT_TRUE(copy.HasChanged());
  EXPECT_FALSE(WatchedFile().HasChanged());
}

// A copy or a replacement with the same last-write time and size is equal (a watcher sees no
// write, a copy counts as up to date) but not the same version of the file; only another look at
// the untouched file is. The change time is a file time on the system clock.
TEST_F(DiskFileTest, StampVersionTellsReplacedFilesApart) {
  Put("data.txt", "12345");
  FileStamp original;
  ASSERT_TRUE(GetFileStamp(SPath("data.txt"), original));
  const FileTime now = ReadSystemFileTime();
  const FileTime minute = 60ULL * 10'000'000;
  EXPECT_TRUE(original.changeTime + minute > now && original.changeTime < now + minute);
  const auto writeTime = std::filesystem::last_write_time(Path("data.txt"));
  // The same contents and last-write time under another name.
  auto twin = [&](const std::string& name) {
    Put(name, "12345");
    std::filesystem::last_write_time(Path(name), writeTime);
  };

  struct Case {
    const char* label;
    std::function<void()> change;
    const char* lookedUp;
    bool wantEqual;
    bool wantSameVersion;
  } cases[] = {
      {"looked up again", [] {}, "data.txt", true, true},
      {"a copy under another name", [&] { twin("copy.txt"); }, "copy.txt", true, false},
      {"replaced by a rename over it",
       [&] {
         twin("new.txt");
         std::filesystem::rename(Path("new.txt"), Path("data.txt"));
       },
       "data.txt", true, false},
      {"rewritten with another size", [&] { Put("data.txt", "123456"); }, "data.txt", false, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.change();
    FileStamp stamp;
    ASSERT_TRUE(GetFileStamp(SPath(c.lookedUp), stamp));
    EXPECT_EQ(stamp == original, c.wantEqual);
    EXPECT_EQ(stamp.IsSameVersionAs(original), c.wantSameVersion);
  }
}

TEST(FileTimes, DosDateAndTime) {
  setenv("TZ", "UTC", 1); // NOLINT(concurrency-mt-unsafe): single-threaded test
  tzset();

  struct Case {
    const char* label;
    CalendarDate date;
    TimeOfDay time;
    uint16_t wantDate;
    uint16_t wantTime;
  } cases[] = {
      {"2024-05-06 07:08:11",
       {2024, 5, 0, 6},
       {7, 8, 11, 0},
       (44 << 9) | (5 << 5) | 6,
       (7 << 11) | (8 << 5) | 5},
      {"1980-01-01 00:00:00", {1980, 1, 0, 1}, {0, 0, 0, 0}, (1 << 5) | 1, 0},
      {"1979-12-31 before the range", {1979, 12, 0, 31}, {23, 59, 59, 0}, 0, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FileTime time =
        static_cast<FileTime>(UnixSecondsOf(c.date, c.time) + 11644473600LL) * 10000000ULL;
    EXPECT_EQ(FileTimeToDosDate(time), c.wantDate);
    EXPECT_EQ(FileTimeToDosTime(time), c.wantTime);
  }
  FileStamp stamp;
  stamp.lastWriteTime = 42;
  FileTime out = 0;
  stamp.ToFileTime(out);
  EXPECT_EQ(out, 42u);
  unsetenv("TZ"); // NOLINT(concurrency-mt-unsafe): single-threaded test
  tzset();
}

// A new file gets the data mode 0640, whatever the umask; a replaced file keeps a narrower mode
// (the operator's 0600 or 0400 stays) but never gets more than a new one would: a data file an
// older build left world-writable, or one the operator opened to others, becomes 0640 at most,
// and a private file's replacement never widens.
TEST_F(DiskFileTest, DurableWriterGivesTheDataModeAndKeepsANarrowerOne) {
  struct Case {
    const char* label;
    mode_t umask;
    int existing; // -1: no file yet
    uint32_t permissions;
    int want;
  };

  const Case cases[] = {
      {"new, umask 000", 0, -1, kDataFilePermissions, 0640},
      {"new, umask 022", 022, -1, kDataFilePermissions, 0640},
      {"new private file, umask 000", 0, -1, kPrivateFilePermissions, 0600},
      {"an old world-writable 0666 narrowed, umask 000", 0, 0666, kDataFilePermissions, 0640},
      {"0660 loses the group's write", 0, 0660, kDataFilePermissions, 0640},
      {"0644 loses the others' read, umask 022", 022, 0644, kDataFilePermissions, 0640},
      {"a stricter 0600 kept", 0, 0600, kDataFilePermissions, 0600},
      {"a read-only 0400 kept", 0, 0400, kDataFilePermissions, 0400},
      {"a private file never widens", 0, 0644, kPrivateFilePermissions, 0600},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "mode" + std::to_string(++number) + ".dat";
    if (c.existing >= 0) {
      Put(name, "old");
      ASSERT_EQ(chmod(Path(name).c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    const UmaskOverride mask(c.umask);
    EXPECT_TRUE(WriteFileDurably(SPath(name), "new", 3, c.permissions));
    EXPECT_EQ(FileBytes(Path(name)), "new");
    EXPECT_EQ(ModeBitsOf(Path(name)), c.want);
  }
}

TEST_F(DiskFileTest, DurableWriterReplacesOrLeavesTheTarget) {
  Put("brask.ini", "old");
  {
    DurableFileWriter writer(SPath("brask.ini"), 0600);
    ASSERT_TRUE(writer.Begin());
    ASSERT_TRUE(writer.File().WriteLineText("[Section]"));
    EXPECT_EQ(FileBytes(Path("brask.ini")), "old");
    EXPECT_TRUE(std::filesystem::exists(Str(writer.TempPath())));
    // A reader that matches "*.ini" never sees the temporary file.
    EXPECT_FALSE(FileExists(SPath("*.in?")) && !FileExists(SPath("brask.ini")));
    ASSERT_TRUE(writer.Commit());
    EXPECT_FALSE(std::filesystem::exists(Str(writer.TempPath())));
  }
  EXPECT_EQ(FileBytes(Path("brask.ini")), "[Section]\r\n");

  struct stat info {};

  ASSERT_EQ(stat(Path("brask.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::string tempPath;
  {
    DurableFileWriter abandoned(SPath("brask.ini"));
    ASSERT_TRUE(abandoned.Begin());
    ASSERT_TRUE(abandoned.File().WriteLineText("half"));
    tempPath = Str(abandoned.TempPath());
  }
  EXPECT_FALSE(std::filesystem::exists(tempPath));
  EXPECT_EQ(FileBytes(Path("brask.ini")), "[Section]\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);

  EXPECT_TRUE(WriteFileDurably(SPath("data.dat"), "abc", 3));
  EXPECT_EQ(FileBytes(Path("data.dat")), "abc");
  // Replacing a private file keeps it private even when the writer's default mode is wider.
  ASSERT_EQ(chmod(Path("data.dat").c_str(), 0600), 0);
  EXPECT_TRUE(WriteFileDurably(SPath("data.dat"), "abcd", 4));
  ASSERT_EQ(stat(Path("data.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(WriteFileDurably(SPath("missing/data.dat"), "abc", 3));
  DurableFileWriter folderTarget(SPath(""));
  EXPECT_FALSE(folderTarget.Begin());
}

// A write that the file system refuses halfway (the file-size limit stands in for a full disk):
// Commit fails, the target keeps its old content and no temporary file is left. Runs in a child
// process because the limit and the ignored SIGXFSZ are process-wide.
TEST_F(DiskFileTest, DurableWriterFailsOnAShortWrite) {
  Put("spool.ctl", "old");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{10, 10};
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(5);
    }
    DurableFileWriter writer(SPath("spool.ctl"));
    int code = 0;
    if (!writer.Begin()) {
      code = 2;
    } else if (!writer.File().WriteLineText("this line is longer than ten bytes")) {
      code = 3; // collected, so the write itself still succeeds
    } else if (writer.Commit()) {
      code = 4;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FileBytes(Path("spool.ctl")), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);
}

// Targets that are no plain file: a link (relative, absolute, chained, dangling) is written
// through, to the file it leads to, and stays a link; a FIFO, a folder, a device and a loop of
// links are refused with their reason and left as they were, no temporary file left behind;
// /dev/null is written in place where the writer allows it (a log-like output).
TEST_F(DiskFileTest, DurableWriterFollowsLinksAndRefusesOtherFiles) {
  std::filesystem::create_directories(dir_ / "real");
  Put("real/brask.ini", "old");
  ASSERT_EQ(symlink("real/brask.ini", Path("relative.ini").c_str()), 0);
  ASSERT_EQ(symlink(Path("real/brask.ini").c_str(), Path("absolute.ini").c_str()), 0);
  ASSERT_EQ(symlink("relative.ini", Path("chained.ini").c_str()), 0);
  ASSERT_EQ(symlink("real/new.ini", Path("dangling.ini").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("fifo.ini").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo.ini", Path("to-fifo.ini").c_str()), 0);
  ASSERT_EQ(symlink("loop-b.ini", Path("loop-a.ini").c_str()), 0);
  ASSERT_EQ(symlink("loop-a.ini", Path("loop-b.ini").c_str()), 0);
  std::filesystem::create_directories(dir_ / "folder.ini");

  struct Case {
    const char* label;
    std::string target;
    bool devicesInPlace;
    bool wantWritten;
    std::string wantFile; // where the content must be, for a written case
  };

  const Case cases[] = {
      {"relative link", Path("relative.ini"), false, true, Path("real/brask.ini")},
      {"absolute link", Path("absolute.ini"), false, true, Path("real/brask.ini")},
      {"link to a link", Path("chained.ini"), false, true, Path("real/brask.ini")},
      {"dangling link", Path("dangling.ini"), false, true, Path("real/new.ini")},
      {"FIFO", Path("fifo.ini"), false, false, ""},
      {"FIFO, even for a log", Path("fifo.ini"), true, false, ""},
      {"link to a FIFO", Path("to-fifo.ini"), false, false, ""},
      {"links in a loop", Path("loop-a.ini"), false, false, ""},
      {"folder", Path("folder.ini"), false, false, ""},
      {"device", "/dev/null", false, false, ""},
      {"device as a log", "/dev/null", true, true, ""},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string content = "round " + std::to_string(++round);

    struct stat before {};

    const bool existed = lstat(c.target.c_str(), &before) == 0;
    DurableFileWriter writer(SharedString(c.target.c_str()));
    if (c.devicesInPlace) {
      writer.WriteDevicesInPlace();
    }
    const bool begun = writer.Begin();
    EXPECT_EQ(begun, c.wantWritten);
    if (begun) {
      ASSERT_TRUE(writer.File().WriteLineText(content.c_str()));
      EXPECT_TRUE(writer.Commit());
      EXPECT_EQ(writer.Error(), 0);
    } else {
      EXPECT_EQ(writer.Error(), kStatusNotRegularFile);
      EXPECT_FALSE(writer.Commit());
    }
    if (!c.wantFile.empty()) {
      EXPECT_EQ(FileBytes(c.wantFile), content + "\r\n");
    }

    // Whatever stood at the target is still that kind of entry (a link stays a link).
    struct stat after {};

    ASSERT_EQ(lstat(c.target.c_str(), &after), 0);
    if (existed) {
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "fifo.ini"));
  // No temporary file is left next to any target or link.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

// A batch replaces its files together: nothing changes before the commit (the new contents wait
// in hidden temporary files), every target holds its new content after it, with the private mode,
// and no temporary file is left; targets that are no regular file are refused at Add. A batch
// dropped before its commit leaves every target as it was.
TEST_F(DiskFileTest, WriteBatchReplacesItsFilesAtTheCommit) {
  Put("a.ctl", "old a");
  Put("b.ctl", "old b");
  std::filesystem::create_directory(dir_ / "folder.ctl");
  {
    DurableWriteBatch batch(kPrivateFilePermissions);
    ASSERT_TRUE(batch.Add(SPath("a.ctl"), "new a", 5));
    ASSERT_TRUE(batch.Add(SPath("b.ctl"), "new b!", 6));
    ASSERT_TRUE(batch.Add(SPath("c.ctl"), "new c", 5));
    EXPECT_FALSE(batch.Add(SPath("folder.ctl"), "x", 1));
    EXPECT_FALSE(batch.Add(SPath("missing/d.ctl"), "x", 1));
    EXPECT_EQ(batch.Count(), 3u);
    EXPECT_EQ(FileBytes(Path("a.ctl")), "old a");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "c.ctl"));
    EXPECT_EQ(batch.Commit(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(batch.Count(), 0u);
  }
  EXPECT_EQ(FileBytes(Path("a.ctl")), "new a");
  EXPECT_EQ(FileBytes(Path("b.ctl")), "new b!");
  EXPECT_EQ(FileBytes(Path("c.ctl")), "new c");
  EXPECT_EQ(ModeBitsOf(Path("c.ctl")), 0600);
  {
    DurableWriteBatch dropped;
    ASSERT_TRUE(dropped.Add(SPath("a.ctl"), "dropped", 7));
  }
  EXPECT_EQ(FileBytes(Path("a.ctl")), "new a");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.ctl", "b.ctl", "c.ctl", "folder.ctl"}));
}

// Killed at a random moment while it commits batch after batch, each file of the batch holds one
// whole content (each generation's content is as long as the file's name is unique), never a
// torn or an empty one.
TEST_F(DiskFileTest, KilledWriteBatchesLeaveEveryFileWhole) {
  std::mt19937 random(20261217);
  const int files = 6;
  const auto content = [](int file, int generation) {
    return "file " + std::to_string(file) + " generation " + std::to_string(generation) + " " +
           std::string(static_cast<size_t>(200 + generation % 50), 'x') + "\r\n";
  };
  for (int file = 0; file < files; ++file) {
    Put("f" + std::to_string(file) + ".ctl", content(file, 0));
  }
  for (int round = 0; round < 10; ++round) {
    ASSERT_NO_FATAL_FAILURE(KillWriterAfterFirstUnit(
        [&](FirstUnitReport& report) {
          for (int generation = 1;; ++generation) {
            DurableWriteBatch batch;
            for (int file = 0; file < files; ++file) {
              const std::string text = content(file, generation);
              if (!batch.Add(SPath("f" + std::to_string(file) + ".ctl"), text.data(),
                             static_cast<int32_t>(text.size()))) {
                _exit(2);
              }
            }
            const std::vector<bool> done = batch.Commit();
            if (std::count(done.begin(), done.end(), true) != files) {
              _exit(3);
            }
            report();
          }
        },
        std::chrono::milliseconds(1 + random() % 30)));
    for (int file = 0; file < files; ++file) {
      SCOPED_TRACE(file);
      const std::string bytes = FileBytes(Path("f" + std::to_string(file) + ".ctl"));
      const size_t space = bytes.find(' ', 5);
      ASSERT_NE(space, std::string::npos) << bytes;
      const std::string prefix = "file " + std::to_string(file) + " generation ";
      ASSERT_EQ(bytes.rfind(prefix, 0), 0u) << bytes;
      const int generation = std::atoi(bytes.c_str() + prefix.size());
      EXPECT_EQ(bytes, content(file, generation));
    }
  }
}

// A new file written in place: created with its content and mode; anything that stands at the
// name (a file, a link, even a dangling one, a folder) is refused and left as it was.
TEST_F(DiskFileTest, NewFileInPlaceNeverReplacesWhatStandsThere) {
  Put("taken.ctl", "old");
  ASSERT_EQ(symlink("taken.ctl", Path("link.ctl").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere.ctl", Path("dangling.ctl").c_str()), 0);
  std::filesystem::create_directories(dir_ / "folder.ctl");

  struct Case {
    const char* name;
    bool syncFolder;
    bool wantWritten;
  };

  const Case cases[] = {
      {"new.ctl", true, true},          {"unsynced.ctl", false, true}, {"taken.ctl", true, false},
      {"link.ctl", true, false},        {"dangling.ctl", true, false}, {"folder.ctl", true, false},
      {"missing/new.ctl", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteNewFileDurably(SPath(c.name), "abc", 3, 0600, c.syncFolder), c.wantWritten);
    if (c.wantWritten) {
      EXPECT_EQ(ReadFile(c.name), "abc");
      EXPECT_EQ(std::filesystem::status(dir_ / c.name).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
  EXPECT_EQ(ReadFile("taken.ctl"), "old");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.ctl"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "dangling.ctl"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere.ctl"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.ctl"));
}

// The open of the spool's readers: only a name that is itself a regular file is opened; a link
// (even to a regular file), a FIFO (with no writer: a plain open would wait for ever), a socket,
// a device and a folder are refused at once with their kind, a missing name with the system's
// error number.
TEST_F(DiskFileTest, RegularOpenRefusesEveryOtherKindWithoutWaiting) {
  Put("plain.txt", "content");
  ASSERT_EQ(symlink("plain.txt", Path("link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("fifo.txt").c_str(), 0600), 0);
  std::filesystem::create_directories(dir_ / "folder.txt");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("socket.txt");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* label;
    std::string path;
    FileKind wantKind;
    int wantError;
  };

  const Case cases[] = {
      {"regular file", Path("plain.txt"), FileKind::kRegular, 0},
      {"link to a regular file", Path("link.txt"), FileKind::kSymbolicLink, 0},
      {"FIFO without a writer", Path("fifo.txt"), FileKind::kFifo, 0},
      {"socket", socketPath, FileKind::kSocket, 0},
      {"device", "/dev/null", FileKind::kDevice, 0},
      {"folder", Path("folder.txt"), FileKind::kFolder, 0},
      {"missing", Path("gone.txt"), FileKind::kMissing, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int error = -1;
    EXPECT_EQ(ReadFileKind(c.path.c_str(), error), c.wantKind);
    EXPECT_EQ(error, c.wantError);
    DiskFile file(SharedString(c.path.c_str()));
    FileKind kind = FileKind::kUnknown;
    error = -1;
    const bool opened = file.OpenRegularForReading(&kind, &error);
    EXPECT_EQ(opened, c.wantKind == FileKind::kRegular);
    EXPECT_EQ(kind, c.wantKind);
    EXPECT_EQ(error, c.wantError);
    if (opened) {
      SharedString text;
      EXPECT_EQ(file.ReadText(text, 100), 7);
      EXPECT_STREQ(text.CStr(), "content");
    }
  }
  close(listener);
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "fifo.txt"));
}

} // namespace
} // namespace brask
