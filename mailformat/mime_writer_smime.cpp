// S/MIME in the message writer (RFC 8551, RFC 5751 sections 3.4 and 3.5): the signer's and the
// recipient's PEM files, the inner entity in a temporary file, signing (multipart/signed with a
// detached signature, or signed-data holding the content), encryption (enveloped-data) and the
// two together (signed-data inside enveloped-data). Every step works on files: the content is
// streamed into the library through a BIO over the open file, the structure goes to a DER file
// and from there into the message in base64.
#include "config/app_context.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "mailformat/mime_writer.h"
#include "mailformat/mime_writer_private.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>

namespace brask {

namespace {

// The first private key of a PEM file; null when the file cannot be opened or holds no key that
// opens with the empty pass phrase.
EvpPkeyPtr ReadPemPrivateKey(const SharedString& path) {
  BioPtr file(BIO_new_file(path.CStr(), "r"));
  if (file == nullptr) {
    return nullptr;
  }
  return EvpPkeyPtr(PEM_read_bio_PrivateKey(file.get(), nullptr, EmptyPassphrase, nullptr));
}

// ---- A BIO that reads an open DiskFile ----
// The library reads the content through it in blocks; the file stays open (its owner closes
// it), and the bytes that went through are counted, so that a read failure, which the file
// reports like its end, cannot pass for a shorter content.

struct FileSource {
  DiskFile* file = nullptr;
  uint64_t bytesRead = 0;
};

int FileSourceRead(BIO* bio, char* buffer, size_t size, size_t* readOut) {
  auto* source = static_cast<FileSource*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const int32_t got =
      source->file->ReadRaw(buffer, static_cast<int32_t>(size > INT_MAX ? INT_MAX : size));
  *readOut = got > 0 ? static_cast<size_t>(got) : 0;
  source->bytesRead += *readOut;
  return got > 0 ? 1 : 0;
}

long FileSourceCtrl(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
  auto* source = static_cast<FileSource*>(BIO_get_data(bio));
  switch (command) {
  case BIO_CTRL_RESET:
    source->bytesRead = 0;
    return source->file->SeekTo(0) ? 0 : -1;
  case BIO_CTRL_EOF:
    return source->file->IsAtEnd() ? 1 : 0;
  case BIO_CTRL_FLUSH:
    return 1;
  default:
    return 0;
  }
}

// The method table, made once for the process and kept (the library keeps no reference to it
// beyond the BIOs made from it).
const BIO_METHOD* FileSourceMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "disk file");
    if (made != nullptr && (BIO_meth_set_read_ex(made, FileSourceRead) != 1 ||
                            BIO_meth_set_ctrl(made, FileSourceCtrl) != 1)) {
      BIO_meth_free(made);
      made = nullptr;
    }
    return made;
  }();
  return method;
}

// A BIO over the file, rewound to its start; null when none can be made.
BioPtr OpenFileSource(FileSource& source) {
  const BIO_METHOD* method = FileSourceMethod();
  if (method == nullptr) {
    return nullptr;
  }
  BioPtr bio(BIO_new(method));
  if (bio == nullptr) {
    return nullptr;
  }
  BIO_set_data(bio.get(), &source);
  BIO_set_init(bio.get(), 1);
  if (BIO_reset(bio.get()) != 0) {
    return nullptr;
  }
  return bio;
}

// signed-data over the content: one signer with SHA-256 (the micalg of the multipart/signed
// header says so), the signer file's certificates without a second copy of the signer's, the
// content left out for the detached form. Null when the key does not belong to the certificate
// (the signature would verify against nothing) or the library fails.
Pkcs7Ptr SignContent(BIO* content, X509* signer, EVP_PKEY* key, STACK_OF(X509) * extraCerts,
                     bool detached) {
  const int flags = PKCS7_BINARY | (detached ? PKCS7_DETACHED : 0);
  if (X509_check_private_key(signer, key) != 1) {
    return nullptr;
  }
  Pkcs7Ptr structure(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags | PKCS7_PARTIAL));
  if (structure == nullptr ||
      PKCS7_sign_add_signer(structure.get(), signer, key, EVP_sha256(), flags) == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < sk_X509_num(extraCerts); ++i) {
    X509* cert = sk_X509_value(extraCerts, i);
    if (X509_cmp(cert, signer) != 0 && PKCS7_add_certificate(structure.get(), cert) != 1) {
      return nullptr;
    }
  }
  if (PKCS7_final(structure.get(), content, flags) != 1) {
    return nullptr;
  }
  return structure;
}

// A temporary file of the S/MIME step (or the stored entity used as the inner content): closed
// and deleted when the step ends, whatever its outcome.
class ScratchFile {
public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  ~ScratchFile() {
    if (file.IsOpen()) {
      (void)file.Close();
    }
    if (!file.Path().IsEmpty()) {
      (void)DeleteFileAt(file.Path());
    }
  }

