// Crash points for the tests of what a restart makes of every step of a spool hand-off: with a
// point armed, the process kills itself (SIGKILL, as an outside kill would: nothing is flushed,
// nothing cleaned up), or crashes there with a fault of its own (SIGSEGV, SIGABRT), when that step
// is reached, and a trace file can list every step reached.
//
// Steps are reached inside a CrashScope: one run of a hand-off for one message, named by the code
// that runs it ("inbound-handoff") and tagged with what tells the messages apart (the first
// recipient address). Within a scope a step ("write", "sync", "rename", "folder-sync", "link",
// "remove", ...) counts its passes, so "inbound-handoff:rename#2" is the second rename of that
// hand-off. A point is "<scope>:<step>#<n>", optionally limited to scopes with one tag.
//
// Off unless ArmCrashPoints was called, which the server does only when its test switch is set
// (gateway/server_entry.cpp); then a CrashScope costs one relaxed load and a CrashPoint as well.
// Arm before the threads that reach the points start. Scopes are per thread.
#pragma once

#include "foundation/platform/process_end.h"
#include "foundation/shared_string.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace brask {

namespace crash_point_detail {
extern std::atomic<bool> armed;
void Reach(const char* step);
} // namespace crash_point_detail

// Arms the crash points: point ("<scope>:<step>#<n>", "#1" when no number is given; empty arms
// tracing alone), tag (empty: any scope), tracePath (empty: no trace; else every step reached in
// a scope is appended to that file as "<tag> <scope>:<step>#<n>" and a line end before anything
// else happens there), kind (how the point ends the process). Not thread-safe: call once at
// start-up.
void ArmCrashPoints(const SharedString& point, const SharedString& tag,
                    const SharedString& tracePath, CrashKind kind = CrashKind::kKill);

// True once ArmCrashPoints was called.
inline bool CrashPointsArmed() {
  return crash_point_detail::armed.load(std::memory_order_relaxed);
}

// One hand-off of one message on the calling thread. Scopes nest; a step counts in the innermost.
class CrashScope {
public:
  CrashScope(const char* name, const SharedString& tag);
  CrashScope(const CrashScope&) = delete;
  CrashScope& operator=(const CrashScope&) = delete;
  ~CrashScope();

  // The number of passes of step so far, this one included. Used by Reach.
  uint32_t Count(const char* step);

  const char* Name() const { return name_; }

  const SharedString& Tag() const { return tag_; }

private:
  const char* name_;
  SharedString tag_;
  CrashScope* outer_ = nullptr;
  bool active_ = false;
  std::vector<std::pair<const char*, uint32_t>> counts_;
};

// A step of the current scope: ends the process when it is the armed point; traced when tracing.
// Nothing outside a scope or when not armed.
inline void CrashPoint(const char* step) {
  if (CrashPointsArmed()) {
    crash_point_detail::Reach(step);
  }
}

} // namespace brask
