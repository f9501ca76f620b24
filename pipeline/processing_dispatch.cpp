// The reception hand-off: echo handling, alias translation and the split by side of a received
// message, the per-recipient split, the two priority-ordered waiting lists and the start of the
// processing workers, by the session threads, the start-up rescan and the housekeeping thread.
//
// The waiting lists live in memory only; what keeps a message safe is its pair of files in
// "MSG-IN", which stays until a worker has handed the processed message to the delivery queues.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/spool_hand_off.h"
#include "foundation/date_time.h"
#include "foundation/lock.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "mailformat/envelope_match.h"
#include "mailformat/spool_folders.h"
#include "pipeline/inbound_worker.h"
#include "pipeline/outbound_worker.h"
#include "pipeline/pattern_lists.h"
#include "pipeline/rule_selection.h"
#include "pipeline/waiting_list.h"

#include <memory>

namespace brask {

namespace {

#include "pipeline/processing_rows.inc"

constexpr const char* kInsideKey = "Exch:Yes";
constexpr const char* kOutsideKey = "Exch:No";

bool AnyRecipientIn(const PatternWideRules& rules, const RecipientArray& recipients) {
  return rules.patterns.Count() != 0 && AnyRecipientMatches(rules.patterns, recipients);
}

// True when the message's sender and recipients select one of the S/MIME rules.
bool SelectsSmimeRule(const SmimeRules& rules, const SpoolMessage& message) {
  return rules.loaded != 0 &&
         SelectRuleForMessage(message.sender.address, message.recipients, rules.senderPatterns,
                              rules.recipientPatterns) != 0;
}

// Splits a received message, whose control file is on disk, into one copy per distinct key (one
// key per recipient): the message keeps the first group's recipients and files, every further
// group gets a copy of the message file with its own control file. Through a SpoolHandOff, so
// that a crash in between leaves every recipient in exactly one control file: the message's own
// lists everyone until the copies' control files exist. Returns 0 with copiesOut holding the
// message and its copies, or the status of a failed copy or control file (the copies are removed
// again and the message keeps every recipient).
int SplitReceivedMessage(SpoolMessage& message, const StringArray& keys,
                         SpoolMessageArray& copiesOut) {
  StringArray keysFound;
  const int status = message.SplitByKeys(keys, copiesOut, keysFound, kSpoolDirectionReceived, 0);
  if (status != kOk) {
    // The file copies made so far name no recipient: drop them; the message keeps its files.
    for (uint32_t position = 2; position <= copiesOut.Count(); ++position) {
      copiesOut.At(position)->Reset(true);
    }
    return status;
  }
  if (copiesOut.Count() <= 1) {
    return kOk;
  }
  SpoolHandOff handOff(message, kSpoolDirectionReceived, kSpoolDirectionReceived);
  for (uint32_t position = 2; position <= copiesOut.Count(); ++position) {
    handOff.AddOutput(*copiesOut.At(position));
  }
  SpoolMessage& first = *copiesOut.At(1);
  if (!handOff.CommitNarrowingSource(
          first.recipients, [&first] { return first.WriteControlFile(kSpoolDirectionReceived); })) {
    return kStatusSpoolWriteFile;
  }
  for (uint32_t position = 2; position <= copiesOut.Count(); ++position) {
    copiesOut.At(position)->controlPath = handOff.Outputs().At(position - 1)->controlPath;
  }
  return kOk;
}

// Moves the messages of scanRetryWaiting whose next scan is due to the waiting list of their
// side, in their order.
void MoveDueScanRetries(GatewayServer& gateway) {
  SpoolMessageArray& retries = gateway.scanRetryWaiting;
  if (retries.IsEmpty()) {
    return;
  }
  const StampSeconds now = StampSecondsNow();
  SpoolMessageArray due;
  {
    LockGuard guard(retries);
    for (uint32_t position = retries.Count(); position >= 1; --position) {
      const SpoolMessage& message = *retries.At(position);
      // Unsigned stamp arithmetic, as the timetables use it.
      if (static_cast<int32_t>(now - message.nextTry) >= 0) {
        due.InsertAt(1, message);
        retries.RemoveAt(position);
      }
    }
  }
  for (uint32_t position = 1; position <= due.Count(); ++position) {
    const SpoolMessage& message = *due.At(position);
    EnqueueByPriority(gateway.HasInboundRecipient(message.recipients) ? gateway.inboundWaiting
                                                                      : gateway.outboundWaiting,
                      message);
  }
}

} // namespace

bool GatewayServer::HasInboundRecipient(const RecipientArray& recipients) const {
  const uint32_t count = recipients.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    EnvelopeRecipient recipient;
    if (recipients.GetAt(position, recipient) && IsInboundDomain(recipient)) {
      return true;
    }
  }
  return false;
}

