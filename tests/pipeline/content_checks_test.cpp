// The content checks over real messages (written by make_content_mail.py with python3's email
// package, zip -P and PIL, then parsed with archives listed and unpacked): listed strings with
// their case switches and per-user rules, attachment names, exploits, header rules, charsets and
// the image-spam tests, each behind its switch and gate.
#include "config/config_keys.h"
#include "foundation/text_replace.h"
#include "mailformat/html_to_text.h"
#include "mailformat/mime_parser.h"
#include "pipeline/content_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/mailformat/temp_context.h"
#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

std::string Utf8Of(const WideString& text) {
  return Utf8(text);
}

// The reasons a state holds, as their numbers.
std::vector<int32_t> Raised(const InboundMessageState& state) {
  // Codes are tried in rising order, so the result is sorted and free of duplicates. An expected
  // list must be written in the same order: text before HTML, as their reasons are 5 and 6.
  std::vector<int32_t> raised;
  for (int32_t code = 0; code < kReasonCount; ++code) {
    if (state.reasons[static_cast<size_t>(code)] != 0) {
      raised.push_back(code);
    }
  }
  return raised;
}

// The rule lists and the settings are members that outlive a single case, so a table test must
// call Reset before each case. The messages are generated once per test, in SetUp, and Load can
// read the same file several times.
class ContentChecksTest : public TempContextTest {
protected:
  void SetUp() override {
    TempContextTest::SetUp();
    Reset();
    // Starting at -1 makes the assertion below fail if the command never sets a status. Without
    // the generated messages each Load would fail, so the test stops here.
    int status = -1;
    RunCommand("/usr/bin/python3 '" + std::string(BRASK_FIXTURES) +
                   "/pipeline/make_content_mail.py' '" + Path("mail") + "'",
               &status);
    ASSERT_EQ(status, 0);
  }

  // The message file name.eml parsed with its archives listed and unpacked, and its texts
  // prepared as the first check phase prepares them.
  InboundMessageState Load(const std::string& name) {
    InboundMessageState state;
    // The parser is stored in the fixture instead of ending with this call, so it outlives the
    // returned state, which lives in the test body. Several loaded states can therefore be in use
    // at once.
    parsers_.push_back(std::make_unique<MimeParser>(true));
    const uint64_t options = kParseListArchives | kParseExtractArchives;
    int32_t counter = 0;
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. A failed
    // parse is reported with the file name, and the test goes on with whatever the state holds.
    EXPECT_EQ(ParseMessageFile(*parsers_.back(), SPath("mail/" + name + ".eml"), state.message,
                               &counter, false, &options),
              0)
        << name;
    state.joinedText = JoinWideWords(state.message.textLines);
    state.joinedHtml = JoinWideWords(state.message.htmlLines);
    // The converted lines go to an array of their own, so message.htmlLines keeps the source.
    // joinedHtml holds that source with its tags, and joinedHtmlText holds what a reader would
    // see.
    WideStringArray htmlText;
    EXPECT_TRUE(HtmlToText(state.message.htmlLines, htmlText));
    state.joinedHtmlText = JoinWideWords(htmlText);
    return state;
  }

  // Every setting at its default, no rules.
  void Reset() {
    // A new store is built instead of setting keys back one by one, so nothing that an earlier
    // case set can survive. The keys are registered at once, before the Set helpers address them
    // by name.
    config_ = std::make_unique<ConfigStore>(SharedString("brask.ini"));
    RegisterConfigKeysOn(*config_);
    // The rule lists live outside the store and must be emptied too. Otherwise a case without
    // rules of its own would run with those of the case before.
    for (StringArray* list : {&subjectPatterns_, &textPatterns_, &attachmentPatterns_,
                              &headerNames_, &headerPatterns_}) {
      list->Clear();
    }
    for (WideStringArray* list : {&subjectTexts_, &textTexts_, &attachmentTexts_}) {
      list->Clear();
    }
  }

  // A failed ASSERT in this helper and the ones below leaves the helper, not the calling test. The
  // case then runs on without the setting, so look at the first failure reported.
  void SetWide(const char* key, std::initializer_list<const char16_t*> texts) {
    ASSERT_TRUE(config_->SetWideStringListByName(key, WideList(texts)));
  }

