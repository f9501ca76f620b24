// Enhanced status code texts: completion of missing codes, lookups by subject and detail, the
// override file "smtpdsn.txt" read at every lookup, and the built-in table.
#include "config/app_context.h"
#include "delivery/dsn_message.h"
#include "delivery/status_texts.h"
#include "foundation/charset.h"
#include "foundation/gateway_utils.h"
#include "foundation/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/config/test_home.h"
#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

// Exercises the completion of missing or malformed status codes, the lookup of a title and lines
// for a code, and the shape of the built-in table. The fixture gives its tests a home and an
// application context, so a file written by WriteOverride is there for the next lookup of the same
// test. The completion and lookup tests run tables of cases and read the status string back, since
// the functions may rewrite it. BuiltinStatusTexts and SameStatusDetail are plain tests and need
// no context.
class StatusTexts : public ::testing::Test {
protected:
  void SetUp() override {
    // Removed before the context is created, so that a TEMP inherited from the shell cannot reach
    // it.
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    // A fatal failure here keeps the test body from running; TearDown still runs.
    ASSERT_NE(CreateAppContext(), nullptr);
  }

  void TearDown() override { DeleteAppContext(); }

  void WriteOverride(const std::string& bytes) { home_.Write("smtpdsn.txt", bytes); }

  // Constructed before SetUp and destroyed after TearDown, so the context is deleted while its
  // home still exists.
  TestHome home_;
};

