// Network start-up and shutdown and the network flag word.
#include "net/network_startup.h"

#include "foundation/thread_base.h"
#include "net/host_resolve.h"
#include "net/platform/socket_handle.h"
#include "net/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>

namespace brask {
namespace {

std::atomic<bool> gSocketsStarted{false};
std::atomic<int> gSocketsStartError{0};
std::atomic<bool> gTlsStarted{false};
std::atomic<uint32_t> gNetworkFlags{0};

// True when an IPv6 TCP socket can be opened on this machine.
bool ProbeIpv6() {
  SocketHandle handle = kNoSocketHandle;
  if (OpenSocketHandle(true, kTransportStream, handle) != 0) {
    return false;
  }
  static_cast<void>(CloseSocketHandle(handle));
  return true;
}

} // namespace

void NetworkStartup() {
  const int startError = StartSocketLayer();
  gSocketsStartError.store(startError);
  if (startError == 0) {
    gSocketsStarted.store(true);
  }
  // OpenSSL 3 sets itself up once per process and locks by itself; loading the error strings
  // here keeps later error texts readable. A repeated call does nothing.
  static_cast<void>(
      OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr));
  ERR_clear_error();
  // Server threads are reused for the next connection or message: each job starts with an empty
  // error queue, as on a new thread, so no stale error is read as the first of a later failure.
  SetThreadJobEndHook([] { ERR_clear_error(); });
  // Client TLS works before the configuration is applied: no CA file, the default cipher list,
  // the default force method.
  static_cast<void>(CreateClientTlsContexts(SharedString(), SharedString(), 0));
  gTlsStarted.store(true);
  if (ProbeIpv6()) {
    AddNetworkFlags(kNetIpv6Sockets);
  } else {
    ClearNetworkFlags(kNetIpv6Sockets);
  }
}

void NetworkShutdown() {
  // OpenSSL 3 frees its own state at process exit; it must not be cleaned up per pass, since a
  // library once cleaned up cannot be set up again in the same process. The contexts are the
  // process's own and go now.
  if (gTlsStarted.load()) {
    FreeTlsContexts();
  }
  gTlsStarted.store(false);
  ClearNetworkFlags(kNetIpv6Sockets);
  // The router belongs to the pass that ends: no connection of a later pass, or of a caller
  // outside the server, may reach it through the process-wide pointer.
  SetConnectResolver(nullptr);
  gSocketsStarted.store(false);
}

int NetworkStartupError() {
  return gSocketsStarted.load() ? 0 : gSocketsStartError.load();
}

bool IsTlsLibraryStarted() {
  return gTlsStarted.load();
}

uint32_t NetworkFlags() {
  return gNetworkFlags.load();
}

void AddNetworkFlags(uint32_t bits) {
  gNetworkFlags.fetch_or(bits);
}

void ClearNetworkFlags(uint32_t bits) {
  gNetworkFlags.fetch_and(~bits);
}

} // namespace brask
