// What a session that has ended leaves in the system, against the real braskgate on its ready
// default configuration in a network namespace of the test's own. Peers with the smallest receive
// buffer end their sessions with replies they do not read (EHLO, MAIL, 150 RCPT and QUIT, or the
// commands that reach the junk-command bound, in one write) and keep their connections open
// without ever reading, so that their systems keep the receive window closed and answer the
// window probes of the gateway's system, which holds the unread replies of the connections the
// gateway has closed: those connections must be gone from the gateway's side within a minute of
// the end. Beside them, peers that send a message the same way and read their replies a few
// seconds late get every reply and then the end of the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gate_fixture.h"
#include "tests/net/private_network.h"
#include "tests/net/raw_client.h"
#include "tests/net/tcp_table.h"

namespace brask {
namespace {

constexpr int kSilentPerKind = 8;
constexpr int kUnreadRecipients = 150;
// The late readers take their replies this long after their last command.
constexpr auto kReadLateBy = std::chrono::seconds(5);
// Every connection of the silent peers must be gone from the gateway's side this long after the
// gateway closed the last of them.
constexpr auto kGoneWithin = std::chrono::seconds(60);

enum class UnreadEnd { kQuit, kJunkBound };

struct SilentKind {
  const char* label;
  bool ipv6;
  UnreadEnd end;
};

constexpr SilentKind kSilentKinds[] = {
    {"IPv4 QUIT", false, UnreadEnd::kQuit},
    {"IPv6 QUIT", true, UnreadEnd::kQuit},
    {"IPv4 junk bound", false, UnreadEnd::kJunkBound},
};

// The index-th source address of a kind of peer, each an address (IPv6: a /64) of its own.
std::string SilentSource(size_t kind, int index) {
  return kSilentKinds[kind].ipv6
             ? "2001:db8:5:" + std::to_string(index + 1) + "::1"
             : "127.1." + std::to_string(5 + kind) + "." + std::to_string(index + 1);
}

std::string LateSource(bool ipv6) {
  return ipv6 ? "2001:db8:7::1" : "127.1.9.1";
}

std::string RecipientCommands() {
  std::string commands;
  for (int i = 0; i < kUnreadRecipients; ++i) {
    commands += "RCPT TO:<user" + std::to_string(i) + "@internal.test>\r\n";
  }
  return commands;
}

// The silent peer's one write after the greeting. The junk bound of 20 is reached by the 20th
// RSET (EHLO counted too): the session ends with its 421 and no line of the write is left unread.
std::string UnreadBatch(UnreadEnd end) {
  const std::string batch =
      "EHLO flood.test\r\nMAIL FROM:<flood@ext.test>\r\n" + RecipientCommands();
  if (end == UnreadEnd::kQuit) {
    return batch + "QUIT\r\n";
  }
  std::string rsets;
  for (int i = 0; i < 20; ++i) {
    rsets += "RSET\r\n";
  }
  return batch + rsets;
}

// The late reader's one write after the greeting: a whole message and QUIT.
std::string LateBatch() {
  return "EHLO late.test\r\nMAIL FROM:<late@ext.test>\r\n" + RecipientCommands() +
         "DATA\r\nFrom: <late@ext.test>\r\nSubject: late reader\r\n\r\nread late\r\n.\r\n"
         "QUIT\r\n";
}

// The gateway's side of the connections with the given peers (their addresses as the socket tables
// write them), in the calling thread's network namespace.
struct GateSide {
  int sockets = 0;
  int closed = 0;      // no longer held by a process: kept by the system alone
  int withData = 0;    // holding data the peer has not acknowledged
  uint64_t queued = 0; // those bytes
};

GateSide GateSideOf(int port, const std::set<std::string>& peers) {
  GateSide side;
  for (const TcpTableRow& row : TcpTableRows()) {
    if (row.localPort != port || peers.count(row.remoteAddress) == 0) {
      continue;
    }
    ++side.sockets;
    side.closed += row.inode == "0" ? 1 : 0;
    side.withData += row.sendQueue > 0 ? 1 : 0;
    side.queued += row.sendQueue;
  }
  return side;
}

// How many replies the text holds (lines whose fourth character is a blank), the last one's line.
int ReplyCount(const std::string& text, std::string& lastOut) {
  int count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    if (line.size() >= 4 && line[3] == ' ') {
      ++count;
      lastOut = line;
    }
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return count;
}

double SecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

class EndedSessionMemoryTest : public GateTest {
protected:
  void RunPeers() {
    ASSERT_NO_FATAL_FAILURE(StartGateOnBothFamilies());
    const int silentCount = kSilentPerKind * static_cast<int>(std::size(kSilentKinds));
    std::set<std::string> silentPeers;
    std::vector<std::unique_ptr<RawClient>> silent; // never read, open to the end of the test
    for (size_t kind = 0; kind < std::size(kSilentKinds); ++kind) {
      const std::string batch = UnreadBatch(kSilentKinds[kind].end);
      for (int index = 0; index < kSilentPerKind; ++index) {
        const std::string source = SilentSource(kind, index);
        silentPeers.insert(TcpTableAddress(source));
        silent.push_back(std::make_unique<RawClient>(source.c_str(), gatePort_, 1));
        ASSERT_EQ(silent.back()->FirstWords(15000).substr(0, 4), "220 ")
            << kSilentKinds[kind].label << " " << index;
        ASSERT_TRUE(silent.back()->TrySend(batch)) << kSilentKinds[kind].label << " " << index;
      }
    }

    // The late readers, one of each family, beside them.
    std::string heard[2];
    std::string ends[2];
    std::vector<std::thread> late;
    for (bool ipv6 : {false, true}) {
      late.emplace_back([&, ipv6] {
        RawClient link(LateSource(ipv6).c_str(), gatePort_, 1);
        if (link.FirstWords(15000).rfind("220 ", 0) != 0 || !link.TrySend(LateBatch())) {
          ends[ipv6] = "NOT GREETED";
          return;
        }
        std::this_thread::sleep_for(kReadLateBy);
        heard[ipv6] = link.ReadToEnd(ends[ipv6], 15000);
      });
    }

    // The end: the gateway has closed every connection of the silent peers, and the system holds
    // their unread replies.
    GateSide side;
    ASSERT_TRUE(Eventually(
        [&] {
          side = GateSideOf(gatePort_, silentPeers);
          return side.closed == silentCount;
        },
        kWait))
        << side.sockets << " connections, " << side.closed << " closed by the gateway of "
        << silentCount;
    const SteadyClock::time_point end = SteadyClock::now();
    const GateSide atEnd = side;
    EXPECT_EQ(atEnd.sockets, silentCount);
    EXPECT_EQ(atEnd.withData, silentCount) << "every silent peer left replies unread";

    SteadyClock::time_point firstGone{};
    while (side.sockets > 0 && SteadyClock::now() - end <= kGoneWithin) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      side = GateSideOf(gatePort_, silentPeers);
      if (side.sockets < silentCount && firstGone == SteadyClock::time_point{}) {
        firstGone = SteadyClock::now();
      }
    }
    const SteadyClock::time_point lastGone = SteadyClock::now();
    for (std::thread& reader : late) {
      reader.join();
    }

