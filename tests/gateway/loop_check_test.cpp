// The mail-loop check and its information mail: the limit reached within the period sends one
// mail and the pair counts from one again, old times drop out of the period, letter case does
// not make a new pair, excluded and switched-off checks record nothing; the information mail's
// recipients, lines and queueing; the forward report written for a pipeline.
#include "foundation/thread_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "notification_fixture.h"

namespace brask {
namespace {

// Each test drives RecordForLoopCheck on a gateway from Prepare and moves clock_ by hand, so the
// recorded times are exact. It then looks at the result from two sides: Table copies what the loop
// table still holds, and Queued reads the information mails from both queue managers. A pair that
// reaches MsgLoopMaxMsg moves from the first to the second, so the tests check both. The forward
// report test shares only the fixture and calls SendForwardReport directly, and the last test
// records from several threads at once.
class LoopCheckTest : public NotificationTest {
protected:
  // Sets only the envelope, sender and recipients. The subject is not part of it, because
  // RecordForLoopCheck takes that text as a separate argument.
  static SpoolMessage Message(const char* sender, const std::vector<const char*>& recipients) {
    SpoolMessage message;
    message.sender = EnvelopeRecipient(sender);
    for (const char* address : recipients) {
      message.recipients.Append(EnvelopeRecipient(address));
    }
    return message;
  }

  // "sender > recipient: count" for every entry of the loop table.
  static std::vector<std::string> Table(GatewayServer& gateway) {
    std::vector<std::string> entries;
    // The table is its own lock, held while its entries are read. The strings are copied into the
    // vector, so the result stays valid after the guard is gone.
    LockGuard guard(gateway.loopCheckTable);
    // The table counts from 1, so the loop runs up to and including Count().
    for (uint32_t i = 1; i <= gateway.loopCheckTable.Count(); ++i) {
      const MessageLoopEntry& entry = *gateway.loopCheckTable.At(i);
      entries.push_back(std::string(entry.sender.CStr()) + " > " + entry.recipient.CStr() + ": " +
                        std::to_string(entry.times.Count()));
    }
    return entries;
  }
};

// Three messages a minute apart reach the limit of 3. The sender is written with capitals here,
// while the mail body and the table are expected to show it in lower case.
TEST_F(LoopCheckTest, ThirdMessageSendsTheInformationAndTheFourthCountsAgain) {
  GatewayServer& gateway =
      Prepare({"MsgLoop=1", "MsgLoopMaxMsg=3", "Postmaster=pm@corp.test",
               "ExchInboundDomain=corp.test", "ExchOutboundNormalExpire=5000"});
  const SpoolMessage message = Message("Jane@Example.org", {"bob@example.com"});
  const char16_t* subjects[] = {u"Out of office", u"Re: Out of office", u"Re: Re: Out of office"};
  for (const char16_t* subject : subjects) {
    // Looks before each call, that is after 0, 1 and 2 recorded messages. A mail sent too early
    // fails here, and the one found after the loop can only come from the third call.
    EXPECT_TRUE(Queued(gateway).empty());
    gateway.RecordForLoopCheck(3, message, WideString(subject));
    // The three calls are recorded at 0, 60 and 120 seconds, which gives the body its lines for
    // 12:00:00, 12:01:00 and 12:02:00.
    clock_.Advance(60);
  }
  const std::vector<SpoolMessage> queued = Queued(gateway);
  ASSERT_EQ(queued.size(), 1U);
  EXPECT_TRUE(Table(gateway).empty()) << "the reported pair left the table";
  EXPECT_TRUE(Logged("0003: Suspicious messages detected, sending info to pm@corp.test"));
  EXPECT_EQ(Addresses(queued[0].recipients), std::vector<std::string>({"pm@corp.test"}));
  // The envelope sender is empty, as SMTP uses it for automatic notifications, so a failed
  // delivery has no address to be returned to. The From header read back below still carries the
  // postmaster address.
  EXPECT_TRUE(queued[0].sender.address.IsEmpty());
  EXPECT_EQ(queued[0].priority, 5);
  // The lifetime is compared as a difference, so it must equal ExchOutboundNormalExpire whatever
  // the clock shows at queueing.
  EXPECT_EQ(queued[0].expiry - queued[0].queueTime, 5000U);
  EXPECT_EQ(ReadBack(queued[0].messagePath),
            "From: System Administrator|postmaster@gw.example.org\n"
            "To: |pm@corp.test\n"
            "Subject: Status report: Brask v3.49 on gw.example.org\n"
            "text/plain|-|*\n");
  EXPECT_EQ(BodyText(queued[0].messagePath),
            "Brask v3.49 running on gw.example.org encountered suspicious messages.\n\n"
            "Additional info:\n"
            "From:\tjane@example.org\n"
            "To:\tbob@example.com\n\n"
            "2026-03-14 12:00:00 Out of office\n"
            "2026-03-14 12:01:00 Re: Out of office\n"
            "2026-03-14 12:02:00 Re: Re: Out of office\n\n");

  // The fourth message finds no entry for its pair and opens a new one with count 1. The queue
  // still holds just the first mail, so the report is not repeated for each message above the
  // limit.
  gateway.RecordForLoopCheck(3, message, WideString(u"fourth"));
  EXPECT_EQ(Table(gateway), std::vector<std::string>({"jane@example.org > bob@example.com: 1"}));
  EXPECT_EQ(Queued(gateway).size(), 1U);
}

// Every step records one message for one recipient, and no case may reach its limit, since the
// table is compared at the end and the queue must be empty. Several cases use the same pair, so
// each depends on Prepare giving it an empty table.
TEST_F(LoopCheckTest, RecordedPairs) {
  struct Step {
    const char* sender;
    const char* recipient;
    int64_t advance; // seconds before the step
  };

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<Step> steps;
    std::vector<std::string> wantTable;
  };

