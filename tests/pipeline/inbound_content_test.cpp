// The removal decisions and the text preparation of the inbound pipeline over parsed messages:
// the reassembly rule with DKIM signatures and calendar parts, each removal with its switch and
// exclusion lists, the subject cleanup for web mail clients, script detection, and the texts
// (joined text, HTML source, HTML made text, links) that the content checks read.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "mailformat/mime_parser.h"
#include "pipeline/inbound_content.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/mailformat/temp_context.h"
#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// This has neither a Content-Type nor the empty line that ends the headers. The builders below add
// both, so extra headers can still be put in between.
constexpr const char* kHeader = "From: alice@sender.example\r\nTo: bob@corp.example\r\n"
                                "Subject: Offer\r\nMIME-Version: 1.0\r\n";

// An HTML-only message; charset of the HTML part and its body.
std::string HtmlOnly(const char* charset, const char* body, const char* extraHeader = "") {
  // Content-Type follows extraHeader directly, so a header passed in must end with its own line
  // break. Otherwise the two would run together into one line.
  return std::string(kHeader) + extraHeader + "Content-Type: text/html; charset=" + charset +
         "\r\n\r\n" + body + "\r\n";
}

// A text and HTML message.
std::string Alternative(const char* extraHeader, const char* text, const char* html) {
  // The text and the HTML are put in unchanged. Neither may hold a line that starts with "--b1",
  // or the parser would see a part boundary there.
  return std::string(kHeader) + extraHeader +
         "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n\r\n" +
         text + "\r\n--b1\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n" + html +
         "\r\n--b1--\r\n";
}

class InboundContentTest : public TempContextTest {
protected:
  void SetUp() override {
    TempContextTest::SetUp();
    // The store is made once per test and there is no reset. A setting stays in force until the
    // test changes it, also across several calls of Load.
    config_ = std::make_unique<ConfigStore>(SharedString("brask.ini"));
    RegisterConfigKeysOn(*config_);
  }

  InboundMessageState Load(const std::string& bytes) {
    // The stream is a temporary, so it is closed and its data written at the end of this
    // statement, before the parser opens the file. Binary mode keeps the line breaks as given.
    std::ofstream(Path("message.eml"), std::ios::binary) << bytes;
    InboundMessageState state;
    // Each call replaces the parser and destroys the one before. The tests therefore finish with
    // one state before they load the next.
    parser_ = std::make_unique<MimeParser>(true);
    int32_t nesting = 0;
    const uint64_t options = 0;
    EXPECT_EQ(
        ParseMessageFile(*parser_, SPath("message.eml"), state.message, &nesting, false, &options),
        0);
    return state;
  }

  // Despite its name it also switches off, when called with 0.
  void SetOn(const char* key, int32_t value = 1) {
    ASSERT_TRUE(config_->SetBoolByName(key, value));
  }

  std::unique_ptr<ConfigStore> config_;
  std::unique_ptr<MimeParser> parser_;
  const SpoolMessage entry_ =
      Entry("192.0.2.7", "mx.sender.example", "alice@sender.example", {"bob@corp.example"});
};

TEST(CleanOwaSubjectTest, DropsTheCharactersThatBreakWebMailLinks) {
  struct Case {
    const char16_t* label;
    const char16_t* subject;
    const char16_t* cleaned;
    bool dropped;
  };

  // A dropped character leaves the blanks around it, so "off & more" keeps two blanks in a row. A
  // dot goes when a dot or a slash follows it: of "..." the first two are dropped and the last
  // stays.
  const Case cases[] = {
      {u"plain", u"Quarterly report", u"Quarterly report", false},
      {u"percent, ampersand, backslash", u"50% off & more \\ now", u"50 off  more  now", true},
      {u"two dots lose the first", u"wait.. what", u"wait. what", true},
      {u"dot before slash goes, slash stays", u"see ./docs", u"see /docs", true},
      {u"three dots", u"...", u".", true},
      {u"single dot stays", u"v1.2 released", u"v1.2 released", false},
      {u"only dropped characters", u"%&\\", u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(WideString(c.label)));
    WideString cleaned;
    EXPECT_EQ(CleanOwaSubject(WideString(c.subject), cleaned), c.dropped);
    EXPECT_EQ(U16(cleaned), std::u16string(c.cleaned));
  }
  WideString untouched(u"x");
  // An empty subject reports that nothing was dropped. Just the return value is checked here, not
  // the content of the output string.
  EXPECT_FALSE(CleanOwaSubject(WideString(), untouched));
}

