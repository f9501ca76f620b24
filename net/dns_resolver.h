// The gateway's own DNS client: one query to one server over UDP or TCP (the exchange), the
// answer turned into records and a status (the query), and the lookups built on it: host names
// to addresses following CNAMEs, addresses to names (PTR), TXT, TLSA with CNAME hops, and MX with
// the implicit-MX rule (RFC 5321 section 5.1), the delivery entries of a mail domain, the check
// whether a domain's exchangers are the gateway itself and the exchanger addresses of a domain.
//
// Servers are tried in list order; each exchange connects the caller's Socket and closes it
// again, so one Socket serves every exchange of a lookup. DnsQuery answers a question from the
// answer cache (net/dns_answer_cache.h) while it holds a fresh outcome for it, and keeps what the
// server answers there; the cache is off until the program sets its size. While a
// DnsQuestionScope is in place in the calling thread (net/dns_question_scope.h), DnsQuery sends
// no more questions than its budget and answers a question it asked before from it. Every
// operation runs in its caller's thread; many may run at once, each with its own Socket. Server
// and own-address lists are read item by item under their locks.
//
// Status codes (foundation/status_codes.h): 0; the Socket's codes (1 stopping, 9 and 10 time-outs,
// 11 peer closed, socket error numbers); 2 empty server list; 66 no exchanger is the gateway;
// 90 blank server name; 91 blank name; 92 no connection; 93 nothing received; 94 no MX record;
// 96 no MX record and no usable address; 97 no record of the kind asked for; 98 TCP length 0;
// 99 short or unparsable answer; 100-104 the server's RCODE (format error, server failure, not
// implemented, refused, other) or a wrong ID (104); 105 the name does not exist (TXT, TLSA, PTR,
// MX) or a mail domain without a dot; 106 name error of one query; 107 the preferred exchanger is
// a loopback address; 108 the host name does not exist; 10040 a UDP answer too long for the
// buffer (the query then repeats over TCP).
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "net/address_order.h"
#include "net/dns_message.h"
#include "net/host_addresses.h"

#include <cstdint>

