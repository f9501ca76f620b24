// The classification of inbound messages on a gateway whose inbound domain is corp.test, with a
// dnsmasq on loopback serving the block list bl.test, the white-list zone ex.test and the SPF
// record of ext.test (only 198.51.100.21 may send for it): the global exclusion chain, the
// block-list checks with their tags, the Bayes gates, the white list, the history copies and
// the log lines of the transmitting host, the protocol and the header dump.
#include "classifiers/bayes_word_table.h"
#include "classifiers/gateway_bayes.h"
#include "foundation/charset.h"
#include "foundation/process_state.h"
#include "gateway/auto_white_list.h"
#include "mailformat/spool_folders.h"
#include "pipeline/inbound_classification.h"
#include "pipeline/message_tests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reputation_fixture.h"
#include "tests/foundation/capture_sink.h"
#include "tests/gateway/inbound_check_helpers.h"

namespace brask {
namespace {

// Runs the classification of inbound messages against a live DNS server and compares tags,
// reasons, scores, copies and log lines with tables of cases. Start makes the gateway from a
// case's settings, Build then fills the members entry_, worker_ and state_ from a MessageSetup,
// and Context binds them for the call; this order is required, because Context dereferences what
// Build creates. Some tests run ClassifyInboundMessage as a whole, others a single step such as
// the exclusion chain or the history copies. The last test goes through
// InboundWorker::ProcessInboundMessage with a message read from the spool.
WideString Wide(const char* text) {
  return Utf8ToWide(TextSlice::FromCString(text));
}

// What a case changes on the message before the classification.
struct MessageSetup {
  uint32_t flags = 0;              // entry flags
  const char* peer = "192.0.2.50"; // the peer's address (not listed anywhere)
  // The envelope sender; from below is the address in the message header. Cases set them apart to
  // show which of the two a list matched.
  const char* sender = "alice@ext.test";
  const char* from = "alice@ext.test";
  const char* subject = "Hello";
  std::vector<const char*> fields{}; // extra header fields
  std::vector<const char*> received{};
  const char* joinedHtmlText = "";
  // Replaces the subject by one that IsStatusReport recognises, so a subject set in the same case
  // is lost.
  bool statusReport = false;
  // 0 stands for a signature that verified, so the default has to be another value or a signature
  // field alone would exclude the message.
  int32_t dkimStatus = 101;
  uint32_t messageFlags = 0; // as the parser sets them ("Precedence: bulk": kMessageBulk)
};

class InboundClassificationTest : public ReputationTest {
protected:
  void SetUp() override {
    ReputationTest::SetUp();
    std::vector<std::string> records = ReputationRecords();
    records.emplace_back("--txt-record=ext.test,v=spf1 ip4:198.51.100.21 -all");
    // A fatal failure inside StartServer returns from that function only; the macro ends SetUp as
    // well, so no test goes on without its DNS server.
    ASSERT_NO_FATAL_FAILURE(StartServer(records));
  }

  void TearDown() override {
    // The worker was made with the gateway's address, so it goes before the base class tears down.
    worker_.reset();
    ReputationTest::TearDown();
  }

  // Takes the settings by value, since the lines common to all cases are appended to them.
  // Returning a reference rules out ASSERT macros, which need a void function, hence the EXPECT on
  // the spool folders.
  GatewayServer& Start(std::vector<std::string> ini) {
    ini.emplace_back("ExchInboundDomain=corp.test");
    ini.emplace_back("SLS=bl.test");
    ini.emplace_back("ExclSLSIP=ex.test");
    worker_.reset();
    GatewayServer& gateway = Prepare(ini);
    EXPECT_TRUE(CreateSpoolFolders());
    return gateway;
  }

