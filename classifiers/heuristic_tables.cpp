// The built-in tables of the heuristic scorer and the walkers that score a subject or a text
// against them.
#include "classifiers/heuristic_tables.h"

#include "classifiers/heuristic_private.h"
#include "classifiers/phrase_scanner.h"

#include <algorithm>
#include <vector>

namespace brask {

#include "classifiers/heuristic_rows.inc"

// Returns a view of the list, not a copy. The scoring code below never goes through this list: it
// names its rows directly or reaches them through the reason pointers in kCompoundRules. A row
// missing from the list would therefore still score and give its reason, but a caller walking this
// view would not see it.
std::span<const MessageRow* const> HeuristicReasonRows() {
  return kHeuristicReasonRowList;
}

// One phrase written once: the UTF-16 pattern and the 8-bit reason text from the same literal.
#define HEURISTIC_PHRASE(text, points, caseSignificant)                                            \
  { u"" text, text, points, caseSignificant }

// The name of row 4 is a signature of our own choosing that stands for the mailers which sign
// with their author's name.
const HeuristicNameRow kBulkMailers[kBulkMailerCount] = {
    {"eGroups Message Poster", 43},
    {"jpfree Group Mail Express", 28},
    {"Outlook Express 3.14159", 43},
    {"Qwirlmail Bulk Sender 2.3 by Tilman Quernheim", 28},
    {"MMailer v3.0", 28},
    {"EVAMAIL", 28},
    {"Caretop 2604", 28},
    {"Direct Email", 28},
    {"Advanced Mass Sender", 27},
    {"Calypso", 27},
    {"Easy Mass Mailer", 27},
    {"Ellipse Bulk Emailer", 27},
    {"FoxMail", 27},
    {"MassE-Mail", 27},
    {"WinNT's Blat", 27},
};

// Points differ by row, from 13 to 28, so a hit has to be scored with its own row's number. The
// array takes its size from kBulkHeaderCount: one initializer too many fails to compile, but one
// too few compiles and leaves a default entry at the end, so change the count together with the
// rows.
const HeuristicNameRow kBulkHeaders[kBulkHeaderCount] = {
    {"X-Encoding", 28}, {"x-esmtp", 15},          {"X-Library", 13},    {"X-MailingID", 28},
    {"X-PMFLAGS", 28},  {"X-Precedence-Ref", 28}, {"X-ServerHost", 28}, {"X-x", 28},
    {"X-VMP-Text", 28}, {"X-Message-Info", 28},
};

// The row index doubles as the pattern number in SubjectScanner, and the row order is the order of
// the reason lines. Rows score independently, so overlapping phrases add up: when both " free "
// (4) and " free instant " (28) are hit, the subject gets 32 points and two reasons. The blanks
// inside the quotes belong to the pattern; PhraseReason trims them only for display.
const HeuristicPhraseRow kSubjectPhrases[kSubjectPhraseCount] = {
    HEURISTIC_PHRASE("% off", 5, false),
    HEURISTIC_PHRASE(" free ", 4, false),
    HEURISTIC_PHRASE(" now only ", 5, false),
    HEURISTIC_PHRASE(" your bills ", 7, false),
    HEURISTIC_PHRASE(" your debt ", 7, false),
    HEURISTIC_PHRASE(" your credit ", 7, false),
    HEURISTIC_PHRASE(" buy ", 8, false),
    HEURISTIC_PHRASE(" for only ", 9, false),
    HEURISTIC_PHRASE(" lifeinsurance ", 16, false),
    HEURISTIC_PHRASE(" your own ", 20, false),
    HEURISTIC_PHRASE(" approved ", 20, false),
    HEURISTIC_PHRASE(" approval ", 20, false),
    HEURISTIC_PHRASE(" double your ", 22, false),
    HEURISTIC_PHRASE(" guaranteed ", 24, false),
    HEURISTIC_PHRASE(" as seen ", 25, false),
    HEURISTIC_PHRASE(" hello ", 26, false),
    HEURISTIC_PHRASE(" lose * pounds ", 27, false),
    HEURISTIC_PHRASE(" lose * lbs ", 27, false),
    HEURISTIC_PHRASE(" lose weight ", 27, false),
    HEURISTIC_PHRASE(" your Family ", 27, false),
    HEURISTIC_PHRASE(" free instant ", 28, false),
    HEURISTIC_PHRASE(" viagra ", 28, false),
    HEURISTIC_PHRASE("viagra.a", 28, false),
    HEURISTIC_PHRASE("stilnox.x", 28, false),
    HEURISTIC_PHRASE("valium.m", 28, false),
    HEURISTIC_PHRASE("vicodin.n", 28, false),
    HEURISTIC_PHRASE("tramadol.l", 28, false),
    HEURISTIC_PHRASE(" ADV ", 22, true),
    HEURISTIC_PHRASE(" GUARANTEE ", 24, true),
};

// Rows 1 to 12 come before compound rules 1 to 3, rows 13 to 142 before compound rules 4 to 12.
// The rows keep their text exactly, odd spellings and stray parentheses included, so that they
// match what they always matched.
const HeuristicPhraseRow kTextPhrases[kTextPhraseCount] = {
    HEURISTIC_PHRASE(" you do not wish to receive ", 1, false),
    HEURISTIC_PHRASE(" you no longer wish to receive ", 1, false),
    HEURISTIC_PHRASE(" received this in error ", 1, false),
    HEURISTIC_PHRASE(" save up to ", 1, false),
    HEURISTIC_PHRASE(" we do notsend unsolicited ", 2, false),
    HEURISTIC_PHRASE(" be amazed ", 2, false),
    HEURISTIC_PHRASE(" better memory ", 2, false),
    HEURISTIC_PHRASE(" why wait ", 4, false),
    HEURISTIC_PHRASE(" what are you waiting for ", 4, false),
    HEURISTIC_PHRASE(" cable converter ", 4, false),
    HEURISTIC_PHRASE(" cable descrambler ", 4, false),
    HEURISTIC_PHRASE(" to be removed from mailings ", 5, false),
    HEURISTIC_PHRASE(" free trial ", 5, false),
    HEURISTIC_PHRASE(" compare rates ", 5, false),
    HEURISTIC_PHRASE(" boss! ", 5, false),
    HEURISTIC_PHRASE(" completely free ", 7, false),
    HEURISTIC_PHRASE(" totally free ", 7, false),
    HEURISTIC_PHRASE(" special promotion ", 8, false),
    HEURISTIC_PHRASE(" your own boss ", 8, false),
    HEURISTIC_PHRASE(" don't delete this ", 8, false),
    HEURISTIC_PHRASE(" do not delete ", 8, false),
    HEURISTIC_PHRASE(" money! ", 8, false),
    HEURISTIC_PHRASE(" your income ", 9, false),
    HEURISTIC_PHRASE(" avoid bankruptcy ", 9, false),
    HEURISTIC_PHRASE(" past bankruptcy ", 9, false),
    HEURISTIC_PHRASE(" no cost ", 10, false),
    HEURISTIC_PHRASE(" no charge ", 10, false),
    HEURISTIC_PHRASE(" dear friend ", 10, false),
    HEURISTIC_PHRASE(" ravages of aging ", 10, false),
    HEURISTIC_PHRASE(" dear candidate ", 11, false),
    HEURISTIC_PHRASE(" mortgage rates ", 11, false),
    HEURISTIC_PHRASE(" receive special offer ", 11, false),
    HEURISTIC_PHRASE(" buy direct ", 11, false),
    HEURISTIC_PHRASE(" while you sleep ", 11, false),
    HEURISTIC_PHRASE(" viagra express ", 11, false),
    HEURISTIC_PHRASE(" viagra online ", 11, false),
    HEURISTIC_PHRASE(" viagra overnight ", 11, false),
    HEURISTIC_PHRASE(" the following form ", 11, false),
    HEURISTIC_PHRASE(" no obligation ", 12, false),
    HEURISTIC_PHRASE(" 100% completely natural ", 13, false),
    HEURISTIC_PHRASE(" 100% totally natural ", 13, false),
    HEURISTIC_PHRASE(" time to refinance now ", 13, false),
    HEURISTIC_PHRASE(" time to refinancnow ", 13, false),
    HEURISTIC_PHRASE(" free leads ", 14, false),
    HEURISTIC_PHRASE(" we promise you ", 14, false),
    HEURISTIC_PHRASE(" supplies are limited ", 14, false),
    HEURISTIC_PHRASE(" cents on the dollar ", 15, false),
    HEURISTIC_PHRASE(" free sample ", 15, false),
    HEURISTIC_PHRASE(" get it now ", 15, false),
    HEURISTIC_PHRASE(" confidential order ", 15, false),
    HEURISTIC_PHRASE(" mail was sent to you because ", 16, false),
    HEURISTIC_PHRASE(" free installation ", 16, false),
    HEURISTIC_PHRASE(" cash bonus ", 17, false),
    HEURISTIC_PHRASE(" join millions ", 18, false),
    HEURISTIC_PHRASE(" join thousands) ", 18, false),
    HEURISTIC_PHRASE(" free preview ", 18, false),
    HEURISTIC_PHRASE(" low interest rates? ", 19, false),
    HEURISTIC_PHRASE(" new extension ", 19, false),
    HEURISTIC_PHRASE(" no strings attached ", 20, false),
    HEURISTIC_PHRASE(" financially free ", 20, false),
    HEURISTIC_PHRASE(" why pay more ", 21, false),
    HEURISTIC_PHRASE(" secretly record ", 21, false),
    HEURISTIC_PHRASE(" luxury car ", 21, false),
    HEURISTIC_PHRASE(" oprah! ", 21, false),
    HEURISTIC_PHRASE(" to be removed ", 22, false),
    HEURISTIC_PHRASE(" subject to credit approval ", 22, false),
    HEURISTIC_PHRASE(" been turned down ", 22, false),
    HEURISTIC_PHRASE(" You won't be dissappointed ", 22, false),
    HEURISTIC_PHRASE(" stock alert ", 23, false),
    HEURISTIC_PHRASE(" believe your eyes ", 23, false),
    HEURISTIC_PHRASE(" free website ", 24, false),
    HEURISTIC_PHRASE(" make you rich ", 24, false),
    HEURISTIC_PHRASE(" get rich quick ", 24, false),
    HEURISTIC_PHRASE(" extra cash ", 24, false),
    HEURISTIC_PHRASE(" amazing product ", 25, false),
    HEURISTIC_PHRASE(" amazing rates ", 25, false),
    HEURISTIC_PHRASE(" save millions ", 25, false),
    HEURISTIC_PHRASE(" save thousands ", 25, false),
    HEURISTIC_PHRASE(" accept credit cards ", 25, false),
    HEURISTIC_PHRASE(" are accepting credit cards ", 25, false),
    HEURISTIC_PHRASE(" free membership ", 26, false),
    HEURISTIC_PHRASE(" no inventory ", 26, false),
    HEURISTIC_PHRASE(" free access ", 26, false),
    HEURISTIC_PHRASE(" initial investment ", 27, false),
    HEURISTIC_PHRASE(" never receive another mailing ", 28, false),
    HEURISTIC_PHRASE(" your email address was obtained ", 28, false),
    HEURISTIC_PHRASE(" you are receiving this special offer ", 28, false),
    HEURISTIC_PHRASE(" you have provided permission ", 28, false),
    HEURISTIC_PHRASE(" not a registered investment advisor ", 28, false),
    HEURISTIC_PHRASE(" Unsolicited Commercial Electronic Mail Act", 28, false),
    HEURISTIC_PHRASE(" there is no catch ", 28, false),
    HEURISTIC_PHRASE(" not intended for residents ", 28, false),
    HEURISTIC_PHRASE(" receive third party email ", 28, false),
    HEURISTIC_PHRASE(" free quote ", 28, false),
    HEURISTIC_PHRASE(" free investment ", 28, false),
    HEURISTIC_PHRASE(" no credit check ", 28, false),
    HEURISTIC_PHRASE(" no investment ", 28, false),
    HEURISTIC_PHRASE(" someone using your identity ", 28, false),
    HEURISTIC_PHRASE(" you can search for anyone ", 28, false),
    HEURISTIC_PHRASE(" compete for your business ", 28, false),
    HEURISTIC_PHRASE(" dig up information ", 28, false),
    HEURISTIC_PHRASE(" serious cash ", 28, false),
    HEURISTIC_PHRASE(" stop snoring ", 28, false),
    HEURISTIC_PHRASE(" hidden assets ", 28, false),
    HEURISTIC_PHRASE(" creditors calling ", 28, false),
    HEURISTIC_PHRASE(" our affiliate partners ", 28, false),
    HEURISTIC_PHRASE(" further transmissions to you by the sender ", 28, false),
    HEURISTIC_PHRASE(" replying to this email will not unsubscribe you ", 28, false),
    HEURISTIC_PHRASE(" valuable marketing information ", 28, false),
    HEURISTIC_PHRASE(" Body Fat Loss ", 33, false),
    HEURISTIC_PHRASE(" Loss of body fat ", 33, false),
    HEURISTIC_PHRASE(" lose body fat) ", 33, false),
    HEURISTIC_PHRASE(" the best rate ", 37, false),
    HEURISTIC_PHRASE(" money back guarantee ", 43, false),
    HEURISTIC_PHRASE(" wrinkle reduction ", 43, false),
    HEURISTIC_PHRASE(" REMOVAL INSTRUCTIONS ", 6, true),
    HEURISTIC_PHRASE(" UNSUBSCRIBE INSTRUCTIONS ", 6, true),
    HEURISTIC_PHRASE(" 100% GUARANTEED ", 11, true),
    HEURISTIC_PHRASE(" FREE CONSULTATION ", 11, true),
    HEURISTIC_PHRASE(" STOCK PICK ", 12, true),
    HEURISTIC_PHRASE(" No EXPERIENCE ", 12, true),
    HEURISTIC_PHRASE(" NO QUESTIONS ASKED ", 20, true),
    HEURISTIC_PHRASE(" VIAGRA ", 29, true),
    HEURISTIC_PHRASE(" ORGY ", 6, true),
    HEURISTIC_PHRASE(" FUCKING ", 6, true),
    HEURISTIC_PHRASE(" FETISH ", 6, true),
    HEURISTIC_PHRASE(" VOYEUR ", 6, true),
    HEURISTIC_PHRASE(" ANAL ", 6, true),
    HEURISTIC_PHRASE(" CUM ", 6, true),
    HEURISTIC_PHRASE(" SNATCH ", 6, true),
    HEURISTIC_PHRASE(" COCK ", 6, true),
    HEURISTIC_PHRASE(" CUNT ", 6, true),
    HEURISTIC_PHRASE(" PORN ", 6, true),
    HEURISTIC_PHRASE(" just legal ", 12, false),
    HEURISTIC_PHRASE(" barely legal ", 12, false),
    HEURISTIC_PHRASE(" must be at least 18 ", 19, false),
    HEURISTIC_PHRASE(" must be at over) 18 ", 19, false),
    HEURISTIC_PHRASE(" pay sites ", 25, false),
    HEURISTIC_PHRASE(" cum shots ", 27, false),
    HEURISTIC_PHRASE(" mega sites? ", 28, false),
    HEURISTIC_PHRASE(" xxx pictures ", 28, false),
    HEURISTIC_PHRASE(" xxx photos ", 28, false),
};

#undef HEURISTIC_PHRASE

namespace {

// Each compound rule has two word groups and holds when at least one word of each occurs anywhere
// in the text. Order and distance do not matter, and further words from the same group add
// nothing.
constexpr const char16_t* kCompound1First[] = {u" enlarge ",  u" increase ", u" grow ",
                                               u" lengthen ", u" larger ",   u" bigger ",
                                               u" longer ",   u" inches ",   u" thicker "};
constexpr const char16_t* kCompound1Second[] = {u" penis ", u" male organ ", u" pee ", u" dick ",
                                                u" breast "};
// A group of one word makes that word mandatory: without " dear " none of the words in the second
// group counts.
constexpr const char16_t* kCompound2First[] = {u" dear "};
constexpr const char16_t* kCompound2Second[] = {u" sir ", u" madam ", u" investor ", u" traveller ",
                                                u" car shopper "};
constexpr const char16_t* kCompound3First[] = {u" unclaimed "};
constexpr const char16_t* kCompound3Second[] = {u" funds ", u" prizes ", u" money ", u" rewards "};
// Rules 4 and 5 share the word " porn ", the points and the reason row. A text with " free ", "
// live " and " porn " meets both, so it gets 23 + 23 = 46 points and the same reason line twice.
constexpr const char16_t* kCompound4First[] = {u" free "};
constexpr const char16_t* kCompound4Second[] = {u" xxx ", u" porn ", u" adult "};
constexpr const char16_t* kCompound5First[] = {u" live "};
constexpr const char16_t* kCompound5Second[] = {u" fucking ", u" porn ",  u" sex ",  u" girls ",
                                                u" virgins ", u" teens ", u" naked "};
// " hardcore " is the required word here and also stands in the second group of rule 7, so one
// occurrence can help to satisfy both rules.
constexpr const char16_t* kCompound6First[] = {u" hardcore "};
constexpr const char16_t* kCompound6Second[] = {u" virgin ", u" cheerleader ", u" amateur "};
constexpr const char16_t* kCompound7First[] = {u" best ", u" biggest ", u" largest ",
                                               u" most ", u" free ",    u" ultimate "};
constexpr const char16_t* kCompound7Second[] = {u" virgins ", u" anal ",  u" lesbians ",
                                                u" incest ",  u" porno ", u" hardcore ",
                                                u" sluts ",   u" xxx+ "};
constexpr const char16_t* kCompound8First[] = {
    u" horniest ", u" nasty ", u" nastiest ", u" hottest ", u" wildest ", u" slutty ", u" xxx+ "};
// Ten of these words return in the second group of rule 9. Each group still registers its own copy
// with the scanner, because a rule's words must have consecutive pattern numbers.
constexpr const char16_t* kCompound8Second[] = {
    u" girl ",  u" women ",  u" teen ", u" babe ",  u" porn ", u" sites ", u" college ",
    u" babes ", u" action ", u" pics ", u" trash ", u" gang ", u" rape ",  u" star "};
// " amateur " also stands in the second group of rule 6. A text with " hardcore ", " amateur " and
// " porn " meets rules 6 and 9, for 23 + 28 = 51 points.
constexpr const char16_t* kCompound9First[] = {u" amateur "};
constexpr const char16_t* kCompound9Second[] = {u" sex ",   u" porn ",   u" sites ", u" college ",
                                                u" babes ", u" action ", u" pics ",  u" trash ",
                                                u" gang ",  u" rape ",   u" star "};
constexpr const char16_t* kCompound10First[] = {u" xxx ", u" horny ", u" hot ", u" young "};
constexpr const char16_t* kCompound10Second[] = {u" lesbian ", u" sites ", u" action ", u" bitch "};
// Unlike the other compound words, this one has no closing blank, so the pattern itself asks for
// nothing after the final letter.
constexpr const char16_t* kCompound11First[] = {u" membership"};
constexpr const char16_t* kCompound11Second[] = {u" vip ", u" adult ", u" porn ", u" rated "};
constexpr const char16_t* kCompound12First[] = {u" pussy "};
constexpr const char16_t* kCompound12Second[] = {
    u" college ", u" eating ", u" licking ", u" spears ", u" tight ",
    u" wet ",     u" shaved ", u" voyeur ",  u" young ",  u" teen "};

} // namespace

// The position in this array is the rule's number: TextTableScanner stores the word ranges under
// it and ScoreTextPhrases recovers it from the entry's address. The first three rules are
// evaluated between text phrases 12 and 13, so moving a rule across that border changes where its
// reason line appears. Several rules may share a reason row, as the last three do; each still adds
// its own points and line.
const CompoundTextRule kCompoundRules[kCompoundRuleCount] = {
    {kCompound1First, kCompound1Second, 5, &kRowTextBodyPartEnlargement},
    {kCompound2First, kCompound2Second, 11, &kRowTextDearSomething},
    {kCompound3First, kCompound3Second, 18, &kRowTextSomethingUnclaimed},
    {kCompound4First, kCompound4Second, 23, &kRowTextFreePorn},
    {kCompound5First, kCompound5Second, 23, &kRowTextFreePorn},
    {kCompound6First, kCompound6Second, 23, &kRowTextHardPorn},
    {kCompound7First, kCompound7Second, 19, &kRowTextBestPorn},
    {kCompound8First, kCompound8Second, 13, &kRowTextGirlPorn},
    {kCompound9First, kCompound9Second, 28, &kRowTextAmateurPorn},
    {kCompound10First, kCompound10Second, 13, &kRowTextPorn},
    {kCompound11First, kCompound11Second, 28, &kRowTextPorn},
    {kCompound12First, kCompound12Second, 28, &kRowTextPorn},
};

namespace {

// The twelfth phrase is " to be removed from mailings ". A row inserted above it pushes that
// phrase behind the first compound rules unless this count grows too. Only the order of the
// reasons depends on this, not the total.
constexpr uint32_t kPhrasesBeforeFirstCompounds = 12;
constexpr uint32_t kFirstCompoundCount = 3;

// The evaluation order spelled out from the two counts above.
constexpr std::array<TextTableEntry, kTextTableLength> MakeTextTable() {
  // Each entry gets exactly one non-null pointer, and ScoreTextPhrases tells phrases from compound
  // rules by that. With 142 phrases and 12 rules the result is: entries 0 to 11 phrases 1 to 12,
  // entries 12 to 14 rules 1 to 3, entries 15 to 144 phrases 13 to 142, entries 145 to 153 rules 4
  // to 12.
  std::array<TextTableEntry, kTextTableLength> table{};
  uint32_t at = 0;
  uint32_t phrase = 0;
  uint32_t compound = 0;
  while (phrase < kPhrasesBeforeFirstCompounds) {
    table[at++] = {&kTextPhrases[phrase++], nullptr};
  }
  while (compound < kFirstCompoundCount) {
    table[at++] = {nullptr, &kCompoundRules[compound++]};
  }
  // The phrase counter carries on from the first loop, so this starts at row index 12 and no row
  // is repeated or skipped. The last loop resumes the compound counter in the same way.
  while (phrase < kTextPhraseCount) {
    table[at++] = {&kTextPhrases[phrase++], nullptr};
  }
  while (compound < kCompoundRuleCount) {
    table[at++] = {nullptr, &kCompoundRules[compound++]};
  }
  // By now the fill position must equal kTextTableLength. A write past the end would stop the
  // compile, since the table is built in a constant expression, but a length that is too large
  // would leave entries with two null pointers, which ScoreTextPhrases would take for compound
  // rules.
  return table;
}

} // namespace

// Being constinit, the table is complete before any run-time initialization starts. It holds only
// addresses of rows and rules, so changed points or texts show through without any change here.
constinit const std::array<TextTableEntry, kTextTableLength> kTextTable = MakeTextTable();

// Tests one row by searching the text for it alone. The two scoring walkers do not call this; they
// read the answers for all rows from one scan. The choice of case handling here and in ModeOf must
// stay the same, or the two ways would disagree on rows such as " ADV ", which must not match
// lower case.
bool PhraseMatches(const HeuristicPhraseRow& row, const WideSlice& text) {
  const WideSlice pattern = WideSlice::FromCString(row.pattern);
  return row.caseSignificant ? text.ContainsPattern(pattern) : text.ContainsPatternNoCase(pattern);
}

namespace {

// Stops at the first word found and ignores case for every word. An empty group gives false, so a
// rule with an empty group can never hold; AnyHit gives the same answer for an empty range.
bool ContainsAnyWord(std::span<const char16_t* const> words, const WideSlice& text) {
  for (const char16_t* word : words) {
    if (text.ContainsPatternNoCase(WideSlice::FromCString(word))) {
      return true;
    }
  }
  return false;
}

// Adds one rule's points and appends its reason line (and its points to pointsOut when given).
void AddReason(uint32_t points, const SharedString& reason, uint32_t& totalInOut,
               StringArray& reasonsInOut, std::vector<uint32_t>* pointsOut) {
  // The points are added to whatever the caller already had. There is no cap and no overflow
  // check; an unsigned total would wrap.
  totalInOut += points;
  reasonsInOut.Append(reason);
  // Points are pushed only together with a reason, so the n-th value pushed belongs to the n-th
  // reason appended by these calls. If the caller's reason list already held lines without points,
  // the two lists' indexes are offset by that number.
  if (pointsOut != nullptr) {
    pointsOut->push_back(points);
  }
}

} // namespace

// Answers for one rule by searching the text word by word, and skips the second group when the
// first has no match. ScoreTextPhrases reaches the same decision from its scan hits, so a change
// to what makes a rule hold has to be made in both places.
bool CompoundRuleHolds(const CompoundTextRule& rule, const WideSlice& text) {
  return ContainsAnyWord(rule.firstGroup, text) && ContainsAnyWord(rule.secondGroup, text);
}

// Builds the reason line for a phrase hit by putting the phrase into the localized sentence in
// place of <PHRASE>. For the row " free quote " the inserted text is "free quote".
SharedString PhraseReason(const MessageRow& prefixRow, const HeuristicPhraseRow& row) {
  // The trimming works on a local string, so the table row keeps the blanks that matching needs.
  SharedString phrase(row.text);
  phrase.TrimBlanks();
  return ReplaceTag(GetLocalizedText(prefixRow), "<PHRASE>", phrase);
}

// Compares the whole value without regard to case, not a prefix or a part of it: "foxmail" finds
// the row worth 27 points, while "FoxMail 5" finds nothing. Returns null when no row matches. The
// result points into the static table, so it stays valid and the caller must not free it.
const HeuristicNameRow* FindBulkMailer(const SharedString& xMailer) {
  const TextSlice value(xMailer);
  for (const HeuristicNameRow& row : kBulkMailers) {
    if (value.EqualsNoCase(TextSlice::FromCString(row.name))) {
      return &row;
    }
  }
  return nullptr;
}

namespace {

// Translates the row's case flag into the scanner's mode, so that case-sensitive and
// case-insensitive rows can share one scanner and one pass.
PhraseScanner::Mode ModeOf(const HeuristicPhraseRow& row) {
  return row.caseSignificant ? PhraseScanner::Mode::kCase : PhraseScanner::Mode::kNoCase;
}

// The subject phrases in one scanner: pattern number i is row i.
const PhraseScanner& SubjectScanner() {
  // Built on the first call and then shared. The language guarantees that a function-local static
  // is initialized once even when several threads arrive together, and callers get only a const
  // reference.
  static const PhraseScanner scanner = [] {
    PhraseScanner built;
    for (const HeuristicPhraseRow& row : kSubjectPhrases) {
      built.Add(row.pattern, ModeOf(row));
    }
    // Build comes after the last Add and before the first Scan; both scanners in this file keep
    // that order.
    built.Build();
    return built;
  }();
  return scanner;
}

// The text table in one scanner: pattern number i is text phrase i; the words of the compound
// rules follow, each rule's groups as ranges of pattern numbers.
struct TextTableScanner {
  // A half-open range of pattern numbers: first is included, end is not. Equal values mean an
  // empty group.
  struct WordRange {
    uint32_t first = 0;
    uint32_t end = 0;
  };

