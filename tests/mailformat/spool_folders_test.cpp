// Spool and history folders: a file standing where a spool folder belongs, spool copies (plain,
// into the temporary folder, failures that leave nothing), names kept while any file of them
// stands in a spool folder, header edits against golden files,
// splits by recipient and by domain, history copies by date and the purge walk under a fixed
// clock.
#include "foundation/date_time.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "mailformat/spool_file.h"
#include "mailformat/spool_folders.h"
#include "mailformat/spool_message.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/file_bytes.h"
#include "tests/mailformat/golden_ref.h"
#include "tests/mailformat/spool_home.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// Fixtures are read in place from the folder the build names in BRASK_FIXTURES, so the tests must
// only read what this path points to.
fs::path EditsFixture(const std::string& name) {
  return fs::path(BRASK_FIXTURES) / "mailformat" / "header_edits" / name;
}

// Keeps the order of the texts and passes an empty text on as an entry of its own, which the first
// header edit row relies on. An empty vector gives an empty list, meaning nothing to remove or
// add.
StringArray List(const std::vector<const char*>& texts) {
  StringArray list;
  for (const char* text : texts) {
    list.Append(SharedString(text));
  }
  return list;
}

// The names of the files in a folder.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  // With the error_code overload a folder that is missing or can't be opened gives an end
  // iterator, so the result is an empty set and no exception. A caller that must tell a missing
  // folder from an empty one has to check for the folder itself. Subfolders would be listed as
  // well as files.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

using SpoolFoldersTest = SpoolHomeTest;

TEST_F(SpoolFoldersTest, AFileWhereASpoolFolderBelongsIsReplaced) {
  // SetUp has already made MSG-IN as a folder; it has to go before a plain file can take its name.
  fs::remove_all(Path("MSG-IN"));
  Put("MSG-IN", "stray file");
  EXPECT_TRUE(CreateSpoolFolders());
  // Checked before the folder is listed, because FilesIn would return an empty set for a missing
  // folder too.
  EXPECT_TRUE(fs::is_directory(Path("MSG-IN")));
  EXPECT_TRUE(FilesIn(Path("MSG-IN")).empty()); // the probe file is gone again
  // MSG-OUT stands since SetUp and was not disturbed, so this covers a folder that needs no
  // repair.
  EXPECT_TRUE(EnsureSpoolFolder(SharedString("MSG-OUT")));
}

