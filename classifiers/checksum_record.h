// The request record of the checksum service and its exchange as a DNS query: the 36-byte record
// (version 3, little-endian fields), its label (base64 with "-" and "_" for "+" and "/", no
// padding: 48 characters, one label), the query datagram with the protocol version in the
// response-code bits, and the reading of the answer's first four bytes. The listener's side: the
// decoding of a received request (records of version 3 and the older 48-byte version 2) and its
// two answer forms.
//
// Plain functions on caller-owned buffers: callable from any thread.
#pragma once

#include "foundation/shared_string.h"

#include <array>
#include <cstdint>

namespace brask {

constexpr int32_t kChecksumRecordSize = 36;
constexpr uint8_t kChecksumRecordVersion = 3;
// The label of a record: 36 bytes are twelve groups of three, so 48 characters and no padding.
constexpr int32_t kChecksumLabelLength = 48;

// Flag bits of the record.
constexpr uint32_t kChecksumFlagReportAddress = 0x1; // report the sender's address
constexpr uint32_t kChecksumFlagTest = 0x2;          // test request: answered, never counted
constexpr int32_t kChecksumModeShift = 2;            // bits 2 and 3: the level asked for
constexpr uint32_t kChecksumModeMask = 0x3;
// The mode that only reports and wants no answer.
constexpr int32_t kChecksumModeReportOnly = 3;

using ChecksumDigest = std::array<uint8_t, 16>;

struct ChecksumRecord {
  uint32_t flags = 0;
  uint64_t clientId = 0;
  uint32_t senderIpv4 = 0; // first octet in the most significant byte
  uint16_t recipientCount = 0;
  ChecksumDigest digest{};

  // The flags of a request: the address-report bit, the test bit and the mode (its low two bits).
  static uint32_t Flags(bool reportAddress, bool test, int32_t mode);
  // The 36 bytes of the record: length, version, then the fields little-endian.
  std::array<uint8_t, kChecksumRecordSize> Pack() const;
  // The label of the packed record: base64, "+" as "-", "/" as "_", 48 characters.
  SharedString Label() const;
};

// The client identifier of an installation: the first 8 bytes of the MD4 of the machine name,
// read little-endian (stable across restarts, different per installation).
uint64_t ChecksumClientId(const SharedString& machineName);

// Builds the query datagram of the record as BuildDnsQuery does (net/dns_message.h: the message
// starts at byte 2 of buffer, lengthOut its length): type A, class IN, recursion desired, a random
// identifier from 1 to 65535 (idOut), and version (0 to 15) in the low four bits of the fourth
// header byte, the response-code field (RFC 1035 section 4.1.1).
void BuildChecksumQuery(const ChecksumRecord& record, int32_t version, ByteBuffer& buffer,
                        int32_t& lengthOut, uint16_t& idOut);

// The reading of an answer.
enum class ChecksumAnswer {
  Invalid,       // shorter than the query, a response code other than 0 or another identifier
  NotListed,     // recursion-available clear
  ListedDigest,  // recursion-available set
  ListedAddress, // recursion-available and authoritative-answer set: listed for the address
};

// Reads the first count bytes of answer against the query's length and identifier.
ChecksumAnswer ReadChecksumAnswer(const uint8_t* answer, uint32_t count, int32_t queryLength,
                                  uint16_t queryId);

// The older record the listener also accepts: 48 bytes, version 2, its label 64 characters.
constexpr uint8_t kChecksumRecordVersion2 = 2;
constexpr int32_t kChecksumRecord2Size = 48;
constexpr int32_t kChecksumLabel2Length = 64;

// A received request as the listener reads it.
struct ChecksumRequest {
  int32_t recordVersion = 0;   // 3, or 2 for the older record
  int32_t protocolVersion = 0; // the response-code bits of the query header
  // flags (bit 0 always clear for a version-2 record), sender, recipient count and digest; the
  // client identifier only of a version-3 record.
  ChecksumRecord record;

  int32_t Mode() const {
    return static_cast<int32_t>((record.flags >> kChecksumModeShift) & kChecksumModeMask);
  }

  bool IsTest() const { return (record.flags & kChecksumFlagTest) != 0; }

  bool ReportsAddress() const { return (record.flags & kChecksumFlagReportAddress) != 0; }

  // True when any byte of the digest is not 0.
  bool HasDigest() const;
};

// Decodes the first count bytes of a datagram: the 12-byte header, the length byte of the first
// label and the label, which must be whole within the datagram and 48 characters long for a
// version-3 record or 64 for a version-2 record (the version is the second byte of the decoded
// label). Anything else - too short, another length or version, characters outside the base64
// alphabet (with "-" and "_" for "+" and "/") - gives false and requestOut is unspecified.
// Reads no byte past count; linear in count. Thread-safe.
[[nodiscard]] bool DecodeChecksumRequest(const uint8_t* datagram, uint32_t count,
                                         ChecksumRequest& requestOut);

// The answer of protocol versions 0 and 1: the header of the received datagram (at least 4
// bytes) changed in place - the response flag (QR) set or cleared, the response code 0,
// recursion available (RA) and authoritative answer (AA) as given (RFC 1035 section 4.1.1).
void MarkChecksumEcho(uint8_t* datagram, bool response, bool recursionAvailable,
                      bool authoritative);

// The answer of the higher protocol versions: the query (count bytes) parsed as a DNS message;
// the answer holds its first question and one A record 127.0.0.1 with a time-to-live of 900
// seconds for that name; identifier and opcode are the query's, RA and AA as given. The message
// starts at byte 2 of buffer (lengthOut its length). Returns 0, or ParseDnsMessage's code (97
// also for a message without a question). Thread-safe.
[[nodiscard]] int BuildChecksumDnsAnswer(const uint8_t* query, uint32_t count,
                                         bool recursionAvailable, bool authoritative,
                                         ByteBuffer& buffer, int32_t& lengthOut);

} // namespace brask