  // The entry and state of a message as the frame hands them to the classification.
  void Build(GatewayServer& gateway, const MessageSetup& setup) {
    // The file only has to exist for the steps that copy it. Subject and From are set in the state
    // further down, so changing this text does not change what the classification sees as the
    // subject.
    Put("MSG-IN/MSG00001.TXT", "Subject: x\r\n\r\nbody\r\n");
    // Starts from an empty entry, so flags and recipients of the case before can't leak into this
    // one.
    entry_ = SpoolMessage();
    entry_.messagePath = SPath("MSG-IN/MSG00001.TXT");
    entry_.peer = Host("mx.outside.example", setup.peer);
    entry_.sender = EnvelopeRecipient(SharedString(setup.sender));
    entry_.recipients.Append(EnvelopeRecipient(SharedString("bob@corp.test")));
    entry_.flags = setup.flags;
    entry_.heloName = "mx.outside.example";
    // The worker is given entry_, so all entry fields are set before this line.
    worker_ = std::make_unique<InboundWorker>(&gateway, entry_);
    // A new state for each Build. Whatever a test sets in the state itself, such as the Bayes
    // switches, must therefore come after Build.
    state_ = std::make_unique<InboundMessageState>();
    InboundMessageState& state = *state_;
    state.verbose = true;
    state.message.subject = Wide(setup.subject);
    state.message.from.Append(MailAddress(SharedString(setup.from)));
    state.fromAddress = setup.from;
    state.senderIsFrom = TextSlice(state.fromAddress).EqualsNoCaseExact(entry_.sender.address);
    for (const char* line : setup.fields) {
      AddField(state.message, line);
    }
    if (setup.statusReport) {
      // Overwrites the subject set above, so it has to stay after that assignment.
      state.message.subject = Wide("Status report: delivered");
    }
    for (const char* address : setup.received) {
      // All header hosts get the name relay.example, which tells them apart from the peer
      // mx.outside.example in reason texts and log lines.
      state.message.receivedHosts.Append(Host("relay.example", address));
    }
    state.joinedHtmlText = Wide(setup.joinedHtmlText);
    state.dkimStatus = setup.dkimStatus;
    state.message.flags = setup.messageFlags;
  }

  // Refers to the members and does not own them; the tests read the results from state_
  // afterwards. Make a new one after each Build, which replaces the state and the worker.
  InboundCheckContext Context(GatewayServer& gateway) {
    return InboundCheckContext{gateway, GatewayServer::Config(), *worker_, entry_, *state_};
  }

  // The classification up to the exclusion chain: the gate flags and the hosts.
  GlobalExclusion Exclusion(GatewayServer& gateway) {
    InboundCheckContext context = Context(gateway);
    // The chain reads this flag: a status report gets no SPF or DKIM exclusion, so it must be set
    // before FindGlobalExclusion. The hosts have to be found first too, as several links of the
    // chain compare them.
    state_->gate.statusReport = IsStatusReport(state_->message);
    FindInboundHosts(context);
    return FindGlobalExclusion(context);
  }

  // From now on LinesWith sees only the lines logged after this call.
  void MarkLog() { logMark_ = sink_.Lines().size(); }

  // The lines logged since the last MarkLog that hold text.
  std::vector<std::string> LinesWith(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : LinesSince(logMark_)) {
      if (line.find(text) != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }

  // Starts at 0, so without a MarkLog call LinesWith searches everything the sink holds.
  size_t logMark_ = 0;
  SpoolMessage entry_;
  std::unique_ptr<InboundWorker> worker_;
  std::unique_ptr<InboundMessageState> state_;
};

TEST_F(InboundClassificationTest, GlobalExclusionChainFirstMatchWins) {
  using G = GlobalExclusion;
  const uint32_t auth = SpoolMessage::SenderAuthenticated;
  const uint32_t tls = SpoolMessage::ReceivedOverTls;
  // Nothing is verified cryptographically in this test; dkimStatus gives the result, and the field
  // only supplies the signing domain in d=.
  const char* aligned = "DKIM-Signature: v=1; a=rsa-sha256; d=ext.test; s=s1; bh=x; b=y";
  // Upper case on purpose: EXT.test has to match as the parent of mail.ext.test whatever its case.
  const char* parent = "DKIM-Signature: v=1; a=rsa-sha256; d=EXT.test; s=s1; bh=x; b=y";
  const char* foreign = "DKIM-Signature: v=1; a=rsa-sha256; d=spam.test; s=s1; bh=x; b=y";
  // The text ext.test ends in t.test, but the cut falls inside a label. A plain suffix comparison
  // would wrongly accept this domain.
  const char* suffixOnly = "DKIM-Signature: v=1; d=t.test; s=s1; bh=x; b=y";

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    MessageSetup setup;
    G want;
    // True only when an address list gave the match. With the peer network and the sender both
    // listed, the network is found first and this stays false.
    bool addressExcluded;
  };