TEST_F(SpoolFoldersTest, CopiesIntoTheSpool) {
  // The length is given because the text holds a NUL: built from the bare literal, the string
  // would end after the 6 bytes of "line\r\n" and the binary part would not be tested. All 14
  // bytes have to reach the copy.
  Put("source.txt", std::string("line\r\n\0binary\n", 14));

  struct Case {
    const char* label;
    const char* source;
    int direction;
    uint64_t options;
    int wantStatus;
    std::string wantFolder;
  };

  const std::vector<Case> cases = {
      {"received stage", "source.txt", kSpoolDirectionReceived, 0, kOk, Home() + "MSG-IN/"},
      {"outgoing stage", "source.txt", 9, 0, kOk, Home() + "MSG-OUT/"},
      {"temporary folder", "source.txt", kSpoolDirectionReceived, kSpoolOptionTempFolder, kOk,
       GetAppContext()->GetTempFolder().CStr()},
      {"missing source leaves nothing", "missing.txt", kSpoolDirectionOutgoing, 0,
       kStatusSpoolWriteFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // MSG-OUT is the folder to watch, since the failing row asks for the outgoing direction and a
    // half-made file would be left there. Earlier rows leave their copies in it, so the comparison
    // is with this snapshot and not with an empty folder.
    const std::set<std::string> before = FilesIn(Path("MSG-OUT"));
    // Starts with a text in it, so that an empty path after a failure proves the call cleared it
    // and did not just leave it untouched.
    SharedString path("stale");
    EXPECT_EQ(CopyFileToSpool(SPath(c.source), path, c.direction, c.options), c.wantStatus);
    if (c.wantStatus != kOk) {
      EXPECT_TRUE(path.IsEmpty());
      EXPECT_EQ(FilesIn(Path("MSG-OUT")), before);
      continue;
    }
    const std::string got = path.CStr();
    // Only the front of the path can be compared, as the file name comes from the running counter.
    // The expected folder ends in '/', so a folder whose name merely starts the same way would not
    // match.
    EXPECT_EQ(got.substr(0, c.wantFolder.size()), c.wantFolder);
    EXPECT_EQ(FileNameOfPath(path).Length(), 12); // MSG?????.TXT
    EXPECT_EQ(FileBytes(got), ReadFile("source.txt"));
  }
  // No spool folder to create the file in.
  fs::remove_all(Path("MSG-OUT"));
  SharedString path;
  // The source exists here and the target folder does not, which gives the create status. In the
  // table the source was missing and the result was the write status, so callers can tell the two
  // failures apart.
  EXPECT_EQ(CopyFileToSpool(SPath("source.txt"), path, kSpoolDirectionOutgoing, 0),
            kStatusSpoolCreateFile);
  EXPECT_TRUE(path.IsEmpty());
}

// A received file gets a second name in "MSG-OUT" (one content, no copy); where no link can be
// made (another file system) it is copied; a missing source leaves nothing behind.
TEST_F(SpoolFoldersTest, LinksAReceivedFileIntoTheSpool) {
  Put("MSG-IN/MSG00001.TXT", std::string("Subject: s\r\n\r\nbody\0\r\n", 20));
  // tmpfs is another file system than the program folder's on most machines.
  const fs::path elsewhere = fs::path("/dev/shm") / ("brask-link-" + dir_.filename().string());
  std::error_code ignored;
  // The folder test comes first so that nothing is created on a machine without /dev/shm.
  // create_directory returns true only when it makes the folder, so one already standing under
  // this name also leads to the copy row being skipped.
  const bool otherDevice = fs::is_directory("/dev/shm") && fs::create_directory(elsewhere) &&
                           !fs::equivalent(elsewhere, dir_, ignored);
  if (otherDevice) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the table runs.
    std::ofstream(elsewhere / "MSG00002.TXT", std::ios::binary) << "copied\r\n";
  }

  struct Case {
    const char* label;
    std::string source;
    bool skip;
    int wantStatus;
    bool wantSameFile;
  };

  const std::vector<Case> cases = {
      {"received file: one content under two names", Home() + "MSG-IN/MSG00001.TXT", false, kOk,
       true},
      {"another file system: a copy", (elsewhere / "MSG00002.TXT").string(), !otherDevice, kOk,
       false},
      {"missing source: nothing left", Home() + "MSG-IN/missing.txt", false, kStatusSpoolWriteFile,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A skipped row counts as passed: on a machine without a second place to use, the fallback to
    // copying is not exercised.
    if (c.skip) {
      continue;
    }
    const std::set<std::string> before = FilesIn(Path("MSG-OUT"));
    SharedString path("stale");
    EXPECT_EQ(LinkFileToSpoolBeforeControlFile(SharedString(c.source.c_str()), path,
                                               kSpoolDirectionOutgoing),
              c.wantStatus);
    if (c.wantStatus != kOk) {
      EXPECT_TRUE(path.IsEmpty());
      EXPECT_EQ(FilesIn(Path("MSG-OUT")), before);
      continue;
    }
    const std::string got = path.CStr();
    // The 8 is the length of "MSG-OUT/", so the whole folder part is compared, up to and including
    // its '/'.
    EXPECT_EQ(got.substr(0, Home().size() + 8), Home() + "MSG-OUT/");
    EXPECT_EQ(FileNameOfPath(path).Length(), 12); // MSG?????.TXT
    EXPECT_EQ(FileBytes(got), FileBytes(c.source));
    // Equal bytes can't tell a link from a copy, so this asks whether both paths lead to the same
    // file. A hard link gives true; a copy has its own file and gives false.
    EXPECT_EQ(fs::equivalent(got, c.source), c.wantSameFile);
    EXPECT_TRUE(fs::exists(c.source)); // the source stays until its own control file goes
  }
  // This folder lies outside the program folder that the fixture removes, so the test has to clear
  // it. The loop uses only EXPECT checks, so a failed row doesn't return early and leave it
  // behind.
  fs::remove_all(elsewhere, ignored);
}

// The spool name ("MSG" and five base-36 digits) that follows the one of path.
std::string NameAfter(const SharedString& path) {
  // Drops the extension and then the three letters "MSG", so path must name a spool file; a
  // shorter base name would be read past its end.
  std::string digits = FileBaseName(path).CStr() + 3;
  // Adds one from the last digit to the left, carrying while it meets 'z'. For MSG0009z the 'z'
  // becomes '0' and the carry turns '9' into 'a', giving MSG000a0. "zzzzz" runs out of digits and
  // wraps to "00000".
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != 'z') {
      // The digits run from '0' to '9' and then from 'a' to 'z'. The step from '9' to 'a' needs
      // its own case because the two characters are not neighbours in ASCII.
      digits[i] = digits[i] == '9' ? 'a' : static_cast<char>(digits[i] + 1);
      break;
    }
    digits[i] = '0';
  }
  return "MSG" + digits;
}

