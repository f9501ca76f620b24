// The heuristic scorer: one table of messages built here, each changing a quiet message (one
// that no rule scores) so that the rules at the edges of their conditions hold or just do not;
// golden reason lists in English and German for a spam-like and a ham-like message parsed from
// fixtures made by python3's email package (scripts/make_classifiers_fixtures.py); and several
// threads scoring at once.
#include "classifiers/heuristic_scorer.h"
#include "config/app_context.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/ip_address.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/text_replace.h"
#include "mailformat/html_to_text.h"
#include "mailformat/mime_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/classifiers/reason_lines.h"
#include "tests/foundation/temp_home.h"
#include "tests/mailformat/golden_ref.h"

namespace brask {
namespace {

// 2026-12-10 12:00:00 UTC.
constexpr int64_t kNowUtc = 1796904000;

// The length is measured from the pointer alone, so the text must end with a null character, and
// nothing after the first one is taken.
WideString WideText(const char16_t* text) {
  return WideString::FromChars(text, WideTextLength(text));
}

// Appends piece to an empty string times times; zero gives an empty text. The subject cases use it
// to hit a length exactly: ten copies of the ten characters "abcd efgh " make 100.
WideString WideRepeat(const char16_t* piece, int times) {
  WideString text;
  for (int i = 0; i < times; ++i) {
    text.AppendCString(piece);
  }
  return text;
}

// Replaces the list rather than adding to it, so the quiet lines that Inputs puts into the text
// part cannot mix with the lines of a case. Each argument becomes one line; an empty literal gives
// an empty line.
void SetLines(WideStringArray& list, std::initializer_list<const char16_t*> lines) {
  list.Clear();
  for (const char16_t* line : lines) {
    list.Append(WideText(line));
  }
}

// Builds a peer with one address. The name is stored as given and never checked against the
// address, so a case can pass any pair. An address that does not parse records a test failure, but
// the function still returns a host.
HostAddresses Host(const char* name, const char* address) {
  HostAddresses host;
  host.name = SharedString(name);
  IpAddress ip;
  EXPECT_TRUE(IpAddress::Parse(ip, TextSlice::FromCString(address)));
  host.addresses.Append(ip);
  return host;
}

HeaderField Field(const char* name, const char* value) {
  HeaderField field;
  field.name = SharedString(name);
  field.value = SharedString(value);
  return field;
}

// Everything the scorer reads, set to a message that no rule scores.
struct Inputs {
  // The message is changed in place by the cases. Its text and HTML lines are also joined by
  // Score(), because the scorer takes the joined texts as arguments of their own beside the
  // message.
  MailMessage message;
  bool fromFaked = false;
  bool fromUs = false;
  bool bccFound = false;
  // This value brings no reason line, unlike fail, softfail and neutral, so the SPF rule stays
  // quiet until a case sets a result.
  SpfResult spfResult = kSpfNotYetEvaluated;
  bool rcptToSpace = false;
  // Must be spelled exactly like host.name below, capitals included. When the two differ, the 5
  // points of "PTR FQDN mismatch" join the list, so a case that changes one of them either changes
  // the other too or expects that line.
  SharedString heloName{"mail.example.org"};
  HostAddresses host = Host("mail.example.org", "192.0.2.10");
  // Not filled from the HTML lines: a case about repeated links appends them here, and an href in
  // the HTML alone does not count as a link for that rule.
  StringArray links;

  // Each value keeps some rule from holding: the display name is not the address, the subject is
  // neither blank nor all capitals, and the Message-ID has one at sign and a domain. Changing a
  // default here can add lines to the expected list of every case that leaves that part alone.
  Inputs() {
    message.from.Append(MailAddress(WideText(u"Alice Example"), SharedString("alice@example.org")));
    message.to.Append(MailAddress(SharedString("bob@example.org")));
    message.subject = WideText(u"Minutes of the meeting");
    message.messageId = SharedString("20261210.1234@example.org");
    // The flags, not the contents, say which parts exist, so they have to go with the lines set
    // below. The date value itself stays at its default, and the first case expects no date line
    // from that.
    message.flags = kMessageHasText | kMessageHasDate;
    SetLines(message.textLines, {u"Hello Bob,", u"", u"the minutes are attached.", u"", u"Alice"});
  }

