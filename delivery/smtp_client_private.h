// Helpers shared by the SMTP client's sources.
#pragma once

#include "delivery/smtp_client_session.h"

namespace brask {

// Whether the option word (null reads as 0) has the bit set.
inline bool HasOption(const SmtpClientOptions* options, uint64_t bit) {
  return options != nullptr && (*options & bit) != 0;
}

} // namespace brask
