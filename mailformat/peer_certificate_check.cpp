// The client handshake's peer checks: names, chain verification, and the certificate's
// description for the session log.
#include "mailformat/peer_certificate_check.h"

#include "mailformat/cert_file.h"
#include "mailformat/cert_verify.h"
#include "mailformat/dane_check.h"
#include "net/dns_message.h"
#include "net/net_endpoint.h"
#include "net/socket.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace brask {
namespace {

// The certificate-check options of the handshake's verification.
CertCheckOptions HandshakeCheckOptions(const Socket& socket, uint64_t options) {
  // The socket's own options are the base; verification and the need for trust are added whatever
  // the socket asks for.
  CertCheckOptions checks = socket.CertCheckOptions() | kCertCheckVerify | kCertCheckNeedTrust;
  if ((options & kOptionTlsRevocation) != 0) {
    checks |= kCertCheckRevocation;
  }
  if ((options & kOptionTlsDane) != 0) {
    checks |= kCertCheckDane;
  }
  if (socket.VerboseRevocation() != 0) {
    checks |= kCertCheckVerboseHttp;
  }
  return checks;
}

void DescribeKey(X509* cert, TlsPeerDescription& descriptionOut) {
  // The get0 call lends the key, which stays owned by the certificate and must not be freed here.
  // Without a readable key, both key fields keep what they held.
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key == nullptr) {
    return;
  }
  // Set before the switch because only the RSA case replaces it with a number; for the other key
  // types the text "no" stays.
  descriptionOut.keyBits = "no";
  switch (EVP_PKEY_get_base_id(key)) {
  case EVP_PKEY_RSA:
    descriptionOut.keyAlgorithm = "RSA";
    descriptionOut.keyBits = SharedString::FromInt(EVP_PKEY_get_bits(key));
    break;
  case EVP_PKEY_DSA:
    descriptionOut.keyAlgorithm = "DSA";
    break;
  case EVP_PKEY_EC:
    descriptionOut.keyAlgorithm = "EC";
    break;
  default:
    descriptionOut.keyAlgorithm = "Unknown";
    break;
  }
}

void Describe(X509* cert, TlsPeerDescription& descriptionOut) {
  descriptionOut.subject = CertSubjectLine(cert);
  descriptionOut.issuer = CertIssuerLine(cert);
  DescribeKey(cert, descriptionOut);
  StringArray details;
  // Positions count from 1, so the sixth detail exists only when the count is at least 6.
  if (CertificateDetails(cert, details) && details.Count() >= 6) {
    descriptionOut.validity = *details.At(6); // "start - end"
  }
  SharedString digestName;
  SharedString hex;
  if (CertDigestSha1(cert, digestName, hex)) {
    descriptionOut.digestName = digestName;
    descriptionOut.fingerprint = hex;
  }
}

} // namespace

// Fills the outcome in two independent parts, the name match and the verification, then the
// description. A name mismatch is only recorded in nameMatch: it neither skips the verification
// nor changes its status.
void CheckTlsPeerCertificate(const Socket& socket, const NetEndpoint& endpoint,
                             x509_st* peerCertificate, const uint64_t* options,
                             TlsPeerOutcome& outcomeOut, TlsPeerDescription& descriptionOut) {
  // Null options count as no bits set, which leads to the branch that takes over the library's
  // handshake result.
  const uint64_t bits = options == nullptr ? 0 : *options;
  descriptionOut.names.Clear();
  static_cast<void>(CertHostNames(peerCertificate, descriptionOut.names));
  outcomeOut.nameMatch = AnyCertNameMatchesHost(endpoint.host.name, descriptionOut.names);
  SSL* session = socket.TlsSession();
  if ((bits & kOptionTlsVerifyPeer) != 0) {
    // Chain and store are borrowed from the session and must not be freed here. Without a session
    // both are null and are passed on as such.
    STACK_OF(X509)* chain = session == nullptr ? nullptr : SSL_get_peer_cert_chain(session);
    X509_STORE* store =
        session == nullptr ? nullptr : SSL_CTX_get_cert_store(SSL_get_SSL_CTX(session));
    // One set of findings goes through the whole check: HasUsableTlsaRecord gets it first, then
    // the chosen checker, so what the record test notes can also show in the status text.
    CertCheckFlags findings = 0;
    const CertCheckOptions checks = HandshakeCheckOptions(socket, bits);
    CertStatus status = MakeCertStatus(kCertNoAnswer);
    // The records are read from a copy: the endpoint may be shared with the delivery code.
    const StringArray records(endpoint.tlsaRecords);
    // The option is tested first, so the records are not examined when DANE is off. If none is
    // usable, the chain verification below takes over.
    if ((bits & kOptionTlsDane) != 0 && HasUsableTlsaRecord(records, &findings)) {
      status = DaneCheck(peerCertificate, chain, store, records, TlsaQueryName(endpoint),
                         socket.RevocationFolder(), socket.RevocationProxy(),
                         socket.ConnectionNumber(), checks, findings);
      outcomeOut.daneUsed = true;
      // This branch leaves chainGood alone, as the other one leaves daneUsed and daneGood alone; a
      // reader must look at daneUsed to know which result applies.
      outcomeOut.daneGood = IsCertValidStatus(status);
    } else {
      status = VerifyCertificateChain(peerCertificate, chain, store, socket.RevocationFolder(),
                                      socket.RevocationProxy(), socket.ConnectionNumber(), checks,
                                      findings);
      outcomeOut.chainGood = IsCertTrustedStatus(status);
    }
    outcomeOut.verified = true;
    outcomeOut.status = status;
    outcomeOut.findings = findings;
    outcomeOut.statusText = CertStatusText(status);
    const SharedString findingsText = CertFlagsText(findings);
    // Findings are put in brackets after the status text, as in "status (findings)"; blank
    // findings add no empty brackets.
    if (!findingsText.IsBlank()) {
      outcomeOut.statusText += " (";
      outcomeOut.statusText.AppendString(findingsText);
      outcomeOut.statusText += ")";
    }
  } else {
    // The verified flag, status and findings are not set on this path; chainGood is its only
    // result, and it is false without a session.
    outcomeOut.chainGood = session != nullptr && SSL_get_verify_result(session) == X509_V_OK;
  }
  Describe(peerCertificate, descriptionOut);
}

} // namespace brask
