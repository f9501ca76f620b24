// The bad-recipient list and the auto-blocked addresses of the gateway: refusal points and the
// journal lines they write (compared byte for byte with a golden file, on the fixture's fixed
// clock), the start-up import and load, removal with the journal's rewrite (also when a rename
// fails), and offences counted per client address.
#include "foundation/thread_base.h"
#include "senderchecks/bad_recipients.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/foundation/file_bytes.h"
#include "tests/mailformat/envelope_fixtures.h"

namespace brask {
namespace {

std::string BadRecipientsFixture(const std::string& name) {
  return FileBytes(std::string(BRASK_FIXTURES) + "/gateway/bad_recipients/" + name);
}

// The tests also take element 0 and add settings to it, so the sender entry has to stay first in
// this list.
const std::vector<std::string> kChecked = {"OutboundBadReciFromAddress=*@corp.test"};

class BadRecipientTest : public GatewayTest {
protected:
  // Gives the stored counter, or 0 when the lookup finds nothing, so a result of 0 reads as "not
  // in the table" in the checks below.
  uint32_t Points(GatewayServer& gateway, const char* address) {
    uint32_t counter = 0;
    return gateway.badRecipientTable.LookupText(address, counter, 0) ? counter : 0;
  }

  static std::vector<std::string> Lines(const StringArray& list) { return Texts(list); }
};

// The steps build up one journal and one table, so their order and the clock moves are part of the
// expected file: a step added before the golden comparison changes its bytes.
TEST_F(BadRecipientTest, RefusalsCountAndWriteTheJournal) {
  GatewayServer& gateway = Apply(kChecked);
  // One permanent refusal: known bad at once.
  EXPECT_TRUE(RecordBadRecipients(gateway, "boss@corp.test", Recipients({"Gone@Remote.Test"}), true,
                                  false));
  EXPECT_EQ(Points(gateway, "gone@remote.test"), 3u);
  // One known address among several is enough, and neither the sender's nor the recipient's letter
  // case matters.
  EXPECT_TRUE(HasKnownBadRecipient(gateway, "Boss@Corp.Test",
                                   Recipients({"x@y.test", "GONE@remote.test"})));
  clock_.Advance(60);
  // Temporary refusals: the third reaches the threshold and writes a line.
  for (int i = 1; i <= 2; ++i) {
    // The return value tells whether the refusal brought a recipient to the threshold: false for
    // the first and second temporary refusal, true for the third.
    EXPECT_FALSE(RecordBadRecipients(gateway, "boss@corp.test", Recipients({"slow@remote.test"}),
                                     false, false));
    EXPECT_FALSE(HasKnownBadRecipient(gateway, "boss@corp.test", Recipients({"slow@remote.test"})));
  }
  EXPECT_TRUE(RecordBadRecipients(gateway, "boss@corp.test", Recipients({"slow@remote.test"}),
                                  false, false));
  EXPECT_TRUE(HasKnownBadRecipient(gateway, "boss@corp.test", Recipients({"slow@remote.test"})));
  // By hand for any sender; a sender outside the list records nothing.
  EXPECT_TRUE(RecordBadRecipients(gateway, "outsider@else.test", Recipients({"manual@remote.test"}),
                                  true, true));
  // This sender just got through with the last argument true. With false the sender list decides,
  // and the refusal leaves no entry even though it is permanent.
  EXPECT_FALSE(RecordBadRecipients(gateway, "outsider@else.test",
                                   Recipients({"skipped@remote.test"}), true, false));
  EXPECT_EQ(Points(gateway, "skipped@remote.test"), 0u);
  EXPECT_FALSE(
      HasKnownBadRecipient(gateway, "outsider@else.test", Recipients({"gone@remote.test"})));
  // Two recipients of one refusal: one append.
  EXPECT_TRUE(RecordBadRecipients(gateway, "boss@corp.test",
                                  Recipients({"one@a.test", "two@b.test"}), true, false));
  EXPECT_EQ(ReadFile("BARE-A.dat"), BadRecipientsFixture("BARE-A.ref"));

  // Every temporary refusal from the threshold on writes another line.
  const size_t before = ReadFile("BARE-A.dat").size();
  EXPECT_TRUE(RecordBadRecipients(gateway, "boss@corp.test", Recipients({"slow@remote.test"}),
                                  false, false));
  EXPECT_GT(ReadFile("BARE-A.dat").size(), before);
  // Past the lifetime the recipient is no longer known bad.
  clock_.Advance(5184000 + 1);
  EXPECT_FALSE(HasKnownBadRecipient(gateway, "boss@corp.test", Recipients({"gone@remote.test"})));
}

TEST_F(BadRecipientTest, CheckedSenders) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    bool want;
  };

