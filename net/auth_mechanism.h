// The numbers of the SMTP AUTH mechanisms (RFC 4954), shared by the SMTP server, which hands the
// mechanism of a client's AUTH command to its policy, and the SMTP client, which picks one from a
// server's EHLO reply.
#pragma once

#include <cstdint>

namespace brask {

enum AuthMechanism : int32_t {
  kAuthNone = 0,
  kAuthPlain = 3,   // RFC 4616
  kAuthLogin = 4,   // the "Username:"/"Password:" exchange
  kAuthCramMd5 = 5, // RFC 2195
  kAuthNtlm = 6,    // client side only
};

} // namespace brask
