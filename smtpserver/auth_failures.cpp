// The failed AUTH attempts per peer. See auth_failures.h.
#include "smtpserver/auth_failures.h"

#include "foundation/date_time.h"
#include "smtpserver/connection_slots.h"

#include <algorithm>
#include <cstdint>

namespace brask {

// An entry with checks under way must stay, because EndCheck takes its check off the count there.
// An entry that never failed has windowMs 0 and so is spent as soon as no check is under way.
bool AuthFailureTable::IsSpent(const Entry& entry, uint32_t now) {
  if (entry.checks != 0) {
    return false;
  }
  // The lock may outlast the window: with a window of 600000 ms and a lock of 900000 ms, an entry
  // 700000 ms after the locking failure is still kept.
  if (entry.locked && TicksElapsed(entry.lockedAt, now) < entry.lockMs) {
    return false;
  }
  return TicksElapsed(entry.lastFailure, now) >= entry.windowMs;
}

bool AuthFailureTable::IsLocked(const IpAddress& address) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t now = TicksNow(); // read under the lock: never older than a time stored
  const auto found = entries_.find(AddressShareKey(address));
  if (found == entries_.end() || !found->second.locked) {
    return false;
  }
  Entry& entry = found->second;
  if (TicksElapsed(entry.lockedAt, now) < entry.lockMs) {
    return true;
  }
  // The lock has run out: the peer starts again from none.
  EndRunOutLock(entry, now);
  // Checks admitted before the lock still have to end, so the entry goes only when none is left.
  if (entry.checks == 0) {
    entries_.erase(found);
  }
  return false;
}

void AuthFailureTable::MakeRoom(uint32_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = IsSpent(it->second, now) ? entries_.erase(it) : std::next(it);
  }
  if (entries_.size() < kAuthFailurePeers) {
    return;
  }
  // The peer whose last failure is oldest goes; a locked one or one with checks under way only
  // when all are such.
  const auto older = [now](const auto& a, const auto& b) {
    // max_element removes the greatest entry, and a held entry ranks below one that is not: a free
    // peer that failed 5 seconds ago goes before a held one that failed 500 seconds ago.
    const bool aHeld = a.second.locked || a.second.checks != 0;
    const bool bHeld = b.second.locked || b.second.checks != 0;
    if (aHeld != bHeld) {
      return aHeld;
    }
    return TicksElapsed(a.second.lastFailure, now) < TicksElapsed(b.second.lastFailure, now);
  };
  entries_.erase(std::max_element(entries_.begin(), entries_.end(), older));
}

// The reference holds only while mutex_ is held, since a later call may erase the entry.
AuthFailureTable::Entry& AuthFailureTable::EntryOf(const IpAddress& address, uint32_t now) {
  std::string key = AddressShareKey(address);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    // Room is made before the new entry goes in; an entry without failures or checks would count
    // as spent and be erased at once.
    if (entries_.size() >= kAuthFailurePeers) {
      MakeRoom(now);
    }
    found = entries_.emplace(std::move(key), Entry{}).first;
  }
  return found->second;
}

void AuthFailureTable::EndRunOutLock(Entry& entry, uint32_t now) {
  if (entry.locked && TicksElapsed(entry.lockedAt, now) >= entry.lockMs) {
    const uint32_t checks = entry.checks;
    entry = Entry{}; // the peer starts again from none
    entry.checks = checks;
  }
}

