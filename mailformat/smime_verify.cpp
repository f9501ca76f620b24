// S/MIME signature verification: the message read with the library's S/MIME reader, the
// verification pass over the signed-data structure with the chain checks of cert_verify, the
// weighing of the findings, the sender match and the signer certificates written out.
#include "mailformat/smime_verify.h"

#include "config/app_context.h"
#include "foundation/path_helpers.h"
#include "foundation/text_slice.h"
#include "mailformat/cert_file.h"
#include "mailformat/cert_verify.h"
#include "mailformat/revocation_check.h"
#include "mailformat/smime_private.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <memory>

namespace brask {
namespace {

// A stack that does not own its certificates (the signers, which the structure owns).
struct SignerStackFree {
  void operator()(STACK_OF(X509) * signers) const { sk_X509_free(signers); }
};

// A stack that does not own its CRLs (the message's CRLs and one held elsewhere).
struct CrlStackFree {
  void operator()(STACK_OF(X509_CRL) * crls) const { sk_X509_CRL_free(crls); }
};

using SignerStackPtr = std::unique_ptr<STACK_OF(X509), SignerStackFree>;
using CrlStackPtr = std::unique_ptr<STACK_OF(X509_CRL), CrlStackFree>;

// The block size of the content read.
constexpr int kContentBlock = 4096;

CertStatus Pkcs7VerifyError(uint32_t reason) {
  return PackCertStatus(kCertLibraryPkcs7, kCertFunctionPkcs7Verify, reason);
}

// The CRLs a signer's check consults: the message's own, then the one the lookup found.
// Null when the stack cannot be made.
CrlStackPtr CrlsForCheck(PKCS7* structure, X509_CRL* fetched) {
  CrlStackPtr crls(sk_X509_CRL_new_null());
  if (crls == nullptr) {
    return nullptr;
  }
  STACK_OF(X509_CRL)* own = structure->d.sign->crl;
  for (int i = 0; i < sk_X509_CRL_num(own); ++i) {
    if (sk_X509_CRL_push(crls.get(), sk_X509_CRL_value(own, i)) <= 0) {
      return nullptr;
    }
  }
  if (fetched != nullptr && sk_X509_CRL_push(crls.get(), fetched) <= 0) {
    return nullptr;
  }
  return crls;
}

// What the checks of one signer share.
struct SignerCheck {
  X509_STORE_CTX* context;
  X509_STORE* store;
  PKCS7* structure;
  int flags; // PKCS #7 flags
  const SharedString& cacheFolder;
  const SharedString& proxy;
  uint32_t connectionNumber;
  SmimeOptions options;
};

// The chain check of one signer: one pass of the library's chain builder with VerifyCallback,
// strict X.509 checks and, unless PKCS7_NOCRL, the library's CRL check of the signer with the
// message's CRLs and the one the lookup fetched. The findings are added to flagsInOut. False
// when the context cannot be set up.
bool CheckSignerChain(const SignerCheck& check, X509* signer, CertCheckFlags& flagsInOut) {
  const bool chained = (check.flags & PKCS7_NOCHAIN) == 0;
  const bool crlCheck = (check.flags & PKCS7_NOCRL) == 0;
  X509_STORE_CTX* context = check.context;
  if (X509_STORE_CTX_init(context, check.store, signer,
                          chained ? check.structure->d.sign->cert : nullptr) != 1) {
    return false;
  }
  CertVerifyData data;
  data.flags = flagsInOut;
  data.cacheFolder = check.cacheFolder;
  data.proxy = check.proxy;
  data.verboseHttp = (check.options & kSmimeVerboseHttp) != 0 ? 1 : 0;
  data.connectionNumber = check.connectionNumber;
  const unsigned long verifyFlags =
      X509_V_FLAG_X509_STRICT | (crlCheck ? X509_V_FLAG_CRL_CHECK : 0);
  if ((chained && X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SMIME_SIGN) != 1) ||
      X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context), verifyFlags) != 1 ||
      X509_STORE_CTX_set_app_data(context, &data) != 1) {
    X509_STORE_CTX_cleanup(context);
    return false;
  }
  if (!IsWithinValidity(signer)) {
    data.flags |= kCertFlagOutsideValidity;
  }
  X509_STORE_CTX_set_verify_cb(context, VerifyCallback);
  // The library's contexts are opaque to a lookup hook, so the CRL is fetched before the pass
  // and handed over with the message's own; the library scores, checks and verifies it.
  X509CrlPtr fetched;
  CrlStackPtr crls;
  if (crlCheck) {
    X509_CRL* got = nullptr;
    if (CrlLookupCallback(context, &got, signer) == 1) {
      fetched.reset(got);
    }
    crls = CrlsForCheck(check.structure, fetched.get());
    if (crls == nullptr) {
      X509_STORE_CTX_cleanup(context);
      return false;
    }
    X509_STORE_CTX_set0_crls(context, crls.get());
  }
  ClearCertErrors();
  static_cast<void>(X509_verify_cert(context)); // the findings are the answer
  flagsInOut = data.flags;
  X509_STORE_CTX_cleanup(context);
  ClearCertErrors();
  return true;
}

