// The connection slots of the SMTP listeners: the outside limit and the share of one address,
// the internal server's own room, exempt addresses, slots given back, and one PTR lookup for all
// connections of an address at the same time.
#include "smtpserver/connection_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

IpAddress Address(const char* text) {
  IpAddress address;
  EXPECT_TRUE(IpAddress::Parse(address, TextSlice::FromCString(text)));
  return address;
}

using Side = ConnectionSlots::Side;
using Refusal = ConnectionSlots::Refusal;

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
      {"at least 1 per address",
       5,
       {{"2001:db8::1", Side::kOutside, Refusal::kNone},
        {"2001:db8::1", Side::kOutside, Refusal::kAddressShareTaken},
        {"2001:db8::2", Side::kOutside, Refusal::kNone}}},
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
