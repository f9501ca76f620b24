// Child processes on posix_spawn, waitpid and process groups.
#include "config/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

extern char** environ;

namespace brask {
namespace {

uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return static_cast<uint32_t>(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return 128u + static_cast<uint32_t>(WTERMSIG(status));
  }
  return 255u;
}

} // namespace

namespace {

// outputPath: when not null, standard output and error of the child go to that file (created
// or emptied, mode 0600) instead of /dev/null or the server's streams.
int StartChild(const std::vector<std::string>& argv, bool inheritOutput, const char* outputPath,
               ChildProcess& childOut) {
  if (argv.empty()) {
    return EINVAL;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) {
    return rc;
  }
  rc = posix_spawnattr_init(&attr);
  if (rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  // Own process group (so the group can be killed), default signal handling and mask.
  sigset_t defaults;
  sigset_t empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGUSR1);
  sigaddset(&defaults, SIGUSR2);
  sigemptyset(&empty);
  rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                           POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) {
    rc = posix_spawnattr_setpgroup(&attr, 0);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setsigmask(&attr, &empty);
  }
  if (rc == 0) {
    // Handles are not inherited: descriptors the server opened without close-on-exec (a lock
    // file, a socket) would otherwise stay open, and locked, in the program.
    rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0 && outputPath != nullptr) {
    rc = posix_spawn_file_actions_addopen(&actions, 1, outputPath,
                                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (rc == 0) {
      rc = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
  } else if (rc == 0 && !inheritOutput) {
    rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) {
      rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
  }
  pid_t pid = -1;
  if (rc == 0) {
    rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    return rc;
  }
  childOut.pid = pid;
  return 0;
}

} // namespace

int StartChildProcess(const std::vector<std::string>& argv, bool inheritOutput,
                      ChildProcess& childOut) {
  return StartChild(argv, inheritOutput, nullptr, childOut);
}

int StartChildProcessToFile(const std::vector<std::string>& argv, const std::string& outputPath,
                            ChildProcess& childOut) {
  return StartChild(argv, false, outputPath.c_str(), childOut);
}

namespace {

// Reaps the child when it has ended: true with the exit code (or 255 when it is no longer ours).
bool ReapIfEnded(ChildProcess& child, uint32_t& exitCodeOut) {
  int status = 0;
  pid_t r = waitpid(child.pid, &status, WNOHANG);
  while (r < 0 && errno == EINTR) {
    r = waitpid(child.pid, &status, WNOHANG);
  }
  if (r == child.pid) {
    exitCodeOut = ExitCodeOf(status);
    child.pid = -1;
    return true;
  }
  if (r < 0) {
    child.pid = -1;
    exitCodeOut = 255;
    return true;
  }
  return false;
}

// Waits for the end of the child through a process descriptor, which becomes readable the moment
// the child ends (no polling delay). False when the system offers no process descriptors.
bool WaitThroughPidfd(ChildProcess& child, int sliceMs, uint32_t& exitCodeOut, bool& endedOut) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
  if (fd < 0) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(sliceMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watch{fd, POLLIN, 0};
    const int n = poll(&watch, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    break;
  }
  close(fd);
  endedOut = ReapIfEnded(child, exitCodeOut);
  return true;
}

} // namespace

bool WaitChildProcess(ChildProcess& child, int sliceMs, uint32_t& exitCodeOut) {
  if (child.pid <= 0) {
    return true;
  }
  if (ReapIfEnded(child, exitCodeOut)) {
    return true;
  }
  bool ended = false;
  if (WaitThroughPidfd(child, sliceMs, exitCodeOut, ended)) {
    return ended;
  }
  // Without process descriptors: checks with growing pauses (1 ms, doubling up to 20 ms).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(sliceMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (ReapIfEnded(child, exitCodeOut)) {
      return true;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    if (pause < std::chrono::milliseconds(20)) {
      pause *= 2;
    }
  }
}

void KillChildProcess(ChildProcess& child) {
  if (child.pid <= 0) {
    return;
  }
  // The child leads its own group: end the group, then reap the child.
  if (kill(-child.pid, SIGKILL) != 0) {
    (void)kill(child.pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.pid = -1;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};

  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace brask
