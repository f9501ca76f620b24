// DNS message building and parsing (RFC 1035 section 4, RFC 6891, RFC 6698). See dns_message.h.
#include "net/dns_message.h"

#include "foundation/hex_text.h"
#include "foundation/platform/process_info.h"
#include "foundation/status_codes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace brask {

DnsAnswerList::~DnsAnswerList() = default;

namespace {

// RFC 1035 section 2.3.4: labels of at most 63 octets, names of at most 255.
constexpr int32_t kMaxLabel = 63;
constexpr int32_t kMaxNameOctets = 255;
// A 255-octet name has at most 127 labels, so a compressed one never needs more pointers than
// that; the bound keeps one name read constant-time however the message chains its pointers.
constexpr int32_t kMaxNamePointers = 127;
// A TXT-like record of more strings than this is refused (100).
constexpr int32_t kMaxTxtStrings = 1000;
// The advertised UDP payload size of the OPT record (RFC 6891 section 6.2.3).
constexpr uint16_t kEdnsPayloadSize = 4000;
constexpr int32_t kOptRecordSize = 11;

uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t ReadU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint8_t* WriteU16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
  return p + 2;
}

uint8_t* WriteU32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
  return p + 4;
}

// The name without its trailing dots.
TextSlice NameWithoutTrailingDots(const SharedString& name) {
  int32_t n = name.Length();
  while (n > 0 && name.At(n - 1) == '.') {
    --n;
  }
  return TextSlice(name.Data(), n);
}

// Bytes the name takes in wire form: a length byte and at most 63 bytes per label, then the zero
// byte; the empty name is the zero byte alone.
int32_t EncodedNameLength(const TextSlice& name) {
  int32_t total = 1;
  int32_t start = 0;
  if (name.length == 0) {
    return total;
  }
  for (int32_t i = 0; i <= name.length; ++i) {
    if (i == name.length || name.pointer[i] == '.') {
      total += 1 + std::min(i - start, kMaxLabel);
      start = i + 1;
    }
  }
  return total;
}

// Writes the wire form that EncodedNameLength measured; returns the position after it. Empty
// labels (two dots in a row) become a zero length byte, as the name is sent as given.
uint8_t* EncodeName(uint8_t* p, const TextSlice& name) {
  int32_t start = 0;
  if (name.length > 0) {
    for (int32_t i = 0; i <= name.length; ++i) {
      if (i == name.length || name.pointer[i] == '.') {
        const int32_t n = std::min(i - start, kMaxLabel);
        *p++ = static_cast<uint8_t>(n);
        std::memcpy(p, name.pointer + start, static_cast<size_t>(n));
        p += n;
        start = i + 1;
      }
    }
  }
  *p++ = 0;
  return p;
}

// Stores the message length in the two prefix bytes and the out argument.
void FinishMessage(ByteBuffer& buffer, int32_t messageLength, int32_t& lengthOut) {
  WriteU16(buffer.Data(), static_cast<uint32_t>(messageLength));
  lengthOut = messageLength;
}

// A query ID nobody off the path can guess (RFC 5452 section 9.2). Should the kernel's source
// ever be missing, a counter mixed with the tick count keeps IDs at least distinct.
uint16_t NextQueryId() {
  uint16_t id = 0;
  if (FillSecureRandom(&id, sizeof id)) {
    return id;
  }
  static std::atomic<uint32_t> fallback{0};
  return static_cast<uint16_t>(TickCount() * 2654435761u + fallback.fetch_add(1));
}

