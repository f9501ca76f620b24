// The part walk and ParseMessageFile: the MIME structure of a stored message (RFC 2045, RFC 2046)
// read part by part, text and HTML bodies loaded into the record, every other part decoded into
// a part file of its own, then the embedded messages, the S/MIME entity of a detached signature
// and the copy of the whole message. See mime_parser.h.
#include "config/app_context.h"
#include "foundation/charset.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "mailformat/encoded_words.h"
#include "mailformat/file_type_probe.h"
#include "mailformat/header_syntax.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"
#include "mailformat/name_value_list.h"

#include <algorithm>
#include <cstring>

namespace brask {
namespace {

// Longest display name of a part, in characters (its end is kept).
constexpr int32_t kMaxPartNameChars = 250;

// Position 0 stands for a name that is not in the list.
bool Has(const NameValueList& pairs, const char* name) {
  return pairs.IndexOf(TextSlice::FromCString(name)) != 0;
}

WideString Wide(const char* text) {
  return AnsiCStringToWide(text);
}

// True for the characters a display name never keeps (besides controls).
bool IsDroppedNameChar(char16_t ch) {
  // The dot is not listed, so extensions survive. The scan below ends at the zero that closes the
  // literal.
  static constexpr char16_t kDropped[] = u"\"&*,/:;<=>?[\\]^|";
  if (ch < 32) {
    return true;
  }
  for (const char16_t* p = kDropped; *p != 0; ++p) {
    if (*p == ch) {
      return true;
    }
  }
  return false;
}

} // namespace

namespace {

// The line converted from the charset, zero bytes removed.
WideString DecodedLine(const TextSlice& line, int32_t charset) {
  // A line without zero bytes is decoded straight from the caller's memory; the copy below is made
  // just for lines that need bytes taken out.
  if (FindByte(line.pointer, line.length, '\0') < 0) {
    return line.DecodeCharset(charset);
  }
  SharedString clean = SharedString::FromSlice(line);
  clean.RemoveChar('\0');
  return TextSlice(clean).DecodeCharset(charset);
}

// False when the first non-empty line of the file (as ReadLine cuts it) surely does not start
// with "begin ", decided from the file's first block, so that a part of one long line is not
// read whole just to look at its start. The file stands at its start again afterwards.
bool MayOpenWithUuBegin(DiskFile& stored) {
  constexpr int32_t kBlock = 4096;
  char block[kBlock];
  const int32_t got = stored.ReadRaw(block, kBlock);
  bool may = true;
  int32_t i = 0;
  // Steps over empty lines: a bare LF counts one byte, CR LF two. A CR without an LF behind it is
  // content and ends the skipping.
  while (i < got &&
         (block[i] == '\n' || (block[i] == '\r' && i + 1 < got && block[i + 1] == '\n'))) {
    i += block[i] == '\n' ? 1 : 2;
  }
  const bool wholeFile = got < kBlock;
  // Six bytes settle the question. With fewer left in a full block, for example after 4093 line
  // feeds, the line goes on beyond the block, so the answer stays true and the caller reads the
  // line properly.
  if (got - i >= 6) {
    may = std::memcmp(block + i, "begin ", 6) == 0;
  } else if (wholeFile) {
    may = false; // no line of the file is long enough
  }
  // The seek stands first so that the file is rewound for a negative answer too. A failed seek
  // gives false, since the caller could not read from the start.
  return stored.SeekTo(0) && may;
}

} // namespace

void AppendDecodedLine(WideStringArray& lines, const SharedString& line, int32_t charset) {
  lines.AppendOwned(std::make_unique<WideString>(DecodedLine(TextSlice(line), charset)));
}

// Turns a name from a header into a display name: decode, shorten, cut folders or drive, drop
// unwanted characters, trim, then settle the dots. "C:\docs\a?b.txt" has its last separator at
// index 7, so copying starts at 8 and the '?' is dropped, giving "ab.txt". The result may be
// empty, see the end.
WideString MimeParser::PartFileName(const SharedString& name) {
  int32_t charset = kCharsetNotKnown;
  WideString decoded = DecodeHeaderText(name, charset);
  // The end is kept because the extension stands there: of 300 characters the first 50 go. This
  // comes before the search for folders, so the indexes below refer to the shortened name.
  if (decoded.Length() > kMaxPartNameChars) {
    decoded.Keep(decoded.Length() - kMaxPartNameChars, kMaxPartNameChars);
  }
  // The name as a sender's system wrote it: folders end at '/' or '\', a drive is "X:".
  int32_t start = 0;
  for (int32_t i = 0; i < decoded.Length(); ++i) {
    if (decoded.At(i) == u'/' || decoded.At(i) == u'\\') {
      start = i + 1;
    }
  }
  // A drive without a folder separator, such as "C:a.txt", gives "a.txt". When a separator was
  // found, the drive in front of it is already cut off.
  if (start == 0 && decoded.Length() >= 2 && decoded.At(1) == u':') {
    start = 2;
  }
  WideString result;
  result.Reserve(decoded.Length() - start);
  for (int32_t i = start; i < decoded.Length(); ++i) {
    if (!IsDroppedNameChar(decoded.At(i))) {
      result.AppendChar(decoded.At(i));
    }
  }
  result.TrimBlanks();
  if (result.IsBlank()) {
    return Wide("invalid.att");
  }
  // A name without a dot gets one at its end: "README" becomes "README.".
  if (FindWideChar(result.Data(), result.Length(), u'.') < 0) {
    result.AppendChar(u'.');
  }
  // Leading dots are cut, so "..a.txt" becomes "a.txt".
  int32_t dots = 0;
  while (dots < result.Length() && result.At(dots) == u'.') {
    ++dots;
  }
  if (dots == result.Length()) {
    return WideString(); // nothing but dots
  }
  result.Keep(dots, result.Length() - dots);
  return result;
}

// Makes an empty temporary file for one part. It does not count against partFileLimit_ until a
// Store method adds it to partFiles_; until then the caller has to close it with FinishPartFile
// and either store or delete it.
int MimeParser::CreatePartFile(DiskFile& file) {
  if (partFiles_.Count() >= partFileLimit_) {
    return kStatusSizeLimit;
  }
  AppContext* context = GetAppContext();
  if (context == nullptr || !context->CreateTempFile(file)) {
    return kStatusWalkCreateFile;
  }
  file.EnableWriteBuffer();
  return kOk;
}

// Closes a part file before it is stored. After true the file is there and still the caller's to
// store or delete; after false it has been deleted and its path must not be stored.
bool MimeParser::FinishPartFile(DiskFile& file) {
  if (file.Close()) {
    return true;
  }
  (void)DeleteFileAt(file.Path());
  return false;
}

// Adds the record for a finished part file. The file must be closed before the call, because the
// type probe looks at it by path. The returned reference is to the record now owned by
// message.parts, so callers can fill in further fields.
MimePartInfo& MimeParser::StorePart(MailMessage& message, const WideString& displayName,
                                    const SharedString& path, int32_t kind) {
  auto part = std::make_unique<MimePartInfo>();
  part->displayName = displayName;
  part->SetPath(path);
  part->kind = kind;
  part->fileType = ProbeFileType(path);
  // Taken before the move below, after which the local pointer is empty.
  MimePartInfo& stored = *part;
  message.parts.AppendOwned(std::move(part));
  partFiles_.Append(path);
  return stored;
}

// Adds a record that has neither a file nor bytes, so its HasNoFile is true. Returns null when the
// part limit is reached. The empty entry in partFiles_ makes the record count against that limit
// like a part with a file.
MimePartInfo* MimeParser::StoreUnwrittenSmimePart(MailMessage& message,
                                                  const WideString& displayName, int32_t kind) {
  if (partFiles_.Count() >= partFileLimit_) {
    return nullptr;
  }
  auto part = std::make_unique<MimePartInfo>();
  part->displayName = displayName;
  part->kind = kind;
  part->fileType = kFileTypeNoFile;
  MimePartInfo& stored = *part;
  message.parts.AppendOwned(std::move(part));
  partFiles_.Append(SharedString());
  return &stored;
}

// Decides whether the body in bodyBuffer_ may stay in memory, and hands back its file type when it
// may. A body of exactly kMaxPartBytesInMemory is refused, whereas one that uses up the remaining
// budget to the last byte is accepted.
bool MimeParser::KeepsBodyInMemory(int32_t& fileTypeOut) const {
  if (!deletePartFiles_ || bodyBuffer_.size() >= kMaxPartBytesInMemory ||
      bodyBuffer_.size() > inMemoryBudget_) {
    return false;
  }
  // A probe that reads more than the first bytes (programs, archives, images) needs the file,
  // and such a part is opened by the checks anyway.
  fileTypeOut = ProbeFileTypeOfBytes(bodyBuffer_.data(), bodyBuffer_.size());
  return fileTypeOut != 0;
}

// Call this after KeepsBodyInMemory has said yes for the same buffer: that check ensures that the
// budget covers the size subtracted here. The bytes object is shared by the record and
// partsInMemory_, so the parser can release it whatever happens to the record.
MimePartInfo& MimeParser::StorePartInMemory(MailMessage& message, const WideString& displayName,
                                            int32_t kind, int32_t fileType) {
  // This copies the buffer, which stays intact for the caller.
  auto bytes = std::make_shared<PartBytesInMemory>(bodyBuffer_);
  inMemoryBudget_ -= bodyBuffer_.size();
  auto part = std::make_unique<MimePartInfo>();
  part->displayName = displayName;
  part->SetBytesInMemory(bytes);
  part->kind = kind;
  part->fileType = fileType;
  MimePartInfo& stored = *part;
  message.parts.AppendOwned(std::move(part));
  // No path exists yet; the empty entry keeps the count for partFileLimit_ right.
  partFiles_.Append(SharedString());
  partsInMemory_.push_back(std::move(bytes));
  return stored;
}

// Splits a body in memory into decoded lines. "a\r\n\r\nb" gives "a", an empty line and "b"; "a\n"
// gives the single line "a". With n of 0 or less nothing is appended.
void MimeParser::AppendBodyLines(const char* bytes, int32_t n, WideStringArray& lines,
                                 int32_t charset) {
  // Cut as ReadLine cuts a file: at each LF, a CR right before it dropped, a last line without LF
  // kept when it is not empty. One pass over the bytes: the array grows twofold when full, so
  // many small bodies appended one after another stay linear without counting the lines first.
  LockGuard guard(lines); // one lock for the body, not one per line
  for (int32_t at = 0; at < n;) {
    const int32_t lf = FindByte(bytes + at, n - at, '\n');
    int32_t keep = lf < 0 ? n - at : lf;
    // With lf at 0 the line is empty and the byte before it belongs to the previous line, or lies
    // in front of the buffer, so it must not be looked at.
    if (lf > 0 && bytes[at + lf - 1] == '\r') {
      --keep;
    }
    lines.AppendOwned(
        std::make_unique<WideString>(DecodedLine(TextSlice(bytes + at, keep), charset)));
    at = lf < 0 ? n : at + lf + 1;
  }
}

// Appends the decoded lines of a closed part file. Returns false when the file cannot be opened,
// with lines left as they were.
bool MimeParser::LoadBodyLines(const SharedString& path, WideStringArray& lines, int32_t charset) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  // The file (below kMaxLoadedBodyBytes, far below DiskFile::kMaxLineLength) is read at once.
  const uint64_t size = file.Size();
  SharedString text;
  const int32_t n =
      size < kMaxLoadedBodyBytes ? file.ReadText(text, static_cast<int32_t>(size)) : 0;
  AppendBodyLines(text.Data(), n, lines, charset);
  // A larger file (callers store those as parts instead) is read line by line.
  SharedString line;
  while (file.ReadLine(line)) {
    AppendDecodedLine(lines, line, charset);
  }
  (void)file.Close();
  return true;
}

