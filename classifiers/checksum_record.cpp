/*
 * Carries a checksum record to a server inside the name of a DNS query and reads the verdict from
 * the header bits of the reply. On the asking side, BuildChecksumQuery turns the record into a
 * label through Pack and Label; its caller keeps the returned length and identifier, because
 * ReadChecksumAnswer needs both to accept a reply. On the listening side, DecodeChecksumRequest
 * reverses the label, and MarkChecksumEcho or BuildChecksumDnsAnswer forms the reply. The verdict
 * travels in the RA and AA bits, not in the address. The only state kept between calls is the
 * fallback counter of NonZeroQueryId.
 */
#include "classifiers/checksum_record.h"

#include "foundation/base64.h"
#include "foundation/digest.h"
#include "foundation/platform/process_info.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "net/dns_message.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace brask {

namespace {

// Header bits read from an answer (RFC 1035 section 4.1.1).
constexpr uint8_t kHeaderAuthoritative = 0x04;      // AA, in the third byte
constexpr uint8_t kHeaderRecursionAvailable = 0x80; // RA, in the fourth byte
constexpr uint8_t kHeaderResponseCode = 0x0F;       // RCODE, in the fourth byte
constexpr uint8_t kHeaderResponse = 0x80;           // QR, in the third byte
constexpr uint8_t kHeaderOpcode = 0x78;             // OPCODE, in the third byte

// The answer of the higher protocol versions: one A record 127.0.0.1 kept for 900 seconds.
constexpr int32_t kChecksumAnswerTtl = 900;

// Field offsets of a version-3 record (after its length and version bytes).
constexpr int32_t kRecordFlags = 2;
// Each offset is the previous one plus that field's width: 2 + 4 = 6, 6 + 8 = 14, 14 + 4 = 18, 18
// + 2 = 20, and 16 digest bytes end the record at 36. Pack writes the same layout by advancing a
// pointer, so both must change together.
constexpr int32_t kRecordClientId = 6;
constexpr int32_t kRecordSender = 14;
constexpr int32_t kRecordRecipients = 18;
constexpr int32_t kRecordDigest = 20;
// Field offsets of a version-2 record; the bytes between them are not read.
constexpr int32_t kRecord2Flags = 2;
constexpr int32_t kRecord2Sender = 22;
constexpr int32_t kRecord2Recipients = 26;
// The 16 digest bytes from here end exactly at 48, the size of the older record.
constexpr int32_t kRecord2Digest = 32;

// Starts at the last byte and shifts it upwards, so the bytes 01 02 give 0x0201. The result holds
// at most 8 bytes.
uint64_t GetLittleEndian(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | p[i];
  }
  return value;
}

// The mask may cover several bits: MarkChecksumEcho clears the whole four-bit response code with
// one call.
void SetBit(uint8_t& byte, uint8_t bit, bool on) {
  byte = static_cast<uint8_t>(on ? (byte | bit) : (byte & ~bit));
}

// Returns the position after the last byte written, which lets Pack chain the fields without
// offsets.
uint8_t* PutLittleEndian(uint8_t* p, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    *p++ = static_cast<uint8_t>(value >> (8 * i));
  }
  return p;
}

// A query identifier from 1 to 65535: 0 is drawn again.
uint16_t NonZeroQueryId() {
  // The limit of eight draws ends the loop even when the random source keeps failing.
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint16_t id = 0;
    if (FillSecureRandom(&id, sizeof id) && id != 0) {
      return id;
    }
  }
  // Without the kernel's source: a counter keeps identifiers distinct and never 0.
  static std::atomic<uint32_t> counter{0};
  // The remainder runs from 0 to 65534, so adding 1 gives 1 to 65535; after 65535 calls the
  // sequence starts again.
  return static_cast<uint16_t>(counter.fetch_add(1) % 65535u + 1u);
}

} // namespace