  // The scorer's result as (points, reason) pairs; the total must be their sum.
  std::vector<std::pair<uint32_t, std::string>> Score(uint32_t* totalOut = nullptr) const {
    StringArray reasons;
    std::vector<uint32_t> points;
    // The list starts empty, so the points and the reasons run in step: points[i] belongs to line
    // i. The last argument is optional for the scorer; it is passed here to see the points of each
    // rule and not just their total.
    const uint32_t total = ComputeHeuristicScore(
        message, JoinWideWords(message.textLines), JoinWideWords(message.htmlLines), fromFaked,
        fromUs, bccFound, spfResult, rcptToSpace, heloName, host, links, reasons, &points);
    const std::vector<std::string> lines = ReasonLines(reasons);
    EXPECT_EQ(lines.size(), points.size());
    std::vector<std::pair<uint32_t, std::string>> result;
    uint32_t sum = 0;
    // Bounded by the shorter of the two lists: if their sizes differ, the check above has already
    // recorded the failure, and the loop must not read past the end of the other one.
    for (size_t i = 0; i < lines.size() && i < points.size(); ++i) {
      result.emplace_back(points[i], lines[i]);
      sum += points[i];
    }
    // Ties the returned total to the single points. It runs for every case, so the expected lists
    // need no total of their own.
    EXPECT_EQ(total, sum);
    if (totalOut != nullptr) {
      *totalOut = total;
    }
    return result;
  }
};

void SetAddresses(MailAddressList& list, int count) {
  list.Clear();
  for (int i = 0; i < count; ++i) {
    list.Append(
        MailAddress(SharedString(("user" + std::string(1, 'a' + i) + "@example.org").c_str())));
  }
}

// Sets date and time relative to StampSecondsNow(), so the clock must already be fixed when a case
// calls this. With the fixture's noon of 2026-12-10, an offset of -86400 means noon of the day
// before. A real clock could move on by a second between this call and the scoring and blur the
// one-second edges.
void SetDateOffset(MailMessage& message, int64_t seconds) {
  const StampSeconds now = StampSecondsNow();
  const DateTime date = DateTime::FromStampSeconds(static_cast<StampSeconds>(now + seconds));
  message.date = date.date;
  message.time = date.time;
}

// Sets the lines and the flag together, since the scorer is told by the flag that there is an HTML
// part. The flag is added to the others, so the message keeps its text part unless the case
// removes it.
void SetHtml(Inputs& in, std::initializer_list<const char16_t*> lines) {
  SetLines(in.message.htmlLines, lines);
  in.message.flags |= kMessageHasHtml;
}

// One row of a test table. The change is applied to a fresh quiet message, and expected is the
// whole result in the scorer's order: a rule that holds unexpectedly fails the case just as a
// missing one does.
struct ScoreCase {
  const char* label;
  std::function<void(Inputs&)> change;
  std::vector<std::pair<uint32_t, std::string>> expected;
};

// Shared frame of the table tests: it fixes the language and the time, both of which the reason
// lines depend on, and runs the cases.
class HeuristicScorerTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetCurrentLanguage(kLanguageEnglish);
    // The date rules compare with the present moment, so the clock stands still at kNowUtc for the
    // whole test.
    clock_.SetUtc(kNowUtc, 0, 0);
  }

  // The language outlives the test object, so a test that switches to German must not leave it to
  // the next one.
  void TearDown() override { SetCurrentLanguage(kLanguageEnglish); }

  void Run(const std::vector<ScoreCase>& cases) {
    for (const ScoreCase& c : cases) {
      SCOPED_TRACE(c.label);
      // Made anew for each case, so no change carries over to the next row of the table.
      Inputs in;
      c.change(in);
      // Compares points, texts and order at once. A mismatch does not stop the loop, and the trace
      // above names the failing case by its label.
      EXPECT_EQ(in.Score(), c.expected);
    }
  }

  // Must be declared before the override, which is built from it: members are made in this order
  // and destroyed in reverse, so the clock exists as long as the override does.
  FixedClock clock_;
  ClockOverride clockOverride_{clock_};
};

