// Revocation checks: OCSP (RFC 6960) and CRLs (RFC 5280 section 5), downloaded over HTTP and
// cached on disk. See revocation_check.h.
#include "mailformat/revocation_check.h"

#include "foundation/base64.h"
#include "foundation/digest.h"
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_stamp.h"
#include "foundation/hex_text.h"
#include "foundation/path_helpers.h"
#include "mailformat/cert_file.h"
#include "net/http_client.h"
#include "net/socket.h"
#include "net/url_helpers.h"

#include <openssl/ocsp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <mutex>
#include <set>
#include <string>

namespace brask {

// Decides whether a certificate has been revoked, from OCSP answers and CRLs that are fetched over
// HTTP and kept as files in a cache folder. OcspCheck and CrlCheck are the two full paths: each
// looks in the cache first and goes to the network when the cached file does not settle the
// question. Downloads land in temporary files, are parsed from there and are copied into the cache
// once they are usable. An OCSP answer is verified before it enters the cache, a CRL after it is
// taken out. Results travel as CertStatus words.
void X509CrlFree::operator()(X509_CRL* crl) const {
  X509_CRL_free(crl);
}

void OcspResponseFree::operator()(OCSP_RESPONSE* response) const {
  OCSP_RESPONSE_free(response);
}

namespace {

// Salt of the CRL cache names.
constexpr char kCrlNameSalt[] = "Mehl und Brot";
// Clock tolerance of an OCSP answer's this-update and next-update times (seconds).
constexpr long kOcspTimeTolerance = 300;

// OCSP_response_get1_basic hands out a reference of its own, so the basic response is freed apart
// from the response it came from.
struct BasicResponseFree {
  void operator()(OCSP_BASICRESP* basic) const { OCSP_BASICRESP_free(basic); }
};

using BasicResponsePtr = std::unique_ptr<OCSP_BASICRESP, BasicResponseFree>;

struct OcspRequestFree {
  void operator()(OCSP_REQUEST* request) const { OCSP_REQUEST_free(request); }
};

using OcspRequestPtr = std::unique_ptr<OCSP_REQUEST, OcspRequestFree>;

CertStatus Own(uint32_t reason) {
  return MakeCertStatus(reason);
}

// The library's error as a status word; when the queue is empty, "no answer".
CertStatus LibraryError() {
  // Callers clear the errors just before the step that may fail, so a nonzero word here belongs to
  // that step and not to older work.
  const CertStatus status = TakeCertError();
  return status != 0 ? status : Own(kCertNoAnswer);
}

// Joins the parts with exactly one added '/' where the folder lacks it: "/c" and "/c/" both give
// "/c/ab.crl" for the name "ab". An empty folder gives the bare file name, relative to the working
// directory.
SharedString CachePath(const SharedString& folder, const SharedString& name, const char* ext) {
  SharedString path = folder;
  if (!path.IsEmpty() && path.At(path.Length() - 1) != '/') {
    path.AppendChar('/');
  }
  return path + name + ext;
}

// The whole file when it exists and holds at most limit bytes.
bool ReadWholeFile(const SharedString& path, uint64_t limit, std::string& bytesOut) {
  DiskFile file;
  file.SetPath(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  const uint64_t size = file.Size();
  // Tested before the buffer grows, so an oversized file costs no memory. The int32_t cast in the
  // read loop relies on the limit too: the larger one in use is 64 MiB, 67108864 bytes, which
  // fits.
  if (size > limit) {
    return false;
  }
  bytesOut.resize(size);
  uint64_t done = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until the size is reached. A
  // file that ends early fails, and bytesOut is then partly filled and must not be used.
  while (done < size) {
    const int32_t n = file.ReadRaw(bytesOut.data() + done, static_cast<int32_t>(size - done));
    if (n <= 0) {
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  return true;
}

X509CrlPtr ParseCrl(const std::string& bytes) {
  // The decoder moves the pointer it is given, hence the local copy. Bytes that are not a DER CRL
  // give null.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return X509CrlPtr(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
}

OcspResponsePtr ParseOcspResponse(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return OcspResponsePtr(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(bytes.size())));
}

// One GET; true with the body's temporary file in bodyPathOut.
bool Download(const SharedString& url, const RevocationFetch& fetch, uint64_t limit,
              SharedString& bodyPathOut) {
  Socket socket;
  socket.SetConnectionNumber(fetch.connectionNumber);
  const uint64_t options = fetch.verbose ? kOptionVerbose : 0;
  bodyPathOut.Clear();
  // Zero counts as success. After a true result the file belongs to the caller, which removes it
  // with DropDownload or passes the path on, as OcspQuery does.
  if (HttpGet(socket, url, fetch.proxy, bodyPathOut, limit, &options) != 0) {
    return false;
  }
  if (bodyPathOut.IsEmpty()) {
    return false; // an answer without a body holds nothing to use
  }
  return true;
}

// Deletes a temporary download; nothing to report when it is already gone.
void DropDownload(const SharedString& path) {
  if (!path.IsEmpty()) {
    (void)DeleteFileAt(path);
  }
}

// Folds the text alone, so the prefix must be given in lower case: "HTTP:" matches "http:", but a
// prefix "HTTP:" would match nothing.
bool StartsWithNoCase(const SharedString& text, const char* prefix) {
  const int32_t n = CStringLength(prefix);
  if (text.Length() < n) {
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    char ch = text.At(i);
    if (ch >= 'A' && ch <= 'Z') {
      ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (ch != prefix[i]) {
      return false;
    }
  }
  return true;
}

// The CRL's issuer is the certificate's issuer and the CRL's signature verifies with its key.
// CRL signatures found good, by the SHA-256 digests of the CRL and of the issuer's public key:
// the CRL in the cache folder is checked against the same issuer for every certificate it
// covers, and the answer depends on those bytes alone. At most kMaxEntries pairs; when full, the
// set starts again. Any thread.
class VerifiedCrls {
public:
  // Add empties a full set before it inserts, so the 257th pair ends up as the single entry. The
  // price is that earlier CRLs are verified once more.
  static constexpr size_t kMaxEntries = 256;
  using Key = std::array<unsigned char, 2 * SHA256_DIGEST_LENGTH>;

  // The pair's key; false when a digest cannot be made (then nothing is remembered).
  static bool KeyOf(X509_CRL* crl, const X509* issuer, Key& keyOut) {
    unsigned int crlLength = 0;
    unsigned int keyLength = 0;
    // The key is 64 bytes: the CRL's digest in the first 32, the public key's in the last 32. Both
    // must be complete, or the key would no longer identify the pair.
    return X509_CRL_digest(crl, EVP_sha256(), keyOut.data(), &crlLength) == 1 &&
           crlLength == SHA256_DIGEST_LENGTH &&
           X509_pubkey_digest(issuer, EVP_sha256(), keyOut.data() + SHA256_DIGEST_LENGTH,
                              &keyLength) == 1 &&
           keyLength == SHA256_DIGEST_LENGTH;
  }

  bool Contains(const Key& key) const {
    const std::lock_guard<std::mutex> guard(lock_);
    return keys_.count(key) != 0;
  }

  void Add(const Key& key) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (keys_.size() >= kMaxEntries) {
      keys_.clear();
    }
    keys_.insert(key);
  }

private:
  // Guards keys_; mutable so that the const lookup can lock it.
  mutable std::mutex lock_;
  std::set<Key> keys_;
};

// Compares the names, then looks for an earlier good signature check and verifies if there is
// none. Failures are not remembered, so a CRL that fails is verified anew on the next call.
bool IsCrlFromIssuer(X509_CRL* crl, const X509* cert, const X509* issuer) {
  if (issuer == nullptr) {
    return false;
  }
  // These tests depend on the certificate, which is not part of the key. They must come before the
  // lookup, or a remembered pair would answer for a certificate of another issuer.
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_issuer_name(cert)) != 0 ||
      X509_NAME_cmp(X509_get_subject_name(issuer), X509_get_issuer_name(cert)) != 0) {
    return false;
  }
  // One set for the whole process, made on the first call; the language makes that initialisation
  // thread-safe. Two threads that miss together both verify, which costs time but not correctness.
  static VerifiedCrls verifiedCrls;
  VerifiedCrls::Key key{};
  const bool keyed = VerifiedCrls::KeyOf(crl, issuer, key);
  if (keyed && verifiedCrls.Contains(key)) {
    ClearCertErrors();
    return true;
  }
  EVP_PKEY* publicKey = X509_get0_pubkey(issuer);
  const bool verified = publicKey != nullptr && X509_CRL_verify(crl, publicKey) == 1;
  // Without a complete key the result still counts, but it is not stored.
  if (verified && keyed) {
    verifiedCrls.Add(key);
  }
  ClearCertErrors();
  return verified;
}

// One single response of a basic response: its certificate status and times.
struct SingleStatus {
  // Matches neither good (0) nor revoked (1), so an entry that could not be read decides nothing.
  int status = -1;
  // Both times point into the basic response: they must not be freed here or used after it is
  // gone. nextUpdate is null when the responder names no such time.
  ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
  ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
};

SingleStatus ReadSingleStatus(OCSP_BASICRESP* basic, int index) {
  SingleStatus single;
  int reason = 0;
  ASN1_GENERALIZEDTIME* revokedAt = nullptr;
  single.status = OCSP_single_get0_status(OCSP_resp_get0(basic, index), &reason, &revokedAt,
                                          &single.thisUpdate, &single.nextUpdate);
  return single;
}

// The status of one OCSP answer's downloaded file (steps of RFC 6960 section 3.2).
CertStatus CheckOcspDownload(const SharedString& path, OCSP_REQUEST* request,
                             STACK_OF(X509) * chain, X509_STORE* store) {
  OcspResponsePtr response = ReadOcspResponseFile(path);
  if (response == nullptr) {
    return Own(kCertNoAnswer);
  }
  // An error status such as "try later" comes without a basic response, so it is sorted out before
  // one is asked for and gets its own status word.
  if (OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    return Own(kCertOcspStatusError);
  }
  ClearCertErrors();
  BasicResponsePtr basic(OCSP_response_get1_basic(response.get()));
  if (basic == nullptr) {
    return LibraryError();
  }
  // Zero means that both sides carry a nonce and the two differ. An answer that leaves the nonce
  // out gives another value and goes on to the signature check.
  if (OCSP_check_nonce(request, basic.get()) == 0) {
    return Own(kCertOcspNonceError);
  }
  ClearCertErrors();
  // The signer's certificate is sought in the answer and in chain, and its path is checked against
  // store. This comes before the entries are read, because their status and times count only once
  // the signature holds.
  if (OCSP_basic_verify(basic.get(), chain, store, 0) <= 0) {
    return LibraryError();
  }
  const int count = OCSP_resp_count(basic.get());
  for (int i = 0; i < count; ++i) {
    const SingleStatus single = ReadSingleStatus(basic.get(), i);
    ClearCertErrors();
    // With the 300 seconds of tolerance, a next-update 200 seconds ago still passes and one 400
    // seconds ago fails. The -1 sets no maximum age for this-update. A failure ends the whole
    // check, not just this entry.
    if (OCSP_check_validity(single.thisUpdate, single.nextUpdate, kOcspTimeTolerance, -1) == 0) {
      return LibraryError();
    }
    if (single.status == V_OCSP_CERTSTATUS_GOOD) {
      return Own(kCertOcspGood);
    }
    if (single.status == V_OCSP_CERTSTATUS_REVOKED) {
      return Own(kCertOcspRevoked);
    }
  }
  return Own(kCertNoAnswer);
}

} // namespace

bool CertCrlUrls(const X509* cert, StringArray& urlsOut) {
  if (cert == nullptr) {
    return false;
  }
  // The decoded extension is a new object owned here, so the code below must reach the free at the
  // end; an early return inside the loops would leak it.
  auto* points = static_cast<STACK_OF(DIST_POINT)*>(
      X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
  if (points == nullptr) {
    return false;
  }
  bool added = false;
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points, i);
    if (point->distpoint == nullptr || point->distpoint->type != 0) {
      continue; // no full name (a name relative to the issuer)
    }
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (name->type != GEN_URI) {
        continue;
      }
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      // The URI is a counted string, so its length is passed along instead of relying on a
      // terminating null.
      urlsOut.Append(SharedString::FromBytes(reinterpret_cast<const char*>(uri->data),
                                             static_cast<int32_t>(uri->length)));
      added = true;
    }
  }
  sk_DIST_POINT_pop_free(points, DIST_POINT_free);
  return added;
}

