// Rule selection by sender and recipient patterns.
#include "pipeline/rule_selection.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// Selects a rule by walking two parallel pattern lists, one for the sender and one for the
// recipients, and returns its position counted from 1, or 0 for none. Rules with a real pattern on
// at least one side are tried first; those blank or "*" on both sides are left for a second pass.
// The later tests check the parts this rests on: whether one recipient fits a pattern, and how a
// single text is compared with one.
TEST(RuleSelection, PatternRulesComeBeforeCatchAllRules) {
  // Rule 1 ("*", blank), rule 2 (blank, blank), rule 3 (domain, domain).
  const StringArray senders = Patterns({"*", "", "@a.example"});
  const StringArray recipients = Patterns({"", "  ", "@b.example"});

  struct Case {
    const char* label;
    const char* sender;
    // An initializer_list does not own its elements. The rows work because they are
    // brace-initialized in place and used in the same scope; copying such a list into a
    // longer-lived object would leave it dangling.
    std::initializer_list<const char*> to;
    uint32_t want;
  };

  // Rule 3 needs its sender and at least one fitting recipient; in the first row the second
  // recipient is enough. If either side fails, the second pass takes the first catch-all, so rule
  // 2 is never reached. Without recipients not even a catch-all applies.
  const Case cases[] = {
      {"rule 3 matches in pass 1, before rule 1", "x@a.example", {"c@c.example", "y@b.example"}, 3},
      {"sender of rule 3, other recipient: rule 1", "x@a.example", {"c@c.example"}, 1},
      {"recipient of rule 3, other sender: rule 1", "x@z.example", {"y@b.example"}, 1},
      {"null sender still matches the star", "", {"y@c.example"}, 1},
      {"no recipients: nothing", "x@a.example", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SelectRuleForMessage(SharedString(c.sender), Recipients(c.to), senders, recipients),
              c.want);
  }
}

TEST(RuleSelection, CatchAllRuleOnlyWhenNoPatternRuleApplies) {
  // The catch-all rule stands first; it is chosen only when the pattern rule does not apply.
  const StringArray senders = Patterns({"", "@a.example"});
  const StringArray recipients = Patterns({"", ""});
  EXPECT_EQ(SelectRuleForMessage("x@a.example", Recipients({"r@b.example"}), senders, recipients),
            2u);
  EXPECT_EQ(SelectRuleForMessage("x@z.example", Recipients({"r@b.example"}), senders, recipients),
            1u);
}

TEST(RuleSelection, SingleBlankRuleAndEmptyTables) {
  const StringArray blank = Patterns({" "});
  const StringArray empty;

  struct Case {
    const char* label;
    // The rows hold references, so the two lists above must outlive the table.
    const StringArray& senders;
    const StringArray& recipients;
    std::initializer_list<const char*> to;
    uint32_t want;
  };

  // A table of one blank rule is special: it applies even without recipients, where the three-rule
  // table above returns 0.
  const Case cases[] = {
      {"one blank rule, recipients", blank, blank, {"r@b.example"}, 1},
      {"one blank rule, no recipients", blank, blank, {}, 1},
      {"empty table", empty, empty, {"r@b.example"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SelectRuleForMessage("s@a.example", Recipients(c.to), c.senders, c.recipients),
              c.want);
  }
}

TEST(RuleSelection, EntriesBeyondTheShorterListAreNoRules) {
  const StringArray senders = Patterns({"@a.example", "@b.example"});
  // The shorter list sets the number of rules. A missing recipient pattern is not read as blank,
  // or "@b.example" would select rule 2.
  const StringArray recipients = Patterns({""});
  EXPECT_EQ(SelectRuleForMessage("x@a.example", Recipients({"r@c.example"}), senders, recipients),
            1u);
  EXPECT_EQ(SelectRuleForMessage("x@b.example", Recipients({"r@c.example"}), senders, recipients),
            0u)
      << "the second sender pattern has no recipient pattern";
}

TEST(RuleSelection, AnyRecipientMatchesPattern) {
  struct Case {
    const char* label;
    std::initializer_list<const char*> to;
    const char* pattern;
    bool want;
  };

  // Blank and "*" accept any address, but there must be at least one recipient to accept.
  const Case cases[] = {
      {"blank pattern, recipients", {"a@b.example"}, "", true},
      {"star pattern, recipients", {"a@b.example"}, "*", true},
      {"blank pattern, no recipients", {}, "", false},
      {"suffix match on the second", {"a@c.example", "a@B.Example"}, "@b.example", true},
      {"wildcard must match the whole address", {"a@b.example.org"}, "*@b.example", false},
      {"no match", {"a@c.example"}, "@b.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AnyRecipientMatchesPattern(Recipients(c.to), SharedString(c.pattern)), c.want);
  }
}

TEST(RuleSelection, PatternMembersOfTextAndRecipient) {
  struct Case {
    const char* label;
    const char* text;
    const char* pattern;
    bool blankOrStar;
    bool want;
  };

  const Case cases[] = {
      {"empty pattern", "a@b.example", "", true, true},
      {"spaces only", "a@b.example", "   ", true, true},
      {"star", "", "*", true, true},
      {"double star is a literal star", "a@b.example", "**", false, false},
      {"suffix", "a@b.example", "B.EXAMPLE", false, true},
      {"leading blank asks for the whole text", "xa@b.example", " a@b.example", false, false},
      {"null sender against a domain", "", "@b.example", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SharedString(c.pattern).IsBlankOrStar(), c.blankOrStar);
    EXPECT_EQ(SharedString(c.text).MatchesPattern(c.pattern), c.want);
    EXPECT_EQ(EnvelopeRecipient(SharedString(c.text)).MatchesPattern(c.pattern), c.want);
  }
}

} // namespace
} // namespace brask