bool GatewayServer::HasEchoAddress(const RecipientArray& recipients) const {
  const StringArray& echo = Config().GetTextListByName(keyname::SMTPEchoAddress);
  if (echo.Count() == 0) {
    return false;
  }
  const uint32_t count = recipients.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    EnvelopeRecipient recipient;
    if (!recipients.GetAt(position, recipient)) {
      continue;
    }
    for (uint32_t entry = 1; entry <= echo.Count(); ++entry) {
      const SharedString* address = echo.At(entry);
      if (address != nullptr && TextSlice(recipient.address).EqualsNoCase(*address)) {
        return true;
      }
    }
  }
  return false;
}

bool GatewayServer::NeedsInboundSplit(const SpoolMessage& message) const {
  if (message.recipients.Count() <= 1) {
    return false;
  }
  return Config().GetIntByName(keyname::InboundDuplicateForEachSendTo) != 0 ||
         AnyRecipientIn(inboundAttUser, message.recipients) ||
         AnyRecipientIn(inboundSubjectUser, message.recipients) ||
         AnyRecipientIn(inboundTextUser, message.recipients);
}

bool GatewayServer::NeedsOutboundSplit(const SpoolMessage& message) const {
  if (message.recipients.Count() <= 1) {
    return false;
  }
  const ConfigStore& config = Config();
  if (config.GetIntByName(keyname::OutboundDuplicateForEachSendTo) != 0 ||
      AnyRecipientIn(outboundAttUser, message.recipients) ||
      AnyRecipientIn(outboundSubjectUser, message.recipients) ||
      AnyRecipientIn(outboundTextUser, message.recipients)) {
    return true;
  }
  // The bad-recipient check counts the recipients of each message of a listed sender alone.
  const StringArray& badRecipientSenders =
      config.GetTextListByName(keyname::OutboundBadReciFromAddress);
  SharedString matchedAddress;
  SharedString matchedEntry;
  if (badRecipientSenders.Count() != 0 &&
      FindMatchingPattern(badRecipientSenders, message.sender, matchedAddress, matchedEntry)) {
    return true;
  }
  return SelectsSmimeRule(outboundSmimeSign, message) ||
         SelectsSmimeRule(outboundSmimeCrypt, message);
}

void GatewayServer::AcceptReceivedMessage(SpoolMessage& message, int sessionThread) {
  if (sessionThread == 0) {
    // Re-read at start-up: the recipients were translated and split when it was received.
    EnqueueByPriority(HasInboundRecipient(message.recipients) ? inboundWaiting : outboundWaiting,
                      message);
    return;
  }
  if (HasEchoAddress(message.recipients) && message.sender.CanReceiveReport(message.recipients)) {
    const EnvelopeRecipient former = message.sender;
    message.recipients.Clear();
    static_cast<void>(message.AddRecipientIfAbsent(former));
    message.sender = EnvelopeRecipient(); // the null reverse-path
    static_cast<void>(message.WriteControlFile(kSpoolDirectionReceived));
  }
  RecipientArray translated;
  if (TranslateRecipients(message.recipients, translated)) {
    message.recipients.Clear();
    static_cast<void>(message.AddRecipients(translated));
    message.flags |= SpoolMessage::RecipientsTranslated;
    static_cast<void>(message.WriteControlFile(kSpoolDirectionReceived));
  }
  const uint32_t count = message.recipients.Count();
  if (count <= 1) {
    DispatchForProcessing(message, sessionThread);
    return;
  }
  StringArray keys;
  bool inside = false;
  bool outside = false;
  for (uint32_t position = 1; position <= count; ++position) {
    EnvelopeRecipient recipient;
    const bool inbound =
        message.recipients.GetAt(position, recipient) && IsInboundDomain(recipient);
    keys.Append(SharedString(inbound ? kInsideKey : kOutsideKey));
    (inbound ? inside : outside) = true;
  }
  if (!(inside && outside)) {
    DispatchForProcessing(message, sessionThread);
    return;
  }
  SpoolMessageArray copies;
  const int status = SplitReceivedMessage(message, keys, copies);
  if (status != kOk) {
    LogLineWithTime(ErrorText(status));
    return;
  }
  for (uint32_t position = 1; position <= copies.Count(); ++position) {
    DispatchForProcessing(*copies.At(position), sessionThread);
  }
}

