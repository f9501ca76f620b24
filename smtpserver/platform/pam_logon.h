// The local account check behind AUTH with "InboundSMTPAuthNTLM": a PAM conversation with the
// service "braskgate", in which the gateway answers the password prompt itself.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

// The PAM service name; /etc/pam.d/braskgate configures which accounts are checked and how.
inline constexpr const char* kPamServiceName = "braskgate";

// True when PAM authenticates user with password and the account is usable (pam_authenticate,
// then pam_acct_mgmt). The domain is not handed on: a local PAM stack has no use for it. A blank
// user, or a user or password holding NUL, is refused without asking PAM. Each call has its
// own PAM handle, so several sessions may check at once.
bool SspiLogonCheck(const SharedString& domain, const SharedString& user,
                    const SharedString& password);

} // namespace brask