// Reads a name like ReadDnsName into a fixed buffer; outLen receives its length. The message is
// msg[0 .. length).
bool ReadName(const uint8_t* msg, int32_t length, int32_t start, int32_t& consumedOut,
              char (&out)[kMaxNameOctets + 1], int32_t& outLen) {
  outLen = 0;
  if (start < 0 || start >= length) {
    return false;
  }
  int32_t p = start;
  int32_t counter = 0;
  int32_t pointers = 0;
  int32_t octets = 1; // the final zero byte
  bool jumped = false;
  while (p < length && counter < length) {
    const uint8_t b = msg[p];
    if (b == 0) {
      if (!jumped) {
        consumedOut = p - start + 1;
      }
      return true;
    }
    if (b >= 0xC0) {
      if (p + 1 >= length || ++pointers > kMaxNamePointers) {
        return false;
      }
      if (!jumped) {
        consumedOut = p - start + 2;
        jumped = true;
      }
      p = ((b & 0x3F) << 8) | msg[p + 1];
      counter += 2;
      continue;
    }
    if (b >= 0x40) {
      return false; // the extended label types of RFC 6891 section 5 are not in use
    }
    if (p + 1 + b > length) {
      return false;
    }
    octets += 1 + b;
    if (octets > kMaxNameOctets) {
      return false;
    }
    if (outLen > 0) {
      out[outLen++] = '.';
    }
    std::memcpy(out + outLen, msg + p + 1, b);
    outLen += b;
    p += b + 1;
    counter += b + 1;
  }
  return false;
}

// The parse of one message: the bytes and where the current entry is.
struct MessageReader {
  const uint8_t* msg;
  int32_t length;

  bool Name(int32_t start, int32_t limit, int32_t& nextOut, SharedString& nameOut) const {
    char text[kMaxNameOctets + 1];
    int32_t textLength = 0;
    int32_t consumed = 0;
    if (!ReadName(msg, length, start, consumed, text, textLength) || start + consumed > limit) {
      return false;
    }
    nameOut = SharedString::FromBytes(text, textLength);
    nextOut = start + consumed;
    return true;
  }

  // One character-string (RFC 1035 section 3.3) at p inside [p, limit); appends it to text.
  bool CharacterString(int32_t& p, int32_t limit, SharedString& text) const {
    if (p >= limit || p + 1 + msg[p] > limit) {
      return false;
    }
    text.Append(reinterpret_cast<const char*>(msg + p + 1), msg[p]);
    p += 1 + msg[p];
    return true;
  }

  // RDATA of type in [p, end), already checked to lie within the message.
  int ReadRdata(DnsRecord& record, int32_t p, int32_t end) const;
};

int MessageReader::ReadRdata(DnsRecord& record, int32_t p, int32_t end) const {
  switch (record.type) {
  case 1: // A
    if (end - p < 4) {
      return kStatusDnsAnswerShort;
    }
    record.ipv4 = ReadU32(msg + p);
    return kOk;
  case 2:
  case 3:
  case 4:
  case 5:
  case 7:
  case 8:
  case 9:
  case 12: // names
    return Name(p, end, p, record.text1) ? kOk : kStatusDnsAnswerShort;
  case 15: // MX
    if (end - p < 2) {
      return kStatusDnsAnswerShort;
    }
    record.value1 = ReadU16(msg + p);
    return Name(p + 2, end, p, record.text1) ? kOk : kStatusDnsAnswerShort;
  case 6: { // SOA
    if (!Name(p, end, p, record.text1) || !Name(p, end, p, record.text2) || end - p < 20) {
      return kStatusDnsAnswerShort;
    }
    int32_t* values[] = {&record.value2, &record.value3, &record.value4, &record.value5,
                         &record.value6};
    for (int32_t* value : values) {
      *value = static_cast<int32_t>(ReadU32(msg + p));
      p += 4;
    }
    return kOk;
  }
  case 10:
  case 16:
  case 99: { // NULL, TXT, SPF
    // The strings are one text without a separator (RFC 7208 section 3.3, RFC 6376 section
    // 3.6.2.2): a space would break an SPF record split across strings.
    int32_t strings = 0;
    while (p < end) {
      if (++strings > kMaxTxtStrings) {
        return kStatusDnsFormatError;
      }
      if (!CharacterString(p, end, record.text1)) {
        return kStatusDnsAnswerShort;
      }
    }
    return kOk;
  }
  case 13:
  case 14: // HINFO, MINFO
    return CharacterString(p, end, record.text1) && CharacterString(p, end, record.text2)
               ? kOk
               : kStatusDnsAnswerShort;
  case 28: // AAAA; another RDATA length leaves the address absent
    if (end - p == 16) {
      std::reverse_copy(msg + p, msg + p + 16, record.ipv6.begin());
    }
    return kOk;
  case 52: // TLSA (RFC 6698 section 2.1): usage, selector, matching type, data
    if (end - p < 3) {
      return kStatusDnsAnswerShort;
    }
    record.value2 = msg[p];
    record.value3 = msg[p + 1];
    record.value4 = msg[p + 2];
    AppendUpperHex(record.text1, msg + p + 3, end - p - 3);
    return kOk;
  default: // OPT and every other type keep type and TTL only
    return kOk;
  }
}

} // namespace

