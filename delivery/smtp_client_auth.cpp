// SMTP client AUTH (RFC 4954): the choice of a mechanism from the server's EHLO keywords and the
// option word, and the exchanges of PLAIN (RFC 4616), LOGIN, CRAM-MD5 (RFC 2195) and NTLM.
// Credentials never reach the log: every AUTH line is logged as its command and "********".
#include "config/config_store.h"
#include "delivery/smtp_client_private.h"
#include "delivery/smtp_client_session.h"
#include "foundation/base64.h"
#include "foundation/digest.h"
#include "foundation/status_codes.h"
#include "net/auth_mechanism.h"
#include "net/line_transfer.h"
#include "net/ntlm_messages.h"

namespace brask {

namespace {

SharedString Base64Of(const void* data, int32_t length) {
  SharedString text;
  Base64Encode(data, length, text);
  return text;
}

// The length is the string's own, not the distance to a terminator: the PLAIN message begins with
// a NUL and has to be encoded whole.
SharedString Base64Of(const SharedString& text) {
  return Base64Of(text.Data(), text.Length());
}

// The text after the reply code and its separator ("334 <challenge>").
TextSlice ReplyText(const SharedString& replyLine) {
  // A reply of fewer than four characters gives an empty slice instead of one past its end: "334"
  // skips 3 and leaves 0, "334 abcd" skips 4 and leaves 4.
  const int32_t skip = replyLine.Length() < 4 ? replyLine.Length() : 4;
  return TextSlice(replyLine.Data() + skip, replyLine.Length() - skip);
}

} // namespace

// Works out what proves the password: the password itself, or a digest that also covers the
// server's challenge. For an unknown mechanism it returns false and leaves valueOut as it was.
bool ComputeAuthDigest(int32_t mechanism, const SharedString& challenge,
                       const SharedString& password, SharedString& valueOut) {
  switch (mechanism) {
  case 1:
  case kAuthPlain:
  case kAuthLogin:
    valueOut = password;
    return true;
  case 2: {
    const SharedString joined = challenge + password;
    valueOut = Md5Hex(joined.Data(), static_cast<size_t>(joined.Length()));
    return true;
  }
  case kAuthCramMd5:
    valueOut = HmacMd5Hex(challenge, password); // RFC 2104; a key over 64 bytes is hashed first
    return true;
  default:
    return false;
  }
}

// Picks one mechanism in a fixed preference, PLAIN, LOGIN, CRAM-MD5, NTLM, whatever order the
// server lists them in. Each needs its option bit and the server's offer: "AUTH CRAM-MD5 LOGIN"
// with both bits set gives kAuthLogin. The choice rests on keywords_, which stays empty after a
// HELO, and then the result is kAuthNone.
int32_t SmtpClientSession::ChooseAuthMechanism(const SmtpClientOptions* options) const {
  const bool oldLogin = FindKeyword("AUTH=LOGIN") != 0;
  const uint32_t position = FindKeyword("AUTH ");
  if (position != 0) {
    const SharedString* keyword = keywords_.At(position);
    // Drops the five characters of "AUTH " and works on a separate string, so the upper-casing
    // that makes the search ignore case leaves keywords_ unchanged.
    SharedString list = SharedString::FromBytes(keyword->Data() + 5, keyword->Length() - 5);
    list.MakeUpper();
    if (!list.IsBlank()) {
      const TextSlice names(list);
      if (HasOption(options, kClientAuthPlain) &&
          names.IndexOf(TextSlice::FromCString("PLAIN")) >= 0) {
        return kAuthPlain;
      }
      if ((HasOption(options, kClientAuthOldLogin) && oldLogin) ||
          (HasOption(options, kClientAuthLogin) &&
           names.IndexOf(TextSlice::FromCString("LOGIN")) >= 0)) {
        return kAuthLogin;
      }
      if (HasOption(options, kClientAuthCramMd5) &&
          names.IndexOf(TextSlice::FromCString("CRAM-MD5")) >= 0) {
        return kAuthCramMd5;
      }
      if (HasOption(options, kClientAuthNtlm) &&
          names.IndexOf(TextSlice::FromCString("NTLM")) >= 0) {
        return kAuthNtlm;
      }
    }
  }
  // Reached when no AUTH list came or nothing in it matched: a server may offer only the older
  // "AUTH=LOGIN" form, which has no blank after AUTH.
  if (HasOption(options, kClientAuthOldLogin) && oldLogin) {
    return kAuthLogin;
  }
  return kAuthNone;
}

// Logs the masked line first, then sends the real one with null flags to keep it out of the log.
// The reply is cleared up front, so a failed send does not leave the previous step's reply behind.
int SmtpClientSession::SendSecretAndReadLine(const SharedString& visible,
                                             const SharedString& secret, SharedString& replyOut,
                                             const ConnectionFlags* flags) {
  replyOut.Clear();
  socket_.LogSent(visible + kMaskedSecretText, flags);
  // The line itself goes out unlogged.
  const int sent = SendCommandLine(socket_, visible + secret, commandTimeoutMs_, nullptr);
  if (sent != 0) {
    return sent;
  }
  return socket_.ReadLine(replyOut, commandTimeoutMs_, kMaxReplyLineLength, flags);
}

// One round of an exchange: sends a line, reads one reply line and parses it. visible may be
// logged, secret may not. A result of 0 covers a 334 that asks for more as well as the final 235,
// so it lets the exchange go on but does not prove a login.
int SmtpClientSession::AuthStep(const SharedString& visible, const SharedString& secret,
                                SharedString& replyOut, const SmtpClientOptions* options,
                                const ConnectionFlags* flags) {
  int result = 0;
  if (secret.IsEmpty()) {
    result = SendAndReadLine(visible, replyOut, commandTimeoutMs_, flags);
  } else {
    result = SendSecretAndReadLine(visible, secret, replyOut, flags);
  }
  if (result == kStatusLineTooLong) {
    return kStatusSessionTimeout;
  }
  if (result != 0) {
    return result;
  }
  SharedString enhanced; // the enhanced codes of AUTH replies are not passed on
  return ParseSmtpReply(kReplyAuth, replyOut, enhanced, options);
}

int SmtpClientSession::AuthenticateNtlm(const SharedString& user, const SharedString& password,
                                        SharedString& reply, const SmtpClientOptions* options,
                                        const ConnectionFlags* flags) {
  SharedString name = user;
  SharedString domain;
  static_cast<void>(SplitNtlmDomain(name, domain)); // without '\' the domain stays empty
  ByteBuffer negotiate;
  if (!BuildNtlmNegotiate(negotiate, name, domain)) {
    return kStatusAuthFailed;
  }
  // The first message travels on the command line itself, logged as "AUTH NTLM" and the mask. Its
  // length comes from NtlmNegotiateLength, not from the buffer.
  int result = AuthStep("AUTH NTLM ", Base64Of(negotiate.Data(), NtlmNegotiateLength(negotiate)),
                        reply, options, flags);
  if (result != 0) {
    return result;
  }
  ByteBuffer challenge;
  challenge.Allocate(kNtlmChallengeBufferSize);
  int32_t challengeLength = 0;
  ByteBuffer authenticate;
  // For a buffer of 4096 bytes the limit below is 4096 / 3 * 4 + 4 = 5464 characters, just what
  // 4096 bytes need. Text of that length can also stand for 4098 bytes, so the decoded length is
  // checked too. BuildNtlmAuthenticate must stay last, as it reads the decoded challenge.
  const TextSlice challengeText = ReplyText(reply);
  // The challenge message is at most 4096 bytes: longer Base64 text is refused unread.
  if (challengeText.length > kNtlmChallengeBufferSize / 3 * 4 + 4 ||
      !challengeText.Base64DecodeToBuffer(challenge, challengeLength) ||
      challengeLength > kNtlmChallengeBufferSize ||
      !BuildNtlmAuthenticate(challenge, challengeLength, authenticate, name, domain, password)) {
    return kStatusAuthFailed;
  }
  return AuthStep(SharedString(),
                  Base64Of(authenticate.Data(), NtlmAuthenticateLength(authenticate)), reply,
                  options, flags);
}

int SmtpClientSession::Authenticate(const SharedString& user, const SharedString& password,
                                    const SmtpClientOptions* options,
                                    const ConnectionFlags* flags) {
  SharedString reply;
  const int result = RunAuthExchange(user, password, reply, options, flags);
  // RFC 4954 section 4: only a 2xx reply (235) completes the exchange. A last reply that asks for
  // more (334) or says nothing must not pass for accepted credentials.
  if (result == 0 && (reply.IsEmpty() || reply.At(0) != '2')) {
    return kStatusAuthFailed;
  }
  return result;
}

int SmtpClientSession::RunAuthExchange(const SharedString& user, const SharedString& password,
                                       SharedString& reply, const SmtpClientOptions* options,
                                       const ConnectionFlags* flags) {
  const int32_t mechanism = ChooseAuthMechanism(options);
  int result = 0;
  switch (mechanism) {
  case kAuthPlain: {
    if (!HasOption(options, kClientAuthPlain)) {
      return kStatusAuthFailed;
    }
    // RFC 4616: an empty authorization identity, NUL, the user name, NUL, the password.
    SharedString message;
    // For user "anna" and password "pw" this makes 1 + 4 + 1 + 2 = 8 bytes, sent as 12 Base64
    // characters.
    message += '\0';
    message += user;
    message += '\0';
    message += password;
    return AuthStep("AUTH PLAIN ", Base64Of(message), reply, options, flags);
  }
  case kAuthLogin:
    if (!HasOption(options, kClientAuthLogin)) {
      return kStatusAuthFailed;
    }
    // Three rounds: the bare command, the user name, the password, each sent only when the one
    // before gave 0. The text of the server's prompts is not examined, so the order is fixed here.
    result = AuthStep("AUTH LOGIN", SharedString(), reply, options, flags);
    if (result == 0) {
      result = AuthStep(SharedString(), Base64Of(user), reply, options, flags);
    }
    if (result == 0) {
      result = AuthStep(SharedString(), Base64Of(password), reply, options, flags);
    }
    return result;
  case kAuthCramMd5: {
    if (!HasOption(options, kClientAuthCramMd5)) {
      return kStatusAuthFailed;
    }
    result = AuthStep("AUTH CRAM-MD5", SharedString(), reply, options, flags);
    if (result != 0) {
      return result;
    }
    SharedString challenge;
    if (!ReplyText(reply).Base64DecodeToString(challenge)) {
      return kStatusAuthFailed; // RFC 2195 section 2: no challenge, nothing to answer
    }
    SharedString digest;
    static_cast<void>(ComputeAuthDigest(kAuthCramMd5, challenge, password, digest));
    // The user name, a blank and the 32 hex digits of the digest: for "anna" 4 + 1 + 32 = 37
    // bytes, sent as 52 Base64 characters.
    return AuthStep(SharedString(), Base64Of(user + " " + digest), reply, options, flags);
  }
  case kAuthNtlm:
    if (!HasOption(options, kClientAuthNtlm)) {
      return kStatusAuthFailed;
    }
    return AuthenticateNtlm(user, password, reply, options, flags);
  default:
    return kStatusNoAuthInEhlo;
  }
}

} // namespace brask