// Covers the sending host, the MIME structure and the From: address. Host cases name only what
// they change, so the expected lists also show which rules exclude each other: a host without a
// reverse name gets "no PTR" but no "PTR FQDN mismatch", although its name differs from the HELO
// name.
TEST_F(HeuristicScorerTest, ConnectionStructureAndFrom) {
  Run({
      {"nothing holds: the list stays empty", [](Inputs&) {}, {}},
      {"a message without any of its parts",
       [](Inputs& in) {
         in.message.from.Clear();
         in.message.to.Clear();
         in.message.subject = WideString();
         in.message.messageId = SharedString();
         // Drops the text and date flags together. The missing date costs 17 points, but "Text
         // part is missing" is not expected, because there is no HTML part either.
         in.message.flags = 0;
         in.message.textLines.Clear();
         // HELO and reverse name change together and stay equal, so the connection rules add
         // nothing to the five lines about missing parts.
         in.heloName = SharedString("mx.example.org");
         in.host = Host("mx.example.org", "192.0.2.10");
       },
       {{10, "From: is missing"},
        {10, "To: is missing"},
        {10, "Blank subject"},
        {17, "Date is missing"},
        {10, "Message ID is missing"}}},
      {"host without reverse name",
       [](Inputs& in) { in.host.name = SharedString("192.0.2.10"); },
       {{10, "no PTR"}}},
      {"host without reverse name and a HELO name without a dot",
       [](Inputs& in) {
         // A reverse name equal to the address text stands for a host that has none. Together with
         // a HELO name without a dot this gives two lines of 10 points.
         in.host.name = SharedString("192.0.2.10");
         in.heloName = SharedString("localhost");
       },
       {{10, "bad FQDN"}, {10, "no PTR"}}},
      {"dynamic reverse name",
       [](Inputs& in) { in.host.name = SharedString("dsl-192-0-2-10.example.net"); },
       {{15, "dynamic PTR"}, {5, "PTR FQDN mismatch"}}},
      {"dynamic HELO name of two labels",
       [](Inputs& in) {
         // Both names are set alike to keep the mismatch rule out. Two labels are too few for a
         // full name (10 points), and the word in capitals is found in each name (15 points each),
         // 40 in all.
         in.heloName = SharedString("CABLE.example");
         in.host.name = SharedString("CABLE.example");
       },
       {{10, "bad FQDN"}, {15, "dynamic FQDN"}, {15, "dynamic PTR"}}},
      {"reverse name differs from HELO only in case",
       [](Inputs& in) { in.heloName = SharedString("MAIL.example.org"); },
       {{5, "PTR FQDN mismatch"}}},
      {"damaged structure",
       [](Inputs& in) { in.message.flags |= kMessageIncomplete; },
       {{30, "MIME is corrupt"}}},
      {"nine key-value lines in a row",
       [](Inputs& in) {
         // Nine lines follow each other without a gap, each made of one word, a colon and a value;
         // that run brings the 15 points.
         SetLines(in.message.textLines, {u"Symbol: ABCD", u"Name: Example", u"Price: 0.12",
                                         u"Target: 0.90", u"Volume: 100k", u"Sector: Mining",
                                         u"Rating: strong", u"Market: OTC", u"Status: open"});
       },
       {{15, "likely stock spam"}}},
      {"numeric character references in the text",
       [](Inputs& in) { SetLines(in.message.textLines, {u"Cheap &#86;&#105;agra today"}); },
       {{15, "text obfuscation"}}},
      {"display name is the address in other case",
       [](Inputs& in) {
         // The list is cleared first because Append adds: otherwise Alice's quiet entry would stay
         // in front. The new display name equals the address when case is ignored, so it counts as
         // no real name (8 points) and not as a faked address (10 points).
         in.message.from.Clear();
         in.message.from.Append(
             MailAddress(WideText(u"ALICE@Example.ORG"), SharedString("alice@example.org")));
       },
       {{8, "From: without a real name"}}},
      {"display name is another address",
       [](Inputs& in) {
         // Here the display name is itself an address but not the sender's, which is the 10-point
         // case; the one above differs from it only in that the two addresses agree.
         in.message.from.Clear();
         in.message.from.Append(
             MailAddress(WideText(u"security@bank.example"), SharedString("alice@example.org")));
       },
       {{10, "From: is faked e-mail"}}},
      {"four digits in the address",
       [](Inputs& in) {
         // Four digits are the edge: john1234 scores 10 points, and john123 in the next case
         // scores nothing.
         in.message.from.Clear();
         in.message.from.Append(
             MailAddress(WideText(u"John"), SharedString("john1234@example.org")));
       },
       {{10, "From: has digits"}}},
      {"three digits in the address",
       [](Inputs& in) {
         in.message.from.Clear();
         in.message.from.Append(
             MailAddress(WideText(u"John"), SharedString("john123@example.org")));
       },
       {}},
      {"plus sign in the address",
       [](Inputs& in) {
         in.message.from.Clear();
         in.message.from.Append(MailAddress(WideText(u"John"), SharedString("john+x@example.org")));
       },
       {{10, "From: is strange"}}},
  });
}

