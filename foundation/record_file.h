// RecordFile: the base of the shared data files, files of fixed-length text records that a person
// can read in an editor and that both programs edit in place.
//
// Record layout (length L, set by the subclass; record n starts at (n - 1) x L, no header):
//   byte 0 '|', byte 1 deletion mark ('*' deleted, ' ' live), byte 2 '|', then the subclass's
//   columns (text fields left-aligned and blank-padded, number fields right-aligned and
//   blank-padded, '|' at the layout's columns, a reserved area of blanks), '|' at L - 3 and
//   CR LF at L - 2. Bytes are stored as the program's texts hold them (no code-page conversion).
//   A partial record at the end of a file does not count.
//
// One record is current and held in a buffer; a sequential walk reads a block of records (the
// read-ahead count, 100 for most files) per system call. A record is written back only when it
// was changed, at the next GoTo, AppendRecord or Close. Any change drops the read-ahead block, so
// the block never serves stale bytes. A record write that fails is never dropped: the record stays
// current and changed, and GoTo, AppendRecord and Close report the failure (a later GoTo retries).
//
// The file is opened for reading and writing without sharing (mode 2): on Linux that is an
// exclusive flock(2) on the open file, which the other program takes too, so while one program has
// a data file open the other's OpenFile fails. Records are written in place, each write followed by
// a sync (the fixed-length format exists to be updated in place under that lock).
//
// A subclass per data file sets the record length and read-ahead count (SetLayout), stamps its
// layout into the fresh buffer, implements the layout operations below, and calls Close in its
// destructor (the base destructor can no longer reach the layout; it writes a changed record as
// the buffer holds it).
//
// A RecordFile has no lock: its owner serialises every use.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/file_stamp.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <memory>

namespace brask {

class RecordFile : public DiskFile {
public:
  // Records per read-ahead block of the data files that have one.
  static constexpr uint32_t kStandardReadAhead = 100;
  // Offset of the deletion mark in every record.
  static constexpr uint32_t kDeletionMarkOffset = 1;
  // The shortest layout: "| |" at the start and "|" CR LF at the end.
  static constexpr uint32_t kMinRecordLength = 6;

  // Conditions of CountMatches. Offsets and widths are byte positions in the record; a field
  // that reaches past the record is cut at its end.
  struct MarkCondition {
    bool set = false;    // true: the byte is not a blank; false: the byte is a blank
    uint32_t offset = 0; // the byte tested
  };

  struct TextCondition {
    SharedString text;       // compared with the field; trailing blanks do not count
    bool ignoreCase = false; // TextSlice::EqualsNoCase instead of TextSlice::Equals
    uint32_t offset = 0;
    uint32_t width = 0;
  };

  struct NumberCondition {
    int32_t value = 0; // compared with SharedString::ToInt of the field
    uint32_t offset = 0;
    uint32_t width = 0;
  };

  using MarkConditions = PtrArray<MarkCondition>;
  using TextConditions = PtrArray<TextCondition>;
  using NumberConditions = PtrArray<NumberCondition>;

  // The file of that name in the program folder (ProgramFolder()). Nothing is opened; no record
  // is current (the beyond-end flag is set).
  explicit RecordFile(const char* name);
  // Closes a file still open; a changed record is written as the buffer holds it (subclasses
  // call Close first, so that the layout is stamped and failures can be seen).
  ~RecordFile() override;

  // Creates the file empty when it is missing, opens it for reading and writing without sharing,
  // captures its stamp, sizes the read-ahead block, counts the records and goes to record 1 (an
  // empty file leaves a blank stamped record and the beyond-end flag). A file that is open
  // already is closed first. Returns true when open; false when it cannot be created or opened
  // (another program holds it) or when closing it first lost a changed record.
  [[nodiscard]] virtual bool OpenFile();
  // Writes a changed record back, forgets position, count and block, and closes the file.
  // Returns true when the file was open, the changed record (if any) was written and the close
  // succeeded; the file is closed in any case.
  [[nodiscard]] bool Close() override;

  // Writes a changed record back, then makes record n (1 to the count) current. Returns true
  // when record n is current. When the write-back fails, nothing moves: the changed record stays
  // current and false is returned. When n is outside 1 to the count, or the read fails, the
  // buffer becomes a blank stamped record, the beyond-end flag is set, the current number stays
  // and false is returned.
  [[nodiscard]] bool GoTo(uint32_t n);
  // Writes a changed record back; then, when reuseDeleted is set and FindDeleted finds a deleted
  // record, makes that one current, else record count + 1 (the count grows). The buffer becomes a
  // blank, live, stamped record marked changed; it reaches the file with the next GoTo,
  // AppendRecord or Close. Returns false (nothing appended) when the file is not open or the
  // write-back failed.
  [[nodiscard]] bool AppendRecord(bool reuseDeleted);
  // Stamps the layout, blanks the reserved area and writes the current record. Returns true when
  // the whole record was written; on failure the record stays marked changed. False also when no
  // record is current.
  [[nodiscard]] bool WriteCurrent();

