// The file digest of the certificate file caches.
#include "mailformat/cert_file_cache.h"

#include "foundation/disk_file.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace brask {

namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool DigestFile(const SharedString& path, uint64_t limitBytes, FileDigest& digestOut) {
  if (path.IsBlank()) {
    return false;
  }
  DiskFile file;
  file.SetPath(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  const uint64_t size = file.Size();
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  // An oversized file is turned away by its reported size before a byte is read. A false ok skips
  // the loop but still passes through the wipe and the close below.
  bool ok = size <= limitBytes && context != nullptr &&
            EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  uint8_t buffer[4096];
  uint64_t total = 0;
  while (ok) {
    const int32_t got = file.ReadRaw(buffer, static_cast<int32_t>(sizeof(buffer)));
    if (got <= 0) {
      break;
    }
    total += static_cast<uint64_t>(got);
    // The limit is tested again on the running total, because the file can grow after Size() was
    // taken.
    ok = total <= limitBytes &&
         EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(got)) == 1;
  }
  OPENSSL_cleanse(buffer, sizeof(buffer));
  static_cast<void>(file.Close());
  unsigned int length = 0;
  // The loop ends alike at end of file and on a read error, so total == size is what rejects a
  // partial read or a file that changed length meanwhile.
  return ok && total == size && EVP_DigestFinal_ex(context.get(), digestOut.data(), &length) == 1 &&
         length == digestOut.size();
}

} // namespace brask