TEST_F(StatusTexts, LookupByClassFreeSubjectAndDetail) {
  struct Case {
    const char* label;
    const char* status;
    const char* wantOverview;
    // Compared as a prefix of the lines found; an empty list leaves the lines of a well-formed
    // code unchecked.
    std::vector<std::string> wantFirstLines;
  };

  // 5.0.1 and 4.0.2 show that the class is left out of the match: they find the texts stored for
  // class 2. 5.7.100 keeps its value but finds no entry, while 5.10.1 is replaced by 5.0.0.
  const Case cases[] = {
      {"class digit not compared", "4.4.7", "Delivery time expired", {}},
      {"5.0.1 finds 2.0.1",
       "5.0.1",
       "Message delivered",
       {"The message was successfully delivered to the final recipient."}},
      {"4.0.2 finds 2.0.2",
       "4.0.2",
       "Message relayed",
       {"Unfortunately, the remote mail system does not support confirmation of"}},
      {"two-digit detail", "5.7.10", "Encryption needed", {}},
      {"one-digit detail is not 5.7.10 or 5.7.13", "5.7.1", "Delivery not authorized", {}},
      {"three-digit detail never found", "5.7.100", "No ESC description available", {}},
      {"two-digit subject is malformed: 5.0.0", "5.10.1", "Unknown error", {}},
      {"the added line of 5.1.1",
       "5.1.1",
       "Bad destination mailbox address",
       {"The mailbox named in the address does not exist at the destination system.",
        "This means the address portion to the left of the @ sign is invalid."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString status(c.status);
    WideString overview;
    WideStringArray lines;
    DescribeStatus(999999, status, overview, lines, 0);
    // The word malformed in the label selects this branch, so a reworded label changes what is
    // checked. The status is then rewritten to 5.0.0 and the overview is the ErrorText of the code
    // passed in, with no lines.
    if (std::string(c.label).find("malformed") != std::string::npos) {
      EXPECT_EQ(std::string(status.CStr()), "5.0.0");
      EXPECT_EQ(Utf8(overview), std::string(ErrorText(999999).CStr()));
      EXPECT_TRUE(lines.IsEmpty());
      continue;
    }
    EXPECT_EQ(std::string(status.CStr()), c.status);
    EXPECT_EQ(Utf8(overview), c.wantOverview);
    const std::vector<std::string> got = Utf8Lines(lines);
    for (size_t i = 0; i < c.wantFirstLines.size(); ++i) {
      // Fatal, because got[i] would read past the end when fewer lines came back.
      ASSERT_LT(i, got.size());
      EXPECT_EQ(got[i], c.wantFirstLines[i]);
    }
  }
}

TEST_F(StatusTexts, ProgramStatusCodesCompleteTheCode) {
  struct Case {
    const char* label;
    int32_t code;
    const char* status;
    uint64_t options;
    const char* wantStatus;
    bool wantResolved;
  };

  // A well-formed status wins over the mapping: code 7 maps to 4.4.2, yet 5.1.1 stays. The
  // malformed 550 counts as missing, so code 105 gives 5.1.2 and code 2, which has no mapping, the
  // default 5.0.0. kDsnRepeatedProblem turns that default into 4.0.0.
  const Case cases[] = {
      {"time-out maps to 4.4.2", 7, "", 0, "4.4.2", true},
      {"no mapping: 5.0.0", 2, "", 0, "5.0.0", false},
      {"no mapping, repeated problem: 4.0.0", 2, "", kDsnRepeatedProblem, "4.0.0", false},
      {"malformed 550 replaced by the mapping", 105, "550", 0, "5.1.2", true},
      {"malformed 550 without mapping", 2, "550", 0, "5.0.0", false},
      {"well-formed code stays despite a mapping", 7, "5.1.1", 0, "5.1.1", true},
      {"Winsock reset", 10054, "", 0, "4.3.2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString status(c.status);
    // The status ends up well formed either way; false tells that it is the default.
    EXPECT_EQ(ResolveStatusCode(c.code, status, c.options), c.wantResolved);
    EXPECT_EQ(std::string(status.CStr()), c.wantStatus);
  }
  SharedString status;
  WideString overview;
  StatusOverview(7, status, overview, 0);
  EXPECT_EQ(Utf8(overview), "Bad connection");
  // Emptied, so that code 2 starts without a status whatever the first call left there.
  status = SharedString();
  StatusOverview(2, status, overview, 0);
  EXPECT_EQ(Utf8(overview), std::string(ErrorText(2).CStr()));
}

TEST_F(StatusTexts, OverrideFileIsReadAtEveryLookup) {
  SharedString status("5.1.1");
  WideString title;
  WideStringArray lines;
  ASSERT_TRUE(DsnStatusText(status, title, lines));
  EXPECT_EQ(Utf8(title), "Bad destination mailbox address");

  // The file says 4.1.1 and the lookup 5.1.1: the class is not compared here either, and the file
  // goes before the built-in entry found above.
  WriteOverride("4.1.1\r\nNo such user here\r\nAsk the postmaster (\xC3\xA9t\xC3\xA9).\r\n");
  // Cleared so that the comparison below sees the lines of this lookup alone.
  lines.Clear();
  ASSERT_TRUE(DsnStatusText(status, title, lines));
  EXPECT_EQ(Utf8(title), "No such user here");
  EXPECT_EQ(Utf8Lines(lines), std::vector<std::string>{"Ask the postmaster (\xC3\xA9t\xC3\xA9)."});

  // Other codes still come from the built-in table behind the file.
  lines.Clear();
  ASSERT_TRUE(DsnStatusText(SharedString("5.2.2"), title, lines));
  EXPECT_EQ(Utf8(title), "Mailbox full");
}

TEST_F(StatusTexts, OverrideFileEdgeLines) {
  struct Case {
    const char* label;
    std::string file;
    const char* status;
    const char* wantTitle;
    std::vector<std::string> wantLines;
  };

  // The file and the built-in table act as one list with the file in front. When 5.2.2 ends the
  // file, the next line is the table's first, the code 5.0.0, which becomes the title, and its
  // texts follow as lines. The signature is a literal of its own because the escape \xBF would
  // take in the digit 5 after it.
  const Case cases[] = {
      {"trailing blank: six characters never match five",
       "5.1.1 \nMine\nline\n",
       "5.1.1",
       "Bad destination mailbox address",
       {}},
      {"a signature hides the first code line",
       "\xEF\xBB\xBF"
       "5.1.1\nMine\nline\n",
       "5.1.1",
       "Bad destination mailbox address",
       {}},
      {"code as last line: title from the built-in table",
       "x\n5.2.2",
       "5.2.2",
       "5.0.0",
       {"Other undefined Status", "Undefined Status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteOverride(c.file);
    WideString title;
    WideStringArray lines;
    ASSERT_TRUE(DsnStatusText(SharedString(c.status), title, lines));
    EXPECT_EQ(Utf8(title), c.wantTitle);
    if (!c.wantLines.empty()) {
      const std::vector<std::string> got = Utf8Lines(lines);
      ASSERT_GE(got.size(), c.wantLines.size());
      for (size_t i = 0; i < c.wantLines.size(); ++i) {
        EXPECT_EQ(got[i], c.wantLines[i]);
      }
    }
  }
}

TEST(BuiltinStatusTexts, TableShape) {
  StringArray lines;
  ASSERT_TRUE(AppendBuiltinStatusTexts(lines));
  EXPECT_EQ(lines.Count(), 262U);
  uint32_t entries = 0;
  // At counts from 1, so Count() itself is the last valid index.
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    const SharedString& line = *lines.At(i);
    if (IsEnhancedStatusCode(line)) {
      ++entries;
      // A code may not be the last line. This makes At(i + 1) exist, and the next check then wants
      // a title there rather than another code.
      ASSERT_LT(i + 1, lines.Count() + 1);
      EXPECT_FALSE(IsEnhancedStatusCode(*lines.At(i + 1))) << line.CStr();
    } else {
      EXPECT_LE(line.Length(), 76) << line.CStr();
    }
  }
  EXPECT_EQ(entries, 62U);
}

// The class is ignored, but the rest must agree in length too, so 5.7.10 does not match 5.7.1. A
// three-digit detail fails even against itself, in line with the failed lookup of 5.7.100 above.
TEST(SameStatusDetail, Lengths) {
  EXPECT_TRUE(SameStatusDetail(SharedString("2.1.1"), SharedString("5.1.1")));
  EXPECT_TRUE(SameStatusDetail(SharedString("5.7.10"), SharedString("4.7.10")));
  EXPECT_FALSE(SameStatusDetail(SharedString("5.7.10"), SharedString("5.7.1")));
  EXPECT_FALSE(SameStatusDetail(SharedString("5.7.100"), SharedString("5.7.100")));
}

} // namespace
} // namespace brask
