// Steps that the inbound and the outbound processing workers share: the disk-full wait, the
// opening and summary log lines, the first From address, and the hand-off of a processed message
// file in "MSG-OUT" to the delivery queues with the removal of the received message's files.
//
// Each function works for one worker thread on that worker's own message; the gateway's lists
// and queues lock themselves.
#pragma once

#include "delivery/spool_hand_off.h"
#include "foundation/message_text.h"
#include "foundation/shared_string.h"
#include "mailformat/mail_message.h"
#include "mailformat/spool_message.h"

#include <cstdint>

namespace brask {

class ConfigStore;
class MimeParser;
class GatewayServer;
class ThreadBase;

// Bit of the pre-processing value: a gateway in front has kept the history copy.
inline constexpr int32_t kPreProcessedHistory = 2;

// headerOut = "PreProcHdr"; the bit mask of maskKey ("InboundHonorPreProcHdr" or
// "OutboundHonorPreProcHdr") when that name is not blank, else 0 (nothing honoured).
int32_t ReadHonourMask(const ConfigStore& config, const char* maskKey, SharedString& headerOut);

// Logs the row with <PEER> = peer name, " [", its first address, "] (", the tag text, "-", the
// message file's base name, ")".
void LogProcessingStart(const ThreadBase& thread, const MessageRow& row, const SpoolMessage& entry);

// The address of the first From entry; empty when the message has none.
SharedString FirstFromAddress(const MailMessage& message);

// Parses the entry's message file (headers only unless fullParse) and returns the parser's
// status. Status 48 (the file cannot be opened): its error line is logged and the entry's files
// are removed. Status 1 (a stop request cut the parse short) is not logged: the caller leaves
// the message for the next start. A status of IsParseResourceFailure is not logged either: the
// caller defers the message (ProcessingWorker::DeferForWantOfResources), which logs it. Any other
// error (a malformed or hostile message) is logged and what was parsed stays for the caller.
int ParseReceivedMessage(const ThreadBase& thread, SpoolMessage& entry, MimeParser& parser,
                         MailMessage& message, bool fullParse, const uint64_t& options);

// The envelope edits of a hand-off by the three settings of the direction: the addresses of
// bccKey, then those of moreCopies, merged into the recipients (an address already there, case
// ignored, is not added; one that does not parse is skipped), NOTIFY=SUCCESS cleared on every
// recipient when successKey is on and the sender is not successExempt, RET=FULL of the sender
// cleared when fullKey is on.
void ApplyHandOffSettings(const ConfigStore& config, const char* bccKey, const char* successKey,
                          const char* fullKey, RecipientArray& recipients,
                          EnvelopeRecipient& sender, const StringArray& moreCopies = StringArray(),
                          bool successExempt = false);

// The summary lines: sender, differing From address, recipients, subject, type, the
// pre-processing steps (when preProcessing is not 0), one line per listed part (fullParse only)
// and the size. Through the thread's log.
void LogMessageSummary(const ThreadBase& thread, const SpoolMessage& entry,
                       const MailMessage& message, const SharedString& fromAddress,
                       int32_t honourMask, int32_t preProcessing, bool fullParse);

// The tag of a part's summary line by its kind (and archive state); false for the kinds that get
// no line (2, 4, 11).
bool SummaryPartTag(const MimePartInfo& part, const char*& tagOut);

// Hands the outputs of one processing run to delivery together with the removal of the received
// message from "MSG-IN": pending (the mails written on the way) and output (the processed
// message, or null) have their message files in "MSG-OUT" and no control files yet. Each is
// planned for the queues (GatewayServer::PlanDelivery), then a SpoolHandOff from the received
// message writes the parts' control files and removes the received files, and the parts are
// queued. A crash at any step leaves either the received message (processed again after the
// restart, the outputs gone) or the outputs (the received message gone), never both. Without
// outputs the received message is only removed; an output without recipients is logged and
// dropped. Returns 0 when handed off; otherwise the status of the output that could not be
// planned, or kStatusSpoolWriteFile when a control file could not be written: the outputs' files
// are removed and the received message stays in "MSG-IN" (the caller logs it:
// ProcessingWorker::NotHandedOn).
[[nodiscard]] int HandOffToDelivery(GatewayServer& gateway, PendingSpoolMessages& pending,
                                    const SpoolMessage* output, SpoolMessage& received);

// The wait before a received message is processed again after a run that could not end for a
// passing reason: "ProcessingRetryDelay" seconds (at least 1), twice that from the second failed
// run in a row on (failedRuns: the runs counted in its failure file; 0 for a run not counted).
uint32_t ProcessingRetrySeconds(int32_t failedRuns);

// The wait before a received message that waits for room (a run that ran out of storage or
// another resource and counted nothing) is processed again, waitedSeconds after it was received:
// ProcessingRetrySeconds(0) times one more step for every ten such delays it has waited, at most
// thirty of them, so that its runs grow further apart the longer it waits.
uint32_t RoomWaitSeconds(uint32_t waitedSeconds);

// Puts a received message on the gateway's delayed list (scanRetryWaiting), from which the
// housekeeping thread hands it back to processing at message.nextTry. When the calling worker
// thread's processing run of the message is marked in its attempt file, the run ends here (the
// mark goes, the queued copy counts no run that ended the program), before another worker can
// take the message up. Any processing thread; the list locks itself.
void DelayReceivedMessage(GatewayServer& gateway, const SpoolMessage& message);

// Readies a message that is written anew by the MIME writer: carriedHeaders refilled with the
// transport and client fields and the fields named in carriedNames (the direction's
// "...AssembleHdr" list), and the parts left out that the parse made for the checks alone and
// that would otherwise travel as attachments of their own: the HTML body's file (the body lines
// are written), the copy of the whole message, the parts taken over from embedded messages (the
// embedded message is written whole), the entries listed from zip and RAR archives at any depth
// (the archive is written whole), the files found uuencoded at the start of a stored part, and,
// unless the TNEF part was removed, the files unpacked from it.
void PrepareRewrittenMessage(MailMessage& message, const StringArray& carriedNames,
                             bool tnefRemoved);

// Removes the received message's files: the message file first, so that a crash in between
// leaves a control file without its message, which the next start removes, rather than a message
// file that might be taken for the only copy of a message; then its control and attempt files.
void DeleteReceivedMessage(SpoolMessage& received);

} // namespace brask