bool CertOcspUrls(const X509* cert, StringArray& urlsOut) {
  if (cert == nullptr) {
    return false;
  }
  // The list and its strings belong to this method and are released together with X509_email_free,
  // after the loop has read them.
  STACK_OF(OPENSSL_STRING)* urls = X509_get1_ocsp(const_cast<X509*>(cert)); // reads only
  if (urls == nullptr) {
    return false;
  }
  bool added = false;
  for (int i = 0; i < sk_OPENSSL_STRING_num(urls); ++i) {
    urlsOut.Append(SharedString(sk_OPENSSL_STRING_value(urls, i)));
    added = true;
  }
  X509_email_free(urls);
  return added;
}

StringArray KeepHttpUrls(const StringArray& urls) {
  StringArray kept;
  for (uint32_t i = 1; i <= urls.Count(); ++i) {
    SharedString url;
    if (!urls.GetAt(i, url)) {
      continue;
    }
    // The copy serves the test, while the kept URL stays untrimmed. CrlCacheName therefore digests
    // the bytes as the certificate has them, and the download loops trim for themselves.
    SharedString trimmed = url;
    trimmed.TrimBlanks();
    if (StartsWithNoCase(trimmed, "http:") || StartsWithNoCase(trimmed, "https:")) {
      kept.Append(url);
    }
  }
  return kept;
}

