// The connection slots of the SMTP listeners: the outside limit and the share of one address
// (an IPv6 /64), the internal server's own room, exempt addresses, slots given back, the stress
// of three quarters taken (shorter waits, a smaller share, a full table's slot taken over by the
// fair share of the addresses, by idleness or by the time without a message, which belongs to the
// address and a spared transfer bounds; addresses that quit or were closed cool), the bounded
// memory of addresses, and one PTR lookup for all connections of an address at the same time.
#include "foundation/date_time.h"
#include "smtpserver/connection_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/ip_text.h"
#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

using Side = ConnectionSlots::Side;
using Refusal = ConnectionSlots::Refusal;

// A table on a manual clock from tick 1000: the limit of both sides and the stress wait.
struct ClockedTable {
  ClockedTable(uint32_t limit, uint32_t stressWaitMs) {
    slots.SetLimits(limit, limit);
    slots.SetStressWait(stressWaitMs);
  }

  ManualTicks ticks{1000};
  TickSourceOverride use{ticks};
  ConnectionSlots slots;
};

// Fills held with outside slots of 192.0.2.1, 192.0.2.2 ..., one each, running between after
// each (the tick count, say).
void TakeOneEach(ConnectionSlots& slots, std::vector<ConnectionSlots::SlotPtr>& held,
                 const std::function<void()>& between = {}) {
  for (size_t i = 0; i < held.size(); ++i) {
    const std::string address = "192.0.2." + std::to_string(i + 1);
    ASSERT_EQ(slots.Take(Address(address.c_str()), Side::kOutside, held[i]), Refusal::kNone);
    if (between) {
      between();
    }
  }
}

