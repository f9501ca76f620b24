// Zip listing: archives made by zip(1) in the test and crafted ones (make_zip_fixtures.py), with
// unzip(1) and bsdtar(1) as oracles for names, order and unpacked bytes.
#include "mailformat/archive_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_support.h"

namespace brask {
namespace {

// Lists zip fixtures through ListArchive and checks names, flags, result code and unpacked files,
// partly against tables and partly against what unzip and bsdtar report for the same archive. The
// extraction mode decides which entries are unpacked, and an entry that is listed without being
// unpacked has an empty path. Unpacked files lie below the test's own folder, so the tests read
// them back by relative path and count what is left there. The remaining tests cover passwords,
// name decoding, the byte budget and the quick probe for zip files.
constexpr uint64_t kMiB = 1024 * 1024;

class ZipListingTest : public ArchiveTest {
protected:
  // By default no budget is passed and no password is used. The flag is separate from the password
  // text, so an empty password can still be passed as one in use.
  Listing List(const std::string& name, int32_t mode, uint64_t* budget = nullptr,
               bool usePassword = false, const char* password = "") {
    return ListArchive(ArchiveKind::kZip, SharedString(ZipFixtures::At(name).c_str()), mode, budget,
                       usePassword, password);
  }

  // Runs an oracle on a zip fixture; its output lines.
  static std::vector<std::string> Oracle(const std::string& command, const std::string& name) {
    // The tool runs inside the fixture folder, so the same relative name serves both List and the
    // oracle.
    return OutputLines(ShellIn(ZipFixtures::At(""), command + " " + Quote(name)));
  }
};

TEST_F(ZipListingTest, ModesFlagsAndResults) {
  // The last three lists of a row run in parallel: names, flags, and whether the entry was
  // unpacked. A result other than kZipListOk does not mean an empty listing: large.zip still gives
  // both names and unpacks small.txt, whereas an archive that cannot be opened gives no names.
  // Encrypted and unsupported entries are the reverse, flagged under a result of kZipListOk.
  const std::vector<ListingCase> cases = {
      {"folder, nested only",
       "docs.zip",
       kArchiveExtractNested,
       kZipListOk,
       {"a.txt"},
       {0},
       {false}},
      {"folder, all", "docs.zip", kArchiveExtractAll, kZipListOk, {"a.txt"}, {0}, {true}},
      {"encrypted, never without a password",
       "encrypted.zip",
       kArchiveExtractAll,
       kZipListOk,
       {"a.txt"},
       {kArchiveEntryEncrypted},
       {false}},
      {"bzip2 method",
       "bzip2.zip",
       kArchiveExtractAll,
       kZipListOk,
       {"big.txt"},
       {kArchiveEntryMethodUnsupported},
       {false}},
      {"bzip2 not unpacked: no flag",
       "bzip2.zip",
       kArchiveExtractNone,
       kZipListOk,
       {"big.txt"},
       {0},
       {false}},
      {"nested archive only",
       "nested.zip",
       kArchiveExtractNested,
       kZipListOk,
       {"big.txt", "inner.ZIP"},
       {0, 0},
       {false, true}},
      {"encrypted nested archive",
       "encrypted_nested.zip",
       kArchiveExtractNested,
       kZipListOk,
       {"inner.zip"},
       {kArchiveEntryEncrypted},
       {false}},
      {"nothing",
       "nested.zip",
       kArchiveExtractNone,
       kZipListOk,
       {"big.txt", "inner.ZIP"},
       {0, 0},
       {false, false}},
      {"above 1 GiB",
       "crafted/large.zip",
       kArchiveExtractAll,
       kZipEntryTooLarge,
       {"small.txt", "huge.bin"},
       {0, 0},
       {true, false}},
      {"understated size",
       "crafted/understated.zip",
       kArchiveExtractAll,
       kZipReadFailed,
       {"bomb.bin"},
       {0},
       {false}},
      {"directory past the end",
       "crafted/past_end.zip",
       kArchiveExtractAll,
       kZipOpenFailed,
       {},
       {},
       {}},
      {"truncated", "crafted/truncated.zip", kArchiveExtractAll, kZipOpenFailed, {}, {}, {}},
      {"not a file", "missing.zip", kArchiveExtractAll, kZipOpenFailed, {}, {}, {}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectListing(List(c.file, c.mode), c);
  }
}

TEST_F(ZipListingTest, NamesAndOrderEqualTheOracles) {
  for (const char* file : {"docs.zip", "encrypted.zip", "bzip2.zip", "nested.zip",
                           "crafted/many.zip", "crafted/large.zip"}) {
    SCOPED_TRACE(file);
    // Names need no unpacking, so encrypted and bzip2 archives can be compared here as well.
    // Comparing whole vectors checks the order along with the names.
    const Listing got = List(file, kArchiveExtractNone);
    EXPECT_EQ(got.names, OracleFileNames(Oracle("unzip -Z1", file)));
    EXPECT_EQ(got.names, OracleFileNames(Oracle("bsdtar -tf", file)));
  }
}

TEST_F(ZipListingTest, UnpackedBytesEqualUnzip) {
  for (const char* file : {"docs.zip", "nested.zip", "crafted/large.zip"}) {
    SCOPED_TRACE(file);
    const Listing got = List(file, kArchiveExtractAll);
    const std::vector<std::string> entries = OracleFileNames(Oracle("unzip -Z1", file));
    // Keeps the complete entry paths, which unzip -p needs to pick one entry; the filtered list
    // above serves only for the count at the end.
    const std::vector<std::string> full = Oracle("unzip -Z1", file);
    // Index into the listing, which has no rows for folders. For the oracle lines "d/" and
    // "d/a.txt" it stays 0 on the first and pairs the second with paths[0].
    size_t listed = 0;
    for (const std::string& entry : full) {
      if (entry.back() == '/') {
        continue;
      }
      ASSERT_LT(listed, got.paths.size());
      // An entry over the size limit, such as huge.bin in large.zip, is listed with an empty path
      // and has no bytes to compare. It still counts below, or every later entry would be paired
      // with the wrong path.
      if (!got.paths[listed].empty()) {
        EXPECT_EQ(ReadFile(std::filesystem::path(got.paths[listed]).lexically_relative(dir_)),
                  ShellIn(ZipFixtures::At(""), "unzip -p " + Quote(file) + " " + Quote(entry)))
            << entry;
      }
      ++listed;
    }
    EXPECT_EQ(listed, entries.size());
  }
}

TEST_F(ZipListingTest, PasswordNeverYieldsEncryptedBytes) {
  // minizip as Debian builds it has no decryption and refuses a password: the entry is then not
  // unpacked at all (an open failure), never handed out as encrypted bytes.
  for (const char* password : {"wrong", "secret"}) {
    SCOPED_TRACE(password);
    const Listing got = List("encrypted.zip", kArchiveExtractAll, nullptr, true, password);
    ASSERT_EQ(got.paths.size(), 1U);
    EXPECT_EQ(got.flags, std::vector<int32_t>{kArchiveEntryEncrypted});
    // Either outcome is accepted, depending on whether the library can decrypt. Without a file,
    // the result must report a failure and no temporary file may remain.
    if (got.paths[0].empty()) {
      EXPECT_NE(got.result, kZipListOk);
      EXPECT_TRUE(TempFiles().empty());
    } else {
      // Reached only when a file was produced, so a wrong password that yields one fails here.
      EXPECT_STREQ(password, "secret");
      EXPECT_EQ(ReadFile(std::filesystem::path(got.paths[0]).lexically_relative(dir_)),
                kZipSourceText);
    }
  }
}

TEST_F(ZipListingTest, NamesByGeneralPurposeBit11) {
  const Listing got = List("crafted/names.zip", kArchiveExtractNone);
  ASSERT_EQ(got.names.size(), 3U);
  EXPECT_EQ(got.names[0], "\u00fcber-\u20ac.txt"); // UTF-8, folder dropped
  EXPECT_EQ(got.names[1], "caf\u00e9.txt");        // byte 0xE9 of Windows-1252
  EXPECT_EQ(got.names[2], std::string(4095, 'n')); // cut at the 4096-byte buffer
}

TEST_F(ZipListingTest, BudgetUnpacksWhatFitsAndListsTheRest) {
  // ListArchive counts this down in place. The first 100 of the 300 entries, indexes 0 to 99, use
  // up all 100 * 1048576 = 104857600 bytes; the others keep their names but get empty paths, and
  // the result becomes kZipEntryTooLarge.
  uint64_t budget = 100 * kMiB;
  const Listing got = List("crafted/many.zip", kArchiveExtractAll, &budget);
  ASSERT_EQ(got.names.size(), 300U);
  for (size_t i = 0; i < got.paths.size(); ++i) {
    EXPECT_EQ(got.paths[i].empty(), i >= 100) << i;
  }
  EXPECT_EQ(got.result, kZipEntryTooLarge);
  EXPECT_EQ(budget, 0U);
  // Entries refused for the budget must not leave partial files behind.
  EXPECT_EQ(TempFiles().size(), 100U);
}

TEST_F(ZipListingTest, ProbeOpensZipArchivesOnly) {
  // The text starts with the same two letters as a zip signature, so a probe that looked no
  // further would accept it.
  Put("plain.txt", "PK but not a zip");
  EXPECT_EQ(IsZipArchive(SharedString(ZipFixtures::At("docs.zip").c_str())), 1);
  EXPECT_EQ(IsZipArchive(SharedString(ZipFixtures::At("crafted/truncated.zip").c_str())), 0);
  EXPECT_EQ(IsZipArchive(SPath("plain.txt")), 0);
  EXPECT_EQ(IsZipArchive(SPath("missing.zip")), 0);
}

} // namespace
} // namespace brask