namespace brask {

class Socket;

// Bits of the router's DNS option word that the resolver reads. The whole word is also handed to
// the Socket operations as their options word.
constexpr uint64_t kDnsOptionIpv4Only = kOptionPreferIpv4; // bit 40: no AAAA or ANY queries
constexpr uint64_t kDnsOptionSystemResolver = 1ull << 49;  // host lookups through the system
constexpr uint64_t kDnsOptionUdp = 1ull << 50;             // UDP; clear: TCP

// The bounds of address lookups for names that outsiders choose (the terms of an SPF record,
// RFC 7208 section 4.6.4): one address type only, few CNAME links, few names per mail domain.
struct DnsAddressLimits {
  uint8_t type = kDnsTypeA; // the one type asked for: kDnsTypeA or kDnsTypeAaaa
  // CNAME links followed in all, inside answers and by asking for a target again.
  uint32_t maxLinks = 3;
  // DnsCollectMxAddresses: names asked for the addresses of the exchangers (the implicit MX
  // included), CNAME targets asked again counting too; 0: no limit.
  uint32_t maxAddressLookups = 0;
};

// Every step of an exchange waits at most this long.
constexpr uint32_t kDnsExchangeTimeoutMs = 10000;
// The receive buffer of an answer; a longer UDP answer repeats the query over TCP.
constexpr int32_t kDnsResponseBufferSize = 4096;

// The port DNS servers are asked on: 53 (RFC 1035 section 4.2), another one only for tests that
// run their own server on loopback. Thread-safe.
int DnsServerPort();
void SetDnsServerPort(int port);

// One query to one server: sends the query (over UDP from offset 2, over TCP with its length
// prefix) and receives the answer into response (offset 0; a longer TCP answer grows it). The
// socket is closed at the end whatever happened. 0, 92, 93, 98, 99 (an answer shorter than the
// query), 10040 (a UDP answer longer than the buffer) or a Socket code.
[[nodiscard]] int DnsExchange(Socket& socket, const HostAddresses& server, const ByteBuffer& query,
                              int32_t queryLength, ByteBuffer& response, int32_t& responseLengthOut,
                              uint64_t& options);

// Asks the server for name and type with the query option bits (kDnsQuery...) and parses the
// answer's records into records (appended; callers clear it on failure). A UDP answer that is too
// long or truncated (TC, RFC 1035 section 4.2.1) is asked for again over TCP. aaOut and adOut
// receive the AA and AD bits. 0; 90; 91; 97 (no record); 99; 100-106 from the RCODE or a wrong
// ID; an exchange code; kStatusDnsTooManyLookups when the calling thread's DnsQuestionScope has
// no question left. A fresh cached outcome (0 or 106), or the outcome the scope kept, is given
// without asking the server.
[[nodiscard]] int DnsQuery(Socket& socket, const HostAddresses& server, const SharedString& name,
                           uint8_t queryType, DnsAnswerList& records, int32_t& aaOut,
                           int32_t& adOut, uint8_t queryBits, uint64_t options);

// Forward (forward = 1): the host's addresses from its name, following CNAMEs, in connection
// order; IP literals and "localhost" need no query. With kDnsOptionSystemResolver the system
// resolver answers instead (ResolveHost, ReverseLookupHostName) with its own codes. 0; 108 the name
// does not exist; 103 no server was asked; another code of the last query. Reverse (forward = 0):
// the host's name from its first address (PTR); 127.0.0.1 and ::1 are "localhost". 0; 2; 105;
// another code of the last query.
[[nodiscard]] int DnsResolveHost(Socket& socket, const HostAddressesArray& servers,
                                 HostAddresses& host, int forward, uint64_t& options);

// Forward lookup bounded by limits: only addresses of limits.type, at most limits.maxLinks CNAME
// links (an answer's chain is followed inside it; a target it holds nothing for is asked for in
// its turn), no connection order. IP literals and "localhost" need no query; with
// kDnsOptionSystemResolver the system resolver answers (ResolveHost) and its addresses of other
// families are dropped. namesAskedOut counts the names asked for (1 plus the targets asked for
// again). 0 (addresses found); 108 the name does not exist; 97 no address within the links; 103
// no server was asked; another code of the last query.
[[nodiscard]] int DnsResolveHostOfType(Socket& socket, const HostAddressesArray& servers,
                                       HostAddresses& host, const DnsAddressLimits& limits,
                                       uint64_t& options, uint32_t& namesAskedOut);

// The TXT texts of name (trimmed, blank ones left out, message order). 0; 2; 97; 105; another code
// of the last query.
[[nodiscard]] int DnsResolveTxt(Socket& socket, const HostAddressesArray& servers,
                                const SharedString& name, StringArray& textsOut, uint64_t& options);

// The TLSA record texts (TlsaRecordText) of ownerName, following at most 10 CNAME hops; the AD bit
// of the answer marks them authenticated. 0 (also with no texts once the hops run out); 2; 97;
// 105; another code of the last query.
[[nodiscard]] int DnsResolveTlsa(Socket& socket, const HostAddressesArray& servers,
                                 SharedString ownerName, StringArray& textsOut, uint64_t& options);

// The exchangers of domain by preference (DnsMxFromAnswers): three parallel lists. 0; 2; 94 no MX
// record; 105; another code of the last query.
[[nodiscard]] int DnsQueryMx(Socket& socket, const HostAddressesArray& servers,
                             const SharedString& domain, HostAddressesArray& exchangersOut,
                             IntArray& preferencesOut, IntArray& ttlsOut, uint64_t& options);

// DnsQueryMx for a domain with a dot; without MX records and with implicitMx, the domain itself as
// the one exchanger (preference 10, TTL 0; RFC 5321 section 5.1). 0; 96; 105; another code.
[[nodiscard]] int DnsResolveMx(Socket& socket, const HostAddressesArray& servers,
                               const SharedString& domain, bool implicitMx,
                               HostAddressesArray& exchangersOut, IntArray& preferencesOut,
                               IntArray& ttlsOut, uint64_t& options);

// One delivery entry per exchanger address (exchangers by preference, addresses in connection
// order), cut off at the first own address; an exchanger that does not resolve gives one entry
// with the address 255.255.255.255. 0; 107 when the preferred exchanger's first address is a
// loopback address; a DnsResolveMx code.
[[nodiscard]] int DnsResolveMxTargets(Socket& socket, const HostAddressesArray& servers,
                                      const SharedString& domain, bool implicitMx,
                                      HostAddressesArray& hostsOut, IntArray& preferencesOut,
                                      IntArray& ttlsOut, const IpAddressArray& ownAddresses,
                                      uint64_t& options);

// 0 when the first address of one of domain's exchangers is an own address; 66 when none is; 96
// without MX records; 105 for a domain without a dot; another code of the MX query.
[[nodiscard]] int DnsCheckMxIsOwn(Socket& socket, const HostAddressesArray& servers,
                                  const SharedString& domain, const IpAddressArray& ownAddresses,
                                  uint64_t& options);

// Adds every address of every exchanger of domain (implicit MX included) to addressesOut once.
// With limits, the exchangers and the implicit MX are looked up by DnsResolveHostOfType (an
// exchanger without an address of limits.type is looked up), and with limits.maxAddressLookups
// not 0 an answer whose exchangers need more address lookups than that is not followed, nor are
// the exchangers after the lookup that passes it (RFC 7208 section 4.6.4):
// kStatusDnsTooManyLookups. 0 or a DnsResolveMx code.
[[nodiscard]] int DnsCollectMxAddresses(Socket& socket, const HostAddressesArray& servers,
                                        const SharedString& domain, IpAddressArray& addressesOut,
                                        uint64_t& options,
                                        const DnsAddressLimits* limits = nullptr);

// The addresses the records hold for name (owner compared ignoring ASCII case), following CNAME
// records inside the records; targets that lead to no address are appended to cnameTargetsOut.
// callCounter bounds the calls of one top-level call (counter 0) to 15. True when addresses were
// found. unique: an address already in the output is not added again.
bool DnsAddressesFromAnswers(const DnsAnswerList& records, bool unique, const SharedString& name,
                             IpAddressArray& addressesOut, StringArray& cnameTargetsOut,
                             int32_t& callCounter);

// The addresses of type (kDnsTypeA or kDnsTypeAaaa) that the records hold for name, following
// CNAME records (one per owner, the first) for at most linksLeft links; every link followed
// lowers linksLeft. True when addresses were found. Otherwise askNextOut names the end of the
// links followed when the records hold nothing at all for it (its records must be asked for),
// and is empty when there is nothing more to ask: no record of the type for name, or a CNAME
// beyond the links left.
bool DnsChainAddresses(const DnsAnswerList& records, uint8_t type, const SharedString& name,
                       uint32_t& linksLeft, IpAddressArray& addressesOut, SharedString& askNextOut);

// The MX records as exchangers (with the addresses the same records hold for them, or their own
// address when the name is an IP literal), sorted by preference
// (PreferenceArray::SortByPreference), with preferences and TTLs. True when there is one.
bool DnsMxFromAnswers(const DnsAnswerList& records, HostAddressesArray& exchangersOut,
                      IntArray& preferencesOut, IntArray& ttlsOut);

// The TlsaRecordText of every TLSA record in message order. True when there is one.
bool DnsTlsaTexts(const DnsAnswerList& records, bool authenticated, StringArray& textsOut);

} // namespace brask
