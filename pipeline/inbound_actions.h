// The virus scan, the result lines, the statistics and the carrying out of the one outcome of an
// inbound message, between the action codes and the hand-off.
//
// ScanInboundMessage runs the virus scan with its immediate effects (the "Virus: " line, the
// virus counters and statistic record, the action that ignores a finding). RecordInboundResults
// is the middle step of the pipeline: the scan, the stop test, the result lines, the auto-block
// hit and the " Spam: " line with the spam counters. CarryOutInboundOutcome then writes the
// message statistic records and logs and carries out the outcome the decision chose: a
// non-delivery report, an encapsulation report, a forward, a junk-folder or plain delivery, or
// the message is dropped. A scan that could not run goes to HandleFailedVirusScan: the message
// stays in "MSG-IN" (keepInSpool) to be scanned again later, or is kept for the administrator. What
// it leaves in the hand-off fields of the state goes to the subject marks, the writing and the
// hand-off.
//
// All run on the worker thread of the message; the counters, statistic files and the auto-block
// table belong to the gateway and lock themselves.
#pragma once

#include "pipeline/inbound_checks.h"
#include "pipeline/inbound_results.h"
#include "pipeline/reason_texts.h"

#include <cstdint>

namespace brask {

// The virus scan of the message when the scan switch is on (skipped when not, or when the
// scan-skip rule holds and force is false). A finding logs "Virus: " with the finding (whatever
// "Verbose" says), raises the two inbound virus counters and writes the virus statistic record;
// with "InboundVirusNDRTyp" 5 the report file is deleted and the finding cleared. A scan that
// could not run sets scanFailed. Returns false when it could not run (the caller hands the
// message to HandleFailedVirusScan), or when it lacked room (ScanLackedRoom): then scanFailed and
// resourceStatus are set, and the message waits for room instead.
bool ScanInboundMessage(InboundCheckContext& context, bool force);

// The middle step: ScanInboundMessage, the stop test, the result lines, the auto-block hit, the
// reason tags text with the spam counters and the " Spam: " line. Returns false when processing
// ends here and the message stays in "MSG-IN" (keepInSpool): the server is stopping, or a scan
// that was due could not run (HandleFailedVirusScan: scanned again later, or kept for the
// administrator).
bool RecordInboundResults(InboundCheckContext& context);

// The values of the result lines from the message state.
ResultLineValues InboundResultValues(const InboundMessageState& state);

// The values of a reason's report and " Why: " lines from the message state.
ReasonTextValues InboundReasonValues(const InboundCheckContext& context, int32_t reason);

// Carries out state.decision.outcome and sets the hand-off fields. A delivering outcome whose
// scan the skip rule held back scans the message first; a finding then takes the virus outcome
// and counts as spam with the virus tag, and a scan that cannot run keeps the message as in
// RecordInboundResults. Then the message statistic records (one, and one more per kept S/MIME
// history copy) are written, before the outcome is carried out.
void CarryOutInboundOutcome(InboundCheckContext& context);

// The per-recipient discard of the hand-off: every recipient of the delivery list that matches
// "InboundBlockToAddress" is left out (with "Verbose" " What: Discard address" and the address
// line); when none is left, the forward address takes their place.
// Logs through worker.
void DiscardBlockedRecipients(const ThreadBase& worker, const ConfigStore& config,
                              InboundMessageState& state);

// The recipients that match a pattern of blocked are left out of recipients; each is logged
// through worker (with verbose) as " What: Discard address" and its address " Why: " line. The
// per-recipient discard of both directions.
void DropMatchingRecipients(const ThreadBase& worker, const StringArray& blocked, bool verbose,
                            RecipientArray& recipients);

} // namespace brask
