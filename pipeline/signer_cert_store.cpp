// Storing signer certificates under their e-mail addresses.
#include "pipeline/signer_cert_store.h"

#include "foundation/header_lines_file.h"
#include "foundation/log.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/text_slice.h"
#include "foundation/thread_base.h"
#include "mailformat/cert_file.h"
#include "mailformat/cert_status.h"
#include "mailformat/smime_paths.h"

namespace brask {

namespace {

#include "pipeline/signer_cert_store_rows.inc"

// Positions in the detail lines of CertificateDetails.
constexpr uint32_t kDetailSubject = 2;
constexpr uint32_t kDetailIssuer = 3;
constexpr uint32_t kDetailValidity = 6;

void LogStoreLine(uint32_t threadNumber, const MessageRow& row, const SharedString& value) {
  LogLineWithTime(ThreadNumberText(threadNumber) + GetLocalizedText(row) + value);
}

// The comment lines of every file stored for this certificate.
StringArray CommentLines(const StringArray& addresses, const StringArray& details) {
  StringArray lines;
  const SharedString emailLabel = GetLocalizedText(kRowCertLabelEmail);
  for (uint32_t position = 1; position <= addresses.Count(); ++position) {
    lines.Append(emailLabel + *addresses.At(position));
  }
  SharedString detail;
  (void)details.GetAt(kDetailSubject, detail);
  lines.Append(GetLocalizedText(kRowCertLabelSubject) + detail);
  // Emptied before each further GetAt, whose result is ignored, so a missing detail cannot repeat
  // the one before it.
  detail.Clear();
  (void)details.GetAt(kDetailIssuer, detail);
  lines.Append(GetLocalizedText(kRowCertLabelIssuer) + detail);
  detail.Clear();
  (void)details.GetAt(kDetailValidity, detail);
  lines.Append(GetLocalizedText(kRowCertLabelValid) + detail);
  return lines;
}

// What stays the same for all files of one call. sender and certFolder are references to the
// caller's strings, so a request must not outlive the call that built it.
struct StoreRequest {
  const SharedString& sender;
  const SharedString& certFolder;
  uint32_t threadNumber;
  bool verbose;
  bool trusted;
};

// Writes one file for address (the wildcard already resolved) from the certificate file.
void StoreUnderAddress(const StoreRequest& request, const SharedString& address,
                       const SharedString& certFile, const StringArray& lines) {
  // Tested before the path is built, because the address becomes part of a file name. A sender put
  // in place of a wildcard passes through here too.
  if (!IsStorableCertificateAddress(address)) {
    if (request.verbose) {
      LogStoreLine(request.threadNumber, kRowDbCertAddressUnusable, address);
    }
    return;
  }
  // Without trust only the sender's own address gets past here; one that came from a wildcard is
  // the sender already.
  if (!request.trusted && !TextSlice(address).EqualsNoCaseExact(request.sender)) {
    if (request.verbose) {
      LogStoreLine(request.threadNumber, kRowDbCertUntrustedOtherAddress, address);
    }
    return;
  }
  SharedString path = request.certFolder;
  path += "db-";
  path += address;
  path += ".pem";
  // Whether an existing file stays is decided by the write itself. A separate test beforehand
  // would let another worker create the file between the test and the write.
  const bool written = WriteFileWithHeaderLines(path, certFile, lines,
                                                request.trusted ? HeaderFileExisting::Replace
                                                                : HeaderFileExisting::Keep);
  // Without trust, false can mean that a file was already there or that the write failed, and
  // PathOccupied tells these apart. With trust an existing file is to be replaced, so false is a
  // failure.
  if (written) {
    if (request.verbose) {
      LogStoreLine(request.threadNumber, kRowDbCertWritten, path);
    }
  } else if (!request.trusted && PathOccupied(path)) {
    if (request.verbose) {
      LogStoreLine(request.threadNumber, kRowDbCertUntrustedKept, path);
    }
  } else {
    LogStoreLine(request.threadNumber, kRowDbCertWriteFailed, path);
  }
}

void StoreCertificateFile(const StoreRequest& request, const SharedString& certFile) {
  StringArray details;
  X509Ptr cert = ReadPemCertificate(certFile);
  if (cert == nullptr || !CertificateDetails(cert.get(), details)) {
    ClearCertErrors();
    if (request.verbose) {
      LogStoreLine(request.threadNumber, kRowDbCertNotValid, SharedString());
    }
    return;
  }
  StringArray addresses;
  if (!CertEmailAddresses(cert.get(), addresses)) {
    return; // nothing to store it under
  }
  // Built once from the addresses as the certificate holds them, so a file stored through a
  // wildcard lists the pattern, not the sender.
  const StringArray lines = CommentLines(addresses, details);
  for (uint32_t position = 1; position <= addresses.Count(); ++position) {
    SharedString address = *addresses.At(position);
    if (address.CountChar('*') != 0) {
      if (request.sender.IsBlank() || !TextSlice(request.sender).MatchWildcardNoCase(address)) {
        if (request.verbose) {
          LogStoreLine(request.threadNumber, kRowDbCertNoSenderMatch, address);
        }
        continue;
      }
      address = request.sender;
    }
    StoreUnderAddress(request, address, certFile, lines);
  }
}

} // namespace

bool IsStorableCertificateAddress(const SharedString& address) {
  // Comparing the normalized form with the input refuses an address that normalizing would change,
  // instead of storing it under a name other than the one given.
  SharedString normalized;
  return IsSafeFileNamePart(address) && NormalizeMailAddress(address, normalized) &&
         normalized.Equals(address);
}

void StoreSignerCertificates(const SharedString& sender, const StringArray& certificateFiles,
                             const SharedString& certFolder, uint32_t threadNumber, bool verbose,
                             bool trusted) {
  const StoreRequest request{sender, certFolder, threadNumber, verbose, trusted};
  const StringArray files(certificateFiles);
  for (uint32_t position = 1; position <= files.Count(); ++position) {
    StoreCertificateFile(request, *files.At(position));
  }
}

} // namespace brask
