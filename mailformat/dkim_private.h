// What DKIM verification and signing share inside mailformat/: owning holders of the OpenSSL
// objects they make and the clean-up of the thread's OpenSSL error queue. Only their sources
// include this header.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace brask {

struct DkimMdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

struct DkimPkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

using DkimMdCtxPtr = std::unique_ptr<EVP_MD_CTX, DkimMdCtxFree>;
using DkimPkeyPtr = std::unique_ptr<EVP_PKEY, DkimPkeyFree>;

// Leaves the calling thread's OpenSSL error queue empty, whatever path the call took, so that
// a refused key or a failed check does not show up in a later, unrelated error report.
struct DkimErrorQueueCleaner {
  DkimErrorQueueCleaner() = default;
  DkimErrorQueueCleaner(const DkimErrorQueueCleaner&) = delete;
  DkimErrorQueueCleaner& operator=(const DkimErrorQueueCleaner&) = delete;

  ~DkimErrorQueueCleaner() { ERR_clear_error(); }
};

} // namespace brask
