// The checks of the outbound pipeline: the text preparation, the global exclusion, the content,
// address, limit, delivery-report and outside-sender checks, the virus-scan gating, the virus
// scan and the statistic record of an outbound message.
//
// Every check only records what it found in OutboundCheckResults; the one outcome is chosen and
// carried out afterwards (pipeline/outbound_actions.h). The checks reuse the inbound searches
// (listed strings, per-user rules, attachment names and exploits, exclusion lists), so a pattern
// means the same in both directions; the outbound gate is simpler than the inbound one: only the
// global exclusion (through the "InboundGlobalExcl..." switches) and the check's own four
// "OutboundExclBlock..." lists.
//
// All functions run on the worker thread of the message; the gateway's lists, counters and
// statistic files lock themselves, the configuration is read through the store's lock.
#pragma once

#include "config/config_store.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/spool_message.h"

#include <array>
#include <cstdint>

namespace brask {

class GatewayServer;
class ThreadBase;
struct OutboundMessageState;

// The eight outbound reasons, in the order in which the action priority takes them.
enum OutboundReason : int32_t {
  kOutboundAddress = 0,
  kOutboundSubject,
  kOutboundText,
  kOutboundHtml,
  kOutboundAttachment,
  kOutboundDsn,
  kOutboundExploit,
  kOutboundSmime,
};

inline constexpr int32_t kOutboundReasonCount = 8;
// No reason decides: the message is delivered.
inline constexpr int32_t kOutboundNoReason = -1;

// What the checks found out about one message.
struct OutboundCheckResults {
  // The texts the string checks search: the text lines joined, the HTML made text and joined, and
  // the HTML source joined (each only when a list needs it).
  WideString joinedText;
  WideString joinedHtmlText;
  WideString joinedHtml;
  bool globalExcluded = false;
  SharedString exclusionTags; // "global-subj subj virus " ...
  std::array<bool, kOutboundReasonCount> hits{};
  // The action of each reason (0 discard, 1 forward to the postmaster, 2 non-delivery report);
  // another code never decides. The S/MIME step sets smime's from its policy rule.
  std::array<int32_t, kOutboundReasonCount> actions{99, 99, 99, 99, 99, 99, 99, 99};
  // Reason data: the blocked address and the pattern (or rule text) that blocked it.
  SharedString blockedAddress;
  WideString blockedAddressRule;
  WideString subjectEntry;
  WideString subjectLine;
  WideString textEntry;
  WideString textLine;
  WideString htmlEntry;
  WideString htmlLine;
  WideString attachmentName;
  int32_t exploitKind = 0;
  WideString exploitName;
  int32_t smimeViolations = 0; // set by the S/MIME step with smime's hit and action
  // Recipients matching "OutboundBlockToAddress" are dropped one by one instead of deciding.
  bool perRecipientDiscard = false;
  // The limits and the fixed outside sender.
  bool sizeOver = false;
  bool attachmentCountOver = false;
  bool hopCountOver = false;
  bool tooDeep = false;
  bool outsideSender = false;
  SharedString outsideFromAddress;
  // The virus scan: still planned after the exclusions, run, could not run, finding.
  bool virusScan = false;
  bool scanRan = false;
  bool scanFailed = false;
  bool virusFound = false; // a finding whose action is not 5
  int32_t virusAction = 4;
  WideString infectedItem;
  SharedString scannerOutputFile; // the scanner's report; deleted by whoever uses it last
  SharedString reasonTags;        // the statistic's reason tags
};

// What a check works on.
struct OutboundCheckContext {
  GatewayServer& gateway;
  const ConfigStore& config;
  const ThreadBase& worker; // its log lines carry the thread number
  const SpoolMessage& entry;
  OutboundMessageState& state;
};

// The joined texts of the string checks: text and HTML-as-text when the text block or exclusion
// list or the per-user text rules have entries, the HTML source when the HTML block or exclusion
// list has entries.
void PrepareOutboundTexts(OutboundCheckContext& context);

// The global exclusion and the checks up to the fixed outside sender, in their order. Each check
// only records its finding in state.checks.
void RunOutboundChecks(OutboundCheckContext& context);

// After the S/MIME step: the virus-scan exclusions ("virus ", the honoured pre-processing field,
// "vsdsn ") and the " Excl: " line.
void GateOutboundVirusScan(OutboundCheckContext& context);

// True when a check other than the scan has hit: a reason, a limit, the outside sender, an S/MIME
// violation, a known bad recipient or a feed message.
bool AnyOutboundCheckHit(const OutboundMessageState& state);

// The virus scan when it is still planned and nothing else hit (or "VirusScannerScanAlways"), or
// with force whenever it is planned and has not run. A finding logs "Virus: ..." (whatever
// "Verbose" says), counts, writes the virus statistic; with "OutboundVirusNDRTyp" 5 the report
// is deleted and the message goes on as if clean. Returns false, logged, when a scan that was due
// could not run: the message is then not clean and must stay in "MSG-IN"; one that lacked room
// (ScanLackedRoom) sets the state's resourceStatus, and the message waits for room instead.
bool ScanOutboundMessage(OutboundCheckContext& context, bool force);

// Deletes the scanner's report file, if any, and forgets it.
void ForgetScannerOutput(OutboundCheckResults& checks);

// The reason tags ("subj text html att dsn expl addr badreci ") and the message statistic record
// with direction "O".
void WriteOutboundStatistic(OutboundCheckContext& context);

} // namespace brask
