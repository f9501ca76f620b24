// One DNS exchange with one server over UDP or TCP (RFC 1035 section 4.2), and the query that
// checks and parses its answer. See dns_resolver.h.
#include "foundation/status_codes.h"
#include "net/connect.h"
#include "net/dns_answer_cache.h"
#include "net/dns_question_scope.h"
#include "net/dns_resolver.h"
#include "net/net_endpoint.h"
#include "net/network_startup.h"
#include "net/socket.h"

#include <atomic>
#include <cstring>

namespace brask {
namespace {

constexpr int kDefaultDnsPort = 53;
// A starting size only: a 255-octet name with an OPT record needs 2 + 12 + 255 + 4 + 11 = 284
// bytes, and building the query grows the buffer.
constexpr int32_t kQueryBufferSize = 256;

// Atomic because the port may be set while other threads send queries. Relaxed order is enough, as
// no other data is published through it.
std::atomic<int> dnsServerPort{kDefaultDnsPort};

// Receives one datagram into the whole buffer.
int ReceiveUdp(Socket& socket, int32_t queryLength, ByteBuffer& response,
               int32_t& responseLengthOut) {
  uint32_t count = 0;
  const int status = socket.ReceiveWithTimeout(
      response.Data(), static_cast<uint32_t>(response.Size()), count, kDnsExchangeTimeoutMs);
  // kWsaMessageSize must reach AskAndParse unchanged, since it starts the retry over TCP. For
  // other statuses the byte count decides.
  if (status == kStatusStopping || status == kWsaMessageSize) {
    return status;
  }
  if (count == 0) {
    return kStatusDnsNoResponse;
  }
  // A query holds at least the DNS header, so this test also ensures that the ID, flag and RCODE
  // bytes read later were really received.
  if (static_cast<int32_t>(count) < queryLength) {
    return kStatusDnsAnswerShort;
  }
  responseLengthOut = static_cast<int32_t>(count);
  return kOk;
}

// Receives the 2-byte length, then exactly that many bytes (RFC 1035 section 4.2.2).
int ReceiveTcp(Socket& socket, int32_t queryLength, ByteBuffer& response,
               int32_t& responseLengthOut) {
  uint8_t prefix[2] = {0, 0};
  uint32_t count = 0;
  int status = socket.ReceiveWithTimeout(prefix, 2, count, kDnsExchangeTimeoutMs);
  if (count == 0 && status != kStatusStopping) {
    return kStatusDnsNoResponse;
  }
  if (status != kOk) {
    return status;
  }
  const int32_t length = prefix[0] << 8 | prefix[1];
  // Data() is taken anew after Grow, which may move the buffer. On a retry the buffer can still
  // hold the truncated UDP answer, and the clearing removes it.
  response.Grow(length + 10);
  std::memset(response.Data(), 0, static_cast<size_t>(response.Size()));
  if (length == 0) {
    return kStatusDnsAnswerNull;
  }
  if (length < queryLength) {
    return kStatusDnsAnswerShort;
  }
  // Reset so that the test below speaks of the message body and not of the two prefix bytes
  // already counted.
  count = 0;
  status = socket.ReceiveWithTimeout(response.Data(), static_cast<uint32_t>(length), count,
                                     kDnsExchangeTimeoutMs);
  if (count == 0 && status != kStatusStopping) {
    return kStatusDnsNoResponse;
  }
  if (status != kOk) {
    return status;
  }
  responseLengthOut = length;
  return kOk;
}

// The query starts with its 2-byte TCP length, so its ID is at 2 and 3. The response is stored
// without a prefix for both transports, so its ID is at 0 and 1.
bool SameId(const ByteBuffer& query, const ByteBuffer& response) {
  return query.Data()[2] == response.Data()[0] && query.Data()[3] == response.Data()[1];
}

// The status of a response's RCODE (RFC 1035 section 4.1.1); 0 for NOERROR.
int RcodeStatus(const ByteBuffer& response) {
  // The TC bit matters only for codes without a case of their own: RCODE 9 gives
  // kStatusDnsAnswerShort with TC set and kStatusDnsUnknownError without.
  const bool truncated = (response.Data()[2] & 0x02) != 0;
  switch (response.Data()[3] & 0x0F) {
  case 0:
    return kOk;
  case 1:
    return kStatusDnsFormatError;
  case 2:
    return kStatusDnsServerFailure;
  case 3:
    return kStatusDnsNameError;
  case 4:
    return kStatusDnsNotImplemented;
  case 5:
    return kStatusDnsRefused;
  default:
    return truncated ? kStatusDnsAnswerShort : kStatusDnsUnknownError;
  }
}

// Sends the question to the server (within the scope's budget, when there is a scope) and
// parses the answer into records; the process-wide answer cache keeps what it may.
int AskAndParse(Socket& socket, const HostAddresses& server, int port, const SharedString& name,
                uint8_t queryType, DnsAnswerList& records, int32_t& aaOut, int32_t& adOut,
                uint8_t queryBits, uint64_t options, DnsQuestionScope* scope) {
  // The budget is charged before anything is sent, so a question over the limit causes no traffic.
  if (scope != nullptr && !scope->Spend()) {
    return kStatusDnsTooManyLookups;
  }
  ByteBuffer query;
  query.Allocate(kQueryBufferSize);
  int32_t queryLength = 0;
  BuildDnsQuery(name, queryType, query, queryLength, queryBits);
  ByteBuffer response;
  response.Allocate(kDnsResponseBufferSize);
  int32_t responseLength = 0;
  int status = DnsExchange(socket, server, query, queryLength, response, responseLength, options);
  // A UDP answer too long for the buffer, or one the server truncated (TC), is asked for again
  // over TCP (RFC 1035 section 4.2.1, RFC 7766 section 5).
  const bool retryOverTcp =
      (options & kDnsOptionUdp) != 0 &&
      (status == kWsaMessageSize ||
       (status == kOk && SameId(query, response) && (response.Data()[2] & 0x02) != 0));
  if (retryOverTcp) {
    // The retry is a second exchange and is charged again: a truncated UDP answer costs two units
    // of the budget.
    if (scope != nullptr && !scope->Spend()) {
      return kStatusDnsTooManyLookups;
    }
    // options is this function's own copy, so the switch to TCP does not reach the caller. The
    // same query bytes go out again, so the ID check below holds for either answer.
    options &= ~kDnsOptionUdp;
    status = DnsExchange(socket, server, query, queryLength, response, responseLength, options);
  }
  if (status != kOk) {
    return status;
  }
  if (!SameId(query, response)) {
    return kStatusDnsUnknownError;
  }
  status = RcodeStatus(response);
  DnsAnswerList questions;
  if (status == kStatusDnsNameError && DnsAnswerCacheLimit() != 0) {
    // A name error is kept for as long as the SOA record of its authority section allows.
    DnsAnswerList authority;
    if (ParseDnsMessage(response, responseLength, questions, authority) == kOk) {
      DnsAnswerCachePut(server, port, name, queryType, queryBits, status, authority, 1, 0, 0);
    }
  }
  if (status != kOk) {
    return status;
  }
  // The parser appends, and records may already hold entries of the caller. The old count tells
  // whether this message added any and where its records begin: with 3 held before, they start at
  // position 4.
  const uint32_t before = records.Count();
  status = ParseDnsMessage(response, responseLength, questions, records);
  if (status != kOk) {
    return status;
  }
  if (records.Count() == before) {
    return kStatusDnsNoRecords;
  }
  // AA is bit 0x04 of the third header byte and AD is bit 0x20 of the fourth: bytes 0x84 and 0xA0
  // set both.
  aaOut = (response.Data()[2] & 0x04) != 0 ? 1 : 0;
  adOut = (response.Data()[3] & 0x20) != 0 ? 1 : 0;
  DnsAnswerCachePut(server, port, name, queryType, queryBits, kOk, records, before + 1, aaOut,
                    adOut);
  return kOk;
}

} // namespace

int DnsServerPort() {
  return dnsServerPort.load(std::memory_order_relaxed);
}

// Answers cached under the former port are not returned for the new one, because the port is part
// of the cache key.
void SetDnsServerPort(int port) {
  dnsServerPort.store(port, std::memory_order_relaxed);
}

// Runs one connect, send, receive and close. Each step is skipped once an earlier one has failed,
// but the close follows every connection attempt.
int DnsExchange(Socket& socket, const HostAddresses& server, const ByteBuffer& query,
                int32_t queryLength, ByteBuffer& response, int32_t& responseLengthOut,
                uint64_t& options) {
  responseLengthOut = 0;
  int status = NetworkStartupError();
  if (status != kOk) {
    return status;
  }
  const bool udp = (options & kDnsOptionUdp) != 0;
  const NetEndpoint endpoint(server, DnsServerPort(), udp ? kTransportDatagram : kTransportStream,
                             kEndpointPlain);
  status = ConnectViaProxy(socket, endpoint, kDnsExchangeTimeoutMs, &options);
  if (status == kStatusConnectFailed) {
    status = kStatusDnsConnect;
  }
  if (status == kOk) {
    // queryLength leaves out the length prefix. For a 29-byte query UDP sends 29 bytes from offset
    // 2, while TCP sends 31 from the start, because the prefix is part of the stream format.
    status = udp ? socket.SendAll(query.Data() + 2, static_cast<uint32_t>(queryLength),
                                  kDnsExchangeTimeoutMs)
                 : socket.SendAll(query.Data(), static_cast<uint32_t>(queryLength + 2),
                                  kDnsExchangeTimeoutMs);
  }
  if (status == kOk) {
    status = udp ? ReceiveUdp(socket, queryLength, response, responseLengthOut)
                 : ReceiveTcp(socket, queryLength, response, responseLengthOut);
  }
  // The result of closing is dropped so that the caller sees the status of the exchange itself.
  static_cast<void>(socket.Close(kDnsExchangeTimeoutMs, &options));
  return status;
}

// Looks for the outcome in the process-wide cache, then in the current scope, and only then asks
// the server.
int DnsQuery(Socket& socket, const HostAddresses& server, const SharedString& name,
             uint8_t queryType, DnsAnswerList& records, int32_t& aaOut, int32_t& adOut,
             uint8_t queryBits, uint64_t options) {
  if (server.name.IsBlank()) {
    return kStatusInvalidNameServer;
  }
  if (name.IsBlank()) {
    return kStatusInvalidDomain;
  }
  aaOut = 0;
  adOut = 0;
  const int port = DnsServerPort();
  int cachedStatus = kOk;
  // A hit here costs nothing of the scope's budget. The status may be a stored name error, which
  // is returned as if the server had just sent it.
  if (DnsAnswerCacheGet(server, port, name, queryType, queryBits, cachedStatus, records, aaOut,
                        adOut)) {
    return cachedStatus;
  }
  DnsQuestionScope* scope = DnsQuestionScope::Current();
  if (scope == nullptr) {
    return AskAndParse(socket, server, port, name, queryType, records, aaOut, adOut, queryBits,
                       options, nullptr);
  }
  const std::string key = DnsAnswerCacheKey(server, port, name, queryType, queryBits);
  int keptStatus = kOk;
  if (scope->Recall(key, keptStatus, records, aaOut, adOut)) {
    return keptStatus;
  }
  const uint32_t before = records.Count();
  const int status = AskAndParse(socket, server, port, name, queryType, records, aaOut, adOut,
                                 queryBits, options, scope);
  // Running out of budget says nothing about the question, so it is not kept as its outcome. Other
  // failures are, so the scope can recall them when the same question comes again.
  if (status != kStatusDnsTooManyLookups) {
    scope->Keep(key, status, records, before + 1, aaOut, adOut);
  }
  return status;
}

} // namespace brask
