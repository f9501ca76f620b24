// Optional recursive locks for shared containers: Lock (off until its owner calls Create) and
// LockGuard (holds a Lock for the length of a block), with the thread-safety annotation macros
// that clang's -Wthread-safety checks (they expand to nothing on other compilers).
//
// A container that is never shared leaves its Lock off and pays nothing for it. The owner of a
// shared container calls Create once, while constructing it, before another thread can reach it.
// The lock is recursive: an operation that holds it may call others that take it again.
#pragma once

#include <memory>
#include <mutex>

#if defined(__clang__)
#define BRASK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BRASK_THREAD_ANNOTATION(x)
#endif

#ifndef CAPABILITY
#define CAPABILITY(x) BRASK_THREAD_ANNOTATION(capability(x))
#endif
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY BRASK_THREAD_ANNOTATION(scoped_lockable)
#endif
#ifndef GUARDED_BY
#define GUARDED_BY(x) BRASK_THREAD_ANNOTATION(guarded_by(x))
#endif
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) BRASK_THREAD_ANNOTATION(pt_guarded_by(x))
#endif
#ifndef ACQUIRE
#define ACQUIRE(...) BRASK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif
#ifndef RELEASE
#define RELEASE(...) BRASK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif
#ifndef REQUIRES
#define REQUIRES(...) BRASK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif
#ifndef EXCLUDES
#define EXCLUDES(...) BRASK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS BRASK_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif

namespace brask {

// A recursive critical section that exists only after Create. Enter and Leave do nothing while
// it is off. Create and DeleteSection must not run while any thread holds the lock.
class CAPABILITY("mutex") Lock {
public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  virtual ~Lock();

  // Switches locking on with a new section (an existing one is destroyed first). Not
  // thread-safe: called by the owner before the object is shared.
  void Create();
  // Destroys the section: locking is off again. Not thread-safe (see Create).
  void DeleteSection();

  // True when locking is on.
  bool IsLocking() const { return section_ != nullptr; }

  // Enter and leave the section; nothing when locking is off. Thread-safe, recursive.
  // (const: locking a container is not a change of its contents.)
  void Enter() const ACQUIRE();
  void Leave() const RELEASE();

  // The section, null while locking is off; for LockGuard.
  std::recursive_mutex* Section() const { return section_.get(); }

private:
  std::unique_ptr<std::recursive_mutex> section_;
};

// Holds the section that the lock had at construction until the end of the block (nothing when
// locking was off then).
class SCOPED_CAPABILITY LockGuard {
public:
  explicit LockGuard(const Lock& lock) ACQUIRE(lock) NO_THREAD_SAFETY_ANALYSIS
      : section_(lock.Section()) {
    if (section_ != nullptr) {
      section_->lock();
    }
  }

  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

  ~LockGuard() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    if (section_ != nullptr) {
      section_->unlock();
    }
  }

private:
  std::recursive_mutex* section_;
};

} // namespace brask
