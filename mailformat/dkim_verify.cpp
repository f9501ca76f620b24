// DKIM verification (RFC 6376 section 6.1) of a stored message file and the ADSP question
// (RFC 5617). The signature and the key record both come from strangers: every step is linear
// in the size of the message, and every failure is a result code. RFC 8301: rsa-sha1 signatures
// and RSA keys of fewer than 1024 bits never make a valid signature; they count as an unusable
// a= value (34) and an unusable key (55), with a log line that says so.
#include "mailformat/dkim_verify.h"

#include "foundation/disk_file.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "mailformat/dkim_canonical.h"
#include "mailformat/dkim_private.h"
#include "mailformat/dkim_result.h"
#include "mailformat/header_syntax.h"
#include "mailformat/name_value_list.h"
#include "net/dns_router.h"
#include "net/socket.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brask {

namespace {

#include "mailformat/dkim_rows.inc"

std::atomic<DnsRouter*> gDkimRouter{nullptr};

// RFC 8301 section 3.2: verifiers must not take signatures made with shorter RSA keys as valid.
constexpr int kMinimumRsaKeyBits = 1024;
// A domain or key name from a signature stands in the refusal lines cut to this length.
constexpr int32_t kMaxLoggedNameLength = 255;

// Parsed public keys by their DER bytes. Reading a SubjectPublicKeyInfo through OpenSSL 3's
// decoders costs several times an RSA-2048 verification, and a gateway meets the same few
// signers' keys again and again, so each key is read once and shared afterwards (a key object is
// only read while verifying, which OpenSSL allows from several threads). A stranger chooses the
// keys: entries are bounded in number and size, the oldest goes first.
class PublicKeyCache {
public:
  static constexpr size_t kMaxEntries = 128;
  static constexpr int32_t kMaxDerBytes = 2048; // a 16384-bit RSA key needs about 2,100

  // The key of the DER bytes (a new reference the caller owns), or null when they hold none.
  DkimPkeyPtr Get(const SharedString& der) {
    const std::string bytes(der.Data(), static_cast<size_t>(der.Length()));
    {
      const std::lock_guard<std::mutex> guard(lock_);
      const auto found = keys_.find(bytes);
      if (found != keys_.end() && EVP_PKEY_up_ref(found->second.get()) == 1) {
        return DkimPkeyPtr(found->second.get());
      }
    }
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.Data());
    DkimPkeyPtr key(der.IsEmpty() ? nullptr : d2i_PUBKEY(nullptr, &cursor, der.Length()));
    if (key == nullptr || der.Length() > kMaxDerBytes || EVP_PKEY_up_ref(key.get()) != 1) {
      return key;
    }
    DkimPkeyPtr shared(key.get());
    const std::lock_guard<std::mutex> guard(lock_);
    if (keys_.size() >= kMaxEntries) {
      keys_.erase(order_.front());
      order_.pop_front();
    }
    if (keys_.emplace(bytes, std::move(shared)).second) {
      order_.push_back(bytes);
    }
    return key;
  }

private:
  std::mutex lock_;
  std::unordered_map<std::string, DkimPkeyPtr> keys_; // guarded by lock_
  std::deque<std::string> order_;                     // guarded by lock_; oldest first
};

// Never destroyed: the process's exit may already have shut OpenSSL down when static objects
// go, and freeing keys then is unsafe.
PublicKeyCache& KeyCache() {
  static PublicKeyCache* const cache = new PublicKeyCache;
  return *cache;
}

// The tags of a DKIM-Signature that verification uses.
struct SignatureTags {
  const EVP_MD* digest = nullptr;
  bool sha1Refused = false; // a=rsa-sha1 (RFC 8301 section 3.1): the tags end with 34
  SharedString signature;   // b=, decoded
  SharedString bodyHash;    // bh=, decoded
  int headerMode = kDkimCanonSimple;
  int bodyMode = kDkimCanonSimple;
  SharedString domain;      // d=
  SharedString identity;    // i=, may be empty
  SharedString selector;    // s=
  SharedString signedNames; // h=, white space and trailing ';' removed
  uint32_t limit = kDkimNoLengthLimit;
};

// The key of a record that verification uses.
struct KeyRecord {
  DkimPkeyPtr key;
  bool testing = false; // t=y
  bool strict = false;  // t=s
};

bool Tag(const NameValueList& tags, const char* name, SharedString& valueOut) {
  return tags.GetValue(TextSlice::FromCString(name), valueOut);
}

bool IsNoCase(const SharedString& value, const char* text) {
  return TextSlice(value).EqualsNoCaseExact(TextSlice::FromCString(text));
}

