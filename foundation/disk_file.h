// DiskFile: the one file class of both programs. It opens a file in one of ten numbered modes that
// fix access, sharing and creation, reads raw bytes, text blocks and lines (narrow and UTF-16)
// through a read-ahead buffer, writes directly or through an optional 64 KB write buffer, and knows
// the byte-order marks of UTF-8 and UTF-16 files.
//
// Sharing between programs: on Linux every mode that may write takes flock(LOCK_EX|LOCK_NB) on the
// opened file, so writers exclude each other (and a flock(1) holder); read-only modes take no lock
// and may read a file that another program is writing (see foundation/platform/file_handle.h).
//
// Results follow the file convention: 1 (true) for success, 0 for failure or a count; nothing is
// logged. Buffered bytes that cannot be written are never reported as success: FlushWriteBuffer,
// DisableWriteBuffer and Close return 0 when any collected byte was lost since the file was opened.
//
// A DiskFile has no lock of its own: one thread uses it at a time (its owner serialises).
#pragma once

#include "foundation/platform/file_handle.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Mode bits of files that only the gateway's own account may read or change: the configuration,
// key files and other files that may hold secrets.
constexpr uint32_t kPrivateFilePermissions = 0600;
// Mode bits of the log and statistics files: they name peers, senders, recipients and user
// names, so beside the owner only the owner's group (the operators) may read them.
constexpr uint32_t kLogFilePermissions = 0640;
// Mode bits of the data files ("DATACONF.DAT" and the "Data*.DAT" lists that both programs edit)
// and of the caches, tables and journals the server keeps beside them: they hold addresses and
// digests of addresses, no secret, as the logs do, so they are the logs' mode: the owner writes,
// the owner's group (the operators) may read, others nothing.
constexpr uint32_t kDataFilePermissions = kLogFilePermissions;
// The mode bits that open a file or folder to group or others.
constexpr uint32_t kGroupOrOtherPermissions = 0077;

// Open modes of DiskFile::Open.
enum : int {
  kFileModeRead = 1,            // read; others may read and write; must exist
  kFileModeUpdateExclusive = 2, // read and write; no sharing; must exist
  kFileModeUpdate = 3,          // read and write; others may read; must exist
  kFileModeCreateExclusive = 4, // read and write; no sharing; created or emptied
  kFileModeAppend = 5,          // read and write; others may read; created when missing; at end
  kFileModeReadAlso = 7,        // as mode 1
  kFileModeCreateNew = 9,       // read and write; no sharing; fails when the name exists
  kFileModeCreate = 10,         // read and write; others may read; created or emptied
};

// Move methods of DiskFile::Seek.
enum : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// Text encodings (DetectEncoding results, RewindPastBom and WriteBom kinds).
enum : int { kEncodingUtf8 = 1, kEncodingUtf16 = 2, kEncodingAnsi = 3 };

class DiskFile {
public:
  // Bytes read ahead for line reading and the size of the write buffer.
  static constexpr int32_t kReadAheadSize = 16384;
  static constexpr int32_t kWriteBufferSize = 65536;
  // Bytes (narrow) or characters (wide) after which ReadLine returns a line in pieces, so that a
  // file without line ends cannot exhaust memory.
  static constexpr int32_t kMaxLineLength = 64 * 1024 * 1024;

  DiskFile() = default;

  explicit DiskFile(const SharedString& path) : path_(path) {}

  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  // Closes the file (collected bytes are written; a failure cannot be reported here: callers that
  // wrote call Close themselves).
  virtual ~DiskFile();

