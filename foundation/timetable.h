// Timetables of periodic jobs: on which days of the week, in which window of the day and how many
// seconds at least after its last run a job of a worker thread is due. Schedules come from four
// settings per job (...Days: seven characters, Sunday first, "X" marking a day; ...Start and
// ...Stop: "HH:MM"; ...Every: the interval).
//
// A Timetable has its own lock (on from construction): AddEntry, IsDue and MarkRun may be called
// from several threads, e.g. the owner and a thread that triggers the job early.
#pragma once

#include "foundation/date_time.h"
#include "foundation/lock.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// One window of a timetable.
struct TimetableEntry {
  uint32_t days = 0;  // bit 1 (2) Sunday .. bit 7 (128) Saturday; bit 0 is never set
  uint32_t start = 0; // seconds of the day at which the window opens
  uint32_t stop = 0;  // seconds of the day at which it closes: start <= t < stop
  uint32_t every = 0; // minimum seconds between two runs

  // Builds an entry from the settings' texts: the days text cut or padded to 7 characters, an "X"
  // (upper case) at position i setting the bit of weekday i (Sunday first); start and stop cut or
  // padded to 5 characters and read as "HH:MM" (a text that does not read counts as 00:00, and a
  // one-digit hour such as "7:30" reads as 07:00 because the fields have fixed positions); every
  // as given.
  static TimetableEntry FromTexts(SharedString days, SharedString start, SharedString stop,
                                  uint32_t every);

  // At least one day, start <= stop and stop <= 86,400.
  bool IsUsable() const { return (days & 0xFE) != 0 && start <= stop && stop <= 86400; }
};

// The windows of a timetable, in the order they were added.
class TimetableEntryArray : public PtrArray<TimetableEntry> {
public:
  TimetableEntryArray() = default;
  ~TimetableEntryArray() override;
};

class Timetable : public Lock {
public:
  // An empty timetable with last run 0, locking on.
  Timetable();
  ~Timetable() override;

  // Builds an entry from the texts (TimetableEntry::FromTexts) and appends it when it is usable;
  // an unusable entry is dropped silently. Thread-safe.
  void AddEntry(SharedString days, SharedString start, SharedString stop, uint32_t every);
  // True when now (the local clock) lies in the window of an entry, on one of its days, and at
  // least its interval after the last run (unsigned 32-bit stamp arithmetic). One last run serves
  // every entry. Does not record a run. Thread-safe.
  bool IsDue() const;
  // Records a run now (StampSecondsNow). Called after the job ran, or right after adding the
  // entries so that the first run waits one full interval. Thread-safe.
  void MarkRun();

  // The number of entries kept. Thread-safe.
  uint32_t EntryCount() const;
  // When the job last ran (0 before the first MarkRun). Thread-safe.
  StampSeconds LastRun() const;

private:
  // Read and changed only under the timetable's lock (the list's own lock stays off).
  TimetableEntryArray entries_ GUARDED_BY(*this);
  StampSeconds lastRun_ GUARDED_BY(*this) = 0;
};

} // namespace brask
