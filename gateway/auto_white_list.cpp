// The auto white list's queries, additions and deletions with the peer exchange, the self test
// of a peer and the check whether the peer is this gateway.
#include "gateway/auto_white_list.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/smtp_client_session.h"
#include "foundation/log.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "net/dns_router.h"
#include "net/host_resolve.h"
#include "net/net_endpoint.h"
#include "net/socket.h"
#include "senderchecks/awl_datagram.h"
#include "senderchecks/batv_tag.h"

#include <array>

namespace brask {

namespace {

#include "gateway/awl_rows.inc"

// Answers whether a sender is on the auto white list and keeps that list in step with a peer. Each
// list operation first passes BeginListOperation, which settles whether a user key applies, then
// works on the local list and, if PeerInUse allows it, turns to the peer over UDP or SMTP as
// awlUdp selects. A confirmed peer answer is stored locally, and a denial may go to the negative
// cache. CheckWhiteListPeers runs an update and a query against the peer and stores the outcome in
// awlOn, which later operations read.
constexpr int32_t kTransportTcp = 2;
constexpr int32_t kTransportUdp = 3;
constexpr int32_t kPeerSmtpPort = 25;

bool IsOn(const ConfigStore& config, uint32_t id) {
  return config.GetIntById(id) != 0;
}

// The configured peer as an endpoint: an address text as it is, a name resolved through the main
// router. 0, or the code of the failed resolution.
int AwlPeerEndpoint(GatewayServer& gateway, int32_t port, int32_t kind, NetEndpoint& endpointOut) {
  SharedString host = gateway.awlPeers;
  host.Trim();
  // The endpoint is filled before the host is checked, so port and kind are set even when a
  // failure is returned.
  endpointOut = NetEndpoint(HostAddresses::FromName(host), port, kind, kEndpointPlain);
  if (host.IsEmpty()) {
    return kStatusHostNotResolved;
  }
  // A literal address is finished here and needs no DNS lookup.
  if (ResolveLiteralAddress(endpointOut.host)) {
    return kOk;
  }
  return ResolveIfNoAddress(gateway.mainRouter, endpointOut.host, nullptr);
}

// The host name this gateway greets a peer with.
SharedString HelloName(const GatewayServer& gateway) {
  return gateway.machineName.IsBlank() ? gateway.localHost.NameText() : gateway.machineName;
}

void LogPeerLine(const MessageRow& row, const SharedString& data, const SharedString& peer,
                 uint32_t threadNumber) {
  LogLineWithTime(
      ThreadNumberText(threadNumber) +
      ReplaceTag(ReplaceTag(GetLocalizedText(row), "<DATA>", data), "<IPADDRESS>", peer));
}

void LogStatus(int code, uint32_t threadNumber) {
  LogLineWithTime(ThreadNumberText(threadNumber) + ErrorText(code));
}

// The peer is left out when the self test has switched it off or when it is this gateway, which
// would otherwise send its requests to itself.
bool PeerInUse(const GatewayServer& gateway) {
  return gateway.awlOn.load() != 0 && !gateway.IsAwlPeerSelf();
}

// One query datagram to the peer: 0 listed, kStatusAwlNotListed for a reply that is not a
// confirmation, else the failure of the exchange (an empty reply counts as failed).
int QueryPeerOverUdp(GatewayServer& gateway, const SharedString& text) {
  std::array<uint8_t, kAwlDatagramSize> request{};
  uint32_t length = 0;
  // Kept in a variable because the reply is checked against the same identifier below.
  const uint16_t identifier = NewAwlIdentifier();
  if (!BuildAwlRequest(kAwlQuery, identifier, text, request.data(), length)) {
    return kStatusPermanentProblem;
  }
  NetEndpoint endpoint;
  int status =
      AwlPeerEndpoint(gateway, static_cast<int32_t>(gateway.awlUdpPort), kTransportUdp, endpoint);
  if (status != kOk) {
    return status;
  }
  std::array<uint8_t, kAwlDatagramSize> reply{};
  uint32_t replyCount = 0;
  Socket socket;
  status = socket.QueryOnce(endpoint, kAwlExchangeMs, request.data(), length, reply.data(),
                            kAwlDatagramSize, replyCount, nullptr);
  if (status != kOk) {
    return status;
  }
  // Kept apart from "not listed", because the caller remembers that status in the negative cache
  // and must not do so for a failed exchange.
  if (replyCount == 0) {
    return kStatusPeerClosed; // an empty reply: a failed exchange
  }
  return IsAwlConfirmation(reply.data(), replyCount, identifier) ? kOk : kStatusAwlNotListed;
}

// One update or delete datagram to the peer; no answer is awaited.
int SendToPeerOverUdp(GatewayServer& gateway, uint16_t kind, const SharedString& text) {
  std::array<uint8_t, kAwlDatagramSize> request{};
  uint32_t length = 0;
  if (!BuildAwlRequest(kind, NewAwlIdentifier(), text, request.data(), length)) {
    return kStatusPermanentProblem;
  }
  NetEndpoint endpoint;
  const int status =
      AwlPeerEndpoint(gateway, static_cast<int32_t>(gateway.awlUdpPort), kTransportUdp, endpoint);
  if (status != kOk) {
    return status;
  }
  Socket socket;
  // The status covers only the sending; whether the peer acted on the datagram is not known here.
  return socket.SendOnce(endpoint, kAwlExchangeMs, request.data(), length, nullptr);
}

// XBAWLU or XBAWLD of every text over one SMTP connection to the peer.
int SendToPeerOverSmtp(GatewayServer& gateway, bool update, const StringArray& texts,
                       uint32_t threadNumber) {
  NetEndpoint endpoint;
  const int status = AwlPeerEndpoint(gateway, kPeerSmtpPort, kTransportTcp, endpoint);
  if (status != kOk) {
    return status;
  }
  SmtpClientSession session;
  session.GetSocket().SetConnectionNumber(threadNumber);
  const ConnectionFlags flags = 0;
  return update ? session.AwlPeerUpdate(endpoint, HelloName(gateway), texts, &flags)
                : session.AwlPeerDelete(endpoint, HelloName(gateway), texts, &flags);
}

// Sends update (or delete) requests of the texts to the peer, over UDP or SMTP.
void PassOnToPeer(GatewayServer& gateway, bool update, const StringArray& texts, bool logLines,
                  uint32_t threadNumber) {
  // SMTP passes the whole list in one session and its status is dropped, so logLines matters only
  // for the UDP loop below.
  if (gateway.awlUdp == 0) {
    static_cast<void>(SendToPeerOverSmtp(gateway, update, texts, threadNumber));
    return;
  }
  const uint16_t kind = update ? kAwlUpdate : kAwlDelete;
  for (uint32_t i = 1; i <= texts.Count(); ++i) {
    const SharedString& text = *texts.At(i);
    // An oversized text is skipped and logged whatever logLines says; the remaining texts are
    // still sent.
    if (static_cast<uint32_t>(text.Length()) > kAwlMaxTextLength) {
      LogPeerLine(kRowAwlPeerTextTooLong, text, gateway.awlPeers, threadNumber);
      continue;
    }
    const int status = SendToPeerOverUdp(gateway, kind, text);
    if (logLines) {
      LogPeerLine(update ? kRowAwlPeerUpdateSent : kRowAwlPeerDeleteSent, text, gateway.awlPeers,
                  threadNumber);
      if (status != kOk) {
        LogStatus(status, threadNumber);
      }
    }
  }
}

// Step 1 of every list operation: false (the operation does nothing) while the list is off, when
// the text it needs (when given) is blank, or when a user key is in force and the internal address
// is blank. Otherwise keyOut is the user key (empty when none is in force) and keyedOut says
// whether one is.
bool BeginListOperation(const SharedString& internalAddress, const SharedString* required,
                        SharedString& keyOut, bool& keyedOut) {
  if (!IsOn(GatewayServer::Config(), keyid::OutboundAddressWhiteList) ||
      (required != nullptr && required->IsBlank())) {
    return false;
  }
  // AwlUserKey rewrites its argument, so it works on a trimmed copy and the caller's address stays
  // as it was.
  keyOut = internalAddress;
  keyOut.Trim();
  keyedOut = AwlUserKey(keyOut);
  if (!keyedOut) {
    // keyOut still holds the trimmed address here. It has to be emptied, since callers pass it on
    // to the peer text and the list as the user key.
    keyOut = SharedString();
    return true;
  }
  return !keyOut.IsBlank();
}

} // namespace

bool AwlUserKey(SharedString& internalAddress) {
  const ConfigStore& config = GatewayServer::Config();
  if (IsOn(config, keyid::OutboundAddressWhiteListUserBased)) {
    return true;
  }
  if (!IsOn(config, keyid::OutboundAddressWhiteListDomainBased)) {
    return false;
  }
  SharedString localPart;
  SharedString domain;
  if (!SplitMailAddress(TextSlice(internalAddress), localPart, domain)) {
    return false;
  }
  internalAddress = domain;
  return true;
}

// Asks for the sender as given and, only if that finds nothing, once more with its BATV tag
// removed. A tagged bounce address carries a changing prefix before the real address, so the
// tagged form alone would miss an entry made for the plain one. Each pass runs the full sequence
// of QueryAutoWhiteListPair, so a sender with a tag can cause two peer queries.
int QueryAutoWhiteList(GatewayServer& gateway, const SharedString& internalAddress,
                       const SharedString& sender, bool noLocal, uint32_t threadNumber) {
  if (!IsOn(GatewayServer::Config(), keyid::OutboundAddressWhiteList) || sender.IsBlank()) {
    return 0;
  }
  if (QueryAutoWhiteListPair(gateway, internalAddress, sender, noLocal, threadNumber) != 0) {
    return 1;
  }
  TextSlice tagged(sender);
  SharedString stripped;
  if (!StripBatvTag(tagged, stripped)) {
    return 0;
  }
  return QueryAutoWhiteListPair(gateway, internalAddress, stripped, noLocal, threadNumber);
}

// Goes from the cheapest answer to the dearest: local list, negative cache, then the peer. Each
// failure on the way counts as not listed, so the caller sees only 0 or 1 and never a status code.
int QueryAutoWhiteListPair(GatewayServer& gateway, const SharedString& internalAddress,
                           const SharedString& sender, bool noLocal, uint32_t threadNumber) {
  const ConfigStore& config = GatewayServer::Config();
  // 1.
  SharedString userKey;
  bool keyed = false;
  if (!BeginListOperation(internalAddress, &sender, userKey, keyed)) {
    return 0;
  }
  // 2.
  if (!noLocal && (keyed ? gateway.autoWhiteList.ContainsForUser(userKey, sender)
                         : gateway.autoWhiteList.Contains(sender))) {
    return 1;
  }
  // 3.
  if (!PeerInUse(gateway)) {
    return 0;
  }
  // 4.
  const SharedString text = AwlPeerText(sender, userKey);
  // noLocal also turns off the negative cache and the log lines, so the self test is not answered
  // from a remembered denial.
  const bool useCache = !noLocal && IsOn(config, keyid::OutboundAWLCacheNeg);
  const bool logLines = !noLocal && IsOn(config, keyid::VerboseAWL);
  if (useCache) {
    // The cache is keyed by the exact text sent to the peer, which is built from sender and user
    // key, so a denial for one user does not answer for another.
    uint32_t counter = 0;
    if (gateway.awlNegativeCache.LookupText(
            text, counter,
            static_cast<uint32_t>(config.GetIntById(keyid::OutboundAWLCacheNegTTL)))) {
      return 0;
    }
  }
  int status = kOk;
  if (gateway.awlUdp != 0) {
    // 5. A text that does not fit a datagram is not sent: not listed, not remembered.
    if (static_cast<uint32_t>(text.Length()) > kAwlMaxTextLength) {
      if (logLines) {
        LogPeerLine(kRowAwlPeerTextTooLong, text, gateway.awlPeers, threadNumber);
        LogPeerLine(kRowAwlPeerError, text, gateway.awlPeers, threadNumber);
      }
      return 0;
    }
    status = QueryPeerOverUdp(gateway, text);
    if (logLines) {
      // "Not listed" is a proper answer from the peer and gets the negative line only; other codes
      // are logged as errors first.
      if (status != kOk && status != kStatusAwlNotListed) {
        LogStatus(status, threadNumber);
      }
      const MessageRow& row = status == kOk                   ? kRowAwlPeerPositive
                              : status == kStatusAwlNotListed ? kRowAwlPeerNegative
                                                              : kRowAwlPeerError;
      LogPeerLine(row, text, gateway.awlPeers, threadNumber);
    }
  } else {
    // 6.
    NetEndpoint endpoint;
    // A failed resolution leaves its code in status and skips the session; the checks below then
    // treat it like any other failed exchange.
    status = AwlPeerEndpoint(gateway, kPeerSmtpPort, kTransportTcp, endpoint);
    if (status == kOk) {
      SmtpClientSession session;
      session.GetSocket().SetConnectionNumber(threadNumber);
      const ConnectionFlags flags = 0;
      status = session.AwlPeerQuery(endpoint, HelloName(gateway), text, &flags);
    }
  }
  // Only a real denial is remembered. Storing failures too would keep a listed sender unlisted
  // after a short outage of the peer.
  if (status == kStatusAwlNotListed && useCache) {
    static_cast<void>(gateway.awlNegativeCache.TouchText(text, 2, true));
  }
  if (status != kOk) {
    return 0;
  }
  // 7. A confirmed pair is answered locally from now on.
  StringArray one;
  // What is stored is the sender of this pass, so after a stripped tag it is the plain address.
  // This step does not test noLocal, which skips the local lookup but not this addition.
  one.Append(sender);
  static_cast<void>(gateway.autoWhiteList.AddAddresses(
      userKey, one, IsOn(config, keyid::OutboundAddressWhiteListASCII),
      static_cast<uint32_t>(config.GetIntById(keyid::OutboundAddressWhiteListASCIIRepeat)), keyed,
      false));
  return 1;
}

// Adds the correspondents locally first and tells the peer only when that succeeded. With noLocal
// the local list is left alone and only the peer is told. The result says nothing about the peer:
// it is 1 once the local step is done or skipped, even if sending fails.
int UpdateAutoWhiteList(GatewayServer& gateway, const SharedString& internalAddress,
                        const StringArray& correspondents, bool noLocal, bool automatic,
                        uint32_t threadNumber) {
  const ConfigStore& config = GatewayServer::Config();
  // 1.
  SharedString userKey;
  bool keyed = false;
  // No required text is passed because the correspondents come as a list; an empty one is not
  // refused here.
  if (!BeginListOperation(internalAddress, nullptr, userKey, keyed)) {
    return 0;
  }
  // 2.
  if (!noLocal &&
      !gateway.autoWhiteList.AddAddresses(
          userKey, correspondents, IsOn(config, keyid::OutboundAddressWhiteListASCII),
          static_cast<uint32_t>(config.GetIntById(keyid::OutboundAddressWhiteListASCIIRepeat)),
          keyed, automatic)) {
    return 0;
  }
  // 3.
  if (!PeerInUse(gateway)) {
    return 1;
  }
  // 4. to 6.
  StringArray texts;
  for (uint32_t i = 1; i <= correspondents.Count(); ++i) {
    texts.Append(AwlPeerText(*correspondents.At(i), userKey));
  }
  PassOnToPeer(gateway, true, texts, !noLocal && IsOn(config, keyid::VerboseAWL), threadNumber);
  return 1;
}

// Removes the pair locally and then tells the peer whether or not it was held here, since the peer
// may have an entry that this gateway lacks. The result reports only the local removal.
int DeleteFromAutoWhiteList(GatewayServer& gateway, const SharedString& internalAddress,
                            const SharedString& correspondent, uint32_t threadNumber) {
  const ConfigStore& config = GatewayServer::Config();
  // 1.
  SharedString userKey;
  bool keyed = false;
  if (!BeginListOperation(internalAddress, &correspondent, userKey, keyed)) {
    return 0;
  }
  // 2.
  const bool held = keyed ? gateway.autoWhiteList.RemoveForUser(userKey, correspondent)
                          : gateway.autoWhiteList.Remove(correspondent);
  // 3.
  if (PeerInUse(gateway)) {
    StringArray texts;
    texts.Append(AwlPeerText(correspondent, userKey));
    PassOnToPeer(gateway, false, texts, IsOn(config, keyid::VerboseAWL), threadNumber);
  }
  return held ? 1 : 0;
}

// Compares the trimmed peer setting with the local host entries, by address and by name. With the
// self check off the answer is false, so PeerInUse then depends on awlOn alone.
bool GatewayServer::IsAwlPeerSelf() const {
  if (Config().GetIntByName(keyname::InboundAWLSelfCheck) == 0) {
    return false;
  }
  SharedString peer = awlPeers;
  peer.Trim();
  IpAddress address;
  // A peer given as a name is not resolved for this test; it can match only by name, without
  // regard to case.
  const bool isAddress = IpAddress::Parse(address, TextSlice(peer));
  const uint32_t count = localHost.Entries().Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const HostAddresses& entry = *localHost.Entries().At(i);
    // The emptiness test has to come before FirstAddress, as an entry may have a name but no
    // address. Only the first address of each entry is compared.
    if (isAddress && !entry.addresses.IsEmpty() && entry.FirstAddress().Equals(address)) {
      return true;
    }
    if (!entry.name.IsEmpty() && TextSlice(entry.name).EqualsNoCase(TextSlice(peer))) {
      return true;
    }
  }
  return false;
}

