// The rewrite of an inbound message that goes on to its recipients: the subject marks of the
// raised reasons and of the content removals, the removals themselves on the parsed message,
// the choice between writing the message anew (reassembly by the MIME writer) and copying the
// received file with header edits, the status fields "X-Brask-..." and "Received-SPF:" (on top of
// the header, above the Received fields), the "X-Message-Flag:" text, the automatic-reply fields
// and the pre-processing field.
//
// RewriteInboundMessage only fills the message state (the edited MailMessage, the line lists,
// the removal names, the reassemble and header-edit values, the writer options); WriteInboundOutput
// then writes the file that goes to "MSG-OUT" when the message is not delivered unchanged.
//
// Both run on the worker thread of the message; the gateway's tables they read lock themselves.
#pragma once

#include "foundation/shared_string.h"
#include "pipeline/inbound_checks.h"

#include <cstdint>

namespace brask {

// The version number of the "X-Brask-BRF:" field: major * 10000 + minor * 100 + build.
inline constexpr int32_t kContentFilterVersionNumber = 3 * 10000 + 49 * 100 + 0;

// The names of the status fields this gateway writes; a copy of mail from an untrusted peer
// never carries an incoming field of these names (its value could pose as this gateway's).
inline constexpr const char* kOwnStatusFieldNames[] = {
    "X-Brask-Spam:",
    "X-Brask-Bayes:",
    "X-Brask-Heuristic:",
    "X-Brask-SLS-Service:",
    "X-Brask-SLS-IP:",
    "X-Brask-DKIM-Status:",
    "X-Brask-SURBL:",
    "X-Brask-CCS:",
    "X-Brask-Excl:",
    "X-Brask-Format:",
    "X-Brask-BRF:",
    "X-Brask-SMIME-Decrypt-Status:",
    "X-Brask-SMIME-Verify-Status:",
};

// The topic of the order-notification special case: the subject without its first 8
// characters; then, when a "-" stands at a position above 0, without everything up to 2
// characters after it; then, when " - " occurs at a position above 0, only the text before it.
// A subject of 8 characters or fewer gives an empty topic.
SharedString ThreadTopicFromSubject(const SharedString& subject);

// The subject with the tag text: right of the subject (trailing blanks of the subject cut, one
// blank, the tags) or left of it (tags without trailing blanks, one blank, the subject, trailing
// blanks of the whole cut).
WideString MarkSubject(const WideString& subject, const WideString& tags, bool right);

// Phase E on the message state: subject tags, content removals, the reassemble decision, the
// header edits and the subject rewrite, in that order. Only for a message whose deliver value
// is set. Fills the delivery list from the queued entry when the to-recipients value is set.
void RewriteInboundMessage(InboundCheckContext& context);

// Writes the message that goes to "MSG-OUT": anew by the MIME writer when reassemble is set, a
// copy with the header edits when those were made; state.outputFile then names the new file.
// A message without edits writes nothing here (state.outputFile stays empty: the hand-off copies
// the received file). Returns 0 or the writer's or the copy's status (nothing written then).
int WriteInboundOutput(InboundCheckContext& context);

} // namespace brask