  // Opens the path in a mode (see the constants). A file that is still open is closed first.
  // Modes 6, 8 and unknown numbers open nothing. Returns true when a file is open afterwards.
  [[nodiscard]] virtual bool Open(int mode);
  // Opens the path for reading (as mode 1) only when the name itself is a regular file: the
  // open of every reader of the spool, which must neither follow a symbolic link put there nor
  // wait on a FIFO, device or socket (see OpenRegularFileForReading). kindOut and errorOut (may be
  // null) tell what stands there and the system's error number when it is not opened. Returns true
  // when the file is open afterwards.
  [[nodiscard]] bool OpenRegularForReading(FileKind* kindOut = nullptr, int* errorOut = nullptr);
  // Writes collected bytes, then closes. Returns true when the file was open, every collected
  // byte since opening reached the file and the close succeeded; the descriptor is released in any
  // case. The buffering flag, the buffers and the path stay for a later Open.
  [[nodiscard]] virtual bool Close();

  const SharedString& Path() const { return path_; }

  void SetPath(const SharedString& path) { path_ = path; }

  bool IsOpen() const { return handle_ >= 0; }

  // Mode bits of files that Open creates (default 0666, less the umask); kPrivateFilePermissions
  // or kLogFilePermissions for private files, which then get no more whatever the umask.
  void SetCreatePermissions(uint32_t permissions) { createPermissions_ = permissions; }

  // Moves by distance from the start, the current position or the end (collected bytes are
  // written first). Returns the new position, 0 on failure.
  uint64_t Seek(int64_t distance, int method);
  // Returns true when the file now stands at position.
  [[nodiscard]] bool SeekTo(uint64_t position);
  // Returns the new position (the size), 0 on failure.
  uint64_t SeekToEnd();
  // True when the position is at or beyond the size, and also when the size is 0 or unreadable.
  bool IsAtEnd();
  // The size in bytes; 0 when not open or on failure.
  uint64_t Size();

  // Reads up to n bytes. Returns the count, 0 when not open, at the end or on failure.
  int32_t ReadRaw(void* buffer, int32_t n);
  // Reads up to n bytes into textOut (replacing it). Returns the count.
  int32_t ReadText(SharedString& textOut, int32_t n);
  // Reads the next line without its LF and the CR before it (a CR elsewhere stays). Returns true
  // when a line was read (an empty line too), false at the end. The file then stands just after
  // the line's LF, whatever was read ahead.
  bool ReadLine(SharedString& lineOut);
  // Reads the next UTF-16 (little-endian) line in the same way; a Ctrl-Z as the file's last
  // character is dropped. Returns true when any bytes were consumed.
  bool ReadLineWide(WideString& lineOut);
  // The number of LF bytes from the position to the end; the position stays. 0 when not open.
  int64_t CountLines();
  // kEncodingUtf16 for FF FE or a first byte other than 0 followed by 0, kEncodingUtf8 for EF BB
  // BF, else kEncodingAnsi; the position stays.
  int DetectEncoding();
  // Moves to the start, then past the mark of kind (3 bytes UTF-8, 2 bytes UTF-16, 0 otherwise).
  // Returns true when the file stands there.
  bool RewindPastBom(int kind);

  // Writes n bytes (collects them while write buffering). Returns the count written or collected;
  // 0 when n is 0, the file is not open, a write fails, or collected bytes before them were lost.
  [[nodiscard]] int32_t Write(const void* bytes, int32_t n);
  // Write for a non-null pointer and positive n, else 0.
  [[nodiscard]] int32_t WriteBytes(const void* bytes, int32_t n);
  // Writes n bytes and CR LF. Returns true when both were written (or collected) completely.
  [[nodiscard]] bool WriteLine(const char* bytes, int32_t n);
  // WriteLine of a zero-terminated text; null writes an empty line.
  [[nodiscard]] bool WriteLineText(const char* text);
  // Writes count UTF-16 characters (little-endian) and a UTF-16 CR LF. Returns true when complete.
  [[nodiscard]] bool WriteLineWide(const char16_t* chars, int32_t count);
  // Moves to the start and writes the mark of kind (EF BB BF or FF FE); other kinds write nothing
  // and return true. Returns true when the mark was written or collected completely.
  [[nodiscard]] bool WriteBom(int kind);

