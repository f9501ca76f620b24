// What the gateway writes and trusts on the way in, in the real server: swaks hands messages from
// internal relays (127.0.0.x) to a running braskgate, an smtp-sink takes them as the internal mail
// server, and a dnsmasq on a free loopback port serves the SPF record of spf.test and the DKIM key
// records of dkim.test. The gateway's Received-SPF stands on top of the delivered header, above
// its own Received field and above one the sender forged (RFC 7208 section 9.1); of messages that
// python3-dkim signed, only the rsa-sha256 one with a 2048-bit key passes, while rsa-sha1 and a
// 512-bit key do not (RFC 8301), each with a log line that says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/integration/gate_fixture.h"
#include "tests/net/dns_test_servers.h"

namespace brask {
namespace {

class InboundTrustTest : public GateTest {
protected:
  void SetUp() override {
    GateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    if (access("/usr/sbin/dnsmasq", X_OK) != 0) {
      BRASK_CANNOT_RUN(kNeedsTool) << "dnsmasq is not installed (scripts/deps.sh test)";
    }
    // The keys, key records and signed messages of the DKIM verification tests.
    const std::filesystem::path dkim = dir_ / "dkim";
    int status = -1;
    const std::string made =
        RunCommand("/usr/bin/python3 " BRASK_FIXTURES "/mailformat/dkim_make_messages.py " +
                       dkim.string() + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << made;
    std::vector<std::string> records = {std::string("--txt-record=spf.test,v=spf1 ip4:") +
                                        kSpfHost + " -all"};
    std::ifstream in(dkim / "records.txt");
    for (std::string line; std::getline(in, line);) {
      records.push_back(line);
    }
    dns_.StartDnsmasq(records);
    ASSERT_GT(dns_.Port(), 0);
  }

  DnsTestServer dns_;
};

TEST_F(InboundTrustTest, ReceivedSpfOnTopAndNoPassForSha1OrShortKeys) {
  ASSERT_TRUE(StartSinks());
  WriteConfig("NameServerPort=" + std::to_string(dns_.Port()) +
              "\r\nInboundExclSPF=1\r\nInboundExclSPFFromAddress=spf.test\r\n"
              "InboundVerifyDKIM=1\r\n");
  ASSERT_NO_FATAL_FAILURE(StartGate());

  // The SPF case: an outside host that the record permits, and a Received-SPF of the sender's
  // own making that claims a pass.
  Put("spf.eml", ReceivedFields({kSpfHost}) +
                     "Received-SPF: pass (forged by the sender)\r\nFrom: <grace@spf.test>\r\n"
                     "To: <bob@internal.test>\r\nSubject: SPF\r\nMessage-ID: <spf@spf.test>\r\n"
                     "\r\nHello");
  const std::string spf =
      Swaks("grace@spf.test", "spf@internal.test", "127.0.0.102", Path("spf.eml"));
  EXPECT_NE(spf.find("<-  250 2.6.0 message accepted"), std::string::npos) << spf;

  struct Signed {
    const char* file; // a message of dkim_make_messages.py
    const char* to;
    const char* wantStatus; // X-Brask-DKIM-Status
    const char* wantLog;    // a KQ.LOG text that says why; nullptr: none
  };

  const Signed messages[] = {
      {"py_sha256_relaxed_relaxed", "good@internal.test", "dkim=pass (good signature)", nullptr},
      {"py_sha1_relaxed_relaxed", "sha1@internal.test", "dkim=fail (signature syntax error)",
       " DKIM: rsa-sha1 signature (d=dkim.test) refused: rsa-sha1 is not accepted (RFC 8301)"},
      {"sel_short", "short@internal.test", "dkim=fail (key syntax error)",
       " DKIM: key short._domainkey.dkim.test refused: 512 bits, fewer than the 1024 required "
       "(RFC 8301)"},
  };
  for (const Signed& m : messages) {
    const std::string sent = Swaks("alice@dkim.test", m.to, "127.0.0.103",
                                   (dir_ / "dkim" / (std::string(m.file) + ".eml")).string());
    EXPECT_NE(sent.find("<-  250 2.6.0 message accepted"), std::string::npos) << sent;
  }

  std::map<std::string, SinkMessage> got; // by recipient
  for (const SinkMessage& message : inside_.WaitFor(1 + std::size(messages))) {
    ASSERT_FALSE(message.rcptArgs.empty());
    got[message.rcptArgs[0].substr(0, message.rcptArgs[0].find(' '))] = message;
  }
  const std::string log = ReadFile("KQ.LOG");
  ASSERT_EQ(got.size(), 1 + std::size(messages)) << log;

  {
    SCOPED_TRACE("Received-SPF");
    const SinkMessage& message = got.at("<spf@internal.test>");
    // Below the sink's own Received field: first the gateway's verdict, then its Received field,
    // the relay's, and only then the sender's claim.
    const std::string header = message.Below(1);
    EXPECT_EQ(header.rfind("Received-SPF: pass (domain of grace@spf.test designates " +
                               std::string(kSpfHost) + " as permitted sender)\n",
                           0),
              0u)
        << message.text;
    const size_t own = header.find("\nReceived: ");
    const size_t relay = header.find("by relay.internal.test");
    const size_t forged = header.find("Received-SPF: pass (forged by the sender)");
    ASSERT_NE(own, std::string::npos) << message.text;
    ASSERT_NE(forged, std::string::npos) << message.text;
    EXPECT_LT(own, relay) << message.text;
    EXPECT_LT(relay, forged) << message.text;
  }
  for (const Signed& m : messages) {
    SCOPED_TRACE(m.file);
    const SinkMessage& message = got.at(std::string("<") + m.to + ">");
    EXPECT_EQ(FieldValue(message, "X-Brask-DKIM-Status"), m.wantStatus) << message.text;
    if (m.wantLog != nullptr) {
      EXPECT_NE(log.find(m.wantLog), std::string::npos) << log;
    }
  }
}

} // namespace
} // namespace brask
