// The failed AUTH attempts of the SMTP server per peer, so that guessing passwords costs time and
// ends: every failure of a peer within the window makes the answer to its next failure wait
// longer (the first delay, doubled with each further failure, at most 16 times the first), and
// the failure that reaches the limit refuses AUTH from that peer for the lock time. A peer is an
// IPv4 address or an IPv6 /64 (AddressShareKey). Failures count from the last one: a peer whose
// last failure is older than the window starts again from none. A success forgets nothing, so
// that one known account does not reset the count of guesses at others.
//
// Credentials are checked only through BeginCheck and EndCheck: the checks under way count
// against the limit beside the failures, so that dialogues opened side by side before the lock
// cannot have more guesses checked than the limit, whenever their credentials arrive; and a check
// begins only once the wait that the peer's last failure started is over.
//
// Time comes from the tick source (foundation/date_time.h). The table keeps at most
// kAuthFailurePeers peers; when it is full the entries past their use go first, then the one
// whose last failure is oldest, a locked peer only when every peer is locked.
//
// All operations are thread-safe.
#pragma once

#include "foundation/ip_address.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brask {

constexpr uint32_t kAuthFailurePeers = 10000;
// The delay doubles with each failure of a peer at most this many times (up to 16 times the
// first delay).
constexpr uint32_t kAuthFailDelayDoublings = 4;

// The settings of one decision, read from the configuration by the caller.
struct AuthFailureSettings {
  uint32_t firstDelayMs = 1000; // 0: no delay
  uint32_t limit = 5;           // failures within the window that lock the peer; 0: never
  uint32_t windowMs = 600000;
  uint32_t lockMs = 900000;
};

// What RecordFailure decided.
struct AuthFailureVerdict {
  uint32_t delayMs = 0;   // the wait before the answer to this failure
  uint32_t failures = 0;  // the peer's failures within the window, this one included
  bool lockedNow = false; // this failure locked the peer
};

// What BeginCheck decided.
struct AuthCheckTicket {
  bool refused = false; // the credentials are not checked ("454 4.7.0")
  bool busy = false;    // not yet: the checks under way fill the limit; ask again once one ends
  uint32_t waitMs = 0;  // admitted: the wait before they are checked
};

class AuthFailureTable {
public:
  AuthFailureTable() = default;
  AuthFailureTable(const AuthFailureTable&) = delete;
  AuthFailureTable& operator=(const AuthFailureTable&) = delete;

  // True while AUTH from the address is refused (its lock time runs).
  bool IsLocked(const IpAddress& address);
  // Counts one failure of the address and says how long to wait and whether it locked the peer.
  AuthFailureVerdict RecordFailure(const IpAddress& address, const AuthFailureSettings& settings);
  // The credentials of an AUTH from the address have arrived. Refused while the peer is locked
  // or its failures within the window reach the limit; busy while its failures and its checks
  // under way reach it (the checks may fail and lock the peer: ask again once one has ended, so
  // that clients behind one address that log on side by side wait instead of being refused);
  // else one more check is under way, to begin after waitMs (what is left of the wait its last
  // failure started). Every admitted check ends with one EndCheck.
  AuthCheckTicket BeginCheck(const IpAddress& address, const AuthFailureSettings& settings);
  // Ends a check that BeginCheck admitted; failed counts the failure as RecordFailure does (the
  // verdict is RecordFailure's; empty without a failure).
  AuthFailureVerdict EndCheck(const IpAddress& address, const AuthFailureSettings& settings,
                              bool failed);
  // The number of peers held (for tests).
  size_t PeerCount() const;

private:
  struct Entry {
    uint32_t failures = 0;
    uint32_t lastFailure = 0; // ticks
    bool locked = false;
    uint32_t lockedAt = 0; // ticks
    uint32_t lockMs = 0;
    uint32_t windowMs = 0;
    uint32_t delayMs = 0; // the wait the last failure started
    uint32_t checks = 0;  // admitted by BeginCheck, not yet ended
  };

  // True when the entry says nothing any more at the tick now.
  static bool IsSpent(const Entry& entry, uint32_t now);
  // Makes room for one more peer (with mutex_ held).
  void MakeRoom(uint32_t now);
  // The address's entry, made when missing (with mutex_ held).
  Entry& EntryOf(const IpAddress& address, uint32_t now);
  // Starts the entry again from none once its lock has run out; the checks under way stay.
  static void EndRunOutLock(Entry& entry, uint32_t now);
  // RecordFailure with mutex_ held.
  static AuthFailureVerdict CountFailure(Entry& entry, const AuthFailureSettings& settings,
                                         uint32_t now);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

} // namespace brask
