// AUTH (RFC 4954): the command, the three exchanges and the replies.
#include "foundation/base64.h"
#include "foundation/password_scramble.h"
#include "foundation/unique_id.h"
#include "net/line_transfer.h"
#include "smtpserver/esmtp_verbs_private.h"
#include "smtpserver/smtp_auth.h"

#include <cstring>

namespace brask {
namespace {

// The second AUTH of a session closes it when the honeypot is on.
constexpr uint32_t kHoneypotAuthThreshold = 2;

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

// Decodes a Base64 text; empty when it does not decode.
SharedString DecodeText(const SharedString& text) {
  SharedString decoded;
  if (!TextSlice(text).Base64DecodeToString(decoded)) {
    decoded.Clear();
  }
  return decoded;
}

// "334 " and the Base64 form of the text.
int SendChallenge(EsmtpSession& session, const SharedString& text) {
  SharedString encoded;
  Base64Encode(text.Data(), text.Length(), encoded);
  return session.SendReplyLine(334, encoded);
}

// One exchange line from the client, logged masked, decoded.
int ReadResponse(EsmtpSession& session, SharedString& decodedOut) {
  SharedString line;
  const int code = session.ReadClientLine(line, LineSecrecy::kSecret);
  if (code == 0) {
    decodedOut = DecodeText(line);
  }
  WipeSecret(line);
  return code;
}

// The field of the PLAIN message from start up to the next NUL (or the end).
SharedString PlainField(const SharedString& decoded, int32_t& start) {
  const int32_t length = decoded.Length();
  if (start > length) {
    return {};
  }
  const char* data = decoded.Data() + start;
  const void* nul = std::memchr(data, 0, static_cast<size_t>(length - start));
  const int32_t end = nul == nullptr
                          ? length
                          : static_cast<int32_t>(static_cast<const char*>(nul) - decoded.Data());
  SharedString field = SharedString::FromBytes(data, end - start);
  start = end + 1;
  return field;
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

void DecodeAuthPlain(const SharedString& initialResponse, SharedString& userOut,
                     SharedString& passwordOut) {
  userOut.Clear();
  passwordOut.Clear();
  SharedString decoded = DecodeText(initialResponse);
  if (decoded.IsEmpty()) {
    return;
  }
  int32_t start = 0;
  SharedString identity = PlainField(decoded, start); // the authorisation identity: unused
  userOut = PlainField(decoded, start);
  passwordOut = PlainField(decoded, start);
  WipeSecret(identity);
  WipeSecret(decoded);
}

int AuthLoginDialogue(EsmtpSession& session, const SharedString& initialResponse,
                      SharedString& userOut, SharedString& passwordOut) {
  userOut.Clear();
  passwordOut.Clear();
  if (!initialResponse.IsEmpty()) {
    userOut = DecodeText(initialResponse);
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
  SharedString challenge;
  SharedString user;
  SharedString secret;
  int code = 0;
  switch (mechanism) {
  case kAuthLogin:
    code = AuthLoginDialogue(session, initialResponse, user, secret);
    break;
  case kAuthPlain:
    DecodeAuthPlain(initialResponse, user, secret);
    break;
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
    return code;
  }
  state.authenticated =
      session.Callbacks().CheckAuth(session.Connection(), mechanism, challenge, user, secret) != 0;
  WipeSecret(secret);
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