// The flags and the SPF result are computed elsewhere and only turned into points by the scorer:
// fail 20, softfail 15, neutral 10, pass nothing. The address counts have their edge between ten,
// which is quiet, and eleven, which costs 10 points for To: and for Cc: alike.
TEST_F(HeuristicScorerTest, VerdictsAndAddressCounts) {
  Run({
      {"every pipeline verdict",
       [](Inputs& in) {
         // All four flags at once show that they do not exclude each other and in which order
         // their lines come; the points add up to 50.
         in.fromFaked = true;
         in.fromUs = true;
         in.bccFound = true;
         in.rcptToSpace = true;
       },
       {{10, "From: is faked"},
        {5, "From: is from internal domain"},
        {20, "To: is a BCC"},
        {15, "Space in RCPT TO:"}}},
      {"SPF fail", [](Inputs& in) { in.spfResult = kSpfFail; }, {{20, "SPF fail"}}},
      {"SPF softfail", [](Inputs& in) { in.spfResult = kSpfSoftfail; }, {{15, "SPF softfail"}}},
      {"SPF neutral", [](Inputs& in) { in.spfResult = kSpfNeutral; }, {{10, "SPF neutral"}}},
      {"SPF pass", [](Inputs& in) { in.spfResult = kSpfPass; }, {}},
      {"eleven To: addresses",
       [](Inputs& in) { SetAddresses(in.message.to, 11); },
       {{10, "To: contains a lot of addresses"}}},
      {"ten To: addresses", [](Inputs& in) { SetAddresses(in.message.to, 10); }, {}},
      {"eleven Cc: addresses",
       [](Inputs& in) { SetAddresses(in.message.cc, 11); },
       {{10, "CC: contains a lot of addresses"}}},
  });
}

// Most cases come in pairs around an edge: four equal letters are quiet and five are not, 100
// characters are quiet and 101 are not. A word with marks between its letters counts as hidden (20
// points, and 10 for the marks), while the plain word goes to the phrase table instead (28
// points). Four spaces meet three rules at once, 25 points together.
TEST_F(HeuristicScorerTest, Subject) {
  Run({
      {"four spaces",
       [](Inputs& in) { in.message.subject = WideText(u"    "); },
       {{10, "Blank subject"},
        {5, "Subject is all caps"},
        {10, "Subject contains a lot of spaces"}}},
      {"four equal letters",
       [](Inputs& in) { in.message.subject = WideText(u"Hellllo there"); },
       {}},
      {"five equal letters",
       [](Inputs& in) { in.message.subject = WideText(u"Helllllo there"); },
       {{10, "Subject contains a lot of replicates letters"}}},
      {"101 characters",
       [](Inputs& in) {
         // Ten copies of ten characters make 100, and the letter added below makes 101, the first
         // length that scores. Words, spaces and small letters keep the other subject rules quiet.
         in.message.subject = WideRepeat(u"abcd efgh ", 10);
         in.message.subject += u'x';
       },
       {{15, "Subject is to long"}}},
      {"100 characters",
       [](Inputs& in) { in.message.subject = WideRepeat(u"abcd efgh ", 10); },
       {}},
      {"capitals only",
       [](Inputs& in) { in.message.subject = WideText(u"MEETING NOTES"); },
       {{5, "Subject is all caps"}}},
      {"dollar signs",
       [](Inputs& in) { in.message.subject = WideText(u"Price $$$$ now"); },
       {{10, "Subject contains a lot of $ signs"}}},
      {"exclamation marks",
       [](Inputs& in) { in.message.subject = WideText(u"Now!!!! here"); },
       {{10, "Subject contains a lot of exclamation marks"}}},
      {"four capitals in a mixed word",
       [](Inputs& in) { in.message.subject = WideText(u"HeLLOs world"); },
       {{10, "Subject contains words with upper chars "}}},
      {"special first character",
       [](Inputs& in) { in.message.subject = WideText(u"[info] minutes"); },
       {{10, "Subject starts with a special character"}}},
      {"non-ASCII first character",
       [](Inputs& in) { in.message.subject = WideText(u"\u00BBinfo\u00AB minutes"); },
       {}},
      {"hidden word",
       [](Inputs& in) { in.message.subject = WideText(u"v-i-a-g-r-a deal"); },
       {{10, "Subject contains words with punctuation marks"},
        {20, "Subject contains a hidden word"}}},
      {"plain word is not hidden",
       [](Inputs& in) { in.message.subject = WideText(u"viagra deal"); },
       {{28, "Subject contains \"viagra\""}}},
      {"words around a wildcard",
       [](Inputs& in) { in.message.subject = WideText(u"Lose 10 pounds fast"); },
       {{27, "Subject contains \"lose * pounds\""}}},
  });
}

