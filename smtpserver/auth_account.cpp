// Account names given to AUTH in the forms "user@domain", "domain\user" and "user".
#include "smtpserver/auth_account.h"

#include "foundation/text_slice.h"
#include "smtpserver/platform/pam_logon.h"

namespace brask {

namespace {

// Copies the bytes from "from" up to but not including "to"; equal positions give an empty text,
// as for the user part of "@domain".
SharedString Part(const SharedString& text, int32_t from, int32_t to) {
  return SharedString::FromBytes(text.Data() + from, to - from); // NOLINT(*-pointer-arithmetic)
}

} // namespace

// The '@' is sought first, so "corp\joe@site" gives the user "corp\joe" and the domain "site".
// Neither output may be the object passed as name, which is read again after the first output is
// set.
void SplitAccountName(const SharedString& name, SharedString& userOut, SharedString& domainOut) {
  const int32_t at = FindByte(name.Data(), name.Length(), '@');
  if (at >= 0) {
    userOut = Part(name, 0, at);
    domainOut = Part(name, at + 1, name.Length());
    return;
  }
  const int32_t backslash = FindByte(name.Data(), name.Length(), '\\');
  if (backslash >= 0) {
    domainOut = Part(name, 0, backslash);
    userOut = Part(name, backslash + 1, name.Length());
    return;
  }
  userOut = name;
  // Overwrites whatever the caller's object held before.
  domainOut = SharedString();
}

bool CheckWindowsPassword(const SharedString& user, const SharedString& password) {
  SharedString account;
  SharedString domain;
  SplitAccountName(user, account, domain);
  return SspiLogonCheck(domain, account, password);
}

} // namespace brask
