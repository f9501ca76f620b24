// The DANE check: usable records, the selector and matching-type cells, the record walk by usage
// and the outcome cache. See dane_check.h.
#include "mailformat/dane_check.h"

#include "foundation/date_time.h"
#include "foundation/hex_text.h"
#include "foundation/path_helpers.h"
#include "foundation/text_slice.h"
#include "mailformat/cert_file.h"
#include "net/dns_message.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <vector>

namespace brask {
namespace {

// Certificate usages (RFC 6698 section 2.1.1).
constexpr int32_t kUsagePkixTa = 0;
constexpr int32_t kUsagePkixEe = 1;
constexpr int32_t kUsageDaneTa = 2;
constexpr int32_t kUsageDaneEe = 3;

// The cache file: five read lines, the eight detail lines, the binding line.
constexpr uint32_t kCacheDetailLines = 8;
constexpr uint32_t kCacheLines = 5 + kCacheDetailLines + 1;

CertStatus Own(uint32_t reason) {
  return MakeCertStatus(reason);
}

// One record text taken apart; usable as HasUsableTlsaRecord defines it.
struct TlsaRecord {
  bool parsed = false;
  bool authenticated = false;
  int32_t usage = -1;
  int32_t selector = -1;
  int32_t matchingType = -1;
  SharedString data;

  explicit TlsaRecord(const SharedString& text) {
    parsed = ParseTlsaHex(TextSlice(text), authenticated, usage, selector, matchingType, data);
  }

  bool Usable() const {
    return parsed && authenticated && usage >= kUsagePkixTa && usage <= kUsageDaneEe &&
           (selector == 0 || selector == 1) && matchingType >= 0 && matchingType <= 2;
  }
};

// Two hexadecimal digits per byte, either case; an odd last digit is ignored. False for any
// other character.
bool DecodeHex(const SharedString& hex, std::vector<uint8_t>& bytesOut) {
  bytesOut.clear();
  const int32_t pairs = hex.Length() / 2;
  bytesOut.reserve(static_cast<size_t>(pairs));
  const char* text = hex.Data();
  for (int32_t i = 0; i < pairs; ++i) {
    const uint8_t high = HexDigitValue(text[2 * i]);
    const uint8_t low = HexDigitValue(text[2 * i + 1]);
    if (high > 15 || low > 15) {
      return false;
    }
    bytesOut.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

// The DER bytes of the whole certificate (selector 0) or of its SubjectPublicKeyInfo (selector 1).
bool SelectedDer(const X509* cert, int32_t selector, std::vector<uint8_t>& derOut) {
  int length = 0;
  if (selector == 0) {
    length = i2d_X509(cert, nullptr);
  } else {
    length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), nullptr);
  }
  if (length <= 0) {
    return false;
  }
  derOut.resize(static_cast<size_t>(length));
  unsigned char* p = derOut.data();
  const int written =
      selector == 0 ? i2d_X509(cert, &p) : i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &p);
  return written == length;
}

bool DigestMatches(bool ok, const SharedString& digestHex, const SharedString& dataHex) {
  if (!ok || digestHex.Length() != dataHex.Length()) {
    return false;
  }
  const char* a = digestHex.Data();
  const char* b = dataHex.Data();
  for (int32_t i = 0; i < digestHex.Length(); ++i) {
    // Both sides are hexadecimal digits when they match: compare their values.
    const uint8_t left = HexDigitValue(a[i]);
    if (left > 15 || left != HexDigitValue(b[i])) {
      return false;
    }
  }
  return true;
}

// The certificates to walk: the peer certificate, then the chain after it. The chain normally
// starts with the peer certificate; when it does not, every chain certificate follows.
std::vector<X509*> PresentedPath(X509* cert, STACK_OF(X509) * chain) {
  std::vector<X509*> path{cert};
  const int count = sk_X509_num(chain);
  int first = 0;
  if (count > 0 && X509_cmp(sk_X509_value(chain, 0), cert) == 0) {
    first = 1;
  }
  for (int i = first; i < count; ++i) {
    path.push_back(sk_X509_value(chain, i));
  }
  return path;
}

// The PKIX check that usages 0 and 1 need, run at most once per DANE check.
class PkixCheck {
public:
  PkixCheck(X509* cert, STACK_OF(X509) * chain, X509_STORE* store, const SharedString& cacheFolder,
            const SharedString& proxy, uint32_t connectionNumber, CertCheckOptions options)
      : cert_(cert), chain_(chain), store_(store), cacheFolder_(cacheFolder), proxy_(proxy),
        connectionNumber_(connectionNumber), options_(options) {}

