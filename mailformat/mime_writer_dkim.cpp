// The writer's last step: the DKIM-Signature field in front of a written message (RFC 6376
// section 5.6), through a second spool file that replaces the first only once it is complete.
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "mailformat/dkim_result.h"
#include "mailformat/dkim_sign.h"
#include "mailformat/mime_writer_private.h"
#include "mailformat/spool_file.h"

namespace brask {

namespace {

// The writer's code for a failed signing.
int WriterCodeForSigner(int signerResult) {
  switch (signerResult) {
  case kDkimKeyUnusable:
    return kStatusDkimKey;
  case kDkimFileError:
    return kStatusDkimOpenFile;
  case kDkimSignNoFromDomain:
    return kStatusDkimNoFrom;
  case kDkimBadSignature:
  case kDkimSignBodyDigestFailed:
    return kStatusDkimSign;
  default:
    return kStatusDkimError;
  }
}

} // namespace

int AddDkimSignature(const MailMessage& message, const char* folderName, const uint64_t* options,
                     SharedString& pathInOut, const SharedString& preferredPath) {
  SharedString field;
  const int signerResult =
      DkimSignMessage(pathInOut, message.dkimKeyPath, message.dkimSelector, field);
  if (signerResult != kDkimValid) {
    return WriterCodeForSigner(signerResult);
  }
  DiskFile signedFile;
  if (!CreateSpoolFilePreferring(signedFile, preferredPath, folderName, "MSG", "TXT", options)) {
    return kStatusDkimCreateFile;
  }
  // The field holds its own folds; one CR LF ends it. The signed copy is on the disk before the
  // unsigned one goes, so that a crash leaves at least one whole message.
  signedFile.EnableWriteBuffer();
  bool written = signedFile.WriteLine(field.Data(), field.Length()) &&
                 AppendFileTo(pathInOut, signedFile) &&
                 (preferredPath.IsEmpty() ? signedFile.Sync() : signedFile.SyncData());
  written = signedFile.Close() && written;
  if (!written) {
    // A partial copy would be sent as a message of its own: only the unsigned one stays.
    (void)DeleteFileAt(signedFile.Path());
    return kStatusDkimWriteFile;
  }
  (void)DeleteFileAt(pathInOut);
  pathInOut = signedFile.Path();
  return kOk;
}

} // namespace brask
