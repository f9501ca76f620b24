// The checksum-service record and query: the packed record against python3 struct and base64, the
// label's alphabet and length, the query read back by dnspython, the client identifier against
// the MD4 test vector of RFC 1320, and the reading of answers.
#include "classifiers/checksum_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// Start of a shell command; the tests append the subcommand, "record" or "query", and its
// arguments.
const std::string kOracle =
    "/usr/bin/python3 " + std::string(BRASK_FIXTURES) + "/classifiers/checksum_oracle.py";

// Two digits per byte, leading zeros kept, to match the oracle's output and to pass bytes to it as
// one argument. The pair buffer has room for the terminator snprintf writes.
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// The leading bytes overwrite the start of a digest filled with one value. There must not be more
// of them than the digest holds.
ChecksumDigest DigestOf(std::initializer_list<uint8_t> leading, uint8_t fill) {
  ChecksumDigest digest;
  digest.fill(fill);
  size_t i = 0;
  for (uint8_t byte : leading) {
    digest[i++] = byte;
  }
  return digest;
}

TEST(ChecksumRecord, PacksByteExactAndLabelsInTheNameAlphabet) {
  struct Case {
    const char* label;
    bool reportAddress;
    bool test;
    int32_t mode;
    uint64_t clientId;
    uint32_t ipv4;
    uint16_t count;
    ChecksumDigest digest;
  };

  const Case cases[] = {
      {"all zero", false, false, 0, 0, 0, 0, DigestOf({}, 0)},
      {"address report, mode 1", true, false, 1, 0x0102030405060708ull, 0xC0000201u, 3,
       DigestOf({0x01, 0x02}, 0x33)},
      {"test request of the probe", false, true, 2, 0x8877665544332211ull, 0xFFFFFFFFu, 0,
       DigestOf({}, 0)},
      {"report only with every field high", true, true, 3, ~0ull, 0x7F000001u, 65535,
       DigestOf({}, 0xFF)},
      // Record bytes 21..23 are FF FF FF ("////"), 24..26 FB EF BE ("++++").
      {"base64 with '+' and '/'", false, false, 0, 42, 0x0A000001u, 7,
       DigestOf({0x00, 0xFF, 0xFF, 0xFF, 0xFB, 0xEF, 0xBE}, 0x10)},
      {"mode above 3 keeps its low bits", false, false, 6, 1, 1, 1, DigestOf({}, 0x5A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChecksumRecord record;
    // Bit 0 is the address report, bit 1 the test flag and bits 2 and 3 the mode. Mode 6 is binary
    // 110, so only 2 remains and the flags become 8.
    record.flags = ChecksumRecord::Flags(c.reportAddress, c.test, c.mode);
    record.clientId = c.clientId;
    record.senderIpv4 = c.ipv4;
    record.recipientCount = c.count;
    record.digest = c.digest;
    const auto packed = record.Pack();
    const SharedString label = record.Label();
    // The oracle is given the flags as already computed, so it checks the packing and the label
    // but not how the flags are put together; the fixed values after the loop do that.
    const std::string want =
        RunCommand(kOracle + " record " + std::to_string(record.flags) + " " +
                   std::to_string(c.clientId) + " " + std::to_string(c.ipv4) + " " +
                   std::to_string(c.count) + " " + Hex(c.digest.data(), c.digest.size()));
    EXPECT_EQ(Hex(packed.data(), packed.size()) + "\n" + label.CStr() + "\n", want);
    // 48 base64 characters stand for 36 bytes, a multiple of three, so no "=" padding arises. The
    // label also stays below the 63 characters DNS allows.
    EXPECT_EQ(label.Length(), kChecksumLabelLength);
    const std::string text = label.CStr();
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
  }
  // The mode bits and the two flags.
  EXPECT_EQ(ChecksumRecord::Flags(true, true, 3), 0xFu);
  // Mode 2 shifted by two gives 8, the test flag adds 2, and the address bit stays clear: 0xA.
  EXPECT_EQ(ChecksumRecord::Flags(false, true, 2), 0xAu);
  EXPECT_EQ(ChecksumRecord::Flags(true, false, 1), 0x5u);
}

TEST(ChecksumRecord, LabelReplacesPlusAndSlash) {
  ChecksumRecord record;
  record.digest = DigestOf({0x00, 0xFF, 0xFF, 0xFF, 0xFB, 0xEF, 0xBE}, 0x10);
  const std::string label = record.Label().CStr();
  // The digest starts at record byte 20, so its 0x00 ends one base64 group and the FF bytes fill
  // the next, at characters 21 / 3 * 4 = 28 to 31. The "++++" group follows at 32 to 35.
  EXPECT_EQ(label.substr(28, 8), "____----");
}

TEST(ChecksumRecord, QueryIsReadByDnspython) {
  struct Case {
    const char* label;
    int32_t version;
  };

  const Case cases[] = {{"version 0", 0}, {"version 1", 1}, {"version 2", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChecksumRecord record;
    record.flags = ChecksumRecord::Flags(false, true, 0);
    record.clientId = ChecksumClientId("gate.example");
    record.senderIpv4 = 0xC0000201u;
    record.recipientCount = 2;
    // Record bytes 21 to 23 become FF BF 77, which is "_793" in the label, so the parser also
    // meets a character outside letters and digits.
    record.digest = DigestOf({0xFB, 0xFF, 0xBF}, 0x77);
    ByteBuffer buffer;
    int32_t length = 0;
    uint16_t id = 0;
    BuildChecksumQuery(record, c.version, buffer, length, id);
    // The identifier was set to 0 above, so another value shows that the builder filled it in.
    EXPECT_NE(id, 0);
    // The DNS message starts at the third byte of the buffer, and length does not count the two
    // bytes before it. With stderr joined in, a parser error shows up in the failed comparison.
    const std::string parsed = RunCommand(
        kOracle + " query " + Hex(buffer.Data() + 2, static_cast<size_t>(length)) + " 2>&1");
    EXPECT_EQ(parsed, std::to_string(id) + "\n1\n" + std::to_string(c.version) + "\n1\n" +
                          record.Label().CStr() + " A IN\n");
    // Header, one label of 48 characters and the root, type and class.
    EXPECT_EQ(length, 12 + 1 + kChecksumLabelLength + 1 + 4);
  }
}

TEST(ChecksumRecord, ClientIdIsTheMd4OfTheMachineNameLittleEndian) {
  // MD4("abc") = a448017aaf21d8525fc10ae87aa6729d (RFC 1320 appendix A.5).
  EXPECT_EQ(ChecksumClientId("abc"), 0x52d821af7a0148a4ull);
  EXPECT_NE(ChecksumClientId("gate1.example"), ChecksumClientId("gate2.example"));
}

TEST(ChecksumRecord, ReadsAnswersByLengthCodeAndIdentifier) {
  // An answer shorter than the query is invalid, a longer one is accepted; the cases use 69, 70
  // and 512 bytes.
  constexpr int32_t kQueryLength = 70;
  constexpr uint16_t kId = 0x1234;

  struct Case {
    const char* label;
    uint32_t count;
    uint8_t id0;
    uint8_t id1;
    // Byte 2 is 0x81 for a response with RD, and 0x85 when AA (0x04) is set as well. In byte 3 the
    // top bit is RA and the low four bits are the response code. RA decides whether the digest is
    // listed at all; AA only tells address from digest once RA is set.
    uint8_t byte2;
    uint8_t byte3;
    ChecksumAnswer want;
  };

  const Case cases[] = {
      {"not listed", 70, 0x12, 0x34, 0x81, 0x00, ChecksumAnswer::NotListed},
      {"listed by digest", 70, 0x12, 0x34, 0x81, 0x80, ChecksumAnswer::ListedDigest},
      {"listed by address", 70, 0x12, 0x34, 0x85, 0x80, ChecksumAnswer::ListedAddress},
      {"AA alone is not listed", 70, 0x12, 0x34, 0x85, 0x00, ChecksumAnswer::NotListed},
      {"longer than the query", 512, 0x12, 0x34, 0x81, 0x80, ChecksumAnswer::ListedDigest},
      {"one byte short", 69, 0x12, 0x34, 0x81, 0x80, ChecksumAnswer::Invalid},
      {"response code 2", 70, 0x12, 0x34, 0x81, 0x82, ChecksumAnswer::Invalid},
      {"another identifier", 70, 0x12, 0x35, 0x81, 0x80, ChecksumAnswer::Invalid},
      {"identifier bytes swapped", 70, 0x34, 0x12, 0x81, 0x80, ChecksumAnswer::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The buffer is 512 bytes in every case, so c.count alone tells the reader how much was
    // received.
    std::vector<uint8_t> answer(512, 0);
    // The identifier is in network order: 0x1234 arrives as 0x12, then 0x34.
    answer[0] = c.id0;
    answer[1] = c.id1;
    answer[2] = c.byte2;
    answer[3] = c.byte3;
    EXPECT_EQ(ReadChecksumAnswer(answer.data(), c.count, kQueryLength, kId), c.want);
  }
}

} // namespace
} // namespace brask
