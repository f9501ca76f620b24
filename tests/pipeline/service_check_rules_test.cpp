// The judgements of the service-backed checks without their services: the SPF switches, the two
// heuristic thresholds, SenderBase fields and rules R1 to R5 with their texts, the checksum
// report flag and the digest text, whose MD4 is compared with openssl's over the same bytes.
#include "config/config_keys.h"
#include "foundation/charset.h"
#include "foundation/hex_text.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "pipeline/service_check_rules.h"
#include "senderchecks/spf_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/mailformat/run_program.h"

namespace brask {
namespace {

// Feeds fixed results, points and answer strings to the judgements behind the service checks, so
// no network or clock is involved. SenderBase data takes two steps: ReadSenderBaseFields fills a
// facts object from the answer, then JudgeSenderBaseRules applies the rules to it. For the
// checksum, message lines are first reduced to a digest text and that text is then hashed. The
// texts of the rules follow the current language, so the tests that compare them set it
// themselves.
TEST(ServiceCheckRulesTest, SpfResultsThatBlock) {
  struct Case {
    const char* label;
    int32_t result;
    bool softFail;
    bool neutral;
    bool want;
  };

  // Each switch affects its own result only: a softfail with just the neutral switch on does not
  // block. A fail blocks with both switches off, and a pass or a check that did not run does not
  // block with both on.
  const Case cases[] = {
      {"fail always", kSpfFail, false, false, true},
      {"softfail with its switch (default on)", kSpfSoftfail, true, false, true},
      {"softfail with its switch off", kSpfSoftfail, false, true, false},
      {"neutral with the default (off)", kSpfNeutral, true, false, false},
      {"neutral with its switch", kSpfNeutral, true, true, true},
      {"pass never", kSpfPass, true, true, false},
      {"not evaluated never", kSpfNotEvaluated, true, true, false},
      {"not run never", kSpfNotYetEvaluated, true, true, false},
      {"none never", kSpfNone, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SpfResultBlocks(c.result, c.softFail, c.neutral), c.want);
  }
}

TEST(ServiceCheckRulesTest, HeuristicThresholds) {
  struct Case {
    const char* label;
    uint32_t points;
    int32_t first;
    int32_t second;
    int32_t want;
  };

  // Reaching a threshold is enough, so 50 of 50 counts. The first threshold is tested before the
  // second; with 50/60, 70 points reach both and report the first, so the second reason cannot
  // occur. Zero differs between the two: it disables the second threshold, but as a first
  // threshold it is reached by 0 points.
  const Case cases[] = {
      {"55 of 50/30: the first only", 55, 50, 30, kReasonHeuristic},
      {"35 of 50/30: the second only", 35, 50, 30, kReasonHeuristic2},
      {"exactly the first", 50, 50, 30, kReasonHeuristic},
      {"exactly the second", 30, 50, 30, kReasonHeuristic2},
      {"below both", 29, 50, 30, kReasonNone},
      {"second threshold 0 never counts", 35, 50, 0, kReasonNone},
      {"second threshold 0, first reached", 60, 50, 0, kReasonHeuristic},
      {"second above the first never gives 15", 70, 50, 60, kReasonHeuristic},
      {"second above the first, below both", 45, 50, 60, kReasonNone},
      {"zero points, zero first threshold", 0, 0, 0, kReasonHeuristic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HeuristicReasonFor(c.points, c.first, c.second), c.want);
  }
}

TEST(ServiceCheckRulesTest, SenderBaseFields) {
  struct Case {
    const char* label;
    std::vector<const char*> strings;
    const char* organization;
    const char* category;
    // Magnitudes are kept as whole hundredths, so "3.9" becomes 390 and comparisons need no
    // floating point. The first-message time is kept as the plain number.
    uint32_t domainDaily, domainMonthly, ipDaily, ipMonthly, firstMessage;
  };

  // A bar ends a field, so text after the last bar is dropped: "40=3.9|41=3.5" sets the daily
  // value to 390 and leaves the monthly one at 0. Digits past the second decimal are cut, not
  // rounded: 6.219 gives 621, ".5" gives 50 and "7" gives 700. A value that is no number gives 0.
  // A field lacking "=" or its number is skipped without stopping the fields after it.
  const Case cases[] = {
      {"the listed client",
       {"1=Known Spammer Inc|5=isp|40=3.9|41=3.5|"},
       "Known Spammer Inc",
       "isp",
       0,
       0,
       390,
       350,
       0},
      {"no bar: no field", {"1=Known Spammer Inc"}, "", "", 0, 0, 0, 0, 0},
      {"text after the last bar not read", {"40=3.9|41=3.5"}, "", "", 0, 0, 390, 0, 0},
      {"fields without = passed over", {"junk|1Known|=5|5=nsp|"}, "", "nsp", 0, 0, 0, 0, 0},
      {"later overwrites earlier, across strings",
       {"1=A|23=6.2|", "1=B|24=1|25=1700000000|"},
       "B",
       "",
       620,
       100,
       0,
       0,
       1700000000},
      {"digits past the hundredths cut off",
       {"23=6.219|24=.5|40=7|41=x|"},
       "",
       "",
       621,
       50,
       700,
       0,
       0},
      {"empty value", {"1=|5=|"}, "", "", 0, 0, 0, 0, 0},
      {"no strings", {}, "", "", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One facts object collects all strings of a row, so a later string overwrites the fields it
    // names and leaves the others alone.
    SenderBaseFacts facts;
    for (const char* text : c.strings) {
      ReadSenderBaseFields(SharedString(text), facts);
    }
    EXPECT_STREQ(facts.organization.CStr(), c.organization);
    EXPECT_STREQ(facts.category.CStr(), c.category);
    EXPECT_EQ(facts.domainDaily, c.domainDaily);
    EXPECT_EQ(facts.domainMonthly, c.domainMonthly);
    EXPECT_EQ(facts.ipDaily, c.ipDaily);
    EXPECT_EQ(facts.ipMonthly, c.ipMonthly);
    EXPECT_EQ(facts.firstMessage, c.firstMessage);
  }
}

TEST(ServiceCheckRulesTest, SenderBaseRules) {
  // A fixed time passed in as an argument keeps the domain-age cases exact.
  constexpr int64_t kNow = 1800000000;

  struct Case {
    const char* label;
    const char* answer;
    bool spammerRule;
    int32_t want;
    const char* message;
    const char* ruleText;
  };

  // 119 days is below the limit of 120 and counts as new; the next line's 120 days does not,
  // because the comparison is strict.
  const std::string recent = "25=" + std::to_string(kNow - 119 * 86400) + "|";
  const std::string old = "25=" + std::to_string(kNow - 120 * 86400) + "|";
  // The table keeps only c_str() pointers, so these strings need names that outlive it; a
  // temporary would be gone before the loop runs.
  const std::string r2Recent = "23=6.21|" + recent;
  const std::string r2Old = "23=6.21|" + old;
  const std::string r2Low = "23=6.20|" + recent;
  // The rules are tried in order and the first hit wins, so one answer gives R1 or, with that rule
  // off, R3. "ISP" in capitals fails R3's category test, but 390 - 350 = 40 still exceeds R5's 35.
  // Limits are strict: 400 - 349 = 51 meets R4, 400 - 350 = 50 does not. With 100 daily and 500
  // monthly the volume fell, and this must not pass for a huge rise through unsigned wrap-around.
  // R4 also needs a monthly value, or a lone 400 would count as a spike.
  const Case cases[] = {
      {"R1: organization name holds spammer", "1=Known Spammer Inc|5=isp|40=3.9|41=3.5|", true, 1,
       "IP is a spammer network", "R1:Org_Name_1 eq 'spammer'"},
      {"R3 once R1 is off: 350 > 300, 390 - 350 > 30, isp",
       "1=Known Spammer Inc|5=isp|40=3.9|41=3.5|", false, 3,
       "IP hosted at ISP/NSP has a volume spike",
       "R3:IP_Monthly_Magnitude_41 > 3.00 AND IP_Daily_Magnitude_40 - IP_Monthly_Magnitude_41 > "
       "0.30 AND Org_Category_5 = 'isp' OR 'nsp'"},
      {"R3 needs the category (case as received)", "5=ISP|40=3.9|41=3.5|", true, 5,
       "IP has a volume spike", "R5:IP_Daily_Magnitude_40 - IP_Monthly_Magnitude_41 > 0.35"},
      {"R2: new domain, high volume", r2Recent.c_str(), true, 2,
       "Domain is new with very high volume",
       "R2:Domain_Daily_Magnitude_23 > 6.20 AND (time - Domain_First_Message_25 < 120.00 days)"},
      {"R2: 120 days is not new", r2Old.c_str(), true, 0, "", ""},
      {"R2: magnitude must be above 6.20", r2Low.c_str(), true, 0, "", ""},
      {"R2: no first-message time", "23=9|", true, 0, "", ""},
      {"R4: domain spike", "23=4|24=3.49|", true, 4, "Domain has a volume spike",
       "R4:Domain_Daily_Magnitude_23 - Domain_Monthly_Magnitude_24 > 0.50"},
      {"R4: exactly 0.50 is not more", "23=4|24=3.5|", true, 0, "", ""},
      {"R5: falling volume is no spike", "40=1|41=5|", true, 0, "", ""},
      {"R4 needs both magnitudes", "23=4|", true, 0, "", ""},
      {"no bar: no rule", "1=Known Spammer Inc", true, 0, "", ""},
  };
  SetCurrentLanguage(kLanguageEnglish);
  // The thresholds stay at their defaults for all rows, and the limits quoted in the wanted rule
  // texts, such as 3.00 and 0.30, come from them.
  SenderBaseRuleSettings settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SenderBaseFacts facts;
    ReadSenderBaseFields(SharedString(c.answer), facts);
    settings.spammer = c.spammerRule;
    // Both texts start empty for each row, and a row with no hit expects them to be still empty.
    SharedString message;
    SharedString ruleText;
    EXPECT_EQ(JudgeSenderBaseRules(facts, settings, kNow, message, ruleText), c.want);
    EXPECT_STREQ(message.CStr(), c.message);
    EXPECT_STREQ(ruleText.CStr(), c.ruleText);
  }
}

TEST(ServiceCheckRulesTest, SenderBaseRulesOffAtZeroAndInGerman) {
  SenderBaseFacts facts;
  // These values would exceed a limit of zero easily: the domain rise is 900 - 100 = 800 and the
  // IP rise 900 - 400 = 500. Getting 0 below shows that a zero limit turns a rule off instead of
  // letting everything through.
  ReadSenderBaseFields(SharedString("1=Spammer|5=isp|23=9|24=1|40=9|41=4|"), facts);
  SenderBaseRuleSettings off;
  off.spammer = false;
  off.domainDailyMin = 0;
  off.ipMonthlyMin = 0;
  off.domainSpike = 0;
  off.ipSpike = 0;
  SharedString message;
  SharedString ruleText;
  EXPECT_EQ(JudgeSenderBaseRules(facts, off, 0, message, ruleText), 0);
  SetCurrentLanguage(kLanguageGerman);
  EXPECT_EQ(JudgeSenderBaseRules(facts, SenderBaseRuleSettings{}, 0, message, ruleText), 1);
  // The o-umlaut is the single byte F6, so the narrow message is not UTF-8.
  EXPECT_STREQ(message.CStr(), "Die IP geh\xF6rt zu einem Spammer-Netz");
  // Puts English back for tests that run later in the process. The checks above are EXPECTs, which
  // do not leave the test on failure, so this line is still reached.
  SetCurrentLanguage(kLanguageEnglish);
}

TEST(ServiceCheckRulesTest, ChecksumReportFlag) {
  for (int32_t reason = 0; reason < kReasonCount; ++reason) {
    SCOPED_TRACE(reason);
    std::array<int32_t, kReasonCount> reasons{};
    // One reason is set at a time, so each has to raise the flag, or leave it down, on its own.
    reasons[static_cast<size_t>(reason)] = 1;
    const bool reported = reason == kReasonExploit || reason == kReasonHeuristic ||
                          reason == kReasonHeuristic2 || reason == kReasonFromUs ||
                          reason == kReasonSpf || reason == kReasonImageSpam;
    EXPECT_EQ(ChecksumReportFlag(reasons), reported ? 1 : 0);
  }
  EXPECT_EQ(ChecksumReportFlag({}), 0);
}

// Keeps the low byte of each UTF-16 unit. That loses nothing for characters up to FF, which covers
// the digest texts compared here.
std::string Latin1(const WideString& text) {
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) {
    out.push_back(static_cast<char>(text.Data()[i]));
  }
  return out;
}

TEST(ServiceCheckRulesTest, ChecksumDigestText) {
  struct Case {
    const char* label;
    std::vector<const char*> lines;
    std::string want;
  };

  const Case cases[] = {
      {"Hello alone and a link line are passed over", {"Hello", "see http://spam.example/x"}, ""},
      {"Hello Bob counts", {"Hello Bob"}, "HelloBob"},
      {"greetings with blanks around, case ignored",
       {"   HELLO  ", "\tdear", "Hi", "sehr ", "Attention", "hi,"},
       "hi,"},
      {"forwarded note and http:// are case significant",
       {"Note: forwarded message attached", "note: Forwarded message attached", "HTTP://x"},
       "note:Forwardedmessageattached"
       "HTTP://x"},
      {"a line naming a recipient, case ignored", {"for Bob@Corp.test only", "Buy now"}, "Buynow"},
      {"blanks, tabs and controls left out",
       {"a b\tc\x01"
        "d"},
       "abcd"},
  };
  RecipientArray recipients;
  recipients.Append(EnvelopeRecipient(SharedString("bob@corp.test")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WideStringArray wide;
    for (const char* line : c.lines) {
      wide.Append(Utf8ToWide(TextSlice::FromCString(line)));
    }
    EXPECT_EQ(Latin1(BuildChecksumDigestText(wide, recipients)), c.want);
  }
}

TEST(ServiceCheckRulesTest, ChecksumDigestTextStopsAfterTheLineReachingTheCap) {
  // Ten lines give 10000 characters, still below the cap, so the eleventh is added in full rather
  // than cut at 10240. The twelfth line and the one ending in "y" must add nothing.
  const std::string line(1000, 'x');
  WideStringArray lines;
  for (int i = 0; i < 12; ++i) {
    lines.Append(Utf8ToWide(TextSlice::FromCString(line.c_str())));
  }
  lines.Append(Utf8ToWide(TextSlice::FromCString((line + "y").c_str())));
  // 11 lines make 11000 characters: the eleventh reaches 10240 and the text stops after it.
  EXPECT_EQ(BuildChecksumDigestText(lines, RecipientArray()).Length(), 11000);
}

TEST(ServiceCheckRulesTest, ChecksumDigestMatchesOpensslMd4OfUtf16le) {
  // The euro sign lies above FF, so its high byte is not zero and a digest over narrowed text
  // would differ. The empty text covers hashing no bytes at all. The literal is split before "e"
  // because that letter is a hex digit and would extend the escape.
  const char* texts[] = {"Buy cheap watches now, only today",
                         "Gr\xC3\xBC\xC3\x9F"
                         "e aus K\xC3\xB6ln \xE2\x82\xAC 10",
                         ""};
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  for (const char* utf8 : texts) {
    SCOPED_TRACE(utf8);
    const WideString text = Utf8ToWide(TextSlice::FromCString(utf8));
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const std::filesystem::path file = dir / ("brask-md4-" + std::to_string(getpid()) + ".bin");
    {
      // The inner block closes the stream, so all bytes are written out before openssl opens the
      // file.
      std::ofstream out(file, std::ios::binary);
      for (int32_t i = 0; i < text.Length(); ++i) {
        const auto c = static_cast<uint16_t>(text.Data()[i]);
        // Writing the low byte first produces UTF-16LE whatever the byte order of the machine.
        out.put(static_cast<char>(c & 0xFF));
        out.put(static_cast<char>(c >> 8));
      }
    }
    // MD4 belongs to openssl's legacy provider, which has to be named; the default one is named
    // too because an explicit choice replaces the automatic loading. With -r the digest comes
    // first in the output.
    const std::string output = RunProgram({"/usr/bin/openssl", "dgst", "-md4", "-provider",
                                           "legacy", "-provider", "default", "-r", file.string()});
    std::filesystem::remove(file);
    std::array<uint8_t, 16> digest{};
    ChecksumDigestOf(text, digest);
    // Sixteen bytes make 32 hex digits, so the cut removes the file name. The comparison is case
    // sensitive.
    EXPECT_EQ(std::string(DigestBytesToHex(digest.data()).CStr()), output.substr(0, 32));
  }
}

} // namespace
} // namespace brask
