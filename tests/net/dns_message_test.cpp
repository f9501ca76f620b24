// The DNS codec: byte-exact queries, name decompression with hostile pointers, the parser on
// hand-made and dnspython-made messages, the answer builder read back by both parsers, the TLSA
// texts, and a random-mutation loop over the fixtures.
#include "foundation/status_codes.h"
#include "net/dns_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/net/dns_test_util.h"

namespace brask {
namespace {

const std::string kWireScript = std::string(BRASK_FIXTURES) + "/net/dns_wire.py";

// Writes the low 16 bits in network order with a space after each pair, so pieces can be strung
// together: 300 gives 01 2C. The masks keep each pair at two digits, so the six characters and the
// end mark fit in text.
std::string Hex16(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X %02X ", (value >> 8) & 0xFF, value & 0xFF);
  return text;
}

// n copies of one hexadecimal pair.
std::string RepeatHex(const char* pair, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += pair;
    text += ' ';
  }
  return text;
}

// A response header with ID 1234 and flags 8180.
std::string Header(int qd, int an, int ns, int ar) {
  return "12 34 81 80 " + Hex16(qd) + Hex16(an) + Hex16(ns) + Hex16(ar);
}

// The question example.com MX IN at offset 12 (pointer C0 0C names it).
const std::string kQuestion = "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 0F 00 01 ";

// A resource record of class IN with an explicit RDLENGTH.
std::string RrWithLength(const std::string& owner, uint32_t type, uint32_t ttl, uint32_t rdlength,
                         const std::string& rdata) {
  char ttlText[16];
  std::snprintf(ttlText, sizeof ttlText, "%08X ", ttl);
  // rdlength goes out as given and is not compared with rdata, which lets a case announce more or
  // fewer bytes than a type needs, such as an A record with 2.
  return owner + " " + Hex16(type) + "00 01 " + ttlText + Hex16(rdlength) + rdata + " ";
}

std::string Rr(const std::string& owner, uint32_t type, uint32_t ttl, const std::string& rdata) {
  // The length is counted in decoded bytes, not characters: 00 0A 01 61 C0 0C gives 6.
  return RrWithLength(owner, type, ttl, static_cast<uint32_t>(HexBytes(rdata).size()), rdata);
}

// One line per record with the fields its type sets.
std::string Describe(const DnsRecord& r) {
  // The root has an empty name, so lines for its records begin with the space that follows the
  // name.
  std::string text = (r.questionFlag != 0 ? "Q " : "") + Str(r.ownerName) + " " +
                     std::to_string(r.type) + " " + std::to_string(r.ttl);
  if (!r.text1.IsEmpty()) {
    text += " t1=" + Str(r.text1);
  }
  if (!r.text2.IsEmpty()) {
    text += " t2=" + Str(r.text2);
  }
  const int32_t values[] = {r.value1, r.value2, r.value3, r.value4, r.value5, r.value6};
  // A zero is left out whether the parser stored it or never set it, so a test that needs to see a
  // number has to put a nonzero one in the message. The printed index is i + 1, as the fields
  // count from value1.
  for (int i = 0; i < 6; ++i) {
    if (values[i] != 0) {
      text += " v" + std::to_string(i + 1) + "=" + std::to_string(values[i]);
    }
  }
  if (r.ipv4 != kIpv4Unset) {
    text += " a=" + Str(IpAddress::FromIpv4(r.ipv4).ToText());
  }
  // All ones stands for no address: an AAAA record with 4 data bytes keeps it and is printed
  // without an aaaa field.
  if (Ipv6IsNotAllOnes(r.ipv6)) {
    IpAddress address;
    address.family = kIpFamilyIpv6;
    address.ipv6 = r.ipv6;
    text += " aaaa=" + Str(address.ToText());
  }
  return text;
}

std::string DescribeAll(const DnsAnswerList& list) {
  std::string text;
  // At counts from 1, so the last record is at Count() and index 0 is not used.
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    text += (i > 1 ? "; " : "") + Describe(*list.At(i));
  }
  return text;
}

struct Parsed {
  int status = -1;
  std::string questions;
  std::string records;
};

