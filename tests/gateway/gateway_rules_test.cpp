// The gateway's queue priority, per-user lookups and header rules, on configurations written by
// the tests.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/gateway/gateway_fixture.h"
#include "tests/mailformat/envelope_fixtures.h"

namespace brask {
namespace {

using Strings = std::vector<std::string>;

class GatewayRulesTest : public GatewayTest {};

// A message from sender with recipientCount recipients ("user1@example.net" ...), from the peer.
SpoolMessage RuleMessage(const char* sender, uint32_t recipientCount, const char* peerAddress = "",
                         const char* peerName = "") {
  // The peer defaults to empty strings, so without the last two arguments only the sender, the
  // recipients and the size can decide a priority.
  SpoolMessage message = Entry(peerAddress, peerName, sender, {});
  // Counts from 1, so 2 gives user1 and user2. With 0 the list stays empty, which the header rule
  // test uses for a message without recipients.
  for (uint32_t i = 1; i <= recipientCount; ++i) {
    SharedString address = "user";
    address.AppendDecimalUnsigned(i);
    address += "@example.net";
    message.recipients.Append(EnvelopeRecipient(address));
  }
  return message;
}

TEST_F(GatewayRulesTest, PriorityBySizeAndRecipients) {
  // No settings, so the priority lists are empty and only the size, the number of recipients, the
  // null sender and the current value count.
  const GatewayServer& gateway = Apply({});

  struct Case {
    const char* label;
    int32_t current;
    uint32_t size;
    uint32_t recipients;
    const char* sender;
    int32_t want;
  };

  // 1 is the most urgent priority, 5 the least. Below 30720 bytes a message gains a step (3 to 2)
  // and above 307200 it loses one (2 to 3); both limits themselves change nothing. Above 1048576
  // bytes it drops straight to 5. Three recipients cost a step that a small size wins back (3, 4,
  // 3), and ten give 5. A current 5 is not raised even for 100 bytes, and a null sender gives 5
  // even from 1. Values outside 1 to 5 start as 3, so 9 with 100 bytes ends at 2.
  const Case cases[] = {
      {"small, two recipients: one step up", 3, 20000, 2, "a@b.example", 2},
      {"small, three recipients: down and up again", 3, 20000, 3, "a@b.example", 3},
      {"ten recipients", 3, 20000, 10, "a@b.example", 5},
      {"above 307200 bytes: one step down", 2, 400000, 1, "a@b.example", 3},
      {"above 1048576 bytes", 2, 2000000, 1, "a@b.example", 5},
      {"exactly 307200 bytes keeps it", 2, 307200, 1, "a@b.example", 2},
      {"exactly 30720 bytes keeps it", 2, 30720, 1, "a@b.example", 2},
      {"never above 1", 1, 100, 1, "a@b.example", 1},
      {"never below 5", 5, 400000, 1, "a@b.example", 5},
      {"current 5 stays", 5, 100, 1, "a@b.example", 5},
      {"null sender", 1, 100, 1, "", 5},
      {"priority off the scale counts as normal", 0, 100000, 1, "a@b.example", 3},
      {"priority off the scale, small", 9, 100, 1, "a@b.example", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(gateway.ComputePriority(c.current, c.size, RuleMessage(c.sender, c.recipients)),
              c.want);
  }
}

TEST_F(GatewayRulesTest, PriorityLists) {
  // @boss.example stands in the high and in the low sender list on purpose: the first case passes
  // only if the high lists are asked before the low ones.
  const GatewayServer& gateway = Apply({
      "SMTPPriorityHighFromAddress=@boss.example",
      "SMTPPriorityHighToAddress=vip@example.net",
      "SMTPPriorityHighIP=192.0.2.0/24",
      "SMTPPriorityHighHost=*.partner.example",
      "SMTPPriorityLowFromAddress=@boss.example",
      "SMTPPriorityLowFromAddress=@news.example",
      "SMTPPriorityLowToAddress=slow@example.net",
      "SMTPPriorityLowIP=198.51.100.0/24",
      "SMTPPriorityLowHost=*.bulk.example",
  });

  struct Case {
    const char* label;
    SpoolMessage message;
    int32_t want;
  };

  SpoolMessage toVip = RuleMessage("", 2);
  // Added behind user1 and user2 and in capitals, so the match needs a search of the whole
  // recipient list and a comparison that ignores case.
  toVip.recipients.Append(EnvelopeRecipient(SharedString("VIP@example.net")));
  SpoolMessage toSlow = RuleMessage("a@b.example", 1);
  toSlow.recipients.Append(EnvelopeRecipient(SharedString("slow@example.net")));
  const Case cases[] = {
      {"high sender before the low list", RuleMessage("ceo@boss.example", 1), 1},
      {"null sender to a high recipient", toVip, 1},
      {"null sender from a high network", RuleMessage("", 1, "192.0.2.9"), 1},
      {"null sender from a high host", RuleMessage("", 1, "203.0.113.1", "mx.partner.example"), 1},
      {"low sender", RuleMessage("n@news.example", 1), 5},
      {"low recipient", toSlow, 5},
      {"low network", RuleMessage("a@b.example", 2, "198.51.100.3"), 5},
      {"low host", RuleMessage("a@b.example", 2, "203.0.113.1", "out.bulk.example"), 5},
      {"no list", RuleMessage("a@b.example", 2, "203.0.113.1", "mx.other.example"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Start value 3 and size 1000 are the same for each row and lead to 2 by themselves, so a
    // result of 1 or 5 comes from a list.
    EXPECT_EQ(gateway.ComputePriority(3, 1000, c.message), c.want);
  }
}

TEST_F(GatewayRulesTest, PerUserTables) {
  // An entry starting with @ covers the whole domain, one with a local part a single address. The
  // two size limit keys feed one lookup. The action without a colon names no address and must add
  // nothing to the results below.
  const GatewayServer& gateway = Apply({
      "InboundSizeLimitUser=@big.example:5000",
      "InboundUserSizeLimit=@big.example:100",
      "InboundUserSizeLimit=small@corp.example:20",
      "InboundUserSpamFolder=@corp.example:Junk",
      "InboundUserSpamFolder=a@corp.example:Spam",
      "InboundUserAction=@corp.example:7",
      "InboundUserAction=a@corp.example:3",
      "InboundUserAction=no separator",
      "InboundUserNDRFrom=@corp.example:bounce@corp.example",
      "InboundUserNDRFrom=@other.example:bounce@other.example",
  });
  // @big.example has 5000 under one key and 100 under the other. The lookup stops at the first
  // match, so the order in which the keys are read decides the limit.
  EXPECT_EQ(gateway.FindUserSizeLimit(EnvelopeRecipient(SharedString("x@big.example"))), 5000)
      << "the first key's entries come first";
  EXPECT_EQ(gateway.FindUserSizeLimit(EnvelopeRecipient(SharedString("small@corp.example"))), 20);
  // 0 is the answer for a recipient without an entry, so a caller has to read it as "no limit set
  // here" and not as a limit of zero bytes.
  EXPECT_EQ(gateway.FindUserSizeLimit(EnvelopeRecipient(SharedString("x@none.example"))), 0);

  EXPECT_STREQ(gateway.FindUserSpamFolder(Recipients({"x@none.example", "a@corp.example"})).CStr(),
               "Junk")
      << "two matching entries: the first counts";
  EXPECT_STREQ(gateway.FindUserSpamFolder(Recipients({"x@none.example"})).CStr(), "");

  StringArray actions;
  EXPECT_TRUE(
      gateway.CollectUserActions(Recipients({"a@corp.example", "b@corp.example"}), actions));
  EXPECT_EQ(Texts(actions), (Strings{"7", "3", "7"})) << "both entries, duplicates kept";
  StringArray none;
  EXPECT_FALSE(gateway.CollectUserActions(Recipients({"x@none.example"}), none));
  EXPECT_TRUE(none.IsEmpty());

  StringArray senders;
  EXPECT_TRUE(
      gateway.CollectUserNdrSenders(Recipients({"u@other.example", "a@corp.example"}), senders));
  EXPECT_EQ(Texts(senders), (Strings{"bounce@other.example", "bounce@corp.example"}));
}

TEST_F(GatewayRulesTest, SubjectMarks) {
  // Behind the address, a value holds a reason pattern, a colon and the mark. The third value has
  // no second colon and so no usable mark.
  const GatewayServer& gateway = Apply({
      "InboundUserMarkSubject=@all.example:*:[SPAM]",
      "InboundUserMarkSubject=@bayes.example:bay*:[BAYES]",
      "InboundUserMarkSubject=@bare.example:no reason pattern",
  });

  struct Case {
    const char* label;
    // The list only points at its elements. They live as long as the array "cases" because that
    // array is initialised directly with braces; a Case copied to somewhere longer-lived would
    // keep a dangling list.
    std::initializer_list<const char*> to;
    const char* reason;
    bool want;
    const char* mark;
  };

  // In the fourth row the first recipient does have an entry, but one without a mark; the search
  // must go on to the second recipient instead of ending there.
  const Case cases[] = {
      {"star gives the mark for every reason", {"u@all.example"}, "heuristic", true, "[SPAM]"},
      {"reason pattern, case ignored", {"u@bayes.example"}, "BAYES", true, "[BAYES]"},
      {"other reason", {"u@bayes.example"}, "spf", false, ""},
      {"value without a colon is passed over",
       {"u@bare.example", "v@all.example"},
       "att",
       true,
       "[SPAM]"},
      {"no entry", {"u@none.example"}, "spf", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A preset text shows whether a failed lookup writes to its output: on false the caller's
    // value has to survive.
    SharedString mark = "untouched";
    EXPECT_EQ(gateway.FindUserSubjectMark(Recipients(c.to), c.reason, mark), c.want);
    EXPECT_STREQ(mark.CStr(), c.want ? c.mark : "untouched");
  }
}

TEST_F(GatewayRulesTest, HeaderRules) {
  // A value is stop mark, sender pattern, recipient pattern and text, split at the first three
  // colons only. The text keeps its own colons, and in the first rule also its leading blank.
  const GatewayServer& gateway = Apply({
      "InboundHeader=::: X-Scanned: yes",
      "InboundHeader=:@news.example::X-List: news",
      "InboundHeader=stop::@corp.example:X-Internal: 1",
      "InboundHeader=:::X-After-Stop: 1",
  });
  const HeaderRules& rules = gateway.inboundHeaders;

  struct Case {
    const char* label;
    SpoolMessage message;
    Strings want;
  };

  SpoolMessage toCorp = RuleMessage("n@news.example", 0);
  toCorp.recipients.Append(EnvelopeRecipient(SharedString("u@corp.example")));
  const Case cases[] = {
      {"blank patterns apply to every message; no stop", RuleMessage("a@b.example", 1),
       Strings{" X-Scanned: yes", "X-After-Stop: 1"}},
      {"the stop mark ends the scan after its own text", toCorp,
       Strings{" X-Scanned: yes", "X-List: news", "X-Internal: 1"}},
      {"null sender, no recipients", RuleMessage("", 0),
       Strings{" X-Scanned: yes", "X-After-Stop: 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray texts;
    EXPECT_TRUE(gateway.CollectHeaderRules(c.message, rules.senderPatterns, rules.recipientPatterns,
                                           rules.stopMarks, rules.headerTexts, texts));
    EXPECT_EQ(Texts(texts), c.want);
  }
  StringArray texts;
  // The lists are arguments, so the same method can serve another rule set. With four empty lists
  // nothing is collected and the result is false.
  EXPECT_FALSE(gateway.CollectHeaderRules(RuleMessage("a@b.example", 1), StringArray(),
                                          StringArray(), StringArray(), StringArray(), texts));
}

} // namespace
} // namespace brask
