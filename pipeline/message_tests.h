// Message predicates and descriptions that both pipelines use: whether a message may be
// reassembled, has a calendar part, is a status report, an automatic reply or mailing-list mail;
// a numeric header value; the content words and the pre-processing step text of the summary log.
//
// Pure functions of the message record (and the settings passed in); any thread may call them
// on a record it owns.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/mail_message.h"

#include <cstdint>

namespace brask {

// Pre-processing step bits (the value of the pre-processing header and the honour mask).
inline constexpr int32_t kPreProcessVirusScan = 1;
inline constexpr int32_t kPreProcessHistory = 2;
inline constexpr int32_t kPreProcessReassembly = 4;

// Whether a signed or encrypted message may be taken apart and rebuilt. Never for PGP signed or
// encrypted mail; S/MIME signed or encrypted mail only when assembleSmime (the direction's
// "...AssembleSMIME" setting) is on. Every other message may.
bool IsReassemblyAllowed(uint32_t messageFlags, bool assembleSmime);

// True when the parse did not read the whole message: an error status, or a MIME structure that
// was cut off (not only a header block without its end). Such a message is never written anew,
// so nothing of what the parse missed is lost.
bool IsParsePartial(int parseStatus, const MailMessage& message);

// True when a part has the calendar detail ("text/calendar" or "text/x-vcalendar").
bool HasCalendarPart(const MailMessage& message);

// True for a delivery-status report (top-level multipart/report) or a subject that begins with
// "Status report:" (case significant).
bool IsStatusReport(const MailMessage& message);

// True when the message has an "Auto-Submitted" field (any value) or an
// "X-Auto-Response-Suppress" field, or its subject is not empty and holds one of
// autoReplySubjects (FindListedString, case ignored): automatic replies and receipts.
bool IsAutoSubmittedMessage(const WideStringArray& autoReplySubjects, const MailMessage& message);

// True for mailing-list mail: only with "Precedence: bulk", and then when the list fields
// ("Mailing-List", "List-Subscribe", "List-Unsubscribe", "Archived-At", "X-Archived-At",
// "X-Mailman-Version", "X-No-Archive: yes" with "X-Ack: no") show a list server's copy.
bool IsMailingListMessage(const MailMessage& message);

// The value of the first header field named name read as a signed decimal number
// (SharedString::ToInt); 0 when there is no such field.
int32_t GetHeaderNumber(const MailMessage& message, const TextSlice& name);

// The content words of the message's flags, joined by commas ("HTML,TNEF"), in the current
// language; "plain text" when none applies.
SharedString DescribeMessageType(const MailMessage& message);

// The pre-processing step words: those of the honour mask joined by commas, then, when value is
// not 0, " (" with the words of the value's bits and ")" (mask 7, value 2: "vir,hist,rea (hist)").
// Empty when both are 0.
SharedString FormatPreProcessingSteps(int32_t honourMask, int32_t value);

} // namespace brask
