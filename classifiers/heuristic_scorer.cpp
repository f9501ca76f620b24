// The heuristic scorer: ten groups of rules evaluated strictly in order (connection, structure,
// From: address, pipeline verdicts, subject, date and Message-ID, mailer and header fields,
// text and HTML, repeated links, phrases).
#include "classifiers/heuristic_scorer.h"

#include "classifiers/heuristic_tables.h"
#include "classifiers/heuristic_text_checks.h"
#include "classifiers/phrase_scanner.h"
#include "classifiers/script_tag.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/text_slice.h"
#include "foundation/wide_letter.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace brask {

namespace {

#include "classifiers/heuristic_scorer_rows.inc"

constexpr int32_t kLongSubject = 100;
// Serves two counters: HasRunOf needs four equal characters, while HasRepeatedChars counts repeats
// and so needs five.
constexpr uint32_t kSubjectRunNeeded = 4;
constexpr uint32_t kMaxCapitalsAllowed = 3;
constexpr uint32_t kParagraphRunLarge = 30;
constexpr uint32_t kParagraphRunStock = 9;
constexpr uint32_t kManyAddresses = 10;
// One day in seconds, allowed on either side of the current time.
constexpr StampSeconds kDateTolerance = 86400;
constexpr int32_t kLongMessageId = 187;
constexpr uint32_t kFromDigitRun = 4;
constexpr uint32_t kIdenticalLinksAllowed = 5;

// The running total and the reason list of one call.
class Score {
public:
  // Keeps references to the caller's lists, so both must outlive this object. Entries already in
  // the list of reasons stay; points may be null when no breakdown is wanted.
  Score(StringArray& reasons, std::vector<uint32_t>* points) : reasons_(reasons), points_(points) {}

  void Add(uint32_t points, const MessageRow& row) { Add(points, GetLocalizedText(row)); }

  // The one place in this class where total, reason and points change. Each reason gets exactly
  // one entry in points_, so two lists that start in step stay in step.
  void Add(uint32_t points, const SharedString& reason) {
    total_ += points;
    reasons_.Append(reason);
    if (points_ != nullptr) {
      points_->push_back(points);
    }
  }

  // Adds the points and the reason when the rule holds; returns whether it held.
  bool AddIf(bool holds, uint32_t points, const MessageRow& row) {
    // Returning the condition lets callers chain rules: ScoreVerdicts tries the next SPF result
    // only when the one before did not hold, and ScoreConnection stops after a missing reverse
    // name.
    if (holds) {
      Add(points, row);
    }
    return holds;
  }

  // Hands out the total itself rather than a copy, so that scoring functions outside this class
  // can add to it. Such a function must also append the reason and, when Points is not null, the
  // points.
  uint32_t& Total() { return total_; }

  StringArray& Reasons() { return reasons_; }

  std::vector<uint32_t>* Points() { return points_; }

private:
  uint32_t total_ = 0;
  StringArray& reasons_;
  std::vector<uint32_t>* points_;
};

// A run of characters of one kind: the counter grows on each such character and starts again on
// any other; true as soon as it reaches needed.
template <typename Kind>
bool HasRun(const WideString& text, uint32_t needed, Kind isOfKind) {
  uint32_t run = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    // A character of another kind sets the count back to 0, so for four digits "12a34" fails and
    // "a1234" holds.
    run = isOfKind(text.Data()[i]) ? run + 1 : 0;
    // Equality is enough because the count grows by one at a time; an empty text never gets here
    // and gives false.
    if (run == needed) {
      return true;
    }
  }
  return false;
}

bool HasRunOf(const WideString& text, char16_t ch) {
  return HasRun(text, kSubjectRunNeeded, [ch](char16_t c) { return c == ch; });
}