TEST(ConnectionSlots, LimitsShareAndRooms) {
  struct Take {
    const char* address;
    Side side;
    Refusal want;
  };

  struct Case {
    const char* label;
    uint32_t limit;
    std::vector<Take> takes;
  };

  const Case cases[] = {
      {"a tenth of 20 is 2 per address",
       20,
       {{"192.0.2.1", Side::kOutside, Refusal::kNone},
        {"192.0.2.1", Side::kOutside, Refusal::kNone},
        {"192.0.2.1", Side::kOutside, Refusal::kAddressShareTaken},
        {"192.0.2.2", Side::kOutside, Refusal::kNone}}},
      {"at least 1 per address, an IPv6 peer's share is its /64",
       5,
       {{"2001:db8::1", Side::kOutside, Refusal::kNone},
        {"2001:db8::1", Side::kOutside, Refusal::kAddressShareTaken},
        {"2001:db8::2", Side::kOutside, Refusal::kAddressShareTaken},
        {"2001:db8:0:1::1", Side::kOutside, Refusal::kNone}}},
      {"all outside slots taken, the internal room and exempt addresses still open",
       3,
       {{"192.0.2.1", Side::kOutside, Refusal::kNone},
        {"192.0.2.2", Side::kOutside, Refusal::kNone},
        {"192.0.2.3", Side::kOutside, Refusal::kNone},
        {"192.0.2.4", Side::kOutside, Refusal::kAllTaken},
        {"127.0.0.1", Side::kInternal, Refusal::kNone},
        {"192.0.2.9", Side::kExempt, Refusal::kNone},
        {"192.0.2.9", Side::kExempt, Refusal::kNone}}},
      {"the internal room has the same size",
       2,
       {{"10.0.0.5", Side::kInternal, Refusal::kNone},
        {"10.0.0.5", Side::kInternal, Refusal::kNone},
        {"10.0.0.5", Side::kInternal, Refusal::kAllTaken},
        {"192.0.2.1", Side::kOutside, Refusal::kNone}}},
      {"no limit", 0, std::vector<Take>(50, {"192.0.2.1", Side::kOutside, Refusal::kNone})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConnectionSlots slots;
    slots.SetLimits(c.limit, c.limit);
    std::vector<ConnectionSlots::SlotPtr> held;
    for (const Take& take : c.takes) {
      SCOPED_TRACE(take.address);
      ConnectionSlots::SlotPtr slot;
      EXPECT_EQ(slots.Take(Address(take.address), take.side, slot), take.want);
      EXPECT_EQ(slot != nullptr, take.want == Refusal::kNone);
      if (slot != nullptr) {
        held.push_back(std::move(slot));
      }
    }
    held.clear();
    EXPECT_EQ(slots.OutsideCount(), 0U);
    EXPECT_EQ(slots.InternalCount(), 0U);
  }
}

TEST(ConnectionSlots, GivenBackSlotsAreFreeAgain) {
  ConnectionSlots slots;
  slots.SetLimits(10, 10);
  const IpAddress address = Address("192.0.2.7");
  ConnectionSlots::SlotPtr first;
  ConnectionSlots::SlotPtr second;
  ASSERT_EQ(slots.Take(address, Side::kOutside, first), Refusal::kNone);
  ConnectionSlots::SlotPtr refused;
  EXPECT_EQ(slots.Take(address, Side::kOutside, refused), Refusal::kAddressShareTaken);
  EXPECT_EQ(slots.AddressCount(address), 1U);
  first.reset();
  EXPECT_EQ(slots.AddressCount(address), 0U);
  EXPECT_EQ(slots.Take(address, Side::kOutside, second), Refusal::kNone);
  EXPECT_EQ(slots.OutsideCount(), 1U);
}

// One host may use any address of its /64: the share counts the /64, an IPv4-mapped address
// counts as its IPv4 address, the name lookup stays per address.
TEST(ConnectionSlots, SharesOfIpv6PeersCountTheirSlash64) {
  struct Case {
    const char* label;
    const char* first;
    const char* second;
    bool wantSameShare;
  };

  const Case cases[] = {
      {"two interface identifiers of one /64", "2001:db8:1:2::1", "2001:db8:1:2:a:b:c:d", true},
      {"the last bit of the /64 differs", "2001:db8:1:2::1", "2001:db8:1:3::1", false},
      {"the first bit differs", "2001:db8:1:2::1", "a001:db8:1:2::1", false},
      {"an IPv4-mapped address and its IPv4 address", "::ffff:c000:201", "192.0.2.1", true},
      {"two IPv4 addresses", "192.0.2.1", "192.0.2.2", false},
      {"IPv4 and an IPv6 /64 of the same bytes", "192.0.2.1", "c000:201::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AddressShareKey(Address(c.first)) == AddressShareKey(Address(c.second)),
              c.wantSameShare);
    ConnectionSlots slots;
    slots.SetLimits(100, 100); // a share of 10
    std::vector<ConnectionSlots::SlotPtr> held(10);
    for (auto& slot : held) {
      ASSERT_EQ(slots.Take(Address(c.first), Side::kOutside, slot), Refusal::kNone);
    }
    ConnectionSlots::SlotPtr next;
    EXPECT_EQ(slots.Take(Address(c.second), Side::kOutside, next),
              c.wantSameShare ? Refusal::kAddressShareTaken : Refusal::kNone);
    EXPECT_EQ(slots.ShareCount(Address(c.second)), c.wantSameShare ? 10U : 1U);
    EXPECT_EQ(slots.AddressCount(Address(c.first)), 10U);
  }
}

// From three quarters of the outside slots on, one address opens at most a quarter of its share
// and outside sessions wait at most the stress wait; the internal server and exempt addresses
// keep their normal waits, and without a stress wait nothing changes.
TEST(ConnectionSlots, StressShortensWaitsAndShares) {
  struct Case {
    const char* label;
    uint32_t stressWaitMs;
    uint32_t taken; // outside slots taken from as many addresses first (of 20)
    Refusal wantSecondOfAnAddress;
    uint32_t wantOutsideWait;
  };

  const Case cases[] = {
      {"below three quarters", 20000, 14, Refusal::kNone, 300000},
      {"at three quarters", 20000, 15, Refusal::kAddressShareTaken, 20000},
      {"stress wait longer than the normal one", 400000, 15, Refusal::kAddressShareTaken, 300000},
      {"no stress wait", 0, 19, Refusal::kNone, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConnectionSlots slots;
    slots.SetLimits(20, 20); // a share of 2
    slots.SetStressWait(c.stressWaitMs);
    std::vector<ConnectionSlots::SlotPtr> held;
    for (uint32_t i = 0; i < c.taken; ++i) {
      const std::string address = "192.0.2." + std::to_string(i + 1);
      held.emplace_back();
      ASSERT_EQ(slots.Take(Address(address.c_str()), Side::kOutside, held.back()), Refusal::kNone);
    }
    EXPECT_EQ(held.front()->WaitLimit(300000), c.wantOutsideWait);
    ConnectionSlots::SlotPtr second;
    EXPECT_EQ(slots.Take(Address("192.0.2.1"), Side::kOutside, second), c.wantSecondOfAnAddress);
    ConnectionSlots::SlotPtr internal;
    ConnectionSlots::SlotPtr exempt;
    ASSERT_EQ(slots.Take(Address("127.0.0.1"), Side::kInternal, internal), Refusal::kNone);
    ASSERT_EQ(slots.Take(Address("192.0.2.200"), Side::kExempt, exempt), Refusal::kNone);
    EXPECT_EQ(internal->WaitLimit(300000), 300000U);
    EXPECT_EQ(exempt->WaitLimit(300000), 300000U);
  }
}

// Every outside slot taken: a new connection takes over the slot of the outside session that has
// waited for its client longest, once that one has waited kEvictableIdleMs; that session is told
// to end at once (wait limit 0) and its slot counts no more. Sessions busy with a command, idle
// for less, and the internal server's room are never taken over.
TEST(ConnectionSlots, FullTableTakesOverTheLongestIdleSlot) {
  ClockedTable table(3, 20000);
  ManualTicks& ticks = table.ticks;
  ConnectionSlots& slots = table.slots;
  ConnectionSlots::SlotPtr first;
  ConnectionSlots::SlotPtr second;
  ConnectionSlots::SlotPtr busy;
  ConnectionSlots::SlotPtr internal;
  ASSERT_EQ(slots.Take(Address("192.0.2.1"), Side::kOutside, first), Refusal::kNone);
  ASSERT_EQ(slots.Take(Address("192.0.2.2"), Side::kOutside, second), Refusal::kNone);
  ASSERT_EQ(slots.Take(Address("192.0.2.3"), Side::kOutside, busy), Refusal::kNone);
  ASSERT_EQ(slots.Take(Address("127.0.0.1"), Side::kInternal, internal), Refusal::kNone);
  internal->MarkIdle(true);
  first->MarkIdle(true);
  ticks.Advance(1000);
  second->MarkIdle(true);
  ticks.Advance(kEvictableIdleMs - 1001);

  ConnectionSlots::SlotPtr newcomer;
  EXPECT_EQ(slots.Take(Address("192.0.2.10"), Side::kOutside, newcomer), Refusal::kAllTaken)
      << "nobody has waited long enough yet";
  ticks.Advance(1);
  ASSERT_EQ(slots.Take(Address("192.0.2.10"), Side::kOutside, newcomer), Refusal::kNone);
  EXPECT_EQ(first->WaitLimit(300000), 0U) << "the longest idle session ends";
  EXPECT_EQ(second->WaitLimit(300000), 20000U) << "three of three taken: under stress";
  EXPECT_EQ(slots.OutsideCount(), 3U);
  EXPECT_EQ(slots.ShareCount(Address("192.0.2.1")), 0U);

  ConnectionSlots::SlotPtr another;
  EXPECT_EQ(slots.Take(Address("192.0.2.11"), Side::kOutside, another), Refusal::kAllTaken)
      << "the second has waited 4000 ms";
  ticks.Advance(1000);
  ASSERT_EQ(slots.Take(Address("192.0.2.11"), Side::kOutside, another), Refusal::kNone);
  EXPECT_EQ(second->WaitLimit(300000), 0U);
  ConnectionSlots::SlotPtr third;
  EXPECT_EQ(slots.Take(Address("192.0.2.12"), Side::kOutside, third), Refusal::kAllTaken)
      << "the rest are busy or new";
  EXPECT_EQ(internal->WaitLimit(300000), 300000U);

  // The sessions told to end give back nothing twice.
  first.reset();
  second.reset();
  EXPECT_EQ(slots.OutsideCount(), 3U);
  busy.reset();
  newcomer.reset();
  another.reset();
  EXPECT_EQ(slots.OutsideCount(), 0U);

  // Without a stress wait nothing is taken over.
  ConnectionSlots plain;
  plain.SetLimits(1, 1);
  ConnectionSlots::SlotPtr idle;
  ASSERT_EQ(plain.Take(Address("192.0.2.1"), Side::kOutside, idle), Refusal::kNone);
  idle->MarkIdle(true);
  ticks.Advance(600000);
  ConnectionSlots::SlotPtr refused;
  EXPECT_EQ(plain.Take(Address("192.0.2.2"), Side::kOutside, refused), Refusal::kAllTaken);
  EXPECT_EQ(idle->WaitLimit(300000), 300000U);
}

// Every outside slot taken and nobody idle long enough: a new connection takes over the slot of
// the outside session longest without an accepted message, once that is kProgressAgeFactor stress
// waits (from its start or its last message). A session receiving a message's data is spared while
// a least data rate is set, not without one; an idle session still goes first.
TEST(ConnectionSlots, FullTableTakesOverTheSlotLongestWithoutAMessage) {
  struct Case {
    const char* label;
    uint32_t minDataRate;
    bool firstAccepted;  // the first session (1000 ms older than the second) has a message
                         // accepted 500 ms after the third started
    bool firstReceiving; // the first session receives a message's data
    bool thirdIdle;      // the third session waits for its client from its start
    uint32_t advanceMs;  // from then on
    int wantTakenOver;   // index of the session that lost its slot, -1 none
  };

  // The first session is 1700 ms old when the time below begins, the second 700 ms.
  constexpr uint32_t kBound = kProgressAgeFactor * 1000;
  const Case cases[] = {
      {"nobody without a message long enough", 0, false, false, false, kBound - 1701, -1},
      {"the oldest without a message", 0, false, false, false, kBound - 1700, 0},
      {"an accepted message starts its time again", 0, true, false, false, kBound - 700, 1},
      {"a transfer spared with a least rate", 4096, false, true, false, kBound - 700, 1},
      {"a transfer taken without one", 0, false, true, false, kBound - 700, 0},
      {"an idle session goes first", 0, false, false, true, kEvictableIdleMs, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClockedTable table(3, 1000); // a message at least every kBound ms
    ManualTicks& ticks = table.ticks;
    ConnectionSlots& slots = table.slots;
    slots.SetMinDataRate(c.minDataRate);
    std::vector<ConnectionSlots::SlotPtr> held(3);
    for (size_t i = 0; i < held.size(); ++i) {
      const std::string address = "192.0.2." + std::to_string(i + 1);
      ASSERT_EQ(slots.Take(Address(address.c_str()), Side::kOutside, held[i]), Refusal::kNone);
      if (i == 0) {
        held[0]->MarkTransfer(c.firstReceiving);
      }
      ticks.Advance(i == 0 ? 1000 : 100); // the second 100 ms older than the third
    }
    if (c.thirdIdle) {
      held[2]->MarkIdle(true);
    }
    ticks.Advance(500);
    if (c.firstAccepted) {
      held[0]->MarkProgress();
    }
    ConnectionSlots::SlotPtr internal;
    ASSERT_EQ(slots.Take(Address("127.0.0.1"), Side::kInternal, internal), Refusal::kNone);
    ticks.Advance(c.advanceMs);
    ConnectionSlots::SlotPtr newcomer;
    EXPECT_EQ(slots.Take(Address("192.0.2.10"), Side::kOutside, newcomer),
              c.wantTakenOver < 0 ? Refusal::kAllTaken : Refusal::kNone);
    for (size_t i = 0; i < held.size(); ++i) {
      EXPECT_EQ(held[i]->WaitLimit(300000), static_cast<int>(i) == c.wantTakenOver ? 0U : 1000U)
          << i;
    }
    EXPECT_EQ(internal->WaitLimit(300000), 300000U);
    EXPECT_EQ(slots.OutsideCount(), 3U);
  }
}

// Every outside slot taken: a newcomer whose address holds fewer slots than the limit divided by
// the addresses holding slots (its own counted) takes a slot of the address that holds more than
// that and the most, before any idle or age rule and whatever that session does: of equal
// holders the address longest without a message, of its slots one not receiving data first.
// When nobody holds more than the share, or the newcomer's address holds its share already,
// the other rules decide (here nobody is idle or old: refused).
TEST(ConnectionSlots, FullTableTakesASlotOfTheAddressOverItsShareFirst) {
  struct Case {
    const char* label;
    uint32_t limit;
    std::vector<uint32_t> held; // slots of each address, taken in the order of oldest first
    size_t oldest;              // the address whose slots were taken first
    int newcomer;               // the address that connects again (-1: a new one)
    bool oldestReceives;        // the first slot of the oldest address receives data
    bool ipv6;                  // each slot from another address of the holder's /64
    int wantAddress;            // whose slot goes (-1: none, refused)
    uint32_t wantHeld;
    uint32_t wantShare;
  };

  const std::vector<uint32_t> tenOfFive(10, 5);
  std::vector<uint32_t> manySingles(80, 1); // 80 addresses of one slot, one of two
  std::vector<uint32_t> twosAndSingles(39, 2);
  twosAndSingles.push_back(1);
  twosAndSingles.push_back(1);
  std::vector<uint32_t> eightsAndSingles(9, 8);
  eightsAndSingles.insert(eightsAndSingles.end(), 8, 1);
  const Case cases[] = {
      {"the address holding most, though another is older",
       50,
       {5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1},
       12,
       -1,
       false,
       false,
       0,
       5,
       3},
      {"of equal holders the one longest without a message", 50, tenOfFive, 6, -1, false, false, 6,
       5, 4},
      {"of its slots one not receiving data", 50, tenOfFive, 6, -1, true, false, 6, 5, 4},
      {"a /64 holding most from many addresses", 50, tenOfFive, 3, -1, false, true, 3, 5, 4},
      {"a newcomer whose address holds fewer than its share", 80, eightsAndSingles, 2, 9, false,
       false, 2, 8, 4},
      {"nobody over the share", 80, manySingles, 0, -1, false, false, -1, 0, 0},
      {"the newcomer's address holds its share already", 80, twosAndSingles, 0, 39, false, false,
       -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(1000);
    TickSourceOverride use(ticks);
    ConnectionSlots slots;
    slots.SetLimits(c.limit, c.limit); // no stress yet: each address up to its share
    const auto addressOf = [&c](size_t holder, size_t slot) {
      return c.ipv6 ? "2001:db8:0:" + std::to_string(holder + 1) + "::" + std::to_string(slot + 1)
                    : "198.51." + std::to_string(100 + holder / 200) + "." +
                          std::to_string(holder % 200 + 1);
    };
    std::vector<std::vector<ConnectionSlots::SlotPtr>> held(c.held.size());
    std::vector<size_t> order{c.oldest};
    for (size_t i = 0; i < c.held.size(); ++i) {
      if (i != c.oldest) {
        order.push_back(i);
      }
    }
    for (size_t holder : order) {
      held[holder].resize(c.held[holder]);
      for (size_t i = 0; i < held[holder].size(); ++i) {
        ASSERT_EQ(
            slots.Take(Address(addressOf(holder, i).c_str()), Side::kOutside, held[holder][i]),
            Refusal::kNone)
            << holder;
      }
      ticks.Advance(10);
    }
    ASSERT_EQ(slots.OutsideCount(), c.limit);
    slots.SetStressWait(1000);
    slots.SetMinDataRate(4096);
    if (c.oldestReceives) {
      held[c.oldest][0]->MarkTransfer(true);
    }
    ticks.Advance(100); // nobody idle, nobody long without a message
    const std::string newcomer =
        c.newcomer < 0 ? "203.0.113.1" : addressOf(static_cast<size_t>(c.newcomer), 0);
    ConnectionSlots::SlotPtr taken;
    EXPECT_EQ(slots.Take(Address(newcomer.c_str()), Side::kOutside, taken),
              c.wantAddress < 0 ? Refusal::kAllTaken : Refusal::kNone);
    int takenOver = 0;
    for (size_t holder = 0; holder < held.size(); ++holder) {
      for (size_t i = 0; i < held[holder].size(); ++i) {
        const TakeOver why = held[holder][i]->Why();
        if (held[holder][i]->WaitLimit(300000) != 0) {
          EXPECT_EQ(why.reason, TakeOver::Reason::kNone);
          continue;
        }
        ++takenOver;
        EXPECT_EQ(static_cast<int>(holder), c.wantAddress) << "slot " << i;
        EXPECT_FALSE(c.oldestReceives && i == 0) << "the slot receiving data";
        EXPECT_EQ(why.reason, TakeOver::Reason::kAddressShare);
        EXPECT_EQ(why.held, c.wantHeld);
        EXPECT_EQ(why.share, c.wantShare);
      }
    }
    EXPECT_EQ(takenOver, c.wantAddress < 0 ? 0 : 1);
    EXPECT_EQ(slots.OutsideCount(), c.limit);
  }
}

// The time without a message belongs to the address and counts only while it holds a slot: a
// connection that comes again at once, or within the remembered time, goes on with the time its
// address had gone without a message while it held slots (the pause adds nothing), so the
// take-over by age finds it as old as that; a message, or a return after kRememberFactor stress
// waits, starts it afresh. The other holders have just had a message, so only this address can be
// old enough.
TEST(ConnectionSlots, AnAddressAgesOnlyWhileItHoldsASlot) {
  struct Case {
    const char* label;
    bool message;         // the first session has a message accepted 1000 ms before its end
    uint32_t awayMs;      // between its end and its next connection
    uint32_t againMs;     // the next connection's time before a newcomer comes
    bool wantTaken;       // the next connection's slot goes to the newcomer
    uint32_t wantSeconds; // the time without a message it is told
  };

  constexpr uint32_t kStressWaitMs = 1000;
  constexpr uint32_t kRemembered = kRememberFactor * kStressWaitMs;
  // The first session holds its slot 1500 ms; two stress waits are 2000 ms.
  const Case cases[] = {
      {"again at once", false, 0, 500, true, 2},
      {"again at once, not yet old enough", false, 0, 499, false, 0},
      {"a pause within the remembered time adds nothing", false, kRemembered - 1, 499, false, 0},
      {"a pause within the remembered time: it goes on", false, kRemembered - 1, 500, true, 2},
      {"a pause of a minute and more", false, 60000, 1999, false, 0},
      {"after the remembered time it starts afresh", false, kRemembered, 1999, false, 0},
      {"after the remembered time, old again", false, kRemembered, 2000, true, 2},
      {"a message starts it afresh", true, 0, 999, false, 0},
      {"a message, then old again", true, 0, 1000, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClockedTable table(4, kStressWaitMs);
    ManualTicks& ticks = table.ticks;
    ConnectionSlots& slots = table.slots;
    ConnectionSlots::SlotPtr rotating;
    ASSERT_EQ(slots.Take(Address("2001:db8::1"), Side::kOutside, rotating), Refusal::kNone);
    std::vector<ConnectionSlots::SlotPtr> others(3);
    ASSERT_NO_FATAL_FAILURE(TakeOneEach(slots, others));
    ticks.Advance(500);
    if (c.message) {
      rotating->MarkProgress();
    }
    ticks.Advance(1000);
    rotating->MarkEnding(true); // it quits, young enough not to cool
    rotating.reset();
    ticks.Advance(c.awayMs);
    ASSERT_EQ(slots.Take(Address("2001:db8::2"), Side::kOutside, rotating), Refusal::kNone)
        << "another address of the same /64 comes again";
    ticks.Advance(c.againMs);
    for (const ConnectionSlots::SlotPtr& other : others) {
      other->MarkProgress();
    }
    ConnectionSlots::SlotPtr newcomer;
    EXPECT_EQ(slots.Take(Address("203.0.113.1"), Side::kOutside, newcomer),
              c.wantTaken ? Refusal::kNone : Refusal::kAllTaken);
    EXPECT_EQ(rotating->WaitLimit(300000), c.wantTaken ? 0U : kStressWaitMs);
    EXPECT_EQ(rotating->Why().reason,
              c.wantTaken ? TakeOver::Reason::kNoMessage : TakeOver::Reason::kNone);
    EXPECT_EQ(rotating->Why().seconds, c.wantSeconds);
  }
}

// Under stress an address cools when a session of it ends by itself once its sessions held slots
// kProgressAgeFactor stress waits without a message: the slot time of its sessions that ended
// since its last message, added up. Sessions that end promptly (QUIT within a stress wait of their
// start or their last message) never cool it and add nothing, however many; a message starts the
// count afresh; below three quarters nothing cools.
TEST(ConnectionSlots, SlotTimeWithoutAMessageCoolsTheAddressUnderStress) {
  enum class End { kQuit, kClose };

  struct Session {
    uint32_t ms;
    End end;
    bool message = false; // a message accepted at its end
  };

  struct Case {
    const char* label;
    std::vector<Session> sessions; // one after the other, each connecting again at once
    uint32_t others;               // outside slots held by others (of 4; 3 is stress)
    Refusal want;                  // for the next connection at once
  };

  constexpr uint32_t kBound = kProgressAgeFactor * 1000;
  const std::vector<Session> prompt(100, {999, End::kQuit});
  const Case cases[] = {
      {"one session quits after two stress waits",
       {{kBound, End::kQuit}},
       3,
       Refusal::kAddressCooling},
      {"one session closed after two stress waits",
       {{kBound, End::kClose}},
       3,
       Refusal::kAddressCooling},
      {"one session, a little younger", {{kBound - 1, End::kClose}}, 3, Refusal::kNone},
      {"a hundred prompt QUITs", prompt, 3, Refusal::kNone},
      {"QUIT after a stress wait is not prompt: the times add up",
       {{1000, End::kQuit}, {1000, End::kQuit}},
       3,
       Refusal::kAddressCooling},
      {"closed without QUIT: the times add up",
       {{999, End::kClose}, {999, End::kClose}, {2, End::kClose}},
       3,
       Refusal::kAddressCooling},
      {"prompt QUITs add nothing",
       {{1500, End::kClose}, {999, End::kQuit}, {499, End::kClose}},
       3,
       Refusal::kNone},
      {"a message starts it afresh",
       {{1500, End::kClose, true}, {1999, End::kClose}},
       3,
       Refusal::kNone},
      {"below three quarters", {{kBound * 5, End::kClose}}, 1, Refusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClockedTable table(4, 1000);
    ManualTicks& ticks = table.ticks;
    ConnectionSlots& slots = table.slots;
    std::vector<ConnectionSlots::SlotPtr> others(c.others);
    ASSERT_NO_FATAL_FAILURE(TakeOneEach(slots, others));
    for (size_t i = 0; i < c.sessions.size(); ++i) {
      SCOPED_TRACE(i);
      const Session& session = c.sessions[i];
      ConnectionSlots::SlotPtr slot;
      ASSERT_EQ(slots.Take(Address("2001:db8::1"), Side::kOutside, slot), Refusal::kNone);
      ticks.Advance(session.ms);
      if (session.message) {
        slot->MarkProgress();
      }
      if (session.end == End::kQuit) {
        slot->MarkEnding(true);
      }
      slot.reset();
    }
    ConnectionSlots::SlotPtr again;
    EXPECT_EQ(slots.Take(Address("2001:db8::1"), Side::kOutside, again), c.want);
  }
}

// Only open sessions count: a session that is ending (its QUIT answered, its end begun) leaves its
// address's share and the outside count at once, so the address's next connection is counted
// alone and is no address over its share, and a full table takes in a connection in its place
// without a take-over. The ending session is told to close. The sessions that are ending may take
// the table over its limit by the limit at most: past that even a table with free slots refuses.
TEST(ConnectionSlots, OnlyOpenSessionsCount) {
  ClockedTable table(4, 1000);
  ManualTicks& ticks = table.ticks;
  ConnectionSlots& slots = table.slots;
  std::vector<ConnectionSlots::SlotPtr> held(4);
  ASSERT_NO_FATAL_FAILURE(TakeOneEach(slots, held));
  ticks.Advance(10);
  held[0]->MarkEnding(true);
  EXPECT_EQ(held[0]->WaitLimit(300000), 0U) << "it closes";
  EXPECT_EQ(slots.ShareCount(Address("192.0.2.1")), 0U);
  EXPECT_EQ(slots.OutsideCount(), 3U);
  EXPECT_EQ(slots.EndingCount(), 1U);
  // Its client comes again before the ending session has given its slot back.
  ConnectionSlots::SlotPtr again;
  ASSERT_EQ(slots.Take(Address("192.0.2.1"), Side::kOutside, again), Refusal::kNone);
  EXPECT_EQ(slots.ShareCount(Address("192.0.2.1")), 1U);
  // A new address finds the table full: nobody holds more than the fair share, nobody idles or
  // has gone long without a message, so nobody is taken over, least of all the new connection.
  ConnectionSlots::SlotPtr newcomer;
  EXPECT_EQ(slots.Take(Address("203.0.113.1"), Side::kOutside, newcomer), Refusal::kAllTaken);
  EXPECT_EQ(again->WaitLimit(300000), 1000U);
  held[0].reset();
  EXPECT_EQ(slots.EndingCount(), 0U);
  EXPECT_EQ(slots.OutsideCount(), 4U);

  // The room of the sessions that are ending: four more at most with a limit of four.
  std::vector<ConnectionSlots::SlotPtr> ending;
  for (int i = 0; i < 4; ++i) {
    held[1]->MarkEnding(false);
    ending.push_back(std::move(held[1]));
    ASSERT_EQ(slots.Take(Address("192.0.2.2"), Side::kOutside, held[1]), Refusal::kNone) << i;
  }
  EXPECT_EQ(slots.EndingCount(), 4U);
  held[1]->MarkEnding(false);
  ending.push_back(std::move(held[1]));
  EXPECT_EQ(slots.OutsideCount(), 3U);
  EXPECT_EQ(slots.Take(Address("192.0.2.2"), Side::kOutside, held[1]), Refusal::kEndingRoomFull)
      << "three open and five ending";
  ending.erase(ending.begin(), ending.begin() + 2);
  EXPECT_EQ(slots.Take(Address("192.0.2.2"), Side::kOutside, held[1]), Refusal::kNone);
  ending.clear();
  held.clear();
  again.reset();
  EXPECT_EQ(slots.OutsideCount(), 0U);
  EXPECT_EQ(slots.EndingCount(), 0U);
}

// A slot taken by the fair share does not cool its address. When every slot of the address over
// its share is receiving a message's data, the slot chosen finishes its message first: it keeps
// its wait for one stress wait while the data comes and is told to close once the message has
// ended (then it hears why) or the stress wait is over; only data too slow within that time cools
// its address. So does a slot taken without data whose session begins a message before it heard
// of the take-over (its command was read already). The newcomer has its slot at once and the
// table is over its limit meanwhile.
TEST(ConnectionSlots, FairShareLetsATransferFinishAndDoesNotCool) {
  enum class Then { kMessageEnds, kGraceOver, kTooSlow, kNothing, kBeginsAndEnds };

  struct Case {
    const char* label;
    bool bothReceive; // else only the second slot of the address over its share receives
    Then then;
    uint32_t wantWaitBefore; // of the chosen slot right after the take-over
    uint32_t wantWaitAfter;
    Refusal wantAgain; // the address connects again once its slots are gone
  };

  const Case cases[] = {
      {"a slot without data goes at once", false, Then::kNothing, 0, 0, Refusal::kNone},
      {"a slot without data whose message had begun", false, Then::kBeginsAndEnds, 0, 0,
       Refusal::kNone},
      {"the message ends in time", true, Then::kMessageEnds, 1000, 0, Refusal::kNone},
      {"the message does not end within a stress wait", true, Then::kGraceOver, 1000, 0,
       Refusal::kNone},
      {"its data comes too slowly", true, Then::kTooSlow, 1000, 1000, Refusal::kAddressCooling},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(1000);
    TickSourceOverride use(ticks);
    ConnectionSlots slots;
    slots.SetLimits(20, 20); // a share of 2
    std::vector<ConnectionSlots::SlotPtr> relay(2);
    for (ConnectionSlots::SlotPtr& slot : relay) {
      ASSERT_EQ(slots.Take(Address("198.51.100.7"), Side::kOutside, slot), Refusal::kNone);
    }
    std::vector<ConnectionSlots::SlotPtr> others(18);
    ASSERT_NO_FATAL_FAILURE(TakeOneEach(slots, others));
    slots.SetStressWait(1000);
    slots.SetMinDataRate(4096);
    relay[0]->MarkTransfer(c.bothReceive);
    relay[1]->MarkTransfer(true);
    ticks.Advance(50);
    relay[1]->MarkProgress(); // of two receiving, the first is longest without a message
    ticks.Advance(50);
    ConnectionSlots::SlotPtr newcomer;
    ASSERT_EQ(slots.Take(Address("203.0.113.1"), Side::kOutside, newcomer), Refusal::kNone);
    EXPECT_EQ(slots.OutsideCount(), 20U);
    EXPECT_EQ(slots.EndingCount(), 1U);
    EXPECT_EQ(relay[1]->WaitLimit(300000), 1000U);
    ConnectionSlots::SlotPtr& chosen = relay[0];
    EXPECT_EQ(chosen->Why().reason, TakeOver::Reason::kAddressShare);
    EXPECT_EQ(chosen->Why().held, 2U);
    EXPECT_EQ(chosen->Why().share, 1U);
    EXPECT_EQ(chosen->WaitLimit(300000), c.wantWaitBefore);
    switch (c.then) {
    case Then::kMessageEnds:
      ticks.Advance(999);
      EXPECT_EQ(chosen->WaitLimit(300000), 1000U);
      chosen->MarkProgress();
      chosen->MarkTransfer(false);
      break;
    case Then::kGraceOver:
      ticks.Advance(1000);
      break;
    case Then::kTooSlow:
      ticks.Advance(999);
      break;
    case Then::kBeginsAndEnds:
      ticks.Advance(500);
      chosen->MarkTransfer(true);
      EXPECT_EQ(chosen->WaitLimit(300000), 1000U);
      ticks.Advance(999); // a stress wait from the message's start
      EXPECT_EQ(chosen->WaitLimit(300000), 1000U);
      chosen->MarkProgress();
      chosen->MarkTransfer(false);
      break;
    case Then::kNothing:
      break;
    }
    EXPECT_EQ(chosen->WaitLimit(300000), c.wantWaitAfter);
    EXPECT_EQ(chosen->Why().afterMessage,
              c.then == Then::kMessageEnds || c.then == Then::kBeginsAndEnds)
        << "for its log line";
    chosen->MarkTimedOut(); // what the session tells when it closes for either reason
    chosen.reset();
    relay[1].reset();
    EXPECT_EQ(slots.EndingCount(), 0U);
    ConnectionSlots::SlotPtr again;
    EXPECT_EQ(slots.Take(Address("198.51.100.7"), Side::kOutside, again), c.wantAgain);
  }
}

// A transfer at the least rate is spared the take-over by age only for kTransferSpareFactor stress
// waits from its first byte; then its slot goes like any other without a message.
TEST(ConnectionSlots, SparedTransferIsBounded) {
  constexpr uint32_t kStressWaitMs = 1000;
  constexpr uint32_t kSpare = kTransferSpareFactor * kStressWaitMs;
  for (const uint32_t sinceTransferMs : {kSpare - 1, kSpare}) {
    SCOPED_TRACE(sinceTransferMs);
    ClockedTable table(1, kStressWaitMs);
    ManualTicks& ticks = table.ticks;
    ConnectionSlots& slots = table.slots;
    slots.SetMinDataRate(4096);
    ConnectionSlots::SlotPtr receiving;
    ASSERT_EQ(slots.Take(Address("192.0.2.1"), Side::kOutside, receiving), Refusal::kNone);
    ticks.Advance(5000); // the transfer begins later than the session
    receiving->MarkTransfer(true);
    ticks.Advance(sinceTransferMs);
    ConnectionSlots::SlotPtr newcomer;
    const bool spared = sinceTransferMs < kSpare;
    EXPECT_EQ(slots.Take(Address("192.0.2.2"), Side::kOutside, newcomer),
              spared ? Refusal::kAllTaken : Refusal::kNone);
    EXPECT_EQ(receiving->WaitLimit(300000), spared ? kStressWaitMs : 0U);
    if (!spared) {
      EXPECT_EQ(receiving->Why().reason, TakeOver::Reason::kNoMessage);
      EXPECT_EQ(receiving->Why().seconds, (5000 + kSpare) / 1000);
    }
  }
}

// Hostile peers cannot grow the table: of the addresses that hold no slot any more it remembers
// kRememberedPeers at most, however many connect, and none once their remembered time is over.
TEST(ConnectionSlots, RememberedAddressesStayBounded) {
  ClockedTable table(100, 1000);
  ManualTicks& ticks = table.ticks;
  ConnectionSlots& slots = table.slots;
  for (size_t i = 0; i < kRememberedPeers + 2000; ++i) {
    char address[40];
    snprintf(address, sizeof address, "2001:db8:1:%zx::1", i); // a /64 each
    ConnectionSlots::SlotPtr slot;
    ASSERT_EQ(slots.Take(Address(address), Side::kOutside, slot), Refusal::kNone);
    slot->MarkTimedOut(); // cooling, too
  }
  EXPECT_EQ(slots.KnownPeers(), kRememberedPeers);
  ticks.Advance(kRememberFactor * 1000);
  ConnectionSlots::SlotPtr later;
  ASSERT_EQ(slots.Take(Address("192.0.2.1"), Side::kOutside, later), Refusal::kNone);
  EXPECT_EQ(slots.KnownPeers(), 1U);
}

// The least data rate applies to outside peers under stress only, over every stress wait.
TEST(ConnectionSlots, LeastDataRateUnderStressOnly) {
  struct Case {
    const char* label;
    uint32_t minDataRate;
    uint32_t stressWaitMs;
    uint32_t taken; // outside slots taken (of 4; 3 is stress)
    Side side;
    uint32_t wantRate;
    uint32_t wantWindowMs;
  };

  const Case cases[] = {
      {"outside, under stress", 4096, 20000, 3, Side::kOutside, 4096, 20000},
      {"outside, below three quarters", 4096, 20000, 2, Side::kOutside, 0, 0},
      {"no least rate", 0, 20000, 3, Side::kOutside, 0, 0},
      {"no stress wait", 4096, 0, 3, Side::kOutside, 0, 0},
      {"the internal server", 4096, 20000, 3, Side::kInternal, 0, 0},
      {"an exempt address", 4096, 20000, 3, Side::kExempt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConnectionSlots slots;
    slots.SetLimits(4, 4);
    slots.SetStressWait(c.stressWaitMs);
    slots.SetMinDataRate(c.minDataRate);
    std::vector<ConnectionSlots::SlotPtr> held(c.taken);
    ASSERT_NO_FATAL_FAILURE(TakeOneEach(slots, held));
    ConnectionSlots::SlotPtr asker;
    if (c.side == Side::kOutside) {
      asker = std::move(held.back());
    } else {
      ASSERT_EQ(slots.Take(Address("127.0.0.1"), c.side, asker), Refusal::kNone);
    }
    const ConnectionSlots::Pace pace = asker->DataPace();
    EXPECT_EQ(pace.bytesPerSecond, c.wantRate);
    EXPECT_EQ(pace.windowMs, c.wantWindowMs);
  }
}

// Under stress an address (an IPv6 /64) whose session was closed for idleness, by its own
// time-out or by a take-over, opens no new connection for three stress waits; below three
// quarters it may, and without a stress wait nothing cools.
TEST(ConnectionSlots, IdleClosedAddressesCoolUnderStress) {
  struct Case {
    const char* label;
    uint32_t stressWaitMs;
    bool takeOver;         // closed by a take-over (else by its own time-out)
    const char* again;     // the address that tries again
    uint32_t stressedHeld; // others holding slots when it tries (of 4; 3 is stress)
    uint32_t afterMs;      // time since the close
    Refusal want;
  };

  const Case cases[] = {
      {"timed out, under stress", 1000, false, "2001:db8::1", 3, 2999, Refusal::kAddressCooling},
      {"another address of its /64", 1000, false, "2001:db8::77", 3, 0, Refusal::kAddressCooling},
      {"another /64", 1000, false, "2001:db8:0:1::1", 3, 0, Refusal::kNone},
      {"three stress waits later", 1000, false, "2001:db8::1", 3, 3000, Refusal::kNone},
      {"below three quarters", 1000, false, "2001:db8::1", 2, 0, Refusal::kNone},
      {"taken over, under stress", 1000, true, "2001:db8::1", 3, 0, Refusal::kAddressCooling},
      {"no stress wait", 0, false, "2001:db8::1", 3, 0, Refusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClockedTable table(4, c.stressWaitMs); // three quarters: 3
    ManualTicks& ticks = table.ticks;
    ConnectionSlots& slots = table.slots;
    std::vector<ConnectionSlots::SlotPtr> others(3);
    ASSERT_NO_FATAL_FAILURE(TakeOneEach(slots, others));
    ConnectionSlots::SlotPtr closed;
    ASSERT_EQ(slots.Take(Address("2001:db8::1"), Side::kOutside, closed), Refusal::kNone);
    closed->MarkIdle(true);
    ticks.Advance(kEvictableIdleMs);
    ConnectionSlots::SlotPtr newcomer;
    if (c.takeOver) {
      ASSERT_EQ(slots.Take(Address("192.0.2.9"), Side::kOutside, newcomer), Refusal::kNone);
      ASSERT_EQ(closed->WaitLimit(300000), 0U);
    } else {
      closed->MarkTimedOut();
    }
    closed.reset();
    newcomer.reset();
    others.resize(c.stressedHeld);
    ticks.Advance(c.afterMs);
    ConnectionSlots::SlotPtr again;
    EXPECT_EQ(slots.Take(Address(c.again), Side::kOutside, again), c.want);
  }
}

// Eight connections of one address ask for its name at the same time: one lookup answers them
// all, and the answer goes with the last of them.
TEST(ConnectionSlotsConcurrency, OneLookupForConcurrentConnections) {
  ConnectionSlots slots;
  slots.SetLimits(100, 100);
  const IpAddress address = Address("192.0.2.5");
  constexpr int kConnections = 8;
  std::vector<ConnectionSlots::SlotPtr> held(kConnections);
  for (auto& slot : held) {
    ASSERT_EQ(slots.Take(address, Side::kOutside, slot), Refusal::kNone);
  }
  std::atomic<int> lookups{0};
  std::atomic<int> asking{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto resolve = [&](SharedString& nameOut) {
    ++lookups;
    std::shared_future<void>(released).wait(); // a slow PTR answer
    nameOut = "mx.example.net";
    return true;
  };
  std::vector<std::string> names(kConnections);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConnections; ++i) {
    threads.emplace_back([&, i] {
      ++asking;
      SharedString name;
      if (slots.PeerName(
              *held[static_cast<size_t>(i)], resolve, [] { return true; }, name)) {
        names[static_cast<size_t>(i)] = name.CStr();
      }
    });
  }
  ASSERT_TRUE(
      Eventually([&] { return asking.load() == kConnections && lookups.load() == 1; }, kLongWait));
  release.set_value();
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(lookups.load(), 1);
  for (const std::string& name : names) {
    EXPECT_EQ(name, "mx.example.net");
  }
  // Once every connection of the address has ended, the next one asks again.
  held.clear();
  ConnectionSlots::SlotPtr later;
  ASSERT_EQ(slots.Take(address, Side::kOutside, later), Refusal::kNone);
  SharedString name;
  EXPECT_TRUE(slots.PeerName(
      *later, resolve, [] { return true; }, name));
  EXPECT_EQ(lookups.load(), 2);
}

// A tick count whose first read on the armed thread lets another thread store a tick 1 ms later
// (its action) before the read returns: what another session can do between a reader's tick and
// the table's lock. The action gets 300 ms; one that needs the table's lock while the reader holds
// it ends only after the reader.
class RacingTicks final : public TickSource {
public:
  uint32_t Now() const override {
    const uint32_t value = now_.load();
    if (std::this_thread::get_id() == reader_ && armed_.exchange(false)) {
      other_ = std::async(std::launch::async, [this] {
        now_.fetch_add(1);
        action_();
      });
      endedFirst_ = other_.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    }
    return value;
  }

  void Pause(uint32_t milliseconds) const override { now_.fetch_add(milliseconds); }

  void Advance(uint32_t milliseconds) { now_.fetch_add(milliseconds); }

  // The next read on this thread runs the action on another thread first.
  void Arm(std::function<void()> action) {
    action_ = std::move(action);
    reader_ = std::this_thread::get_id();
    armed_ = true;
  }

  // Waits for the action: true when it ended before the armed read returned.
  bool Finish() {
    other_.get();
    return endedFirst_;
  }

private:
  mutable std::atomic<uint32_t> now_{100000};
  std::function<void()> action_;
  std::thread::id reader_;
  mutable std::atomic<bool> armed_{false};
  mutable std::future<void> other_;
  mutable bool endedFirst_ = false;
};

// Another session stores a tick while a new connection takes its slot: a wait begun, a message
// accepted, a time-out that cools the address. Whichever comes first, the new connection's
// verdict agrees with that order: a session that has just begun to wait or just had a message
// accepted is never the one that has waited or gone without one longest, and an address cooled
// before the verdict is refused.
TEST(ConnectionSlotsConcurrency, TicksStoredMeanwhileNeverLookOlder) {
  enum class Action { kBeginsWait, kMessageAccepted, kTimedOut };

  struct Case {
    const char* label;
    Action action;
  };

  const Case cases[] = {
      {"a wait begun", Action::kBeginsWait},
      {"a message accepted", Action::kMessageAccepted},
      {"a time-out", Action::kTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RacingTicks ticks;
    TickSourceOverride use(ticks);
    ConnectionSlots slots;
    slots.SetStressWait(1000);
    // Time-out: 60 of 80 taken is stress, and the address holds 1 of its stressed share of 2.
    const size_t taken = c.action == Action::kTimedOut ? 60 : 2;
    slots.SetLimits(c.action == Action::kTimedOut ? 80 : 2, 80);
    std::vector<ConnectionSlots::SlotPtr> held(taken);
    for (size_t i = 0; i < held.size(); ++i) {
      const std::string address = "198.51.100." + std::to_string(i + 1);
      ASSERT_EQ(slots.Take(Address(address.c_str()), Side::kOutside, held[i]), Refusal::kNone);
      ticks.Advance(10); // the first is the oldest
    }
    ConnectionSlots::SlotPtr& racer = held.back();
    if (c.action == Action::kMessageAccepted) {
      ticks.Advance(kProgressAgeFactor * 1000); // both old enough to lose their slot
    }
    ConnectionSlots::SlotPtr newcomer;
    const char* newcomerAddress = "192.0.2.10";
    if (c.action == Action::kTimedOut) {
      ASSERT_EQ(slots.Take(Address("192.0.2.9"), Side::kOutside, racer), Refusal::kNone);
      newcomerAddress = "192.0.2.9";
    }
    ticks.Arm([&] {
      if (c.action == Action::kBeginsWait) {
        racer->MarkIdle(true);
      } else if (c.action == Action::kMessageAccepted) {
        racer->MarkProgress();
      } else {
        racer->MarkTimedOut();
      }
    });
    const Refusal got = slots.Take(Address(newcomerAddress), Side::kOutside, newcomer);
    const bool actionFirst = ticks.Finish();
    switch (c.action) {
    case Action::kBeginsWait: // nobody has waited 5 s nor gone 2 stress waits without a message
      EXPECT_EQ(got, Refusal::kAllTaken);
      EXPECT_EQ(racer->WaitLimit(300000), 1000U);
      break;
    case Action::kMessageAccepted: // the first session is the one without a message
      EXPECT_EQ(got, Refusal::kNone);
      EXPECT_EQ(racer->WaitLimit(300000), 1000U);
      EXPECT_EQ(held.front()->WaitLimit(300000), 0U);
      break;
    case Action::kTimedOut:
      EXPECT_EQ(got, actionFirst ? Refusal::kAddressCooling : Refusal::kNone);
      break;
    }
  }
}

// Sessions come, wait and go on eight threads while the tick count runs on: connections that
// find the table full take over the slots of those that idled longest. The count never passes
// the limit, a slot taken over stays told to end, and everything is given back at the end.
TEST(ConnectionSlotsConcurrency, TakeOversWhileSessionsComeAndGo) {
  ClockedTable table(2, 20000);
  ManualTicks& ticks = table.ticks;
  ConnectionSlots& slots = table.slots;
  // Two sessions idle long enough hold the slots when the threads start.
  std::vector<ConnectionSlots::SlotPtr> idle(2);
  for (size_t i = 0; i < idle.size(); ++i) {
    const std::string address = "192.0.2." + std::to_string(101 + i);
    ASSERT_EQ(slots.Take(Address(address.c_str()), Side::kOutside, idle[i]), Refusal::kNone);
    idle[i]->MarkIdle(true);
  }
  ticks.Advance(kEvictableIdleMs);
  constexpr int kThreads = 8;
  std::atomic<int> overLimit{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string address = "192.0.2." + std::to_string(t + 1);
      for (int round = 0; round < 300; ++round) {
        ConnectionSlots::SlotPtr slot;
        if (slots.Take(Address(address.c_str()), Side::kOutside, slot) != Refusal::kNone) {
          continue;
        }
        overLimit += slots.OutsideCount() > 2 ? 1 : 0;
        slot->MarkIdle(true);
        for (int look = 0; look < 4 && slot->WaitLimit(300000) != 0; ++look) {
          ticks.Advance(kEvictableIdleMs / 4);
          std::this_thread::yield();
        }
        // A slot taken over stays told to end.
        if (slot->WaitLimit(300000) == 0) {
          EXPECT_EQ(slot->WaitLimit(300000), 0U);
        }
        slot->MarkIdle(false);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(overLimit.load(), 0);
  for (const ConnectionSlots::SlotPtr& slot : idle) {
    EXPECT_EQ(slot->WaitLimit(300000), 0U);
  }
  idle.clear();
  EXPECT_EQ(slots.OutsideCount(), 0U);
  EXPECT_EQ(slots.ShareCount(Address("192.0.2.1")), 0U);
}

// A waiting connection whose session is stopped gives up without a name.
TEST(ConnectionSlotsConcurrency, StoppedWaiterGivesUp) {
  ConnectionSlots slots;
  slots.SetLimits(100, 100);
  const IpAddress address = Address("192.0.2.6");
  ConnectionSlots::SlotPtr asker;
  ConnectionSlots::SlotPtr waiter;
  ASSERT_EQ(slots.Take(address, Side::kOutside, asker), Refusal::kNone);
  ASSERT_EQ(slots.Take(address, Side::kOutside, waiter), Refusal::kNone);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> asked{false};
  std::thread first([&] {
    SharedString name;
    EXPECT_FALSE(slots.PeerName(
        *asker,
        [&](SharedString&) {
          asked = true;
          std::shared_future<void>(released).wait();
          return false;
        },
        [] { return true; }, name));
  });
  ASSERT_TRUE(Eventually([&] { return asked.load(); }, kLongWait));
  SharedString name("stale");
  EXPECT_FALSE(slots.PeerName(
      *waiter, [](SharedString&) { return true; }, [] { return false; }, name));
  EXPECT_TRUE(name.IsEmpty());
  release.set_value();
  first.join();
}

} // namespace
} // namespace brask
