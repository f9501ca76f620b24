// The answer cache of the DNS client: the outcome of one question (server, port, name as asked,
// type, query option bits) kept for as long as its records may be kept (RFC 1035 section 3.2.1),
// so that the checks of many messages, which ask the same block-list, white-list, URI-list and
// SPF names over and over, get their answers without a round trip.
//
// What is kept: answers (status 0) for the smallest TTL of their records (the EDNS OPT record has
// none), an SOA record counting with the smaller of its TTL and its MINIMUM field; name errors
// (RCODE 3) for the smaller of the TTL and the MINIMUM of the SOA record in their authority
// section (RFC 2308 section 5), and not at all without one. An answer with a record of TTL 0 (or
// with the top bit set, RFC 2181 section 8) is not kept; nor is any failure (server failure,
// refusal, time-out, an answer that does not parse). An entry is never used after its TTL, nor once
// the clock is found to have gone back behind the moment it was stored.
//
// The cache is process-wide and off (limit 0) until the program sets a limit; it then holds at
// most that many entries, the oldest stored going first when it is full. Every function is
// thread-safe.
#pragma once

#include "foundation/shared_string.h"
#include "net/dns_message.h"
#include "net/host_addresses.h"

#include <cstdint>
#include <string>

namespace brask {

// The greatest number of entries; 0 switches the cache off. Every change empties the cache.
void SetDnsAnswerCacheLimit(uint32_t entries);
uint32_t DnsAnswerCacheLimit();
// Empties the cache (a restart of the server begins without cached answers).
void ClearDnsAnswerCache();
// The number of entries held (expired ones included until they are looked up or pushed out).
uint32_t DnsAnswerCacheCount();

// The cached outcome of the question: true with statusOut (0 or kStatusDnsNameError), the
// records (appended to recordsOut) and the AA and AD bits of the answer; false when there is no
// fresh entry (an expired one is removed).
bool DnsAnswerCacheGet(const HostAddresses& server, int port, const SharedString& name,
                       uint8_t queryType, uint8_t queryBits, int& statusOut,
                       DnsAnswerList& recordsOut, int32_t& aaOut, int32_t& adOut);

// Keeps the outcome of a question that the server answered: status 0 with the records from
// position first of records on, or kStatusDnsNameError with the records of the whole message (for
// its SOA record). Nothing when the cache is off, for another status, or when the TTL rules above
// give no lifetime.
void DnsAnswerCachePut(const HostAddresses& server, int port, const SharedString& name,
                       uint8_t queryType, uint8_t queryBits, int status,
                       const DnsAnswerList& records, uint32_t first, int32_t aa, int32_t ad);

// The key of a question: server name and address, port, type, option bits and the name as asked,
// separated by bytes that appear in none of them.
std::string DnsAnswerCacheKey(const HostAddresses& server, int port, const SharedString& name,
                              uint8_t queryType, uint8_t queryBits);

// The seconds an outcome may be kept by the rules above; 0: not at all.
uint32_t DnsCacheLifetime(int status, const DnsAnswerList& records, uint32_t first);

} // namespace brask
