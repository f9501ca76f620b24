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

inline std::string RarFixturePath(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/mailformat/archive/" + name;
}

// A folder with a context whose temporary folder is "tmp/" in it; the RAR holder and its probe
// are reset after each test.
class ArchiveTest : public TempFolderTest {
protected:
  void SetUp() override {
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
  std::string Shell(const std::string& command) const {
    int status = 0;
    std::string out = RunCommand("cd " + Quote(dir_.string()) + " && " + command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
  }

  // Writes the file name (folders made) in the test folder.
  void PutFile(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((dir_ / name).parent_path());
    Put(name, bytes);
  }
};

} // namespace brask
