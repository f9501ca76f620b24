// The end of the inbound checks and the choice of one outcome: limits, virus-scan gating, the
// learning class, action codes with the alternative set and per-user entries, the scan-skip rule,
// the deciding reason, the approve answer and the precedence of outcomes.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "pipeline/inbound_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// Results of the approve program as its hook reports them.
constexpr int kRejected = 5;
// ApplyApproveResult takes both numbers as arguments, so the test picks them itself. Any two
// distinct values would do, provided they stay clear of 0 and 1, which the approve cases use for
// an approving answer and for no decision.
constexpr int kChanged = 2;

using Setting = std::pair<const char*, int32_t>;

// googletest builds a new fixture object per test, so settings made in one test never reach
// another. Inside a table loop config_ is shared, though: a case that changes a key must be
// followed by cases that set the same key again, or the loop needs a store of its own as in
// Limits.
class InboundDecisionTest : public ::testing::Test {
protected:
  InboundDecisionTest() : config_(SharedString("brask.ini")) {
    RegisterConfigKeysOn(config_);
    RegisterConfigKeyIdsOn(config_);
  }

  // A number or a yes/no key, whichever the key is.
  void SetInt(const char* key, int32_t value) {
    // The entry supplies the key's type, which picks the setter. An ASSERT in this helper leaves
    // only the helper: a misspelt key marks the test as failed, but the calling test runs on with
    // the key unset.
    const ConfigKeyEntry* entry = FindConfigKey(key);
    ASSERT_NE(entry, nullptr) << key;
    if (entry->type == ConfigValueType::YesNo) {
      ASSERT_TRUE(config_.SetBoolByName(key, value));
    } else {
      ASSERT_TRUE(config_.SetIntByName(key, value));
    }
  }

  // Pairs are applied in order, so if a key is listed twice the later value is set last.
  // ScanSkipRule relies on the same effect when it first resets two keys and then applies the
  // settings of the case.
  void SetInts(const std::vector<Setting>& settings) {
    for (const auto& [key, value] : settings) {
      SetInt(key, value);
    }
  }

  void SetList(const char* key, std::initializer_list<const char*> texts) {
    ASSERT_TRUE(config_.SetStringListByName(key, Patterns(texts)));
  }

  ConfigStore config_;
  const SpoolMessage entry_ =
      Entry("192.0.2.7", "mx.sender.example", "alice@sender.example", {"bob@corp.example"});
};

// Codes are used directly as indexes, so each must be a valid position in ReasonFlags. Order and
// duplicates make no difference, which lets the tag text test pass its codes in reverse.
ReasonFlags RaisedFlags(std::initializer_list<int32_t> codes) {
  ReasonFlags flags{};
  for (const int32_t code : codes) {
    flags[static_cast<size_t>(code)] = 1;
  }
  return flags;
}

// Sets nothing but the kind and leaves the other fields at their defaults, so the gating cases
// differ in part kinds alone. An empty list gives a message without parts.
MimePartArray PartsOfKinds(std::initializer_list<int32_t> kinds) {
  MimePartArray parts;
  for (const int32_t kind : kinds) {
    MimePartInfo part;
    part.kind = kind;
    parts.Append(part);
  }
  return parts;
}

