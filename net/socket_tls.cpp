// The Socket's descriptions of its TLS session: the protocol version name and the cipher texts
// of the log and of the Received trace field.
#include "foundation/message_text.h"
#include "net/socket.h"

#include <openssl/ssl.h>

namespace brask {
namespace {

#include "net/tls_session_rows.inc"

} // namespace

// The name comes from the session's protocol number, so a socket without TLS and a connection
// without a session both give "unknown". SSL_get_session lends its pointer without taking a
// reference, so nothing is freed here.
SharedString Socket::TlsVersionName() const {
  const SSL_SESSION* session = tls_ == nullptr ? nullptr : SSL_get_session(tls_);
  if (session == nullptr) {
    return "unknown";
  }
  switch (SSL_SESSION_get_protocol_version(session)) {
  case 2:
    return "SSLv2";
  case 0x0100:
    return "DTLSv1-bad";
  case SSL3_VERSION:
    return "SSLv3";
  case TLS1_VERSION:
    return "TLSv1";
  case TLS1_1_VERSION:
    return "TLSv1.1";
  case TLS1_2_VERSION:
    return "TLSv1.2";
  case TLS1_3_VERSION:
    return "TLSv1.3";
  case DTLS1_VERSION:
    return "DTLSv1";
  default:
    return "unknown";
  }
}

// Returns false without TLS and leaves both outputs as they were. Otherwise lineOut is replaced,
// while shortText is appended to, so text the caller already put there stays in front.
bool Socket::CipherDescription(SharedString& lineOut, SharedString& shortText) const {
  if (tls_ == nullptr) {
    return false;
  }
  const SharedString version = TlsVersionName();
  const SSL_CIPHER* cipher = SSL_get_current_cipher(tls_);
  const char* name = SSL_CIPHER_get_name(cipher); // "(NONE)" without a cipher
  // OpenSSL gives 0 bits for a null cipher, so a session without one still yields a complete text.
  const SharedString bits = SharedString::FromInt(SSL_CIPHER_get_bits(cipher, nullptr));
  lineOut = ReplaceThreeTags(GetLocalizedText(kRowCipherLine), "<CIPHERVER>", version.CStr(),
                             "<CIPHERNAME>", name, "<CIPHERBITS>", bits.CStr());
  // For example "(TLSv1.3:TLS_AES_256_GCM_SHA384:256)".
  shortText.AppendCString("(");
  shortText.AppendString(version);
  shortText.AppendCString(":");
  shortText.AppendCString(name);
  shortText.AppendCString(":");
  shortText.AppendString(bits);
  shortText.AppendCString(")");
  return true;
}

} // namespace brask