// Copies the body line by line up to the delimiter or the end of the message. With extract set,
// uuencoded blocks are taken out of the text and stored as attachments of their own. Returns the
// status of the copy, or at once the failure of a block.
int MimeParser::CopyBodyLines(DiskFile& output, MailMessage& message, bool extract,
                              uint64_t options) {
  (void)options;
  partStatus_ = kOk;
  SharedString line;
  SharedString name;
  bool delimiter = false;
  bool first = true;
  while (ReadPartLine(line, delimiter)) {
    // The begin line and the block behind it do not reach output; the text goes on with the line
    // after the block.
    if (extract && ParseUuBeginLine(line, name)) {
      DiskFile block;
      if (const int created = CreatePartFile(block); created != kOk) {
        SkipToDelimiter();
        return created;
      }
      bool blockDelimiter = false;
      const int copyStatus = partStatus_; // the block's decoder keeps its own status
      std::string* const memory = memoryBody_;
      // While memoryBody_ is set, decoded bytes are collected for the surrounding body. It is
      // cleared for the block so that the block's bytes go to its own file, and put back
      // afterwards so that the text continues where it was.
      memoryBody_ = nullptr;
      DecodeUuencodedPart(block, blockDelimiter);
      const bool blockWritten = partStatus_ == kOk;
      partStatus_ = copyStatus;
      memoryBody_ = memory;
      if (!FinishPartFile(block) || !blockWritten) {
        // If the decoder has already read the delimiter, skipping again would run through the
        // following part.
        if (!blockDelimiter) {
          SkipToDelimiter();
        }
        return kStatusWriteFile;
      }
      StorePart(message, PartFileName(name.IsBlank() ? SharedString("unknown.txt") : name),
                block.Path(), kPartAttachment);
      if (blockDelimiter) {
        break; // the part ended inside the block
      }
      continue;
    }
    // The line end is written in front of the next line, not behind the current one: "a" and "b"
    // become "a\r\nb". The line break before a delimiter belongs to the delimiter, so the last
    // line gets none.
    if (!first) {
      WritePartBytes(output, "\r\n", 2);
    }
    first = false;
    WritePartBytes(output, line.Data(), line.Length());
  }
  return partStatus_;
}

