// The failed AUTH attempts per peer. See auth_failures.h.
#include "smtpserver/auth_failures.h"

#include "foundation/date_time.h"
#include "smtpserver/connection_slots.h"

#include <algorithm>
#include <cstdint>

namespace brask {

bool AuthFailureTable::IsSpent(const Entry& entry, uint32_t now) {
  if (entry.locked && TicksElapsed(entry.lockedAt, now) < entry.lockMs) {
    return false;
  }
  return TicksElapsed(entry.lastFailure, now) >= entry.windowMs;
}

bool AuthFailureTable::IsLocked(const IpAddress& address) {
  const uint32_t now = TicksNow();
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto found = entries_.find(AddressShareKey(address));
  if (found == entries_.end() || !found->second.locked) {
    return false;
  }
  Entry& entry = found->second;
  if (TicksElapsed(entry.lockedAt, now) < entry.lockMs) {
    return true;
  }
  // The lock has run out: the peer starts again from none.
  entries_.erase(found);
  return false;
}

void AuthFailureTable::MakeRoom(uint32_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = IsSpent(it->second, now) ? entries_.erase(it) : std::next(it);
  }
  if (entries_.size() < kAuthFailurePeers) {
    return;
  }
  // The peer whose last failure is oldest goes; a locked one only when all are locked.
  const auto older = [now](const auto& a, const auto& b) {
    if (a.second.locked != b.second.locked) {
      return a.second.locked;
    }
    return TicksElapsed(a.second.lastFailure, now) < TicksElapsed(b.second.lastFailure, now);
  };
  entries_.erase(std::max_element(entries_.begin(), entries_.end(), older));
}

AuthFailureVerdict AuthFailureTable::RecordFailure(const IpAddress& address,
                                                   const AuthFailureSettings& settings) {
  const uint32_t now = TicksNow();
  std::string key = AddressShareKey(address);
  AuthFailureVerdict verdict;
  const std::lock_guard<std::mutex> guard(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    if (entries_.size() >= kAuthFailurePeers) {
      MakeRoom(now);
    }
    found = entries_.emplace(std::move(key), Entry{}).first;
  }
  Entry& entry = found->second;
  if (entry.locked && TicksElapsed(entry.lockedAt, now) >= entry.lockMs) {
    entry = Entry{}; // the lock has run out: the peer starts again from none
  }
  if (entry.failures != 0 && TicksElapsed(entry.lastFailure, now) >= settings.windowMs) {
    entry.failures = 0; // the last failure is too old to count
  }
  if (entry.failures < UINT32_MAX) {
    ++entry.failures;
  }
  entry.lastFailure = now;
  entry.windowMs = settings.windowMs;
  verdict.failures = entry.failures;
  const uint64_t delay = uint64_t{settings.firstDelayMs}
                         << std::min(entry.failures - 1, kAuthFailDelayDoublings);
  verdict.delayMs = static_cast<uint32_t>(std::min<uint64_t>(delay, UINT32_MAX));
  if (settings.limit != 0 && entry.failures >= settings.limit && !entry.locked) {
    entry.locked = true;
    entry.lockedAt = now;
    entry.lockMs = settings.lockMs;
    verdict.lockedNow = true;
  }
  return verdict;
}

size_t AuthFailureTable::PeerCount() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size();
}

} // namespace brask