// Both lists are described whatever the status is, so a test also sees what was read before an
// error: with a broken record after a good question, the question is still listed.
Parsed Parse(const std::vector<uint8_t>& bytes) {
  ByteBuffer buffer = BufferOf(bytes);
  DnsAnswerList questions;
  DnsAnswerList records;
  Parsed parsed;
  parsed.status = ParseDnsMessage(buffer, static_cast<int32_t>(bytes.size()), questions, records);
  parsed.questions = DescribeAll(questions);
  parsed.records = DescribeAll(records);
  return parsed;
}

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(BRASK_FIXTURES) + "/net/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds with the fixed ID BEEF so that the whole message can be compared. The buffer starts with
// a two-byte length that does not count itself: the query for the root has 12 header and 5
// question bytes, so it starts 00 11. The text returned begins after that prefix.
std::string QueryHex(const SharedString& name, uint8_t type, uint8_t bits, int32_t* lengthOut) {
  ByteBuffer buffer;
  buffer.Allocate(256);
  int32_t length = -1;
  BuildDnsQueryWithId(name, type, buffer, length, bits, 0xBEEF);
  EXPECT_EQ(buffer.Data()[0] * 256 + buffer.Data()[1], length) << "length prefix";
  *lengthOut = length;
  return ToHex(buffer.Data() + 2, length);
}

TEST(DnsQuery, BuildsByteExactQueries) {
  // The three headers differ in the flags and in the last count. Flags 01 00 ask for recursion
  // (RD), 01 10 adds CD, and a last count of 1 announces the OPT record.
  const std::string head0 = "BE EF 01 00 00 01 00 00 00 00 00 00 ";
  const std::string head1 = "BE EF 01 00 00 01 00 00 00 00 00 01 ";
  const std::string headCd = "BE EF 01 10 00 01 00 00 00 00 00 01 ";
  const std::string mail = "04 6D 61 69 6C 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 ";
  const std::string tlsaName = "03 5F 32 35 04 5F 74 63 70 02 6D 78 00 ";
  // 3F is 63, the longest label DNS allows, so seven of the 70 characters must be lost.
  const std::string x63 = "3F " + RepeatHex("78", 63);

  struct Case {
    const char* label;
    SharedString name;
    uint8_t type;
    uint8_t bits;
    std::string want;
  };

  // The bits argument is a set of flags. The value 1 adds the OPT record and 2 sets DO in it; 3,
  // which is both, also sets CD in the header, while kDnsQueryTlsa gives DO with CD clear. Without
  // the 1 nothing is added, as 6 shows. In the OPT bytes 00 29 is the type, 0F A0 the payload size
  // of 4000, 80 00 the DO flag and the last 00 00 an empty RDATA.
  const Case cases[] = {
      {"A query", "mail.example.com", kDnsTypeA, 0, head0 + mail + "00 01 00 01"},
      {"trailing dots are cut", "mail.example.com..", kDnsTypeA, 0, head0 + mail + "00 01 00 01"},
      {"empty name is the root", "", kDnsTypeAny, 0, head0 + "00 00 FF 00 01"},
      {"a lone dot is the root", ".", kDnsTypeAny, 0, head0 + "00 00 FF 00 01"},
      {"two dots in a row give an empty label", "a..b", kDnsTypeTxt, 0,
       head0 + "01 61 00 01 62 00 00 10 00 01"},
      {"label of 70 characters keeps 63", SharedString::FromRepeatedChar('x', 70) + ".com",
       kDnsTypeMx, 0, head0 + x63 + "03 63 6F 6D 00 00 0F 00 01"},
      {"TLSA: OPT with DO, CD clear", "_25._tcp.mx", kDnsTypeTlsa, kDnsQueryTlsa,
       head1 + tlsaName + "00 34 00 01 00 00 29 0F A0 00 00 80 00 00 00"},
      {"DO without validation sets CD", "_25._tcp.mx", kDnsTypeTlsa, 3,
       headCd + tlsaName + "00 34 00 01 00 00 29 0F A0 00 00 80 00 00 00"},
      {"OPT alone", "_25._tcp.mx", kDnsTypeTlsa, 1,
       head1 + tlsaName + "00 34 00 01 00 00 29 0F A0 00 00 00 00 00 00"},
      {"DO without OPT does nothing", "_25._tcp.mx", kDnsTypeTlsa, 6,
       head0 + tlsaName + "00 34 00 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t length = 0;
    const std::string got = QueryHex(c.name, c.type, c.bits, &length);
    EXPECT_EQ(got, ToHex(HexBytes(c.want).data(), static_cast<int32_t>(HexBytes(c.want).size())));
  }
}

// With 64 draws from 65536 values, a repeat has a chance of about 3 in 100, so a few are allowed
// and more than 60 different IDs are still wanted. A 15-bit generator would end at 32767 and fail
// the second check.
TEST(DnsQuery, IdsAreSixteenRandomBits) {
  std::set<int> ids;
  bool highHalf = false;
  for (int i = 0; i < 64; ++i) {
    ByteBuffer buffer;
    buffer.Allocate(256);
    int32_t length = 0;
    BuildDnsQuery("example.com", kDnsTypeMx, buffer, length, 0);
    const int id = buffer.Data()[2] * 256 + buffer.Data()[3];
    ids.insert(id);
    highHalf = highHalf || id > 32768;
  }
  EXPECT_GT(ids.size(), 60u);
  EXPECT_TRUE(highHalf) << "IDs above 32768 must occur";
}

TEST(DnsQuery, DnspythonReadsOurQueries) {
  struct Case {
    const char* label;
    SharedString name;
    uint8_t type;
    uint8_t bits;
    std::string want;
  };

  // The ID 48879 is the BEEF of QueryHex. edns=-1 means that the message has no OPT record; the
  // other two cases show EDNS version 0 with a payload of 4000, and CD appears just for bits 3.
  const Case cases[] = {
      {"MX", "example.com.", kDnsTypeMx, 0,
       "id=48879 flags=RD\nedns=-1 payload=0 ednsflags=\nexample.com. IN MX\n"},
      {"TLSA", "_25._tcp.mx.example.com", kDnsTypeTlsa, kDnsQueryTlsa,
       "id=48879 flags=RD\nedns=0 payload=4000 ednsflags=DO\n_25._tcp.mx.example.com. IN TLSA\n"},
      {"PTR with CD", "2.0.0.127.in-addr.arpa", kDnsTypePtr, 3,
       "id=48879 flags=RD CD\nedns=0 payload=4000 ednsflags=DO\n"
       "2.0.0.127.in-addr.arpa. IN PTR\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t length = 0;
    std::string hex = QueryHex(c.name, c.type, c.bits, &length);
    // The spaces have to go, or the shell would pass the message as many arguments.
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    int status = -1;
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + kWireScript + " read " + hex, &status), c.want);
    EXPECT_EQ(status, 0);
  }
}

