// The Socket's line readers and writers: ReadLine over the read-ahead, SendLines, the readers
// that collect until the peer closes or that drain what it has sent.
#include "foundation/date_time.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"
#include "net/socket.h"
#include "net/transfer_private.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace brask {
namespace {

// The reads of ReadUntilClosed and DrainInput.
constexpr uint32_t kCollectReadSize = 4095;
constexpr uint32_t kDrainReadSize = 31;
constexpr uint32_t kDrainLimitMs = 3600000;

// Appends the bytes to the line, leaving out every byte 0. True when one was left out.
bool AppendWithoutNul(SharedString& line, const uint8_t* bytes, uint32_t n) {
  const auto* p = reinterpret_cast<const char*>(bytes);
  const char* end = p + n;
  bool left = false;
  while (p < end) {
    const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
    const char* stop = nul == nullptr ? end : static_cast<const char*>(nul);
    line.Append(p, static_cast<int32_t>(stop - p));
    left = left || nul != nullptr;
    p = nul == nullptr ? end : stop + 1;
  }
  return left;
}

} // namespace

int Socket::AwaitInput(uint32_t timeoutMs) {
  PauseTicks(0);
  if (StopEndsWait()) {
    return kStatusStopping;
  }
  if (timeoutMs == 0) {
    return kStatusReadTimeout;
  }
  if (tls_ != nullptr) {
    PauseTicks(0);
  }
  return WaitReadable(timeoutMs);
}

int Socket::AwaitInputGuarded(uint32_t timeoutMs, const ReceiveGuard& guard,
                              uint64_t receivedBytes) {
  if (!guard) {
    return AwaitInput(timeoutMs);
  }
  const uint32_t start = TicksNow();
  while (true) {
    const uint32_t waited = TicksElapsed(start, TicksNow());
    const int code =
        AwaitInput(waited >= timeoutMs ? 0 : std::min(timeoutMs - waited, kReceiveGuardSliceMs));
    if (code != kStatusReadTimeout) {
      return code;
    }
    const uint32_t now = TicksElapsed(start, TicksNow());
    if (now >= timeoutMs) {
      return kStatusReadTimeout;
    }
    if (const int verdict = guard(now, receivedBytes); verdict != 0) {
      return verdict;
    }
  }
}

int Socket::ReadLine(SharedString& lineOut, uint32_t timeoutMs, uint32_t maxLength,
                     const uint64_t* options, LineSecrecy secrecy, const ReceiveGuard& guard) {
  lineOut.Clear();
  lastLineHadNul_ = false;
  const uint32_t start = TicksNow();
  uint64_t lineBytes = 0; // bytes of the line so far, bytes 0 and a final CR included
  bool pendingCr = false; // the last byte taken was CR
  bool tooLong = false;   // past maxLength: the rest of the line is dropped
  while (true) {
    if (BufferedCount() == 0) {
      const int code = FillReadAhead();
      if (code == kWsaWouldBlock) {
        const uint32_t elapsed = TicksElapsed(start, TicksNow());
        const int wait =
            AwaitInputGuarded(elapsed >= timeoutMs ? 0 : timeoutMs - elapsed, guard, lineBytes);
        if (wait != 0) {
          lineOut.Clear();
          return wait;
        }
        continue;
      }
      if (code != 0) {
        lineOut.Clear();
        return code;
      }
      if (guard) {
        if (const int verdict = guard(0, lineBytes + BufferedCount()); verdict != 0) {
          lineOut.Clear();
          return verdict;
        }
      }
    }
    const uint8_t* bytes = BufferedBytes();
    const uint32_t available = BufferedCount();
    const void* lf = std::memchr(bytes, '\n', available);
    const uint32_t segment =
        lf == nullptr ? available : static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - bytes);
    const bool endsLine = lf != nullptr && (segment > 0 ? bytes[segment - 1] == '\r' : pendingCr);
    // A lone LF belongs to the line; only CR LF ends it.
    const uint32_t taken = lf == nullptr ? segment : segment + 1;
    const uint32_t kept = endsLine ? segment : taken;
    if (!tooLong && AppendWithoutNul(lineOut, bytes, kept)) {
      lastLineHadNul_ = true;
    }
    lineBytes += kept;
    if (kept > 0) {
      pendingCr = bytes[kept - 1] == '\r';
    }
    ConsumeBuffered(taken);
    // The line's own length, without a CR that may turn out to end it.
    if (lineBytes - (pendingCr ? 1 : 0) > maxLength && !tooLong) {
      tooLong = true;
      lineOut.Clear();
    }
    if (endsLine) {
      if (tooLong) {
        return kStatusLineTooLong;
      }
      lineOut.DropLast(); // the CR of the CR LF
      if (LogsProtocolLines(options)) {
        LogReceived(LoggedLineText(lineOut, secrecy), options);
      }
      return 0;
    }
    // The dropped rest of an over-long line may keep coming without pause: the time-out still
    // ends it.
    if (tooLong && TicksElapsed(start, TicksNow()) >= timeoutMs) {
      return kStatusReadTimeout;
    }
  }
}