// A spool name stays with its message until the last of its files is gone, wherever they lie: the
// counter's next name is passed over while any file of that name stands in any spool folder, for
// a new file in either spool stage.
TEST_F(SpoolFoldersTest, ANameWithAFileInAnySpoolFolderIsNotHandedOut) {
  // Made for the two rows that place files in it. A file there must hold its name just like one in
  // the two stage folders.
  fs::create_directories(Path("MSG-ASIDE"));

  struct Case {
    const char* label;
    const char* folder;
    const char* extension;
  };

  const std::vector<Case> cases = {
      {"control file of a delivered message, its removal pending", "MSG-OUT", "ONX"},
      {"output of an earlier start", "MSG-OUT", "TXT"},
      {"hand-off record", "MSG-OUT", "HND"},
      {"received message", "MSG-IN", "TXT"},
      {"control file before the receipt's rename", "MSG-IN", "INX"},
      {"receipt under way", "MSG-IN", "TMP"},
      {"attempt file", "MSG-IN", "TRY"},
      {"failure file", "MSG-IN", "ERR"},
      {"message moved aside", "MSG-ASIDE", "TXT"},
      {"control file moved aside", "MSG-ASIDE", "INX"},
  };
  for (const Case& c : cases) {
    // The stage of the new file is varied separately from the folder of the standing file, so a
    // lookup limited to the folder being written to would fail in some of the pairs.
    for (const char* stage : {"MSG-IN", "MSG-OUT"}) {
      SCOPED_TRACE(std::string(c.label) + " / new file in " + stage);
      // This file only reveals where the counter stands. It is deleted before the real attempt, so
      // that the name held back below is the next one and the probe itself blocks nothing.
      DiskFile last;
      ASSERT_TRUE(CreateSpoolFile(last, stage, "MSG", "TXT", nullptr));
      (void)last.Close();
      ASSERT_TRUE(DeleteFileAt(last.Path()));
      const std::string standing = NameAfter(last.Path());
      // Occupies the name the counter would give next, with one file of the row's extension and no
      // other file of that name.
      Put(std::string(c.folder) + "/" + standing + "." + c.extension, "x");
      DiskFile file;
      ASSERT_TRUE(CreateSpoolFile(file, stage, "MSG", "TXT", nullptr));
      (void)file.Close();
      // Exactly one name may be passed over. If the probe was MSG0009z, the standing file is
      // MSG000a0 and the new one must be MSG000a1. The ".TXT" is added only because NameAfter
      // expects a path with an extension to strip. Any other draw from the counter between the two
      // creations would break this.
      EXPECT_EQ(std::string(FileBaseName(file.Path()).CStr()),
                NameAfter(SharedString((standing + ".TXT").c_str())));
      // Both files go before the next round, so that a round is judged by its own standing file
      // alone.
      ASSERT_TRUE(DeleteFileAt(file.Path()));
      fs::remove(Path(std::string(c.folder) + "/" + standing + "." + c.extension));
    }
  }
}