  const Case cases[] = {
      {"nothing applies", {}, {}, G::kNone, false},
      {"authenticated, sender listed too: auth alone",
       {"InboundExclBlockFromAddress=ext.test"},
       {.flags = auth},
       G::kAuthenticated,
       false},
      {"authenticated with InboundExclAuth off",
       {"InboundExclAuth=0"},
       {.flags = auth},
       G::kNone,
       false},
      {"TLS with InboundExclTLS", {"InboundExclTLS=1"}, {.flags = tls}, G::kTls, false},
      {"TLS without InboundExclTLS goes on to tls-req",
       {"InboundExclTLSRequired=1", "InboundSMTPTLSRequired=ext.test"},
       {.flags = tls},
       G::kTlsRequired,
       false},
      {"TLS not required goes on to the mailing list",
       {"InboundExclTLSRequired=1", "InboundExclMailList=1"},
       {.flags = tls,
        .fields = {"Precedence: bulk", "Archived-At: <https://l.test/1>"},
        .messageFlags = kMessageBulk},
       G::kMailingList,
       false},
      {"peer network", {"InboundExclIP=192.0.2.0/24"}, {}, G::kIpOrHost, false},
      {"peer network and sender: the IP list names it",
       {"InboundExclIP=192.0.2.0/24", "InboundExclBlockFromAddress=ext.test"},
       {},
       G::kIpOrHost,
       false},
      {"From address on the sender list",
       {"InboundExclBlockFromAddress=friend.test"},
       {.from = "carol@friend.test"},
       G::kAddress,
       true},
      {"recipient list", {"InboundExclBlockToAddress=bob@corp.test"}, {}, G::kAddress, true},
      {"subject", {"InboundExclSubject=hello"}, {}, G::kSubject, false},
      {"text of the HTML part",
       {"InboundExclText=newsletter"},
       {.joinedHtmlText = "our newsletter"},
       G::kText,
       false},
      {"peer on the DNS white list",
       {"InboundExclSLS=1"},
       {.peer = "198.51.100.6"},
       G::kDnsWhiteList,
       false},
      {"header host on the white list only with the all-hosts flag",
       {"InboundExclSLS=1"},
       {.received = {"198.51.100.7"}},
       G::kNone,
       false},
      {"header host on the white list with InboundExclSLSIPHeader",
       {"InboundExclSLS=1", "InboundExclSLSIPHeader=1"},
       {.received = {"198.51.100.7"}},
       G::kDnsWhiteList,
       false},
      {"SPF pass", {"InboundExclSPF=1"}, {.peer = "198.51.100.21"}, G::kSpf, false},
      {"SPF fail", {"InboundExclSPF=1"}, {.peer = "198.51.100.22"}, G::kNone, false},
      {"SPF pass of a status report",
       {"InboundExclSPF=1"},
       {.peer = "198.51.100.21", .statusReport = true},
       G::kNone,
       false},
      {"valid signature of the sender's domain",
       {"InboundExclDKIM=1"},
       {.fields = {aligned}, .dkimStatus = 0},
       G::kDkim,
       false},
      {"valid signature of a parent domain",
       {"InboundExclDKIM=1"},
       {.sender = "alice@mail.ext.test", .fields = {parent}, .dkimStatus = 0},
       G::kDkim,
       false},
      {"valid signature of another domain",
       {"InboundExclDKIM=1"},
       {.fields = {foreign}, .dkimStatus = 0},
       G::kNone,
       false},
      {"a signing domain that is only a text suffix",
       {"InboundExclDKIM=1"},
       {.fields = {suffixOnly}, .dkimStatus = 0},
       G::kNone,
       false},
      {"signature that did not verify",
       {"InboundExclDKIM=1"},
       {.fields = {aligned}, .dkimStatus = 11},
       G::kNone,
       false},
      {"valid signature on a status report",
       {"InboundExclDKIM=1"},
       {.fields = {aligned}, .statusReport = true, .dkimStatus = 0},
       G::kNone,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    Build(gateway, c.setup);
    EXPECT_EQ(Exclusion(gateway), c.want);
    // Read after Exclusion has run, since the chain sets it.
    EXPECT_EQ(state_->addressExcluded, c.addressExcluded);
    Destroy();
  }
}

TEST_F(InboundClassificationTest, SpfExclusionKeepsItsTexts) {
  GatewayServer& gateway = Start({"InboundExclSPF=1"});
  Build(gateway, {.peer = "198.51.100.21"});
  // An ASSERT, because the values below mean something only once the chain has evaluated SPF and
  // passed it.
  ASSERT_EQ(Exclusion(gateway), GlobalExclusion::kSpf);
  // 3 is the result code of a pass, as the record allows this peer.
  EXPECT_EQ(state_->spfResult, 3);
  // The identity is the full envelope address, not just the domain whose record was looked up.
  EXPECT_STREQ(state_->spfIdentity.CStr(), "alice@ext.test");
  EXPECT_FALSE(state_->spfAddressText.IsEmpty());
}

TEST_F(InboundClassificationTest, BlockListChecksAndTheirTags) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    MessageSetup setup;
    bool wantReason;
    // Host name and address in brackets, so the text shows which host was listed:
    // mx.outside.example is the peer, relay.example a header host.
    const char* wantText;
    // Each tag ends in a space and they are simply joined, so two tags give "sls sls-hdr ".
    const char* wantTags;
  };