// Looks for a uuencoded file at the very start of a stored part and, if there is one, adds it as a
// further part; the stored part itself stays in the list. The file must be open and at its start.
// kOk also means that nothing was found.
int MimeParser::ExtractLeadingUuencode(DiskFile& stored, MailMessage& message) {
  if (!MayOpenWithUuBegin(stored)) {
    return kOk;
  }
  SharedString line;
  // Leaves the first line that is not empty in line, for the check below.
  while (stored.ReadLine(line) && line.IsEmpty()) {
  }
  SharedString name;
  if (!ParseUuBeginLine(line, name)) {
    return kOk;
  }
  DiskFile output;
  if (const int created = CreatePartFile(output); created != kOk) {
    return created;
  }
  bool written = true;
  while (stored.ReadLine(line)) {
    // In uuencoding a space or backquote as the first character means a length of zero, so such a
    // line carries no data.
    if (line.IsEmpty() || line.At(0) == ' ' || line.At(0) == '`') {
      continue;
    }
    if (IsUuEndLine(line)) {
      break;
    }
    // The decoder is called first, so later lines are still decoded after a failed write, and the
    // failure is remembered. A block without an end line runs to the end of the file and is stored
    // too.
    written = DecodeUuLine(line, output) && written;
  }
  if (!FinishPartFile(output) || !written) {
    return kStatusWriteFile;
  }
  StorePart(message, PartFileName(name.IsBlank() ? SharedString("unknown.txt") : name),
            output.Path(), kPartUuencoded);
  return kOk;
}

// Starts collecting decoded bytes in bodyBuffer_ instead of a file. It has to be paired with
// EndMemoryBody before anything is written that is meant for a file. The buffer is shared by the
// whole parser, so the next call wipes the previous body.
int MimeParser::BeginMemoryBody(uint64_t limit) {
  if (partFiles_.Count() >= partFileLimit_) {
    return kStatusSizeLimit; // a body that grows large needs a part file
  }
  bodyBuffer_.clear();
  memoryBody_ = &bodyBuffer_;
  memoryLimit_ = limit;
  return kOk;
}

// Ends the collecting. True means that the whole body is in bodyBuffer_, which stays filled for
// the caller; false means that it outgrew the limit and left memory for a part file.
bool MimeParser::EndMemoryBody() {
  const bool held = memoryBody_ != nullptr;
  memoryBody_ = nullptr;
  return held;
}

// Reads a body as text without looking at its headers, for a multipart without a boundary and for
// X-sun-attachment. The file object stays closed unless the body grows too large for memory.
int MimeParser::ReadPlainBody(MailMessage& message, uint64_t options) {
  DiskFile file;
  if (const int begun = BeginMemoryBody(); begun != kOk) {
    SkipToDelimiter();
    return begun;
  }
  const int status = CopyBodyLines(file, message, true, options);
  const bool held = EndMemoryBody();
  if (status != kOk) {
    // The file is open just when the body had outgrown memory; what was written is incomplete and
    // is removed.
    if (file.IsOpen() && FinishPartFile(file)) {
      (void)DeleteFileAt(file.Path());
    }
    return status == kStatusSizeLimit ? status : kStatusWalkCreateFile;
  }
  // No charset parameter is looked at on this path, so a fixed one is used.
  if (held) {
    AppendBodyLines(bodyBuffer_.data(), static_cast<int32_t>(bodyBuffer_.size()), message.textLines,
                    kCharsetIso8859_1);
    return kOk;
  }
  // The body reached kMaxLoadedBodyBytes and went into a part file.
  if (!FinishPartFile(file)) {
    return kStatusWalkCreateFile;
  }
  StorePart(message, Wide("NoteText.txt"), file.Path(), kPartAttachment);
  return kOk;
}

// Stores a message-like part whole in a file. Base64 is decoded; with other encodings the lines
// are copied as they stand. A base64 or copy failure removes the closed file, so no cut message is
// listed.
int MimeParser::StoreMessagePart(MailMessage& message, const char* name, int32_t kind,
                                 const NameValueList& encodingPairs, uint64_t options) {
  DiskFile file;
  if (const int created = CreatePartFile(file); created != kOk) {
    SkipToDelimiter();
    return created;
  }
  int status = kOk;
  if (TransferEncodingCode(encodingPairs) == kTransferBase64) {
    bool plainAscii = false;
    DecodeBase64Part(file, plainAscii);
    status = partStatus_;
  } else {
    // No extraction here: uuencoded blocks belong to the stored message and must remain in it.
    status = CopyBodyLines(file, message, false, options);
  }
  if (!FinishPartFile(file)) {
    return kStatusWalkCreateFile;
  }
  if (status != kOk) {
    (void)DeleteFileAt(file.Path());
    return status == kStatusSizeLimit ? status : kStatusWalkCreateFile;
  }
  StorePart(message, Wide(name), file.Path(), kind);
  return kOk;
}