// Tests the peer by a round trip: it adds a test address there and asks for it back. awlOn must
// stay on during the test, because both calls go through PeerInUse. Once 0 is stored, a later call
// returns at the first check, so this method does not switch the peer on again by itself. A peer
// recognised as this gateway is not asked and ends as not responding.
void GatewayServer::CheckWhiteListPeers() {
  const ConfigStore& config = Config();
  if (config.GetIntByName(keyname::SLSCheck) == 0 || awlOn.load() == 0 || awlUdp == 0) {
    return;
  }
  // In the per-user and per-domain modes a blank internal address does nothing, so the test
  // address stands in for the internal address as well.
  const bool keyed = IsOn(config, keyid::OutboundAddressWhiteListUserBased) ||
                     IsOn(config, keyid::OutboundAddressWhiteListDomainBased);
  const SharedString testAddress(kAwlTestAddress);
  const SharedString internalAddress = keyed ? testAddress : SharedString();
  // 1.
  StringArray one;
  one.Append(testAddress);
  // Has to precede the query, which can be confirmed only if the peer knows the address. noLocal
  // is true, so this step leaves the local list alone.
  static_cast<void>(UpdateAutoWhiteList(*this, internalAddress, one, true, true, 0));
  // 2. and 3.
  const int confirmed = QueryAutoWhiteList(*this, internalAddress, testAddress, true, 0);
  // One store after the query switches the peer exchange for all later operations; the local list
  // keeps working either way.
  awlOn.store(confirmed != 0 ? 1 : 0);
  // 4.
  if (config.GetIntByName(keyname::Verbose) != 0) {
    LogLineWithTime(ReplaceTag(
        GetLocalizedText(confirmed != 0 ? kRowAwlPeerResponding : kRowAwlPeerNotResponding),
        "<WHITELIST>", awlPeers));
  }
}

} // namespace brask
