// AUTH (RFC 4954): the command, the three exchanges and the replies.
#include "foundation/base64.h"
#include "foundation/password_scramble.h"
#include "foundation/status_codes.h"
#include "foundation/unique_id.h"
#include "net/line_transfer.h"
#include "net/sliced_wait.h"
#include "smtpserver/esmtp_verbs_private.h"
#include "smtpserver/smtp_auth.h"

#include <cstring>

namespace brask {
namespace {

// The second AUTH of a session closes it when the honeypot is on.
constexpr uint32_t kHoneypotAuthThreshold = 2;
// The wait after a failed AUTH looks at the run flag this often.
constexpr uint32_t kAuthDelaySliceMs = 100;

constexpr const char* kMaskedText = "********";

struct MechanismName {
  const char* name;
  AuthMechanism mechanism;
};

// Tested in this order.
constexpr MechanismName kMechanisms[] = {
    {"LOGIN", kAuthLogin},
    {"PLAIN", kAuthPlain},
    {"CRAM-MD5", kAuthCramMd5},
};

// True for a Base64 text in the form RFC 4648 section 4 gives it: groups of four characters of
// the alphabet, the last group ending in at most two "=".
bool IsStrictBase64(const SharedString& text) {
  const int32_t length = text.Length();
  if (length % 4 != 0) {
    return false;
  }
  int32_t padding = 0;
  for (int32_t i = 0; i < length; ++i) {
    const char ch = text.At(i);
    if (ch == '=') {
      ++padding;
      continue;
    }
    const bool alphabet = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                          (ch >= '0' && ch <= '9') || ch == '+' || ch == '/';
    if (!alphabet || padding != 0) {
      return false;
    }
  }
  return padding <= 2;
}

// Decodes one client response of an exchange (RFC 4954 section 4): "=" (an initial response) and
// an empty line (an answer to a challenge) are the empty response, anything else must be strict
// Base64. kStatusAuthMalformed when it is not.
int DecodeResponse(const SharedString& text, SharedString& decodedOut) {
  decodedOut.Clear();
  if (text.IsEmpty() || text.Equals("=")) {
    return 0;
  }
  if (!IsStrictBase64(text) || !TextSlice(text).Base64DecodeToString(decodedOut)) {
    decodedOut.Clear();
    return kStatusAuthMalformed;
  }
  return 0;
}

// "334 " and the Base64 form of the text.
int SendChallenge(EsmtpSession& session, const SharedString& text) {
  SharedString encoded;
  Base64Encode(text.Data(), text.Length(), encoded);
  return session.SendReplyLine(334, encoded);
}

// One exchange line from the client, logged masked, decoded. 0; kStatusAuthCancelled for the
// line "*"; kStatusAuthMalformed for a line that is not Base64; the code of a failed read.
int ReadResponse(EsmtpSession& session, SharedString& decodedOut) {
  decodedOut.Clear();
  SharedString line;
  int code = session.ReadClientLine(line, LineSecrecy::kSecret);
  if (code == 0) {
    code = line.Equals("*") ? kStatusAuthCancelled : DecodeResponse(line, decodedOut);
  }
  WipeSecret(line);
  return code;
}

// The client's answer to a 334 prompt, or its initial response when it sent one.
int ResponseOrPrompt(EsmtpSession& session, const SharedString& initialResponse,
                     SharedString& decodedOut) {
  if (!initialResponse.IsEmpty()) {
    return DecodeResponse(initialResponse, decodedOut);
  }
  if (const int code = session.SendReplyLine(334, SharedString()); code != 0) {
    return code;
  }
  return ReadResponse(session, decodedOut);
}

// RFC 4954 section 6: 454 4.7.0, a temporary authentication failure.
int SendAuthLocked(EsmtpSession& session) {
  return session.SendReply(454, "4.7.0",
                           "too many failed authentication attempts, try again later");
}

} // namespace

AuthMechanism ParseAuthMechanism(const SharedString& argument, SharedString& initialResponseOut) {
  SharedString trimmed = argument;
  trimmed.Trim();
  initialResponseOut.Clear();
  for (const MechanismName& item : kMechanisms) {
    const TextSlice name = TextSlice::FromCString(item.name);
    if (StartsWithVerb(trimmed, name)) {
      initialResponseOut =
          SharedString::FromBytes(trimmed.Data() + name.length, trimmed.Length() - name.length);
      initialResponseOut.Trim();
      return item.mechanism;
    }
  }
  return kAuthNone;
}

int DecodeAuthPlain(const SharedString& initialResponse, SharedString& userOut,
                    SharedString& passwordOut) {
  userOut.Clear();
  passwordOut.Clear();
  SharedString decoded;
  const int decodedCode = DecodeResponse(initialResponse, decoded);
  if (decodedCode != 0) {
    return decodedCode;
  }
  return SplitAuthPlain(decoded, userOut, passwordOut);
}

int SplitAuthPlain(SharedString& decoded, SharedString& userOut, SharedString& passwordOut) {
  userOut.Clear();
  passwordOut.Clear();
  // RFC 4616 section 2: authzid NUL authcid NUL passwd, exactly two NULs, the last two fields not
  // empty.
  const int32_t length = decoded.Length();
  int32_t nuls[2] = {-1, -1};
  int32_t count = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (decoded.At(i) == '\0') {
      if (count == 2) {
        count = 3;
        break;
      }
      nuls[count++] = i;
    }
  }
  int result = kStatusAuthMalformed;
  if (count == 2 && nuls[1] > nuls[0] + 1 && nuls[1] + 1 < length) {
    const TextSlice identity(decoded.Data(), nuls[0]);
    userOut = SharedString::FromBytes(decoded.Data() + nuls[0] + 1, nuls[1] - nuls[0] - 1);
    passwordOut = SharedString::FromBytes(decoded.Data() + nuls[1] + 1, length - nuls[1] - 1);
    // This server acts for nobody but the authenticated user itself (section 2: the identity, when
    // given, is the one to act as).
    result = identity.length == 0 || identity.EqualsExact(TextSlice(userOut))
                 ? 0
                 : kStatusAuthIdentityRefused;
  }
  if (result == kStatusAuthMalformed) {
    userOut.Clear();
    WipeSecret(passwordOut);
  }
  WipeSecret(decoded);
  return result;
}