  PkixCheck(const PkixCheck&) = delete;
  PkixCheck& operator=(const PkixCheck&) = delete;

  ~PkixCheck() {
    if (path_ != nullptr) {
      sk_X509_pop_free(path_, X509_free);
    }
  }

  // VerifyCertificateChain's answer is trusted (130 or 135); its findings join flagsInOut.
  bool Trusted(CertCheckFlags& flagsInOut) {
    if (!verified_) {
      verified_ = true;
      trusted_ = IsCertTrustedStatus(VerifyCertificateChain(
          cert_, chain_, store_, cacheFolder_, proxy_, connectionNumber_, options_, flagsInOut));
    }
    return trusted_;
  }

  // The CA certificates of the path the library builds and verifies from the certificate to a
  // trust anchor of the store (the anchor included, the certificate itself not); empty when the
  // library does not verify the path.
  std::vector<X509*> VerifiedCaPath() {
    if (!built_) {
      built_ = true;
      path_ = BuildVerifiedPath();
    }
    std::vector<X509*> cas;
    const int count = sk_X509_num(path_);
    for (int i = 1; i < count; ++i) {
      cas.push_back(sk_X509_value(path_, i));
    }
    return cas;
  }

private:
  STACK_OF(X509) * BuildVerifiedPath() {
    if (store_ == nullptr || cert_ == nullptr) {
      return nullptr;
    }
    X509StoreContextPtr context(X509_STORE_CTX_new());
    if (context == nullptr || X509_STORE_CTX_init(context.get(), store_, cert_, chain_) != 1) {
      return nullptr;
    }
    if (X509_verify_cert(context.get()) != 1) {
      return nullptr;
    }
    return X509_STORE_CTX_get1_chain(context.get());
  }

  X509* cert_;
  STACK_OF(X509) * chain_;
  X509_STORE* store_;
  const SharedString& cacheFolder_;
  const SharedString& proxy_;
  uint32_t connectionNumber_;
  CertCheckOptions options_;
  bool verified_ = false;
  bool trusted_ = false;
  bool built_ = false;
  STACK_OF(X509) * path_ = nullptr;
};

// Usage 0 (PKIX-TA, RFC 7671 section 5.4): a CA certificate that matches the record lies on the
// path the library verifies to a trust anchor, and the PKIX check trusts the chain. A copy of a
// public CA certificate appended to a certificate it never signed matches nothing on that path.
bool PkixTaMatches(const TlsaRecord& record, PkixCheck& pkix, CertCheckFlags& flags) {
  for (X509* ca : pkix.VerifiedCaPath()) {
    if (X509_check_ca(ca) == 1 &&
        TlsaMatches(ca, record.data, record.selector, record.matchingType)) {
      return pkix.Trusted(flags);
    }
  }
  return false;
}

// One link of the presented chain under usage 2: the parent's name and key identifier fit the
// child (X509_check_issued) and the parent's key verifies the child's signature.
bool IssuedAndSigned(X509* parent, X509* child) {
  if (X509_check_issued(parent, child) != X509_V_OK) {
    return false;
  }
  EVP_PKEY* key = X509_get0_pubkey(parent);
  return key != nullptr && X509_verify(child, key) == 1;
}

enum class TaWalk { kNoMatch, kMatch, kBrokenLink };

// Usage 2 (DANE-TA, RFC 7671 section 5.2): from the leaf up the presented chain, every link
// signed by the next certificate, until a certificate matches the record.
TaWalk DaneTaWalk(const TlsaRecord& record, const std::vector<X509*>& path) {
  X509* previous = nullptr;
  for (X509* current : path) {
    if (previous != nullptr && !IssuedAndSigned(current, previous)) {
      return TaWalk::kBrokenLink;
    }
    if (TlsaMatches(current, record.data, record.selector, record.matchingType)) {
      return TaWalk::kMatch;
    }
    previous = current;
  }
  return TaWalk::kNoMatch;
}

// ---- The cache ----------------------------------------------------------------------------------

// A decimal number of at most ten digits that fits 32 bits; nothing else.
bool ParseUnsigned(const SharedString& text, uint32_t& valueOut) {
  if (text.IsEmpty() || text.Length() > 10) {
    return false;
  }
  uint64_t value = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char ch = text.At(i);
    if (ch < '0' || ch > '9') {
      return false;
    }
    value = value * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (value > UINT32_MAX) {
    return false;
  }
  valueOut = static_cast<uint32_t>(value);
  return true;
}

SharedString Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    return SharedString();
  }
  SharedString hex;
  AppendUpperHex(hex, digest, static_cast<int32_t>(size));
  return hex;
}

