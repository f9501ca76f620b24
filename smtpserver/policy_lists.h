// The exclusion test the SMTP policy repeats for every check: is the peer (its address, its
// name) or the sender, and for recipient checks the recipient, on one of the check's lists.
// Plain reads of the current configuration; any thread.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class ConfigStore;

// True when the address lies in the networks of the address-list key ipKey, the name matches a
// pattern of hostKey, or the sender matches a pattern of fromKey (keys by identifier; 0 skips a
// list).
bool IsPeerOrSenderListed(const ConfigStore& config, uint32_t ipKey, uint32_t hostKey,
                          uint32_t fromKey, const IpAddress& address, const SharedString& name,
                          const SharedString& sender);

// IsPeerOrSenderListed, or the recipient matches a pattern of toKey.
bool IsPeerSenderOrRecipientListed(const ConfigStore& config, uint32_t ipKey, uint32_t hostKey,
                                   uint32_t fromKey, uint32_t toKey, const IpAddress& address,
                                   const SharedString& name, const SharedString& sender,
                                   const SharedString& recipient);

// True when the value holds CR, LF or NUL: such a value (a recipient, an AUTH user name or
// secret) would break the argument it is put in and never reaches a program.
bool HoldsLineBreakOrNul(const SharedString& value);

// Pauses for seconds while the program runs (tick source, slices of 100 ms).
void PolicyPause(uint32_t seconds);

} // namespace brask