TEST(InboundReassemblyTest, SignaturesDecideWhetherTheMessageMayBeRewritten) {
  struct Case {
    const char* label;
    uint32_t flags;
    bool assembleSmime;
    bool assembleDkim;
    bool allowed;
  };

  // A switch matters only for a message that carries its kind of signature: the last case has DKIM
  // assembly off and is still allowed. DomainKey signatures follow the DKIM switch, and a PGP
  // signature forbids the rewrite even with both switches on.
  const Case cases[] = {
      {"plain", kMessageHasText, true, true, true},
      {"S/MIME with assembly", kMessageSmimeSigned, true, true, true},
      {"S/MIME without assembly", kMessageSmimeEncrypted, false, true, false},
      {"PGP never", kMessagePgpSigned, true, true, false},
      {"DKIM with assembly", kMessageDkimSigned, true, true, true},
      {"DKIM without assembly", kMessageDkimSigned, true, false, false},
      {"DomainKey without assembly", kMessageDomainKeySigned, true, false, false},
      {"unsigned, DKIM assembly off", kMessageHasHtml, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsInboundReassemblyAllowed(c.flags, c.assembleSmime, c.assembleDkim), c.allowed);
  }
}

TEST_F(InboundContentTest, ADkimSignatureBlocksEveryRemovalButNotTheReportConversion) {
  using namespace keyname;
  for (const char* key : {InboundRemoveCal, InboundRemoveTNEF, InboundRemoveOWASubj}) {
    SetOn(key);
  }
  ASSERT_TRUE(config_->SetIntByName(DSNFormat, 2));
  SetOn(InboundAssembleDKIM, 0);
  const std::string report =
      std::string(kHeader) +
      "DKIM-Signature: v=1; a=rsa-sha256; d=sender.example; s=s; h=from; bh=x; b=y\r\n"
      "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\r\n\r\n"
      "--r\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<p>50% & more</p>\r\n"
      "--r\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; x\r\n\r\n"
      "Final-Recipient: rfc822; a@b\r\nAction: failed\r\nStatus: 5.0.0\r\n--r--\r\n";
  InboundMessageState state = Load(report);
  // DecideInboundRemovals takes removeHtml as input, so the test sets it by hand. The subject is
  // replaced too, because "Offer" from the header holds nothing that the cleanup would drop.
  state.removeHtml = true;
  state.message.subject = WideString(u"50% & more");
  DecideInboundRemovals(*config_, entry_, state);
  EXPECT_FALSE(state.reassemblyAllowed);
  EXPECT_FALSE(state.htmlRemoved);
  EXPECT_FALSE(state.owaCleaned);
  EXPECT_TRUE(state.dsnConversion);
  // With DKIM assembly on, the same message is rewritten.
  SetOn(InboundAssembleDKIM, 1);
  // The message is loaded again so that the second decision starts from a state without results of
  // the first.
  InboundMessageState again = Load(report);
  again.removeHtml = true;
  again.message.subject = WideString(u"50% & more");
  DecideInboundRemovals(*config_, entry_, again);
  EXPECT_TRUE(again.reassemblyAllowed);
  EXPECT_TRUE(again.htmlRemoved);
  EXPECT_TRUE(again.owaCleaned);
  // Dropping "%" and "&" from "50% & more" leaves the blank before and the blank after the
  // ampersand, hence two in a row.
  EXPECT_EQ(U16(again.owaSubject), u"50  more");
}

TEST_F(InboundContentTest, RemovalsFollowTheirExclusionLists) {
  using namespace keyname;
  SetOn(InboundRemoveOWASubj);
  // Both removals are requested and the message is unsigned, so the sender's place on this one
  // list is what separates the two results below.
  ASSERT_TRUE(config_->SetStringListByName(InboundExclBlockRemoveHTMLFromAddress,
                                           Patterns({"*@sender.example"})));
  InboundMessageState state = Load(Alternative("", "text", "<p>html</p>"));
  state.removeHtml = true;
  state.message.subject = WideString(u"a & b");
  DecideInboundRemovals(*config_, entry_, state);
  EXPECT_FALSE(state.htmlRemoved); // the sender is excluded from the HTML removal
  EXPECT_TRUE(state.owaCleaned);   // but not from the subject cleanup
}

TEST_F(InboundContentTest, AMessageWithACalendarPartIsNotReassembledWithoutItsSwitch) {
  using namespace keyname;
  SetOn(InboundAssemblevCalendar, 0);
  const std::string invite = std::string(kHeader) +
                             "Content-Type: text/calendar; method=PUBLISH; charset=utf-8\r\n\r\n"
                             "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
  InboundMessageState state = Load(invite);
  DecideInboundRemovals(*config_, entry_, state);
  EXPECT_FALSE(state.reassemblyAllowed);
  // The switch is changed in the same store and the message loaded again, so the calendar switch
  // is the only difference between the two decisions.
  SetOn(InboundAssemblevCalendar, 1);
  InboundMessageState kept = Load(invite);
  DecideInboundRemovals(*config_, entry_, kept);
  EXPECT_TRUE(kept.reassemblyAllowed);
}

