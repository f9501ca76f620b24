// The stand-in systemctl of tests/fixtures/config/stand_in_systemctl.py, set up in a test folder:
// copied to <folder>/bin/systemctl, that folder put first on PATH and named to the service layer
// (SetSystemctlProgram), the unit folder <folder>/units (BRASK_UNIT_DIR) and the folder that tells
// that systemd runs, <folder>/run (BRASK_SYSTEMD_RUN_DIR; NotBooted removes it). Stop ends every
// stand-in service process still running and restores PATH, both folders and the layer's program.
#pragma once

#include "config/platform/service_control.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {

class StandInSystemctl {
public:
  void Start(const std::filesystem::path& folder) {
    folder_ = folder;
    std::filesystem::create_directories(folder_ / "bin");
    std::filesystem::create_directories(folder_ / "units");
    std::filesystem::create_directories(folder_ / "run");
    std::filesystem::copy_file(std::string(BRASK_FIXTURES) + "/config/stand_in_systemctl.py",
                               folder_ / "bin/systemctl",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(folder_ / "bin/systemctl", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): set-up, one thread
    savedPath_ = path != nullptr ? path : "/usr/bin:/bin";
    std::string bin = (folder_ / "bin").string();
    setenv("PATH", (bin + ":" + savedPath_).c_str(), 1);           // NOLINT(concurrency-mt-unsafe)
    setenv("BRASK_UNIT_DIR", (folder_ / "units").c_str(), 1);      // NOLINT(concurrency-mt-unsafe)
    setenv("BRASK_SYSTEMD_RUN_DIR", (folder_ / "run").c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    SetSystemctlProgram(bin + "/systemctl");
  }

  void Stop() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "bin", ignored)) {
      if (entry.path().extension() == ".pid") {
        pid_t pid = ReadPid(entry.path());
        if (pid > 0) {
          ::kill(-pid, SIGKILL); // the stand-in service runs in a session of its own
        }
      }
    }
    SetSystemctlProgram("");
    setenv("PATH", savedPath_.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    unsetenv("BRASK_UNIT_DIR");            // NOLINT(concurrency-mt-unsafe)
    unsetenv("BRASK_SYSTEMD_RUN_DIR");     // NOLINT(concurrency-mt-unsafe)
  }

  // From now on systemd counts as not running on this machine.
  void NotBooted() const { std::filesystem::remove(folder_ / "run"); }

  // The argument vectors the stand-in received, words joined by a tab.
  std::vector<std::string> Calls() const {
    std::ifstream in(folder_ / "bin/calls");
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) {
      calls.push_back(line);
    }
    return calls;
  }

  int CountCalls(const std::string& call) const {
    int count = 0;
    for (const std::string& line : Calls()) {
      count += line == call ? 1 : 0;
    }
    return count;
  }

  // What "show" reports from now on: "<ActiveState> [<StatusText>]"; empty: the real state.
  void Force(const std::string& report) const { Write("bin/force", report); }

  // Makes a verb (start, stop, show, enable, disable, daemon-reload) fail.
  void Fail(const std::string& verb) const { Write("bin/fail-" + verb, ""); }

  // From HoldStop until ReleaseStop a service process that got SIGTERM keeps running, so that a
  // test sees the stop pending however slowly the machine answers.
  void HoldStop() const { Write("bin/stop-hold", ""); }

  void ReleaseStop() const { std::filesystem::remove(folder_ / "bin/stop-hold"); }

  bool ServiceProcessAlive(const std::string& unit = "Brask.service") const {
    pid_t pid = ReadPid(folder_ / "bin" / (unit + ".pid"));
    if (pid <= 0) {
      return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  }

  // Polls the state every 100 ms for up to 60 seconds (a loaded machine starts each query's
  // interpreter slowly); true once it reads wanted.
  static bool WaitForState(const std::string& name, int32_t wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      int32_t state = 0;
      if (QueryServiceState(name, state) != 0 && state == wanted) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

private:
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  static pid_t ReadPid(const std::filesystem::path& path) {
    std::ifstream in(path);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  }

  std::filesystem::path folder_;
  std::string savedPath_;
};

// A test folder with the stand-in set up in it.
class StandInSystemctlTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    systemctl_.Start(dir_);
  }

  void TearDown() override {
    systemctl_.Stop();
    TempHomeTest::TearDown();
  }

  std::vector<std::string> Calls() const { return systemctl_.Calls(); }

  int CountCalls(const std::string& call) const { return systemctl_.CountCalls(call); }

  void Force(const std::string& report) const { systemctl_.Force(report); }

  bool ServiceProcessAlive() const { return systemctl_.ServiceProcessAlive(); }

  static bool WaitForState(const std::string& name, int32_t wanted) {
    return StandInSystemctl::WaitForState(name, wanted);
  }

  StandInSystemctl systemctl_;
};

} // namespace brask
