// RecordFile: fixed-length records with a current-record buffer, a read-ahead block, write-back
// of changed records and condition scans.
#include "foundation/record_file.h"

#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace brask {
namespace {

// The largest block one ReadRaw call can fill.
constexpr uint64_t kMaxBlockBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

} // namespace

RecordFile::RecordFile(const char* name)
    : DiskFile(ConcatStrings(FolderPath(ProgramFolder()), SharedString(name))) {
}

// Does not go through WriteCurrent, which calls the pure virtual StampLayout and ClearReserved;
// its conditions for a current record are repeated here instead.
RecordFile::~RecordFile() {
  if (!IsOpen()) {
    return;
  }
  // The subclass is gone, so its layout cannot be stamped: the buffer is written as it stands
  // (it was stamped when it was last filled). A failure cannot be reported from here.
  if (dirty_ && !beyondEnd_ && current_ != 0 && current_ <= count_) {
    (void)WriteBuffer();
  }
  ResetState();
  (void)DiskFile::Close();
}

// Call this before OpenFile, which sizes the read-ahead block from both values and refuses a
// length below kMinRecordLength.
void RecordFile::SetLayout(uint32_t length, uint32_t readAhead) {
  length_ = length;
  readAhead_ = readAhead;
  record_ = std::make_unique<char[]>(length);
  std::memset(record_.get(), ' ', length);
}

// Leaves byte 1 alone, so a deletion mark survives the stamping before each write. At the minimum
// length of 6 the fixed bytes fall on 0, 2, 3, 4 and 5 without overlapping; the guard also keeps
// length_ - 3 from wrapping below zero.
void RecordFile::StampFrame() {
  if (length_ < kMinRecordLength) {
    return;
  }
  char* r = record_.get();
  r[0] = '|';
  r[2] = '|';
  r[length_ - 3] = '|';
  r[length_ - 2] = '\r';
  r[length_ - 1] = '\n';
}

bool RecordFile::OpenFile() {
  if (IsOpen() && !Close()) {
    return false;
  }
  if (length_ < kMinRecordLength) {
    return false;
  }
  if (!FileExists(Path())) {
    // Created through a separate object, so that this one keeps its flush-after-write setting.
    // Created only when the name is still free: the other program may have created the file
    // since the check, and emptying it would lose its records. When the creation fails the
    // open below decides.
    DiskFile creator(Path());
    creator.SetCreatePermissions(kDataFilePermissions); // both programs' data, nobody else's
    if (creator.Open(kFileModeCreateNew) && !creator.Close()) {
      return false;
    }
  }
  if (!DiskFile::Open(kFileModeUpdateExclusive)) {
    return false;
  }
  (void)watched_.Capture(Path());
  // The order matters: the block size and the count both come from the size of the open file, and
  // GoTo refuses a number above count_.
  AllocateBlock();
  count_ = CountFromSize();
  (void)GoTo(1); // an empty file leaves a blank record and the beyond-end flag
  return true;
}

// Writes nothing, so a changed record must be written before this call or it is lost. The record
// buffer and layout stay, which lets the object be opened again.
void RecordFile::ResetState() {
  beyondEnd_ = true;
  dirty_ = false;
  current_ = 0;
  count_ = 0;
  DropBlock();
  blockCapacity_ = 0;
  block_.reset();
}

bool RecordFile::Close() {
  // Must come before ResetState, which clears the current number and the changed flag that
  // WriteCurrent depends on.
  bool written = !dirty_ || WriteCurrent();
  ResetState();
  bool closed = DiskFile::Close();
  return written && closed;
}

uint32_t RecordFile::CountFromSize() {
  if (length_ == 0) {
    return 0;
  }
  uint64_t size = Size();
  if (size <= startOffset_) {
    return 0;
  }
  // Division drops a partial last record: 120 bytes after the start offset with length 50 count as
  // 2.
  uint64_t records = (size - startOffset_) / length_;
  return static_cast<uint32_t>(std::min<uint64_t>(records, std::numeric_limits<uint32_t>::max()));
}

void RecordFile::AllocateBlock() {
  DropBlock();
  blockCapacity_ = 0;
  block_.reset();
  // The cap keeps the byte count of a block within the int32_t that ReadRaw takes. With 100
  // records of 50 bytes wanted and a file of 1230 bytes, the block holds 24 records. A file
  // shorter than one record gets no block, and GoTo then reads record by record.
  uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(readAhead_) * length_, kMaxBlockBytes);
  uint64_t size = std::min<uint64_t>(wanted, Size());
  uint32_t capacity = length_ == 0 ? 0 : static_cast<uint32_t>(size / length_);
  if (capacity == 0) {
    return;
  }
  block_ = std::make_unique<char[]>(static_cast<size_t>(capacity) * length_);
  blockCapacity_ = capacity;
}

