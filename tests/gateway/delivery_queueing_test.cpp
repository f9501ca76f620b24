// Queueing processed messages for delivery: one recipient never split, a mix of internal and
// external recipients split into one copy per recipient (each with its own files and control
// file), routing by sender only without a static route for the recipient, a recipient of an
// inbound domain with an internal route sent through the Internet queues, a message without
// recipients left alone, and the lifetimes of GetQueueExpiry.
#include "foundation/path_helpers.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "spool_listing.h"
#include "tests/foundation/killed_writer.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// The queueing tests run a spooled message through QueueForDelivery on a real gateway and compare
// what comes out: the listings of the internal and the Internet queues, the recipients named by
// the control files in MSG-OUT, and the number of message files there. Prepare comes first, since
// it creates the spool folders that Message then fills. One test asks only for lifetimes and
// spools nothing, and the last one kills a child in the middle of its work and judges by the files
// left on disk.
class DeliveryQueueingTest : public GatewayTest {
protected:
  // The settings are taken by value so that corp.test can be added to a case's own lines, which
  // makes it an inbound domain in each test here. A failed folder creation is an EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  GatewayServer& Prepare(std::vector<std::string> ini) {
    ini.emplace_back("ExchInboundDomain=corp.test");
    GatewayServer& gateway = Apply(ini);
    EXPECT_TRUE(CreateSpoolFolders());
    return gateway;
  }

  // A processed message in "MSG-OUT" with its control file, as the pipelines leave it.
  SpoolMessage Message(const std::string& name, const char* sender,
                       const std::vector<const char*>& recipients) {
    Put("MSG-OUT/" + name + ".TXT", "Subject: " + name + "\r\n\r\nbody\r\n");
    SpoolMessage message;
    message.messageId = name.c_str();
    message.messagePath = SPath("MSG-OUT/" + name + ".TXT");
    // Derived from the message path, so that must be set first; for MSG00002.TXT it gives
    // MSG00002.ONX.
    message.controlPath = ControlPathFor(message.messagePath, kSpoolDirectionOutgoing);
    message.sender = EnvelopeRecipient(sender);
    message.priority = 3;
    for (const char* address : recipients) {
      message.recipients.Append(EnvelopeRecipient(address));
    }
    message.SetQueueTimes(3600);
    // Written last, once the id, recipients and times are set: the kill test reads the id and the
    // recipients back from this file.
    EXPECT_TRUE(message.WriteControlFile(kSpoolDirectionOutgoing));
    return message;
  }

  static std::vector<std::string> Queues(const QueueManager& manager) {
    return QueueListing(manager);
  }

  // The recipients listed by each control file in "MSG-OUT", sorted.
  std::vector<std::string> ControlFiles() const {
    return ControlFileRecipients(Path("MSG-OUT"), kSpoolDirectionOutgoing);
  }

  // True when a logged line holds text.
  bool Logged(const std::string& text) {
    const std::vector<std::string> lines = sink_.Lines();
    return std::any_of(lines.begin(), lines.end(), [&text](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }

  size_t MessageFiles() const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(Path("MSG-OUT"))) {
      // The regular-file check matters to the failed-split test, where a folder carries the name
      // MSG00003.TXT and must not count as a message.
      count += entry.is_regular_file() && entry.path().extension() == ".TXT" ? 1 : 0;
    }
    return count;
  }
};

