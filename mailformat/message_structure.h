// The structure of a message while it arrives, seen as the MIME parser will read it from its
// stored file, so that a receiver can refuse at the end of the data what the processing could not
// take, instead of accepting it and dropping it later:
// - a header block (of the message, of any part, or of an embedded message/rfc822 message at any
//   level the parser parses, and of its parts) larger than kMaxHeaderBlockBytes or with more
//   than kMaxHeaderBlockFields fields: the parser would keep only its fields up to the bound;
// - parts nested so deep that the parser reaches part level kMaxPartLevel: the processing drops
//   such a message;
// - a line of the message longer than kMaxTextLineOctets, in its header or its body (RFC 5322
//   section 2.1.1, RFC 5321 section 4.5.3.1.6): such a line cannot be relayed as it stands, and
//   breaking it on the way out would hand the next server lines (a MIME delimiter, a header
//   field of a part) that this check and the processing never saw.
//
// The check follows the parser's own reading exactly (mime_walk.cpp, mime_part_reader.cpp): lines
// cut as DiskFile::ReadLine cuts them, header blocks as ReadHeaderBlock reads them, the part
// level of every part the walk visits (a multipart part, once walked, stays open until every
// boundary has closed, so each later part is walked one level below it), delimiters tested
// against the innermost boundary only, and the parts of Content-Transfer-Encoding binary scanned
// byte by byte as CopyBinaryPart scans them. The body of a message/rfc822 part goes, as the
// parser stores it (base64 decoded, else its lines joined by CR LF), into a check of its own,
// which follows the parse of the stored file as an embedded message (parts past kMaxPartLevel
// skipped there, and embedded messages checked down to kMaxEmbeddedLevel). A check holds at
// most one header block (bounded by the limits above), the open boundaries and a few bytes more
// at each embedded level, and the bytes of one Feed on their way to the embedded levels,
// whatever the size of the message; its work is linear in the bytes fed (times the embedded
// levels a byte lies in).
//
// One object checks one message; it belongs to one thread.
#pragma once

#include "foundation/base64.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/header_field.h"
#include "mailformat/mime_parser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brask {

class MessageStructureCheck {
public:
  enum class Verdict { kAcceptable, kHeaderTooLarge, kTooDeep, kLineTooLong };

  // The check of a message as it is received.
  MessageStructureCheck();
  // The check of a message embedded in it at the level (the message received is level 1): the
  // body of a message/rfc822 part as the parser stores it. Parts past kMaxPartLevel are skipped
  // as the parser skips them (the verdict is never kTooDeep) and line lengths are not measured
  // (the message received measures every line of its own bytes).
  explicit MessageStructureCheck(uint32_t embeddedLevel);
  ~MessageStructureCheck();
  MessageStructureCheck(const MessageStructureCheck&) = delete;
  MessageStructureCheck& operator=(const MessageStructureCheck&) = delete;

  // Feeds the next bytes of the message file. Once a verdict other than kAcceptable is reached,
  // further bytes are ignored.
  void Feed(const void* bytes, size_t n);
  // The end of the file.
  void Finish();

  Verdict Result() const { return verdict_; }

  // The deepest part level the parser's walk reaches (the message body is 1), as far as the
  // check followed it (it stops at kMaxPartLevel).
  uint32_t DeepestLevel() const { return deepest_; }

private:
  enum class Mode {
    kHeader,     // a header block, before the walk of its part at level_
    kLines,      // the lines of a part up to the innermost delimiter
    kBinary,     // the bytes of a binary part up to the innermost delimiter
    kRestOfLine, // the rest of the line of a delimiter found inside binary data
    kDone,       // nothing more is walked
  };

  struct Boundary {
    SharedString text;
    int32_t kind = 0;
  };

