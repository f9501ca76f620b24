// The outcome of an outbound message after its checks, in precedence order: a virus finding, the
// learning and feed messages, the size, hop-count, nesting and attachment-count limits, the fixed
// outside sender, the reason the action priority chooses, and otherwise delivery (with the
// per-recipient discard of blocked recipients).
//
// Each outcome logs its " What: " and "  Why: " lines (verbose), sends its non-delivery report
// (queued by the gateway itself) or writes its forward report (handed to delivery by the frame),
// and says what becomes of the received message. Runs on the worker thread of the message.
#pragma once

#include "mailformat/envelope.h"
#include "pipeline/outbound_checks.h"

#include <cstdint>

namespace brask {

// What the frame does with the received message after the outcome.
enum class OutboundDisposal : int32_t {
  kDeliver,       // written into "MSG-OUT" and handed to delivery (outcome 13)
  kHandOffReport, // the forward report in state.outputPath goes to delivery, then dropped
  kDrop,          // discarded or answered by a non-delivery report: only removed
  kKeep,          // stays in "MSG-IN": a scan that failed (scanned again later), a stop request
  // Its report could not be written: a failed hand-off (processed again later; one that ran out
  // of room counts not towards setting the message aside, ProcessingWorker::NotHandedOn).
  kNotWritten,
};

// The reason acted on: the first with action 0 in reason order, else the first with action 2,
// else the first with action 1; kOutboundNoReason when none hit with one of these actions.
int32_t ChooseOutboundReason(const OutboundCheckResults& checks);

// Carries out the first outcome that applies. A message about to be delivered whose scan was
// held back because another check hit is scanned first; a finding then takes the virus outcome,
// a scan that could not run keeps the message. For kHandOffReport the output fields of the state
// hold the report file, the null sender, its recipients and priority 5; for kDeliver the output
// recipients are the envelope recipients without those the per-recipient discard dropped.
OutboundDisposal CarryOutOutboundOutcome(OutboundCheckContext& context);

// The per-recipient discard: every recipient of recipients that matches "OutboundBlockToAddress"
// is left out, logged (verbose) " What: Discard address" and its "  Why: " line.
void DiscardBlockedOutboundRecipients(const OutboundCheckContext& context,
                                      RecipientArray& recipients);

} // namespace brask
