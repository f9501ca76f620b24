// zlib streams. See zlib_stream.h.
#include "mailformat/zlib_stream.h"

#include "foundation/disk_file.h"
#include "foundation/status_codes.h"

#include <zlib.h>

namespace brask {

// Inflates a zlib stream piece by piece through an output window into a file, and deflates one
// file into another. InflateInit has to succeed before InflateFeed; each feed goes through
// RunInflate, which passes what every inflate call produced to WriteProduced, where the output cap
// is applied. DeflateFile has a z_stream of its own but shares the windows and failure_ with
// inflating.
struct ZlibStream::State {
  z_stream stream{}; // default allocators: zalloc, zfree and opaque all null
  bool inflating = false;
};

ZlibStream::ZlibStream() : state_(std::make_unique<State>()) {
}

ZlibStream::~ZlibStream() {
  InflateEnd();
  FreeBuffers();
}

void ZlibStream::AllocateWindows() {
  // Windows kept from an earlier run are used again; InflateEnd leaves them in place for this.
  if (outputBuffer_.Size() < kWindowSize) {
    outputBuffer_.Grow(kWindowSize);
  }
  if (inputBuffer_.Size() < kWindowSize) {
    inputBuffer_.Grow(kWindowSize);
  }
  outputSize_ = kWindowSize;
  inputSize_ = kWindowSize;
}

void ZlibStream::FreeBuffers() {
  outputBuffer_ = ByteBuffer();
  inputBuffer_ = ByteBuffer();
  outputSize_ = 0;
  inputSize_ = 0;
}

int ZlibStream::InflateInit(uint64_t outputLimit) {
  // A stream still set up must be ended first: the assignment below overwrites the z_stream, and
  // the memory inflateInit allocated for it would leak.
  InflateEnd();
  AllocateWindows();
  state_->stream = z_stream{};
  z_stream& z = state_->stream;
  z.next_out = outputBuffer_.Data();
  z.avail_out = static_cast<uInt>(outputSize_);
  outputLimit_ = outputLimit;
  produced_ = 0;
  failure_ = kOk;
  ended_ = false;
  const int result = inflateInit(&z);
  state_->inflating = result == Z_OK;
  return result;
}

bool ZlibStream::WriteProduced(DiskFile& output) {
  z_stream& z = state_->stream;
  // What zlib produced is the part of the window no longer available. The window is reset before
  // the write; its bytes stay intact until the next inflate call.
  auto count = static_cast<uint64_t>(outputSize_ - static_cast<int32_t>(z.avail_out));
  z.next_out = outputBuffer_.Data();
  z.avail_out = static_cast<uInt>(outputSize_);
  bool overLimit = false;
  // produced_ never exceeds outputLimit_, so the subtraction cannot wrap, while produced_ + count
  // could near UINT64_MAX. With a limit of 100000 and 65536 bytes written, a full window has room
  // for 34464: those are written, then the feed fails. Reaching the limit exactly is no failure.
  if (count > outputLimit_ - produced_) {
    count = outputLimit_ - produced_;
    overLimit = true;
  }
  if (count > 0) {
    const auto n = static_cast<int32_t>(count);
    if (output.Write(outputBuffer_.Data(), n) != n) {
      failure_ = kStatusWriteFile;
      return false;
    }
    produced_ += count;
  }
  if (overLimit) {
    failure_ = kStatusInflateLimit;
    return false;
  }
  return true;
}

bool ZlibStream::InflateFeed(const uint8_t* bytes, int32_t count, DiskFile& output, bool final) {
  // A failure is sticky: later feeds return false and keep the first status. Feeding without a
  // stream set up counts as a data error.
  if (!state_->inflating || failure_ != kOk) {
    if (failure_ == kOk) {
      failure_ = kStatusExpandData;
    }
    return false;
  }
  if (ended_) {
    return true; // bytes after the end of the stream are not data
  }
  z_stream& z = state_->stream;
  z.next_in = const_cast<Bytef*>(bytes); // zlib does not write through next_in
  z.avail_in = count > 0 ? static_cast<uInt>(count) : 0;
  if (!RunInflate(Z_NO_FLUSH, output)) {
    return false;
  }
  // Using up the input does not prove that the stream is complete. Z_FINISH brings out output
  // inflate still holds and fails if the end is missing.
  return ended_ || !final || RunInflate(Z_FINISH, output);
}

bool ZlibStream::RunInflate(int flush, DiskFile& output) {
  z_stream& z = state_->stream;
  // Without flushing, inflate until the piece is used up; with Z_FINISH until the end of the
  // stream (RFC 1950). A window that fills is written out and inflating goes on.
  while (flush != Z_NO_FLUSH || z.avail_in > 0) {
    const int result = inflate(&z, flush);
    // Z_BUF_ERROR with a full window only means that room is needed, so the loop goes on. This
    // must be worked out before WriteProduced, which resets avail_out.
    const bool stalled = result == Z_BUF_ERROR && z.avail_out != 0; // no progress possible
    const bool broken = result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR;
    // Written before the result is judged, so that bytes decoded ahead of damaged data still reach
    // the file.
    if (!WriteProduced(output)) {
      return false;
    }
    if (broken || (stalled && flush == Z_FINISH)) {
      failure_ = kStatusExpandData; // corrupt data, or a stream cut short at its end
      return false;
    }
    if (result == Z_STREAM_END) {
      ended_ = true;
      return true;
    }
    if (stalled) {
      return true;
    }
  }
  return true;
}

void ZlibStream::InflateEnd() {
  if (state_ != nullptr && state_->inflating) {
    (void)inflateEnd(&state_->stream);
    state_->inflating = false;
  }
}

bool ZlibStream::DeflateFile(DiskFile& input, DiskFile& output, int level) {
  AllocateWindows();
  failure_ = kOk;
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) {
    failure_ = kStatusExpandData;
    return false;
  }
  // Empties the output window after every deflate call, so the next call starts with all of its
  // room.
  const auto flush = [&]() {
    const auto n = static_cast<int32_t>(outputSize_ - static_cast<int32_t>(z.avail_out));
    z.next_out = outputBuffer_.Data();
    z.avail_out = static_cast<uInt>(outputSize_);
    if (n > 0 && output.Write(outputBuffer_.Data(), n) != n) {
      failure_ = kStatusWriteFile;
      return false;
    }
    return true;
  };
  z.next_out = outputBuffer_.Data();
  z.avail_out = static_cast<uInt>(outputSize_);
  bool ok = true;
  for (;;) {
    const int32_t got = input.ReadRaw(inputBuffer_.Data(), inputSize_);
    if (got <= 0) {
      break;
    }
    z.next_in = inputBuffer_.Data();
    z.avail_in = static_cast<uInt>(got);
    while (ok && z.avail_in > 0) {
      if (deflate(&z, Z_NO_FLUSH) != Z_OK) {
        failure_ = kStatusExpandData;
        ok = false;
      } else {
        ok = flush();
      }
    }
    if (!ok) {
      break;
    }
  }
  // Z_OK here means that more compressed output is waiting, so deflate is called again until
  // Z_STREAM_END.
  while (ok) {
    const int result = deflate(&z, Z_FINISH);
    if (result != Z_OK && result != Z_STREAM_END) {
      failure_ = kStatusExpandData;
      ok = false;
    } else {
      ok = flush();
      if (result == Z_STREAM_END) {
        break;
      }
    }
  }
  (void)deflateEnd(&z);
  return ok;
}

} // namespace brask
