// MimeWriter: turns a MailMessage into a message file (RFC 5322 header block, RFC 2045/2046
// MIME structure), and the building blocks it uses: the writer's transfer-encoding codes, the
// choice of charset and encoding of a body, the texts of header fields (RFC 2047 encoded words,
// folded subjects, addresses and address lists), multipart boundaries and the encoders that
// stream a file into the message (base64, quoted-printable, the two deflate forms of this system,
// binary and plain copies).
//
// Writing operations return a status: 0, kStatusWriterCreateFile (26) when the message file or a
// temporary file cannot be created, kStatusWriterOpenFile (27) when an input file cannot be
// opened, kStatusWriterWriteFile (28) when a write fails, kStatusWriterCompress (31) when the
// temporary file of a compression cannot be made or zlib fails, kStatusCreateSmime (55) when the
// S/MIME step makes no signed or encrypted structure. The first failure ends the operation;
// lines already written stay in the output.
//
// A MimeWriter has no state: every operation works on its arguments, and a caller makes one on
// the stack per message. Operations may run in several threads at once on different files; the
// application context (unique names, boundaries) serialises its own counters.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/mail_message.h"

#include <openssl/types.h>

#include <cstdint>

struct stack_st_X509; // STACK_OF(X509), declared at global scope as the library declares it
struct pkcs7_st;      // PKCS7

namespace brask {

// The writer's transfer-encoding codes (the parser numbers its own differently).
enum : int32_t {
  kWriterEncodingNone = 1, // no Content-Transfer-Encoding line (iso-2022-jp, iso-2022-kr, utf-7)
  kWriterQuotedPrintable = 2,
  kWriterBase64 = 3,
  kWriter7bit = 4,
  kWriterDeflate8bit = 5,
  kWriterDeflateBase64 = 6,
  kWriterBinary = 7,
};

// Bits of the option word that WriteMessageFile reads (besides kSpoolOptionTempFolder).
// A headers-only part is written as message/rfc822; a delivery-status part of a report as
// "message/xdelivery-status" with a name.
inline constexpr uint64_t kWriterOptionHeadersAsMessage = uint64_t{1} << 4;
// Without carried header fields: no Received line, no X-Mailer line, no generated Message-ID.
inline constexpr uint64_t kWriterOptionNoOwnFields = uint64_t{1} << 33;
// Delivery-status parts are ordinary attachments (no multipart/report); a headers-only part is
// written as message/rfc822.
inline constexpr uint64_t kWriterOptionStatusAsAttachment = uint64_t{1} << 37;

// Length of every boundary that MakeBoundary makes (for levels 1 to 9).
constexpr int32_t kBoundaryLength = 39;
// Bytes read from an input file at a time (a multiple of three: only the end of a file leaves a
// partial base64 group).
constexpr int32_t kEncoderBlockSize = 30720;

// ---- Texts ----

// "none", "quoted-printable", "base64", "7bit", "deflate-8bit", "deflate-base64", "binary" for
// codes 1 to 7; "none" for any other code.
SharedString TransferEncodingName(int32_t code);

// Adjusts the charset of a body before it is written: us-ascii (10000) when every line is plain
// ASCII without zero characters (also for an empty list); else, when charsetInOut is us-ascii or
// has no MIME name (10033), the smallest charset for the lines (iso-8859-1 or utf-8); any other
// charset stays.
void ChooseBodyCharset(const WideStringArray& lines, int32_t& charsetInOut);

// The writer code for a body in the charset: for us-ascii 7bit, unless a line is 76 characters
// or longer, begins with ".", a space or a tab, or holds a character other than 33-60, 62-126,
// space and tab (then quoted-printable); base64 for big5, gb2312 and ks_c_5601-1987; none for
// iso-2022-jp, iso-2022-kr and utf-7; quoted-printable for every other charset.
int32_t ChooseBodyEncoding(const WideStringArray& lines, int32_t charset);

// The whole text as one RFC 2047 encoded word (section 4): the B form for koi8-r, big5, gb2312,
// iso-2022-jp, iso-2022-kr, EUC-KR, ks_c_5601-1987 and utf-7, the Q form otherwise. A charset
// without a MIME name is written as utf-8; a text that us-ascii cannot hold is written in
// iso-8859-1 or utf-8 instead, so no character becomes "?".
SharedString EncodeHeaderWord(const WideString& text, int32_t charset);

// The bytes to put into a header field for a text: empty for an empty text; for utf-7, its
// UTF-7 form when that has as many bytes as the text has characters; the ASCII bytes of a text
// whose characters are all non-zero and below 128; else EncodeHeaderWord.
SharedString EncodeHeaderText(const WideString& text, int32_t charset);

// The value of a Subject field. Control characters other than the tab become spaces (a subject
// never adds a line to the header); a subject that us-ascii cannot hold is encoded in iso-8859-1
// or utf-8 instead. Fewer than 256 characters in us-ascii: the ASCII bytes on one
// line; 57 characters or fewer: EncodeHeaderText; longer ones are cut into chunks of 40 to 57
// characters (closed early at white space or at one of . , = : < > ;), each an encoded word,
// joined by CR LF and a space (RFC 2047 section 2: words of at most 75 characters).
SharedString EncodeSubjectText(const WideString& subject, int32_t charset);

// "Subject: " followed by EncodeSubjectText.
SharedString FormatSubjectHeader(const WideString& subject, int32_t charset);

// Turns a bare address into one address of an address field. An empty display name leaves it
// unchanged. Otherwise the name, without its control characters, is encoded with
// EncodeHeaderText; an encoded word or an unquoted phrase without dots (RFC 5322 section 3.2.5)
// is used as it is, anything else as a quoted-string (an enclosing pair of double or single
// quotes is taken off first; '"' and '\' inside are escaped as section 3.2.4 asks), so a name
// can never read as another address. The result is that text, a space and the address in
// angle brackets.
void FormatMailAddress(SharedString& addressInOut, const WideString& displayName, int32_t charset);

// The value of an address field: each entry formatted (its display name in us-ascii when plain
// ASCII, else in the entry's charset) and joined with JoinAddressList.
SharedString FormatAddressList(const MailAddressList& addresses);

// The items joined by " ," CR LF and a tab (a folded field); empty for an empty list.
SharedString JoinAddressList(const StringArray& items);

// "_NextPart_", the level in decimal, "_", the application context's next 8-character name and
// random letters up to kBoundaryLength characters. Empty without an application context.
SharedString MakeBoundary(uint32_t level);

// What one pass over a message's bodies and parts found; WriteMessageFile makes it and the
// multipart writer follows it.
struct BodySummary {
  bool textOnly = false;  // no HTML lines and no parts other than S/MIME ones
  bool html = false;      // HTML lines or an inline part
  bool related = false;   // an inline part
  bool report = false;    // a disposition notice, or a delivery status (unless bit 37)
  bool mixed = false;     // an ordinary attachment
  int32_t reportType = 0; // 1 delivery status, 2 disposition notification (the last one decides)
  int32_t textCharset = kDefaultMessageCharset;
  int32_t htmlCharset = kDefaultMessageCharset;
  int32_t textEncoding = kWriter7bit;
  int32_t htmlEncoding = kWriter7bit;
};

// The summary of a message with its adjusted charsets and chosen encodings.
BodySummary SummarizeBody(const MailMessage& message, uint64_t options);

class MimeWriter {
public:
  // ---- Boundaries (the list holds the open multipart levels, innermost last) ----