  const Case cases[] = {
      {"listed transmitting host",
       {},
       {.peer = "192.0.2.1"},
       true,
       "mx.outside.example [192.0.2.1]",
       ""},
      {"not listed", {}, {}, false, "", ""},
      {"the session passed the client already",
       {},
       {.flags = SpoolMessage::SlsPassed, .peer = "192.0.2.1"},
       false,
       "",
       ""},
      {"the session blocked it",
       {},
       {.flags = SpoolMessage::SlsBlocked, .peer = "192.0.2.1"},
       true,
       "mx.outside.example [192.0.2.1]",
       ""},
      {"peer and Received hosts internal: no check",
       {"InboundSLSIPHeader=1"},
       {.peer = "127.0.0.1", .received = {"10.0.0.9"}},
       false,
       "",
       ""},
      {"listed host behind an internal relay",
       {},
       {.peer = "127.0.0.1", .received = {"192.0.2.1"}},
       true,
       "relay.example [192.0.2.1]",
       ""},
      {"excluded by SLSExclIP, header hosts off: no tag",
       {"SLSExclIP=192.0.2.0/24"},
       {.peer = "192.0.2.1"},
       false,
       "",
       ""},
      {"excluded by SLSExclIP, header hosts on, none listed: sls",
       {"SLSExclIP=192.0.2.0/24", "InboundSLSIPHeader=1"},
       {.peer = "192.0.2.1"},
       false,
       "",
       "sls "},
      {"header host listed",
       {"InboundSLSIPHeader=1"},
       {.received = {"192.0.2.10"}},
       true,
       "relay.example [192.0.2.10]",
       ""},
      {"header check excluded by the sender list: both tags",
       {"InboundSLSIPHeader=1", "SLSExclFromAddress=ext.test"},
       {.peer = "192.0.2.1", .received = {"192.0.2.10"}},
       false,
       "",
       "sls sls-hdr "},
      {"status report", {}, {.peer = "192.0.2.1", .statusReport = true}, false, "", ""},
      {"globally excluded",
       {"InboundExclIP=192.0.2.0/24"},
       {.peer = "192.0.2.1"},
       false,
       "",
       "global-ip "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    // Switches the block-list check on for all cases, so an expected false is due to the case's
    // own settings and hosts.
    ini.emplace_back("InboundBlockSLS=1");
    GatewayServer& gateway = Start(ini);
    Build(gateway, c.setup);
    InboundCheckContext context = Context(gateway);
    ASSERT_TRUE(ClassifyInboundMessage(context));
    EXPECT_EQ(state_->reasons[kReasonBlockList], c.wantReason ? 1 : 0);
    // Checked in the negative cases too: without a reason the text must stay empty.
    EXPECT_STREQ(state_->slsReasonText.CStr(), c.wantText);
    EXPECT_STREQ(state_->exclusionTags.CStr(), c.wantTags);
    Destroy();
  }
}

TEST_F(InboundClassificationTest, BayesGates) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    // Switches for the state, not settings: scoring may raise a reason, learning keeps the words.
    // Either one alone is enough for a score to be calculated.
    bool scoring;
    bool learning;
    MessageSetup setup;
    // The score can be 99 although no reason is raised: in learning only, below a threshold of
    // 100, or under a global exclusion. It is 0 when Bayes did not run at all, as for a status
    // report or a listed sender.
    int32_t wantScore;
    // A global exclusion holds the reason back while InboundGlobalExclBayes is on; set to 0, the
    // same message with the same 99 raises it.
    bool wantReason;
    bool wantWords;
    // The learn-as-spam flag in decision.spam. It is set by the recipient list of
    // InboundBayesToAddress, not by a high score.
    bool wantSample;
  };

