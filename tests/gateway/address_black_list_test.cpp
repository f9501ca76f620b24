// The inbound address black list: nothing while it is off (and no file), the BATV form of a
// sender, the user-based mode with several recipients, removal, and the journal lines of
// repeated additions on the fixture's fixed clock.
#include "senderchecks/address_black_list.h"
#include "senderchecks/gateway_caches.h"
#include "senderchecks/gateway_lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/mailformat/envelope_fixtures.h"

namespace brask {
namespace {

// Drives the inbound address black list through its add, test and remove calls on a gateway built
// from a few settings. Start applies the settings and sets up the list, and the tests then judge
// by return values and by the files in the program folder. JournalLines reads the journal back, so
// a test has to call SaveCachesAndCounters first to have it closed. The cases go from the list
// switched off, through the plain and the user-based list, to the timing of journal lines.
class AddressBlackListTest : public GatewayTest {
protected:
  GatewayServer& Start(std::vector<std::string> ini) {
    GatewayServer& gateway = Apply(ini);
    static_cast<void>(InitInboundAddressBlackList(gateway));
    return gateway;
  }

  // Counts occurrences of the address text, not lines; the two agree as long as a line names the
  // address once.
  size_t JournalLines(const char* address) {
    const std::string journal = ReadFile("AdrIBL-A.dat");
    size_t count = 0;
    for (size_t at = journal.find(address); at != std::string::npos;
         at = journal.find(address, at + 1)) {
      ++count;
    }
    return count;
  }
};

// All three calls answer false while the list is off, removal included.
TEST_F(AddressBlackListTest, OffDoesNothingAndWritesNothing) {
  GatewayServer& gateway = Start({"InboundAddressBlackList=0"});
  EXPECT_FALSE(AddToInboundAddressBlackList(gateway, "", "spam@bad.test"));
  EXPECT_FALSE(IsSenderAddressBlackListed(gateway, Recipients({"a@corp.test"}), "spam@bad.test"));
  EXPECT_FALSE(RemoveFromInboundAddressBlackList(gateway, "", "spam@bad.test"));
  PackInboundAddressBlackList(gateway);
  SaveCachesAndCounters(gateway);
  // The gateway goes before the folder is looked at, so a file written during its shutdown would
  // be found too.
  Destroy();
  for (const char* name : {"AdrIBL-B.dat", "AdrIBL-A.dat", "AdrIBL-T.dat", "AdrIBL-O.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(std::filesystem::exists(dir_ / name));
  }
}

TEST_F(AddressBlackListTest, PlainListWithBatvForms) {
  GatewayServer& gateway = Start({"InboundAddressBlackList=1"});
  ASSERT_TRUE(AddToInboundAddressBlackList(gateway, "boss@corp.test", "Spam@Bad.test"));
  // This entry has a single =, so it does not have the form of a tag and is stored and matched as
  // it stands.
  ASSERT_TRUE(AddToInboundAddressBlackList(gateway, "boss@corp.test", "prvs=plain@odd.test"));

  struct Case {
    const char* label;
    const char* sender;
    bool listed;
  };

  const Case cases[] = {
      {"as added, case ignored", "spam@BAD.test", true},
      {"BATV tag", "prvs=0123abcd=spam@bad.test", true},
      {"BATV tag in capitals", "PRVS=0123ABCD=Spam@Bad.Test", true},
      {"only the text after the second = counts", "prvs=x=y=spam@bad.test", false},
      {"no further =, tested unchanged and not listed", "prvs=spam@bad.test", false},
      {"no further =, tested unchanged and listed", "PRVS=plain@odd.test", true},
      {"tag of another address", "prvs=0123abcd=other@bad.test", false},
      {"blank sender", "", false},
      {"blank sender of blanks", "  ", false},
      {"no recipients needed in the plain list", "spam@bad.test", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsSenderAddressBlackListed(gateway, Recipients({}), c.sender), c.listed);
  }
  // The added form is never stripped: a tagged addition lists the tagged text only.
  ASSERT_TRUE(AddToInboundAddressBlackList(gateway, "", "prvs=aa=tagged@bad.test"));
  EXPECT_FALSE(IsSenderAddressBlackListed(gateway, Recipients({}), "tagged@bad.test"));
  EXPECT_TRUE(RemoveFromInboundAddressBlackList(gateway, "someone@corp.test", "SPAM@bad.test"));
  EXPECT_FALSE(IsSenderAddressBlackListed(gateway, Recipients({}), "prvs=1=spam@bad.test"));
  // A second removal finds nothing and says so.
  EXPECT_FALSE(RemoveFromInboundAddressBlackList(gateway, "", "spam@bad.test"));
}

TEST_F(AddressBlackListTest, UserBasedEntriesBlockMailToTheAddingUserOnly) {
  GatewayServer& gateway =
      Start({"InboundAddressBlackList=1", "InboundAddressBlackListUserBased=1"});
  ASSERT_TRUE(AddToInboundAddressBlackList(gateway, "anna@corp.test", "spam@bad.test"));

  struct Case {
    const char* label;
    std::vector<const char*> recipients;
    const char* sender;
    bool listed;
  };

  // One matching recipient is enough, wherever it stands in the list, and an empty list never
  // matches.
  const Case cases[] = {
      {"the adding user", {"Anna@Corp.test"}, "spam@bad.test", true},
      {"another user", {"bert@corp.test"}, "spam@bad.test", false},
      {"several recipients, the adding one last",
       {"bert@corp.test", "anna@corp.test"},
       "spam@bad.test",
       true},
      {"BATV form for the adding user",
       {"bert@corp.test", "anna@corp.test"},
       "prvs=77=spam@bad.test",
       true},
      {"BATV form for another user", {"bert@corp.test"}, "prvs=77=spam@bad.test", false},
      {"no recipients", {}, "spam@bad.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecipientArray recipients;
    for (const char* address : c.recipients) {
      recipients.Append(EnvelopeRecipient(SharedString(address)));
    }
    EXPECT_EQ(IsSenderAddressBlackListed(gateway, recipients, c.sender), c.listed);
  }
  // Tried while anna's entry still exists, so the false answer comes from the wrong user and not
  // from a missing entry.
  EXPECT_FALSE(RemoveFromInboundAddressBlackList(gateway, "bert@corp.test", "spam@bad.test"));
  EXPECT_TRUE(RemoveFromInboundAddressBlackList(gateway, "anna@corp.test", "spam@bad.test"));
  EXPECT_FALSE(
      IsSenderAddressBlackListed(gateway, Recipients({"anna@corp.test"}), "spam@bad.test"));
}

// Times in seconds with a refresh time of 3600: additions at 0, 3599, 7199 and 10800. The gaps are
// 3599, 3600 and 3601, and only the last one exceeds the limit and brings a second line.
TEST_F(AddressBlackListTest, RepeatedAdditionsWriteOneJournalLinePerRefreshTime) {
  GatewayServer& gateway =
      Start({"InboundAddressBlackList=1", "InboundAddressBlackListASCIIRepeat=3600"});
  ASSERT_TRUE(AddToInboundAddressBlackList(gateway, "", "spam@bad.test"));
  clock_.Advance(3599);
  ASSERT_TRUE(AddToInboundAddressBlackList(gateway, "", "spam@bad.test"));
  SaveCachesAndCounters(gateway); // closes the journal
  EXPECT_EQ(JournalLines("spam@bad.test"), 1u);
  // The refresh time counts from the last addition.
  clock_.Advance(3600);
  // 7199 seconds have passed since the line was written, but just 3600 since the last addition,
  // and a gap equal to the limit is not enough.
  ASSERT_TRUE(AddToInboundAddressBlackList(gateway, "", "spam@bad.test"));
  SaveCachesAndCounters(gateway);
  EXPECT_EQ(JournalLines("spam@bad.test"), 1u);
  clock_.Advance(3601);
  ASSERT_TRUE(AddToInboundAddressBlackList(gateway, "", "spam@bad.test"));
  SaveCachesAndCounters(gateway);
  EXPECT_EQ(JournalLines("spam@bad.test"), 2u);

  // Without the journal switch nothing more is written.
  GatewayServer& silent = Start({"InboundAddressBlackList=1", "InboundAddressBlackListASCII=0"});
  ASSERT_TRUE(AddToInboundAddressBlackList(silent, "", "quiet@bad.test"));
  SaveCachesAndCounters(silent);
  EXPECT_EQ(JournalLines("quiet@bad.test"), 0u);
  // The switch silences the journal alone; the address is on the list all the same.
  EXPECT_TRUE(IsSenderAddressBlackListed(silent, Recipients({}), "quiet@bad.test"));
}

} // namespace
} // namespace brask
