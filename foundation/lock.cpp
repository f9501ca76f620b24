// Optional recursive locks (see lock.h).
#include "foundation/lock.h"

namespace brask {

// Whether section_ owns a mutex is the on/off switch that Enter and Leave consult.
Lock::~Lock() = default;

void Lock::Create() {
  section_ = std::make_unique<std::recursive_mutex>();
}

void Lock::DeleteSection() {
  section_.reset();
}

void Lock::Enter() const NO_THREAD_SAFETY_ANALYSIS {
  if (section_ != nullptr) {
    section_->lock();
  }
}

void Lock::Leave() const NO_THREAD_SAFETY_ANALYSIS {
  // Tested afresh, so switching locking between Enter and Leave would unbalance the pair.
  if (section_ != nullptr) {
    section_->unlock();
  }
}

} // namespace brask
