// Test helper: the TCP sockets of a network namespace, as the system's socket tables list them
// (tcp and tcp6 of a /proc net folder).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brask {

// One socket of the tables. Addresses are as the tables write them: the address's bytes read as
// native 32-bit words, each in 8 hexadecimal digits.
struct TcpTableRow {
  std::string localAddress;
  int localPort = 0;
  std::string remoteAddress;
  int remotePort = 0;
  std::string state;      // "0A" listening, "01" established, ...
  uint64_t sendQueue = 0; // bytes the peer has not acknowledged
  std::string inode;      // "0" for a socket no process holds (the system keeps it alone)
};

// The sockets of the namespace that netFolder shows: by default the calling thread's (read on that
// thread, so that a thread inside a namespace of the test's own sees that namespace's sockets);
// "/proc/<pid>/net" for the namespace of a process.
inline std::vector<TcpTableRow>
TcpTableRows(const std::string& netFolder = "/proc/thread-self/net") {
  std::vector<TcpTableRow> rows;
  for (const char* table : {"/tcp", "/tcp6"}) {
    std::ifstream in(netFolder + table);
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeouts >> inode;
      const size_t localColon = local.find(':');
      const size_t remoteColon = remote.find(':');
      if (localColon == std::string::npos || remoteColon == std::string::npos) {
        continue;
      }
      TcpTableRow row;
      row.localAddress = local.substr(0, localColon);
      row.localPort = static_cast<int>(strtol(local.c_str() + localColon + 1, nullptr, 16));
      row.remoteAddress = remote.substr(0, remoteColon);
      row.remotePort = static_cast<int>(strtol(remote.c_str() + remoteColon + 1, nullptr, 16));
      row.state = state;
      row.sendQueue = strtoull(queues.c_str(), nullptr, 16); // up to the ':'
      row.inode = inode;
      rows.push_back(row);
    }
  }
  return rows;
}

// An address text (IPv4, or IPv6 when it holds a colon) as the tables write it; empty when it does
// not parse.
inline std::string TcpTableAddress(const std::string& text) {
  const bool ipv6 = text.find(':') != std::string::npos;
  unsigned char bytes[16] = {};
  if (inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), bytes) != 1) {
    return "";
  }
  std::string written;
  for (size_t at = 0; at < (ipv6 ? 16u : 4u); at += 4) {
    uint32_t word = 0;
    memcpy(&word, bytes + at, sizeof word);
    char digits[9];
    snprintf(digits, sizeof digits, "%08X", word);
    written += digits;
  }
  return written;
}

} // namespace brask