// A date may lie one day, 86400 seconds, before or after the present; one second more costs 5
// points in either direction. A Message-ID may have 187 bytes. A mailer name has to match as a
// whole apart from trailing spaces, so a version after it prevents the match.
TEST_F(HeuristicScorerTest, DateIdAndHeaders) {
  Run({
      {"date exactly one day old", [](Inputs& in) { SetDateOffset(in.message, -86400); }, {}},
      {"date a second older",
       [](Inputs& in) { SetDateOffset(in.message, -86401); },
       {{5, "Date is in the past"}}},
      {"date exactly one day ahead", [](Inputs& in) { SetDateOffset(in.message, 86400); }, {}},
      {"date a second further ahead",
       [](Inputs& in) { SetDateOffset(in.message, 86401); },
       {{5, "Date is in the future"}}},
      {"date before 1994",
       [](Inputs& in) {
         // A fixed date instead of an offset from the clock; it gives the same line and the same 5
         // points as a date just over a day old.
         in.message.date = CalendarDate::Of(1990, 5, 1);
         in.message.time = TimeOfDay::Of(12, 0, 0);
       },
       {{5, "Date is in the past"}}},
      {"Message-ID without domain",
       [](Inputs& in) { in.message.messageId = SharedString("abc"); },
       {{10, "Message ID has no domain part"}}},
      {"Message-ID with two at signs",
       [](Inputs& in) { in.message.messageId = SharedString("a@b@c"); },
       {{10, "Message ID has more than one @"}}},
      {"Message-ID with the spammer sign",
       [](Inputs& in) { in.message.messageId = SharedString("RND_LC_CHAR1@x.example"); },
       {{30, "Message ID has a spammer sign"}}},
      {"Message-ID of 188 bytes",
       [](Inputs& in) {
         // 176 letters and the 12 bytes of "@example.org" make 188, the first length that scores.
         // The next case has 175 letters and so 187 bytes, which is still quiet.
         in.message.messageId = SharedString((std::string(176, 'a') + "@example.org").c_str());
       },
       {{10, "Message ID is to long"}}},
      {"Message-ID of 187 bytes",
       [](Inputs& in) {
         in.message.messageId = SharedString((std::string(175, 'a') + "@example.org").c_str());
       },
       {}},
      {"high priority",
       [](Inputs& in) { in.message.priority = 1; },
       {{5, "Message has high priority"}}},
      {"bulk mailer name followed by spaces",
       [](Inputs& in) { in.message.mailer = SharedString("FoxMail   "); },
       {{27, "Bulk x-mailer found"}}},
      {"bulk mailer name followed by a version",
       [](Inputs& in) { in.message.mailer = SharedString("FoxMail 7.2"); },
       {}},
      {"bulk header field twice",
       [](Inputs& in) {
         // Field names are compared without regard to case and every occurrence counts, so the two
         // spellings give the same line twice, 56 points together. The Subject field between them
         // adds nothing.
         in.message.headerFields.Append(Field("X-x", "1"));
         in.message.headerFields.Append(Field("Subject", "x"));
         in.message.headerFields.Append(Field("x-X", "2"));
       },
       {{28, "Header has line \"X-x\""}, {28, "Header has line \"X-x\""}}},
  });
}