  // The tables know "casino" as a bad word; the subject scores 99.
  const Case cases[] = {
      {"scoring", {}, true, false, {}, 99, true, false, false},
      {"scoring off (also the backlog case)", {}, false, false, {}, 0, false, false, false},
      {"learning only: score and words, no reason", {}, false, true, {}, 99, false, true, false},
      {"learning sample",
       {"InboundBayesToAddress=bob@corp.test"},
       true,
       true,
       {},
       99,
       true,
       true,
       true},
      {"status report", {}, true, true, {.statusReport = true}, 0, false, false, false},
      {"Bayes exclusion list",
       {"InboundBayesExclFromAddress=ext.test"},
       true,
       false,
       {},
       0,
       false,
       false,
       false},
      {"below the threshold", {"InboundBayesSpam=100"}, true, false, {}, 99, false, false, false},
      {"global exclusion",
       {"InboundExclIP=192.0.2.0/24"},
       true,
       false,
       {},
       99,
       false,
       false,
       false},
      {"global exclusion with InboundGlobalExclBayes off",
       {"InboundExclIP=192.0.2.0/24", "InboundGlobalExclBayes=0"},
       true,
       false,
       {},
       99,
       true,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("InboundBayes=1");
    GatewayServer& gateway = Start(ini);
    ASSERT_EQ(InitBayes(gateway), 1);
    // casino gets a count of 400 in the bad table, whose message counter is 501, and is not added
    // to the good table with its 500. That one-sided evidence gives the score of 99. The key is
    // built from the word and its length 6.
    gateway.bayesTables.BadWords().Add(BayesWordKey(u"casino", 6), 400, StampSecondsNow());
    gateway.bayesTables.BadWords().SetMessageCounter(501);
    gateway.bayesTables.GoodWords().SetMessageCounter(500);
    MessageSetup setup = c.setup;
    setup.subject = "Casino casino";
    Build(gateway, setup);
    // Set after Build, which would otherwise discard them along with the old state.
    state_->bayes = c.scoring;
    state_->bayesLearn = c.learning;
    InboundCheckContext context = Context(gateway);
    ASSERT_TRUE(ClassifyInboundMessage(context));
    EXPECT_EQ(state_->bayesValue, c.wantScore);
    EXPECT_EQ(state_->reasons[kReasonBayes], c.wantReason ? 1 : 0);
    // The word table exists only when there is something to learn; a null pointer tells the later
    // steps to skip learning.
    EXPECT_EQ(state_->bayesWords != nullptr, c.wantWords);
    EXPECT_EQ(state_->decision.spam, c.wantSample);
    Destroy();
  }
}

TEST_F(InboundClassificationTest, WhiteList) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool noRecipients;
    const char* from;
    bool want;
  };

  // In user-based mode an entry belongs to the user who wrote to the address. alice is listed for
  // bob, so the lookup succeeds while bob is a recipient and fails when there is none.
  const Case cases[] = {
      {"sender listed", {}, false, "alice@ext.test", true},
      {"From address listed", {}, false, "friend@ext.test", true},
      {"user-based, listed for bob",
       {"OutboundAddressWhiteListUserBased=1"},
       false,
       "alice@ext.test",
       true},
      {"user-based without a recipient",
       {"OutboundAddressWhiteListUserBased=1"},
       true,
       "alice@ext.test",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("OutboundAddressWhiteList=1");
    GatewayServer& gateway = Start(ini);
    StringArray correspondents;
    correspondents.Append(SharedString(
        std::string(c.from) == "alice@ext.test" ? "alice@ext.test" : "friend@ext.test"));
    // Lists the correspondent under bob, the same address that Build puts in as recipient; the
    // user-based case depends on the two being equal.
    static_cast<void>(UpdateAutoWhiteList(gateway, SharedString("bob@corp.test"), correspondents,
                                          false, false, 0));
    MessageSetup setup;
    setup.sender = std::string(c.from) == "alice@ext.test" ? "alice@ext.test" : "other@ext.test";
    setup.from = c.from;
    Build(gateway, setup);
    if (c.noRecipients) {
      // Has to follow Build, which always adds bob.
      entry_.recipients.Clear();
    }
    InboundCheckContext context = Context(gateway);
    ASSERT_TRUE(ClassifyInboundMessage(context));
    EXPECT_EQ(state_->gate.whiteListed, c.want);
    EXPECT_STREQ(state_->exclusionTags.CStr(), c.want ? "white-list " : "");
    Destroy();
  }
}

