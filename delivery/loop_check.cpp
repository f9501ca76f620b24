// The mail-loop check: how often one sender writes to one recipient within "MsgLoopPeriod"
// seconds. A pair that reaches "MsgLoopMaxMsg" messages is reported to the administrators and
// starts counting again; the message itself is never held or changed.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/date_time.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"

#include <memory>

namespace brask {

namespace {

// Characters of the text kept with each recorded message.
constexpr int32_t kLoopTextLength = 90;

} // namespace

void GatewayServer::RecordForLoopCheck(int threadNumber, const SpoolMessage& message,
                                       const WideString& text) {
  if (Config().GetIntById(keyid::MsgLoop) == 0) {
    return;
  }
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; message.recipients.GetAt(position, recipient); ++position) {
    CheckLoopPair(threadNumber, message.sender.address, recipient.address, text);
  }
}

void GatewayServer::CheckLoopPair(int threadNumber, const SharedString& sender,
                                  const SharedString& recipient, const WideString& text) {
  SharedString lowerSender = sender;
  lowerSender.MakeLower();
  SharedString lowerRecipient = recipient;
  lowerRecipient.MakeLower();
  WideString shortText = text;
  if (shortText.Length() > kLoopTextLength) {
    shortText.KeepLeft(kLoopTextLength);
  }
  const ConfigStore& config = Config();
  const StringArray& excluded = config.GetTextListById(keyid::MsgLoopExcl);
  if (MatchesAnyPattern(excluded, lowerSender) || MatchesAnyPattern(excluded, lowerRecipient)) {
    return;
  }
  const auto period = static_cast<StampSeconds>(config.GetIntById(keyid::MsgLoopPeriod));
  const int32_t maximum = config.GetIntById(keyid::MsgLoopMaxMsg);

  // The entry of a pair that reached the limit leaves the table under its lock; the mail is
  // written afterwards, so no other worker waits on the table while files are written.
  std::unique_ptr<MessageLoopEntry> reported;
  {
    LockGuard guard(loopCheckTable);
    const TextSlice senderSlice(lowerSender);
    const TextSlice recipientSlice(lowerRecipient);
    uint32_t position = loopCheckTable.FindIf([&](const MessageLoopEntry& entry) {
      return TextSlice(entry.recipient).EqualsNoCaseExact(recipientSlice) &&
             TextSlice(entry.sender).EqualsNoCaseExact(senderSlice);
    });
    if (position == 0) {
      MessageLoopEntry fresh;
      fresh.sender = lowerSender;
      fresh.recipient = lowerRecipient;
      loopCheckTable.Append(fresh);
      position = loopCheckTable.Count();
    }
    MessageLoopEntry& entry = *loopCheckTable.At(position);
    const StampSeconds now = StampSecondsNow();
    entry.times.Append(static_cast<int32_t>(now));
    entry.texts.Append(shortText);
    // Times are appended as mail arrives, so the oldest is always the first.
    while (!entry.times.IsEmpty() &&
           static_cast<StampSeconds>(*entry.times.First()) + period < now) {
      entry.times.RemoveAt(1);
      entry.texts.RemoveAt(1);
    }
    if (static_cast<int64_t>(entry.times.Count()) >= maximum) {
      reported = MessageLoopEntry::CopyConstruct(entry);
      loopCheckTable.RemoveAt(position);
    }
  }
  if (reported != nullptr) {
    int thread = threadNumber;
    (void)SendLoopInfoMail(thread, reported->sender, reported->recipient, reported->times,
                           reported->texts);
  }
}

} // namespace brask