  const Case cases[] = {
      {"no entry: off", {}, "boss@corp.test", false},
      {"wildcard entry", kChecked, "boss@corp.test", true},
      {"case ignored", kChecked, "BOSS@CORP.TEST", true},
      {"the null sender", kChecked, "", false},
      {"another domain", kChecked, "boss@corp.test.example", false},
      {"plain entry", {"OutboundBadReciFromAddress=boss@corp.test"}, "Boss@corp.test", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The function under test gets no gateway, only the sender, so it depends on the settings that
    // Apply has just put in force.
    Apply(c.ini);
    EXPECT_EQ(IsBadRecipientCheckedSender(c.sender), c.want);
  }
}

TEST_F(BadRecipientTest, WithoutTheJournalTheTableStillCounts) {
  GatewayServer& gateway = Apply({kChecked[0], "OutboundBadReciWriteLog=0"});
  EXPECT_TRUE(RecordBadRecipients(gateway, "boss@corp.test", Recipients({"gone@remote.test"}), true,
                                  false));
  EXPECT_EQ(Points(gateway, "gone@remote.test"), 3u);
  // The file must not even be created; an empty journal would fail here too.
  EXPECT_FALSE(std::filesystem::exists(Path("BARE-A.dat")));
}

// No table file exists at first, so the journal counts as newer and is imported. The second half
// saves the table, makes the journal older and expects the same number of entries from the table
// file.
TEST_F(BadRecipientTest, StartUpImportsANewerJournal) {
  // The lines cover one address in two spellings, a blank line, a number and a word that are not
  // accepted as times, and a quoted address that contains the field separator.
  std::string journal =
      "a@corp.test:Twice@Remote.Test:5xx:1016000000:\"2026-03-13 06:13:20\"\r\n"
      "a@corp.test:twice@remote.test:4xx:1016000100:\"2026-03-13 06:15:00\"\r\n"
      "\r\n"
      "a@corp.test:early@remote.test:5xx:2009:\"x\"\r\n"
      "a@corp.test:text@remote.test:5xx:soon\r\n"
      "a@corp.test:\"quoted:colon@remote.test\":5xx:1016000200:\"d\":more:fields\r\n";
  // With the five filled lines above this makes 2003 records, enough to pass the progress marks at
  // 1000 and 2000 once each.
  for (int i = 0; i < 1998; ++i) {
    journal += "a@corp.test:bulk" + std::to_string(i) + "@remote.test:5xx:1016000300:\"d\"\r\n";
  }
  Put("BARE-A.dat", journal);
  GatewayServer& gateway = Apply({kChecked[0], "Verbose=1"});
  // Counted after Apply, so that only the lines written by the load are looked at.
  const size_t lines = sink_.Lines().size();
  EXPECT_TRUE(LoadBadRecipientList(gateway));
  DigestTable& table = gateway.badRecipientTable;
  EXPECT_EQ(table.FileName(), SPath("BARE-B.dat"));
  uint32_t counter = 0;
  StampSeconds time = 0;
  // Both spellings have to meet under the digest of the lower-case address, or this entry would
  // hold the points of one line only.
  ASSERT_TRUE(table.GetEntry(DigestOfText("twice@remote.test").data(), counter, time));
  // Each imported line adds 3 points, the 4xx line as much as the 5xx one: 3 + 3 = 6.
  EXPECT_EQ(counter, 6u); // twice the threshold
  // The entry carries the time of the second line, 100 seconds after the first.
  EXPECT_EQ(time, 1016000100u);
  // The fixture's clock stands still, so the time taken here equals the one the import used and
  // can be compared exactly.
  const StampSeconds now = StampSecondsNow();
  for (const char* address : {"early@remote.test", "text@remote.test"}) {
    SCOPED_TRACE(address);
    ASSERT_TRUE(table.GetEntry(DigestOfText(address).data(), counter, time));
    // Neither 2009 nor "soon" is taken over as a time: such a record is kept and dated with the
    // moment of the import.
    EXPECT_EQ(time, now);
  }
  // The quotes protect the colon from the field split and are not part of the stored address; the
  // extra fields at the end of that line do no harm.
  EXPECT_TRUE(table.GetEntry(DigestOfText("quoted:colon@remote.test").data(), counter, time));
  // Four different addresses from the first lines plus the bulk ones: the repeated address shares
  // a slot and the blank line takes none.
  EXPECT_EQ(table.UsedSlots(), 4 + 1998);
  const std::vector<std::string> logged = LinesSince(lines);
  EXPECT_EQ(CountLinesHolding(logged, "Import bad recipient list: " + Path("BARE-A.dat")), 1u);
  EXPECT_EQ(CountLinesHolding(logged, "Import bad recipient list record: 1000"), 1u);
  EXPECT_EQ(CountLinesHolding(logged, "Import bad recipient list record: 2000"), 1u);

  // Saved, the table is loaded from "BARE-B.dat" while the journal is not newer.
  ASSERT_TRUE(table.Save());
  // Read before the next Apply, because the reference points into the gateway of the first one.
  const int32_t used = table.UsedSlots();
  // A full hour between the two files keeps the comparison independent of how finely the file
  // system stores times.
  std::filesystem::last_write_time(Path("BARE-A.dat"),
                                   std::filesystem::last_write_time(Path("BARE-B.dat")) -
                                       std::chrono::hours(1));
  GatewayServer& again = Apply({kChecked[0]});
  EXPECT_TRUE(LoadBadRecipientList(again));
  EXPECT_EQ(again.badRecipientTable.UsedSlots(), used);
}

TEST_F(BadRecipientTest, StartUpResults) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool journal;
    bool want;
  };

  const Case cases[] = {
      {"feature off", {}, true, false},
      {"only blank entries", {"OutboundBadReciFromAddress=\" \""}, true, false},
      {"journal cannot be opened (none, no table)", kChecked, false, false},
      {"no journal import without OutboundBadReciWriteLog: table missing",
       {kChecked[0], "OutboundBadReciWriteLog=0"},
       true,
       false},
      {"journal imported", kChecked, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one folder, so the journal of the previous case has to go before a case that
    // expects none.
    std::filesystem::remove(Path("BARE-A.dat"));
    if (c.journal) {
      Put("BARE-A.dat", "a@corp.test:x@remote.test:5xx:1016000000:\"d\"\r\n");
    }
    GatewayServer& gateway = Apply(c.ini);
    EXPECT_EQ(LoadBadRecipientList(gateway), c.want);
  }
}