  // Collects writes in a buffer of up to 64 KB from now on (and suspends nothing else). The buffer
  // grows with what is collected (from 4 KB, doubling), so a small file, such as a control file
  // written durably, does not allocate and clear the whole 64 KB.
  void EnableWriteBuffer();
  // Writes what is collected and stops collecting (the buffer stays allocated). Returns true when
  // every byte collected since opening reached the file.
  [[nodiscard]] bool DisableWriteBuffer();
  // Writes what is collected in one write. Returns true when there was nothing or all was written;
  // bytes that failed are dropped (and make Close fail).
  [[nodiscard]] bool FlushWriteBuffer();

  bool IsWriteBuffering() const { return writeBuffering_; }

  // Writes what is collected, then forces the file's data and its name in its folder to the disk
  // (fsync of the file, then of the folder), so that a file just created survives a crash. Returns
  // true when the file is open, every byte collected since opening reached the file and both
  // syncs succeeded.
  [[nodiscard]] bool Sync();
  // Writes what is collected and forces the file's data to the disk, but not its name: for a new
  // file whose folder is synced afterwards anyway (a durable write of another file in the same
  // folder syncs it), which makes the name durable too. Returns true as Sync does.
  [[nodiscard]] bool SyncData();

  // Opens an existing file in mode 3 and moves to its end (createdOut 0), else creates or opens
  // it in mode 5 (createdOut 1). Per-write flushing is off. Returns true when open.
  [[nodiscard]] bool OpenForAppend(int& createdOut);
  // Copies from the position to the end into target in 64 KB blocks. Returns true when the end
  // was reached and every block was written completely.
  [[nodiscard]] bool CopyRestTo(DiskFile& target);
  // Copies the remaining lines into target with CR LF line ends (trailing CRs and LFs of a line
  // removed). Returns true at the end of this file, false when a line could not be written.
  [[nodiscard]] bool CopyLinesTo(DiskFile& target);

private:
  friend class DurableFileWriter;

  // Takes the descriptor an open returned (-1: none) with a fresh state, moved to the start
  // offset or the end. True when a file is open.
  bool TakeOpened(int handle, bool toStart, bool toEnd);
  // Takes an open descriptor as if Open had opened path in a no-sharing create mode.
  void AdoptHandle(int handle, const SharedString& path);
  // Writes collected bytes before a read or a move, so that they land where they were written.
  bool SettlePendingWrites();
  // One direct write with the flush-after-write rule.
  int32_t WriteDirect(const void* bytes, int32_t n);

  // Forgets the read-ahead (when the descriptor is opened, adopted or closed).
  void DropReadAhead() { bufferedCount_ = 0; }

  // Line reading keeps its own position (linePosition_, the byte after the last line read) while
  // the system's position stands at the end of the read-ahead. Every other access first calls
  // this: the file is moved back to the line position and the read-ahead forgotten.
  void GiveBackReadAhead();
  // Reads the next block after the read-ahead (keeping a lone byte of a wide character that was
  // left over in front of it). Returns false at the end of the file or on failure.
  bool RefillReadAhead();
  // Marks n bytes of the read-ahead as read.
  void ConsumeReadAhead(int32_t n);

  int64_t CurrentPosition();

  SharedString path_;
  ByteBuffer readAhead_;
  int handle_ = -1;
  uint64_t linePosition_ = 0; // the file's position while bytes are read ahead
  int32_t bufferedCount_ = 0; // bytes read ahead and not yet consumed
  int32_t nextByte_ = 0;      // index of the first unconsumed byte of readAhead_
  bool writeBuffering_ = false;
  ByteBuffer writeBuffer_;
  int32_t pendingCount_ = 0;
  uint32_t startOffset_ = 0;
  bool flushAfterWrite_ = true;
  bool lostWrites_ = false; // collected bytes failed to reach the file since opening
  uint32_t createPermissions_ = 0666;
};

// True when the file can be opened in mode 2 (it exists and no other program holds it for
// writing); it is closed again at once. Thread-safe.
bool IsFileUnlocked(const SharedString& path);

} // namespace brask
