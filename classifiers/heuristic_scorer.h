// The heuristic spam scorer: fixed rules about one inbound message's connection, envelope,
// headers, subject, plain text and HTML. Each rule that holds adds its points to the total and
// appends one reason line (in the current language) to the caller's list, in evaluation order.
// Nothing here is configurable and no setting is read; the scorer keeps no state between calls,
// so any number of threads may score their own messages at once.
//
// Every search on sender-chosen text (the subject, the plain text, the HTML, the link list) takes
// time linear in its length: the phrase tables are searched in one pass per text (PhraseScanner)
// and repeated links are counted through a hash table.
#pragma once

#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/mail_message.h"
#include "net/host_addresses.h"
#include "senderchecks/spf_check.h"

#include <cstdint>
#include <span>
#include <vector>

namespace brask {

// Rates a message. The inputs, in order:
//   message       the parsed message (read only)
//   plainText     the text body lines joined by JoinWideWords (empty without a text part)
//   html          the HTML body lines joined the same way (the source, not converted)
//   fromFaked     the pipeline's From: check found the From: header faked
//   fromUs        the envelope sender (or else the first From: address) is in an internal domain
//   bccFound      an envelope recipient is in neither To: nor Cc:
//   spfResult     the message's SPF result: kSpfFail, kSpfSoftfail and kSpfNeutral score, every
//                 other value (kSpfNotYetEvaluated when the check did not run) adds nothing
//   rcptToSpace   the RCPT TO command held a space between the colon and the address
//   heloName      the name the client gave in HELO or EHLO
//   host          the connecting host: its reverse name (or its address text when there was
//                 none) and its addresses, the first being the connecting one
//   links         the href targets of the HTML (the scorer's own copy)
//   reasonsInOut  the reason list, appended to only
// and, for reports and tests, linePointsOut: when given, the points of each appended reason line
// are appended to it in the same order. Returns the points total (no cap).
uint32_t ComputeHeuristicScore(const MailMessage& message, const WideString& plainText,
                               const WideString& html, bool fromFaked, bool fromUs, bool bccFound,
                               SpfResult spfResult, bool rcptToSpace, const SharedString& heloName,
                               const HostAddresses& host, StringArray links,
                               StringArray& reasonsInOut,
                               std::vector<uint32_t>* linePointsOut = nullptr);

// The scorer's own reason rows, for the check that each holds five texts.
std::span<const MessageRow* const> HeuristicScorerRows();

} // namespace brask
