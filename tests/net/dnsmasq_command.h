// The command line of a dnsmasq that answers only from the records it is given, on 127.0.0.1 and
// one port: for the DNS test servers and the benchmarks that start their own (no test framework
// needed here).
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace brask {

// The program and its options, then the records (dnsmasq options such as "--txt-record=...").
// Names under "test" that no record gives do not exist; nothing is forwarded anywhere.
inline std::vector<std::string> DnsmasqCommand(int port, const std::vector<std::string>& records) {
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
                                   "--log-facility=/dev/null",
                                   "--local=/test/"};
  if (geteuid() == 0) {
    argv.push_back("--user=root");
  }
  argv.insert(argv.end(), records.begin(), records.end());
  return argv;
}

} // namespace brask
