// The built-in tables of the heuristic scorer: bulk mailer names (X-Mailer values), header names
// that bulk mailers leave, subject phrases, text phrases and compound text rules, with their
// points. Row order is evaluation order and therefore the order of the reason lines. The tables
// are constant data; nothing reads or changes them at run time.
//
// Phrase matching: a phrase is searched with WideSlice::ContainsPatternNoCase, or with
// WideSlice::ContainsPattern where its case is significant ('*', '?' and '#' are wildcards; a
// phrase longer than two characters that begins and ends with a space matches whole words). A
// phrase that begins with a space but does not end with one is a plain substring search that
// includes the leading space.
//
// Everything here reads constant data only and may be called from any thread.
#pragma once

#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brask {

// An X-Mailer value compared as a whole (TextSlice::EqualsNoCase), or a header field name
// (HeaderField::HasName).
struct HeuristicNameRow {
  const char* name;
  uint32_t points;
};

// A phrase: the same characters as UTF-16 for the search and as 8-bit text for the reason line.
struct HeuristicPhraseRow {
  const char16_t* pattern;
  const char* text;
  uint32_t points;
  bool caseSignificant;
};

// Holds when the text contains at least one word of each group (case ignored); adds its points
// and its reason once, however many words match.
struct CompoundTextRule {
  std::span<const char16_t* const> firstGroup;
  std::span<const char16_t* const> secondGroup;
  uint32_t points;
  const MessageRow* reason;
};

// One step of the text table: a phrase row or a compound rule (exactly one is set).
struct TextTableEntry {
  const HeuristicPhraseRow* phrase;
  const CompoundTextRule* compound;
};

inline constexpr uint32_t kBulkMailerCount = 15;
inline constexpr uint32_t kBulkHeaderCount = 10;
inline constexpr uint32_t kSubjectPhraseCount = 29;
inline constexpr uint32_t kTextPhraseCount = 142;
inline constexpr uint32_t kCompoundRuleCount = 12;
inline constexpr uint32_t kTextTableLength = kTextPhraseCount + kCompoundRuleCount;

extern const HeuristicNameRow kBulkMailers[kBulkMailerCount];
extern const HeuristicNameRow kBulkHeaders[kBulkHeaderCount];
extern const HeuristicPhraseRow kSubjectPhrases[kSubjectPhraseCount];
// The text phrases in table order (the compound rules stand between them in kTextTable).
extern const HeuristicPhraseRow kTextPhrases[kTextPhraseCount];
extern const CompoundTextRule kCompoundRules[kCompoundRuleCount];
// Evaluation order of the text table: 12 phrases, compound rules 1 to 3, 130 phrases, compound
// rules 4 to 12.
extern const std::array<TextTableEntry, kTextTableLength> kTextTable;

// Reason prefixes: "Subject contains \"<PHRASE>\"" and "Text contains \"<PHRASE>\"".
extern const MessageRow kRowSubjectContainsPhrase;
extern const MessageRow kRowTextContainsPhrase;
// "Bulk x-mailer found".
extern const MessageRow kRowBulkXMailerFound;
// "Header has line \"<NAME>\"".
extern const MessageRow kRowHeaderHasLine;

// Every reason row of the tables and of the heuristic text checks, for the check that each holds
// five texts with the same placeholders.
std::span<const MessageRow* const> HeuristicReasonRows();

// True when the phrase occurs in the text under the phrase's case rule.
bool PhraseMatches(const HeuristicPhraseRow& row, const WideSlice& text);
// True when the text contains a word of the first group and a word of the second group. The
// words of a group are tried in order until one holds; the second group only when the first
// holds.
bool CompoundRuleHolds(const CompoundTextRule& rule, const WideSlice& text);
// The reason line of a phrase row: the prefix row in the current language with the phrase,
// without its leading and trailing spaces (wildcards unchanged), in double quotes.
SharedString PhraseReason(const MessageRow& prefixRow, const HeuristicPhraseRow& row);

// The first bulk mailer row whose name equals the X-Mailer value (case ignored, spaces at the
// end of the longer side ignored), or null.
const HeuristicNameRow* FindBulkMailer(const SharedString& xMailer);

// Each subject phrase in order: a match adds its points to totalInOut and appends its reason
// ("Subject contains ...") to reasonsInOut. The phrases are searched in one pass over the
// subject. pointsOut, when given, receives the points of each appended line.
void ScoreSubjectPhrases(const WideSlice& subject, uint32_t& totalInOut, StringArray& reasonsInOut,
                         std::vector<uint32_t>* pointsOut = nullptr);
// The text table in evaluation order: each matching phrase and each holding compound rule adds
// its points and appends its reason ("Text contains ..." or the rule's fixed text). The phrases
// and compound words are searched in one pass over the text (PhraseScanner), with the answers
// of PhraseMatches and CompoundRuleHolds.
void ScoreTextPhrases(const WideSlice& text, uint32_t& totalInOut, StringArray& reasonsInOut,
                      std::vector<uint32_t>* pointsOut = nullptr);

} // namespace brask
