// The command line of a dnsmasq that answers only from the records it is given, on 127.0.0.1 at
// port, in the foreground, with no configuration, log or pid file of its own: shared by the DNS
// test servers and the benchmarks that need a DNS server.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace brask {

// With a query log path, every question it receives is written to that file (the tests that
// prove a check asked nothing read it).
inline std::vector<std::string> DnsmasqCommand(int port, const std::vector<std::string>& records,
                                               const std::string& queryLog = std::string()) {
  std::vector<std::string> argv = {"/usr/sbin/dnsmasq",
                                   "--keep-in-foreground",
                                   "--no-resolv",
                                   "--no-hosts",
                                   "--no-poll",
                                   "--conf-file=/dev/null",
                                   "--listen-address=127.0.0.1",
                                   "--bind-interfaces",
                                   "--port=" + std::to_string(port),
                                   "--pid-file=",
                                   queryLog.empty() ? "--log-facility=/dev/null"
                                                    : "--log-facility=" + queryLog,
                                   "--local=/test/"};
  if (!queryLog.empty()) {
    argv.emplace_back("--log-queries");
  }
  if (geteuid() == 0) {
    argv.emplace_back("--user=root");
  }
  argv.insert(argv.end(), records.begin(), records.end());
  return argv;
}

} // namespace brask
