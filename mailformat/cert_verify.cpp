// Chain verification: the store, the verification pass with its callback, the weighing of the
// findings, the revocation checks that follow, and the CRL lookup for verifications with the
// library's own CRL checks.
#include "mailformat/cert_verify.h"

#include "foundation/ptr_array.h"
#include "mailformat/cert_file.h"
#include "mailformat/cert_file_cache.h"
#include "mailformat/revocation_check.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <utility>

namespace brask {

void X509StoreFree::operator()(X509_STORE* store) const {
  X509_STORE_free(store);
}

void X509StoreContextFree::operator()(X509_STORE_CTX* context) const {
  X509_STORE_CTX_free(context);
}

namespace {

struct VerifyParamFree {
  void operator()(X509_VERIFY_PARAM* param) const { X509_VERIFY_PARAM_free(param); }
};

CertVerifyData* DataOf(X509_STORE_CTX* context) {
  return static_cast<CertVerifyData*>(X509_STORE_CTX_get_app_data(context));
}

// True when the store holds no certificate or CRL yet (a hash folder loads only on demand).
bool StoreIsEmpty(X509_STORE* store) {
  if (X509_STORE_lock(store) != 1) {
    return false;
  }
  const int count = sk_X509_OBJECT_num(X509_STORE_get0_objects(store));
  X509_STORE_unlock(store);
  return count <= 0;
}

// What the verify callback does with one failed check at a depth: the findings to add and
// whether the pass goes on.
struct VerifyAction {
  CertCheckFlags flags = 0;
  bool goOn = true;
};

// A failure above the leaf that lets the pass go on still breaks the path to the root: an expired
// or revoked CA, or one that may not issue certificates, makes the chain untrusted.
VerifyAction ActionFor(int error, int depth) {
  const bool leaf = depth == 0;
  switch (error) {
  case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    return {leaf ? 0 : kCertFlagNotTrusted, true};
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    return {kCertFlagNotTrusted, true};
  case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    return {leaf ? kCertFlagSelfSigned : 0, true};
  case X509_V_ERR_UNABLE_TO_GET_CRL:
  case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
  case X509_V_ERR_CRL_SIGNATURE_FAILURE:
  case X509_V_ERR_CRL_NOT_YET_VALID:
  case X509_V_ERR_CRL_HAS_EXPIRED:
  case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
  case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
  case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
  case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
  case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
  case X509_V_ERR_DIFFERENT_CRL_SCOPE:
  case X509_V_ERR_CRL_PATH_VALIDATION_ERROR:
    return {leaf ? kCertFlagCrlProblem : 0, true};
  case X509_V_ERR_CERT_REVOKED:
    return {leaf ? kCertFlagRevoked : kCertFlagNotTrusted, true};
  case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    return {leaf ? kCertFlagLeafUntrusted : 0, true};
  case X509_V_ERR_CERT_HAS_EXPIRED:
    return {leaf ? kCertFlagOutsideValidity : kCertFlagNotTrusted, true};
  case X509_V_ERR_CERT_UNTRUSTED:
  case X509_V_ERR_CERT_REJECTED:
    return leaf ? VerifyAction{kCertFlagLeafUntrusted, true}
                : VerifyAction{kCertFlagNotTrusted, false};
  case X509_V_ERR_INVALID_PURPOSE:
    return {kCertFlagInvalidPurpose, true};
  case X509_V_ERR_INVALID_CA:
    return {kCertFlagNotTrusted, true};
  default:
    return {leaf ? kCertFlagOtherLeafError : kCertFlagNotTrusted, false};
  }
}

// The findings weighed against the options (in this order): which make the certificate invalid
// (0x1) and which only untrusted (0x2).
CertCheckFlags WeighFindings(CertCheckFlags flags, CertCheckOptions options) {
  if ((flags & kCertFlagOtherLeafError) != 0) {
    flags |= kCertFlagInvalid;
  }
  if ((flags & kCertFlagLeafUntrusted) != 0) {
    if ((options & kCertCheckNeedTrust) != 0) {
      flags |= kCertFlagNotTrusted;
    } else {
      flags &= ~kCertFlagLeafUntrusted;
    }
  }
  if ((flags & kCertFlagSelfSigned) != 0) {
    flags |=
        (options & kCertCheckSelfSignedUntrusted) != 0 ? kCertFlagNotTrusted : kCertFlagInvalid;
  }
  if ((flags & kCertFlagOutsideValidity) != 0 && (options & kCertCheckAcceptExpired) == 0) {
    flags |= kCertFlagInvalid;
  }
  if ((flags & kCertFlagLeafUntrusted) != 0 && (options & kCertCheckAcceptUnverified) == 0) {
    flags |= kCertFlagInvalid;
  }
  return flags;
}

// One pass of the library's chain builder with VerifyCallback, X509 strict checks and the SSL
// server purpose; the findings are added to flags and the issuer seen at depth 1 is caught (with
// a reference of its own) when wantIssuer is set. False when no context could be made.
bool RunVerification(X509* cert, STACK_OF(X509) * chain, X509_STORE* store, CertVerifyData& data,
                     X509Ptr& issuerOut) {
  ClearCertErrors();
  const X509StoreContextPtr context(X509_STORE_CTX_new());
  if (context == nullptr || X509_STORE_CTX_init(context.get(), store, cert, chain) != 1) {
    ClearCertErrors();
    return false;
  }
  X509_STORE_CTX_set_verify_cb(context.get(), VerifyCallback);
  const std::unique_ptr<X509_VERIFY_PARAM, VerifyParamFree> param(X509_VERIFY_PARAM_new());
  if (param == nullptr || X509_VERIFY_PARAM_set_flags(param.get(), X509_V_FLAG_X509_STRICT) != 1 ||
      X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(context.get()), param.get()) != 1 ||
      X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER) != 1 ||
      X509_STORE_CTX_set_app_data(context.get(), &data) != 1) {
    ClearCertErrors();
    return false;
  }
  ClearCertErrors();
  static_cast<void>(X509_verify_cert(context.get())); // the findings are the answer
  if (data.issuer != nullptr && X509_up_ref(data.issuer) == 1) {
    issuerOut.reset(data.issuer); // the context's chain goes with the context
  }
  data.issuer = nullptr;
  ClearCertErrors();
  return true;
}

