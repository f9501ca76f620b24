// The owning pointers, the pass-phrase callback and the content files of the S/MIME sources.
#include "mailformat/smime_private.h"

#include "config/app_context.h"
#include "foundation/path_helpers.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <array>

namespace brask {

void BioFree::operator()(BIO* bio) const {
  BIO_free(bio);
}

void Pkcs7Free::operator()(PKCS7* structure) const {
  PKCS7_free(structure);
}

void EvpPkeyFree::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

int EmptyPassphrase(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* /*userdata*/) {
  return 0; // a pass phrase of no characters
}

CertStatus TakeFailure(uint32_t function) {
  const CertStatus error = TakeCertError(function);
  return error != 0 ? error : MakeCertStatus(kCertNoAnswer);
}

BioPtr ReadFileToMemory(const SharedString& path) {
  const BioPtr file(BIO_new_file(path.CStr(), "rb"));
  if (file == nullptr) {
    return nullptr;
  }
  BioPtr memory(BIO_new(BIO_s_mem()));
  if (memory == nullptr) {
    return nullptr;
  }
  BIO_set_mem_eof_return(memory.get(), 0); // its end reads as a file's end, not "try again"
  std::array<char, 16 * 1024> block;       // not cleared: only the bytes read are used
  for (;;) {
    const int n = BIO_read(file.get(), block.data(), static_cast<int>(block.size()));
    if (n <= 0) {
      break; // the end, or a read error: the reader then sees the bytes up to it
    }
    if (BIO_write(memory.get(), block.data(), n) != n) {
      return nullptr;
    }
  }
  return memory;
}

bool OpenContentFile(SharedString& pathOut, BioPtr& fileOut) {
  AppContext* context = GetAppContext();
  if (context == nullptr || !context->MakeTempFileName(pathOut)) {
    pathOut.Clear();
    return false;
  }
  fileOut.reset(BIO_new_file(pathOut.CStr(), "wb"));
  if (fileOut == nullptr) {
    static_cast<void>(DeleteFileAt(pathOut));
    pathOut.Clear();
    return false;
  }
  return true;
}

void HandOverContentFile(const SharedString& path, bool succeeded, SharedString& pathOut) {
  if (path.IsEmpty()) {
    return;
  }
  if (succeeded) {
    pathOut = path;
  } else {
    static_cast<void>(DeleteFileAt(path));
  }
}

} // namespace brask
