// The structure check of an arriving message. See message_structure.h; every rule below names the
// parser's step it follows.
#include "mailformat/message_structure.h"

#include "foundation/disk_file.h"
#include "foundation/text_slice.h"
#include "mailformat/header_syntax.h"
#include "mailformat/mime_parser.h"
#include "mailformat/name_value_list.h"
#include "net/message_data.h"

#include <algorithm>
#include <cstring>

namespace brask {
namespace {

// DiskFile::ReadLine returns a line without a line feed in pieces of this many bytes.
constexpr uint64_t kLinePiece = DiskFile::kMaxLineLength;

const TextSlice kContentType("Content-Type", 12);
const TextSlice kContentTransferEncoding("Content-Transfer-Encoding", 25);

bool Has(const NameValueList& pairs, const char* name) {
  return pairs.IndexOf(TextSlice::FromCString(name)) != 0;
}

// The bytes of a line that the delimiter test reads: "--", the boundary, "--" and one more.
size_t DelimiterPrefix(const SharedString& boundary) {
  return static_cast<size_t>(boundary.Length()) + 5;
}

// The first bytes of a part line kept for the delimiter test: one more than it reads, so that a
// line longer than this is decided by them alone (a CR that ReadLine drops before the line feed
// lies beyond them). None without a boundary: no line is a delimiter then.
size_t LineHead(const SharedString* boundary) {
  return boundary == nullptr ? 0 : DelimiterPrefix(*boundary) + 1;
}

// True when the first line of a field names one of the fields the walk reads (the name before
// the first ':' as HeaderField::HasName compares it).
bool IsReadField(const TextSlice& line) {
  if (line.length == 0 || (line.pointer[0] != 'C' && line.pointer[0] != 'c')) {
    return false;
  }
  HeaderField field;
  return field.SplitFirstLine(SharedString::FromSlice(line)) &&
         (field.HasName(kContentType) || field.HasName(kContentTransferEncoding));
}

} // namespace

MessageStructureCheck::MessageStructureCheck() : embeddedLevel_(1) {
}

MessageStructureCheck::MessageStructureCheck(uint32_t embeddedLevel)
    : embeddedLevel_(embeddedLevel) {
}

MessageStructureCheck::~MessageStructureCheck() = default;

const SharedString* MessageStructureCheck::Innermost() const {
  return boundaries_.empty() ? nullptr : &boundaries_.back().text;
}

void MessageStructureCheck::Refuse(Verdict verdict) {
  verdict_ = verdict;
  mode_ = Mode::kDone;
  pending_.clear();
  line_.clear();
  collected_.Clear();
  kept_.Clear();
  embedded_.reset();
  embeddedBytes_.clear();
}

void MessageStructureCheck::StartHeader() {
  mode_ = Mode::kHeader;
  level_ = frames_ + 1;
  headerScanned_ = 0;
  headerBytes_ = 0;
  headerFields_ = 0;
  collecting_ = false;
  collectingKept_ = false;
  collected_.Clear();
  kept_.Clear();
}

void MessageStructureCheck::FinishField() {
  if (collectingKept_) {
    kept_.AppendOwned(std::make_unique<HeaderField>(HeaderField::FromRawLines(collected_)));
    collected_.Clear();
  }
  collecting_ = false;
  collectingKept_ = false;
}

bool MessageStructureCheck::MeasureLines(const char* bytes, size_t n) {
  size_t at = 0;
  while (at < n) {
    const void* lf = std::memchr(bytes + at, '\n', n - at);
    const size_t end =
        lf == nullptr ? n : static_cast<size_t>(static_cast<const char*>(lf) - bytes);
    if (end > at) {
      measuredOctets_ += end - at;
      measuredCr_ = bytes[end - 1] == '\r';
    }
    // A CR at the end may still become part of the line end: one octet more is allowed then.
    const uint64_t octets = measuredOctets_ - (measuredCr_ ? 1 : 0);
    if (octets > kMaxTextLineOctets) {
      return false;
    }
    if (lf == nullptr) {
      break;
    }
    measuredOctets_ = 0;
    measuredCr_ = false;
    at = end + 1;
  }
  return true;
}

void MessageStructureCheck::Feed(const void* bytes, size_t n) {
  if (verdict_ != Verdict::kAcceptable || n == 0) {
    return;
  }
  // Every line of the message received, the part after the MIME structure ended included.
  if (embeddedLevel_ == 1 && !MeasureLines(static_cast<const char*>(bytes), n)) {
    Refuse(Verdict::kLineTooLong);
    return;
  }
  if (mode_ == Mode::kDone) {
    return;
  }
  pending_.append(static_cast<const char*>(bytes), n);
  Process(false);
}

void MessageStructureCheck::Finish() {
  if (verdict_ != Verdict::kAcceptable) {
    return;
  }
  Process(true);
  while (mode_ != Mode::kDone) {
    switch (mode_) {
    case Mode::kHeader:
      // ReadHeaderBlock at the end of the file: the part is walked with what was read.
      FinishField();
      WalkPart();
      if (mode_ != Mode::kDone) {
        mode_ = Mode::kDone; // its reader meets the end of the file at once
      }
      break;
    case Mode::kLines:
      if (lineLength_ > 0) {
        EndPartLine(false); // the last line without a line feed
      } else {
        mode_ = Mode::kDone;
      }
      break;
    case Mode::kRestOfLine:
      AfterDelimiter();
      break;
    default: // kBinary: every position was decided by Process
      mode_ = Mode::kDone;
      break;
    }
  }
  pending_.clear();
  EndEmbedded(); // a message/rfc822 part that ran to the end of the file
}

void MessageStructureCheck::Process(bool atEnd) {
  size_t at = 0;
  while (mode_ != Mode::kDone && at < pending_.size()) {
    const char* bytes = pending_.data() + at;
    const size_t n = pending_.size() - at;
    const Mode before = mode_;
    size_t used = 0;
    switch (mode_) {
    case Mode::kHeader:
      used = TakeHeaderLine(bytes, n, atEnd);
      break;
    case Mode::kLines:
      used = TakePartBytes(bytes, n);
      break;
    case Mode::kBinary:
      used = TakeBinaryBytes(bytes, n, atEnd);
      break;
    case Mode::kRestOfLine:
      used = TakeRestOfLine(bytes, n);
      break;
    case Mode::kDone:
      used = n;
      break;
    }
    if (used == 0 && mode_ == before) {
      break; // more bytes are needed to decide
    }
    at += used;
  }
  if (mode_ == Mode::kDone) {
    pending_.clear();
  } else {
    pending_.erase(0, at);
  }
  FlushEmbedded();
}

size_t MessageStructureCheck::TakeHeaderLine(const char* bytes, size_t n, bool atEnd) {
  // Header lines are taken whole, so that a line that ends the block unread stays for the part.
  // The bytes of the line searched before (it came in pieces) are not searched again.
  const size_t from = std::min(headerScanned_, n);
  const void* lf = std::memchr(bytes + from, '\n', n - from);
  if (lf == nullptr) {
    if (headerBytes_ + n > kMaxHeaderBlockBytes) {
      Refuse(Verdict::kHeaderTooLarge);
      return 0;
    }
    if (!atEnd) {
      headerScanned_ = n;
      return 0;
    }
  }
  headerScanned_ = 0;
  const size_t taken =
      lf == nullptr ? n : static_cast<size_t>(static_cast<const char*>(lf) - bytes) + 1;
  size_t length = lf == nullptr ? n : taken - 1;
  if (lf != nullptr && length > 0 && bytes[length - 1] == '\r') {
    --length; // ReadLine drops the CR of CR LF
  }
  const TextSlice line(bytes, static_cast<int32_t>(std::min<size_t>(length, kLinePiece)));
  // ReadHeaderBlock: a delimiter of the innermost multipart, or any other line beginning with
  // "--", ends the block and is left for the part's reader.
  if (MatchMimeDelimiter(line, Innermost()) != 0 ||
      (line.length > 2 && line.pointer[0] == '-' && line.pointer[1] == '-')) {
    FinishField();
    WalkPart();
    return 0;
  }
  headerBytes_ += taken;
  if (headerBytes_ > kMaxHeaderBlockBytes) {
    Refuse(Verdict::kHeaderTooLarge);
    return 0;
  }
  if (line.length == 0) {
    FinishField();
    WalkPart();
    return taken;
  }
  if (collecting_ && IsWhiteSpaceChar(line.pointer[0]) &&
      !SharedString::FromSlice(line).IsBlank()) {
    if (collectingKept_) {
      collected_.Append(SharedString::FromSlice(line));
    }
    return taken;
  }
  FinishField();
  if (++headerFields_ > kMaxHeaderBlockFields) {
    Refuse(Verdict::kHeaderTooLarge);
    return 0;
  }
  collecting_ = true;
  collectingKept_ = IsReadField(line);
  if (collectingKept_) {
    collected_.Append(SharedString::FromSlice(line));
  }
  return taken;
}

size_t MessageStructureCheck::TakePartBytes(const char* bytes, size_t n) {
  const size_t head = LineHead(Innermost());
  const uint64_t room = kLinePiece - lineLength_;
  const size_t scan = static_cast<size_t>(std::min<uint64_t>(n, room));
  const void* lf = std::memchr(bytes, '\n', scan);
  const size_t content =
      lf == nullptr ? scan : static_cast<size_t>(static_cast<const char*>(lf) - bytes);
  if (line_.size() < head) {
    line_.append(bytes, std::min(content, head - line_.size()));
  }
  const uint64_t before = lineLength_;
  lineLength_ += content;
  if (embedded_ != nullptr) {
    ForwardLineBytes(bytes, content, before, head);
  }
  if (content > 0) {
    lastByte_ = bytes[content - 1];
  }
  if (lf != nullptr) {
    EndPartLine(true);
    return content + 1;
  }
  if (lineLength_ >= kLinePiece) {
    EndPartLine(false); // ReadLine returns the piece
  }
  return content;
}

void MessageStructureCheck::EndPartLine(bool lineFeed) {
  uint64_t length = lineLength_;
  if (lineFeed && length > 0 && lastByte_ == '\r') {
    --length;
  }
  const size_t seen = static_cast<size_t>(std::min<uint64_t>(length, line_.size()));
  const int match =
      MatchMimeDelimiter(TextSlice(line_.data(), static_cast<int32_t>(seen)), Innermost());
  if (embedded_ != nullptr) {
    if (lineState_ == LineState::kUndecided && match == 0) {
      StartForwardedLine(); // the whole line is in line_
      Forward(line_.data(), seen);
    } else if (lineState_ == LineState::kContent && heldCr_ && !lineFeed) {
      Forward("\r", 1); // a CR that ends a piece of a line, or the file, stays in the line
    }
    lineState_ = LineState::kUndecided;
    heldCr_ = false;
  }
  line_.clear();
  lineLength_ = 0;
  lastByte_ = 0;
  if (match == 0) {
    return;
  }
  if (match == 2) {
    boundaries_.pop_back(); // the close delimiter ends the innermost multipart
  }
  AfterDelimiter();
}

size_t MessageStructureCheck::TakeBinaryBytes(const char* bytes, size_t n, bool atEnd) {
  // CopyBinaryPart: every "--" in the data starts a possible delimiter line, cut at the next line
  // feed (its CR dropped) or after the boundary and five more bytes.
  const SharedString& boundary = *Innermost();
  const size_t window = DelimiterPrefix(boundary);
  size_t i = 0;
  while (i < n) {
    const void* dash = std::memchr(bytes + i, '-', n - i);
    if (dash == nullptr) {
      return n;
    }
    const size_t d = static_cast<size_t>(static_cast<const char*>(dash) - bytes);
    if (d + 1 >= n) {
      return atEnd ? n : d; // the next byte decides
    }
    if (bytes[d + 1] != '-') {
      i = d + 1;
      continue;
    }
    const size_t available = n - d;
    const size_t span = std::min(available, window);
    const void* lf = std::memchr(bytes + d, '\n', span);
    if (lf == nullptr && available < window && !atEnd) {
      return d; // the following bytes decide
    }
    size_t length =
        lf == nullptr ? span : static_cast<size_t>(static_cast<const char*>(lf) - (bytes + d));
    if (lf != nullptr && length > 0 && bytes[d + length - 1] == '\r') {
      --length;
    }
    const int match =
        MatchMimeDelimiter(TextSlice(bytes + d, static_cast<int32_t>(length)), &boundary);
    if (match != 0) {
      if (match == 2) {
        boundaries_.pop_back();
      }
      mode_ = Mode::kRestOfLine; // ReadLine reads the delimiter's line from here
      restOfLine_ = 0;
      return d;
    }
    i = d + 1;
  }
  return n;
}

size_t MessageStructureCheck::TakeRestOfLine(const char* bytes, size_t n) {
  const size_t scan = static_cast<size_t>(std::min<uint64_t>(n, kLinePiece - restOfLine_));
  const void* lf = std::memchr(bytes, '\n', scan);
  if (lf != nullptr) {
    AfterDelimiter();
    return static_cast<size_t>(static_cast<const char*>(lf) - bytes) + 1;
  }
  restOfLine_ += scan;
  if (restOfLine_ >= kLinePiece) {
    AfterDelimiter();
  }
  return scan;
}

void MessageStructureCheck::ForwardLineBytes(const char* bytes, size_t n, uint64_t before,
                                             size_t head) {
  if (lineState_ == LineState::kUndecided) {
    if (before + n <= head) {
      return; // the line so far is all in line_: its end decides
    }
    // The line is longer than its head, which decides alone (the head is never the end of it).
    if (MatchMimeDelimiter(TextSlice(line_.data(), static_cast<int32_t>(line_.size())),
                           Innermost()) != 0) {
      lineState_ = LineState::kDelimiter;
      return;
    }
    lineState_ = LineState::kContent;
    StartForwardedLine();
    Forward(line_.data(), line_.size());
    const size_t inHead = static_cast<size_t>(head - before);
    ForwardContent(bytes + inHead, n - inHead);
  } else if (lineState_ == LineState::kContent) {
    ForwardContent(bytes, n);
  }
}

void MessageStructureCheck::ForwardContent(const char* bytes, size_t n) {
  if (n == 0) {
    return;
  }
  if (heldCr_) {
    Forward("\r", 1); // bytes follow it: it stays in the line
    heldCr_ = false;
  }
  heldCr_ = bytes[n - 1] == '\r'; // dropped if the line feed comes next
  Forward(bytes, heldCr_ ? n - 1 : n);
}

void MessageStructureCheck::StartForwardedLine() {
  // CopyBodyLines writes CR LF between the lines, none after the last; for base64 the line ends
  // do not count.
  if (!embeddedIsBase64_ && forwardedLines_ > 0) {
    Forward("\r\n", 2);
  }
  ++forwardedLines_;
}

void MessageStructureCheck::Forward(const char* bytes, size_t n) {
  if (!embeddedIsBase64_) {
    embeddedBytes_.append(bytes, n);
    return;
  }
  // DecodeBase64Part: the lines' characters in a row; the padding ends the data.
  if (n == 0 || embeddedBase64_.Ended()) {
    return;
  }
  const size_t held = embeddedBytes_.size();
  embeddedBytes_.resize(held + n / 4 * 3 + 3);
  const uint32_t decoded = embeddedBase64_.Decode(
      bytes, static_cast<uint32_t>(n), reinterpret_cast<uint8_t*>(embeddedBytes_.data() + held));
  embeddedBytes_.resize(held + decoded);
}

void MessageStructureCheck::FlushEmbedded() {
  if (embedded_ == nullptr || embeddedBytes_.empty()) {
    return;
  }
  embedded_->Feed(embeddedBytes_.data(), embeddedBytes_.size());
  embeddedBytes_.clear();
  if (embedded_->Result() == Verdict::kHeaderTooLarge) {
    Refuse(Verdict::kHeaderTooLarge); // no need to read the rest
  }
}

void MessageStructureCheck::EndEmbedded() {
  if (embedded_ == nullptr) {
    return;
  }
  if (embeddedIsBase64_) {
    uint8_t rest[4];
    const uint32_t n = embeddedBase64_.Finish(rest);
    embeddedBytes_.append(reinterpret_cast<const char*>(rest), n);
  }
  FlushEmbedded();
  if (embedded_ == nullptr) {
    return; // refused
  }
  embedded_->Finish();
  const Verdict verdict = embedded_->Result();
  embedded_.reset();
  // The embedded parse skips parts past kMaxPartLevel instead of dropping the message, and its
  // header lines are not relayed as lines of the message's header: only the bound counts.
  if (verdict == Verdict::kHeaderTooLarge) {
    Refuse(verdict);
  }
}

void MessageStructureCheck::AfterDelimiter() {
  EndEmbedded(); // a delimiter ends the part
  if (mode_ == Mode::kDone) {
    return;
  }
  // WalkMultipart: while any multipart is open, the next header block is read and its part
  // walked, one level below the last multipart walked; once none is open, the rest is read to the
  // end of the file without walking.
  if (boundaries_.empty()) {
    mode_ = Mode::kDone;
    return;
  }
  StartHeader();
}

void MessageStructureCheck::WalkPart() {
  deepest_ = std::max(deepest_, level_);
  if (embeddedLevel_ == 1 && deepest_ >= static_cast<uint32_t>(kMaxPartLevel)) {
    Refuse(Verdict::kTooDeep);
    return;
  }
  // Every reader but the binary copy reads whole lines up to the innermost delimiter. The walk
  // of an embedded message skips a part past the deepest level to its delimiter (a multipart is
  // open, or the walk would not be this deep).
  mode_ = Mode::kLines;
  if (level_ <= static_cast<uint32_t>(kMaxPartLevel)) {
    ChooseReader();
  }
  collected_.Clear();
  kept_.Clear();
  line_.clear();
  lineLength_ = 0;
  lastByte_ = 0;
  if (boundaries_.empty() && embedded_ == nullptr) {
    mode_ = Mode::kDone; // no delimiter can end the part: it runs to the end of the file
  }
}

void MessageStructureCheck::ChooseReader() {
  // GetContentType: without a Content-Type, message/rfc822 inside multipart/digest, else
  // text/plain.
  NameValueList type;
  kept_.GetParameters(kContentType, type);
  if (type.IsEmpty()) {
    NameValuePair pair;
    pair.name = !boundaries_.empty() && boundaries_.back().kind == kMultipartDigest
                    ? "message/rfc822"
                    : "text/plain";
    type.Append(pair);
  }
  NameValueList encoding;
  kept_.GetParameters(kContentTransferEncoding, encoding);
  // WalkPart, in its order.
  if (Has(type, "message/rfc822")) {
    // Stored (StoreMessagePart) and parsed as a message of its own (ParseEmbeddedMessages),
    // unless it lies at the deepest embedded level already.
    if (embeddedLevel_ < static_cast<uint32_t>(kMaxEmbeddedLevel)) {
      embedded_ = std::make_unique<MessageStructureCheck>(embeddedLevel_ + 1);
      embeddedIsBase64_ = TransferEncodingCode(encoding) == kTransferBase64;
      embeddedBase64_ = Base64Stream();
      embeddedBytes_.clear();
      forwardedLines_ = 0;
      lineState_ = LineState::kUndecided;
      heldCr_ = false;
    }
  } else if (Has(type, "text/rfc822-headers") || Has(type, "message/delivery-status") ||
             Has(type, "message/xdelivery-status") ||
             Has(type, "message/disposition-notification") ||
             type.FindNamePrefix(TextSlice("message/", 8)) != 0) {
    // stored or skipped line by line
  } else if (type.FindNamePrefix(TextSlice("multipart/", 10)) != 0) {
    SharedString boundary;
    if (type.GetBoundary(boundary)) {
      int32_t kind = kMultipartOther;
      if (Has(type, "multipart/alternative")) {
        kind = kMultipartAlternative;
      } else if (Has(type, "multipart/digest")) {
        kind = kMultipartDigest;
      } else if (Has(type, "multipart/related")) {
        kind = kMultipartRelated;
      }
      boundaries_.push_back({boundary, kind});
      ++frames_; // its preamble is skipped line by line
    }
  } else if (Has(type, "X-sun-attachment") || (Has(type, "application/mac-binhex40") &&
                                               kept_.FindByName(kContentTransferEncoding) == 0)) {
    // read line by line
  } else if (TransferEncodingCode(encoding) == kTransferBinary) {
    mode_ = Mode::kBinary;
  }
}

} // namespace brask
