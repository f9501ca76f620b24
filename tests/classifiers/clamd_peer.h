// Scanner peers of the virus-scan tests and benchmarks, all on 127.0.0.1 and started and stopped
// by the test:
// - ClamdPeer: the ClamAV daemon with a configuration and a signature database made in the test's
//   folder (the EICAR test file by its MD5, and a harmless marker text), nothing downloaded;
// - FakeClamd: tests/fixtures/classifiers/fake_clamd.py in one of its misbehaving modes, or a
//   closed port.
// The EICAR text is assembled at run time, so the tree never holds it in one piece.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "classifiers/scanner_clamd.h"

#include "tests/net/child_process.h"

namespace brask {

// The 68-byte EICAR test file.
inline std::string EicarText() {
  std::string text = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
  text += "EICAR-STANDARD-ANTIVIRUS";
  text += "-TEST-FILE!$H+H*";
  return text;
}

// A text that the test database's marker signature finds.
inline constexpr char kClamdMarkerText[] = "BRASK-HARMLESS-MARKER-7Q";
// The names under which the daemon reports the two signatures.
inline constexpr char kClamdEicarName[] = "Brask.Test.Eicar.UNOFFICIAL";
inline constexpr char kClamdMarkerName[] = "Brask.Test.Marker.UNOFFICIAL";

// Shortens the client's waits for the scope (a daemon that never answers is given up after
// 700 ms; closes linger one second) and restores the defaults afterwards.
class ShortClamAvWaits {
public:
  ShortClamAvWaits() {
    ClamAvTimeouts timeouts;
    timeouts.readMs = 700;
    timeouts.lingerMs = 1000;
    SetClamAvTimeouts(timeouts);
  }

  ShortClamAvWaits(const ShortClamAvWaits&) = delete;
  ShortClamAvWaits& operator=(const ShortClamAvWaits&) = delete;

  ~ShortClamAvWaits() { SetClamAvTimeouts(ClamAvTimeouts()); }
};

class ClamdPeer {
public:
  ClamdPeer() = default;
  ClamdPeer(const ClamdPeer&) = delete;
  ClamdPeer& operator=(const ClamdPeer&) = delete;

  ~ClamdPeer() = default;

  // Writes the database and configuration into folder and starts the daemon; waits up to 60
  // seconds until it accepts connections. False (with the daemon's log in the failure) otherwise.
  bool Start(const std::filesystem::path& folder) {
    const std::filesystem::path db = folder / "clamdb";
    std::filesystem::create_directories(db);
    std::ofstream(db / "test.hdb") << "44d88612fea8a8f36de82e1278abb02f:68:Brask.Test.Eicar\n";
    std::string hex;
    for (const char* p = kClamdMarkerText; *p != 0; ++p) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(*p));
      hex += pair;
    }
    std::ofstream(db / "test.ndb") << "Brask.Test.Marker:0:*:" << hex << "\n";
    port_ = FreeLoopbackTcpPort();
    log_ = folder / "clamd.log";
    const std::filesystem::path conf = folder / "clamd.conf";
    std::ofstream(conf) << "TCPSocket " << port_ << "\nTCPAddr 127.0.0.1\nForeground yes\n"
                        << "DatabaseDirectory " << db.string() << "\nLogFile " << log_.string()
                        << "\nPidFile " << (folder / "clamd.pid").string() << "\n";
    if (!program_.Start({"/usr/sbin/clamd", "-c", conf.string()}, true)) {
      ADD_FAILURE() << "clamd cannot be started";
      return false;
    }
    if (program_.WaitListening(port_, 60)) {
      return true;
    }
    std::ifstream in(log_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ADD_FAILURE() << "clamd did not start listening:\n" << text;
    return false;
  }

  int Port() const { return port_; }

  // The path of the configuration, for clamdscan.
  std::string ConfigPath() const { return (log_.parent_path() / "clamd.conf").string(); }

  std::string DatabasePath() const { return (log_.parent_path() / "clamdb").string(); }

private:
  PeerProgram program_;
  int port_ = 0;
  std::filesystem::path log_;
};

class FakeClamd {
public:
  FakeClamd() = default;
  FakeClamd(const FakeClamd&) = delete;
  FakeClamd& operator=(const FakeClamd&) = delete;

  ~FakeClamd() { Stop(); }

  // Starts the script in mode ("silent", "error", "close"); false when it did not report a port.
  // An empty mode starts nothing: the port is then one where nothing listens.
  bool Start(const std::string& mode) {
    if (mode.empty()) {
      port_ = FreeLoopbackTcpPort();
      return port_ != 0;
    }
    const std::string script = std::string(BRASK_FIXTURES) + "/classifiers/fake_clamd.py";
    int fd = -1;
    pid_ = SpawnWithOutputPipe({"python3", script, mode}, fd);
    if (pid_ <= 0) {
      return false;
    }
    std::string line;
    char ch = 0;
    while (read(fd, &ch, 1) == 1 && ch != '\n') {
      line += ch;
    }
    close(fd);
    port_ = line.empty() ? 0 : std::stoi(line);
    return port_ != 0;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

  int Port() const { return port_; }

private:
  pid_t pid_ = 0;
  int port_ = 0;
};

} // namespace brask
