// The queue display against its golden file: two queues, a message never tried, one that failed
// temporarily (next try and attempts, no status line), a running queue, a message file that has
// gone (0K) and one of 3,000 bytes (2K); no queue at all gives no line.
#include "delivery/queue_display.h"
#include "foundation/date_time.h"
#include "foundation/status_codes.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/delivery/queue_plans.h"
#include "tests/delivery/smtp_peers.h"
#include "tests/mailformat/spool_home.h"

namespace brask {
namespace {

class QueueDisplayTest : public SpoolHomeTest {
protected:
  // A message of the internal server's queues with its files in "MSG-OUT".
  SpoolMessage Message(const std::string& name, int32_t priority, const std::string& body,
                       const std::vector<const char*>& recipients) {
    Put("MSG-OUT/" + name + ".TXT", body);
    SpoolMessage message;
    message.messageId = name.c_str();
    message.messagePath = SpoolPath("MSG-OUT", name + ".TXT");
    message.sender = EnvelopeRecipient(SharedString("sender@example.org"));
    message.priority = priority;
    for (const char* address : recipients) {
      message.recipients.Append(EnvelopeRecipient(SharedString(address)));
    }
    message.SetQueueTimes(86400);
    return message;
  }

  // The lines joined with CR LF, the program folder written as "<HOME>".
  std::string Joined(const StringArray& lines) const {
    const std::string home = Path("");
    std::string text;
    for (uint32_t i = 1; i <= lines.Count(); ++i) {
      std::string line = lines.At(i)->CStr();
      for (size_t at = line.find(home); at != std::string::npos; at = line.find(home)) {
        line.replace(at, home.size(), "<HOME>");
      }
      text += line + "\r\n";
    }
    return text;
  }

  FixedClock clock_{CalendarDate::Of(2026, 3, 7), TimeOfDay::Of(9, 5, 0)};
  ClockOverride useClock_{clock_};
};

TEST_F(QueueDisplayTest, LinesMatchTheGoldenFile) {
  QueueManager queues;
  StringArray lines;
  AppendQueueDisplayLines(queues, lines);
  EXPECT_EQ(lines.Count(), 0u); // no queue: nothing

  ASSERT_EQ(QueueInternalForTest(queues, Message("MSG00001", 3, "short\r\n", {"a@corp.test"})), 0);
  ASSERT_EQ(QueueInternalForTest(queues, Message("MSG00002", 3, std::string(3000, 'x'),
                                                 {"b@corp.test", "c@corp.test"})),
            0);
  clock_.Advance(90);
  ASSERT_EQ(QueueInternalForTest(queues, Message("MSG00003", 1, "gone\r\n", {"d@corp.test"})), 0);
  std::filesystem::remove(Path("MSG-OUT/MSG00003.TXT"));

  DeliveryQueue queue;
  ASSERT_TRUE(queues.GetNextQueue(0, queue));
  const int32_t priority3 = queue.key;
  SpoolMessage second;
  ASSERT_TRUE(queues.GetMessageAfter(priority3, 0, second));
  ASSERT_TRUE(queues.GetMessageAfter(priority3, second.queueMessageId, second));
  // MSG00002 failed once: next try in 300 seconds, no status line.
  queues.RecordMessageResult(priority3, second.queueMessageId, kStatusTemporaryProblem, "4.3.0",
                             StringArray(), 300, 0);
  ASSERT_TRUE(queues.GetNextQueue(priority3, queue));
  queues.SetQueueRunning(queue.key, 1); // the priority-1 queue is being delivered

  AppendQueueDisplayLines(queues, lines);
  EXPECT_EQ(Joined(lines), ReadWholeFile(DeliveryFixture("queue_display.ref")));
}

} // namespace
} // namespace brask
