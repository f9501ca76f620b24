// The signer certificate store: the certificates of verified S/MIME signatures kept as one PEM
// file per e-mail address, "db-" + address + ".pem" in a certificate folder, so that outbound
// mail to that correspondent can later be encrypted with its certificate.
//
// A stored file holds comment lines ("E-mail: " for every address of the certificate, then
// "Subject: ", "Issuer: " and "Valid: ", labels in the current language), then the certificate
// file as the verification wrote it; every line ends with CR LF. Files are replaced whole
// (DurableFileWriter), so workers that store the same address at once leave one complete file.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// True when address may name a stored certificate: NormalizeMailAddress accepts it and gives it
// back unchanged (no comment, no white space, no route), and it holds no '/', '\' or control
// character, so the file name stays inside the folder. Any thread.
bool IsStorableCertificateAddress(const SharedString& address);

// Stores the signer certificates of one verified signature. For each file of certificateFiles,
// in order: a file that holds no readable certificate (or one without subject) is skipped with
// "SMIME: DB certificate is not valid"; a certificate without e-mail addresses stores nothing.
// Otherwise, for each address of the certificate: an address holding '*' is a wildcard pattern
// (TextSlice::MatchWildcardNoCase) that the sender must match, and the sender's address then
// takes its place; the address must pass IsStorableCertificateAddress; the file
// certFolder + "db-" + address + ".pem" is written.
// Anyone can sign mail with a certificate naming any address, so only a trusted signature
// (trusted: status 110) replaces a file; an untrusted one (111, 112) creates a file only for the
// sender's own address (ASCII case ignored) and only when none exists, also against a store of
// another worker at the same moment.
// Log lines (thread number text in front) only with verbose, except a failed write, which is
// always logged as an error. certFolder ends with a separator. No result; any thread.
void StoreSignerCertificates(const SharedString& sender, const StringArray& certificateFiles,
                             const SharedString& certFolder, uint32_t threadNumber, bool verbose,
                             bool trusted);

} // namespace brask
