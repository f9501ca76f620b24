// The judgements of the service-backed inbound checks that need no service: which SPF results
// block, which heuristic threshold a score reaches, the fields and five rules of a SenderBase
// answer, the report flag of the checksum service and the text whose digest the checksum
// service is asked about. The checks that ask the services (pipeline/service_checks.h) use them.
//
// Everything here works on the caller's values in time linear in its input: any thread.
#pragma once

#include "config/config_store.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "pipeline/check_gate.h"

#include <array>
#include <cstdint>

namespace brask {

// True when the SPF result sets the SPF reason: fail always, softfail with softFail, neutral
// with neutral; pass, none and every other result never.
bool SpfResultBlocks(int32_t result, bool softFail, bool neutral);

// The heuristic reason that points reach: kReasonHeuristic at or above first, else
// kReasonHeuristic2 when second is not 0 and the points are at or above it, else kReasonNone.
// So a second threshold at or above the first never gives kReasonHeuristic2.
int32_t HeuristicReasonFor(uint32_t points, int32_t first, int32_t second);

// What the SenderBase answer of one address says: the organization name (field 1) and category
// (5), the magnitudes in hundredths (23 domain daily, 24 domain monthly, 40 IP daily, 41 IP
// monthly; "3.9" is 390, further digits are cut off) and the time of the domain's first message
// (25, seconds since 1970). Fields not received are 0 or empty.
struct SenderBaseFacts {
  SharedString organization;
  SharedString category;
  uint32_t domainDaily = 0;
  uint32_t domainMonthly = 0;
  uint32_t ipDaily = 0;
  uint32_t ipMonthly = 0;
  uint32_t firstMessage = 0;
};

// Reads the fields of one TXT string into facts, a later field overwriting an earlier one: the
// text up to the first "|" and each text between two "|" is a field (the text after the last
// "|" is not read; a string without "|" has no field); a field is a decimal number, "=" and the
// value; fields without "=" or without a number before it are passed over.
void ReadSenderBaseFields(const SharedString& text, SenderBaseFacts& factsInOut);

// A magnitude value in hundredths: leading blanks skipped, the digits before the point times
// 100 plus the first two digits after it (missing ones count as 0); anything else ends the
// number; no digit gives 0. Values beyond 32 bits are held at 0xFFFFFFFF.
uint32_t ReadHundredths(const TextSlice& value);

// The five rules' settings ("InboundBlockSEBAR..."); 0 switches a rule off.
struct SenderBaseRuleSettings {
  bool spammer = true;              // R1
  uint32_t domainDailyMin = 620;    // R2 G, hundredths
  uint32_t domainAgeDays = 120;     // R2 K, days
  uint32_t ipMonthlyMin = 300;      // R3 O, hundredths
  uint32_t ipDailyMonthlyDiff = 30; // R3 D, hundredths
  uint32_t domainSpike = 50;        // R4 P, hundredths
  uint32_t ipSpike = 35;            // R5 R, hundredths
};

// The settings as configured (negative values count as 0, that is off).
SenderBaseRuleSettings ReadSenderBaseRuleSettings(const ConfigStore& config);

// The first of the rules R1 to R5 that holds for facts at nowSeconds (Unix time), or 0. For a
// rule that holds, messageOut receives its message in the current language and ruleTextOut its
// fixed rule text with the thresholds written with two decimals. A "greater by more than"
// comparison holds only when the first value is the greater one.
int32_t JudgeSenderBaseRules(const SenderBaseFacts& facts, const SenderBaseRuleSettings& settings,
                             int64_t nowSeconds, SharedString& messageOut,
                             SharedString& ruleTextOut);

// The report flag for the checksum service: 1 when reason 8, 14, 15, 18, 21 or 24 is set.
int32_t ChecksumReportFlag(const std::array<int32_t, kReasonCount>& reasons);

// The text whose digest identifies a message body for the checksum service, from its text lines
// in order: each line without its leading blanks is passed over when it is only one of the words
// "hello", "dear", "hi", "sehr", "attention" (case ignored) followed by blanks, when it contains
// "Note: forwarded message attached" or "http://" (case significant), or when it contains one of
// the recipients' addresses (WideSlice::ContainsPatternNoCase); every other line adds its
// characters above code 32. The text stops growing after the line with which it reaches 10240
// characters.
WideString BuildChecksumDigestText(const WideStringArray& lines, const RecipientArray& recipients);

// The digest text must be longer than this to be sent.
inline constexpr int32_t kChecksumDigestMinimum = 20;
// The digest text stops growing after the line with which it reaches this length.
inline constexpr int32_t kChecksumDigestCap = 10240;

// The MD4 digest of the text's UTF-16 bytes (two per character, low byte first), 16 bytes into
// digestOut.
void ChecksumDigestOf(const WideString& text, std::array<uint8_t, 16>& digestOut);

} // namespace brask
