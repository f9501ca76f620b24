// Spool messages: reset with and without deleting the files, copies and self-assignment, the
// recipients' lock on the original only, recipients without duplicates (also from several
// threads), the SLS verdict bits, queue times from the clock, generated messages and the copy
// semantics of SpoolMessageArray.
#include "foundation/date_time.h"
#include "foundation/path_helpers.h"
#include "mailformat/spool_message.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/mailformat/temp_folder.h"
#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

using R = EnvelopeRecipient;

// A message with every field set to something other than its default.
SpoolMessage FilledMessage() {
  // A field added to SpoolMessage needs a value here and a check in ExpectSameFields; without
  // both, a copy that drops it would go unnoticed.
  SpoolMessage m;
  m.messagePath = SharedString("/spool/MSG-OUT/MSG00A1B.TXT");
  m.controlPath = SharedString("/spool/MSG-OUT/MSG00A1B.ONX");
  m.queueTime = 1000;
  m.flags = SpoolMessage::ReceivedOverTls | SpoolMessage::SlsPassed;
  m.messageId = SharedString("A1B");
  m.tlsCipher = SharedString("TLSv1.3 TLS_AES_256_GCM_SHA384 256");
  m.originNote = SharedString("note");
  m.sender = R(SharedString("s@example.org"));
  m.priority = 2;
  m.peer = HostAddresses::FromName(SharedString("mx.example.org"));
  IpAddress address;
  // EXPECT and not ASSERT, because a fatal check returns without a value and can't be used in a
  // function that returns a message.
  EXPECT_TRUE(IpAddress::Parse(address, TextSlice::FromCString("192.0.2.1")));
  m.peer.addresses.Append(address);
  m.slsResult = SharedString("listed");
  m.heloName = SharedString("helo.example.org");
  m.spfResult = 1;
  m.spfExclusionResult = 2;
  m.expiry = 2000;
  m.nextTry = 1500;
  m.attempts = 4;
  m.lastStatus = 61;
  m.lastError = SharedString("4.4.1");
  m.lastReplies.Append(SharedString("421 busy"));
  m.recipients.Append(R(SharedString("r@example.org")));
  m.queueMessageId = 7;
  m.deliveryRunning = 1;
  return m;
}

// Checks field by field so that a failure names the field. Replies are matched by their number,
// the sender by address, and recipients by address and position.
void ExpectSameFields(const SpoolMessage& got, const SpoolMessage& want) {
  EXPECT_EQ(Str(got.messagePath), Str(want.messagePath));
  EXPECT_EQ(Str(got.controlPath), Str(want.controlPath));
  EXPECT_EQ(got.queueTime, want.queueTime);
  EXPECT_EQ(got.flags, want.flags);
  EXPECT_EQ(Str(got.messageId), Str(want.messageId));
  EXPECT_EQ(Str(got.tlsCipher), Str(want.tlsCipher));
  EXPECT_EQ(Str(got.originNote), Str(want.originNote));
  EXPECT_EQ(Str(got.sender.address), Str(want.sender.address));
  EXPECT_EQ(got.priority, want.priority);
  EXPECT_TRUE(got.peer.Equals(want.peer));
  EXPECT_EQ(Str(got.slsResult), Str(want.slsResult));
  EXPECT_EQ(Str(got.heloName), Str(want.heloName));
  EXPECT_EQ(got.spfResult, want.spfResult);
  EXPECT_EQ(got.spfExclusionResult, want.spfExclusionResult);
  EXPECT_EQ(got.expiry, want.expiry);
  EXPECT_EQ(got.nextTry, want.nextTry);
  EXPECT_EQ(got.attempts, want.attempts);
  EXPECT_EQ(got.lastStatus, want.lastStatus);
  EXPECT_EQ(Str(got.lastError), Str(want.lastError));
  EXPECT_EQ(got.lastReplies.Count(), want.lastReplies.Count());
  // Guards the At(i) calls below. It ends only this helper, and the calling test goes on.
  ASSERT_EQ(got.recipients.Count(), want.recipients.Count());
  for (uint32_t i = 1; i <= got.recipients.Count(); ++i) {
    EXPECT_EQ(Str(got.recipients.At(i)->address), Str(want.recipients.At(i)->address));
  }
  EXPECT_EQ(got.queueMessageId, want.queueMessageId);
  EXPECT_EQ(got.deliveryRunning, want.deliveryRunning);
}

// A real folder is needed just for the reset test; the other tests here work on paths as plain
// text.
class SpoolMessageFiles : public TempFolderTest {};