  void SetList(const char* key, std::initializer_list<const char*> texts) {
    ASSERT_TRUE(config_->SetStringListByName(key, Patterns(texts)));
  }

  void SetOn(const char* key) { ASSERT_TRUE(config_->SetBoolByName(key, 1)); }

  void SetOff(const char* key) { ASSERT_TRUE(config_->SetBoolByName(key, 0)); }

  // Per-user rules and header rules as the gateway splits them ("pattern:text").
  void SetUserRules(std::initializer_list<const char16_t*> subject,
                    std::initializer_list<const char16_t*> text,
                    std::initializer_list<const char16_t*> attachment) {
    WideList(subject).SplitPairs(subjectPatterns_, subjectTexts_);
    WideList(text).SplitPairs(textPatterns_, textTexts_);
    WideList(attachment).SplitPairs(attachmentPatterns_, attachmentTexts_);
  }

  void SetHeaderRules(std::initializer_list<const char*> rules) {
    Patterns(rules).SplitPairs(headerNames_, headerPatterns_);
  }

  ContentRuleLists Rules() const {
    // The lists are matched to the fields by position. Five of the eight are StringArray and three
    // are WideStringArray, so two lists of the same type could be swapped without a compile error.
    return ContentRuleLists{subjectPatterns_,    subjectTexts_,    textPatterns_, textTexts_,
                            attachmentPatterns_, attachmentTexts_, headerNames_,  headerPatterns_};
  }

  // Every content check in the order of the check phase.
  void RunAll(InboundMessageState& state) const {
    const ContentRuleLists rules = Rules();
    // All eight checks run even when a case is about one of them. A test that compares the whole
    // Raised list therefore also proves that the other checks stayed silent. The loop needs the
    // checks to share one signature.
    for (auto* check : {CheckSubject, CheckText, CheckHtml, CheckAttachment, CheckExploit,
                        CheckHeaderRules, CheckImageSpam, CheckCharset}) {
      check(*config_, rules, entry_, state);
    }
  }

  std::unique_ptr<ConfigStore> config_;
  const SpoolMessage entry_ =
      Entry("192.0.2.7", "mx.sender.example", "alice@sender.example", {"bob@corp.example"});
  std::vector<std::unique_ptr<MimeParser>> parsers_;
  // The pattern and text lists are parallel: a pattern and the text at the same position form one
  // rule. Fill and clear them together.
  StringArray subjectPatterns_;
  WideStringArray subjectTexts_;
  StringArray textPatterns_;
  WideStringArray textTexts_;
  StringArray attachmentPatterns_;
  WideStringArray attachmentTexts_;
  StringArray headerNames_;
  StringArray headerPatterns_;
};

