// Stored-password forms of "brask.ini": the passwords the gateway presents to other servers (SMTP
// AUTH, dial-up, SOCKS) are kept as a two-character version prefix and a payload:
//   "10" the password in plain text (written when scrambling is off),
//   "22" hexadecimal pairs of the password bytes XOR a key byte (read only),
//   "23" hexadecimal pairs of the password bytes enciphered with RC4 under the key (written).
// Both programs use the same keys, so that a password saved by one is read by the other. The keys
// come from the optional key file "brask.keys" in the program folder and default to the built-in
// texts. Neither passwords nor keys are ever logged.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

// The three kinds of stored password, each with its own key.
enum class PasswordKind {
  kAuth,   // InboundSMTPAuthPassword, OutboundSMTPAuthPassword, OutboundExchAuthPassword
  kDialUp, // DialUpOutboundPassword
  kSocks,  // SOCKSPassword
};

// The name of the key file beside "brask.ini", and the names of its three entries. The file holds
// "name=value" lines (CR LF or LF); blank lines and lines starting with '#' or ';' are ignored.
// The value is taken exactly as written up to the line end (it may hold '=' and blanks); an
// empty value, an unknown name or a line without '=' is ignored.
constexpr const char* kPasswordKeyFileName = "brask.keys";
constexpr const char* kAuthPasswordKeyName = "AuthPasswordKey";
constexpr const char* kDialUpPasswordKeyName = "DialUpPasswordKey";
constexpr const char* kSocksPasswordKeyName = "SocksPasswordKey";

// The key of a password kind: the key file's entry when it has one, else the built-in text. The
// file is read on first use and again after ReloadPasswordKeys. Thread-safe.
SharedString PasswordKey(PasswordKind kind);
// Forgets the keys read so far, so that the next PasswordKey reads the key file of the current
// program folder again (a new pass of the run routine; tests). Thread-safe.
void ReloadPasswordKeys();

// The password held by a stored text; the empty string when the text is 2 characters or
// shorter, has an unknown prefix or is otherwise unreadable. A "22" or "23" payload with
// characters that are no hexadecimal digits gives a meaningless password. Thread-safe.
SharedString UnscramblePassword(const SharedString& stored, const SharedString& key);
// The stored text of a password: the "23" form with scramble set, else the "10" form.
// Thread-safe.
SharedString ScramblePassword(const SharedString& password, const SharedString& key, bool scramble);

// Overwrites the bytes of a secret held only by this string (a decoded or unscrambled password)
// and empties it, so the secret does not stay in released memory. Thread-safe for its own string.
void WipeSecret(SharedString& secret);

} // namespace brask
