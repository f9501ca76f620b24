// DKIM signing (RFC 6376 sections 3.5 and 5): the key from a PEM file, the relaxed body hash,
// the header hash the verifier computes and the signature field in five lines.
#include "mailformat/dkim_sign.h"

#include "foundation/base64.h"
#include "foundation/disk_file.h"
#include "foundation/mail_address.h"
#include "mailformat/dkim_canonical.h"
#include "mailformat/dkim_private.h"
#include "mailformat/dkim_result.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace brask {

namespace {

// A key file larger than this holds no key worth reading: an RSA key of 16384 bits takes about
// 13 KB in PEM, a file of certificates in front of it a few more.
constexpr size_t kMaxKeyFileBytes = 1024 * 1024;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

using BioPtr = std::unique_ptr<BIO, BioFree>;

// Bytes of a secret file: wiped whenever they move and when they go.
class SecretBytes {
public:
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  ~SecretBytes() { Wipe(bytes_); }

  // Room for n more bytes after the used ones; the old storage is wiped when it moves.
  unsigned char* Room(size_t n) {
    if (bytes_.size() - used_ < n) {
      std::vector<unsigned char> larger(used_ + (n > used_ ? n : used_));
      std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(used_),
                larger.begin());
      Wipe(bytes_);
      bytes_.swap(larger);
    }
    return bytes_.data() + used_;
  }

  void Used(size_t n) { used_ += n; }

  size_t Size() const { return used_; }

  const unsigned char* Data() const { return bytes_.data(); }

private:
  static void Wipe(std::vector<unsigned char>& bytes) {
    if (!bytes.empty()) {
      OPENSSL_cleanse(bytes.data(), bytes.size());
    }
  }

  std::vector<unsigned char> bytes_;
  size_t used_ = 0;
};

// A worker has no one to type a pass phrase: a key under one is refused at once.
int NoPassPhrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*data*/) {
  return 0;
}

// Reads the key file whole (also a pipe, whose size is not known) and parses the first private
// key in it. 0 with keyOut set, kDkimFileError, or kDkimKeyUnusable for no RSA key.
int ReadSigningKey(const SharedString& keyPath, DkimPkeyPtr& keyOut) {
  SecretBytes bytes;
  {
    DiskFile file(keyPath);
    if (keyPath.IsBlank() || !file.Open(kFileModeRead)) {
      return kDkimFileError;
    }
    constexpr int32_t kBlock = 16384;
    for (;;) {
      const int32_t got = file.ReadRaw(bytes.Room(kBlock), kBlock);
      if (got <= 0) {
        break;
      }
      bytes.Used(static_cast<size_t>(got));
      if (bytes.Size() > kMaxKeyFileBytes) {
        return kDkimKeyUnusable;
      }
    }
    (void)file.Close(); // read only: nothing to lose
  }
  if (bytes.Size() == 0) {
    return kDkimKeyUnusable;
  }
  BioPtr memory(BIO_new_mem_buf(bytes.Data(), static_cast<int>(bytes.Size())));
  if (memory == nullptr) {
    return kDkimKeyUnusable;
  }
  keyOut.reset(PEM_read_bio_PrivateKey(memory.get(), nullptr, NoPassPhrase, nullptr));
  // The signature is announced as rsa-sha256: a key of another type cannot make it.
  if (keyOut == nullptr || EVP_PKEY_base_id(keyOut.get()) != EVP_PKEY_RSA) {
    keyOut.reset();
    return kDkimKeyUnusable;
  }
  return kDkimValid;
}

// The domain of the first valid address in the first From field; false when there is none.
bool SigningDomain(const StringArray& entries, SharedString& domainOut) {
  const TextSlice from("From", 4);
  const uint32_t count = entries.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    const SharedString& entry = *entries.At(position);
    if (!DkimHeaderNameMatches(from, entry)) {
      continue;
    }
    const SharedString value = DkimHeaderValue(entry);
    TextSlice rest(value);
    StringArray addresses;
    StringArray names;
    (void)rest.ParseAddressList(addresses, names);
    for (uint32_t i = 1; i <= addresses.Count(); ++i) {
      SharedString localPart;
      if (SplitMailAddress(TextSlice(*addresses.At(i)), localPart, domainOut) &&
          !domainOut.IsBlank()) {
        return true;
      }
    }
    return false; // only the first From field counts
  }
  return false;
}

