// The end of the inbound checks and the choice of one outcome for a message.
//
// After every check has raised its reason flags, the limits of the message (size, hop count,
// nesting depth, attachment count) are computed, the virus scan is switched off where the
// exclusion lists, a trusted gateway in front or the status-report rule say so, and the spam state
// is set. The decision then reads an action code for every reason (its own key, the alternative
// set, the per-user entries), finds the deciding reason by the fixed precedence of actions, lets
// an approve program's answer confirm, cancel or change it, and picks the one outcome that the
// action step carries out: a virus finding and the four hard limits before any reason.
//
// Everything here works on values and the configuration only; the callers in the inbound worker
// supply what needs the gateway (per-recipient size limits, per-user action texts, the approve
// program). All functions may be called from any thread on state of their own.
#pragma once

#include "config/config_store.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"
#include "mailformat/mime_part_info.h"
#include "mailformat/spool_message.h"
#include "pipeline/check_gate.h"

#include <array>
#include <cstdint>
#include <vector>

namespace brask {

// The action code of a reason without a configured action; it never decides.
inline constexpr int32_t kNoAction = 99;
// The deepest MIME nesting and the deepest nesting of embedded messages a message may reach: the
// parser's part limit, which the SMTP server already refuses at the end of the data
// (MessageStructureCheck), so that no message it accepted is dropped here for its depth.
inline constexpr int32_t kMaxInboundNesting = kMaxPartLevel;
// Bit of the pre-processing value: a gateway in front has scanned the message for viruses.
inline constexpr int32_t kPreProcessedVirusScan = 1;
// The virus action that lets the message go on as if nothing had been found.
inline constexpr int32_t kVirusActionDeliver = 5;

using ReasonFlags = std::array<int32_t, kReasonCount>;
using ActionCodes = std::array<int32_t, kReasonCount>;

// The four hard limits; the action step handles them before the reasons.
struct InboundLimitFlags {
  bool size = false;            // larger than the general or the recipient's own size limit
  bool hopCount = false;        // more Received fields than "SMTPMaxHopCount"
  bool depth = false;           // MIME or embedded-message nesting of 25 or more
  bool attachmentCount = false; // more parts than "SMTPMaxAttCount"

  bool Any() const { return size || hopCount || depth || attachmentCount; }
};

// The one outcome the action step carries out, in precedence order.
enum class InboundOutcome : int32_t {
  kNoReason,        // delivered as usual (deciding reason 0 or 20)
  kVirus,           // the virus finding with "InboundVirusNDRTyp"
  kSizeLimit,       // non-delivery report "5.3.4", message dropped
  kHopCount,        // non-delivery report "5.4.6", message dropped
  kDepth,           // message dropped silently
  kAttachmentCount, // non-delivery report "5.6.3", message dropped
  kReason,          // the deciding reason with its action code
};

// What the end of the checks and the decision leave in the message state.
struct InboundDecision {
  InboundLimitFlags limits{};
  bool virusScan = false; // the scan is to run (after the gating of the checks' end)
  // The spam state: the learn-as-spam flag of the classification, then set when any reason is
  // raised. The action codes are read only when it is set.
  bool spam = false;
  // The virus finding of the scan and the action "InboundVirusNDRTyp" held for it.
  bool virusFound = false;
  int32_t virusAction = 4;
  ActionCodes actions = FilledActions();
  int32_t decidingReason = kReasonNone;
  bool skipVirusScan = false; // the scan-skip rule held when the action codes were read
  InboundOutcome outcome = InboundOutcome::kNoReason;

