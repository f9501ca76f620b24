// The listener's side of the checksum-service record: decoding received datagrams (version-3 and
// version-2 records, and every malformed form a sender can make, also under random mutation with
// exactly sized buffers so that AddressSanitizer sees any read past the datagram), the echo
// answer's header bits and the DNS answer of the higher protocol versions.
#include "classifiers/checksum_record.h"
#include "foundation/base64.h"
#include "foundation/status_codes.h"
#include "net/dns_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace brask {
namespace {

using Bytes = std::vector<uint8_t>;

// The label of record bytes: base64 with "-" and "_".
std::string LabelOf(const Bytes& record) {
  SharedString text;
  Base64Encode(record.data(), static_cast<int32_t>(record.size()), text);
  std::string label(text.CStr());
  for (char& ch : label) {
    ch = ch == '+' ? '-' : (ch == '/' ? '_' : ch);
  }
  return label;
}

// A query datagram: header (identifier 0x1234, RD, the protocol version in the response-code
// bits, one question), the label's length byte (lengthByte < 0: the label's length), the label,
// the root, type A, class IN.
Bytes Datagram(const std::string& label, uint8_t version, int lengthByte = -1) {
  Bytes d = {0x12, 0x34, 0x01, version, 0, 1, 0, 0, 0, 0, 0, 0};
  d.push_back(static_cast<uint8_t>(lengthByte < 0 ? static_cast<int>(label.size()) : lengthByte));
  d.insert(d.end(), label.begin(), label.end());
  const uint8_t tail[] = {0, 0, 1, 0, 1};
  d.insert(d.end(), tail, tail + sizeof tail);
  return d;
}

Bytes Version3Record(uint32_t flags, uint32_t ipv4, uint16_t count, uint8_t fill) {
  ChecksumRecord record;
  record.flags = flags;
  record.clientId = 0x1122334455667788ull;
  record.senderIpv4 = ipv4;
  record.recipientCount = count;
  record.digest.fill(fill);
  const auto packed = record.Pack();
  return Bytes(packed.begin(), packed.end());
}

// A 48-byte version-2 record: flags at 2, IPv4 at 22, recipient count at 26, digest at 32, the
// bytes between them set to 0xEE (never read).
Bytes Version2Record(uint32_t flags, uint32_t ipv4, uint16_t count, uint8_t fill) {
  Bytes r(kChecksumRecord2Size, 0xEE);
  r[0] = kChecksumRecord2Size;
  r[1] = kChecksumRecordVersion2;
  for (int i = 0; i < 4; ++i) {
    r[2 + i] = static_cast<uint8_t>(flags >> (8 * i));
    r[22 + i] = static_cast<uint8_t>(ipv4 >> (8 * i));
  }
  r[26] = static_cast<uint8_t>(count);
  r[27] = static_cast<uint8_t>(count >> 8);
  std::fill(r.begin() + 32, r.end(), fill);
  return r;
}

bool Decode(const Bytes& d, ChecksumRequest& out) {
  // An exact copy on the heap: a read past its end is an AddressSanitizer error.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[d.empty() ? 1 : d.size()]);
  if (!d.empty()) {
    memcpy(exact.get(), d.data(), d.size());
  }
  return DecodeChecksumRequest(exact.get(), static_cast<uint32_t>(d.size()), out);
}

TEST(ChecksumRequest, DecodesWholeLabelsOfBothRecordVersions) {
  struct Case {
    const char* label;
    Bytes datagram;
    bool valid;
    int32_t recordVersion = 0;
    int32_t protocolVersion = 0;
    uint32_t flags = 0;
    uint32_t ipv4 = 0;
    uint16_t count = 0;
    uint8_t digestFill = 0;
  };

  const Bytes v3 = Version3Record(0x1 | 0x2 | (2u << 2), 0xC0000207u, 513, 0x5A);
  const Bytes v2 = Version2Record(0x1 | (1u << 2), 0x0A000001u, 7, 0xA5);
  Bytes v3Version4 = v3;
  v3Version4[1] = 4;
  Bytes v2AsVersion3 = v2;
  v2AsVersion3[1] = 3;
  const std::string label3 = LabelOf(v3);
  const std::string label2 = LabelOf(v2);
  std::string foreign = label3;
  foreign[10] = '*';
  Bytes labelPastEnd = Datagram(label3, 0);
  labelPastEnd.resize(13 + 47);

  const Case cases[] = {
      {"version 3, protocol 0", Datagram(label3, 0), true, 3, 0, 0x1 | 0x2 | (2u << 2), 0xC0000207u,
       513, 0x5A},
      {"version 3, protocol 2", Datagram(label3, 2), true, 3, 2, 0x1 | 0x2 | (2u << 2), 0xC0000207u,
       513, 0x5A},
      {"version 2: its own offsets, bit 0 not read", Datagram(label2, 1), true, 2, 1, 1u << 2,
       0x0A000001u, 7, 0xA5},
      {"version 3 in a 64-character label", Datagram(label3 + label3.substr(0, 16), 0), false},
      {"version 2 cut to 48 characters", Datagram(label2.substr(0, 48), 0), false},
      {"version 2 record saying version 3 in 64 characters", Datagram(LabelOf(v2AsVersion3), 0),
       false},
      {"record version 4", Datagram(LabelOf(v3Version4), 0), false},
      {"label of 47", Datagram(label3.substr(0, 47), 0), false},
      {"label of 49", Datagram(label3 + "A", 0), false},
      {"label of 200", Datagram(std::string(200, 'A'), 0), false},
      {"label length past the end", labelPastEnd, false},
      {"a character outside the alphabet", Datagram(foreign, 0), false},
      {"header and length byte only", Bytes(labelPastEnd.begin(), labelPastEnd.begin() + 13),
       false},
      {"not DNS at all",
       Bytes({'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '0', '\r', '\n'}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChecksumRequest request;
    ASSERT_EQ(Decode(c.datagram, request), c.valid);
    if (!c.valid) {
      continue;
    }
    EXPECT_EQ(request.recordVersion, c.recordVersion);
    EXPECT_EQ(request.protocolVersion, c.protocolVersion);
    EXPECT_EQ(request.record.flags, c.flags);
    EXPECT_EQ(request.record.senderIpv4, c.ipv4);
    EXPECT_EQ(request.record.recipientCount, c.count);
    ChecksumDigest want;
    want.fill(c.digestFill);
    EXPECT_EQ(request.record.digest, want);
  }
  // Every datagram shorter than the header and the length byte.
  const Bytes whole = Datagram(label3, 0);
  for (size_t n = 0; n <= 12; ++n) {
    SCOPED_TRACE(n);
    ChecksumRequest request;
    EXPECT_FALSE(
        Decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), request));
  }
}

// The client's own query decodes to the record it was built from.
TEST(ChecksumRequest, DecodesTheClientsQuery) {
  ChecksumRecord record;
  record.flags = ChecksumRecord::Flags(true, false, 1);
  record.clientId = 42;
  record.senderIpv4 = 0x7F000002u;
  record.recipientCount = 9;
  record.digest.fill(0x11);
  ByteBuffer buffer;
  int32_t length = 0;
  uint16_t id = 0;
  BuildChecksumQuery(record, 2, buffer, length, id);
  ChecksumRequest request;
  ASSERT_TRUE(Decode(Bytes(buffer.Data() + 2, buffer.Data() + 2 + length), request));
  EXPECT_EQ(request.protocolVersion, 2);
  EXPECT_EQ(request.Mode(), 1);
  EXPECT_TRUE(request.ReportsAddress());
  EXPECT_FALSE(request.IsTest());
  EXPECT_EQ(request.record.clientId, 42u);
  EXPECT_EQ(request.record.Pack(), record.Pack());
}

// Random changes, cuts and extensions of valid datagrams: every decoding stays within the
// datagram, and what decodes holds a whole label of a record's length.
TEST(ChecksumRequest, SurvivesRandomMutations) {
  std::mt19937 random(64);
  const Bytes seeds[] = {Datagram(LabelOf(Version3Record(0x5, 0x01020304u, 3, 0x33)), 0),
                         Datagram(LabelOf(Version2Record(0x4, 0x01020304u, 3, 0x33)), 1),
                         Datagram(LabelOf(Version3Record(0x0, 0, 0, 0)), 2)};
  for (int round = 0; round < 20000; ++round) {
    Bytes d = seeds[static_cast<size_t>(round) % 3];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !d.empty(); ++e) {
      const size_t at = random() % d.size();
      switch (random() % 3) {
      case 0:
        d[at] = static_cast<uint8_t>(random());
        break;
      case 1:
        d.resize(at);
        break;
      default:
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
        break;
      }
    }
    ChecksumRequest request;
    if (Decode(d, request)) {
      const size_t label = d[12];
      ASSERT_TRUE(label == 48 || label == 64);
      ASSERT_GE(d.size(), 13 + label);
      ASSERT_TRUE(request.recordVersion == (label == 48 ? 3 : 2));
    }
    ByteBuffer answer;
    int32_t length = 0;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[d.empty() ? 1 : d.size()]);
    if (!d.empty()) {
      memcpy(exact.get(), d.data(), d.size());
    }
    static_cast<void>(BuildChecksumDnsAnswer(exact.get(), static_cast<uint32_t>(d.size()), true,
                                             false, answer, length));
  }
}

