// The DNS wire format as the gateway writes and reads it (RFC 1035, the EDNS0 OPT record of
// RFC 6891, the TLSA record of RFC 6698): the query builder, the message parser with name
// decompression, the answer builder of the checksum-service listener, and the text form in which
// TLSA records travel from the resolver to the DANE check.
//
// Built messages live in a ByteBuffer from offset 2; bytes 0 and 1 hold the message length, high
// byte first, so the buffer goes out as it is over TCP and from offset 2 over UDP. Lengths that
// the builders report exclude those two bytes. Parsed messages start at offset 0.
//
// Nothing here does input or output or keeps state between calls: every function may run in
// any number of threads at once on buffers and lists of their own.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "net/net_endpoint.h"

#include <cstdint>

namespace brask {

// The record types the gateway asks for or reads (RFC 1035 section 3.2.2, RFC 3596, RFC 6698).
constexpr uint8_t kDnsTypeA = 1;
constexpr uint8_t kDnsTypeNs = 2;
constexpr uint8_t kDnsTypeCname = 5;
constexpr uint8_t kDnsTypeSoa = 6;
constexpr uint8_t kDnsTypePtr = 12;
constexpr uint8_t kDnsTypeMx = 15;
constexpr uint8_t kDnsTypeTxt = 16;
constexpr uint8_t kDnsTypeAaaa = 28;
constexpr uint8_t kDnsTypeOpt = 41;
constexpr uint8_t kDnsTypeTlsa = 52;
constexpr uint8_t kDnsTypeAny = 255;

// Option bits of BuildDnsQuery.
constexpr uint8_t kDnsQueryEdns = 0x1;     // append the OPT record (RFC 6891 section 6.1.2)
constexpr uint8_t kDnsQueryDnssecOk = 0x2; // with kDnsQueryEdns: DO in the OPT record, CD set
constexpr uint8_t kDnsQueryValidate = 0x4; // with both: leave CD clear so the server reports AD
constexpr uint8_t kDnsQueryTlsa = kDnsQueryEdns | kDnsQueryDnssecOk | kDnsQueryValidate;

// The fixed DNS header is 12 bytes (RFC 1035 section 4.1.1).
constexpr int32_t kDnsHeaderSize = 12;

// One parsed entry of a message: a question or a resource record of any section.
struct DnsRecord {
  int32_t questionFlag = 0; // 1 for a question, 0 for a resource record
  SharedString ownerName;   // labels joined by "."; no trailing dot; empty for the root
  int32_t type = 0;         // RR TYPE, or QTYPE for a question
  int32_t ttl = 0;          // 0 for a question
  // The target of NS, CNAME, PTR and the other name types, the MX exchange, the SOA primary
  // server, the joined character-strings of TXT, NULL and SPF, the first string of HINFO and
  // MINFO, the TLSA association data as upper-case hexadecimal.
  SharedString text1;
  SharedString text2; // the SOA mailbox; the second string of HINFO and MINFO
  int32_t value1 = 0; // MX preference
  // SOA serial, refresh, retry, expire, minimum; TLSA usage (2), selector (3), matching type (4).
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
  int32_t value6 = 0;
  uint32_t ipv4 = kIpv4Unset;            // A: first octet in the high byte
  Ipv6Bytes ipv6 = IpAddress::AllOnes(); // AAAA: bytes reversed, as IpAddress keeps them
};

// The records of a message in message order. Append (a copy) and Clear are PtrArray's; the
// list's lock is taken only around those operations.
class DnsAnswerList : public PtrArray<DnsRecord> {
public:
  DnsAnswerList() = default;
  ~DnsAnswerList() override;
};

// Builds a query for name (trailing dots cut, labels over 63 bytes cut to 63) with the query
// type and option bits (kDnsQuery...) into buffer, which grows to hold it; lengthOut receives
// the message length. The ID is 16 bits from the kernel's random source (RFC 5452 section 9.2).
void BuildDnsQuery(SharedString name, uint8_t queryType, ByteBuffer& buffer, int32_t& lengthOut,
                   uint8_t optionBits);
// The same with a given ID (the resolver's tests and benchmarks build byte-exact queries).
void BuildDnsQueryWithId(const SharedString& name, uint8_t queryType, ByteBuffer& buffer,
                         int32_t& lengthOut, uint8_t optionBits, uint16_t id);

// Reads the possibly compressed name at start (RFC 1035 section 4.1.4) of the message held in
// the first length bytes of buffer (length is cut to the buffer's size). consumedOut receives
// the bytes the name occupies at its place (up to the zero byte or the first pointer), nameOut
// the labels joined by ".". Returns false on a start at or past the end, a label type 0x40-0xBF,
// a label or pointer target past the end, a pointer chain as long as the message, or a name of
// more than 255 octets (RFC 1035 section 3.1); the outputs are then unspecified.
[[nodiscard]] bool ReadDnsName(const ByteBuffer& buffer, int32_t length, int32_t start,
                               int32_t& consumedOut, SharedString& nameOut);

// Parses the message in the first length bytes of buffer: questions go to questions, every
// other record to records, in message order (both lists are appended to). Returns 0; 97 when
// the header counts are all 0; 99 when a name cannot be read or a field, a character-string or
// RDATA runs past the message (or its RDATA); 100 for a TXT-like record of over 1000 strings.
// Entries read before a failure stay in the lists.
[[nodiscard]] int ParseDnsMessage(const ByteBuffer& buffer, int32_t length,
                                  DnsAnswerList& questions, DnsAnswerList& records);

// Sets textOut to two upper-case hexadecimal digits per byte for count bytes from start.
// Returns false, changing nothing, when those bytes do not lie within the message.
[[nodiscard]] bool DnsBytesToHex(const ByteBuffer& buffer, int32_t length, int32_t start,
                                 int32_t count, SharedString& textOut);

// Builds an authoritative answer into buffer (grown to hold it; ID, NSCOUNT and ARCOUNT are
// left as the buffer holds them): the questions of the list, then one record per data text with
// the owner name, answer type and TTL. A (dotted text; 255.255.255.255 when it is none),
// NS/CNAME/PTR (a name), TXT (the text, split into strings of at most 255 bytes) and SOA
// ("primary,mailbox,serial,refresh,retry,expire,minimum") have RDATA; other types get none.
// lengthOut receives the message length.
void BuildDnsAnswer(const SharedString& ownerName, const DnsAnswerList& questions, int32_t ttl,
                    uint8_t answerType, const StringArray& dataTexts, ByteBuffer& buffer,
                    int32_t& lengthOut);

// The TLSA owner name of a service (RFC 6698 section 3): "_<port>._<tcp|udp|sctp>.<host>",
// "tcp" for transport kind 2, "udp" for kind 3, "sctp" otherwise.
SharedString TlsaOwnerName(int32_t port, int32_t transportKind, const SharedString& hostName);
// The same for an endpoint: its port, transport kind and host name.
SharedString TlsaQueryName(const NetEndpoint& endpoint);

// The text of one TLSA record: "2A" when authenticated (AD set), else "20"; then usage,
// selector and matching type as two upper-case hexadecimal digits each; then the association
// data as given.
SharedString TlsaRecordText(bool authenticated, int32_t usage, int32_t selector,
                            int32_t matchingType, const SharedString& dataHex);

// Reads a TLSA record text back. Outputs start as false, -1, -1, -1 and empty; a pair of
// characters that is no hexadecimal byte ends the reading there. Returns true when the data
// text has at least 64 characters (a SHA-256 digest).
[[nodiscard]] bool ParseTlsaHex(const TextSlice& text, bool& authenticatedOut, int32_t& usageOut,
                                int32_t& selectorOut, int32_t& matchingTypeOut,
                                SharedString& dataOut);

} // namespace brask
