// Certificate files, names, details, times, fingerprints and EV policies.
#include "mailformat/cert_file.h"

#include "foundation/date_time.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/text_slice.h"
#include "mailformat/cert_status.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <string_view>
#include <vector>

namespace brask {

void X509Free::operator()(X509* cert) const {
  X509_free(cert);
}

void X509StackFree::operator()(STACK_OF(X509) * chain) const {
  sk_X509_pop_free(chain, X509_free);
}

namespace {

// The buffer of the name readers: 1024 bytes, filled up to 1023 (the readers keep one byte for
// the terminator, so at most 1022 characters of text).
constexpr int kNameBufferSize = 1024;
constexpr int kNameLimit = kNameBufferSize - 1;

// Policy identifiers of extended-validation certificates, compared as dotted texts.
constexpr std::array<std::string_view, 28> kEvPolicyIds = {
    "1.3.6.1.4.1.34697.2.1",
    "1.3.6.1.4.1.34697.2.2",
    "1.3.6.1.4.1.34697.2.3",
    "1.3.6.1.4.1.34697.2.4",
    "1.2.40.0.17.1.22",
    "2.16.578.1.26.1.3.3",
    "1.3.6.1.4.1.17326.10.14.2.1.2",
    "1.3.6.1.4.1.17326.10.8.12.1.2",
    "1.3.6.1.4.1.6449.1.2.1.5.1",
    "2.16.840.1.114412.2.1",
    "2.16.840.1.114028.10.1.2",
    "1.3.6.1.4.1.14370.1.6",
    "1.3.6.1.4.1.4146.1.1",
    "2.16.840.1.114413.1.7.23.3",
    "1.3.6.1.4.1.14777.6.1.1",
    "1.3.6.1.4.1.14777.6.1.2",
    "1.3.6.1.4.1.22234.2.5.2.3.1",
    "1.3.6.1.4.1.782.1.2.1.8.1",
    "1.3.6.1.4.1.8024.0.2.100.1.2",
    "1.2.392.200091.100.721.1",
    "2.16.840.1.114414.1.7.23.3",
    "1.3.6.1.4.1.23223.2",
    "1.3.6.1.4.1.23223.1.1.1",
    "2.16.756.1.89.1.2.1.1",
    "2.16.840.1.113733.1.7.48.1",
    "2.16.840.1.113733.1.7.23.6",
    "1.3.6.1.4.1.6334.1.100.1",
    "2.16.840.1.114171.500.9",
};

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

using BioPtr = std::unique_ptr<BIO, BioFree>;

struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

struct InfoStackFree {
  void operator()(STACK_OF(X509_INFO) * items) const {
    sk_X509_INFO_pop_free(items, X509_INFO_free);
  }
};

// A server has no one to type a pass phrase: an encrypted PEM item is refused instead of the
// library asking on the terminal.
int NoPassphrase(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* /*userdata*/) {
  return -1;
}

// Opens the file for reading; a blank path or a path under which nothing exists queues the
// layer's missing-file error, a failed open leaves the library's error queued.
BioPtr OpenCertificateFile(const SharedString& path) {
  if (path.IsBlank() || !PathOccupied(path)) {
    QueueMissingFileError();
    return nullptr;
  }
  return BioPtr(BIO_new_file(path.CStr(), "r"));
}

// A name attribute through the library's text reader: at most 1022 characters, empty when the
// name has no such attribute.
SharedString NameText(const X509_NAME* name, int nid) {
  if (name == nullptr) {
    return {};
  }
  char buffer[kNameBufferSize] = {};
  int n = X509_NAME_get_text_by_NID(name, nid, buffer, kNameLimit);
  if (n <= 0) {
    return {};
  }
  return SharedString::FromBytes(buffer, n);
}

// The library's one-line form cut to 1022 characters. Into a fixed buffer the library leaves out
// every attribute that does not fit whole (a long first attribute gives an empty line), so the
// line is made in full and cut here; only a name beyond the library's own limit of one megabyte
// falls back to the fixed buffer.
SharedString NameLine(const X509_NAME* name) {
  if (name == nullptr) {
    return {};
  }
  ERR_set_mark();
  char* full = X509_NAME_oneline(name, nullptr, 0);
  ERR_pop_to_mark(); // a name too long is no error of the caller's
  if (full != nullptr) {
    SharedString line = SharedString::FromCString(full);
    OPENSSL_free(full);
    line.KeepLeft(kCertNameMaxChars);
    return line;
  }
  char buffer[kNameBufferSize] = {};
  if (X509_NAME_oneline(name, buffer, kNameLimit) == nullptr) {
    return {};
  }
  return SharedString::FromCString(buffer);
}

// The entries of the subjectAltName extension of one type (GEN_DNS, GEN_EMAIL) in order.
std::vector<SharedString> AltNames(const X509* cert, int type) {
  std::vector<SharedString> out;
  std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (names == nullptr) {
    return out;
  }
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names.get(), i);
    int entryType = 0;
    const ASN1_IA5STRING* text =
        static_cast<const ASN1_IA5STRING*>(GENERAL_NAME_get0_value(entry, &entryType));
    if (entryType != type || text == nullptr) {
      continue;
    }
    out.push_back(SharedString::FromBytes(
        reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text)));
  }
  return out;
}

