// Rule-list tests of whole messages and the S/MIME rule choice.
#include "pipeline/rule_lists.h"

#include <gtest/gtest.h>

#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// Decides whether a message is covered by a set of rule lists, and which S/MIME rule applies to
// it. A message counts as listed when its peer network, peer host, envelope sender or a recipient
// is found; the WithFrom variants also try the From address against the sender list.
// IsMessageListedWithFrom adds a tag to a running text on a hit. The S/MIME tests use the selected
// rule's position to read parallel lists of flags and actions. An empty address given to this
// helper leaves the From list empty.
MailMessage FromAddress(const char* address) {
  MailMessage message;
  if (*address != '\0') {
    message.from.Append(MailAddress(SharedString(address)));
  }
  return message;
}

TEST(RuleLists, ListedThroughEnvelopeOrFrom) {
  const IpNetworkArray networks = Networks({"192.0.2.0/24"});
  const StringArray hosts = Patterns({"*.relay.example"});
  const StringArray senders = Patterns({"@list.example"});
  const StringArray recipients = Patterns({"boss@corp.example"});

  struct Case {
    const char* label;
    SpoolMessage entry;
    const char* from;
    bool wantEnvelope;
    bool wantWithFrom;
  };

  const Case cases[] = {
      {"peer network", Entry("192.0.2.7", "x.example", "a@b.example", {"r@corp.example"}), "", true,
       true},
      {"peer host", Entry("198.51.100.1", "mx.relay.example", "a@b.example", {"r@corp.example"}),
       "", true, true},
      {"envelope sender", Entry("198.51.100.1", "x.example", "n@list.example", {"r@c.example"}), "",
       true, true},
      {"a recipient", Entry("198.51.100.1", "x.example", "a@b.example", {"boss@corp.example"}), "",
       true, true},
      {"only the From address", Entry("198.51.100.1", "x.example", "", {"r@corp.example"}),
       "news@list.example", false, true},
      {"nothing listed", Entry("198.51.100.1", "x.example", "a@b.example", {"r@corp.example"}),
       "a@b.example", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const MailMessage message = FromAddress(c.from);
    EXPECT_EQ(IsMessageInRuleLists(c.entry, networks, hosts, senders, recipients), c.wantEnvelope);
    EXPECT_EQ(IsMessageInRuleListsWithFrom(c.entry, message, networks, hosts, senders, recipients),
              c.wantWithFrom);
  }
}

TEST(RuleLists, EmptyFromListMatchesOnlyThroughTheOtherLists) {
  const IpNetworkArray networks = Networks({"192.0.2.0/24"});
  // An empty list matches nothing. The From address is present in the message, yet without sender
  // patterns it cannot make the message listed.
  const StringArray none;
  const MailMessage message = FromAddress("a@b.example");
  EXPECT_FALSE(IsMessageInRuleListsWithFrom(Entry("198.51.100.1", "x", "a@b.example", {"r@c"}),
                                            message, networks, none, none, none));
  EXPECT_TRUE(IsMessageInRuleListsWithFrom(Entry("192.0.2.1", "x", "a@b.example", {"r@c"}), message,
                                           networks, none, none, none));
}

TEST(RuleLists, TagsAreSeparatedByOneBlank) {
  const IpNetworkArray networks = Networks({"192.0.2.0/24"});
  const StringArray none;
  // The network alone lists this message, so every row below returns true and only the joining of
  // the tag text varies.
  const SpoolMessage listed = Entry("192.0.2.1", "x", "a@b.example", {"r@c"});
  const MailMessage message;

  struct Case {
    const char* label;
    const char* before;
    const char* tag;
    const char* want;
  };

  // A non-empty text ends in exactly one blank. "auth " takes "tls" without a second blank, "auth"
  // gains the missing one even for an empty tag, and two empty texts stay empty.
  const Case cases[] = {
      {"first tag", "", "white-list", "white-list "},
      {"second tag", "auth ", "tls", "auth tls "},
      {"empty tag on empty text", "", "", ""},
      {"empty tag after a word without blank", "auth", "", "auth "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString tags = c.before;
    EXPECT_TRUE(IsMessageListedWithFrom(listed, message, networks, none, none, none, c.tag, tags));
    EXPECT_STREQ(tags.CStr(), c.want);
  }
  SharedString tags = "auth ";
  EXPECT_FALSE(IsMessageListedWithFrom(Entry("198.51.100.1", "x", "a@b.example", {"r@c"}), message,
                                       networks, none, none, none, "tls", tags));
  EXPECT_STREQ(tags.CStr(), "auth ") << "unchanged when not listed";
}

IntArray Ints(std::initializer_list<int32_t> values) {
  IntArray list;
  for (int32_t value : values) {
    list.Append(value);
  }
  return list;
}

TEST(RuleLists, SmimeRuleChoice) {
  const StringArray senders = Patterns({"@a.example", "", "@c.example"});
  // Blank recipient patterns accept any recipient, so the sender pattern alone separates the three
  // rules.
  const StringArray recipients = Patterns({"", "", ""});
  const IntArray flags = Ints({11, 22, 33});
  // One entry shorter than the flags, so rule 3 has flags but no action.
  const IntArray shortActions = Ints({1, 2});

  struct Case {
    const char* label;
    const char* sender;
    bool wantFlags;
    int32_t flagsValue;
    bool wantPolicy;
    int32_t actionValue;
  };

  const Case cases[] = {
      {"rule 1", "x@a.example", true, 11, true, 1},
      {"catch-all rule 2", "x@z.example", true, 22, true, 2},
      {"rule 3 has no action", "x@c.example", true, 33, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SpoolMessage entry = Entry("192.0.2.1", "x", c.sender, {"r@d.example"});
    int32_t value = -1;
    EXPECT_EQ(SelectSmimeRuleFlags(entry, senders, recipients, flags, value), c.wantFlags);
    EXPECT_EQ(value, c.flagsValue);
    // The policy lookup writes both outs or neither. For rule 3 the flags value 33 exists, but the
    // policy must stay -1 because the action is absent.
    int32_t policy = -1;
    int32_t action = -1;
    EXPECT_EQ(SelectSmimePolicy(entry, senders, recipients, flags, shortActions, policy, action),
              c.wantPolicy);
    EXPECT_EQ(policy, c.wantPolicy ? c.flagsValue : -1);
    EXPECT_EQ(action, c.wantPolicy ? c.actionValue : -1);
  }
  int32_t value = -1;
  // The sender fits rule 1, but with no recipients no rule is selected and the out keeps its
  // preset.
  EXPECT_FALSE(SelectSmimeRuleFlags(Entry("192.0.2.1", "x", "x@a.example", {}), senders, recipients,
                                    flags, value))
      << "a message without recipients selects no rule of a longer table";
  EXPECT_EQ(value, -1);
}

} // namespace
} // namespace brask
