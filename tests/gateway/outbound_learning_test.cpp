// What outbound mail teaches the gateway, run through the outbound worker: list feed messages
// (white list, black list, bad recipients) with their log lines, list changes and confirmations
// read back by python3's email package; personal mail and the "auto" subject rule; Bayes feed
// learning with its emphasis and the backlog skip; mail to a known bad recipient.
#include "classifiers/bayes_word_table.h"
#include "classifiers/gateway_bayes.h"
#include "gateway/auto_white_list.h"
#include "pipeline/outbound_learning.h"
#include "pipeline/outbound_worker.h"
#include "senderchecks/address_black_list.h"
#include "senderchecks/bad_recipients.h"
#include "senderchecks/gateway_caches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notification_fixture.h"
#include "processing_fixture.h"

namespace brask {
namespace {

// Feed addresses and switches of every list; the tests add their own lines.
const std::vector<std::string> kFeeds = {
    "Verbose=1",
    "OutboundAddressWhiteList=1",
    "OutboundAddressWhiteListFeedAdd=awl-add@gw.test",
    "OutboundAddressWhiteListFeedDel=awl-del@gw.test",
    "InboundAddressBlackList=1",
    "InboundAddressBlackListFeedAdd=bl-add@gw.test",
    "InboundAddressBlackListFeedDel=bl-del@gw.test",
    "OutboundBadReciFromAddress=*@corp.test",
    "OutboundBadReciWriteLog=1",
    "OutboundBadReciFeedAdd=bad-add@gw.test",
    "OutboundBadReciFeedDel=bad-del@gw.test",
    "InboundBayesLearn=1",
    "OutboundBayesFeedAddress=spam@gw.test",
    "OutboundBayesFeedAddressGood=good@gw.test",
};

// Each test builds a gateway with Start, pushes one message at a time through an OutboundWorker
// with Run, and then judges the outcome from the returned log lines, the queued messages and the
// lists. Lists, data files and queue carry over from one Run to the next on the same gateway;
// Start is what wipes them, so a table case that must not see its predecessor calls Start first.
class OutboundLearningTest : public ProcessingTest {
protected:
  // A gateway with the feeds and the case's lines (which come last and so win), on fresh lists:
  // the data files and spool folders of an earlier case are removed first.
  GatewayServer& Start(std::vector<std::string> ini) {
    // The gateway of the earlier case goes first, so that the deletion below does not take data
    // files and spool folders from under a gateway still using them.
    Destroy();
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      // rfind with position 0 can match at the start alone, so this is a "begins with" test:
      // "MSG-IN" qualifies, a name with "MSG-" further in does not.
      if (entry.path().extension() == ".dat" ||
          entry.path().filename().string().rfind("MSG-", 0) == 0) {
        // remove_all takes a folder together with its contents; a plain remove fails on a spool
        // folder that still holds messages.
        std::filesystem::remove_all(entry.path());
      }
    }
    // The parameter is a copy, so putting the feeds in front leaves the case's own table entry as
    // it was; BayesFeedMessages still looks at c.ini[0] after this call.
    ini.insert(ini.begin(), kFeeds.begin(), kFeeds.end());
    GatewayServer& gateway = Prepare(ini);
    gateway.generatedMailSender = "postmaster@gw.example.org";
    gateway.machineName = "gw.example.org";
    // Both lists must initialise although their data files have just been removed. These are
    // EXPECT checks because an ASSERT macro returns without a value, which a function returning a
    // reference does not allow.
    EXPECT_TRUE(InitAutoWhiteList(gateway));
    EXPECT_TRUE(InitInboundAddressBlackList(gateway));
    static_cast<void>(LoadBadRecipientList(gateway)); // false: no "BARE-B.dat" yet
    static_cast<void>(InitBayes(gateway));            // 0 in the case with learning off
    return gateway;
  }

