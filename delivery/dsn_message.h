// Delivery status notifications as message files: the DSN option word that every notification
// and report builder passes along, the process-wide DSN settings, the RFC 3464 delivery-status
// fields, the returned content of the reported message and the assembly of the whole
// notification into a new message file in "MSG-OUT" through the MIME writer.
//
// The MIME form follows the DSN format: 1 an RFC 3462/3464 multipart/report; 2 (default) the same
// with "message/xdelivery-status" and the returned header block as message/rfc822, as some
// groupware servers expect; 0 a plain multipart/mixed message. Any other value, and every value
// with kDsnNotesRule, gives form 1.
//
// The builders run in the caller's thread and keep no state of their own; the process-wide
// settings are written by the run routine before worker threads start and read from any thread.
#pragma once

#include "foundation/path_helpers.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/dsn_options.h"
#include "mailformat/envelope.h"
#include "mailformat/mime_part_info.h"

#include <cstdint>

namespace brask {

// DSN formats.
inline constexpr int32_t kDsnFormatPlain = 0;
inline constexpr int32_t kDsnFormatReport = 1;
inline constexpr int32_t kDsnFormatGroupware = 2;

// ---- Process-wide settings (run routine; read from any thread) ----

// Maximum addresses listed per header field in a report (5 until set).
void SetDsnMaxAddressDisplay(int32_t count);
int32_t DsnMaxAddressDisplay();
// The DSN format (2 until set).
void SetDsnFormat(int32_t format);
int32_t DsnFormat();
// The name after "Diagnostic-Code: X-" (empty until set).
void SetDsnDiagnosticType(const SharedString& name);
SharedString DsnDiagnosticType();

// The writer option word for a notification: none with kDsnNotesRule, else by the DSN format
// (0: kWriterOptionStatusAsAttachment, 2: kWriterOptionHeadersAsMessage, any other: none).
uint64_t DsnWriterOptions(DsnOptions options);

// ---- Delivery-status fields (RFC 3464 section 2.2 and 2.3) ----

// Appends "Date: " with the local date now (RFC 822 form with the zone offset), then, each only
// when its value is not blank, "Original-Envelope-Id: ", "Reporting-MTA: dns; ",
// "Received-From-MTA: dns; ", "Arrival-Date: ", then an empty line. The texts are ANSI.
void AppendPerMessageDsnFields(WideStringArray& lines, const SharedString& envelopeId,
                               const SharedString& reportingHost,
                               const SharedString& receivedFromHost,
                               const SharedString& arrivalDate);

// Appends the fields of one recipient, each only when not blank: "Final-Recipient: rfc822; ",
// "Original-Recipient: " (the ORCPT value, which carries its own address type), "Remote-MTA: dns;
// ", "Last-Attempt-Date: ", "Will-Retry-Until-Date: ", "Action: ", "Status: "; then always the
// diagnostic field: with transcript lines "Diagnostic-Code: smtp;" and one continuation line
// (a blank and the line) per non-blank transcript line, else "Diagnostic-Code: X-", the
// diagnostic type name, "; ", the status, a blank and the overview; then an empty line.
void AppendPerRecipientDsnFields(WideStringArray& lines, const SharedString& finalRecipient,
                                 const SharedString& originalRecipient, const SharedString& action,
                                 const SharedString& status, const WideString& overview,
                                 const SharedString& remoteHost, const StringArray& transcript,
                                 const SharedString& lastAttemptDate,
                                 const SharedString& retryUntilDate);

// ---- Returned content and assembly ----

// Makes the returned content of the reported message: headerPathOut gets a temporary copy of
// its header block (empty when that copy failed); contentPathOut gets, with
// kDsnReturnHeadersOnly, a second header-block copy; without it and without
// kDsnReturnWithoutAttachments and kDsnPlainTextReturn, a copy of the whole file; otherwise the
// message rewritten into "MSG-OUT" without attachments or as plain text. Returns true when the
// returned content was made; on false both temporary files are removed and both paths empty.
// The files belong to the caller. Needs a current AppContext.
[[nodiscard]] bool PrepareReturnedContent(const SharedString& messagePath,
                                          const SharedString& mailerText,
                                          const SharedString& machineName,
                                          SharedString& contentPathOut, SharedString& headerPathOut,
                                          DsnOptions& options);

// Writes a notification into "MSG-OUT": From "System Administrator" <fromAddress>, the To and Cc
// recipients, the subject and body lines, then the parts "delivery-status.txt" (when
// statusLines is not empty and could be saved), "message-header.txt" and the returned content
// (when messagePath is not blank), and copies of extraParts. Returns true with pathOut set when
// the message file was written; false when the returned content could not be made (nothing is
// written) or the writer failed. The temporary files are removed in every case. Needs a
// current AppContext. Thread-safe for different messages.
[[nodiscard]] bool
BuildDsnMessage(const SharedString& fromAddress, const RecipientArray& to, const RecipientArray& cc,
                const WideString& subject, const WideStringArray& bodyLines,
                const SharedString& messagePath, const SharedString& mailerText,
                const SharedString& machineName, const WideStringArray& statusLines,
                const MimePartArray& extraParts, SharedString& pathOut, DsnOptions& options);

} // namespace brask
