// The whole inbound pipeline in the real server: fixture messages sent with swaks from internal
// relays at 127.0.0.x (private addresses, so never the transmitting host) to a running braskgate,
// delivered to an smtp-sink as the internal mail server. Each message names its outside hosts in
// Received fields, so the gateway finds the transmitting host among them. A dnsmasq on a free
// loopback port ("NameServerPort") serves the block list bl.test, the DNS white list ex.test and
// the SPF record of spf.test; a second braskgate is the white-list peer that learned a
// correspondent from outbound mail; a private clamd scans; the Bayes tables are learned from a
// small corpus with the gateway's own tokenizer before the start. The messages arrive with their
// reasons, exclusion tags and status fields, a statistic row each and a history copy; with the
// checks off they arrive as sent.
#include "foundation/password_scramble.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/classifiers/bayes_corpus_tables.h"
#include "tests/classifiers/clamd_peer.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/integration/gate_fixture.h"
#include "tests/net/dns_test_servers.h"

namespace brask {
namespace {

// The outside hosts of the fixtures: one on the block list, one on the DNS white list, a listed
// host that appears only further down the Received chain, and a clean one (kSpfHost of
// gate_fixture.h is the one that the SPF record of spf.test names).
constexpr char kListedHost[] = "198.51.100.20";
constexpr char kWhiteHost[] = "198.51.100.30";
constexpr char kListedRelay[] = "192.0.2.66";
constexpr char kCleanHost[] = "198.51.100.99";

// "d.c.b.a.zone" for the IPv4 address a.b.c.d.
std::string Reversed(const std::string& address, const std::string& zone) {
  std::vector<std::string> parts;
  std::istringstream in(address);
  for (std::string part; std::getline(in, part, '.');) {
    parts.insert(parts.begin(), part);
  }
  std::string name;
  for (const std::string& part : parts) {
    name += part + ".";
  }
  return name + zone;
}

std::vector<std::string> ZoneRecords() {
  return {"--host-record=" + Reversed(kListedHost, "bl.test") + ",127.0.0.2",
          "--host-record=" + Reversed(kListedRelay, "bl.test") + ",127.0.0.2",
          "--host-record=" + Reversed(kWhiteHost, "ex.test") + ",127.0.0.2",
          std::string("--txt-record=spf.test,v=spf1 ip4:") + kSpfHost + " -all"};
}

// One fixture message and what the internal server must receive.
struct Fixture {
  const char* label;
  const char* source; // the internal relay that hands the message to the gateway
  const char* from;
  const char* subject;
  std::vector<std::string> received; // outside hosts, nearest first
  std::string extraFields;           // more header lines, each ended by CR LF
  std::string body;
  // Expected: the "X-Brask-Spam:" and "X-Brask-Excl:" values ("" = no such field), and a text
  // that "X-Brask-SLS-IP:" holds ("" = no such field).
  const char* spam;
  const char* excl;
  const char* slsIp;
  int bayes; // 1: a Bayes value of the spam threshold or more, -1: below it, 0: not checked
  const char* to = "bob@internal.test";
  const char* deliveredTo = "<bob@internal.test>"; // the recipient at the internal server
  const char* receivedSpf = nullptr; // the start of the "Received-SPF:" value, when checked
  std::string swaksExtra{};          // authentication
};

std::vector<Fixture> Fixtures(const std::string& authPassword) {
  const std::string ham = "Hello Bob,\r\n" + std::string(kHamTexts[0]) + "\r\n" + kHamTexts[2] +
                          "\r\n.a line with a leading dot\r\n\r\nAlice";
  const std::string spam = std::string(kSpamTexts[0]) + "\r\n" + kSpamTexts[3] + "\r\n";
  const std::string marker = std::string(kClamdMarkerText);
  const std::string attachment =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n";
  const std::string attachmentBody =
      "--b1\r\nContent-Type: text/plain\r\n\r\n" + std::string(kHamTexts[1]) +
      "\r\n--b1\r\nContent-Type: text/plain; name=\"marker.txt\"\r\nContent-Disposition: "
      "attachment; filename=\"marker.txt\"\r\n\r\n" +
      marker + "\r\n--b1--\r\n";
  const std::string list = "Precedence: bulk\r\nList-Id: <news.lists.example>\r\n"
                           "Mailing-List: list news@lists.example\r\n"
                           "List-Subscribe: <mailto:news-join@lists.example>\r\n"
                           "List-Unsubscribe: <mailto:news-leave@lists.example>\r\n";
  const std::string auth = "--auth PLAIN --auth-user relay-user --auth-password " + authPassword;
  return {
      {"clean outside host, wanted text",
       "127.0.0.102",
       "alice@ext.test",
       "Review notes",
       {kCleanHost},
       "",
       ham,
       "",
       "",
       "",
       -1},
      {"transmitting host on the block list",
       "127.0.0.103",
       "carol@ext.test",
       "Review notes",
       {kListedHost},
       "",
       ham,
       "sls ",
       "",
       "[198.51.100.20]",
       -1},
      {"listed host further down the Received chain",
       "127.0.0.104",
       "dave@ext.test",
       "Review notes",
       {kCleanHost, kListedRelay},
       "",
       ham,
       "sls ",
       "",
       "[192.0.2.66]",
       -1},
      {"internal hops only: no transmitting host, no block-list check",
       "127.0.0.105",
       "erin@ext.test",
       "Review notes",
       {"10.1.2.3", "192.168.7.8"},
       "",
       ham,
       "",
       "",
       "",
       -1},
      {"transmitting host on the DNS white list",
       "127.0.0.106",
       "frank@ext.test",
       "Review notes",
       {kWhiteHost},
       "",
       ham,
       "",
       "global-sls ",
       "",
       -1},
      {"SPF pass of an excluded sender domain",
       "127.0.0.107",
       "grace@spf.test",
       "Review notes",
       {kSpfHost},
       "",
       ham,
       "",
       "global-spf ",
       "",
       -1,
       "bob@internal.test",
       "<bob@internal.test>",
       "pass"},
      {"SPF fail of an excluded sender domain: no exclusion, listed host found",
       "127.0.0.108",
       "heidi@spf.test",
       "Review notes",
       {kListedHost},
       "",
       ham,
       "sls ",
       "",
       "[198.51.100.20]",
       -1,
       "bob@internal.test",
       "<bob@internal.test>",
       "fail"},
      {"peer on the exclusion list beats a listed host",
       "127.0.0.50",
       "ivan@ext.test",
       "Offer inside",
       {kListedHost},
       "",
       ham,
       "",
       "global-ip ",
       "",
       0},
      {"From address on the exclusion list",
       "127.0.0.109",
       "judy@ext.test",
       "Offer inside",
       {kListedHost},
       "",
       ham,
       "",
       "global-e-mail ",
       "",
       0},
      {"listed subject word",
       "127.0.0.110",
       "kim@ext.test",
       "[release] Offer inside",
       {kListedHost},
       "",
       ham,
       "",
       "global-subj ",
       "",
       0},
      {"listed text word",
       "127.0.0.111",
       "leo@ext.test",
       "Offer inside",
       {kListedHost},
       "",
       ham + "\r\nTicket TKT-4711 updated",
       "",
       "global-text ",
       "",
       0},
      {"mailing-list message",
       "127.0.0.112",
       "news@lists.example",
       "Offer inside",
       {kListedHost},
       list,
       ham,
       "",
       "maillist ",
       "",
       0},
      {"authenticated session: auth alone although the sender is excluded too",
       "127.0.0.113",
       "vip@partner.test",
       "Offer inside",
       {kListedHost},
       "",
       ham,
       "",
       "auth ",
       "",
       0,
       "bob@internal.test",
       "<bob@internal.test>",
       nullptr,
       auth},
      {"correspondent on the peer's white list",
       "127.0.0.114",
       "friend@peer.test",
       "Review notes",
       {kListedHost},
       "",
       ham,
       "",
       "white-list ",
       "",
       -1},
      {"subject word on the block list",
       "127.0.0.115",
       "mallory@ext.test",
       "Offer for you",
       {kCleanHost},
       "",
       ham,
       "subj ",
       "",
       "",
       -1},
      {"Bayes spam",
       "127.0.0.116",
       "nina@ext.test",
       "Great news",
       {kCleanHost},
       "",
       spam,
       "bayes ",
       "",
       "",
       1},
      {"Bayes spam from a listed host",
       "127.0.0.117",
       "oscar@ext.test",
       "Great news",
       {kListedHost},
       "",
       spam,
       "sls bayes ",
       "",
       "[198.51.100.20]",
       1},
      {"status report: no SPF exclusion",
       "127.0.0.118",
       "peggy@spf.test",
       "Delivery Status Notification (Failure)",
       {kSpfHost},
       "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r1\"\r\n",
       "--r1\r\nContent-Type: text/plain\r\n\r\nThe message could not be delivered.\r\n"
       "--r1\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; "
       "mx.spf.test\r\n\r\nFinal-Recipient: rfc822; x@spf.test\r\nAction: failed\r\n"
       "Status: 5.1.1\r\n--r1--\r\n",
       "",
       "",
       "",
       0},
      {"a virus goes to the postmaster",
       "127.0.0.119",
       "quentin@ext.test",
       "Review notes",
       {kCleanHost},
       attachment,
       attachmentBody,
       nullptr,
       nullptr,
       nullptr,
       0,
       "bob@internal.test",
       "<postmaster@internal.test>"},
      {"two recipients, one message",
       "127.0.0.121",
       "rupert@ext.test",
       "Review notes",
       {kCleanHost},
       "",
       ham,
       "",
       "",
       "",
       -1,
       "bob@internal.test,carol@internal.test",
       "<bob@internal.test>"},
  };
}

class InboundPipelineTest : public GateTest {
protected:
  void SetUp() override {
    GateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    if (access("/usr/sbin/dnsmasq", X_OK) != 0 || access("/usr/sbin/clamd", X_OK) != 0) {
      BRASK_CANNOT_RUN(kNeedsTool) << "dnsmasq or clamd is not installed (scripts/deps.sh test)";
    }
    dns_.StartDnsmasq(ZoneRecords());
    ASSERT_GT(dns_.Port(), 0);
  }