SharedString CrlCacheName(const StringArray& urls) {
  Md4Context context;
  // The length leaves out the terminating null, so 13 bytes go in. Salt, URL bytes and order all
  // shape the name: a change to one of them makes existing cache files unreachable.
  context.Update(kCrlNameSalt, sizeof kCrlNameSalt - 1);
  for (uint32_t i = 1; i <= urls.Count(); ++i) {
    SharedString url;
    if (urls.GetAt(i, url)) {
      context.Update(url.Data(), static_cast<size_t>(url.Length()));
    }
  }
  uint8_t digest[16];
  Md4Final(digest, context);
  SharedString name = DigestBytesToHex(digest);
  name.MakeLower();
  return name;
}

bool IsCrlCurrent(const X509_CRL* crl) {
  if (crl == nullptr) {
    return false;
  }
  const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
  const ASN1_TIME* last = X509_CRL_get0_lastUpdate(crl);
  if (next == nullptr || last == nullptr) {
    return false;
  }
  // The comparison gives a negative value for a past time, a positive one for a future time and 0
  // for a time it cannot read. A malformed time thus fails either test and the CRL is not current.
  return X509_cmp_current_time(last) < 0 && X509_cmp_current_time(next) > 0;
}

OcspResponsePtr ReadOcspResponseFile(const SharedString& path) {
  std::string bytes;
  if (!ReadWholeFile(path, kOcspBodyLimit, bytes)) {
    return nullptr;
  }
  return ParseOcspResponse(bytes);
}