TEST_F(SpoolMessageFiles, ResetDeletesOnlyFilesWithPaths) {
  struct Case {
    const char* label;
    bool deleteFiles;
    bool withControlPath;
    bool wantMessageFile;
    bool wantControlFile;
  };

  const Case cases[] = {
      {"delete both", true, true, false, false},
      {"blank control path: only the message file", true, false, false, true},
      {"no deletion", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both files are written again in each round, as the round before may have deleted them.
    Put("MSG00001.TXT", "body");
    Put("MSG00001.ONX", "control");
    SpoolMessage m = FilledMessage();
    m.messagePath = SPath("MSG00001.TXT");
    // Two blanks count as no path. The control file still stands under its usual name, so the row
    // would also fail if Reset worked that name out from the message path.
    m.controlPath = c.withControlPath ? SPath("MSG00001.ONX") : SharedString("  ");
    m.Reset(c.deleteFiles);
    EXPECT_EQ(std::filesystem::exists(Path("MSG00001.TXT")), c.wantMessageFile);
    EXPECT_EQ(std::filesystem::exists(Path("MSG00001.ONX")), c.wantControlFile);

    // Emptied: the envelope, the session's findings and the last failure's texts.
    EXPECT_TRUE(m.messagePath.IsEmpty());
    // The paths are cleared in the row without deletion too, so a caller that wants to keep the
    // files must take the paths before the reset.
    EXPECT_TRUE(m.controlPath.IsEmpty());
    EXPECT_TRUE(m.sender.address.IsEmpty());
    EXPECT_TRUE(m.peer.name.IsEmpty());
    EXPECT_EQ(m.peer.addresses.Count(), 0u);
    EXPECT_EQ(m.recipients.Count(), 0u);
    EXPECT_EQ(m.lastReplies.Count(), 0u);
    EXPECT_TRUE(m.lastError.IsEmpty());
    EXPECT_TRUE(m.messageId.IsEmpty());
    EXPECT_TRUE(m.tlsCipher.IsEmpty());
    EXPECT_TRUE(m.slsResult.IsEmpty());
    EXPECT_TRUE(m.heloName.IsEmpty());
    EXPECT_TRUE(m.originNote.IsEmpty());
    EXPECT_EQ(m.flags, 0u);
    EXPECT_EQ(m.spfResult, 0);
    EXPECT_EQ(m.spfExclusionResult, 0);
    // Kept: the times, priority and delivery state.
    EXPECT_EQ(m.queueTime, 1000u);
    // The values are those from FilledMessage. A message object used again after Reset therefore
    // still carries the old schedule and attempt count until they are set anew.
    EXPECT_EQ(m.priority, 2);
    EXPECT_EQ(m.expiry, 2000u);
    EXPECT_EQ(m.nextTry, 1500u);
    EXPECT_EQ(m.attempts, 4u);
    EXPECT_EQ(m.lastStatus, 61);
    EXPECT_EQ(m.queueMessageId, 7);
    EXPECT_EQ(m.deliveryRunning, 1);
  }
}

TEST(SpoolMessage, CopiesCarryEveryFieldButNotTheLock) {
  const SpoolMessage original = FilledMessage();
  EXPECT_TRUE(original.recipients.IsLocking());

  // The copy constructor gives a recipient list that doesn't lock, so a copy shared between
  // threads needs protection from its holder.
  SpoolMessage copy(original);
  ExpectSameFields(copy, original);
  EXPECT_FALSE(copy.recipients.IsLocking());

  SpoolMessage assigned;
  // Assign must replace the list and not add to it. With this recipient left in, the count would
  // be 2 instead of 1 and ExpectSameFields would fail.
  assigned.recipients.Append(R(SharedString("stale@example.org")));
  assigned.Assign(original);
  ExpectSameFields(assigned, original);
  EXPECT_TRUE(assigned.recipients.IsLocking()); // an existing message keeps its own lock

  SpoolMessage& self = assigned;
  // An Assign that emptied its target before reading the source would lose everything here, since
  // both are the same object.
  assigned.Assign(self);
  ExpectSameFields(assigned, original);
}

TEST(SpoolMessage, RecipientsStayUnique) {
  SpoolMessage m;
  EXPECT_TRUE(m.AddRecipientIfAbsent(R(SharedString("a@example.org"))));
  // The result tells whether the recipient was added. Case is ignored in the whole address,
  // including the part before the '@'.
  EXPECT_FALSE(m.AddRecipientIfAbsent(R(SharedString("A@EXAMPLE.ORG"))));
  RecipientArray more;
  more.Append(R(SharedString("b@example.org")));
  more.Append(R(SharedString("a@Example.org")));
  more.Append(R(SharedString("B@example.org")));
  EXPECT_TRUE(m.AddRecipients(more));
  ASSERT_EQ(m.recipients.Count(), 2u);
  // The spelling that came first stays; a later duplicate doesn't overwrite it.
  EXPECT_EQ(Str(m.recipients.At(1)->address), "a@example.org");
  EXPECT_EQ(Str(m.recipients.At(2)->address), "b@example.org");
}

// Four threads offer the same 50 addresses, 200 calls in total, and 50 recipients must remain.
// This holds only if the search and the append happen under one lock: with separate locks two
// threads could both find an address absent and both add it.
TEST(SpoolMessageConcurrency, SessionsAddTheSameRecipients) {
  SpoolMessage m;
  constexpr int kThreads = 4;
  constexpr int kAddresses = 50;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&m] {
      for (int i = 0; i < kAddresses; ++i) {
        SharedString address("user");
        address.AppendDecimalInt(i);
        address.AppendCString("@example.org");
        (void)m.AddRecipientIfAbsent(R(address));
      }
    });
  }
  // Joined before the count is read and before m goes out of scope, as the threads hold a
  // reference to it.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(m.recipients.Count(), static_cast<uint32_t>(kAddresses));
}