  // The message file of a fixture (its last line without a line end: swaks adds it).
  std::string WriteFixture(const Fixture& f, int number) {
    std::string text = "From: <" + std::string(f.from) +
                       ">\r\nTo: <bob@internal.test>\r\nSubject: " + f.subject +
                       "\r\nMessage-ID: <fixture-" + std::to_string(number) +
                       "@outside.example>\r\nDate: Sun, 13 Dec 2026 10:10:00 +0000\r\n" +
                       f.extraFields + "\r\n" + f.body;
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
      text.resize(text.size() - 2);
    }
    const std::string name = "fixture-" + std::to_string(number) + ".eml";
    Put(name, ReceivedFields(f.received) + text);
    sent_[number] = text + "\r\n"; // what comes below the Received fields
    return Path(name);
  }

  // Sends every fixture and returns the internal server's copies by fixture number (the
  // postmaster's notice of the virus under its own number).
  std::map<int, SinkMessage> SendAll(const std::vector<Fixture>& fixtures) {
    for (size_t i = 0; i < fixtures.size(); ++i) {
      const Fixture& f = fixtures[i];
      const std::string transcript =
          Swaks(f.from, f.to, f.source, WriteFixture(f, static_cast<int>(i)), f.swaksExtra);
      EXPECT_NE(transcript.find("<-  250 2.6.0 message accepted"), std::string::npos)
          << f.label << "\n"
          << transcript;
    }
    std::map<int, SinkMessage> got;
    for (const SinkMessage& message : inside_.WaitFor(fixtures.size())) {
      for (size_t i = 0; i < fixtures.size(); ++i) {
        if (message.text.find("<fixture-" + std::to_string(i) + "@outside.example>") !=
            std::string::npos) {
          got[static_cast<int>(i)] = message;
        }
      }
    }
    return got;
  }

