// The end of the inbound checks on a gateway: who may switch the virus scan off through the
// pre-processing field, the automatic copy of a message whose HTML was removed, the " Excl: "
// line, Bayes learning into the gateway's tables, and the per-user actions of the decision.
#include "classifiers/bayes_word_table.h"
#include "pipeline/inbound_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processing_fixture.h"

namespace brask {
namespace {

// Checks the last steps of the inbound pipeline one at a time. The tests fill an
// InboundMessageState by hand where the classification would have left its results, bind it with
// gateway, worker and entry into an InboundCheckContext, and call GateInboundVirusScan,
// CloseInboundChecks or DecideInboundOutcome directly. Results come back through the same state
// object, the log, the spool folders or the gateway's Bayes tables. The table-driven tests build a
// new gateway per case with Prepare and end the case with Destroy, because the settings differ
// from case to case.
class InboundChecksTest : public ProcessingTest {
protected:
  // A message state as the classification leaves it for the entry.
  static void Classify(InboundMessageState& state, const SpoolMessage& entry) {
    state.verbose = true;
    state.senderEmpty = entry.sender.address.IsBlank();
    state.gate.nullSender = state.senderEmpty;
  }

  // Only the peer and the flags replace what Received made, so the cases differ in who delivered
  // the message and not in its sender, recipient or id.
  SpoolMessage FromPeer(const char* address, const char* name, uint32_t flags = 0) {
    SpoolMessage message = Received("MSG00010", "alice@ext.test", {"bob@corp.test"});
    message.peer.name = name;
    message.peer.SetAddress(Address(address));
    message.flags = flags;
    return message;
  }
};

TEST_F(InboundChecksTest, PreProcessingFieldSwitchesTheScanOffOnlyForTrustedPeers) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* address;
    const char* name;
    uint32_t flags;
    // The bit with value 1 asks for the scan to be skipped; 2 has it clear.
    int32_t preProcessing;
    bool wantScan;
  };