TEST_F(SpoolFoldersTest, HeaderEditsMatchGoldenFiles) {
  struct Case {
    const char* label;
    const char* source;
    std::vector<const char*> remove;
    std::vector<const char*> add;
    bool mark;
    const char* ref; // null: an unchanged copy
  };

  const std::vector<Case> cases = {
      {"removed fields with continuations, marking, added lines",
       "source.eml",
       {"x-remove-me", ""},
       {"X-Added: 1", "X-Added: 2"},
       true,
       "source_marked.ref"},
      {"marking off keeps a line without colon",
       "source.eml",
       {"X-Remove-Me"},
       {},
       false,
       "source_unmarked.ref"},
      {"LF-only header gets CR LF, the body keeps its own ends",
       "lf_only.eml",
       {"subject"},
       {"X-Added: lf"},
       true,
       "lf_only.ref"},
      {"a message that is all header gets no added lines",
       "header_only.eml",
       {},
       {"X-Added: never"},
       false,
       "header_only.ref"},
      {"no edits is a plain copy", "source.eml", {}, {}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path;
    ASSERT_EQ(CopyMessageToSpoolWithHeaderEdits(SharedString(EditsFixture(c.source).c_str()), path,
                                                kSpoolDirectionOutgoing, List(c.remove),
                                                List(c.add), c.mark, 0),
              kOk);
    const std::string got = FileBytes(path.CStr());
    if (c.ref == nullptr) {
      // With nothing to remove, add or mark, the source itself is the expected result, so no
      // golden file has to be kept in step with it.
      EXPECT_EQ(got, FileBytes(EditsFixture(c.source)));
    } else {
      ExpectMatchesRef(EditsFixture(c.ref), got);
    }
  }
  // The copies made in the loop still lie in MSG-OUT, so a leftover of the failed call shows only
  // against this snapshot.
  const std::set<std::string> before = FilesIn(Path("MSG-OUT"));
  SharedString path;
  EXPECT_EQ(CopyMessageToSpoolWithHeaderEdits(SPath("missing.eml"), path, kSpoolDirectionOutgoing,
                                              List({"X-A"}), StringArray(), false, 0),
            kStatusSpoolWriteFile);
  EXPECT_EQ(FilesIn(Path("MSG-OUT")), before);
}

TEST_F(SpoolFoldersTest, SplitsByRecipientGroups) {
  struct Case {
    const char* label;
    std::vector<const char*> recipients;
    uint64_t options;
    std::vector<std::vector<std::string>> wantGroups;
  };

  const std::vector<Case> cases = {
      {"by recipient",
       {"a@one.example", "b@two.example", "c@ONE.example"},
       0,
       {{"a@one.example"}, {"b@two.example"}, {"c@ONE.example"}}},
      {"by domain, case ignored",
       {"a@one.example", "b@two.example", "c@ONE.example"},
       kSplitOptionByDomain,
       {{"a@one.example", "c@ONE.example"}, {"b@two.example"}}},
      {"never split",
       {"a@one.example", "b@two.example"},
       kSplitOptionNever,
       {{"a@one.example", "b@two.example"}}},
      {"one domain by domain",
       {"a@one.example", "b@one.example"},
       kSplitOptionByDomain,
       {{"a@one.example", "b@one.example"}}},
      {"one recipient", {"a@one.example"}, 0, {{"a@one.example"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written again for each row, as the first part of a split goes on using this very file.
    Put("MSG-OUT/MSG00001.TXT", "message\r\n");
    SpoolMessage message;
    message.messagePath = SpoolPath("MSG-OUT", "MSG00001.TXT");
    message.controlPath = SpoolPath("MSG-OUT", "MSG00001.ONX");
    message.priority = 2;
    message.sender = EnvelopeRecipient(SharedString("s@example.org"));
    for (const char* address : c.recipients) {
      message.recipients.Append(EnvelopeRecipient(SharedString(address)));
    }
    SpoolMessageArray parts;
    ASSERT_EQ(message.Split(parts, kSpoolDirectionOutgoing, c.options), kOk);
    // Has to stop the test on a mismatch, because the loop below uses the part number to index
    // wantGroups.
    ASSERT_EQ(parts.Count(), c.wantGroups.size());
    std::set<std::string> files;
    // Spool arrays count from 1 and the vector from 0, hence the i - 1 below.
    for (uint32_t i = 1; i <= parts.Count(); ++i) {
      const SpoolMessage& part = *parts.At(i);
      std::vector<std::string> got;
      for (uint32_t r = 1; r <= part.recipients.Count(); ++r) {
        got.emplace_back(part.recipients.At(r)->address.CStr());
      }
      EXPECT_EQ(got, c.wantGroups[i - 1]);
      EXPECT_EQ(part.priority, 2);
      EXPECT_STREQ(part.sender.address.CStr(), "s@example.org");
      EXPECT_EQ(FileBytes(part.messagePath.CStr()), "message\r\n");
      files.insert(part.messagePath.CStr());
      // The first part keeps the original message file and no copy is made for it. Later parts get
      // a new file, and their control path is derived from that new path.
      if (i == 1) {
        EXPECT_TRUE(part.messagePath.Equals(message.messagePath));
      } else {
        EXPECT_TRUE(part.controlPath.Equals(ControlPathFor(part.messagePath, 2)));
      }
    }
    // The set drops repeated paths, so equal sizes mean that no two parts share a message file;
    // otherwise finishing one part could delete the file of another.
    EXPECT_EQ(files.size(), parts.Count());
    // Starts at 2 because part 1 names the original file, which the next row overwrites.
    // Reset(true) deletes the copies of the others.
    for (uint32_t i = 2; i <= parts.Count(); ++i) {
      parts.At(i)->Reset(true);
    }
  }
}

// The first part takes over the message path without reading the file, so a missing file is
// noticed only at the copy for the second recipient. Split then returns the copy's status and
// leaves the finished part in the array, so a caller must look at the status and not at the count.
TEST_F(SpoolFoldersTest, SplitStopsAtAFailedCopy) {
  SpoolMessage message;
  message.messagePath = SpoolPath("MSG-OUT", "MSG00009.TXT"); // no such file
  message.recipients.Append(EnvelopeRecipient(SharedString("a@one.example")));
  message.recipients.Append(EnvelopeRecipient(SharedString("b@two.example")));
  SpoolMessageArray parts;
  EXPECT_EQ(message.Split(parts, kSpoolDirectionOutgoing, 0), kStatusSpoolWriteFile);
  ASSERT_EQ(parts.Count(), 1u);
  EXPECT_TRUE(parts.At(1)->messagePath.Equals(message.messagePath));
  EXPECT_TRUE(FilesIn(Path("MSG-OUT")).empty());
}

TEST_F(SpoolFoldersTest, HistoryCopiesGoIntoTodaysFolder) {
  const FixedClock clock(CalendarDate::Of(2026, 3, 7), TimeOfDay::Of(10, 0, 0));
  // Declared after the clock it refers to, so it is destroyed first and the override never
  // outlives the clock.
  const ClockOverride use(clock);
  Put("MSG-OUT/MSG00001.TXT", "first\r\n");
  SharedString first;
  // An empty root stands for the program folder, as the expected path shows. Month and day are
  // written with two digits, so 7 March becomes 03/07.
  ASSERT_TRUE(CopyToHistoryFolder(SharedString(), SharedString("HIST-IN"),
                                  SpoolPath("MSG-OUT", "MSG00001.TXT"), first));
  EXPECT_STREQ(first.CStr(), (Home() + "HIST-IN/2026/03/07/MSG00001.TXT").c_str());
  // Same file name, new content: the second copy meets a name already taken in the day's folder.
  // It must get another name there and leave the first copy as it was.
  Put("MSG-OUT/MSG00001.TXT", "second\r\n");
  SharedString second;
  ASSERT_TRUE(CopyToHistoryFolder(SharedString(), SharedString("HIST-IN"),
                                  SpoolPath("MSG-OUT", "MSG00001.TXT"), second));
  EXPECT_FALSE(second.Equals(first));
  // parent_path drops the last '/' and FolderPath puts it back, so the result can be compared with
  // a folder path that ends in one.
  EXPECT_STREQ(FolderPath(SharedString(fs::path(second.CStr()).parent_path().c_str())).CStr(),
               (Home() + "HIST-IN/2026/03/07/").c_str());
  EXPECT_EQ(FileBytes(first.CStr()), "first\r\n");
  EXPECT_EQ(FileBytes(second.CStr()), "second\r\n");
  // Another root, given without its '/'.
  SharedString other;
  ASSERT_TRUE(CopyToHistoryFolder(SPath("hist"), SharedString("HIST-OUT"),
                                  SpoolPath("MSG-OUT", "MSG00001.TXT"), other));
  EXPECT_STREQ(other.CStr(), (Home() + "hist/HIST-OUT/2026/03/07/MSG00001.TXT").c_str());
  SharedString missing;
  EXPECT_FALSE(
      CopyToHistoryFolder(SharedString(), SharedString("HIST-IN"), SPath("none.txt"), missing));
}

TEST_F(SpoolFoldersTest, PurgeWalksBackUntil31EmptyDays) {
  const CalendarDate today = CalendarDate::Of(2026, 3, 7);
  const FixedClock clock(today, TimeOfDay::Of(12, 0, 0));
  const ClockOverride use(clock);
  const StampSeconds now = StampSecondsNow();
  // The history folder of the day that lies back days before today.
  auto dayFolder = [&](uint32_t back) {
    // Whole days are taken off a time at noon, which leaves twelve hours to either side, so a
    // shift of an hour would not move the result to another date. The product is 32-bit; the
    // largest value used, 400 days, is 34,560,000 seconds and fits.
    const DateTime day = DateTime::FromStampSeconds(now - back * 86400);
    return std::string(
        HistoryFolderPath(SharedString(), SharedString("HIST-OUT"), day.date).CStr());
  };

  struct Case {
    const char* label;
    uint32_t days;
    std::vector<uint32_t> filesBack;
    std::set<uint32_t> wantKept;
  };

  // With ten days to keep, the walk starts at day 10 and gives up after 31 days without files. For
  // {9, 41} days 10 to 40 are empty, which is 31, so day 41 is never reached. For {40} only days
  // 10 to 39 are empty, which is 30, so day 40 is still purged. In {10, 40, 70, 71} each find
  // restarts the count, and the gaps of 29 empty days don't end the walk.
  const std::vector<Case> cases = {
      {"ten days keep today and the nine before", 10, {0, 9, 10, 11}, {0, 9}},
      {"a day with files starts 31 more days", 10, {10, 40, 70, 71}, {}},
      {"31 empty days end the walk", 10, {9, 41}, {9, 41}},
      {"the 31st empty day is still looked at", 10, {40}, {}},
      {"zero days purge nothing", 0, {0, 10, 400}, {0, 10, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Folders kept in one row would count as days with files in the next and lengthen its walk.
    fs::remove_all(Path("HIST-OUT"));
    for (uint32_t back : c.filesBack) {
      fs::create_directories(dayFolder(back));
      // Two files per day, so a purge that stopped after the first would leave the folder standing
      // and fail the folder check below.
      std::ofstream(dayFolder(back) + "MSG00001.TXT") << "x";
      std::ofstream(dayFolder(back) + "MSG00002.TXT") << "y";
    }
    PurgeHistoryFolder(SharedString(), SharedString("HIST-OUT"), c.days);
    for (uint32_t back : c.filesBack) {
      SCOPED_TRACE(back);
      const bool kept = c.wantKept.count(back) != 0;
      EXPECT_EQ(fs::exists(dayFolder(back) + "MSG00001.TXT"), kept);
      EXPECT_EQ(fs::exists(dayFolder(back)), kept); // an emptied day folder goes too
    }
  }
}

} // namespace
} // namespace brask
