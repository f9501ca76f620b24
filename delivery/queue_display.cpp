// The lines of the queue display.
#include "delivery/queue_display.h"

#include "foundation/date_time.h"
#include "foundation/path_helpers.h"

namespace brask {

namespace {

// "YY-MM-DD HH:MM" of a stamp.
SharedString StampText(StampSeconds stamp) {
  CalendarDate date;
  TimeOfDay time;
  static_cast<void>(SplitStampSeconds(date, time, stamp));
  return FormatCalendarDate(date, 1) + " " + FormatTimeOfDay(time, 1);
}

void AppendMessageLines(const SharedString& queueName, const SpoolMessage& message,
                        StringArray& linesOut) {
  linesOut.Append(SharedString());
  for (uint32_t position = 1; position <= message.recipients.Count(); ++position) {
    linesOut.Append("     To: " + message.recipients.At(position)->address);
  }
  linesOut.Append("   From: " + message.sender.address);
  linesOut.Append("   File: " + message.messagePath + " " +
                  SharedString::FromUnsigned(FileSizeKb(message.messagePath)) + "K");
  linesOut.Append("   Prio: " + SharedString::FromInt(message.priority));
  linesOut.Append(" Object: " + queueName);
  linesOut.Append("S/N/E/T: " + StampText(message.queueTime) + " " + StampText(message.nextTry) +
                  " " + StampText(message.expiry) + " " +
                  SharedString::FromUnsigned(message.attempts));
  if (message.deliveryRunning != 0) {
    linesOut.Append(" Status: Currently running");
  } else if (message.lastStatus == 0) {
    linesOut.Append(" Status: Not started, maybe delayed start");
  }
}

} // namespace

void AppendQueueDisplayLines(const QueueManager& queues, StringArray& linesOut) {
  int32_t key = 0;
  DeliveryQueue queue;
  // Each queue is displayed from its copy: one lock per queue, and a message removed meanwhile
  // cannot send the walk back to the front of the live queue.
  while (queues.GetNextQueue(key, queue)) {
    key = queue.key;
    bool any = false;
    queue.ForEachMessage([&](SpoolMessage& message) {
      any = true;
      AppendMessageLines(queue.name, message, linesOut);
      return true;
    });
    if (any) {
      linesOut.Append(SharedString());
    }
  }
}

} // namespace brask