  // Appends a new boundary (level = count + 1) and writes a tab, "boundary=" and the boundary in
  // double quotes (the caller wrote the Content-Type line ending with ";").
  [[nodiscard]] int WriteBoundaryParameter(DiskFile& output, StringArray& boundaries);
  // "--" and the innermost boundary.
  [[nodiscard]] int WriteBoundaryLine(DiskFile& output, const StringArray& boundaries);
  // "--", the innermost boundary and "--"; the boundary then leaves the list.
  [[nodiscard]] int WriteClosingBoundary(DiskFile& output, StringArray& boundaries);

  // ---- Encoders of files; each ends with an empty line ----

  // base64 (RFC 2045 section 6.8) in lines of 76 characters.
  [[nodiscard]] int WriteBase64File(DiskFile& output, const SharedString& path);
  // The file compressed (zlib format, RFC 1950) through a temporary file, then as base64.
  [[nodiscard]] int WriteDeflateBase64File(DiskFile& output, const SharedString& path);
  // The file compressed, each byte b as (b + 42) mod 256, where NUL, tab, LF, CR, 26, space, "."
  // and "=" are escaped as "=" and (c + 64) mod 256; lines of 256 characters.
  [[nodiscard]] int WriteDeflate8bitFile(DiskFile& output, const SharedString& path);
  // The file's bytes unchanged.
  [[nodiscard]] int WriteBinaryFile(DiskFile& output, const SharedString& path);
  // The rest of an open input file unchanged.
  [[nodiscard]] int CopyFileWithBlankLine(DiskFile& output, DiskFile& input);

  // ---- Line copies and quoted-printable ----

  // The lines of a text file as they are (CR LF line ends), then an empty line when the last
  // line was not blank.
  [[nodiscard]] int CopyTextFile(DiskFile& output, const SharedString& path);
  // One line in quoted-printable (RFC 2045 section 6.7; a line beginning with "." gets it
  // encoded, so no line reads as the SMTP end of data), broken after 76 characters with "=".
  [[nodiscard]] int WriteQuotedPrintableLine(DiskFile& output, const SharedString& line);
  // Every line of a text file in quoted-printable, then an empty line when the last line was not
  // blank.
  [[nodiscard]] int WriteQuotedPrintableFile(DiskFile& output, const SharedString& path);
  // A text or HTML body in the charset with a writer code: base64 through a temporary file,
  // quoted-printable, or the lines unchanged. With blankLine an empty line follows a last line
  // that is not blank (base64 always ends with one).
  [[nodiscard]] int WriteBodyLines(DiskFile& output, const WideStringArray& lines, int32_t code,
                                   int32_t charset, bool blankLine);

