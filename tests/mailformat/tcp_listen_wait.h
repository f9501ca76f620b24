// Test helper: waits until the calling thread's network namespace has a TCP socket listening on
// a port, by reading the socket tables. "openssl ocsp" serves one connection at a time and waits
// for a request on each, so a probing connect would stall it.
#pragma once

#include "tests/foundation/timed_waits.h"
#include "tests/net/tcp_table.h"

namespace brask {

// True once a socket listens on port (IPv4 or IPv6), false after kLongWait. The tables are read
// on the calling thread, so they are those of its network namespace.
inline bool WaitTcpListen(int port) {
  return Eventually([&] {
    for (const TcpTableRow& row : TcpTableRows()) {
      if (row.localPort == port && row.state == "0A") {
        return true;
      }
    }
    return false;
  });
}

} // namespace brask