TEST_F(BadRecipientTest, RemovalRewritesTheJournal) {
  const std::string journal = "boss@corp.test:x@remote.test:5xx:1:\"d\"\r\n"
                              "boss@corp.test:max@remote.test:5xx:2:\"d\"\r\n"
                              "boss@corp.test:keep@remote.test:5xx:3:\"d\"\r\n"
                              "X@Remote.Test:other@remote.test:5xx:4:\"d\"\r\n";
  Put("BARE-A.dat", journal);
  GatewayServer& gateway = Apply({kChecked[0], "Verbose=1"});
  ASSERT_TRUE(LoadBadRecipientList(gateway));
  const size_t lines = sink_.Lines().size();
  StringArray removed;
  EXPECT_TRUE(RemoveBadRecipient(gateway, "X@remote.test", 7, removed));
  // The removed lines come back in journal order, without their line ends and in their original
  // spelling.
  EXPECT_EQ(Lines(removed), (std::vector<std::string>{
                                "boss@corp.test:x@remote.test:5xx:1:\"d\"",
                                "boss@corp.test:max@remote.test:5xx:2:\"d\"",
                                "X@Remote.Test:other@remote.test:5xx:4:\"d\"",
                            }));
  EXPECT_EQ(ReadFile("BARE-A.dat"), "boss@corp.test:keep@remote.test:5xx:3:\"d\"\r\n");
  // The previous journal remains whole under this name, and the temporary file has taken the
  // journal's place, which is why "BARE-T.dat" is gone.
  EXPECT_EQ(ReadFile("BARE-O.dat"), journal);
  EXPECT_FALSE(std::filesystem::exists(Path("BARE-T.dat")));
  EXPECT_EQ(Points(gateway, "x@remote.test"), 0u);
  // Only the removed address leaves the table; its lines' other addresses stay.
  EXPECT_EQ(Points(gateway, "max@remote.test"), 3u);
  const std::string number = ThreadNumberText(7).CStr();
  // Both counts are journal lines, four before and one after, and each log line starts with the
  // number passed to the call.
  EXPECT_EQ(LinesSince(lines), (std::vector<std::string>{
                                   number + "Packing list: " + Path("BARE-A.dat"),
                                   number + "Packed list (from 4 to 1) ",
                               }));

  // An address the table does not hold leaves the journal alone.
  StringArray none;
  // The address only extends one that the table holds. The lookup needs the exact address, so the
  // result is false and no line is collected.
  EXPECT_FALSE(RemoveBadRecipient(gateway, "keep@remote.test.example", 7, none));
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(ReadFile("BARE-A.dat"), "boss@corp.test:keep@remote.test:5xx:3:\"d\"\r\n");
}