  // Runs one message from the sender to the recipients with the subject and body through the
  // outbound worker on this thread; returns the lines it logged, without the thread number.
  std::vector<std::string> Run(GatewayServer& gateway, const char* sender,
                               const std::vector<const char*>& recipients,
                               const std::string& subject, const std::string& body = "Hello") {
    // The To header names the first recipient alone, while all of them go into the envelope, so
    // the vector must not be empty. A null sender gives an empty From value, and the blank line
    // after the subject ends the headers.
    const std::string text = std::string("From: ") + sender + "\r\nTo: " + recipients[0] +
                             "\r\nSubject: " + subject + "\r\n\r\n" + body + "\r\n";
    // The mark comes after Start and before the worker, so the lines read below belong to this
    // run; tests that count lines depend on that.
    MarkLog();
    OutboundWorker worker(&gateway, Received("MSG00001", sender, recipients, 3, text));
    // The result is 1 whether the message is delivered, discarded or taken as a feed message, so
    // it says nothing about its fate. Tests tell these apart by the log lines and the queue.
    EXPECT_EQ(worker.ProcessOutboundMessage(), 1);
    std::vector<std::string> lines;
    for (const std::string& line : LogLines()) {
      // The worker runs on the test's thread, whose lines begin with "0000: ", six characters.
      // "0000:   Why: Bad Recipient" becomes "  Why: Bad Recipient", with the indent kept; a line
      // without that prefix passes unchanged.
      lines.push_back(line.rfind("0000: ", 0) == 0 ? line.substr(6) : line);
    }
    return lines;
  }

  // The text may stand anywhere in a line, but opposite results do not mix: "e-mail was deleted"
  // is not part of "e-mail wasn't deleted".
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return CountLinesHolding(lines, text) != 0;
  }

  // The recipients of every queued message, one text each.
  static std::vector<std::string> QueuedRecipients(GatewayServer& gateway) {
    // A message with several recipients gives one entry, so the size of the result is the number
    // of queued messages, not of recipients.
    std::vector<std::string> texts;
    for (const SpoolMessage& message : QueuedMessages(gateway)) {
      texts.push_back(RecipientText(message.recipients));
    }
    return texts;
  }
};

// The address to add or delete travels in the subject, and the feed address chooses the list and
// the action. Every case runs on fresh lists, which is why the delete cases here meet an unknown
// address and report that nothing was deleted.
TEST_F(OutboundLearningTest, ListFeedMessages) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* feed;
    const char* subject;
    const char* why;
    // Written without the final line feed, which the comparison adds.
    const char* confirmation; // body of the confirmation; empty: none is sent
    const char* whiteListed;  // an address the sender's white list holds afterwards, or ""
    const char* notWhiteListed;
  };

  const Case cases[] = {
      {"white-list add",
       {},
       "awl-add@gw.test",
       "Carol@Ext.Test",
       "  Why: White List add message, e-mail was added",
       "Carol@Ext.Test was added to the White List",
       "carol@ext.test",
       ""},
      {"subject that is no address",
       {},
       "awl-add@gw.test",
       "  please add my friend ",
       "  Why: White List add message, e-mail wasn't added",
       "please add my friend wasn't added to the White List",
       "",
       ""},
      {"internal-domain address refused",
       {},
       "awl-add@gw.test",
       "dave@corp.test",
       "  Why: White List add message, e-mail wasn't added",
       "dave@corp.test wasn't added to the White List",
       "",
       "dave@corp.test"},
      {"internal-domain address taken when the refusal is off",
       {"OutboundAddressWhiteListPreventInboundDomain=0"},
       "awl-add@gw.test",
       "dave@corp.test",
       "  Why: White List add message, e-mail was added",
       "dave@corp.test was added to the White List",
       "dave@corp.test",
       ""},
      {"address beginning with a star",
       {},
       "awl-add@gw.test",
       "*x@ext.test",
       "  Why: White List add message, e-mail wasn't added",
       "*x@ext.test wasn't added to the White List",
       "",
       ""},
      {"recipient exclusion",
       {"OutboundAddressWhiteListExclToAddress=*@ext.test"},
       "awl-add@gw.test",
       "carol@ext.test",
       "  Why: White List add message, e-mail wasn't added",
       "carol@ext.test wasn't added to the White List",
       "",
       "carol@ext.test"},
      {"no confirmation when switched off",
       {"OutboundAddressWhiteListFeedConfirmation=0"},
       "awl-add@gw.test",
       "carol@ext.test",
       "  Why: White List add message, e-mail was added",
       "",
       "carol@ext.test",
       ""},
      {"white-list delete of an unknown address",
       {},
       "awl-del@gw.test",
       "carol@ext.test",
       "  Why: White List delete message, e-mail wasn't deleted",
       "carol@ext.test wasn't deleted from the White List",
       "",
       ""},
      {"black-list add",
       {},
       "bl-add@gw.test",
       "spammer@ext.test",
       "  Why: Black List add message, e-mail was added",
       "spammer@ext.test was added to the Black List",
       "",
       ""},
      {"black-list delete of an unknown address",
       {},
       "bl-del@gw.test",
       "spammer@ext.test",
       "  Why: Black List delete message, e-mail wasn't deleted",
       "spammer@ext.test wasn't deleted from the Black List",
       "",
       ""},
      {"bad-recipient add",
       {},
       "bad-add@gw.test",
       "gone@remote.test",
       "  Why: Bad Recipient add message, e-mail was added",
       "gone@remote.test was added to the Bad Recipient list\n",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    const std::vector<std::string> lines = Run(gateway, "alice@corp.test", {c.feed}, c.subject);
    EXPECT_TRUE(Has(lines, " What: Discard message"));
    EXPECT_TRUE(Has(lines, c.why));
    // Exactly one reason may be logged; a second "  Why: " line would mean that another rule had
    // also claimed the message.
    EXPECT_EQ(CountLinesHolding(lines, "  Why: "), 1U);
    EXPECT_TRUE(Files("MSG-IN", ".TXT").empty()) << "the feed message is dropped";
    const std::vector<SpoolMessage> queued = QueuedMessages(gateway);
    if (c.confirmation[0] == '\0') {
      EXPECT_TRUE(queued.empty());
    } else {
      // This has to be an ASSERT since queued[0] is read next. It leaves the whole test, so later
      // cases do not run after a failure here.
      ASSERT_EQ(queued.size(), 1U) << "only the confirmation; the feed address gets nothing";
      EXPECT_EQ(RecipientText(queued[0].recipients), "alice@corp.test");
      EXPECT_EQ(DecodedTextBody(queued[0].messagePath), std::string(c.confirmation) + "\n");
    }
    // The query answers 1 for a listed address and 0 otherwise. An empty field skips the check, so
    // the black-list and bad-recipient cases rest on the log line and the confirmation.
    if (c.whiteListed[0] != '\0') {
      EXPECT_EQ(QueryAutoWhiteList(gateway, "alice@corp.test", c.whiteListed, false, 0), 1);
    }
    if (c.notWhiteListed[0] != '\0') {
      EXPECT_EQ(QueryAutoWhiteList(gateway, "alice@corp.test", c.notWhiteListed, false, 0), 0);
    }
  }
}