// The last line of a cache file: the TLSA owner name (lower case, without trailing dot) and the
// SHA-256 of the record texts, each followed by LF, in order. Binds an outcome to the host and
// records it was computed for.
SharedString BindingLine(const SharedString& tlsaOwner, const StringArray& records) {
  SharedString owner = tlsaOwner;
  owner.TrimRightChar('.');
  owner.MakeLower();
  owner.ReplaceControlChars(' ');
  std::string joined;
  for (uint32_t i = 1; i <= records.Count(); ++i) {
    const SharedString* text = records.At(i);
    joined.append(text->Data(), static_cast<size_t>(text->Length()));
    joined.push_back('\n');
  }
  SharedString line = owner;
  line += " ";
  line += Sha256Hex(joined);
  return line;
}

// A detail line made safe for a line file: a certificate's names may hold control characters,
// and a CR or LF inside would move the lines after it.
SharedString OneLine(const SharedString& text) {
  SharedString line = text;
  line.ReplaceControlChars(' ');
  return line;
}

SharedString CachePath(const SharedString& folder, const SharedString& fingerprint) {
  SharedString path = folder;
  if (path.At(path.Length() - 1) != '/') {
    path.AppendChar('/');
  }
  return path + fingerprint + ".dane";
}

// The cached outcome when the file counts: exactly the lines the writer writes, numbers that
// parse, written at most eight hours ago, the same options and the same binding line.
bool ReadCache(const SharedString& path, CertCheckOptions options, const SharedString& binding,
               CertStatus& statusOut, CertCheckFlags& flagsOut) {
  StringArray lines;
  if (!lines.LoadLines(path) || lines.Count() != kCacheLines) {
    return false;
  }
  uint32_t written = 0;
  uint32_t status = 0;
  uint32_t flags = 0;
  uint32_t storedOptions = 0;
  if (!ParseUnsigned(*lines.At(2), written) || !ParseUnsigned(*lines.At(3), status) ||
      !ParseUnsigned(*lines.At(4), flags) || !ParseUnsigned(*lines.At(5), storedOptions)) {
    return false;
  }
  if (static_cast<uint64_t>(written) + kDaneCacheSeconds < StampSecondsNow() ||
      storedOptions != options || !(*lines.At(kCacheLines) == binding)) {
    return false;
  }
  statusOut = status;
  flagsOut = flags;
  return true;
}

void WriteCache(const SharedString& path, X509* cert, CertStatus status, CertCheckFlags flags,
                CertCheckOptions options, const SharedString& binding) {
  CalendarDate date;
  TimeOfDay time;
  static_cast<void>(GetLocalDateTime(date, time));
  StringArray lines;
  lines.Append(FormatCalendarDate(date, 2) + " " + FormatTimeOfDay(time, 2));
  lines.Append(SharedString::FromUnsigned(StampSecondsNow()));
  lines.Append(SharedString::FromUnsigned(status));
  lines.Append(SharedString::FromUnsigned(flags));
  lines.Append(SharedString::FromUnsigned(options));
  StringArray details;
  static_cast<void>(CertificateDetails(cert, details));
  for (uint32_t i = 1; i <= kCacheDetailLines; ++i) {
    lines.Append(i <= details.Count() ? OneLine(*details.At(i)) : SharedString());
  }
  lines.Append(binding);
  // A file that cannot be written only costs the next connection a fresh check.
  static_cast<void>(lines.SaveLines(path));
}

} // namespace

bool HasUsableTlsaRecord(const StringArray& records, CertCheckFlags* flagsInOut) {
  bool anyText = false;
  bool lastAuthenticated = false;
  for (uint32_t i = 1; i <= records.Count(); ++i) {
    const SharedString* text = records.At(i);
    if (text->IsBlank()) {
      continue;
    }
    anyText = true;
    const TlsaRecord record(*text);
    if (record.Usable()) {
      return true;
    }
    lastAuthenticated = record.authenticated;
  }
  if (anyText && flagsInOut != nullptr) {
    *flagsInOut |= lastAuthenticated ? kCertFlagDaneTypeUnsupported : kCertFlagDaneDnssecFailed;
  }
  return false;
}