// Five equal characters in a row: the counter counts repeats of the previous character, so it
// reaches 4 at the fifth.
bool HasRepeatedChars(const WideString& text) {
  char16_t previous = 0;
  uint32_t repeats = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t ch = text.Data()[i];
    if (ch == previous) {
      // For "aaaaa" the first character sets previous, and the next four raise the count from 1 to
      // 4.
      if (++repeats == kSubjectRunNeeded) {
        return true;
      }
    } else {
      previous = ch;
      // The new character is its own first occurrence and not yet a repeat, hence 0 and not 1.
      repeats = 0;
    }
  }
  return false;
}

bool ContainsNoCase(const WideSlice& text, const char16_t* pattern) {
  return text.ContainsPatternNoCase(WideSlice::FromCString(pattern));
}

// The numbers index hits without a bounds check, so they must come from the enum that belongs to
// the scanner that filled it.
bool AnyHit(const std::vector<uint32_t>& hits, std::initializer_list<uint32_t> numbers) {
  return std::any_of(numbers.begin(), numbers.end(),
                     [&hits](uint32_t number) { return hits[number] != 0; });
}

// A scanner over a fixed list of patterns, built once.
template <size_t N>
PhraseScanner MakeScanner(const std::pair<const char16_t*, PhraseScanner::Mode> (&patterns)[N]) {
  // Patterns are added in array order, and that order gives the numbers by which the enums look up
  // hits. Build comes after the last Add.
  PhraseScanner scanner;
  for (const auto& [pattern, mode] : patterns) {
    scanner.Add(pattern, mode);
  }
  scanner.Build();
  return scanner;
}

constexpr PhraseScanner::Mode kNoCase = PhraseScanner::Mode::kNoCase;
constexpr PhraseScanner::Mode kCount = PhraseScanner::Mode::kCount;

// The patterns searched in the plain text by group 8, by number.
enum PlainPattern : uint32_t { kPlainHtml, kPlainTitle, kPlainHead, kPlainTarget, kPlainHttpValue };

const PhraseScanner& PlainScanner() {
  static const std::pair<const char16_t*, PhraseScanner::Mode> kPatterns[] = {
      {u"<HTML>", kNoCase},         {u"<TITLE>", kNoCase},   {u"<HEAD>", kNoCase},
      {u"target=?_blank", kNoCase}, {u"=?http://", kNoCase},
  };
  // A local static is built by the first call and reused by later ones; C++ guarantees one
  // initialisation even when threads arrive together. The order of kPatterns must match
  // PlainPattern.
  static const PhraseScanner scanner = MakeScanner(kPatterns);
  return scanner;
}

// The patterns searched or counted in the HTML by group 8, by number.
enum HtmlPattern : uint32_t {
  kHtmlSrcHttp,
  kHtmlDottedIp,
  kHtmlHrefHttp,
  kHtmlHrefQuotedHttp,
  kHtmlColorWhite,
  kHtmlColorHexUpper,
  kHtmlColorHexLower,
  kHtmlEncodedW,
  kHtmlForm,
  kHtmlActionHttp,
  kHtmlActionMailto,
  kHtmlFirstShouting, // "<h>" .. "<b>": eight counted tags
  // The shouting tags take numbers 11 to 18, so this one is 19. A tag added to or removed from
  // that block changes the 8 here as well as the table in HtmlScanner.
  kHtmlCommentOpen = kHtmlFirstShouting + 8,
  kHtmlStyleCommentClose,
  kHtmlConditionalComment,
};

const PhraseScanner& HtmlScanner() {
  // One row per HtmlPattern value, in the same order. A row inserted in only one of the two places
  // would shift every later rule to the wrong pattern without a compile error.
  static const std::pair<const char16_t*, PhraseScanner::Mode> kPatterns[] = {
      {u"src=?http://", kNoCase},
      {u"http://#.#.#.#/", kNoCase},
      {u"a href=http", kNoCase},
      {u"a href=\"http", kNoCase},
      {u"color=?white", kNoCase},
      {u"color:#FFFFFF", kNoCase},
      {u"color=?#ffffff", kNoCase},
      // "&##119" is "&#" and the digits of the reference for "w" ("##" is a literal '#').
      {u"http:/*&##119", kNoCase},
      {u"<form ", kNoCase},
      {u"action=?http://", kNoCase},
      {u"action=?mailto", kNoCase},
      {u"<h>", kCount},
      {u"<center>", kCount},
      {u"<big>", kCount},
      {u"<em>", kCount},
      {u"<strong>", kCount},
      {u"<u>", kCount},
      {u"<i>", kCount},
      {u"<b>", kCount},
      {u"<!--", kCount},
      {u"--></style>", kCount},
      {u"<!--[if ", kCount},
  };
  static const PhraseScanner scanner = MakeScanner(kPatterns);
  return scanner;
}

