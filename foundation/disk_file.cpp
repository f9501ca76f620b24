// DiskFile on open(2) descriptors: modes, read-ahead line reading, buffered writes.
#include "foundation/disk_file.h"

#include "foundation/file_failure.h"
#include "foundation/file_stamp.h"
#include "foundation/platform/file_handle.h"
#include "foundation/platform/system_error.h"
#include "foundation/text_slice.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace brask {
namespace {

// Size of one block in CountLines and CopyRestTo. It equals DiskFile::kWriteBufferSize, so a full
// block still fits a target's empty write buffer.
constexpr int32_t kCopyBlockSize = 65536;
// The write buffer's first block; it doubles up to DiskFile::kWriteBufferSize as writes are
// collected.
constexpr int32_t kFirstWriteBlock = 4096;
constexpr char kCrLf[2] = {'\r', '\n'};
constexpr char kWideCrLf[4] = {'\r', 0, '\n', 0};
constexpr char16_t kCtrlZ = 26;

static_assert(std::endian::native == std::endian::little,
              "UTF-16 files are little-endian and written from memory as they are");

// Makes room for n more characters of a line being read, doubling the capacity: a long line
// arrives in many pieces, and growing by each piece would copy it again every time.
template <typename Str>
void GrowLineFor(Str& line, int32_t n) {
  // The cap never cuts a line short, because callers append no more than the room left below
  // kMaxLineLength. With 100 characters held, a capacity of 128 and 40 more to come, 140 reaches
  // the capacity and max(140, 256) reserves 256.
  if (line.Length() + n >= line.Capacity()) {
    line.Reserve(
        std::min(std::max(line.Length() + n, 2 * line.Capacity()), DiskFile::kMaxLineLength));
  }
}

} // namespace

// The qualified name calls this class's own Close: a derived part is already destroyed when this
// runs, so no override may be reached.
DiskFile::~DiskFile() {
  (void)DiskFile::Close();
}

bool DiskFile::Open(int mode) {
  // A refused mode leaves a file that is already open untouched, and the result then reports that
  // older file. Callers that pass a computed mode cannot take true as proof that this mode was
  // applied.
  if (mode < kFileModeRead || mode > kFileModeCreate || mode == 6 || mode == 8) {
    return IsOpen();
  }
  if (IsOpen()) {
    (void)Close();
  }
  FileAccess access = FileAccess::kReadWrite;
  FileCreation creation = FileCreation::kOpenExisting;
  bool toStart = false;
  bool toEnd = false;
  // The creating and appending modes turn off the sync after each direct write. The other modes
  // leave flushAfterWrite_ as it stands, so a caller that depends on it has to set it after Open,
  // as OpenForAppend does.
  switch (mode) {
  case kFileModeRead:
  case kFileModeReadAlso:
    access = FileAccess::kRead;
    toStart = true;
    break;
  case kFileModeUpdateExclusive:
  case kFileModeUpdate:
    toStart = true;
    break;
  case kFileModeCreateExclusive:
  case kFileModeCreate:
    creation = FileCreation::kCreateAlways;
    flushAfterWrite_ = false;
    break;
  case kFileModeAppend:
    creation = FileCreation::kOpenAlways;
    toEnd = true;
    flushAfterWrite_ = false;
    break;
  case kFileModeCreateNew:
    creation = FileCreation::kCreateNew;
    flushAfterWrite_ = false;
    break;
  default:
    break;
  }
  return TakeOpened(OpenFileHandle(path_.CStr(), access, creation, createPermissions_), toStart,
                    toEnd);
}

// All per-file state is reset before the handle is checked, so a failed open also leaves no
// collected bytes, read-ahead or loss flag from the previous file. No system call may be added
// before LastSystemError, or it could replace the error number of the open.
bool DiskFile::TakeOpened(int handle, bool toStart, bool toEnd) {
  handle_ = handle;
  lostWrites_ = false;
  pendingCount_ = 0;
  DropReadAhead();
  linePosition_ = 0;
  if (!IsOpen()) {
    NoteFileFailure(FileFailureKind::kOpen, path_, LastSystemError());
    return false;
  }
  ForgetFileFailure();
  if (toStart) {
    (void)SeekFileHandle(handle_, startOffset_, kSeekBegin);
  } else if (toEnd) {
    (void)SeekFileHandle(handle_, 0, kSeekEnd);
  }
  return true;
}

