// The peer checks of the client TLS handshake. The transport knows no certificate formats, so
// the handshake hands the peer certificate to a process-wide hook (installed by the gateway at
// start-up, beside the connect resolver) that names the certificate, matches the names against
// the endpoint, verifies the chain and describes the certificate. The handshake records the
// outcome on the Socket for its owner to read and writes the session log lines from the
// description. Without a hook the handshake checks nothing and records nothing.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

struct x509_st;

namespace brask {

class Socket;
struct NetEndpoint;

// Options bits of the client handshake's peer checks (the caller's 64-bit options word).
constexpr uint64_t kOptionTlsFingerprint = uint64_t{1} << 7; // log fingerprint and names
constexpr uint64_t kOptionTlsSessionLog = uint64_t{1} << 26; // log the session lines
constexpr uint64_t kOptionTlsRevocation = uint64_t{1} << 45; // check revocation (OCSP, CRL)
constexpr uint64_t kOptionTlsDane = uint64_t{1} << 51;       // DANE when TLSA records exist
constexpr uint64_t kOptionTlsVerifyPeer = uint64_t{1} << 57; // verify the certificate chain

// What the peer checks of one handshake found. Recorded on the Socket; the handshake refuses
// nothing on it (the outbound delivery reads it to defer mail that DANE did not authenticate).
struct TlsPeerOutcome {
  bool checked = false;    // the checks ran (a hook is installed and the peer sent a certificate)
  bool verified = false;   // the chain was verified (options bit 57): status and findings hold
  uint32_t status = 0;     // the certificate status word (0 unless verified)
  uint32_t findings = 0;   // the certificate check flags collected
  SharedString statusText; // the status text with " (" findings ")" when there are findings
  bool chainGood = false;  // verified: the status is trusted; else the library's own result
  bool nameMatch = false;  // a certificate name matches the endpoint's host name
  bool daneUsed = false;
  bool daneGood = false;
};

// The texts of the session log lines. A blank key algorithm means the certificate has no public
// key (the key line then carries only its label); a blank fingerprint is left out.
struct TlsPeerDescription {
  SharedString subject;
  SharedString issuer;
  SharedString keyAlgorithm; // "RSA", "DSA", "EC", "Unknown"
  SharedString keyBits;      // the RSA modulus size in decimal, else "no"
  SharedString validity;     // "YYYY-MM-DD - YYYY-MM-DD"
  SharedString digestName;
  SharedString fingerprint;
  StringArray names; // common name and DNS names
};

// The hook: runs on the handshake's thread with the socket (its TLS session in place), the
// endpoint, the peer certificate (not owned) and the handshake's options word; fills both
// records. Must be callable from any number of threads at once.
using TlsPeerCheckHook = void (*)(const Socket& socket, const NetEndpoint& endpoint,
                                  x509_st* peerCertificate, const uint64_t* options,
                                  TlsPeerOutcome& outcomeOut, TlsPeerDescription& descriptionOut);

// Sets the process-wide hook (null: no peer checks). Written at start-up and shutdown only, while
// no handshake runs; read without a lock.
void SetTlsPeerCheck(TlsPeerCheckHook hook);
TlsPeerCheckHook GetTlsPeerCheck();

// Writes the session log lines of a checked handshake with Socket::WriteLog (each headed by its
// localized label): certificate subject, the status (only when verified), issuer, key, validity,
// the cipher line with its verification suffix, and with options bit 7 the fingerprint and one
// line per certificate name. Nothing without a TLS session.
void WriteTlsSessionLog(const Socket& socket, const TlsPeerOutcome& outcome,
                        const TlsPeerDescription& description, const uint64_t* options);

} // namespace brask