  // The field's bytes, blanks included (callers trim).
  SharedString FieldText(uint32_t start, uint32_t width) const;
  // The field read with SharedString::ToInt (leading blanks skipped; 0 without digits).
  int32_t FieldNumber(uint32_t start, uint32_t width) const;
  // The text, left-aligned and blank-padded, cut to the width.
  void PutText(uint32_t start, uint32_t width, const SharedString& text);
  // The number's decimal digits right-aligned and blank-padded; a longer number keeps its last
  // width digits (1234567 in 5 bytes stores "34567").
  void PutNumber(uint32_t start, uint32_t width, uint32_t number);
  // '*' when set, else a blank.
  void PutMark(uint32_t byte, bool set);
  // The Put operations change the buffer and drop the read-ahead block. They mark the record
  // changed only while a record is current (not beyond the end), so that a blank buffer left by a
  // failed GoTo is never written over a record.

  // (size - start offset) / L, 0 when not open or nothing follows the start offset.
  uint32_t CountFromSize();
  // Walks from record 1 and counts the records for which the mark list is not empty and every
  // mark, text and number condition holds (empty text and number lists hold). With stopAtFirst
  // the walk ends at the first match, which stays current. Returns the count (0 also when going
  // to record 1 failed).
  uint32_t CountMatches(bool stopAtFirst, const MarkConditions& marks, const TextConditions& texts,
                        const NumberConditions& numbers);

  // The layout, supplied by the subclass.
  // Puts blanks into the layout's reserved area (through PutText).
  virtual void ClearReserved() = 0;
  // Writes the layout's fixed bytes into the buffer (StampFrame and the column marks).
  virtual void StampLayout() = 0;
  // Makes the first deleted record current and returns true, or returns false
  // (FindFirstMarkedRecord).
  virtual bool FindDeleted() = 0;
  // True when the current record's deletion mark is not a blank (IsMarkSet).
  virtual bool IsDeleted() const = 0;
  // Sets the current record's deletion mark (PutMark).
  virtual void MarkDeleted() = 0;

  uint32_t CurrentRecord() const { return current_; }

  uint32_t RecordCount() const { return count_; }

  bool IsBeyondEnd() const { return beyondEnd_; }

  bool IsDirty() const { return dirty_; }

  uint32_t RecordLength() const { return length_; }

  uint32_t StartOffset() const { return startOffset_; }

  // The path and stamp captured when the file was opened.
  const WatchedFile& Watched() const { return watched_; }

protected:
  // Sets the record length and the read-ahead count and allocates the record buffer filled with
  // blanks; the subclass constructor then calls StampLayout.
  void SetLayout(uint32_t length, uint32_t readAhead);

  char* Record() { return record_.get(); }

  const char* Record() const { return record_.get(); }

  // The frame every layout shares: '|' at 0, 2 and L - 3, CR LF at L - 2.
  void StampFrame();
  // True when the current record's byte at offset is not a blank.
  bool IsMarkSet(uint32_t offset) const;
  // Makes the first record whose byte at offset is not a blank current. Returns true when found.
  bool FindFirstMarkedRecord(uint32_t offset);

  // Steps of GoTo and WriteCurrent.
  // Moves the file to record n; n becomes current. On failure the position and the current
  // number stay. Returns true on success.
  bool SeekRecord(uint32_t n);
  // Reads one record at the file position into the buffer. Returns true when it was complete.
  bool ReadCurrent();
  // Reads up to the block capacity of whole records (never past the count) from the file
  // position, which stands at record n. Returns the records read (the block holds n onwards), 0
  // when none (the block is then empty).
  uint32_t ReadBlock(uint32_t n);
  // Copies record n, which the block holds, into the buffer; n becomes current.
  void TakeFromBlock(uint32_t n);
  // Sizes the block: the smaller of the read-ahead count x L and the file size, whole records.
  void AllocateBlock();

  uint32_t BlockFirst() const { return blockFirst_; }

  uint32_t BlockLast() const { return blockLast_; }

  uint32_t BlockCapacity() const { return blockCapacity_; }

private:
  // Empties the block's range (its memory stays).
  void DropBlock() { blockFirst_ = blockLast_ = 0; }

  bool BlockHolds(uint32_t n) const {
    return blockFirst_ != 0 && n >= blockFirst_ && n <= blockLast_;
  }

  // Fills the buffer with blanks and stamps the layout.
  void BlankRecord();
  // Seeks to the current record and writes the buffer as it is. Returns true when all was written.
  bool WriteBuffer();
  // A change to the buffer: marks it changed (while a record is current) and drops the block.
  void Touched();
  // The field clipped to the record: startOut and widthOut.
  void ClipField(uint32_t start, uint32_t width, uint32_t& startOut, uint32_t& widthOut) const;
  bool Matches(const MarkConditions& marks, const TextConditions& texts,
               const NumberConditions& numbers) const;
  // Forgets position, count and block (the state of a closed file).
  void ResetState();

  uint32_t startOffset_ = 0;
  std::unique_ptr<char[]> record_;
  uint32_t current_ = 0;
  uint32_t count_ = 0;
  bool dirty_ = false;
  bool beyondEnd_ = true;
  uint32_t length_ = 0;
  uint32_t blockFirst_ = 0;
  uint32_t blockLast_ = 0;
  uint32_t blockCapacity_ = 0;
  uint32_t readAhead_ = 0;
  std::unique_ptr<char[]> block_;
  WatchedFile watched_;
};

} // namespace brask