// Stores an HTML body that is complete in bodyBuffer_. Its lines go to message.htmlLines and the
// same bytes become a part, held in memory if allowed, otherwise written to a file. Collecting
// must have ended before the call, or the bytes would not reach the file. On the file path the
// lines are appended after the file is complete, so a failure leaves htmlLines unchanged.
int MimeParser::StoreHtmlBody(const SharedString& name, MailMessage& message, int32_t charset) {
  if (int32_t fileType = 0; KeepsBodyInMemory(fileType)) {
    AppendBodyLines(bodyBuffer_.data(), static_cast<int32_t>(bodyBuffer_.size()), message.htmlLines,
                    charset);
    StorePartInMemory(message, PartFileName(name), kPartHtmlBody, fileType);
    return kOk;
  }
  DiskFile file;
  if (const int created = CreatePartFile(file); created != kOk) {
    return created;
  }
  // Cleared so that the check below sees the result of this one write.
  partStatus_ = kOk;
  WritePartBytes(file, bodyBuffer_.data(), static_cast<int32_t>(bodyBuffer_.size()));
  if (!FinishPartFile(file)) {
    return kStatusWalkCreateFile;
  }
  if (partStatus_ != kOk) {
    (void)DeleteFileAt(file.Path());
    return kStatusWalkCreateFile;
  }
  AppendBodyLines(bodyBuffer_.data(), static_cast<int32_t>(bodyBuffer_.size()), message.htmlLines,
                  charset);
  StorePart(message, PartFileName(name), file.Path(), kPartHtmlBody);
  return kOk;
}