TEST_F(InboundContentTest, AnHtmlOnlyMessageGetsTextLinesWithACharsetOfTheirCharacters) {
  struct Case {
    const char* label;
    const char* charset;
    const char* body;
    int32_t textCharset;
  };

  // In the second case the HTML itself is pure ASCII, but its references decode to "Grüße", which
  // us-ascii cannot hold. The charset must then be chosen from the decoded characters. In the
  // third case the text would fit us-ascii, yet the declared charset stays.
  const Case cases[] = {
      {"ascii HTML, ascii text", "us-ascii", "<html><body><p>Hello there</p></body></html>",
       kCharsetUsAscii},
      {"ascii HTML, Latin-1 reference", "us-ascii", "<body><p>Gr&uuml;&szlig;e</p></body>",
       ChooseCharsetForText(WideString(u"Gr\u00fc\u00dfe"))},
      {"declared charset kept", "iso-8859-1", "<body><p>Hello</p></body>", kCharsetIso8859_1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InboundMessageState state = Load(HtmlOnly(c.charset, c.body));
    state.removeHtml = true;
    // The decision has to come first: it sets htmlRemoved, and the preparation then turns the HTML
    // into the message's text.
    DecideInboundRemovals(*config_, entry_, state);
    ASSERT_TRUE(state.htmlRemoved);
    PrepareInboundTexts(*config_, entry_, false, 1, state);
    ASSERT_FALSE(state.message.textLines.IsEmpty());
    EXPECT_EQ(state.message.textCharset, c.textCharset);
    EXPECT_TRUE(state.htmlDecoded); // the removed HTML became the text: "html-decoded"
  }
}

TEST_F(InboundContentTest, TheTextsTheChecksReadAndTheScriptRemoval) {
  using namespace keyname;
  SetOn(InboundRemoveHTMLScript);
  SetOn(InboundBlockSURBL);
  // The script tag is in capitals, has a blank before its bracket and is closed in lower case, so
  // detection cannot rely on one exact spelling.
  InboundMessageState state = Load(
      Alternative("", "Plain  words\r\nhere",
                  "<p>Visit <a href=\"http://link.example/x\">us</a></p><SCRIPT >x()</script>"));
  DecideInboundRemovals(*config_, entry_, state);
  PrepareInboundTexts(*config_, entry_, false, 1, state);
  EXPECT_TRUE(state.scriptRemoved);
  // Nothing set removeHtml in this test. Finding a script with InboundRemoveHTMLScript on is
  // enough to have the HTML part removed.
  EXPECT_TRUE(state.htmlRemoved);
  // The two blanks and the line break each become one blank in the joined text. The message's own
  // lines keep both blanks, as checked further down, so joining works on a copy.
  EXPECT_EQ(Utf8(state.joinedText), "Plain words here");
  // The joined HTML is the source as it was received, script included, so checks on the HTML still
  // see what the removal takes out of the message.
  EXPECT_NE(Utf8(state.joinedHtml).find("<SCRIPT >"), std::string::npos);
  EXPECT_NE(Utf8(state.joinedHtmlText).find("Visit us"), std::string::npos);
  // The URI-list and heuristic checks read the links the preparation found.
  EXPECT_TRUE(state.htmlLinksCollected);
  ASSERT_EQ(state.htmlLinks.Count(), 1u);
  EXPECT_EQ(Str(*state.htmlLinks.At(1)), "http://link.example/x");
  ASSERT_EQ(state.htmlLinkTexts.Count(), 1u);
  EXPECT_EQ(Utf8(*state.htmlLinkTexts.At(1)), "us");
  // The text part was not blank: its lines stay, and the HTML counts as removed, not decoded.
  EXPECT_EQ(Utf8(*state.message.textLines.At(1)), "Plain  words");
  EXPECT_FALSE(state.htmlDecoded);
}

TEST_F(InboundContentTest, WithoutAnyReaderNoTextIsPrepared) {
  InboundMessageState state = Load(Alternative("", "words", "<p>html</p>"));
  DecideInboundRemovals(*config_, entry_, state);
  // The configuration is at its defaults, with empty lists and the checks switched off, and the
  // third argument says that there are no per-user text rules. Nothing would read the texts, so
  // they stay empty.
  PrepareInboundTexts(*config_, entry_, false, 1, state);
  EXPECT_TRUE(state.joinedText.IsEmpty());
  EXPECT_TRUE(state.joinedHtml.IsEmpty());
  // Per-user text rules read the joined text too.
  PrepareInboundTexts(*config_, entry_, true, 1, state);
  // The second call works on the same state, so leaving the texts out the first time does not stop
  // them from being made later.
  EXPECT_EQ(Utf8(state.joinedText), "words");
  EXPECT_EQ(Utf8(state.joinedHtmlText), "html");
}

} // namespace
} // namespace brask