X509CrlPtr ReadCrlFile(const SharedString& path) {
  std::string bytes;
  if (!ReadWholeFile(path, kCrlBodyLimit, bytes)) {
    return nullptr;
  }
  return ParseCrl(bytes);
}

X509CrlPtr FetchCrl(const StringArray& urls, const RevocationFetch& fetch) {
  const SharedString path = CachePath(fetch.cacheFolder, CrlCacheName(urls), ".crl");
  // Currency alone decides here whether the network is needed. CrlCheck tests issuer and signature
  // afterwards, for a cached and a fresh CRL alike.
  X509CrlPtr crl = ReadCrlFile(path);
  if (crl != nullptr && IsCrlCurrent(crl.get())) {
    return crl;
  }
  crl.reset();
  const StringArray httpUrls = KeepHttpUrls(urls);
  for (uint32_t i = 1; i <= httpUrls.Count(); ++i) {
    SharedString url;
    if (!httpUrls.GetAt(i, url)) {
      continue;
    }
    url.TrimBlanks();
    SharedString body;
    if (!Download(url, fetch, kCrlBodyLimit, body)) {
      continue;
    }
    std::string bytes;
    // The bytes are kept beside the parse test because the cache stores the body as received, not
    // a re-encoded CRL.
    const bool parsed = ReadWholeFile(body, kCrlBodyLimit, bytes) && ParseCrl(bytes) != nullptr;
    DropDownload(body);
    if (parsed) {
      // Only a body that is a CRL replaces the cache: an error page must not destroy a
      // signed, merely stale CRL.
      (void)WriteFileDurably(path, bytes.data(), static_cast<int32_t>(bytes.size()));
      break;
    }
  }
  // Read back from the file even after a download, so a failed write yields the older CRL or null.
  // The result may be stale, which is why CrlCheck tests currency again.
  return ReadCrlFile(path);
}

