// A daemon that misbehaves, for the ClamAV client tests: tests/fixtures/classifiers/fake_clamd.py
// on 127.0.0.1 in one of its modes, or a closed port; stopped when the object goes.
#pragma once

#include <string>

#include "tests/classifiers/script_peer.h"

namespace brask {

class FakeClamd {
public:
  // Starts the script in mode ("silent", "error", "close"); false when it did not report a port.
  // An empty mode starts nothing: the port is then one where nothing listens.
  bool Start(const std::string& mode) {
    if (mode.empty()) {
      port_ = FreeLoopbackTcpPort();
      return port_ != 0;
    }
    const std::string line = script_.Start("fake_clamd.py", {mode});
    port_ = line.empty() ? 0 : std::stoi(line);
    return port_ != 0;
  }

  void Stop() { script_.Stop(); }

  int Port() const { return port_; }

private:
  ScriptPeer script_;
  int port_ = 0;
};

} // namespace brask