// The BIO chain of PKCS7_dataInit: the digest BIOs, ending in the BIO the content is read from.
// Freed as a whole, except for the caller's BIO at its end, which is taken off first.
class DigestChain {
public:
  DigestChain(BIO* chain, BIO* callerBio) : chain_(chain), callerBio_(callerBio) {}

  DigestChain(const DigestChain&) = delete;
  DigestChain& operator=(const DigestChain&) = delete;

  ~DigestChain() {
    if (callerBio_ != nullptr) {
      if (chain_ == callerBio_) {
        return; // no digest BIO in front of it: nothing of ours
      }
      static_cast<void>(BIO_pop(callerBio_));
    }
    BIO_free_all(chain_);
  }

private:
  BIO* chain_;
  BIO* callerBio_;
};

// Reads the content through the digest BIOs in blocks, writing each block to out when given.
// 0, or the error of a failed write.
CertStatus ReadContent(BIO* digests, BIO* out) {
  std::array<char, kContentBlock> block;
  ClearCertErrors();
  for (;;) {
    const int got = BIO_read(digests, block.data(), kContentBlock);
    if (got <= 0) {
      break;
    }
    if (out != nullptr && BIO_write(out, block.data(), got) != got) {
      return TakeFailure();
    }
  }
  if (out != nullptr && BIO_flush(out) != 1) {
    return TakeFailure();
  }
  return 0;
}

// The findings weighed against the options: which make the signer certificate invalid (0x1)
// and which only untrusted (0x2). A revoked signer counts whenever revocation is checked and not
// accepted, also when the lookup found no CRL point of its own (the message's CRL told).
CertCheckFlags WeighSignatureFindings(CertCheckFlags flags, SmimeOptions options) {
  if ((flags & kCertFlagOtherLeafError) != 0) {
    flags |= kCertFlagInvalid;
  }
  if ((flags & kCertFlagInvalidPurpose) != 0) {
    flags |= kCertFlagInvalid;
  }
  if ((flags & kCertFlagLeafUntrusted) != 0) {
    if ((options & kSmimeTrustCheck) != 0) {
      flags |= kCertFlagNotTrusted;
    } else {
      flags &= ~kCertFlagLeafUntrusted;
    }
  }
  if ((flags & kCertFlagSelfSigned) != 0) {
    flags |= (options & kSmimeSelfSignedUntrusted) != 0 ? kCertFlagNotTrusted : kCertFlagInvalid;
  }
  if ((options & kSmimeRevocation) != 0 && (options & kSmimeAcceptRevoked) == 0) {
    if ((flags & kCertFlagRevoked) != 0) {
      flags |= kCertFlagInvalid;
    }
    if ((flags & kCertFlagCrlProblem) != 0 && (flags & kCertFlagNoCrl) == 0) {
      flags |= kCertFlagInvalid;
    }
  }
  if ((flags & kCertFlagOutsideValidity) != 0 && (options & kSmimeAcceptExpired) == 0) {
    flags |= kCertFlagInvalid;
  }
  return flags;
}