TEST_F(ContentChecksTest, SubjectTextAndHtml) {
  struct Case {
    const char* label;
    const char* file;
    // Runs after Reset and before the message is loaded, so each case starts from the defaults and
    // states just what differs.
    std::function<void()> setup;
    std::vector<int32_t> wantReasons;
    std::string wantEntry; // of the first reason
    std::string wantLine;
    std::string wantTags;
  };

  using namespace keyname;
  // The blanks in " sex " are part of the entry and come back in wantEntry. They find the word in
  // "They talk about sex all day long", while in "Essex" a letter stands before "sex", so nothing
  // is raised.
  const Case cases[] = {
      {"Viagra does not block VIAGRA with case (the default)",
       "subject_viagra",
       [this] { SetWide(InboundBlockSubject, {u"Viagra"}); },
       {},
       "",
       "",
       ""},
      {"Viagra blocks VIAGRA without case",
       "subject_viagra",
       [this] {
         // The entry is the same as in the case above. The case switch is on by default, so it has
         // to be switched off before "Viagra" can find "VIAGRA".
         SetWide(InboundBlockSubject, {u"Viagra"});
         SetOff(InboundBlockSubjectCaseSensitive);
       },
       {kReasonSubject},
       "Viagra",
       "Buy VIAGRA now",
       ""},
      {"excluded from the subject list, blocked by the recipient's own rule",
       "subject_viagra",
       [this] {
         // The exclusion takes the sender out of the general list, which leaves the tag "subj ",
         // but it does not reach the recipient's own rule. So this case has both a tag and a
         // reason, and the reported entry is the rule's text without its recipient pattern.
         SetWide(InboundBlockSubject, {u"VIAGRA"});
         SetList(InboundExclBlockSubjFromAddress, {"@sender.example"});
         SetUserRules({u"@corp.example:VIAGRA"}, {}, {});
       },
       {kReasonSubject},
       "VIAGRA",
       "Buy VIAGRA now",
       "subj "},
      {"another recipient's rule does not apply",
       "subject_viagra",
       [this] { SetUserRules({u"carol@corp.example:VIAGRA"}, {}, {}); },
       {},
       "",
       "",
       ""},
      {"a whole word: sex",
       "text_sex",
       [this] { SetWide(InboundBlockText, {u" sex "}); },
       {kReasonText},
       " sex ",
       "They talk about sex all day long",
       ""},
      {"a whole word: not in Essex",
       "text_essex",
       [this] { SetWide(InboundBlockText, {u" sex "}); },
       {},
       "",
       "",
       ""},
      {"a text string only in the HTML: reason 5 through the HTML made text",
       "html_only",
       [this] { SetWide(InboundBlockText, {u"cheap pills"}); },
       {kReasonText},
       "cheap pills",
       "Get cheap pills today",
       ""},
      {"reason 6 only when the HTML list holds it too",
       "html_only",
       [this] {
         // The text list alone gives just the text reason, as the case above shows. The HTML
         // reason needs its own list, and both are then raised for the same words.
         SetWide(InboundBlockText, {u"cheap pills"});
         SetWide(InboundBlockHTML, {u"cheap pills"});
       },
       {kReasonText, kReasonHtml},
       "cheap pills",
       "Get cheap pills today",
       ""},
      {"per-user text rule on the HTML made text",
       "html_only",
       [this] { SetUserRules({}, {u"bob@corp.example:pills"}, {}); },
       {kReasonText},
       "pills",
       "Get cheap pills today",
       ""},
      {"text list excluded: tag, no reason",
       "text_sex",
       [this] {
         SetWide(InboundBlockText, {u" sex "});
         SetList(InboundExclBlockTextToAddress, {"bob@corp.example"});
       },
       {},
       "",
       "",
       "text "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset();
    c.setup();
    InboundMessageState state = Load(c.file);
    RunAll(state);
    EXPECT_EQ(Raised(state), c.wantReasons);
    if (!c.wantReasons.empty()) {
      // The first reason selects the fields to compare. With {kReasonText, kReasonHtml} that is
      // the text reason, so textEntry and textLine are read. A case that starts with any reason
      // but the subject would also be compared with the text fields.
      const int32_t first = c.wantReasons.front();
      const WideString& entry = first == kReasonSubject ? state.subjectEntry : state.textEntry;
      const WideString& line = first == kReasonSubject ? state.subjectLine : state.textLine;
      EXPECT_EQ(Utf8Of(entry), c.wantEntry);
      EXPECT_EQ(Utf8Of(line), c.wantLine);
    }
    // The tags are compared as a whole string, the blank at the end included, and for cases that
    // expect none as well.
    EXPECT_EQ(std::string(state.exclusionTags.CStr()), c.wantTags);
  }
}

// Parts as "kind:detail:fileType:name", joined by "|" (shown when a case fails).
std::string PartRows(const MailMessage& message) {
  std::string out;
  // Parts are numbered from 1, so the loop runs up to and including Count(). The bar is put before
  // each part but the first, and a message without parts gives an empty string.
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const MimePartInfo& part = *message.parts.At(i);
    out += (i > 1 ? "|" : "") + std::to_string(part.kind) + ":" + std::to_string(part.detail) +
           ":" + std::to_string(part.fileType) + ":" + Utf8(part.displayName);
  }
  return out;
}