CertStatus CrlCheck(const X509* cert, const X509* issuer, const RevocationFetch& fetch) {
  if (cert == nullptr) {
    return Own(kCertNoAnswer);
  }
  StringArray urls;
  if (!CertCrlUrls(cert, urls)) {
    return Own(kCertCrlNone);
  }
  const StringArray httpUrls = KeepHttpUrls(urls);
  if (httpUrls.IsEmpty()) {
    return Own(kCertCrlNone); // LDAP and other pointers: no check was made
  }
  // The filtered list goes in, so the cache file is named after the HTTP URLs alone; passing the
  // full list would give another name whenever an LDAP pointer is present.
  X509CrlPtr crl = FetchCrl(httpUrls, fetch);
  // Issuer and signature come before currency, so "expired" is reported only for a CRL that the
  // issuer really signed.
  if (crl == nullptr || !IsCrlFromIssuer(crl.get(), cert, issuer)) {
    return Own(kCertCrlDownloadError);
  }
  if (!IsCrlCurrent(crl.get())) {
    return Own(kCertCrlExpired);
  }
  X509_REVOKED* entry = nullptr;
  // The lookup gives 0 for an unlisted serial number, 1 for a revoked one and 2 for an entry that
  // lifts an earlier hold. The last counts as good, hence the test for exactly 1.
  const int found =
      X509_CRL_get0_by_serial(crl.get(), &entry, X509_get0_serialNumber(const_cast<X509*>(cert)));
  ClearCertErrors();
  return found == 1 ? Own(kCertCrlRevoked) : Own(kCertCrlGood);
}

CertStatus CachedOcspStatus(OCSP_RESPONSE* response) {
  // A cache file that is missing its content or does not parse arrives here as null and leads
  // OcspCheck to a new query.
  if (response == nullptr) {
    return Own(kCertNoAnswer);
  }
  ClearCertErrors();
  BasicResponsePtr basic(OCSP_response_get1_basic(response));
  if (basic == nullptr) {
    return LibraryError();
  }
  const int count = OCSP_resp_count(basic.get());
  for (int i = 0; i < count; ++i) {
    const SingleStatus single = ReadSingleStatus(basic.get(), i);
    // Tested before the times, because a revocation stands even when the answer has aged.
    if (single.status == V_OCSP_CERTSTATUS_REVOKED) {
      return Own(kCertOcspRevoked);
    }
    if (single.status != V_OCSP_CERTSTATUS_GOOD) {
      return Own(kCertNoAnswer);
    }
    // A good entry without a next-update has no known end, so it does not settle the matter; if no
    // later entry does, the result is "no answer" and OcspCheck asks again.
    if (single.nextUpdate == nullptr) {
      continue;
    }
    // Both sides in UTC: the library compares the time with the current time.
    return X509_cmp_current_time(single.nextUpdate) < 0 ? Own(kCertOcspExpired)
                                                        : Own(kCertOcspGood);
  }
  return Own(kCertNoAnswer);
}