// Add, then delete, on each list: the list changes, and the bad-recipient journal holds the
// hand-made line until the delete removes it (the confirmation lists what was removed).
TEST_F(OutboundLearningTest, AddThenDeleteOnEachList) {
  // One gateway serves the whole test, as each delete needs the entry left by the add before it.
  // The order of the steps therefore matters.
  GatewayServer& gateway = Start({});
  // The black list is asked about mail to bob although alice feeds it, which shows that an entry
  // is not tied to the person who sent it in. The white-list queries, in contrast, name alice as
  // the sender.
  RecipientArray recipients;
  recipients.Append(EnvelopeRecipient(SharedString("bob@corp.test")));

  Run(gateway, "alice@corp.test", {"awl-add@gw.test"}, "carol@ext.test");
  EXPECT_EQ(QueryAutoWhiteList(gateway, "alice@corp.test", "carol@ext.test", false, 0), 1);
  const std::vector<std::string> awlDelete =
      Run(gateway, "alice@corp.test", {"awl-del@gw.test"}, "carol@ext.test");
  EXPECT_TRUE(Has(awlDelete, "  Why: White List delete message, e-mail was deleted"));
  EXPECT_EQ(QueryAutoWhiteList(gateway, "alice@corp.test", "carol@ext.test", false, 0), 0);

  Run(gateway, "alice@corp.test", {"bl-add@gw.test"}, "spammer@ext.test");
  EXPECT_TRUE(IsSenderAddressBlackListed(gateway, recipients, "spammer@ext.test"));
  // The add must reach the data file as well as the list in memory, or it would be lost with the
  // gateway.
  EXPECT_NE(ReadFile("AdrIBL-A.dat").find("spammer@ext.test"), std::string::npos);
  const std::vector<std::string> blDelete =
      Run(gateway, "alice@corp.test", {"bl-del@gw.test"}, "spammer@ext.test");
  EXPECT_TRUE(Has(blDelete, "  Why: Black List delete message, e-mail was deleted"));
  EXPECT_FALSE(IsSenderAddressBlackListed(gateway, recipients, "spammer@ext.test"));

  // The mixed case is deliberate: the journal keeps the address as typed, and the lower-case
  // address used in the next run must still be recognised as the same recipient.
  Run(gateway, "alice@corp.test", {"bad-add@gw.test"}, "Gone@Remote.Test");
  const std::string journal = ReadFile("BARE-A.dat");
  // Position 0 means that the journal opens with this record: the feeding sender, the address and
  // "5xx", separated by colons. The record ends in ":manual added" and CRLF.
  EXPECT_EQ(journal.rfind("alice@corp.test:Gone@Remote.Test:5xx:", 0), 0U) << journal;
  EXPECT_NE(journal.find(":manual added\r\n"), std::string::npos) << journal;
  // The known bad recipient: mail to it is discarded, and is not personal.
  const std::vector<std::string> toBad =
      Run(gateway, "alice@corp.test", {"gone@remote.test"}, "Hello there");
  EXPECT_TRUE(Has(toBad, "  Why: Bad Recipient"));
  EXPECT_EQ(QueryAutoWhiteList(gateway, "alice@corp.test", "gone@remote.test", false, 0), 0);

  // Confirmations from the earlier steps are still queued, so the checks below compare with this
  // count instead of expecting fixed totals.
  const size_t before = QueuedMessages(gateway).size();
  const std::vector<std::string> badDelete =
      Run(gateway, "alice@corp.test", {"bad-del@gw.test"}, "gone@remote.test");
  EXPECT_TRUE(Has(badDelete, "  Why: Bad Recipient delete message, e-mail was deleted"));
  EXPECT_EQ(ReadFile("BARE-A.dat").find("gone@remote.test"), std::string::npos);
  const std::vector<SpoolMessage> queued = QueuedMessages(gateway);
  // Must hold before back() is used, which takes the last queued message to be the new
  // confirmation.
  ASSERT_EQ(queued.size(), before + 1);
  const std::string body = DecodedTextBody(queued.back().messagePath);
  // The sentence is followed by an empty line and then the removed journal text, which the next
  // check finds by its ":manual added" ending.
  EXPECT_EQ(body.rfind("gone@remote.test was deleted from the Bad Recipient list\n\n", 0), 0U)
      << body;
  EXPECT_NE(body.find(":manual added"), std::string::npos) << body;
  // Delivered again now.
  Run(gateway, "alice@corp.test", {"gone@remote.test"}, "Hello again");
  // One more for the delete confirmation and one for this message, which would have been discarded
  // while the address was still listed.
  EXPECT_EQ(QueuedMessages(gateway).size(), before + 2);
}

