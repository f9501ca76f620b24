// The process's TLS contexts (one server, three client contexts with their status codes) and the
// server and client handshakes on a Socket.
#include "net/tls_context.h"

#include "foundation/date_time.h"
#include "foundation/file_stamp.h"
#include "foundation/ip_address.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "net/tls_peer_check.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace brask {
namespace {

struct SslCtxFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

using ContextPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

constexpr int kClientContextCount = 3;

// The process-wide contexts. The pointers and codes change only under the lock; a handshake
// makes its session (which holds a reference on the context) under the lock too.
struct TlsContexts {
  std::mutex lock;
  ContextPtr server;
  int serverStatus = 0;
  std::array<ContextPtr, kClientContextCount> client;
  int clientStatus = 0;

  // ServerTlsStatus and ClientTlsStatus with the lock held.
  int ServerStatus() const {
    if (serverStatus != 0) {
      return serverStatus;
    }
    return server == nullptr ? kStatusTlsNotInitialised : 0;
  }

  int ClientStatus() const {
    if (clientStatus != 0) {
      return clientStatus;
    }
    for (const ContextPtr& context : client) {
      if (context == nullptr) {
        return kStatusTlsNotInitialised;
      }
    }
    return 0;
  }
};

// Never destroyed: a context freed by a static destructor could run after the library's own
// clean-up at exit. FreeTlsContexts frees the contexts themselves.
TlsContexts& Contexts() {
  static auto* contexts = new TlsContexts;
  return *contexts;
}

// The version limits of a force method: 0 negotiates, kNoMethod makes no context.
constexpr int kNegotiate = 0;
constexpr int kNoMethod = -1;

int LimitedVersion(int forceMethod) {
  switch (forceMethod) {
  case 4:
    return TLS1_VERSION;
  case 5:
    return TLS1_1_VERSION;
  case 6:
    return TLS1_2_VERSION;
  default:
    return kNegotiate;
  }
}

int ServerVersion(int forceMethod) {
  if (forceMethod == 2 || forceMethod == 3) {
    return kNoMethod; // SSL 2 and SSL 3 are gone from the library
  }
  return LimitedVersion(forceMethod);
}

int ClientVersion(int forceMethod) {
  if (forceMethod == 0 || forceMethod == 1) {
    // Method 0 negotiates too: today's servers refuse a hello that offers TLS 1.0 alone, and
    // the second context still reaches a server that speaks nothing newer.
    return kNegotiate;
  }
  if (forceMethod >= 4 && forceMethod <= 6) {
    return LimitedVersion(forceMethod);
  }
  return kNoMethod;
}

// A new context of the method limited to the version (kNegotiate: the library's range), or null.
ContextPtr NewContext(const SSL_METHOD* method, int version) {
  ContextPtr context(SSL_CTX_new(method));
  if (context == nullptr || version == kNegotiate) {
    return context;
  }
  if (SSL_CTX_set_min_proto_version(context.get(), version) != 1 ||
      SSL_CTX_set_max_proto_version(context.get(), version) != 1) {
    return nullptr;
  }
  if (version < TLS1_2_VERSION) {
    // Above level 0 the library refuses the SHA-1 signatures that TLS 1.0 and 1.1 depend on.
    SSL_CTX_set_security_level(context.get(), 0);
  }
  return context;
}

// The configured cipher list, or the default list when it is blank. A list the library refuses
// leaves the context's list as it was.
void SetCipherList(SSL_CTX* context, const SharedString& cipherList) {
  const char* list = cipherList.IsBlank() ? kDefaultTlsCipherList : cipherList.CStr();
  static_cast<void>(SSL_CTX_set_cipher_list(context, list));
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// No pass phrase: an encrypted key is a key file that cannot be used (the server must never wait
// for a pass phrase on a terminal).
int NoPassPhrase(char* buffer, int size, int writing, void* data) {
  static_cast<void>(buffer);
  static_cast<void>(size);
  static_cast<void>(writing);
  static_cast<void>(data);
  return 0;
}

// The private key of a PEM file, or null.
KeyPtr ReadPrivateKey(const SharedString& keyFile) {
  BIO* file = BIO_new_file(keyFile.CStr(), "r");
  if (file == nullptr) {
    return nullptr;
  }
  KeyPtr key(PEM_read_bio_PrivateKey(file, nullptr, NoPassPhrase, nullptr));
  BIO_free(file);
  return key;
}

int BuildServerContext(const SharedString& certificateFile, const SharedString& keyFile,
                       const SharedString& cipherList, int forceMethod, ContextPtr& contextOut) {
  const int version = ServerVersion(forceMethod);
  if (version == kNoMethod) {
    return kStatusTlsNotInitialised;
  }
  contextOut = NewContext(TLS_server_method(), version);
  if (contextOut == nullptr) {
    return kStatusTlsNotInitialised;
  }
  if (SSL_CTX_use_certificate_chain_file(contextOut.get(), certificateFile.CStr()) != 1) {
    return kStatusTlsCertificateFile;
  }
  // The key is read apart from installing it: the library refuses to install a key that does
  // not belong to the certificate, and that is a different failure from an unreadable file.
  const KeyPtr key = ReadPrivateKey(keyFile);
  if (key == nullptr) {
    return kStatusTlsKeyFile;
  }
  if (SSL_CTX_use_PrivateKey(contextOut.get(), key.get()) != 1 ||
      SSL_CTX_check_private_key(contextOut.get()) != 1) {
    return kStatusTlsKeyMismatch;
  }
  SetCipherList(contextOut.get(), cipherList);
  return 0;
}

int BuildClientContexts(const SharedString& caFile, const SharedString& cipherList, int forceMethod,
                        std::array<ContextPtr, kClientContextCount>& contextsOut) {
  const int version = ClientVersion(forceMethod);
  if (version == kNoMethod) {
    return kStatusTlsNotInitialised;
  }
  contextsOut[0] = NewContext(TLS_client_method(), version);
  contextsOut[1] = NewContext(TLS_client_method(), TLS1_VERSION);
  contextsOut[2] = NewContext(TLS_client_method(), kNegotiate);
  for (const ContextPtr& context : contextsOut) {
    if (context == nullptr) {
      contextsOut = {};
      return kStatusTlsNotInitialised;
    }
  }
  int status = 0;
  bool loadCa = !caFile.IsBlank();
  if (loadCa && !FileExists(caFile)) {
    status = kStatusTlsCertificateFile;
    loadCa = false;
  }
  for (const ContextPtr& context : contextsOut) {
    // The peer is not verified during the handshake: the certificate checks after it decide,
    // and opportunistic STARTTLS must not fail on an untrusted certificate.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    if (loadCa && SSL_CTX_load_verify_locations(context.get(), caFile.CStr(), nullptr) != 1) {
      status = kStatusTlsCertificateFile;
    }
    SetCipherList(context.get(), cipherList);
  }
  return status;
}

// The first error of the handshake's queue as a result: version mismatches and a peer that left
// mid-handshake are 162, everything else 161. The client also counts an "unexpected message"
// alert as 162 (a server that answered the hello with something other than TLS).
int HandshakeErrorCode(bool client) {
  const unsigned long error = ERR_get_error();
  if (ERR_GET_LIB(error) != ERR_LIB_SSL) {
    return kStatusTlsConnect;
  }
  switch (ERR_GET_REASON(error)) {
  case SSL_R_WRONG_VERSION_NUMBER:
  case SSL_R_UNSUPPORTED_PROTOCOL:
  case SSL_R_UNEXPECTED_EOF_WHILE_READING: // the peer closed in the middle of the handshake
    return kStatusTlsCipher;
  case SSL_R_SSLV3_ALERT_UNEXPECTED_MESSAGE:
    return client ? kStatusTlsCipher : kStatusTlsConnect;
  default:
    return kStatusTlsConnect;
  }
}

// The server's wait for the client's next handshake bytes, in slices that ask the guard (when
// set) with the time since the handshake began, also when bytes came (a client that drips its
// handshake is bounded as one that sends nothing). 0 readable; the guard's code or 9 when the
// handshake's time ran out (timedOutOut set for both); else the wait's code.
int AwaitHandshakeInput(Socket& socket, uint32_t start, const ReceiveGuard& guard,
                        bool& timedOutOut) {
  timedOutOut = false;
  while (true) {
    const uint32_t elapsed = TicksElapsed(start, TicksNow());
    const uint32_t rest = elapsed >= kTlsHandshakeTimeoutMs ? 0 : kTlsHandshakeTimeoutMs - elapsed;
    const int wait = socket.WaitReadable(guard ? std::min(rest, kReceiveGuardSliceMs) : rest);
    if (wait != 0 && wait != kStatusReadTimeout) {
      return wait;
    }
    const uint32_t waited = TicksElapsed(start, TicksNow());
    if (guard) {
      if (const int verdict = guard(waited, 0); verdict != 0) {
        timedOutOut = true;
        return verdict;
      }
    }
    if (wait == 0) {
      return 0;
    }
    if (!guard || waited >= kTlsHandshakeTimeoutMs) {
      timedOutOut = true;
      return kStatusReadTimeout;
    }
  }
}

// Drives SSL_accept or SSL_connect to the end within kTlsHandshakeTimeoutMs, waiting in the
// socket's sliced waits whenever the library needs the connection (the server's waits for the
// client also ask the guard). 0 or the failure's code; a server whose client sent nothing at all
// gets the code of its wait (9 or the guard's), one whose client began and stalled 7.
int RunHandshake(Socket& socket, SSL* session, bool client, const ReceiveGuard& guard) {
  const uint32_t start = TicksNow();
  // Whether the library has read any byte of the peer yet.
  const auto heard = [session] {
    BIO* in = SSL_get_rbio(session);
    return in != nullptr && BIO_number_read(in) > 0;
  };
  ERR_clear_error();
  int result = client ? SSL_connect(session) : SSL_accept(session);
  while (result <= 0) {
    if (result == 0) {
      return kStatusTlsCipher; // the peer ended the connection
    }
    const uint32_t elapsed = TicksElapsed(start, TicksNow());
    if (elapsed >= kTlsHandshakeTimeoutMs) {
      return client || heard() ? kStatusTimeout : kStatusReadTimeout;
    }
    const uint32_t rest = kTlsHandshakeTimeoutMs - elapsed;
    switch (SSL_get_error(session, result)) {
    case SSL_ERROR_WANT_READ: {
      if (client) {
        if (socket.WaitReadable(rest) != 0) {
          return kStatusTlsCipher;
        }
        break;
      }
      bool timedOut = false;
      const int wait = AwaitHandshakeInput(socket, start, guard, timedOut);
      if (wait != 0) {
        // Before the client's first byte nothing of TLS happened on the connection; after it,
        // the connection is inside an unfinished handshake and can carry nothing else.
        return timedOut && heard() ? kStatusTimeout : wait;
      }
      break;
    }
    case SSL_ERROR_WANT_WRITE: {
      const int wait = socket.WaitSocket(kWaitWritable, rest);
      if (wait != 0) {
        return wait == kStatusTimeout ? kStatusSendTimeout : wait;
      }
      break;
    }
    case SSL_ERROR_SSL:
      return HandshakeErrorCode(client);
    default:
      return kStatusTlsConnect;
    }
    ERR_clear_error();
    result = client ? SSL_connect(session) : SSL_accept(session);
  }
  return 0;
}

// Ends the session of a failed handshake (close_notify when the library can still send one,
// again after one yield when the first call leaves it half done), frees it and drains the input.
void AbandonSession(Socket& socket) {
  SSL* session = socket.TlsSession();
  if (session != nullptr) {
    ERR_clear_error();
    if (SSL_shutdown(session) == 0) {
      PauseTicks(0);
      static_cast<void>(SSL_shutdown(session));
    }
    ERR_clear_error();
    socket.AttachTlsSession(nullptr);
  }
  // Nothing of the failed handshake may be taken for a command of the plain-text connection
  // that follows.
  static_cast<void>(socket.DrainInput(nullptr));
}

// The handshake of the session (attached to the socket) on the socket's connection; after a
// failure the session is gone and the input drained. 0 or the failure's code.
int ShakeHands(Socket& socket, SSL* session, bool client, const ReceiveGuard& guard = {}) {
  int code = kStatusTlsConnect;
  if (SSL_set_fd(session, socket.Handle()) == 1) {
    code = RunHandshake(socket, session, client, guard);
  }
  if (code != 0) {
    AbandonSession(socket);
  }
  return code;
}

// The name to send as server name: a host name in ASCII without its final dot; address texts
// and address literals are not sent (RFC 6066 section 3).
SharedString ServerNameOf(const NetEndpoint& endpoint) {
  SharedString name = endpoint.host.name;
  if (!name.IsEmpty() && name.At(name.Length() - 1) == '.') {
    name.DropLast();
  }
  if (name.IsEmpty() || name.Length() > 255 || name.At(0) == '[') {
    return SharedString();
  }
  for (int32_t i = 0; i < name.Length(); ++i) {
    const auto ch = static_cast<unsigned char>(name.At(i));
    if (ch <= ' ' || ch > '~') {
      return SharedString();
    }
  }
  IpAddress address;
  if (IpAddress::Parse(address, TextSlice(name))) {
    return SharedString();
  }
  return name;
}

// The peer checks through the installed hook: the outcome goes on the socket, and with options
// bit 26 the session log lines are written. The handshake's result does not depend on them.
void CheckPeer(Socket& socket, const NetEndpoint& endpoint, X509* peerCertificate,
               const uint64_t* options) {
  const TlsPeerCheckHook hook = GetTlsPeerCheck();
  if (hook == nullptr) {
    return;
  }
  TlsPeerOutcome outcome;
  TlsPeerDescription description;
  hook(socket, endpoint, peerCertificate, options, outcome, description);
  outcome.checked = true;
  socket.SetPeerOutcome(outcome);
  ERR_clear_error(); // the checks leave nothing for a later reader of the queue
  if (options != nullptr && (*options & kOptionTlsSessionLog) != 0) {
    WriteTlsSessionLog(socket, outcome, description, options);
  }
}

} // namespace