bool DiskFile::OpenRegularForReading(FileKind* kindOut, int* errorOut) {
  if (IsOpen()) {
    (void)Close();
  }
  FileKind kind = FileKind::kUnknown;
  int error = 0;
  const int handle = OpenRegularFileForReading(path_.CStr(), kind, error);
  if (kindOut != nullptr) {
    *kindOut = kind;
  }
  if (errorOut != nullptr) {
    *errorOut = error;
  }
  return TakeOpened(handle, true, false);
}

// The object now owns the descriptor, and Close will release it. No seek is made: reading or
// writing goes on from wherever the descriptor stands.
void DiskFile::AdoptHandle(int handle, const SharedString& path) {
  if (IsOpen()) {
    (void)Close();
  }
  path_ = path;
  handle_ = handle;
  ForgetFileFailure();
  flushAfterWrite_ = false;
  lostWrites_ = false;
  pendingCount_ = 0;
  DropReadAhead();
  linePosition_ = 0;
}

bool DiskFile::Close() {
  if (!IsOpen()) {
    return false;
  }
  // Collected bytes exist only while buffering is on, since DisableWriteBuffer empties the buffer
  // before it clears the flag. The flush has to come before the close because it needs the
  // descriptor.
  bool flushed = !writeBuffering_ || FlushWriteBuffer();
  bool closed = CloseFileHandle(handle_);
  if (!closed) {
    NoteFileFailure(FileFailureKind::kWrite, path_, LastSystemError());
  }
  // The handle is forgotten even when the close failed, so the same number is not closed a second
  // time after the system may have given it to another file.
  handle_ = -1;
  DropReadAhead();
  // lostWrites_ brings in losses from earlier flushes, which the flush above can no longer see. A
  // direct Write that failed is not recorded there, so its caller has to check the count that
  // Write returned.
  bool complete = flushed && closed && !lostWrites_;
  if (!complete) {
    flushAfterWrite_ = true;
  }
  lostWrites_ = false;
  return complete;
}

// Both kinds of buffer can be in use at once: a line is read, then bytes are collected. Moving
// back to the line position first makes the collected bytes land directly after the last line
// read, not after the read-ahead.
bool DiskFile::SettlePendingWrites() {
  GiveBackReadAhead();
  return pendingCount_ == 0 || FlushWriteBuffer();
}

// Collected bytes are not counted, so callers flush first when the buffer may hold some. The
// result is negative when the seek fails.
int64_t DiskFile::CurrentPosition() {
  GiveBackReadAhead();
  return SeekFileHandle(handle_, 0, kSeekCurrent);
}

uint64_t DiskFile::Seek(int64_t distance, int method) {
  if (!IsOpen()) {
    return 0;
  }
  // After a first line of 10 bytes the system may stand at 16384, yet the answer is 10. With
  // collected bytes pending the shortcut would be wrong, since they still have to be written and
  // move the position.
  if (method == kSeekCurrent && distance == 0 && bufferedCount_ > 0 && pendingCount_ == 0) {
    // Only the position is asked for: it is the line position, and what is read ahead stays.
    return linePosition_;
  }
  if (!SettlePendingWrites()) {
    return 0;
  }
  int64_t position = SeekFileHandle(handle_, distance, method);
  return position < 0 ? 0 : static_cast<uint64_t>(position);
}

bool DiskFile::SeekTo(uint64_t position) {
  if (!IsOpen() || !SettlePendingWrites()) {
    return false;
  }
  // The position reached is compared with the one asked for, so a move to 0 can be told from a
  // failure, which the result of Seek does not allow.
  return SeekFileHandle(handle_, static_cast<int64_t>(position), kSeekBegin) ==
         static_cast<int64_t>(position);
}

uint64_t DiskFile::SeekToEnd() {
  return Seek(0, kSeekEnd);
}

bool DiskFile::IsAtEnd() {
  if (bufferedCount_ > 0) {
    return false; // bytes after the position are read ahead already
  }
  // Size also writes the collected bytes, so the position taken below already includes them.
  uint64_t size = Size();
  if (size == 0) {
    return true;
  }
  int64_t position = CurrentPosition();
  return position < 0 || static_cast<uint64_t>(position) >= size;
}