// Learning and delivery are separate decisions: every case expects the message in the queue, and
// only the white list differs.
TEST_F(OutboundLearningTest, PersonalMailTeachesTheWhiteList) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    const char* subject;
    bool learned;
  };

  // The "auto" rule looks at plain text, not whole words, so "AutoCAD" blocks learning. "Version
  // 2. Autumn plan" is learned because the search ends at the stop after "2". "Out of Office:
  // away" has no "auto" in it and is refused by a rule of its own.
  const Case cases[] = {
      {"plain personal mail", {}, "alice@corp.test", "Lunch on Friday", true},
      {"auto before the first full stop", {}, "alice@corp.test", "Re: AutoCAD drawings", false},
      {"auto in any case, no full stop", {}, "alice@corp.test", "my aUtO reply", false},
      {"full stop before auto", {}, "alice@corp.test", "Version 2. Autumn plan", true},
      {"auto cut by the full stop", {}, "alice@corp.test", "Au.to", true},
      {"excluded subject",
       {"OutboundAddressWhiteListExclSubject=Newsletter"},
       "alice@corp.test",
       "Our NEWSLETTER for March",
       false},
      {"automatic-reply subject", {}, "alice@corp.test", "Out of Office: away", false},
      {"null sender", {}, "", "Lunch on Friday", false},
      {"sender exclusion",
       {"OutboundAddressWhiteListExclFromAddress=alice@*"},
       "alice@corp.test",
       "Lunch on Friday",
       false},
      {"recipient exclusion",
       {"OutboundAddressWhiteListExclToAddress=*@ext.test"},
       "alice@corp.test",
       "Lunch on Friday",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    Run(gateway, c.sender, {"carol@ext.test"}, c.subject);
    EXPECT_EQ(QueuedRecipients(gateway), std::vector<std::string>{"carol@ext.test"})
        << "personal or not, the message is delivered";
    EXPECT_EQ(QueryAutoWhiteList(gateway, c.sender, "carol@ext.test", false, 0), c.learned ? 1 : 0);
  }
}

