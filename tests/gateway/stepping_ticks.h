// A tick count that moves by a step at every reading: a time limit counted in ticks runs out
// after a known number of looks at the clock, whatever the real time.
#pragma once

#include "foundation/date_time.h"

#include <atomic>
#include <cstdint>

namespace brask {

class SteppingTicks final : public TickSource {
public:
  explicit SteppingTicks(uint32_t step) : step_(step) {}

  uint32_t Now() const override { return now_.fetch_add(step_) + step_; }

  void Pause(uint32_t milliseconds) const override { now_.fetch_add(milliseconds); }

private:
  uint32_t step_;
  mutable std::atomic<uint32_t> now_{1000};
};

} // namespace brask