// Covers the plain text, the HTML source and the link list. Shouting tags count by number, 3
// points for three and 5 for six, and only in small letters: the same three in capitals score
// nothing.
TEST_F(HeuristicScorerTest, TextHtmlAndLinks) {
  // One unbroken word without a space. It takes three such lines to score; the case with two lines
  // expects an empty list.
  const char16_t* const longWord =
      u"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijx";
  Run({
      {"HTML without a text part",
       [](Inputs& in) {
         in.message.textLines.Clear();
         // Assigned, not added, so the text flag goes while the date flag stays; without the date
         // flag the 17 points for a missing date would join the list.
         in.message.flags = kMessageHasDate;
         SetHtml(in, {u"<p>Hello</p>"});
         in.message.flags &= ~kMessageHasText;
       },
       {{15, "Text part is missing"}}},
      {"HTML tags in the plain text",
       [](Inputs& in) { SetLines(in.message.textLines, {u"<html> <TITLE>x"}); },
       {{20, "Text contains HTML tags"}}},
      {"link attributes in the plain text",
       [](Inputs& in) {
         // This single line brings the same reason twice, 15 points each. Equal reasons are not
         // merged, so the expected list has to name both.
         SetLines(in.message.textLines, {u"<a target=\"_blank\" href=\"http://x.example/\">"});
       },
       {{15, "Text contains HTML tags"}, {15, "Text contains HTML tags"}}},
      {"three senseless lines",
       [longWord](Inputs& in) {
         SetLines(in.message.textLines, {longWord, longWord, longWord});
       },
       {{20, "Text contains senseless lines"}}},
      {"two senseless lines",
       [longWord](Inputs& in) {
         SetLines(in.message.textLines, {longWord, longWord});
       },
       {}},
      {"external image",
       [](Inputs& in) { SetHtml(in, {u"<img src=\"http://x.example/a.gif\">"}); },
       {{20, "HTML contains an external image"}}},
      {"dotted address",
       [](Inputs& in) { SetHtml(in, {u"see http://10.1.2.3/ now"}); },
       {{20, "HTML contains a dotted IP address"}}},
      {"script",
       [](Inputs& in) { SetHtml(in, {u"<SCRIPT src=x></SCRIPT>"}); },
       {{10, "HTML contains a script"}}},
      {"external reference",
       [](Inputs& in) { SetHtml(in, {u"<a href=\"https://x.example/\">"}); },
       {{5, "HTML contains an external reference"}}},
      {"white text",
       [](Inputs& in) { SetHtml(in, {u"<font color=\"White\">x</font>"}); },
       {{10, "HTML contains white text"}}},
      {"address written as character references",
       [](Inputs& in) { SetHtml(in, {u"go to http://&#119;&#119;&#119;.example/"}); },
       {{10, "HTML is unnecessarily encoded"}}},
      {"form with an action",
       [](Inputs& in) { SetHtml(in, {u"<form method=post action=\"mailto:x@example.org\">"}); },
       {{28, "HTML contains a form action"}}},
      {"form without an action", [](Inputs& in) { SetHtml(in, {u"<form method=post>"}); }, {}},
      {"bold twice, italic once",
       [](Inputs& in) { SetHtml(in, {u"<p><b>a</b> <b>b</b> <i>c</i></p>"}); },
       {{3, "HTML has shouting markup"}}},
      {"the same tags in capitals",
       [](Inputs& in) { SetHtml(in, {u"<p><B>a</B> <B>b</B> <I>c</I></p>"}); },
       {}},
      {"six shouting tags",
       [](Inputs& in) { SetHtml(in, {u"<b><b><b><u><em><strong>"}); },
       {{5, "HTML has shouting markup"}}},
      {"two comments and a conditional one",
       [](Inputs& in) {
         // Four comments stand here, but the conditional one does not count: three give 3 points,
         // whereas four plain ones give 5 in the next case.
         SetHtml(in, {u"<!-- a --><!-- b --><!--[if mso]>x<![endif]--><!-- c -->"});
       },
       {{3, "HTML contains comment"}}},
      {"four comments",
       [](Inputs& in) { SetHtml(in, {u"<!-- a --><!-- b --><!-- c --><!-- d -->"}); },
       {{5, "HTML contains comment"}}},
      {"six links differing in case",
       [](Inputs& in) {
         // All six are equal once case is ignored, in the path as well as in the host, and six
         // equal links are one more than the rule lets pass.
         for (const char* link :
              {"http://a.example/X", "HTTP://A.EXAMPLE/x", "http://a.example/x",
               "Http://a.example/X", "http://A.example/x", "http://a.Example/x"}) {
           in.links.Append(SharedString(link));
         }
       },
       {{10, "identical URL count exceeded"}}},
      {"five links differing in case",
       [](Inputs& in) {
         // The sixth link ends in "xy" and is therefore a different one. Five equal links remain,
         // which is still quiet.
         for (const char* link :
              {"http://a.example/X", "HTTP://A.EXAMPLE/x", "http://a.example/x",
               "Http://a.example/X", "http://A.example/x", "http://a.example/xy"}) {
           in.links.Append(SharedString(link));
         }
       },
       {}},
      {"compound rule and phrase in the text",
       [](Inputs& in) { SetLines(in.message.textLines, {u"Free porn, no credit check!"}); },
       {{28, "Text contains \"no credit check\""}, {23, "Text contains free porn"}}},
  });
}

