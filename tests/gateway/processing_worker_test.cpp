// The processing workers' frames: received messages handed to the delivery queues unchanged, the
// summary lines (golden), a vanished message file (status 48), a stop after the summary, one
// worker draining the waiting list (and the CPU time lines of the stop), the hand-off values of
// both directions, the outbound history copy, and the spool reload of "MSG-IN" and "MSG-OUT".
#include "foundation/path_helpers.h"
#include "gateway/run_server.h"
#include "pipeline/inbound_worker.h"
#include "pipeline/outbound_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "processing_fixture.h"
#include "tests/foundation/capture_sink.h"
#include "tests/mailformat/golden_ref.h"

namespace brask {
namespace {

const std::filesystem::path kProcessingFixtures =
    std::filesystem::path(BRASK_FIXTURES) / "gateway/processing";

std::string Fixture(const std::string& name) {
  std::ifstream in(kProcessingFixtures / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The first message of the first queue of the manager (false when there is none).
bool FirstQueued(const QueueManager& manager, SpoolMessage& messageOut) {
  DeliveryQueue queue;
  return manager.GetNextQueue(0, queue) && manager.GetMessageAfter(queue.key, 0, messageOut);
}

class ProcessingWorkerTest : public ProcessingTest {
protected:
  // The lines logged through an unstarted worker (thread number 0), without the number.
  std::vector<std::string> WorkerLines() {
    std::vector<std::string> lines;
    for (const std::string& line : LogLines()) {
      if (line.rfind("0000: ", 0) == 0) {
        lines.push_back(line.substr(6));
      }
    }
    return lines;
  }

  // Runs one message through the frame of its direction on this thread.
  int Process(GatewayServer& gateway, const SpoolMessage& message, bool inbound) {
    if (inbound) {
      InboundWorker worker(&gateway, message);
      return worker.ProcessInboundMessage();
    }
    OutboundWorker worker(&gateway, message);
    return worker.ProcessOutboundMessage();
  }
};

TEST_F(ProcessingWorkerTest, ReceivedMessagesReachTheQueuesUnchanged) {
  GatewayServer& gateway = Prepare({"InboundQueueMaxThread=2", "OutboundQueueMaxThread=2"});

  struct Item {
    const char* name;
    const char* fixture;
    std::vector<const char*> recipients;
  };

  const Item items[] = {
      {"MSG00001", "plain.eml", {"bob@corp.test"}},
      {"MSG00002", "multipart.eml", {"bob@corp.test", "carol@corp.test"}},
      {"MSG00003", "nofrom.eml", {"dave@ext.test"}},
      {"MSG00004", "plain.eml", {"erin@ext.test", "frank@corp.test"}},
  };
  std::multiset<std::string> sent;
  for (const Item& item : items) {
    Received(item.name, "alice@ext.test", item.recipients, 3, Fixture(item.fixture));
    sent.insert(Fixture(item.fixture));
  }
  sent.insert(Fixture("plain.eml")); // MSG00004 is split by side: one copy per side
  gateway.ReloadInboundSpool();      // the start-up rescan: only into the waiting lists
  gateway.ready.store(1);
  gateway.StartQueuedProcessing(); // as the housekeeping thread does once a second
  ASSERT_TRUE(WaitFor([&] { return Drained(gateway) && Files("MSG-IN", ".INX").empty(); }));
  EXPECT_TRUE(Files("MSG-IN", ".TXT").empty());
  std::multiset<std::string> written;
  for (const std::string& name : Files("MSG-OUT", ".TXT")) {
    written.insert(ReadFile("MSG-OUT/" + name));
  }
  EXPECT_EQ(written, sent);
  EXPECT_EQ(ControlFileRecipients(Path("MSG-OUT"), kSpoolDirectionOutgoing),
            (std::vector<std::string>{"bob@corp.test", "bob@corp.test carol@corp.test",
                                      "dave@ext.test", "erin@ext.test", "frank@corp.test"}));
  std::vector<std::string> internal = QueueListing(gateway.internalQueues);
  std::sort(internal.begin(), internal.end());
  ASSERT_EQ(internal.size(), 2U); // priority 3, and 5 for plain.eml's "X-Priority: 5"
  EXPECT_EQ(internal[0], "exch-3-1: [bob@corp.test carol@corp.test]");
  EXPECT_EQ(internal[1].rfind("exch-5-1: [", 0), 0U) << internal[1];
  EXPECT_NE(internal[1].find("[frank@corp.test]"), std::string::npos) << internal[1];
  EXPECT_EQ(QueueListing(gateway.internetQueues).size(), 2U);
}

// Every delivered message counts for the mail-loop check: the third message of one pair within
// the period sends the information mail and the pair leaves the table; another pair stays counted.
TEST_F(ProcessingWorkerTest, DeliveredMessagesCountForTheLoopCheck) {
  GatewayServer& gateway = Prepare({"MsgLoop=1", "MsgLoopMaxMsg=3", "Postmaster=pm@corp.test"});
  Received("MSG00001", "alice@ext.test", {"bob@corp.test"});
  Received("MSG00002", "alice@ext.test", {"bob@corp.test"});
  Received("MSG00003", "ALICE@ext.test", {"bob@corp.test"});
  Received("MSG00004", "bob@corp.test", {"dave@ext.test"});
  gateway.ReloadInboundSpool();
  gateway.ready.store(1);
  gateway.StartQueuedProcessing();
  ASSERT_TRUE(WaitFor([&] { return Drained(gateway) && Files("MSG-IN", ".INX").empty(); }));
  bool informed = false;
  for (const std::string& line : sink_.Lines()) {
    informed =
        informed || line.find("Suspicious messages detected, sending info to pm@corp.test") !=
                        std::string::npos;
  }
  EXPECT_TRUE(informed);
  LockGuard guard(gateway.loopCheckTable);
  ASSERT_EQ(gateway.loopCheckTable.Count(), 1U);
  EXPECT_EQ(std::string(gateway.loopCheckTable.At(1)->sender.CStr()), "bob@corp.test");
  EXPECT_EQ(std::string(gateway.loopCheckTable.At(1)->recipient.CStr()), "dave@ext.test");
}

TEST_F(ProcessingWorkerTest, SummaryLines) {
  struct Case {
    const char* label;
    bool inbound;
    std::vector<std::string> ini;
    const char* fixture;
    const char* sender;
    const char* ref;
  };

  const Case cases[] = {
      {"inbound, From differs from the envelope only in case; honoured pre-processing",
       true,
       {"PreProcHdr=X-PreProc", "InboundHonorPreProcHdr=7"},
       "plain.eml",
       "alice@ext.test",
       "summary_inbound_plain.ref"},
      {"inbound, full parse lists the parts",
       true,
       {"InboundRemoveTNEF=1"},
       "multipart.eml",
       "mallory@ext.test",
       "summary_inbound_parts.ref"},
      {"inbound, no From field and a non-empty sender",
       true,
       {},
       "nofrom.eml",
       "alice@ext.test",
       "summary_inbound_nofrom.ref"},
      {"outbound, header dump, no parts without a full parse",
       false,
       {"DumpSMTPHeader=1"},
       "multipart.eml",
       "Mallory@Ext.Test",
       "summary_outbound_dump.ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MarkLog();
    GatewayServer& gateway = Prepare(c.ini);
    const SpoolMessage message =
        Received("MSG000AB", c.sender, {c.inbound ? "bob@corp.test" : "bob@ext.test"}, 3,
                 Fixture(c.fixture));
    EXPECT_EQ(Process(gateway, message, c.inbound), 1);
    std::string got;
    for (const std::string& line : WorkerLines()) {
      got += line + "\n";
    }
    ExpectMatchesRef(kProcessingFixtures / c.ref, got);
    Destroy();
  }
}

// The backscatter check reads the text lines and the enclosed message of a bounce, which only a
// full parse provides ("DSNFormat" 2, its default, asks for one as well).
TEST_F(ProcessingWorkerTest, BackscatterCheckParsesInFull) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "InboundBlockBCKS=1" : "off");
    MarkLog();
    GatewayServer& gateway =
        Prepare({"DSNFormat=0", on ? "InboundBlockBCKS=1" : "InboundBlockBCKS=0"});
    const SpoolMessage message =
        Received("MSG000AC", "", {"bob@corp.test"}, 3, Fixture("multipart.eml"));
    EXPECT_EQ(Process(gateway, message, true), 1);
    bool partsListed = false;
    for (const std::string& line : WorkerLines()) {
      partsListed = partsListed || line.find("  Att: [rfc822]: rfc822.eml") != std::string::npos;
    }
    EXPECT_EQ(partsListed, on);
    Destroy();
  }
}

TEST_F(ProcessingWorkerTest, VanishedMessageFile) {
  for (const bool inbound : {true, false}) {
    SCOPED_TRACE(inbound ? "inbound" : "outbound");
    MarkLog();
    GatewayServer& gateway = Prepare({});
    const SpoolMessage message =
        Received("MSG0000C", "s@ext.test", {inbound ? "a@corp.test" : "a@ext.test"});
    std::filesystem::remove(Path("MSG-IN/MSG0000C.TXT"));
    EXPECT_EQ(Process(gateway, message, inbound), 1);
    EXPECT_EQ(LinesWith("Error: Unable to open file [48]").size(), 1U);
    EXPECT_TRUE(Files("MSG-IN", ".INX").empty());
    EXPECT_TRUE(Files("MSG-OUT", ".TXT").empty());
    EXPECT_TRUE(QueueListing(inbound ? gateway.internalQueues : gateway.internetQueues).empty());
    Destroy();
  }
}

TEST_F(ProcessingWorkerTest, StopRequestLeavesTheMessageInMsgIn) {
  struct Case {
    const char* label;
    bool inbound;
    const char* verbose;
    bool stopBefore;    // run flag cleared before processing instead of at the marker line
    const char* marker; // the log line that clears the run flag
    int longHeader;     // header fields added to the message (0: a short one)
    bool wantSummary;   // the summary's subject line is logged
  };

  const Case cases[] = {
      {"inbound: stop seen after the summary", true, "1", false, " Size: ", 0, true},
      {"outbound: stop seen at the end of the checks", false, "1", false, " Size: ", 0, true},
      // Without Verbose the summary has no stop test; the classification tests the run flag
      // after Bayes, so a stop requested before processing still keeps the message.
      {"inbound without Verbose: no summary, stop seen after Bayes", true, "0", true, " Size: ", 0,
       false},
      // A stop while a long header is read ends the parse within a few hundred fields.
      {"inbound: stop during a long header", true, "1", false, "Processing inbound", 20000, false},
      {"outbound: stop during a long header", false, "1", false, "Processing outbound", 20000,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StoppingSink stopping(c.marker);
    SetLogSink(&stopping);
    GatewayServer& gateway = Prepare({std::string("Verbose=") + c.verbose});
    std::string text;
    for (int field = 0; field < c.longHeader; ++field) {
      text += "X-Field-" + std::to_string(field) + ": value\r\n";
    }
    text += PlainText("MSG0000D");
    const SpoolMessage message =
        Received("MSG0000D", "s@ext.test", {c.inbound ? "a@corp.test" : "a@ext.test"}, 3, text);
    if (c.stopBefore) {
      SetRunning(false);
    }
    EXPECT_EQ(Process(gateway, message, c.inbound), 1);
    SetRunning(true);
    EXPECT_FALSE(Files("MSG-IN", ".INX").empty());
    EXPECT_TRUE(Files("MSG-OUT", ".ONX").empty());
    const std::vector<std::string> lines = stopping.Lines();
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find(" Subj: MSG0000D") != std::string::npos;
                          }),
              c.wantSummary);
    Destroy();
    SetLogSink(&sink_);
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

// While the disk is full a worker waits before it takes up its message: no attempt file marks
// the message meanwhile (a crash elsewhere during a wait of hours is none of its doing). Freed
// space lets it go on; a stop request ends it with the message left in "MSG-IN".
TEST_F(ProcessingWorkerTest, DiskFullSuspendsUntilSpaceOrStop) {
  struct Case {
    const char* label;
    bool inbound;
    bool stop; // a stop request while the disk is full, instead of freed space
    uint32_t wantResult;
    size_t wantResumeLines;
  };

  const Case cases[] = {
      {"inbound resumes when space is free", true, false, 1, 1},
      {"outbound resumes when space is free", false, false, 1, 1},
      {"inbound stopped while full: left in MSG-IN", true, true, 0, 0},
      {"outbound stopped while full: left in MSG-IN", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MarkLog();
    GatewayServer& gateway = Prepare({});
    const SpoolMessage message =
        Received("MSG0000H", "s@ext.test", {c.inbound ? "a@corp.test" : "a@ext.test"});
    gateway.ready.store(1);
    gateway.diskFull.store(1);
    gateway.counters[c.inbound ? kRunningInboundCounter : kRunningOutboundCounter] = 1;
    InboundWorker inbound(&gateway, message);
    OutboundWorker outbound(&gateway, message);
    ProcessingWorker& worker = c.inbound ? static_cast<ProcessingWorker&>(inbound) : outbound;
    uint32_t result = 99;
    std::thread processing([&] { result = worker.Run(); });
    ASSERT_TRUE(
        WaitFor([&] { return !LinesWith("Suspending thread because the disk is full").empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // still waiting
    EXPECT_EQ(Files("MSG-OUT", ".ONX").size(), 0U);
    EXPECT_EQ(Files("MSG-IN", ".TRY").size(), 0U) << "marked while it waits for space";
    if (c.stop) {
      worker.RequestStop();
    } else {
      gateway.diskFull.store(0);
    }
    processing.join();
    EXPECT_EQ(result, c.wantResult);
    EXPECT_EQ(LinesWith("Thread resumes because the disk is no longer full").size(),
              c.wantResumeLines);
    EXPECT_EQ(Files("MSG-IN", ".INX").size(), c.stop ? 1U : 0U);
    EXPECT_EQ(Files("MSG-IN", ".TRY").size(), 0U);
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

TEST_F(ProcessingWorkerTest, OneWorkerDrainsItsWaitingList) {
  GatewayServer& gateway = Prepare({});
  const SpoolMessage first = Received("MSG00001", "s@ext.test", {"a@corp.test"}, 3);
  const char* const waiting[][2] = {{"MSG00002", "4"}, {"MSG00003", "2"}, {"MSG00004", "3"}};
  for (const auto& [name, priority] : waiting) {
    gateway.inboundWaiting.Append(
        Received(name, "s@ext.test", {"a@corp.test"}, std::stoi(priority)));
  }
  gateway.ready.store(1);
  gateway.counters[kRunningInboundCounter] = 1; // as its starter counted it
  InboundWorker worker(&gateway, first);
  EXPECT_EQ(worker.Run(), 1U);
  EXPECT_EQ(gateway.counters[kRunningInboundCounter].load(), 0U);
  EXPECT_TRUE(gateway.inboundWaiting.IsEmpty());
  std::vector<std::string> order;
  for (const std::string& line : LinesWith("Processing inbound message from")) {
    order.push_back(line.substr(line.find('(')));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"(MSG00001-MSG00001)", "(MSG00002-MSG00002)",
                                             "(MSG00003-MSG00003)", "(MSG00004-MSG00004)"}));
  EXPECT_TRUE(Files("MSG-IN", ".INX").empty());
  EXPECT_EQ(Files("MSG-OUT", ".ONX").size(), 4U);
  // The thread CPU time of the four, and the part of it from the start of the hand-off on, go
  // into the stop lines: the whole processing per direction, the inbound time split in two.
  EXPECT_EQ(gateway.processedMessages[0].load(), 4U);
  const uint64_t total = gateway.processingCpuMicroseconds[0].load();
  const uint64_t handOff = gateway.handOffCpuMicroseconds[0].load();
  EXPECT_GT(handOff, 0U); // every message reached the hand-off
  EXPECT_LT(handOff, total);
  EXPECT_EQ(gateway.handOffCpuMicroseconds[1].load(), 0U);
  LogProcessingCpuTime(gateway);
  const std::string totalMs = std::to_string(total / 1000);
  EXPECT_EQ(LinesWith("Message checks: 4 inbound messages in " + totalMs +
                      " ms CPU time, 0 outbound messages in 0 ms CPU time")
                .size(),
            1U);
  EXPECT_EQ(
      LinesWith("Inbound message checks: 4 messages, " + std::to_string((total - handOff) / 1000) +
                " ms CPU time until the hand-off to delivery, " + std::to_string(handOff / 1000) +
                " ms CPU time in the hand-off and the removal of the received files")
          .size(),
      1U);
  EXPECT_TRUE(LinesWith("Outbound message checks").empty()) << "no outbound message checked";
  // The outbound worker marks the start of its hand-off as well: its time is split the same way.
  gateway.counters[kRunningOutboundCounter] = 1;
  OutboundWorker outbound(&gateway, Received("MSG00005", "a@corp.test", {"x@ext.test"}, 3));
  EXPECT_EQ(outbound.Run(), 1U);
  EXPECT_EQ(gateway.processedMessages[1].load(), 1U);
  const uint64_t outTotal = gateway.processingCpuMicroseconds[1].load();
  const uint64_t outHandOff = gateway.handOffCpuMicroseconds[1].load();
  EXPECT_GT(outHandOff, 0U);
  EXPECT_LT(outHandOff, outTotal);
  LogProcessingCpuTime(gateway);
  EXPECT_EQ(LinesWith("Outbound message checks: 1 messages, " +
                      std::to_string((outTotal - outHandOff) / 1000) +
                      " ms CPU time until the hand-off to delivery, " +
                      std::to_string(outHandOff / 1000) +
                      " ms CPU time in the hand-off and the removal of the received files")
                .size(),
            1U);
}

// A worker checks each message file before it processes it: one deleted since it was received
// ends with its control file removed (nothing else is left), one cut short goes aside with its
// control file; neither is processed nor reported, and the messages behind them are processed.
// The spool reload checks the same way before a message is queued again.
TEST_F(ProcessingWorkerTest, DamagedMessageFilesAreNeitherProcessedNorReloaded) {
  GatewayServer& gateway = Prepare({});
  const SpoolMessage first = Received("MSG00001", "s@ext.test", {"a@corp.test"});
  gateway.inboundWaiting.Append(Received("MSG00002", "s@ext.test", {"b@corp.test"}));
  gateway.inboundWaiting.Append(Received("MSG00003", "s@ext.test", {"c@corp.test"}));
  std::filesystem::remove(Path("MSG-IN/MSG00001.TXT"));
  Put("MSG-IN/MSG00002.TXT", "Subj");
  gateway.ready.store(1);
  gateway.counters[kRunningInboundCounter] = 1;
  InboundWorker worker(&gateway, first);
  EXPECT_EQ(worker.Run(), 1U);
  EXPECT_EQ(LinesWith("Processing inbound message from").size(), 1U);
  EXPECT_EQ(LinesWith(Path("MSG-IN/MSG00001.TXT") + " cannot be used, it is missing").size(), 1U);
  EXPECT_EQ(LinesWith(Path("MSG-IN/MSG00002.TXT") + " (4 bytes), it holds 4 bytes, but its " +
                      "control file recorded " + std::to_string(PlainText("MSG00002").size()) +
                      " bytes")
                .size(),
            1U);
  EXPECT_TRUE(Files("MSG-IN", ".INX").empty());
  EXPECT_EQ(Files("MSG-OUT", ".ONX").size(), 1U);
  EXPECT_TRUE(std::filesystem::exists(Path("MSG-ASIDE/MSG00002.INX")));
  EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 1U);

  // The queued one cut short before the next start: the reload moves it aside, queues nothing.
  const std::vector<std::string> queued = Files("MSG-OUT", ".TXT");
  ASSERT_EQ(queued.size(), 1U);
  Destroy();
  GatewayServer& again = Prepare({});
  Put("MSG-OUT/" + queued[0], "cut");
  again.ReloadOutboundSpool();
  EXPECT_EQ(again.internalQueues.CountMessages() + again.internetQueues.CountMessages(), 0U);
  EXPECT_EQ(LinesWith(Path("MSG-OUT/" + queued[0]) + " (3 bytes), it holds 3 bytes").size(), 1U);
  EXPECT_TRUE(Files("MSG-OUT", ".ONX").empty());
}

TEST_F(ProcessingWorkerTest, HandOffValues) {
  const StampSeconds now = StampSecondsNow();

  struct Case {
    const char* label;
    bool inbound;
    std::vector<std::string> ini;
    const char* sender;
    uint32_t senderFlags;
    std::vector<const char*> recipients;
    const char* fixture;
    int32_t envelopePriority;
    int32_t wantPriority;
    uint32_t wantLifetime;
    uint32_t wantFlags;
    uint32_t wantDelay; // nextTry - now, 0 when not set
    const char* wantRecipients;
    uint32_t wantSenderFlags;
  };

  const Case cases[] = {
      {"inbound defaults: seven days",
       true,
       {},
       "s@ext.test",
       0,
       {"a@corp.test"},
       "nofrom.eml",
       3,
       3,
       604800,
       0,
       0,
       "a@corp.test",
       0},
      {"inbound priority 5 of the message merged",
       true,
       {},
       "s@ext.test",
       0,
       {"a@corp.test"},
       "plain.eml",
       3,
       5,
       604800,
       0,
       0,
       "a@corp.test",
       0},
      {"inbound priority 5 cleared for a listed recipient",
       true,
       {"InboundClearPriorityToAddress=a@corp.test"},
       "s@ext.test",
       0,
       {"a@corp.test"},
       "plain.eml",
       3,
       3,
       604800,
       0,
       0,
       "a@corp.test",
       0},
      {"inbound auto BCC once, RET=FULL removed",
       true,
       {"InboundAutoBCC=A@corp.test", "InboundAutoBCC=copy@corp.test", "InboundRemoveDSNFull=1"},
       "s@ext.test",
       EnvelopeRecipient::RetFull,
       {"a@corp.test"},
       "nofrom.eml",
       2,
       2,
       604800,
       0,
       0,
       "a@corp.test copy@corp.test",
       0},
      {"outbound defaults: five days, merged priority",
       false,
       {},
       "s@corp.test",
       0,
       {"a@ext.test"},
       "nofrom.eml",
       2,
       2,
       432000,
       0,
       0,
       "a@ext.test",
       0},
      {"outbound null sender: report flag, priority 5, the shorter lifetime",
       false,
       {},
       "",
       0,
       {"a@ext.test"},
       "nofrom.eml",
       1,
       5,
       14400,
       SpoolMessage::StatusNotification,
       0,
       "a@ext.test",
       0},
      {"outbound delay of priority 3",
       false,
       {"OutboundSMTPDelayNormal=600"},
       "s@corp.test",
       0,
       {"a@ext.test"},
       "nofrom.eml",
       3,
       3,
       432000,
       0,
       600,
       "a@ext.test",
       0},
      {"outbound auto BCC, RET=FULL kept",
       false,
       {"OutboundAutoBCC=audit@ext.test"},
       "s@corp.test",
       EnvelopeRecipient::RetFull,
       {"a@ext.test"},
       "nofrom.eml",
       3,
       3,
       432000,
       0,
       0,
       "a@ext.test audit@ext.test",
       EnvelopeRecipient::RetFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    SpoolMessage message =
        Received("MSG0000E", c.sender, c.recipients, c.envelopePriority, Fixture(c.fixture));
    message.sender.dsnFlags = c.senderFlags;
    message.flags = SpoolMessage::ReceivedOverTls;
    EXPECT_EQ(Process(gateway, message, c.inbound), 1);
    SpoolMessage queued;
    ASSERT_TRUE(FirstQueued(c.inbound ? gateway.internalQueues : gateway.internetQueues, queued));
    EXPECT_EQ(queued.priority, c.wantPriority);
    EXPECT_EQ(queued.queueTime, now);
    EXPECT_EQ(queued.expiry - queued.queueTime, c.wantLifetime);
    // The TLS mark of the received message is carried only by the outbound hand-off.
    const uint32_t tls = c.inbound ? 0 : SpoolMessage::ReceivedOverTls;
    EXPECT_EQ(queued.flags & ~SpoolMessage::QueueBySender, c.wantFlags | tls);
    EXPECT_EQ(queued.nextTry == 0 ? 0 : queued.nextTry - now, c.wantDelay);
    EXPECT_EQ(RecipientText(queued.recipients), c.wantRecipients);
    EXPECT_EQ(queued.sender.dsnFlags, c.wantSenderFlags);
    EXPECT_STREQ(queued.messageId.CStr(), "MSG0000E");
    EXPECT_STREQ(queued.peer.name.CStr(), "mx.ext.test");
    // Handed on in one step: the output keeps the received message's name and names its source.
    EXPECT_STREQ(FileNameOfPath(queued.messagePath).CStr(), "MSG0000E.TXT");
    EXPECT_EQ(Files("MSG-OUT", ".ONX").size(), 1U);
    Destroy();
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

TEST_F(ProcessingWorkerTest, OutboundHistoryCopy) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    bool wantCopy;
  };

  const Case cases[] = {
      {"kept", {"KeepMessageFile=1"}, "s@corp.test", true},
      {"sender matches the list",
       {"KeepMessageFile=1", "KeepMessageFileOutboundFromAddress=*@corp.test"},
       "s@corp.test",
       true},
      {"sender does not match",
       {"KeepMessageFile=1", "KeepMessageFileOutboundFromAddress=*@corp.test"},
       "s@other.test",
       false},
      {"already kept by a gateway in front",
       {"KeepMessageFile=1", "PreProcHdr=X-PreProc", "OutboundHonorPreProcHdr=2"},
       "s@corp.test",
       false},
      {"history copies off", {"KeepMessageFile=0"}, "s@corp.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MarkLog();
    std::vector<std::string> ini = c.ini;
    ini.push_back("HistPath=" + Path("hist"));
    GatewayServer& gateway = Prepare(ini);
    const SpoolMessage message =
        Received("MSG0000F", c.sender, {"a@ext.test"}, 3, Fixture("plain.eml"));
    EXPECT_EQ(Process(gateway, message, false), 1);
    CalendarDate today;
    today.SetToday();
    const std::filesystem::path copy =
        std::filesystem::path(HistoryFolderPath(SPath("hist/"), "HIST-OUT", today).CStr()) /
        "MSG0000F.TXT";
    EXPECT_EQ(std::filesystem::exists(copy), c.wantCopy) << copy;
    EXPECT_EQ(LinesWith(" Hist: ").size(), c.wantCopy ? 1U : 0U);
    Destroy();
    std::filesystem::remove_all(Path("hist"));
  }
}

TEST_F(ProcessingWorkerTest, OutboundSpoolReload) {
  GatewayServer& gateway = Prepare({});
  const StampSeconds now = StampSecondsNow();
  for (int i = 1; i <= 250; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "MSG%05d", i);
    Put(std::string("MSG-OUT/") + name + ".TXT", PlainText(name));
    SpoolMessage message;
    message.messagePath = SPath(std::string("MSG-OUT/") + name + ".TXT");
    message.sender = EnvelopeRecipient(SharedString("s@corp.test"));
    message.recipients.Append(
        EnvelopeRecipient(SharedString(i % 2 == 0 ? "a@ext.test" : "b@corp.test")));
    if (i == 1) {
      message.queueTime = 0; // never queued: counts from now
    } else {
      message.queueTime = now - 3 * 86400;
      message.messageId = name;
    }
    if (i == 2) {
      message.flags = SpoolMessage::StatusNotification;
    }
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));
  }
  gateway.ReloadInboundSpool(); // empty "MSG-IN": no line
  EXPECT_TRUE(LinesWith("MSG-IN").empty());
  gateway.ReloadOutboundSpool();
  std::vector<std::string> progress;
  for (const std::string& line : LinesWith("Reading messages from MSG-OUT: ")) {
    progress.push_back(line.substr(line.find(": ") + 2));
  }
  std::vector<std::string> wantProgress;
  for (int i = 10; i <= 250; i += 10) {
    wantProgress.push_back(std::to_string(i) + " / 250");
  }
  EXPECT_EQ(progress, wantProgress);
  // The queued copies of the messages, by control file name.
  std::map<std::string, SpoolMessage> queued;
  for (QueueManager* queues : {&gateway.internalQueues, &gateway.internetQueues}) {
    DeliveryQueue queue;
    for (int32_t key = 0; queues->GetNextQueue(key, queue); key = queue.key) {
      queue.ForEachMessage([&](SpoolMessage& message) {
        queued[std::filesystem::path(message.controlPath.CStr()).filename().string()] = message;
        return true;
      });
    }
  }
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    char name[16];
    std::snprintf(name, sizeof name, "MSG%05d.ONX", i);
    const uint32_t wantLifetime = i == 1 ? 604800 : i == 2 ? 14400 : 604800;
    const StampSeconds wantQueued = i == 1 ? now : now - 3 * 86400;
    ASSERT_EQ(queued.count(name), 1U);
    EXPECT_EQ(queued[name].queueTime, wantQueued);
    EXPECT_EQ(queued[name].expiry, wantQueued + wantLifetime);
    EXPECT_FALSE(queued[name].messageId.IsBlank());
    // On disk: the message that lacked its queue time and id has them written; the others are
    // only read (their expiry is worked out again at every start), so their files stay as they
    // were.
    SpoolMessage read;
    read.controlPath = SPath(std::string("MSG-OUT/") + name);
    ASSERT_TRUE(read.ReadControlFile(kSpoolDirectionOutgoing));
    EXPECT_EQ(read.queueTime, wantQueued);
    EXPECT_EQ(read.expiry, i == 1 ? wantQueued + wantLifetime : 0U);
    EXPECT_FALSE(read.messageId.IsBlank());
  }
  EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 250U);
}

// A control file that cannot be read, or names no recipient, would fail again at every start: the
// reload logs it and moves the message aside for the postmaster, with a line naming the reason;
// the next start finds nothing.
TEST_F(ProcessingWorkerTest, UnreadableControlFileIsMovedAside) {
  struct Case {
    const char* label;
    const char* controlText; // empty: a control file without recipients
  };

  const Case cases[] = {{"too short", "short"}, {"no recipients", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MarkLog();
    GatewayServer& gateway = Prepare({"Verbose=0"});
    if (c.controlText[0] != '\0') {
      Put("MSG-IN/MSG0000G.TXT", PlainText("G"));
      Put("MSG-IN/MSG0000G.INX", c.controlText);
    } else {
      SpoolMessage message = Received("MSG0000G", "s@ext.test", {});
      static_cast<void>(message);
    }
    gateway.ReloadInboundSpool();
    // Logged whatever Verbose says: the progress line and the error line.
    EXPECT_EQ(LinesWith("Reading messages from MSG-IN: 1 / 1").size(), 1U);
    EXPECT_EQ(LinesWith("Error: Unable to read message: " + Path("MSG-IN/MSG0000G.INX")).size(),
              1U);
    EXPECT_EQ(LinesWith("Moved aside to " + Path("MSG-ASIDE/") + ": " + Path("MSG-IN/MSG0000G.TXT"))
                  .size(),
              1U);
    EXPECT_EQ(LinesWith("its control file cannot be read or names no recipient").size(), 1U);
    EXPECT_TRUE(std::filesystem::is_empty(Path("MSG-IN")));
    EXPECT_TRUE(std::filesystem::exists(Path("MSG-ASIDE/MSG0000G.INX")));
    EXPECT_EQ(ReadFile("MSG-ASIDE/MSG0000G.TXT"),
              PlainText(c.controlText[0] != '\0' ? "G" : "MSG0000G"));
    EXPECT_TRUE(gateway.inboundWaiting.IsEmpty() && gateway.outboundWaiting.IsEmpty());
    MarkLog();
    gateway.ReloadInboundSpool();
    EXPECT_TRUE(LogLines().empty());
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-ASIDE"));
  }
}

} // namespace
} // namespace brask