TEST(DnsName, ReadsCompressedNames) {
  // Offsets: 0 header ("a" as a name at 0), 12 www.example.com, 29 mail + pointer to 16,
  // 36 pointer to 29, 38 pointer to itself, 40 pointer into the header, 42 label type 0x41,
  // 44 pointer past the end, 46 label type 0x80, 48 forward pointer to 50, 50 "ok",
  // 54 a label running past the end (the message ends at 57).
  const std::string message = "01 61 00 00 00 00 00 00 00 00 00 00 "
                              "03 77 77 77 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 "
                              "04 6D 61 69 6C C0 10 "
                              "C0 1D "
                              "C0 26 "
                              "C0 00 "
                              "41 00 "
                              "C0 FF "
                              "80 00 "
                              "C0 32 "
                              "02 6F 6B 00 "
                              "03 61 62";
  const std::vector<uint8_t> bytes = HexBytes(message);
  ASSERT_EQ(bytes.size(), 57u);

  struct Case {
    const char* label;
    int32_t start;
    bool wantOk;
    int32_t wantConsumed;
    const char* wantName;
  };

  // The consumed count covers the bytes at the start position and not those behind a pointer: mail
  // and its pointer take 1 + 4 + 2 = 7 bytes, though the name goes on at 16. Pointers forward or
  // into the header are followed; what fails is a loop, a label type of 40 or 80, and a position
  // outside the message.
  const Case cases[] = {
      {"plain name", 12, true, 17, "www.example.com"},
      {"label then pointer", 29, true, 7, "mail.example.com"},
      {"pointer to a pointer", 36, true, 2, "mail.example.com"},
      {"pointer to itself", 38, false, 0, ""},
      {"pointer into the header", 40, true, 2, "a"},
      {"label type 0x40-0xBF", 42, false, 0, ""},
      {"pointer past the end", 44, false, 0, ""},
      {"label type 0x80", 46, false, 0, ""},
      {"forward pointer", 48, true, 2, "ok"},
      {"label past the end", 54, false, 0, ""},
      {"start at the end", 57, false, 0, ""},
      {"negative start", -1, false, 0, ""},
  };
  ByteBuffer buffer = BufferOf(bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t consumed = -1;
    SharedString name;
    const bool ok = ReadDnsName(buffer, 57, c.start, consumed, name);
    EXPECT_EQ(ok, c.wantOk);
    // After a failure neither consumed nor name is looked at, so the 0 and the empty name in those
    // cases are fillers.
    if (c.wantOk) {
      EXPECT_EQ(consumed, c.wantConsumed);
      EXPECT_EQ(Str(name), c.wantName);
    }
  }
}

