// MimeParser: the parser object that reads a stored message file into a MailMessage and owns
// the part files it writes. This header holds its reading state (the message file, the stack of
// open multipart boundaries with their types, the list of part files made), the line-level
// reading inside a multipart structure (RFC 2046 section 5.1.1), the transfer decoders that
// write one part's decoded bytes to a file (RFC 2045 sections 6.7 and 6.8, uuencode and the two
// deflate encodings of this system), the reading of the top-level header block into the record
// and the part walk with ParseMessageFile, the entry point of every caller. BinHex parts are
// decoded and the first TNEF attachment unpacked in mime_packed_parts.cpp, zip and RAR
// attachments listed in mime_archive_parts.cpp.
//
// A parser and its state belong to one thread at a time.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/header_field.h"
#include "mailformat/mime_part_info.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brask {

class MailMessage;
class NameValueList;
class WideStringArray;

// Header lines and fields read between two tests of the run flag.
inline constexpr uint32_t kStopCheckInterval = 256;

// Bits of the parse option word that ParseMessageFile reads (every other bit is ignored).
enum : uint64_t {
  kParseQpAddCr = 0x2000,                // quoted-printable line-end repair (not for PDF parts)
  kParseWholeMessage = 0x800000,         // add a copy of the message file ("message.eml")
  kParseReceivedHosts = 0x800000000,     // collect the hosts of the Received fields
  kParseListArchives = 0x4000000000,     // list zip and RAR attachments
  kParseExtractArchives = 0x20000000000, // with kParseListArchives: extract every entry
  kParseSubjectDateFromOnly = 0x400000000000, // interpret only Date, Subject and From
  // This system's own bit, for a caller that drops the S/MIME parts of the top-level message
  // (MailMessage::DropSmimeParts) right after the parse: a base64 part of kind kPartSmime whose
  // decoded bytes are not plain ASCII, and the "smime.eml" entity part, are stored without a
  // part file (an empty path; they still count as part files towards the limit). Embedded
  // messages are parsed without it.
  kParseNoSmimePartFiles = 0x1000000000000000,
};

// The charset code of a record whose charset is not known yet.
constexpr int32_t kCharsetNotKnown = 10033;
// Deepest part level and deepest embedded-message level that are parsed.
constexpr int32_t kMaxPartLevel = 25;
constexpr int32_t kMaxEmbeddedLevel = 25;
// The largest header block of a message or part (embedded messages included) that is taken: its
// bytes (line ends included) and its fields. The parser keeps no more of a larger block (see
// ReadHeaderBlock), and the receivers refuse a message that holds one (MessageStructureCheck).
constexpr uint64_t kMaxHeaderBlockBytes = 1024 * 1024;
constexpr uint32_t kMaxHeaderBlockFields = 10000;
// Part files one parse may make, embedded messages included: a message of many tiny parts
// cannot fill the temporary folder.
constexpr uint32_t kMaxPartFiles = 10000;
// A decoded text or HTML body of this many bytes or more is kept as a file only.
constexpr uint64_t kMaxLoadedBodyBytes = 0x400000;
// A parser that deletes its part files keeps the HTML body and a base64 part of binary bytes
// below this size in memory, and writes its part file only when a reader asks for the path
// (MimePartInfo::Path): most parts of a message are never opened by any check, and writing,
// probing and deleting a file costs far more than decoding a part of this size. Larger parts go
// to their file as they are decoded, so the memory of one part stays small.
constexpr uint64_t kMaxPartBytesInMemory = 256 * 1024;
// The bytes of all the parts one parse keeps in memory; the parts after that get their files
// at once.
constexpr uint64_t kMaxPartBytesInMemoryPerParse = kMaxLoadedBodyBytes;

// Codes of the multipart type stack.
enum : int32_t {
  kMultipartOther = 0,
  kMultipartAlternative = 1,
  kMultipartDigest = 2,
  kMultipartRelated = 3,
};