void ScoreConnection(Score& score, const SharedString& heloName, const HostAddresses& host) {
  // The two HELO rules are independent, so a name that meets both adds 25 points.
  score.AddIf(IsBadHeloName(heloName), 10, kRowBadFqdn);
  score.AddIf(IsDynamicHostName(heloName), 15, kRowDynamicFqdn);
  // A host whose reverse lookup found no name carries its address text as its name.
  const SharedString addressText = host.FirstAddress().ToText();
  if (score.AddIf(TextSlice(host.name).EqualsExact(TextSlice(addressText)), 10, kRowNoPtr)) {
    // The remaining rules judge the name found by reverse lookup. Here the name is only the
    // address text, so going on would score the missing name again as a mismatch.
    return;
  }
  score.AddIf(IsDynamicHostName(host.name), 15, kRowDynamicPtr);
  score.AddIf(!TextSlice(heloName).EqualsExact(TextSlice(host.name)), 5, kRowPtrFqdnMismatch);
}

void ScoreStructure(Score& score, const MailMessage& message, const WideString& plainText) {
  score.AddIf((message.flags & kMessageIncomplete) != 0, 30, kRowMimeCorrupt);
  score.AddIf(message.from.Count() == 0, 10, kRowFromMissing);
  const uint32_t paragraphRun = LongestParagraphRun(message.textLines);
  score.AddIf(paragraphRun >= kParagraphRunLarge, 15, kRowLargeParagraph);
  const int layout = FindProseStockLayout(message.textLines);
  // The three layout results exclude one another: 1 gives 30 points, 2 gives 15, and 0 leaves room
  // for the weaker rule below.
  score.AddIf(layout == 1, 30, kRowProseStockSpam);
  score.AddIf(layout == 2, 15, kRowLikelyProseStockSpam);
  // The text searches run only when a paragraph run of at least 9 was found. A run of 30 with
  // stock words scores here and as a large paragraph, 30 points together.
  score.AddIf(layout == 0 && paragraphRun >= kParagraphRunStock &&
                  (HasKeyValueRun(message.textLines) || HasStockQuoteWords(plainText)),
              15, kRowLikelyStockSpam);
  score.AddIf(HasNumericEntityObfuscation(plainText), 15, kRowTextObfuscation);
}

void ScoreFromAddress(Score& score, const MailMessage& message) {
  if (message.from.Count() == 0) {
    // ScoreStructure has already scored the missing sender, and there is no first address to read.
    return;
  }
  const MailAddress& first = *message.from.At(1);
  const WideString address = AnsiToWide(first.address);
  const WideSlice name(first.displayName);
  // Used twice with opposite effect: a name that merely repeats the address scores as no real
  // name, while a name containing "@" that differs from the address scores as faked. One message
  // therefore never gets both.
  const bool nameIsAddress = name.EqualsNoCaseExact(WideSlice(address));
  score.AddIf(nameIsAddress, 8, kRowFromNoRealName);
  score.AddIf(HasRun(address, kFromDigitRun, IsWideDigitChar), 10, kRowFromHasDigits);
  score.AddIf(IsStrangeSenderAddress(WideSlice(address)), 10, kRowFromStrange);
  score.AddIf(FindWideChar(name.pointer, name.length, u'@') >= 0 && !nameIsAddress, 10,
              kRowFromFakedAddress);
}

