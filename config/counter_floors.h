// CounterFloors: where the gateway's counters go on at its next start, kept in one small file in
// the program folder ("Sequences.dat"), so that no start hands out a spool name or a message id
// that an earlier start handed out, whatever the clock says (set back by a time correction, or
// two starts in one second). The counters are the two name counters of the application context
// and the gateway's generated-id counter; each is one slot.
//
// A counter reserves its values in blocks: before it uses a value at or past its slot's floor,
// the floor is raised to that value plus kBlock and the file is replaced durably (temporary file,
// sync, rename, folder sync); only then is the value handed out. A kill at any step leaves the old
// file or the new one, and either lies past every value that was handed out; the next start begins
// at the floors it reads and skips what is left of the last blocks (at most kBlock values a slot).
//
// A file that is missing or damaged (removed or edited by hand) gives no floors: the counters then
// begin from the clock, as they do without the file (the spool's own test of a free name keeps new
// names apart from every spooled file), and the next reservation writes the file anew. A write that
// fails is logged (once, until one succeeds) and the value is handed out all the same: no name and
// no id is refused for it; the values of that block may then come again after a restart.
//
// The steps of a reservation reach the test crash points in a scope "counters" of their own, so
// that they never shift the step counts of the hand-off they happen in. Thread-safe.
#pragma once

#include "foundation/shared_string.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace brask {

// The file of the gateway's counters in its program folder.
inline constexpr const char* kCounterFileName = "Sequences.dat";

class CounterFloors {
public:
  enum Slot : uint32_t {
    kShortNames,   // names with a prefix ("MSG" and 5 base-36 digits)
    kLongNames,    // names without a prefix (8 base-36 digits, MIME boundaries)
    kGeneratedIds, // message ids and tags of the gateway
  };

  static constexpr uint32_t kSlots = 3;
  // Values reserved by one write of the file.
  static constexpr uint64_t kBlock = 4096;

  CounterFloors() = default;
  CounterFloors(const CounterFloors&) = delete;
  CounterFloors& operator=(const CounterFloors&) = delete;

  // Reads the floors from path and keeps them there from now on; removes the temporary files that
  // a cut write left beside it. Returns true when the file held a floor for every slot; false, with
  // every floor 0, when it is missing or damaged (a damaged file is logged). Once only, before the
  // counters use Cover.
  bool Open(const SharedString& path);

  bool IsOpen() const { return open_.load(std::memory_order_acquire); }

  // The slot's floor as Open read it: the first value this start may hand out (0: none, the
  // counter begins from the clock).
  uint64_t Floor(Slot slot) const { return read_[slot]; }

  // Returns once value lies below the slot's floor in the file, raising the floor to value +
  // kBlock first when it does not (see above); at once without a file (before Open). Values are
  // those of an unwrapped 64-bit counter that only grows. Any thread.
  void Cover(Slot slot, uint64_t value);

private:
  // The file's text for the given floors.
  static SharedString FileText(const std::array<uint64_t, kSlots>& floors);

  SharedString path_;
  std::array<uint64_t, kSlots> read_{};
  std::array<std::atomic<uint64_t>, kSlots> reserved_{}; // floors in the file (or meant for it)
  std::atomic<bool> open_{false};
  std::mutex writeMutex_;
  bool failureLogged_ = false; // guarded by writeMutex_
};

} // namespace brask
