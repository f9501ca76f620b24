// The five shared data files: each layout edited in place and compared byte for byte with a
// golden file (a live record rewritten with its reserved area blanked, a deleted record reused),
// a new DATACONF.DAT gaining its first record, the fields read back trimmed, and a file held by
// another process making the open fail.
#include "config/block_entry_table.h"
#include "config/data_files.h"
#include "foundation/lock_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/foundation/flock_holder.h"
#include "tests/foundation/std_strings.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"
#include "tests/foundation/umask_override.h"

namespace brask {
namespace {

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(BRASK_FIXTURES) + "/config/data_files/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class DataFilesTest : public TempHomeTest {
protected:
  // Opens the file of its class on the fixture's ".in" bytes, rewrites record 1 with edit (the
  // record is written back with the next move), appends a record reusing the deleted record 2,
  // fills it with fill, closes, and returns the bytes on disk.
  template <typename File>
  std::string EditAndReuse(const std::function<void(File&)>& edit,
                           const std::function<void(File&)>& fill) {
    Put(File::kFileName, Golden(std::string(File::kFileName, 8) + ".in"));
    std::unique_ptr<File> file;
    EXPECT_TRUE(OpenDataFile(file));
    if (file == nullptr) {
      return {};
    }
    EXPECT_EQ(file->RecordCount(), 2u);
    EXPECT_EQ(file->CurrentRecord(), 1u);
    EXPECT_FALSE(file->IsDeleted());
    edit(*file);
    EXPECT_TRUE(file->GoTo(2));
    EXPECT_TRUE(file->IsDeleted());
    EXPECT_TRUE(file->AppendRecord(true));
    EXPECT_EQ(file->CurrentRecord(), 2u); // the deleted record, not a third one
    fill(*file);
    EXPECT_TRUE(file->Close());
    file.reset();
    return ReadFile(File::kFileName);
  }
};

// The data files and their lock file, as the server or the administration program creates them,
// are the owner's to write and the operators' to read, whatever the umask; an existing file keeps
// the mode the operator gave it.
TEST_F(DataFilesTest, NewDataFilesGetTheDataMode) {
  for (const mode_t umask : {mode_t{0}, mode_t{022}}) {
    SCOPED_TRACE(umask);
    std::filesystem::remove(Path(UserDataFile::kFileName));
    std::filesystem::remove(Path(ConfDataFile::kFileName));
    Put(AliasDataFile::kFileName, "");
    ASSERT_EQ(chmod(Path(AliasDataFile::kFileName).c_str(), 0660), 0);
    const UmaskOverride mask(umask);
    LockFile lock;
    lock.SetName(kDataLockFileName);
    ASSERT_TRUE(lock.Acquire(1));
    EXPECT_EQ(ModeBitsOf(Path(kDataLockFileName)), 0640);
    std::unique_ptr<UserDataFile> users;
    std::unique_ptr<ConfDataFile> conf;
    std::unique_ptr<AliasDataFile> aliases;
    ASSERT_TRUE(OpenDataFile(users));
    ASSERT_TRUE(OpenDataFile(conf));
    ASSERT_TRUE(OpenDataFile(aliases));
    EXPECT_TRUE(conf->Close());
    EXPECT_EQ(ModeBitsOf(Path(UserDataFile::kFileName)), 0640);
    EXPECT_EQ(ModeBitsOf(Path(ConfDataFile::kFileName)), 0640);
    EXPECT_EQ(ModeBitsOf(Path(AliasDataFile::kFileName)), 0660);
    EXPECT_TRUE(lock.Release());
  }
}

TEST_F(DataFilesTest, BlockFile) {
  const std::string got = EditAndReuse<BlockDataFile>(
      [](BlockDataFile& f) {
        EXPECT_EQ(f.Type(), kBlockRuleAddress);
        EXPECT_EQ(Str(f.Value()), "old@spam.example");
        f.SetEntry(kBlockRuleHost, SharedString("mx.spam.example"), 0);
      },
      [](BlockDataFile& f) { f.SetEntry(kBlockRuleNetwork, SharedString("192.0.2.0/24"), 0); });
  EXPECT_EQ(got, Golden("DataBloc.ref"));
}

TEST_F(DataFilesTest, AliasFile) {
  const std::string got = EditAndReuse<AliasDataFile>(
      [](AliasDataFile& f) {
        EXPECT_EQ(Str(f.Source()), "old@x.org");
        EXPECT_EQ(Str(f.Target()), "older@x.org");
        EXPECT_FALSE(f.Keep());
        f.SetAlias(SharedString("a@x.org"), SharedString("b@x.org"), true);
      },
      [](AliasDataFile& f) {
        EXPECT_FALSE(f.Keep()); // the reused record starts blank, its old keep mark gone
        f.SetAlias(SharedString("c@x.org"), SharedString("d@x.org"), false);
      });
  EXPECT_EQ(got, Golden("DataAlia.ref"));
}

TEST_F(DataFilesTest, UserFile) {
  const std::string got = EditAndReuse<UserDataFile>(
      [](UserDataFile& f) {
        EXPECT_EQ(Str(f.Address()), "old@x.org");
        EXPECT_EQ(Str(f.Name()), "Old Name");
        f.SetUser(SharedString("u@x.org"), SharedString("Ursula"));
      },
      [](UserDataFile& f) {
        f.SetUser(SharedString("v@x.org"), SharedString("A name longer than thirty characters"));
      });
  EXPECT_EQ(got, Golden("DataUser.ref"));
}

TEST_F(DataFilesTest, DummyFile) {
  const std::string got = EditAndReuse<DummyDataFile>(
      [](DummyDataFile& f) { EXPECT_TRUE(f.WriteCurrent()); }, [](DummyDataFile&) {});
  EXPECT_EQ(got, Golden("DataDumm.ref"));
}

TEST_F(DataFilesTest, ConfFileKeepsItsOtherFields) {
  const std::string got = EditAndReuse<ConfDataFile>(
      [](ConfDataFile& f) {
        EXPECT_TRUE(f.StoreVersionText());
        EXPECT_FALSE(f.StoreVersionText()); // now equal: nothing to change
      },
      [](ConfDataFile&) {});
  EXPECT_EQ(got, Golden("DATACONF.ref"));
}

TEST_F(DataFilesTest, EmptyConfFileGainsItsFirstRecord) {
  struct Case {
    const char* label;
    bool storeVersion; // the server's start-up; the administration program only opens and closes
    const char* wantRef;
  };

  const Case cases[] = {
      {"opened and closed", false, "DATACONF-new.ref"},
      {"server start-up", true, "DATACONF-started.ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put(ConfDataFile::kFileName, "");
    std::unique_ptr<ConfDataFile> file;
    ASSERT_TRUE(OpenDataFile(file));
    EXPECT_EQ(file->RecordCount(), 1u);
    EXPECT_EQ(file->CurrentRecord(), 1u);
    if (c.storeVersion) {
      EXPECT_TRUE(file->StoreVersionText());
    }
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(ReadFile(ConfDataFile::kFileName), Golden(c.wantRef));
  }
}

TEST_F(DataFilesTest, MissingFileIsCreatedEmpty) {
  std::unique_ptr<UserDataFile> file;
  ASSERT_TRUE(OpenDataFile(file));
  EXPECT_EQ(file->RecordCount(), 0u);
  EXPECT_TRUE(file->IsBeyondEnd());
  file.reset();
  EXPECT_EQ(ReadFile(UserDataFile::kFileName), "");
}

TEST_F(DataFilesTest, FileHeldByAnotherProcessFailsToOpen) {
  Put(BlockDataFile::kFileName, Golden("DataBloc.in"));
  std::unique_ptr<BlockDataFile> file = std::make_unique<BlockDataFile>(); // replaced by the open
  {
    FlockHolder holder(Path(BlockDataFile::kFileName), Path("holder.pid"));
    EXPECT_FALSE(OpenDataFile(file));
    EXPECT_EQ(file, nullptr);
  }
  // Once the other process has let go, the file opens and is unchanged.
  ASSERT_TRUE(Eventually([&file] { return OpenDataFile(file); }));
  file.reset();
  EXPECT_EQ(ReadFile(BlockDataFile::kFileName), Golden("DataBloc.in"));
}

} // namespace
} // namespace brask
