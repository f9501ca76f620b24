// Test-only crash points: the armed point, the per-thread scopes and the trace file.
#include "foundation/crash_point.h"

#include "foundation/disk_file.h"
#include "foundation/platform/process_end.h"

#include <cstring>
#include <mutex>

namespace brask {

namespace crash_point_detail {
std::atomic<bool> armed{false};
} // namespace crash_point_detail

namespace {

// Written once by ArmCrashPoints before the threads that read them start.
struct ArmedPoint {
  SharedString scope;
  SharedString step;
  // Stays 1, the first time the step is reached, when the point has no "#<n>".
  uint32_t pass = 1;
  // Empty matches scopes with any tag.
  SharedString tag;
  SharedString tracePath;
  CrashKind kind = CrashKind::kKill;
};

ArmedPoint& Armed() {
  static ArmedPoint point;
  return point;
}

std::mutex& TraceMutex() {
  static std::mutex mutex;
  return mutex;
}

// The innermost active scope of this thread; outer_ links it to the one around it.
thread_local CrashScope* currentScope = nullptr;

// "<scope>:<step>#<n>" into its parts; false when the text has no ':' or a bad number.
bool ParsePoint(const SharedString& text, ArmedPoint& pointOut) {
  const char* begin = text.CStr();
  const char* colon = std::strchr(begin, ':');
  if (colon == nullptr || colon == begin) {
    return false;
  }
  pointOut.scope = SharedString::FromBytes(begin, static_cast<int32_t>(colon - begin));
  const char* step = colon + 1;
  const char* hash = std::strchr(step, '#');
  const char* end = hash != nullptr ? hash : begin + text.Length();
  pointOut.step = SharedString::FromBytes(step, static_cast<int32_t>(end - step));
  if (hash != nullptr) {
    uint32_t pass = 0;
    for (const char* digit = hash + 1; *digit != 0; ++digit) {
      // The limit is tested before the multiplication, so pass cannot exceed 1000009 and never
      // overflows.
      if (*digit < '0' || *digit > '9' || pass > 100000) {
        return false;
      }
      pass = pass * 10 + static_cast<uint32_t>(*digit - '0');
    }
    // Rejects "#0" as well as a "#" with no digits after it.
    if (pass == 0) {
      return false;
    }
    pointOut.pass = pass;
  }
  return !pointOut.step.IsEmpty();
}

void AppendTraceLine(const SharedString& path, const SharedString& line) {
  // Keeps lines from different threads apart. The file is closed after each line, so nothing waits
  // in an open file when the process is ended next.
  const std::lock_guard<std::mutex> guard(TraceMutex());
  DiskFile trace(path);
  if (trace.Open(kFileModeAppend)) {
    (void)trace.WriteLine(line.Data(), line.Length());
    (void)trace.Close();
  }
}

} // namespace

void ArmCrashPoints(const SharedString& point, const SharedString& tag,
                    const SharedString& tracePath, CrashKind kind) {
  ArmedPoint& settings = Armed();
  settings = ArmedPoint();
  // An empty point is allowed: scope and step stay empty, and the trace can still be written.
  if (!point.IsEmpty() && !ParsePoint(point, settings)) {
    settings.scope.Clear(); // a point that does not parse matches nothing
  }
  settings.tag = tag;
  settings.tracePath = tracePath;
  settings.kind = kind;
  // Relaxed order does not publish the settings to running threads; threads that reach steps must
  // start after this call.
  crash_point_detail::armed.store(true, std::memory_order_relaxed);
}

CrashScope::CrashScope(const char* name, const SharedString& tag) : name_(name) {
  if (!CrashPointsArmed()) {
    return;
  }
  tag_ = tag;
  // Scopes must end in reverse order on the thread that made them, since the destructor puts
  // outer_ back.
  outer_ = currentScope;
  currentScope = this;
  active_ = true;
}

CrashScope::~CrashScope() {
  // Tests active_ and not the armed flag: a scope made before arming was never linked and must not
  // change currentScope.
  if (active_) {
    currentScope = outer_;
  }
}

// Counts belong to one scope object, so a new scope starts again at 1. Steps are compared by text,
// not by address.
uint32_t CrashScope::Count(const char* step) {
  for (auto& [name, count] : counts_) {
    if (std::strcmp(name, step) == 0) {
      return ++count;
    }
  }
  counts_.emplace_back(step, 1);
  return 1;
}

namespace crash_point_detail {

void Reach(const char* step) {
  CrashScope* scope = currentScope;
  if (scope == nullptr) {
    return;
  }
  // Counted before any comparison, because pass 3 can match only if passes 1 and 2 were counted.
  const uint32_t pass = scope->Count(step);
  const ArmedPoint& point = Armed();
  // Written before the crash test, so the trace includes the step that ends the process, as in
  // "<tag> save:rename#3".
  if (!point.tracePath.IsEmpty()) {
    SharedString line = scope->Tag();
    line += ' ';
    line += scope->Name();
    line += ':';
    line += step;
    line += '#';
    line.AppendDecimalUnsigned(pass);
    AppendTraceLine(point.tracePath, line);
  }
  if (pass == point.pass && std::strcmp(point.step.CStr(), step) == 0 &&
      std::strcmp(point.scope.CStr(), scope->Name()) == 0 &&
      (point.tag.IsEmpty() || point.tag.Equals(scope->Tag()))) {
    CrashProcessNow(point.kind);
  }
}

} // namespace crash_point_detail

} // namespace brask