// Step of the revocation checks: OCSP first; the CRL only when OCSP gave no definite answer. A
// revoked answer is always a finding; it makes the certificate invalid unless the options
// accept revoked certificates.
CertCheckFlags CheckRevocation(X509* cert, STACK_OF(X509) * chain, X509* issuer, X509_STORE* store,
                               bool hasOcsp, bool hasCrl, CertCheckOptions options,
                               const RevocationFetch& fetch) {
  CertCheckFlags flags = 0;
  const CertCheckFlags revoked =
      kCertFlagRevoked | ((options & kCertCheckAcceptRevoked) == 0 ? kCertFlagInvalid : 0);
  if (hasOcsp) {
    const CertStatus answer = OcspCheck(cert, chain, issuer, store, fetch);
    if (IsCertStatusReason(answer, kCertOcspRevoked)) {
      flags |= revoked;
    }
    if (IsOcspCheckedStatus(answer)) {
      return flags | kCertFlagOcspChecked;
    }
    flags |= kCertFlagOcspProblem;
  }
  if (hasCrl) {
    const CertStatus answer = CrlCheck(cert, issuer, fetch);
    if (IsCertStatusReason(answer, kCertCrlRevoked)) {
      flags |= revoked;
    }
    flags |= IsCrlCheckedStatus(answer) ? kCertFlagCrlChecked : kCertFlagCrlProblem;
  }
  return flags;
}

// The reason a store could not be made; the missing-file code when the library left none.
CertStatus TakeStoreError() {
  const CertStatus error = TakeCertError();
  return error != 0 ? error : MakeCertStatus(kCertMissingFile);
}

// The largest certificate file and CA file whose parsed form is kept between checks.
constexpr uint64_t kKeptCertFileLimit = 1024 * 1024;
constexpr uint64_t kKeptCaFileLimit = 16 * 1024 * 1024;

// A certificate file as ReadPemCertificateWithChain reads it.
struct CertWithChain {
  X509Ptr cert;
  X509StackPtr chain;
};

using SharedCertWithChain = std::shared_ptr<const CertWithChain>;

// ReadPemCertificateWithChain, with the parsed file kept while its bytes stay the same. The
// caller gets references of its own.
X509Ptr ReadKeptCertificateWithChain(const SharedString& file, X509StackPtr& chainOut) {
  static FileResultCache<SharedCertWithChain> kept(kKeptCertFileLimit);
  const SharedCertWithChain parsed = kept.Get(
      file,
      [&file] {
        auto made = std::make_shared<CertWithChain>();
        made->cert = ReadPemCertificateWithChain(file, made->chain);
        return SharedCertWithChain(std::move(made));
      },
      [](const SharedCertWithChain& made) { return made->cert != nullptr; });
  if (parsed->cert == nullptr || X509_up_ref(parsed->cert.get()) != 1) {
    return nullptr; // the read's error stays queued
  }
  X509Ptr cert(parsed->cert.get());
  chainOut.reset(parsed->chain != nullptr ? X509_chain_up_ref(parsed->chain.get()) : nullptr);
  return cert;
}

} // namespace