uint64_t DiskFile::Size() {
  uint64_t size = 0;
  // Collected bytes are written first (which gives back the read-ahead); otherwise what is read
  // ahead stays, as the size does not depend on the position.
  if (!IsOpen() || (pendingCount_ > 0 && !FlushWriteBuffer()) || !FileHandleSize(handle_, size)) {
    return 0;
  }
  return size;
}

int32_t DiskFile::ReadRaw(void* buffer, int32_t n) {
  if (!IsOpen() || n <= 0 || !SettlePendingWrites()) {
    return 0;
  }
  // The bytes go straight to the caller and bypass the read-ahead. A failure gives 0, just as the
  // end of the file does.
  int64_t got = ReadFileHandle(handle_, buffer, static_cast<size_t>(n));
  return got < 0 ? 0 : static_cast<int32_t>(got);
}

int32_t DiskFile::ReadText(SharedString& textOut, int32_t n) {
  textOut.Clear();
  if (n <= 0) {
    return 0;
  }
  textOut.Reserve(n);
  int32_t got = ReadRaw(textOut.GetBuffer(), n);
  textOut.SetLength(got);
  return got;
}

bool DiskFile::RefillReadAhead() {
  // The read-ahead is used up, so the system's position is the line position whenever the bytes
  // came from here; after any other call it is wherever that call left the file.
  const int32_t kept = bufferedCount_; // a lone byte of a wide character read before
  // A wide character may be split between two reads. If 101 bytes were buffered, 50 pairs are
  // consumed, the byte at index 100 moves to index 0 and the new bytes follow from index 1.
  if (kept > 0 && nextByte_ > 0) {
    readAhead_.Data()[0] = readAhead_.Data()[nextByte_];
  }
  // With a byte kept, linePosition_ already names that byte, while the system stands one byte
  // further, so asking the system would give the wrong position.
  if (kept == 0) {
    const int64_t position = SeekFileHandle(handle_, 0, kSeekCurrent);
    if (position < 0) {
      return false;
    }
    linePosition_ = static_cast<uint64_t>(position);
  }
  readAhead_.Grow(kReadAheadSize + 1);
  const int64_t got =
      ReadFileHandle(handle_, readAhead_.Data() + kept, static_cast<size_t>(kReadAheadSize - kept));
  // Reset before the end is tested: a kept byte now lies at index 0, and ReadLineWide still
  // consumes it when no more bytes come.
  nextByte_ = 0;
  if (got <= 0) {
    return false;
  }
  bufferedCount_ = kept + static_cast<int32_t>(got);
  return true;
}

// The three fields move together, so linePosition_ + bufferedCount_ stays equal to the system's
// position. GiveBackReadAhead depends on this.
void DiskFile::ConsumeReadAhead(int32_t n) {
  nextByte_ += n;
  bufferedCount_ -= n;
  linePosition_ += static_cast<uint64_t>(n);
}

void DiskFile::GiveBackReadAhead() {
  // With nothing buffered the system already stands at the line position, so no seek is needed.
  if (bufferedCount_ > 0) {
    // The system stands at the end of what was read ahead; the file's position is the byte after
    // the last line read.
    (void)SeekFileHandle(handle_, static_cast<int64_t>(linePosition_), kSeekBegin);
    bufferedCount_ = 0;
  }
}