  // A new temporary file, open and buffered; kStatusWriterCreateFile when none can be made.
  int Create() {
    AppContext* context = GetAppContext();
    if (context == nullptr || !context->CreateTempFile(file)) {
      return kStatusWriterCreateFile;
    }
    file.EnableWriteBuffer();
    return kOk;
  }

  // The existing file, opened for reading; kStatusWriterOpenFile when it cannot be.
  int OpenExisting(const SharedString& path) {
    file.SetPath(path);
    if (!file.Open(kFileModeRead)) {
      file.SetPath(SharedString()); // not ours to delete when it could not be read
      return kStatusWriterOpenFile;
    }
    return kOk;
  }

  // Every collected byte on the disk before the file is read again.
  int Settle() { return file.DisableWriteBuffer() ? kOk : kStatusWriterWriteFile; }

  DiskFile file;
};

// The entity to protect, into the open inner file: the stored S/MIME part as an entity of its
// own (its four header lines and the part in base64) for a message that arrived encrypted or
// opaque-signed, else the message's body (the text part alone, or the multipart body without a
// preamble, its boundaries nested in the levels already on the list).
int WriteInnerEntity(MimeWriter& writer, DiskFile& inner, StringArray& boundaries,
                     const MailMessage& message, const BodySummary& summary, uint64_t options) {
  const SharedString stored = StoredSmimePath(message);
  const bool arrivedSigned = (message.flags & kMessageSmimeSigned) != 0;
  const bool arrivedEncrypted = !arrivedSigned && (message.flags & kMessageSmimeEncrypted) != 0;
  if (!stored.IsEmpty() && (arrivedSigned || arrivedEncrypted)) {
    const int status = WriteSmimeEntityHeader(inner, arrivedSigned);
    return status == kOk ? writer.WriteBase64File(inner, stored) : status;
  }
  if (summary.textOnly) {
    return WriteSingleTextBody(writer, inner, message, summary);
  }
  return writer.WriteMultipartBody(inner, boundaries, message, false, summary, options);
}

// The outer header lines on the message file. Detached: the multipart/signed header (RFC 1847
// section 2.1, RFC 5751 section 3.4.3.2), its preamble and the first boundary line; otherwise
// the four lines of a signed-data or enveloped-data entity.
int WriteOuterHeader(MimeWriter& writer, DiskFile& output, StringArray& boundaries, bool detached,
                     bool encrypt) {
  if (!detached) {
    return WriteSmimeEntityHeader(output, !encrypt);
  }
  int status = Line(output, "Content-Type: multipart/signed; "
                            "protocol=\"application/x-pkcs7-signature\"; micalg=sha-256;");
  status = status == kOk ? writer.WriteBoundaryParameter(output, boundaries) : status;
  status = status == kOk ? Lines(output, {"", "This is a multi part SMIME message.", ""}) : status;
  return status == kOk ? writer.WriteBoundaryLine(output, boundaries) : status;
}

// The outer lines, the inner entity and the protection steps; the scratch files are cleaned up
// by the caller's holders.
int ProtectBody(MimeWriter& writer, DiskFile& output, const MailMessage& message,
                const BodySummary& summary, const SmimeMaterial& material, uint64_t options,
                ScratchFile& inner, ScratchFile& second) {
  const bool sign = material.Signing();
  const bool encrypt = material.Encryption();
  const bool both = sign && encrypt;
  const bool arrivedSigned = (message.flags & kMessageSmimeSigned) != 0;
  const bool arrivedEncrypted = !arrivedSigned && (message.flags & kMessageSmimeEncrypted) != 0;
  const bool arrivedDetached = arrivedSigned && (message.flags & kMessageSmimeOpaque) == 0;
  const bool detached = sign && !arrivedSigned && !arrivedEncrypted && !both;
  const SharedString stored = StoredSmimePath(message);

  StringArray boundaries;
  int status = WriteOuterHeader(writer, output, boundaries, detached, encrypt);
  if (status != kOk) {
    return status;
  }
  if (arrivedDetached && !stored.IsEmpty()) {
    // The signed entity as it arrived, so that its own signature still verifies inside.
    status = inner.OpenExisting(stored);
  } else {
    status = inner.Create();
    status = status == kOk
                 ? WriteInnerEntity(writer, inner.file, boundaries, message, summary, options)
                 : status;
    status = status == kOk ? inner.Settle() : status;
  }
  if (status != kOk) {
    return status;
  }
  X509* signer = material.signer.get();
  EVP_PKEY* key = material.key.get();
  STACK_OF(X509)* extra = material.extra.get();
  STACK_OF(X509)* recipients = material.recipients.get();
  if (!both) {
    return writer.WriteSmimePart(output, inner.file, boundaries, recipients, signer, key, extra,
                                 sign, encrypt, detached);
  }
  // Sign first, then encrypt the signed entity (RFC 8551 section 3.7): the signature stays
  // hidden from anyone without the recipient's key.
  status = second.Create();
  status = status == kOk ? WriteSmimeEntityHeader(second.file, true) : status;
  status = status == kOk ? writer.WriteSmimePart(second.file, inner.file, boundaries, recipients,
                                                 signer, key, extra, true, false, false)
                         : status;
  status = status == kOk ? second.Settle() : status;
  return status == kOk ? writer.WriteSmimePart(output, second.file, boundaries, recipients, signer,
                                               key, extra, false, true, false)
                       : status;
}

} // namespace

