// Rule-list tests of whole messages and the S/MIME rule choice.
#include "pipeline/rule_lists.h"

#include "mailformat/envelope_match.h"
#include "net/host_list_match.h"
#include "pipeline/check_gate.h"
#include "pipeline/rule_selection.h"

namespace brask {

// Tests the spool entry alone, not the From header. The entry moves to the last place in the call,
// and the three pattern lists share one type, so a mix-up in their order would still compile.
bool IsMessageInRuleLists(const SpoolMessage& entry, const IpNetworkArray& networks,
                          const StringArray& hostPatterns, const StringArray& senderPatterns,
                          const StringArray& recipientPatterns) {
  return IsMessageListed(networks, hostPatterns, senderPatterns, recipientPatterns, entry);
}

bool IsMessageListedWithFrom(const SpoolMessage& entry, const MailMessage& message,
                             const IpNetworkArray& networks, const StringArray& hostPatterns,
                             const StringArray& senderPatterns,
                             const StringArray& recipientPatterns, const SharedString& tag,
                             SharedString& tagsInOut) {
  bool listed = IsMessageListed(networks, hostPatterns, senderPatterns, recipientPatterns, entry);
  // The From header is consulted only when the entry itself did not match.
  if (!listed) {
    MailAddress from;
    // Positions start at 1. GetAt fails when there is no From address, and the && then skips the
    // pattern test on the unfilled address.
    listed = message.from.GetAt(1, from) && MatchesAnyPattern(senderPatterns, from.address);
  }
  // One tag is added per call, however many of the lists match.
  if (listed) {
    AppendExclusionTag(tag.CStr(), tagsInOut);
  }
  return listed;
}

bool IsMessageInRuleListsWithFrom(const SpoolMessage& entry, const MailMessage& message,
                                  const IpNetworkArray& networks, const StringArray& hostPatterns,
                                  const StringArray& senderPatterns,
                                  const StringArray& recipientPatterns) {
  // Takes the tag output and is dropped, so both variants share one matching rule.
  SharedString ignoredTags;
  return IsMessageListedWithFrom(entry, message, networks, hostPatterns, senderPatterns,
                                 recipientPatterns, SharedString(), ignoredTags);
}

bool SelectSmimeRuleFlags(const SpoolMessage& entry, const StringArray& senderPatterns,
                          const StringArray& recipientPatterns, const IntArray& values,
                          int32_t& valueOut) {
  const uint32_t rule = SelectRuleForMessage(entry.sender.address, entry.recipients, senderPatterns,
                                             recipientPatterns);
  // Rule numbers start at 1 and 0 means none, so GetAt is reached only with a real number. A
  // values list shorter than the pattern lists gives false.
  return rule != 0 && values.GetAt(rule, valueOut);
}

bool SelectSmimePolicy(const SpoolMessage& entry, const StringArray& senderPatterns,
                       const StringArray& recipientPatterns, const IntArray& policyFlags,
                       const IntArray& actions, int32_t& policyFlagsOut, int32_t& actionOut) {
  const uint32_t rule = SelectRuleForMessage(entry.sender.address, entry.recipients, senderPatterns,
                                             recipientPatterns);
  // Both values are collected here first so that the outs change together or not at all. With rule
  // 3, three policyFlags and two actions, flags is read, the action lookup fails and the caller's
  // variables keep their contents.
  int32_t flags = 0;
  int32_t action = 0;
  if (rule == 0 || !policyFlags.GetAt(rule, flags) || !actions.GetAt(rule, action)) {
    return false;
  }
  policyFlagsOut = flags;
  actionOut = action;
  return true;
}

} // namespace brask
