// The request record of the checksum service and its exchange as a DNS query: the 36-byte record
// (version 3, little-endian fields), its label (base64 with "-" and "_" for "+" and "/", no
// padding: 48 characters, one label), the query datagram with the protocol version in the
// response-code bits, and the reading of the answer's first four bytes.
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

} // namespace brask
