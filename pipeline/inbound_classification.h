// The classification of an inbound message before its checks: the address white list, status
// reports and automatic replies, a sender in the maker's own mail domain, the transmitting host
// among the Received fields, the global exclusion chain with the tags that explain it, the Bayes
// score and the block-list (SLS) checks with their reasons, the header dump and the history
// copies in "HIST-IN".
//
// ClassifyInboundMessage runs the steps in their fixed order; each step is also a function of its
// own for the tests. Everything works on the message state of one worker thread; the white list,
// the DNS white list, the block-list caches and the Bayes tables are shared by every worker and
// lock themselves.
#pragma once

#include "pipeline/inbound_checks.h"

#include <cstdint>

namespace brask {

// The steps of the global exclusion chain, in their order; the first that applies wins.
enum class GlobalExclusion : int32_t {
  kNone = 0,
  kAuthenticated, // "auth "
  kTls,           // "tls "
  kTlsRequired,   // "tls-req "
  kMailingList,   // "maillist "
  kIpOrHost,      // "global-ip "
  kAddress,       // "global-e-mail "
  kSubject,       // "global-subj "
  kText,          // "global-text "
  kHtml,          // "global-html "
  kDnsWhiteList,  // "global-sls "
  kSpf,           // "global-spf "
  kDkim,          // "global-dkim "
};

// The tag of a step without its trailing blank ("auth", "global-e-mail" ...); "" for kNone.
const char* GlobalExclusionTag(GlobalExclusion step);

// The whole classification in order. Returns false when a stop request ended it after the Bayes
// score or after the block-list checks; the message then stays in "MSG-IN" for the next start.
bool ClassifyInboundMessage(InboundCheckContext& context);

// Step 1: true when the envelope sender, or else a From address that differs from it, is on the
// address white list: per recipient with "OutboundAddressWhiteListUserBased" (no recipient: not
// white-listed), otherwise once without a recipient.
bool IsInboundWhiteListed(InboundCheckContext& context);

// Step 4 and 5: the transmitting host and the external host list (FindTransmittingHost), with the
// "Trans: " line ("Verbose" and "VerboseDomainMX") and the "Proto: " line ("VerboseProtocol").
void FindInboundHosts(InboundCheckContext& context);

// Step 6: the first step of the chain that applies to the message. Fills the address-excluded
// flag and the SPF result and texts when those steps ran; the tags are the caller's.
GlobalExclusion FindGlobalExclusion(InboundCheckContext& context);

// True when GatewayServer::IsIpOnDnsWhiteList holds for the first host of hosts, or, with
// allHosts, for any host of them. False for an empty list.
bool IsAnyHostOnDnsWhiteList(GatewayServer& gateway, const HostAddressesArray& hosts,
                             bool allHosts);

// CheckIpOnBlockLists for the second and later hosts of hosts in order; at the first hit
// reasonOut becomes HostReasonText of the host and the result is true.
bool CheckHeaderHostsOnBlockLists(GatewayServer& gateway, const HostAddressesArray& hosts,
                                  uint32_t logNumber, SharedString& reasonOut);

// The host's name, a blank and its first address in square brackets ("mx [192.0.2.1]";
// "[255.255.255.255]" for a host without an address).
SharedString HostReasonText(const HostAddresses& host);

// True when the d= domain of the message's first DKIM-Signature field (the one that
// verification checks) is the domain of sender or a parent domain of it, ASCII case ignored.
// Binds a valid signature to the sender it is to exempt: a signature of any other domain proves
// nothing about the envelope sender.
bool IsDkimSignerOfSender(const MailMessage& message, const SharedString& sender);

// Step 8: the Bayes score, the message's word table (with learning on), the learn-as-spam flag
// (the decision's spam state) and reason 13.
void ScoreInboundBayes(InboundCheckContext& context);

// Step 9: the block-list checks of the transmitting host, the sender's domain and the further
// external hosts, reason 11 with its text and the "sls " and "sls-hdr " tags.
void CheckInboundBlockLists(InboundCheckContext& context);

// Step 10: with "DumpSMTPHeader" one "  Hdr: " line per header field, in header order.
void DumpInboundHeader(InboundCheckContext& context);

// Step 11: the history copy of the received file and of each extra message file. A copy that
// fails is skipped without a line; only the received file's copy sets the history bit of the
// pre-processing value.
void KeepInboundHistoryCopies(InboundCheckContext& context);

} // namespace brask
