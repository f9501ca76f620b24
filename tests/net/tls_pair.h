// A TLS session pair over a loopback connection for the socket tests: a self-signed P-256
// certificate made in memory, a server and a client context, and a handshake driven on the two
// non-blocking handles with a bounded number of rounds. The sessions are attached to the Socket
// objects, which own them from then on.
#pragma once

#include "net/socket.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/net/loopback_pair.h"

namespace brask {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A server context with a fresh self-signed certificate for "localhost", and a client context
// that does not verify (the tests are about transport, not trust).
struct TestTlsContexts {
  SslCtxPtr server;
  SslCtxPtr client;

  TestTlsContexts() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    server.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_use_certificate(server.get(), cert);
    SSL_CTX_use_PrivateKey(server.get(), key);
    client.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(client.get(), SSL_VERIFY_NONE, nullptr);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// One step of a handshake: true when it completed, false while it wants more I/O; any other
// failure is a test failure.
inline bool HandshakeStep(SSL* session, bool client) {
  const int r = client ? SSL_connect(session) : SSL_accept(session);
  if (r == 1) {
    return true;
  }
  const int error = SSL_get_error(session, r);
  EXPECT_TRUE(error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) << error;
  return false;
}

// Runs the TLS handshake on a connected pair; the sessions end up attached to client and server.
inline void StartTlsOnPair(const TestTlsContexts& contexts, Socket& client, Socket& server) {
  SSL* clientSession = SSL_new(contexts.client.get());
  SSL* serverSession = SSL_new(contexts.server.get());
  client.AttachTlsSession(clientSession);
  server.AttachTlsSession(serverSession);
  ASSERT_EQ(SSL_set_fd(clientSession, client.Handle()), 1);
  ASSERT_EQ(SSL_set_fd(serverSession, server.Handle()), 1);
  bool clientDone = false;
  bool serverDone = false;
  for (int round = 0; round < 5000 && !(clientDone && serverDone); ++round) {
    clientDone = clientDone || HandshakeStep(clientSession, true);
    serverDone = serverDone || HandshakeStep(serverSession, false);
    if (!(clientDone && serverDone)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_TRUE(clientDone && serverDone) << "handshake did not finish";
}

// Connects a loopback pair and runs the TLS handshake on it.
inline void ConnectTlsPair(const TestTlsContexts& contexts, Socket& client, Socket& server) {
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  ASSERT_NO_FATAL_FAILURE(StartTlsOnPair(contexts, client, server));
}

} // namespace brask
