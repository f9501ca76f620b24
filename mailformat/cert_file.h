// Operations of the certificate layer on single certificates: reading PEM certificate files
// (alone or with the certificates that follow), subject and issuer lines, the names a
// certificate is valid for and host-name matching against them, the eight detail lines logged
// and stored with a certificate, ASN.1 times and the validity window, fingerprints of a
// certificate and of its public key, and the extended-validation (EV) policy test.
//
// Certificates are the library's X509 objects. A function that hands one out gives it in an
// owning pointer (X509Ptr, X509StackPtr); the others only read the certificate they are given
// and accept null (answering false, 0 or empty). A failed file read leaves its reason in the
// calling thread's error queue (TakeCertError, cert_status.h). No state of its own: callers on
// different threads use different certificates.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <openssl/types.h>

#include <memory>

struct stack_st_X509; // STACK_OF(X509), declared at global scope as the library declares it

namespace brask {

struct X509Free {
  void operator()(X509* cert) const;
};

struct X509StackFree {
  void operator()(STACK_OF(X509) * chain) const;
};

using X509Ptr = std::unique_ptr<X509, X509Free>;
// A stack that owns its certificates.
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// Longest name text kept: the 1024-byte buffer of the name readers with a limit of 1023 bytes.
inline constexpr int32_t kCertNameMaxChars = 1022;

// ---- Files (a blank path means no file) ---------------------------------------------------------

// The first PEM certificate of the file, or null. A blank path or a path under which nothing
// exists queues the layer's missing-file error; a file that cannot be opened or holds no PEM
// certificate leaves the library's own error queued.
X509Ptr ReadPemCertificate(const SharedString& path);
// Clears the error queue, then reads the first certificate as ReadPemCertificate does. When one
// was read, the file is read again from its start and every certificate of every PEM item, in
// file order and the first one included, goes into a new stack handed out through chainOut;
// otherwise (and when the second read finds nothing) chainOut is left untouched.
X509Ptr ReadPemCertificateWithChain(const SharedString& path, X509StackPtr& chainOut);
// Reads the first certificate and adds its e-mail addresses (CertEmailAddresses). Returns what
// CertEmailAddresses returns; false when the file cannot be read.
bool ReadCertificateEmails(const SharedString& path, StringArray& addressesOut);
// Reads the first certificate and fills the eight detail lines (CertificateDetails). Returns
// what CertificateDetails returns; false (lines untouched) when the file cannot be read.
bool ReadCertificateDetails(const SharedString& path, StringArray& linesOut);

// ---- Names --------------------------------------------------------------------------------------

// The subject or issuer in the library's one-line form ("/C=DE/O=.../CN=..."), at most 1022
// characters; empty for null or a certificate without that name.
SharedString CertSubjectLine(const X509* cert);
SharedString CertIssuerLine(const X509* cert);
// Appends the subject's common name when there is one (at most 1022 characters, added even when
// the list already holds it), then every DNS name of the subjectAltName extension that the list
// does not hold yet. A DNS name with a NUL byte inside is no host name and is left out. True
// when the certificate has a common name or a DNS name.
bool CertHostNames(const X509* cert, StringArray& namesOut);
// Adds the subject's emailAddress attribute (at most 1022 characters) and then every rfc822Name
// of the subjectAltName extension, each only when the list does not hold it yet (exact
// comparison). True when the certificate has at least one address.
bool CertEmailAddresses(const X509* cert, StringArray& addressesOut);
// Host name against one certificate name. Without "*" in the name: equal ignoring ASCII case.
// With "*": the host ends with what follows the first "*", ignoring ASCII case (what precedes
// the "*" is ignored; a name ending in "*" matches only an empty host). So "*.D" matches
// "mail.D" and "a.b.D" but not "D". This loose rule only feeds log lines and the recorded TLS
// outcome, never a trust decision.
bool CertNameMatchesHost(const SharedString& host, const SharedString& certName);
// True when CertNameMatchesHost holds for one of the names.
bool AnyCertNameMatchesHost(const SharedString& host, const StringArray& certNames);

// ---- Details and times --------------------------------------------------------------------------

// Clears the list and fills the eight detail lines: 1 common name, 2 subject line, 3 issuer line,
// 4 start and 5 end of validity as YYYY-MM-DD, 6 lines 4 and 5 joined by " - ", 7 "Y" when
// IsWithinValidity holds else "N", 8 the subject's emailAddress or else the first address of
// CertEmailAddresses (or empty). False (list cleared) for null or a certificate without subject.
bool CertificateDetails(const X509* cert, StringArray& linesOut);
// A UTCTime or GeneralizedTime as a date "YYYYMMDD" and a time "HH:MM" (seconds dropped).
// Two-digit years up to 70 are 2000-2070, 71 to 99 are 1971-1999. Any other type, and a text too
// short for its type, leaves both outputs unchanged.
void Asn1TimeToText(const ASN1_TIME* time, SharedString& dateOut, SharedString& timeOut);
// True when the start of validity lies before the current local time and the end does not,
// compared at the minute in local time (the certificate's UTC times are converted to the local
// zone); a time that does not parse, or lies before 1994, counts as the start of 1994.
bool IsWithinValidity(const X509* cert);

// ---- Fingerprints -------------------------------------------------------------------------------
// Each gives the digest's short name ("SHA1", "SHA256", "SHA512") and the digest as upper-case
// hexadecimal without separators; false (outputs untouched) for null or a failed digest.

// The DER encoding of the whole certificate.
bool CertDigestSha1(const X509* cert, SharedString& nameOut, SharedString& hexOut);
bool CertDigestSha256(const X509* cert, SharedString& nameOut, SharedString& hexOut);
bool CertDigestSha512(const X509* cert, SharedString& nameOut, SharedString& hexOut);
// The DER encoding of the certificate's SubjectPublicKeyInfo (the whole structure, algorithm
// included, as DANE selector 1 hashes it: RFC 6698 section 2.1.2).
bool PublicKeyDigestSha256(const X509* cert, SharedString& nameOut, SharedString& hexOut);
bool PublicKeyDigestSha512(const X509* cert, SharedString& nameOut, SharedString& hexOut);

// ---- Policies -----------------------------------------------------------------------------------

// True when one of the certificate's policy identifiers is a known EV policy identifier.
bool IsEvCertificate(const X509* cert);
// The identifier's text (its library name when it has one, else the dotted form); empty for
// null or an object without data.
SharedString ObjectIdText(const ASN1_OBJECT* object);

} // namespace brask