bool HasNulByte(const SharedString& text) {
  return FindByte(text.Data(), text.Length(), '\0') >= 0;
}

// Seconds since 1994-01-01 00:00 of a local date and time; 0 before 1994. Kept in 64 bits: a 32-bit
// stamp would wrap in 2130 and turn a far end of validity (9999-12-31 marks "no expiry", RFC 5280
// section 4.1.2.5) into an arbitrary moment.
int64_t SecondsSince1994(const DateTime& local) {
  if (local.date.year < 1994) {
    return 0;
  }
  return UnixSecondsOf(local.date, local.time) -
         UnixSecondsOf(CalendarDate::Of(1994, 1, 1), TimeOfDay::Of(0, 0, 0));
}

// The local seconds since 1994 of a UTC date and time.
int64_t LocalSecondsSince1994(const DateTime& utc) {
  DateTime local;
  ConvertUtcToLocal(utc.date, utc.time, local.date, local.time);
  return SecondsSince1994(local);
}

// The ASN.1 time as a UTC date and time; false (value cleared) when it does not parse.
bool ParseAsn1Time(const ASN1_TIME* time, DateTime& valueOut) {
  valueOut = DateTime{};
  SharedString date;
  SharedString clock;
  Asn1TimeToText(time, date, clock);
  if (!ParseCompactDateTime(valueOut.date, valueOut.time, date, clock)) {
    valueOut = DateTime{};
    return false;
  }
  return true;
}

// The local seconds since 1994 of an ASN.1 time, at the minute; 0 when it does not parse.
int64_t ValiditySeconds(const ASN1_TIME* time) {
  DateTime value;
  if (!ParseAsn1Time(time, value)) {
    return 0;
  }
  return LocalSecondsSince1994(value);
}

bool FingerprintOf(const uint8_t* digest, unsigned int length, const EVP_MD* md,
                   SharedString& nameOut, SharedString& hexOut) {
  nameOut = SharedString::FromCString(OBJ_nid2sn(EVP_MD_get_type(md)));
  hexOut = BytesToHex(digest, static_cast<int32_t>(length));
  return true;
}

bool CertDigest(const X509* cert, const EVP_MD* md, SharedString& nameOut, SharedString& hexOut) {
  if (cert == nullptr) {
    return false;
  }
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, md, digest, &length) != 1) {
    return false;
  }
  return FingerprintOf(digest, length, md, nameOut, hexOut);
}

bool PublicKeyDigest(const X509* cert, const EVP_MD* md, SharedString& nameOut,
                     SharedString& hexOut) {
  if (cert == nullptr) {
    return false;
  }
  const X509_PUBKEY* key = X509_get_X509_PUBKEY(cert);
  unsigned char* der = nullptr;
  int derLength = key != nullptr ? i2d_X509_PUBKEY(key, &der) : -1;
  if (derLength <= 0) {
    return false;
  }
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  int ok = EVP_Digest(der, static_cast<size_t>(derLength), digest, &length, md, nullptr);
  OPENSSL_free(der);
  if (ok != 1) {
    return false;
  }
  return FingerprintOf(digest, length, md, nameOut, hexOut);
}

} // namespace

// ---- Files --------------------------------------------------------------------------------------

X509Ptr ReadPemCertificate(const SharedString& path) {
  BioPtr bio = OpenCertificateFile(path);
  if (bio == nullptr) {
    return nullptr;
  }
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, NoPassphrase, nullptr));
}