TEST_F(DeliveryQueueingTest, RecipientsToTheirQueues) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    std::vector<const char*> recipients;
    // Each string is one queue entry: the queue's name, then the recipients in brackets. In the
    // table a star follows exactly those entries that were queued by sender.
    std::vector<std::string> wantInternal;
    std::vector<std::string> wantInternet;
    // One string per control file, so the size of this list is also the number of message files
    // expected.
    std::vector<std::string> wantControlFiles;
  };

  const std::vector<std::string> bySender = {"FromStaticRoute=*@sender.test:relay.test"};
  const Case cases[] = {
      {"one internal recipient, sender with a route: never split or routed by sender",
       bySender,
       "s@sender.test",
       {"a@corp.test"},
       {"exch-3-1: [a@corp.test]"},
       {},
       {"a@corp.test"}},
      {"internal A, external B and C: three copies",
       {},
       "s@sender.test",
       {"a@corp.test", "b@b.test", "c@c.test"},
       {"exch-3-1: [a@corp.test]"},
       {"b.test-31: [b@b.test]", "c.test-31: [c@c.test]"},
       {"a@corp.test", "b@b.test", "c@c.test"}},
      {"two internal recipients stay one message",
       {},
       "s@x.test",
       {"a@corp.test", "b@corp.test"},
       {"exch-3-1: [a@corp.test b@corp.test]"},
       {},
       {"a@corp.test b@corp.test"}},
      {"sender route, recipient domain without a route: queued by sender",
       bySender,
       "s@sender.test",
       {"b@b.test"},
       {},
       {"s@sender.test-31: [b@b.test]*"},
       {"b@b.test"}},
      {"sender route, recipient domain with a static route: by the route",
       {"FromStaticRoute=*@sender.test:relay.test", "SMTPStaticRoute=b.test:mx.b.test"},
       "s@sender.test",
       {"b@b.test"},
       {},
       {"mx.b.test-31: [b@b.test]"},
       {"b@b.test"}},
      {"sender route decided by the first recipient only",
       {"FromStaticRoute=*@sender.test:relay.test", "SMTPStaticRoute=b.test:mx.b.test"},
       "s@sender.test",
       {"c@c.test", "b@b.test"},
       {},
       {"s@sender.test-31: [c@c.test b@b.test]*"},
       {"c@c.test b@b.test"}},
      {"null sender under a route for every sender: by the recipient's route",
       {"FromStaticRoute=*:relay.test"},
       "",
       {"b@b.test"},
       {},
       {"b.test-31: [b@b.test]"},
       {"b@b.test"}},
      {"any sender under a route for every sender: queued by sender",
       {"FromStaticRoute=*:relay.test"},
       "s@x.test",
       {"b@b.test"},
       {},
       {"s@x.test-31: [b@b.test]*"},
       {"b@b.test"}},
      {"inbound domain with an internal route: the Internet queues",
       {"ExchInboundDomain=branch.test", "ExchStaticRoute=branch.test:exch2.test"},
       "s@x.test",
       {"r@branch.test"},
       {},
       {"exch2.test-31: [r@branch.test]"},
       {"r@branch.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    SpoolMessage message = Message("MSG00001", c.sender, c.recipients);
    gateway.QueueForDelivery(message);
    EXPECT_EQ(Queues(gateway.internalQueues), c.wantInternal);
    EXPECT_EQ(Queues(gateway.internetQueues), c.wantInternet);
    EXPECT_EQ(ControlFiles(), c.wantControlFiles);
    // Each copy needs a message file of its own: the case with A, B and C must leave three, not
    // one shared by three control files.
    EXPECT_EQ(MessageFiles(), c.wantControlFiles.size());
    Destroy();
    // Every case spools MSG00001 into the same folder, and the control file listing covers the
    // whole folder, so leftovers would be counted in the next case. The error code keeps a failed
    // removal from throwing.
    std::error_code ignored;
    fs::remove_all(Path("MSG-OUT"), ignored);
  }
}

TEST_F(DeliveryQueueingTest, MessageWithoutRecipientsStaysInTheSpool) {
  GatewayServer& gateway = Prepare({});
  SpoolMessage message = Message("MSG00002", "s@x.test", {});
  gateway.QueueForDelivery(message);
  EXPECT_TRUE(Queues(gateway.internalQueues).empty());
  EXPECT_TRUE(Queues(gateway.internetQueues).empty());
  EXPECT_TRUE(fs::exists(Path("MSG-OUT/MSG00002.TXT")));
  EXPECT_TRUE(fs::exists(Path("MSG-OUT/MSG00002.ONX")));
  EXPECT_TRUE(Logged("MSG00002 has no recipients"));
}

TEST_F(DeliveryQueueingTest, FailedSplitQueuesNothingAndLeavesNoCopies) {
  GatewayServer& gateway = Prepare({});
  // One internal and one external recipient, so that queueing has to attempt a split.
  SpoolMessage message = Message("MSG00003", "s@x.test", {"a@corp.test", "b@b.test"});
  // The copy of the message file cannot be made: the message "file" is a folder.
  fs::remove(Path("MSG-OUT/MSG00003.TXT"));
  // The regular file had to be removed first, because create_directory does not replace a file of
  // the same name.
  fs::create_directory(Path("MSG-OUT/MSG00003.TXT"));
  gateway.QueueForDelivery(message);
  EXPECT_TRUE(Queues(gateway.internalQueues).empty());
  EXPECT_TRUE(Queues(gateway.internetQueues).empty());
  // A single string with both addresses shows that the original control file lost nobody and that
  // no copy's control file remains.
  EXPECT_EQ(ControlFiles(), std::vector<std::string>({"a@corp.test b@b.test"}));
  EXPECT_EQ(MessageFiles(), 0u);
  EXPECT_TRUE(Logged("MSG00003 could not be split"));
  EXPECT_TRUE(Logged("Error: "));
}

TEST_F(DeliveryQueueingTest, Lifetimes) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<const char*> recipients;
    bool notification;
    uint32_t want;
  };

  // One external recipient is enough to select the SMTP lifetime, as in the first case. A
  // notification to an external recipient gets the smaller of two limits: 14400 against 432000
  // gives 14400, 500000 against 432000 gives 432000, and 2000 against 1000 gives 1000. With
  // inbound recipients only, the notification flag changes nothing, domains match without regard
  // to case, and an empty list is treated the same way.
  const Case cases[] = {
      {"external recipient", {}, {"a@corp.test", "b@b.test"}, false, 432000},
      {"external notification", {}, {"b@b.test"}, true, 14400},
      {"notification limit above the lifetime",
       {"SMTPOutboundDSNExpire=500000"},
       {"b@b.test"},
       true,
       432000},
      {"every recipient inbound", {}, {"a@corp.test", "b@CORP.test"}, true, 604800},
      {"inbound with an internal route still counts as inbound",
       {"ExchInboundDomain=branch.test", "ExchStaticRoute=branch.test:exch2.test"},
       {"r@branch.test"},
       false,
       604800},
      {"no recipients", {}, {}, false, 604800},
      {"own lifetimes",
       {"SMTPOutboundNormalExpire=1000", "SMTPOutboundDSNExpire=2000",
        "ExchOutboundNormalExpire=3000"},
       {"b@b.test"},
       true,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    RecipientArray recipients;
    for (const char* address : c.recipients) {
      recipients.Append(EnvelopeRecipient(address));
    }
    EXPECT_EQ(gateway.GetQueueExpiry(recipients, c.notification), c.want);
  }
}