bool RecordFile::SeekRecord(uint32_t n) {
  if (n == 0) {
    return false;
  }
  // Record numbers start at 1, so record 3 of length 50 lies 100 bytes past the start offset. The
  // product is formed in 64 bits because it can exceed 32.
  uint64_t offset = startOffset_ + static_cast<uint64_t>(n - 1) * length_;
  if (SeekTo(offset)) {
    current_ = n;
    return true;
  }
  if (current_ != 0) {
    (void)SeekTo(startOffset_ + static_cast<uint64_t>(current_ - 1) * length_);
  }
  return false;
}

// A short read may leave the buffer partly overwritten; GoTo answers false by blanking it.
bool RecordFile::ReadCurrent() {
  return ReadRaw(record_.get(), static_cast<int32_t>(length_)) == static_cast<int32_t>(length_);
}

uint32_t RecordFile::ReadBlock(uint32_t n) {
  DropBlock();
  if (blockCapacity_ == 0 || n == 0 || n > count_) {
    return 0;
  }
  // Stops at the last record: with 250 records and a capacity of 100, a block from 201 asks for
  // 50.
  uint32_t wanted = std::min(blockCapacity_, count_ - n + 1);
  int32_t got = ReadRaw(block_.get(), static_cast<int32_t>(wanted * length_));
  // Only whole records enter the range, so 120 bytes of length 50 make 2 records; a failed read
  // makes none.
  uint32_t records = got <= 0 ? 0 : static_cast<uint32_t>(got) / length_;
  if (records == 0) {
    return 0;
  }
  blockFirst_ = n;
  blockLast_ = n + records - 1;
  return records;
}

// The caller must have made sure that the block holds n, since nothing is checked here. With a
// block starting at 201, record 205 is copied from 4 record lengths in.
void RecordFile::TakeFromBlock(uint32_t n) {
  std::memcpy(record_.get(), block_.get() + static_cast<size_t>(n - blockFirst_) * length_,
              length_);
  current_ = n;
}

void RecordFile::BlankRecord() {
  std::memset(record_.get(), ' ', length_);
  StampLayout();
}

// Tries the cheapest source first: the buffer itself, then the block, then a new block starting at
// n, then a single read. Blocks run forwards from n, so a backward walk gains little from them.
bool RecordFile::GoTo(uint32_t n) {
  if (dirty_ && !WriteCurrent()) {
    return false; // the changed record stays current, to be written by a later attempt
  }
  // Beyond the end the number may still equal n while the buffer is blank, so the record has to be
  // loaded again.
  if (n == current_ && !beyondEnd_) {
    return true;
  }
  if (IsOpen() && n >= 1 && n <= count_) {
    if (BlockHolds(n)) {
      TakeFromBlock(n);
      beyondEnd_ = false;
      return true;
    }
    const uint32_t previous = current_;
    if (SeekRecord(n)) {
      bool loaded = false;
      if (blockCapacity_ != 0 && ReadBlock(n) > 0) {
        TakeFromBlock(n);
        loaded = true;
      } else {
        DropBlock();
        loaded = ReadCurrent();
      }
      if (loaded) {
        beyondEnd_ = false;
        return true;
      }
      // SeekRecord already made n current, but its bytes never arrived.
      current_ = previous;
    }
  }
  BlankRecord();
  beyondEnd_ = true;
  return false;
}

// The seek is needed because reading a block leaves the file position past the current record.
bool RecordFile::WriteBuffer() {
  return SeekRecord(current_) &&
         Write(record_.get(), static_cast<int32_t>(length_)) == static_cast<int32_t>(length_);
}

bool RecordFile::WriteCurrent() {
  if (!IsOpen() || beyondEnd_ || current_ == 0 || current_ > count_) {
    return false;
  }
  // Both steps change the buffer, and ClearReserved may set the changed flag again through
  // PutText, so the flag is settled only after the write.
  StampLayout();
  ClearReserved();
  // A failed or partial write leaves the record changed: the file may now hold part of it.
  dirty_ = !WriteBuffer();
  return !dirty_;
}

bool RecordFile::AppendRecord(bool reuseDeleted) {
  if (!IsOpen() || (dirty_ && !WriteCurrent())) {
    return false;
  }
  // FindDeleted moves to the record it finds, so current_ is already right in that case. Otherwise
  // 7 records become 8, and the new one exists only in the buffer until it is written.
  if (!(reuseDeleted && FindDeleted())) {
    ++count_;
    current_ = count_;
  }
  // A search that found nothing ends beyond the end; unless the flag is cleared, WriteCurrent
  // would refuse the new record.
  beyondEnd_ = false;
  dirty_ = true;
  DropBlock();
  BlankRecord();
  return true;
}

// The block may hold an older copy of this record, which GoTo would serve on returning to it.
void RecordFile::Touched() {
  if (!beyondEnd_) {
    dirty_ = true;
  }
  DropBlock();
}

