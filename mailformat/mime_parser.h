// MimeParser: the parser object that reads a stored message file into a MailMessage and owns
// the part files it writes. This header holds its reading state (the message file, the stack of
// open multipart boundaries with their types, the list of part files made), the line-level
// reading inside a multipart structure (RFC 2046 section 5.1.1) and the transfer decoders that
// write one part's decoded bytes to a file (RFC 2045 sections 6.7 and 6.8, uuencode and the two
// deflate encodings of this system).
//
// A parser and its state belong to one thread at a time.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/header_field.h"

#include <cstdint>

namespace brask {

// Codes of the multipart type stack.
enum : int32_t {
  kMultipartOther = 0,
  kMultipartAlternative = 1,
  kMultipartDigest = 2,
  kMultipartRelated = 3,
};

// The default cap of one inflated part (Deflate-8bit, Deflate-Base64).
constexpr uint64_t kDefaultPartInflateLimit = 256ULL * 1024 * 1024;

class MimeParser {
public:
  // A parser that leaves its part files in place.
  MimeParser() = default;

  // With deletePartFiles set, the destructor deletes every part file the parser made.
  explicit MimeParser(bool deletePartFiles) : deletePartFiles_(deletePartFiles) {}

  MimeParser(const MimeParser&) = delete;
  MimeParser& operator=(const MimeParser&) = delete;
  ~MimeParser();

  // ---- Reading state ----

  // The message file being read (opened for reading by the caller).
  DiskFile& MessageFile() { return messageFile_; }

  // Open multipart boundaries, innermost last, and their type codes in parallel.
  const StringArray& Delimiters() const { return delimiters_; }

  const IntArray& MultipartTypes() const { return multipartTypes_; }

  // Opens a multipart level: its boundary and type code go on the two stacks.
  void PushMultipart(const SharedString& boundary, int32_t type);
  // Empties both stacks.
  void ClearMultiparts();

  // The paths of the part files the parser made.
  StringArray& PartFiles() { return partFiles_; }

  // The cap of one inflated part in bytes.
  void SetInflateLimit(uint64_t limit) { inflateLimit_ = limit; }

  uint64_t InflateLimit() const { return inflateLimit_; }

  // The outcome of the last decoder or binary copy for its output file: kOk, kStatusWriteFile
  // when a write was short (the part file is incomplete) or kStatusInflateLimit when an inflated
  // part reached InflateLimit (the part file holds the bytes up to it). Malformed input is no
  // failure: the file holds what was decoded up to that point.
  int PartStatus() const { return partStatus_; }

  // The innermost multipart type code; kMultipartOther when no multipart is open.
  int32_t CurrentMultipartType() const;
  // Deletes every file in PartFiles (results ignored) and empties the list.
  void DeletePartFiles();

  // ---- Lines inside a multipart structure ----

  // True when line delimits a part of the innermost open multipart: "--" and the boundary
  // (case significant), then the end of the line or white space. A close delimiter ("--" after
  // the boundary, then the end or white space) also removes the innermost level from both
  // stacks. Outer boundaries are not tested.
  bool IsDelimiterLine(const SharedString& line);
  // Reads the next line of the message file. Returns true with the line; false at a delimiter
  // line (delimiterOut true) or at the end of the file (delimiterOut false; both stacks are
  // emptied).
  bool ReadPartLine(SharedString& lineOut, bool& delimiterOut);
  // Reads lines up to and including the next delimiter line; at the end of the file both stacks
  // are emptied.
  void SkipToDelimiter();
  // Copies the raw bytes of a binary part to output up to the next delimiter line, which is
  // consumed; the CR LF in front of the delimiter belongs to it and is not copied. A "--"
  // anywhere in the data is tested as the start of a delimiter. Returns true when the part ended
  // at a delimiter, false at the end of the file (both stacks emptied) or on a read error.
  // PartStatus tells whether every byte was written.
  bool CopyBinaryPart(DiskFile& output);
  // Empties fieldsOut and reads one header block into it (RFC 5322 section 2.2: continuation
  // lines begin with white space). Returns true when an empty line or a delimiter line ended the
  // block; a delimiter line is left unread for the caller. False at the end of the file (both
  // stacks emptied) or at a stray line beginning with "--", which is left unread. The field being
  // collected when the block ends is kept.
  bool ReadHeaderBlock(HeaderFieldArray& fieldsOut);

  // ---- Transfer decoders: each reads the current part's lines and writes its bytes ----

  // uuencode: begin lines, empty lines and lines beginning with a space or back-quote are
  // skipped; an end line ends the decoding. delimiterOut tells whether the part's delimiter line
  // was reached (false: the caller skips to it).
  void DecodeUuencodedPart(DiskFile& output, bool& delimiterOut);
  // base64 with any line length; the padding or the end of the part ends the data (a last group
  // without padding is decoded too), and text after the padding is skipped up to the delimiter.
  // plainAsciiInOut, when set on entry, is cleared on a zero byte or a byte of 0x80 or more.
  void DecodeBase64Part(DiskFile& output, bool& plainAsciiInOut);
  // quoted-printable (RFC 2045 section 6.7): "=XX" a byte, "=" at the end of a line a soft line
  // break, every other line break CR LF; none after the last line. With addCr, a decoded LF
  // that does not follow a decoded CR of the same line gets a CR in front.
  void DecodeQuotedPrintablePart(DiskFile& output, bool addCr);
  // Deflate-8bit: every character c is the byte (c - 42) mod 256, except that "=" escapes the
  // next character (also at the start of the next line) as (c - 106) mod 256; the bytes are
  // inflated up to InflateLimit.
  void DecodeDeflate8bitPart(DiskFile& output);
  // Deflate-Base64: base64 lines, inflated up to InflateLimit.
  void DecodeDeflateBase64Part(DiskFile& output);

private:
  // 0 no delimiter, 1 part delimiter, 2 close delimiter of the innermost multipart.
  int MatchDelimiter(const TextSlice& line) const;
  // Removes the innermost multipart level.
  void PopMultipart();
  // Writes n bytes of a part; a short write sets PartStatus.
  void WritePartBytes(DiskFile& output, const void* bytes, int32_t n);
  // Inflates the output of a line decoder; see transfer_decoders.cpp.
  template <typename LineDecoder>
  void InflatePart(DiskFile& output, LineDecoder& decoder);

  DiskFile messageFile_;
  StringArray delimiters_;
  IntArray multipartTypes_;
  StringArray partFiles_;
  uint64_t inflateLimit_ = kDefaultPartInflateLimit;
  int partStatus_ = 0;
  bool deletePartFiles_ = false;
};

// A uuencode begin line: more than 8 characters, "begin ", at least one digit, a space and at
// least one more character; nameOut receives the rest after that space, trimmed.
bool ParseUuBeginLine(const SharedString& line, SharedString& nameOut);
// "end" alone, or "end" followed by white space and anything.
bool IsUuEndLine(const SharedString& line);
// Writes the bytes of one uuencoded line to output: the first character gives the count, then
// every four characters give up to three bytes while the count lasts; a short last group gives
// nothing. Returns false when the write was short.
[[nodiscard]] bool DecodeUuLine(const SharedString& line, DiskFile& output);

} // namespace brask