TEST(ChecksumRequest, EchoHeaderBits) {
  struct Case {
    const char* label;
    uint8_t in2;
    uint8_t in3;
    bool response;
    bool ra;
    bool aa;
    uint8_t want2;
    uint8_t want3;
  };

  const Case cases[] = {
      {"version 0, not listed", 0x01, 0x00, true, false, false, 0x81, 0x00},
      {"version 0, listed by digest", 0x01, 0x00, true, true, false, 0x81, 0x80},
      {"version 0, listed by address", 0x01, 0x00, true, true, true, 0x85, 0x80},
      {"version 1 clears QR and the code", 0x81, 0x01, false, false, false, 0x01, 0x00},
      {"stray AA and RA cleared", 0x05, 0x81, false, false, false, 0x01, 0x00},
      {"opcode and Z bits stay", 0x79, 0x70, true, true, true, 0xFD, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    uint8_t header[12] = {0xAB, 0xCD, c.in2, c.in3};
    MarkChecksumEcho(header, c.response, c.ra, c.aa);
    EXPECT_EQ(header[0], 0xAB);
    EXPECT_EQ(header[1], 0xCD);
    EXPECT_EQ(header[2], c.want2);
    EXPECT_EQ(header[3], c.want3);
  }
}

TEST(ChecksumRequest, DnsAnswerCarriesOneARecordForTheFirstQuestion) {
  // A query with opcode 2 and two questions (the second one a compression pointer to the
  // first name): the answer holds the first question only.
  Bytes query = {0xBE, 0xEF, 0x11, 0x02, 0, 2, 0, 0, 0, 0, 0, 0};
  const uint8_t name[] = {3, 'a', 'b', 'c', 4, 't', 'e', 's', 't', 0, 0, 1, 0, 1};
  query.insert(query.end(), name, name + sizeof name);
  const uint8_t pointer[] = {0xC0, 12, 0, 1, 0, 1};
  query.insert(query.end(), pointer, pointer + sizeof pointer);
  ByteBuffer buffer;
  int32_t length = 0;
  ASSERT_EQ(BuildChecksumDnsAnswer(query.data(), static_cast<uint32_t>(query.size()), true, false,
                                   buffer, length),
            0);
  const uint8_t* m = buffer.Data() + 2;
  EXPECT_EQ(m[0], 0xBE);
  EXPECT_EQ(m[1], 0xEF);
  EXPECT_EQ(m[2], 0x80 | 0x10); // QR, opcode 2, AA clear, RD not copied
  EXPECT_EQ(m[3], 0x80);        // RA, response code 0
  ByteBuffer copy;
  copy.Grow(length);
  memcpy(copy.Data(), m, static_cast<size_t>(length));
  DnsAnswerList questions;
  DnsAnswerList records;
  ASSERT_EQ(ParseDnsMessage(copy, length, questions, records), 0);
  ASSERT_EQ(questions.Count(), 1u);
  EXPECT_STREQ(questions.At(1)->ownerName.CStr(), "abc.test");
  ASSERT_EQ(records.Count(), 1u);
  EXPECT_STREQ(records.At(1)->ownerName.CStr(), "abc.test");
  EXPECT_EQ(records.At(1)->type, kDnsTypeA);
  EXPECT_EQ(records.At(1)->ttl, 900);
  EXPECT_EQ(records.At(1)->ipv4, 0x7F000001u);

  struct Refused {
    const char* label;
    Bytes query;
    int want;
  };

  const Refused refused[] = {
      {"a 64-character label is no DNS name",
       Datagram(LabelOf(Version2Record(0, 0x01020304u, 1, 1)), 2), kStatusDnsAnswerShort},
      {"no question", Bytes({1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kStatusDnsNoRecords},
      {"shorter than a header", Bytes({1, 2, 0}), kStatusDnsAnswerShort},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(BuildChecksumDnsAnswer(c.query.data(), static_cast<uint32_t>(c.query.size()), false,
                                     false, buffer, length),
              c.want);
  }
}

} // namespace
} // namespace brask
