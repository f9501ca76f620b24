// The reception hand-off: which copy keeps the files when a message is split by side, the
// per-recipient split, the echo address, the translation, priority order in the waiting lists,
// a waiting list that wins over a free slot, a maximum of 0, the start-up rescan, the serialize
// wait, a worker that cannot be started and the scan retries that return when due.
#include "foundation/date_time.h"
#include "gateway/gateway_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "processing_fixture.h"

namespace brask {
namespace {

// No worker may start: every placed message stays in its waiting list.
const std::vector<std::string> kNoWorkers = {"InboundQueueMaxThread=0", "OutboundQueueMaxThread=0"};

// Takes lines by value, so the shared kNoWorkers constant stays unchanged when a row's own
// settings are added behind it.
std::vector<std::string> WithLines(std::vector<std::string> lines,
                                   const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

class ProcessingDispatchTest : public ProcessingTest {};

// Hands over one message per row and compares what is left in the waiting lists and in "MSG-IN".
// This works because both maximums are 0: no worker takes a message away before the lists are
// read.
TEST_F(ProcessingDispatchTest, SplitBySideAndPerRecipient) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<const char*> recipients;
    std::vector<std::string> wantInbound; // waiting items; "*" for a new file name
    std::vector<std::string> wantOutbound;
    // Each row gives these in alphabetical order, whichever copy keeps the original files.
    std::vector<std::string> wantControlFiles; // recipients of each "MSG-IN" control file
  };

  // Splitting by side comes out first, then splitting per recipient within a side. In the
  // attachment rule row, a, b, c and d become "a c" inside and "b d" outside; the rule for c then
  // divides only the inside copy, which leaves three control files. The first inside copy keeps
  // the name MSG0000A.
  const Case cases[] = {
      {"A and C inside, B outside: the first copy keeps the files",
       {},
       {"a@corp.test", "b@ext.test", "c@corp.test"},
       {"MSG0000A: a@corp.test c@corp.test"},
       {"*: b@ext.test"},
       {"a@corp.test c@corp.test", "b@ext.test"}},
      {"B first: the outside copy keeps the files",
       {},
       {"b@ext.test", "a@corp.test", "c@corp.test"},
       {"*: a@corp.test c@corp.test"},
       {"MSG0000A: b@ext.test"},
       {"a@corp.test c@corp.test", "b@ext.test"}},
      {"one recipient is never split",
       {"InboundDuplicateForEachSendTo=1"},
       {"a@corp.test"},
       {"MSG0000A: a@corp.test"},
       {},
       {"a@corp.test"}},
      {"a copy per inbound recipient, each with its control file",
       {"InboundDuplicateForEachSendTo=1"},
       {"a@corp.test", "b@corp.test", "c@corp.test"},
       {"MSG0000A: a@corp.test", "*: b@corp.test", "*: c@corp.test"},
       {},
       {"a@corp.test", "b@corp.test", "c@corp.test"}},
      {"per-user attachment rule of one recipient splits the inbound copy only",
       {"InboundBlockAttUser=c@corp.test:exe"},
       {"a@corp.test", "b@ext.test", "c@corp.test", "d@ext.test"},
       {"MSG0000A: a@corp.test", "*: c@corp.test"},
       {"*: b@ext.test d@ext.test"},
       {"a@corp.test", "b@ext.test d@ext.test", "c@corp.test"}},
      {"outbound duplicate setting",
       {"OutboundDuplicateForEachSendTo=1"},
       {"b@ext.test", "d@ext.test"},
       {},
       {"MSG0000A: b@ext.test", "*: d@ext.test"},
       {"b@ext.test", "d@ext.test"}},
      {"an S/MIME encryption rule selects the message",
       {"OutboundSMIMECrypt=s@ext.test:d@ext.test:key"},
       {"b@ext.test", "d@ext.test"},
       {},
       {"MSG0000A: b@ext.test", "*: d@ext.test"},
       {"b@ext.test", "d@ext.test"}},
      {"an S/MIME signing rule for other senders does not",
       {"OutboundSMIMESign=x@ext.test:d@ext.test:cert"},
       {"b@ext.test", "d@ext.test"},
       {},
       {"MSG0000A: b@ext.test d@ext.test"},
       {"b@ext.test d@ext.test"}},
      {"a sender under the bad-recipient check",
       {"OutboundBadReciFromAddress=*@ext.test"},
       {"b@ext.test", "d@ext.test"},
       {},
       {"MSG0000A: b@ext.test", "*: d@ext.test"},
       {"b@ext.test", "d@ext.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(WithLines(kNoWorkers, c.ini));
    SpoolMessage message = Received("MSG0000A", "s@ext.test", c.recipients);
    gateway.AcceptReceivedMessage(message, 5);
    const auto normalise = [](std::vector<std::string> items) {
      for (std::string& item : items) {
        if (item.rfind("MSG0000A:", 0) != 0) {
          item = "*" + item.substr(item.find(':'));
        }
      }
      return items;
    };
    EXPECT_EQ(normalise(Waiting(gateway.inboundWaiting)), c.wantInbound);
    EXPECT_EQ(normalise(Waiting(gateway.outboundWaiting)), c.wantOutbound);
    EXPECT_EQ(ControlFileRecipients(Path("MSG-IN"), kSpoolDirectionReceived), c.wantControlFiles);
    // Each copy owns a message file as well as a control file; two copies sharing one text would
    // make this count too low.
    EXPECT_EQ(Files("MSG-IN", ".TXT").size(), c.wantControlFiles.size());
    Destroy();
    // The checks above read the whole folder, so files left from one row would be counted in the
    // next. Prepare creates the folder again.
    std::filesystem::remove_all(Path("MSG-IN"));
  }
}

// If a copy cannot be made, the hand-off is all or nothing: not even the part that could keep the
// original files may enter a list, and the original text must survive.
TEST_F(ProcessingDispatchTest, FailedSplitPlacesNothing) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<const char*> recipients;
  };

