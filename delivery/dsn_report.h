// The human-readable first part of a delivery status notification: the subject and body lines of
// the failed report ("Non delivery report") and of the relayed report ("Relay report"), the
// report mails laid out the same way (the forward report that encapsulates a filtered message,
// the status report and its mail-loop form), and the small line builders they share. The texts
// of the notifications and of the forward report are fixed English in every language of the
// program: they are read by people of any language. The status report is written for the
// gateway's own administrator and follows the program's language.
//
// The builders run in the caller's thread and keep no state; the maximum of addresses per header
// field is the process-wide DsnMaxAddressDisplay.
#pragma once

#include "delivery/dsn_message.h"
#include "foundation/date_time.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_part_info.h"

#include <cstdint>

namespace brask {

// Characters of the reported subject that a report shows.
inline constexpr int32_t kReportSubjectLength = 120;

// Reads the header block of a message file into messageOut (ParseMessageFile in header mode):
// addresses, subject, date and the header fields. True when it was parsed. Any thread.
[[nodiscard]] bool ParseHeaderBlock(const SharedString& messagePath, MailMessage& messageOut);

// subjectOut = prefix, the status, " (", the overview and ")".
void MakeReportSubject(const char* prefix, const SharedString& status, const WideString& overview,
                       WideString& subjectOut);

// For the first min(count, DsnMaxAddressDisplay()) addresses: the first line is a blank, the
// label, a TAB and the address in display form; each further one a TAB and the address.
void AppendAddressLines(const char* label, const MailAddressList& addresses,
                        WideStringArray& lines);

// " Subj:" TAB and the first 120 characters of the subject; " Sent:" TAB, the date as
// YYYY-MM-DD, a blank and the time as HH:MM.
void AppendSubjectAndSentLines(const WideString& subject, const DateTime& sent,
                               WideStringArray& lines);

// One line per address: a TAB and the address.
void AppendIndentedAddresses(const StringArray& addresses, WideStringArray& lines);

// "Additional info:", the lines and an empty line when info is not empty; then
// "Transcript of session:", each non-blank transcript line and an empty line when the transcript
// is not empty.
void AppendInfoAndTranscript(const StringArray& transcript, const WideStringArray& info,
                             WideStringArray& lines);

// Six empty lines, "---", "Delivery status:", the status lines and an empty line, when the
// status lines are not empty.
void AppendDeliveryStatusBlock(const WideStringArray& statusLines, WideStringArray& lines);

// The failed report, written with from (the report sender address) as its From to the to and cc
// recipients: false, nothing written, when the report may not be sent (from.CanReceiveReport
// with to: a blank From address, NOTIFY=NEVER) or the reported message cannot be parsed; otherwise
// what BuildDsnMessage returns. code and status are completed in place (DescribeStatus). Needs a
// current AppContext.
[[nodiscard]] bool
BuildFailedReport(const EnvelopeRecipient& from, const RecipientArray& to, const RecipientArray& cc,
                  int32_t& code, SharedString& status, const StringArray& transcript,
                  const WideStringArray& info, const RecipientArray& reportAddresses,
                  const SharedString& messagePath, const SharedString& mailerText,
                  const SharedString& machineName, const WideStringArray& statusLines,
                  const MimePartArray& extraParts, SharedString& pathOut, DsnOptions& options);

// The relayed report: as BuildFailedReport with program status 0, without "mail from:", reason,
// additional information, transcript and delivery-status block.
[[nodiscard]] bool
BuildRelayedReport(const EnvelopeRecipient& from, const RecipientArray& to,
                   const RecipientArray& cc, SharedString& status,
                   const RecipientArray& reportAddresses, const SharedString& messagePath,
                   const SharedString& mailerText, const SharedString& machineName,
                   const WideStringArray& statusLines, const MimePartArray& extraParts,
                   SharedString& pathOut, DsnOptions& options);

// The forward report: "Forward report: <status> (<reason>)" from sender to recipients (no Cc),
// listing the filtered message's From, To and Cc addresses, subject and date, its envelope
// recipients (messageRecipients, all of them), the reason and the additional information, with
// the filtered message attached as BuildDsnMessage returns it (options 36, 43 and 44). A
// well-formed status gets its description from DsnStatusText (kNoStatusDescription when there is
// none); any other is replaced by "5.0.0" ("4.0.0" with kDsnRepeatedProblem) with the reason
// ErrorTextForReport(code). False, nothing written, when the filtered message's header cannot be
// parsed; otherwise what BuildDsnMessage returns. Needs a current AppContext; any thread.
[[nodiscard]] bool
BuildForwardReport(const EnvelopeRecipient& sender, const RecipientArray& recipients, int32_t code,
                   const SharedString& status, const WideStringArray& info,
                   const RecipientArray& messageRecipients, const SharedString& messagePath,
                   const SharedString& mailerText, const SharedString& machineName,
                   SharedString& pathOut, DsnOptions& options);

// "Status report: <PROGRAMNAME> on <MACHINENAME>" in the current language, both placeholders
// replaced wherever they occur.
WideString FormatStatusReportSubject(const SharedString& mailerText,
                                     const SharedString& machineName);

// A status report: the header lines, then "Additional info:", the info lines and an empty line
// when info is not empty, as a plain mail from sender to recipients with the subject of
// FormatStatusReportSubject and no attachment. What BuildDsnMessage returns. Needs a current
// AppContext; any thread.
[[nodiscard]] bool BuildStatusReport(const EnvelopeRecipient& sender,
                                     const RecipientArray& recipients,
                                     const WideStringArray& headerLines,
                                     const WideStringArray& info, const SharedString& mailerText,
                                     const SharedString& machineName, SharedString& pathOut,
                                     DsnOptions& options);

// The mail-loop information: BuildStatusReport with the header lines "<PROGRAMNAME> running on
// <MACHINENAME> encountered suspicious messages." (current language) and an empty line.
[[nodiscard]] bool BuildLoopInfoReport(const EnvelopeRecipient& sender,
                                       const RecipientArray& recipients,
                                       const WideStringArray& info, const SharedString& mailerText,
                                       const SharedString& machineName, SharedString& pathOut,
                                       DsnOptions& options);

} // namespace brask
