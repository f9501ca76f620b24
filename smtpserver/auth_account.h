// The local account check of AUTH: a user name with its domain split off, then the platform's
// logon check (smtpserver/platform/pam_logon.h).
#pragma once

#include "foundation/shared_string.h"

namespace brask {

// Splits "user@domain" at the first '@', else "domain\user" at the first '\' (else the domain
// is empty), and asks SspiLogonCheck.
bool CheckWindowsPassword(const SharedString& user, const SharedString& password);

// The split alone: the user and domain parts as CheckWindowsPassword takes them.
void SplitAccountName(const SharedString& name, SharedString& userOut, SharedString& domainOut);

} // namespace brask
