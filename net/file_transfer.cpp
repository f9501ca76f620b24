// File senders and the transfer throttle.
#include "net/file_transfer.h"

#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/process_state.h"
#include "foundation/rc4.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"
#include "net/message_data.h"
#include "net/sliced_wait.h"
#include "net/transfer_private.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace brask {
namespace {

constexpr uint32_t kBaseSessionMs = 300000;
constexpr uint32_t kThrottleMaxPauseMs = 10000;
constexpr uint32_t kThrottleSliceMs = 1000;
constexpr uint32_t kThrottleMinPauseMs = 10;

// The time-out of one send: the smaller of the caller's and what is left of the deadline.
uint32_t SendTimeout(uint32_t timeoutMs, uint32_t startTick, uint32_t deadlineMs) {
  return std::min(timeoutMs, RemainingMs(startTick, deadlineMs));
}

// The bytes from the file's position to its end as the file stands now: what a sender must read
// before it may call the file sent.
uint64_t RemainingBytes(DiskFile& file) {
  const uint64_t size = file.Size();
  const uint64_t position = file.Seek(0, kSeekCurrent);
  return position < size ? size - position : 0;
}

// Reads the rest of the file in blocks and hands each, its line ends made CR LF (no dot-stuffing),
// to sink(bytes, length), which returns 0 to go on or a code that ends the reading. 0 at the end
// of the file, 22 when it ended before the size it had at the start (a failed read, or a file
// cut short meanwhile: what was sent is not the whole message), else the sink's code.
template <typename Sink>
int EncodeCrLfBlocks(DiskFile& file, Sink sink) {
  ByteBuffer block;
  block.Allocate(kFileSendBlockSize);
  const auto encoded = std::make_unique<uint8_t[]>(2 * kFileSendBlockSize + 2);
  WireDataEncoder encoder(false);
  const uint64_t expected = RemainingBytes(file);
  uint64_t read = 0;
  while (true) {
    const int32_t n = file.ReadRaw(block.Data(), kFileSendBlockSize);
    if (n <= 0 && read < expected) {
      return kStatusOpenFile;
    }
    read += n > 0 ? static_cast<uint64_t>(n) : 0;
    const uint32_t length =
        n <= 0 ? encoder.Finish(encoded.get())
               : encoder.Encode(block.Data(), static_cast<uint32_t>(n), encoded.get());
    if (length != 0) {
      if (const int code = sink(encoded.get(), length); code != 0) {
        return code;
      }
    }
    if (n <= 0) {
      return 0;
    }
  }
}

} // namespace

