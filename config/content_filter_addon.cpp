// The content-filter add-on probe over the registry stand-in.
#include "config/content_filter_addon.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/file_stamp.h"
#include "foundation/lock.h"
#include "foundation/platform/system_time.h"

namespace brask {

namespace {

constexpr const char* kAddOnKey = "SOFTWARE\\Tarnwick\\BRASKFilter";
constexpr const char* kContentFilterKey = "SOFTWARE\\Tarnwick\\BRASKFilter\\ContentFilter";

// The "status known" value of "AdminBRFQueryStatus": the add-on counts as enabled.
constexpr int32_t kAddOnStatusAssumed = 1;

// A 32-bit registry value as a number: 0 when it is absent or not a plain decimal number.
int32_t ReadRegistryNumber(const char* subkey, const char* valueName) {
  SharedString text = ReadRegistryString(RegistryRoot::LocalMachine, subkey, valueName, "");
  text.TrimBlanks();
  if (text.IsEmpty()) {
    return 0;
  }
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (text.At(i) < '0' || text.At(i) > '9') {
      return 0;
    }
  }
  int32_t value = 0;
  text.ToInt(value);
  return value;
}

// File times advance in clock ticks, so a change made within the tick of an earlier change may
// leave the file's stamp as it was. An answer is kept only when the file's last change lies at
// least this long (in file-time units of 100 ns) before the read, which no tick spans; a later
// change then always gives the file another stamp.
constexpr FileTime kSettledFileTime = 2 * 10'000'000;

// The last probe's answer and the stamp of the registry file it was read from.
class ProbeAnswerCache {
public:
  ProbeAnswerCache() { lock_.Create(); }

  // The kept answer when it was read from this path in this version of the file.
  bool Find(const SharedString& path, const FileStamp& stamp, int32_t& answerOut) const {
    LockGuard guard(lock_);
    if (!valid_ || !stamp_.IsSameVersionAs(stamp) || path_ != path) {
      return false;
    }
    answerOut = answer_;
    return true;
  }

  // Keeps the answer read from the file with this stamp, or forgets the kept one when the file
  // was changed too recently to be told apart from a later change (or its change time lies
  // ahead of the clock).
  void Keep(const SharedString& path, const FileStamp& stamp, int32_t answer) {
    const FileTime now = ReadSystemFileTime();
    const bool settled = now >= stamp.changeTime && now - stamp.changeTime >= kSettledFileTime;
    LockGuard guard(lock_);
    valid_ = settled;
    path_ = path;
    stamp_ = stamp;
    answer_ = answer;
  }

private:
  Lock lock_;
  bool valid_ GUARDED_BY(lock_) = false;
  SharedString path_ GUARDED_BY(lock_);
  FileStamp stamp_ GUARDED_BY(lock_);
  int32_t answer_ GUARDED_BY(lock_) = 0;
};

int32_t CachedProbe() {
  static ProbeAnswerCache cache;
  const SharedString path = RegistryFilePath();
  FileStamp before;
  if (!GetFileStamp(path, before)) {
    // No file (or no folder known): both values are absent, which reads as 0 without opening
    // anything. A file made later is found by the next call's lookup.
    return 0;
  }
  int32_t answer = 0;
  if (cache.Find(path, before, answer)) {
    return answer;
  }
  answer = ProbeContentFilterAddOn();
  // Kept only when the file was the same one, unchanged, all through the read.
  FileStamp after;
  if (GetFileStamp(path, after) && after.IsSameVersionAs(before)) {
    cache.Keep(path, before, answer);
  }
  return answer;
}

} // namespace

int32_t IsContentFilterAddOnEnabled() {
  const AppContext* context = GetAppContext();
  if (context != nullptr && context->GetConfig() != nullptr &&
      context->GetConfig()->GetIntByName(keyname::AdminBRFQueryStatus) == kAddOnStatusAssumed) {
    return 1;
  }
  return CachedProbe();
}

int32_t ProbeContentFilterAddOn() {
  const int32_t enabled = ReadRegistryNumber(kContentFilterKey, "Enabled");
  const int32_t present = ReadRegistryNumber(kAddOnKey, "BRASKFilterPresent");
  return enabled == 1 || present == 1 ? 1 : 0;
}

} // namespace brask