  // Runs the bytes held through the modes; with atEnd the end of the file decides what waits.
  void Process(bool atEnd);
  // Each takes bytes from the front of what is held in its mode and returns how many; 0 without a
  // change of mode means that more bytes are needed.
  size_t TakeHeaderLine(const char* bytes, size_t n, bool atEnd);
  size_t TakePartBytes(const char* bytes, size_t n);
  size_t TakeBinaryBytes(const char* bytes, size_t n, bool atEnd);
  size_t TakeRestOfLine(const char* bytes, size_t n);
  // The end of a part line (as ReadLine gives it): the delimiter test.
  void EndPartLine(bool lineFeed);

  // The body of a message/rfc822 part as the parser stores it, for the embedded message's check:
  // the content bytes of the part line being read (n of them, after `before` bytes of the line),
  // once the line is known to be no delimiter.
  void ForwardLineBytes(const char* bytes, size_t n, uint64_t before, size_t head);
  void ForwardContent(const char* bytes, size_t n);
  void StartForwardedLine();
  void Forward(const char* bytes, size_t n);
  // Hands the bytes forwarded so far to the embedded check (a refusal there is this check's).
  void FlushEmbedded();
  // The end of the message/rfc822 part: the embedded check's verdict.
  void EndEmbedded();

  // The walk of the part whose header block was just read (WalkPart).
  void WalkPart();
  // The reader WalkPart chooses by the part's Content-Type and Content-Transfer-Encoding: the
  // mode, a multipart's boundary, or the check of an embedded message.
  void ChooseReader();
  // After a delimiter line: the next part of the innermost multipart, or the end of the walk.
  void AfterDelimiter();
  void StartHeader();
  void FinishField();
  void Refuse(Verdict verdict);
  const SharedString* Innermost() const;

  Verdict verdict_ = Verdict::kAcceptable;
  Mode mode_ = Mode::kHeader;
  std::vector<Boundary> boundaries_;
  uint32_t frames_ = 0; // multipart parts walked so far: the next part is walked at frames_ + 1
  uint32_t level_ = 1;  // the level of the part whose header block is read
  uint32_t deepest_ = 0;

  // Bytes fed and not yet taken: a header line not yet whole, or the last bytes of binary data
  // that the next ones decide.
  std::string pending_;
  size_t headerScanned_ = 0; // bytes of the header line in pending_ searched for its end already
  // The line of the message received being measured (level 1 only): its octets so far, and
  // whether the last of them is a CR, which a line feed next makes part of the line end.
  uint64_t measuredOctets_ = 0;
  bool measuredCr_ = false;
  // Measures the lines of the message received: false once one is longer than
  // kMaxTextLineOctets (its CR LF not counted).
  bool MeasureLines(const char* bytes, size_t n);
  // The part line being read in kLines: its first bytes, its length and its last byte.
  std::string line_;
  uint64_t lineLength_ = 0;
  char lastByte_ = 0;

  // The header block being read: its bytes and fields so far, the field being collected (its
  // raw lines kept only for the fields the walk reads), and the kept fields.
  uint64_t headerBytes_ = 0;
  uint32_t headerFields_ = 0;
  bool collecting_ = false;
  bool collectingKept_ = false;
  StringArray collected_;
  HeaderFieldArray kept_;

  uint64_t restOfLine_ = 0; // bytes of a delimiter's line found in binary data, taken so far

  const uint32_t embeddedLevel_; // 1 for the message received

  // The message/rfc822 part being read: the check of the message it embeds, whether its body is
  // base64 (decoded by embeddedBase64_), the bytes for the check not handed over yet, how many
  // lines were forwarded (CR LF goes between them), and the state of the part line being read:
  // its first bytes (line_) not yet known to be content, content, or a delimiter; and whether a
  // CR was held back at its end (ReadLine drops the CR of CR LF).
  enum class LineState { kUndecided, kContent, kDelimiter };
  std::unique_ptr<MessageStructureCheck> embedded_;
  bool embeddedIsBase64_ = false;
  Base64Stream embeddedBase64_;
  std::string embeddedBytes_;
  uint64_t forwardedLines_ = 0;
  LineState lineState_ = LineState::kUndecided;
  bool heldCr_ = false;
};

} // namespace brask
