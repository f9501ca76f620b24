// Peers that hold the outside slots by speaking slowly instead of idling, against a real listener
// on loopback with 20 slots and a stress wait of one second: 20 addresses each keep one
// connection busy with recipients every 200 ms, a message's data or a BDAT chunk dripped a byte
// every 300 ms, or a silent STARTTLS, and reconnect at once whenever they are closed. A new
// outside peer is greeted within a few stress waits all the same, and the holders hear "421"
// before their close. Honest senders stay whole beside such a load (three quarters of the slots
// held, so the server is under stress) and without it: 30 messages with RSET between them on
// one connection, 200 recipients in one transaction, a slow message at 40 KB/s, four messages at
// once from one address, and the internal mail server sending slower than outside peers may.
// Then peers that buy progress cheaply, from IPv4 addresses and from IPv6 /64s (in a network
// namespace of the test's own): from fewer addresses than slots, recipients and a tiny message
// now and then, or data at a rate above the least that never ends; and peers that quit and
// connect again at once. New peers are greeted all the same, and honest senders are served.
#include "net/tls_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "listener_fixture.h"
#include "tests/foundation/ip_text.h"
#include "tests/net/private_network.h"

namespace brask {
namespace {

using HolderClock = std::chrono::steady_clock;

// Sends the command and CR LF to a server that may have closed the connection; its reply within
// the wait, or "CLOSED".
std::string Say(RawClient& link, const std::string& command, int waitMs = 5000) {
  return link.TrySend(command + "\r\n") ? link.Reply(waitMs) : "CLOSED";
}

// The ways of holding a slot.
enum class Holding {
  kRecipients,     // a new recipient every 200 ms
  kDataDrip,       // DATA, then a byte every 300 ms
  kChunkDrip,      // a BDAT chunk, a byte every 300 ms
  kSilentStartTls, // STARTTLS, then nothing
};

struct HoldingCase {
  const char* label;
  Holding holding;
};

void PrintTo(const HoldingCase& c, std::ostream* out) {
  *out << c.label;
}

// Holds one slot from the address the way given until running is cleared: connects, holds and
// connects again at once when closed. Counts the "421" notices it heard after its greeting.
void HoldSlot(const std::string& source, int port, Holding holding,
              const std::atomic<bool>& running, std::atomic<int>& notices) {
  int recipient = 0;
  while (running.load()) {
    RawClient link(source.c_str(), port);
    if (link.Reply(1000).rfind("220 ", 0) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50)); // refused or cooling
      continue;
    }
    std::string heard = Say(link, "EHLO holder.test");
    if (holding == Holding::kSilentStartTls) {
      heard = Say(link, "STARTTLS");
    } else if (heard.rfind("250", 0) == 0) {
      heard = Say(link, "MAIL FROM:<holder@ext.test>");
      if (heard.rfind("250", 0) == 0) {
        heard = Say(link, "RCPT TO:<r" + std::to_string(recipient++) + "@corp.test>");
      }
      if (holding == Holding::kDataDrip && heard.rfind("250", 0) == 0) {
        heard = Say(link, "DATA");
      } else if (holding == Holding::kChunkDrip && heard.rfind("250", 0) == 0) {
        heard = link.TrySend("BDAT 1000000 LAST\r\n") ? "354 " : "CLOSED";
      }
    }
    // Hold until the server speaks (its notice) or closes.
    while (running.load() && heard.rfind("421 ", 0) != 0 &&
           heard.find("CLOSED") == std::string::npos) {
      if (holding == Holding::kRecipients) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        heard = Say(link, "RCPT TO:<r" + std::to_string(recipient++) + "@corp.test>");
      } else if (holding == Holding::kSilentStartTls) {
        heard = link.Reply(200);
        if (heard == "SILENT") {
          heard.clear();
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        heard = link.Spoke() ? link.Reply(1000) : (link.TrySend("x") ? "" : "CLOSED");
      }
    }
    if (heard.rfind("421 4.", 0) == 0) {
      ++notices;
    }
  }
}

class SlotHoldersTest : public ListenerTest, public ::testing::WithParamInterface<HoldingCase> {};

