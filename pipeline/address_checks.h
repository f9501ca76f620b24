// The tests of the sender and address checks that need only the parsed message, the envelope
// and the settings passed in: blocked hosts among the external hosts, recipients the header does
// not name (blind copies), faked From addresses, blocked status reports, the traces of a bounced
// message's path, and the address of a webmail "X-Originating-IP" field. The checks that need
// the gateway object (sender_checks.h) call them.
//
// Pure functions on the caller's values; any thread. Each takes time linear in the header
// fields, text lines and recipients it reads.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "net/host_addresses.h"

#include <cstdint>

namespace brask {

// The field that outgoing messages carry while backscatter blocking is on; a genuine bounce of
// such a message quotes it.
inline constexpr const char* kBackscatterMarkerField = "X-BRASK-BCKS";
// The field in which webmail services name the address of their user's browser.
inline constexpr const char* kOriginatingIpField = "X-Originating-IP";

// Kinds of a faked From address.
inline constexpr int32_t kFakedFromMismatch = 1;    // envelope sender differs from From
inline constexpr int32_t kFakedFromToRecipient = 2; // From names the single To / recipient

// Tests the hosts in list order, only the first unless allHosts: a host whose first address is
// local or private is passed over; otherwise, when that address (the empty address for a host
// without one) lies in networks, textOut receives its text (IpAddress::ToText: the all-ones IPv4
// text for the empty address) and the result is true; when the host name matches hostPatterns,
// textOut receives the name and the result is true. False otherwise (textOut untouched).
bool FindBlockedHeaderIp(const IpNetworkArray& networks, const StringArray& hostPatterns,
                         bool allHosts, const HostAddressesArray& hosts, SharedString& textOut);

// True at the first recipient, in list order, whose address is neither among the addresses of
// the message's To field nor among those of its Cc field (same length, ASCII case ignored).
// False when every recipient is named there, and for an empty recipient list.
bool HasBccRecipient(const RecipientArray& recipients, const MailMessage& message);

// The faked-From test of an envelope sender against the message's first From address: false
// for a blank sender or a message without From address. The sender's BATV tag is dropped first
// (StripBatvTag). A From address that differs from that sender (same length, ASCII case
// ignored count as equal) gives kind 1. Otherwise, with exactly one recipient and exactly one
// To address, kind 2 when the recipient's address or the To address equals the sender or the
// From address. kindOut is set only when the result is true.
bool CheckFakedFrom(const EnvelopeRecipient& sender, const RecipientArray& recipients,
                    const MailMessage& message, int32_t& kindOut);

// The blocked-status-report test: true when every entry of patterns is blank (also for an empty
// list), otherwise when any recipient matches them (AnyRecipientMatches).
bool IsBlockedStatusReport(const StringArray& patterns, const RecipientArray& recipients);

// What a bounce shows of the bounced message's path.
struct BounceTrace {
  bool traced = false;      // an enclosed Received host or a Received text line was found
  HostAddressesArray hosts; // those hosts whose address is not local or private, in order
};

// Collects the path of the message a bounce quotes: first the Received hosts of the header
// block of the enclosed message (the first part of kind 6 or 8, parsed headers only; a header
// that does not parse is ignored), then the hosts of the text lines that contain "Received"
// (case ignored), read as Received lines (ParseReceivedFromHost, else ScanReceivedFromHost).
// Returns false at once when a text line contains kBackscatterMarkerField (case ignored) or the
// enclosed header has that field: the bounce is of a message this gateway sent. One thread.
bool FindBounceTrace(const MailMessage& message, BounceTrace& traceOut);

// Reads the value of an "X-Originating-IP" field: blank gives false; an enclosing "[" and "]"
// is dropped; the rest must parse as an address (IpAddress::Parse) other than the all-ones IPv4
// or IPv6 address. Returns true with the address in addressOut.
bool ParseOriginatingIp(const SharedString& value, IpAddress& addressOut);

} // namespace brask
