// ZlibStream: a zlib stream (RFC 1950 around RFC 1951 deflate data) with two fixed 64 KB
// windows, for the Deflate-8bit and Deflate-Base64 transfer encodings and the compressed
// message transfer between two gateways. Inflating is fed piece by piece and writes what it
// produces to a file; its output is capped by a limit the caller gives, so a small hostile input
// cannot fill the disk. Deflating compresses a whole file into another.
//
// A stream belongs to one thread at a time. Memory use does not depend on the data's size.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>
#include <memory>

namespace brask {

class DiskFile;

// Capped output for callers that have no limit of their own.
constexpr uint64_t kUnlimitedInflateOutput = UINT64_MAX;

class ZlibStream {
public:
  static constexpr int32_t kWindowSize = 65536;

  // No buffers, window sizes 0.
  ZlibStream();
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;
  // Ends a stream still set up and frees the buffers.
  ~ZlibStream();

  // Sets up inflating: both 64 KB windows allocated, no input, the produced count 0 and the
  // output cap outputLimit (bytes that may be written in all). Returns zlib's result (Z_OK, 0,
  // on success).
  [[nodiscard]] int InflateInit(uint64_t outputLimit);
  // Inflates the first count bytes of bytes and writes what comes out to output. With final set
  // the stream must end with these bytes (count may be 0). Returns true when the bytes were
  // used and the output written; once the stream has ended, later bytes are ignored and the
  // result is true. False when zlib reports an error (a stream cut short at the final feed
  // too), when a write is short, or when the output would pass the limit (the bytes up to the
  // limit are written); FailureStatus then tells which. Bytes written before a failure stay in
  // the file.
  [[nodiscard]] bool InflateFeed(const uint8_t* bytes, int32_t count, DiskFile& output, bool final);
  // Ends inflating (zlib's inflateEnd); the buffers stay until FreeBuffers.
  void InflateEnd();

  // Compresses the rest of input into output at a zlib compression level (-1 zlib's default),
  // reading 64 KB blocks. Returns true when the whole stream was written; false for a zlib error,
  // a short write (FailureStatus tells which).
  [[nodiscard]] bool DeflateFile(DiskFile& input, DiskFile& output, int level);

  // Releases both windows and sets their sizes to 0.
  void FreeBuffers();

  // Why the last InflateFeed or DeflateFile failed: kStatusExpandData (zlib error or a stream
  // cut short), kStatusWriteFile (short write) or kStatusInflateLimit (output limit reached);
  // kOk while nothing failed.
  int FailureStatus() const { return failure_; }

  // The bytes inflated and written since InflateInit.
  uint64_t OutputCount() const { return produced_; }

  // True once the compressed stream has reached its end.
  bool StreamEnded() const { return ended_; }

  int32_t OutputSize() const { return outputSize_; }

  int32_t InputSize() const { return inputSize_; }

private:
  struct State;

  // Writes the bytes zlib produced in the output window and resets the window; applies the
  // output cap. Returns false (failure_ set) on a short write or when the cap is passed.
  bool WriteProduced(DiskFile& output);
  // Calls inflate with flush (Z_NO_FLUSH or Z_FINISH) until the input is used up, respectively
  // the stream has ended, writing every window. Returns false (failure_ set) on a zlib error, a
  // stream cut short under Z_FINISH, a short write or the output cap.
  bool RunInflate(int flush, DiskFile& output);
  // Allocates both windows at 64 KB.
  void AllocateWindows();

  ByteBuffer outputBuffer_;
  ByteBuffer inputBuffer_;
  int32_t outputSize_ = 0;
  int32_t inputSize_ = 0;
  std::unique_ptr<State> state_; // the z_stream, kept out of this header
  uint64_t outputLimit_ = kUnlimitedInflateOutput;
  uint64_t produced_ = 0;
  int failure_ = 0;
  bool ended_ = false;
};

} // namespace brask