// For "ab\r\ncd" the first call finds the LF at index 3, keeps 2 bytes and consumes 4. The second
// finds no LF, collects "cd", meets the end and still returns true; the third returns false. A
// final LF therefore yields no extra empty line.
bool DiskFile::ReadLine(SharedString& lineOut) {
  lineOut.Clear();
  if (!IsOpen() || (pendingCount_ > 0 && !FlushWriteBuffer())) {
    return false;
  }
  for (;;) {
    if (bufferedCount_ <= 0 && !RefillReadAhead()) {
      break;
    }
    const char* bytes = reinterpret_cast<const char*>(readAhead_.Data()) + nextByte_;
    // Room is above 0 here, because a line that reaches the limit returns at the end of the loop.
    // Limiting the scan keeps the line from growing past the limit within one block.
    int32_t room = kMaxLineLength - lineOut.Length();
    int32_t scan = bufferedCount_ < room ? bufferedCount_ : room;
    const void* lf = std::memchr(bytes, '\n', static_cast<size_t>(scan));
    bool complete = lf != nullptr;
    int32_t consumed = scan;
    if (complete) {
      int32_t index = static_cast<int32_t>(static_cast<const char*>(lf) - bytes);
      consumed = index + 1;
      int32_t keep = index;
      if (index > 0 && bytes[index - 1] == '\r') {
        keep = index - 1;
      } else if (index == 0 && lineOut.Length() > 0 && lineOut.At(lineOut.Length() - 1) == '\r') {
        // The CR was the last byte of the previous read.
        lineOut.DropLast();
      }
      GrowLineFor(lineOut, keep);
      lineOut.Append(bytes, keep);
    } else {
      GrowLineFor(lineOut, consumed);
      lineOut.Append(bytes, consumed);
    }
    ConsumeReadAhead(consumed);
    // A piece cut at the limit is returned like a line, and the next call goes on at the following
    // byte.
    if (complete || lineOut.Length() >= kMaxLineLength) {
      return true;
    }
  }
  return lineOut.Length() > 0;
}

bool DiskFile::ReadLineWide(WideString& lineOut) {
  lineOut.Clear();
  if (!IsOpen() || (pendingCount_ > 0 && !FlushWriteBuffer())) {
    return false;
  }
  bool consumedAny = false;
  bool complete = false;
  bool full = false;
  bool atEnd = false;
  while (!complete && !full) {
    // One byte is not enough for a character, so a refill is tried at 1 as well as at 0. If a
    // refill succeeds but leaves a single byte, that is treated as the end too.
    if ((bufferedCount_ <= 1 && !RefillReadAhead()) || bufferedCount_ == 1) {
      // The end of the file: a lone last byte forms no character and is consumed with the line.
      if (bufferedCount_ == 1) {
        ConsumeReadAhead(1);
        consumedAny = true;
      }
      atEnd = true;
      break;
    }
    const uint8_t* bytes = readAhead_.Data() + nextByte_;
    const int32_t pairs = bufferedCount_ / 2;
    int32_t i = 0;
    while (i < pairs) {
      // Built from two bytes, low one first, so the position in the buffer needs no alignment: 41
      // 00 gives 0x0041.
      const auto ch = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      ++i;
      if (ch == u'\n') {
        // A CR directly before the LF belongs to the line end, also across two reads.
        if (lineOut.Length() > 0 && lineOut.At(lineOut.Length() - 1) == u'\r') {
          lineOut.DropLast();
        }
        complete = true;
        break;
      }
      GrowLineFor(lineOut, 1);
      lineOut.AppendChar(ch);
      if (lineOut.Length() >= kMaxLineLength) {
        full = true;
        break;
      }
    }
    // i was advanced before either break, so the LF, or the character that filled the line, is
    // consumed too.
    ConsumeReadAhead(2 * i);
    consumedAny = true;
  }
  // Only a Ctrl-Z that ends the file without an LF after it is dropped. A file holding just that
  // character gives one empty line and true, because bytes were consumed.
  if (atEnd && lineOut.Length() > 0 && lineOut.At(lineOut.Length() - 1) == kCtrlZ) {
    lineOut.DropLast();
  }
  return consumedAny;
}

int64_t DiskFile::CountLines() {
  if (!IsOpen() || !SettlePendingWrites()) {
    return 0;
  }
  int64_t start = CurrentPosition();
  // Scratch space that is read into before it is looked at: not zero-filled.
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(kCopyBlockSize);
  int64_t lines = 0;
  for (;;) {
    int64_t got = ReadFileHandle(handle_, block.get(), kCopyBlockSize);
    if (got <= 0) {
      break;
    }
    const uint8_t* bytes = block.get();
    for (int64_t i = 0; i < got; ++i) {
      // Line ends are counted, not lines: "a\nb" gives 1.
      lines += bytes[i] == '\n' ? 1 : 0;
    }
  }
  (void)SeekFileHandle(handle_, start, kSeekBegin);
  return lines;
}

