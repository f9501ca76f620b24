// Pattern and network tests of recipients and whole messages.
#include "mailformat/envelope_match.h"

#include "net/host_addresses.h"
#include "net/host_list_match.h"

namespace brask {

bool MatchesRecipientAddress(const StringArray& patterns, const EnvelopeRecipient& recipient) {
  return MatchesAnyPattern(patterns, recipient.address);
}

bool AnyRecipientMatches(const StringArray& patterns, const RecipientArray& recipients) {
  EnvelopeRecipient recipient;
  // Positions count from 1, and GetAt returning false past the last item ends the loop, so an
  // empty list gives false at once. The same recipient object receives each copy in turn.
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    if (MatchesAnyPattern(patterns, recipient.address)) {
      return true;
    }
  }
  return false;
}

bool IsMessageListed(const IpNetworkArray& networks, const StringArray& hostPatterns,
                     const StringArray& senderPatterns, const StringArray& recipientPatterns,
                     const SpoolMessage& message) {
  // Built once from the message's peer; it supplies both the address for the network test and the
  // name for the host patterns.
  const HostAddresses peer(message.peer);
  if (IsAddressInNetworks(networks, peer.FirstAddress())) {
    return true;
  }
  if (MatchesAnyPattern(hostPatterns, peer.name) ||
      MatchesAnyPattern(senderPatterns, message.sender.address)) {
    return true;
  }
  // Reached only when peer and sender matched nothing, so its answer is the final one.
  return AnyRecipientMatches(recipientPatterns, message.recipients);
}

} // namespace brask
