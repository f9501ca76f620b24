// The administration program's code on real windows and the real server braskgate in one program
// folder: the test's process plays the administration program (its program folder is BRASK_HOME,
// which the server started by the test inherits); the server's standard streams are /dev/null,
// its log is "KQ.LOG" in the folder. The server is stopped through "Quit.sig" with a bounded
// wait, killed when it is still running after a test, and dies with the test's process.
#pragma once

#include "senderchecks/digest_table.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/gateway/loopback_server_settings.h"
#include "tests/net/peer_program.h"
#include "tests/panel/gui/record_test_support.h"
#include "tests/panel/harness/gui_toolkit.h"

namespace brask {

// The counter of the address in the server's local address table file; 0 when absent or
// unreadable.
inline uint32_t LocalAddressCount(const std::string& path, const char* address) {
  DigestTable table;
  if (!table.Load(SharedString(path.c_str()))) {
    return 0;
  }
  return table.Count(DigestOfText(SharedString(address)).data());
}

class PanelServerTest : public RecordGuiTest {
protected:
  // Bound of every wait for the server (start, a log line, a file, the end).
  static constexpr std::chrono::milliseconds kServerWait{60000};

  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
      server_ = -1;
    }
    RecordGuiTest::TearDown();
  }

  // Writes the server's configuration (the loopback settings and extra) and starts braskgate.
  void StartServer(const std::string& extraSettings = "") {
    std::ofstream(ProgramFolder() / "brask.ini", std::ios::binary)
        << kLoopbackServerSettings << extraSettings;
    server_ = SpawnProgram({BRASK_GATE_PROGRAM}, true);
    ASSERT_GT(server_, 0);
  }

  // The server's log so far.
  std::string ServerLog() const { return Bytes("KQ.LOG"); }

  // Waits, running the window events, until the log holds text at least count times.
  bool WaitForLog(const std::string& text, size_t count = 1) const {
    return WaitFor([&] { return Occurrences(ServerLog(), text) >= count; });
  }

  // Waits until the server has started its first pass (its program folder line is logged).
  bool WaitForServerStart() const { return WaitForLog("Program directory is: "); }

  // Waits, running the window events, until done() holds; false after kServerWait.
  static bool WaitFor(const std::function<bool()>& done) {
    return PumpEventsUntil(done, kServerWait);
  }

  bool Exists(const char* name) const { return std::filesystem::exists(ProgramFolder() / name); }

  // Drops "Quit.sig" and waits for the server's end; its exit code, or -1 when it still runs.
  int StopServer() {
    std::ofstream(ProgramFolder() / "Quit.sig").flush();
    int status = 0;
    if (!WaitFor([&] { return waitpid(server_, &status, WNOHANG) == server_; })) {
      return -1;
    }
    server_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  pid_t server_ = -1;
};

} // namespace brask
