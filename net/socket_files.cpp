// The Socket's file transfers: sending a file, and receiving SMTP message data or a counted
// number of bytes into a file.
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/file_transfer.h"
#include "net/message_data.h"
#include "net/socket.h"
#include "net/transfer_private.h"

#include <algorithm>
#include <memory>

namespace brask {
namespace {

constexpr uint32_t kDefaultReceiveBlock = 65536;

// Stores received data in a file up to a byte limit. Once the limit would be passed or a write
// fails, nothing more is stored, but the transfer reads on to the end of the data, so that the
// rest of it is never taken for protocol commands.
class LimitedFileSink {
public:
  LimitedFileSink(DiskFile& file, uint64_t limit, int writeFailureCode,
                  const Socket::StoredBytesObserver& observer)
      : file_(file), limit_(limit), writeFailureCode_(writeFailureCode), observer_(observer) {
    file_.EnableWriteBuffer();
  }

  void Write(const uint8_t* bytes, uint32_t n) {
    if (code_ != 0 || n == 0) {
      return;
    }
    // The file holds the first limit bytes of an over-long transfer.
    const auto fits = static_cast<uint32_t>(std::min<uint64_t>(n, limit_ - stored_));
    if (fits > 0 && file_.Write(bytes, static_cast<int32_t>(fits)) != static_cast<int32_t>(fits)) {
      code_ = writeFailureCode_;
      return;
    }
    stored_ += fits;
    if (fits > 0 && observer_) {
      observer_(bytes, fits);
    }
    if (fits < n) {
      code_ = kStatusDataOverLimit;
    }
  }

  // Writes out the collected bytes; the first failure, else 0.
  int Finish() {
    if (!file_.DisableWriteBuffer() && code_ == 0) {
      code_ = writeFailureCode_;
    }
    return code_;
  }

private:
  DiskFile& file_;
  uint64_t limit_;
  int writeFailureCode_;
  const Socket::StoredBytesObserver& observer_;
  uint64_t stored_ = 0;
  int code_ = 0;
};

} // namespace

int Socket::SendFile(DiskFile& file, uint32_t timeoutMs) {
  return SendFileInBlocks(*this, file, false, SharedString(), timeoutMs, 0);
}

int Socket::SendFileByPath(const SharedString& path, uint32_t timeoutMs) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return kStatusOpenFile;
  }
  const int code = SendFile(file, timeoutMs);
  static_cast<void>(file.Close()); // opened for reading only: nothing can be lost
  return code;
}

int Socket::ReceiveMessageData(DiskFile& file, uint32_t readTimeoutMs, uint32_t sessionTimeoutMs,
                               uint32_t rate, uint64_t dataLimit,
                               const StoredBytesObserver& observer, const ReceiveGuard& guard) {
  LimitedFileSink sink(file, dataLimit, kStatusWriteReceivedData, observer);
  MessageDataParser parser;
  const auto out = std::make_unique<uint8_t[]>(kReadAheadSize + 1);
  const uint32_t start = TicksNow();
  uint64_t received = 0;
  int result = 0;
  while (!parser.Ended()) {
    bool read = false;
    if (BufferedCount() == 0) {
      ThrottleTransfer(rate, TicksElapsed(start, TicksNow()), received);
      const int code = FillReadAhead();
      if (code == kWsaWouldBlock) {
        const uint32_t wait = std::min(readTimeoutMs, RemainingMs(start, sessionTimeoutMs));
        result = AwaitInputGuarded(wait, guard, received);
        if (result != 0) {
          if (result == kStatusReadTimeout && RemainingMs(start, sessionTimeoutMs) == 0) {
            result = kStatusSessionTimeout;
          }
          break;
        }
        continue;
      }
      if (code != 0) {
        result = code;
        break;
      }
      read = true;
    }
    uint32_t consumed = 0;
    uint32_t produced = 0;
    parser.Feed(BufferedBytes(), BufferedCount(), out.get(), consumed, produced);
    ConsumeBuffered(consumed);
    received += consumed;
    sink.Write(out.get(), produced);
    // The guard is asked after a read only while the data is still owed: data whose end has
    // come is taken, however late this side got round to reading it.
    if (read && guard && !parser.Ended()) {
      if (const int verdict = guard(0, received); verdict != 0) {
        result = verdict;
        break;
      }
    }
  }
  const int stored = sink.Finish();
  return result != 0 ? result : stored;
}

