// The structure of a message while it arrives, seen as the MIME parser will read it from its
// stored file, so that a receiver can refuse at the end of the data what the processing could not
// take, instead of accepting it and dropping it later:
// - a header block (of the message or of any part) larger than kMaxHeaderBlockBytes or with more
//   than kMaxHeaderBlockFields fields: the parser would hold all of it in memory;
// - parts nested so deep that the parser reaches part level kMaxPartLevel: the processing drops
//   such a message.
//
// The check follows the parser's own reading exactly (mime_walk.cpp, mime_part_reader.cpp): lines
// cut as DiskFile::ReadLine cuts them, header blocks as ReadHeaderBlock reads them, the part
// level of every part the walk visits (a multipart part, once walked, stays open until every
// boundary has closed, so each later part is walked one level below it), delimiters tested
// against the innermost boundary only, and the parts of Content-Transfer-Encoding binary scanned
// byte by byte as CopyBinaryPart scans them. It holds at most one header block (bounded by the
// limits above), the open boundaries and a few bytes more, whatever the size of the message, and
// its work is linear in the bytes fed.
//
// One object checks one message; it belongs to one thread.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/header_field.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brask {

// The largest header block of a message or part that is taken: its bytes (line ends included)
// and its fields.
constexpr uint64_t kMaxHeaderBlockBytes = 1024 * 1024;
constexpr uint32_t kMaxHeaderBlockFields = 10000;

class MessageStructureCheck {
public:
  enum class Verdict { kAcceptable, kHeaderTooLarge, kTooDeep };

  MessageStructureCheck();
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

  // The walk of the part whose header block was just read (WalkPart).
  void WalkPart();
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
};

} // namespace brask