TEST_F(InboundClassificationTest, HistoryCopies) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int32_t preProcessing;
    bool extraFile;
    size_t wantCopies;
    bool wantBit;
  };

  // Bit 2 of preProcessing says that the history copies are done. Set on arrival, it prevents any
  // copy, even with an extra form present; otherwise it is set once copies are made. If the
  // recipient is not listed or inbound copies are off, it stays clear.
  const Case cases[] = {
      {"received file", {}, 0, false, 1, true},
      {"and an extra form", {}, 0, true, 2, true},
      {"done by a gateway in front", {}, 2, true, 0, true},
      {"recipient not listed",
       {"KeepMessageFileInboundToAddress=carol@corp.test"},
       0,
       false,
       0,
       false},
      {"inbound copies off", {"KeepMessageFileInbound=0"}, 0, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("KeepMessageFile=1");
    ini.emplace_back("HistPath=" + Path("hist"));
    GatewayServer& gateway = Start(ini);
    Build(gateway, {});
    state_->preProcessing = c.preProcessing;
    if (c.extraFile) {
      Put("decrypted.eml", "Subject: inner\r\n\r\nsecret\r\n");
      state_->smimeMessageFiles.Append(SPath("decrypted.eml"));
      // This file is never created, so it must add neither a copy nor a log line: the received
      // file and decrypted.eml make 2, not 3.
      state_->smimeMessageFiles.Append(SPath("missing.eml")); // gone: skipped
    }
    MarkLog();
    InboundCheckContext context = Context(gateway);
    KeepInboundHistoryCopies(context);
    size_t copies = 0;
    // With no copies made the folder may not exist, and the directory iterator would throw on it.
    if (std::filesystem::exists(Path("hist/HIST-IN"))) {
      for (const auto& file : std::filesystem::recursive_directory_iterator(Path("hist/HIST-IN"))) {
        // The walk also returns subfolders, which must not count as copies.
        copies += file.is_regular_file() ? 1U : 0U;
      }
    }
    EXPECT_EQ(copies, c.wantCopies);
    EXPECT_EQ((state_->preProcessing & 2) != 0, c.wantBit);
    EXPECT_EQ(LinesWith(" Hist: ").size(), c.wantCopies);
    // Lists the extra forms only: of the 2 copies in the second case, one is recorded here.
    EXPECT_EQ(state_->extraHistoryPaths.Count(), c.extraFile && c.wantCopies != 0 ? 1U : 0U);
    // The spool file of the extra form is gone again; only the received message is left.
    size_t spooled = 0;
    for (const auto& file : std::filesystem::directory_iterator(Path("MSG-IN"))) {
      spooled += file.is_regular_file() ? 1U : 0U;
    }
    EXPECT_EQ(spooled, 1U);
    Destroy();
    // Otherwise the one file of the first case would be counted again, and the second case would
    // find 3 instead of 2.
    std::filesystem::remove_all(Path("hist"));
  }
}

TEST_F(InboundClassificationTest, HostAndHeaderLines) {
  GatewayServer& gateway = Start({"VerboseDomainMX=1", "VerboseProtocol=1", "DumpSMTPHeader=1"});
  MessageSetup setup;
  // The loopback peer is internal, so the transmitting host is the IPv6 header host. This gives
  // the two address families that the Proto line has to combine.
  setup.peer = "127.0.0.1";
  setup.received = {"2001:db8::7"};
  setup.fields = {"Subject: Hello", "X-Note: two words"};
  Build(gateway, setup);
  MarkLog();
  InboundCheckContext context = Context(gateway);
  ASSERT_TRUE(ClassifyInboundMessage(context));
  EXPECT_EQ(LinesWith("Trans: ").size(), 1U);
  // Together with the count above, this shows that the single line names the header host and not
  // the peer. The search stops after 2001:db8: and leaves open how the rest of the address is
  // written.
  EXPECT_EQ(LinesWith("Trans: relay.example [2001:db8:").size(), 1U);
  // The peer is IPv4, the transmitting host IPv6: one word.
  const std::vector<std::string> proto = LinesWith("Proto: ");
  // An ASSERT, because proto[0] is read next.
  ASSERT_EQ(proto.size(), 1U);
  EXPECT_NE(proto[0].find("Proto: IPv6 "), std::string::npos);
  EXPECT_EQ(proto[0].find("IPv6 IPv6"), std::string::npos);
  EXPECT_EQ(LinesWith("  Hdr: Subject: Hello").size(), 1U);
  EXPECT_EQ(LinesWith("  Hdr: X-Note: two words").size(), 1U);
  Destroy();

  // All hosts internal: no transmitting host and no line.
  GatewayServer& quiet = Start({"VerboseDomainMX=1", "VerboseProtocol=1"});
  setup.received = {"10.0.0.9"};
  Build(quiet, setup);
  // Leaves out the Trans and Proto lines of the first half, which are still in the sink.
  MarkLog();
  InboundCheckContext quietContext = Context(quiet);
  ASSERT_TRUE(ClassifyInboundMessage(quietContext));
  EXPECT_FALSE(state_->transmittingHostFound);
  EXPECT_TRUE(LinesWith("Trans: ").empty());
  EXPECT_TRUE(LinesWith("Proto: ").empty());
}