  // ---- Message assembly ----

  // The header block: the trace lines, carried fields (or a Received line), the address fields,
  // Subject, Date, X-Assembled-By / X-Mailer, Message-ID, receipt requests, priority and the extra
  // lines.
  [[nodiscard]] int WriteHeaderBlock(DiskFile& output, const MailMessage& message,
                                     const SharedString& mailerText,
                                     const SharedString& machineName, int32_t headerCharset,
                                     uint64_t options);
  // The multipart body: the top-level Content-Type (report, mixed, related or alternative), the
  // nested levels, the text and HTML parts, the inline parts and the other parts.
  [[nodiscard]] int WriteMultipartBody(DiskFile& output, StringArray& boundaries,
                                       const MailMessage& message, bool withPreamble,
                                       const BodySummary& summary, uint64_t options);
  // One attachment (base64; a calendar part in quoted-printable) with its header lines.
  [[nodiscard]] int WriteAttachmentPart(DiskFile& output, const MimePartInfo& part,
                                        const StringArray& boundaries,
                                        const SharedString& nameBytes,
                                        const SharedString& encodedName);
  // Every inline part (kind 5) in list order.
  [[nodiscard]] int WriteRelatedParts(DiskFile& output, const MailMessage& message,
                                      const StringArray& boundaries, int32_t charset);
  // Every part that is neither inline nor a stored copy, by kind.
  [[nodiscard]] int WriteOtherParts(DiskFile& output, const MailMessage& message,
                                    const StringArray& boundaries, int32_t charset, bool inReport,
                                    uint64_t options);

  // ---- S/MIME (RFC 8551) ----

  // Protects the whole open input file into the output. The input is read from its start
  // through a BIO that leaves it open. encrypt: enveloped-data for the recipients (des-ede3-cbc,
  // the content as binary), written as base64. sign: signed-data by the signer with the key
  // (SHA-256, RFC 5751 section 3.4.3.2), carrying the extra certificates; with detached the
  // input is first copied unchanged with an empty line, then the boundary line and the
  // "smime.p7s" header lines precede the signature in base64 and the closing boundary of the
  // innermost level follows (RFC 1847 section 2.1, RFC 8551 section 3.5.3); else the
  // signed-data holds the content (opaque). The caller wrote the header lines that go before.
  // Returns 0, 26 or 27 (WritePkcs7ToTempFile), 28 when a write fails, 55 when no structure
  // results.
  [[nodiscard]] int WriteSmimePart(DiskFile& output, DiskFile& input, StringArray& boundaries,
                                   stack_st_X509* recipients, X509* signer, EVP_PKEY* key,
                                   stack_st_X509* extraCerts, bool sign, bool encrypt,
                                   bool detached);

private:
  // The base64 lines of the rest of an open input file and the final empty line.
  int EncodeBase64Stream(DiskFile& output, DiskFile& input);
  // Compresses the file at path into a new temporary file, left open at its start.
  int CompressToTempFile(const SharedString& path, DiskFile& tempOut);
};

// Writes the structure in DER into a new temporary file whose path goes to pathOut (the caller
// deletes it). Returns 0, kStatusWriterCreateFile (26) when no temporary name can be made,
// kStatusWriterOpenFile (27) when the file cannot be opened, kStatusWriterWriteFile (28) when
// the DER cannot be written (the file is then deleted and pathOut emptied). Thread-safe.
[[nodiscard]] int WritePkcs7ToTempFile(pkcs7_st* structure, SharedString& pathOut);

// Writes the message into a new file "MSG?????.TXT" of the spool folder folderName (or of the
// temporary folder with kSpoolOptionTempFolder in *options; options may be null). On 0 pathOut
// holds the file, written completely and synced to the disk. On a failure before the DKIM step
// the file is deleted, pathOut emptied and the status returned. A message whose signer file
// (signerPemPath) yields a certificate and a key is signed, one whose recipient file
// (recipientCertPath) yields a certificate is encrypted, both when both do; a signer file that
// cannot be read leaves the message unsigned, but a recipient file that is named and cannot be
// read gives kStatusCreateSmime (55): a message meant to be encrypted is never written in clear.
// When the message names a DKIM key (dkimKeyPath), the file is replaced by one that begins with
// the DKIM-Signature field (mailformat/dkim_sign.h); when that fails the result is one of 210 to
// 216 (kStatusDkimError ... kStatusDkimWriteFile) and pathOut holds the complete unsigned file.
// Needs a current application context (boundaries and temporary files). Thread-safe for
// different messages.
// With a preferredPath the file is an output whose control file is written next in the same
// folder (as CopyFileToSpoolBeforeControlFile): it takes that name when it is free, only its
// content is synced (the control file's folder sync makes the name durable), and the unsigned
// file that the DKIM step replaces is not synced at all.
[[nodiscard]] int WriteMessageFile(MimeWriter& writer, const MailMessage& message,
                                   const SharedString& mailerText, const SharedString& machineName,
                                   SharedString& pathOut, const char* folderName,
                                   const uint64_t* options, const SharedString& preferredPath = {});

} // namespace brask