void BuildDnsQueryWithId(const SharedString& name, uint8_t queryType, ByteBuffer& buffer,
                         int32_t& lengthOut, uint8_t optionBits, uint16_t id) {
  const TextSlice qname = NameWithoutTrailingDots(name);
  const bool edns = (optionBits & kDnsQueryEdns) != 0;
  const int32_t messageLength =
      kDnsHeaderSize + EncodedNameLength(qname) + 4 + (edns ? kOptRecordSize : 0);
  buffer.Grow(2 + messageLength);
  uint8_t* p = buffer.Data() + 2;
  p = WriteU16(p, id);
  // RD always (RFC 1035 section 4.1.1); CD (RFC 4035 section 3.2.2) when DNSSEC records are
  // wanted but the caller does not ask the server to validate.
  uint32_t flags = 0x0100;
  if ((optionBits & kDnsQueryTlsa) == (kDnsQueryEdns | kDnsQueryDnssecOk)) {
    flags |= 0x0010;
  }
  p = WriteU16(p, flags);
  p = WriteU16(p, 1);
  p = WriteU16(p, 0);
  p = WriteU16(p, 0);
  p = WriteU16(p, edns ? 1 : 0);
  p = EncodeName(p, qname);
  p = WriteU16(p, queryType);
  p = WriteU16(p, 1); // IN
  if (edns) {
    // RFC 6891 section 6.1.2: root owner, TYPE 41, CLASS = payload size, TTL = extended RCODE,
    // version and flags (DO is the top bit, RFC 3225), RDLENGTH 0.
    *p++ = 0;
    p = WriteU16(p, kDnsTypeOpt);
    p = WriteU16(p, kEdnsPayloadSize);
    *p++ = 0;
    *p++ = 0;
    p = WriteU16(p, (optionBits & kDnsQueryDnssecOk) != 0 ? 0x8000 : 0);
    p = WriteU16(p, 0);
  }
  FinishMessage(buffer, messageLength, lengthOut);
}

void BuildDnsQuery(SharedString name, uint8_t queryType, ByteBuffer& buffer, int32_t& lengthOut,
                   uint8_t optionBits) {
  BuildDnsQueryWithId(name, queryType, buffer, lengthOut, optionBits, NextQueryId());
}

bool ReadDnsName(const ByteBuffer& buffer, int32_t length, int32_t start, int32_t& consumedOut,
                 SharedString& nameOut) {
  char text[kMaxNameOctets + 1];
  int32_t textLength = 0;
  if (!ReadName(buffer.Data(), std::min(length, buffer.Size()), start, consumedOut, text,
                textLength)) {
    return false;
  }
  nameOut = SharedString::FromBytes(text, textLength);
  return true;
}

int ParseDnsMessage(const ByteBuffer& buffer, int32_t length, DnsAnswerList& questions,
                    DnsAnswerList& records) {
  const MessageReader reader{buffer.Data(), std::min(length, buffer.Size())};
  if (reader.length < kDnsHeaderSize) {
    return kStatusDnsAnswerShort;
  }
  const uint8_t* msg = reader.msg;
  const int32_t questionCount = ReadU16(msg + 4);
  const int32_t entryCount =
      questionCount + ReadU16(msg + 6) + ReadU16(msg + 8) + ReadU16(msg + 10);
  if (entryCount == 0) {
    return kStatusDnsNoRecords;
  }
  int32_t p = kDnsHeaderSize;
  for (int32_t i = 0; i < entryCount; ++i) {
    auto record = std::make_unique<DnsRecord>();
    if (!reader.Name(p, reader.length, p, record->ownerName)) {
      return kStatusDnsAnswerShort;
    }
    if (i < questionCount) {
      if (reader.length - p < 4) {
        return kStatusDnsAnswerShort;
      }
      record->questionFlag = 1;
      record->type = ReadU16(msg + p);
      p += 4;
      questions.AppendOwned(std::move(record));
      continue;
    }
    if (reader.length - p < 10) {
      return kStatusDnsAnswerShort;
    }
    record->type = ReadU16(msg + p);
    record->ttl = static_cast<int32_t>(ReadU32(msg + p + 4));
    const int32_t rdata = p + 10;
    const int32_t end = rdata + ReadU16(msg + p + 8);
    if (end > reader.length) {
      return kStatusDnsAnswerShort;
    }
    const int status = reader.ReadRdata(*record, rdata, end);
    if (status != kOk) {
      return status;
    }
    records.AppendOwned(std::move(record));
    p = end;
  }
  return kOk;
}

