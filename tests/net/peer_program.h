// Peer programs of the tests and benchmarks (SOCKS proxies, daemons): started from an argument
// vector, waited for until they accept connections on their loopback port, and stopped (SIGTERM,
// then SIGKILL) and reaped when the object goes. Free of the test framework, so that benchmarks
// use it too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace brask {

// Binds the socket fd to a port of the system's choosing on 127.0.0.1; the port, or 0 when fd is
// no socket or the bind failed.
inline int BindAnyLoopbackPort(int fd) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// Binds the socket fd to port on 127.0.0.1; whether that worked.
inline bool BindLoopbackPort(int fd, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A port on 127.0.0.1 of the socket type (SOCK_STREAM or SOCK_DGRAM) that was free a moment ago
// (0 when none could be had). It is drawn at random below the system's local port range: a port
// of that range can become the local end of any outgoing connection (of a test running beside
// this one, or of the gateway's own deliveries) between the pick and the peer's bind, and the
// system hands a port that was just closed out again at once; below the range only a program
// that binds it on purpose takes it.
inline int FreeLoopbackPort(int type = SOCK_STREAM) {
  int first = 32768;
  {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    if (range >> low && low > 4096) {
      first = low;
    }
  }
  const int lowest = std::max(2048, first - 12000);
  static thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(lowest, first - 1);
  for (int tries = 0; tries < 64; ++tries) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int port = pick(random);
    const bool bound = BindLoopbackPort(fd, port);
    if (fd >= 0) {
      close(fd);
    }
    if (bound) {
      return port;
    }
  }
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  const int port = BindAnyLoopbackPort(fd);
  if (fd >= 0) {
    close(fd);
  }
  return port;
}

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none could be had).
inline int FreeLoopbackTcpPort() {
  return FreeLoopbackPort(SOCK_STREAM);
}

// A TCP port on 127.0.0.1 held for as long as the object lives, so that no other program (a peer
// of a test running beside this one) can take it: kClosed binds it without listening (a
// connection is refused at once); kSilent listens and never accepts (connections complete in the
// kernel's backlog and then wait for a greeting that never comes).
class HeldLoopbackPort {
public:
  enum Mode { kClosed, kSilent };

  explicit HeldLoopbackPort(Mode mode) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int port = BindAnyLoopbackPort(fd_);
    if (port != 0 && (mode == kClosed || listen(fd_, 64) == 0)) {
      port_ = port;
    }
  }

  ~HeldLoopbackPort() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }

  HeldLoopbackPort(const HeldLoopbackPort&) = delete;
  HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

  // The port (0 when none could be bound).
  int Port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// In a freshly forked child: asks the kernel to kill the child when the test process dies, so
// that a peer never outlives an aborted test (and never holds the test runner's output pipe).
// Only async-signal-safe calls: the parent may have other threads.
inline void DieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) {
    _exit(127);
  }
}

// Starts arguments[0] (a path) with the other arguments; quiet: its standard streams are
// /dev/null. The child's pid, or -1 when it cannot be started. The child is killed when the
// process that started it ends.
inline pid_t SpawnProgram(const std::vector<std::string>& arguments, bool quiet) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    DieWithParent(parent);
    if (quiet) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) {
          close(null);
        }
      }
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid > 0 ? pid : -1;
}

class PeerProgram {
public:
  PeerProgram() = default;
  PeerProgram(const PeerProgram&) = delete;
  PeerProgram& operator=(const PeerProgram&) = delete;

  ~PeerProgram() { Stop(); }

  // Starts the program; false when it cannot be started. quiet: its standard streams are
  // /dev/null (a peer that writes its own log file).
  bool Start(const std::vector<std::string>& arguments, bool quiet = false) {
    pid_ = SpawnProgram(arguments, quiet);
    return pid_ > 0;
  }

  // Waits up to the given seconds until a TCP connect to 127.0.0.1:port succeeds (by default 30:
  // a peer starts slowly on a loaded machine, and a peer that is ready ends the wait at once).
  bool WaitListening(int port, int seconds = 30, const char* ipv4 = "127.0.0.1") const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, ipv4, &address.sin_addr);
      const bool connected =
          connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      if (connected) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Takes charge of a child started elsewhere (with its own pipes): Stop ends it.
  void Adopt(pid_t pid) { pid_ = pid; }

  void Stop() {
    if (pid_ <= 0) {
      return;
    }
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

private:
  pid_t pid_ = 0;
};

} // namespace brask