TEST(DnsName, BoundsLengthAndPointerChains) {
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    int32_t start;
    bool wantOk;
    size_t wantLength;
  };

  // A name of four labels of labelLength bytes.
  auto longName = [](int labelLength, int lastLength) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; ++i) {
      const int n = i == 3 ? lastLength : labelLength;
      bytes.push_back(static_cast<uint8_t>(n));
      bytes.insert(bytes.end(), static_cast<size_t>(n), 'x');
    }
    bytes.push_back(0);
    return bytes;
  };
  // hops pointers, each to the one before it, ending in "ok"; returns the start of the last.
  auto chain = [](int hops) {
    std::vector<uint8_t> bytes = {0x02, 'o', 'k', 0x00};
    for (int i = 0; i < hops; ++i) {
      // After each step the newest pointer is the last two bytes, so size() - 2 is its offset; the
      // targets run 0, 4, 6, 8 and so on.
      const size_t target = i == 0 ? 0 : bytes.size() - 2;
      // Pointer offsets have 14 bits, and the upper six share the first byte with the mark C0. The
      // last pointer in the chain of 128 needs them: its target is 256, written C1 00.
      bytes.push_back(static_cast<uint8_t>(0xC0 | (target >> 8)));
      bytes.push_back(static_cast<uint8_t>(target & 0xFF));
    }
    return bytes;
  };
  const std::vector<uint8_t> chain127 = chain(127);
  const std::vector<uint8_t> chain128 = chain(128);
  // Neither chain has a loop; 128 pointers are refused for their number alone. The limit is thus
  // 127, counting the pointer that the name starts with.
  const Case cases[] = {
      {"255 octets", longName(63, 61), 0, true, 253},
      {"256 octets", longName(63, 62), 0, false, 0},
      {"127 pointers", chain127, static_cast<int32_t>(chain127.size()) - 2, true, 2},
      {"128 pointers", chain128, static_cast<int32_t>(chain128.size()) - 2, false, 0},
      {"pointer byte without its second byte", {0x00, 0xC0}, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteBuffer buffer = BufferOf(c.bytes);
    int32_t consumed = 0;
    SharedString name;
    const bool ok =
        ReadDnsName(buffer, static_cast<int32_t>(c.bytes.size()), c.start, consumed, name);
    EXPECT_EQ(ok, c.wantOk);
    if (c.wantOk) {
      EXPECT_EQ(static_cast<size_t>(name.Length()), c.wantLength);
    }
  }
}

