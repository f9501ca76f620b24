// The ClamAV daemon of the virus-scan tests and benchmarks: started on 127.0.0.1 with a
// configuration and a signature database made in the caller's folder (the EICAR test file by its
// MD5, and a harmless marker text), nothing downloaded, and stopped when the object goes. The
// EICAR text is assembled at run time, so the tree never holds it in one piece. Free of the test
// framework (the benchmarks use it).
#pragma once

#include "classifiers/scanner_clamd.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/net/peer_program.h"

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
  // seconds until it accepts connections. False otherwise, with Error() telling why.
  // extraConfig: more configuration lines (each ended by a line feed).
  bool Start(const std::filesystem::path& folder, const std::string& extraConfig = "") {
    const std::filesystem::path db = WriteDatabase(folder);
    port_ = FreeLoopbackTcpPort();
    log_ = folder / "clamd.log";
    const std::filesystem::path conf = folder / "clamd.conf";
    std::ofstream(conf) << "TCPSocket " << port_ << "\nTCPAddr 127.0.0.1\nForeground yes\n"
                        << "DatabaseDirectory " << db.string() << "\nLogFile " << log_.string()
                        << "\nPidFile " << (folder / "clamd.pid").string() << "\n"
                        << extraConfig;
    if (!program_.Start({"/usr/sbin/clamd", "-c", conf.string()}, true)) {
      error_ = "clamd cannot be started";
      return false;
    }
    if (program_.WaitListening(port_, 60)) {
      return true;
    }
    std::ifstream in(log_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    error_ = "clamd did not start listening:\n" + text;
    return false;
  }

  // Writes the signature database into folder/"clamdb" (for clamscan -d and the daemon): the
  // EICAR test file by its MD5 and, with withMarker, the marker text by its bytes. Returns the
  // database folder. A scan of a test program needs the database without the marker: the
  // program holds the marker text itself and would be found infected.
  static std::filesystem::path WriteDatabase(const std::filesystem::path& folder,
                                             bool withMarker = true) {
    const std::filesystem::path db = folder / "clamdb";
    std::filesystem::create_directories(db);
    std::ofstream(db / "test.hdb") << "44d88612fea8a8f36de82e1278abb02f:68:Brask.Test.Eicar\n";
    if (!withMarker) {
      return db;
    }
    std::string hex;
    for (const char* p = kClamdMarkerText; *p != 0; ++p) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(*p));
      hex += pair;
    }
    std::ofstream(db / "test.ndb") << "Brask.Test.Marker:0:*:" << hex << "\n";
    return db;
  }

  int Port() const { return port_; }

  const std::string& Error() const { return error_; }

  // The path of the configuration, for clamdscan.
  std::string ConfigPath() const { return (log_.parent_path() / "clamd.conf").string(); }

  std::string DatabasePath() const { return (log_.parent_path() / "clamdb").string(); }

private:
  PeerProgram program_;
  int port_ = 0;
  std::filesystem::path log_;
  std::string error_;
};

} // namespace brask