int DiskFile::DetectEncoding() {
  uint8_t head[4] = {};
  int64_t got = 0;
  if (IsOpen() && SettlePendingWrites()) {
    int64_t start = CurrentPosition();
    if (SeekFileHandle(handle_, 0, kSeekBegin) == 0) {
      got = ReadFileHandle(handle_, head, sizeof head);
    }
    (void)SeekFileHandle(handle_, start, kSeekBegin);
  }
  // Every test checks got first, so the zeros that fill head are not taken for file content. A
  // short, closed or unreadable file falls through to kEncodingAnsi.
  if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
    return kEncodingUtf16;
  }
  if (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    return kEncodingUtf8;
  }
  // Without a mark, a nonzero byte followed by 0, such as 41 00 for "A", is taken as little-endian
  // UTF-16.
  if (got >= 2 && head[0] != 0 && head[1] == 0) {
    return kEncodingUtf16;
  }
  return kEncodingAnsi;
}

bool DiskFile::RewindPastBom(int kind) {
  uint64_t offset = kind == kEncodingUtf8 ? 3 : kind == kEncodingUtf16 ? 2 : 0;
  return SeekTo(offset);
}

int32_t DiskFile::WriteDirect(const void* bytes, int32_t n) {
  if (!IsOpen()) {
    return 0;
  }
  GiveBackReadAhead();
  int64_t put = WriteFileHandle(handle_, bytes, static_cast<size_t>(n));
  // The sync runs only after a complete write of at least one byte. If it fails the result is 0
  // although the bytes were handed over, so callers comparing with n see a failure.
  if (put < n || (put > 0 && flushAfterWrite_ && !SyncFileHandle(handle_))) {
    NoteFileFailure(FileFailureKind::kWrite, path_, LastSystemError());
    return put < n ? static_cast<int32_t>(put) : 0;
  }
  return static_cast<int32_t>(put);
}

int32_t DiskFile::Write(const void* bytes, int32_t n) {
  // Bytes for a closed file are refused rather than collected for a file opened later.
  if (n <= 0 || !IsOpen()) {
    return 0;
  }
  if (writeBuffering_) {
    // Written as a subtraction so that a large n cannot overflow. With 60000 bytes collected, 5536
    // more still fit, while 5537 cause a flush and a direct write.
    if (kWriteBufferSize - pendingCount_ >= n) {
      const int32_t end = pendingCount_ + n;
      // With 4096 bytes allocated and an end of 5000, max(5000, 8192, 4096) grows the buffer to
      // 8192.
      if (writeBuffer_.Size() < end) {
        writeBuffer_.Grow(
            std::min(kWriteBufferSize, std::max({end, 2 * writeBuffer_.Size(), kFirstWriteBlock})));
      }
      std::memcpy(writeBuffer_.Data() + pendingCount_, bytes, static_cast<size_t>(n));
      pendingCount_ += n;
      return n;
    }
    // Too big for the free room: what is collected goes first, then these bytes directly. When
    // the collected bytes are lost, the new ones are not written after the gap.
    if (!FlushWriteBuffer()) {
      return 0;
    }
  }
  return WriteDirect(bytes, n);
}

int32_t DiskFile::WriteBytes(const void* bytes, int32_t n) {
  return bytes != nullptr && n > 0 ? Write(bytes, n) : 0;
}

bool DiskFile::WriteLine(const char* bytes, int32_t n) {
  if (n > 0 && Write(bytes, n) != n) {
    return false;
  }
  return Write(kCrLf, 2) == 2;
}

bool DiskFile::WriteLineText(const char* text) {
  return WriteLine(text, CStringLength(text));
}

bool DiskFile::WriteLineWide(const char16_t* chars, int32_t count) {
  // The byte count is count * 2 in an int32_t. The largest count let through, 1073741823, gives
  // 2147483646, which still fits.
  if (count > INT32_MAX / 2) {
    return false;
  }
  if (count > 0 && Write(chars, count * 2) != count * 2) {
    return false;
  }
  return Write(kWideCrLf, 4) == 4;
}

bool DiskFile::WriteBom(int kind) {
  static constexpr uint8_t kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};
  static constexpr uint8_t kUtf16Mark[2] = {0xFF, 0xFE};
  if (kind != kEncodingUtf8 && kind != kEncodingUtf16) {
    return true;
  }
  // SeekTo writes collected bytes at their own place first. The mark then replaces the bytes at
  // the start of the file and does not push them along.
  if (!SeekTo(0)) {
    return false;
  }
  if (kind == kEncodingUtf8) {
    return Write(kUtf8Mark, 3) == 3;
  }
  return Write(kUtf16Mark, 2) == 2;
}