uint32_t ChecksumRecord::Flags(bool reportAddress, bool test, int32_t mode) {
  uint32_t flags = reportAddress ? kChecksumFlagReportAddress : 0;
  flags |= test ? kChecksumFlagTest : 0;
  // The mask keeps a mode outside 0 to 3 from spilling into higher bits. Mode 3 with the address
  // bit set and no test gives 12 + 1 = 13.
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
  // Goes from byte 7 down to byte 0 so that byte 0 of the digest ends up lowest; the other eight
  // digest bytes are not used.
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
  // Must follow the building of the query, which writes the header. Only the low four bits are
  // replaced: 0x00 with version 2 becomes 0x02.
  codeByte = static_cast<uint8_t>((codeByte & ~kHeaderResponseCode) |
                                  (static_cast<uint32_t>(version) & kHeaderResponseCode));
}

ChecksumAnswer ReadChecksumAnswer(const uint8_t* answer, uint32_t count, int32_t queryLength,
                                  uint16_t queryId) {
  // The first test also keeps a negative length out of the unsigned cast, and both together
  // guarantee the four bytes read below.
  if (queryLength < 4 || count < static_cast<uint32_t>(queryLength)) {
    return ChecksumAnswer::Invalid;
  }
  const uint16_t id = static_cast<uint16_t>((answer[0] << 8) | answer[1]);
  if ((answer[3] & kHeaderResponseCode) != 0 || id != queryId) {
    return ChecksumAnswer::Invalid;
  }
  // RA decides first: a reply with AA set but RA clear still counts as not listed.
  if ((answer[3] & kHeaderRecursionAvailable) == 0) {
    return ChecksumAnswer::NotListed;
  }
  return (answer[2] & kHeaderAuthoritative) != 0 ? ChecksumAnswer::ListedAddress
                                                 : ChecksumAnswer::ListedDigest;
}

bool ChecksumRequest::HasDigest() const {
  return std::any_of(record.digest.begin(), record.digest.end(),
                     [](uint8_t byte) { return byte != 0; });
}

bool DecodeChecksumRequest(const uint8_t* datagram, uint32_t count, ChecksumRequest& requestOut) {
  // The label follows the header and its length byte (RFC 1035 section 4.1.2).
  constexpr uint32_t kLabelStart = kDnsHeaderSize + 1;
  if (datagram == nullptr || count < kLabelStart) {
    return false;
  }
  const int32_t labelLength = datagram[kDnsHeaderSize];
  // Limiting the length to 48 or 64 also keeps the copy below within text. The datagram needs at
  // least 13 + 48 = 61 or 13 + 64 = 77 bytes.
  if ((labelLength != kChecksumLabelLength && labelLength != kChecksumLabel2Length) ||
      count < kLabelStart + static_cast<uint32_t>(labelLength)) {
    return false;
  }
  // Back to the standard alphabet (RFC 4648 section 4); the decoder skips characters outside it,
  // which then leaves the record short.
  char text[kChecksumLabel2Length];
  for (int32_t i = 0; i < labelLength; ++i) {
    const char ch = static_cast<char>(datagram[kLabelStart + static_cast<uint32_t>(i)]);
    text[i] = ch == '-' ? '+' : (ch == '_' ? '/' : ch);
  }
  ByteBuffer bytes;
  int32_t decoded = 0;
  // Two bytes are the least needed to read the version at r[1]; the full record size is checked
  // per version below.
  if (!TextSlice(text, labelLength).Base64Decode(bytes, decoded) || decoded < 2) {
    return false;
  }
  const uint8_t* r = bytes.Data();
  ChecksumRecord& record = requestOut.record;
  if (r[1] == kChecksumRecordVersion && labelLength == kChecksumLabelLength &&
      decoded >= kChecksumRecordSize) {
    record.flags = static_cast<uint32_t>(GetLittleEndian(r + kRecordFlags, 4));
    record.clientId = GetLittleEndian(r + kRecordClientId, 8);
    record.senderIpv4 = static_cast<uint32_t>(GetLittleEndian(r + kRecordSender, 4));
    record.recipientCount = static_cast<uint16_t>(GetLittleEndian(r + kRecordRecipients, 2));
    memcpy(record.digest.data(), r + kRecordDigest, record.digest.size());
  } else if (r[1] == kChecksumRecordVersion2 && labelLength == kChecksumLabel2Length &&
             decoded >= kChecksumRecord2Size) {
    // The address-report bit of the older record meant something else: it is not read.
    record.flags =
        static_cast<uint32_t>(GetLittleEndian(r + kRecord2Flags, 4)) & ~kChecksumFlagReportAddress;
    // Written explicitly so that a reused requestOut does not keep the identifier of an earlier
    // request.
    record.clientId = 0;
    record.senderIpv4 = static_cast<uint32_t>(GetLittleEndian(r + kRecord2Sender, 4));
    record.recipientCount = static_cast<uint16_t>(GetLittleEndian(r + kRecord2Recipients, 2));
    memcpy(record.digest.data(), r + kRecord2Digest, record.digest.size());
  } else {
    return false;
  }
  requestOut.recordVersion = r[1];
  // Reads back the bits in which BuildChecksumQuery stored the version.
  requestOut.protocolVersion = datagram[3] & kHeaderResponseCode;
  return true;
}

