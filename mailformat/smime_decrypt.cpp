// S/MIME decryption with a key file and the key-file check. A key file is read whole into a
// buffer of its own, parsed from there and wiped when the call ends; its key never opens with a
// pass phrase other than the empty one, and the library is never left to ask for one. The
// parsed certificate and key of a decryption key file stay in memory while the file keeps its
// bytes (the library wipes a key when it is freed).
#include "foundation/disk_file.h"
#include "foundation/platform/memory_file.h"
#include "mailformat/cert_file.h"
#include "mailformat/cert_file_cache.h"
#include "mailformat/smime_private.h"
#include "mailformat/smime_verify.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace brask {
namespace {

// The largest key file read: a certificate, its key and a chain fit many times over.
constexpr uint64_t kKeyFileLimit = 1024 * 1024;

// The bytes of a key file, wiped when they go.
class KeyFileBytes {
public:
  KeyFileBytes() = default;
  KeyFileBytes(const KeyFileBytes&) = delete;
  KeyFileBytes& operator=(const KeyFileBytes&) = delete;

  ~KeyFileBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

  // Reads the whole file; false for a blank path, a file that cannot be opened or read, or one
  // larger than kKeyFileLimit.
  bool Read(const SharedString& path) {
    if (path.IsBlank()) {
      return false;
    }
    DiskFile file;
    file.SetPath(path);
    if (!file.Open(kFileModeRead)) {
      return false;
    }
    const uint64_t size = file.Size();
    if (size > kKeyFileLimit) {
      static_cast<void>(file.Close());
      return false;
    }
    bytes_.resize(size);
    int32_t got = 0;
    while (static_cast<uint64_t>(got) < size) {
      const int32_t part = file.ReadRaw(bytes_.data() + got, static_cast<int32_t>(size) - got);
      if (part <= 0) {
        break;
      }
      got += part;
    }
    static_cast<void>(file.Close());
    return static_cast<uint64_t>(got) == size;
  }

  // A read-only BIO over the bytes (null when none can be made); it must not outlive them.
  BioPtr NewBio() const {
    return BioPtr(BIO_new_mem_buf(bytes_.data(), static_cast<int>(bytes_.size())));
  }

private:
  std::vector<char> bytes_;
};

// The certificate and private key of a key file.
struct KeyMaterial {
  X509Ptr cert;
  EvpPkeyPtr key;
};

// Reads the key file's first certificate and then its private key (with the empty pass phrase).
// 0, 102 when the file cannot be read, else the library's error.
CertStatus ReadKeyMaterial(const SharedString& path, KeyMaterial& materialOut) {
  KeyFileBytes bytes;
  if (!bytes.Read(path)) {
    return MakeCertStatus(kCertMissingFile);
  }
  const BioPtr source = bytes.NewBio();
  if (source == nullptr) {
    return TakeFailure();
  }
  materialOut.cert.reset(PEM_read_bio_X509(source.get(), nullptr, EmptyPassphrase, nullptr));
  if (materialOut.cert == nullptr) {
    return TakeFailure();
  }
  if (BIO_reset(source.get()) < 0) { // a memory BIO answers 1, a file BIO 0
    return TakeFailure();
  }
  materialOut.key.reset(PEM_read_bio_PrivateKey(source.get(), nullptr, EmptyPassphrase, nullptr));
  if (materialOut.key == nullptr) {
    return TakeFailure();
  }
  return 0;
}

// A key file's certificate and key as read (shared: a decryption only reads them), or the status
// of the read that failed.
struct KeptKeyMaterial {
  CertStatus status = 0;
  std::shared_ptr<const KeyMaterial> material;
};

// ReadKeyMaterial with the parsed certificate and key kept while the file keeps its bytes: the
// library's key decoders and the set-up of a new key's blinding cost more than a decryption.
// A file that cannot be read or parsed is read again on every call.
KeptKeyMaterial ReadKeptKeyMaterial(const SharedString& path) {
  static FileResultCache<KeptKeyMaterial> kept(kKeyFileLimit);
  return kept.Get(
      path,
      [&path] {
        auto material = std::make_shared<KeyMaterial>();
        KeptKeyMaterial made;
        made.status = ReadKeyMaterial(path, *material);
        if (made.status == 0) {
          made.material = std::move(material);
        }
        return made;
      },
      [](const KeptKeyMaterial& made) { return made.status == 0; });
}

// Opens a new memory file for the decrypted content; false when none could be made.
bool OpenMemoryContentFile(MemoryFile& memory, BioPtr& fileOut) {
  if (!memory.Create("smime-content")) {
    return false;
  }
  fileOut.reset(BIO_new_file(memory.Path().CStr(), "wb"));
  if (fileOut == nullptr) {
    memory.Release();
    return false;
  }
  return true;
}

// The decryption of an open message: 120, 121, or the library's error.
CertStatus Decrypt(PKCS7* structure, const KeyMaterial& material, BIO* out) {
  ClearCertErrors();
  if (PKCS7_decrypt(structure, material.key.get(), material.cert.get(), out, 0) == 1 &&
      BIO_flush(out) == 1) {
    return MakeCertStatus(kCertDecrypted);
  }
  const CertStatus error = TakeFailure();
  return IsPkcs7Reason(error, kPkcs7ReasonNoRecipientMatches) ? MakeCertStatus(kCertWrongRecipient)
                                                              : error;
}

} // namespace