int CreateServerTlsContext(const SharedString& certificateFile, const SharedString& keyFile,
                           const SharedString& cipherList, int forceMethod) {
  ContextPtr context;
  ERR_clear_error();
  const int status = BuildServerContext(certificateFile, keyFile, cipherList, forceMethod, context);
  ERR_clear_error(); // the reasons of a failure are in the status; leave no stale errors behind
  TlsContexts& contexts = Contexts();
  const std::lock_guard<std::mutex> guard(contexts.lock);
  contexts.server = std::move(context);
  contexts.serverStatus = status;
  return status;
}

int CreateClientTlsContexts(const SharedString& caFile, const SharedString& cipherList,
                            int forceMethod) {
  std::array<ContextPtr, kClientContextCount> made;
  ERR_clear_error();
  const int status = BuildClientContexts(caFile, cipherList, forceMethod, made);
  ERR_clear_error();
  TlsContexts& contexts = Contexts();
  const std::lock_guard<std::mutex> guard(contexts.lock);
  contexts.client = std::move(made);
  contexts.clientStatus = status;
  return status;
}

void FreeTlsContexts() {
  TlsContexts& contexts = Contexts();
  const std::lock_guard<std::mutex> guard(contexts.lock);
  contexts.server.reset();
  contexts.serverStatus = 0;
  contexts.client = {};
  contexts.clientStatus = 0;
}

