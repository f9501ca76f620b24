// Server-side SMTP AUTH (RFC 4954): choosing the mechanism and the exchanges of PLAIN
// (RFC 4616), LOGIN and CRAM-MD5 (RFC 2195), Base64 with the standard alphabet. Whether the
// credentials are good is the policy's answer (SmtpServerCallbacks::CheckAuth).
//
// Secrets: the lines of an exchange are logged as "********", and the decoded passwords and
// digests are wiped when the command is done. Every function runs on the session's thread.
#pragma once

#include "foundation/shared_string.h"
#include "net/auth_mechanism.h"

namespace brask {

class EsmtpSession;

// The longest decoded initial response the server takes (RFC 4954 section 4 leaves the limit to
// the server): a response whose Base64 length / 4 * 3 passes it is refused with 535.
constexpr int32_t kAuthInitialResponseLimit = 1024;

// The mechanism named at the start of the trimmed argument (ASCII case ignored, tested in the
// order LOGIN, PLAIN, CRAM-MD5): kAuthLogin, kAuthPlain, kAuthCramMd5, or kAuthNone. The rest of
// the argument, trimmed, goes to initialResponseOut (emptied for kAuthNone).
AuthMechanism ParseAuthMechanism(const SharedString& argument, SharedString& initialResponseOut);

// PLAIN (RFC 4616): decodes the response strictly (RFC 4954 section 4: "=" is the empty
// response, anything else Base64 of the standard form) and splits it with SplitAuthPlain. 0 with
// the user name and the password; kStatusAuthMalformed (both empty) for a response that does not
// decode or does not have the form; kStatusAuthIdentityRefused (both set) for an authorisation
// identity other than the user.
[[nodiscard]] int DecodeAuthPlain(const SharedString& initialResponse, SharedString& userOut,
                                  SharedString& passwordOut);
// The decoded PLAIN message: authorisation identity, NUL, user name, NUL, password; exactly two
// NULs, user name and password not empty, the identity empty or the user name itself. Results as
// DecodeAuthPlain; decoded is wiped.
[[nodiscard]] int SplitAuthPlain(SharedString& decoded, SharedString& userOut,
                                 SharedString& passwordOut);

// LOGIN: a non-blank decoded initial response is the user name; otherwise the client is asked
// with "334 VXNlcm5hbWU6" ("Username:"). Then "334 UGFzc3dvcmQ6" ("Password:"). 0;
// kStatusAuthCancelled when the client answered "*"; kStatusAuthMalformed for a response that is
// not Base64; or the code of a failed send or read (logged already).
[[nodiscard]] int AuthLoginDialogue(EsmtpSession& session, const SharedString& initialResponse,
                                    SharedString& userOut, SharedString& passwordOut);

// CRAM-MD5: sends "334 " and the Base64 form of challenge, reads one line and splits the decoded
// text at its first blank into the user name and the digest (without a blank the user name is
// empty and the whole text is the digest). 0, kStatusAuthCancelled, kStatusAuthMalformed, or the
// code of a failed send or read.
[[nodiscard]] int AuthCramMd5Dialogue(EsmtpSession& session, const SharedString& challenge,
                                      SharedString& userOut, SharedString& digestOut);

} // namespace brask