void DiskFile::EnableWriteBuffer() {
  writeBuffering_ = true;
}

// Buffering ends even when the flush fails. lostWrites_ stays set, so Close reports the loss as
// well.
bool DiskFile::DisableWriteBuffer() {
  bool flushed = FlushWriteBuffer();
  writeBuffering_ = false;
  return flushed && !lostWrites_;
}

bool DiskFile::FlushWriteBuffer() {
  if (pendingCount_ == 0) {
    return true;
  }
  int32_t pending = pendingCount_;
  // Cleared before the write, so a block that fails, perhaps partly written, is not written again
  // by a later flush.
  pendingCount_ = 0;
  bool written = WriteDirect(writeBuffer_.Data(), pending) == pending;
  if (!written) {
    lostWrites_ = true;
  }
  return written;
}

bool DiskFile::OpenForAppend(int& createdOut) {
  if (FileExists(path_) && Open(kFileModeUpdate)) {
    (void)SeekToEnd();
    // Mode 3 does not change this flag, and closing an earlier file with a loss sets it, so it is
    // cleared after Open.
    flushAfterWrite_ = false;
    createdOut = 0;
    return true;
  }
  // Set before the open, so it is 1 even when that fails, and also when an existing file could not
  // be opened in mode 3 and mode 5 is tried instead.
  createdOut = 1;
  return Open(kFileModeAppend);
}

bool DiskFile::Sync() {
  if (!SyncData()) {
    return false;
  }
  const int32_t slash =
      path_.Length() > 0 ? FindByteBackward(path_.Data(), path_.Length() - 1, '/') : -1;
  // "a/b.dat" gives "a" and "b.dat" gives ".". For "/b.dat" the slash is at 0, and a length of 1
  // keeps the root "/" from becoming an empty name.
  const SharedString folder =
      slash < 0 ? SharedString(".") : SharedString::FromBytes(path_.Data(), slash == 0 ? 1 : slash);
  if (!SyncFolder(folder.CStr())) {
    NoteFileFailure(FileFailureKind::kWrite, folder, LastSystemError());
    return false;
  }
  return true;
}

bool DiskFile::SyncData() {
  // lostWrites_ refuses the sync when an earlier flush failed, even though nothing is pending any
  // more.
  if (!IsOpen() || !SettlePendingWrites() || lostWrites_) {
    return false;
  }
  if (!SyncFileHandle(handle_)) {
    NoteFileFailure(FileFailureKind::kWrite, path_, LastSystemError());
    return false;
  }
  return true;
}

bool DiskFile::CopyRestTo(DiskFile& target) {
  // Scratch space that is read into before it is written out: not zero-filled.
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(kCopyBlockSize);
  for (;;) {
    int32_t got = ReadRaw(block.get(), kCopyBlockSize);
    if (got <= 0) {
      return true;
    }
    // A buffering target may only have collected the block, so the copy is certain only once the
    // target's Close or DisableWriteBuffer has returned true.
    if (target.Write(block.get(), got) != got) {
      return false;
    }
  }
}

bool DiskFile::CopyLinesTo(DiskFile& target) {
  SharedString line;
  while (ReadLine(line)) {
    // ReadLine has already removed one CR before the LF; this strips the others, so "a\r\r\n" is
    // written as "a\r\n".
    while (line.Length() > 0 && line.At(line.Length() - 1) == '\r') {
      line.DropLast();
    }
    while (line.Length() > 0 && line.At(line.Length() - 1) == '\n') {
      line.DropLast();
    }
    if (!target.WriteLine(line.Data(), line.Length())) {
      return false;
    }
  }
  return true;
}

bool IsFileUnlocked(const SharedString& path) {
  DiskFile file(path);
  // Mode 2 creates nothing, so a missing file gives false, as does one this process may not write.
  // The answer holds only for the moment of the test: another program can take the file right
  // after the close.
  if (!file.Open(kFileModeUpdateExclusive)) {
    return false;
  }
  (void)file.Close();
  return true;
}

} // namespace brask
