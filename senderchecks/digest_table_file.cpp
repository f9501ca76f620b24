// The table file of DigestTable: loading versions 1 and 2, saving version 2 through a temporary
// file that replaces the old one only once it is complete and synced.
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "senderchecks/digest_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brask {
namespace {

static_assert(std::endian::native == std::endian::little,
              "table files are little-endian and read straight into the slot array");

constexpr int32_t kVersion1 = 1;
constexpr int32_t kVersion2 = 2;
constexpr int32_t kHeaderSize = 24;
constexpr int32_t kVersion1HeaderSize = 8;
constexpr int32_t kVersion1RecordSize = 20;
// Large files are read and written in pieces of this many bytes.
constexpr int64_t kChunkBytes = int64_t{1} << 24;

// Reads exactly n bytes; false on a short read.
bool ReadExactly(DiskFile& file, void* buffer, int64_t n) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    auto piece = static_cast<int32_t>(std::min(n, kChunkBytes));
    if (file.ReadRaw(bytes, piece) != piece) {
      return false;
    }
    bytes += piece;
    n -= piece;
  }
  return true;
}

bool ReadInt32(DiskFile& file, int32_t& valueOut) {
  return ReadExactly(file, &valueOut, sizeof valueOut);
}

bool WriteExactly(DiskFile& file, const void* buffer, int64_t n) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (n > 0) {
    auto piece = static_cast<int32_t>(std::min(n, kChunkBytes));
    if (file.Write(bytes, piece) != piece) {
      return false;
    }
    bytes += piece;
    n -= piece;
  }
  return true;
}

} // namespace

bool DigestTable::Load(const SharedString& path) {
  RepairLog log;
  bool loaded = false;
  {
    LockGuard guard(*this);
    loaded = LoadLocked(path, log);
  }
  LogRepairs(log);
  return loaded;
}

bool DigestTable::LoadLocked(const SharedString& path, RepairLog& logOut) {
  fileName_ = path;
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  int32_t version = 0;
  int32_t messageCounter = 0;
  if (!ReadInt32(file, version) || !ReadInt32(file, messageCounter)) {
    return false;
  }
  // The counter is taken before the version is judged: a file of an unknown version still
  // gives its counter.
  messageCounter_ = messageCounter;
  if (version == kVersion1) {
    return LoadVersion1(file, logOut);
  }
  if (version != kVersion2) {
    return false;
  }
  for (int32_t& word : headerWords_) {
    int32_t value = 0;
    if (!ReadInt32(file, value)) {
      return false;
    }
    word = value;
  }
  int64_t slotBytes = static_cast<int64_t>(file.Size()) - kHeaderSize;
  if (slotBytes <= 0) {
    return false;
  }
  int64_t limit = static_cast<int64_t>(maxSlots_) * static_cast<int64_t>(sizeof(DigestSlot));
  GrowLocked(
      static_cast<int32_t>(std::min(slotBytes, limit) / static_cast<int64_t>(sizeof(DigestSlot))));
  bool complete =
      ReadExactly(file, slots_.data(), static_cast<int64_t>(slots_.size() * sizeof(DigestSlot)));
  static_cast<void>(file.Close()); // read-only: nothing to lose
  // Whatever was read, the chains and the free count must describe the slots again.
  RepairDuplicatesLocked(logOut);
  return complete;
}

bool DigestTable::LoadVersion1(DiskFile& file, RepairLog& logOut) {
  int64_t recordBytes = static_cast<int64_t>(file.Size()) - kVersion1HeaderSize;
  if (recordBytes <= 0) {
    return false;
  }
  std::vector<uint8_t> records(static_cast<size_t>(recordBytes));
  if (!ReadExactly(file, records.data(), recordBytes)) {
    return false;
  }
  static_cast<void>(file.Close()); // read-only: nothing to lose
  int64_t count = recordBytes / kVersion1RecordSize;
  GrowLocked(static_cast<int32_t>(count));
  StampSeconds now = StampSecondsNow();
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* record = records.data() + i * kVersion1RecordSize;
    uint32_t counter = 0;
    std::memcpy(&counter, record + kDigestKeySize, sizeof counter);
    if (counter == 0) {
      break;
    }
    DigestSlot& slot = slots_[static_cast<size_t>(i)];
    std::memcpy(slot.key, record, kDigestKeySize);
    slot.counter = counter;
    slot.time = now == 0 ? 1 : now;
  }
  RepairDuplicatesLocked(logOut);
  changed_ = true;
  return true;
}

bool DigestTable::Save() {
  if (!changed_.load()) {
    return true;
  }
  std::lock_guard<std::mutex> saving(saveMutex_);
  std::vector<DigestSlot> slots;
  SharedString path;
  int32_t header[6] = {kVersion2, 0, 0, 0, 0, 0};
  {
    LockGuard guard(*this);
    if (slots_.empty()) {
      return true;
    }
    slots = slots_;
    path = fileName_;
    header[1] = messageCounter_.load();
    std::copy(headerWords_.begin(), headerWords_.end(), header + 2);
    // Cleared before the write: a change made meanwhile sets it again for the next save.
    changed_ = false;
  }
  DurableFileWriter writer(path);
  bool written = writer.Begin() && WriteExactly(writer.File(), header, kHeaderSize) &&
                 WriteExactly(writer.File(), slots.data(),
                              static_cast<int64_t>(slots.size() * sizeof(DigestSlot))) &&
                 writer.Commit();
  if (!written) {
    changed_ = true;
  }
  return written;
}

} // namespace brask