X509Ptr ReadPemCertificateWithChain(const SharedString& path, X509StackPtr& chainOut) {
  ClearCertErrors();
  X509Ptr first = ReadPemCertificate(path);
  if (first == nullptr) {
    return nullptr;
  }
  BioPtr bio = OpenCertificateFile(path);
  if (bio == nullptr) {
    return first;
  }
  std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree> items(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, NoPassphrase, nullptr));
  if (items == nullptr) {
    return first;
  }
  X509StackPtr chain(sk_X509_new_null());
  if (chain == nullptr) {
    return first;
  }
  for (int i = 0; i < sk_X509_INFO_num(items.get()); ++i) {
    X509_INFO* item = sk_X509_INFO_value(items.get(), i);
    if (item->x509 != nullptr && sk_X509_push(chain.get(), item->x509) > 0) {
      item->x509 = nullptr; // moved into the chain
    }
  }
  chainOut = std::move(chain);
  return first;
}

bool ReadCertificateEmails(const SharedString& path, StringArray& addressesOut) {
  X509Ptr cert = ReadPemCertificate(path);
  return cert != nullptr && CertEmailAddresses(cert.get(), addressesOut);
}

bool ReadCertificateDetails(const SharedString& path, StringArray& linesOut) {
  X509Ptr cert = ReadPemCertificate(path);
  return cert != nullptr && CertificateDetails(cert.get(), linesOut);
}

// ---- Names --------------------------------------------------------------------------------------

SharedString CertSubjectLine(const X509* cert) {
  return cert != nullptr ? NameLine(X509_get_subject_name(cert)) : SharedString();
}

SharedString CertIssuerLine(const X509* cert) {
  return cert != nullptr ? NameLine(X509_get_issuer_name(cert)) : SharedString();
}

bool CertHostNames(const X509* cert, StringArray& namesOut) {
  if (cert == nullptr) {
    return false;
  }
  bool found = false;
  SharedString commonName = NameText(X509_get_subject_name(cert), NID_commonName);
  if (commonName.Length() > 0) {
    namesOut.Append(commonName);
    found = true;
  }
  for (const SharedString& name : AltNames(cert, GEN_DNS)) {
    if (HasNulByte(name)) {
      continue;
    }
    found = true;
    (void)namesOut.AddIfAbsent(name);
  }
  return found;
}

bool CertEmailAddresses(const X509* cert, StringArray& addressesOut) {
  if (cert == nullptr) {
    return false;
  }
  bool found = false;
  SharedString address = NameText(X509_get_subject_name(cert), NID_pkcs9_emailAddress);
  if (address.Length() > 0) {
    found = true;
    (void)addressesOut.AddIfAbsent(address);
  }
  for (const SharedString& entry : AltNames(cert, GEN_EMAIL)) {
    found = true;
    (void)addressesOut.AddIfAbsent(entry);
  }
  return found;
}

bool CertNameMatchesHost(const SharedString& host, const SharedString& certName) {
  const int32_t star = FindByte(certName.Data(), certName.Length(), '*');
  if (star < 0) {
    return TextSlice(host).EqualsNoCaseExact(certName);
  }
  TextSlice suffix(certName.Data() + star + 1, certName.Length() - star - 1);
  return TextSlice(host).EndsWithNoCase(suffix);
}

bool AnyCertNameMatchesHost(const SharedString& host, const StringArray& certNames) {
  for (uint32_t i = 1; i <= certNames.Count(); ++i) {
    if (CertNameMatchesHost(host, *certNames.At(i))) {
      return true;
    }
  }
  return false;
}

// ---- Details and times --------------------------------------------------------------------------

bool CertificateDetails(const X509* cert, StringArray& linesOut) {
  linesOut.Clear();
  if (cert == nullptr || X509_get_subject_name(cert) == nullptr) {
    return false;
  }
  const X509_NAME* subject = X509_get_subject_name(cert);
  DateTime start;
  DateTime end;
  (void)ParseAsn1Time(X509_get0_notBefore(cert), start);
  (void)ParseAsn1Time(X509_get0_notAfter(cert), end);
  SharedString startText = FormatCalendarDate(start.date, 2);
  SharedString endText = FormatCalendarDate(end.date, 2);
  SharedString period = startText;
  period += " - ";
  period.AppendString(endText);
  SharedString address = NameText(subject, NID_pkcs9_emailAddress);
  if (address.IsBlank()) {
    StringArray addresses;
    address = CertEmailAddresses(cert, addresses) && addresses.Count() > 0 ? *addresses.First()
                                                                           : SharedString();
  }
  linesOut.Append(NameText(subject, NID_commonName));
  linesOut.Append(NameLine(subject));
  linesOut.Append(CertIssuerLine(cert));
  linesOut.Append(startText);
  linesOut.Append(endText);
  linesOut.Append(period);
  linesOut.Append(IsWithinValidity(cert) ? "Y" : "N");
  linesOut.Append(address);
  return true;
}

