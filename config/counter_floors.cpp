// The floors of the gateway's counters, reserved in blocks and kept durably in one file.
#include "config/counter_floors.h"

#include "foundation/crash_point.h"
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"

#include <charconv>
#include <vector>

namespace brask {
namespace {

#include "config/counter_floors_rows.inc"

constexpr const char* kTitle = "Brask sequences 1";
constexpr std::array<const char*, CounterFloors::kSlots> kSlotNames = {"short-names", "long-names",
                                                                       "generated-ids"};
// A file larger than this is not ours.
constexpr uint64_t kMostFileBytes = 4096;
// Floors above this are taken for damage: a counter that far could not add its block.
constexpr uint64_t kHighestFloor = uint64_t{1} << 62;

// The floor of the line "<name> <decimal>" (0: the slot reserved nothing yet); false when the line
// is not one of that slot.
bool ParseFloor(const SharedString& line, const char* name, uint64_t& floorOut) {
  const TextSlice text(line);
  const SharedString prefix = SharedString(name) + " ";
  if (!text.StartsWith(TextSlice(prefix))) {
    return false;
  }
  const char* first = line.CStr() + prefix.Length();
  const char* last = line.CStr() + line.Length();
  const auto [end, error] = std::from_chars(first, last, floorOut);
  return error == std::errc() && end == last && first != last && floorOut <= kHighestFloor;
}

// Reads every slot's floor; false when the file is missing, too large or not whole.
bool ReadFloors(const SharedString& path, std::array<uint64_t, CounterFloors::kSlots>& floorsOut) {
  DiskFile file(path);
  if (!file.OpenRegularForReading()) {
    return false;
  }
  bool whole = file.Size() <= kMostFileBytes;
  SharedString line;
  whole = whole && file.ReadLine(line) && line.Equals(SharedString(kTitle));
  for (uint32_t slot = 0; whole && slot < CounterFloors::kSlots; ++slot) {
    whole = file.ReadLine(line) && ParseFloor(line, kSlotNames[slot], floorsOut[slot]);
  }
  (void)file.Close();
  if (!whole) {
    floorsOut.fill(0);
  }
  return whole;
}

// Removes what a write cut short left beside path: DurableFileWriter's hidden temporary files.
void RemoveCutWrites(const SharedString& path) {
  const SharedString name = FileNameOfPath(path);
  const SharedString folder = SharedString::FromBytes(path.CStr(), path.Length() - name.Length());
  std::vector<SharedString> names;
  (void)ListMatchingFiles(folder.IsEmpty() ? SharedString("./") : folder, "." + name + ".??????",
                          names);
  for (const SharedString& leftover : names) {
    (void)DeleteFileAt(folder + leftover);
  }
}

} // namespace

bool CounterFloors::Open(const SharedString& path) {
  std::lock_guard<std::mutex> guard(writeMutex_);
  path_ = path;
  RemoveCutWrites(path);
  const bool read = ReadFloors(path, read_);
  if (!read && PathOccupied(path)) {
    // Edited or cut by hand: what it held is unknown.
    LogLineWithTime(ReplaceTag(GetLocalizedText(kRowCountersDamaged), "<FILE>", path));
  }
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    reserved_[slot].store(read_[slot], std::memory_order_relaxed);
  }
  open_.store(true, std::memory_order_release);
  return read;
}

SharedString CounterFloors::FileText(const std::array<uint64_t, kSlots>& floors) {
  SharedString text(kTitle);
  text += "\r\n";
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    text += kSlotNames[slot];
    text += ' ';
    text.AppendUInt64(floors[slot], 10);
    text += "\r\n";
  }
  return text;
}

void CounterFloors::Cover(Slot slot, uint64_t value) {
  if (!IsOpen() || value < reserved_[slot].load(std::memory_order_acquire)) {
    return;
  }
  std::lock_guard<std::mutex> guard(writeMutex_);
  if (value < reserved_[slot].load(std::memory_order_relaxed)) {
    return; // another thread reserved past it meanwhile
  }
  std::array<uint64_t, kSlots> floors{};
  for (uint32_t other = 0; other < kSlots; ++other) {
    floors[other] = reserved_[other].load(std::memory_order_relaxed);
  }
  floors[slot] = value + kBlock;
  bool written = false;
  {
    const CrashScope crashScope("counters", SharedString());
    const SharedString text = FileText(floors);
    written = WriteFileDurably(path_, text.Data(), text.Length());
  }
  // Handed out all the same when the file could not be written: a refused name would refuse mail.
  reserved_[slot].store(floors[slot], std::memory_order_release);
  if (written) {
    failureLogged_ = false;
  } else if (!failureLogged_) {
    failureLogged_ = true;
    LogLineWithTime(ErrorText(kStatusSpoolWriteFile));
    LogLineWithTime(ReplaceTag(GetLocalizedText(kRowCountersNotKept), "<FILE>", path_));
  }
}

} // namespace brask