// Handles a part that has no parts inside. It picks name and kind from the headers, chooses where
// the decoded bytes go (memory or file), runs the decoder for the transfer encoding, and then
// turns the result into body lines, a part, or both for HTML. The paths differ mainly in whether
// the bytes are still in memory after decoding.
int MimeParser::StoreLeafPart(const HeaderFieldArray& fields, const NameValueList& typePairs,
                              const NameValueList& dispositionPairs,
                              const NameValueList& encodingPairs, MailMessage& message,
                              uint64_t options) {
  SharedString name("unknown.txt");
  const bool attachment = Has(dispositionPairs, "attachment");
  const int32_t multipart = CurrentMultipartType();
  // A part counts as inline just when an HTML body was met earlier in the walk; an image standing
  // before the HTML is an ordinary attachment.
  int32_t kind = (multipart == kMultipartAlternative || multipart == kMultipartRelated) &&
                         (message.flags & kMessageHasHtml) != 0
                     ? kPartHtmlInline
                     : kPartAttachment;
  SharedString fileName;
  // The file name of the disposition wins; the name of the content type is asked for when the
  // first is missing.
  const bool hasFileName = dispositionPairs.GetValue(TextSlice("filename", 8), fileName) ||
                           typePairs.GetValue(TextSlice("name", 4), fileName);
  if (hasFileName) {
    name = fileName;
  }
  bool textBody = false;
  bool htmlBody = false;
  if (Has(typePairs, "text/plain") || Has(typePairs, "text/enriched") || Has(typePairs, "text")) {
    // Unnamed text is a body unless marked as an attachment. Named text is a body just when it is
    // marked inline and no text line has been loaded yet, so a second named inline text becomes a
    // part.
    textBody = !attachment &&
               (!hasFileName || (message.textLines.IsEmpty() && Has(dispositionPairs, "inline")));
    if (textBody) {
      message.flags |= kMessageHasText;
    }
  } else if (Has(typePairs, "text/html")) {
    if (!attachment) {
      htmlBody = true;
      message.flags |= kMessageHasHtml;
      kind = kPartHtmlBody;
    }
    if (!hasFileName) {
      name = "HTMLPage.htm";
    }
  } else if (Has(typePairs, "application/ms-tnef")) {
    message.flags |= kMessageHasTnef;
    // Replaces a name given in the headers too.
    name = "WINMAIL.DAT";
    kind = kPartTnef;
  } else if (Has(typePairs, "application/pkcs7-signature") ||
             Has(typePairs, "application/x-pkcs7-signature") ||
             Has(typePairs, "application/pkcs7-mime") ||
             Has(typePairs, "application/x-pkcs7-mime")) {
    kind = kPartSmime;
  } else if (!hasFileName) {
    // Takes back the inline kind: an unnamed image in a multipart/related stays an ordinary
    // attachment, while a named one keeps kPartHtmlInline.
    kind = kPartAttachment;
    name = "unknown." + ExtensionForContentType(typePairs);
  }

  int32_t partCharset = kCharsetNotKnown;
  SharedString charsetName;
  if ((textBody || htmlBody) && typePairs.GetValue(TextSlice("charset", 7), charsetName)) {
    partCharset = TextSlice(charsetName).CharsetId();
    int32_t& bodyCharset = textBody ? message.textCharset : message.htmlCharset;
    if (bodyCharset == kCharsetNotKnown || bodyCharset == kCharsetUsAscii) {
      bodyCharset = partCharset; // the first named charset wins over us-ascii
    }
  }

  const int32_t code = TransferEncodingCode(encodingPairs);
  // A text or HTML body of a line encoding is collected in memory (see memoryBody_): the text
  // needs no part file, the HTML part file is written in one piece and its lines are cut from
  // memory instead of being read back from the file.
  const bool collect = (textBody || htmlBody) && code != kTransferUuencode &&
                       code != kTransferDeflate8bit && code != kTransferDeflateBase64 &&
                       code != kTransferBinary;
  // With kParseNoSmimePartFiles a base64 S/MIME part is decoded into memory as well: it needs a
  // file only when its bytes are plain ASCII (a leading uuencode block is looked for in the file)
  // or reach kMaxLoadedBodyBytes.
  const bool smimeInMemory = noSmimePartFiles_ && kind == kPartSmime && code == kTransferBase64;
  // Any other small base64 part of binary bytes may stay in memory (KeepsBodyInMemory); it goes
  // to its part file as soon as it reaches kMaxPartBytesInMemory.
  const bool partInMemory =
      !collect && !smimeInMemory && code == kTransferBase64 && deletePartFiles_;
  DiskFile file;
  // In the two memory cases the file object is not opened here. It is opened later if the body
  // outgrows its limit, which is why IsOpen tells further down where the bytes went.
  if (const int begun = collect || smimeInMemory ? BeginMemoryBody()
                        : partInMemory           ? BeginMemoryBody(kMaxPartBytesInMemory)
                                                 : CreatePartFile(file);
      begun != kOk) {
    SkipToDelimiter();
    return begun;
  }
  // Of the decoders below, the base64 one alone reports on this. For the other encodings it stays
  // true, and the stored file is searched for a leading uuencoded block.
  bool plainAscii = true;
  int status = kOk;
  switch (code) {
  case kTransferQuotedPrintable: {
    // A PDF refers to its objects by byte offsets, so added CRs would damage it. The name is
    // checked as well, since such files often come under a general type.
    const bool pdf = Has(typePairs, "application/acrobat") || Has(typePairs, "application/pdf") ||
                     TextSlice(name).EndsWithNoCase(TextSlice(".pdf", 4));
    DecodeQuotedPrintablePart(file, (options & kParseQpAddCr) != 0 && !pdf);
    status = partStatus_;
    break;
  }
  case kTransferBase64:
    DecodeBase64Part(file, plainAscii);
    status = partStatus_;
    break;
  case kTransferUuencode: {
    bool delimiter = false;
    DecodeUuencodedPart(file, delimiter);
    status = partStatus_;
    if (!delimiter) {
      SkipToDelimiter();
    }
    break;
  }
  case kTransferDeflate8bit:
  case kTransferDeflateBase64: {
    // Every inflated part of the message draws on one budget (InflateLimit), so that many small
    // deflate parts cannot fill the disk either.
    const uint64_t limit = inflateLimit_;
    // The limit is lowered to what is left for the message while this part is inflated, and
    // restored afterwards. With a limit of 100 bytes and a first part of 60, the second part may
    // inflate to 40.
    inflateLimit_ = inflateBudget_;
    if (code == kTransferDeflate8bit) {
      DecodeDeflate8bitPart(file);
    } else {
      DecodeDeflateBase64Part(file);
    }
    inflateLimit_ = limit;
    status = partStatus_;
    break;
  }
  case kTransferBinary:
    // CopyBinaryPart writes in large blocks itself. When switching the buffer off fails, the part
    // is still copied so that the message file moves past it, and the failure is kept in status.
    if (!file.DisableWriteBuffer()) {
      status = kStatusWriteFile;
    }
    (void)CopyBinaryPart(file);
    status = status == kOk ? partStatus_ : status;
    break;
  default: // 7bit, 8bit and unknown encodings
    status = CopyBodyLines(file, message, true, options);
    break;
  }
  const auto storeFields = [&fields](MimePartInfo& part) {
    (void)fields.FirstValue(TextSlice("Content-ID", 10), part.contentId);
    (void)fields.FirstValue(TextSlice("Content-Location", 16), part.contentLocation);
    (void)fields.FirstValue(TextSlice("Content-Description", 19), part.contentDescription);
  };
  // Marks calendar parts and copies their method; a method of REQUEST, in upper or lower case,
  // also flags the message as a meeting request.
  const auto storeCalendar = [&typePairs, &message](MimePartInfo& part) {
    if (Has(typePairs, "text/calendar") || Has(typePairs, "text/x-vcalendar")) {
      (void)typePairs.GetValue(TextSlice("method", 6), part.calendarMethod);
      part.detail = kPartDetailCalendar;
      if (TextSlice(part.calendarMethod).EqualsNoCaseExact(TextSlice("REQUEST", 7))) {
        message.flags |= kMessageMeetingRequest;
      }
    }
  };
  if (smimeInMemory || partInMemory) {
    const bool held = EndMemoryBody();
    // Binary S/MIME data that fitted in memory gets a record without a path, and its bytes are not
    // kept.
    if (held && !plainAscii && smimeInMemory) {
      // The limit was checked when the body began and no file was made since.
      storeFields(*StoreUnwrittenSmimePart(message, PartFileName(name), kind));
      return kOk;
    }
    int32_t fileType = 0;
    // The file type is filled in by KeepsBodyInMemory, which therefore has to come before the
    // store call.
    if (held && !plainAscii && status == kOk && KeepsBodyInMemory(fileType)) {
      MimePartInfo& part = StorePartInMemory(message, PartFileName(name), kind, fileType);
      storeFields(part);
      storeCalendar(part);
      return kOk;
    }
    // The bytes are in memory but need a file after all: they are plain ASCII, or
    // KeepsBodyInMemory refused them. They are written in one go and then take the same way as a
    // part decoded into a file.
    if (held) {
      if (const int created = CreatePartFile(file); created != kOk) {
        return created;
      }
      partStatus_ = kOk;
      WritePartBytes(file, bodyBuffer_.data(), static_cast<int32_t>(bodyBuffer_.size()));
      status = partStatus_;
    } else if (!file.IsOpen()) {
      return status == kStatusSizeLimit ? status : kStatusWalkCreateFile;
    }
  }
  if (collect && (EndMemoryBody() || !file.IsOpen())) {
    // Still in memory, or the part file it needed could not be made (status says why).
    if (status != kOk) {
      return status == kStatusSizeLimit ? status : kStatusWalkCreateFile;
    }
    if (htmlBody) {
      return StoreHtmlBody(name, message, partCharset);
    }
    AppendBodyLines(bodyBuffer_.data(), static_cast<int32_t>(bodyBuffer_.size()), message.textLines,
                    partCharset);
    return kOk;
  }
  const uint64_t size = file.Size();
  if (code == kTransferDeflate8bit || code == kTransferDeflateBase64) {
    // Charged before status is looked at, so a part that failed uses up budget as well. The
    // subtraction stops at zero: with 40 left and a size of 50, nothing remains.
    inflateBudget_ -= size < inflateBudget_ ? size : inflateBudget_;
  }
  if (!FinishPartFile(file)) {
    return kStatusWalkCreateFile;
  }
  if (status != kOk) {
    // A part file that is incomplete (short write, inflate budget spent) is not stored: a check
    // must never take a cut attachment for the whole one.
    (void)DeleteFileAt(file.Path());
    return status == kStatusInflateLimit || status == kStatusSizeLimit ? status
                                                                       : kStatusWalkCreateFile;
  }
  // The same bound as in LoadBodyLines, which reads files below it in one piece.
  const bool tooLarge = size >= kMaxLoadedBodyBytes;
  // Collected text that still fitted in memory has returned above. What arrives here is a body
  // that outgrew memory, or one sent as uuencode, deflate or binary. A loaded text needs no file
  // any more, so its file is deleted.
  if (textBody) {
    if (tooLarge) {
      StorePart(message, Wide("NoteText.txt"), file.Path(), kPartLargeText);
    } else {
      (void)LoadBodyLines(file.Path(), message.textLines, partCharset);
      (void)DeleteFileAt(file.Path());
    }
    return kOk;
  }
  if (htmlBody) {
    if (tooLarge) {
      StorePart(message, Wide("HTMLPage.htm"), file.Path(), kPartAttachment);
    } else {
      (void)LoadBodyLines(file.Path(), message.htmlLines, partCharset);
      // An HTML body stays in the list as a part even though its lines are loaded, unlike plain
      // text.
      StorePart(message, PartFileName(name), file.Path(), kPartHtmlBody);
    }
    return kOk;
  }
  MimePartInfo& part = StorePart(message, PartFileName(name), file.Path(), kind);
  storeFields(part);
  storeCalendar(part);
  // Runs after the part is stored, so the part remains in the list when the extraction fails.
  if (plainAscii) {
    DiskFile stored(file.Path());
    if (stored.Open(kFileModeRead)) {
      status = ExtractLeadingUuencode(stored, message);
      (void)stored.Close();
      if (status != kOk) {
        return status == kStatusSizeLimit ? status : kStatusWalkCreateFile;
      }
    }
  }
  return kOk;
}