void ScoreVerdicts(Score& score, const MailMessage& message, bool fromFaked, bool fromUs,
                   bool bccFound, SpfResult spfResult, bool rcptToSpace) {
  score.AddIf(fromFaked, 10, kRowFromFaked);
  score.AddIf(fromUs, 5, kRowFromInternalDomain);
  score.AddIf(bccFound, 20, kRowToIsBcc);
  // At most one SPF rule adds points; a result other than fail, softfail or neutral adds none.
  if (!score.AddIf(spfResult == kSpfFail, 20, kRowSpfFail) &&
      !score.AddIf(spfResult == kSpfSoftfail, 15, kRowSpfSoftfail)) {
    score.AddIf(spfResult == kSpfNeutral, 10, kRowSpfNeutral);
  }
  score.AddIf(rcptToSpace, 15, kRowSpaceInRcptTo);
  score.AddIf(message.to.Count() == 0, 10, kRowToMissing);
  // Ten addresses are still accepted; the eleventh scores. To and Cc are counted separately.
  score.AddIf(message.to.Count() > kManyAddresses, 10, kRowToManyAddresses);
  score.AddIf(message.cc.Count() > kManyAddresses, 10, kRowCcManyAddresses);
}

void ScoreSubject(Score& score, const WideString& subject) {
  score.AddIf(subject.IsBlank(), 10, kRowBlankSubject);
  score.AddIf(subject.Length() > kLongSubject, 15, kRowSubjectTooLong);
  WideString upper = subject;
  upper.MakeUpper();
  // Compares with the upper-cased copy, so a subject without letters, such as "2024", holds too.
  // The empty subject is left out because it always equals its copy.
  score.AddIf(!subject.IsEmpty() && upper == subject, 5, kRowSubjectAllCaps);
  score.AddIf(HasRunOf(subject, u' '), 10, kRowSubjectManySpaces);
  score.AddIf(HasRunOf(subject, u'$'), 10, kRowSubjectManyDollars);
  score.AddIf(HasRunOf(subject, u'!'), 10, kRowSubjectManyExclamations);
  // Overlaps with the run rules above: "!!!!" scores only as exclamations, "!!!!!" scores here as
  // well, 20 points together.
  score.AddIf(HasRepeatedChars(subject), 10, kRowSubjectRepeatedLetters);
  score.AddIf(MaxCapitalsInMixedWord(subject) > kMaxCapitalsAllowed, 10,
              kRowSubjectCapitalsInWords);
  if (!subject.IsEmpty()) {
    const char16_t first = subject.Data()[0];
    // Only ASCII signs count, so a subject that begins with a character above 0x7F is not scored.
    // "[list] news" adds 10 points for its bracket.
    score.AddIf(first <= 0x7F && first != u' ' && !IsWideLetterOrDigitChar(first), 10,
                kRowSubjectSpecialStart);
  }
  ScoreSubjectCharacters(WideSlice(subject), score.Total(), score.Reasons(), score.Points());
  // A word hidden by signs or blanks between its letters.
  const WideString letters = LettersOnly(WideSlice(subject));
  // The word must appear in the letters alone but not in the subject as written: "v.i.a.g.r.a"
  // holds, while the plain word does not and is left to other rules. Both words hidden at once
  // still add 20 points only once.
  const bool hidden = (ContainsNoCase(WideSlice(letters), u"viagra") &&
                       !ContainsNoCase(WideSlice(subject), u"viagra")) ||
                      (ContainsNoCase(WideSlice(letters), u"penis") &&
                       !ContainsNoCase(WideSlice(subject), u"penis"));
  score.AddIf(hidden, 20, kRowSubjectHiddenWord);
}