TEST_F(OutboundLearningTest, AutoBeforeTheFirstFullStop) {
  struct Case {
    const char16_t* subject;
    bool found;
  };

  // In "au.to auto" the search ends after "au", so the later "auto" does not count. "autauto."
  // guards against a matcher that fails at the fourth letter and moves on: that same "a" begins
  // the real match.
  const Case cases[] = {
      {u"auto", true},        {u"AUTO", true},   {u"xAuTox", true}, {u"aut", false},
      {u"au.to auto", false}, {u".auto", false}, {u"", false},      {u"autauto.", true},
      {u"auto.", true},       {u"aut.o", false},
  };
  for (const Case& c : cases) {
    // The trace shows the subject's length, as a narrow stream does not print UTF-16 text. "auto"
    // and "AUTO" both show 4.
    SCOPED_TRACE(std::u16string(c.subject).size());
    EXPECT_EQ(HasAutoBeforeFullStop(WideString(c.subject)), c.found);
  }
}

TEST_F(OutboundLearningTest, BayesFeedMessages) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* feed;
    bool backlog;
    uint32_t wantSpam; // counts of "casino" in the spam and the good-mail table
    uint32_t wantGood;
  };

  // Counts are occurrences times emphasis: two "casino" give 2 x 2 = 4 by default and 2 x 3 = 6
  // with emphasis 3. With a message waiting nothing is learned, yet the feed message is still
  // logged as one and dropped.
  const Case cases[] = {
      {"spam, default emphasis", {}, "spam@gw.test", false, 4, 0},
      {"good mail, emphasis 3", {"OutboundBayesFeedEmphasis=3"}, "good@gw.test", false, 0, 6},
      {"spam while messages wait", {}, "spam@gw.test", true, 0, 0},
      {"messages wait, skip switched off",
       {"OutboundQueueMaxThreadDisableBayes=0"},
       "spam@gw.test",
       true,
       4,
       0},
      {"learning off: an ordinary message", {"InboundBayesLearn=0"}, "spam@gw.test", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    if (c.backlog) {
      SpoolMessage waiting;
      waiting.messageId = "waiting";
      gateway.outboundWaiting.Append(waiting);
    }
    // "casino" once in the subject and once in the body: two occurrences per learning.
    const std::vector<std::string> lines =
        Run(gateway, "alice@corp.test", {c.feed}, "casino", "casino night");
    EXPECT_EQ(gateway.bayesTables.BadWords().WordCount(u"casino", 6), c.wantSpam);
    EXPECT_EQ(gateway.bayesTables.GoodWords().WordCount(u"casino", 6), c.wantGood);
    // The switch is compared as a whole first line, so a new case with learning off has to put
    // exactly this text first. Without learning the feed address is an ordinary recipient, and the
    // message is queued for delivery.
    const bool feed = c.ini.empty() || c.ini[0] != "InboundBayesLearn=0";
    EXPECT_EQ(Has(lines, "  Why: Bayes learn message"), feed);
    EXPECT_EQ(QueuedMessages(gateway).empty(), feed) << "a feed message is never delivered";
    EXPECT_TRUE(Files("MSG-IN", ".TXT").empty());
    // Takes the made-up waiting entry out again before the next Start tears this gateway down.
    gateway.outboundWaiting.Clear();
  }
}

// With tables that know the words, the fed message's score is logged before it is learned; with
// fresh tables (score 0) no "Bayes: " line is written.
TEST_F(OutboundLearningTest, BayesScoreLineOfAFedMessage) {
  for (const bool trained : {false, true}) {
    SCOPED_TRACE(trained ? "trained tables" : "fresh tables");
    GatewayServer& gateway = Start({});
    if (trained) {
      // "casino" is put in the spam table alone, while the two message counters are nearly equal,
      // so the word points clearly to spam and the score is 99.
      gateway.bayesTables.BadWords().Add(BayesWordKey(u"casino", 6), 400, StampSecondsNow());
      gateway.bayesTables.BadWords().SetMessageCounter(501);
      gateway.bayesTables.GoodWords().SetMessageCounter(500);
    }
    const std::vector<std::string> lines =
        Run(gateway, "alice@corp.test", {"spam@gw.test"}, "casino", "casino night");
    EXPECT_EQ(CountLinesHolding(lines, "Bayes: 99"), trained ? 1U : 0U);
    // Together with the check above this means one score line, and that one 99. The "Bayes learn
    // message" reason does not count, having no colon after "Bayes".
    EXPECT_EQ(CountLinesHolding(lines, "Bayes: "), trained ? 1U : 0U);
  }
}

} // namespace
} // namespace brask
