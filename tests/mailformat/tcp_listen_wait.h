// Test helper: waits until the calling thread's network namespace has a TCP socket listening on
// a port, by reading the socket tables. "openssl ocsp" serves one connection at a time and waits
// for a request on each, so a probing connect would stall it.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/foundation/timed_waits.h"

namespace brask {

// True once a socket listens on port (IPv4 or IPv6), false after kLongWait. The tables are read
// on the calling thread, so they are those of its network namespace.
inline bool WaitTcpListen(int port) {
  char suffix[8];
  snprintf(suffix, sizeof suffix, ":%04X", port);
  return Eventually([&] {
    for (const char* table : {"/proc/thread-self/net/tcp", "/proc/thread-self/net/tcp6"}) {
      std::ifstream in(table);
      std::string line;
      std::getline(in, line); // the column names
      while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.size() > 5 && local.compare(local.size() - 5, 5, suffix) == 0 && state == "0A") {
          return true;
        }
      }
    }
    return false;
  });
}

} // namespace brask