  // The second gateway in its own folder: the white-list peer, answering on UDP port awlPort,
  // that learns the correspondents of outbound mail and sends it to the smart-host sink.
  void StartPeer(int awlPort) {
    peerDir_ = dir_ / "peer";
    std::filesystem::create_directories(peerDir_);
    peerPort_ = FreeLoopbackTcpPort();
    std::istringstream lines(ReadAll(BRASK_DEFAULT_CONFIG));
    std::string config;
    for (std::string line; std::getline(lines, line);) {
      const std::string name = line.substr(0, line.find('='));
      if (name == "SMTPInboundPort") {
        line = name + "=" + std::to_string(peerPort_) + "\r";
      } else if (name == "ExchOutboundPort") {
        line = name + "=" + std::to_string(insidePort_) + "\r";
      } else if (name == "SmartHostPort") {
        line = name + "=" + std::to_string(smartPort_) + "\r";
      }
      config += line + "\n";
    }
    config += "OutboundAddressWhiteList=1\r\nInboundAWL=1\r\nInboundAWLUDPIPAddress=127.0.0.1\r\n"
              "InboundAWLUDPPort=" +
              std::to_string(awlPort) + "\r\nInboundAWLAllowIP=127.0.0.1\r\n";
    std::ofstream(peerDir_ / "brask.ini", std::ios::binary) << config;
    ASSERT_TRUE(
        peer_.Start({"/usr/bin/env", "BRASK_HOME=" + peerDir_.string(), BRASK_GATE_PROGRAM}, true));
    ASSERT_TRUE(peer_.WaitListening(peerPort_, static_cast<int>(kWait.count())));
  }