  const Case cases[] = {
      {"by side", {}, {"a@corp.test", "b@ext.test"}},
      {"per recipient", {"InboundDuplicateForEachSendTo=1"}, {"a@corp.test", "b@corp.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Limits LinesWith to this row, so that an error line logged by the first row is not counted
    // again in the second.
    MarkLog();
    GatewayServer& gateway = Prepare(WithLines(kNoWorkers, c.ini));
    SpoolMessage message = Received("MSG0000A", "s@ext.test", c.recipients);
    // The copies cannot be made: the spool folder is gone (the message file stays readable).
    std::filesystem::create_directories(Path("kept"));
    // The text has to move out before the folder is deleted, and messagePath has to follow it.
    // Otherwise the hand-off would fail for want of the original text, not because the copy has
    // nowhere to go.
    std::filesystem::rename(Path("MSG-IN/MSG0000A.TXT"), Path("kept/MSG0000A.TXT"));
    std::filesystem::remove_all(Path("MSG-IN"));
    message.messagePath = SPath("kept/MSG0000A.TXT");
    gateway.AcceptReceivedMessage(message, 5);
    EXPECT_TRUE(gateway.inboundWaiting.IsEmpty());
    EXPECT_TRUE(gateway.outboundWaiting.IsEmpty());
    EXPECT_EQ(LinesWith("[31]").size(), 1U);
    EXPECT_TRUE(std::filesystem::exists(Path("kept/MSG0000A.TXT")));
    Destroy();
    // Clears the moved text, so the next row starts its own rename with an empty folder.
    std::filesystem::remove_all(Path("kept"));
  }
}

// Each row changes the envelope before the hand-off and then checks the result in two places: the
// control file on disk and the waiting list. Both must agree, because a restart has only the
// control file to go by.
TEST_F(ProcessingDispatchTest, EchoAddressAndTranslation) {
  struct Case {
    const char* label;
    const char* sender;
    uint32_t senderFlags;
    uint32_t recipientFlags;
    std::vector<const char*> recipients;
    const char* wantSender;
    std::string wantRecipients; // in the control file and the waiting list
    bool wantTranslatedFlag;
  };

  const Case cases[] = {
      {"echo: a message from the null sender back to its sender",
       "s@ext.test",
       0,
       0,
       {"ECHO@corp.test  "},
       "",
       "s@ext.test",
       false},
      {"blank sender: unchanged", "", 0, 0, {"echo@corp.test"}, "", "echo@corp.test", false},
      {"NOTIFY=NEVER on the sender: unchanged",
       "s@ext.test",
       EnvelopeRecipient::NotifyNever,
       0,
       {"echo@corp.test"},
       "s@ext.test",
       "echo@corp.test",
       false},
      {"NOTIFY=NEVER on a recipient: unchanged",
       "s@ext.test",
       0,
       EnvelopeRecipient::NotifyNever,
       {"echo@corp.test"},
       "s@ext.test",
       "echo@corp.test",
       false},
      {"alias entry translated, control file rewritten",
       "s@ext.test",
       0,
       0,
       {"alias@corp.test"},
       "s@ext.test",
       "real@corp.test",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(WithLines(kNoWorkers, {"SMTPEchoAddress=echo@corp.test"}));
    ASSERT_TRUE(gateway.aliasTable.AddAliasEntry("alias@corp.test", "real@corp.test", 0));
    SpoolMessage message = Received("MSG0000B", c.sender, c.recipients);
    // Received has already written a control file without these flags, so it is written again
    // below to make disk and memory agree. Recipient positions start at 1.
    message.sender.dsnFlags = c.senderFlags;
    message.recipients.At(1)->dsnFlags = c.recipientFlags;
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionReceived));
    gateway.AcceptReceivedMessage(message, 5);
    // Read into a fresh object, so the checks see what was stored and not what the handed-over
    // message holds in memory.
    SpoolMessage stored;
    stored.controlPath = SPath("MSG-IN/MSG0000B.INX");
    ASSERT_TRUE(stored.ReadControlFile(kSpoolDirectionReceived));
    EXPECT_STREQ(stored.sender.address.CStr(), c.wantSender);
    EXPECT_EQ(RecipientText(stored.recipients), c.wantRecipients);
    EXPECT_EQ((stored.flags & SpoolMessage::RecipientsTranslated) != 0, c.wantTranslatedFlag);
    const bool inbound = c.wantRecipients.find("corp.test") != std::string::npos;
    EXPECT_EQ(Waiting(inbound ? gateway.inboundWaiting : gateway.outboundWaiting),
              std::vector<std::string>{"MSG0000B: " + c.wantRecipients});
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
  }
}

// A lower priority number goes first and equal numbers keep their order of arrival. Arrivals with
// 3, 3, 1, 5, 2 therefore wait as MSG00003 (1), MSG00005 (2), MSG00001 and MSG00002 (both 3),
// MSG00004 (5).
TEST_F(ProcessingDispatchTest, WaitingListOrderAndSlots) {
  GatewayServer& gateway = Prepare(kNoWorkers);
  const std::pair<const char*, int32_t> arrivals[] = {
      {"MSG00001", 3}, {"MSG00002", 3}, {"MSG00003", 1}, {"MSG00004", 5}, {"MSG00005", 2}};
  for (const auto& [name, priority] : arrivals) {
    SpoolMessage message = Received(name, "s@ext.test", {"a@corp.test"}, priority);
    gateway.AcceptReceivedMessage(message, 5);
  }
  EXPECT_EQ(Waiting(gateway.inboundWaiting),
            (std::vector<std::string>{"MSG00003: a@corp.test", "MSG00005: a@corp.test",
                                      "MSG00001: a@corp.test", "MSG00002: a@corp.test",
                                      "MSG00004: a@corp.test"}));
  // With a maximum of 0 the housekeeping thread starts nothing either.
  gateway.ready.store(1);
  // The server was marked ready just before, so only the maximum of 0 can be what holds the five
  // messages back.
  gateway.StartQueuedProcessing();
  EXPECT_EQ(gateway.inboundWaiting.Count(), 5U);
  EXPECT_EQ(gateway.counters[kRunningInboundCounter].load(), 0U);
}

// Five slots are free and no worker runs, yet the new message must queue behind the one already
// waiting. Starting a worker for it at once would let it overtake the older message.
TEST_F(ProcessingDispatchTest, WaitingMessageWinsOverFreeSlot) {
  GatewayServer& gateway = Prepare({"InboundQueueMaxThread=5"});
  int starts = 0;
  gateway.workerStarter = [&starts](ThreadBase&) {
    ++starts;
    return 1; // counted as started; the object is the test's to drop
  };
  SpoolMessage waiting = Received("MSG00001", "s@ext.test", {"a@corp.test"});
  // Put into the list directly, because handing it over with an empty list and free slots would
  // have started a worker for it.
  gateway.inboundWaiting.Append(waiting);
  SpoolMessage message = Received("MSG00002", "s@ext.test", {"b@corp.test"});
  gateway.AcceptReceivedMessage(message, 5);
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(Waiting(gateway.inboundWaiting),
            (std::vector<std::string>{"MSG00001: a@corp.test", "MSG00002: b@corp.test"}));
}

// The three messages matter only through the files that Received leaves in "MSG-IN"; the rescan
// builds its lists from those. It neither splits, translates nor answers the echo address:
// MSG00001 keeps both recipients, alias included, and goes to the inbound list because one of them
// is inside.
TEST_F(ProcessingDispatchTest, StartupRescanOnlyQueues) {
  GatewayServer& gateway = Prepare({"SMTPEchoAddress=echo@corp.test", "InboundQueueMaxThread=5"});
  ASSERT_TRUE(gateway.aliasTable.AddAliasEntry("alias@corp.test", "real@corp.test", 0));
  SpoolMessage both = Received("MSG00001", "s@ext.test", {"b@ext.test", "alias@corp.test"});
  SpoolMessage echo = Received("MSG00002", "s@ext.test", {"echo@corp.test"});
  SpoolMessage outside = Received("MSG00003", "s@ext.test", {"b@ext.test", "c@ext.test"});
  gateway.ReloadInboundSpool();
  // Directory order is not specified, so the names are sorted before they are compared.
  std::vector<std::string> inbound = Waiting(gateway.inboundWaiting); // directory order
  std::sort(inbound.begin(), inbound.end());
  EXPECT_EQ(inbound, (std::vector<std::string>{"MSG00001: b@ext.test alias@corp.test",
                                               "MSG00002: echo@corp.test"}));
  EXPECT_EQ(Waiting(gateway.outboundWaiting),
            std::vector<std::string>{"MSG00003: b@ext.test c@ext.test"});
  // Still one text per message, which shows that the mixed message was not copied.
  EXPECT_EQ(Files("MSG-IN", ".TXT").size(), 3U);
  EXPECT_EQ(gateway.counters[kRunningInboundCounter].load(), 0U);
}

// Three messages wait on each side. With maximums of 2 and 1 a single pass may start 2 + 1 = 3
// workers, which leaves 3 of the 6 messages waiting; a server that is not ready starts none.
TEST_F(ProcessingDispatchTest, HousekeepingStartsWorkersForWaitingMessages) {
  struct Case {
    const char* label;
    int32_t ready;
    std::vector<std::string> ini;
    int wantStarts; // of three waiting messages per direction
  };

  const Case cases[] = {
      {"not ready: nothing", 0, {}, 0},
      {"ready: up to each maximum", 1, {"InboundQueueMaxThread=2", "OutboundQueueMaxThread=1"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    int starts = 0;
    gateway.workerStarter = [&starts](ThreadBase& worker) {
      ++starts;
      // Reported as started, so the object is no longer the starter's: a started thread would
      // delete it when done; this one never runs, so it goes here.
      static_cast<void>(std::unique_ptr<ThreadBase>(&worker));
      return 1;
    };
    for (const char* name : {"MSG00001", "MSG00002", "MSG00003"}) {
      // Both sides use the same file names. That is harmless here, because the checks count list
      // entries only.
      gateway.inboundWaiting.Append(Received(name, "s@ext.test", {"a@corp.test"}));
      gateway.outboundWaiting.Append(Received(name, "s@ext.test", {"a@ext.test"}));
    }
    gateway.ready.store(c.ready);
    HousekeepingThread housekeeping(&gateway);
    // Reports a fixed 1 TiB free of 2 TiB, so the pass does not depend on the disk of the machine
    // running the test.
    housekeeping.SetDiskSpaceReader([](const SharedString&, uint64_t& freeOut, uint64_t& totalOut) {
      freeOut = uint64_t{1} << 40;
      totalOut = uint64_t{1} << 41;
      return 1U;
    });
    // Runs one housekeeping pass directly on the test's thread, so the counts are final when the
    // call returns.
    housekeeping.Tick();
    EXPECT_EQ(starts, c.wantStarts);
    EXPECT_EQ(gateway.inboundWaiting.Count() + gateway.outboundWaiting.Count(),
              6U - static_cast<uint32_t>(c.wantStarts));
    Destroy();
  }
}

// A worker is told to wait for the session thread only if several conditions hold together: the
// setting is on, no worker runs on that side, its list is empty, the session count for that side
// is exactly 1 and the thread number is not 0. Apart from the rows that expect 7, each row breaks
// one of them.
TEST_F(ProcessingDispatchTest, SerializeWaitForTheSessionThread) {
  struct Case {
    const char* label;
    const char* serialize;
    bool inbound;
    uint32_t running;
    bool listHasMessage;
    uint32_t internalSessions;
    uint32_t otherSessions;
    int sessionThread;
    uint32_t wantPredecessor;
  };

  // Rows two and three have the same session counts, 2 internal and 1 other. Inbound looks at the
  // 2 and does not wait, outbound looks at the 1 and waits for thread 7.
  const Case cases[] = {
      {"inbound, lone message, one internal session", "1", true, 0, false, 1, 5, 7, 7},
      {"inbound counts the internal sessions only", "1", true, 0, false, 2, 1, 7, 0},
      {"outbound counts the other sessions", "1", false, 0, false, 2, 1, 7, 7},
      {"outbound with two other sessions", "1", false, 0, false, 1, 2, 7, 0},
      {"serialize off", "0", true, 0, false, 1, 1, 7, 0},
      {"a worker already runs", "1", true, 1, false, 1, 1, 7, 0},
      {"the list is not empty", "1", true, 0, true, 1, 1, 7, 0},
      {"session thread 0 never waits", "1", true, 0, false, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare({std::string("SerializeThreads=") + c.serialize});
    // No row expects 99, so a starter that was never called shows up as a failure instead of
    // passing for "no wait".
    uint32_t predecessor = 99;
    gateway.workerStarter = [&predecessor](ThreadBase& worker) {
      predecessor = worker.Predecessor();
      return 0; // not started: the message goes back into its list
    };
    // The counters are set by hand; no session or worker exists behind them.
    gateway.counters[c.inbound ? kRunningInboundCounter : kRunningOutboundCounter] = c.running;
    gateway.counters[kIncomingInternalCounter] = c.internalSessions;
    gateway.counters[kIncomingInternetCounter] = c.otherSessions;
    SpoolMessageArray& list = c.inbound ? gateway.inboundWaiting : gateway.outboundWaiting;
    if (c.listHasMessage) {
      list.Append(Received("MSG00001", "s@ext.test", {"x@corp.test"}));
    }
    SpoolMessage message =
        Received("MSG00002", "s@ext.test", {c.inbound ? "a@corp.test" : "a@ext.test"});
    // Called directly instead of through AcceptReceivedMessage, which would only queue the message
    // in the row where the list is not empty and never reach the starter. The result is false
    // because the starter reports 0.
    EXPECT_FALSE(gateway.StartProcessingWorker(message, c.sessionThread, c.inbound));
    EXPECT_EQ(predecessor, c.wantPredecessor);
    Destroy();
  }
}

// Two starts fail in a row, one from the hand-off and one from the housekeeping pass. Afterwards
// no slot may stay taken, and the message must be back at the front of its list.
TEST_F(ProcessingDispatchTest, FailedStartGivesTheSlotBackAndKeepsTheMessageFirst) {
  for (const bool inbound : {true, false}) {
    SCOPED_TRACE(inbound ? "inbound" : "outbound");
    GatewayServer& gateway = Prepare({});
    gateway.workerStarter = [](ThreadBase&) { return 0; };
    gateway.ready.store(1);
    const char* recipient = inbound ? "a@corp.test" : "a@ext.test";
    SpoolMessageArray& list = inbound ? gateway.inboundWaiting : gateway.outboundWaiting;
    SpoolMessage first = Received("MSG00001", "s@ext.test", {recipient}, 3);
    SpoolMessage second = Received("MSG00002", "s@ext.test", {recipient}, 1);
    gateway.AcceptReceivedMessage(first, 5); // start fails: back into the list
    // Append adds at the end whatever the priority, so MSG00002 stands behind MSG00001 although
    // its number 1 is lower than 3. If the failed message were put back by priority, it would land
    // second and the check on the order would notice.
    list.Append(second);
    gateway.StartQueuedProcessing(); // takes MSG00001, fails, puts it back first
    const std::string id = std::string("MSG0000") + "1: " + recipient;
    EXPECT_EQ(Waiting(list), (std::vector<std::string>{id, std::string("MSG00002: ") + recipient}));
    // A slot not returned after a failed start would count as a running worker for good and lower
    // the number of workers that can still be started.
    EXPECT_EQ(gateway.counters[inbound ? kRunningInboundCounter : kRunningOutboundCounter].load(),
              0U);
    // Two lines for two attempts: after MSG00001 fails, the pass stops and does not try MSG00002.
    // The two sides log different texts, so the second round does not count lines of the first.
    EXPECT_EQ(LinesWith(inbound ? "Error: Unable to start inbound Exchange thread"
                                : "Error: Unable to start inbound SMTP thread")
                  .size(),
              2U);
    // Both control files are still on disk, so a failed start does not lose a message even if the
    // process ends now.
    EXPECT_EQ(Files("MSG-IN", ".INX").size(), 2U);
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
  }
}

// A message whose virus scan could not run waits for its next scan apart from the waiting lists;
// the housekeeping pass moves the due ones to the waiting list of their side, in order.
TEST_F(ProcessingDispatchTest, ScanRetriesReturnToTheirWaitingListWhenDue) {
  // With both maximums at 0, the messages moved by the pass stay in their waiting lists, where
  // they can be checked.
  GatewayServer& gateway = Prepare(kNoWorkers);
  // Read once, before the pass. The clock can only have reached this value or gone beyond it when
  // the pass compares, so MSG00003, set to exactly now, is already due.
  const StampSeconds now = StampSecondsNow();

  struct Pending {
    const char* name;
    const char* recipient;
    // A point in time, not a delay: the message is due once the clock has reached it.
    StampSeconds nextTry;
  };

  const Pending pending[] = {
      {"MSG00001", "a@corp.test", now - 5}, // due
      {"MSG00002", "b@corp.test", now + 3600},
      {"MSG00003", "c@ext.test", now}, // due, outbound
      {"MSG00004", "d@corp.test", now - 1},
  };
  for (const Pending& p : pending) {
    SpoolMessage message = Received(p.name, "s@ext.test", {p.recipient});
    message.nextTry = p.nextTry;
    gateway.scanRetryWaiting.Append(message);
  }
  gateway.StartQueuedProcessing(); // not ready: nothing moves
  EXPECT_EQ(gateway.scanRetryWaiting.Count(), 4U);
  gateway.ready.store(1);
  gateway.StartQueuedProcessing();
  // MSG00001 and MSG00004 keep their relative order although MSG00002, which is not due for an
  // hour, stood between them and stays behind.
  EXPECT_EQ(Waiting(gateway.inboundWaiting),
            (std::vector<std::string>{"MSG00001: a@corp.test", "MSG00004: d@corp.test"}));
  EXPECT_EQ(Waiting(gateway.outboundWaiting), std::vector<std::string>{"MSG00003: c@ext.test"});
  EXPECT_EQ(Waiting(gateway.scanRetryWaiting), std::vector<std::string>{"MSG00002: b@corp.test"});
}

} // namespace
} // namespace brask
