// ICMP echo: the Internet checksum, the request layout, the reply checks on crafted packets, the
// reply record, and echo requests to the loopback addresses against the system's ping.
#include "foundation/ip_address.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "foundation/text_slice.h"
#include "net/host_addresses.h"
#include "net/icmp_echo.h"
#include "net/network_startup.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/net/net_test_util.h"

namespace brask {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

TEST(IcmpEcho, InternetChecksumAgainstIndependentSums) {
  // Expected values computed with a separate implementation in python3 (RFC 1071 folding).
  struct Case {
    const char* label;
    std::string bytes;
    uint16_t want;
  };

  std::string all;
  for (int i = 0; i < 256; ++i) {
    static const char* digits = "0123456789abcdef";
    all += digits[i >> 4];
    all += digits[i & 15];
  }
  const Case cases[] = {
      {"empty", "", 0xFFFF},
      {"one zero byte", "00", 0xFFFF},
      {"odd byte padded low", "ff", 0x00FF},
      {"odd length", "010203", 0xFBFD},
      {"carry folded twice", "ffffffff", 0x0000},
      {"every byte value", all, 0x3FC0},
      {"echo request without checksum", "0800000012340001" + Repeat("78", 32), 0x5E43},
      {"IPv4 header start", "4500003c", 0xBAC3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> bytes = FromHex(c.bytes);
    EXPECT_EQ(InternetChecksum(bytes.data(), bytes.size()), c.want);
  }
}

TEST(IcmpEcho, RequestLayout) {
  const auto v4 = BuildEchoRequest(false, 0x1234, 1);
  EXPECT_EQ(v4[0], 8);
  EXPECT_EQ(v4[1], 0);
  EXPECT_EQ((v4[2] << 8) | v4[3], 0x5E43); // the sum computed without the field
  EXPECT_EQ(v4[4], 0x12);
  EXPECT_EQ(v4[5], 0x34);
  EXPECT_EQ(v4[6], 0);
  EXPECT_EQ(v4[7], 1);
  for (size_t i = 8; i < v4.size(); ++i) {
    EXPECT_EQ(v4[i], 'x');
  }
  EXPECT_EQ(InternetChecksum(v4.data(), v4.size()), 0) << "a stored checksum sums to zero";

  const auto v6 = BuildEchoRequest(true, 0xABCD, 0x0102);
  EXPECT_EQ(v6[0], 128);
  EXPECT_EQ(v6[2], 0);
  EXPECT_EQ(v6[3], 0) << "the stack fills the ICMPv6 checksum";
  EXPECT_EQ(v6[6], 1);
  EXPECT_EQ(v6[7], 2);
}

// An IPv4 packet: a 20-byte (or longer) header from source with ttl, then the ICMP message with
// its checksum set.
std::vector<uint8_t> Ipv4Packet(uint32_t source, uint8_t ttl, std::vector<uint8_t> icmp,
                                int headerWords = 5) {
  std::vector<uint8_t> packet(static_cast<size_t>(headerWords) * 4, 0);
  packet[0] = static_cast<uint8_t>(0x40 | headerWords);
  packet[8] = ttl;
  packet[9] = 1;
  packet[12] = static_cast<uint8_t>(source >> 24);
  packet[13] = static_cast<uint8_t>(source >> 16);
  packet[14] = static_cast<uint8_t>(source >> 8);
  packet[15] = static_cast<uint8_t>(source);
  icmp[2] = 0;
  icmp[3] = 0;
  const uint16_t sum = InternetChecksum(icmp.data(), icmp.size());
  icmp[2] = static_cast<uint8_t>(sum >> 8);
  icmp[3] = static_cast<uint8_t>(sum);
  packet.insert(packet.end(), icmp.begin(), icmp.end());
  return packet;
}

std::vector<uint8_t> IcmpMessage(uint8_t type, uint8_t code, uint16_t id, uint16_t seq,
                                 size_t dataBytes) {
  std::vector<uint8_t> icmp = {type,
                               code,
                               0,
                               0,
                               static_cast<uint8_t>(id >> 8),
                               static_cast<uint8_t>(id),
                               static_cast<uint8_t>(seq >> 8),
                               static_cast<uint8_t>(seq)};
  icmp.insert(icmp.end(), dataBytes, 'x');
  return icmp;
}

TEST(IcmpEcho, Ipv4PacketChecks) {
  const uint32_t router = 0xC0A80101; // 192.168.1.1 (only as bytes of a crafted packet)
  std::vector<uint8_t> badSum = Ipv4Packet(router, 60, IcmpMessage(0, 0, 0x1111, 3, 32));
  badSum.back() ^= 1;
  // A time-exceeded message carries the start of the dropped packet: an IPv4 header and the
  // first 8 bytes of our request, with our identifier; the outer identifier field is unused.
  std::vector<uint8_t> exceeded = IcmpMessage(11, 0, 0, 0, 0);
  const std::vector<uint8_t> inner = Ipv4Packet(0x7F000001, 1, IcmpMessage(8, 0, 0x1111, 3, 0));
  exceeded.insert(exceeded.end(), inner.begin(), inner.end());

  std::vector<uint8_t> shortReply = Ipv4Packet(router, 60, IcmpMessage(0, 0, 0x1111, 3, 0));
  shortReply.pop_back();

  struct Case {
    const char* label;
    std::vector<uint8_t> packet;
    bool withHeader;
    bool matchId;
    bool accepted;
    int32_t bytes;
    int32_t ttl;
  };

  const Case cases[] = {
      {"echo reply", Ipv4Packet(router, 60, IcmpMessage(0, 0, 0x1111, 3, 32)), true, true, true, 32,
       60},
      {"header with options", Ipv4Packet(router, 61, IcmpMessage(0, 0, 0x1111, 3, 32), 6), true,
       true, true, 36, 61},
      {"other identifier", Ipv4Packet(router, 60, IcmpMessage(0, 0, 0x2222, 3, 32)), true, true,
       false, 0, 0},
      {"other sequence", Ipv4Packet(router, 60, IcmpMessage(0, 0, 0x1111, 4, 32)), true, true,
       false, 0, 0},
      {"our own request", Ipv4Packet(router, 60, IcmpMessage(8, 0, 0x1111, 3, 32)), true, true,
       false, 0, 0},
      {"destination unreachable", Ipv4Packet(router, 60, IcmpMessage(3, 1, 0x1111, 3, 32)), true,
       true, false, 0, 0},
      {"bad checksum", badSum, true, true, false, 0, 0},
      {"time exceeded, any identifier", Ipv4Packet(router, 250, exceeded), true, true, true,
       static_cast<int32_t>(20 + exceeded.size()) - 28, 250},
      {"header only plus seven bytes", shortReply, true, true, false, 0, 0},
      {"not an IPv4 header",
       {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       true,
       true,
       false,
       0,
       0},
      {"datagram socket: kernel's identifier", IcmpMessage(0, 0, 0x9999, 3, 32), false, false, true,
       32, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> packet = c.packet;
    if (!c.withHeader) {
      const uint16_t sum = InternetChecksum(packet.data(), packet.size());
      packet[2] = static_cast<uint8_t>(sum >> 8);
      packet[3] = static_cast<uint8_t>(sum);
    }
    Icmpv4Reply reply;
    const bool accepted =
        AcceptIcmpv4Packet(packet.data(), static_cast<uint32_t>(packet.size()), c.withHeader,
                           c.matchId, 0x1111, 3, IpAddress::FromIpv4(0x7F000001), 64, reply);
    EXPECT_EQ(accepted, c.accepted);
    if (accepted) {
      EXPECT_EQ(reply.bytes, c.bytes);
      EXPECT_EQ(reply.ttl, c.ttl);
      EXPECT_STREQ(reply.source.ToText().CStr(), c.withHeader ? "192.168.1.1" : "127.0.0.1");
    }
  }
}

TEST(IcmpEcho, Ipv6PacketChecks) {
  struct Case {
    const char* label;
    std::vector<uint8_t> packet;
    bool matchId;
    bool accepted;
  };

  const Case cases[] = {
      {"echo reply", IcmpMessage(129, 0, 0x1111, 3, 32), true, true},
      {"other identifier", IcmpMessage(129, 0, 0x2222, 3, 32), true, false},
      {"other identifier, datagram socket", IcmpMessage(129, 0, 0x2222, 3, 32), false, true},
      {"other sequence", IcmpMessage(129, 0, 0x1111, 2, 32), true, false},
      {"echo reply with a code", IcmpMessage(129, 1, 0x1111, 3, 32), true, false},
      {"our own request", IcmpMessage(128, 0, 0x1111, 3, 32), true, false},
      {"time exceeded", IcmpMessage(3, 0, 0, 0, 48), true, true},
      {"fragment reassembly time exceeded", IcmpMessage(3, 1, 0, 0, 48), true, false},
      {"short", std::vector<uint8_t>{129, 0, 0, 0, 0x11, 0x11, 0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AcceptIcmpv6Packet(c.packet.data(), static_cast<uint32_t>(c.packet.size()), c.matchId,
                                 0x1111, 3),
              c.accepted);
  }
}

TEST(IcmpEcho, ReplyText) {
  EXPECT_STREQ(EchoReplyText("10.0.0.1", 12, 32, 64).CStr(), "\"10.0.0.1\":12:32:64:");
  EXPECT_STREQ(EchoReplyText("", 0, -28, 0).CStr(), "\"\":0:-28:0:");
}

// The TTL that the system's ping reports for one echo to the address, or -1.
int ReferenceTtl(const char* address) {
  const std::string command = std::string("ping -n -c 1 -W 5 ") + address + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r"); // NOLINT(cert-env33-c): fixed loopback command
  if (pipe == nullptr) {
    return -1;
  }
  std::string output;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) {
    output += chunk;
  }
  pclose(pipe);
  std::smatch match;
  if (std::regex_search(output, match, std::regex("ttl=([0-9]+)"))) {
    return std::stoi(match[1]);
  }
  return -1;
}

class IcmpEchoLoopback : public ::testing::Test {
protected:
  void SetUp() override { SetRunning(true); }
};

TEST_F(IcmpEchoLoopback, Ipv4EchoAgainstSystemPing) {
  const int ttl = ReferenceTtl("127.0.0.1");
  ASSERT_GT(ttl, 0) << "the system's ping (iputils-ping) must reach 127.0.0.1";
  Socket socket;
  StringArray replies;
  ASSERT_EQ(socket.PingIpv4(HostAddresses::FromName("127.0.0.1"), 3, 5000, replies), 0);
  ASSERT_EQ(replies.Count(), 3u) << "one reply per request";
  const std::regex form("\"127\\.0\\.0\\.1\":[0-9]+:32:" + std::to_string(ttl) + ":");
  for (uint32_t i = 1; i <= replies.Count(); ++i) {
    SCOPED_TRACE(replies.At(i)->CStr());
    EXPECT_TRUE(std::regex_match(std::string(replies.At(i)->CStr()), form));
  }
}

TEST_F(IcmpEchoLoopback, Ipv6Echo) {
  ASSERT_GT(ReferenceTtl("::1"), 0) << "the system's ping must reach ::1";
  NetworkFlagsScope flags(kNetIpv6Sockets);
  Socket socket;
  StringArray replies;
  ASSERT_EQ(socket.PingIpv6(HostAddresses::FromName("::1"), 2, 5000, replies), 0);
  ASSERT_EQ(replies.Count(), 2u);
  IpAddress loopback;
  ASSERT_TRUE(IpAddress::Parse(loopback, TextSlice(SharedString("::1"))));
  const std::string prefix = "\"" + std::string(loopback.ToText().CStr()) + "\":";
  for (uint32_t i = 1; i <= replies.Count(); ++i) {
    const std::string reply = replies.At(i)->CStr();
    SCOPED_TRACE(reply);
    EXPECT_EQ(reply.rfind(prefix, 0), 0u);
    EXPECT_EQ(reply.substr(reply.size() - 8), ":32:128:");
  }
}

TEST_F(IcmpEchoLoopback, StopEndsTheWait) {
  // With the run flag cleared the first wait ends at once: no reply is recorded and the
  // stopping code is returned instead of waiting out the time-outs.
  SetRunning(false);
  Socket socket;
  StringArray replies;
  const int code = socket.PingIpv4(HostAddresses::FromName("127.0.0.1"), 4, 60000, replies);
  SetRunning(true);
  EXPECT_NE(code, 0);
  EXPECT_EQ(replies.Count(), 0u);
}

} // namespace
} // namespace brask