int Socket::ReceiveToFile(DiskFile& file, uint64_t count, uint32_t blockSize,
                          uint32_t readTimeoutMs, uint32_t sessionTimeoutMs, uint32_t rate,
                          uint64_t dataLimit, const StoredBytesObserver& observer,
                          const ReceiveGuard& guard) {
  LimitedFileSink sink(file, dataLimit, kStatusWriteFile, observer);
  const int code = ReceiveCountedBlocks(
      count, blockSize, readTimeoutMs, sessionTimeoutMs, rate, SessionRule::kSessionCode,
      [&sink](uint8_t* block, uint32_t size, bool) {
        sink.Write(block, size);
        return 0;
      },
      guard);
  const int stored = sink.Finish();
  return code != 0 ? code : stored;
}

int Socket::FillBlockGuarded(uint8_t* block, uint32_t size, uint32_t& countOut,
                             uint32_t readTimeoutMs, uint32_t sessionStart,
                             uint32_t sessionTimeoutMs, uint64_t totalBefore,
                             const ReceiveGuard& guard) {
  countOut = 0;
  while (countOut < size) {
    uint32_t got = 0;
    int code = ReceiveOnce(block + countOut, size - countOut, got);
    if (code == 0) {
      countOut += got;
      // Asked only while the block still owes bytes: a block that is whole waits for nothing.
      if (countOut < size) {
        if (const int verdict = guard(0, totalBefore + countOut); verdict != 0) {
          return verdict;
        }
      }
      continue;
    }
    if (code != kWsaWouldBlock) {
      return code;
    }
    const uint32_t wait = std::min(readTimeoutMs, RemainingMs(sessionStart, sessionTimeoutMs));
    code = AwaitInputGuarded(wait, guard, totalBefore + countOut);
    if (code != 0) {
      return code;
    }
  }
  return 0;
}

int Socket::ReceiveCountedBlocks(uint64_t count, uint32_t blockSize, uint32_t readTimeoutMs,
                                 uint32_t sessionTimeoutMs, uint32_t rate, SessionRule rule,
                                 const ReceivedBlockHandler& handler, const ReceiveGuard& guard) {
  if (count == 0) {
    return 0;
  }
  if (blockSize == 0) {
    blockSize = kDefaultReceiveBlock;
  }
  const auto block = std::make_unique<uint8_t[]>(blockSize);
  const uint32_t start = TicksNow();
  uint64_t received = 0;
  int handlerCode = 0;
  while (received < count) {
    if (rate != 0) {
      ThrottleTransfer(rate, TicksElapsed(start, TicksNow()), received);
    }
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(count - received, blockSize));
    const uint32_t timeout = std::min(readTimeoutMs, RemainingMs(start, sessionTimeoutMs));
    uint32_t got = 0;
    const int code = guard ? FillBlockGuarded(block.get(), want, got, readTimeoutMs, start,
                                              sessionTimeoutMs, received, guard)
                           : ReceiveWithTimeout(block.get(), want, got, timeout);
    const bool sessionOver =
        rule == SessionRule::kSessionCode && RemainingMs(start, sessionTimeoutMs) == 0;
    if (code != 0) {
      return code == kStatusReadTimeout && sessionOver ? kStatusSessionTimeout : code;
    }
    received += got;
    if (handlerCode == 0) {
      handlerCode = handler(block.get(), got, received == count);
    }
    if (sessionOver) {
      return kStatusSessionTimeout;
    }
  }
  return handlerCode;
}

} // namespace brask