// Calls the scorer directly instead of through Inputs::Score(), which always starts with an empty
// list and so could not show what happens to lines that are already there. It also shows that the
// points argument may be left out.
TEST_F(HeuristicScorerTest, AppendsToTheCallersListInItsLanguage) {
  SetCurrentLanguage(kLanguageGerman);
  Inputs in;
  in.message.subject = WideText(u"    ");
  StringArray reasons;
  // Has to come back as the first line: the scorer adds behind what the caller already holds.
  reasons.Append(SharedString("earlier line"));
  const uint32_t total =
      ComputeHeuristicScore(in.message, WideString(), WideString(), false, false, false,
                            kSpfNotYetEvaluated, false, in.heloName, in.host, in.links, reasons);
  // 10 for the blank subject, 5 for capitals only and 10 for the spaces. The earlier line has no
  // part in the total.
  EXPECT_EQ(total, 25u);
  // The reasons are compared in their single-byte encoding, where 0xDF and 0xE4 are the two German
  // letters. The literal is split after \xDF because the following "b" would otherwise be read as
  // another hex digit.
  EXPECT_EQ(ReasonLines(reasons),
            (std::vector<std::string>{"earlier line", "Leerer Betreff",
                                      "Betreff besteht nur aus Gro\xDF"
                                      "buchstaben",
                                      "Betreff enth\xE4lt viele Leerzeichen"}));
}