int ServerTlsStatus() {
  TlsContexts& contexts = Contexts();
  const std::lock_guard<std::mutex> guard(contexts.lock);
  return contexts.ServerStatus();
}

int ClientTlsStatus() {
  TlsContexts& contexts = Contexts();
  const std::lock_guard<std::mutex> guard(contexts.lock);
  return contexts.ClientStatus();
}

int StartTlsServer(Socket& socket, const ReceiveGuard& guard) {
  SSL* session = nullptr;
  {
    TlsContexts& contexts = Contexts();
    const std::lock_guard<std::mutex> hold(contexts.lock);
    const int status = contexts.ServerStatus();
    if (status != 0) {
      return status;
    }
    session = SSL_new(contexts.server.get());
  }
  if (session == nullptr) {
    return kStatusTlsNotInitialised;
  }
  socket.AttachTlsSession(session);
  return ShakeHands(socket, session, false, guard);
}

int StartTlsHandshake(Socket& socket, const NetEndpoint& endpoint,
                      const SharedString& clientCertificateFile, const SharedString& clientKeyFile,
                      const uint64_t* options) {
  SSL* session = nullptr;
  {
    TlsContexts& contexts = Contexts();
    const std::lock_guard<std::mutex> guard(contexts.lock);
    const int status = contexts.ClientStatus();
    if (status != 0) {
      return status;
    }
    // Attempts 1 to 3 use contexts 1 to 3; later ones make no session.
    socket.CountTlsAttempt();
    const uint32_t attempt = socket.TlsAttempts();
    if (attempt >= 1 && attempt <= kClientContextCount) {
      session = SSL_new(contexts.client[attempt - 1].get());
    }
  }
  if (session == nullptr) {
    return kStatusTlsNotInitialised;
  }
  socket.AttachTlsSession(session);
  socket.SetPeerOutcome(TlsPeerOutcome());
  if (options != nullptr && (*options & kOptionTlsClientCertificate) != 0) {
    // A certificate or key that cannot be used shows in the handshake: the server decides
    // whether it needs one.
    static_cast<void>(
        SSL_use_certificate_file(session, clientCertificateFile.CStr(), SSL_FILETYPE_PEM));
    static_cast<void>(SSL_use_PrivateKey_file(session, clientKeyFile.CStr(), SSL_FILETYPE_PEM));
    static_cast<void>(SSL_check_private_key(session));
  }
  const SharedString serverName = ServerNameOf(endpoint);
  if (!serverName.IsEmpty()) {
    static_cast<void>(SSL_set_tlsext_host_name(session, serverName.CStr()));
  }
  const int code = ShakeHands(socket, session, true);
  if (code != 0) {
    return code;
  }
  X509* peerCertificate = SSL_get1_peer_certificate(session);
  if (peerCertificate == nullptr) {
    return kStatusTlsNoCertificate;
  }
  CheckPeer(socket, endpoint, peerCertificate, options);
  X509_free(peerCertificate);
  return 0;
}

} // namespace brask