  const Case cases[] = {
      {"an outside peer's field is not believed", {}, "127.0.1.2", "relay.test", 0, 1, true},
      {"a peer in InboundHonorPreProcHdrIP",
       {"InboundHonorPreProcHdrIP=127.0.1.0/24"},
       "127.0.1.2",
       "relay.test",
       0,
       1,
       false},
      {"the internal mail server",
       {"ExchHost=exch.corp.test"},
       "192.0.2.5",
       "exch.corp.test",
       0,
       1,
       false},
      {"an authenticated session",
       {},
       "198.51.100.4",
       "client.test",
       SpoolMessage::SenderAuthenticated,
       1,
       false},
      {"a trusted peer without the scan bit",
       {"InboundHonorPreProcHdrIP=127.0.1.0/24"},
       "127.0.1.2",
       "relay.test",
       0,
       2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    // Added to every case, so that an expected false comes from the field and not from a scan that
    // was never switched on.
    ini.emplace_back("ScanInboundMessages=1");
    GatewayServer& gateway = Prepare(ini);
    const SpoolMessage entry = FromPeer(c.address, c.name, c.flags);
    InboundWorker worker(&gateway, entry);
    InboundMessageState state;
    Classify(state, entry);
    state.preProcessing = c.preProcessing;
    InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
    GateInboundVirusScan(context);
    EXPECT_EQ(state.decision.virusScan, c.wantScan);
    // Switching the scan off this way is not an exclusion and must leave no tag for the log line.
    EXPECT_TRUE(state.exclusionTags.IsEmpty());
    Destroy();
  }
}

TEST_F(InboundChecksTest, CopyOfAMessageWhoseHtmlWasRemoved) {
  struct Case {
    const char* label;
    bool htmlRemoved;
    bool learningSample; // the classification's learn-as-spam flag
    int32_t raised;      // a reason raised by a check, 0 for none
    bool wantCopy;
  };

  // The copy needs all three conditions at once: HTML removed, no learn-as-spam flag and no raised
  // reason. Each later case breaks exactly one of them.
  const Case cases[] = {
      {"HTML removed, wanted mail", true, false, 0, true},
      {"no HTML removed", false, false, 0, false},
      {"a learning sample gets no copy", true, true, 0, false},
      {"a message with a reason gets no copy", true, false, kReasonSubject, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway =
        Prepare({"InboundAutoBCCHTML=copy@corp.test",
                 "InboundAutoBCCHTML= ", "InboundAutoBCCHTML=not an address",
                 "InboundAutoBCCHTML=COPY@corp.test", "InboundAutoBCCHTML=audit@corp.test"});
    const SpoolMessage entry = Received("MSG00020", "alice@ext.test", {"bob@corp.test"}, 2);
    InboundWorker worker(&gateway, entry);
    InboundMessageState state;
    Classify(state, entry);
    state.htmlRemoved = c.htmlRemoved;
    state.decision.spam = c.learningSample;
    state.priority = 2;
    // 0 means none here, but it is also a valid index into reasons, so it must not reach the
    // assignment.
    if (c.raised != 0) {
      state.reasons[static_cast<size_t>(c.raised)] = 1;
    }
    InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
    // Taken before the call, as a lower bound for the queue time that needs no exact clock value.
    const StampSeconds before = StampSecondsNow();
    CloseInboundChecks(context);
    const std::vector<std::string> copies = Files("MSG-OUT", ".TXT");
    // An ASSERT, because copies[0] is read below and must exist.
    ASSERT_EQ(copies.size(), c.wantCopy ? 1U : 0U);
    if (c.wantCopy) {
      EXPECT_EQ(ReadFile("MSG-OUT/" + copies[0]), ReadFile("MSG-IN/MSG00020.TXT"));
      // Written for the message's hand-off, which queues it with the message.
      EXPECT_TRUE(QueueListing(gateway.internalQueues).empty());
      ASSERT_EQ(state.generated.List()->Count(), 1U);
      // At counts from 1, so the only entry is At(1).
      const SpoolMessage& queued = *state.generated.List()->At(1);
      EXPECT_EQ(RecipientText(queued.recipients), "copy@corp.test audit@corp.test");
      EXPECT_EQ(queued.priority, 2);
      EXPECT_TRUE(queued.sender.address.IsEmpty());
      EXPECT_EQ(std::string(queued.messageId.CStr()), "MSG00020");
      EXPECT_EQ(std::string(queued.peer.name.CStr()), "mx.ext.test");
      // 7 * 24 * 3600 = 604800 seconds, so the copy expires seven days after it was queued.
      EXPECT_EQ(queued.expiry - queued.queueTime, 604800U);
      EXPECT_GE(queued.queueTime, before);
    }
    // The received message itself stays where it is.
    EXPECT_EQ(Files("MSG-IN", ".TXT").size(), 1U);
    Destroy();
    // Without this the copy of the first case would still lie in MSG-OUT, and the second case
    // would count one file where it expects none.
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

TEST_F(InboundChecksTest, ExclusionLineAndSpamState) {
  GatewayServer& gateway = Prepare({});
  const SpoolMessage entry = Received("MSG00030", "alice@ext.test", {"bob@corp.test"});
  InboundWorker worker(&gateway, entry);
  InboundMessageState state;
  Classify(state, entry);
  state.exclusionTags = "white-list text ";
  // The spam state is left unset here; the raised reason alone has to make CloseInboundChecks set
  // it.
  state.reasons[kReasonBcc] = 1;
  InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
  MarkLog();
  CloseInboundChecks(context);
  // The thread prefix ends in a space and the text starts with one, hence the two spaces; the
  // trailing space of the tags is kept.
  EXPECT_EQ(LinesWith(" Excl: "), std::vector<std::string>{"0000:  Excl: white-list text "});
  EXPECT_TRUE(state.decision.spam);

  // A blank tags text logs nothing, and without a reason the spam state stays as it was.
  InboundMessageState plain;
  Classify(plain, entry);
  // One space is not an empty string, so this shows that blank text is tested for and not just
  // length zero.
  plain.exclusionTags = " ";
  InboundCheckContext plainContext{gateway, GatewayServer::Config(), worker, entry, plain};
  MarkLog();
  CloseInboundChecks(plainContext);
  EXPECT_TRUE(LinesWith(" Excl: ").empty());
  EXPECT_FALSE(plain.decision.spam);
}

TEST_F(InboundChecksTest, BayesLearningIntoTheGatewayTables) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int32_t raised;
    bool learningSample;
    bool wantBad;
  };

  // A raised reason does not by itself teach the bad table: an attachment reason learns as good,
  // and Bayes does too unless its setting is on, so that the filter does not confirm its own
  // verdicts by default. The learn-as-spam flag without a reason learns as bad.
  const Case cases[] = {
      {"blocked attachment: good", {}, kReasonAttachment, false, false},
      {"Bayes alone: good by default", {}, kReasonBayes, false, false},
      {"Bayes alone with InboundBayesLearnIntoBadList: bad",
       {"InboundBayesLearnIntoBadList=1"},
       kReasonBayes,
       false,
       true},
      {"a learning sample: bad", {}, 0, true, true},
      {"nothing found: good", {}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    const SpoolMessage entry = Received("MSG00040", "alice@ext.test", {"bob@corp.test"});
    InboundWorker worker(&gateway, entry);
    InboundMessageState state;
    Classify(state, entry);
    if (c.raised != 0) {
      state.reasons[static_cast<size_t>(c.raised)] = 1;
    }
    state.decision.spam = c.learningSample;
    // The word table is what CloseInboundChecks learns from; 6 is the length of casino.
    state.bayesWords = std::make_unique<BayesWordTable>();
    state.bayesWords->AddWord(u"casino", 6, StampSecondsNow());
    uint32_t goodBefore = 0;
    uint32_t badBefore = 0;
    uint32_t words = 0;
    // The word counts are not compared, so both go into the same variable. The message counts are
    // kept and compared as differences, which makes the starting content of the tables irrelevant.
    gateway.bayesTables.GetStatistics(goodBefore, words, badBefore, words);
    InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
    CloseInboundChecks(context);
    uint32_t good = 0;
    uint32_t bad = 0;
    gateway.bayesTables.GetStatistics(good, words, bad, words);
    // One message adds 1 to exactly one table, and the other must not move.
    EXPECT_EQ(bad - badBefore, c.wantBad ? 1U : 0U);
    EXPECT_EQ(good - goodBefore, c.wantBad ? 0U : 1U);
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
  }
}

TEST_F(InboundChecksTest, DecisionWithPerUserActions) {
  // The lines read address, reason key, action. s* gives bob 4 for the keys starting with s, and x
  // is no number, so Bayes stays at 0. carol is not a recipient, so her line for all keys must not
  // turn bob's 4 back into 0.
  GatewayServer& gateway =
      Prepare({"InboundUserAction=bob@corp.test:s*:4", "InboundUserAction=bob@corp.test:bayes:x",
               "InboundUserAction=carol@corp.test:*:0"});
  const SpoolMessage entry = Received("MSG00050", "alice@ext.test", {"bob@corp.test"});
  InboundWorker worker(&gateway, entry);
  InboundMessageState state;
  Classify(state, entry);
  state.reasons[kReasonBayes] = 1;
  state.reasons[kReasonSpf] = 1;
  // Set by hand because CloseInboundChecks does not run here; the second half shows that nothing
  // is decided without it.
  state.decision.spam = true;
  InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
  DecideInboundOutcome(context);
  EXPECT_EQ(state.decision.actions[kReasonBayes], 0);
  EXPECT_EQ(state.decision.actions[kReasonSpf], 4);
  // The subject reason was not raised, yet it has its action: the codes are filled in for more
  // than the raised reasons.
  EXPECT_EQ(state.decision.actions[kReasonSubject], 4);
  EXPECT_EQ(state.decision.actions[kReasonText], 0); // its own key
  // Two reasons are raised, and Bayes with action 0 decides, not SPF with action 4.
  EXPECT_EQ(state.decision.decidingReason, kReasonBayes);
  EXPECT_EQ(state.decision.outcome, InboundOutcome::kReason);
  EXPECT_TRUE(state.decision.skipVirusScan);

  // Without the spam state no action code is read and nothing decides.
  InboundMessageState quiet;
  Classify(quiet, entry);
  InboundCheckContext quietContext{gateway, GatewayServer::Config(), worker, entry, quiet};
  DecideInboundOutcome(quietContext);
  // Compares the whole array with its initial filling, so a single code read by mistake would
  // show.
  EXPECT_EQ(quiet.decision.actions, InboundDecision::FilledActions());
  EXPECT_EQ(quiet.decision.decidingReason, kReasonNone);
  EXPECT_EQ(quiet.decision.outcome, InboundOutcome::kNoReason);
}

} // namespace
} // namespace brask