void ScoreDateAndId(Score& score, const MailMessage& message) {
  score.AddIf((message.flags & kMessageHasDate) == 0, 17, kRowDateMissing);
  // Unsigned stamps, as stored: a date before 1994 is 0 and therefore in the past.
  const StampSeconds date = DateTime{message.date, message.time}.ToStampSeconds();
  const StampSeconds now = StampSecondsNow();
  // Both limits are strict. With now at 1,000,000, a date below 913,600 is past and one above
  // 1,086,400 is in the future; exactly one day off adds nothing.
  score.AddIf(date < now - kDateTolerance, 5, kRowDateInPast);
  score.AddIf(date > now + kDateTolerance, 5, kRowDateInFuture);
  const SharedString& id = message.messageId;
  // The other Message-ID rules run only when there is an identifier; otherwise a missing one would
  // also score for having no "@".
  if (!score.AddIf(id.IsBlank(), 10, kRowMessageIdMissing)) {
    const int32_t ats = id.CountChar('@');
    score.AddIf(ats == 0, 10, kRowMessageIdNoDomain);
    score.AddIf(ats > 1, 10, kRowMessageIdManyAts);
    score.AddIf(id.Contains(TextSlice::FromCString("RND_LC_CHAR")), 30, kRowMessageIdSpammerSign);
    score.AddIf(id.Length() > kLongMessageId, 10, kRowMessageIdTooLong);
  }
  score.AddIf(message.priority == 1, 5, kRowHighPriority);
}

void ScoreMailerAndHeaders(Score& score, const MailMessage& message) {
  const TextSlice mailer(message.mailer);
  // The loop does not stop at a match, so several matching rows would each add their own points
  // and reason.
  for (const HeuristicNameRow& row : kBulkMailers) {
    if (mailer.EqualsNoCase(TextSlice::FromCString(row.name))) {
      score.Add(row.points, kRowBulkXMailerFound);
    }
  }
  ScoreBulkHeaderFields(message.headerFields, score.Total(), score.Reasons(), score.Points());
}

void ScoreTextAndHtml(Score& score, const MailMessage& message, const WideString& plainText,
                      const WideString& html) {
  // Holds only for a message with HTML and no text part; a message with neither is not scored
  // here.
  score.AddIf((message.flags & kMessageHasHtml) != 0 && (message.flags & kMessageHasText) == 0, 15,
              kRowTextPartMissing);
  std::vector<uint32_t> plain;
  PlainScanner().Scan(WideSlice(plainText), plain);
  // The three tags share one rule and add 20 points however many are found. The two rules below
  // use the same reason text, so it can be listed up to three times, for 50 points in all.
  score.AddIf(AnyHit(plain, {kPlainHtml, kPlainTitle, kPlainHead}), 20, kRowTextHtmlTags);
  score.AddIf(plain[kPlainTarget] != 0, 15, kRowTextHtmlTags);
  score.AddIf(plain[kPlainHttpValue] != 0, 15, kRowTextHtmlTags);
  score.AddIf(HasSenselessLines(message.textLines), 20, kRowTextSenselessLines);

  std::vector<uint32_t> hits;
  HtmlScanner().Scan(WideSlice(html), hits);
  score.AddIf(hits[kHtmlSrcHttp] != 0, 20, kRowHtmlExternalImage);
  score.AddIf(hits[kHtmlDottedIp] != 0, 20, kRowHtmlDottedIp);
  score.AddIf(ContainsScriptTag(html), 10, kRowHtmlScript);
  score.AddIf(AnyHit(hits, {kHtmlHrefHttp, kHtmlHrefQuotedHttp}), 5, kRowHtmlExternalReference);
  score.AddIf(AnyHit(hits, {kHtmlColorWhite, kHtmlColorHexUpper, kHtmlColorHexLower}), 10,
              kRowHtmlWhiteText);
  score.AddIf(hits[kHtmlEncodedW] != 0, 10, kRowHtmlNeedlesslyEncoded);
  // A form alone is not enough: an action to a web or mail address must be found too, though it
  // may stand anywhere in the HTML.
  score.AddIf(hits[kHtmlForm] != 0 && AnyHit(hits, {kHtmlActionHttp, kHtmlActionMailto}), 28,
              kRowHtmlFormAction);
  // Occurrence counts, case kept, overlapping ones included.
  uint64_t shouting = 0;
  // Covers pattern numbers 11 to 18. The sum is 64 bits wide, so eight 32-bit counts cannot
  // overflow it.
  for (uint32_t tag = kHtmlFirstShouting; tag < kHtmlCommentOpen; ++tag) {
    shouting += hits[tag];
  }
  // Exclusive with the next rule: up to two tags add nothing, three to five add 3 points, six or
  // more add 5.
  score.AddIf(shouting >= 3 && shouting <= 5, 3, kRowHtmlShouting);
  score.AddIf(shouting > 5, 5, kRowHtmlShouting);
  // "<!--[if " also matches as "<!--", so conditional comments are taken out again, as are
  // comments that close a style block. Four openings, one style close and one conditional leave 2,
  // worth 3 points. The type is signed because the closings can outnumber the openings.
  const int64_t comments = int64_t{hits[kHtmlCommentOpen]} - hits[kHtmlStyleCommentClose] -
                           hits[kHtmlConditionalComment];
  score.AddIf(comments >= 2 && comments <= 3, 3, kRowHtmlComment);
  score.AddIf(comments > 3, 5, kRowHtmlComment);
}

