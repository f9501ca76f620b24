// The sender and address tests on the parsed message. See address_checks.h.
#include "pipeline/address_checks.h"

#include "foundation/charset.h"
#include "foundation/text_slice.h"
#include "mailformat/envelope_match.h"
#include "mailformat/mime_parser.h"
#include "mailformat/received_host.h"
#include "net/host_list_match.h"
#include "senderchecks/batv_tag.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace brask {
namespace {

// Compares addresses of the envelope with those of the parsed header, and collects or tests the
// hosts a message has passed. The public functions are independent of each other; they share the
// small helpers here and hand results back through out parameters and a bool. Addresses count as
// equal when they differ in ASCII case alone, and LowerKey must keep to the same rule. The bounce
// trace is the one with several stages: marker search in the text, then the enclosed header, then
// the Received text lines. Lists are counted from 1, so 0 is free to mean "none".
bool SameAddress(const SharedString& a, const SharedString& b) {
  return TextSlice(a).EqualsNoCaseExact(TextSlice(b));
}

// A message without a From address and one with an empty address look the same to the caller,
// which tests for blank.
SharedString FirstAddressOf(const MailAddressList& list) {
  const MailAddress* first = list.First();
  return first != nullptr ? first->address : SharedString();
}

bool ListHolds(const MailAddressList& list, const SharedString& address) {
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    if (SameAddress(list.At(i)->address, address)) {
      return true;
    }
  }
  return false;
}

// Folds A to Z by hand, so the result does not depend on the locale and bytes above 127 stay as
// they are. A wider folding would make HasBccRecipient judge several recipients differently from a
// single one.
std::string LowerKey(const SharedString& address) {
  std::string key(address.Data(), static_cast<size_t>(address.Length()));
  for (char& ch : key) {
    if (ch >= 'A' && ch <= 'Z') {
      ch = static_cast<char>(ch - 'A' + 'a');
    }
  }
  return key;
}

// Adds the host unless its address is local or private.
void AddTraceHost(const HostAddresses& host, BounceTrace& traceOut) {
  if (!host.FirstAddress().IsLocalOrPrivate()) {
    traceOut.hosts.Append(host);
  }
}

// The first enclosed message or enclosed header block of the bounce, 0 when none.
uint32_t FindEnclosedPart(const MailMessage& message) {
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const int32_t kind = message.parts.At(i)->kind;
    if (kind == kPartEmbeddedMessage || kind == kPartHeadersOnly) {
      return i;
    }
  }
  return 0;
}

// Steps over the enclosed header block: false when it carries the marker field.
bool TraceEnclosedHeader(const MailMessage& message, BounceTrace& traceOut) {
  // True means "go on", also when nothing is enclosed; false ends the whole trace, because the
  // bounced message carries this gateway's marker.
  const uint32_t position = FindEnclosedPart(message);
  if (position == 0) {
    return true;
  }
  MimeParser parser(true);
  MailMessage enclosed;
  int32_t nesting = 0;
  // Asks the parser to fill receivedHosts, which the code below reads.
  const uint64_t options = kParseReceivedHosts;
  if (ParseMessageFile(parser, message.parts.At(position)->Path(), enclosed, &nesting, true,
                       &options) != 0) {
    return true; // an enclosed message that does not parse leaves the text lines to decide
  }
  // Tested before hosts are added, so a recognised own message leaves traceOut untouched.
  if (enclosed.FindHeader(TextSlice::FromCString(kBackscatterMarkerField)) != 0) {
    return false;
  }
  // Set even if AddTraceHost then drops all the hosts as local or private: traced with an empty
  // host list means that a path was seen but holds no external host.
  if (!enclosed.receivedHosts.IsEmpty()) {
    traceOut.traced = true;
  }
  for (uint32_t i = 1; i <= enclosed.receivedHosts.Count(); ++i) {
    AddTraceHost(*enclosed.receivedHosts.At(i), traceOut);
  }
  return true;
}

} // namespace

bool FindBlockedHeaderIp(const IpNetworkArray& networks, const StringArray& hostPatterns,
                         bool allHosts, const HostAddressesArray& hosts, SharedString& textOut) {
  // The minimum also covers an empty list, where the count is 0 and the loop does not run.
  const uint32_t count = allHosts ? hosts.Count() : std::min<uint32_t>(hosts.Count(), 1);
  for (uint32_t i = 1; i <= count; ++i) {
    const HostAddresses& host = *hosts.At(i);
    const IpAddress address = host.FirstAddress();
    if (address.IsLocalOrPrivate()) {
      // Skips the name test as well, so an internal host cannot match a host pattern. Without
      // allHosts a private first host ends the search with false; the second host does not take
      // its place.
      continue;
    }
    // The address goes before the name, so when both match, textOut shows the address.
    if (IsAddressInNetworks(networks, address)) {
      textOut = address.ToText();
      return true;
    }
    if (MatchesAnyPattern(hostPatterns, host.name)) {
      textOut = host.name;
      return true;
    }
  }
  return false;
}

