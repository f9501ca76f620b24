// Rule selection by sender and recipient patterns.
#include "pipeline/rule_selection.h"

#include <algorithm>

namespace brask {

namespace {

// The pattern at position (a copy, so that the list's lock is not held while matching); blank
// when the list is shorter.
SharedString PatternAt(const StringArray& patterns, uint32_t position) {
  SharedString pattern;
  if (!patterns.GetAt(position, pattern)) {
    return SharedString();
  }
  return pattern;
}

} // namespace

bool AnyRecipientMatchesPattern(const RecipientArray& recipients, const SharedString& pattern) {
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    if (recipient.MatchesPattern(pattern)) {
      return true;
    }
  }
  return false;
}

uint32_t SelectRuleForMessage(const SharedString& sender, const RecipientArray& recipients,
                              const StringArray& senderPatterns,
                              const StringArray& recipientPatterns) {
  // A rule has both patterns; entries beyond the shorter list (never left by the rule parsers)
  // are no rules.
  const uint32_t count = std::min(senderPatterns.Count(), recipientPatterns.Count());
  if (count == 0) {
    return 0;
  }
  if (count == 1 && PatternAt(senderPatterns, 1).IsBlank() &&
      PatternAt(recipientPatterns, 1).IsBlank()) {
    return 1;
  }
  // Pass 1 takes the rules with no blank pattern, pass 2 those with at least one pattern (the
  // rules of pass 1 again, with the same answer), pass 3 the catch-all rules.
  for (int pass = 1; pass <= 3; ++pass) {
    for (uint32_t rule = 1; rule <= count; ++rule) {
      const SharedString senderPattern = PatternAt(senderPatterns, rule);
      const SharedString recipientPattern = PatternAt(recipientPatterns, rule);
      const int blanks = (senderPattern.IsBlank() ? 1 : 0) + (recipientPattern.IsBlank() ? 1 : 0);
      const bool inPass =
          (pass == 1 && blanks == 0) || (pass == 2 && blanks < 2) || (pass == 3 && blanks == 2);
      if (inPass && sender.MatchesPattern(senderPattern) &&
          AnyRecipientMatchesPattern(recipients, recipientPattern)) {
        return rule;
      }
    }
  }
  return 0;
}

} // namespace brask