// The limits are exceeded only by a larger value: 40 Received fields pass and 41 do not, 3 parts
// pass a limit of 3 and 4 do not. Zero differs by key: SMTPMaxHopCount 0 flags a single Received
// field, while the default attachment setting lets 50 parts through. MIME depth and embedded depth
// share one flag, and either raises it at 25.
TEST_F(InboundDecisionTest, Limits) {
  struct Case {
    const char* label;
    std::vector<Setting> settings;
    int32_t received;
    int32_t partCount;
    int32_t mimeDepth;
    int32_t embeddedDepth;
    InboundLimitFlags want;
  };

  const Case cases[] = {
      {"40 Received fields pass", {}, 40, 0, 0, 0, {}},
      {"41 Received fields", {}, 41, 0, 0, 0, {.hopCount = true}},
      {"hop count 0 flags any Received field",
       {{"SMTPMaxHopCount", 0}},
       1,
       0,
       0,
       0,
       {.hopCount = true}},
      {"no attachment limit by default", {}, 0, 50, 0, 0, {}},
      {"3 allowed, 4 parts", {{"SMTPMaxAttCount", 3}}, 0, 4, 0, 0, {.attachmentCount = true}},
      {"3 allowed, 3 parts", {{"SMTPMaxAttCount", 3}}, 0, 3, 0, 0, {}},
      {"MIME depth 24", {}, 0, 0, 24, 0, {}},
      {"MIME depth 25", {}, 0, 0, 25, 0, {.depth = true}},
      {"embedded depth 25", {}, 0, 0, 0, 25, {.depth = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new store per case hides the fixture's config_ on purpose. Without it, the hop count limit
    // of 0 from the third case would stay in force for the later ones, and so would the attachment
    // limit of 3.
    ConfigStore config(SharedString("brask.ini"));
    RegisterConfigKeysOn(config);
    RegisterConfigKeyIdsOn(config);
    for (const auto& [key, value] : c.settings) {
      ASSERT_TRUE(config.SetIntByName(key, value));
    }
    MailMessage message;
    message.receivedCount = c.received;
    message.mimeDepth = c.mimeDepth;
    message.embeddedDepth = c.embeddedDepth;
    for (int32_t i = 0; i < c.partCount; ++i) {
      message.parts.Append(MimePartInfo());
    }
    // With false as the third argument the size flag has to stay clear in all cases, so the other
    // three flags are tested alone. The size comparison itself is covered by SizeLimits.
    const InboundLimitFlags got = ComputeInboundLimits(config, message, false);
    EXPECT_EQ(got.hopCount, c.want.hopCount);
    EXPECT_EQ(got.attachmentCount, c.want.attachmentCount);
    EXPECT_EQ(got.depth, c.want.depth);
    EXPECT_FALSE(got.size);
  }
}

// A recipient's own limit replaces the general one, even when it is more generous: with a general
// limit of 1000 and an own limit of 5000, a size of 2000 passes. An own limit of 0 falls back to
// the general limit, and a general limit of 0 means none. One recipient over the limit is enough,
// as {0, 100} with size 200 shows.
TEST_F(InboundDecisionTest, SizeLimits) {
  struct Case {
    const char* label;
    int32_t general;
    // One entry per recipient. An empty list is not the same as "no limit": the general limit is
    // then checked by itself, so 200 against 100 is still too large.
    std::vector<uint32_t> own;
    uint32_t size;
    bool want;
  };

  const Case cases[] = {
      {"no limit", 0, {0}, 1000000, false},
      {"general limit below the size", 1000, {0}, 1001, true},
      {"general limit equal to the size", 1000, {0}, 1000, false},
      {"own limit above the size wins over the general one", 1000, {5000}, 2000, false},
      {"own limit below the size", 0, {500}, 501, true},
      {"one recipient of two over its own limit", 0, {0, 100}, 200, true},
      {"no recipients: the general limit", 100, {}, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetInt("InboundSizeLimit", c.general);
    EXPECT_EQ(ExceedsAnySizeLimit(config_, c.own, c.size), c.want);
  }
}

TEST_F(InboundDecisionTest, VirusScanGating) {
  struct Case {
    const char* label;
    // The parts pointer is left out here, because the part array is built from kinds inside the
    // loop and can be attached only there.
    VirusGateInput in;
    std::initializer_list<int32_t> kinds;
    bool excludeDsn;
    bool want;
    const char* wantTags;
  };

  // A status report skips the scan only if the switch is on and no part has kind 7; one such part
  // brings the scan back and drops the "vsdsn " tag. For pre-processed mail, bit 1 and a trusted
  // peer are both needed: value 2 from a trusted peer is still scanned, and so is value 1 from an
  // untrusted one. That skip leaves no tag.
  const Case cases[] = {
      {"scan off", {.scanOn = false}, {}, false, false, "auth "},
      {"scan on", {.scanOn = true}, {}, false, true, "auth "},
      {"status report without attachments",
       {.scanOn = true, .statusReport = true},
       {},
       true,
       false,
       "auth vsdsn "},
      {"status report with parts of kinds 0, 6, 8, 9, 11",
       {.scanOn = true, .statusReport = true},
       {kPartAttachment, kPartEmbeddedMessage, kPartHeadersOnly, kPartDeliveryStatus,
        kPartWholeMessage},
       true,
       false,
       "auth vsdsn "},
      {"status report with a part of an enclosed message (kind 7)",
       {.scanOn = true, .statusReport = true},
       {kPartDeliveryStatus, kPartFromEmbedded},
       true,
       true,
       "auth "},
      {"status report without the switch",
       {.scanOn = true, .statusReport = true},
       {},
       false,
       true,
       "auth "},
      {"no status report, switch on", {.scanOn = true}, {}, true, true, "auth "},
      {"pre-processed by a trusted peer",
       {.scanOn = true, .preProcessing = 1, .trustedPeer = true},
       {},
       false,
       false,
       "auth "},
      {"pre-processing field of an untrusted peer",
       {.scanOn = true, .preProcessing = 1, .trustedPeer = false},
       {},
       false,
       true,
       "auth "},
      {"trusted peer, only the history bit",
       {.scanOn = true, .preProcessing = 2, .trustedPeer = true},
       {},
       false,
       true,
       "auth "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set in both directions for each case, since config_ keeps the value of the case before.
    SetInt("VirusScannerExcludeDSN", c.excludeDsn ? 1 : 0);
    const MimePartArray parts = PartsOfKinds(c.kinds);
    // The table is const, so the input is copied before the pointer is filled in. The array it
    // points to lives until the end of this loop pass, which covers the call.
    VirusGateInput in = c.in;
    in.parts = &parts;
    // The tag text starts non-empty to show that the gate appends to earlier tags and does not
    // replace them. A scan that goes ahead must leave "auth " untouched.
    SharedString tags("auth ");
    EXPECT_EQ(GateVirusScan(config_, entry_, in, tags), c.want);
    EXPECT_EQ(std::string(tags.CStr()), c.wantTags);
  }
}

TEST_F(InboundDecisionTest, VirusScanExclusionListsAndTrustList) {
  SetList("InboundExclVirusScanFromAddress", {"alice@sender.example"});
  SharedString tags;
  EXPECT_FALSE(GateVirusScan(config_, entry_, {.scanOn = true}, tags));
  EXPECT_EQ(std::string(tags.CStr()), "virus ");
  // Excluded before the status-report rule: no "vsdsn " as well.
  SetInt("VirusScannerExcludeDSN", 1);
  SharedString both;
  EXPECT_FALSE(GateVirusScan(config_, entry_, {.scanOn = true, .statusReport = true}, both));
  EXPECT_EQ(std::string(both.CStr()), "virus ");

  EXPECT_FALSE(IsPreProcessingPeerListed(config_, entry_));
  SetList("InboundHonorPreProcHdrIP", {"192.0.2.0/24"});
  EXPECT_TRUE(IsPreProcessingPeerListed(config_, entry_));
  const SpoolMessage other = Entry("127.0.1.2", "relay.example", "a@b.example", {"c@d.example"});
  EXPECT_FALSE(IsPreProcessingPeerListed(config_, other));
}

// Class 0 is good and 1 is bad. A blocked attachment gives 0 even beside a subject reason and with
// the switch on, so it is decided first. Bayes as the sole reason follows
// InboundBayesLearnIntoBadList, 0 by default. Any other tested reason gives 1, and so does spam
// without a reason, which is how a learning sample arrives.
TEST_F(InboundDecisionTest, BayesLearnClass) {
  struct Case {
    const char* label;
    ReasonFlags reasons;
    bool spam;
    int32_t intoBad;
    int32_t want;
  };

  const Case cases[] = {
      {"blocked attachment learns good", RaisedFlags({kReasonAttachment, kReasonSubject}), true, 1,
       0},
      {"Bayes alone learns good by default", RaisedFlags({kReasonBayes}), true, 0, 0},
      {"Bayes alone with InboundBayesLearnIntoBadList", RaisedFlags({kReasonBayes}), true, 1, 1},
      {"another reason learns bad", RaisedFlags({kReasonSubject}), true, 0, 1},
      {"learning sample without reason", RaisedFlags({}), true, 0, 1},
      {"nothing found learns good", RaisedFlags({}), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The key is a yes/no key, so the number from the table converts to bool. It is written for
    // each case because the setting would otherwise carry over.
    ASSERT_TRUE(config_.SetBoolByName("InboundBayesLearnIntoBadList", c.intoBad));
    EXPECT_EQ(BayesLearnClass(config_, c.reasons, c.spam), c.want);
  }
}

TEST_F(InboundDecisionTest, ActionCodesFromKeys) {
  // Zero is itself a real action code (discard), so starting from zeros proves that the first call
  // really writes kNoAction into all entries when its second argument is false.
  ActionCodes actions{};
  ReadActionCodes(config_, false, 4, actions);
  for (const int32_t code : actions) {
    EXPECT_EQ(code, kNoAction);
  }
  ReadActionCodes(config_, true, 4, actions);
  EXPECT_EQ(actions[kReasonNone], kNoAction);
  EXPECT_EQ(actions[kReasonAddress], 0);
  EXPECT_EQ(actions[kReasonStatusReport], 7);
  EXPECT_EQ(actions[kReasonBayes], 7);
  EXPECT_EQ(actions[kReasonHeuristic2], 7);
  EXPECT_EQ(actions[kReasonSmime], 4);

  // The alternative set applies only when a recipient matches, and 99 keeps the main action.
  SetInts({{"InboundBlockSubjAltNDRTyp", 5}, {"BayesAltNDRTyp", 0}});
  // The alternative address list is still empty at this point, so nothing may be applied even
  // though two alternative actions are already configured.
  const RecipientArray others = Recipients({"carol@corp.example"});
  EXPECT_FALSE(ApplyAlternativeActions(config_, others, actions));
  SetList("InboundBlockAltNDRAddr", {"bob@corp.example"});
  // One matching recipient among several switches the whole message to the alternative set.
  // Subject then takes 5 and Bayes 0, while text, the second heuristic code and S/MIME keep their
  // main actions because their alternatives were not set.
  const RecipientArray mixed = Recipients({"carol@corp.example", "bob@corp.example"});
  EXPECT_TRUE(ApplyAlternativeActions(config_, mixed, actions));
  EXPECT_EQ(actions[kReasonSubject], 5);
  EXPECT_EQ(actions[kReasonBayes], 0);
  EXPECT_EQ(actions[kReasonText], 0);
  EXPECT_EQ(actions[kReasonHeuristic2], 7);
  EXPECT_EQ(actions[kReasonSmime], 4);
}

// An entry is split at its first ':' into a wildcard pattern, matched against whole reason tags
// without regard to case, and a number. "dkim:8:1" therefore gives 8, and "bayes:x" gives 0, which
// is discard and not "no change". Entries are applied in list order, so "ip:4" followed by "ip:6"
// leaves 6.
TEST(UserActions, TagPatterns) {
  struct Case {
    const char* label;
    std::initializer_list<const char*> texts;
    std::vector<std::pair<int32_t, int32_t>> want; // reason, action; all others stay 99
  };

  const Case cases[] = {
      {"s* sets subj, sls, spf, surbl, senderbase and smime",
       {"s*:0"},
       {{kReasonSubject, 0},
        {kReasonBlockList, 0},
        {kReasonSpf, 0},
        {kReasonSurbl, 0},
        {kReasonSenderBase, 0},
        {kReasonSmime, 0}}},
      {"heuristic sets both heuristic codes",
       {"heuristic:5"},
       {{kReasonHeuristic, 5}, {kReasonHeuristic2, 5}}},
      {"case ignored", {"BAYES:4"}, {{kReasonBayes, 4}}},
      {"an action without digits reads 0", {"bayes:x"}, {{kReasonBayes, 0}}},
      {"leading blank and sign", {"bayes: -3"}, {{kReasonBayes, -3}}},
      {"an entry without ':' is skipped", {"bayes"}, {}},
      {"a later entry overwrites", {"ip:4", "ip:6"}, {{kReasonIpHost, 6}}},
      {"whole-tag match: no prefix match", {"bay:4"}, {}},
      {"'?' is one character", {"?cc:2"}, {{kReasonBcc, 2}}},
      {"only the first ':' splits", {"dkim:8:1"}, {{kReasonDkim, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both arrays start filled with 99, and the comparison below covers the whole array. A pattern
    // that touches one reason too many fails just like one that misses a reason.
    ActionCodes actions = InboundDecision::FilledActions();
    ApplyUserActions(Patterns(c.texts), actions);
    ActionCodes want = InboundDecision::FilledActions();
    for (const auto& [reason, action] : c.want) {
      want[static_cast<size_t>(reason)] = action;
    }
    EXPECT_EQ(actions, want);
  }
  // "*" sets all 32 codes.
  ActionCodes all = InboundDecision::FilledActions();
  ApplyUserActions(Patterns({"*:7"}), all);
  for (const int32_t code : all) {
    EXPECT_EQ(code, 7);
  }
}

// Actions are ranked by effect, not by number: 0 beats 7, 6 beats 2 and 5 beats 7. Equal actions
// go to the lower reason code. The exception is from-us with action 4, which yields to a marking
// but still decides when nothing else is eligible; with action 7 it is ranked like the others.
// Codes such as 99, -1 and 9 are never eligible.
TEST(DecidingReason, Precedence) {
  struct Case {
    const char* label;
    std::vector<std::pair<int32_t, int32_t>> raised; // reason, action
    bool spam;
    int32_t want;
  };

  const Case cases[] = {
      {"no spam state", {{kReasonText, 0}}, false, kReasonNone},
      {"discard outranks marking",
       {{kReasonText, 7}, {kReasonAttachment, 0}},
       true,
       kReasonAttachment},
      {"same action: lower reason",
       {{kReasonIpHost, 4}, {kReasonAddress, 4}},
       true,
       kReasonAddress},
      {"from-us with a report loses to a marking",
       {{kReasonFromUs, 4}, {kReasonBayes, 7}},
       true,
       kReasonBayes},
      {"from-us with a report alone", {{kReasonFromUs, 4}}, true, kReasonFromUs},
      {"from-us with a report beside an action out of range",
       {{kReasonFromUs, 4}, {5, 9}},
       true,
       kReasonFromUs},
      {"from-us with marking decides normally",
       {{kReasonFromUs, 7}, {kReasonBayes, 8}},
       true,
       kReasonFromUs},
      {"action 99 alone never decides", {{kReasonText, kNoAction}}, true, kReasonNone},
      {"negative action never decides", {{kReasonText, -1}}, true, kReasonNone},
      {"forward outranks encapsulation", {{kReasonSpf, 2}, {kReasonDkim, 6}}, true, kReasonDkim},
      {"junk folder before marking", {{kReasonAddress, 7}, {kReasonBayes, 5}}, true, kReasonBayes},
      {"learning sample without reason", {}, true, kReasonNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReasonFlags reasons{};
    ActionCodes actions = InboundDecision::FilledActions();
    // Reason and action are set as a pair, so a raised reason has exactly the action of the case
    // and the rest stay at 99. Raising a reason without an action would leave it unable to decide.
    for (const auto& [reason, action] : c.raised) {
      reasons[static_cast<size_t>(reason)] = 1;
      actions[static_cast<size_t>(reason)] = action;
    }
    EXPECT_EQ(FindDecidingReason(reasons, actions, c.spam), c.want);
  }
}

// The rule looks at all raised reasons, not just the deciding one. In the from-us case Bayes with
// 7 would decide, yet the scan is skipped because the from-us report returns headers only.
// VirusScannerScanAlways overrides both a discard and a hard limit. Marking keeps the scan, since
// the message is still delivered.
TEST_F(InboundDecisionTest, ScanSkipRule) {
  struct Case {
    const char* label;
    std::vector<std::pair<int32_t, int32_t>> raised;
    std::vector<Setting> settings;
    InboundLimitFlags limits;
    bool want;
  };

  const Case cases[] = {
      {"nothing raised", {}, {}, {}, false},
      {"a reason with discard", {{kReasonText, 0}}, {}, {}, true},
      {"discard, scan always", {{kReasonText, 0}}, {{"VirusScannerScanAlways", 1}}, {}, false},
      {"report with the whole message", {{kReasonText, 4}}, {}, {}, false},
      {"report with headers only", {{kReasonText, 4}}, {{"DSNReturnContent", 2}}, {}, true},
      {"from-us with a report and headers only, another reason decides",
       {{kReasonFromUs, 4}, {kReasonBayes, 7}},
       {{"DSNReturnContent", 2}},
       {},
       true},
      {"a hard limit", {}, {}, {.hopCount = true}, true},
      {"a hard limit, scan always", {}, {{"VirusScannerScanAlways", 1}}, {.size = true}, false},
      {"marking only", {{kReasonBayes, 7}}, {{"DSNReturnContent", 2}}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both keys go back to 0 first, because config_ outlives the case. A leftover scan-always
    // setting would hide a skip expected later on, and a leftover DSNReturnContent of 2 would turn
    // a plain report into a skip.
    SetInts({{"VirusScannerScanAlways", 0}, {"DSNReturnContent", 0}});
    SetInts(c.settings);
    ReasonFlags reasons{};
    ActionCodes actions = InboundDecision::FilledActions();
    for (const auto& [reason, action] : c.raised) {
      reasons[static_cast<size_t>(reason)] = 1;
      actions[static_cast<size_t>(reason)] = action;
    }
    EXPECT_EQ(SkipsVirusScan(config_, reasons, actions, c.limits), c.want);
  }
}

TEST_F(InboundDecisionTest, ApproveProgram) {
  // The steps build on each other: the program is off by default, then on but limited to messages
  // with a reason, and finally runs without one once the only-spam key is 0.
  EXPECT_FALSE(ShouldRunApprove(config_, kReasonSubject));
  SetInt("InboundApproveAction", 1);
  EXPECT_TRUE(ShouldRunApprove(config_, kReasonSubject));
  EXPECT_FALSE(ShouldRunApprove(config_, kReasonNone));
  SetInt("InboundApproveActionOnlySpam", 0);
  EXPECT_TRUE(ShouldRunApprove(config_, kReasonNone));

  struct Case {
    const char* label;
    int result;
    const char* tag;
    int32_t action;
    int32_t wantReason;
    int32_t wantAction; // of the wanted reason
  };

  // A change gives both a new deciding reason and its action: "phi" with 4 makes phishing decide
  // with 4, although it was never raised. The tag must match in full, so "tex" does not reach the
  // text reason. A rejection clears the deciding reason, which is why the wanted action is then
  // 99.
  const Case cases[] = {
      {"rejected: as if without reason", kRejected, "", 0, kReasonNone, kNoAction},
      {"changed to an unraised reason", kChanged, "phi", 4, kReasonPhishing, 4},
      {"changed: the first equal tag, case ignored", kChanged, "HEURISTIC", 2, kReasonHeuristic, 2},
      {"changed: unknown tag changes nothing", kChanged, "spam", 4, kReasonText, 0},
      {"changed: no prefix match", kChanged, "tex", 4, kReasonText, 0},
      {"approved changes nothing", 0, "phi", 4, kReasonText, 0},
      {"no decision changes nothing", 1, "phi", 4, kReasonText, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ActionCodes actions = InboundDecision::FilledActions();
    // Text with discard is the state before the answer arrives. Cases that change nothing must
    // find exactly this pair again, reason and action 0.
    actions[kReasonText] = 0;
    int32_t deciding = kReasonText;
    ApplyApproveResult(c.result, kRejected, kChanged, SharedString(c.tag), c.action, actions,
                       deciding);
    EXPECT_EQ(deciding, c.wantReason);
    EXPECT_EQ(actions[static_cast<size_t>(c.wantReason)], c.wantAction);
    // Two reason codes share the heuristic tag. An approve answer sets the first and must leave
    // the second at 99, unlike ApplyUserActions, where "heuristic:5" sets both.
    if (c.wantReason == kReasonHeuristic) {
      EXPECT_EQ(actions[kReasonHeuristic2], kNoAction);
    }
  }
}

// The order is virus, size, hop count, depth, attachment count, then the deciding reason. Most
// cases set two neighbours in that order, so a swapped pair of checks fails one case by name. A
// virus with action 5 is passed over, and the size limit behind it takes effect.
TEST(InboundOutcomeChoice, VirusAndHardLimitsFirst) {
  struct Case {
    const char* label;
    InboundDecision decision;
    InboundOutcome want;
  };

  const Case cases[] = {
      {"nothing", {}, InboundOutcome::kNoReason},
      {"virus before the size limit",
       {.limits = {.size = true}, .virusFound = true, .virusAction = 1},
       InboundOutcome::kVirus},
      {"virus with action 5 no longer counts",
       {.limits = {.size = true}, .virusFound = true, .virusAction = 5},
       InboundOutcome::kSizeLimit},
      {"size before hop count",
       {.limits = {.size = true, .hopCount = true}},
       InboundOutcome::kSizeLimit},
      {"hop count before depth",
       {.limits = {.hopCount = true, .depth = true}},
       InboundOutcome::kHopCount},
      {"depth before attachment count",
       {.limits = {.depth = true, .attachmentCount = true}},
       InboundOutcome::kDepth},
      {"attachment count before a reason",
       {.limits = {.attachmentCount = true}, .decidingReason = kReasonText},
       InboundOutcome::kAttachmentCount},
      {"a deciding reason", {.limits = {}, .decidingReason = kReasonText}, InboundOutcome::kReason},
      {"reason 20 has no outcome of its own",
       {.limits = {}, .decidingReason = kReasonMx},
       InboundOutcome::kNoReason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ChooseInboundOutcome(c.decision), c.want);
  }
}

// Tags come out in code order whatever order they were raised in, each followed by a blank so that
// further tags can be appended directly. The virus tag has its own argument because it is no
// reason code. With nothing raised the text is empty, without a stray blank.
TEST(ReasonTagsText, VirusFirstThenCodeOrder) {
  EXPECT_EQ(std::string(BuildReasonTagsText(RaisedFlags({kReasonBlockList}), true).CStr()),
            "virus sls ");
  EXPECT_EQ(
      std::string(
          BuildReasonTagsText(RaisedFlags({kReasonHeuristic2, kReasonAddress}), false).CStr()),
      "e-mail heuristic ");
  EXPECT_TRUE(BuildReasonTagsText(RaisedFlags({}), false).IsEmpty());
}

} // namespace
} // namespace brask
