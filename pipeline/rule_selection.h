// Rule selection: the one rule of a rule table (parallel sender and recipient pattern lists plus
// payload lists) that applies to a message, and the recipient-list pattern test it is built on.
//
// Pure functions of their arguments. Each list is read under its own lock, one item at a time, so
// every function may be called from any thread while the tables are shared.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"

#include <cstdint>

namespace brask {

// True when the list is not empty and the pattern is blank or "*", or some recipient's address
// matches the pattern (EnvelopeRecipient::MatchesPattern). False for an empty list.
bool AnyRecipientMatchesPattern(const RecipientArray& recipients, const SharedString& pattern);

// The 1-based number of the rule that applies to a message with this sender and these
// recipients, 0 when none does. A rule applies when the sender matches its sender pattern
// (SharedString::MatchesPattern: blank or "*" match anything) and AnyRecipientMatchesPattern holds
// for its recipient pattern. A table of one rule with both patterns blank gives 1 at once.
// Otherwise three passes in list order: rules with both patterns non-blank, then rules with at
// least one non-blank pattern, then rules with both patterns blank; the first rule that applies
// wins. So a rule with patterns is always preferred to a catch-all rule, wherever that stands.
// Entries beyond the shorter pattern list are not rules.
uint32_t SelectRuleForMessage(const SharedString& sender, const RecipientArray& recipients,
                              const StringArray& senderPatterns,
                              const StringArray& recipientPatterns);

} // namespace brask
