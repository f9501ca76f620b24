// The inbound checks that ask a service or a scorer: SPF (reason 21), DKIM (22), the heuristic
// score (14 and 15), the URI lists over the message's URLs (23), SenderBase with its five rules
// (27), absolute blocking (31) and the checksum service (9); and the DKIM verification of the
// first check phase, which the DKIM check and the global DKIM exclusion reuse.
//
// Each Run...Check tests its own switch and then the common gate (check_gate.h), sets its reason
// flag and keeps what the service answered in the message state. All take the same arguments as
// the sender checks (sender_checks.h): the gateway, the processing thread (its log lines and its
// number), the queued entry and the message state. Called on the processing thread that owns the
// state; the services' caches lock themselves and no lock is held across a network wait. A
// service that does not answer gives no hit: the reason stays clear and the message goes on.
#pragma once

#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/spool_message.h"
#include "pipeline/inbound_message_state.h"

namespace brask {

// Verifies the message's DKIM signature into state.dkimStatus, at most once per message (later
// calls do nothing): nothing for a sender in an inbound domain; a message with a DKIM-Signature
// field gets the result of DkimVerifyMessage on the entry's file ("VerboseDKIM" for its verbose
// lines); a status in neither the pass, the fail nor the temporary class becomes 32 when
// "InboundVerifyDKIMADSP" is on and the From address's domain publishes "dkim=all" or
// "dkim=discardable".
void VerifyInboundDkim(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                       InboundMessageState& state);

// The DKIM step of the first check phase: with "InboundVerifyDKIM", unless the message matches
// one of the "InboundExclVerifyDKIM..." lists (IP, Host, FromAddress, ToAddress),
// VerifyInboundDkim.
void RunInboundDkimStep(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                        InboundMessageState& state);

// The link targets of state.joinedHtml (ExtractHtmlLinks) into state.htmlLinks, once per message.
void CollectHtmlLinks(InboundMessageState& state);

// The URI-list test of a message's URLs: urls, then with "InboundBlockSURBLNoteText" the URLs that
// FindUrlsInHtml finds in plainText; each URL is decoded (UrlDecode), only one
// beginning with "http://" or "https://" (case ignored) is looked at, and its query name
// (UrlCheckHost: an address literal, or the registered domain of the host) is asked
// (GatewayServer::CheckSurbl) when it is an address or longer than 5 characters, each name once
// per message (ASCII case ignored); each name asked adds "name (URL)" to checkedOut. The first
// listed name gives true with the name, the decoded URL and the listing zones.
bool CheckSurblUrls(GatewayServer& gateway, const WideString& plainText, const StringArray& urls,
                    SharedString& domainOut, SharedString& urlOut, SharedString& zoneOut,
                    StringArray& checkedOut);

// The SenderBase rules for one host: false for a host without an address, a local or private
// address, one in "InboundExclBlockSEBAIP" or one the SenderBase cache holds; otherwise the
// answer (GatewayServer::QuerySenderBase, its strings appended to answerOut) is read and judged
// (JudgeSenderBaseRules). A rule that holds gives true with "name [address]", the rule's message
// and text; when none holds the address is cached as clean.
bool ApplySenderBaseRules(GatewayServer& gateway, const HostAddresses& host,
                          SharedString& hostTextOut, SharedString& messageOut,
                          SharedString& answerOut, SharedString& ruleTextOut);

// ApplySenderBaseRules for the first host, or for every host with allHosts, until one holds.
// With "Verbose" and "VerboseSEBA" each non-blank answer is logged after a tab and "SB-Dt: ",
// and the rule text of a hit after a tab and "SB-Rl: ".
bool CheckHostsSenderBase(GatewayServer& gateway, const ThreadBase& thread, bool allHosts,
                          const HostAddressesArray& hosts, SharedString& hostTextOut,
                          SharedString& messageOut, SharedString& answerOut,
                          SharedString& ruleTextOut);

// Asks the checksum service about the message's text: false without recipients, for a digest
// text (BuildChecksumDigestText) of kChecksumDigestMinimum characters or fewer, and for a
// transmitting host on the gateway's own side (GatewayServer::IsInternalAddress), each without
// a query. Otherwise the MD4 of the digest text's UTF-16LE bytes goes out with the recipient
// count and the report flag; digestOut receives its hexadecimal text. With "VerboseCCS" an
// exchange that succeeded is logged (" CCS: pos for ..." or " CCS: neg for ..."). True when the
// service counts the message as spam.
bool QueryChecksumServiceForMessage(GatewayServer& gateway, const ThreadBase& thread,
                                    const SpoolMessage& entry, const MailMessage& message,
                                    const HostAddresses& transmittingHost, int32_t reportFlag,
                                    SharedString& digestOut);

// Reason 21, with the SPF result and texts kept for the scorer and the header fields.
void RunSpfCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                 InboundMessageState& state);
// Reason 22: a verified status of the fail class.
void RunDkimCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                  InboundMessageState& state);
// Reasons 14 and 15, with the points and the reason lines.
void RunHeuristicCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                       InboundMessageState& state);
// Reason 23.
void RunSurblCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                   InboundMessageState& state);
// Reason 27.
void RunSenderBaseCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                        InboundMessageState& state);
// Reason 31: every message with a sender that the gate lets through.
void RunAbsoluteCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                      InboundMessageState& state);
// Reason 9, after the report flag from the reasons found so far.
void RunChecksumCheck(GatewayServer& gateway, const ThreadBase& thread, const SpoolMessage& entry,
                      InboundMessageState& state);

} // namespace brask