TEST(DnsParse, Messages) {
  // A zero byte is an empty TXT string, so these are 1000 strings in 1000 bytes of RDATA, which
  // the parser still accepts; one more gives kStatusDnsFormatError.
  const std::string txt1000 = RepeatHex("00", 1000);

  struct Case {
    const char* label;
    std::string hex;
    int wantStatus;
    const char* wantQuestions;
    const char* wantRecords;
  };

  // Pointers count from the start of the header. In the first case the question ends at 29, the
  // first record's owner and fixed fields take 12 bytes and its preference 2, so the name
  // a.example.com is at 43, which is C0 2B; the name in the third record is at 79, which is C0 4F.
  // Records stay in message order, not in order of preference, and those of the answer and
  // additional sections share one list.
  const Case cases[] = {
      {"MX answer with additional records",
       Header(1, 3, 0, 2) + kQuestion + Rr("C0 0C", 15, 3600, "00 0A 01 61 C0 0C") +
           Rr("C0 0C", 15, 3600, "00 0A 01 63 C0 0C") + Rr("C0 0C", 15, 3600, "00 05 01 62 C0 0C") +
           Rr("C0 4F", 1, 3600, "C0 00 02 05") +
           Rr("C0 2B", 28, 3600, "20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01"),
       0, "Q example.com 15 0",
       "example.com 15 3600 t1=a.example.com v1=10; example.com 15 3600 t1=c.example.com v1=10; "
       "example.com 15 3600 t1=b.example.com v1=5; b.example.com 1 3600 a=192.0.2.5; "
       "a.example.com 28 3600 aaaa=2001:db8:0:0:0:0:0:1"},
      {"all counts zero", Header(0, 0, 0, 0), kStatusDnsNoRecords, "", ""},
      {"header cut off", "12 34 81 80 00 01 00 00 00 00 00", kStatusDnsAnswerShort, "", ""},
      {"question only", Header(1, 0, 0, 0) + kQuestion, 0, "Q example.com 15 0", ""},
      {"question type cut off", Header(1, 0, 0, 0) + "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 0F",
       kStatusDnsAnswerShort, "", ""},
      {"record header cut off", Header(1, 1, 0, 0) + kQuestion + "C0 0C 00 01 00 01 00 00 0E 10 00",
       kStatusDnsAnswerShort, "Q example.com 15 0", ""},
      {"A data past the message",
       Header(1, 1, 0, 0) + kQuestion + "C0 0C 00 01 00 01 00 00 0E 10 00 04 C0 00",
       kStatusDnsAnswerShort, "Q example.com 15 0", ""},
      {"A with RDLENGTH 2 reads nothing of the next record",
       Header(1, 2, 0, 0) + kQuestion + RrWithLength("C0 0C", 1, 60, 2, "C0 00") +
           Rr("C0 0C", 1, 60, "C0 00 02 01"),
       kStatusDnsAnswerShort, "Q example.com 15 0", ""},
      {"AAAA with RDLENGTH 4 keeps no address",
       Header(1, 1, 0, 0) + kQuestion + Rr("C0 0C", 28, 60, "20 01 0D B8"), 0, "Q example.com 15 0",
       "example.com 28 60"},
      {"TXT strings joined without a separator",
       Header(1, 1, 0, 0) + kQuestion +
           Rr("C0 0C", 16, 300,
              "10 76 3D 73 70 66 31 20 69 6E 63 6C 75 64 65 3A 61 "
              "0D 2E 65 78 61 6D 70 6C 65 20 2D 61 6C 6C"),
       0, "Q example.com 15 0", "example.com 16 300 t1=v=spf1 include:a.example -all"},
      {"TXT string past its RDATA",
       Header(1, 2, 0, 0) + kQuestion + RrWithLength("C0 0C", 16, 300, 2, "05 61") +
           Rr("C0 0C", 1, 60, "C0 00 02 01"),
       kStatusDnsAnswerShort, "Q example.com 15 0", ""},
      {"TXT of 1000 empty strings", Header(0, 1, 0, 0) + Rr("00", 16, 1, txt1000), 0, "", " 16 1"},
      {"TXT of 1001 strings", Header(0, 1, 0, 0) + Rr("00", 16, 1, txt1000 + "00"),
       kStatusDnsFormatError, "", ""},
      {"SOA in the authority section",
       Header(1, 0, 1, 0) + kQuestion +
           Rr("C0 0C", 6, 900,
              "03 6E 73 31 C0 0C 0A 68 6F 73 74 6D 61 73 74 65 72 C0 0C "
              "78 C4 27 F1 00 00 1C 20 00 00 0E 10 00 12 75 00 00 00 01 2C"),
       0, "Q example.com 15 0",
       "example.com 6 900 t1=ns1.example.com t2=hostmaster.example.com v2=2026121201 v3=7200 "
       "v4=3600 v5=1209600 v6=300"},
      {"SOA numbers cut off",
       Header(1, 0, 1, 0) + kQuestion +
           Rr("C0 0C", 6, 900, "03 6E 73 31 C0 0C 01 68 C0 0C 78 C4 27 F1 00 00 1C 20"),
       kStatusDnsAnswerShort, "Q example.com 15 0", ""},
      {"TLSA", Header(0, 1, 0, 0) + Rr("00", 52, 60, "03 01 01 DE AD BE EF"), 0, "",
       " 52 60 t1=DEADBEEF v2=3 v3=1 v4=1"},
      {"TLSA with RDLENGTH 2", Header(0, 1, 0, 0) + Rr("00", 52, 60, "03 01"),
       kStatusDnsAnswerShort, "", ""},
      {"MX preference cut off",
       Header(1, 2, 0, 0) + kQuestion + RrWithLength("C0 0C", 15, 60, 1, "00") +
           Rr("C0 0C", 1, 60, "C0 00 02 01"),
       kStatusDnsAnswerShort, "Q example.com 15 0", ""},
      {"CNAME and PTR",
       Header(0, 2, 0, 0) + Rr("00", 5, 60, "01 61 00") + Rr("00", 12, 60, "C0 17"), 0, "",
       " 5 60 t1=a;  12 60 t1=a"},
      {"OPT keeps type and TTL", Header(0, 0, 0, 1) + Rr("00", 41, 0x8000, ""), 0, "", " 41 32768"},
      {"HINFO", Header(0, 1, 0, 0) + Rr("00", 13, 60, "02 50 43 05 4C 69 6E 75 78"), 0, "",
       " 13 60 t1=PC t2=Linux"},
      {"unknown type", Header(0, 1, 0, 0) + Rr("00", 257, 60, "00 05 69 73 73 75 65"), 0, "",
       " 257 60"},
      {"owner name loops", Header(0, 1, 0, 0) + Rr("C0 0C", 1, 60, "C0 00 02 01"),
       kStatusDnsAnswerShort, "", ""},
      {"more records announced than present",
       Header(1, 2, 0, 0) + kQuestion + Rr("C0 0C", 1, 60, "C0 00 02 01"), kStatusDnsAnswerShort,
       "Q example.com 15 0", "example.com 1 60 a=192.0.2.1"},
  };
  // In the cases that break off, the damaged record is not listed but those before it stay. Some
  // put a good A record after the damaged one: nothing of it may appear, since reading on from a
  // wrong position would give made-up records.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Parsed got = Parse(HexBytes(c.hex));
    EXPECT_EQ(got.status, c.wantStatus);
    EXPECT_EQ(got.questions, c.wantQuestions);
    EXPECT_EQ(got.records, c.wantRecords);
  }
}

