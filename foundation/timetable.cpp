// Timetable entries from setting texts and the due test.
#include "foundation/timetable.h"

#include <utility>

namespace brask {

// Reads job windows from setting texts and tests the local clock against them. AddEntry turns its
// texts into an entry through FromTexts and keeps it only when usable; IsDue looks for one kept
// entry that matches now. All entries share one last-run stamp, which IsDue only reads, so a
// caller that does not call MarkRun after the job finds it still due.
TimetableEntry TimetableEntry::FromTexts(SharedString days, SharedString start, SharedString stop,
                                         uint32_t every) {
  // Padding first keeps days.At(i) within the text for a short or empty setting.
  days.LeftJustify(7);
  start.LeftJustify(5);
  stop.LeftJustify(5);
  TimetableEntry entry;
  TimeOfDay time;
  entry.start = time.ParseText(start) ? time.SecondsOfDay() : 0;
  entry.stop = time.ParseText(stop) ? time.SecondsOfDay() : 0;
  for (int32_t i = 0; i < 7; ++i) {
    if (days.At(i) == 'X') {
      // "X" at positions 0 and 6 gives 2 + 128 = 130, Sunday and Saturday.
      entry.days |= 1u << (i + 1);
    }
  }
  entry.every = every;
  return entry;
}

TimetableEntryArray::~TimetableEntryArray() = default;

Timetable::Timetable() {
  Create();
}

Timetable::~Timetable() = default;

void Timetable::AddEntry(SharedString days, SharedString start, SharedString stop, uint32_t every) {
  TimetableEntry entry =
      TimetableEntry::FromTexts(std::move(days), std::move(start), std::move(stop), every);
  if (!entry.IsUsable()) {
    return;
  }
  LockGuard guard(*this);
  entries_.Append(entry);
}

bool Timetable::IsDue() const {
  LockGuard guard(*this);
  DateTime now;
  GetLocalDateTime(now.date, now.time);
  uint32_t t = now.time.SecondsOfDay();
  // Has to follow the bit layout of FromTexts, where Monday is 1 << 2 = 4.
  uint32_t dayBit = 1u << now.date.DayOfWeek();
  StampSeconds stamp = now.ToStampSeconds();
  TimetableEntry entry;
  for (uint32_t position = 1; entries_.GetAt(position, entry); ++position) {
    if (entry.start <= t && t < entry.stop && (entry.days & dayBit) != 0 &&
        stamp >= static_cast<StampSeconds>(lastRun_ + entry.every)) {
      return true;
    }
  }
  return false;
}

void Timetable::MarkRun() {
  StampSeconds now = StampSecondsNow();
  LockGuard guard(*this);
  lastRun_ = now;
}

uint32_t Timetable::EntryCount() const {
  LockGuard guard(*this);
  return entries_.Count();
}

StampSeconds Timetable::LastRun() const {
  LockGuard guard(*this);
  return lastRun_;
}

} // namespace brask