// True when one signer certificate carries an address the sender matches.
bool AnySignerCarriesSender(STACK_OF(X509) * signers, const SharedString& senderAddress) {
  for (int i = 0; i < sk_X509_num(signers); ++i) {
    StringArray addresses;
    static_cast<void>(CertEmailAddresses(sk_X509_value(signers, i), addresses));
    if (SenderMatchesCertAddresses(senderAddress, addresses)) {
      return true;
    }
  }
  return false;
}

// Reads the S/MIME message of the file: the structure and, for a multipart/signed message, the
// signed content of its first part. False with the library's error queued.
bool ReadSmimeFile(const SharedString& path, Pkcs7Ptr& structureOut, BioPtr& contentOut) {
  const BioPtr file = ReadFileToMemory(path);
  if (file == nullptr) {
    return false;
  }
  BIO* content = nullptr;
  structureOut.reset(SMIME_read_PKCS7(file.get(), &content));
  contentOut.reset(content);
  return structureOut != nullptr;
}

} // namespace

CertStatus VerifyPkcs7Signature(PKCS7* structure, STACK_OF(X509) * extraCerts, X509_STORE* store,
                                BIO* content, BIO* out, int flags, const SharedString& cacheFolder,
                                const SharedString& proxy, uint32_t connectionNumber,
                                CertCheckFlags& flagsInOut, SmimeOptions options) {
  if (structure == nullptr) {
    return Pkcs7VerifyError(kPkcs7ReasonNullPointer);
  }
  if (PKCS7_type_is_signed(structure) == 0) {
    return Pkcs7VerifyError(kPkcs7ReasonWrongContentType);
  }
  if (PKCS7_get_detached(structure) != 0 && content == nullptr) {
    return Pkcs7VerifyError(kPkcs7ReasonNoContent);
  }
  // Content in memory is read through a read-only view of its bytes: no copies while the
  // digests are computed.
  BioPtr view;
  BIO* input = content;
  if (content != nullptr && BIO_method_type(content) == BIO_TYPE_MEM) {
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(content, &bytes);
    if (length > 0) {
      view.reset(BIO_new_mem_buf(bytes, static_cast<int>(length)));
      if (view == nullptr) {
        return Pkcs7VerifyError(kPkcs7ReasonNoMemory);
      }
      input = view.get();
    }
  }
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(structure);
  if (infos == nullptr || sk_PKCS7_SIGNER_INFO_num(infos) <= 0) {
    return Pkcs7VerifyError(kPkcs7ReasonNoSignatures);
  }
  const SignerStackPtr signers(PKCS7_get0_signers(structure, extraCerts, flags));
  if (signers == nullptr) {
    return TakeFailure();
  }

  CertCheckFlags findings = flagsInOut;
  const X509StoreContextPtr context(X509_STORE_CTX_new());
  if (context == nullptr) {
    findings |= kCertFlagMemoryError;
  } else if ((flags & PKCS7_NOVERIFY) == 0) {
    const SignerCheck check{context.get(), store, structure,        flags,
                            cacheFolder,   proxy, connectionNumber, options};
    for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
      if (!CheckSignerChain(check, sk_X509_value(signers.get(), i), findings)) {
        findings |= kCertFlagMemoryError;
        break;
      }
    }
  }
  flagsInOut = findings;

  ClearCertErrors();
  BIO* digests = PKCS7_dataInit(structure, input);
  if (digests == nullptr) {
    return TakeFailure();
  }
  // The chain ends in the input: the view goes with the chain, the caller's BIO stays.
  const DigestChain chain(digests, view != nullptr ? nullptr : content);
  static_cast<void>(view.release());

  const CertStatus readStatus = ReadContent(digests, out);
  if (readStatus != 0) {
    return readStatus;
  }
  if ((flags & PKCS7_NOSIGS) == 0) {
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
      X509* signer = sk_X509_value(signers.get(), i);
      const bool good = PKCS7_signatureVerify(digests, structure,
                                              sk_PKCS7_SIGNER_INFO_value(infos, i), signer) > 0;
      flagsInOut |= good ? kCertFlagSignatureVerified : kCertFlagSignatureFailed;
      ClearCertErrors();
    }
  }
  return 0;
}

