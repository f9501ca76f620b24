// The service-free judgements of the service-backed inbound checks. See service_check_rules.h.
#include "pipeline/service_check_rules.h"

#include "config/config_key_ids.h"
#include "foundation/digest.h"
#include "foundation/message_text.h"
#include "foundation/text_slice.h"
#include "senderchecks/spf_check.h"

#include <bit>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace brask {
namespace {

#include "pipeline/service_check_rows.inc"

// Judges what the service-backed checks have gathered, using only its arguments and the
// configuration. ReadSenderBaseFields parses an answer into facts, ReadSenderBaseRuleSettings
// reads the limits, and JudgeSenderBaseRules compares the two. Magnitudes stay whole hundredths
// from parsing to comparison, so floating point serves only the rule texts.
// BuildChecksumDigestText reduces message lines to the text that ChecksumDigestOf then hashes with
// MD4. The small remaining functions turn SPF results, heuristic points and reason flags into a
// decision.
constexpr uint32_t kMaxValue = 0xFFFFFFFFu;

// Adds nothing itself: it holds a sum formed in 64 bits at the 32-bit maximum, where a plain cast
// would wrap.
uint32_t AddClamped(uint64_t value) {
  return value > kMaxValue ? kMaxValue : static_cast<uint32_t>(value);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A whole decimal number (leading blanks skipped, anything after the digits ignored), held at
// 32 bits.
uint32_t ReadWhole(const TextSlice& value) {
  int32_t i = 0;
  while (i < value.length && value.pointer[i] == ' ') {
    ++i;
  }
  uint64_t number = 0;
  for (; i < value.length && IsDigit(value.pointer[i]); ++i) {
    number = number * 10 + static_cast<uint64_t>(value.pointer[i] - '0');
    // Tested after each digit, so number stays far below the 64-bit limit however many digits
    // follow. "  120abc" gives 120, and text without a leading digit gives 0.
    if (number > kMaxValue) {
      return kMaxValue;
    }
  }
  return static_cast<uint32_t>(number);
}

// True when text (ASCII) contains word, ASCII case ignored.
bool ContainsNoCase(const SharedString& text, const char* word) {
  return TextSlice(text).Find(
             TextSlice(word, static_cast<int32_t>(std::char_traits<char>::length(word))),
             kTextIgnoreCase) >= 0;
}

bool Contains(const SharedString& text, const char* word) {
  return TextSlice(text).Find(
             TextSlice(word, static_cast<int32_t>(std::char_traits<char>::length(word))), 0) >= 0;
}

// "%0.2f" of value / 100.
SharedString Hundredths(uint32_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0.2f", static_cast<double>(value) / 100.0);
  return SharedString(buffer);
}

// "%0.2f" of a whole number.
SharedString WholeWithDecimals(uint32_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0.2f", static_cast<double>(value));
  return SharedString(buffer);
}

// first greater than second by more than limit.
bool ExceedsBy(uint32_t first, uint32_t second, uint32_t limit) {
  // The subtraction is unsigned and therefore needs first > second before it. With limit 150, 350
  // against 200 is not enough, 351 is.
  return first > second && first - second > limit;
}

// A negative setting becomes 0, the value by which the rules recognise a switched-off limit.
uint32_t Setting(const ConfigStore& config, uint32_t key) {
  const int32_t value = config.GetIntById(key);
  return value > 0 ? static_cast<uint32_t>(value) : 0;
}

bool IsBlankChar(char16_t c) {
  return c == u' ' || c == u'\t';
}

// True when the line (leading blanks removed) is only a greeting word followed by blanks.
bool IsGreetingOnly(const WideSlice& line) {
  static const char16_t* const kWords[] = {u"hello", u"dear", u"hi", u"sehr", u"attention"};
  // The length of "attention", the longest of the words; a longer line cannot match and skips the
  // comparisons.
  constexpr int32_t kLongestWord = 9;
  int32_t end = line.length;
  while (end > 0 && IsBlankChar(line.pointer[end - 1])) {
    --end;
  }
  if (end > kLongestWord) {
    return false;
  }
  // The whole rest must equal a word, ignoring case: "Dear  " is a greeting, "Dear Bob" and
  // "hello," are not.
  const WideSlice word(line.pointer, end);
  for (const char16_t* candidate : kWords) {
    const int32_t n = static_cast<int32_t>(std::char_traits<char16_t>::length(candidate));
    if (word.EqualsNoCaseExact(WideSlice(candidate, n))) {
      return true;
    }
  }
  return false;
}

// What one pass over a line finds: "http://" or the forwarded-message note (both case
// significant, both with a ":" at their fifth character), and whether it holds an "@".
struct LineMarks {
  // Once this is true, hasAt may be incomplete, since ScanLine stops at that point.
  bool passedOver = false;
  bool hasAt = false;
};

LineMarks ScanLine(std::u16string_view line) {
  static constexpr std::u16string_view kHttp = u"http://";
  static constexpr std::u16string_view kNote = u"Note: forwarded message attached";
  LineMarks marks;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u'@') {
      marks.hasAt = true;
    } else if (line[i] == u':' && i >= 4) {
      const std::u16string_view from = line.substr(i - 4);
      if (from.starts_with(kHttp) || from.starts_with(kNote)) {
        marks.passedOver = true;
        return marks;
      }
    }
  }
  return marks;
}

} // namespace

