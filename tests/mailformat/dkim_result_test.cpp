// DKIM result classes, texts and the verbose log line.
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/thread_base.h"
#include "mailformat/dkim_result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/std_strings.h"
#include "tests/mailformat/run_program.h"

namespace brask {
namespace {

// Checks how a numeric DKIM result becomes a class, a text in the current language and a fixed
// English authentication text, and how the verbose log line is built. The fixture's tests work on
// process-wide state, the current language and the log sink, so set-up starts from English and
// tear-down puts both back. The last test stands outside the fixture: it reruns the row generator
// and compares its output with the committed include file.
class DkimResultTest : public ::testing::Test {
protected:
  void SetUp() override { SetCurrentLanguage(kLanguageEnglish); }

  // The sink a test installs is a local variable of that test, so a pointer left behind would
  // dangle once the test returns.
  void TearDown() override {
    SetCurrentLanguage(kLanguageEnglish);
    SetLogSink(nullptr);
  }
};

TEST_F(DkimResultTest, EveryCodeHasItsClassTextAndAuthText) {
  struct Case {
    int code;
    int wantClass;
    const char* wantText;
    const char* wantAuth;
  };

  // Codes 11 and 12, like 21 and 22, share a text but differ in class, and the class 2 member has
  // an empty authentication text. The last two rows, 2 and -1, must come out like 101: class 4,
  // "Unknown error" and "dkim=none".
  const Case cases[] = {
      {0, 0, "Signature is valid", "dkim=pass (good signature)"},
      {1, 0, "Signature is valid, extra data available", "dkim=pass (good signature)"},
      {11, 1, "Signature is available, but failed to verify",
       "dkim=fail (signature did not verify)"},
      {12, 2, "Signature is available, but failed to verify", ""},
      {21, 1, "Body hash mismatch", "dkim=fail (body hash did not verify)"},
      {22, 2, "Body hash mismatch", ""},
      {31, 4, "No signature available in message", "dkim=none"},
      {32, 1, "Signature is missing, but required by ADSP (Author Domain Signing Practices)",
       "dkim=fail (adsp=all)"},
      {33, 1, "Arguments are not usable", "dkim=fail (signature missing required tag)"},
      {34, 1, "Arguments are not usable", "dkim=fail (signature syntax error)"},
      {35, 1, "Arguments are not usable", "dkim=fail (incompatible version)"},
      {41, 4, "Unknown error", "dkim=none"},
      {42, 3, "Unable to get critical resource (temporary failure)", "dkim=temperror"},
      {43, 1, "No public key available (permanent failure)", "dkim=fail (no key for signature)"},
      {51, 1, "No public key available (permanent failure)", "dkim=fail (key syntax error)"},
      {52, 1, "No public key available (permanent failure)", "dkim=fail (key syntax error)"},
      {53, 1, "No public key available (permanent failure)",
       "dkim=fail (signature missing required tag)"},
      {54, 1, "Key has been revoked", "dkim=fail (key revoked)"},
      {55, 1, "Unusable key", "dkim=fail (key syntax error)"},
      {61, 4, "Unknown error", "dkim=none"},
      {71, 1, "Signature is missing, but required by ADSP (Author Domain Signing Practices)",
       "dkim=fail (adsp=all)"},
      {72, 4, "Unknown error", "dkim=none"},
      {81, 1, "Unknown error", "dkim=fail"},
      {82, 1, "Unknown error", "dkim=fail"},
      {101, 4, "Unknown error", "dkim=none"},
      {102, 4, "Unknown error", "dkim=none"},
      {2, 4, "Unknown error", "dkim=none"},
      {-1, 4, "Unknown error", "dkim=none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(DkimResultClass(c.code), c.wantClass);
    // Neutral means class 2 or 4, so 12 and 31 are neutral, while 42 in class 3 is not.
    EXPECT_EQ(DkimResultIsNeutral(c.code), c.wantClass == 2 || c.wantClass == 4);
    EXPECT_EQ(Str(DkimResultText(c.code)), c.wantText);
    EXPECT_EQ(Str(DkimAuthResultText(c.code)), c.wantAuth);
  }
}

TEST_F(DkimResultTest, TextsFollowTheLanguageAuthTextsDoNot) {
  SetCurrentLanguage(kLanguageGerman);
  // The umlaut is the single byte 0xFC, so these texts are not UTF-8.
  EXPECT_EQ(Str(DkimResultText(54)), "Der Schl\xFC"
                                     "ssel wurde widerrufen");
  EXPECT_EQ(Str(DkimVerboseLabel(kDkimVerboseGetTxt)), " DKIM: hole TXT f\xFCr ");
  EXPECT_EQ(Str(DkimAuthResultText(54)), "dkim=fail (key revoked)");
  SetCurrentLanguage(kLanguageFrench);
  EXPECT_EQ(Str(DkimVerboseLabel(kDkimVerboseTxtIs)), " DKIM: TXT is: ");
  // A label number outside the known ones gives an empty string rather than a fallback text.
  EXPECT_EQ(Str(DkimVerboseLabel(99)), "");
}

TEST_F(DkimResultTest, EveryLanguageHasEveryText) {
  // Stepping by one works because the language constants are consecutive numbers; a language
  // numbered outside English to Spanish would go unchecked.
  for (uint32_t language = kLanguageEnglish; language <= kLanguageSpanish; ++language) {
    SCOPED_TRACE(language);
    SetCurrentLanguage(language);
    // Code 99 is not in the table of the first test, so it checks the fallback text in each
    // language.
    for (int code : {0, 1, 11, 21, 31, 32, 33, 42, 43, 54, 55, 99}) {
      EXPECT_GT(DkimResultText(code).Length(), 0) << code;
    }
    for (int label : {kDkimVerboseSignature, kDkimVerboseGetTxt, kDkimVerboseTxtIs}) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      EXPECT_EQ(Str(DkimVerboseLabel(label)).rfind(" DKIM: ", 0), 0u) << label;
    }
  }
}

TEST_F(DkimResultTest, VerboseLineOnlyWithTheFlag) {
  CaptureSink sink;
  SetLogSink(&sink);
  // Without the flag nothing is logged, even though a thread number is given.
  DkimLogVerbose("silent", 7, 0);
  DkimLogVerbose("no thread", 0, kDkimFlagVerbose);
  // The extra bit 0x80 must not disturb the flag test. CR and LF each become a question mark, so
  // one text cannot spread over two log lines.
  DkimLogVerbose("two\r\nlines", 12, kDkimFlagVerbose | 0x80);
  SetLogSink(nullptr);
  const auto lines = sink.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Thread number 0 leaves out the prefix that number 12 gets below.
  EXPECT_EQ(lines[0], "no thread");
  EXPECT_EQ(lines[1], Str(ThreadNumberText(12)) + "two??lines");
}

TEST(DkimRowsTest, GeneratedRowsMatchTheirSource) {
  const std::string dir = BRASK_SOURCE_DIR;
  // The "-" sends the rows to standard output, which RunProgram returns, so the committed file is
  // never overwritten here.
  const std::string generated =
      RunProgram({"/usr/bin/python3", dir + "/scripts/gen_message_rows.py",
                  dir + "/mailformat/dkim_rows.rows", "-"});
  std::ifstream in(dir + "/mailformat/dkim_rows.inc", std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(generated, committed.str()) << "regenerate mailformat/dkim_rows.inc";
}

} // namespace
} // namespace brask
