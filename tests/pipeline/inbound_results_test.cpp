// The scanner report texts, the result lines and the hard-limit texts of the inbound pipeline,
// in English.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "foundation/charset.h"
#include "foundation/process_state.h"
#include "pipeline/inbound_results.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// The expected texts are compared word for word, so the fixture fixes the language as well as the
// settings. Files are written to a private folder that exists from SetUp to TearDown.
class InboundResultsTest : public ::testing::Test {
protected:
  InboundResultsTest() : config_(SharedString("brask.ini")) {
    RegisterConfigKeysOn(config_);
    RegisterConfigKeyIdsOn(config_);
  }

  void SetUp() override {
    SetCurrentLanguage(kLanguageEnglish);
    // A folder of the test's own: ctest runs the cases of this fixture side by side.
    char pattern[] = "/tmp/brask-inbound-results-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array and
    // not a pointer to a literal. If it fails, the test body is skipped; TearDown still runs, but
    // folder_ is then empty and nothing is removed.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }

  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A scanner report file with the bytes given; its path.
  SharedString Report(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder_ / name;
    // Binary mode keeps "\r\n" as given. The stream is a temporary, so it is flushed and closed at
    // the end of this statement, before the path is handed to code that reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return SharedString(path.string().c_str());
  }

  ConfigStore config_;
  std::filesystem::path folder_;
};

TEST_F(InboundResultsTest, ScannerOutputLines) {
  struct Case {
    const char* label;
    int32_t useLine;
    const char* file; // null: no file of that name
    bool blankPath;
    std::vector<std::string> want;
  };

  const Case cases[] = {
      {"every line unchanged",
       0,
       "  Eicar-Test FOUND \r\nsecond line\n",
       false,
       {"  Eicar-Test FOUND ", "second line"}},
      {"only the chosen line, trimmed",
       2,
       "scanner 1.0\n  Win.Test.EICAR \nsummary\n",
       false,
       {"Win.Test.EICAR"}},
      {"a file shorter than the chosen line gives all lines",
       2,
       "Only-Line\n",
       false,
       {"Only-Line"}},
      {"an unterminated last line counts", 0, "a\nb", false, {"a", "b"}},
      {"ANSI text converted", 0, "Virus \xE9t\xE9\n", false, {"Virus \xE9t\xE9"}},
      {"an unreadable file adds nothing", 0, nullptr, false, {}},
      {"a blank path adds nothing", 0, nullptr, true, {}},
  };
  // The number gives each case its own file name. A case without a file gets a name that was never
  // written, so it cannot pick up the report of an earlier case.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(config_.SetIntByName("VirusPostScannerUseLine", c.useLine));
    const std::string name = "report" + std::to_string(n++) + ".txt";
    SharedString path =
        c.file != nullptr ? Report(name, c.file) : SharedString((folder_ / name).string().c_str());
    if (c.blankPath) {
      path = SharedString(" ");
    }
    WideStringArray lines;
    // A line already present must survive, including in the cases where the file cannot be read or
    // the path is blank. This shows that the call appends and leaves the array alone when it has
    // nothing to add.
    lines.Append(WideString(u"kept"));
    AppendScannerOutput(config_, path, lines);
    std::vector<std::string> want{"kept"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(NarrowLines(lines), want);
  }
}

TEST_F(InboundResultsTest, VirusFindingTexts) {
  const SharedString report = Report("eicar.txt", "Eicar-Test-Signature\nmore\n");
  // Readable but holding nothing except blanks. The finding text must then drop the parentheses,
  // just as for a missing file, and not print an empty pair.
  const SharedString empty = Report("empty.txt", "   \n");
  const SharedString missing((folder_ / "missing.txt").string().c_str());

  WideStringArray lines;
  BuildVirusReportLines(config_, u"invoice.zip", report, lines);
  EXPECT_EQ(NarrowLines(lines),
            (std::vector<std::string>{"Virus: Scanner reported virus infection for invoice.zip",
                                      "Eicar-Test-Signature", "more"}));
  WideStringArray unread;
  BuildVirusReportLines(config_, u"invoice.zip", missing, unread);
  EXPECT_EQ(NarrowLines(unread),
            (std::vector<std::string>{"Virus: Scanner reported virus infection for invoice.zip"}));

  EXPECT_EQ(Narrow(GetFirstVirusName(config_, report)), "Eicar-Test-Signature");
  EXPECT_EQ(Narrow(GetFirstVirusName(config_, missing)), "");
  EXPECT_EQ(Narrow(FormatVirusFinding(config_, u"invoice.zip", report)),
            "invoice.zip (Eicar-Test-Signature)");
  EXPECT_EQ(Narrow(FormatVirusFinding(config_, u"invoice.zip", missing)), "invoice.zip");
  EXPECT_EQ(Narrow(FormatVirusFinding(config_, u"invoice.zip", empty)), "invoice.zip");
}

TEST_F(InboundResultsTest, TwoWideTagsReplacedOneAfterTheOther) {
  // The first tag is replaced at all its places, then the second in the result: "<DATA> in <LINE>,
  // <DATA>" becomes "buy in <LINE>, buy" and then "buy in Buy now, buy".
  EXPECT_EQ(Narrow(ReplaceTwoWideTags(u"<DATA> in <LINE>, <DATA>", u"<DATA>", u"buy", u"<LINE>",
                                      u"Buy now")),
            "buy in Buy now, buy");
  // A first value holding the second tag gets it replaced in the second pass.
  EXPECT_EQ(Narrow(ReplaceTwoWideTags(u"<DATA>", u"<DATA>", u"x <LINE>", u"<LINE>", u"y")), "x y");
  EXPECT_EQ(Narrow(ReplaceTwoWideTags(u"no tags", u"<DATA>", u"a", u"<LINE>", u"b")), "no tags");
}

TEST_F(InboundResultsTest, ResultLines) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, int32_t>> settings;
    ResultLineValues values;
    std::vector<std::string> want;
  };

  // Builds the values of a case from defaults plus the fields the lambda sets. Lists have to be
  // filled by calls, which a braced initializer cannot do. The first case shows that the defaults
  // alone log nothing.
  auto values = [](auto fill) {
    ResultLineValues v;
    fill(v);
    return v;
  };
  const Case cases[] = {
      {"nothing to report", {}, {}, {}},
      {"Bayes and heuristic values",
       {},
       values([](ResultLineValues& v) {
         v.bayesValue = 87;
         v.heuristicPoints = 60;
         v.heuristicLines.AppendAll(WideList({u"Subject in capitals", u"Bcc only"}));
       }),
       {"Bayes: 87", " Heur: 60"}},
      {"VerboseHeur adds the joined scorer lines",
       {{"VerboseHeur", 1}},
       values([](ResultLineValues& v) {
         v.heuristicPoints = 60;
         v.heuristicLines.AppendAll(WideList({u"Subject in capitals", u"Bcc only"}));
       }),
       {" Heur: 60", " Heur: Subject in capitals, Bcc only"}},
      {"SPF not evaluated and DKIM not verified log nothing",
       {},
       values([](ResultLineValues& v) {
         // Both texts are filled in, so the silence must come from the codes 8 and 101 and not
         // from blank text.
         v.spfResult = 8;
         v.spfText = "pass";
         v.dkimStatus = 101;
         v.dkimText = u"not verified";
       }),
       {}},
      {"SPF and DKIM",
       {},
       values([](ResultLineValues& v) {
         // A DKIM status of 0 is a real result and is logged, so it must not be taken for "not
         // set".
         v.spfResult = 2;
         v.spfText = "fail";
         v.dkimStatus = 0;
         v.dkimText = u"valid signature";
       }),
       {"  SPF: fail", " DKIM: valid signature"}},
      {"a blank SPF text logs nothing",
       {},
       values([](ResultLineValues& v) {
         v.spfResult = 2;
         v.spfText = " ";
       }),
       {}},
      {"SURBL lines only with VerboseSURBL",
       {},
       values([](ResultLineValues& v) {
         v.surblQueries.Append(SharedString("spam.example"));
         v.surblListed = true;
       }),
       {}},
      {"SURBL queries and the listed domain",
       {{"VerboseSURBL", 1}},
       values([](ResultLineValues& v) {
         v.surblQueries.Append(SharedString("spam.example"));
         v.surblQueries.Append(SharedString("shop.example"));
         v.surblListed = true;
         v.surblDomain = "spam.example";
         v.surblService = "multi.surbl.test";
       }),
       {"SURBL: query for spam.example", "SURBL: query for shop.example",
        "SURBL: spam.example is on multi.surbl.test"}},
      {"form words run together, the last comma removed",
       {},
       values([](ResultLineValues& v) {
         // Each word is followed by a comma and the last comma is cut, giving
         // "HTML,TNEF,Calendar". No setting is needed here because VerboseFormat is on by default,
         // unlike VerboseHeur and VerboseSURBL.
         v.removals.html = true;
         v.removals.tnef = true;
         v.removals.calendar = true;
       }),
       {" Form: HTML,TNEF,Calendar"}},
      {"every form word in order",
       {},
       values([](ResultLineValues& v) { v.removals = {true, true, true, true, true, true}; }),
       {" Form: HTML,Script,TNEF,DSN,OWA,Calendar"}},
      {"VerboseFormat off",
       {{"VerboseFormat", 0}},
       values([](ResultLineValues& v) { v.removals.owa = true; }),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new store per case keeps a verbose switch turned on in one case from adding lines to the
    // next.
    ConfigStore config(SharedString("brask.ini"));
    RegisterConfigKeysOn(config);
    RegisterConfigKeyIdsOn(config);
    for (const auto& [key, value] : c.settings) {
      ASSERT_TRUE(config.SetBoolByName(key, value != 0));
    }
    WideStringArray lines;
    AppendResultLines(config, c.values, lines);
    EXPECT_EQ(NarrowLines(lines), c.want);
  }
}

