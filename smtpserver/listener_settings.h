// What the SMTP listeners are built from: the listen entries of the settings, the option word
// and the connection flags that every connection of a listener gets, and the name a peer is
// known by. Plain reads of values and of the configuration store; any thread.
//
// A listen entry is a text of five fields, each followed by ':': the listen address in double
// quotes (left out when blank), the port in decimal, "*" or nothing, the host name the listener
// announces, and the NAT address in double quotes (left out when blank). The quotes keep the
// colons of IPv6 addresses inside one field.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class ConfigStore;
class DnsRouter;

// The fields of one listen entry.
struct ListenEntry {
  SharedString address;
  int32_t port = 0;
  SharedString hostName;
  SharedString natAddress;
};

// 1 for an IPv4 address (0.0.0.0 included: every local address) and, with ipv6Allowed, for an
// IPv6 address; 0 for everything else (text that does not parse, IPv6 while IPv6 is off).
int IsUsableListenAddress(const SharedString& address, bool ipv6Allowed);

// The entry text of the five fields.
SharedString ListenEntryText(const SharedString& address, int32_t port, bool star,
                             const SharedString& hostName, const SharedString& natAddress);

// Appends the entries of one listen setting to listOut: nothing for port 0; for a blank address
// "0.0.0.0" and, with ipv6Allowed, "0:0:0:0:0:0:0:0"; else the address unchanged when it parses.
// The NAT address is the first of natList (empty for an empty list). Returns 1 when entries were
// added, else 0.
int AddListenEntries(const SharedString& address, int32_t port, bool star,
                     const SharedString& hostName, const StringArray& natList, bool ipv6Allowed,
                     StringArray& listOut);

// Cuts an entry at ':' outside double quotes into its fields (quotes removed, missing fields
// empty). False for an entry that yields no field (a blank one).
bool SplitListenEntry(const SharedString& entry, ListenEntry& entryOut);

// The SMTP server option word of a listener: the low 32 bits from "InboundSMTPFlags", the high
// 32 bits from 0, then every engine switch set or cleared from its key (bit 1 also for the AUTH
// check at the internal mail server, "InboundSMTPAuthProxy"; bit 14 from "InboundESMTPNTLM").
// The overload bit 43 and the white-list bit 37 are left clear.
uint64_t BuildServerOptions(const ConfigStore& config);

// The connection flags of a listener: bit 0 from "VerboseTransfer", bit 26 from "VerboseTLS"
// together with bit 0 only.
uint64_t BuildConnectionFlags(const ConfigStore& config);

// True for a host name in the letters-digits-hyphen syntax of RFC 1123 section 2.1 (labels of 1
// to 63 letters, digits and hyphens, not starting or ending with a hyphen, at most 253
// characters, one trailing dot allowed). Linear in the length.
bool IsLdhHostName(const SharedString& name);

// The peer's name by a reverse lookup through the router, trusted only when it is an LDH host
// name whose forward lookup holds the address (a PTR record alone is set by whoever owns the
// address block). True with nameOut set; false, nameOut untouched, otherwise.
bool ResolveConfirmedPeerName(DnsRouter& router, const IpAddress& address, SharedString& nameOut);

} // namespace brask
