// The failed AUTH attempts per peer: the delay that doubles with each failure up to sixteen times
// the first, the lock after the limit and its end, the window counted from the last failure, the
// IPv6 /64 as one peer, and the bounded number of peers. Time is a manual tick count.
#include "foundation/date_time.h"
#include "smtpserver/auth_failures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/ip_text.h"

namespace brask {
namespace {

AuthFailureSettings FailureSettings(uint32_t limit) {
  AuthFailureSettings settings;
  settings.firstDelayMs = 1000;
  settings.limit = limit;
  settings.windowMs = 600000;
  settings.lockMs = 900000;
  return settings;
}

TEST(AuthFailureTable, DelaysGrowAndTheLimitLocks) {
  struct Step {
    const char* address;
    uint32_t advanceMs; // before the failure
    uint32_t wantDelayMs;
    bool wantLockedNow;
  };

  struct Case {
    const char* label;
    uint32_t limit;
    std::vector<Step> steps;
    const char* lockedAfter;    // locked at the end ("" none)
    const char* notLockedAfter; // not locked at the end
  };

  const Case cases[] = {
      {"1, 2, 4, 8 seconds, the fifth failure locks",
       5,
       {{"192.0.2.1", 0, 1000, false},
        {"192.0.2.1", 10000, 2000, false},
        {"192.0.2.1", 10000, 4000, false},
        {"192.0.2.1", 10000, 8000, false},
        {"192.0.2.1", 10000, 16000, true}},
       "192.0.2.1",
       "192.0.2.2"},
      {"at most sixteen times the first, never locked without a limit",
       0,
       {{"192.0.2.1", 0, 1000, false},
        {"192.0.2.1", 0, 2000, false},
        {"192.0.2.1", 0, 4000, false},
        {"192.0.2.1", 0, 8000, false},
        {"192.0.2.1", 0, 16000, false},
        {"192.0.2.1", 0, 16000, false},
        {"192.0.2.1", 0, 16000, false}},
       "",
       "192.0.2.1"},
      {"a failure older than the window counts no more",
       3,
       {{"192.0.2.1", 0, 1000, false},
        {"192.0.2.1", 599999, 2000, false},
        {"192.0.2.1", 600000, 1000, false},
        {"192.0.2.1", 1000, 2000, false}},
       "",
       "192.0.2.1"},
      {"addresses count apart",
       2,
       {{"192.0.2.1", 0, 1000, false}, {"192.0.2.2", 0, 1000, false}, {"192.0.2.1", 0, 2000, true}},
       "192.0.2.1",
       "192.0.2.2"},
      {"an IPv6 /64 is one peer",
       3,
       {{"2001:db8:5:6::1", 0, 1000, false},
        {"2001:db8:5:6::2", 0, 2000, false},
        {"2001:db8:5:6:ffff::3", 0, 4000, true}},
       "2001:db8:5:6::99",
       "2001:db8:5:7::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(5000);
    TickSourceOverride use(ticks);
    AuthFailureTable table;
    const AuthFailureSettings settings = FailureSettings(c.limit);
    int number = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(++number);
      ticks.Advance(step.advanceMs);
      EXPECT_FALSE(table.IsLocked(Address(step.address)));
      const AuthFailureVerdict verdict = table.RecordFailure(Address(step.address), settings);
      EXPECT_EQ(verdict.delayMs, step.wantDelayMs);
      EXPECT_EQ(verdict.lockedNow, step.wantLockedNow);
    }
    if (c.lockedAfter[0] != '\0') {
      EXPECT_TRUE(table.IsLocked(Address(c.lockedAfter)));
    }
    EXPECT_FALSE(table.IsLocked(Address(c.notLockedAfter)));
  }
}

// The lock lasts its time, then the peer starts again from none: its next failure waits the
// first delay and the count to the next lock starts anew.
TEST(AuthFailureTable, LockEndsAfterItsTime) {
  ManualTicks ticks(1000);
  TickSourceOverride use(ticks);
  AuthFailureTable table;
  const AuthFailureSettings settings = FailureSettings(2);
  const IpAddress peer = Address("198.51.100.7");
  EXPECT_FALSE(table.RecordFailure(peer, settings).lockedNow);
  EXPECT_TRUE(table.RecordFailure(peer, settings).lockedNow);
  ticks.Advance(899999);
  EXPECT_TRUE(table.IsLocked(peer));
  ticks.Advance(1);
  // A failure without asking first (a session whose exchange began before the lock) ends it too.
  AuthFailureVerdict verdict = table.RecordFailure(peer, settings);
  EXPECT_EQ(verdict.delayMs, 1000U);
  EXPECT_FALSE(verdict.lockedNow);
  EXPECT_FALSE(table.IsLocked(peer));
  verdict = table.RecordFailure(peer, settings);
  EXPECT_TRUE(verdict.lockedNow);
  EXPECT_TRUE(table.IsLocked(peer));
}

// Credentials that arrive are checked only while the failures within the window and the checks
// under way stay below the limit, whatever the number of dialogues opened before: the others wait
// (busy) until a check ends, and are refused once the failures reach the limit; an admitted check
// first waits out the delay of the peer's last failure; a success counts nothing, and checks under
// way outlive the end of a lock.
TEST(AuthFailureTable, ChecksUnderWayCountAgainstTheLimit) {
  enum class Op { kBegin, kBusy, kEndFailed, kEndOk, kFail, kAdvance, kLocked };

  struct Step {
    Op op;
    uint32_t value;    // kAdvance: milliseconds
    bool wantRefused;  // kBegin, kBusy; kLocked: locked
    uint32_t wantWait; // kBegin: the wait; kEndFailed: the failure's delay
  };

  struct Case {
    const char* label;
    uint32_t limit;
    std::vector<Step> steps;
  };

  const Case cases[] = {
      {"ten dialogues at once, limit 3: three checked, the others wait, then locked",
       3,
       {{Op::kBegin, 0, false, 0},
        {Op::kBegin, 0, false, 0},
        {Op::kBegin, 0, false, 0},
        {Op::kBusy, 0, false, 0},
        {Op::kBusy, 0, false, 0},
        {Op::kEndFailed, 0, false, 1000},
        {Op::kBusy, 0, false, 0},
        {Op::kEndFailed, 0, false, 2000},
        {Op::kEndFailed, 0, false, 4000},
        {Op::kLocked, 0, true, 0},
        {Op::kBegin, 0, true, 0}}},
      {"a success gives its place back",
       2,
       {{Op::kBegin, 0, false, 0},
        {Op::kBegin, 0, false, 0},
        {Op::kBusy, 0, false, 0},
        {Op::kEndOk, 0, false, 0},
        {Op::kBegin, 0, false, 0},
        {Op::kLocked, 0, false, 0}}},
      {"the wait of the last failure",
       5,
       {{Op::kFail, 0, false, 0},
        {Op::kFail, 0, false, 0},
        {Op::kAdvance, 500, false, 0},
        {Op::kBegin, 0, false, 1500},
        {Op::kAdvance, 1500, false, 0},
        {Op::kBegin, 0, false, 0},
        {Op::kAdvance, 600000, false, 0},
        {Op::kBegin, 0, false, 0}}},
      {"checks under way outlive the lock's end",
       2,
       {{Op::kFail, 0, false, 0},
        {Op::kBegin, 0, false, 1000},
        {Op::kFail, 0, false, 0},
        {Op::kLocked, 0, true, 0},
        {Op::kAdvance, 900000, false, 0},
        {Op::kLocked, 0, false, 0},
        {Op::kBegin, 0, false, 0},
        {Op::kBusy, 0, false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(5000);
    TickSourceOverride use(ticks);
    AuthFailureTable table;
    const AuthFailureSettings settings = FailureSettings(c.limit);
    const IpAddress peer = Address("192.0.2.9");
    int number = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(++number);
      switch (step.op) {
      case Op::kBegin:
      case Op::kBusy: {
        const AuthCheckTicket ticket = table.BeginCheck(peer, settings);
        EXPECT_EQ(ticket.refused, step.wantRefused);
        EXPECT_EQ(ticket.busy, step.op == Op::kBusy);
        EXPECT_EQ(ticket.waitMs, step.wantWait);
        break;
      }
      case Op::kEndFailed:
        EXPECT_EQ(table.EndCheck(peer, settings, true).delayMs, step.wantWait);
        break;
      case Op::kEndOk:
        EXPECT_EQ(table.EndCheck(peer, settings, false).failures, 0U);
        break;
      case Op::kFail:
        static_cast<void>(table.RecordFailure(peer, settings));
        break;
      case Op::kAdvance:
        ticks.Advance(step.value);
        break;
      case Op::kLocked:
        EXPECT_EQ(table.IsLocked(peer), step.wantRefused);
        break;
      }
    }
    EXPECT_FALSE(table.BeginCheck(Address("192.0.2.10"), settings).refused);
  }
}

// Guesses from ever new addresses keep at most kAuthFailurePeers entries; a locked peer outlives
// peers whose failures are spent.
TEST(AuthFailureTable, PeersAreBounded) {
  ManualTicks ticks(1000);
  TickSourceOverride use(ticks);
  AuthFailureTable table;
  const AuthFailureSettings settings = FailureSettings(2);
  const IpAddress locked = Address("203.0.113.1");
  static_cast<void>(table.RecordFailure(locked, settings));
  EXPECT_TRUE(table.RecordFailure(locked, settings).lockedNow);
  for (uint32_t i = 0; i < kAuthFailurePeers + 100; ++i) {
    const IpAddress address = IpAddress::FromIpv4(0x0A000000u + i); // 10.0.0.0 on
    static_cast<void>(table.RecordFailure(address, settings));
    if (i == kAuthFailurePeers / 2) {
      ticks.Advance(settings.windowMs); // the first half is spent, the lock still runs
    }
  }
  EXPECT_LE(table.PeerCount(), kAuthFailurePeers);
  EXPECT_TRUE(table.IsLocked(locked));
}

} // namespace
} // namespace brask