  PhraseScanner scanner;
  std::array<WordRange, kCompoundRuleCount> firstGroups{};
  std::array<WordRange, kCompoundRuleCount> secondGroups{};

  // The phrases must be added before any compound word, because ScoreTextPhrases uses a phrase's
  // row index directly as its pattern number. With 142 phrases taking 0 to 141, the nine words of
  // rule 1's first group take 142 to 150 (first 142, end 151) and the five of its second group 151
  // to 155 (end 156).
  TextTableScanner() {
    for (const HeuristicPhraseRow& row : kTextPhrases) {
      scanner.Add(row.pattern, ModeOf(row));
    }
    const auto addGroup = [this](std::span<const char16_t* const> words) {
      // Both ends start at the next free number, so a group without words stays an empty range.
      WordRange range{scanner.PatternCount(), scanner.PatternCount()};
      for (const char16_t* word : words) {
        // Relies on Add giving each call the next number, even for a word already added for
        // another rule. If repeated words shared a number, the range would no longer cover exactly
        // this group's words.
        range.end = scanner.Add(word, PhraseScanner::Mode::kNoCase) + 1;
      }
      return range;
    };
    // The order of the groups among themselves is free, since each range is recorded, but the
    // words of one group must be added without others in between.
    for (uint32_t i = 0; i < kCompoundRuleCount; ++i) {
      firstGroups[i] = addGroup(kCompoundRules[i].firstGroup);
      secondGroups[i] = addGroup(kCompoundRules[i].secondGroup);
    }
    scanner.Build();
  }
};

// Like SubjectScanner, built once on first use and kept for the rest of the program, so only the
// first text pays for adding all the patterns.
const TextTableScanner& TextScanner() {
  static const TextTableScanner scanner;
  return scanner;
}

// Looks at the hits numbered first up to but not including end. Both must lie within the vector
// and first must not exceed end; nothing here checks that.
bool AnyHit(const std::vector<uint32_t>& hits, uint32_t first, uint32_t end) {
  return std::any_of(hits.begin() + first, hits.begin() + end,
                     [](uint32_t hit) { return hit != 0; });
}

} // namespace

// Scans the subject once, then walks the rows in table order, so the reasons follow the table and
// not the position in the subject. A row scores once however often its phrase occurs. With a total
// of 10 on entry and hits on " free " (4) and " buy " (8), the total becomes 22 and two reasons
// are appended.
void ScoreSubjectPhrases(const WideSlice& subject, uint32_t& totalInOut, StringArray& reasonsInOut,
                         std::vector<uint32_t>* pointsOut) {
  std::vector<uint32_t> hits;
  SubjectScanner().Scan(subject, hits);
  for (uint32_t i = 0; i < kSubjectPhraseCount; ++i) {
    // Needs the scan to have left one entry per pattern in hits; any nonzero value counts as a
    // hit.
    if (hits[i] != 0) {
      AddReason(kSubjectPhrases[i].points,
                PhraseReason(kRowSubjectContainsPhrase, kSubjectPhrases[i]), totalInOut,
                reasonsInOut, pointsOut);
    }
  }
}

// One scan answers for phrases and compound words together; the walk over kTextTable then only
// reads hits and fixes the order of the reasons. As with the subject, the total and the lists are
// added to and never reset, so scores from several sources can build up in the same variables.
void ScoreTextPhrases(const WideSlice& text, uint32_t& totalInOut, StringArray& reasonsInOut,
                      std::vector<uint32_t>* pointsOut) {
  const TextTableScanner& table = TextScanner();
  std::vector<uint32_t> hits;
  table.scanner.Scan(text, hits);
  for (const TextTableEntry& entry : kTextTable) {
    if (entry.phrase != nullptr) {
      // The entry points into kTextPhrases, so the pointer difference is the row index and thereby
      // the pattern number. Entry 15 of the table, for example, points to row index 12 and reads
      // hits[12].
      const auto row = static_cast<uint32_t>(entry.phrase - kTextPhrases);
      if (hits[row] != 0) {
        AddReason(entry.phrase->points, PhraseReason(kRowTextContainsPhrase, *entry.phrase),
                  totalInOut, reasonsInOut, pointsOut);
      }
      // A phrase entry has a null compound pointer, so it must not reach the code below, hit or
      // not.
      continue;
    }
    // The same pointer difference gives the rule's index, which selects its two word ranges in the
    // scanner table.
    const auto rule = static_cast<uint32_t>(entry.compound - kCompoundRules);
    // The second group counts only when the first holds, as in CompoundRuleHolds.
    if (AnyHit(hits, table.firstGroups[rule].first, table.firstGroups[rule].end) &&
        AnyHit(hits, table.secondGroups[rule].first, table.secondGroups[rule].end)) {
      // A compound reason is the localized row as it stands: the line does not say which words
      // matched. The rule's points are added once, however many words of its groups were found.
      AddReason(entry.compound->points, GetLocalizedText(*entry.compound->reason), totalInOut,
                reasonsInOut, pointsOut);
    }
  }
}

} // namespace brask