bool SpfResultBlocks(int32_t result, bool softFail, bool neutral) {
  switch (result) {
  case kSpfFail:
    return true;
  case kSpfSoftfail:
    return softFail;
  case kSpfNeutral:
    return neutral;
  // Results other than these three, a pass among them, do not block under any setting.
  default:
    return false;
  }
}

int32_t HeuristicReasonFor(uint32_t points, int32_t first, int32_t second) {
  // Both sides are widened to 64 bits, because a negative limit compared as unsigned would turn
  // into a huge one. With limits 100 and 60, 100 points give kReasonHeuristic, 75 give
  // kReasonHeuristic2 and 59 none. Only second treats 0 as switched off.
  if (static_cast<int64_t>(points) >= first) {
    return kReasonHeuristic;
  }
  if (second != 0 && static_cast<int64_t>(points) >= second) {
    return kReasonHeuristic2;
  }
  return kReasonNone;
}

uint32_t ReadHundredths(const TextSlice& value) {
  int32_t i = 0;
  while (i < value.length && value.pointer[i] == ' ') {
    ++i;
  }
  uint64_t whole = 0;
  bool any = false;
  for (; i < value.length && IsDigit(value.pointer[i]); ++i) {
    any = true;
    whole = whole * 10 + static_cast<uint64_t>(value.pointer[i] - '0');
    if (whole > kMaxValue) {
      return kMaxValue;
    }
  }
  uint64_t fraction = 0;
  if (i < value.length && value.pointer[i] == '.') {
    ++i;
    // Always two rounds, so a missing digit counts as 0: "3.5" gives 350 and ".7" gives 70.
    // Further digits are cut off, not rounded: "3.456" gives 345.
    for (int32_t digits = 0; digits < 2; ++digits) {
      fraction *= 10;
      if (i < value.length && IsDigit(value.pointer[i])) {
        any = true;
        fraction += static_cast<uint64_t>(value.pointer[i] - '0');
        ++i;
      }
    }
  }
  // The whole part may fit 32 bits and still exceed them times 100, as 50000000 does, hence the
  // clamp. Text without a digit gives 0.
  return any ? AddClamped(whole * 100 + fraction) : 0;
}

// A field counts only when a "|" closes it: "1=Example|23=4.5|25=1000" sets organization and
// domainDaily (450) but not firstMessage. Facts that the text does not name keep their values, so
// several texts can fill one set of facts in turn.
void ReadSenderBaseFields(const SharedString& text, SenderBaseFacts& factsInOut) {
  const char* chars = text.Data();
  const int32_t length = text.Length();
  int32_t start = 0;
  for (int32_t bar = 0; bar < length; ++bar) {
    if (chars[bar] != '|') {
      continue;
    }
    const TextSlice field(chars + start, bar - start);
    start = bar + 1;
    int32_t equals = 0;
    while (equals < field.length && IsDigit(field.pointer[equals])) {
      ++equals;
    }
    // The length is tested before the "=" is read, so a field of digits only is not read past its
    // end. Numbers of more than four digits are skipped as well.
    if (equals == 0 || equals >= field.length || field.pointer[equals] != '=' || equals > 4) {
      continue; // no number, or no "=" right after it
    }
    const uint32_t number = ReadWhole(TextSlice(field.pointer, equals));
    const TextSlice value(field.pointer + equals + 1, field.length - equals - 1);
    switch (number) {
    case 1:
      factsInOut.organization = SharedString::FromSlice(value);
      break;
    case 5:
      factsInOut.category = SharedString::FromSlice(value);
      break;
    case 23:
      factsInOut.domainDaily = ReadHundredths(value);
      break;
    case 24:
      factsInOut.domainMonthly = ReadHundredths(value);
      break;
    case 25:
      factsInOut.firstMessage = ReadWhole(value);
      break;
    case 40:
      factsInOut.ipDaily = ReadHundredths(value);
      break;
    case 41:
      factsInOut.ipMonthly = ReadHundredths(value);
      break;
    default:
      break;
    }
  }
}