// Sizes are shown in whole kilobytes, rounded down: 5000 / 1024 is 4.88 and gives "4 K". 1024
// itself is still shown in bytes. Depth has a reason line but neither report text nor status code,
// and an outcome that is not a limit gives empty results from all three functions.
TEST_F(InboundResultsTest, HardLimitTexts) {
  struct Case {
    const char* label;
    InboundOutcome outcome;
    uint32_t size;
    std::string why;
    std::vector<std::string> report;
    std::string status;
  };

  const Case cases[] = {
      {"size in kilobytes",
       InboundOutcome::kSizeLimit,
       5000,
       "  Why: Message size over limit",
       {"Message size is 4 K"},
       "5.3.4"},
      {"size in bytes",
       InboundOutcome::kSizeLimit,
       1024,
       "  Why: Message size over limit",
       {"Message size is 1024 Bytes"},
       "5.3.4"},
      {"hop count", InboundOutcome::kHopCount, 0, "  Why: Max hop count reached", {}, "5.4.6"},
      {"deep count sends nothing",
       InboundOutcome::kDepth,
       0,
       "  Why: Max deep count reached",
       {},
       ""},
      {"attachment count",
       InboundOutcome::kAttachmentCount,
       0,
       "  Why: Max attachment count reached",
       {"There are more than 10 attachments in the message"},
       "5.6.3"},
      {"not a limit", InboundOutcome::kReason, 0, "", {}, ""},
  };
  // The attachment text quotes the configured limit, not the number of parts found, so the 10 set
  // here has to appear in "more than 10 attachments".
  ASSERT_TRUE(config_.SetIntByName("SMTPMaxAttCount", 10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Narrow(HardLimitWhyLine(c.outcome)), c.why);
    WideStringArray lines;
    AppendHardLimitReportLines(config_, c.outcome, c.size, lines);
    EXPECT_EQ(NarrowLines(lines), c.report);
    EXPECT_EQ(std::string(HardLimitStatusCode(c.outcome)), c.status);
  }
}

} // namespace
} // namespace brask