uint32_t FileSessionDeadlineMs(uint64_t fileSize) {
  const uint64_t ms = uint64_t{kBaseSessionMs} + fileSize / 100 * 1000;
  return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

void ThrottleTransfer(uint32_t rate, uint32_t elapsedMs, uint64_t bytesSoFar) {
  if (rate == 0 || elapsedMs == 0 || bytesSoFar < rate ||
      bytesSoFar * 1000 / elapsedMs <= uint64_t{rate}) {
    return;
  }
  const uint64_t targetMs = bytesSoFar * 1000 / rate;
  const auto pause =
      static_cast<uint32_t>(std::min<uint64_t>(targetMs - elapsedMs, kThrottleMaxPauseMs));
  if (pause <= kThrottleMinPauseMs) {
    return;
  }
  PauseWhileRunning(pause, kThrottleSliceMs);
}

int SendFileInBlocks(Socket& socket, DiskFile& file, bool encipher, const SharedString& key,
                     uint32_t timeoutMs, uint32_t rate) {
  ByteBuffer block;
  block.Allocate(kFileSendBlockSize + 1);
  Rc4State cipher{};
  if (encipher) {
    key.InitRc4State(cipher);
  }
  const uint32_t deadlineMs = FileSessionDeadlineMs(file.Size());
  const uint32_t start = TicksNow();
  const uint64_t expected = RemainingBytes(file);
  uint64_t sent = 0;
  while (true) {
    const int32_t n = file.ReadRaw(block.Data(), kFileSendBlockSize);
    if (n <= 0) {
      return sent < expected ? kStatusOpenFile : 0;
    }
    // A stop is honoured before a block, never after the last one: once the whole file is out
    // the peer may have taken it, and only its reply tells.
    if (!IsRunning()) {
      return kStatusStopping;
    }
    if (encipher) {
      Rc4Crypt(block.Data(), n, cipher);
    }
    if (rate != 0) {
      ThrottleTransfer(rate, TicksElapsed(start, TicksNow()), sent);
    }
    const int code = socket.SendAll(block.Data(), static_cast<uint32_t>(n),
                                    SendTimeout(timeoutMs, start, deadlineMs));
    if (code != 0) {
      return code;
    }
    sent += static_cast<uint64_t>(n);
  }
}

int SendFileAsMessageData(Socket& socket, const SharedString& path, uint32_t timeoutMs,
                          uint32_t rate, const uint64_t* options) {
  DiskFile file(path);
  if (!file.OpenRegularForReading()) {
    if (options != nullptr && (*options & kOptionDotForMissingFile) != 0) {
      return SendCommandLine(socket, ".", kCommandLineTimeoutMs, nullptr);
    }
    return kStatusOpenFile;
  }
  const uint64_t size = file.Size();
  uint64_t read = 0;
  const uint32_t deadlineMs = FileSessionDeadlineMs(size);
  const uint32_t start = TicksNow();
  ByteBuffer block;
  block.Allocate(kFileSendBlockSize);
  // Encoding at most doubles a block and may add a held CR's line end; the end of data (up to
  // seven bytes) is appended to the last block.
  constexpr uint32_t kStuffedSize = 2 * kFileSendBlockSize + 16;
  auto stuffed = std::make_unique<uint8_t[]>(kStuffedSize);
  auto held = std::make_unique<uint8_t[]>(kStuffedSize);
  uint32_t heldLength = 0;
  WireDataEncoder encoder(true);
  uint64_t sent = 0;
  // Sends the block held back, the one before the block just read.
  const auto sendHeld = [&]() {
    ThrottleTransfer(rate, TicksElapsed(start, TicksNow()), sent);
    const int code =
        socket.SendAll(held.get(), heldLength, SendTimeout(timeoutMs, start, deadlineMs));
    sent += heldLength;
    heldLength = 0;
    return code;
  };
  while (true) {
    const int32_t n = file.ReadRaw(block.Data(), kFileSendBlockSize);
    if (n <= 0) {
      break;
    }
    read += static_cast<uint64_t>(n);
    const uint32_t length = encoder.Encode(block.Data(), static_cast<uint32_t>(n), stuffed.get());
    if (heldLength != 0) {
      const int code = sendHeld();
      if (code != 0) {
        return code;
      }
      if (!IsRunning()) {
        return kStatusStopping;
      }
      if (RemainingMs(start, deadlineMs) == 0) {
        return kStatusSessionTimeout;
      }
    }
    // The last block goes out together with the end-of-data line: sent apart, that short line
    // would wait for the acknowledgement of the block (Nagle's algorithm, RFC 896), which the
    // receiver delays, at every message.
    std::swap(stuffed, held);
    heldLength = length;
  }
  static_cast<void>(file.Close()); // opened for reading only: nothing can be lost
  if (read < size) {
    // A failed read, or a file cut short while it was sent: the end of data must not follow, or
    // the peer would take a part for the whole message.
    return kStatusOpenFile;
  }
  heldLength += encoder.Finish(held.get() + heldLength);
  // RFC 5321 section 4.1.1.4: the end of data is CR LF "." CR LF, so data that does not end with
  // CR LF gets one first.
  if (!encoder.EndsWithLineEnd()) {
    if (LogsProtocolLines(options)) {
      socket.LogSent(SharedString(), options);
    }
    held[heldLength++] = '\r';
    held[heldLength++] = '\n';
  }
  if (LogsProtocolLines(options)) {
    socket.LogSent(".", options);
  }
  for (const char ch : {'.', '\r', '\n'}) {
    held[heldLength++] = static_cast<uint8_t>(ch);
  }
  return sendHeld();
}

bool MeasureCrLfSize(DiskFile& file, uint64_t& sizeOut) {
  sizeOut = 0;
  if (!file.SeekTo(0)) {
    return false;
  }
  static_cast<void>(EncodeCrLfBlocks(file, [&sizeOut](const uint8_t*, uint32_t length) {
    sizeOut += length;
    return 0;
  })); // the counting sink never stops the reading
  return file.SeekTo(0);
}

int SendFileWithCrLf(Socket& socket, DiskFile& file, uint32_t timeoutMs, uint32_t rate) {
  const uint32_t deadlineMs = FileSessionDeadlineMs(file.Size());
  const uint32_t start = TicksNow();
  uint64_t sent = 0;
  return EncodeCrLfBlocks(file, [&](const uint8_t* bytes, uint32_t length) {
    // A stop is honoured before a block, never after the last one (see SendFileInBlocks).
    if (!IsRunning()) {
      return kStatusStopping;
    }
    ThrottleTransfer(rate, TicksElapsed(start, TicksNow()), sent);
    const int code = socket.SendAll(bytes, length, SendTimeout(timeoutMs, start, deadlineMs));
    sent += length;
    return code;
  });
}

} // namespace brask