int Socket::SendLines(const StringArray& lines, uint32_t timeoutMs, const uint64_t* options) {
  SharedString text;
  const uint32_t count = lines.Count();
  int64_t total = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    total += lines.At(i)->Length() + 2;
  }
  text.Reserve(static_cast<int32_t>(std::min<int64_t>(total, INT_MAX - 64)));
  for (uint32_t i = 1; i <= count; ++i) {
    const SharedString* line = lines.At(i);
    text.AppendString(*line);
    text.Append("\r\n", 2);
    if (LogsProtocolLines(options)) {
      LogSent(LoggedLineText(*line, LineSecrecy::kPlain), options);
    }
  }
  return SendAll(text.Data(), static_cast<uint32_t>(text.Length()), timeoutMs);
}

int Socket::ReadUntilClosed(SharedString& textOut, uint32_t timeoutMs, uint32_t maxLength) {
  textOut.Clear();
  uint8_t buffer[kCollectReadSize + 1];
  const uint32_t start = TicksNow();
  int result = 0;
  while (true) {
    if (!IsRunning()) {
      result = kStatusStopping;
      break;
    }
    const uint32_t elapsed = TicksElapsed(start, TicksNow());
    if (elapsed >= timeoutMs) {
      result = kStatusReadTimeout;
      break;
    }
    const int wait = WaitReadable(timeoutMs - elapsed);
    if (wait != 0) {
      result = wait;
      break;
    }
    uint32_t count = 0;
    const int code = ReceiveOnce(buffer, kCollectReadSize, count);
    if (code == kStatusPeerClosed) {
      result = 0;
      break;
    }
    if (code == kWsaWouldBlock) {
      continue; // a TLS record not complete yet
    }
    if (code != 0) {
      result = code; // a broken connection gives nothing more: no need to spin on it
      break;
    }
    const uint64_t room = maxLength - static_cast<uint64_t>(textOut.Length());
    if (count > room) {
      textOut.Append(reinterpret_cast<const char*>(buffer), static_cast<int32_t>(room));
      return kStatusDataOverLimit;
    }
    textOut.Append(reinterpret_cast<const char*>(buffer), static_cast<int32_t>(count));
    if (TicksElapsed(start, TicksNow()) >= timeoutMs) {
      result = kStatusSessionTimeout;
      break;
    }
  }
  return textOut.IsBlank() ? result : 0;
}

int Socket::DrainInput(const uint64_t* options) {
  static_cast<void>(options);
  uint8_t buffer[kDrainReadSize + 1];
  const uint32_t start = TicksNow();
  while (true) {
    uint32_t count = 0;
    const int code = ReceiveOnce(buffer, kDrainReadSize, count);
    if (code != 0) {
      return code;
    }
    if (!IsRunning()) {
      return 0;
    }
    if (TicksElapsed(start, TicksNow()) >= kDrainLimitMs) {
      return kStatusSessionTimeout;
    }
  }
}

} // namespace brask
