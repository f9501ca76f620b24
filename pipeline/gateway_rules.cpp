// The gateway's rule lookups by sender, recipients and peer: the queue priority of a received
// message, the per-user settings of the inbound pipeline (size limit, spam folder, actions,
// subject marks, notification senders) and the header rules.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/text_slice.h"
#include "gateway/gateway_server.h"
#include "mailformat/envelope_match.h"
#include "net/host_list_match.h"
#include "pipeline/pattern_lists.h"
#include "pipeline/rule_selection.h"

#include <algorithm>

namespace brask {

namespace {

constexpr int32_t kHighestPriority = 1;
constexpr int32_t kLowestPriority = 5;
// Size steps of the priority: small messages go one step up, large ones down, very large last.
constexpr uint32_t kSmallMessageBytes = 30720;
constexpr uint32_t kLargeMessageBytes = 307200;
constexpr uint32_t kVeryLargeMessageBytes = 1048576;
// Recipient counts: from 3 one step down, from 10 the lowest priority.
constexpr uint32_t kManyRecipients = 3;
constexpr uint32_t kMassRecipients = 10;

// The four lists of one priority direction, in the order they are tested.
struct PriorityLists {
  uint32_t fromKey;
  uint32_t toKey;
  uint32_t ipKey;
  uint32_t hostKey;
};

constexpr PriorityLists kHighLists = {keyid::SMTPPriorityHighFromAddress,
                                      keyid::SMTPPriorityHighToAddress, keyid::SMTPPriorityHighIP,
                                      keyid::SMTPPriorityHighHost};
constexpr PriorityLists kLowLists = {keyid::SMTPPriorityLowFromAddress,
                                     keyid::SMTPPriorityLowToAddress, keyid::SMTPPriorityLowIP,
                                     keyid::SMTPPriorityLowHost};

bool IsOnPriorityLists(const PriorityLists& lists, const SpoolMessage& message,
                       const HostAddresses& peer) {
  const ConfigStore& config = GatewayServer::Config();
  return MatchesAnyPattern(config.GetTextListById(lists.fromKey), message.sender.address) ||
         AnyRecipientMatches(config.GetTextListById(lists.toKey), message.recipients) ||
         IsAddressInNetworks(config.GetValueById(lists.ipKey).NetworkList(), peer.FirstAddress()) ||
         MatchesAnyPattern(config.GetTextListById(lists.hostKey), peer.name);
}

} // namespace

int32_t GatewayServer::ComputePriority(int32_t current, uint32_t size,
                                       const SpoolMessage& message) const {
  // The peer's first address is the one the lists test (none when it has no address).
  const HostAddresses peer(message.peer);
  if (IsOnPriorityLists(kHighLists, message, peer)) {
    return kHighestPriority;
  }
  if (IsOnPriorityLists(kLowLists, message, peer) || current == kLowestPriority ||
      message.sender.address.IsBlank()) {
    return kLowestPriority;
  }
  const uint32_t recipients = message.recipients.Count();
  if (recipients >= kMassRecipients) {
    return kLowestPriority;
  }
  // A priority outside the scale (a damaged control file) counts as the normal one, so that the
  // result always lies in 1..5.
  int32_t priority = current >= kHighestPriority && current <= kLowestPriority
                         ? current
                         : SpoolMessage::kDefaultPriority;
  if (recipients >= kManyRecipients) {
    priority = std::min(priority + 1, kLowestPriority);
  }
  if (size < kSmallMessageBytes) {
    priority = std::max(priority - 1, kHighestPriority);
  } else if (size > kVeryLargeMessageBytes) {
    priority = kLowestPriority;
  } else if (size > kLargeMessageBytes) {
    priority = std::min(priority + 1, kLowestPriority);
  }
  return priority;
}

int32_t GatewayServer::FindUserSizeLimit(const EnvelopeRecipient& recipient) const {
  const uint32_t position = FindFirstUserEntry(recipient.address, inboundUserSizes.patterns,
                                               inboundUserSizes.numbers.Count());
  int32_t limit = 0;
  if (position == 0 || !inboundUserSizes.numbers.GetAt(position, limit)) {
    return 0;
  }
  return limit;
}

SharedString GatewayServer::FindUserSpamFolder(const RecipientArray& recipients) const {
  EnvelopeRecipient recipient;
  SharedString folder;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    if (FindFirstUserValue(recipient.address, inboundUserSpamFolders.patterns,
                           inboundUserSpamFolders.values, folder)) {
      return folder;
    }
  }
  return SharedString();
}

namespace {

// CollectUserValues for every recipient in order; true when any contributed.
bool CollectForRecipients(const RecipientArray& recipients, const PatternTextRules& rules,
                          StringArray& listOut) {
  bool any = false;
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    any = CollectUserValues(recipient, rules.patterns, rules.values, listOut) || any;
  }
  return any;
}

} // namespace

bool GatewayServer::CollectUserActions(const RecipientArray& recipients,
                                       StringArray& listOut) const {
  return CollectForRecipients(recipients, inboundUserActions, listOut);
}

bool GatewayServer::CollectUserNdrSenders(const RecipientArray& recipients,
                                          StringArray& listOut) const {
  return CollectForRecipients(recipients, inboundUserNdrFrom, listOut);
}

bool GatewayServer::FindUserSubjectMark(const RecipientArray& recipients,
                                        const SharedString& reason, SharedString& markOut) const {
  EnvelopeRecipient recipient;
  SharedString value;
  SharedString reasonPattern;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    if (!FindFirstUserValue(recipient.address, inboundUserMarkSubjects.patterns,
                            inboundUserMarkSubjects.values, value)) {
      continue;
    }
    // "reason pattern:mark"; value keeps the mark.
    if (!value.SplitAtChar(':', reasonPattern)) {
      continue;
    }
    if (TextSlice(reason).MatchWildcardNoCase(reasonPattern)) {
      markOut = value;
      return true;
    }
  }
  return false;
}

bool GatewayServer::CollectHeaderRules(const SpoolMessage& message,
                                       const StringArray& senderPatterns,
                                       const StringArray& recipientPatterns,
                                       const StringArray& stopMarks, const StringArray& headerTexts,
                                       StringArray& listOut) const {
  SharedString senderPattern;
  SharedString recipientPattern;
  SharedString stopMark;
  SharedString headerText;
  // A rule is one entry of each of the four parallel lists; entries beyond the shortest list
  // (never left by ParseHeaderRules) are no rules, so a missing pattern never widens a rule.
  for (uint32_t rule = 1;
       headerTexts.GetAt(rule, headerText) && senderPatterns.GetAt(rule, senderPattern) &&
       recipientPatterns.GetAt(rule, recipientPattern) && stopMarks.GetAt(rule, stopMark);
       ++rule) {
    const bool senderApplies = message.sender.MatchesPattern(senderPattern);
    const bool recipientApplies = recipientPattern.IsBlank() ||
                                  AnyRecipientMatchesPattern(message.recipients, recipientPattern);
    if (!senderApplies || !recipientApplies) {
      continue;
    }
    listOut.Append(headerText);
    if (!stopMark.IsBlank()) {
      break;
    }
  }
  return !listOut.IsEmpty();
}

} // namespace brask
