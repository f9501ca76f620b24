// RAR listing and the RAR holder, over the stored RAR 4 and RAR 5 archives that
// make_rar_fixtures.py writes (committed beside it), with bsdtar(1), lsar(1) and python3-rarfile
// as oracles for the names.
#include "mailformat/archive_listing.h"
#include "mailformat/rar_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_support.h"

namespace brask {
namespace {

const char* const kRarFixtures[] = {
    "rar4_files.rar",        "rar4_encrypted.rar", "rar4_split_after.rar",
    "rar4_split_before.rar", "rar4_large.rar",     "rar4_locked.rar",
    "rar5_files.rar",        "rar5_encrypted.rar", "rar5_split_after.rar",
    "rar5_split_before.rar", "rar5_large.rar",     "rar5_locked.rar",
    "rar4_names.rar",        "rar5_names.rar",     "rar4_solid.rar",
    "rar5_solid.rar",
};

class RarListingTest : public ArchiveTest {
protected:
  Listing List(const std::string& fixture, int32_t mode, uint64_t* budget = nullptr) {
    return ListArchive(ArchiveKind::kRar, SharedString(RarFixturePath(fixture).c_str()), mode,
                       budget);
  }

  // The bytes of an unpacked file.
  std::string Unpacked(const std::string& path) const {
    return ReadFile(std::filesystem::path(path).lexically_relative(dir_));
  }
};

TEST_F(RarListingTest, GeneratorWritesTheCommittedFixtures) {
  Shell("python3 " + Quote(RarFixturePath("make_rar_fixtures.py")) + " fresh");
  for (const char* name : kRarFixtures) {
    SCOPED_TRACE(name);
    std::ifstream committed(RarFixturePath(name), std::ios::binary);
    std::stringstream bytes;
    bytes << committed.rdbuf();
    EXPECT_EQ(ReadFile(std::string("fresh/") + name), bytes.str());
  }
}

TEST_F(RarListingTest, ModesFlagsAndResults) {
  ASSERT_EQ(RarLibrary::Start(), 1);

  const std::vector<ListingCase> cases = {
      {"folder skipped, all unpacked",
       "files",
       kArchiveExtractAll,
       kRarListOk,
       {"readme.md", "hello.txt", "Inner.RAR"},
       {0, 0, 0},
       {true, true, true}},
      {"nested archives only",
       "files",
       kArchiveExtractNested,
       kRarListOk,
       {"readme.md", "hello.txt", "Inner.RAR"},
       {0, 0, 0},
       {false, false, true}},
      {"nothing",
       "files",
       kArchiveExtractNone,
       kRarListOk,
       {"readme.md", "hello.txt", "Inner.RAR"},
       {0, 0, 0},
       {false, false, false}},
      {"encrypted entry listed, never unpacked",
       "encrypted",
       kArchiveExtractAll,
       kRarListOk,
       {"secret.txt", "plain.txt"},
       {kArchiveEntryEncrypted, 0},
       {false, true}},
      {"first entry goes on in the next volume",
       "split_after",
       kArchiveExtractAll,
       kRarEndsInNextVolume,
       {"movie.bin"},
       {kArchiveEntryVolumePart},
       {false}},
      {"first entry comes from the previous volume",
       "split_before",
       kArchiveExtractAll,
       kRarListOk,
       {"movie.bin", "after.txt"},
       {kArchiveEntryVolumePart, 0},
       {false, true}},
      {"entry above 1 GiB ends the listing",
       "large",
       kArchiveExtractAll,
       kRarEntryTooLarge,
       {"small.txt"},
       {0},
       {true}},
      {"entry above 1 GiB skipped",
       "large",
       kArchiveExtractNone,
       kRarListOk,
       {"small.txt", "huge.bin", "late.txt"},
       {0, 0, 0},
       {false, false, false}},
      {"encrypted headers", "locked", kArchiveExtractAll, kRarOpenFailed, {}, {}, {}},
  };
  for (const char* version : {"rar4_", "rar5_"}) {
    for (const ListingCase& c : cases) {
      const std::string file = std::string(version) + c.file + ".rar";
      SCOPED_TRACE(std::string(c.label) + " in " + file);
      ExpectListing(List(file, c.mode), c);
    }
  }
}

TEST_F(RarListingTest, UnpackedBytesAndNestedArchive) {
  ASSERT_EQ(RarLibrary::Start(), 1);
  for (const char* file : {"rar4_files.rar", "rar5_files.rar"}) {
    SCOPED_TRACE(file);
    const Listing got = List(file, kArchiveExtractAll);
    ASSERT_EQ(got.paths.size(), 3U);
    EXPECT_EQ(Unpacked(got.paths[0]), "# Read me\n\nA small file inside a folder.\n");
    EXPECT_EQ(Unpacked(got.paths[1]), "Hello, world\r\n");
    // The unpacked inner archive is listed in its turn.
    const Listing inner =
        ListArchive(ArchiveKind::kRar, SharedString(got.paths[2].c_str()), kArchiveExtractAll);
    EXPECT_EQ(inner.result, kRarListOk);
    EXPECT_EQ(inner.names, std::vector<std::string>{"inner.txt"});
    ASSERT_EQ(inner.paths.size(), 1U);
    EXPECT_EQ(Unpacked(inner.paths[0]), "inner file\r\n");
  }
}

TEST_F(RarListingTest, SolidArchivesPayForSkippedEntries) {
  ASSERT_EQ(RarLibrary::Start(), 1);
  // a.txt (14 bytes), big.bin declaring 0x30000000 bytes, c.txt. Getting past an entry of a
  // solid archive means unpacking it: skips take their size from the budget, and an entry the
  // budget cannot cover leaves the reader behind; the rest is listed from the headers. (The
  // RAR 4 reader of libarchive gives up at the second entry of a solid archive by itself.)
  constexpr uint64_t kBudget = 1024 * 1024;
  const std::vector<std::string> names = {"a.txt", "big.bin", "c.txt"};
  for (const char* file : {"rar4_solid.rar", "rar5_solid.rar"}) {
    SCOPED_TRACE(file);
    uint64_t budget = kBudget;
    const Listing skipped = List(file, kArchiveExtractNested, &budget);
    EXPECT_EQ(skipped.result, kRarListOk);
    EXPECT_EQ(skipped.names, names);
    EXPECT_EQ(skipped.paths, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(budget, kBudget - 14);
    budget = kBudget;
    const Listing unpacked = List(file, kArchiveExtractAll, &budget);
    EXPECT_EQ(unpacked.result, kRarListOk);
    EXPECT_EQ(unpacked.names, names);
    ASSERT_EQ(unpacked.paths.size(), 3U);
    EXPECT_EQ(Unpacked(unpacked.paths[0]), "Hello, world\r\n");
    EXPECT_EQ(unpacked.paths[1], "");
    EXPECT_EQ(unpacked.paths[2], "");
    ExpectOnlyUnpackedFiles(unpacked);
  }
}

TEST_F(RarListingTest, NamesFromEachHeaderForm) {
  ASSERT_EQ(RarLibrary::Start(), 1);
  // RAR 4: a name in the OEM code page (0x82 is e acute in CP850) and one in the Unicode form;
  // RAR 5: UTF-8. libarchive would convert the RAR 4 names through the locale ("C" here).
  EXPECT_EQ(List("rar4_names.rar", kArchiveExtractNone).names,
            (std::vector<std::string>{"caf\u00e9.txt", "\u00fcber-\u20ac.txt"}));
  EXPECT_EQ(List("rar5_names.rar", kArchiveExtractNone).names,
            std::vector<std::string>{"\u00fcber-\u20ac.txt"});
}

TEST_F(RarListingTest, BudgetListsWhatDoesNotFit) {
  ASSERT_EQ(RarLibrary::Start(), 1);
  uint64_t budget = 20; // hello.txt (14 bytes) fits, readme.md (41) and Inner.RAR do not
  const Listing got = List("rar4_files.rar", kArchiveExtractAll, &budget);
  EXPECT_EQ(got.result, kRarListOk);
  EXPECT_EQ(got.names, (std::vector<std::string>{"readme.md", "hello.txt", "Inner.RAR"}));
  ASSERT_EQ(got.paths.size(), 3U);
  EXPECT_TRUE(got.paths[0].empty());
  EXPECT_EQ(Unpacked(got.paths[1]), "Hello, world\r\n");
  EXPECT_TRUE(got.paths[2].empty());
  EXPECT_EQ(budget, 6U);
}

TEST_F(RarListingTest, NamesEqualTheOracles) {
  ASSERT_EQ(RarLibrary::Start(), 1);

  // Each oracle reads a copy: lsar under a name without digits (it takes names ending in digits
  // for volumes of one set), rarfile under a volume name (it builds the next volume's name from
  // it). Which oracle reads which volume differs: rarfile wants the first volume, lsar the next
  // one, and bsdtar passes over a RAR 5 entry continued from before.
  struct Case {
    const char* file;
    bool lsar;
    bool bsdtar;
    bool rarfile;
  };

  const Case cases[] = {
      {"rar4_files.rar", true, true, true},          {"rar5_files.rar", true, true, true},
      {"rar4_encrypted.rar", true, true, true},      {"rar5_encrypted.rar", true, true, true},
      {"rar4_large.rar", true, true, true},          {"rar5_large.rar", true, true, true},
      {"rar4_split_after.rar", true, true, true},    {"rar5_split_after.rar", false, true, true},
      {"rar5_names.rar", true, true, true},          {"rar4_solid.rar", true, false, true},
      {"rar5_solid.rar", true, true, true},          {"rar4_split_before.rar", true, true, false},
      {"rar5_split_before.rar", true, false, false},
  };
  const std::string rarfile =
      "/usr/bin/python3 -c 'import rarfile,sys; [print(i.filename) for i in "
      "rarfile.RarFile(sys.argv[1]).infolist()]' copy/vol1.rar";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = Quote(RarFixturePath(c.file));
    Shell("rm -rf copy && mkdir copy && cp " + source + " copy/x.rar && cp " + source +
          " copy/vol1.rar");
    const std::vector<std::string> want = List(c.file, kArchiveExtractNone).names;
    if (c.lsar) {
      std::vector<std::string> lines = OutputLines(Shell("lsar copy/x.rar"));
      lines.erase(lines.begin()); // the archive's own line
      EXPECT_EQ(OracleFileNames(lines), want) << "lsar";
    }
    if (c.bsdtar) {
      EXPECT_EQ(OracleFileNames(OutputLines(Shell("bsdtar -tf copy/x.rar")), {"docs"}), want)
          << "bsdtar";
    }
    if (c.rarfile) {
      EXPECT_EQ(OracleFileNames(OutputLines(Shell(rarfile)), {"docs"}), want) << "rarfile";
    }
  }
}

TEST_F(RarListingTest, HolderFollowsTheSetting) {
  const SharedString rar(RarFixturePath("rar4_files.rar").c_str());
  Put("fake.rar", "Rar!\x1a\x07 but nothing after it");
  const SharedString fake = SPath("fake.rar");

  // "UseUnRARDLL" off: never started; the signature alone counts, nothing is listed.
  EXPECT_EQ(IsRarArchive(rar), 5);
  EXPECT_EQ(IsRarArchive(fake), 5);
  Listing off = ListArchive(ArchiveKind::kRar, rar, kArchiveExtractAll);
  EXPECT_EQ(off.result, kRarNotAvailable);
  EXPECT_TRUE(off.names.empty());

  // On with the reader missing: the holder stays without it.
  SetRarReaderProbe([] { return false; });
  EXPECT_EQ(RarLibrary::Start(), 0);
  EXPECT_EQ(IsRarArchive(rar), 0);
  Listing missing = ListArchive(ArchiveKind::kRar, rar, kArchiveExtractAll);
  EXPECT_EQ(missing.result, kRarNotAvailable);
  EXPECT_TRUE(missing.names.empty());
  EXPECT_EQ(RarLibrary::Start(), 1); // a holder exists already
  EXPECT_EQ(RarLibrary::Stop(), 1);
  EXPECT_EQ(RarLibrary::Stop(), 1);

  // On: archives must open.
  SetRarReaderProbe(nullptr);
  EXPECT_EQ(RarLibrary::Start(), 1);
  EXPECT_EQ(IsRarArchive(rar), 1);
  EXPECT_EQ(IsRarArchive(SharedString(RarFixturePath("rar5_files.rar").c_str())), 1);
  EXPECT_EQ(IsRarArchive(SharedString(RarFixturePath("rar5_locked.rar").c_str())), 1);
  EXPECT_EQ(IsRarArchive(fake), 0);
  EXPECT_EQ(IsRarArchive(SPath("missing.rar")), 0);
}

// Archives whose first header is broken are no archives, and reading them stays clean under
// UBSan. The first row is the fuzz reproducer: a 13-byte RAR 5 archive whose first header
// declares size 0, which once made a pointer into an empty header buffer.
TEST_F(RarListingTest, BrokenFirstHeaderIsNoArchive) {
  ASSERT_EQ(RarLibrary::Start(), 1);
  const std::string rar5("Rar!\x1a\x07\x01\x00", 8);
  const std::string rar4("Rar!\x1a\x07\x00", 7);

  struct Case {
    const char* label;
    std::string bytes;
  };

  const Case cases[] = {
      {"RAR 5, header size 0", rar5 + std::string("\x12\x34\x56\x78\x00", 5)},
      {"RAR 5, CRC only", rar5 + std::string("\x12\x34\x56\x78", 4)},
      {"RAR 5, size past the file", rar5 + std::string("\x00\x00\x00\x00\x7f\x01", 6)},
      {"RAR 5, size without its last byte", rar5 + std::string("\x00\x00\x00\x00\xff", 5)},
      {"RAR 5, signature alone", rar5},
      {"RAR 4, header cut short", rar4 + std::string("\x00\x00\x73", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("broken.rar", c.bytes);
    EXPECT_EQ(IsRarArchive(SPath("broken.rar")), 0);
    const Listing listing = ListArchive(ArchiveKind::kRar, SPath("broken.rar"), kArchiveExtractAll);
    EXPECT_EQ(listing.result, kRarOpenFailed);
    EXPECT_TRUE(listing.names.empty());
  }
}

} // namespace
} // namespace brask
