// The inbound checks of where a message comes from and to whom it goes: blocked sender and
// recipient addresses with the inbound address black list, blocked addresses and host names
// among the external hosts, a sender claiming an inbound domain (from us), recipients the header
// does not name (blind copies), faked From addresses, automatically blocked clients, blocked
// status reports, backscatter and the country of the sending hosts.
//
// Each Run...Check tests its own switch and then the common gate (check_gate.h) and sets its
// reason flag and detail fields in the message state; the from-us, BCC and faked-From checks
// also leave their inputs for the heuristic scorer. All take the same arguments: the gateway,
// the processing thread (for its log lines and its number), the queued entry and the state of
// the message, whose parse and the external host list are done. Called on the processing
// thread that owns the state; the gateway's tables lock themselves.
#pragma once

#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/spool_message.h"
#include "pipeline/inbound_message_state.h"

namespace brask {

// The external host list of a message: the peer, unless its first address is one of the
// gateway's own (GatewayServer::IsInternalAddress), is the transmitting host and the first
// entry. Then each Received host in order (the most recent field first) whose first address is
// not the gateway's own: the first such host becomes the transmitting host when none is known
// yet; the host of the first Received field is left out when it equals the transmitting host;
// every other is appended. Returns true when a transmitting host was found; otherwise the peer
// is taken as transmitting host anyway and the list stays empty.
bool FindTransmittingHost(const GatewayServer& gateway, const HostAddresses& peer,
                          const HostAddressesArray& receivedHosts, HostAddresses& transmittingOut,
                          HostAddressesArray& externalOut);

// True when the envelope sender is not blank and lies in an inbound domain bound to one of the
// recipients (GatewayServer::IsInboundDomainForAnyOf); otherwise the same test with the From
// address when it is not blank.
bool IsFromOwnDomain(const GatewayServer& gateway, const SpoolMessage& entry,
                     const SharedString& fromAddress);

// The backscatter test of a bounce (FindBounceTrace): false when the bounce quotes the marker
// field, has no trace of the bounced message's path, or that path went through the gateway's
// own side (an internal address, the internal mail server, a listed internal host: the bounced
// message was sent by a user here after all); false as well when one of the outside hosts of
// the path may send mail for the domain of the first recipient (SPF pass,
// GatewayServer::EvaluatePhishingSpf). True otherwise.
bool IsBackscatter(GatewayServer& gateway, const SpoolMessage& entry, const MailMessage& message,
                   uint32_t threadNumber);

// The country test of the hosts (only the first unless allHosts) and, with
// "InboundBlockCTYHotMail", of the address in the "X-Originating-IP" field: addresses in
// "InboundExclBlockCTYIP" are not looked up; a blocked country (IsIpFromBlockedCountry) gives
// true with its text in textOut. With "Verbose" and "VerboseCTY" each country found is logged
// on the thread.
bool CheckHostsCountry(GatewayServer& gateway, const ThreadBase& thread, bool allHosts,
                       const HostAddressesArray& hosts, const MailMessage& message,
                       SharedString& textOut);

// Reason 2: the external hosts against "InboundBlockIPHIP" and "InboundBlockIPHHost".
void RunIpHostCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                    InboundMessageState& state);
// Reason 1: blocked senders, the address black list, blocked recipients (or the partial block).
void RunAddressCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                     InboundMessageState& state);
// Reason 18 and the from-us heuristic input.
void RunFromUsCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                    InboundMessageState& state);
// Reason 17 and the BCC heuristic input.
void RunBccCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                 InboundMessageState& state);
// Reason 19 with its kind, and the faked-From heuristic input.
void RunFakedFromCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                       InboundMessageState& state);
// Reason 26: the peer's first address among the automatically blocked addresses.
void RunAutoBlockedIpCheck(GatewayServer& gateway, const ThreadBase& thread,
                           const SpoolMessage& entry, InboundMessageState& state);
// Reason 3: status reports to the recipients in "InboundBlockDSNToAddress" (empty: all).
void RunStatusReportCheck(GatewayServer& gateway, const ThreadBase& thread,
                          const SpoolMessage& entry, InboundMessageState& state);
// Reason 28: backscatter.
void RunBackscatterCheck(GatewayServer& gateway, const ThreadBase& thread,
                         const SpoolMessage& entry, InboundMessageState& state);
// Reason 12: the country of the sending hosts.
void RunCountryCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                     InboundMessageState& state);

} // namespace brask
