// Process constants: start moment, local and private networks, block-list answers, service
// networks and the product name.
#include "foundation/process_constants.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/foundation/ip_text.h"

namespace brask {
namespace {

// Checks values that belong to the whole process rather than to one object: the local and
// block-list address tests, the configurable service networks, the recorded start moment and the
// product name. The service networks, start moment and name are shared state, so each test that
// changes one of them sets it again before it ends. The last test also reads the name from several
// threads while the main thread keeps replacing it.
TEST(ProcessConstants, LocalAndPrivateAddresses) {
  struct Case {
    const char* address;
    bool want;
  };

  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.255", true},
      {"127.0.1.1", false},
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"11.0.0.1", false},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.255.255", false},
      {"192.168.7.7", true},
      {"192.169.0.1", false},
      {"169.254.1.1", true},
      {"224.0.0.251", true},
      {"225.0.0.1", false},
      {"8.8.8.8", false},
      {"::1", true},
      {"fe80::1", true},
      {"febf:ffff::1", true},
      {"fec0::1", false},
      {"fe7f::1", false},
      {"::2", false},
      {"2001:db8::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(Address(c.address).IsLocalOrPrivate(), c.want);
  }
  EXPECT_FALSE(IpAddress().IsLocalOrPrivate());
  EXPECT_EQ(LocalPrivateNetworks().Count(), 6u);
}

TEST(ProcessConstants, BlockListAnswers) {
  EXPECT_TRUE(IsBlockListAnswer(Address("127.0.0.2")));
  EXPECT_TRUE(IsBlockListAnswer(Address("127.255.0.4")));
  EXPECT_FALSE(IsBlockListAnswer(Address("10.0.0.2")));
  EXPECT_FALSE(IsBlockListAnswer(Address("::1")));
  EXPECT_FALSE(IsBlockListAnswer(IpAddress()));
}

TEST(ProcessConstants, ServiceNetworksAreEmptyUntilConfigured) {
  EXPECT_EQ(ServiceNetworks().Count(), 0u);
  EXPECT_FALSE(Address("192.0.2.10").IsServiceNetwork());
  EXPECT_FALSE(IpAddress().IsServiceNetwork());

  StringArray entries;
  entries.Append("192.0.2.0/24").Append("2001:db8:1::/64").Append("not-an-address").Append("*");
  // The result counts the accepted entries. Two of the four are networks; the other two are
  // skipped without failing the call, and "*" does not act as a wildcard.
  EXPECT_EQ(SetServiceNetworks(entries), 2);
  EXPECT_EQ(ServiceNetworks().Count(), 2u);
  EXPECT_TRUE(Address("192.0.2.10").IsServiceNetwork());
  EXPECT_TRUE(Address("2001:db8:1::99").IsServiceNetwork());
  EXPECT_FALSE(Address("192.0.3.10").IsServiceNetwork()); // a bad entry opens nothing

  // A new list replaces the old one, so an empty list removes both networks. It also restores the
  // state that the first check of this test expects.
  EXPECT_EQ(SetServiceNetworks(StringArray()), 0);
  EXPECT_FALSE(Address("192.0.2.10").IsServiceNetwork());
}

TEST(ProcessConstants, StartMomentComesFromTheClock) {
  const CalendarDate loaded = ProcessStartDate();
  EXPECT_GE(loaded.year, 2024); // taken from the system clock when the program was loaded
  CalendarDate date;
  date.year = 2026;
  date.month = 3;
  date.day = 9;
  TimeOfDay time;
  time.hour = 7;
  time.minute = 5;
  FixedClock clock(date, time);
  {
    // The fixed clock applies only inside this block. The comparisons after it therefore show that
    // the moment was stored, not read from the clock again.
    ClockOverride use(clock);
    RecordProcessStart();
  }
  EXPECT_TRUE(ProcessStartDate().Equals(date));
  EXPECT_EQ(ProcessStartTime().SecondsOfDay(), time.SecondsOfDay());
  // Records the start again without the override, so that later tests in this process do not see
  // the 2026 date.
  RecordProcessStart();
}

TEST(ProcessConstantsConcurrency, ProductNameReadWhileSet) {
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        SharedString name = ProductNameText();
        // Both names being set are non-empty, so a length of zero would mean that a reader saw an
        // unfinished value.
        EXPECT_GT(name.Length(), 0);
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    SetProductNameText(i % 2 == 0 ? "Brask" : "Other");
  }
  for (std::thread& reader : readers) {
    reader.join();
  }
  // The loop ends with i = 199, which is odd and leaves "Other", so the name has to be set back
  // here.
  SetProductNameText("Brask");
  EXPECT_STREQ(ProductNameText().CStr(), "Brask");
}

} // namespace
} // namespace brask