// dnspython made this message, so unlike the cases above its bytes do not depend on Header and Rr.
// Records are expected in section order, with the SOA of the authority section before the
// additional addresses.
TEST(DnsParse, DnspythonMessage) {
  const Parsed got = Parse(HexBytes(ReadFixture("compressed_answer.hex")));
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.questions, "Q example.com 15 0");
  EXPECT_EQ(got.records,
            "example.com 15 3600 t1=a.example.com v1=10; "
            "example.com 15 3600 t1=b.example.com v1=5; "
            "example.com 15 3600 t1=c.example.com v1=10; "
            "example.com 16 300 t1=v=spf1 include:a.example -all; "
            "alias.example.com 5 60 t1=a.example.com; "
            "_25._tcp.a.example.com 52 60 t1=DEADBEEF00 v2=3 v3=1 v4=1; "
            "example.com 6 900 t1=ns1.example.com t2=hostmaster.example.com v2=2026121201 "
            "v3=7200 v4=3600 v5=1209600 v6=300; "
            "b.example.com 1 3600 a=192.0.2.5; "
            "a.example.com 28 3600 aaaa=2001:db8:0:0:0:0:0:1; "
            "1.2.0.192.in-addr.arpa 12 60 t1=a.example.com");
}

// Damages well-formed messages and checks that the parser ends with one of four statuses and keeps
// its texts within bounds. Each of the three fixtures gets 10000 rounds with one to four edits.
// The second exercises name pointers and the fixed SOA numbers, the third TLSA bytes and TXT
// strings, one of them empty.
TEST(DnsParse, SurvivesRandomMutations) {
  std::vector<std::vector<uint8_t>> fixtures = {
      HexBytes(ReadFixture("compressed_answer.hex")),
      HexBytes(Header(1, 0, 1, 0) + kQuestion +
               Rr("C0 0C", 6, 900,
                  "03 6E 73 31 C0 0C 01 68 C0 0C 00 00 00 01 00 00 00 02 "
                  "00 00 00 03 00 00 00 04 00 00 00 05")),
      HexBytes(Header(0, 2, 0, 0) + Rr("00", 52, 60, "03 01 01 DE AD BE EF") +
               Rr("00", 16, 1, "02 61 62 00 03 63 64 65")),
  };
  // mt19937 gives the same sequence for the same seed everywhere, so a failing round comes back on
  // the next run.
  std::mt19937 random(20261212);
  for (int round = 0; round < 30000; ++round) {
    std::vector<uint8_t> bytes = fixtures[round % fixtures.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    // A cut at position 0 empties the message, and the remainder by size() below would then divide
    // by zero.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = random() % bytes.size();
      switch (random() % 5) {
      case 0:
        bytes[at] = static_cast<uint8_t>(random());
        break;
      case 1:
        bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 2:
        bytes.resize(at);
        break;
      case 3: // a compression pointer to anywhere
        // C0 or C1 makes a pointer of this byte and the next one, with offsets from 0 to 511.
        bytes[at] = static_cast<uint8_t>(0xC0 | (random() % 2));
        break;
      default: // a count or length byte set high
        bytes[at] = 0xFF;
        break;
      }
    }
    ByteBuffer buffer = BufferOf(bytes);
    DnsAnswerList questions;
    DnsAnswerList records;
    const int status =
        ParseDnsMessage(buffer, static_cast<int32_t>(bytes.size()), questions, records);
    ASSERT_TRUE(status == 0 || status == kStatusDnsNoRecords || status == kStatusDnsAnswerShort ||
                status == kStatusDnsFormatError)
        << "status " << status << " for "
        << ToHex(bytes.data(), static_cast<int32_t>(bytes.size()));
    for (uint32_t i = 1; i <= records.Count(); ++i) {
      // 253 characters is the text of a name with the full 255 octets. text1 may be twice as long
      // as the message because TLSA data is written as two digits a byte.
      ASSERT_LE(records.At(i)->ownerName.Length(), 253);
      ASSERT_LE(records.At(i)->text1.Length(), 2 * static_cast<int32_t>(bytes.size()));
    }
  }
}