// In a 50-byte record, start 45 with width 10 becomes 45 and 5, and start 60 becomes 50 and 0.
// Clipping the start first keeps the subtraction from wrapping.
void RecordFile::ClipField(uint32_t start, uint32_t width, uint32_t& startOut,
                           uint32_t& widthOut) const {
  startOut = std::min(start, length_);
  widthOut = std::min(width, length_ - startOut);
}

SharedString RecordFile::FieldText(uint32_t start, uint32_t width) const {
  uint32_t at = 0;
  uint32_t n = 0;
  ClipField(start, width, at, n);
  return SharedString::FromBytes(record_.get() + at, static_cast<int32_t>(n));
}

int32_t RecordFile::FieldNumber(uint32_t start, uint32_t width) const {
  int32_t value = 0;
  FieldText(start, width).ToInt(value);
  return value;
}

void RecordFile::PutText(uint32_t start, uint32_t width, const SharedString& text) {
  uint32_t at = 0;
  uint32_t n = 0;
  ClipField(start, width, at, n);
  // The rest of the field is blanked, so a shorter text leaves nothing of the old one: "abc" in 5
  // bytes is stored with two blanks after it.
  const uint32_t copied = std::min(n, static_cast<uint32_t>(text.Length()));
  std::memcpy(record_.get() + at, text.Data(), copied);
  std::memset(record_.get() + at + copied, ' ', n - copied);
  Touched();
}

void RecordFile::PutNumber(uint32_t start, uint32_t width, uint32_t number) {
  uint32_t at = 0;
  uint32_t n = 0;
  ClipField(start, width, at, n); // a field cut at the record's end keeps the last digits too
  SharedString digits = SharedString::FromUnsigned(number);
  // PutText cuts from the right, so the digits are fitted to the clipped width beforehand; 42 in 5
  // bytes gets three leading blanks.
  digits.RightJustify(static_cast<int32_t>(n));
  PutText(at, n, digits);
}

void RecordFile::PutMark(uint32_t byte, bool set) {
  if (byte < length_) {
    record_[byte] = set ? '*' : ' ';
  }
  Touched();
}

// Any byte other than a blank counts as set, not only '*'. An offset past the record reads as not
// set.
bool RecordFile::IsMarkSet(uint32_t offset) const {
  return offset < length_ && record_[offset] != ' ';
}

bool RecordFile::Matches(const MarkConditions& marks, const TextConditions& texts,
                         const NumberConditions& numbers) const {
  const uint32_t markCount = marks.Count();
  if (markCount == 0) {
    return false;
  }
  // Marks are single-byte tests and run first, sparing most field comparisons when they fail. The
  // lists are numbered from 1.
  for (uint32_t i = 1; i <= markCount; ++i) {
    const MarkCondition* mark = marks.At(i);
    if (IsMarkSet(mark->offset) != mark->set) {
      return false;
    }
  }
  for (uint32_t i = 1, n = texts.Count(); i <= n; ++i) {
    const TextCondition* condition = texts.At(i);
    uint32_t at = 0;
    uint32_t width = 0;
    ClipField(condition->offset, condition->width, at, width);
    // A view into the record buffer, valid only until the buffer changes; no text is copied per
    // record.
    TextSlice field(record_.get() + at, static_cast<int32_t>(width));
    bool equal =
        condition->ignoreCase ? field.EqualsNoCase(condition->text) : field.Equals(condition->text);
    if (!equal) {
      return false;
    }
  }
  for (uint32_t i = 1, n = numbers.Count(); i <= n; ++i) {
    const NumberCondition* condition = numbers.At(i);
    if (FieldNumber(condition->offset, condition->width) != condition->value) {
      return false;
    }
  }
  return true;
}

uint32_t RecordFile::CountMatches(bool stopAtFirst, const MarkConditions& marks,
                                  const TextConditions& texts, const NumberConditions& numbers) {
  uint32_t result = 0;
  if (!GoTo(1)) {
    return 0;
  }
  while (!beyondEnd_) {
    if (Matches(marks, texts, numbers)) {
      ++result;
      if (stopAtFirst) {
        return result;
      }
    }
    // GoTo fails after the last record, which ends the walk with a blank buffer and the beyond-end
    // flag set. A match at stopAtFirst returns before this step and so keeps its record current.
    if (!GoTo(current_ + 1)) {
      break;
    }
  }
  return result;
}

// Stopping at the first match limits the count to 0 or 1. A miss still moves: the walk has left
// the record that was current before.
bool RecordFile::FindFirstMarkedRecord(uint32_t offset) {
  MarkConditions marks;
  marks.Append(MarkCondition{true, offset});
  return CountMatches(true, marks, TextConditions(), NumberConditions()) == 1;
}

} // namespace brask