void Asn1TimeToText(const ASN1_TIME* time, SharedString& dateOut, SharedString& timeOut) {
  if (time == nullptr) {
    return;
  }
  const char* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(time));
  const int length = ASN1_STRING_length(time);
  SharedString date;
  int timeAt = 0;
  if (ASN1_STRING_type(time) == V_ASN1_UTCTIME && length >= 10) {
    // YYMMDDHHMM[SS]Z. The pivot is 70: years 00..70 are 2000..2070, 71..99 are 1971..1999.
    const int year = (data[0] - '0') * 10 + (data[1] - '0');
    date = year > 70 ? "19" : "20";
    date.Append(data, 6);
    timeAt = 6;
  } else if (ASN1_STRING_type(time) == V_ASN1_GENERALIZEDTIME && length >= 12) {
    date = SharedString::FromBytes(data, 8);
    timeAt = 8;
  } else {
    return;
  }
  SharedString clock = SharedString::FromBytes(data + timeAt, 2);
  clock.AppendChar(':');
  clock.Append(data + timeAt + 2, 2);
  dateOut = date;
  timeOut = clock;
}

bool IsWithinValidity(const X509* cert) {
  if (cert == nullptr) {
    return false;
  }
  const int64_t start = ValiditySeconds(X509_get0_notBefore(cert));
  const int64_t end = ValiditySeconds(X509_get0_notAfter(cert));
  DateTime now;
  GetLocalDateTime(now.date, now.time);
  const int64_t nowSeconds = SecondsSince1994(now);
  return start < nowSeconds && end >= nowSeconds;
}

// ---- Fingerprints -------------------------------------------------------------------------------

bool CertDigestSha1(const X509* cert, SharedString& nameOut, SharedString& hexOut) {
  return CertDigest(cert, EVP_sha1(), nameOut, hexOut);
}

bool CertDigestSha256(const X509* cert, SharedString& nameOut, SharedString& hexOut) {
  return CertDigest(cert, EVP_sha256(), nameOut, hexOut);
}

bool CertDigestSha512(const X509* cert, SharedString& nameOut, SharedString& hexOut) {
  return CertDigest(cert, EVP_sha512(), nameOut, hexOut);
}

bool PublicKeyDigestSha256(const X509* cert, SharedString& nameOut, SharedString& hexOut) {
  return PublicKeyDigest(cert, EVP_sha256(), nameOut, hexOut);
}

bool PublicKeyDigestSha512(const X509* cert, SharedString& nameOut, SharedString& hexOut) {
  return PublicKeyDigest(cert, EVP_sha512(), nameOut, hexOut);
}

// ---- Policies -----------------------------------------------------------------------------------

bool IsEvCertificate(const X509* cert) {
  if (cert == nullptr) {
    return false;
  }
  CERTIFICATEPOLICIES* policies = static_cast<CERTIFICATEPOLICIES*>(
      X509_get_ext_d2i(cert, NID_certificate_policies, nullptr, nullptr));
  if (policies == nullptr) {
    return false;
  }
  bool found = false;
  for (int i = 0; i < sk_POLICYINFO_num(policies) && !found; ++i) {
    SharedString id = ObjectIdText(sk_POLICYINFO_value(policies, i)->policyid);
    const std::string_view text(id.Data(), static_cast<size_t>(id.Length()));
    for (std::string_view ev : kEvPolicyIds) {
      if (text == ev) {
        found = true;
        break;
      }
    }
  }
  CERTIFICATEPOLICIES_free(policies);
  return found;
}

SharedString ObjectIdText(const ASN1_OBJECT* object) {
  if (object == nullptr) {
    return {};
  }
  std::vector<char> buffer(80);
  int length = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), object, 0);
  if (length >= static_cast<int>(buffer.size())) {
    buffer.resize(static_cast<size_t>(length) + 1);
    length = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), object, 0);
  }
  if (length <= 0 || length >= static_cast<int>(buffer.size())) {
    return {};
  }
  return SharedString::FromBytes(buffer.data(), length);
}

} // namespace brask