bool TlsaMatches(const X509* cert, const SharedString& dataHex, int32_t selector,
                 int32_t matchingType) {
  if (cert == nullptr || (selector != 0 && selector != 1)) {
    return false;
  }
  SharedString name;
  SharedString hex;
  switch (matchingType) {
  case 0: {
    // RFC 6698 section 2.1.3: an exact match of the selected content, byte for byte. The data is
    // compared, never decoded as ASN.1.
    std::vector<uint8_t> data;
    std::vector<uint8_t> der;
    return DecodeHex(dataHex, data) && SelectedDer(cert, selector, der) && data == der;
  }
  case 1:
    return DigestMatches(selector == 0 ? CertDigestSha256(cert, name, hex)
                                       : PublicKeyDigestSha256(cert, name, hex),
                         hex, dataHex);
  case 2:
    return DigestMatches(selector == 0 ? CertDigestSha512(cert, name, hex)
                                       : PublicKeyDigestSha512(cert, name, hex),
                         hex, dataHex);
  default:
    return false;
  }
}

CertStatus DaneCheck(X509* cert, STACK_OF(X509) * chain, X509_STORE* store,
                     const StringArray& records, const SharedString& tlsaOwner,
                     const SharedString& cacheFolder, const SharedString& proxy,
                     uint32_t connectionNumber, CertCheckOptions options,
                     CertCheckFlags& flagsInOut) {
  CertStatus result = Own(kCertInvalid);
  ERR_clear_error();
  if (cert == nullptr || chain == nullptr) {
    return Own(kCertMissingFile);
  }
  if ((options & kCertCheckDane) == 0) {
    return Own(kCertValid);
  }
  SharedString cachePath;
  const SharedString binding = BindingLine(tlsaOwner, records);
  SharedString digestName;
  SharedString fingerprint;
  if (!cacheFolder.IsBlank() && CertDigestSha1(cert, digestName, fingerprint)) {
    cachePath = CachePath(cacheFolder, fingerprint);
    CertStatus cachedStatus = 0;
    CertCheckFlags cachedFlags = 0;
    if (ReadCache(cachePath, options, binding, cachedStatus, cachedFlags)) {
      flagsInOut = cachedFlags;
      return cachedStatus;
    }
  }

  PkixCheck pkix(cert, chain, store, cacheFolder, proxy, connectionNumber, options);
  const std::vector<X509*> presented = PresentedPath(cert, chain);
  bool endEntityMatch = false;
  for (uint32_t i = 1; i <= records.Count() && !endEntityMatch; ++i) {
    const TlsaRecord record(*records.At(i));
    if (!record.Usable()) {
      continue;
    }
    switch (record.usage) {
    case kUsageDaneEe:
      if (!TlsaMatches(cert, record.data, record.selector, record.matchingType)) {
        flagsInOut |= kCertFlagDaneMismatch;
        break;
      }
      flagsInOut |= kCertFlagDaneVerified;
      result = Own(kCertDaneMatch);
      endEntityMatch = true;
      break;
    case kUsagePkixEe:
      if (!TlsaMatches(cert, record.data, record.selector, record.matchingType)) {
        flagsInOut |= kCertFlagDaneMismatch;
        break;
      }
      if (!pkix.Trusted(flagsInOut)) {
        result = Own(kCertInvalid);
        break;
      }
      flagsInOut |= kCertFlagDaneVerified;
      result = Own(kCertDaneTrusted);
      endEntityMatch = true;
      break;
    case kUsagePkixTa:
      if (PkixTaMatches(record, pkix, flagsInOut)) {
        flagsInOut |= kCertFlagDaneVerified;
        result = Own(kCertDaneMatch);
      }
      break;
    case kUsageDaneTa:
      switch (DaneTaWalk(record, presented)) {
      case TaWalk::kMatch:
        flagsInOut |= kCertFlagDaneVerified;
        result = Own(kCertDaneMatch);
        break;
      case TaWalk::kBrokenLink:
        flagsInOut |= kCertFlagDaneIssuerMismatch;
        if ((options & kCertCheckAcceptUnverified) == 0) {
          flagsInOut |= kCertFlagInvalid;
          result = Own(kCertInvalid);
        }
        break;
      case TaWalk::kNoMatch:
        break;
      }
      break;
    default: // no other usage is usable
      break;
    }
  }

  if (!cachePath.IsEmpty()) {
    if (IsCertValidStatus(result)) {
      WriteCache(cachePath, cert, result, flagsInOut, options, binding);
    } else {
      static_cast<void>(DeleteFileAt(cachePath));
    }
  }
  ERR_clear_error();
  return result;
}

} // namespace brask
