// Steps that the inbound and the outbound processing workers share: the disk-full wait, the
// opening and summary log lines, the first From address, and the hand-off of a processed message
// file in "MSG-OUT" to the delivery queues with the removal of the received message's files.
//
// Each function works for one worker thread on that worker's own message; the gateway's lists
// and queues lock themselves.
#pragma once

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
// are removed. Any other error is logged and what was parsed stays for the caller.
int ParseReceivedMessage(const ThreadBase& thread, SpoolMessage& entry, MimeParser& parser,
                         MailMessage& message, bool fullParse, const uint64_t& options);

// The envelope edits of a hand-off by the three settings of the direction: the addresses of
// bccKey merged into the recipients (an address already there, case ignored, is not added),
// NOTIFY=SUCCESS cleared on every recipient when successKey is on, RET=FULL of the sender
// cleared when fullKey is on.
void ApplyHandOffSettings(const ConfigStore& config, const char* bccKey, const char* successKey,
                          const char* fullKey, RecipientArray& recipients,
                          EnvelopeRecipient& sender);

// The summary lines: sender, differing From address, recipients, subject, type, the
// pre-processing steps (when preProcessing is not 0), one line per listed part (fullParse only)
// and the size. Through the thread's log.
void LogMessageSummary(const ThreadBase& thread, const SpoolMessage& entry,
                       const MailMessage& message, const SharedString& fromAddress,
                       int32_t honourMask, int32_t preProcessing, bool fullParse);

// The tag of a part's summary line by its kind (and archive state); false for the kinds that get
// no line (2, 4, 11).
bool SummaryPartTag(const MimePartInfo& part, const char*& tagOut);

// Hands a processed message to delivery: writes its control file for "MSG-OUT" (synced), queues
// it (GatewayServer::QueueForDelivery) and then removes the received message's control file and
// message file from "MSG-IN". When the control file cannot be written, the output file is
// removed, the error lines are logged and the received message stays in "MSG-IN" for the next
// start. Returns true when queued.
bool QueueProcessedMessage(GatewayServer& gateway, SpoolMessage& output, SpoolMessage& received);

// Logs status's error line and the line that the received message stays in "MSG-IN".
void LogOutputNotQueued(int status, const SpoolMessage& received);

// Removes the received message's files: the control file first, so that a crash in between
// leaves an unnamed message file rather than a control file naming a missing one.
void DeleteReceivedMessage(SpoolMessage& received);

} // namespace brask