// Sends one part to the method for its content type. The level is shared through the pointer by
// the nested calls of WalkPart and WalkMultipart, so both ways out take back the increment.
int MimeParser::WalkPart(const HeaderFieldArray& fields, MailMessage& message, int32_t* level,
                         uint64_t options) {
  ++*level;
  // Recorded before the limit is checked, so a structure that goes too deep shows up as
  // kMaxPartLevel + 1.
  if (static_cast<uint32_t>(*level) > deepestLevel_) {
    deepestLevel_ = static_cast<uint32_t>(*level);
  }
  // A part nested too deeply is passed over without an error, and the walk goes on behind it.
  if (*level > kMaxPartLevel) {
    SkipToDelimiter();
    --*level;
    return kOk;
  }
  NameValueList typePairs;
  NameValueList encodingPairs;
  NameValueList dispositionPairs;
  GetContentType(fields, typePairs);
  fields.GetParameters(TextSlice("Content-Transfer-Encoding", 25), encodingPairs);
  fields.GetParameters(TextSlice("Content-Disposition", 19), dispositionPairs);

  int status = kOk;
  // The exact message types have to be tested before the "message/" prefix below, which passes
  // over the rest of that family without storing a part.
  if (Has(typePairs, "message/rfc822")) {
    status = StoreMessagePart(message, "rfc822.eml", kPartEmbeddedMessage, encodingPairs, options);
  } else if (Has(typePairs, "text/rfc822-headers")) {
    status = StoreMessagePart(message, "rfc822.eml", kPartHeadersOnly, encodingPairs, options);
  } else if (Has(typePairs, "message/delivery-status") ||
             Has(typePairs, "message/xdelivery-status")) {
    status = StoreMessagePart(message, "delivery-status.txt", kPartDeliveryStatus, encodingPairs,
                              options);
  } else if (Has(typePairs, "message/disposition-notification")) {
    status = StoreMessagePart(message, "disposition-notification.txt", kPartDispositionNotice,
                              encodingPairs, options);
  } else if (typePairs.FindNamePrefix(TextSlice("message/", 8)) != 0) {
    SkipToDelimiter();
  } else if (typePairs.FindNamePrefix(TextSlice("multipart/", 10)) != 0) {
    status = WalkMultipart(typePairs, message, level, options);
  } else if (Has(typePairs, "X-sun-attachment")) {
    status = ReadPlainBody(message, options);
  } else if (Has(typePairs, "application/mac-binhex40") &&
             fields.FindByName(TextSlice("Content-Transfer-Encoding", 25)) == 0) {
    status = StoreBinHexPart(typePairs, dispositionPairs, message, options);
  } else {
    status = StoreLeafPart(fields, typePairs, dispositionPairs, encodingPairs, message, options);
  }
  --*level;
  return status;
}

// Opens a multipart and walks its parts. Without a boundary the parts cannot be told apart, so the
// body is read as plain text and the message is marked incomplete.
int MimeParser::WalkMultipart(const NameValueList& typePairs, MailMessage& message, int32_t* level,
                              uint64_t options) {
  SharedString boundary;
  if (!typePairs.GetBoundary(boundary)) {
    message.flags |= kMessageIncomplete;
    return ReadPlainBody(message, options);
  }
  int32_t kind = kMultipartOther;
  if (Has(typePairs, "multipart/alternative")) {
    kind = kMultipartAlternative;
  } else if (Has(typePairs, "multipart/digest")) {
    kind = kMultipartDigest;
  } else if (Has(typePairs, "multipart/related")) {
    kind = kMultipartRelated;
  }
  // The boundary must be on the stack before the skip, which passes over the preamble to the first
  // delimiter and recognises it by the innermost boundary.
  PushMultipart(boundary, kind);
  SkipToDelimiter();
  // Nothing is open any more when the message ended before a delimiter, or when the first one
  // found already closed the outermost multipart.
  if (Delimiters().IsEmpty()) {
    message.flags |= kMessageIncomplete;
  }
  // The loop runs until every open multipart has closed: after a nested close the parts of the
  // enclosing multipart are walked from here, one level deeper than they stand.
  int status = kOk;
  HeaderFieldArray fields;
  while (!Delimiters().IsEmpty()) {
    if (!IsRunning()) {
      status = kStatusStopping; // the message is read again at the next start
      break;
    }
    (void)ReadHeaderBlock(fields);
    // Also called when the header block broke off. At the end of the file the stack has been
    // cleared, so this part gets an empty body and the loop ends after it.
    status = WalkPart(fields, message, level, options);
    if (status != kOk) {
      break;
    }
  }
  // Once nothing is open, no line counts as a delimiter and this reads the epilogue through to the
  // end of the file.
  SkipToDelimiter();
  return status;
}

