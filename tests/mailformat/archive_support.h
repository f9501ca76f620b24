// Test helpers for the archive listings: a test folder with an application context whose
// temporary folder is "tmp/" in it, one listing call gathered into a struct, the oracle programs
// (zip, unzip, bsdtar, lsar, python3-rarfile) run on files in the folder, and the committed RAR
// fixtures.
#pragma once

#include "config/app_context.h"
#include "mailformat/archive_listing.h"
#include "mailformat/rar_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "tests/foundation/run_command.h"
#include "wide_lines.h"

namespace brask {

// The result and the three lists of one listing; names as UTF-8.
struct Listing {
  int32_t result = -1;
  std::vector<std::string> names;
  std::vector<std::string> paths;
  std::vector<int32_t> flags;
};

// One row of a listing table: the archive, the mode and what the listing must give.
struct ListingCase {
  const char* label;
  const char* file;
  int32_t mode;
  int32_t wantResult;
  std::vector<std::string> wantNames;
  std::vector<int32_t> wantFlags;
  std::vector<bool> wantUnpacked; // per listed entry: a file was unpacked
};

enum class ArchiveKind { kZip, kRar };

inline Listing ListArchive(ArchiveKind kind, const SharedString& path, int32_t mode,
                           uint64_t* budget = nullptr, bool usePassword = false,
                           const char* password = "") {
  WideStringArray names;
  StringArray paths;
  IntArray flags;
  uint64_t unlimited = std::numeric_limits<uint64_t>::max();
  uint64_t& budgetRef = budget != nullptr ? *budget : unlimited;
  Listing out;
  const SharedString secret(password);
  out.result =
      kind == ArchiveKind::kZip
          ? ListZipArchive(path, mode, usePassword, secret, names, paths, flags, budgetRef)
          : ListRarArchive(path, mode, usePassword, secret, names, paths, flags, budgetRef);
  out.names = Utf8Lines(names);
  EXPECT_EQ(paths.Count(), names.Count());
  EXPECT_EQ(flags.Count(), names.Count());
  for (uint32_t i = 1; i <= paths.Count(); ++i) {
    out.paths.push_back(Str(*paths.At(i)));
    out.flags.push_back(*flags.At(i));
  }
  return out;
}

// Splits program output into lines (without their line ends).
inline std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The file names of an oracle's listing: folder lines ("…/" or named as a folder by the caller)
// dropped, each reduced to what follows its last '/'.
inline std::vector<std::string> OracleFileNames(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& folders = {}) {
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    if (line.empty() || line.back() == '/' ||
        std::find(folders.begin(), folders.end(), line) != folders.end()) {
      continue;
    }
    names.push_back(line.substr(line.rfind('/') + 1));
  }
  return names;
}

inline std::string Quote(const std::string& text) {
  return "'" + text + "'";
}

// Runs a shell command in a folder; its output. Fails the test on a nonzero status.
inline std::string ShellIn(const std::string& folder, const std::string& command) {
  int status = 0;
  std::string out = RunCommand("cd " + Quote(folder) + " && " + command, &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// The text of the file the zip archives are made from.
inline const std::string kZipSourceText = "Line one\r\nLine two\r\n";

// The zip archives of the tests, made once per test program in a folder of their own (removed
// when the program ends): by zip(1) "docs.zip" (the folder "docs/" and 'docs/a.txt'),
// "encrypted.zip" (zip -e), "bzip2.zip" (zip -Z bzip2), "nested.zip" (big.txt and the archive
// inner.ZIP), "encrypted_nested.zip" (inner.zip encrypted), and by make_zip_fixtures.py the
// crafted ones in "crafted/".
class ZipFixtures {
public:
  static std::string At(const std::string& name) { return Instance().folder_ + "/" + name; }

  ZipFixtures(const ZipFixtures&) = delete;
  ZipFixtures& operator=(const ZipFixtures&) = delete;

private:
  static const ZipFixtures& Instance() {
    static const ZipFixtures fixtures;
    return fixtures;
  }

  ZipFixtures() {
    char pattern[] = "/tmp/brask-zips-XXXXXX";
    folder_ = mkdtemp(pattern) != nullptr ? pattern : "/nonexistent";
    std::filesystem::create_directories(folder_ + "/src/docs");
    std::ofstream(folder_ + "/src/docs/a.txt", std::ios::binary) << kZipSourceText;
    std::string big;
    for (int i = 0; i < 2000; ++i) {
      big += "row " + std::to_string(i * 7919 % 1000) + "\n";
    }
    std::ofstream(folder_ + "/src/big.txt", std::ios::binary) << big;
    ShellIn(folder_, "cd src && zip -q -r ../docs.zip docs");
    ShellIn(folder_, "cd src && zip -q -e -P secret ../encrypted.zip docs/a.txt");
    ShellIn(folder_, "cd src && zip -q -Z bzip2 ../bzip2.zip big.txt");
    ShellIn(folder_,
            "cp docs.zip src/inner.ZIP && cd src && zip -q ../nested.zip big.txt inner.ZIP");
    ShellIn(folder_, "cp docs.zip src/inner.zip && cd src && zip -q -e -P secret "
                     "../encrypted_nested.zip inner.zip");
    ShellIn(folder_,
            "python3 " +
                Quote(std::string(BRASK_FIXTURES) + "/mailformat/archive/make_zip_fixtures.py") +
                " crafted");
  }

  ~ZipFixtures() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder_;
};

inline std::string RarFixturePath(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/mailformat/archive/" + name;
}

// A folder with a context whose temporary folder is "tmp/" in it; the RAR holder and its probe
// and the current folder are reset after each test.
class ArchiveTest : public TempFolderTest {
protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    TempFolderTest::SetUp();
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    AppContext* context = CreateAppContext();
    context->AddTempFolderCandidate(SPath("tmp/"));
    ASSERT_EQ(Str(context->GetTempFolder()), Path("tmp/"));
  }

  void TearDown() override {
    (void)RarLibrary::Stop();
    SetRarReaderProbe(nullptr);
    DeleteAppContext();
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored); // the context made the test folder current
    TempFolderTest::TearDown();
  }

  // The names of the files in the temporary folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path("tmp"))) {
      names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Checks that the listing's unpacked files are the only files in the temporary folder, then
  // deletes them.
  void ExpectOnlyUnpackedFiles(const Listing& got) const {
    std::vector<std::string> listed;
    for (const std::string& path : got.paths) {
      if (!path.empty()) {
        listed.push_back(path);
      }
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(TempFiles(), listed);
    for (const std::string& path : listed) {
      std::filesystem::remove(path);
    }
  }

  // Checks a listing against its table row (and the temporary folder as above).
  void ExpectListing(const Listing& got, const ListingCase& want) const {
    EXPECT_EQ(got.result, want.wantResult);
    EXPECT_EQ(got.names, want.wantNames);
    EXPECT_EQ(got.flags, want.wantFlags);
    std::vector<bool> unpacked;
    for (const std::string& path : got.paths) {
      unpacked.push_back(!path.empty());
    }
    EXPECT_EQ(unpacked, want.wantUnpacked);
    ExpectOnlyUnpackedFiles(got);
  }

  // Runs a shell command in the test folder; its output. Fails the test on a nonzero status.
  std::string Shell(const std::string& command) const { return ShellIn(dir_.string(), command); }

  std::filesystem::path saved_;
};

} // namespace brask