// The magnitude limits are in hundredths like the facts, so a setting of 350 means 3.50;
// domainAgeDays is in whole days.
SenderBaseRuleSettings ReadSenderBaseRuleSettings(const ConfigStore& config) {
  SenderBaseRuleSettings settings;
  settings.spammer = config.GetIntById(keyid::InboundBlockSEBAR1Spammer) != 0;
  settings.domainDailyMin = Setting(config, keyid::InboundBlockSEBAR2DayMagMin);
  settings.domainAgeDays = Setting(config, keyid::InboundBlockSEBAR2DayMin);
  settings.ipMonthlyMin = Setting(config, keyid::InboundBlockSEBAR3MonMagMin);
  settings.ipDailyMonthlyDiff = Setting(config, keyid::InboundBlockSEBAR3DayMonDiff);
  settings.domainSpike = Setting(config, keyid::InboundBlockSEBAR4DayMonDiff);
  settings.ipSpike = Setting(config, keyid::InboundBlockSEBAR5DayMonDiff);
  return settings;
}

// The rules are tried in order and the first that holds gives its number, 1 to 5. The two texts
// are written only on a hit, so on 0 they keep what the caller had in them.
int32_t JudgeSenderBaseRules(const SenderBaseFacts& facts, const SenderBaseRuleSettings& settings,
                             int64_t nowSeconds, SharedString& messageOut,
                             SharedString& ruleTextOut) {
  const SenderBaseRuleSettings& s = settings;
  if (s.spammer && ContainsNoCase(facts.organization, "spammer")) {
    messageOut = GetLocalizedText(kRowSenderBaseSpammerNetwork);
    ruleTextOut = SharedString("R1:Org_Name_1 eq 'spammer'");
    return 1;
  }
  // A first-message time of 0 means that none is known and cannot make a domain new. An age limit
  // of 30 days is 2592000 seconds; the signed 64-bit difference lets a time after nowSeconds count
  // as a negative age, which is below the limit.
  if (s.domainDailyMin != 0 && s.domainAgeDays != 0 && facts.domainDaily > s.domainDailyMin &&
      facts.firstMessage != 0 &&
      nowSeconds - static_cast<int64_t>(facts.firstMessage) <
          static_cast<int64_t>(s.domainAgeDays) * 86400) {
    messageOut = GetLocalizedText(kRowSenderBaseNewDomain);
    ruleTextOut = SharedString("R2:Domain_Daily_Magnitude_23 > ") + Hundredths(s.domainDailyMin) +
                  " AND (time - Domain_First_Message_25 < " + WholeWithDecimals(s.domainAgeDays) +
                  " days)";
    return 2;
  }
  // With a minimum of 300 and a difference of 100, a monthly 350 needs a daily 451 to hit. The
  // category words are found anywhere in the text but case must match, unlike in rule 1.
  if (s.ipMonthlyMin != 0 && s.ipDailyMonthlyDiff != 0 && facts.ipMonthly > s.ipMonthlyMin &&
      ExceedsBy(facts.ipDaily, facts.ipMonthly, s.ipDailyMonthlyDiff) &&
      (Contains(facts.category, "isp") || Contains(facts.category, "nsp"))) {
    messageOut = GetLocalizedText(kRowSenderBaseIspSpike);
    ruleTextOut = SharedString("R3:IP_Monthly_Magnitude_41 > ") + Hundredths(s.ipMonthlyMin) +
                  " AND IP_Daily_Magnitude_40 - IP_Monthly_Magnitude_41 > " +
                  Hundredths(s.ipDailyMonthlyDiff) + " AND Org_Category_5 = 'isp' OR 'nsp'";
    return 3;
  }
  // A magnitude of 0 counts as not reported; without that test a daily 200 beside a missing
  // monthly value would look like a spike.
  if (s.domainSpike != 0 && facts.domainDaily != 0 && facts.domainMonthly != 0 &&
      ExceedsBy(facts.domainDaily, facts.domainMonthly, s.domainSpike)) {
    messageOut = GetLocalizedText(kRowSenderBaseDomainSpike);
    ruleTextOut = SharedString("R4:Domain_Daily_Magnitude_23 - Domain_Monthly_Magnitude_24 > ") +
                  Hundredths(s.domainSpike);
    return 4;
  }
  // Compares the same two magnitudes as rule 3, but needs no category and no monthly minimum, so
  // it can still catch what rule 3 let pass.
  if (s.ipSpike != 0 && facts.ipDaily != 0 && facts.ipMonthly != 0 &&
      ExceedsBy(facts.ipDaily, facts.ipMonthly, s.ipSpike)) {
    messageOut = GetLocalizedText(kRowSenderBaseIpSpike);
    ruleTextOut = SharedString("R5:IP_Daily_Magnitude_40 - IP_Monthly_Magnitude_41 > ") +
                  Hundredths(s.ipSpike);
    return 5;
  }
  return 0;
}