// Adds a copy of the complete message file as a part when the options ask for it, and does nothing
// otherwise.
int MimeParser::AddWholeMessagePart(MailMessage& message, uint64_t options) {
  if ((options & kParseWholeMessage) == 0) {
    return kOk;
  }
  DiskFile copy;
  if (const int created = CreatePartFile(copy); created != kOk) {
    return created;
  }
  // The read position is put back after the copy, since the message file is shared with the walk.
  const uint64_t position = messageFile_.Seek(0, kSeekCurrent);
  const bool copied = messageFile_.SeekTo(0) && messageFile_.CopyRestTo(copy);
  (void)messageFile_.SeekTo(position);
  if (!FinishPartFile(copy)) {
    return kStatusWalkCreateFile;
  }
  if (!copied) {
    (void)DeleteFileAt(copy.Path());
    return kStatusWalkCreateFile;
  }
  StorePart(message, Wide("message.eml"), copy.Path(), kPartWholeMessage);
  return kOk;
}

// Builds the entity of a signed message: the raw lines of its Content-Type field, an empty line,
// then the message body. Without a usable Content-Type it returns kStatusParse and stores nothing.
int MimeParser::AddSmimeEntityPart(MailMessage& message) {
  const uint32_t position = message.headerFields.FindByName(TextSlice("Content-Type", 12));
  if (position == 0) {
    return kStatusParse;
  }
  const StringArray& rawLines = message.headerFields.At(position)->rawLines;
  bool blank = true;
  for (uint32_t i = 1; i <= rawLines.Count() && blank; ++i) {
    blank = rawLines.At(i)->IsBlank();
  }
  if (blank) {
    return kStatusParse;
  }
  // Tested after the checks on the header, so a message without an entity gives the same answer
  // with and without files.
  if (noSmimePartFiles_) {
    return StoreUnwrittenSmimePart(message, Wide("smime.eml"), kPartSmimeEntity) != nullptr
               ? kOk
               : kStatusSizeLimit;
  }
  DiskFile entity;
  if (const int created = CreatePartFile(entity); created != kOk) {
    return created;
  }
  bool written = true;
  for (uint32_t i = 1; i <= rawLines.Count(); ++i) {
    // The write stands first so that it is tried for each line, while an earlier failure is kept.
    written = entity.WriteLine(rawLines.At(i)->Data(), rawLines.At(i)->Length()) && written;
  }
  written = entity.WriteLine("", 0) && written;
  const uint64_t saved = messageFile_.Seek(0, kSeekCurrent);
  written = messageFile_.SeekTo(0) && written;
  SharedString line;
  bool inBody = false;
  while (written && messageFile_.ReadLine(line)) {
    // The first empty line ends the message header and is not copied, as the entity has its own
    // separator already. Later empty lines belong to the body and are copied.
    if (inBody) {
      written = entity.WriteLine(line.Data(), line.Length());
    } else if (line.IsEmpty()) {
      inBody = true;
    }
  }
  (void)messageFile_.SeekTo(saved);
  if (!FinishPartFile(entity)) {
    return kStatusWalkCreateFile;
  }
  if (!written) {
    (void)DeleteFileAt(entity.Path());
    return kStatusWalkCreateFile;
  }
  StorePart(message, Wide("smime.eml"), entity.Path(), kPartSmimeEntity);
  return kOk;
}

// Parses each embedded message with a parser of its own and appends the parts found to this
// message. Deeper levels are reached because ParseMessageFile calls this method again, with the
// counter giving the depth.
int MimeParser::ParseEmbeddedMessages(MailMessage& message, int32_t* counter, uint64_t options) {
  // The inner message gets no whole copy of itself, and its S/MIME parts do get files.
  const uint64_t innerOptions = options & ~uint64_t{kParseWholeMessage | kParseNoSmimePartFiles};
  // The count is read anew on each round, but appended parts have the kind kPartFromEmbedded and
  // are passed over, so nothing is parsed twice.
  for (uint32_t position = 1; position <= message.parts.Count(); ++position) {
    if (message.parts.At(position)->kind != kPartEmbeddedMessage) {
      continue;
    }
    MimeParser inner(false);
    // The inner parser may make as many parts as are left: 6 with a limit of 10 and 4 in use. The
    // min keeps the unsigned difference from wrapping.
    inner.partFileLimit_ = partFileLimit_ - std::min(partFileLimit_, partFiles_.Count());
    // ParseMessageFile starts its budgets from these limits, so the inner parse draws on what
    // remains here. The rest is taken back after the call, also after a failed one, because the
    // budgets are set before the file is opened.
    inner.SetInflateLimit(inflateBudget_);
    inner.SetArchiveBudget(archiveBudget_);
    MailMessage innerMessage;
    const int result = ParseMessageFile(inner, message.parts.At(position)->Path(), innerMessage,
                                        counter, false, &innerOptions);
    inflateBudget_ = inner.inflateBudget_;
    archiveBudget_ = inner.archiveBudget_;
    headerCut_ = headerCut_ || inner.headerCut_;
    // If A holds B and B holds C, the call for B records 2, and the call for A takes the larger of
    // its own 1 and that 2.
    message.embeddedDepth =
        std::max(message.embeddedDepth, std::max(*counter, innerMessage.embeddedDepth));
    const uint32_t innerCount = innerMessage.parts.Count();
    // Done before result is looked at, so files made by a failed inner parse are listed with this
    // parser too. Asking for the path writes the file of a part that was still held in memory.
    for (uint32_t i = 1; i <= innerCount; ++i) {
      auto copy = std::make_unique<MimePartInfo>(*innerMessage.parts.At(i));
      copy->kind = kPartFromEmbedded;
      partFiles_.Append(copy->Path());
      message.parts.AppendOwned(std::move(copy));
    }
    // In a report, an embedded message that yields no text, no HTML and no parts was just a
    // header.
    if ((message.flags & kMessageIsReport) != 0 && innerCount == 0 &&
        innerMessage.textLines.IsEmpty() && innerMessage.htmlLines.IsEmpty()) {
      message.parts.At(position)->kind = kPartHeadersOnly;
    }
    if (result != kOk) {
      return result;
    }
  }
  return kOk;
}

