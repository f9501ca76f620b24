// What the message writer's own files share: single header lines, the header of a text part,
// the body of a text-only message, the stored S/MIME part of a message and the S/MIME material
// and steps of WriteMessageFile (signing and encryption, RFC 8551 section 3). Only the writer's
// sources include this header.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"
#include "mailformat/cert_file.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_writer.h"
#include "mailformat/smime_private.h"

#include <openssl/types.h>

#include <initializer_list>
#include <memory>

namespace brask {

// One line with CR LF; 0 or kStatusWriterWriteFile.
[[nodiscard]] int Line(DiskFile& output, const SharedString& text);
[[nodiscard]] int Line(DiskFile& output, const char* text);
// The lines in order until one fails; its status.
[[nodiscard]] int Lines(DiskFile& output, std::initializer_list<SharedString> lines);

// A Content-Type line of a text body and its Content-Transfer-Encoding line (none for code 1),
// then the empty line.
[[nodiscard]] int WriteTextPartHeader(DiskFile& output, const char* type, int32_t charset,
                                      int32_t code);
// The whole body of a text-only message: the text/plain header lines and the text lines
// without a final empty line.
[[nodiscard]] int WriteSingleTextBody(MimeWriter& writer, DiskFile& output,
                                      const MailMessage& message, const BodySummary& summary);
// The path of the last stored S/MIME part (kinds 10 and 16); empty when there is none.
SharedString StoredSmimePath(const MailMessage& message);
// The four header lines of an S/MIME entity (RFC 8551 section 3.2: signed-data or
// enveloped-data, "smime.p7m" in base64) and the empty line.
[[nodiscard]] int WriteSmimeEntityHeader(DiskFile& output, bool signedData);

// The certificates and the key a message is protected with, read from its own PEM files when
// the writing starts and freed when it ends (the owning pointers).
struct SmimeMaterial {
  X509Ptr signer;          // the first certificate of the signer file
  EvpPkeyPtr key;          // the first private key of the signer file
  X509StackPtr extra;      // every certificate of the signer file, the signer's own included
  X509StackPtr recipients; // the first certificate of the recipient file, alone
  // The recipient file is named but holds no certificate that could be read.
  bool recipientUnreadable = false;

  // Signing requested: a certificate and a private key came from the signer file.
  bool Signing() const { return signer != nullptr && key != nullptr; }

  // Encryption requested: a certificate came from the recipient file.
  bool Encryption() const { return recipients != nullptr; }
};

// Reads the signer file (signerPemPath) and the recipient file (recipientCertPath) of the
// message. A blank path reads nothing; a file that cannot be opened or parsed counts as absent
// (recipientUnreadable tells a named recipient file apart). A key under a pass phrase is tried
// with the empty pass phrase only and never asked for. Leaves the thread's library error queue
// empty. Thread-safe.
SmimeMaterial ReadSmimeMaterial(const MailMessage& message);

// The body of a message that is signed, encrypted or both (material.Signing() or
// material.Encryption()): the outer header lines, the inner entity in a temporary file (or the
// stored signed entity itself), the protection steps and the clean-up of every temporary file
// (and of the stored entity when it was the inner content). Returns 0,
// kStatusWriterCreateFile (26) when a temporary file cannot be made, kStatusWriterOpenFile (27)
// when an input cannot be opened, kStatusWriterWriteFile (28) when a write fails, or
// kStatusCreateSmime (55) when the library makes no structure. Leaves the thread's library
// error queue empty. Thread-safe for different messages.
[[nodiscard]] int WriteSmimeBody(MimeWriter& writer, DiskFile& output, const MailMessage& message,
                                 const BodySummary& summary, const SmimeMaterial& material,
                                 uint64_t options);

// Puts the DKIM-Signature field made with the message's dkimKeyPath and dkimSelector in front of
// the complete message file at pathInOut: a new spool file (folderName and options as for the
// message file) receives the field and the message, is synced, and replaces the first file, whose
// path pathInOut then holds. Returns 0; kStatusDkimKey (211), kStatusDkimOpenFile (214),
// kStatusDkimNoFrom (213), kStatusDkimSign (212) or kStatusDkimError (210) when the signer fails;
// kStatusDkimCreateFile (215) when the new file cannot be created; kStatusDkimWriteFile (216)
// when it cannot be written (it is deleted then). On a failure the unsigned file stays at
// pathInOut. With a preferredPath the signed file takes that name when it is free and only its
// content is synced (WriteMessageFile). Thread-safe for different messages.
[[nodiscard]] int AddDkimSignature(const MailMessage& message, const char* folderName,
                                   const uint64_t* options, SharedString& pathInOut,
                                   const SharedString& preferredPath = {});

} // namespace brask