CertStatus OcspQuery(X509* cert, STACK_OF(X509) * chain, X509* issuer, X509_STORE* store,
                     const RevocationFetch& fetch, SharedString& downloadPathOut) {
  downloadPathOut.Clear();
  if (cert == nullptr || issuer == nullptr) {
    return Own(kCertNoAnswer);
  }
  StringArray urls;
  if (!CertOcspUrls(cert, urls)) {
    return Own(kCertOcspNone);
  }
  const StringArray httpUrls = KeepHttpUrls(urls);
  if (httpUrls.IsEmpty()) {
    return Own(kCertOcspNone); // LDAP and other responders: no query was made
  }
  OcspRequestPtr request(OCSP_REQUEST_new());
  if (request == nullptr) {
    return Own(kCertNoAnswer);
  }
  OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert, issuer);
  if (id == nullptr) {
    ClearCertErrors();
    return Own(kCertNoAnswer);
  }
  // On success the request takes over the identifier and frees it with itself; on failure it is
  // still owned here, so only this branch frees it.
  if (OCSP_request_add0_id(request.get(), id) == nullptr) {
    OCSP_CERTID_free(id);
    ClearCertErrors();
    return Own(kCertNoAnswer);
  }
  // A null value with length -1 lets the library make a random nonce. The same request object
  // later serves CheckOcspDownload for the comparison, so it must outlive the loop.
  if (OCSP_request_add1_nonce(request.get(), nullptr, -1) != 1) {
    ClearCertErrors();
    return Own(kCertNoAnswer);
  }
  unsigned char* der = nullptr;
  const int derLength = i2d_OCSP_REQUEST(request.get(), &der);
  if (derLength <= 0) {
    ClearCertErrors();
    return Own(kCertNoAnswer);
  }
  SharedString base64;
  Base64Encode(der, derLength, base64);
  OPENSSL_free(der);
  // Base64 may contain '+', '/' and '=', which have meanings of their own in a URL, so the text is
  // encoded before it becomes the last path part.
  const SharedString encoded = UrlEncode(base64);

  // Holds the latest answer's status, and a failed fetch leaves it alone: a nonce error from the
  // first responder followed by an unreachable second one returns the nonce error.
  CertStatus result = Own(kCertOcspDownloadError);
  for (uint32_t i = 1; i <= httpUrls.Count(); ++i) {
    SharedString url;
    if (!httpUrls.GetAt(i, url)) {
      continue;
    }
    url.TrimBlanks();
    if (url.IsEmpty() || url.At(url.Length() - 1) != '/') {
      url.AppendChar('/');
    }
    SharedString body;
    if (!Download(url + encoded, fetch, kOcspBodyLimit, body)) {
      continue;
    }
    result = CheckOcspDownload(body, request.get(), chain, store);
    // A definite answer ends the round and its file passes to the caller. Other answers lose their
    // file below, and the next responder is asked.
    if (IsOcspCheckedStatus(result)) {
      downloadPathOut = body;
      return result;
    }
    DropDownload(body);
  }
  return result;
}

CertStatus OcspCheck(X509* cert, STACK_OF(X509) * chain, X509* issuer, X509_STORE* store,
                     const RevocationFetch& fetch) {
  if (cert == nullptr || issuer == nullptr) {
    return Own(kCertNoAnswer);
  }
  SharedString digestName;
  SharedString fingerprint;
  if (!CertDigestSha1(cert, digestName, fingerprint)) {
    return Own(kCertNoAnswer);
  }
  // The fingerprint ties the file to one certificate, so answers for different certificates do not
  // share a name.
  const SharedString path = CachePath(fetch.cacheFolder, fingerprint, ".ocsp");
  CertStatus status = Own(kCertNoAnswer);
  if (FileExists(path)) {
    OcspResponsePtr cached = ReadOcspResponseFile(path);
    status = CachedOcspStatus(cached.get());
  }
  if (IsOcspCheckedStatus(status)) {
    return status;
  }
  SharedString download;
  status = OcspQuery(cert, chain, issuer, store, fetch, download);
  // Only a definite answer is written, so a failed query leaves the old cache file in place. A
  // failed write does not change the status; the next check merely queries again.
  if (IsOcspCheckedStatus(status)) {
    std::string bytes;
    if (ReadWholeFile(download, kOcspBodyLimit, bytes)) {
      (void)WriteFileDurably(path, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
  }
  // Reached with or without a cached copy. The path is blank when the query gave nothing definite,
  // and DropDownload ignores that.
  DropDownload(download);
  return status;
}

} // namespace brask
