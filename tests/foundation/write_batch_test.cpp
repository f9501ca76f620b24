// A batch of durable writes (DurableWriteBatch) syncs its own files, never a whole file system:
// with the calls that sync a whole file system refused, a batch still commits; with the syncs of
// single files refused, none of its targets changes; killed at each of its steps, each target
// holds its old content or its new one, whole.
#include "foundation/crash_point.h"
#include "foundation/durable_file_writer.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the seccomp filter of these tests knows x86-64 and AArch64 only"
#endif

// Makes every later call of the given system calls in this process fail with EPERM. Returns
// false when the filter cannot be installed.
bool RefuseSystemCalls(const std::vector<long>& calls) {
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const long call : calls) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

class WriteBatchTest : public TempHomeTest {
protected:
  const std::vector<std::string> names_ = {"a.ctl", "b.ctl", "c.ctl"};

  std::string OldContent(size_t i) const { return "old " + names_[i] + "\r\n"; }

  std::string NewContent(size_t i) const {
    return "new " + names_[i] + " " + std::string(100 + 50 * i, 'x') + "\r\n";
  }

  // a.ctl and b.ctl with their old content; c.ctl does not exist.
  void PutOld() {
    for (size_t i = 0; i < 2; ++i) {
      Put(names_[i], OldContent(i));
    }
    std::filesystem::remove(dir_ / names_[2]);
  }

  // Commits the batch of the three new contents in a child that first refuses the system calls
  // refused and arms the crash point point (none when empty). Returns the child's wait status:
  // exit 0 when every file was committed, 1 when the filter could not be installed, 2 when an
  // Add failed, 3 when the commit did not write every file.
  int CommitInChild(const std::vector<long>& refused, const std::string& point) {
    const pid_t child = fork();
    if (child == 0) {
      if (!refused.empty() && !RefuseSystemCalls(refused)) {
        _exit(1);
      }
      if (!point.empty()) {
        ArmCrashPoints(SharedString(point.c_str()), SharedString(), SharedString());
      }
      const CrashScope scope("batch", SharedString("t"));
      DurableWriteBatch batch;
      for (size_t i = 0; i < names_.size(); ++i) {
        const std::string text = NewContent(i);
        if (!batch.Add(SPath(names_[i]), text.data(), static_cast<int32_t>(text.size()))) {
          _exit(2);
        }
      }
      const std::vector<bool> done = batch.Commit();
      _exit(done == std::vector<bool>(names_.size(), true) ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
  }

  // What each target holds: 'o' its old content, 'n' its new one, '-' nothing, '?' anything else.
  std::string Contents() const {
    std::string out;
    for (size_t i = 0; i < names_.size(); ++i) {
      if (!std::filesystem::exists(dir_ / names_[i])) {
        out += '-';
        continue;
      }
      const std::string bytes = ReadFile(names_[i]);
      out += bytes == OldContent(i) ? 'o' : bytes == NewContent(i) ? 'n' : '?';
    }
    return out;
  }

  // The hidden temporary files left in the folder.
  size_t Temporaries() const {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      count += entry.path().filename().string()[0] == '.' ? 1 : 0;
    }
    return count;
  }
};

// The calls that sync a whole file system (everything other files and other programs left
// unwritten on it) are never needed: refused, the batch commits all the same. The syncs of its
// own files are: refused, the batch writes nothing, and every target keeps its old content.
TEST_F(WriteBatchTest, SyncsItsOwnFilesAndNeverAWholeFileSystem) {
  struct Case {
    const char* what;
    std::vector<long> refused;
    int wantExit;
    const char* wantContents;
  };

  const Case cases[] = {
      {"whole file system syncs refused", {SYS_syncfs, SYS_sync}, 0, "nnn"},
      {"file syncs refused", {SYS_fsync, SYS_fdatasync}, 3, "oo-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutOld();
    const int status = CommitInChild(c.refused, "");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.wantExit);
    EXPECT_EQ(Contents(), c.wantContents);
    EXPECT_EQ(Temporaries(), 0u);
  }
}

// Killed at each step of its commit, the batch leaves each target whole: before the files are
// synced and renamed every target is as it was, each rename replaces one target by its whole new
// content, and from the folder sync on all are new.
TEST_F(WriteBatchTest, KilledAtEachStepLeavesEveryTargetWhole) {
  struct Case {
    const char* point;
    const char* wantContents;
  };

  const Case cases[] = {
      {"batch:write#3", "oo-"},  {"batch:sync#1", "oo-"},   {"batch:rename#1", "no-"},
      {"batch:rename#2", "nn-"}, {"batch:rename#3", "nnn"}, {"batch:folder-sync#1", "nnn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    PutOld();
    const int status = CommitInChild({}, c.point);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(Contents(), c.wantContents);
  }
}

} // namespace
} // namespace brask