  // The two period cases fix the boundary at 100 seconds. Times 0, 60 and 110: at 110 the first is
  // 110 old and drops out, leaving 2; had it stayed, the limit of 3 would have been met and the
  // entry reported. Times 0 and 100: the first is exactly 100 old and still counts, so 2 remain.
  const Case cases[] = {
      {"pairs differing in letter case are one",
       {"MsgLoop=1", "MsgLoopMaxMsg=5"},
       {{"JANE@example.org", "bob@example.com", 0}, {"jane@EXAMPLE.org", "Bob@Example.COM", 0}},
       {"jane@example.org > bob@example.com: 2"}},
      {"a time older than the period drops out",
       {"MsgLoop=1", "MsgLoopMaxMsg=3", "MsgLoopPeriod=100"},
       {{"a@example.org", "b@example.com", 0},
        {"a@example.org", "b@example.com", 60},
        {"a@example.org", "b@example.com", 50}},
       {"a@example.org > b@example.com: 2"}},
      {"exactly the period is still inside",
       {"MsgLoop=1", "MsgLoopMaxMsg=5", "MsgLoopPeriod=100"},
       {{"a@example.org", "b@example.com", 0}, {"a@example.org", "b@example.com", 100}},
       {"a@example.org > b@example.com: 2"}},
      {"other pairs are other entries",
       {"MsgLoop=1"},
       {{"a@example.org", "b@example.com", 0}, {"b@example.com", "a@example.org", 0}},
       {"a@example.org > b@example.com: 1", "b@example.com > a@example.org: 1"}},
      {"excluded sender or recipient",
       {"MsgLoop=1", "MsgLoopExcl=*@lists.example"},
       {{"news@LISTS.example", "b@example.com", 0}, {"a@example.org", "x@lists.example", 0}},
       {}},
      {"switched off", {"MsgLoop=0"}, {{"a@example.org", "b@example.com", 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    for (const Step& step : c.steps) {
      // The advance comes before the recording, so a step's number is its distance from the step
      // before, not from the start of the case.
      clock_.Advance(step.advance);
      gateway.RecordForLoopCheck(1, Message(step.sender, {step.recipient}), WideString(u"s"));
    }
    EXPECT_EQ(Table(gateway), c.wantTable);
    EXPECT_TRUE(Queued(gateway).empty());
  }
}

// One call with two recipients makes two entries of count 1 each, not one entry for the message.
// The text of 200 characters is kept with its first 90 only.
TEST_F(LoopCheckTest, EveryRecipientIsAPairAndTextsAreCut) {
  GatewayServer& gateway = Prepare({"MsgLoop=1"});
  const std::u16string longText(200, u'x');
  gateway.RecordForLoopCheck(
      1, Message("a@example.org", {"b@example.com", "c@example.com"}),
      WideString::FromChars(longText.data(), static_cast<int32_t>(longText.size())));
  EXPECT_EQ(Table(gateway), std::vector<std::string>({"a@example.org > b@example.com: 1",
                                                      "a@example.org > c@example.com: 1"}));
  EXPECT_EQ(gateway.loopCheckTable.At(1)->texts.At(1)->Length(), 90);
}

// With a limit of 1 the very first message triggers the report, so one call per case is enough to
// see who gets it.
TEST_F(LoopCheckTest, InformationRecipients) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<std::string> want;
  };

  const Case cases[] = {
      {"no list: the postmaster only", {"Postmaster=pm@corp.test"}, {"pm@corp.test"}},
      {"the list, duplicates and unparsable entries dropped",
       {"MsgLoopInfoTo=noc@corp.test", "MsgLoopInfoTo=NOC@corp.test", "MsgLoopInfoTo=broken",
        "MsgLoopInfoTo=abuse@corp.test", "Postmaster=pm@corp.test"},
       {"abuse@corp.test", "noc@corp.test"}},
      {"nothing parses: no mail", {"MsgLoopInfoTo=broken", "Postmaster=pm@corp.test"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("MsgLoop=1");
    ini.emplace_back("MsgLoopMaxMsg=1");
    GatewayServer& gateway = Prepare(ini);
    // Emptied for each case, so the log line looked for below must come from this case's call.
    sink_.Clear();
    // Taken before the call, so a mail file written and then not queued would show up as a
    // difference.
    const std::vector<std::string> before = FilesIn("MSG-OUT");
    gateway.RecordForLoopCheck(2, Message("a@example.org", {"b@example.com"}), WideString(u"s"));
    std::vector<std::string> got;
    for (const SpoolMessage& message : Queued(gateway)) {
      // Recipients are gathered over all queued messages, so the check does not depend on how the
      // addresses are spread over mails and queues. For the same reason the list is sorted before
      // it is compared.
      for (const std::string& address : Addresses(message.recipients)) {
        got.push_back(address);
      }
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(Table(gateway).empty()) << "reported or not, the pair counts from zero again";
    if (c.want.empty()) {
      EXPECT_TRUE(Logged("0002: Suspicious messages detected, no info sent: no valid recipient "
                         "address"));
      EXPECT_EQ(FilesIn("MSG-OUT"), before);
    }
  }
}

// The report is handed back through path and nothing is queued; what happens to the file is left
// to the caller.
TEST_F(LoopCheckTest, ForwardReportIsWrittenNotQueued) {
  GatewayServer& gateway = Prepare({});
  Put("MSG-IN/MSGF0001.TXT", "From: jane@example.org\r\nTo: bob@example.com\r\n"
                             "Subject: Offer\r\n\r\nBuy now\r\n");
  RecipientArray admins;
  admins.Append(EnvelopeRecipient("pm@corp.test"));
  RecipientArray original;
  original.Append(EnvelopeRecipient("bob@example.com"));
  SharedString path;
  DsnOptions options = 0;
  ASSERT_TRUE(gateway.SendForwardReport(4, admins, "5.7.1", WideStringArray(), original,
                                        SPath("MSG-IN/MSGF0001.TXT"), path, options));
  EXPECT_TRUE(Queued(gateway).empty());
  // Cuts the read-back text at the first "multipart", so only the address fields and the subject
  // are compared and the MIME tree is not.
  EXPECT_EQ(ReadBack(path).substr(0, ReadBack(path).find("multipart")),
            "From: System Administrator|postmaster@gw.example.org\n"
            "To: |pm@corp.test\n"
            "Subject: Forward report: 5.7.1 (Delivery not authorized)\n");
  // The same call with a source file that does not exist must return false and log the failure
  // under the number passed first, 4 written as 0004.
  EXPECT_FALSE(gateway.SendForwardReport(4, admins, "5.7.1", WideStringArray(), original,
                                         SPath("MSG-IN/GONE.TXT"), path, options));
  EXPECT_TRUE(Logged("0004: Failed to send DSN"));
}

// GoogleTest takes the suite name from the class, so the threaded test can be selected by a filter
// of its own.
class LoopCheckConcurrency : public LoopCheckTest {};

// Many processing workers record the same and different pairs at once: every message is
// counted once, and each full count of a pair is reported once.
TEST_F(LoopCheckConcurrency, SameAndOtherPairsFromManyWorkers) {
  GatewayServer& gateway = Prepare({"MsgLoop=1", "MsgLoopMaxMsg=5", "Postmaster=pm@corp.test"});
  // The message count of each pair must be a multiple of MsgLoopMaxMsg, or entries stay in the
  // table and the last check fails. With 11 rounds, the shared pair would get 44 messages, 8
  // reports and a remainder of 4.
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The
    // gateway is captured by reference, which holds because all workers are joined before the test
    // ends.
    workers.emplace_back([&gateway, t] {
      const SpoolMessage shared = Message("a@example.org", {"b@example.com"});
      // Threads 0 and 2 write to one recipient, 1 and 3 to the other, so even these pairs are
      // recorded by two threads at once.
      const SpoolMessage own = Message("a@example.org", {t % 2 == 0 ? "c@example.com" : "d@x.org"});
      for (int round = 0; round < kRounds; ++round) {
        gateway.RecordForLoopCheck(t + 1, shared, WideString(u"shared"));
        gateway.RecordForLoopCheck(t + 1, own, WideString(u"own"));
      }
    });
  }
  // All workers must be finished before the queue and the table are read, since the counts below
  // are totals.
  for (std::thread& worker : workers) {
    worker.join();
  }
  // 40 messages of the shared pair and 20 of each own pair: 8 + 4 + 4 reports, none left over.
  EXPECT_EQ(Queued(gateway).size(), 16U);
  EXPECT_TRUE(Table(gateway).empty());
}

} // namespace
} // namespace brask