AuthFailureVerdict AuthFailureTable::CountFailure(Entry& entry, const AuthFailureSettings& settings,
                                                  uint32_t now) {
  AuthFailureVerdict verdict;
  EndRunOutLock(entry, now);
  // Uses the window of the current settings, while IsSpent uses the one stored with the last
  // failure.
  if (entry.failures != 0 && TicksElapsed(entry.lastFailure, now) >= settings.windowMs) {
    entry.failures = 0; // the last failure is too old to count
  }
  if (entry.failures < UINT32_MAX) {
    ++entry.failures;
  }
  entry.lastFailure = now;
  entry.windowMs = settings.windowMs;
  verdict.failures = entry.failures;
  // With a first delay of 1000 ms, failures 1 to 5 give 1000, 2000, 4000, 8000 and 16000 ms, and
  // later ones stay at 16000. The count is at least 1 here, so the subtraction cannot wrap; the
  // 64-bit shift keeps a large first delay from overflowing before it is capped.
  const uint64_t delay = uint64_t{settings.firstDelayMs}
                         << std::min(entry.failures - 1, kAuthFailDelayDoublings);
  verdict.delayMs = static_cast<uint32_t>(std::min<uint64_t>(delay, UINT32_MAX));
  entry.delayMs = verdict.delayMs;
  // A failure that arrives while the lock runs neither prolongs it nor reports lockedNow a second
  // time.
  if (settings.limit != 0 && entry.failures >= settings.limit && !entry.locked) {
    entry.locked = true;
    entry.lockedAt = now;
    entry.lockMs = settings.lockMs;
    verdict.lockedNow = true;
  }
  return verdict;
}

AuthFailureVerdict AuthFailureTable::RecordFailure(const IpAddress& address,
                                                   const AuthFailureSettings& settings) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t now = TicksNow(); // read under the lock: never older than a time stored
  return CountFailure(EntryOf(address, now), settings, now);
}

AuthCheckTicket AuthFailureTable::BeginCheck(const IpAddress& address,
                                             const AuthFailureSettings& settings) {
  AuthCheckTicket ticket;
  const std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t now = TicksNow(); // read under the lock: never older than a time stored
  Entry& entry = EntryOf(address, now);
  EndRunOutLock(entry, now);
  const uint32_t sinceFailure = TicksElapsed(entry.lastFailure, now);
  // Failures older than the window count as none here, but the entry keeps them until CountFailure
  // resets them.
  const uint32_t failures =
      entry.failures != 0 && sinceFailure < settings.windowMs ? entry.failures : 0;
  // The second test also refuses a peer that is not locked, for example when the limit was lowered
  // to or below its present count.
  if (entry.locked || (settings.limit != 0 && failures >= settings.limit)) {
    ticket.refused = true;
    return ticket;
  }
  // With a limit of 5, three failures and two checks under way make the next caller busy; if one
  // check succeeds, the sum falls to 4 and a caller is admitted.
  if (settings.limit != 0 && uint64_t{failures} + entry.checks >= settings.limit) {
    ticket.busy = true;
    return ticket;
  }
  // Counted before the wait, so a check that is still waiting already holds its place against the
  // limit.
  ++entry.checks;
  if (failures != 0 && sinceFailure < entry.delayMs) {
    // Only the rest of the delay is left: 4000 ms started 1500 ms ago gives 2500 ms.
    ticket.waitMs = entry.delayMs - sinceFailure;
  }
  return ticket;
}

AuthFailureVerdict AuthFailureTable::EndCheck(const IpAddress& address,
                                              const AuthFailureSettings& settings, bool failed) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t now = TicksNow(); // read under the lock: never older than a time stored
  if (failed) {
    Entry& entry = EntryOf(address, now);
    // MakeRoom may have dropped the entry during the check, and a new one starts at 0, where a
    // decrement would wrap.
    if (entry.checks != 0) {
      --entry.checks;
    }
    // The check leaves the count and its failure enters it under one lock, so no BeginCheck can
    // see the sum dip in between and admit one guess too many.
    return CountFailure(entry, settings, now);
  }
  const auto found = entries_.find(AddressShareKey(address));
  if (found != entries_.end()) {
    if (found->second.checks != 0) {
      --found->second.checks;
    }
    // Failures still within their window keep the entry, so a success does not clear them.
    if (IsSpent(found->second, now)) {
      entries_.erase(found); // a success leaves nothing to keep
    }
  }
  return AuthFailureVerdict{};
}

// Includes spent entries that no call has removed yet.
size_t AuthFailureTable::PeerCount() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size();
}

} // namespace brask
