// The exclusion lists of the SMTP policy checks.
#include "smtpserver/policy_lists.h"

#include "config/config_store.h"
#include "config/config_value.h"
#include "net/host_list_match.h"
#include "net/sliced_wait.h"

#include <algorithm>
#include <cstdint>

namespace brask {

namespace {

// Matches a peer, sender and recipient against configured lists, screens text for characters that
// end a line or string, and pauses a session. The recipient test extends the peer and sender test,
// and both stop at the first match, so later lists are not read.
constexpr uint32_t kPauseSliceMs = 100;

} // namespace

bool IsPeerOrSenderListed(const ConfigStore& config, uint32_t ipKey, uint32_t hostKey,
                          uint32_t fromKey, const IpAddress& address, const SharedString& name,
                          const SharedString& sender) {
  if (ipKey != 0 && IsAddressInNetworks(config.GetValueById(ipKey).NetworkList(), address)) {
    return true;
  }
  if (hostKey != 0 && MatchesAnyPattern(config.GetTextListById(hostKey), name)) {
    return true;
  }
  return fromKey != 0 && MatchesAnyPattern(config.GetTextListById(fromKey), sender);
}

bool IsPeerSenderOrRecipientListed(const ConfigStore& config, uint32_t ipKey, uint32_t hostKey,
                                   uint32_t fromKey, uint32_t toKey, const IpAddress& address,
                                   const SharedString& name, const SharedString& sender,
                                   const SharedString& recipient) {
  return IsPeerOrSenderListed(config, ipKey, hostKey, fromKey, address, name, sender) ||
         (toKey != 0 && MatchesAnyPattern(config.GetTextListById(toKey), recipient));
}

bool HoldsLineBreakOrNul(const SharedString& value) {
  // Runs to the stored length, not to a terminator, so a NUL inside the value is found; an empty
  // value gives false.
  for (int32_t i = 0; i < value.Length(); ++i) {
    const char c = value.Data()[i];
    if (c == '\r' || c == '\n' || c == '\0') {
      return true;
    }
  }
  return false;
}

void PolicyPause(uint32_t seconds) {
  // Multiplied in 64 bits and capped: 4294968 seconds make 4294968000 ms, which in 32 bits would
  // wrap to a pause of 704 ms.
  const uint64_t milliseconds = std::min<uint64_t>(uint64_t{seconds} * 1000, UINT32_MAX);
  PauseWhileRunning(static_cast<uint32_t>(milliseconds), kPauseSliceMs);
}

} // namespace brask
