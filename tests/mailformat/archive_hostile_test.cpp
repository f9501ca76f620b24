// Archives under stress: random byte mutations of every fixture (each listing ends with a code
// and leaves no file but the ones it lists), and zip and RAR listings in eight threads at once.
#include "mailformat/archive_listing.h"
#include "mailformat/rar_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive_support.h"

namespace brask {
namespace {

// Two tests list archive fixtures, each paired with the kind that selects its reader. The first
// damages copies of a fixture, lists each copy with a fresh budget, and checks the result code and
// the temporary folder before the next round. The second lists the intact fixtures in one thread
// as a reference, then compares the results and entry counts of eight threads that share that
// read-only list. Both need the set-up to have made the temporary folder and started the RAR
// holder.
struct ArchiveFile {
  ArchiveKind kind;
  std::string path;
};

// The zip fixtures and the committed RAR fixtures; the RAR holder started.
class HostileArchiveTest : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // ArchiveTest::TearDown stops the holder after each test, so it has to be started again here.
    // Any other result is a fatal failure, and the test body is then not run.
    ASSERT_EQ(RarLibrary::Start(), 1);
  }

  std::vector<ArchiveFile> Archives(bool withLarge) const {
    std::vector<ArchiveFile> files;
    for (const char* zip : {"docs.zip", "encrypted.zip", "bzip2.zip", "nested.zip",
                            "encrypted_nested.zip", "crafted/large.zip", "crafted/names.zip"}) {
      files.push_back({ArchiveKind::kZip, ZipFixtures::At(zip)});
    }
    if (withLarge) {
      files.push_back({ArchiveKind::kZip, ZipFixtures::At("crafted/understated.zip")});
    }
    for (const char* version : {"rar4_", "rar5_"}) {
      for (const char* name : {"files", "encrypted", "split_after", "split_before", "large",
                               "locked", "names", "solid"}) {
        // Two versions times eight names give 16 paths, such as "rar4_files.rar". They follow the
        // zip files, so the last entry is a RAR file, which the IsRarArchive call in the thread
        // test relies on.
        files.push_back({ArchiveKind::kRar, RarFixturePath(std::string(version) + name + ".rar")});
      }
    }
    return files;
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

TEST_F(HostileArchiveTest, MutatedArchivesEndWithACodeAndLeaveNoStrayFile) {
  const std::set<int32_t> zipCodes = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::set<int32_t> rarCodes = {0, 1, 2, 3, 4, 7};
  std::mt19937 random(56);
  for (const ArchiveFile& file : Archives(true)) {
    const std::string original = ReadAll(file.path);
    // An empty file would also make the modulo by mutant.size() below a division by zero.
    ASSERT_FALSE(original.empty()) << file.path;
    for (int round = 0; round < 150; ++round) {
      std::string mutant = original;
      // Rounds 9, 19 and so on up to 149 cut the file to a length from 0 to one below its size;
      // the others overwrite one to four bytes.
      if (round % 10 == 9) {
        mutant.resize(random() % mutant.size());
      } else {
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
          mutant[random() % mutant.size()] = static_cast<char>(random());
        }
      }
      Put("mutant", mutant);
      SCOPED_TRACE(file.path + " round " + std::to_string(round));
      // ListArchive passes this on by reference, so a budget kept across rounds could carry over
      // what earlier mutants used.
      uint64_t budget = 1024 * 1024;
      const Listing got = ListArchive(file.kind, SPath("mutant"), kArchiveExtractAll, &budget);
      const std::set<int32_t>& codes = file.kind == ArchiveKind::kZip ? zipCodes : rarCodes;
      EXPECT_EQ(codes.count(got.result), 1U) << got.result;
      ExpectOnlyUnpackedFiles(got);
      ASSERT_FALSE(HasFailure());
    }
  }
}

class ArchiveListingConcurrency : public HostileArchiveTest {};

TEST_F(ArchiveListingConcurrency, ZipAndRarListingsInEightThreads) {
  const std::vector<ArchiveFile> files = Archives(false);
  // What one thread alone lists.
  std::vector<Listing> reference;
  for (const ArchiveFile& file : files) {
    reference.push_back(
        ListArchive(file.kind, SharedString(file.path.c_str()), kArchiveExtractAll));
    ExpectOnlyUnpackedFiles(reference.back());
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The loop variable t changes while the threads run, so it is copied; the rest is shared by
    // reference and outlives the joins.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (size_t i = 0; i < files.size(); ++i) {
          // Each thread starts at another file: with 23 files, thread 3 goes from 3 to 22 and then
          // takes 0 to 2.
          const size_t k = (i + static_cast<size_t>(t)) % files.size();
          WideStringArray names;
          StringArray paths;
          IntArray flags;
          uint64_t budget = 1024 * 1024;
          const ArchiveFile& file = files[k];
          const SharedString path(file.path.c_str());
          const int32_t result = file.kind == ArchiveKind::kZip
                                     ? ListZipArchive(path, kArchiveExtractAll, false,
                                                      SharedString(), names, paths, flags, budget)
                                     : ListRarArchive(path, kArchiveExtractAll, false,
                                                      SharedString(), names, paths, flags, budget);
          if (result != reference[k].result || names.Count() != reference[k].names.size()) {
            ++mismatches;
          }
          // The lists count from 1. Each thread deletes just the files it was given, so the folder
          // must be empty after the joins.
          for (uint32_t p = 1; p <= paths.Count(); ++p) {
            if (!paths.At(p)->IsEmpty()) {
              std::error_code ignored;
              std::filesystem::remove(paths.At(p)->Data(), ignored);
            }
          }
          if (k == 0 && IsRarArchive(SharedString(files.back().path.c_str())) != 1) {
            ++mismatches;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_TRUE(TempFiles().empty());
}

} // namespace
} // namespace brask