TEST(HeuristicScorerRowsTest, EveryRowHoldsFiveTexts) {
  for (const MessageRow* row : HeuristicScorerRows()) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

// The fixtures parsed as the pipeline would see them: joined texts and the HTML's links.
class HeuristicScorerFixtureTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // The test should not depend on a temporary folder named by the environment of whoever runs
    // it, so the variable goes before the context is created.
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    CreateAppContext()->AddTempFolderCandidate(SPath(""));
    clock_.SetUtc(kNowUtc, 0, 0);
  }

  // Undoes SetUp() in reverse order: the context goes before the base class takes down the
  // temporary home it was created in.
  void TearDown() override {
    SetCurrentLanguage(kLanguageEnglish);
    DeleteAppContext();
    TempHomeTest::TearDown();
  }

  // Each reason line in UTF-8 with its points, then the total.
  std::string ScoreFixture(const std::string& name, uint32_t language) {
    // Set before scoring, because the reason lines are made in the language current at that moment
    // and not translated later.
    SetCurrentLanguage(language);
    MimeParser parser(true);
    MailMessage message;
    const std::string path = std::string(BRASK_FIXTURES) + "/classifiers/" + name;
    int32_t counter = 0;
    const uint64_t options = 0;
    EXPECT_EQ(
        ParseMessageFile(parser, SharedString(path.c_str()), message, &counter, false, &options),
        0);
    // Joined once and used twice, so the links are taken from the very text that the scorer reads.
    const WideString html = JoinWideWords(message.htmlLines);
    StringArray links;
    WideStringArray linkTexts;
    (void)ExtractHtmlLinks(WideSlice(html), links, linkTexts);
    StringArray reasons;
    std::vector<uint32_t> points;
    // The connection is the same for all fixtures: an SPF softfail and a HELO name that differs
    // from the reverse name. The ham-like message therefore gets points for these as well, and its
    // golden lists are not empty.
    const uint32_t total =
        ComputeHeuristicScore(message, JoinWideWords(message.textLines), html, false, false, false,
                              kSpfSoftfail, false, SharedString("mail.prize.example"),
                              Host("mta.prize.example", "203.0.113.7"), links, reasons, &points);
    std::string out;
    // The string list counts from 1 and the points vector from 0, hence the i - 1 below.
    for (uint32_t i = 1; i <= reasons.Count(); ++i) {
      // The scorer's lines are in the ANSI code page; converting them lets the golden files be
      // UTF-8 in both languages.
      const SharedString utf8 = EncodeCharset(AnsiToWide(*reasons.At(i)), kCharsetUtf8);
      out += std::to_string(points[i - 1]) + "\t" + utf8.CStr() + "\n";
    }
    out += "total\t" + std::to_string(total) + "\n";
    return out;
  }

  FixedClock clock_;
  ClockOverride clockOverride_{clock_};
};

// Each fixture is parsed and scored anew for each language, so a difference between the two files
// of one message can come only from the language. A changed rule, point value or order shows up
// here as a difference in the lists.
TEST_F(HeuristicScorerFixtureTest, GoldenReasonLists) {
  struct Golden {
    const char* fixture;
    uint32_t language;
    const char* ref;
  };

  const Golden goldens[] = {
      {"spam_like.eml", kLanguageEnglish, "spam_like.en.ref"},
      {"spam_like.eml", kLanguageGerman, "spam_like.de.ref"},
      {"ham_like.eml", kLanguageEnglish, "ham_like.en.ref"},
      {"ham_like.eml", kLanguageGerman, "ham_like.de.ref"},
  };
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.ref);
    ExpectMatchesRef(std::string(BRASK_FIXTURES) + "/classifiers/" + g.ref,
                     ScoreFixture(g.fixture, g.language));
  }
}

// Adds nothing to the fixture but a suite name of its own, by which a test filter can select the
// threaded test; the fixed clock and the language come from the base.
class HeuristicScorerConcurrency : public HeuristicScorerTest {};

// Several threads score their own copies of one message at once and all get the same lines.
TEST_F(HeuristicScorerConcurrency, ThreadsScoreAtOnce) {
  Inputs in;
  // Chosen to meet many rules at once, so that the threads go through the subject, text and HTML
  // rules and both phrase tables, and not only through checks that fail early.
  in.message.subject = WideText(u"FREE!!!! Lose 20 pounds NOW $$$$");
  SetLines(in.message.textLines, {u"Free porn, no credit check!", u"Cheap &#86;iagra"});
  SetHtml(in, {u"<b><b><b><script src=x><!-- a --><!-- b -->"});
  // Computed before a thread starts, as the undisturbed result that the others are held against.
  const auto expected = in.Score();
  // Without a single line the comparison at the end would hold trivially, so the test stops here
  // in that case.
  ASSERT_FALSE(expected.empty());
  // Sized before the threads start and never resized: each thread keeps a reference to its own
  // element, and no two threads write to the same one.
  std::vector<std::vector<std::pair<uint32_t, std::string>>> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&in, &result] {
      // Copied inside the thread, so the copying of the strings and lists also happens in several
      // threads at once while they all only read the original.
      const Inputs copy = in;
      for (int round = 0; round < 20; ++round) {
        // Only the list of the last round is kept for the comparison below, but the checks inside
        // Score() run in all twenty rounds.
        result = copy.Score();
      }
    });
  }
  // All threads must be finished before the results are read, and before the message and the
  // vector that they refer to go out of scope.
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const auto& result : results) {
    EXPECT_EQ(result, expected);
  }
}

} // namespace
} // namespace brask