    std::cout << "[ figures  ] " << atEnd.sockets << " closed connections of silent peers held "
              << atEnd.queued << " unread bytes; ";
    if (side.sockets == 0) {
      std::cout << "the first gone after " << SecondsBetween(end, firstGone)
                << " s, the last after " << SecondsBetween(end, lastGone) << " s\n";
    } else {
      std::cout << side.sockets << " still there after " << SecondsBetween(end, lastGone)
                << " s, holding " << side.queued << " bytes\n";
    }
    EXPECT_EQ(side.sockets, 0) << "connections of silent peers still held by the system "
                               << SecondsBetween(end, lastGone) << " s after the end";

    // Every reply of the late readers: the greeting's was read, then EHLO, MAIL, the recipients,
    // DATA, the message and QUIT, and the end of the stream after the last.
    for (bool ipv6 : {false, true}) {
      SCOPED_TRACE(ipv6 ? "IPv6 late reader" : "IPv4 late reader");
      std::string last;
      EXPECT_EQ(ReplyCount(heard[ipv6], last), kUnreadRecipients + 5) << heard[ipv6];
      EXPECT_EQ(last.substr(0, 4), "221 ") << heard[ipv6];
      EXPECT_NE(heard[ipv6].find("\r\n250 2.6.0 "), std::string::npos)
          << "the message was accepted: " << heard[ipv6];
      EXPECT_EQ(ends[ipv6], "END");
    }
  }
};

TEST_F(EndedSessionMemoryTest, UnreadRepliesLeaveTheSystemWithinAMinute) {
  const bool made = RunInPrivateNetwork([&] {
    for (size_t kind = 0; kind < std::size(kSilentKinds); ++kind) {
      for (int index = 0; kSilentKinds[kind].ipv6 && index < kSilentPerKind; ++index) {
        ASSERT_TRUE(AddLoopbackIpv6(SilentSource(kind, index).c_str())) << index;
      }
    }
    ASSERT_TRUE(AddLoopbackIpv6(LateSource(true).c_str()));
    RunPeers();
    // The gateway was started from this thread and dies with it: stopped here.
    StopGate();
  });
  ASSERT_TRUE(made) << "no network namespace (CAP_SYS_ADMIN needed)";
}

} // namespace
} // namespace brask