bool HasBccRecipient(const RecipientArray& recipients, const MailMessage& message) {
  const uint32_t count = recipients.Count();
  // One recipient needs at most one pass over each field, so no set is built. The count test makes
  // an empty recipient list give false.
  if (count <= 1) {
    return count == 1 && !ListHolds(message.to, recipients.At(1)->address) &&
           !ListHolds(message.cc, recipients.At(1)->address);
  }
  // Several recipients against long address fields: one pass over the fields, then one lookup
  // per recipient, so that the time stays linear in what the sender wrote.
  std::unordered_set<std::string> named;
  for (const MailAddressList* list : {&message.to, &message.cc}) {
    for (uint32_t i = 1; i <= list->Count(); ++i) {
      named.insert(LowerKey(list->At(i)->address));
    }
  }
  // With recipients a@x and b@y and a To field naming just A@x, the key "a@x" is found and "b@y"
  // is not, so the result is true.
  for (uint32_t i = 1; i <= count; ++i) {
    if (named.count(LowerKey(recipients.At(i)->address)) == 0) {
      return true;
    }
  }
  return false;
}

bool CheckFakedFrom(const EnvelopeRecipient& sender, const RecipientArray& recipients,
                    const MailMessage& message, int32_t& kindOut) {
  const SharedString from = FirstAddressOf(message.from);
  if (sender.address.IsBlank() || from.IsBlank()) {
    return false;
  }
  SharedString plain;
  TextSlice tagged(sender.address);
  // Without a tag to strip, the sender is compared as it stands. With the tag left on, a genuine
  // sender would differ from its own From address and be reported as a mismatch.
  if (!StripBatvTag(tagged, plain)) {
    plain = sender.address;
  }
  if (!SameAddress(from, plain)) {
    kindOut = kFakedFromMismatch;
    return true;
  }
  // From and the untagged sender are equal from here on, so this looks for mail that claims to
  // come from its own recipient: sender, From and sole recipient all bob@x give kind 2. With two
  // recipients or two To addresses the test is skipped.
  if (recipients.Count() == 1 && message.to.Count() == 1) {
    const SharedString& recipient = recipients.At(1)->address;
    const SharedString& to = message.to.At(1)->address;
    if (SameAddress(recipient, plain) || SameAddress(recipient, from) || SameAddress(to, plain) ||
        SameAddress(to, from)) {
      kindOut = kFakedFromToRecipient;
      return true;
    }
  }
  return false;
}

bool IsBlockedStatusReport(const StringArray& patterns, const RecipientArray& recipients) {
  for (uint32_t i = 1; i <= patterns.Count(); ++i) {
    // The first entry that is not blank settles that there are patterns, and the whole list then
    // goes to the match. If there is none, the report is blocked whoever the recipients are.
    if (!patterns.At(i)->IsBlank()) {
      return AnyRecipientMatches(patterns, recipients);
    }
  }
  return true;
}

bool FindBounceTrace(const MailMessage& message, BounceTrace& traceOut) {
  const WideString marker = TextSlice::FromCString(kBackscatterMarkerField).AnsiToWide();
  static const WideString received(u"Received");
  const WideStringArray& lines = message.textLines;
  bool anyReceived = false;
  // The first pass reads all lines before anything is collected, because the marker may stand
  // below the Received lines. It also notes whether a second pass is worthwhile.
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    const WideSlice line(*lines.At(i));
    if (line.Find(WideSlice(marker), kTextIgnoreCase) >= 0) {
      return false;
    }
    anyReceived = anyReceived || line.Find(WideSlice(received), kTextIgnoreCase) >= 0;
  }
  // Runs before the text lines are collected, so hosts of the enclosed header come first in
  // traceOut. Hosts are appended; the caller should pass an empty trace.
  if (!TraceEnclosedHeader(message, traceOut)) {
    return false;
  }
  if (!anyReceived) {
    return true;
  }
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    const WideString& line = *lines.At(i);
    if (WideSlice(line).Find(WideSlice(received), kTextIgnoreCase) < 0) {
      continue;
    }
    const SharedString text = WideToAnsi(line);
    HostAddresses host;
    // The second reader is tried only when the first finds no host. A line that merely mentions
    // "Received" and satisfies neither is passed over and does not set traced.
    if (!ParseReceivedFromHost(text, host) && !ScanReceivedFromHost(text, host)) {
      continue;
    }
    traceOut.traced = true;
    AddTraceHost(host, traceOut);
  }
  return true;
}

bool ParseOriginatingIp(const SharedString& value, IpAddress& addressOut) {
  if (value.IsBlank()) {
    return false;
  }
  TextSlice text(value); // header values come trimmed
  // The length test comes first, so a lone "[" or an empty text is never read past its end.
  // "[::1]" has 5 characters and leaves the 3 in the middle; a bracket on one side alone stays and
  // is left to the parser.
  if (text.length >= 2 && text.First() == '[' && text.pointer[text.length - 1] == ']') {
    text = TextSlice(text.pointer + 1, text.length - 2);
  }
  // Parsed into a local value, so addressOut changes only when the result is true.
  IpAddress address;
  if (!IpAddress::Parse(address, text)) {
    return false;
  }
  if ((address.family == kIpFamilyIpv4 && address.ipv4 == kIpv4Unset) ||
      (address.family == kIpFamilyIpv6 && address.ipv6 == IpAddress::AllOnes())) {
    return false;
  }
  addressOut = address;
  return true;
}

} // namespace brask
