// Test helpers: recipient lists and spool entries (peer, sender, recipients) from literal texts.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "mailformat/envelope.h"
#include "mailformat/spool_message.h"

#include <initializer_list>

namespace brask {

inline RecipientArray Recipients(std::initializer_list<const char*> addresses) {
  RecipientArray recipients;
  for (const char* address : addresses) {
    recipients.Append(EnvelopeRecipient(SharedString(address)));
  }
  return recipients;
}

// A spool entry from a peer (its name, and its address when peerAddress parses) with a sender
// and recipients.
inline SpoolMessage Entry(const char* peerAddress, const char* peerName, const char* sender,
                          std::initializer_list<const char*> recipients) {
  SpoolMessage entry;
  entry.peer = HostAddresses::FromName(SharedString(peerName));
  IpAddress address;
  if (IpAddress::Parse(address, TextSlice::FromCString(peerAddress))) {
    entry.peer.addresses.Append(address);
  }
  entry.sender = EnvelopeRecipient(SharedString(sender));
  entry.recipients.Assign(Recipients(recipients));
  return entry;
}

} // namespace brask