void MarkChecksumEcho(uint8_t* datagram, bool response, bool recursionAvailable,
                      bool authoritative) {
  SetBit(datagram[2], kHeaderResponse, response);
  SetBit(datagram[2], kHeaderAuthoritative, authoritative);
  // The query carried its protocol version here; left in place, version 1 would read as response
  // code 1 and ReadChecksumAnswer would return Invalid.
  SetBit(datagram[3], kHeaderResponseCode, false);
  SetBit(datagram[3], kHeaderRecursionAvailable, recursionAvailable);
}

int BuildChecksumDnsAnswer(const uint8_t* query, uint32_t count, bool recursionAvailable,
                           bool authoritative, ByteBuffer& buffer, int32_t& lengthOut) {
  lengthOut = 0;
  if (query == nullptr || count < static_cast<uint32_t>(kDnsHeaderSize)) {
    return kStatusDnsAnswerShort;
  }
  ByteBuffer message;
  message.Grow(static_cast<int32_t>(count));
  memcpy(message.Data(), query, count);
  DnsAnswerList questions;
  DnsAnswerList records;
  const int parsed = ParseDnsMessage(message, static_cast<int32_t>(count), questions, records);
  if (parsed != 0) {
    return parsed;
  }
  if (questions.IsEmpty()) {
    return kStatusDnsNoRecords;
  }
  // Only the first question goes back: an answer never grows with what the query repeats.
  DnsAnswerList first;
  // At counts from 1, so this is the first question.
  first.Append(*questions.At(1));
  buffer.Grow(2 + kDnsHeaderSize);
  uint8_t* header = buffer.Data() + 2;
  memset(header, 0, kDnsHeaderSize);
  header[0] = query[0];
  header[1] = query[1];
  // Keeps the opcode alone; the query's other flags in this byte, such as recursion desired, are
  // dropped.
  header[2] = static_cast<uint8_t>(query[2] & kHeaderOpcode);
  StringArray addresses;
  addresses.Append(SharedString("127.0.0.1"));
  BuildDnsAnswer(first.At(1)->ownerName, first, kChecksumAnswerTtl, kDnsTypeA, addresses, buffer,
                 lengthOut);
  // The pointer is taken again because appending the answer may have moved the buffer's storage.
  header = buffer.Data() + 2;
  SetBit(header[2], kHeaderAuthoritative, authoritative);
  SetBit(header[3], kHeaderRecursionAvailable, recursionAvailable);
  return 0;
}

} // namespace brask