TEST_F(ContentChecksTest, Attachments) {
  struct Case {
    const char* label;
    const char* file;
    std::function<void()> setup;
    bool want;
    std::string wantName;
  };

  using namespace keyname;
  const Case cases[] = {
      {"invert with .pdf and .doc blocks b.zip; the HTML body file is never tested", "invert",
       [this] {
         // Inverted, the list names what may pass: a.pdf matches ".pdf", while b.zip matches
         // neither entry and is blocked.
         SetWide(InboundBlockAtt, {u".pdf", u".doc"});
         SetOn(InboundBlockAttInvert);
       },
       true, "b.zip"},
      {"invert with an empty list blocks nothing", "invert",
       [this] { SetOn(InboundBlockAttInvert); }, false, ""},
      {"a wildcard pattern, case ignored", "invert", [this] { SetWide(InboundBlockAtt, {u"B.*"}); },
       true, "b.zip"},
      {".exe inside a zip passes without the in-archive switch", "setup_zip",
       [this] { SetWide(InboundBlockAtt, {u".exe"}); }, false, ""},
      {".exe inside a zip with the in-archive switch", "setup_zip",
       [this] {
         // The message carries a zip, and ".exe" matches an entry in it. With the in-archive
         // switch on, the reported name is that of the entry, setup.exe, and not that of the
         // archive.
         SetWide(InboundBlockAtt, {u".exe"});
         SetOn(InboundBlockAttInZip);
       },
       true, "setup.exe"},
      {"the recipient's own attachment rule", "invert",
       [this] { SetUserRules({}, {}, {u"bob@corp.example:.pdf"}); }, true, "a.pdf"},
      {"the per-user stage ignores the exclusion lists", "invert",
       [this] {
         // The general list would hit a.pdf, but bob is excluded from it. b.zip does not match
         // ".pdf", so this name in the result shows that the hit came from the per-user rule.
         SetWide(InboundBlockAtt, {u".pdf"});
         SetList(InboundExclBlockAttToAddress, {"bob@corp.example"});
         SetUserRules({}, {}, {u"*@corp.example:.zip"});
       },
       true, "b.zip"},
      {"a display name is matched, never opened: readme.txt. against .txt", "readme_dot",
       [this] { SetWide(InboundBlockAtt, {u".txt"}); }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset();
    c.setup();
    InboundMessageState state = Load(c.file);
    SCOPED_TRACE(PartRows(state.message));
    RunAll(state);
    EXPECT_EQ(state.reasons[kReasonAttachment], c.want ? 1 : 0);
    // Compared in cases without a hit too, where the name must have stayed empty.
    EXPECT_EQ(Utf8(state.attachmentName), c.wantName);
  }
}

TEST_F(ContentChecksTest, Exploits) {
  struct Case {
    const char* label;
    const char* file;
    std::vector<const char*> switches;
    CheckGateFlags gate;
    // 0 stands for no exploit. The cases reach 1 (dot at the end), 2 (CLSID), 3 (double
    // extension), 4 (message/partial), 6 (protected entry), 7 (program) and 8 (program in a zip).
    int32_t wantKind;
    std::string wantName;
  };

  using namespace keyname;
  const std::string clsid = "x.{3050F4D8-98B5-11CF-BB82-00AA00BDCE0B}";
  // "readme.txt." satisfies two tests: with the double-extension switch alone it gives kind 3,
  // with the dot switch alone kind 1. With all tests on it gives 1, so the dot test takes
  // precedence, and changing the order of the tests would change the reported kind.
  const Case cases[] = {
      {"dot at the end", "readme_dot", {InboundBlockAttExtDot}, {}, 1, "readme.txt."},
      {"every test by the switch for all",
       "readme_dot",
       {InboundBlockAttAdvAll},
       {},
       1,
       "readme.txt."},
      {"dot at the end switched off", "readme_dot", {InboundBlockAttDblExt}, {}, 3, "readme.txt."},
      {"CLSID extension", "clsid", {InboundBlockAttCLSID}, {}, 2, clsid},
      {"double extension", "double_ext", {InboundBlockAttDblExt}, {}, 3, "invoice.pdf.exe"},
      {"digits only are no extension", "photo_2013", {InboundBlockAttDblExt}, {}, 0, ""},
      {"the same extension twice", "tar_tar", {InboundBlockAttDblExt}, {}, 0, ""},
      {"a program by its content", "program", {InboundBlockAttExe}, {}, 7, "tool.exe"},
      {"a program named .exe that is none", "double_ext", {InboundBlockAttExe}, {}, 0, ""},
      {"a program inside a zip", "setup_zip", {InboundBlockAttExeZip}, {}, 8, "setup.exe"},
      {"a program inside a zip is no plain program", "setup_zip", {InboundBlockAttExe}, {}, 0, ""},
      {"password-protected entry: archive [entry]",
       "password_zip",
       {InboundBlockAttZipPP},
       {},
       6,
       "secret.zip [report.doc]"},
      {"message/partial", "partial", {InboundBlockAttMsgPart}, {}, 4, ""},
      {"message/partial despite the maker's-domain exemption",
       "partial",
       {InboundBlockAttMsgPart},
       {.makerDomainExempt = true},
       4,
       ""},
      {"the part tests skipped for the maker's domain",
       "readme_dot",
       {InboundBlockAttAdvAll},
       {.makerDomainExempt = true},
       0,
       ""},
      {"white-listed senders are checked (default 0)",
       "readme_dot",
       {InboundBlockAttExtDot},
       {.whiteListed = true},
       1,
       "readme.txt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset();
    for (const char* key : c.switches) {
      SetOn(key);
    }
    InboundMessageState state = Load(c.file);
    SCOPED_TRACE(PartRows(state.message));
    // Load returns a new state with its own gate, so the flags have to be set after it and before
    // the checks run.
    state.gate = c.gate;
    RunAll(state);
    // The reason and the kind must agree: the reason is 1 exactly when a kind is expected. The
    // name is no such sign, since message/partial gives kind 4 with an empty name.
    EXPECT_EQ(state.reasons[kReasonExploit], c.wantKind != 0 ? 1 : 0);
    EXPECT_EQ(state.exploitKind, c.wantKind);
    EXPECT_EQ(Utf8(state.exploitName), c.wantName);
    EXPECT_TRUE(state.exclusionTags.IsEmpty());
  }

  // The exploit lists exclude every stage and leave no tag.
  Reset();
  // The same message and switch gave kind 4 in the table. The one difference here is that bob is
  // on the exclusion list, so the missing reason is due to the list.
  SetOn(keyname::InboundBlockAttMsgPart);
  SetList(keyname::InboundExclBlockExplToAddress, {"bob@corp.example"});
  InboundMessageState state = Load("partial");
  RunAll(state);
  EXPECT_EQ(state.reasons[kReasonExploit], 0);
  EXPECT_TRUE(state.exclusionTags.IsEmpty());
}

TEST_F(ContentChecksTest, HeaderRulesAndCharsets) {
  // Each rule is split at the colon into a header name and a pattern. "lottery" finds "LOTTERY",
  // so case is ignored. The reported rule is put together again as name:pattern, and the reported
  // line has no blank after its colon.
  SetHeaderRules({"Subject:lottery", "X-Mailer:bulk"});
  InboundMessageState lottery = Load("lottery");
  RunAll(lottery);
  EXPECT_EQ(Raised(lottery), std::vector<int32_t>{kReasonHeaderRule});
  EXPECT_EQ(Utf8(lottery.headerRule), "Subject:lottery");
  EXPECT_EQ(Utf8(lottery.headerLine), "Subject:You won the LOTTERY");

  // Excluded: the tag, no reason.
  SetList(keyname::InboundExclBlockHdrIP, {"192.0.2.0/24"});
  InboundMessageState excluded = Load("lottery");
  RunAll(excluded);
  EXPECT_TRUE(Raised(excluded).empty());
  EXPECT_EQ(std::string(excluded.exclusionTags.CStr()), "hdr ");

  struct Case {
    const char* label;
    const char* file;
    std::vector<const char*> entries;
    CheckGateFlags gate;
    std::string wantText; // empty: no reason
  };

  // In the first case the search goes past iso-8859-1, which cannot block, and hits on the second
  // entry. The text starts with the charset that was found, then lists those of the subject, text
  // and HTML; here just the text is koi8-r.
  const Case cases[] = {
      {"koi8-r blocks a koi8-r text",
       "koi8r",
       {"iso-8859-1", "koi8-r"},
       {},
       "koi8-r (subj=us-ascii,text=koi8-r,html=us-ascii)"},
      {"iso-8859-1 never blocks", "latin1", {"iso-8859-1"}, {}, ""},
      {"an unknown name reads as iso-8859-1 and never blocks", "latin1", {"klingon"}, {}, ""},
      {"status reports are not checked", "koi8r", {"koi8-r"}, {.statusReport = true}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset();
    ASSERT_TRUE(config_->SetStringListByName(keyname::InboundBlockCharSet,
                                             Patterns(std::initializer_list<const char*>{})));
    StringArray entries;
    // The entries are only known at run time, as a vector, while the Patterns helper is called
    // with initializer lists. So the list is built one entry at a time.
    for (const char* e : c.entries) {
      entries.Append(SharedString(e));
    }
    ASSERT_TRUE(config_->SetStringListByName(keyname::InboundBlockCharSet, entries));
    InboundMessageState state = Load(c.file);
    state.gate = c.gate;
    RunAll(state);
    EXPECT_EQ(state.reasons[kReasonCharset], c.wantText.empty() ? 0 : 1);
    EXPECT_EQ(std::string(state.charsetText.CStr()), c.wantText);
  }
}

TEST_F(ContentChecksTest, ImageSpam) {
  struct Case {
    const char* label;
    const char* file;
    const char* key;
    // 0 stands for no image spam. Two kinds can share a switch: under InboundBlockRRZ a RAR with a
    // zip name gives 4 and a real zip gives 5.
    int32_t wantKind;
  };

  using namespace keyname;
  // A single switch is on per case, so one file can give different kinds: "background" is 1 under
  // InboundBlockEMP and 2 under InboundBlockMBP. The size limits stay at their default of 200,
  // which a picture of 600 by 400 exceeds.
  const Case cases[] = {
      {"empty HTML message with a picture", "background", InboundBlockEMP, 1},
      {"background picture of 600 by 400", "background", InboundBlockMBP, 2},
      {"background picture below 200 by 200", "background_small", InboundBlockMBP, 0},
      {"background picture behind an http link", "background_link", InboundBlockMBP, 0},
      {"Fw: invoice with invoice.pdf", "pdf_fw", InboundBlockAPD, 3},
      {"hello with invoice.pdf", "pdf_hello", InboundBlockAPD, 0},
      {"a RAR named photos.zip", "rar_as_zip", InboundBlockRRZ, 4},
      {"a real zip named photos.zip", "real_zip", InboundBlockRRZ, 5},
      {"an ecard linking to a dotted address", "ecard", InboundBlockGRE, 6},
      {"an ecard linking to a name", "ecard_name", InboundBlockGRE, 0},
      {"an empty message with a picture", "empty_picture", InboundBlockMLP, 7},
      {"a text message is none of them", "text_sex", InboundBlockEMP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset();
    SetOn(c.key);
    InboundMessageState state = Load(c.file);
    SCOPED_TRACE(PartRows(state.message));
    RunAll(state);
    EXPECT_EQ(state.reasons[kReasonImageSpam], c.wantKind != 0 ? 1 : 0);
    EXPECT_EQ(state.imageSpamKind, c.wantKind);
  }

  // Skipped for status reports; excluded with the tag "img ".
  Reset();
  SetOn(InboundBlockMLP);
  InboundMessageState report = Load("empty_picture");
  // The same message gives kind 7 in the table, so the zero expected below comes from this flag.
  report.gate.statusReport = true;
  RunAll(report);
  EXPECT_EQ(report.imageSpamKind, 0);
  // The switch in force is still InboundBlockMLP, yet the list is named after EMP: this sender
  // list also covers the empty-picture test.
  SetList(InboundExclBlockEMPFromAddress, {"alice@sender.example"});
  InboundMessageState excluded = Load("empty_picture");
  RunAll(excluded);
  EXPECT_EQ(excluded.imageSpamKind, 0);
  EXPECT_EQ(std::string(excluded.exclusionTags.CStr()), "img ");
}

TEST(ContentTests, DoubleExtensionAndClsid) {
  struct Case {
    const char16_t* name;
    bool wantDouble;
    bool wantClsid;
  };

  // The suffix has 39 characters: a dot, two braces and 36 for the identifier. With 200 in front
  // that makes 239, within the limit of 260. The table keeps a bare pointer into this string, so
  // it must outlive the table and stay unchanged.
  const std::u16string longName =
      std::u16string(200, u'a') + u".{3050F4D8-98B5-11CF-BB82-00AA00BDCE0B}";
  // The inner extension counts with four letters ("jpeg") but not with five characters ("html5"),
  // nor when it is all digits or equals the last one in any case. The two failing identifiers have
  // a plus sign for a hyphen and 11 digits instead of 12 in the last group.
  const Case cases[] = {
      {u"invoice.pdf.exe", true, false},
      {u"invoice.pdf.exe   ", true, false},
      {u"photo.2013.jpg", false, false},
      {u"archive.tar.tar", false, false},
      {u"archive.TAR.tar", false, false},
      {u"data.jpeg.scr", true, false},
      {u"data.html5.scr", false, false},
      {u"a.b-c.exe", true, false}, // reading stops at the hyphen: "c" before "exe"
      {u"noextension", false, false},
      {u"x.{3050F4D8-98B5-11CF-BB82-00AA00BDCE0B}", false, true},
      {u"x.{3050F4D8+98B5-11CF-BB82-00AA00BDCE0B}", false, false},
      {u"x.{3050F4D8-98B5-11CF-BB82-00AA00BDCE0}", false, false},
      {longName.c_str(), false, true},
  };
  // Each name goes through both functions, so the table also shows that a class identifier is not
  // taken for a double extension, and the reverse.
  for (const Case& c : cases) {
    const WideString name(c.name);
    SCOPED_TRACE(Utf8(name));
    EXPECT_EQ(HasDoubleExtension(name), c.wantDouble);
    EXPECT_EQ(HasClsidExtension(name), c.wantClsid);
  }
  // Past 260 characters a name gives no parts, so no class identifier.
  const WideString tooLong(
      (std::u16string(240, u'a') + u".{3050F4D8-98B5-11CF-BB82-00AA00BDCE0B}").c_str());
  // 240 characters and the suffix of 39 make 279. The suffix itself is well formed, so the length
  // alone causes the refusal.
  EXPECT_FALSE(HasClsidExtension(tooLong));
}

TEST(ContentTests, PdfSubjectRule) {
  struct Case {
    const char* label;
    const char16_t* subject;
    std::vector<const char16_t*> names;
    const char16_t* text;
    bool want;
  };

  // The overlap cases guard the search against skipping too far after a partial match. In
  // "abababc" the first try for "ababc" fails at its fifth character, but a match starts two
  // characters later. In "abababd" that second try fails as well.
  const Case cases[] = {
      {"blank subject", u"", {u"invoice.pdf"}, u"", true},
      {"nothing after a short prefix", u"Re:   ", {u"invoice.pdf"}, u"", true},
      {"the base name, case ignored", u"Fw: INVOICE", {u"invoice.pdf"}, u"", true},
      {"the whole name", u"see invoice.PDF here", {u"invoice.pdf"}, u"", true},
      {"another subject", u"hello", {u"invoice.pdf"}, u"", false},
      {"a name that overlaps itself", u"aaaaaaaab", {u"aaab.pdf"}, u"", true},
      {"a partial overlap that fails", u"abababd", {u"ababc.pdf"}, u"", false},
      {"a partial overlap that matches", u"abababc", {u"ababc.pdf"}, u"", true},
      {"a wildcard in the name is a plain character", u"invoices", {u"invoice?.pdf"}, u"", false},
      {"two attachments", u"", {u"a.pdf", u"b.pdf"}, u"", false},
      {"an attachment that is no PDF", u"", {u"a.pdf", u"b.doc"}, u"", false},
      {"a text", u"", {u"invoice.pdf"}, u"Dear customer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MailMessage message;
    message.subject = WideString(c.subject);
    for (const char16_t* name : c.names) {
      // The path is empty, so there is no file behind the part and the answer rests on the names,
      // the subject and the text.
      message.parts.Append(MimePartInfo::FromNameAndPath(WideString(name), SharedString("")));
    }
    EXPECT_EQ(IsPdfSpam(message, WideString(c.text)), c.want);
  }
}

TEST(ContentTests, EmptyInputsFindNothing) {
  const MailMessage empty;
  const WideStringArray patterns = WideList({u".exe"});
  WideString name;
  int32_t kind = 0;
  EXPECT_FALSE(FindBlockedAttachment(empty, patterns, name, true, true));
  EXPECT_FALSE(FindAttachmentExploit(empty, true, true, true, true, true, true, true, kind, name));
  EXPECT_FALSE(HasOnlyHtmlParts(empty));
  // A blank subject and an empty text meet the rule, as the table above shows. What is lacking
  // here is the one PDF attachment.
  EXPECT_FALSE(IsPdfSpam(empty, WideString()));
  EXPECT_FALSE(IsEmptyPictureSpam(empty, WideString(), WideString(), 0, 0));
  WideString entry;
  WideString line;
  const RecipientArray recipients = Recipients({"bob@corp.example"});
  // The pattern does match the recipient, so the empty text is what keeps the rule from a hit.
  EXPECT_FALSE(MatchUserTextRules(recipients, Patterns({"bob@corp.example"}), WideList({u"word"}),
                                  true, WideString(), entry, line));
  SharedString text;
  EXPECT_FALSE(FindBlockedCharset(StringArray(), empty, text));

  // A part whose file cannot be read is neither program, archive nor picture.
  MailMessage unreadable;
  // The name ends in .exe but the path is empty, so there is no content to inspect. The tests that
  // go by content must then answer no, and not fall back on the name.
  MimePartInfo part = MimePartInfo::FromNameAndPath(WideString(u"a.exe"), SharedString(""));
  part.fileType = 2;
  unreadable.parts.Append(part);
  EXPECT_FALSE(
      FindAttachmentExploit(unreadable, false, false, false, true, true, true, false, kind, name));
  EXPECT_FALSE(IsEmptyPictureSpam(unreadable, WideString(), WideString(), 0, 0));
  EXPECT_FALSE(IsZipSpam(unreadable, WideString()));
}

TEST(ContentChecksKeys, RegisteredWithTheirDefaults) {
  ConfigStore config(SharedString("brask.ini"));
  RegisterConfigKeysOn(config);
  using namespace keyname;

  struct Key {
    const char* name;
    int32_t want;
  };

  // Other tests lean on these values: the first subject case needs case sensitivity at 1, and the
  // picture cases need the limits of 200. Changing a default here means checking those tables too.
  const Key numbers[] = {
      {InboundBlockSubjectCaseSensitive, 1},
      {InboundBlockTextCaseSensitive, 1},
      {InboundBlockHTMLCaseSensitive, 1},
      {InboundBlockAttInvert, 0},
      {InboundBlockAttInZip, 0},
      {InboundBlockAttAdvAll, 0},
      {InboundBlockAttCLSID, 0},
      {InboundBlockAttExtDot, 0},
      {InboundBlockAttMsgPart, 0},
      {InboundBlockAttDblExt, 0},
      {InboundBlockAttMsgExtBody, 0},
      {InboundBlockAttZipPP, 0},
      {InboundBlockAttExe, 0},
      {InboundBlockAttExeZip, 0},
      {InboundBlockAttZipPPInZip, 0},
      {InboundBlockEMP, 0},
      {InboundBlockMBP, 0},
      {InboundBlockAPD, 0},
      {InboundBlockRRZ, 0},
      {InboundBlockGRE, 0},
      {InboundBlockMLP, 0},
      {InboundBlockMBPHeight, 200},
      {InboundBlockMBPWidth, 200},
      {InboundBlockMLPHeight, 200},
      {InboundBlockMLPWidth, 200},
  };
  for (const Key& key : numbers) {
    SCOPED_TRACE(key.name);
    // Checked before the value is read, so a missing key is reported under its name. The ASSERT
    // ends the whole test, and the keys after it are then not looked at.
    ASSERT_TRUE(config.IsRegistered(key.name));
    EXPECT_EQ(config.GetIntByName(key.name), key.want);
  }
  for (const char* list : {InboundBlockSubject, InboundBlockText, InboundBlockHTML,
                           InboundBlockSubjectUser, InboundBlockTextUser, InboundBlockAttUser,
                           InboundBlockAtt, InboundBlockHdr, InboundBlockCharSet}) {
    SCOPED_TRACE(list);
    ASSERT_TRUE(config.IsRegistered(list));
    const ConfigValue& value = config.GetValueByName(list);
    // Some of these keys hold plain strings and others wide strings. Adding both counts tests
    // either sort without knowing which one a key uses.
    EXPECT_EQ(value.TextList().Count() + value.WideTextList().Count(), 0U);
  }
}

} // namespace
} // namespace brask