// The largest number of links equal to one another (same length, ASCII case ignored), found
// through a table keyed by the lower-cased link instead of comparing every pair.
void ScoreRepeatedLinks(Score& score, const StringArray& links) {
  std::unordered_map<std::string, uint32_t> counts;
  const uint32_t count = links.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    const SharedString* link = links.At(position);
    // Built with the explicit length, so links of different length never share a key, even if one
    // contains a zero byte.
    std::string key(link->Data(), static_cast<size_t>(link->Length()));
    for (char& ch : key) {
      // Only A to Z are changed; other bytes, including those of non-ASCII characters, must match
      // exactly.
      if (ch >= 'A' && ch <= 'Z') {
        ch = static_cast<char>(ch + ('a' - 'A'));
      }
    }
    // A new key starts at 0, so the sixth equal link is the first to exceed 5. Returning there
    // limits the rule to 10 points per message, however many links repeat.
    if (++counts[key] > kIdenticalLinksAllowed) {
      score.Add(10, kRowIdenticalUrls);
      return;
    }
  }
}

} // namespace

// Returns a view of a list at namespace scope, not a copy, so the caller has nothing to free.
std::span<const MessageRow* const> HeuristicScorerRows() {
  return kHeuristicScorerRowList;
}

// Each group adds to the same Score, so the order of the calls fixes the order of the reasons. New
// reasons go after those already in reasonsInOut, while the total starts at 0 for each call and
// has no upper limit here.
uint32_t ComputeHeuristicScore(const MailMessage& message, const WideString& plainText,
                               const WideString& html, bool fromFaked, bool fromUs, bool bccFound,
                               SpfResult spfResult, bool rcptToSpace, const SharedString& heloName,
                               const HostAddresses& host, StringArray links,
                               StringArray& reasonsInOut, std::vector<uint32_t>* linePointsOut) {
  Score score(reasonsInOut, linePointsOut);
  ScoreConnection(score, heloName, host);
  ScoreStructure(score, message, plainText);
  ScoreFromAddress(score, message);
  ScoreVerdicts(score, message, fromFaked, fromUs, bccFound, spfResult, rcptToSpace);
  ScoreSubject(score, message.subject);
  ScoreDateAndId(score, message);
  ScoreMailerAndHeaders(score, message);
  ScoreTextAndHtml(score, message, plainText, html);
  ScoreRepeatedLinks(score, links);
  // The phrase rules take the total by reference, like the other outside helpers, so the value
  // returned below must be read after them.
  ScoreSubjectPhrases(WideSlice(message.subject), score.Total(), reasonsInOut, linePointsOut);
  ScoreTextPhrases(WideSlice(plainText), score.Total(), reasonsInOut, linePointsOut);
  return score.Total();
}

} // namespace brask
