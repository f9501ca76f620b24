// The report lines, " Why: " lines and status codes of the inbound reasons, and the " What: "
// lines of the action codes, in English.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "foundation/charset.h"
#include "foundation/process_state.h"
#include "pipeline/check_gate.h"
#include "pipeline/reason_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// Turns reason numbers, action codes and their values into English text and compares it line by
// line with literals. Each fixture test gets its own configuration store with the keys registered,
// and the language is set before the test body runs. Report lines depend on that store, while the
// " Why: " lines take their verbose switch as an argument. The line builders append to an array
// the caller supplies, and the tests narrow it for comparison. Status codes depend on the reason
// number alone, so they are also tested without the fixture.
class ReasonTextsTest : public ::testing::Test {
protected:
  // Registration happens in the constructor, so the keys are in place before a test sets one by
  // name or passes the store to the report builder.
  ReasonTextsTest() : config_(SharedString("brask.ini")) {
    RegisterConfigKeysOn(config_);
    RegisterConfigKeyIdsOn(config_);
  }

  // The wanted strings are English. Setting the language before each test keeps the results
  // independent of what an earlier test in the same process selected.
  void SetUp() override { SetCurrentLanguage(kLanguageEnglish); }

  ConfigStore config_;
};

TEST_F(ReasonTextsTest, ReportAndWhyLines) {
  struct Case {
    const char* label;
    int32_t reason;
    // The rows name just the members that matter to their reason; the designated initializers
    // leave the others at their defaults.
    ReasonTextValues values;
    std::vector<std::string> wantReport;
    // Empty vectors are real expectations here: the builder has to append nothing, not an empty
    // line.
    std::vector<std::string> wantWhy;
    const char* wantStatus;
  };

  // Report and " Why: " lines are judged apart, since one can be empty without the other: a blank
  // attachment name drops the report line but still gives a " Why: " line ending in that blank. In
  // the placeholder row the inserted texts must not be expanded again, otherwise "<DATA>" inside
  // the item would turn into "<TMPL>". The two block-list rows differ in connectingListed, which
  // changes the first report line from "The blocked address is" to "The sending host is" and
  // leaves the " Why: " line alike. An unknown faked-From kind loses its texts but keeps status
  // 5.1.7.
  const Case cases[] = {
      {"address: entry and address quoted in the log",
       kReasonAddress,
       {.item = u"eve@spam.example", .data = u"*@spam.example"},
       {"The blocked address is: eve@spam.example"},
       {"  Why: Blocked e-mail address, \"*@spam.example\" in \"eve@spam.example\""},
       "5.7.1"},
      {"a value holding a placeholder stays as it is",
       kReasonAddress,
       {.item = u"<DATA>@x.example", .data = u"<TMPL>"},
       {"The blocked address is: <DATA>@x.example"},
       {"  Why: Blocked e-mail address, \"<TMPL>\" in \"<DATA>@x.example\""},
       "5.7.1"},
      {"status report: no report lines",
       kReasonStatusReport,
       {},
       {},
       {"  Why: Blocked delivery-status-notification or non-delivery report"},
       "5.9.8"},
      {"subject",
       kReasonSubject,
       {.item = u"viagra", .data = u"Buy viagra now"},
       {"The blocked subject is: \"viagra\"", "The line is: Buy viagra now"},
       {"  Why: Blocked string in subject, \"viagra\" in Buy viagra now"},
       "5.9.6"},
      {"html",
       kReasonHtml,
       {.item = u"casino", .data = u"<b>casino</b>"},
       {"The blocked string in the html part of the message is: \"casino\"",
        "The line is: <b>casino</b>"},
       {"  Why: Blocked string in html, \"casino\" in <b>casino</b>"},
       "5.9.7"},
      {"attachment without a name: no report line",
       kReasonAttachment,
       {.item = u" "},
       {},
       {"  Why: Blocked attachment,  "},
       "5.9.5"},
      {"exploit of kind 3",
       kReasonExploit,
       {.item = u"invoice.exe.jpg", .kind = 3},
       {"The blocked attachment is: invoice.exe.jpg",
        "Exploit: double extension (filename.exe.jpg)"},
       {"  Why: Blocked exploit, invoice.exe.jpg (Exploit: double extension (filename.exe.jpg))"},
       "5.9.5"},
      {"block list, connecting address listed",
       kReasonBlockList,
       {.item = u"192.0.2.9", .data = u"bl.example", .connectingListed = true},
       {"The sending host is: 192.0.2.9", "The SLS service is: bl.example"},
       {"  Why: Blocked SLS/RBL, 192.0.2.9 at bl.example"},
       "5.9.4"},
      {"block list, header address listed",
       kReasonBlockList,
       {.item = u"198.51.100.3", .data = u"bl.example"},
       {"The blocked address is: 198.51.100.3", "The SLS service is: bl.example"},
       {"  Why: Blocked SLS/RBL, 198.51.100.3 at bl.example"},
       "5.9.4"},
      {"Bayes value",
       kReasonBayes,
       {.value = 97},
       {"The Bayes spam value is: 97"},
       {"  Why: Blocked Bayes with a value of 97"},
       "5.9.8"},
      {"second heuristic threshold",
       kReasonHeuristic2,
       {.value = 120},
       {"The heuristic spam value is: 120"},
       {"  Why: Blocked heuristic with a value of 120"},
       "5.9.8"},
      {"header rule",
       kReasonHeaderRule,
       {.item = u"X-Mailer:*bulk*", .data = u"X-Mailer: bulk 2.0"},
       {"The blocked header is: X-Mailer:*bulk*", "The line is: X-Mailer: bulk 2.0"},
       {"  Why: Blocked header line \"X-Mailer:*bulk*\" in \"X-Mailer: bulk 2.0\""},
       "5.9.7"},
      {"faked From of kind 2",
       kReasonFakedFrom,
       {.kind = 2},
       {"The message has a faked from address (From: address matches To: address)"},
       {"  Why: Blocked faked from address, From: address matches To: address"},
       "5.1.7"},
      {"faked From of an unknown kind", kReasonFakedFrom, {.kind = 3}, {}, {}, "5.1.7"},
      {"SPF",
       kReasonSpf,
       {.item = u"alice@sender.example", .data = u"192.0.2.7"},
       {"Domain of alice@sender.example does not designate 192.0.2.7 as permitted sender",
        "More info about SPF at https://www.example.org/spf/"},
       {"  Why: Blocked SPF for alice@sender.example from 192.0.2.7"},
       "5.7.1"},
      {"SURBL",
       kReasonSurbl,
       {.item = u"http://spam.example/x", .data = u"multi.surbl.example"},
       {"URL http://spam.example/x is blocked by SURBL multi.surbl.example"},
       {"  Why: Blocked SURBL for http://spam.example/x at multi.surbl.example"},
       "5.9.8"},
      {"image spam of kind 7",
       kReasonImageSpam,
       {.kind = 7},
       {"Message is an image spam (empty message with a picture)"},
       {"  Why: Blocked image spam (empty message with a picture)"},
       "5.9.8"},
      {"SenderBase",
       kReasonSenderBase,
       {.item = u"192.0.2.7", .data = u"rule 2"},
       {"The sending host is: 192.0.2.7",
        "Blocked through Senderbase ( https://www.example.org/senderbase/ ) because rule 2"},
       {"  Why: Blocked through Senderbase, rule 2 [192.0.2.7]"},
       "5.7.1"},
      {"S/MIME without its verbose switch: one line",
       kReasonSmime,
       {.kind = 5},
       {"The message violates the S/MIME security policy"},
       {"  Why: Violation of the S/MIME policy "},
       "5.7.7"},
      {"user-defined method",
       kReasonUserMethod,
       {},
       {},
       {"  Why: Blocked user defined method "},
       "5.7.0"},
      {"reason 20 has no texts", kReasonMx, {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both arrays are created anew for each case because the builders append; a shared one would
    // carry lines over from the row before.
    WideStringArray report;
    AppendReasonReportLines(config_, c.reason, c.values, report);
    EXPECT_EQ(NarrowLines(report), c.wantReport);
    WideStringArray why;
    // False turns the verbose S/MIME texts off. That is why the S/MIME row, with kind 5, expects a
    // single line without a detail in brackets.
    AppendReasonWhyLines(c.reason, c.values, false, why);
    EXPECT_EQ(NarrowLines(why), c.wantWhy);
    EXPECT_STREQ(ReasonStatusCode(c.reason), c.wantStatus);
  }
}

TEST_F(ReasonTextsTest, SettingsAndVerboseSmime) {
  // The values below are those of the block-list row in the table, which yields two report lines.
  // With this setting on, the line naming the SLS service is left out and only the sending host
  // remains.
  ASSERT_TRUE(config_.SetBoolByName("InboundESMTPHideSLSInfo", 1));
  WideStringArray report;
  AppendReasonReportLines(config_, kReasonBlockList,
                          {.item = u"192.0.2.9", .data = u"bl.example", .connectingListed = true},
                          report);
  EXPECT_EQ(NarrowLines(report), std::vector<std::string>{"The sending host is: 192.0.2.9"});

  WideStringArray why;
  // For S/MIME the kind is a set of bits, not a single number: 1 | 4 | 64 is 69 and yields three
  // lines, in the order of rising bits. The other reasons in the table with a kind, such as
  // exploit 3 or image spam 7, use it as a plain selector.
  AppendReasonWhyLines(kReasonSmime, {.kind = 1 | 4 | 64}, true, why);
  EXPECT_EQ(NarrowLines(why),
            (std::vector<std::string>{
                "  Why: Violation of the S/MIME policy (unable to decrypt the message)",
                "  Why: Violation of the S/MIME policy (certificate not trusted)",
                "  Why: Violation of the S/MIME policy (revoked certificate)"}));
}

TEST_F(ReasonTextsTest, WhatLines) {
  const SharedString forward("spam@corp.example");
  const SharedString sender("alice@sender.example");
  // The result starts with one blank before "What:", whereas the " Why: " lines start with two.
  // The last argument tells whether the sender can be sent a report; the tests show its effect on
  // action 4, where false replaces the address with an explanation.
  EXPECT_EQ(Narrow(ActionWhatLine(0, forward, sender, true)), " What: Discard message");
  EXPECT_EQ(Narrow(ActionWhatLine(1, forward, sender, true)),
            " What: Encapsulate and forward to postmaster spam@corp.example");
  EXPECT_EQ(Narrow(ActionWhatLine(4, forward, sender, true)),
            " What: Send non-delivery report to alice@sender.example");
  EXPECT_EQ(Narrow(ActionWhatLine(4, forward, sender, false)),
            " What: Send non-delivery report was requested, but the e-mail address is not valid "
            "for accepting a DSN");
  EXPECT_EQ(Narrow(ActionWhatLine(8, forward, sender, true)), " What: Forward to recipient");
  // Codes without a text, both the one right after the last tested action and a far larger one,
  // give an empty string, so a caller can test for IsEmpty().
  EXPECT_TRUE(ActionWhatLine(9, forward, sender, true).IsEmpty());
  EXPECT_TRUE(ActionWhatLine(99, forward, sender, true).IsEmpty());
}

TEST(ReasonStatusCodes, OutsideTheTable) {
  // EXPECT_STREQ treats null and "" as different, so these checks also require a real empty string
  // for a number without a code, on either side of the table.
  EXPECT_STREQ(ReasonStatusCode(kReasonNone), "");
  EXPECT_STREQ(ReasonStatusCode(-1), "");
  EXPECT_STREQ(ReasonStatusCode(32), "");
  EXPECT_STREQ(ReasonStatusCode(kReasonAbsolute), "5.7.1");
}

} // namespace
} // namespace brask