TEST(DnsBytesToHex, StaysInsideTheMessage) {
  ByteBuffer buffer = BufferOf(HexBytes("00 01 AB CD EF"));

  struct Case {
    const char* label;
    int32_t length;
    int32_t start;
    int32_t count;
    bool wantOk;
    const char* wantText;
  };

  // The limit is the length argument, not the size of the buffer: with length 4, taking 3 bytes
  // from offset 2 fails although the buffer has a fifth byte. A count of 0 at the very end
  // succeeds. On failure the text passed in has to stay as it was.
  const Case cases[] = {
      {"up to the end", 5, 2, 3, true, "ABCDEF"},
      {"nothing", 5, 5, 0, true, ""},
      {"one byte past the end", 5, 3, 3, false, "unchanged"},
      {"past a shorter message", 4, 2, 3, false, "unchanged"},
      {"negative start", 5, -1, 2, false, "unchanged"},
      {"negative count", 5, 1, -1, false, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString text("unchanged");
    EXPECT_EQ(DnsBytesToHex(buffer, c.length, c.start, c.count, text), c.wantOk);
    EXPECT_EQ(Str(text), c.wantText);
  }
}

// An answer built on a buffer that holds the request's ID and flags, as the listener does.
std::vector<uint8_t> BuildAnswer(const SharedString& owner, uint8_t type,
                                 const std::vector<SharedString>& data, uint32_t requestFlags) {
  ByteBuffer buffer;
  // Too small for the answers below, the shortest of which has 52 bytes after its prefix of 2, so
  // BuildDnsAnswer has to enlarge it and still keep the four bytes written here.
  buffer.Allocate(16);
  const uint8_t head[4] = {0xAB, 0xCD, static_cast<uint8_t>(requestFlags >> 8),
                           static_cast<uint8_t>(requestFlags)};
  buffer.WriteAt(head, 4, 2);
  DnsAnswerList questions;
  DnsRecord question;
  question.questionFlag = 1;
  question.ownerName = owner;
  question.type = type;
  questions.Append(question);
  StringArray texts;
  for (const SharedString& text : data) {
    texts.Append(text);
  }
  int32_t length = 0;
  BuildDnsAnswer(owner, questions, 900, type, texts, buffer, length);
  EXPECT_EQ(buffer.Data()[0] * 256 + buffer.Data()[1], length);
  return std::vector<uint8_t>(buffer.Data() + 2, buffer.Data() + 2 + length);
}

TEST(DnsAnswer, BuildsTheChecksumAnswer) {
  struct Case {
    const char* label;
    SharedString data;
    const char* wantAddress;
  };

  // The request's flags 01 00 come back as 85 00: QR and AA are set and RD is kept. The owner name
  // is written out in full both times, without a pointer, and the TTL of 900 is 00 00 03 84. Data
  // that is no dotted address becomes FF FF FF FF, not an error.
  const Case cases[] = {
      {"listed", "127.0.0.2", "7F 00 00 02"},
      {"no dotted address", "listed", "FF FF FF FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> got = BuildAnswer("q.example", kDnsTypeA, {c.data}, 0x0100);
    const std::string want = std::string("AB CD 85 00 00 01 00 01 00 00 00 00 "
                                         "01 71 07 65 78 61 6D 70 6C 65 00 00 01 00 01 "
                                         "01 71 07 65 78 61 6D 70 6C 65 00 00 01 00 01 "
                                         "00 00 03 84 00 04 ") +
                             c.wantAddress;
    EXPECT_EQ(ToHex(got.data(), static_cast<int32_t>(got.size())),
              ToHex(HexBytes(want).data(), static_cast<int32_t>(HexBytes(want).size())));
  }
}

TEST(DnsAnswer, ReadsBackThroughBothParsers) {
  // 300 bytes do not fit one TXT string, whose length byte ends at 255, so the builder has to
  // split them; Parse joins the pieces without a separator and must give the 300 characters back.
  const SharedString longText = SharedString::FromRepeatedChar('k', 300);

  struct Case {
    const char* label;
    SharedString owner;
    uint8_t type;
    std::vector<SharedString> data;
    uint32_t requestFlags;
    const char* wantRecords;
    const char* wantPython;
  };

  // In the PTR case the flags 00 83 hold RA and response code 3; neither may reach the answer, and
  // RD is absent because the request did not set it. SOA data is one text with seven fields
  // separated by commas. The ID 43981 is the AB CD of BuildAnswer, and trailing dots of names are
  // gone once ParseDnsMessage has read them.
  const Case cases[] = {
      {"CNAME with a trailing dot",
       "alias.example",
       kDnsTypeCname,
       {"target.example."},
       0x0100,
       "alias.example 5 900 t1=target.example",
       "id=43981 flags=QR AA RD\nedns=-1 payload=0 ednsflags=\nalias.example. IN CNAME\n"
       "alias.example. 900 IN CNAME target.example.\n"},
      {"two PTR records, RA and RCODE of the buffer cleared",
       "1.2.0.192.in-addr.arpa.",
       kDnsTypePtr,
       {"a.example", "b.example"},
       0x0083,
       "1.2.0.192.in-addr.arpa 12 900 t1=a.example; 1.2.0.192.in-addr.arpa 12 900 t1=b.example",
       "id=43981 flags=QR AA\nedns=-1 payload=0 ednsflags=\n1.2.0.192.in-addr.arpa. IN PTR\n"
       "1.2.0.192.in-addr.arpa. 900 IN PTR a.example.\n"
       "1.2.0.192.in-addr.arpa. 900 IN PTR b.example.\n"},
      {"SOA",
       "example",
       kDnsTypeSoa,
       {"ns1.example.,hostmaster.example,1,7200,3600,1209600,300"},
       0x0000,
       "example 6 900 t1=ns1.example t2=hostmaster.example v2=1 v3=7200 v4=3600 v5=1209600 "
       "v6=300",
       "id=43981 flags=QR AA\nedns=-1 payload=0 ednsflags=\nexample. IN SOA\n"
       "example. 900 IN SOA ns1.example. hostmaster.example. 1 7200 3600 1209600 300\n"},
      {"TXT over 255 bytes",
       "t.example",
       kDnsTypeTxt,
       {longText},
       0x0100,
       "t.example 16 900 t1=" /* checked below */,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> bytes = BuildAnswer(c.owner, c.type, c.data, c.requestFlags);
    const Parsed got = Parse(bytes);
    EXPECT_EQ(got.status, 0);
    // The TXT case ends here: its wantPython is null, and comparing a string with a null const
    // char* is undefined.
    if (c.type == kDnsTypeTxt) {
      EXPECT_EQ(got.records, c.wantRecords + Str(longText));
      continue;
    }
    EXPECT_EQ(got.records, c.wantRecords);
    std::string hex = ToHex(bytes.data(), static_cast<int32_t>(bytes.size()));
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    int status = -1;
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + kWireScript + " read " + hex, &status),
              c.wantPython);
    EXPECT_EQ(status, 0);
  }
}

TEST(DnsTlsa, OwnerNamesAndRecordTexts) {
  // The protocol numbers 2, 3 and 4 give _tcp, _udp and _sctp. A record text is a flag pair, 2A
  // for authenticated and 20 for not, then usage, selector and matching type as a pair each, then
  // the data digits.
  EXPECT_EQ(Str(TlsaOwnerName(25, 2, "mx.example")), "_25._tcp.mx.example");
  EXPECT_EQ(Str(TlsaOwnerName(53, 3, "ns.example")), "_53._udp.ns.example");
  EXPECT_EQ(Str(TlsaOwnerName(443, 4, "w.example")), "_443._sctp.w.example");
  EXPECT_EQ(Str(TlsaRecordText(true, 3, 1, 1, "ABCD")), "2A030101ABCD");
  EXPECT_EQ(Str(TlsaRecordText(false, 2, 0, 2, "")), "20020002");
}

TEST(DnsTlsa, ParsesRecordTexts) {
  const std::string digest(64, 'E');

  struct Case {
    const char* label;
    std::string text;
    bool wantOk;
    bool wantAuthenticated;
    int32_t wantUsage;
    int32_t wantSelector;
    int32_t wantMatching;
    std::string wantData;
  };

  // A refused text can still fill the outputs: seven characters give usage and selector but
  // matching -1, and 63 data digits are handed back although the result is false. One bad pair,
  // the ZZ, sets all three numbers to -1, even the two that could be read. The flag counts as
  // authenticated for 2A, 2a and 00, and as not for 20 and for an empty text.
  const Case cases[] = {
      {"authenticated", "2A030101" + digest, true, true, 3, 1, 1, digest},
      {"not authenticated", "20030101" + digest, true, false, 3, 1, 1, digest},
      {"any other flag byte counts as authenticated", "00020102" + digest, true, true, 2, 1, 2,
       digest},
      {"lower-case pairs", "2a0c0101" + digest, true, true, 12, 1, 1, digest},
      {"eight characters", "2A030101", false, true, 3, 1, 1, ""},
      {"an odd last character", "2003010", false, false, 3, 1, -1, ""},
      {"63 data digits", "2A030101" + digest.substr(1), false, true, 3, 1, 1, digest.substr(1)},
      {"not hexadecimal", "2AZZ0101" + digest, false, true, -1, -1, -1, ""},
      {"empty", "", false, false, -1, -1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The outputs start with values that no case expects, authenticated with the opposite one, so
    // an output that ParseTlsaHex leaves unset is noticed, even when it returns false.
    bool authenticated = !c.wantAuthenticated;
    int32_t usage = 99;
    int32_t selector = 99;
    int32_t matching = 99;
    SharedString data("old");
    EXPECT_EQ(ParseTlsaHex(TextSlice(c.text.data(), static_cast<int32_t>(c.text.size())),
                           authenticated, usage, selector, matching, data),
              c.wantOk);
    EXPECT_EQ(authenticated, c.wantAuthenticated);
    EXPECT_EQ(usage, c.wantUsage);
    EXPECT_EQ(selector, c.wantSelector);
    EXPECT_EQ(matching, c.wantMatching);
    EXPECT_EQ(Str(data), c.wantData);
  }
}

} // namespace
} // namespace brask