  // The settings of the filtering gateway.
  std::string FilterSettings(int awlPort, int clamdPort, const std::string& password) const {
    return "NameServerPort=" + std::to_string(dns_.Port()) +
           "\r\nVerbose=1\r\nVerboseDomainMX=1\r\n"
           // Block lists: the transmitting host and the further Received hosts; marked delivery.
           "SLS=bl.test\r\nInboundBlockSLS=1\r\nInboundSLSIPHeader=1\r\nInboundBlockSLSNDRTyp=5\r\n"
           // The global exclusion chain.
           "ExclSLSIP=ex.test\r\nInboundExclSLS=1\r\nInboundExclSPF=1\r\n"
           "InboundExclSPFFromAddress=spf.test\r\nInboundExclIP=127.0.0.50\r\n"
           "InboundExclBlockFromAddress=judy@ext.test\r\nInboundExclBlockFromAddress=vip@partner."
           "test\r\n"
           "InboundExclSubject=[release]\r\n"
           "InboundExclText=TKT-4711\r\nInboundExclMailList=1\r\n"
           // A content reason and Bayes, both marked.
           "InboundBlockSubject=Offer\r\nInboundBlockSubjNDRTyp=5\r\n"
           "InboundBayes=1\r\nBayesNDRTyp=5\r\nInboundBayesMinMsgCount=10\r\n"
           // The white-list peer.
           "OutboundAddressWhiteList=1\r\nOutboundAWL=1\r\nOutboundAWLIP=127.0.0.1\r\n"
           "OutboundAWLUDPPort=" +
           std::to_string(awlPort) +
           "\r\nInboundAWLSelfCheck=0\r\n"
           // The virus scanner: a virus is enclosed for the postmaster.
           "ScanInboundMessages=1\r\nVirusScannerClamAVNative=1\r\n"
           "VirusScannerClamAVHost=127.0.0.1\r\nVirusScannerClamAVPort=" +
           std::to_string(clamdPort) +
           "\r\nInboundVirusNDRTyp=1\r\n"
           // Authentication for the relay that logs in.
           "SMTPRelayAuthUsers=1\r\nInboundSMTPAuth=1\r\nInboundSMTPAuthUser=relay-"
           "user\r\nInboundSMTPAuthPassword=" +
           std::string(ScramblePassword(SharedString(password.c_str()),
                                        PasswordKey(PasswordKind::kAuth), true)
                           .CStr()) +
           "\r\n"
           // Statistic rows and history copies.
           "WriteStatisticFile=1\r\nStatisticPath=" +
           Path("stat") + "/\r\nKeepMessageFile=1\r\nKeepMessageFileInbound=1\r\n";
  }