TEST_F(InboundClassificationTest, FrameRunsTheClassificationBeforeTheChecks) {
  struct Case {
    const char* label;
    const char* stopMarker; // the run flag is cleared at the first line holding it
    bool wantHandedOff;
    size_t wantHeaderLines;
  };

  // Both runs use the same message and settings and differ only in the marker. The Trans line is
  // written during the classification, so clearing the run flag there shows that a stop leaves the
  // message in MSG-IN and makes neither a history copy nor a header dump.
  const Case cases[] = {
      {"runs through: history copy, header dump, hand-off", "", true, 2},
      {"stop before Bayes: ends after it, message stays", "Trans: ", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty marker would be found in every line and stop the run at once, so the case without a
    // stop searches for a text that the log does not contain.
    StoppingSink stopping(c.stopMarker[0] == '\0' ? std::string("\x01never") : c.stopMarker);
    SetLogSink(&stopping);
    GatewayServer& gateway = Start({"KeepMessageFile=1", "HistPath=" + Path("hist"),
                                    "DumpSMTPHeader=1", "VerboseDomainMX=1", "InboundBlockSLS=1"});
    Put("MSG-IN/MSG00002.TXT", "From: alice@ext.test\r\nSubject: Hi\r\n\r\nbody\r\n");
    SpoolMessage entry;
    entry.messagePath = SPath("MSG-IN/MSG00002.TXT");
    entry.messageId = "MSG00002";
    entry.peer = Host("mx.outside.example", "192.0.2.1");
    entry.sender = EnvelopeRecipient(SharedString("alice@ext.test"));
    entry.recipients.Append(EnvelopeRecipient(SharedString("bob@corp.test")));
    ASSERT_TRUE(entry.WriteControlFile(kSpoolDirectionReceived));
    // Lines logged while the gateway started are not counted.
    const size_t before = stopping.Lines().size();
    {
      // The block ends the worker's life before the results are read and the gateway is destroyed.
      InboundWorker worker(&gateway, entry);
      // A stopped run returns 1 as well, so only the files and log lines below tell the two cases
      // apart.
      EXPECT_EQ(worker.ProcessInboundMessage(), 1);
    }
    // The sink cleared the run flag, which is process-wide; left cleared, it would stop whatever
    // runs next.
    SetRunning(true);
    size_t headerLines = 0;
    const std::vector<std::string> lines = stopping.Lines();
    for (size_t i = before; i < lines.size(); ++i) {
      headerLines += lines[i].find("  Hdr: ") != std::string::npos ? 1U : 0U;
    }
    // The message has two header fields, From and Subject, so a full run dumps two lines.
    EXPECT_EQ(headerLines, c.wantHeaderLines);
    EXPECT_EQ(std::filesystem::exists(Path("hist/HIST-IN")), c.wantHandedOff);
    // The hand-off takes the message out of MSG-IN; after a stop it has to be there still, so that
    // it can be processed later.
    EXPECT_EQ(std::filesystem::exists(Path("MSG-IN/MSG00002.TXT")), !c.wantHandedOff);
    Destroy();
    // stopping ends with this loop pass, so the fixture's sink must be back in place before then.
    SetLogSink(&sink_);
    std::filesystem::remove_all(Path("hist"));
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

} // namespace
} // namespace brask