// A refusal under RFC 8301, logged whatever the verbose flag says: the result code alone (an
// unusable a= value or key) would not tell the operator why a well-formed signature failed.
// Names from the signature are cut and their control characters shown as '?'.
void LogRefusal(const MessageRow& row, const char* tag, const SharedString& name, const char* tag2,
                const SharedString& value2, uint32_t threadNumber) {
  SharedString shown = name;
  if (shown.Length() > kMaxLoggedNameLength) {
    shown.KeepLeft(kMaxLoggedNameLength);
  }
  SharedString line = ReplaceTag(GetLocalizedText(row), tag, shown);
  if (tag2 != nullptr) {
    line = ReplaceTag(line, tag2, value2);
  }
  DkimLogVerbose(line, threadNumber, kDkimFlagVerbose);
}

void LogLabelled(int label, const SharedString& text, uint32_t threadNumber, uint8_t flags) {
  if ((flags & kDkimFlagVerbose) == 0) {
    return;
  }
  SharedString line = DkimVerboseLabel(label);
  line.AppendString(text);
  DkimLogVerbose(line, threadNumber, flags);
}

// The decoded bytes of a base64 tag value with its white space removed (FWS may fold it).
SharedString DecodeBase64Value(SharedString value) {
  value.RemoveWhiteSpace();
  SharedString bytes;
  if (!TextSlice(value).Base64DecodeToString(bytes)) {
    bytes.Clear();
  }
  return bytes;
}

// The header and body modes of a c= value (RFC 6376 section 3.5); false for an unknown one.
bool ParseCanonicalization(SharedString value, int& headerOut, int& bodyOut) {
  if (value.Find(TextSlice("/", 1)) < 0) {
    value.AppendCString("/simple");
  }

  struct Pair {
    const char* text;
    int header;
    int body;
  };

  static constexpr Pair kPairs[] = {
      {"simple/simple", kDkimCanonSimple, kDkimCanonSimple},
      {"simple/relaxed", kDkimCanonSimple, kDkimCanonRelaxed},
      {"relaxed/relaxed", kDkimCanonRelaxed, kDkimCanonRelaxed},
      {"relaxed/simple", kDkimCanonRelaxed, kDkimCanonSimple},
  };
  for (const Pair& pair : kPairs) {
    if (IsNoCase(value, pair.text)) {
      headerOut = pair.header;
      bodyOut = pair.body;
      return true;
    }
  }
  return false;
}

// The l= value: its leading decimal digits, held at kDkimNoLengthLimit - 1 when larger, so a long
// number never wraps round to a short limit; no digits give 0.
uint32_t ParseLengthLimit(const SharedString& value) {
  const TextSlice text(value);
  int32_t i = 0;
  while (i < text.length && IsWhiteSpaceChar(text.pointer[i])) {
    ++i;
  }
  uint64_t limit = 0;
  for (; i < text.length && IsDigitChar(text.pointer[i]); ++i) {
    limit = limit * 10 + static_cast<uint64_t>(text.pointer[i] - '0');
    if (limit >= kDkimNoLengthLimit) {
      return kDkimNoLengthLimit - 1;
    }
  }
  return static_cast<uint32_t>(limit);
}

