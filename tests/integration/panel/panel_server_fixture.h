// The administration program's code on real windows and the real server braskgate in one program
// folder: the test's process plays the administration program (its program folder is BRASK_HOME,
// which the server started by the test inherits); the server's standard output goes to a file
// beside the folder, its log is "KQ.LOG" in it. The server is stopped through "Quit.sig" with a
// bounded wait, and killed with its process group when it is still running after a test.
#pragma once

#include "config/platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/gateway/loopback_server_settings.h"
#include "tests/panel/gui/record_test_support.h"
#include "tests/panel/harness/gui_toolkit.h"

namespace brask {

class PanelServerTest : public RecordGuiTest {
protected:
  // Bound of every wait for the server (start, a log line, a file, the end).
  static constexpr std::chrono::milliseconds kServerWait{60000};

  void TearDown() override {
    if (server_.pid > 0) {
      KillChildProcess(server_);
    }
    RecordGuiTest::TearDown();
  }

  // Writes the server's configuration (the loopback settings and extra) and starts braskgate.
  void StartServer(const std::string& extraSettings = "") {
    std::ofstream(ProgramFolder() / "brask.ini", std::ios::binary)
        << kLoopbackServerSettings << extraSettings;
    ASSERT_EQ(StartChildProcessToFile({BRASK_GATE_PROGRAM}, (Folder() / "braskgate.out").string(),
                                      server_),
              0);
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
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    uint32_t code = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (WaitChildProcess(server_, 100, code)) {
        server_.pid = -1;
        return static_cast<int>(code);
      }
      PumpEventsFor(std::chrono::milliseconds(10));
    }
    return -1;
  }

  static size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  ChildProcess server_;
};

} // namespace brask