bool DnsBytesToHex(const ByteBuffer& buffer, int32_t length, int32_t start, int32_t count,
                   SharedString& textOut) {
  const int32_t limit = std::min(length, buffer.Size());
  if (start < 0 || count < 0 || start > limit || count > limit - start) {
    return false;
  }
  textOut.Clear();
  AppendUpperHex(textOut, buffer.Data() + start, count);
  return true;
}

namespace {

// The comma-separated parts of an SOA data text; missing parts stay empty.
struct SoaParts {
  SharedString parts[7];

  explicit SoaParts(const SharedString& text) {
    SharedString rest = text;
    for (int i = 0; i < 6; ++i) {
      if (!rest.SplitAtChar(',', parts[i])) {
        parts[i] = rest;
        return;
      }
    }
    parts[6] = rest;
  }
};

// RDATA length and bytes of one answer record of the given type.
int32_t AnswerRdataLength(uint8_t type, const SharedString& text) {
  switch (type) {
  case kDnsTypeA:
    return 4;
  case kDnsTypeNs:
  case kDnsTypeCname:
  case kDnsTypePtr:
    return EncodedNameLength(NameWithoutTrailingDots(text));
  case kDnsTypeTxt: // strings of at most 255 bytes (RFC 1035 section 3.3)
    return text.Length() + std::max(1, (text.Length() + 254) / 255);
  case kDnsTypeSoa: {
    const SoaParts soa(text);
    return EncodedNameLength(NameWithoutTrailingDots(soa.parts[0])) +
           EncodedNameLength(NameWithoutTrailingDots(soa.parts[1])) + 20;
  }
  default:
    return 0;
  }
}

uint8_t* WriteAnswerRdata(uint8_t* p, uint8_t type, const SharedString& text) {
  switch (type) {
  case kDnsTypeA: {
    const uint32_t networkOrder = TextSlice(text).ParseIpv4();
    std::memcpy(p, &networkOrder, 4);
    return p + 4;
  }
  case kDnsTypeNs:
  case kDnsTypeCname:
  case kDnsTypePtr:
    return EncodeName(p, NameWithoutTrailingDots(text));
  case kDnsTypeTxt: {
    int32_t done = 0;
    do {
      const int32_t n = std::min(text.Length() - done, 255);
      *p++ = static_cast<uint8_t>(n);
      std::memcpy(p, text.Data() + done, static_cast<size_t>(n));
      p += n;
      done += n;
    } while (done < text.Length());
    return p;
  }
  case kDnsTypeSoa: {
    const SoaParts soa(text);
    p = EncodeName(p, NameWithoutTrailingDots(soa.parts[0]));
    p = EncodeName(p, NameWithoutTrailingDots(soa.parts[1]));
    for (int i = 2; i < 7; ++i) {
      int32_t value = 0;
      soa.parts[i].ToInt(value);
      p = WriteU32(p, static_cast<uint32_t>(value));
    }
    return p;
  }
  default:
    return p;
  }
}

} // namespace