// The 20 slots held by 20 addresses: a new outside peer is greeted within a few stress waits
// (the longest a holder keeps its slot: two stress waits without a message, or one stress wait
// of too slow data, or a handshake), and the holders heard why they were closed.
TEST_P(SlotHoldersTest, NewPeerIsGreetedWhileSlowPeersHoldTheSlots) {
  const HoldingCase& c = GetParam();
  std::vector<std::string> ini = {"InboundSMTPMaxConnections=20", "InboundSMTPStressTimeout=1"};
  const std::string fixtures = std::string(BRASK_FIXTURES) + "/net/";
  if (c.holding == Holding::kSilentStartTls) {
    ini.insert(ini.end(), {"InboundESMTPTLS=1", "TLSServCert=" + fixtures + "server.pem",
                           "TLSServPriv=" + fixtures + "server.key"});
  }
  GatewayServer& gateway = Gateway(ini);
  if (c.holding == Holding::kSilentStartTls) {
    int32_t reported = 0;
    gateway.InitTlsContexts(reported);
    ASSERT_EQ(ServerTlsStatus(), 0);
  }
  const int port = Listen(gateway, "127.0.0.1");
  std::atomic<bool> running{true};
  std::atomic<int> notices{0};
  std::vector<std::thread> holders;
  for (int address = 0; address < 20; ++address) {
    holders.emplace_back(HoldSlot, "127.0.1." + std::to_string(100 + address), port, c.holding,
                         std::cref(running), std::ref(notices));
  }
  const bool filled = WaitFor([&] { return gateway.smtpConnectionSlots.OutsideCount() == 20; });
  // A new outside address every 100 ms until one is greeted.
  const auto start = HolderClock::now();
  bool greeted = false;
  for (int attempt = 0; !greeted && HolderClock::now() - start < std::chrono::seconds(20);
       ++attempt) {
    RawClient peer(("127.0.1." + std::to_string(150 + attempt % 100)).c_str(), port);
    greeted = peer.Reply(1000).rfind("220 ", 0) == 0;
    if (!greeted) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(HolderClock::now() - start).count();
  RecordProperty("greetedAfterMs", static_cast<int>(waited));
  // The holder that lost its slot hears so within a slice of its session's wait, while it holds.
  // A notice that crosses the holder's next command may be lost to the close, so another new
  // peer every 1.5 s takes another slot until a holder heard why (a minute at most).
  bool told = false;
  for (int attempt = 0; !told && attempt < 40; ++attempt) {
    told = Eventually([&] { return notices.load() >= 1; }, std::chrono::milliseconds(1500));
    if (!told) {
      RawClient peer(("127.0.1." + std::to_string(250 - attempt)).c_str(), port);
      static_cast<void>(peer.Reply(1000));
    }
  }
  running = false;
  for (std::thread& holder : holders) {
    holder.join();
  }
  FreeTlsContexts();
  EXPECT_TRUE(filled) << "the holders never took every slot";
  EXPECT_TRUE(greeted) << "no new peer was greeted in 20 seconds";
  EXPECT_LE(waited, 8000) << "greeted after " << waited << " ms";
  EXPECT_TRUE(told) << "no holder heard why it was closed";
  ASSERT_TRUE(WaitFor([&] { return gateway.smtpConnectionSlots.OutsideCount() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Holdings, SlotHoldersTest,
                         ::testing::Values(HoldingCase{"Recipients", Holding::kRecipients},
                                           HoldingCase{"DataDrip", Holding::kDataDrip},
                                           HoldingCase{"ChunkDrip", Holding::kChunkDrip},
                                           HoldingCase{"SilentStartTls", Holding::kSilentStartTls}),
                         [](const ::testing::TestParamInfo<HoldingCase>& named) {
                           return named.param.label;
                         });

// ---- Honest senders ----

// What an honest sender does on its connections from the source address; every step that is not
// answered as it should be fails the test.
using HonestRun = std::function<void(int port, const std::string& source)>;

// One message on the link from the sender: MAIL, the recipients, DATA and the body sent by
// sendBody (which may pace it), the reply to its end expected "250".
void SendHonestMessage(RawClient& link, const std::vector<std::string>& recipients,
                       const std::function<void(RawClient&)>& sendBody,
                       const std::string& sender = "alice@ext.test") {
  ASSERT_EQ(Say(link, "MAIL FROM:<" + sender + ">").substr(0, 4), "250 ");
  for (const std::string& recipient : recipients) {
    ASSERT_EQ(Say(link, "RCPT TO:<" + recipient + ">").substr(0, 4), "250 ") << recipient;
  }
  ASSERT_EQ(Say(link, "DATA").substr(0, 4), "354 ");
  link.Send("From: " + sender + "\r\nTo: " + recipients.front() + "\r\nSubject: honest\r\n\r\n");
  sendBody(link);
  link.Send("\r\n.\r\n");
  const std::string reply = link.Reply(10000);
  ASSERT_EQ(reply.substr(0, 10), "250 2.6.0 ") << reply;
}

void ShortBody(RawClient& link) {
  link.Send("A short honest message.\r\n");
}

// bytes of body at about bytesPerSecond, every 100 ms the lines due by then counted from the
// start (the first tenth of a second's at once), so that a loaded machine's late wake-ups do not
// slow the rate.
std::function<void(RawClient&)> PacedBody(size_t bytes, size_t bytesPerSecond) {
  return [bytes, bytesPerSecond](RawClient& link) {
    const std::string line = std::string(76, 'y') + "\r\n";
    const auto start = HolderClock::now();
    for (size_t sent = 0; sent < bytes;) {
      const auto elapsedMs = static_cast<size_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(HolderClock::now() - start)
              .count());
      const size_t due = std::min(bytes, (elapsedMs + 100) * bytesPerSecond / 1000);
      std::string text;
      for (; sent < due; sent += line.size()) {
        text += line;
      }
      if (!text.empty()) {
        link.Send(text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
}

// A connection from the source that greets with EHLO; fails the test unless it is served.
std::unique_ptr<RawClient> HonestLink(int port, const std::string& source) {
  auto link = std::make_unique<RawClient>(source.c_str(), port);
  EXPECT_EQ(link->Reply().substr(0, 4), "220 ");
  EXPECT_EQ(link->Ask("EHLO honest.test").substr(0, 4), "250-");
  return link;
}

struct HonestCase {
  const char* label;
  bool stress; // three quarters of the slots held by busy outside peers meanwhile
  HonestRun run;
};

void PrintTo(const HonestCase& c, std::ostream* out) {
  *out << c.label;
}

// 30 messages with RSET between them on one connection.
void ThirtyMessagesWithRset(int port, const std::string& source) {
  auto link = HonestLink(port, source);
  for (int message = 0; message < 30; ++message) {
    SCOPED_TRACE(message);
    SendHonestMessage(*link, {"someone@corp.test"}, ShortBody);
    ASSERT_EQ(link->Ask("RSET").substr(0, 4), "250 ");
  }
  EXPECT_EQ(link->Ask("QUIT").substr(0, 4), "221 ");
}

// 200 recipients in one transaction.
void TwoHundredRecipients(int port, const std::string& source) {
  auto link = HonestLink(port, source);
  std::vector<std::string> recipients;
  for (int i = 0; i < 200; ++i) {
    recipients.push_back("user" + std::to_string(i) + "@corp.test");
  }
  SendHonestMessage(*link, recipients, ShortBody);
  EXPECT_EQ(link->Ask("QUIT").substr(0, 4), "221 ");
}

// A message of 100 KB at 40 KB/s (a 3 MB message at that rate, shortened to 2.5 seconds).
void SlowMessage(int port, const std::string& source) {
  auto link = HonestLink(port, source);
  SendHonestMessage(*link, {"someone@corp.test"}, PacedBody(100000, 40000));
  EXPECT_EQ(link->Ask("QUIT").substr(0, 4), "221 ");
}

// Four messages at once from one address (a network behind one NAT address).
void FourAtOnce(int port, const std::string& source) {
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([port, source] {
      auto link = HonestLink(port, source);
      SendHonestMessage(*link, {"someone@corp.test"}, PacedBody(40000, 40000));
      EXPECT_EQ(link->Ask("QUIT").substr(0, 4), "221 ");
    });
  }
  for (std::thread& sender : senders) {
    sender.join();
  }
}

// The internal mail server sends 2 KB at 1 KB/s, far below the least rate of outside peers.
void InternalServerSlowly(int port, const std::string& /*source*/) {
  auto link = HonestLink(port, "127.0.0.1");
  SendHonestMessage(*link, {"alice@ext.test"}, PacedBody(2000, 1000), "bob@corp.test");
  EXPECT_EQ(link->Ask("QUIT").substr(0, 4), "221 ");
}

// Holds a slot with a new recipient every 300 ms (never idle, never junk) until running is
// cleared; the peers that put the server under stress.
void KeepBusy(const std::string& source, int port, const std::atomic<bool>& running) {
  RawClient link(source.c_str(), port);
  if (link.Reply().rfind("220 ", 0) != 0 || Say(link, "EHLO busy.test").rfind("250", 0) != 0 ||
      Say(link, "MAIL FROM:<busy@ext.test>").rfind("250", 0) != 0) {
    return;
  }
  for (int recipient = 0; running.load(); ++recipient) {
    if (Say(link, "RCPT TO:<b" + std::to_string(recipient) + "@corp.test>").rfind("250 ", 0) != 0) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

class HonestSendersTest : public ListenerTest, public ::testing::WithParamInterface<HonestCase> {};

// 40 slots (a share of 4 per address) and a stress wait of one second; under stress 30 of them
// are held by busy outside peers (never all, so no slot is taken over).
TEST_P(HonestSendersTest, HonestSendersStayWhole) {
  const HonestCase& c = GetParam();
  GatewayServer& gateway = Gateway({"InboundSMTPMaxConnections=40", "InboundSMTPStressTimeout=1"});
  const int port = Listen(gateway, "127.0.0.1");
  std::atomic<bool> running{true};
  std::vector<std::thread> busy;
  if (c.stress) {
    for (int address = 0; address < 30; ++address) {
      busy.emplace_back(KeepBusy, "127.0.1." + std::to_string(100 + address), port,
                        std::cref(running));
    }
    ASSERT_TRUE(WaitFor([&] { return gateway.smtpConnectionSlots.UnderStress(); }));
  }
  c.run(port, "127.0.1.60");
  if (c.stress) {
    EXPECT_TRUE(gateway.smtpConnectionSlots.UnderStress()) << "the stress lasted throughout";
  }
  running = false;
  for (std::thread& peer : busy) {
    peer.join();
  }
}

std::string HonestLabel(const ::testing::TestParamInfo<HonestCase>& named) {
  return named.param.label;
}

INSTANTIATE_TEST_SUITE_P(
    Calm, HonestSendersTest,
    ::testing::Values(HonestCase{"ThirtyMessagesWithRset", false, ThirtyMessagesWithRset},
                      HonestCase{"TwoHundredRecipients", false, TwoHundredRecipients},
                      HonestCase{"SlowMessage", false, SlowMessage},
                      HonestCase{"FourAtOnce", false, FourAtOnce}),
    HonestLabel);

INSTANTIATE_TEST_SUITE_P(
    Stressed, HonestSendersTest,
    ::testing::Values(HonestCase{"ThirtyMessagesWithRset", true, ThirtyMessagesWithRset},
                      HonestCase{"TwoHundredRecipients", true, TwoHundredRecipients},
                      HonestCase{"SlowMessage", true, SlowMessage},
                      HonestCase{"InternalServerSlowly", true, InternalServerSlowly}),
    HonestLabel);

// ---- Holders from fewer addresses than slots, and holders that rotate ----

// The attacks on 40 slots (a share of 4 per address, under stress one new connection per address)
// with a stress wait of one second: the registered 100 slots and 20 seconds scaled down, every
// time of the attacks divided by 20, the data rates kept.
enum class Attack {
  kProgress, // an RCPT every 200 ms and a tiny message every 1.5-1.8 s on each connection
  kRate,     // DATA at 5000 bytes a second that never ends
  kRotating, // one connection per address: an RCPT every 200 ms, QUIT after 1.5 s, again at once
};

struct AttackCase {
  const char* label;
  Attack attack;
  bool ipv6; // holders, probes and honest senders from a /64 each
};

void PrintTo(const AttackCase& c, std::ostream* out) {
  *out << c.label;
}

constexpr int kAttackSlots = 40;
// A holder waits for the server's reply this long: a reply that is slow on a loaded machine must
// not end the holder, which could not connect again once the stress began.
constexpr int kHolderReplyWaitMs = 30000;
// Holders are numbered from 0, probes from kFirstProbe, honest senders from kFirstHonest.
constexpr int kFirstHonest = 90;
constexpr int kFirstProbe = 100;
constexpr int kProbes = 30;

// The source address number index: 127.1.0.x (outside 127.0.0.0/24, which counts as local) or
// 2001:db8:1:x::1.
std::string AttackSource(bool ipv6, int index) {
  return ipv6 ? "2001:db8:1:" + std::to_string(index + 1) + "::1"
              : "127.1.0." + std::to_string(index + 1);
}

// What the holders heard when they were closed or refused.
struct HoldersHeard {
  std::atomic<int> takenOver{0};  // "connection taken over for a new peer"
  std::atomic<int> toldToWait{0}; // their address cools
};

void Classify(const std::string& heard, HoldersHeard& tally) {
  if (heard.find("421 4.7.0 mx.corp.test connection taken over for a new peer") !=
      std::string::npos) {
    ++tally.takenOver;
  }
  if (heard.find("421 4.7.0 mx.corp.test your address must wait before it connects again") !=
      std::string::npos) {
    ++tally.toldToWait;
  }
}

// DATA at 5000 bytes a second until the server speaks or closes; what it said. The bytes due are
// counted from the start, so that a loaded machine's late wake-ups do not slow the rate.
std::string DripDataForEver(RawClient& link, const std::atomic<bool>& running) {
  const std::string line = std::string(98, 'x') + "\r\n";
  const auto start = HolderClock::now();
  int64_t sent = 0;
  while (running.load()) {
    const int64_t due =
        std::chrono::duration_cast<std::chrono::milliseconds>(HolderClock::now() - start).count() *
        5;
    for (; sent < due; sent += static_cast<int64_t>(line.size())) {
      if (!link.TrySend(line)) {
        return "CLOSED";
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (link.Spoke()) {
      return link.Reply(kHolderReplyWaitMs);
    }
  }
  return "";
}

// One holder of the attack from the address until running is cleared: connects again at once
// when closed, half a second after a refusal.
void HoldForTheAttack(Attack attack, const std::string& source, int port,
                      const std::atomic<bool>& running, HoldersHeard& tally) {
  int recipient = 0;
  while (running.load()) {
    RawClient link(source.c_str(), port);
    if (const std::string greeting = link.Reply(kHolderReplyWaitMs);
        greeting.rfind("220 ", 0) != 0) {
      Classify(greeting, tally);
      std::this_thread::sleep_for(std::chrono::milliseconds(500)); // refused or cooling
      continue;
    }
    std::string heard = Say(link, "EHLO holder.test", kHolderReplyWaitMs);
    if (heard.rfind("250", 0) == 0) {
      heard = Say(link, "MAIL FROM:<holder@ext.test>", kHolderReplyWaitMs);
    }
    const auto start = HolderClock::now();
    auto nextMessage = start + std::chrono::milliseconds(1500 + recipient % 300);
    if (attack == Attack::kRate && heard.rfind("250", 0) == 0) {
      heard =
          Say(link, "RCPT TO:<r" + std::to_string(recipient++) + "@corp.test>", kHolderReplyWaitMs);
      if (heard.rfind("250", 0) == 0) {
        heard = Say(link, "DATA", kHolderReplyWaitMs);
      }
      heard = heard.rfind("354", 0) == 0 ? DripDataForEver(link, running) : heard;
    }
    while (running.load() && heard.rfind("250", 0) == 0) {
      const auto now = HolderClock::now();
      if (attack == Attack::kRotating && now - start >= std::chrono::milliseconds(1500)) {
        static_cast<void>(Say(link, "QUIT", kHolderReplyWaitMs));
        heard.clear();
        break;
      }
      if (attack == Attack::kProgress && now >= nextMessage) {
        heard = Say(link, "DATA", kHolderReplyWaitMs);
        if (heard.rfind("354", 0) == 0) {
          heard = Say(link, "Subject: tiny\r\n\r\ntiny\r\n.", kHolderReplyWaitMs);
        }
        if (heard.rfind("250", 0) == 0) {
          heard = Say(link, "MAIL FROM:<holder@ext.test>", kHolderReplyWaitMs);
        }
        nextMessage = now + std::chrono::milliseconds(1500 + recipient % 300);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      heard =
          Say(link, "RCPT TO:<r" + std::to_string(recipient++) + "@corp.test>", kHolderReplyWaitMs);
    }
    Classify(heard, tally);
  }
}

// A connection from the source that is greeted and takes EHLO, tried every 200 ms for up to five
// seconds (a hundred with the registered settings: an honest client tries again later); null
// when none was.
std::unique_ptr<RawClient> GreetedLink(int port, const std::string& source) {
  const auto deadline = HolderClock::now() + std::chrono::seconds(5);
  while (HolderClock::now() < deadline) {
    auto link = std::make_unique<RawClient>(source.c_str(), port);
    if (link->Reply(2000).rfind("220 ", 0) == 0 &&
        Say(*link, "EHLO honest.test").rfind("250", 0) == 0) {
      return link;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return nullptr;
}

// The honest senders of an attack, each from its own address, scaled like the attack: 100
// recipients 25 ms apart (0.5 s), 60 KB at 10 KB/s (a long transfer above the least rate, six
// stress waits), 30 messages with RSET between them on one connection.
void HonestDuringAttack(int port, bool ipv6) {
  std::vector<std::thread> senders;
  senders.emplace_back([port, ipv6] {
    SCOPED_TRACE("100 recipients");
    auto link = GreetedLink(port, AttackSource(ipv6, kFirstHonest));
    ASSERT_NE(link, nullptr) << "never greeted";
    std::vector<std::string> recipients;
    for (int i = 0; i < 100; ++i) {
      recipients.push_back("user" + std::to_string(i) + "@corp.test");
    }
    ASSERT_EQ(Say(*link, "MAIL FROM:<alice@ext.test>").substr(0, 4), "250 ");
    for (const std::string& recipient : recipients) {
      ASSERT_EQ(Say(*link, "RCPT TO:<" + recipient + ">").substr(0, 4), "250 ") << recipient;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(Say(*link, "DATA").substr(0, 4), "354 ");
    EXPECT_EQ(Say(*link, "Subject: many\r\n\r\nmany\r\n.").substr(0, 10), "250 2.6.0 ");
  });
  senders.emplace_back([port, ipv6] {
    SCOPED_TRACE("a slow transfer");
    auto link = GreetedLink(port, AttackSource(ipv6, kFirstHonest + 1));
    ASSERT_NE(link, nullptr) << "never greeted";
    SendHonestMessage(*link, {"someone@corp.test"}, PacedBody(60000, 10240));
  });
  senders.emplace_back([port, ipv6] {
    SCOPED_TRACE("30 messages with RSET");
    auto link = GreetedLink(port, AttackSource(ipv6, kFirstHonest + 2));
    ASSERT_NE(link, nullptr) << "never greeted";
    for (int message = 0; message < 30; ++message) {
      SCOPED_TRACE(message);
      SendHonestMessage(*link, {"someone@corp.test"}, ShortBody);
      ASSERT_EQ(Say(*link, "RSET").substr(0, 4), "250 ");
    }
  });
  for (std::thread& sender : senders) {
    sender.join();
  }
}

class AddressHoldersTest : public ListenerTest, public ::testing::WithParamInterface<AttackCase> {
protected:
  // The attack against a listener on the loopback address of the family: the holders take every
  // slot (those of progress and rate from 18 addresses, the first seven holding their share of
  // four as a peer that opens its connections first can, the eighth two until the stress
  // begins, the others one each; rotating ones from 40 addresses), then a probe from a fresh
  // address every 0.5 to 1 s while the honest senders send. A probe is greeted within four seconds
  // of the full table (the rotating holders' time without a message, two stress waits, and a
  // probe's interval, with a second to spare: a minute with the registered settings), three in four
  // probes after it are greeted, and the holders heard why they lost their slots (rotating ones,
  // whose slots may all go as they quit, that their address must wait after they quit without a
  // message).
  void RunAttack(const AttackCase& c) {
    GatewayServer& gateway = Gateway({"InboundSMTPMaxConnections=" + std::to_string(kAttackSlots),
                                      "InboundSMTPStressTimeout=1"});
    ConnectionSlots& slots = gateway.smtpConnectionSlots;
    const int port = Listen(gateway, c.ipv6 ? "::1" : "127.0.0.1");
    std::atomic<bool> running{true};
    HoldersHeard heard;
    std::vector<std::thread> holders;
    const bool rotating = c.attack == Attack::kRotating;
    for (int address = 0; address < (rotating ? kAttackSlots : 18); ++address) {
      const std::string source = AttackSource(c.ipv6, address);
      const int connections = !rotating && address < 8 ? 4 : 1;
      for (int i = 0; i < connections; ++i) {
        holders.emplace_back(HoldForTheAttack, c.attack, source, port, std::cref(running),
                             std::ref(heard));
      }
      if (!rotating) {
        // In before the next address begins: its share, or as many as it gets before the stress
        // begins (the eighth address: two, which takes the table to three quarters).
        const IpAddress held = Address(source.c_str());
        EXPECT_TRUE(WaitFor([&] {
          return connections == 1 ? slots.ShareCount(held) >= 1
                                  : slots.ShareCount(held) >= 4 || slots.UnderStress();
        })) << source;
      }
    }
    const bool filled = WaitFor([&] { return slots.OutsideCount() == kAttackSlots; });
    const auto full = HolderClock::now();
    std::thread honest(HonestDuringAttack, port, c.ipv6);
    int64_t firstGreetedMs = -1;
    int later = 0; // probes from the first greeted one on
    int laterGreeted = 0;
    for (int probe = 0; probe < kProbes && HolderClock::now() - full < std::chrono::seconds(8);
         ++probe) {
      RawClient peer(AttackSource(c.ipv6, kFirstProbe + probe).c_str(), port);
      const bool greeted = peer.Reply(2000).rfind("220 ", 0) == 0;
      if (greeted && firstGreetedMs < 0) {
        firstGreetedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(HolderClock::now() - full)
                .count();
      }
      later += firstGreetedMs >= 0 ? 1 : 0;
      laterGreeted += greeted ? 1 : 0;
      if (greeted) {
        static_cast<void>(Say(peer, "QUIT"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500 + probe * 137 % 500));
    }
    honest.join();
    running = false;
    for (std::thread& holder : holders) {
      holder.join();
    }
    EXPECT_TRUE(filled) << "the holders never took every slot";
    RecordProperty("firstGreetedMs", static_cast<int>(firstGreetedMs));
    ASSERT_GE(firstGreetedMs, 0) << "no new peer was greeted";
    EXPECT_LE(firstGreetedMs, 4000) << "the first new peer waited too long";
    EXPECT_GE(laterGreeted * 4, later * 3) << laterGreeted << " of " << later << " later probes";
    if (rotating) {
      // Their slots go by a take-over or as they quit old, whichever comes first on the machine:
      // either way their address must wait.
      EXPECT_GE(heard.toldToWait.load(), 1) << "no holder that quit old was told to wait";
    } else {
      EXPECT_GE(heard.takenOver.load(), 1) << "no holder heard why it lost its slot";
    }
    EXPECT_TRUE(WaitFor([&] { return slots.OutsideCount() == 0; }));
  }
};

TEST_P(AddressHoldersTest, NewPeersAreGreetedAndHonestSendersServed) {
  const AttackCase& c = GetParam();
  if (!c.ipv6) {
    RunAttack(c);
    return;
  }
  // IPv6: every /64 an address of the namespace's loopback interface.
  const bool made = RunInPrivateNetwork([&] {
    for (int index = 0; index < kFirstProbe + kProbes; ++index) {
      ASSERT_TRUE(AddLoopbackIpv6(AttackSource(true, index).c_str())) << index;
    }
    RunAttack(c);
  });
  ASSERT_TRUE(made) << "no network namespace (CAP_SYS_ADMIN needed)";
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, AddressHoldersTest,
    ::testing::Values(AttackCase{"ProgressHolders", Attack::kProgress, false},
                      AttackCase{"ProgressHoldersIpv6", Attack::kProgress, true},
                      AttackCase{"RateHolders", Attack::kRate, false},
                      AttackCase{"RateHoldersIpv6", Attack::kRate, true},
                      AttackCase{"RotatingHolders", Attack::kRotating, false},
                      AttackCase{"RotatingHoldersIpv6", Attack::kRotating, true}),
    [](const ::testing::TestParamInfo<AttackCase>& named) { return named.param.label; });

} // namespace
} // namespace brask