int AuthLoginDialogue(EsmtpSession& session, const SharedString& initialResponse,
                      SharedString& userOut, SharedString& passwordOut) {
  userOut.Clear();
  passwordOut.Clear();
  if (!initialResponse.IsEmpty()) {
    if (const int code = DecodeResponse(initialResponse, userOut); code != 0) {
      return code;
    }
  }
  if (userOut.IsBlank()) {
    if (const int code = SendChallenge(session, "Username:"); code != 0) {
      return code;
    }
    if (const int code = ReadResponse(session, userOut); code != 0) {
      return code;
    }
  }
  if (const int code = SendChallenge(session, "Password:"); code != 0) {
    return code;
  }
  return ReadResponse(session, passwordOut);
}

int AuthCramMd5Dialogue(EsmtpSession& session, const SharedString& challenge, SharedString& userOut,
                        SharedString& digestOut) {
  userOut.Clear();
  digestOut.Clear();
  if (const int code = SendChallenge(session, challenge); code != 0) {
    return code;
  }
  SharedString decoded;
  if (const int code = ReadResponse(session, decoded); code != 0) {
    return code;
  }
  const void* blank = std::memchr(decoded.Data(), ' ', static_cast<size_t>(decoded.Length()));
  if (blank == nullptr) {
    digestOut = decoded;
  } else {
    const auto userLength = static_cast<int32_t>(static_cast<const char*>(blank) - decoded.Data());
    userOut = SharedString::FromBytes(decoded.Data(), userLength);
    digestOut =
        SharedString::FromBytes(decoded.Data() + userLength + 1, decoded.Length() - userLength - 1);
  }
  WipeSecret(decoded);
  return 0;
}

SharedString MaskedAuthLine(const SharedString& line) {
  // "AUTH", the blanks after it and the mechanism word; the rest (an initial response) masked.
  const int32_t length = line.Length();
  int32_t end = 4;
  while (end < length && line.At(end) == ' ') {
    ++end;
  }
  while (end < length && line.At(end) != ' ') {
    ++end;
  }
  SharedString shown = SharedString::FromBytes(line.Data(), end);
  shown.TrimRight();
  int32_t rest = end;
  while (rest < length && line.At(rest) == ' ') {
    ++rest;
  }
  if (rest < length) {
    shown.AppendChar(' ');
    shown.AppendCString(kMaskedText);
  }
  return shown;
}