// The names of kDkimSignedNames and one "Received" for each Received field. Only fields named
// exactly Received count: a name listed once more than there are such fields would pick the
// Received field the next relay adds on top and break the signature there.
SharedString SignedNames(const StringArray& entries) {
  SharedString names(kDkimSignedNames);
  const TextSlice received("Received", 8);
  const uint32_t count = entries.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    if (DkimHeaderNameMatches(received, *entries.At(position))) {
      names.AppendCString(":Received");
    }
  }
  return names;
}

// The base64 text of the relaxed body digest from the file's position on (RFC 6376 section
// 3.7 step 1, no l=), over the lines as they leave (a line past the line limit broken); false
// when the digest fails.
bool BodyHash(DiskFile& file, SharedString& hashOut) {
  DkimMdCtxPtr context(EVP_MD_CTX_new());
  uint64_t counted = 0;
  uint64_t beyond = 0;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (context == nullptr || EVP_DigestInit_ex(context.get(), DkimDigest(true), nullptr) != 1 ||
      !DkimCanonicalizeBody(file, context.get(), kDkimCanonRelaxed, kDkimNoLengthLimit, counted,
                            beyond, true) ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    return false;
  }
  Base64Encode(digest, static_cast<int32_t>(length), hashOut);
  return true;
}

// The signature over the signed fields and the relaxed field text without b= and without CR LF
// (RFC 6376 section 3.7 step 2), in base64; false when it cannot be made.
bool HeaderSignature(const StringArray& entries, const SharedString& names,
                     const SharedString& fieldWithoutB, EVP_PKEY* key, SharedString& base64Out) {
  DkimMdCtxPtr context(EVP_MD_CTX_new());
  if (context == nullptr || EVP_DigestInit_ex(context.get(), DkimDigest(true), nullptr) != 1 ||
      !DkimFeedSignedHeaders(context.get(), entries, TextSlice(names), kDkimCanonRelaxed)) {
    return false;
  }
  const SharedString own = DkimRelaxedHeader(fieldWithoutB);
  if (EVP_DigestUpdate(context.get(), own.Data(), static_cast<size_t>(own.Length())) != 1) {
    return false;
  }
  const int size = EVP_PKEY_get_size(key);
  if (size <= 0) {
    return false;
  }
  std::vector<unsigned char> signature(static_cast<size_t>(size));
  unsigned int length = 0;
  if (EVP_SignFinal(context.get(), signature.data(), &length, key) != 1) {
    return false;
  }
  Base64Encode(signature.data(), static_cast<int32_t>(length), base64Out);
  return true;
}

} // namespace

int DkimSignMessage(const SharedString& messagePath, const SharedString& keyPath,
                    const SharedString& selector, SharedString& headerOut) {
  headerOut.Clear();
  const DkimErrorQueueCleaner cleaner;
  DkimPkeyPtr key;
  const int keyResult = ReadSigningKey(keyPath, key);
  if (keyResult != kDkimValid) {
    return keyResult;
  }
  DiskFile file(messagePath);
  if (!file.Open(kFileModeRead)) {
    return kDkimFileError;
  }
  StringArray entries;
  DkimReadHeaderBlock(file, entries);
  SharedString domain;
  if (!SigningDomain(entries, domain)) {
    return kDkimSignNoFromDomain;
  }
  const SharedString names = SignedNames(entries);
  SharedString bodyHash;
  const bool hashed = BodyHash(file, bodyHash);
  (void)file.Close(); // read only: nothing to lose
  if (!hashed) {
    return kDkimSignBodyDigestFailed;
  }

  SharedString field("DKIM-Signature:");
  DkimAppendTag(field, TextSlice("v", 1), TextSlice("1", 1));
  DkimAppendTag(field, TextSlice("a", 1), TextSlice::FromCString("rsa-sha256"));
  DkimAppendTag(field, TextSlice("c", 1), TextSlice::FromCString("relaxed/relaxed"));
  DkimAppendFold(field);
  DkimAppendTag(field, TextSlice("d", 1), TextSlice(domain));
  DkimAppendTag(field, TextSlice("s", 1), TextSlice(selector));
  DkimAppendFold(field);
  DkimAppendTag(field, TextSlice("h", 1), TextSlice(names));
  DkimAppendFold(field);
  DkimAppendTag(field, TextSlice("bh", 2), TextSlice(bodyHash));
  DkimAppendFold(field);

  SharedString withoutB = field;
  DkimAppendTag(withoutB, TextSlice("b", 1), TextSlice());
  withoutB.TrimRight();
  SharedString signature;
  if (!HeaderSignature(entries, names, withoutB, key.get(), signature)) {
    return kDkimBadSignature;
  }
  DkimAppendTag(field, TextSlice("b", 1), TextSlice(signature));
  field.TrimRight();
  headerOut = field;
  return kDkimValid;
}

} // namespace brask
