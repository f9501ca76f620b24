// The checksum-service listener on loopback: the gateway's own client against it at every mode
// and protocol version, dig as a real version-0 client, dnspython as a version-2 client, the
// edge sequence of requests in real datagrams with the request log lines, invalid datagrams,
// both listeners started with the worker threads in a network namespace of the test's own (where
// the ports 53 and 12178 are free), a port in use, and "CCX-A.dat".
#include "classifiers/checksum_listener.h"
#include "classifiers/checksum_record.h"
#include "classifiers/checksum_service.h"
#include "foundation/base64.h"
#include "foundation/date_time.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_counters.h"
#include "senderchecks/digest_table.h"
#include "senderchecks/gateway_caches.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checksum_listener_fixture.h"
#include "gateway_fixture.h"
#include "stepping_ticks.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/net/private_network.h"

namespace brask {
namespace {

using namespace std::chrono_literals;

// Drives the listener through real UDP sockets and compares three results: the answer bytes, the
// request's log line and the counts left in the gateway's checksumServiceList. A typical test
// builds a gateway with Serve, seeds the list with counts just under or at a level, sends a
// datagram and reads the counts back with Counter and AddressCounter. Serve has to come before
// those helpers and before a send, since it sets the gateway and the port_ they use. Counts pile
// up within one gateway, so a test either depends on the order of its requests or gives a query a
// digest of its own. The address file tests need no listener and call the gateway directly.
constexpr uint32_t kReport = kChecksumFlagReportAddress;
constexpr uint32_t kTest = kChecksumFlagTest;

// Puts the mode into its place in the record's flags, to be or-ed with kReport or kTest. Modes 0,
// 1 and 2 choose the level a count must reach to be listed (200, 100 and 25 for digests in these
// tests); mode 3 reports without getting an answer. The value is not masked, so one above 3 would
// run into the bits beyond the mode.
uint32_t Mode(uint32_t mode) {
  return mode << kChecksumModeShift;
}

// The gateway's own client (QueryChecksumService) against its listener: listed and not listed
// at each mode and protocol version, the address listing with "InboundBlockCCX" on and off.
TEST_F(ChecksumListenerTest, OwnClientReadsTheListenersAnswers) {
  // One lookup: the counts put into the list beforehand, the mode and address switch the gateway
  // is built with, and the result the client must report, 1 for listed and 0 for not listed.
  struct Case {
    const char* label;
    int32_t mode;
    uint32_t digestCount; // counted before the query
    uint32_t addressCount;
    const char* blockCcx;
    int32_t want;
  };

  // The pairs sit on both sides of a level: 199 and 200 for Low, 99 and 100 for Mid, 24 and 25 for
  // High, 4 and 5 for the address High. Cases with equal settings stand together so that they can
  // share a gateway; this order needs five gateways for nine cases.
  const Case cases[] = {
      {"mode 0 below Low", 0, 199, 0, "1", 0},
      {"mode 0 at Low", 0, 200, 0, "1", 1},
      {"mode 1 below Mid", 1, 99, 0, "1", 0},
      {"mode 1 at Mid", 1, 100, 0, "1", 1},
      {"mode 2 below High", 2, 24, 0, "1", 0},
      {"mode 2 at High", 2, 25, 0, "1", 1},
      {"address at the address High", 2, 0, 5, "1", 1},
      {"address listing not counted", 2, 0, 5, "0", 0},
      {"address below the address High", 2, 0, 4, "1", 0},
  };
  // One gateway per mode and switch (each case and version with a digest and an address of
  // its own): a listener stops only at the end of a receive slice.
  const Case* served = nullptr;
  // Runs from 1 to 27 (nine cases times three versions) and gives each query a fresh digest and
  // sender. Reuse would spoil the next version's query: 199 seeded plus the 2 recipients of the
  // first query makes 201, which is past Low.
  int index = 0;
  for (const Case& c : cases) {
    // served is the case whose settings the present gateway was built with. The switch is compared
    // by its text, because equal string literals need not share an address.
    if (served == nullptr || served->mode != c.mode || strcmp(served->blockCcx, c.blockCcx) != 0) {
      Serve({"OutboundCCSIP=127.0.0.1", "InboundBlockCCS=1",
             "InboundBlockCCSThreshold=" + std::to_string(c.mode),
             std::string("InboundBlockCCX=") + c.blockCcx});
      served = &c;
    }
    // Fetched again for each case, since Serve may just have replaced the gateway and a reference
    // kept from an earlier case would then refer to the old one.
    GatewayServer& gateway = *gateway_;
    for (int32_t version = 0; version <= 2; ++version) {
      SCOPED_TRACE(std::string(c.label) + ", version " + std::to_string(version));
      ++index;
      const ChecksumDigest digest = Filled(static_cast<uint8_t>(index));
      const std::string sender = "192.0.2." + std::to_string(index);
      // The system chose the listener's port, so the client side of the same gateway is pointed at
      // it here, and the protocol version is set the same way.
      gateway.serviceStates[kServiceChecksumPort].store(port_);
      gateway.serviceStates[kServiceChecksumVersion].store(version);
      const StampSeconds now = StampSecondsNow();
      if (c.digestCount != 0) {
        static_cast<void>(gateway.checksumServiceList.Add(digest.data(), c.digestCount, now));
      }
      if (c.addressCount != 0) {
        // Addresses live in the same list as the digests, under the digest of their text. The text
        // therefore has to be written exactly as the listener writes the sender, or the two would
        // count under different keys.
        static_cast<void>(gateway.checksumServiceList.Add(
            DigestOfText(SharedString(sender.c_str())), c.addressCount, now));
      }
      // Neither a listed nor an unlisted answer gives -1, so a result the client never set would
      // show up as a mismatch.
      int32_t result = -1;
      ASSERT_EQ(gateway.QueryChecksumService(Address(sender.c_str()), 2, digest.data(), false, true,
                                             result),
                kOk);
      EXPECT_EQ(result, c.want);
      // The query was counted after the lookup.
      EXPECT_EQ(Counter(digest), c.digestCount + 2);
      // The address gains the 2 recipients even when \"InboundBlockCCX\" is 0: the switch changes
      // what the client makes of an address hit, not what the listener counts. Both counts are
      // read without waiting, which relies on the listener adding them before it sends the answer.
      EXPECT_EQ(AddressCounter(sender.c_str()), c.addressCount + 2);
    }
  }
}

// With threshold 3 the client sends a report and expects no verdict, so the call succeeds while
// result keeps the -1 it was given.
TEST_F(ChecksumListenerTest, OwnClientReportsOnly) {
  GatewayServer& gateway =
      Serve({"OutboundCCSIP=127.0.0.1", "InboundBlockCCS=1", "InboundBlockCCSThreshold=3"});
  gateway.serviceStates[kServiceChecksumPort].store(port_);
  gateway.serviceStates[kServiceChecksumVersion].store(0);
  const ChecksumDigest digest = Filled(0x43);
  int32_t result = -1;
  ASSERT_EQ(
      gateway.QueryChecksumService(Address("192.0.2.8"), 5, digest.data(), false, false, result),
      kOk);
  EXPECT_EQ(result, -1);
  // No answer marks the moment the listener has handled the report, so the count is polled until
  // the 5 recipients arrive.
  EXPECT_TRUE(Eventually([&] { return Counter(digest) == 5; }, kLongWait));
  EXPECT_EQ(AddressCounter("192.0.2.8"), 0u) << "no address report";
}

// The edge list as one sequence in real datagrams, with the request log lines.
TEST_F(ChecksumListenerTest, EdgeSequenceWithRequestLines) {
  GatewayServer& gateway = Serve({"VerboseCCS=1", "InboundCCSDeniedIP=127.0.0.9",
                                  "InboundCCSIgnoreIP=10.0.0.66", "InboundCCXIgnoreIP=10.0.0.77"});
  UdpClient client("127.0.0.1");
  UdpClient denied("127.0.0.9");
  const ChecksumDigest d1 = Filled(0x11);
  const ChecksumDigest d2 = Filled(0x22);
  const ChecksumDigest d3 = Filled(0x33);

  // One request and what must follow it. A null wantLine leaves the text unchecked, though
  // Exchange still fails the step if no request line appears.
  struct Step {
    const char* label;
    UdpClient* from;
    Bytes datagram;
    const char* wantLine;
    int wantAnswer; // -1 none, else the header's third and fourth byte as one number
  };

  // The order matters, since later steps read what earlier ones counted: 20 and then 5 recipients
  // make the 25 that is listed at mode 2 (level 25) but not at mode 1 (level 100). In the lines,
  // the two counts are those found before the request is added. The letters after them stand for
  // digest hit, address-report bit and address hit; the numbers after the sender are recipients,
  // mode, record version and protocol version.
  const Step steps[] = {
      {"a version-0 test is echoed with RA clear", &client, Query(kTest, "10.0.0.1", 3, d1, 0),
       "CCS: 127.0.0.1       tst 0 ", 0x8100},
      {"report-only with 5 recipients", &client, Query(Mode(3), "10.0.0.5", 5, d1, 0),
       "CCS: 127.0.0.1       rep upd          0      0 NNN 10.0.0.5           5 3 3 0 "
       "11111111111111111111111111111111",
       -1},
      {"recipient count 0 is answered", &client, Query(Mode(0), "10.0.0.5", 0, d1, 1),
       "CCS: 127.0.0.1       qry upd          5      0 NNN 10.0.0.5           0 0 3 1 "
       "11111111111111111111111111111111",
       0x0100},
      {"20 recipients", &client, Query(Mode(3), "10.0.0.20", 20, d2, 0), nullptr, -1},
      {"5 more", &client, Query(Mode(3), "10.0.0.20", 5, d2, 0), nullptr, -1},
      {"25 is listed at mode 2", &client, Query(Mode(2), "10.0.0.20", 0, d2, 0),
       "CCS: 127.0.0.1       qry low         25      0 YNN 10.0.0.20          0 2 3 0 "
       "22222222222222222222222222222222",
       0x8180},
      {"and not at mode 1", &client, Query(Mode(1), "10.0.0.20", 0, d2, 0),
       "CCS: 127.0.0.1       qry low         25      0 NNN 10.0.0.20          0 1 3 0 "
       "22222222222222222222222222222222",
       0x8100},
      {"a new address is reported", &client, Query(kReport | Mode(3), "10.0.0.30", 3, d3, 0),
       "CCX: 127.0.0.1       rep upd upd      0      0 NYN 10.0.0.30          3 3 3 0 "
       "33333333333333333333333333333333",
       -1},
      {"and again", &client, Query(kReport | Mode(3), "10.0.0.30", 3, d3, 0), nullptr, -1},
      {"the address reaches High", &client, Query(kReport | Mode(2), "10.0.0.30", 0, d3, 0),
       "CCX: 127.0.0.1       qry upd low      6      6 NYY 10.0.0.30          0 2 3 0 "
       "33333333333333333333333333333333",
       0x8580},
      {"a denied requester: answered, never a hit, not counted", &denied,
       Query(kReport | Mode(2), "10.0.0.30", 9, d2, 0),
       "CCX: 127.0.0.9       dny upd upd      0      0 NYN 10.0.0.30          9 2 3 0 "
       "22222222222222222222222222222222",
       0x8100},
      {"an ignored address: its digest is not counted", &client,
       Query(kReport | Mode(3), "10.0.0.66", 4, d1, 0),
       "CCX: 127.0.0.1       rep ign upd      0      0 NYN 10.0.0.66          4 3 3 0 "
       "11111111111111111111111111111111",
       -1},
      {"an address-ignored address is not counted", &client,
       Query(kReport | Mode(3), "10.0.0.77", 4, d1, 0),
       "CCX: 127.0.0.1       rep upd ign      0      0 NYN 10.0.0.77          4 3 3 0 "
       "11111111111111111111111111111111",
       -1},
  };
  // Exchange returns after the request's line has been logged, so the steps are handled one at a
  // time and in this order.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    const auto [line, answer] = Exchange(*step.from, step.datagram);
    if (step.wantLine != nullptr) {
      EXPECT_EQ(line, step.wantLine);
    }
    if (step.wantAnswer < 0) {
      EXPECT_FALSE(answer.has_value());
      continue;
    }
    ASSERT_TRUE(answer.has_value());
    // The echo: the request itself with only the header's flag bytes changed.
    Bytes want = step.datagram;
    // Splits the expected number into the two header bytes: 0x8580 gives 0x85 and 0x80. In DNS
    // terms 0x80 of the third byte is QR, 0x04 is AA (set here for an address hit) and 0x01 is RD;
    // 0x80 of the fourth byte is RA, the mark for listed. The version-1 step expects 0x0100, an
    // answer with QR clear.
    want[2] = static_cast<uint8_t>(step.wantAnswer >> 8);
    want[3] = static_cast<uint8_t>(step.wantAnswer);
    EXPECT_EQ(*answer, want);
  }
  EXPECT_EQ(Counter(d1), 9u) << "5 reported, 4 of an ignored sender not, 4 of an address-ignored";
  // 20 and 5 recipients; the two queries that followed carried 0 and so left the count as it was.
  EXPECT_EQ(Counter(d2), 25u) << "the denied requester's 9 not counted";
  EXPECT_EQ(Counter(d3), 6u);
  // Two reports of 3. The query that found the address listed carried 0 recipients, and the denied
  // request's 9 were not added.
  EXPECT_EQ(AddressCounter("10.0.0.30"), 6u);
  EXPECT_EQ(AddressCounter("10.0.0.66"), 4u);
  EXPECT_EQ(AddressCounter("10.0.0.77"), 0u);
  EXPECT_EQ(AddressCounter("10.0.0.5"), 0u) << "no address-report bit";
  // New addresses are queued once.
  ASSERT_EQ(gateway.checksumExchangeList.Count(), 2u);
  EXPECT_EQ(*gateway.checksumExchangeList.At(1), Address("10.0.0.30"));
  EXPECT_EQ(*gateway.checksumExchangeList.At(2), Address("10.0.0.66"));
  // Requests, digest hits, address hits.
  EXPECT_EQ(gateway.counters[kCountChecksumListener1].load(), 13u);
  // The hit is the mode 2 query that found 25. The address hit checked next is the one that found
  // 6 against the address level of 5; the denied request is in neither.
  EXPECT_EQ(gateway.counters[kCountChecksumListener1 + 1].load(), 1u);
  EXPECT_EQ(gateway.counters[kCountChecksumListener1 + 2].load(), 1u);
  // The same count is kept a second time at an offset of kMrtgCounterFirst, and both copies have
  // to move together.
  EXPECT_EQ(gateway.counters[kMrtgCounterFirst + kCountChecksumListener1].load(), 13u);
}

// An entry past its lifetime is read as zero but not thrown away: the next request adds to the old
// count and makes it valid again.
TEST_F(ChecksumListenerTest, EntriesOlderThanTheLifetimeCountZero) {
  GatewayServer& gateway = Serve({"VerboseCCS=1", "InboundCCSListTTL=600"});
  UdpClient client("127.0.0.1");
  const ChecksumDigest digest = Filled(0x44);
  static_cast<void>(gateway.checksumServiceList.Add(digest.data(), 300, StampSecondsNow()));
  // One second past the lifetime of 600. The 300 seeded would otherwise be enough for mode 0,
  // which lists from 200.
  clock_.Advance(601);
  const auto [line, answer] = Exchange(client, Query(Mode(0), "10.0.0.1", 1, digest, 0));
  ASSERT_TRUE(answer.has_value());
  // 0x80 of the fourth byte is RA, set when the digest or the address is listed.
  EXPECT_EQ((*answer)[3] & 0x80, 0) << line;
  EXPECT_EQ(Counter(digest), 301u) << "added to all the same";
  // Within the lifetime it counts.
  const auto [again, listed] = Exchange(client, Query(Mode(0), "10.0.0.1", 0, digest, 0));
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ((*listed)[3] & 0x80, 0x80) << again;
}

// Datagrams that do not decode: the invalid-access line and no answer.
TEST_F(ChecksumListenerTest, InvalidDatagramsGetNoAnswer) {
  // The invalid-access line is what Exchange waits for here; with no answer expected, it is the
  // sign that the listener has dealt with the datagram.
  Serve({"VerboseCCS=1"});
  UdpClient client("127.0.0.1");
  const Bytes valid = Query(Mode(0), "10.0.0.1", 1, Filled(1), 0);
  Bytes shortLabel = valid;
  // Byte 12 is the first after the DNS header and holds the length of the first label. Changing it
  // alone keeps the rest of the datagram valid.
  shortLabel[12] = 47;
  Bytes longLabel = valid;
  longLabel[12] = 200;

  struct Case {
    const char* label;
    Bytes datagram;
  };

  // The text case is built to get past the header: \"hello world!\" fills exactly its 12 bytes,
  // then 48 reads as a label length with a single byte behind it.
  const Case cases[] = {
      {"one byte", Bytes(valid.begin(), valid.begin() + 1)},
      {"the header only", Bytes(valid.begin(), valid.begin() + 12)},
      {"a label of 47", shortLabel},
      {"a label length past the end", longLabel},
      {"text", Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', 48, '*'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [line, answer] = Exchange(client, c.datagram);
    EXPECT_EQ(line, "CCS: Invalid access from 127.0.0.1");
    EXPECT_FALSE(answer.has_value());
  }
  // Invalid datagrams are logged but not counted as requests.
  EXPECT_EQ(gateway_->counters[kCountChecksumListener1].load(), 0u);
}

// Version-2 records: answered by the echo of versions 0 and 1; their 64-character label is no
// DNS name, so a version-2 query gets the parse error logged and no answer.
TEST_F(ChecksumListenerTest, Version2Records) {
  Serve({"VerboseCCS=1"});
  UdpClient client("127.0.0.1");
  // The record is laid out by hand: its size in byte 0, its version in byte 1, the flags, the
  // sender from byte 22, the recipients at 26 and the 16 digest bytes from 32 to the end at 48.
  Bytes record(48, 0);
  record[0] = 48;
  record[1] = 2;
  record[2] = 0x1 | 0x8; // bit 0 not read; mode 2
  record[22] = 5;        // 5.0.0.10 (little-endian IPv4 value)
  record[25] = 10;
  record[26] = 3;
  std::fill(record.begin() + 32, record.end(), 0x55);
  SharedString text;
  // 48 bytes are a multiple of three, so they encode to 64 characters without padding, which
  // matches the length byte 64 in the datagram. A DNS label may have at most 63.
  Base64Encode(record.data(), 48, text);
  std::string label(text.CStr());
  for (char& ch : label) {
    // Changes the two Base64 characters outside letters and digits to the URL-safe ones, the
    // alphabet this label is sent in.
    ch = ch == '+' ? '-' : (ch == '/' ? '_' : ch);
  }
  for (int32_t version : {0, 2}) {
    SCOPED_TRACE(version);
    // A DNS header with identifier 0x7766, the protocol version in the fourth byte and a question
    // count of 1, followed by the label's length. The tail added below ends the name and asks for
    // type A, class IN.
    Bytes datagram = {0x77, 0x66, 0x01, static_cast<uint8_t>(version), 0, 1, 0, 0, 0, 0, 0, 0, 64};
    datagram.insert(datagram.end(), label.begin(), label.end());
    const uint8_t tail[] = {0, 0, 1, 0, 1};
    datagram.insert(datagram.end(), tail, tail + sizeof tail);
    // Taken before the exchange, so that the search for the parse error covers the lines of this
    // request and not those of the earlier one.
    const size_t before = sink_.Lines().size();
    const auto [line, answer] = Exchange(client, datagram);
    // The second request finds the 3 recipients of the first.
    EXPECT_EQ(line, std::string("CCS: 127.0.0.1       qry upd          ") +
                        (version == 0 ? "0" : "3") + "      0 NNN 10.0.0.5           3 2 2 " +
                        std::to_string(version) + " 55555555555555555555555555555555");
    if (version == 0) {
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ((*answer)[2], 0x81);
    } else {
      EXPECT_FALSE(answer.has_value());
      EXPECT_EQ(CountLinesHolding(LinesSince(before), ErrorText(kStatusDnsAnswerShort).CStr()), 1u);
    }
  }
  // Both requests added their 3 recipients, also the version-2 one that got no answer: counting
  // does not depend on an answer being built.
  EXPECT_EQ(Counter(Filled(0x55)), 6u);
}

// dig as a real version-0 client: the echoed answer's flags as the counts decide.
TEST_F(ChecksumListenerTest, DigReadsTheEcho) {
  struct Case {
    const char* label;
    uint32_t flags;
    const char* address;
    uint8_t digestFill;
    uint32_t digestCount;
    uint32_t addressCount;
    const char* wantFlags;
  };

  // The seeded counts sit exactly at the mode 0 levels, 200 for a digest and 100 for an address.
  // Of the listed cases, the one by address also shows aa, which tells the two reasons apart.
  const Case cases[] = {
      {"not listed", Mode(0), "10.1.2.1", 0x61, 0, 0, "qr rd"},
      {"listed by digest", Mode(0), "10.1.2.2", 0x62, 200, 0, "qr rd ra"},
      {"listed by address", kReport | Mode(0), "10.1.2.3", 0x63, 0, 100, "qr aa rd ra"},
  };
  GatewayServer& gateway = Serve({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChecksumRecord record;
    record.flags = c.flags;
    record.senderIpv4 = Address(c.address).ipv4;
    // With 0 recipients the query leaves the seeded counts as they are, even if dig's request were
    // repeated.
    record.recipientCount = 0;
    record.digest = Filled(c.digestFill);
    const StampSeconds now = StampSecondsNow();
    if (c.digestCount != 0) {
      static_cast<void>(gateway.checksumServiceList.Add(record.digest.data(), c.digestCount, now));
    }
    if (c.addressCount != 0) {
      static_cast<void>(gateway.checksumServiceList.Add(DigestOfText(SharedString(c.address)),
                                                        c.addressCount, now));
    }
    // dig normally adds an EDNS record and sets the AD bit; both are turned off so that the
    // request is a plain header and question. One try with a 5 second limit keeps a missing answer
    // from holding up the test.
    const std::string output =
        RunCommand("dig @127.0.0.1 -p " + std::to_string(port_) +
                   " +noedns +noadflag +tries=1 +time=5 " + record.Label().CStr() + " A 2>&1");
    const size_t at = output.find(";; flags: ");
    ASSERT_NE(at, std::string::npos) << output;
    // The text searched for is 10 characters long, so the flags start at at + 10 and run to the
    // next semicolon.
    const std::string flags = output.substr(at + 10, output.find(';', at + 10) - at - 10);
    EXPECT_EQ(flags, c.wantFlags) << output;
    EXPECT_NE(output.find("status: NOERROR"), std::string::npos) << output;
  }
}

// dnspython as a version-2 client: one A record 127.0.0.1 with a TTL of 900, identifier and
// opcode copied.
TEST_F(ChecksumListenerTest, DnspythonReadsTheVersion2Answer) {
  GatewayServer& gateway = Serve({});
  ChecksumRecord record;
  record.flags = Mode(1);
  record.senderIpv4 = Address("10.1.2.3").ipv4;
  record.digest = Filled(0x77);
  // 100 is exactly the level of mode 1, so the answer is a listed one: RA set and an address
  // record present. The record has no address-report bit, so the sender plays no part.
  static_cast<void>(gateway.checksumServiceList.Add(record.digest.data(), 100, StampSecondsNow()));
  const std::string output =
      RunCommand("/usr/bin/python3 " + std::string(BRASK_FIXTURES) +
                 "/gateway/checksum_dns_client.py 127.0.0.1 " + std::to_string(port_) + " " +
                 record.Label().CStr() + " 2 2>&1");
  EXPECT_EQ(output, "id same; opcode QUERY; flags QR RA; rcode NOERROR\n" +
                        std::string(record.Label().CStr()) + ". 900 IN A 127.0.0.1\n");
}

// An IPv6 any-address listener serves IPv6 peers and IPv4 peers (as the IPv4 address they are).
TEST_F(ChecksumListenerTest, Ipv6ListenerServesBothFamilies) {
  Serve({"VerboseCCS=1"}, "0:0:0:0:0:0:0:0");

  struct Case {
    const char* source;
    const char* shown; // padded to 15 and a blank
  };

  const Case cases[] = {{"127.0.0.1", "127.0.0.1       "}, {"::1", "0:0:0:0:0:0:0:1 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    UdpClient client(c.source);
    const auto [line, answer] = Exchange(client, Query(Mode(0), "10.0.0.1", 0, Filled(2), 0));
    EXPECT_EQ(line.substr(0, 21), std::string("CCS: ") + c.shown);
    EXPECT_TRUE(answer.has_value());
  }
}

TEST_F(ChecksumListenerTest, StartLinesAndStop) {
  Serve({"VerboseCCS=1"});
  const std::vector<std::string> lines = sink_.Lines();
  // The start line shows the port that was asked for, 0, and not the one the system chose.
  EXPECT_EQ(CountLinesHolding(lines, "CCS inbound connection manager started on 127.0.0.1 Port:0"),
            1u);
  const size_t before = lines.size();
  const auto stop = std::chrono::steady_clock::now();
  StopThreads();
  // The listener notices the stop when its current receive wait ends, so up to 2 seconds are
  // normal and the third is slack.
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 3000ms) << "one receive slice is 2 seconds";
  EXPECT_EQ(CountLinesHolding(LinesSince(before), "CCS inbound connection manager stopped"), 1u);
}

// Both listeners started with the worker threads, in a namespace where 53 and 12178 are free.
TEST_F(ChecksumListenerTest, WorkerThreadsStartBothListeners) {
  // The client and the gateway are made inside the callback, because a socket belongs to the
  // network namespace in which it was created.
  const bool made = RunInPrivateNetwork([&] {
    SetRunning(true);
    GatewayServer& gateway = Build({"SMTPInboundPort=0", "InboundCCS=1", "VerboseCCS=1",
                                    "InboundCCSIPAddress=127.0.0.1", "InboundCCSPort=53"});
    ASSERT_TRUE(gateway.StartWorkerThreads(3));
    gateway.ready.store(1);
    UdpClient client("127.0.0.1");
    // The configured port and the fixed second one; \"InboundCCSPort\" changes the first alone.
    for (int port : {53, 12178}) {
      SCOPED_TRACE(port);
      client.Send(Query(Mode(0), "10.0.0.1", 1, Filled(3), 0), port);
      EXPECT_TRUE(client.Receive(5000).has_value());
    }
    // One recipient through each port, added up under one key: both listeners work on the
    // gateway's one list.
    EXPECT_EQ(Counter(Filled(3)), 2u);
    const std::vector<std::string> lines = sink_.Lines();
    EXPECT_EQ(
        CountLinesHolding(lines, "CCS inbound connection manager started on 127.0.0.1 Port:53"),
        1u);
    EXPECT_EQ(
        CountLinesHolding(lines, "CCS inbound connection manager started on 127.0.0.1 Port:12178"),
        1u);
    const auto stop = std::chrono::steady_clock::now();
    EXPECT_EQ(gateway.threads.StopAll(SharedString(), 10), 1);
    // The two listeners have to end their waits side by side; one after the other they could need
    // two slices, 4 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 3000ms) << "one receive slice";
    EXPECT_EQ(gateway.threads.Count(), 0);
  });
  // Without the right to make a namespace the callback's checks did not run, so the test is
  // reported as unable to run and not as passed.
  if (!made) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace (needs CAP_SYS_ADMIN)";
  }
}

// A port in use: the first listener gives up with the error lines, the second still serves.
TEST_F(ChecksumListenerTest, PortInUseEndsOnlyThatListener) {
  const bool made = RunInPrivateNetwork([&] {
    SetRunning(true);
    UdpClient holder("127.0.0.1");
    const int taken = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    GatewayServer& gateway =
        Build({"InboundCCS=1", "InboundCCSIPAddress=127.0.0.1", "InboundCCSPort=53"});
    {
      // The pauses between the three attempts pass at once.
      SteppingTicks ticks(1000);
      // Replaces the tick source for as long as this block lasts. The start has to be inside it,
      // since that is where the retries and their pauses happen.
      TickSourceOverride useTicks(ticks);
      // 2 although port 53 is taken: the result does not tell whether a listener got its port, so
      // the log lines below have to show it.
      EXPECT_EQ(gateway.StartChecksumServiceListeners(), 2u);
    }
    gateway.ready.store(1);
    const std::vector<std::string> lines = sink_.Lines();
    EXPECT_EQ(CountLinesHolding(lines, "Error: Unable to start inbound CCS connection manager"),
              1u);
    // The reason is logged once for the three attempts together, not once per attempt.
    EXPECT_EQ(CountLinesHolding(lines, ErrorText(10048).CStr()), 1u) << "address in use";
    holder.Send(Query(Mode(0), "10.0.0.1", 1, Filled(4), 0), 12178);
    EXPECT_TRUE(holder.Receive(5000).has_value());
    EXPECT_EQ(gateway.threads.StopAll(SharedString(), 10), 1);
    close(taken);
  });
  if (!made) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace (needs CAP_SYS_ADMIN)";
  }
}

// Covers an empty queue, the first write and a later append. Lines end in CR LF, follow the order
// of queueing, and IPv6 addresses are written without the :: shortening.
TEST_F(ChecksumListenerTest, CcxFileGetsOneLinePerAddress) {
  GatewayServer& gateway = Apply({});
  EXPECT_TRUE(gateway.WriteCcxAddressFile()) << "nothing queued";
  EXPECT_FALSE(std::filesystem::exists(Path("CCX-A.dat")));
  gateway.QueueCcxAddress(Address("10.0.0.5"));
  gateway.QueueCcxAddress(Address("2001:db8::1"));
  EXPECT_TRUE(gateway.WriteCcxAddressFile());
  EXPECT_EQ(ReadFile("CCX-A.dat"), "10.0.0.5\r\n2001:db8:0:0:0:0:0:1\r\n");
  // Emptying the list after a successful write is what keeps these two addresses from being
  // written again by the save below.
  EXPECT_TRUE(gateway.checksumExchangeList.IsEmpty());
  // Appended, through the save of caches and counters.
  gateway.QueueCcxAddress(IpAddress());
  SaveCachesAndCounters(gateway);
  EXPECT_EQ(ReadFile("CCX-A.dat"), "10.0.0.5\r\n2001:db8:0:0:0:0:0:1\r\n255.255.255.255\r\n");
}

// A file that cannot be opened keeps the addresses for the next save, ahead of newer ones.
TEST_F(ChecksumListenerTest, CcxAddressesWaitWhenTheFileCannotBeWritten) {
  GatewayServer& gateway = Apply({});
  std::filesystem::create_directory(Path("CCX-A.dat")); // not openable as a file, even for root
  gateway.QueueCcxAddress(Address("10.0.0.1"));
  gateway.QueueCcxAddress(Address("10.0.0.2"));
  // The failed write must report false and leave both addresses queued, so that the housekeeping
  // loses nothing.
  EXPECT_FALSE(gateway.WriteCcxAddressFile());
  ASSERT_EQ(gateway.checksumExchangeList.Count(), 2u);
  gateway.QueueCcxAddress(Address("10.0.0.3"));
  // Frees the name by removing the empty directory; the next write can then create a regular file
  // with the two kept addresses ahead of the third.
  std::filesystem::remove(Path("CCX-A.dat"));
  EXPECT_TRUE(gateway.WriteCcxAddressFile());
  EXPECT_EQ(ReadFile("CCX-A.dat"), "10.0.0.1\r\n10.0.0.2\r\n10.0.0.3\r\n");
}

// Formats a line directly, without a gateway, from values as wide as or wider than their columns.
// The IPv6 peer has more than 15 characters and must appear whole, followed by one blank.
TEST(ChecksumRequestLine, PadsWithoutCutting) {
  ChecksumRequest request;
  request.recordVersion = 3;
  request.protocolVersion = 2;
  request.record.flags = kChecksumFlagReportAddress | (1u << kChecksumModeShift);
  // The sender is a number in host order with the first part highest: 0xC0, 0xA8, 0x00 and 0x01
  // give 192.168.0.1.
  request.record.senderIpv4 = 0xC0A80001u;
  request.record.recipientCount = 65535;
  request.record.digest = Filled(0xAB);
  ChecksumVerdict verdict;
  // Above the largest signed 32-bit value, 2147483647, so a signed conversion would print it as
  // negative.
  verdict.digestCount = 4000000000u;
  verdict.addressCount = 1234567;
  verdict.digestHit = true;
  // The levels run from Low to High for modes 0 to 2. Both counts are beyond the largest of them,
  // 200 and 100, and are therefore shown as \"hi\".
  const ChecksumLevels digestLevels{{200, 100, 25}};
  const ChecksumLevels addressLevels{{100, 50, 5}};
  EXPECT_EQ(std::string(ChecksumRequestLine(Address("2001:db8::1"), request, verdict, digestLevels,
                                            addressLevels)
                            .CStr()),
            "CCS: 2001:db8:0:0:0:0:0:1 qry hi  hi  4000000000 1234567 YYN 192.168.0.1     65535 1 "
            "3 2 abababababababababababababababab");
}

} // namespace
} // namespace brask
