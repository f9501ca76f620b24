#include "classifiers/checksum_record.h"

#include "foundation/base64.h"
#include "foundation/digest.h"
#include "foundation/platform/process_info.h"
#include "net/dns_message.h"

#include <atomic>
#include <cstring>

namespace brask {

namespace {

// Header bits read from an answer (RFC 1035 section 4.1.1).
constexpr uint8_t kHeaderAuthoritative = 0x04;      // AA, in the third byte
constexpr uint8_t kHeaderRecursionAvailable = 0x80; // RA, in the fourth byte
constexpr uint8_t kHeaderResponseCode = 0x0F;       // RCODE, in the fourth byte

uint8_t* PutLittleEndian(uint8_t* p, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    *p++ = static_cast<uint8_t>(value >> (8 * i));
  }
  return p;
}

// A query identifier from 1 to 65535: 0 is drawn again.
uint16_t NonZeroQueryId() {
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint16_t id = 0;
    if (FillSecureRandom(&id, sizeof id) && id != 0) {
      return id;
    }
  }
  // Without the kernel's source: a counter keeps identifiers distinct and never 0.
  static std::atomic<uint32_t> counter{0};
  return static_cast<uint16_t>(counter.fetch_add(1) % 65535u + 1u);
}

} // namespace

uint32_t ChecksumRecord::Flags(bool reportAddress, bool test, int32_t mode) {
  uint32_t flags = reportAddress ? kChecksumFlagReportAddress : 0;
  flags |= test ? kChecksumFlagTest : 0;
  flags |= (static_cast<uint32_t>(mode) & kChecksumModeMask) << kChecksumModeShift;
  return flags;
}

std::array<uint8_t, kChecksumRecordSize> ChecksumRecord::Pack() const {
  std::array<uint8_t, kChecksumRecordSize> bytes{};
  uint8_t* p = bytes.data();
  *p++ = static_cast<uint8_t>(kChecksumRecordSize);
  *p++ = kChecksumRecordVersion;
  p = PutLittleEndian(p, flags, 4);
  p = PutLittleEndian(p, clientId, 8);
  p = PutLittleEndian(p, senderIpv4, 4);
  p = PutLittleEndian(p, recipientCount, 2);
  memcpy(p, digest.data(), digest.size());
  return bytes;
}

SharedString ChecksumRecord::Label() const {
  const std::array<uint8_t, kChecksumRecordSize> bytes = Pack();
  SharedString label;
  Base64Encode(bytes.data(), kChecksumRecordSize, label);
  // The DNS-safe alphabet of RFC 4648 section 5 (a name carries no "+" or "/").
  label.ReplaceChar('+', '-');
  label.ReplaceChar('/', '_');
  return label;
}

uint64_t ChecksumClientId(const SharedString& machineName) {
  ByteBuffer digest;
  Md4Digest(machineName.CStr(), static_cast<size_t>(machineName.Length()), digest);
  uint64_t id = 0;
  for (int i = 7; i >= 0; --i) {
    id = (id << 8) | digest.Data()[i];
  }
  return id;
}

void BuildChecksumQuery(const ChecksumRecord& record, int32_t version, ByteBuffer& buffer,
                        int32_t& lengthOut, uint16_t& idOut) {
  idOut = NonZeroQueryId();
  BuildDnsQueryWithId(record.Label(), kDnsTypeA, buffer, lengthOut, 0, idOut);
  uint8_t& codeByte = buffer.Data()[2 + 3];
  codeByte = static_cast<uint8_t>((codeByte & ~kHeaderResponseCode) |
                                  (static_cast<uint32_t>(version) & kHeaderResponseCode));
}

ChecksumAnswer ReadChecksumAnswer(const uint8_t* answer, uint32_t count, int32_t queryLength,
                                  uint16_t queryId) {
  if (queryLength < 4 || count < static_cast<uint32_t>(queryLength)) {
    return ChecksumAnswer::Invalid;
  }
  const uint16_t id = static_cast<uint16_t>((answer[0] << 8) | answer[1]);
  if ((answer[3] & kHeaderResponseCode) != 0 || id != queryId) {
    return ChecksumAnswer::Invalid;
  }
  if ((answer[3] & kHeaderRecursionAvailable) == 0) {
    return ChecksumAnswer::NotListed;
  }
  return (answer[2] & kHeaderAuthoritative) != 0 ? ChecksumAnswer::ListedAddress
                                                 : ChecksumAnswer::ListedDigest;
}

} // namespace brask