// The default cap of one inflated part (Deflate-8bit, Deflate-Base64).
constexpr uint64_t kDefaultPartInflateLimit = 256ULL * 1024 * 1024;
// The default number of bytes that the archive listings of one message (nested archives and
// embedded messages included) may unpack: one small message must not fill the temporary folder.
constexpr uint64_t kDefaultArchiveExtractionBudget = 0x40000000; // 1 GiB
// Archive positions of one message that are listed: this bounds nested archives.
constexpr uint32_t kMaxArchivePositions = 1000;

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

  // The paths of the part files the parser made (an empty entry for a part without a file or
  // held in memory: it counts towards the part-file limit all the same).
  StringArray& PartFiles() { return partFiles_; }

  // The cap of inflated bytes in bytes: of one part for the decoders, of all Deflate parts of
  // one message (embedded ones included) for ParseMessageFile.
  void SetInflateLimit(uint64_t limit) { inflateLimit_ = limit; }

  uint64_t InflateLimit() const { return inflateLimit_; }

  // The bytes that the archive listings of one message, embedded messages included, may unpack
  // (kDefaultArchiveExtractionBudget unless set). Once it is spent, entries are still listed,
  // without files.
  void SetArchiveBudget(uint64_t budget) { archiveLimit_ = budget; }

  uint64_t ArchiveBudget() const { return archiveLimit_; }

  // The outcome of the last decoder or binary copy for its output file: kOk, kStatusWriteFile
  // when a write was short (the part file is incomplete) or kStatusInflateLimit when an inflated
  // part reached InflateLimit (the part file holds the bytes up to it). Malformed input is no
  // failure: the file holds what was decoded up to that point.
  int PartStatus() const { return partStatus_; }

  // The innermost multipart type code; kMultipartOther when no multipart is open.
  int32_t CurrentMultipartType() const;
  // Deletes every file in PartFiles and every part file written from a part held in memory
  // (results ignored), drops the bytes held in memory and empties the list.
  void DeletePartFiles();

  // The cap of part files one parse may make (kMaxPartFiles unless set).
  void SetPartFileLimit(uint32_t limit) { partFileLimit_ = limit; }

  // The deepest part level the last parse reached (the message body is level 1).
  uint32_t DeepestLevel() const { return deepestLevel_; }

  // True when the last parse, its embedded messages included, met a header block larger than
  // kMaxHeaderBlockBytes or with more than kMaxHeaderBlockFields fields (see ReadHeaderBlock).
  bool HeaderCut() const { return headerCut_; }

  // ---- The top-level header block (mime_header_fields.cpp) ----

  // Interprets message.headerFields in file order into the record: Date, Subject, the address
  // fields, Message-ID, X-Mailer, the priority fields, the receipt requests, Received (counted,
  // hosts collected with kParseReceivedHosts) and the fields that only set a flag. With
  // kParseSubjectDateFromOnly only Date, Subject and From are looked at. Reports nothing.
  void ParseHeaderFields(MailMessage& message, uint64_t options) const;
  // Sets the classification bits of message.flags from the Content-Type of fields (report,
  // partial, external body, S/MIME and PGP signed or encrypted).
  void ClassifyContentType(const HeaderFieldArray& fields, MailMessage& message) const;

  // ---- The part walk (mime_walk.cpp); statuses 0, kStatusWalkCreateFile,
  // kStatusWalkBinHexWrite ----

  // Handles one part (fields: its header block) and everything below it; *level is the part
  // level of the caller and is the same again on return.
  [[nodiscard]] int WalkPart(const HeaderFieldArray& fields, MailMessage& message, int32_t* level,
                             uint64_t options);
  // Walks the parts of one multipart part (typePairs: its parsed Content-Type).
  [[nodiscard]] int WalkMultipart(const NameValueList& typePairs, MailMessage& message,
                                  int32_t* level, uint64_t options);
  // Decodes one leaf part into a part file and loads it as the text or HTML body or stores it
  // as a part of the record.
  [[nodiscard]] int StoreLeafPart(const HeaderFieldArray& fields, const NameValueList& typePairs,
                                  const NameValueList& dispositionPairs,
                                  const NameValueList& encodingPairs, MailMessage& message,
                                  uint64_t options);
  // Stores the body of a message/* part (base64 decoded, anything else as it stands) under
  // name and kind.
  [[nodiscard]] int StoreMessagePart(MailMessage& message, const char* name, int32_t kind,
                                     const NameValueList& encodingPairs, uint64_t options);
  // Stores an application/mac-binhex40 part without a transfer encoding: its lines are copied
  // (CR LF each) into a part file, which the BinHex decoder then decodes. Success: the data fork
  // becomes a part named by the part's file name, else the BinHex file name, else "unknown.txt",
  // and the copy is deleted; failure: the copy is kept as "unknown.hqx". Returns 0,
  // kStatusWalkCreateFile (or kStatusSizeLimit) when the copy cannot be made, or
  // kStatusWalkBinHexWrite when it cannot be written (the copy is deleted, nothing is stored).
  [[nodiscard]] int StoreBinHexPart(const NameValueList& typePairs,
                                    const NameValueList& dispositionPairs, MailMessage& message,
                                    uint64_t options);
  // Reads the body of the current part into message.textLines as iso-8859-1 (a body of
  // kMaxLoadedBodyBytes or more becomes a part "NoteText.txt"); uuencoded blocks become parts.
  [[nodiscard]] int ReadPlainBody(MailMessage& message, uint64_t options);
  // Copies the current part's lines to output, CR LF between lines and none after the last.
  // With extract, each uuencoded block (begin line to end line) becomes a part of its own and
  // is left out of the copy. Returns 0, kStatusWalkCreateFile when a block's part file could not
  // be made, kStatusWriteFile when a write to output failed.
  [[nodiscard]] int CopyBodyLines(DiskFile& output, MailMessage& message, bool extract,
                                  uint64_t options);
  // When the first non-empty line of the stored part file (open for reading) is a uuencode
  // begin line, the file that follows is decoded into a part of kind kPartUuencoded.
  [[nodiscard]] int ExtractLeadingUuencode(DiskFile& stored, MailMessage& message);
  // The display name of a stored part: RFC 2047 words decoded, the last 250 characters,
  // folders and drive dropped (at a slash or a backslash), control characters, the backslash
  // and " & * , / : ; < = > ? [ ] ^ | removed, spaces trimmed, "invalid.att" for a blank name,
  // a "." appended to a name without one, leading dots removed.
  static WideString PartFileName(const SharedString& name);
  // With kParseWholeMessage: a part "message.eml" holding a copy of the message file. Returns 0
  // or kStatusWalkCreateFile.
  [[nodiscard]] int AddWholeMessagePart(MailMessage& message, uint64_t options);
  // The "smime.eml" part of a detached signature: the raw lines of the first Content-Type field,
  // an empty line, then the message body, every line ended by CR LF. Returns 0,
  // kStatusWalkCreateFile, or kStatusParse when the message has no Content-Type lines. With
  // kParseNoSmimePartFiles the part has no file (kStatusSizeLimit when no part may be added).
  [[nodiscard]] int AddSmimeEntityPart(MailMessage& message);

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
  // collected when the block ends is kept. A block larger than kMaxHeaderBlockBytes (line ends
  // included) or with more than kMaxHeaderBlockFields fields is read to the same end, but only
  // the fields before the bound are kept (the field that passes the byte bound with the lines
  // read of it) and HeaderCut becomes true.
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
  // Writes n bytes of a part; a short write sets PartStatus. While a text or HTML body is
  // collected in memory (see StoreLeafPart) the bytes go there, and the body moves into a part file
  // created in output once it would reach kMaxLoadedBodyBytes; a file that cannot be created sets
  // PartStatus to CreatePartFile's status and the rest of the part is dropped.
  void WritePartBytes(DiskFile& output, const void* bytes, int32_t n);
  // Moves the text body collected in memory into a new part file in output. False when the file
  // could not be created (PartStatus says why).
  bool MoveBodyToFile(DiskFile& output);
  // Starts collecting a text or HTML body (or a part, see kMaxPartBytesInMemory) in memory, up
  // to limit bytes; kStatusSizeLimit when the parse may make no more part files (a body that
  // grows large needs one).
  int BeginMemoryBody(uint64_t limit = kMaxLoadedBodyBytes);
  // Stops collecting; true when the body is still in memory (below kMaxLoadedBodyBytes).
  bool EndMemoryBody();
  // Inflates the output of a line decoder; see transfer_decoders.cpp.
  template <typename LineDecoder>
  void InflatePart(DiskFile& output, LineDecoder& decoder);

  // The parsed Content-Type of fields; without one the default of the innermost multipart.
  void GetContentType(const HeaderFieldArray& fields, NameValueList& pairsOut) const;
  // Creates a part file (write buffer on). Returns kOk, kStatusWalkCreateFile, or
  // kStatusSizeLimit once the parse holds kMaxPartFiles part files.
  [[nodiscard]] int CreatePartFile(DiskFile& file);
  // Appends a part of the record named by the file (listed in PartFiles).
  MimePartInfo& StorePart(MailMessage& message, const WideString& displayName,
                          const SharedString& path, int32_t kind);
  // With kParseNoSmimePartFiles: appends an S/MIME part of the record that has no file (an empty
  // path, listed in PartFiles so that it counts towards the part-file limit). Returns the part,
  // or nullptr when the parse may make no more part files.
  MimePartInfo* StoreUnwrittenSmimePart(MailMessage& message, const WideString& displayName,
                                        int32_t kind);
  // Whether the body collected in memory may stay there as a part (see kMaxPartBytesInMemory);
  // fileTypeOut receives its file-type code then.
  bool KeepsBodyInMemory(int32_t& fileTypeOut) const;
  // Appends a part of the record holding the body collected in memory, whose part file is
  // written on first use (listed in PartFiles as an empty entry).
  MimePartInfo& StorePartInMemory(MailMessage& message, const WideString& displayName, int32_t kind,
                                  int32_t fileType);
  // Closes a part file that was written: true when every byte reached it; otherwise the file
  // is deleted.
  static bool FinishPartFile(DiskFile& file);
  // The embedded messages of kind kPartEmbeddedMessage, parsed one level deeper.
  [[nodiscard]] int ParseEmbeddedMessages(MailMessage& message, int32_t* counter, uint64_t options);
  // Unpacks the first part of kind kPartTnef into parts of kind kPartFromTnef and takes over the
  // meeting texts of a meeting request or cancellation (mime_tnef_step.cpp). A failed decoding
  // adds nothing; one that failed on a file operation sets unpackStatus_.
  void UnpackFirstTnefPart(MailMessage& message);
  // With kParseListArchives: the parts probed as zip or RAR archives (positions 1 to
  // kMaxArchivePositions) are listed, and each entry becomes a part of kind kPartInZip or
  // kPartInRar right after its archive, so that a nested archive is listed in its turn
  // (mime_archive_parts.cpp). An archive that cannot be listed adds the entries found before;
  // an entry that could not be unpacked for want of a file or of room sets unpackStatus_.
  void ListArchiveParts(MailMessage& message, uint64_t options);
  // Stores an HTML body collected in memory (below kMaxLoadedBodyBytes): the part file is
  // written from memory in one piece and stored under the display name of name, and the lines
  // are cut from memory. Returns kOk, CreatePartFile's status, or kStatusWalkCreateFile when the
  // file could not be written (it is deleted then).
  [[nodiscard]] int StoreHtmlBody(const SharedString& name, MailMessage& message, int32_t charset);
  // Loads a decoded body file into lines in the charset.
  static bool LoadBodyLines(const SharedString& path, WideStringArray& lines, int32_t charset);
  // Cuts n decoded body bytes into lines as DiskFile::ReadLine cuts a file of those bytes and
  // appends them in the charset.
  static void AppendBodyLines(const char* bytes, int32_t n, WideStringArray& lines,
                              int32_t charset);

  friend int ParseMessageFile(MimeParser& parser, const SharedString& path, MailMessage& message,
                              int32_t* embeddedCounter, bool headersOnly, const uint64_t* options);

  DiskFile messageFile_;
  StringArray delimiters_;
  IntArray multipartTypes_;
  StringArray partFiles_;
  uint64_t inflateLimit_ = kDefaultPartInflateLimit;
  int partStatus_ = 0;
  // The failure of an unpacking step after the walk (archive entries, TNEF files) that lacked
  // storage or another resource: the parse returns it, as the part is not known whole.
  int unpackStatus_ = 0;
  uint32_t deepestLevel_ = 0;
  bool headerCut_ = false;
  uint32_t partFileLimit_ = kMaxPartFiles; // what an embedded parse may still add
  uint64_t inflateBudget_ = 0;             // inflated bytes the current parse may still write
  uint64_t archiveLimit_ = kDefaultArchiveExtractionBudget;
  uint64_t archiveBudget_ = 0; // archive bytes the current parse may still unpack
  bool deletePartFiles_ = false;
  bool noSmimePartFiles_ = false; // kParseNoSmimePartFiles for the current parse
  // The parts held in memory (StorePartInMemory), whose files DeletePartFiles deletes once
  // written, and the bytes the current parse may still keep in memory.
  std::vector<std::shared_ptr<PartBytesInMemory>> partsInMemory_;
  uint64_t inMemoryBudget_ = 0;
  // A text body below kMaxLoadedBodyBytes is decoded into memory and cut into lines from there:
  // such a body is never kept as a part, so writing, reading back and deleting a file is
  // avoided. bodyBuffer_ keeps its capacity from one body to the next.
  std::string* memoryBody_ = nullptr;
  uint64_t memoryLimit_ = kMaxLoadedBodyBytes; // of the body being collected
  std::string bodyBuffer_;
};