// True when the colon-separated list holds the name (ASCII case ignored).
bool ListHoldsName(const SharedString& list, const char* name) {
  const TextSlice wanted = TextSlice::FromCString(name);
  int32_t start = 0;
  const int32_t n = list.Length();
  while (start <= n) {
    int32_t end = start + FindByte(list.Data() + start, n - start, ':');
    if (end < start) {
      end = n;
    }
    if (TextSlice(list.Data() + start, end - start).EqualsNoCaseExact(wanted)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Reads and checks the signature's tags (RFC 6376 section 3.5): 0, 33, 34 or 35.
int ReadSignatureTags(const NameValueList& tags, SignatureTags& out) {
  SharedString value;
  if (!Tag(tags, "v", value)) {
    return kDkimMissingTag;
  }
  if (!IsNoCase(value, "1")) {
    return kDkimBadVersion;
  }
  if (!Tag(tags, "a", value)) {
    return kDkimMissingTag;
  }
  if (IsNoCase(value, "rsa-sha1")) {
    out.sha1Refused = true;
    return kDkimSyntaxError;
  }
  if (IsNoCase(value, "rsa-sha256")) {
    out.digest = DkimDigest(true);
  } else {
    return kDkimSyntaxError;
  }
  if (!Tag(tags, "b", value)) {
    return kDkimMissingTag;
  }
  out.signature = DecodeBase64Value(value);
  if (!Tag(tags, "bh", value)) {
    return kDkimMissingTag;
  }
  out.bodyHash = DecodeBase64Value(value);
  // A signature without c= is simple/simple (RFC 6376 section 3.5).
  if (Tag(tags, "c", value) && !ParseCanonicalization(value, out.headerMode, out.bodyMode)) {
    return kDkimSyntaxError;
  }
  if (!Tag(tags, "d", out.domain)) {
    return kDkimMissingTag;
  }
  if (!Tag(tags, "h", value)) {
    return kDkimMissingTag;
  }
  value.TrimRight();
  value.RemoveWhiteSpace();
  value.TrimRightChar(';');
  out.signedNames = value;
  if (!Tag(tags, "i", out.identity)) {
    out.identity.Clear();
  }
  if (Tag(tags, "l", value)) {
    out.limit = ParseLengthLimit(value);
  }
  if (Tag(tags, "q", value) && !IsNoCase(value, "dns/txt")) {
    return kDkimSyntaxError;
  }
  const uint32_t selector = tags.IndexOf(TextSlice("s", 1));
  if (selector == 0) {
    return kDkimMissingTag;
  }
  if (!tags.ValueAt(selector, out.selector)) {
    return kDkimSyntaxError;
  }
  if (!ListHoldsName(out.signedNames, "From")) {
    return kDkimSyntaxError;
  }
  return kDkimValid;
}

// Walks the TXT texts of the key name (RFC 6376 section 3.6.1). True with keyOut filled at the
// first usable key; workingOut holds the code of the last text rejected before (102 for none).
// An RSA key of fewer than 1024 bits is unusable (55, RFC 8301 section 3.2), logged with keyName.
bool FindKey(const StringArray& texts, const SharedString& keyName, uint32_t threadNumber,
             uint8_t flags, KeyRecord& keyOut, int& workingOut) {
  int& working = workingOut;
  working = kDkimNoUsableKey;
  const uint32_t count = texts.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    const SharedString& text = *texts.At(position);
    LogLabelled(kDkimVerboseTxtIs, text, threadNumber, flags);
    NameValueList tags;
    StringArray items;
    ParseTagList(text, tags, items);
    if (tags.IsEmpty()) {
      continue;
    }
    SharedString value;
    if (Tag(tags, "v", value) && !IsNoCase(value, "DKIM1")) {
      working = kDkimKeyBadVersion;
      continue;
    }
    if (Tag(tags, "k", value) && !IsNoCase(value, "rsa")) {
      working = kDkimKeyBadType;
      continue;
    }
    const uint32_t data = tags.IndexOf(TextSlice("p", 1));
    if (data == 0) {
      working = kDkimKeyMissingData;
      continue;
    }
    if (!tags.ValueAt(data, value)) {
      working = kDkimKeyRevoked;
      continue;
    }
    DkimPkeyPtr key = KeyCache().Get(DecodeBase64Value(value));
    // The a= algorithms are RSA ones: a key of another type cannot verify them.
    if (key == nullptr || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
      working = kDkimKeyUnusable;
      continue;
    }
    const int bits = EVP_PKEY_get_bits(key.get());
    if (bits < kMinimumRsaKeyBits) {
      LogRefusal(kRowDkimShortKey, "<KEYNAME>", keyName, "<BITS>", SharedString::FromInt(bits),
                 threadNumber);
      working = kDkimKeyUnusable;
      continue;
    }
    keyOut.key = std::move(key);
    if (Tag(tags, "t", value)) {
      keyOut.testing = value.Find(TextSlice("y", 1)) >= 0;
      keyOut.strict = !keyOut.testing && value.Find(TextSlice("s", 1)) >= 0;
    }
    return true;
  }
  return false;
}

// Compares the body hash (RFC 6376 section 3.7 step 1). The file is closed afterwards.
bool BodyHashMatches(DiskFile& file, const SignatureTags& tags, uint64_t& beyondOut) {
  DkimMdCtxPtr context(EVP_MD_CTX_new());
  uint64_t counted = 0;
  beyondOut = 0;
  bool ok = context != nullptr && EVP_DigestInit_ex(context.get(), tags.digest, nullptr) == 1;
  ok = ok &&
       DkimCanonicalizeBody(file, context.get(), tags.bodyMode, tags.limit, counted, beyondOut);
  (void)file.Close(); // read only: nothing to lose
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(context.get(), hash, &length) == 1;
  return ok && static_cast<int32_t>(length) == tags.bodyHash.Length() &&
         std::memcmp(hash, tags.bodyHash.Data(), length) == 0;
}

// Checks the signature over the signed header fields and the DKIM-Signature field without its
// b= value and without a trailing CR LF (RFC 6376 section 3.7 step 2).
bool HeaderSignatureVerifies(const StringArray& entries, const SharedString& signatureEntry,
                             const SignatureTags& tags, EVP_PKEY* key) {
  DkimMdCtxPtr context(EVP_MD_CTX_new());
  if (context == nullptr ||
      EVP_DigestVerifyInit(context.get(), nullptr, tags.digest, nullptr, key) != 1 ||
      !DkimFeedSignedHeaders(context.get(), entries, tags.signedNames, tags.headerMode)) {
    return false;
  }
  const SharedString own =
      DkimStripSignatureValue(DkimCanonicalHeader(signatureEntry, tags.headerMode));
  if (EVP_DigestVerifyUpdate(context.get(), own.Data(), static_cast<size_t>(own.Length())) != 1) {
    return false;
  }
  return EVP_DigestVerifyFinal(context.get(),
                               reinterpret_cast<const unsigned char*>(tags.signature.Data()),
                               static_cast<size_t>(tags.signature.Length())) == 1;
}

} // namespace

void SetDkimDnsRouter(DnsRouter* router) {
  gDkimRouter.store(router, std::memory_order_release);
}

DnsRouter* DkimDnsRouter() {
  return gDkimRouter.load(std::memory_order_acquire);
}

int DkimVerifyMessage(const SharedString& path, uint32_t threadNumber, uint8_t flags) {
  DnsRouter* router = DkimDnsRouter();
  if (router == nullptr) {
    return kDkimNoDnsRouter;
  }
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return kDkimFileError;
  }
  StringArray entries;
  DkimReadHeaderBlock(file, entries);
  SharedString signatureEntry;
  if (!DkimFindHeader(entries, TextSlice::FromCString("DKIM-Signature"), signatureEntry)) {
    return kDkimNoSignature;
  }
  const SharedString value = DkimHeaderValue(signatureEntry);
  NameValueList tagList;
  StringArray items;
  ParseTagList(value, tagList, items);
  if (tagList.IsEmpty()) {
    return kDkimNoSignature;
  }
  LogLabelled(kDkimVerboseSignature, DkimMaskSignatureForLog(value), threadNumber, flags);
  SignatureTags tags;
  const int tagResult = ReadSignatureTags(tagList, tags);
  if (tags.sha1Refused) {
    SharedString domain;
    static_cast<void>(Tag(tagList, "d", domain));
    LogRefusal(kRowDkimSha1Refused, "<DOMAIN>", domain, nullptr, SharedString(), threadNumber);
  }
  if (tagResult != kDkimValid) {
    return tagResult;
  }

  SharedString keyName = tags.selector;
  keyName.AppendCString("._domainkey.");
  keyName.AppendString(tags.domain);
  LogLabelled(kDkimVerboseGetTxt, keyName, threadNumber, flags);
  StringArray texts;
  const int status = router->QueryTxt(keyName, texts);
  if (status != 0) {
    return IsTransportError(status) ? kDkimDnsTemporaryFailure : kDkimNoKeyRecord;
  }
  if (texts.AllBlank()) {
    return kDkimNoKeyRecord;
  }
  const DkimErrorQueueCleaner cleaner;
  KeyRecord key;
  int working = kDkimNoUsableKey;
  if (!FindKey(texts, keyName, threadNumber, flags, key, working)) {
    return working;
  }
  if (key.strict && !tags.identity.IsBlank()) {
    // t=s: the i= domain must be d= itself, not a subdomain (RFC 6376 section 3.6.1).
    SharedString suffix = "@";
    suffix.AppendString(tags.domain);
    if (!TextSlice(tags.identity).EndsWithNoCase(suffix)) {
      return working;
    }
  }

  uint64_t beyond = 0;
  if (!BodyHashMatches(file, tags, beyond)) {
    return key.testing ? kDkimBodyHashTesting : kDkimBodyHashMismatch;
  }
  if (!HeaderSignatureVerifies(entries, signatureEntry, tags, key.key.get())) {
    return key.testing ? kDkimBadSignatureTesting : kDkimBadSignature;
  }
  return beyond > 0 ? kDkimValidExtraData : kDkimValid;
}

int DkimCheckAdsp(const SharedString& address) {
  DnsRouter* router = DkimDnsRouter();
  SharedString localPart;
  SharedString domain;
  if (router == nullptr || address.IsBlank() ||
      !SplitMailAddress(TextSlice(address), localPart, domain)) {
    return kDkimAdspNothingRequired;
  }
  SharedString name = "_adsp._domainkey.";
  name.AppendString(domain);
  StringArray texts;
  if (router->QueryTxt(name, texts) != 0) {
    return kDkimAdspNothingRequired;
  }
  const uint32_t count = texts.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    const TextSlice text(*texts.At(position));
    if (text.length >= 5 && text.StartsWithNoCase(TextSlice("dkim=", 5)) &&
        (text.Find(TextSlice("dkim=all", 8), kTextIgnoreCase) >= 0 ||
         text.Find(TextSlice("dkim=discardable", 16), kTextIgnoreCase) >= 0)) {
      return kDkimAdspAll;
    }
  }
  return kDkimAdspNothingRequired;
}

} // namespace brask