SmimeMaterial ReadSmimeMaterial(const MailMessage& message) {
  SmimeMaterial material;
  if (!message.signerPemPath.IsBlank()) {
    X509StackPtr extra;
    X509Ptr signer = ReadPemCertificateWithChain(message.signerPemPath, extra);
    EvpPkeyPtr key = signer != nullptr ? ReadPemPrivateKey(message.signerPemPath) : nullptr;
    if (key != nullptr) {
      material.signer = std::move(signer);
      material.key = std::move(key);
      material.extra = std::move(extra);
    }
  }
  if (!message.recipientCertPath.IsBlank()) {
    X509Ptr recipient = ReadPemCertificate(message.recipientCertPath);
    X509StackPtr recipients(recipient != nullptr ? sk_X509_new_null() : nullptr);
    if (recipients != nullptr && sk_X509_push(recipients.get(), recipient.get()) > 0) {
      (void)recipient.release(); // now owned by the stack
      material.recipients = std::move(recipients);
    } else {
      material.recipientUnreadable = true;
    }
  }
  // What failed to read stays here, not in the queue of the next TLS call on this thread.
  ERR_clear_error();
  return material;
}

int WriteSmimeBody(MimeWriter& writer, DiskFile& output, const MailMessage& message,
                   const BodySummary& summary, const SmimeMaterial& material, uint64_t options) {
  int status = kOk;
  {
    ScratchFile inner;
    ScratchFile second;
    status = ProtectBody(writer, output, message, summary, material, options, inner, second);
  }
  ERR_clear_error();
  return status;
}

int MimeWriter::WriteSmimePart(DiskFile& output, DiskFile& input, StringArray& boundaries,
                               STACK_OF(X509) * recipients, X509* signer, EVP_PKEY* key,
                               STACK_OF(X509) * extraCerts, bool sign, bool encrypt,
                               bool detached) {
  FileSource source{&input, 0};
  BioPtr content = OpenFileSource(source);
  if (content == nullptr) {
    return kStatusCreateSmime;
  }
  Pkcs7Ptr structure;
  if (encrypt) {
    structure.reset(PKCS7_encrypt(recipients, content.get(), EVP_des_ede3_cbc(), PKCS7_BINARY));
  } else if (sign) {
    structure = SignContent(content.get(), signer, key, extraCerts, detached);
  }
  if (structure == nullptr || source.bytesRead != input.Size()) {
    return kStatusCreateSmime;
  }
  int status = kOk;
  if (sign && !encrypt && detached) {
    // The signed bytes are the file's bytes; the empty line after them belongs to the
    // boundary delimiter (RFC 2046 section 5.1.1).
    status = input.SeekTo(0) ? CopyFileWithBlankLine(output, input) : kStatusWriterOpenFile;
    status = status == kOk ? WriteBoundaryLine(output, boundaries) : status;
    status = status == kOk
                 ? Lines(output, {"Content-Type: application/x-pkcs7-signature; "
                                  "name=\"smime.p7s\"",
                                  "Content-Transfer-Encoding: base64",
                                  "Content-Disposition: attachment; filename=\"smime.p7s\"", ""})
                 : status;
  }
  SharedString derPath;
  status = status == kOk ? WritePkcs7ToTempFile(structure.get(), derPath) : status;
  status = status == kOk ? WriteBase64File(output, derPath) : status;
  if (status == kOk && sign && !encrypt && detached) {
    status = WriteClosingBoundary(output, boundaries);
  }
  if (!derPath.IsEmpty()) {
    (void)DeleteFileAt(derPath);
  }
  return status;
}

int WritePkcs7ToTempFile(PKCS7* structure, SharedString& pathOut) {
  pathOut.Clear();
  AppContext* context = GetAppContext();
  SharedString path;
  if (context == nullptr || !context->MakeTempFileName(path)) {
    return kStatusWriterCreateFile;
  }
  BioPtr file(BIO_new_file(path.CStr(), "wb"));
  if (file == nullptr) {
    (void)DeleteFileAt(path);
    return kStatusWriterOpenFile;
  }
  const bool written = i2d_PKCS7_bio(file.get(), structure) == 1 && BIO_flush(file.get()) == 1;
  file.reset();
  if (!written) {
    (void)DeleteFileAt(path);
    return kStatusWriterWriteFile;
  }
  pathOut = path;
  return kOk;
}

} // namespace brask