// Parses the message file at path into message through parser. embeddedCounter (owned by the
// top-level caller, 0 at the start) counts the message levels of nested parses; options points
// to the parse option word, which is never changed. With headersOnly only the top-level header
// block is read and interpreted. Returns 0; kStatusOpenMessage when the file cannot be opened
// (the record is reset and holds nothing else); a status of the part walk when it stopped: the
// record then holds what was found before, and a caller defers the message rather than rewriting
// it (kStatusWalkCreateFile: a part file could not be made or written completely,
// kStatusWalkBinHexWrite: a BinHex copy could not be written, kStatusSizeLimit: the message needs
// more than kMaxPartFiles part files, kStatusInflateLimit: its Deflate parts inflate to more than
// InflateLimit); or kStatusWalkCreateFile when the copy of kParseWholeMessage could not be made,
// or when an archive entry or a TNEF file could not be unpacked for want of a file or of room
// (an archive or a TNEF stream that is damaged only lists what was found before);
// or kStatusStopping when the process was asked to stop (IsRunning false) while a long header or
// many parts were read: the header and the part walk test the run flag every
// kStopCheckInterval lines or fields and before each part, so that a stop ends even a hostile
// message's parse within moments. A header block (of the message or of a part) past
// kMaxHeaderBlockBytes or kMaxHeaderBlockFields leaves only its fields up to the bound in the
// record, which is then marked kMessageIncomplete (HeaderCut tells it, embedded messages
// included). The part files stay until the parser is destroyed (with deletePartFiles) or
// DeletePartFiles. One thread.
[[nodiscard]] int ParseMessageFile(MimeParser& parser, const SharedString& path,
                                   MailMessage& message, int32_t* embeddedCounter, bool headersOnly,
                                   const uint64_t* options);

// True for the statuses of ParseMessageFile that say nothing of the message but that storage or
// another resource ran out (a part file that could not be created or written, a copy or an
// unpacked file that could not be made): the record then lacks parts that the message has, so no
// check may take it for the message; the message is parsed again once there is room. False for
// every other status, among them the limits a hostile message reaches (kStatusSizeLimit,
// kStatusInflateLimit), which no retry changes.
bool IsParseResourceFailure(int status);

// How a line delimits the parts of the multipart with the boundary (RFC 2046 section 5.1.1): 0 not
// at all (always without a boundary), 1 a part delimiter ("--" and the boundary, case
// significant, then the end of the line or white space), 2 the close delimiter ("--" after the
// boundary, then the end or white space).
int MatchMimeDelimiter(const TextSlice& line, const SharedString* boundary);

// Appends the line to lines: zero bytes removed, converted from the charset.
void AppendDecodedLine(WideStringArray& lines, const SharedString& line, int32_t charset);

// A copy of the text without its UTF-16 units below 32.
WideString StripControlChars(const WideString& text);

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