TEST_F(BadRecipientTest, FailedRenameKeepsTheJournal) {
  const std::string journal = "boss@corp.test:x@remote.test:5xx:1:\"d\"\r\n"
                              "boss@corp.test:keep@remote.test:5xx:3:\"d\"\r\n";
  Put("BARE-A.dat", journal);
  // "BARE-O.dat" as a folder with content: it cannot be deleted or replaced by a file.
  std::filesystem::create_directory(Path("BARE-O.dat"));
  Put("BARE-O.dat/blocker", "x");
  GatewayServer& gateway = Apply(kChecked);
  ASSERT_TRUE(LoadBadRecipientList(gateway));
  StringArray removed;
  // The result is true although the journal could not be replaced: the entry has left the table,
  // as the next check shows.
  EXPECT_TRUE(RemoveBadRecipient(gateway, "x@remote.test", 1, removed));
  EXPECT_EQ(Points(gateway, "x@remote.test"), 0u);
  EXPECT_EQ(ReadFile("BARE-A.dat"), journal);
  // The packed copy is complete before any rename is tried, so a failure leaves both it and the
  // untouched journal on disk.
  EXPECT_EQ(ReadFile("BARE-T.dat"), "boss@corp.test:keep@remote.test:5xx:3:\"d\"\r\n");

  // A journal that cannot be read: the table is changed all the same.
  std::filesystem::remove(Path("BARE-A.dat"));
  // The leftover of the first removal has to go, or the last check could not tell whether the
  // second call wrote a new one.
  std::filesystem::remove(Path("BARE-T.dat"));
  EXPECT_TRUE(RemoveBadRecipient(gateway, "keep@remote.test", 1, removed));
  EXPECT_FALSE(std::filesystem::exists(Path("BARE-A.dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("BARE-T.dat")));
}

TEST_F(BadRecipientTest, AutoBlockedAddresses) {
  GatewayServer& gateway = Apply({"InboundBlockABIP=1", "InboundBlockABIPTTL=600"});
  AddNetwork(gateway.internalNetworks, "198.51.100.0/24");
  const IpAddress client = Address("192.0.2.44");
  // The hits fall at 0, 599 and 1198 seconds. Each gap is below the lifetime of 600, so the
  // counter goes on to 3 although the first hit is by then older than 600 seconds: the lifetime
  // runs from the latest hit.
  gateway.CountAutoBlockIpHit(client);
  clock_.Advance(599);
  gateway.CountAutoBlockIpHit(client);
  EXPECT_FALSE(gateway.IsAutoBlockedIp(client));
  clock_.Advance(599);
  gateway.CountAutoBlockIpHit(client);
  EXPECT_TRUE(gateway.IsAutoBlockedIp(client));
  // No offence for the lifetime: released, and its counter starts again only after expiry.
  clock_.Advance(600);
  // An age of exactly 600 seconds still blocks and 601 does not. Asking at 600 does not renew the
  // entry, or the address would still be blocked one second later.
  EXPECT_TRUE(gateway.IsAutoBlockedIp(client));
  clock_.Advance(1);
  EXPECT_FALSE(gateway.IsAutoBlockedIp(client));

  const IpAddress v6 = Address("2001:db8::44");
  for (int i = 0; i < 3; ++i) {
    gateway.CountAutoBlockIpHit(v6);
  }
  EXPECT_TRUE(gateway.IsAutoBlockedIp(v6));
  uint32_t counter = 0;
  // The table key is the address written out in full, without the "::" shortening.
  EXPECT_TRUE(gateway.autoBlockIpTable.LookupText("2001:db8:0:0:0:0:0:44", counter, 0));

  // Loopback, a private address and the network added above. Five hits are more than the three
  // that block others, and the table stays without an entry, so the hits are dropped when counted
  // and not just ignored when asked.
  for (const char* internal : {"127.0.0.1", "10.0.0.5", "::1", "198.51.100.9"}) {
    SCOPED_TRACE(internal);
    for (int i = 0; i < 5; ++i) {
      gateway.CountAutoBlockIpHit(Address(internal));
    }
    EXPECT_FALSE(gateway.IsAutoBlockedIp(Address(internal)));
    EXPECT_FALSE(gateway.autoBlockIpTable.LookupText(Address(internal).ToText(), counter, 0));
  }
}

} // namespace
} // namespace brask