X509_STORE* CreateCertStoreOrError(const SharedString& caFile, const SharedString& caFolder,
                                   CertStatus& errorOut) {
  ClearCertErrors();
  X509StorePtr store(X509_STORE_new());
  X509_LOOKUP* file =
      store == nullptr ? nullptr : X509_STORE_add_lookup(store.get(), X509_LOOKUP_file());
  if (file == nullptr) {
    errorOut = TakeStoreError();
    return nullptr;
  }
  if (caFile.IsBlank()) {
    // The library's default file (SSL_CERT_FILE when set); a missing one is no error.
    static_cast<void>(X509_LOOKUP_load_file(file, nullptr, X509_FILETYPE_DEFAULT));
  } else if (X509_LOOKUP_load_file(file, caFile.CStr(), X509_FILETYPE_PEM) != 1) {
    errorOut = TakeStoreError();
    return nullptr;
  }
  X509_LOOKUP* folder = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
  if (folder == nullptr || (!caFolder.IsBlank() &&
                            X509_LOOKUP_add_dir(folder, caFolder.CStr(), X509_FILETYPE_PEM) != 1)) {
    errorOut = TakeStoreError();
    return nullptr;
  }
  // The library's default folder (SSL_CERT_DIR when set).
  static_cast<void>(X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT));
  return store.release();
}

std::shared_ptr<X509_STORE> SharedCaFileStore(const SharedString& caFile, CertStatus& errorOut) {
  using SharedStore = std::pair<std::shared_ptr<X509_STORE>, CertStatus>;
  static FileResultCache<SharedStore> kept(kKeptCaFileLimit);
  SharedStore made = kept.Get(
      caFile,
      [&caFile] {
        CertStatus error = 0;
        X509_STORE* store = CreateCertStoreOrError(caFile, SharedString(), error);
        return SharedStore(std::shared_ptr<X509_STORE>(store, X509StoreFree()), error);
      },
      [](const SharedStore& result) { return result.first != nullptr; });
  errorOut = made.second;
  return std::move(made.first);
}

X509_STORE* CreateCertStore(const SharedString& caFile, const SharedString& caFolder) {
  CertStatus ignored = 0;
  X509_STORE* store = CreateCertStoreOrError(caFile, caFolder, ignored);
  ClearCertErrors();
  return store;
}

CertStatus VerifyCertificateChain(X509* cert, STACK_OF(X509) * chain, X509_STORE* store,
                                  const SharedString& cacheFolder, const SharedString& proxy,
                                  uint32_t connectionNumber, CertCheckOptions options,
                                  CertCheckFlags& flagsInOut) {
  ClearCertErrors();
  if (cert == nullptr) {
    return MakeCertStatus(kCertMissingFile);
  }
  if ((options & kCertCheckVerify) == 0) {
    return MakeCertStatus(kCertValid);
  }
  CertCheckFlags flags = flagsInOut;
  if (!IsWithinValidity(cert)) {
    flags |= kCertFlagOutsideValidity;
  }
  bool hasCrl = false;
  bool hasOcsp = false;
  if ((options & kCertCheckRevocation) != 0) {
    StringArray crlUrls;
    StringArray ocspUrls;
    hasCrl = CertCrlUrls(cert, crlUrls);
    hasOcsp = CertOcspUrls(cert, ocspUrls);
    if (!hasCrl) {
      flags |= kCertFlagNoCrl;
    }
    if (!hasOcsp) {
      flags |= kCertFlagNoOcsp;
    }
    if (!hasCrl && !hasOcsp) {
      options &= ~kCertCheckRevocation; // nothing to ask
    }
  }
  if (store == nullptr) {
    flagsInOut = flags;
    return MakeCertStatus(kCertMissingFile);
  }
  if ((options & kCertCheckNeedTrust) != 0 && StoreIsEmpty(store)) {
    options &= ~kCertCheckNeedTrust; // no trust requirement without any trusted certificate
  }
  CertVerifyData data;
  data.flags = flags;
  data.cacheFolder = cacheFolder;
  data.proxy = proxy;
  data.verboseHttp = (options & kCertCheckVerboseHttp) != 0 ? 1 : 0;
  data.connectionNumber = connectionNumber;
  // The issuer serves the OCSP request and the CRL's signature check.
  data.wantIssuer = (options & kCertCheckRevocation) != 0 ? 1 : 0;
  X509Ptr issuer;
  if (!RunVerification(cert, chain, store, data, issuer)) {
    data.flags |= kCertFlagMemoryError;
  }
  flags = WeighFindings(data.flags, options);
  if ((flags & kCertFlagMemoryError) != 0) {
    flagsInOut = flags;
    return MakeCertStatus(kCertInvalid);
  }
  if ((options & kCertCheckRevocation) != 0) {
    RevocationFetch fetch;
    fetch.cacheFolder = cacheFolder;
    fetch.proxy = proxy;
    fetch.verbose = data.verboseHttp != 0;
    fetch.connectionNumber = connectionNumber;
    flags |= CheckRevocation(cert, chain, issuer.get(), store, hasOcsp, hasCrl, options, fetch);
  }
  if (IsEvCertificate(cert)) {
    flags |= kCertFlagEv;
  }
  ClearCertErrors();
  flagsInOut = flags;
  if ((flags & kCertFlagInvalid) != 0) {
    return MakeCertStatus(kCertInvalid);
  }
  if ((options & kCertCheckNeedTrust) != 0) {
    return MakeCertStatus((flags & kCertFlagNotTrusted) != 0 ? kCertValidNotTrusted
                                                             : kCertValidTrusted);
  }
  return MakeCertStatus(kCertValid);
}

