// Small gateway utilities: transfer rate, priority steps, enhanced status codes, size limits.
#include "foundation/gateway_utils.h"

#include "foundation/date_time.h"
#include "foundation/file_stamp.h"
#include "foundation/platform/process_info.h"

namespace brask {

uint32_t TransferRateOfSize(uint64_t size, uint32_t startTick, uint32_t nowTick) {
  const auto bytes = static_cast<uint32_t>(size);
  if (bytes == 0) {
    return 0;
  }
  // Whole seconds, rounded down: 10000 bytes in 2500 ms count as 2 seconds and give 5000.
  const uint32_t seconds = TicksElapsed(startTick, nowTick) / 1000;
  // The test for 0 also keeps the division from dividing by zero.
  return seconds == 0 ? bytes : bytes / seconds;
}

uint32_t TransferRate(DiskFile& file, uint32_t startTick) {
  return TransferRateOfSize(file.Size(), startTick, TickCount());
}

uint32_t TransferRateOfPath(const SharedString& path, uint32_t startTick) {
  // The size from the folder entry: nothing is opened.
  return TransferRateOfSize(FileSizeOfPath(path), startTick, TickCount());
}

int32_t LowerPriority(int32_t priority) {
  // A value already above 5 is returned as it is, not brought back into the range.
  return priority < 5 ? priority + 1 : priority;
}

int32_t RaisePriority(int32_t priority) {
  return priority > 1 ? priority - 1 : priority;
}

bool IsEnhancedStatusCode(const TextSlice& text) {
  // Must come first: the test below reads five characters without looking at the length again.
  if (text.length < 5 || text.pointer == nullptr) {
    return false;
  }
  const char* p = text.pointer;
  const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
  return (p[0] == '2' || p[0] == '4' || p[0] == '5') && p[1] == '.' && isDigit(p[2]) &&
         p[3] == '.' && isDigit(p[4]);
}

int32_t SplitOffPort(SharedString& text) {
  const int32_t colon = FindByte(text.Data(), text.Length(), ':');
  if (colon < 0) {
    return 1;
  }
  int32_t number = 0;
  // The number is read before KeepLeft cuts it off the same text. "zone:2" returns 2 and leaves
  // "zone".
  SharedString::FromBytes(text.Data() + colon + 1, text.Length() - colon - 1).ToInt(number);
  text.KeepLeft(colon);
  return number == 0 ? 1 : number;
}

bool ExceedsSizeLimit(uint32_t generalLimit, uint32_t specificLimit, uint32_t size) {
  // The specific limit replaces the general one even when it is larger: with 100 and 500, a size
  // of 300 does not exceed.
  const uint32_t limit = specificLimit != 0 ? specificLimit : generalLimit;
  return limit != 0 && size > limit;
}

} // namespace brask
