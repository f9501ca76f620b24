// What the S/MIME sources of this folder share (the writer's signing and encryption, the
// verification and decryption of received mail): owning pointers for the library's BIO, PKCS #7
// and key objects, the pass-phrase callback that never asks, the status of a failed library call
// and the temporary content file of an operation. Only this folder's sources include this header.
#pragma once

#include "foundation/shared_string.h"
#include "mailformat/cert_status.h"

#include <openssl/pkcs7.h>
#include <openssl/types.h>

#include <memory>

namespace brask {

struct BioFree {
  void operator()(BIO* bio) const;
};

struct Pkcs7Free {
  void operator()(PKCS7* structure) const;
};

struct EvpPkeyFree {
  void operator()(EVP_PKEY* key) const;
};

using BioPtr = std::unique_ptr<BIO, BioFree>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Free>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;

// The library's pass-phrase callback for a server, which has no one to type one: it gives the
// empty pass phrase, so a key under any other pass phrase fails to open instead of the library
// asking on a terminal.
int EmptyPassphrase(char* buffer, int size, int rwflag, void* userdata);

// The oldest queued error of a failed library call (TakeCertError with the function); the own
// "no answer" (101) when the library queued none, so that a failure never reads as 0.
CertStatus TakeFailure(uint32_t function = kCertFunctionNone);

// The bytes of the file at path in a new memory BIO, so that the library's S/MIME reader takes
// its lines from memory instead of one buffered file read per line. The file is opened by the
// library as a file BIO would be (the same queued error when it cannot be); nullptr then.
BioPtr ReadFileToMemory(const SharedString& path);

// A new temporary file for an operation's content, open for writing; false when none can be
// made (a name made is deleted again, pathOut is empty).
bool OpenContentFile(SharedString& pathOut, BioPtr& fileOut);

// The end of an operation's content file (closed by then): handed to the caller through pathOut
// when the operation succeeded, else deleted and pathOut left empty. Nothing for an empty path.
void HandOverContentFile(const SharedString& path, bool succeeded, SharedString& pathOut);

} // namespace brask