CertStatus CheckCertificateFile(const SharedString& file, const SharedString& caFile,
                                const SharedString& cacheFolder, const SharedString& proxy,
                                uint32_t connectionNumber, CertCheckOptions options,
                                CertCheckFlags& flagsInOut) {
  ClearCertErrors();
  X509StackPtr chain;
  const X509Ptr cert = ReadKeptCertificateWithChain(file, chain);
  if (cert == nullptr) {
    const CertStatus error = TakeCertError();
    ClearCertErrors();
    return error;
  }
  if ((options & kCertCheckVerify) == 0) {
    ClearCertErrors();
    return MakeCertStatus(kCertValid);
  }
  if (caFile.IsBlank()) {
    options &= ~kCertCheckNeedTrust;
  }
  CertStatus storeError = 0;
  const std::shared_ptr<X509_STORE> store = SharedCaFileStore(caFile, storeError);
  if (store == nullptr) {
    ClearCertErrors();
    return storeError;
  }
  const CertStatus status =
      VerifyCertificateChain(cert.get(), chain.get(), store.get(), cacheFolder, proxy,
                             connectionNumber, options, flagsInOut);
  ClearCertErrors();
  return status;
}

int VerifyCallback(int ok, X509_STORE_CTX* context) {
  CertVerifyData* data = DataOf(context);
  if (data == nullptr) {
    return ok;
  }
  const int depth = X509_STORE_CTX_get_error_depth(context);
  if (data->wantIssuer != 0 && depth == 1) {
    data->issuer = X509_STORE_CTX_get_current_cert(context);
  }
  if (ok != 0) {
    return ok;
  }
  if (++data->errorCalls > kMaxVerifyErrors) {
    return 0;
  }
  const VerifyAction action = ActionFor(X509_STORE_CTX_get_error(context), depth);
  data->flags |= action.flags;
  return action.goOn ? 1 : 0;
}

int CrlLookupCallback(X509_STORE_CTX* context, X509_CRL** crlOut, X509* cert) {
  CertVerifyData* data = DataOf(context);
  if (data == nullptr || crlOut == nullptr || cert == nullptr) {
    return 0;
  }
  if (++data->crlLookups > 1) {
    return 0; // one lookup per verification
  }
  StringArray urls;
  if (!CertCrlUrls(cert, urls)) {
    // The issuer's points serve a certificate without its own.
    X509_OBJECT* object =
        X509_STORE_CTX_get_obj_by_subject(context, X509_LU_X509, X509_get_issuer_name(cert));
    if (object != nullptr) {
      static_cast<void>(CertCrlUrls(X509_OBJECT_get0_X509(object), urls));
      X509_OBJECT_free(object);
    }
  }
  const StringArray kept = KeepHttpUrls(urls);
  if (kept.IsEmpty()) {
    data->flags |= kCertFlagNoCrl;
    ClearCertErrors();
    return 0;
  }
  RevocationFetch fetch;
  fetch.cacheFolder = data->cacheFolder;
  fetch.proxy = data->proxy;
  fetch.verbose = data->verboseHttp != 0;
  fetch.connectionNumber = data->connectionNumber;
  X509CrlPtr crl = FetchCrl(kept, fetch);
  ClearCertErrors();
  if (crl == nullptr) {
    return 0;
  }
  *crlOut = crl.release();
  return 1;
}

} // namespace brask