int HandleAuth(EsmtpSession& session, const SharedString& argument) {
  SharedString initialResponse;
  const AuthMechanism mechanism = ParseAuthMechanism(argument, initialResponse);
  if (mechanism == kAuthNone) {
    return session.SendReply(504, "5.7.4", "unrecognized authentication type");
  }
  if (initialResponse.Length() / 4 * 3 > kAuthInitialResponseLimit) {
    WipeSecret(initialResponse);
    return session.SendReply(535, "5.7.0", "too much authentication data");
  }
  if (mechanism == kAuthCramMd5 && !session.CramMd5Offered()) {
    return session.SendReply(504, "5.7.4", "unrecognized authentication type");
  }
  EsmtpSessionState& state = session.State();
  ++state.authCount;
  if (session.HoneypotReached(state.authCount, kHoneypotAuthThreshold)) {
    WipeSecret(initialResponse);
    session.EndSession();
    return session.SendTransactionFailed();
  }
  // A peer that failed too often lately gets no exchange at all (RFC 4954 section 6: 454 4.7.0
  // "temporary authentication failure").
  if (session.Callbacks().IsAuthRefused(session.Connection()) != 0) {
    WipeSecret(initialResponse);
    state.authenticated = false;
    return SendAuthLocked(session);
  }
  SharedString challenge;
  SharedString user;
  SharedString secret;
  int code = 0;
  switch (mechanism) {
  case kAuthLogin:
    code = AuthLoginDialogue(session, initialResponse, user, secret);
    break;
  case kAuthPlain: {
    // Without an initial response the client is asked for it with an empty challenge (RFC 4954
    // section 4; RFC 4616 section 2).
    SharedString decoded;
    code = ResponseOrPrompt(session, initialResponse, decoded);
    if (code == 0) {
      code = SplitAuthPlain(decoded, user, secret);
    }
    break;
  }
  default:
    // The challenge carries 64 random bits from the kernel (RFC 2195 section 2 asks for a unique
    // one; a guessable one would let a recorded answer be replayed).
    challenge = MakeUniqueId(session.OwnHostName());
    code = AuthCramMd5Dialogue(session, challenge, user, secret);
    break;
  }
  WipeSecret(initialResponse);
  if (code != 0) {
    WipeSecret(secret);
  }
  // The refusals of a malformed or cancelled exchange name nothing the client sent: a field that
  // is not surely the user name may be the password (RFC 4954 section 4).
  switch (code) {
  case 0:
  case kStatusAuthIdentityRefused:
    break;
  case kStatusAuthCancelled:
    state.authenticated = false;
    return session.SendReply(501, "5.7.0", "authentication cancelled");
  case kStatusAuthMalformed:
    state.authenticated = false;
    return session.SendReply(501, "5.5.2", "cannot decode the authentication data");
  default:
    return code; // a failed send or read, logged already
  }
  // The lock and the limit again, now that the credentials are in: dialogues opened side by side
  // before the lock must not all have their guesses checked. An admitted check waits out the
  // delay of the peer's last failure first.
  SmtpServerCallbacks& callbacks = session.Callbacks();
  uint32_t waitMs = 0;
  if (callbacks.BeginAuthCheck(session.Connection(), waitMs) != 0) {
    WipeSecret(secret);
    state.authenticated = false;
    return SendAuthLocked(session);
  }
  if (waitMs != 0 && !PauseWhileRunning(waitMs, kAuthDelaySliceMs)) {
    WipeSecret(secret);
    callbacks.EndAuthCheck(session.Connection());
    return kStatusStopping;
  }
  state.authenticated = code == 0 && callbacks.CheckAuth(session.Connection(), mechanism, challenge,
                                                         user, secret) != 0;
  WipeSecret(secret);
  // Guessing costs time: the refusal waits as long as the gateway asks (a stop ends the wait,
  // and the session without a reply).
  if (state.authenticated) {
    callbacks.EndAuthCheck(session.Connection());
  } else {
    const uint32_t delayMs = callbacks.OnAuthFailed(session.Connection(), user);
    if (delayMs != 0 && !PauseWhileRunning(delayMs, kAuthDelaySliceMs)) {
      return kStatusStopping;
    }
  }
  // The decoded user name is the client's own bytes: CR LF or NUL in it must not split or cut the
  // reply line (RFC 5321 section 4.2: a reply line ends only at CR LF).
  SharedString text = user;
  text.ReplaceControlChars('?');
  text.AppendCString(state.authenticated ? " successfully authenticated"
                                         : " failed, access denied");
  SharedString reply = state.authenticated ? SharedString() : SharedString("authentication of ");
  reply.AppendString(text);
  return state.authenticated ? session.SendReply(235, "2.7.0", reply)
                             : session.SendReply(535, "5.7.0", reply);
}

} // namespace brask