void GatewayServer::DispatchForProcessing(SpoolMessage& message, int sessionThread) {
  const bool inbound = HasInboundRecipient(message.recipients);
  const bool split = inbound ? NeedsInboundSplit(message) : NeedsOutboundSplit(message);
  SpoolMessageArray& waiting = inbound ? inboundWaiting : outboundWaiting;
  const auto place = [&](const SpoolMessage& part) {
    const uint32_t running = counters[inbound ? kRunningInboundCounter : kRunningOutboundCounter];
    const uint32_t limit = inbound ? inboundThreadLimit : outboundThreadLimit;
    // A waiting message is never overtaken by a new one, even when a slot is free.
    if (!waiting.IsEmpty() || running >= limit) {
      EnqueueByPriority(waiting, part);
    } else {
      static_cast<void>(StartProcessingWorker(part, sessionThread, inbound));
    }
  };
  if (!split) {
    place(message);
    return;
  }
  // One copy per recipient.
  StringArray keys;
  for (uint32_t position = 1; position <= message.recipients.Count(); ++position) {
    EnvelopeRecipient recipient;
    static_cast<void>(message.recipients.GetAt(position, recipient));
    keys.Append(recipient.address);
  }
  SpoolMessageArray copies;
  const int status = SplitReceivedMessage(message, keys, copies);
  if (status != kOk) {
    LogLineWithTime(ErrorText(status));
    return;
  }
  for (uint32_t position = 1; position <= copies.Count(); ++position) {
    place(*copies.At(position));
  }
}

bool GatewayServer::TakeNextInboundMessage(SpoolMessage& messageOut) {
  return TakeFirstMessage(inboundWaiting, messageOut);
}

bool GatewayServer::TakeNextOutboundMessage(SpoolMessage& messageOut) {
  return TakeFirstMessage(outboundWaiting, messageOut);
}

bool GatewayServer::StartProcessingWorker(const SpoolMessage& message, int sessionThread,
                                          bool inbound) {
  std::unique_ptr<GatewayThread> worker;
  if (inbound) {
    worker = std::make_unique<InboundWorker>(this, message);
  } else {
    worker = std::make_unique<OutboundWorker>(this, message);
  }
  std::atomic<uint32_t>& running =
      counters[inbound ? kRunningInboundCounter : kRunningOutboundCounter];
  SpoolMessageArray& waiting = inbound ? inboundWaiting : outboundWaiting;
  // Sessions with the internal mail server for inbound workers, all others for outbound ones.
  const uint32_t sessions =
      counters[inbound ? kIncomingInternalCounter : kIncomingInternetCounter].load();
  if (serializeThreads != 0 && sessionThread != 0 && running.load() == 0 && waiting.IsEmpty() &&
      sessions == 1) {
    // A lone message is processed once the session that delivered it has ended.
    worker->SetPredecessor(static_cast<uint32_t>(sessionThread));
  }
  running.fetch_add(1);
  const int started = workerStarter ? workerStarter(*worker) : worker->Start(false);
  if (started == 0) {
    LogLineWithTime(
        GetLocalizedText(inbound ? kRowInboundWorkerNotStarted : kRowOutboundWorkerNotStarted));
    // The slot is given back and the message waits at the front, where the housekeeping thread
    // takes it up again; its files never left "MSG-IN".
    running.fetch_sub(1);
    waiting.InsertAt(1, message);
    return false;
  }
  static_cast<void>(worker.release()); // the thread deletes its object when Run returns
  return true;
}

void GatewayServer::StartQueuedProcessing() {
  if (ready.load() == 0) {
    return;
  }
  MoveDueScanRetries(*this);
  for (const bool inbound : {true, false}) {
    SpoolMessageArray& waiting = inbound ? inboundWaiting : outboundWaiting;
    const std::atomic<uint32_t>& running =
        counters[inbound ? kRunningInboundCounter : kRunningOutboundCounter];
    const uint32_t limit = inbound ? inboundThreadLimit : outboundThreadLimit;
    while (running.load() < limit) {
      SpoolMessage message;
      if (!TakeFirstMessage(waiting, message)) {
        break;
      }
      // Session thread 0: no wait. A failed start puts the message back; the next second
      // tries again instead of spinning here.
      if (!StartProcessingWorker(message, 0, inbound)) {
        break;
      }
    }
  }
}

} // namespace brask
