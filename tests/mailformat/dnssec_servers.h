// Real DNSSEC for the DANE tests: the zones of tests/fixtures/mailformat/dnssec_zones.sh
// ("dane.test" signed, "plain.test" unsigned, both with "mail" as MX host and its TLSA records)
// served by nsd on 127.0.0.1 and validated by unbound on 127.0.0.1, each on a free port, in a
// folder of the test's own. Both programs are stopped when the object goes; every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mailformat/run_program.h"
#include "tests/net/peer_program.h"

namespace brask {

class DnssecServers {
public:
  // Signs the zones with the TLSA records ("3 1 1 HEX") of "_<smtpPort>._tcp.mail" and starts
  // nsd, then unbound. mailAddress is the address of "mail". Call with ASSERT_NO_FATAL_FAILURE.
  void Start(const std::filesystem::path& folder, int smtpPort,
             const std::vector<std::string>& records,
             const std::string& mailAddress = "127.0.0.1") {
    nsdPort_ = FreeLoopbackTcpPort();
    unboundPort_ = FreeLoopbackTcpPort();
    ASSERT_GT(nsdPort_, 0);
    ASSERT_GT(unboundPort_, 0);
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "MAIL_ADDRESS=" + mailAddress,
                                     "/bin/bash",
                                     std::string(BRASK_FIXTURES) + "/mailformat/dnssec_zones.sh",
                                     folder.string(),
                                     std::to_string(nsdPort_),
                                     std::to_string(unboundPort_),
                                     "_" + std::to_string(smtpPort) + "._tcp"};
    argv.insert(argv.end(), records.begin(), records.end());
    RunProgram(argv);
    ASSERT_TRUE(nsd_.Start({"/usr/sbin/nsd", "-d", "-c", (folder / "nsd.conf").string()}, true));
    ASSERT_TRUE(nsd_.WaitListening(nsdPort_, 20)) << Text(folder / "nsd.log");
    ASSERT_TRUE(unbound_.Start(
        {"/usr/sbin/unbound", "-d", "-c", (folder / "unbound.conf").string()}, true));
    ASSERT_TRUE(unbound_.WaitListening(unboundPort_, 20)) << Text(folder / "unbound.log");
    // Listening is not yet serving: on a loaded machine nsd may still be loading its zones, and
    // unbound then drops or refuses the questions that reach it in that time. The signed zone's
    // MX is asked for (two seconds a question, up to a minute) until unbound answers it validated,
    // so that a test's own lookups find both servers ready.
    ASSERT_TRUE(WaitValidatedAnswer()) << Text(folder / "nsd.log") << Text(folder / "unbound.log");
  }

  void Stop() {
    unbound_.Stop();
    nsd_.Stop();
  }

  // The authoritative server (no validation, no AD bit) and the validating resolver.
  int NsdPort() const { return nsdPort_; }

  int UnboundPort() const { return unboundPort_; }

private:
  bool WaitValidatedAnswer() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      // dig ends with status 9 when no answer came: that is a reason to ask again, not a failure.
      const std::string answer =
          RunProgram({"/bin/sh", "-c",
                      "/usr/bin/dig +tries=1 +time=2 -p " + std::to_string(unboundPort_) +
                          " @127.0.0.1 MX dane.test; exit 0"});
      // dig's header lines: ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, ..." and
      // ";; flags: qr rd ra ad; QUERY: 1, ...".
      const size_t flags = answer.find(";; flags:");
      const std::string flagText = flags == std::string::npos
                                       ? ""
                                       : answer.substr(flags, answer.find(';', flags + 3) - flags);
      if (answer.find("status: NOERROR") != std::string::npos &&
          (flagText + " ").find(" ad ") != std::string::npos) {
        return true;
      }
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  static std::string Text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  PeerProgram nsd_;
  PeerProgram unbound_;
  int nsdPort_ = 0;
  int unboundPort_ = 0;
};

} // namespace brask