  static ActionCodes FilledActions() {
    ActionCodes codes{};
    codes.fill(kNoAction);
    return codes;
  }
};

// True when some part of the list is of a kind the virus scanner has to see: TNEF (2), from TNEF
// (3), HTML body (4), HTML inline (5), from an embedded message (7), S/MIME (10), zip entry (13),
// RAR entry (14), uuencoded (15).
bool HasScannableParts(const MimePartArray& parts);

// True when any of the 32 flags is set.
bool AnyReasonRaised(const ReasonFlags& reasons);

// The size limit: true when ExceedsSizeLimit("InboundSizeLimit", own limit, size) holds for any
// recipient's own limit (0 for a recipient without one). An empty list tests the general limit.
bool ExceedsAnySizeLimit(const ConfigStore& config, const std::vector<uint32_t>& ownLimits,
                         uint32_t size);

// The limits of the checks' end: size (sizeExceeded, from ExceedsAnySizeLimit), attachment count
// ("SMTPMaxAttCount" not 0 and below the number of parts of every kind), hop count (more Received
// fields than "SMTPMaxHopCount") and nesting depth (MIME or embedded nesting of 25 or more).
InboundLimitFlags ComputeInboundLimits(const ConfigStore& config, const MailMessage& message,
                                       bool sizeExceeded);

// True when the peer is listed in "InboundHonorPreProcHdrIP" (one of the peers, beside the
// internal mail server, the internal route hosts and authenticated senders, whose pre-processing
// field is believed).
bool IsPreProcessingPeerListed(const ConfigStore& config, const SpoolMessage& entry);

// What the virus-scan gating reads beside the configuration.
struct VirusGateInput {
  bool scanOn = false;          // "ScanInboundMessagesOnAccess" or "ScanInboundMessages"
  int32_t preProcessing = 0;    // the honoured bits of the pre-processing field
  bool trustedPeer = false;     // the peer may speak for a gateway in front
  bool statusReport = false;    // the message is a delivery status report
  const MimePartArray* parts{}; // the attachment list (null: none)
};

// The virus-scan flag after the gating: off when the scan is off; off when the entry is in the
// "InboundExclVirusScan..." lists (tag "virus "); off when a trusted peer's pre-processing value
// says the scan was done ("vir"); off, with the tag "vsdsn ", for a status report without a
// scannable part when "VirusScannerExcludeDSN" is set. The tags go to tagsInOut.
bool GateVirusScan(const ConfigStore& config, const SpoolMessage& entry, const VirusGateInput& in,
                   SharedString& tagsInOut);

// The class a message is learned into by Bayes: 0 (good) when the attachment reason is raised;
// else, when the Bayes reason is raised, "InboundBayesLearnIntoBadList"; else the spam state.
int32_t BayesLearnClass(const ConfigStore& config, const ReasonFlags& reasons, bool spam);

// Phase B's first step: every code set to 99; with the spam state, every reason's action key
// read into its code, the S/MIME policy action into code 29 (code 0 stays 99).
void ReadActionCodes(const ConfigStore& config, bool spam, int32_t smimePolicyAction,
                     ActionCodes& actionsOut);

// The alternative set: when a recipient matches "InboundBlockAltNDRAddr", every alternative key
// that does not hold 99 replaces its reason's code (15, 29 and 0 have none). True when applied.
bool ApplyAlternativeActions(const ConfigStore& config, const RecipientArray& recipients,
                             ActionCodes& actionsInOut);

// The per-user entries, each "tag pattern:action" (the address pattern already split off): texts
// without ':' are skipped; the number after the first ':' is read as SharedString::ToInt does (0
// without digits) and written, text after text, into every code whose tag the pattern matches as
// a whole ("*", "?", "#" wildcards, case ignored).
void ApplyUserActions(const StringArray& texts, ActionCodes& actionsInOut);

// The scan-skip rule: with "VirusScannerScanAlways" off, true when a raised reason has action 0,
// or action 4 while "DSNReturnContent" is 2, or a hard limit is raised.
bool SkipsVirusScan(const ConfigStore& config, const ReasonFlags& reasons,
                    const ActionCodes& actions, const InboundLimitFlags& limits);

// The deciding reason: 0 without the spam state; else, for the actions 0, 4, 1, 6, 2, 3, 5, 7, 8
// in turn, the lowest raised reason holding it (reason 18 is passed over for action 4); when none
// matched, 18 if it is raised with action 4, else 0.
int32_t FindDecidingReason(const ReasonFlags& reasons, const ActionCodes& actions, bool spam);

// True when the approve program is to run: "InboundApproveAction" on, and a deciding reason or
// "InboundApproveActionOnlySpam" off.
bool ShouldRunApprove(const ConfigStore& config, int32_t decidingReason);

// The approve program's answer: rejected (rejectedResult) makes the deciding reason 0; changed
// (changedResult) gives the first reason whose tag equals tag (ASCII case ignored) the action and
// makes it decide, raised or not; any other result, or an unknown tag, changes nothing.
void ApplyApproveResult(int result, int rejectedResult, int changedResult, const SharedString& tag,
                        int32_t action, ActionCodes& actionsInOut, int32_t& decidingReasonInOut);

// The outcome, the first that applies: a virus finding whose action is not 5, the size, hop,
// depth and attachment-count limits, the deciding reason (not 0 or 20), else no reason.
InboundOutcome ChooseInboundOutcome(const InboundDecision& decision);

// The reason tags text: "virus " for a virus finding, then each raised reason's tag and a blank.
SharedString BuildReasonTagsText(const ReasonFlags& reasons, bool virusFound);

} // namespace brask