CertStatus DecryptSmimeMessage(const SharedString& messagePath, const SharedString& keyFile,
                               SharedString& contentPathOut, SmimeOptions options,
                               MemoryFile* memoryContent) {
  contentPathOut.Clear();
  ClearCertErrors();
  const KeptKeyMaterial kept = ReadKeptKeyMaterial(keyFile);
  CertStatus status = kept.status;
  if (status != 0) {
    ClearCertErrors();
    return status;
  }
  const KeyMaterial& material = *kept.material;
  Pkcs7Ptr structure;
  long messageBytes = -1; // the decrypted content is never larger than the message file
  {
    const BioPtr file = ReadFileToMemory(messagePath);
    if (file != nullptr) {
      messageBytes = static_cast<long>(BIO_ctrl_pending(file.get()));
      structure.reset(SMIME_read_PKCS7(file.get(), nullptr));
    }
  }
  if (structure == nullptr) {
    status = TakeFailure();
    ClearCertErrors();
    return status;
  }
  // Without a content file the content is decrypted into nothing: the padding check at its end
  // still tells a wrong key.
  SharedString contentPath;
  BioPtr out;
  const bool inMemory = (options & kSmimeWriteContent) != 0 && memoryContent != nullptr &&
                        messageBytes >= 0 && messageBytes <= kMaxMemoryContentBytes &&
                        OpenMemoryContentFile(*memoryContent, out);
  if ((options & kSmimeWriteContent) == 0) {
    out.reset(BIO_new(BIO_s_null()));
  } else if (!inMemory && !OpenContentFile(contentPath, out)) {
    ClearCertErrors();
    return MakeCertStatus(kCertNoAnswer);
  }
  status = out != nullptr ? Decrypt(structure.get(), material, out.get())
                          : MakeCertStatus(kCertNoAnswer);
  out.reset();
  if (!inMemory) {
    HandOverContentFile(contentPath, IsDecryptedStatus(status), contentPathOut);
  } else if (IsDecryptedStatus(status)) {
    contentPathOut = memoryContent->Path();
  } else {
    memoryContent->Release();
  }
  ClearCertErrors();
  return status;
}

CertStatus CheckKeyFile(const SharedString& keyFile) {
  ClearCertErrors();
  // The answer depends on the file's bytes alone: kept while they stay the same (by their
  // digest; the key itself is not kept).
  static FileResultCache<CertStatus> kept(kKeyFileLimit);
  const CertStatus status = kept.Get(
      keyFile,
      [&keyFile] {
        KeyMaterial material;
        CertStatus made = ReadKeyMaterial(keyFile, material);
        if (made == 0) {
          made = X509_check_private_key(material.cert.get(), material.key.get()) == 1
                     ? MakeCertStatus(kCertKeyPair)
                     : TakeFailure(kCertFunctionPrivateKeyCheck);
        }
        ClearCertErrors();
        return made;
      },
      [](CertStatus) { return true; });
  ClearCertErrors();
  return status;
}

} // namespace brask