// True for failures to create or write a file, as opposed to a limit, a stop request or a message
// that cannot be opened.
bool IsParseResourceFailure(int status) {
  return status == kStatusWalkCreateFile || status == kStatusWalkBinHexWrite ||
         status == kStatusWriteFile;
}

// Parses one stored message into the record. State from an earlier parse is reset first, then come
// the header, the part walk, embedded messages, TNEF and archives, the S/MIME entity and the whole
// copy, and last the charsets still unknown. Later steps work on the parts that earlier ones
// added, so the order matters. Null options mean none set. The counter is raised on entry and
// lowered on both ways out.
int ParseMessageFile(MimeParser& parser, const SharedString& path, MailMessage& message,
                     int32_t* embeddedCounter, bool headersOnly, const uint64_t* options) {
  const uint64_t bits = options == nullptr ? 0 : *options;
  int32_t ownCounter = 0;
  if (embeddedCounter == nullptr) {
    embeddedCounter = &ownCounter;
  }
  message.Reset();
  parser.deepestLevel_ = 0;
  parser.unpackStatus_ = kOk;
  parser.headerCut_ = false;
  parser.noSmimePartFiles_ = (bits & kParseNoSmimePartFiles) != 0;
  parser.inMemoryBudget_ = kMaxPartBytesInMemoryPerParse;
  parser.inflateBudget_ = parser.inflateLimit_;
  parser.archiveBudget_ = parser.archiveLimit_;
  parser.messageFile_.SetPath(path);
  ++*embeddedCounter;
  parser.ClearMultiparts();
  if (!parser.messageFile_.Open(kFileModeRead)) {
    --*embeddedCounter;
    return kStatusOpenMessage;
  }
  message.headerCharset = kCharsetNotKnown;
  message.textCharset = kCharsetNotKnown;
  message.htmlCharset = kCharsetNotKnown;
  const uint64_t size = parser.messageFile_.Size();
  // Sizes above 2147483647 are recorded as that value, the largest the field can hold.
  message.fileSize = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);

  HeaderFieldArray fields;
  if (!parser.ReadHeaderBlock(fields)) {
    message.flags |= kMessageIncomplete | kMessageHeaderCut;
  }
  // Checked here as well as after the walk, because a parse of the headers alone does not reach
  // the second check.
  if (parser.headerCut_) {
    message.flags |= kMessageIncomplete;
  }
  message.carriedHeaders.Clear();
  message.headerFields.Clear();
  message.headerFields.AppendAll(fields);
  parser.ParseHeaderFields(message, bits);

  // A stop request during a long header ends the parse here.
  int result = IsRunning() ? kOk : kStatusStopping;
  if (!headersOnly && result == kOk) {
    parser.ClassifyContentType(fields, message);
    int32_t level = 0;
    // The message itself is walked as the outermost part, so its depth is at least 1.
    result = parser.WalkPart(fields, message, &level, bits);
    message.mimeDepth = static_cast<int32_t>(parser.deepestLevel_);
    if (parser.headerCut_) {
      message.flags |= kMessageIncomplete; // the record holds the fields before the bound only
    }
    // An unencoded 8-bit subject is read in the charset of the body.
    if (message.headerCharset == kCharsetNotKnown) {
      int32_t charset = kCharsetNotKnown;
      // The charset of the HTML body comes before that of the text; us-ascii is passed over
      // because it says nothing about 8-bit characters.
      if (message.htmlCharset != kCharsetNotKnown && message.htmlCharset != kCharsetUsAscii) {
        charset = message.htmlCharset;
      } else if (message.textCharset != kCharsetNotKnown &&
                 message.textCharset != kCharsetUsAscii) {
        charset = message.textCharset;
      }
      if (charset != kCharsetNotKnown) {
        message.subject = DecodeCharset(WideToAnsi(message.subject), charset);
      }
    }
    // The bound on the counter ends the recursion: embedded messages at the deepest level stay in
    // the list as parts without being parsed.
    if (result == kOk && *embeddedCounter < kMaxEmbeddedLevel) {
      result = parser.ParseEmbeddedMessages(message, embeddedCounter, bits);
    }
    if (result == kOk) {
      parser.UnpackFirstTnefPart(message);
    }
    if (result == kOk && (bits & kParseListArchives) != 0) {
      parser.ListArchiveParts(message, bits);
    }
    // The steps above return nothing themselves; a failure reaches the result through
    // unpackStatus_.
    if (result == kOk) {
      result = parser.unpackStatus_;
    }
  }
  // Signed but not opaque means a detached signature, for which the signed content stands in the
  // message itself.
  if ((message.flags & kMessageSmimeSigned) != 0 && (message.flags & kMessageSmimeOpaque) == 0) {
    (void)parser.AddSmimeEntityPart(message); // no entity, no "smime.eml": nothing to report
  }
  // Made even when the walk failed. The earlier failure then stays the result, and the status of
  // the copy counts just after a successful parse.
  const int copied = parser.AddWholeMessagePart(message, bits);
  if (result == kOk) {
    result = copied;
  }
  (void)parser.messageFile_.Close();
  // The guesses come last because they need the final subject and the loaded lines; a charset
  // found in the message is left alone.
  if (message.headerCharset == kCharsetNotKnown) {
    message.headerCharset = ChooseCharsetForText(message.subject);
  }
  if (message.htmlCharset == kCharsetNotKnown) {
    message.htmlCharset = ChooseCharset(message.htmlLines);
  }
  if (message.textCharset == kCharsetNotKnown) {
    message.textCharset = ChooseCharset(message.textLines);
  }
  --*embeddedCounter;
  return result;
}

} // namespace brask