TEST(SpoolMessage, SlsVerdict) {
  struct Case {
    const char* label;
    uint32_t before;
    int32_t verdict;
    uint32_t want;
  };

  // An unrelated bit is set in some rows to show that a verdict touches only the two SLS bits.
  constexpr uint32_t kTls = SpoolMessage::ReceivedOverTls;
  // Verdict 1 sets SlsBlocked, 2 sets SlsPassed, and either one clears the other bit, so the two
  // are not set together. 0 clears both, and 3 leaves the flags as they were. In the first row the
  // TLS bit stays while SlsPassed gives way to SlsBlocked.
  const Case cases[] = {
      {"listed after passed", kTls | SpoolMessage::SlsPassed, 1, kTls | SpoolMessage::SlsBlocked},
      {"passed after listed", SpoolMessage::SlsBlocked, 2, SpoolMessage::SlsPassed},
      {"not checked clears both", kTls | SpoolMessage::SlsBlocked, 0, kTls},
      {"unknown verdict changes nothing", SpoolMessage::SlsBlocked, 3, SpoolMessage::SlsBlocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpoolMessage m;
    m.flags = c.before;
    m.SetSlsVerdict(c.verdict);
    EXPECT_EQ(m.flags, c.want);
  }
}

TEST(SpoolMessage, QueueTimesAndGeneratedMessages) {
  FixedClock clock(CalendarDate::Of(2026, 3, 14), TimeOfDay::Of(9, 26, 53));
  ClockOverride use(clock);
  const StampSeconds now = StampSecondsNow();
  // With a time of 0 the comparison of queueTime with now could be met by a field that was never
  // set.
  ASSERT_NE(now, 0u);

  struct Case {
    const char* label;
    uint32_t seconds;
    int32_t priority;
    StampSeconds wantExpiry;
    int32_t wantPriority;
  };

  // Priorities 1 and 5 are the ends of the accepted range; 0 and 6 lie just outside and leave the
  // default of 3. In the last row now + 4,294,967,295 passes the largest StampSeconds. A wrapped
  // sum would be a time in the past and make a new message look expired, so the limit is expected
  // instead.
  const Case cases[] = {
      {"a day, priority 5", 86400, 5, now + 86400, 5},
      {"priority 0 keeps the default", 60, 0, now + 60, 3},
      {"priority 6 keeps the default", 60, 6, now + 60, 3},
      {"an expiry past the end of the time scale is held there",
       std::numeric_limits<uint32_t>::max(), 1, std::numeric_limits<StampSeconds>::max(), 1},
  };
  // One address in two spellings, so the count of 1 below shows that the list passes through the
  // duplicate check and is not copied as it stands.
  RecipientArray list;
  list.Append(R(SharedString("a@example.org")));
  list.Append(R(SharedString("A@example.org")));
  R sender;
  // Set so that the test sees the whole sender being taken over, delivery options included, and
  // not just its address.
  sender.SetDsnOption(R::RetHeaders);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpoolMessage m;
    m.SetupGenerated(sender, list, SharedString("MSG-OUT/MSG00001.TXT"), c.seconds, c.priority);
    EXPECT_EQ(m.queueTime, now);
    EXPECT_EQ(m.expiry, c.wantExpiry);
    EXPECT_EQ(m.priority, c.wantPriority);
    EXPECT_EQ(Str(m.messagePath), "MSG-OUT/MSG00001.TXT");
    EXPECT_EQ(m.sender.dsnFlags, R::RetHeaders);
    EXPECT_EQ(m.recipients.Count(), 1u);
  }
}

TEST(SpoolMessageArray, HoldsCopies) {
  SpoolMessageArray queue;
  SpoolMessage first = FilledMessage();
  queue.Append(first);
  SpoolMessage second;
  second.messageId = SharedString("B");
  // Positions count from 1, so this puts the second message in front and moves the first to
  // position 2.
  queue.InsertAt(1, second);
  // Changed after the append: the element at position 2 must still say "A1B", which shows that the
  // array holds its own copy.
  first.messageId = SharedString("changed after appending");

  ASSERT_EQ(queue.Count(), 2u);
  // Elements are made by copying, so like other copies their recipient lists don't lock.
  EXPECT_FALSE(queue.At(1)->recipients.IsLocking());
  SpoolMessage out;
  ASSERT_TRUE(queue.GetAt(2, out));
  EXPECT_EQ(Str(out.messageId), "A1B");
  ExpectSameFields(out, FilledMessage());
  // The later element moves up to position 1, so a loop that removes while counting upwards would
  // skip one.
  queue.RemoveAt(1);
  ASSERT_TRUE(queue.GetAt(1, out));
  EXPECT_EQ(Str(out.messageId), "A1B");
  // A position past the end is reported by the result, so GetAt can be used without asking for the
  // count first.
  EXPECT_FALSE(queue.GetAt(2, out));
}

} // namespace
} // namespace brask