void BuildDnsAnswer(const SharedString& ownerName, const DnsAnswerList& questions, int32_t ttl,
                    uint8_t answerType, const StringArray& dataTexts, ByteBuffer& buffer,
                    int32_t& lengthOut) {
  const TextSlice owner = NameWithoutTrailingDots(ownerName);
  const uint32_t questionCount = questions.Count();
  const uint32_t answerCount = dataTexts.Count();
  int32_t messageLength = kDnsHeaderSize;
  for (uint32_t i = 1; i <= questionCount; ++i) {
    const DnsRecord* question = questions.At(i);
    messageLength += EncodedNameLength(NameWithoutTrailingDots(question->ownerName)) + 4;
  }
  for (uint32_t i = 1; i <= answerCount; ++i) {
    messageLength +=
        EncodedNameLength(owner) + 10 + AnswerRdataLength(answerType, *dataTexts.At(i));
  }
  buffer.Grow(2 + messageLength);
  uint8_t* message = buffer.Data() + 2;
  // QR and AA set, RA and RCODE cleared, the rest (opcode, RD) as the caller left it.
  const uint32_t flags = (ReadU16(message + 2) | 0x8400) & ~0x008Fu;
  WriteU16(message + 2, flags);
  WriteU16(message + 4, questionCount);
  WriteU16(message + 6, answerCount);
  uint8_t* p = message + kDnsHeaderSize;
  for (uint32_t i = 1; i <= questionCount; ++i) {
    const DnsRecord* question = questions.At(i);
    p = EncodeName(p, NameWithoutTrailingDots(question->ownerName));
    p = WriteU16(p, static_cast<uint32_t>(question->type));
    p = WriteU16(p, 1);
  }
  for (uint32_t i = 1; i <= answerCount; ++i) {
    const SharedString& text = *dataTexts.At(i);
    p = EncodeName(p, owner);
    p = WriteU16(p, answerType);
    p = WriteU16(p, 1);
    p = WriteU32(p, static_cast<uint32_t>(ttl));
    p = WriteU16(p, static_cast<uint32_t>(AnswerRdataLength(answerType, text)));
    p = WriteAnswerRdata(p, answerType, text);
  }
  FinishMessage(buffer, messageLength, lengthOut);
}

SharedString TlsaOwnerName(int32_t port, int32_t transportKind, const SharedString& hostName) {
  SharedString name("_");
  name.AppendDecimalInt(port);
  name += transportKind == 2 ? "._tcp." : transportKind == 3 ? "._udp." : "._sctp.";
  name += hostName;
  return name;
}

SharedString TlsaQueryName(const NetEndpoint& endpoint) {
  return TlsaOwnerName(endpoint.port, endpoint.transportKind, endpoint.host.name);
}

SharedString TlsaRecordText(bool authenticated, int32_t usage, int32_t selector,
                            int32_t matchingType, const SharedString& dataHex) {
  const uint8_t head[4] = {static_cast<uint8_t>(authenticated ? 0x2A : 0x20),
                           static_cast<uint8_t>(usage), static_cast<uint8_t>(selector),
                           static_cast<uint8_t>(matchingType)};
  SharedString text;
  text.Reserve(8 + dataHex.Length());
  AppendUpperHex(text, head, 4);
  text += dataHex;
  return text;
}

bool ParseTlsaHex(const TextSlice& text, bool& authenticatedOut, int32_t& usageOut,
                  int32_t& selectorOut, int32_t& matchingTypeOut, SharedString& dataOut) {
  authenticatedOut = false;
  usageOut = -1;
  selectorOut = -1;
  matchingTypeOut = -1;
  dataOut.Clear();
  int32_t* fields[] = {nullptr, &usageOut, &selectorOut, &matchingTypeOut};
  for (int32_t pair = 0; pair < 4 && 2 * pair + 2 <= text.length; ++pair) {
    const uint8_t high = HexDigitValue(text.pointer[2 * pair]);
    const uint8_t low = HexDigitValue(text.pointer[2 * pair + 1]);
    if (high > 15 || low > 15) {
      return false;
    }
    const int32_t value = high * 16 + low;
    if (pair == 0) {
      authenticatedOut = value != 0x20;
    } else {
      *fields[pair] = value;
    }
  }
  if (text.length >= 10) {
    dataOut.AssignSlice(TextSlice(text.pointer + 8, text.length - 8));
  }
  return dataOut.Length() >= 64;
}

} // namespace brask