// A child that keeps queueing mixed messages (one internal, two external recipients) is killed
// at random moments. Whatever moment the kill hits, the control files of each message must still
// name all three recipients: the copies are written before the original's file loses them.
TEST_F(DeliveryQueueingTest, KilledWhileSplittingEveryRecipientStaysListed) {
  GatewayServer& gateway = Prepare({});
  const std::vector<const char*> recipients = {"a@corp.test", "b@b.test", "c@c.test"};
  // The fixed seed repeats the same series of delays, each from 5 to 44 milliseconds, though where
  // a kill lands still depends on scheduling.
  std::mt19937 random(20261213);
  for (int round = 0; round < 20; ++round) {
    ASSERT_NO_FATAL_FAILURE(KillWriterAfterFirstUnit(
        [&](FirstUnitReport& report) {
          // Endless on purpose: only the kill ends the child.
          for (int i = 0;; ++i) {
            // Round and index make each name unique, so the files of all 20 rounds can stay in one
            // folder and be checked together.
            SpoolMessage message = Message("M" + std::to_string(round) + "-" + std::to_string(i),
                                           "s@x.test", recipients);
            gateway.QueueForDelivery(message);
            // Reported after QueueForDelivery returns, so a reported unit is a complete split.
            report();
          }
        },
        std::chrono::milliseconds(5 + random() % 40)));
  }

  std::map<std::string, std::set<std::string>> recipientsOfMessage;
  for (const auto& entry : fs::directory_iterator(Path("MSG-OUT"))) {
    if (entry.path().extension() != ".ONX") {
      continue;
    }
    SpoolMessage read;
    read.controlPath = entry.path().string().c_str();
    if (!read.ReadControlFile(kSpoolDirectionOutgoing)) {
      continue; // a copy killed before its control file: its recipient is still the original's
    }
    // At counts from 1, so the last valid index is Count itself.
    for (uint32_t i = 1; i <= read.recipients.Count(); ++i) {
      recipientsOfMessage[read.messageId.CStr()].insert(read.recipients.At(i)->address.CStr());
    }
  }
  // Without this check an empty folder would let the loop below pass without comparing anything.
  ASSERT_FALSE(recipientsOfMessage.empty());
  const std::set<std::string> everyone(recipients.begin(), recipients.end());
  for (const auto& [id, listed] : recipientsOfMessage) {
    SCOPED_TRACE(id);
    EXPECT_EQ(listed, everyone);
  }
}

} // namespace
} // namespace brask
