// Whether a message falls under a rule's lists (peer networks, peer host names, envelope sender
// and From address, recipients), and the choice of an S/MIME rule for a message.
//
// Pure functions of their arguments; each list is read under its own lock, so any thread may call
// them while the lists are shared.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/mail_message.h"
#include "mailformat/spool_message.h"

#include <cstdint>

namespace brask {

// True when the message's peer address lies in networks, its peer host name matches
// hostPatterns, its envelope sender matches senderPatterns or any recipient matches
// recipientPatterns (IsMessageListed). Empty lists never match.
bool IsMessageInRuleLists(const SpoolMessage& entry, const IpNetworkArray& networks,
                          const StringArray& hostPatterns, const StringArray& senderPatterns,
                          const StringArray& recipientPatterns);

// IsMessageInRuleLists, or else the first From address of message (when it has one that is not
// blank) matching senderPatterns (MatchesAnyPattern). On true appends tag to tagsInOut and then
// one blank, unless tagsInOut is then empty or already ends with a blank.
bool IsMessageListedWithFrom(const SpoolMessage& entry, const MailMessage& message,
                             const IpNetworkArray& networks, const StringArray& hostPatterns,
                             const StringArray& senderPatterns,
                             const StringArray& recipientPatterns, const SharedString& tag,
                             SharedString& tagsInOut);

// IsMessageListedWithFrom without a tag.
bool IsMessageInRuleListsWithFrom(const SpoolMessage& entry, const MailMessage& message,
                                  const IpNetworkArray& networks, const StringArray& hostPatterns,
                                  const StringArray& senderPatterns,
                                  const StringArray& recipientPatterns);

// The S/MIME rule for the message (SelectRuleForMessage on its envelope sender and recipients):
// true when a rule applies and values has an entry at its number, copied to valueOut; false
// otherwise (valueOut untouched).
bool SelectSmimeRuleFlags(const SpoolMessage& entry, const StringArray& senderPatterns,
                          const StringArray& recipientPatterns, const IntArray& values,
                          int32_t& valueOut);

// The same rule choice; true only when both policyFlags and actions have an entry at the rule's
// number (then copied to the two outs; on false neither is changed).
bool SelectSmimePolicy(const SpoolMessage& entry, const StringArray& senderPatterns,
                       const StringArray& recipientPatterns, const IntArray& policyFlags,
                       const IntArray& actions, int32_t& policyFlagsOut, int32_t& actionOut);

} // namespace brask