  DnsTestServer dns_;
  PeerProgram peer_;
  std::filesystem::path peerDir_;
  int peerPort_ = 0;
  std::map<int, std::string> sent_;
};

TEST_F(InboundPipelineTest, FixturesArriveWithTheirReasonsTagsAndStatusFields) {
  const std::string password = "Pw-80-relay";
  const int awlPort = FreeLoopbackTcpPort();
  ClamdPeer clamd;
  ASSERT_TRUE(clamd.Start(dir_ / "clamd")) << clamd.Error();
  ASSERT_TRUE(StartSinks());
  // The peer learns friend@peer.test as bob's correspondent from an outbound message.
  ASSERT_NO_FATAL_FAILURE(StartPeer(awlPort));
  Put("outbound.eml", "From: <bob@internal.test>\r\nTo: <friend@peer.test>\r\nSubject: hi\r\n\r\n"
                      "Hello");
  int status = -1;
  const std::string outbound = RunCommand(
      "swaks --server 127.0.0.1:" + std::to_string(peerPort_) +
          " --local-interface 127.0.0.1 --from bob@internal.test --to friend@peer.test --data @" +
          Path("outbound.eml") + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << outbound;
  ASSERT_EQ(smart_.WaitFor(1).size(), 1U) << ReadAll(peerDir_ / "KQ.LOG");

  LearnBayesCorpus(dir_);
  std::filesystem::create_directories(dir_ / "stat");
  WriteConfig(FilterSettings(awlPort, clamd.Port(), password));
  ASSERT_NO_FATAL_FAILURE(StartGate());
  const std::vector<Fixture> fixtures = Fixtures(password);
  const std::map<int, SinkMessage> got = SendAll(fixtures);
  const std::string log = ReadFile("KQ.LOG");
  ASSERT_EQ(got.size(), fixtures.size()) << log;

  for (size_t i = 0; i < fixtures.size(); ++i) {
    const Fixture& f = fixtures[i];
    SCOPED_TRACE(f.label);
    const SinkMessage& message = got.at(static_cast<int>(i));
    ASSERT_FALSE(message.rcptArgs.empty());
    EXPECT_EQ(message.rcptArgs[0].substr(0, message.rcptArgs[0].find(' ')), f.deliveredTo)
        << message.text;
    if (f.spam == nullptr) {
      // The virus: the postmaster's notice encloses the message; bob gets nothing.
      EXPECT_EQ(message.mailArgs.substr(0, message.mailArgs.find(' ')), "<>") << message.text;
      continue;
    }
    EXPECT_EQ(FieldValue(message, "X-Brask-Spam"), f.spam) << message.text;
    EXPECT_EQ(FieldValue(message, "X-Brask-Excl"), f.excl) << message.text;
    const std::string slsIp = FieldValue(message, "X-Brask-SLS-IP");
    if (f.slsIp[0] == '\0') {
      EXPECT_FALSE(HasField(message, "X-Brask-SLS-IP")) << message.text;
    } else {
      EXPECT_NE(slsIp.find(f.slsIp), std::string::npos) << message.text;
      // The first hit of a host names its zone; later ones come from the block-list cache.
      const std::string service = FieldValue(message, "X-Brask-SLS-Service");
      if (f.received.size() == 1) { // a hit further down names no service
        EXPECT_TRUE(service == "bl.test" || service == "DNS block list (cached result)")
            << message.text;
      }
    }
    if (f.receivedSpf != nullptr) {
      EXPECT_EQ(FieldValue(message, "Received-SPF").rfind(f.receivedSpf, 0), 0U) << message.text;
    }
    if (f.bayes != 0) {
      const std::string bayes = FieldValue(message, "X-Brask-Bayes");
      const int value = bayes.empty() ? 0 : std::stoi(bayes);
      EXPECT_EQ(value >= 70, f.bayes > 0) << message.text;
    }
    // The body arrives as sent (a delivery report is rebuilt in any case).
    if (f.extraFields.find("multipart/report") != std::string::npos) {
      continue;
    }
    const std::string& sentText = sent_.at(static_cast<int>(i));
    const std::string sentBody = sentText.substr(sentText.find("\r\n\r\n") + 4);
    EXPECT_EQ(message.text.substr(message.text.find("\n\n") + 2), WithLf(sentBody) + "\n")
        << message.text;
  }
  EXPECT_NE(log.find("Trans: "), std::string::npos) << log;

  // One statistic row per recipient with the message's identifier, and a history copy per
  // message in "HIST-IN".
  std::string rows;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "stat")) {
    rows += ReadAll(entry.path());
  }
  for (size_t i = 0; i < fixtures.size(); ++i) {
    EXPECT_NE(rows.find("fixture-" + std::to_string(i) + "@outside.example"), std::string::npos)
        << fixtures[i].label << "\n"
        << rows;
  }
  size_t copies = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
    copies +=
        entry.is_regular_file() && entry.path().string().find("/HIST-IN/") != std::string::npos ? 1
                                                                                                : 0;
  }
  EXPECT_GE(copies, fixtures.size());
}

// With the checks off the same fixtures reach the internal server exactly as sent below the
// gateway's Received field.
TEST_F(InboundPipelineTest, WithTheChecksOffTheFixturesArriveAsSent) {
  ASSERT_TRUE(StartSinks());
  WriteConfig("NameServerPort=" + std::to_string(dns_.Port()) + "\r\nInboundExclAuth=0\r\n");
  ASSERT_NO_FATAL_FAILURE(StartGate());
  std::vector<Fixture> fixtures = Fixtures("");
  // Neither authentication nor a virus scan without the switches.
  // A delivery report is rebuilt whatever the checks say.
  std::erase_if(fixtures, [](const Fixture& f) {
    return !f.swaksExtra.empty() || !f.spam ||
           f.extraFields.find("multipart/report") != std::string::npos;
  });
  const std::map<int, SinkMessage> got = SendAll(fixtures);
  ASSERT_EQ(got.size(), fixtures.size()) << ReadFile("KQ.LOG");
  for (const auto& [number, message] : got) {
    SCOPED_TRACE(fixtures[static_cast<size_t>(number)].label);
    EXPECT_EQ(message.Below(2), WithLf(sent_.at(number)) + "\n") << message.text;
  }
}

} // namespace
} // namespace brask