CertStatus VerifySmimeSignature(const SharedString& messagePath, const SharedString& caFile,
                                const SharedString& cacheFolder, const SharedString& senderAddress,
                                const SharedString& proxy, uint32_t connectionNumber,
                                StringArray& certFilesOut, SharedString& contentPathOut,
                                SmimeOptions options) {
  contentPathOut.Clear();
  ClearCertErrors();
  CertStatus storeError = 0;
  const std::shared_ptr<X509_STORE> store = SharedCaFileStore(caFile, storeError);
  if (store == nullptr) {
    ClearCertErrors();
    return storeError;
  }
  Pkcs7Ptr structure;
  BioPtr detached;
  if (!ReadSmimeFile(messagePath, structure, detached)) {
    const CertStatus error = TakeFailure();
    ClearCertErrors();
    return error;
  }
  const bool trust = (options & kSmimeTrustCheck) != 0 && !caFile.IsBlank();
  const int flags =
      (trust ? 0 : PKCS7_NOCHAIN) | ((options & kSmimeRevocation) != 0 ? 0 : PKCS7_NOCRL);
  SharedString contentPath;
  BioPtr contentFile;
  if ((options & kSmimeWriteContent) != 0 && !OpenContentFile(contentPath, contentFile)) {
    ClearCertErrors();
    return MakeCertStatus(kCertNoAnswer);
  }

  ClearCertErrors();
  CertCheckFlags findings = 0;
  CertStatus status =
      VerifyPkcs7Signature(structure.get(), nullptr, store.get(), detached.get(), contentFile.get(),
                           flags, cacheFolder, proxy, connectionNumber, findings, options);
  if (status == 0) {
    findings = WeighSignatureFindings(findings, options);
    if ((findings & kCertFlagSignatureFailed) != 0) {
      status = MakeCertStatus(kCertBadSignature);
    } else if ((findings & (kCertFlagMemoryError | kCertFlagInvalid)) != 0) {
      status = MakeCertStatus(kCertSignatureInvalidCert);
    }
  }
  if (status == 0) {
    const SignerStackPtr signers(PKCS7_get0_signers(structure.get(), nullptr, flags));
    if (signers == nullptr) {
      status = TakeFailure();
    } else if ((options & kSmimeNoSenderMatch) == 0 &&
               !AnySignerCarriesSender(signers.get(), senderAddress)) {
      status = MakeCertStatus(kCertSignatureInvalidCert);
    } else {
      status = MakeCertStatus(!trust                                  ? kCertSignatureValid
                              : (findings & kCertFlagNotTrusted) != 0 ? kCertSignatureNotTrusted
                                                                      : kCertSignatureTrusted);
      if ((options & (kSmimeAcceptRevoked | kSmimeNoSenderMatch)) != 0 &&
          (options & kSmimeNoCertFiles) == 0) {
        static_cast<void>(WriteSignerCertificates(signers.get(), certFilesOut));
      }
    }
  }
  contentFile.reset();
  HandOverContentFile(contentPath, IsSignatureValidStatus(status), contentPathOut);
  ClearCertErrors();
  return status;
}

bool SenderMatchesCertAddresses(const SharedString& senderAddress,
                                const StringArray& certAddresses) {
  const TextSlice sender(senderAddress);
  for (uint32_t i = 1; i <= certAddresses.Count(); ++i) {
    const SharedString* address = certAddresses.At(i);
    if (address != nullptr && sender.MatchWildcardNoCase(TextSlice(*address))) {
      return true;
    }
  }
  return false;
}

bool WriteSignerCertificates(STACK_OF(X509) * certs, StringArray& filesOut) {
  AppContext* context = GetAppContext();
  for (int i = 0; context != nullptr && i < sk_X509_num(certs); ++i) {
    SharedString path;
    if (!context->MakeTempFileName(path)) {
      break;
    }
    BioPtr file(BIO_new_file(path.CStr(), "w"));
    const bool written = file != nullptr &&
                         PEM_write_bio_X509(file.get(), sk_X509_value(certs, i)) == 1 &&
                         BIO_flush(file.get()) == 1;
    file.reset();
    if (!written) {
      static_cast<void>(DeleteFileAt(path));
      break;
    }
    filesOut.Append(path);
  }
  return !filesOut.IsEmpty();
}

} // namespace brask