int32_t ChecksumReportFlag(const std::array<int32_t, kReasonCount>& reasons) {
  for (const int32_t reason : {kReasonExploit, kReasonHeuristic, kReasonHeuristic2, kReasonFromUs,
                               kReasonSpf, kReasonImageSpam}) {
    if (reasons[static_cast<size_t>(reason)] != 0) {
      return 1;
    }
  }
  return 0;
}

WideString BuildChecksumDigestText(const WideStringArray& lines, const RecipientArray& recipients) {
  std::vector<WideString> addresses;
  for (uint32_t i = 1; i <= recipients.Count(); ++i) {
    // Widened once here, so that the loop over the lines does not convert each address again.
    addresses.push_back(TextSlice(recipients.At(i)->address).AnsiToWide());
  }
  std::u16string text;
  text.reserve(kChecksumDigestCap);
  // The cap is tested only between lines: the line that crosses it is added whole, so the text can
  // end up longer than kChecksumDigestCap.
  for (uint32_t i = 1; i <= lines.Count() && text.size() < static_cast<size_t>(kChecksumDigestCap);
       ++i) {
    const WideString& whole = *lines.At(i);
    std::u16string_view line(whole.Data(), static_cast<size_t>(whole.Length()));
    while (!line.empty() && IsBlankChar(line.front())) {
      line.remove_prefix(1);
    }
    const WideSlice slice(line.data(), static_cast<int32_t>(line.size()));
    const LineMarks marks = ScanLine(line);
    if (marks.passedOver || IsGreetingOnly(slice)) {
      continue;
    }
    // Every address holds an "@", so a line without one cannot name a recipient.
    bool hasRecipient = false;
    if (marks.hasAt) {
      for (const WideString& address : addresses) {
        // An empty address names nobody and must not decide whether a line is dropped.
        if (!address.IsEmpty() && slice.ContainsPatternNoCase(address)) {
          hasRecipient = true;
          break;
        }
      }
    }
    if (hasRecipient) {
      continue;
    }
    for (const char16_t c : line) {
      // Drops blanks, tabs and control characters, so "Buy  now" and "Buy now" both give "Buynow"
      // and spacing does not change the digest.
      if (c > 32) {
        text.push_back(c);
      }
    }
  }
  return WideString::FromChars(text.data(), static_cast<int32_t>(text.size()));
}

void ChecksumDigestOf(const WideString& text, std::array<uint8_t, 16>& digestOut) {
  Md4Context context;
  // Both branches hash the same bytes, so a text has the same digest on every platform.
  if constexpr (std::endian::native == std::endian::little) {
    // char16_t in memory already is UTF-16LE.
    context.Update(text.Data(), static_cast<size_t>(text.Length()) * 2);
    Md4Final(digestOut.data(), context);
    return;
  }
  // The characters as UTF-16LE bytes, hashed in pieces of a fixed buffer.
  uint8_t bytes[4096];
  size_t used = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const auto c = static_cast<uint16_t>(text.Data()[i]);
    bytes[used++] = static_cast<uint8_t>(c & 0xFF);
    bytes[used++] = static_cast<uint8_t>(c >> 8);
    // Each round adds two bytes and the buffer size is even, so used meets it exactly; an odd size
    // would be stepped over and the buffer overrun.
    if (used == sizeof bytes) {
      context.Update(bytes, used);
      used = 0;
    }
  }
  // Hashes what the last full buffer left over, which is 0 bytes for an empty text.
  context.Update(bytes, used);
  Md4Final(digestOut.data(), context);
}

} // namespace brask
