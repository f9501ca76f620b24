// The TNEF decoder ([MS-OXTNEF]): a "WINMAIL.DAT" part holds a message's attachments, their MAPI
// properties and the message's own properties as a stream of attributes. The decoder writes the
// data of every attachment into a temporary file, collects a display name for each, and collects
// the texts that describe a meeting request ("PR_MESSAGE_CLASS:", "LID_WHERE:", "PR_START_DATE:",
// "PR_END_DATE:").
//
// The stream is read byte by byte from outside input: every length and count is checked against
// the bytes left in its stream, attribute or object before anything is read, allocated or
// copied, embedded messages nest at most kMaxTnefNesting deep, and file data are copied in blocks
// of 16 KB. Every function may be called from several threads at once on different files.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <vector>

namespace brask {

// Embedded messages (IMessage objects) nest at most this deep; a deeper one fails the decoding.
constexpr int32_t kMaxTnefNesting = 16;
// Files one decoding may store unless the caller sets another cap.
constexpr uint32_t kDefaultTnefFileLimit = 10000;
// Bytes of one string property that are kept (the rest is read over): names and meeting texts
// are short.
constexpr int32_t kMaxTnefTextBytes = 65536;
// The byte limit that stands for "up to the end of the file".
constexpr uint64_t kTnefNoLimit = ~0ULL;

// A TNEF stream read from a file (open for reading) through a 16 KB buffer. It knows its
// position, the innermost bound (the end of the stream, attribute or object being read) and the
// running sums of the attributes being read: every byte read counts in each of them.
class TnefStream {
public:
  explicit TnefStream(DiskFile& file);

  // Moves to an absolute position of the file and forgets the buffer. Returns false when the
  // position lies beyond the end.
  [[nodiscard]] bool SeekTo(uint64_t position);

  uint64_t Position() const { return position_; }

  // Bytes from the position to the innermost bound.
  uint64_t Remaining() const;
  // Reads exactly n bytes (not past the bound). Returns false, with an undefined number of bytes
  // consumed, when fewer are left.
  [[nodiscard]] bool Read(void* bytes, uint64_t n);
  // Reads n bytes over. Returns false when fewer are left.
  [[nodiscard]] bool Skip(uint64_t n);
  // Copies n bytes into output in blocks of at most 16 KB. Returns false on a short read or a
  // short write.
  [[nodiscard]] bool CopyTo(DiskFile& output, uint64_t n);
  // Little-endian numbers; false on a short read.
  [[nodiscard]] bool ReadU16(uint16_t& valueOut);
  [[nodiscard]] bool ReadU32(uint32_t& valueOut);
  [[nodiscard]] bool ReadU64(uint64_t& valueOut);

  // Limits reading to the next n bytes (never beyond the enclosing bound) until PopBound.
  void PushBound(uint64_t n);
  void PopBound();
  // Starts a running sum of the bytes read from now on; PopSum ends the innermost one and
  // returns it.
  void PushSum();
  uint32_t PopSum();

private:
  // Takes up to n bytes from the buffer (refilling it) into bytes. Returns the count.
  uint64_t Take(uint8_t* bytes, uint64_t n);
  void AddToSums(const uint8_t* bytes, uint64_t n);

  DiskFile& file_;
  uint64_t fileSize_ = 0;
  uint64_t position_ = 0;
  std::vector<uint8_t> buffer_;
  uint32_t bufferedCount_ = 0; // bytes in buffer_
  uint32_t nextByte_ = 0;      // index of the first unread byte of buffer_
  std::vector<uint64_t> bounds_;
  std::vector<uint32_t> sums_;
};

// The sum of count bytes modulo 65536 (the checksum of a TNEF attribute).
uint16_t TnefChecksum(const void* bytes, size_t count);

// Decodes the TNEF file at path. The signature may stand anywhere in the file; the stream is
// read from it to the end of the file. Returns 1 on success: partFilesOut holds the paths of the
// new temporary files (the caller owns them), namesOut a display name for each in the same
// order ("unknown.tnef" when the data give none; control characters removed), textsOut the
// meeting texts, each once. Returns 0 on failure: every file written is deleted and namesOut and
// partFilesOut are emptied; textsOut keeps what was collected. A stream that needs more than
// maxFiles files fails. The lists are appended to, not cleared first.
[[nodiscard]] int DecodeTnefFile(const SharedString& path, WideStringArray& namesOut,
                                 StringArray& partFilesOut, StringArray& textsOut,
                                 uint32_t maxFiles = kDefaultTnefFileLimit);

// Reads one TNEF stream (signature, key and attributes) from the position of stream, at most
// byteLimit bytes (kTnefNoLimit: up to the bound of stream). Stored files go to files, names
// chosen after attAttachment attributes to names, texts to texts; charsetInOut is the charset
// code of 8-bit names and changes with attOemCodepage. depth is the nesting of embedded messages
// (0 for the outermost stream). Returns 1 when the stream was read to its end, 0 on any
// inconsistency (the files already listed stay listed; DecodeTnefFile deletes them).
[[nodiscard]] int ReadTnefAttributes(TnefStream& stream, uint64_t byteLimit, WideStringArray& names,
                                     StringArray& files, StringArray& texts, int32_t& charsetInOut,
                                     int32_t depth = 0, uint32_t maxFiles = kDefaultTnefFileLimit);

} // namespace brask
