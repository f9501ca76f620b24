// Bayes scoring: the edge cases of both methods, the budget and the word gathering, and every
// score against an independent python3 reference over random table states and messages.
#include "classifiers/bayes_word_table.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// Counted in UTF-16 units of text read, spaces included. It is far above the length of the short
// texts scored with it, so the limit plays no part in those tests.
constexpr int64_t kBudget = 10240;

// One table row of a test: how often the word was seen in spam and in wanted mail. The text
// pointer is borrowed, so whatever it points to must outlive the call of Fill.
struct Word {
  const char16_t* text;
  uint32_t bad;
  uint32_t good;
};

int32_t Length(const char16_t* text) {
  return static_cast<int32_t>(std::char_traits<char16_t>::length(text));
}

// Sets up a known table state without learning any message. The counters are the divisors of the
// word rates: 30 bad sightings over 1000 bad messages give B = 0.03.
void Fill(BayesWordTables& tables, int32_t nbad, int32_t ngood, const std::vector<Word>& words) {
  tables.BadWords().SetMessageCounter(nbad);
  tables.GoodWords().SetMessageCounter(ngood);
  for (const Word& word : words) {
    DigestKey key = BayesWordKey(word.text, Length(word.text));
    // A zero count is not added, so the word is absent from that table rather than present with a
    // count of 0.
    if (word.bad != 0) {
      tables.BadWords().Add(key, word.bad, 1000);
    }
    if (word.good != 0) {
      tables.GoodWords().Add(key, word.good, 1000);
    }
  }
}

WideStringArray Texts(const std::vector<const char16_t*>& texts) {
  WideStringArray list;
  for (const char16_t* text : texts) {
    list.Append(WideString(text));
  }
  return list;
}

uint32_t Gathered(BayesWordTable& messageWords, const char16_t* word) {
  return messageWords.WordCount(word, Length(word));
}

// The share is nbad / (nbad + ngood): counters 300 and 100 give 0.75, hence 75 for an unknown or
// rare word under Graham. Equal counters give 0.5, no more interesting than an empty slot. The two
// Robinson rows with offer and meeting differ in the occurrences of offer, one against four, which
// lifts the score from 33 to 42.
TEST(BayesScoreTest, EdgeCases) {
  struct Case {
    const char* label;
    // 0 selects Graham, 1 Robinson.
    int32_t method;
    int32_t nbad;
    int32_t ngood;
    std::vector<Word> words;
    const char16_t* subject;
    std::vector<const char16_t*> first;
    int32_t expected;
  } cases[] = {
      {"no token, Graham", 0, 100, 300, {}, u"", {u"a b 12 ;; 1234"}, 50},
      {"no token, Robinson", 1, 100, 300, {}, u"", {}, 41},
      {"unknown words only, Robinson", 1, 100, 300, {}, u"hello", {u"unknown words"}, 41},
      {"unknown words with equal counters are never kept, Graham",
       0,
       200,
       200,
       {},
       u"hello",
       {u"unknown words"},
       50},
      {"unknown words take the spam share, Graham", 0, 300, 100, {}, u"hello", {}, 75},
      // B = 0.06, G = 0.04, s = 0.5: p = 0.6; counted twice it would give 69.
      {"a repeated word counts once, Graham",
       0,
       100,
       100,
       {{u"offer", 6, 2}},
       u"offer",
       {u"OFFER Offer offer"},
       60},
      {"one occurrence beside a good word, Robinson",
       1,
       100,
       100,
       {{u"offer", 6, 2}, {u"meeting", 0, 40}},
       u"offer meeting",
       {},
       33},
      {"every occurrence counts, Robinson",
       1,
       100,
       100,
       {{u"offer", 6, 2}, {u"meeting", 0, 40}},
       u"offer",
       {u"OFFER Offer offer meeting"},
       42},
      {"a known good word, Robinson", 1, 100, 100, {{u"meeting", 0, 40}}, u"meeting", {}, 0},
      {"a known bad word, Robinson", 1, 100, 100, {{u"casino", 40, 0}}, u"casino", {}, 99},
      {"rare word rated at the share, Graham",
       0,
       300,
       100,
       {{u"lottery", 4, 0}},
       u"lottery",
       {},
       75},
      {"held within 0.01 and 0.99, Graham", 0, 100, 100, {{u"casino", 500, 0}}, u"casino", {}, 99},
      {"a damaged zero counter divides by one", 1, 0, 0, {{u"casino", 5, 0}}, u"casino", {}, 99},
  };

  // Each case fills fresh tables, so no counter or word count carries over to the next row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BayesWordTables tables;
    Fill(tables, c.nbad, c.ngood, c.words);
    BayesWordTable messageWords;
    EXPECT_EQ(tables.Score(c.subject, Texts(c.first), WideStringArray(), messageWords, c.method,
                           kBudget, true),
              c.expected);
  }
}

// Calls the rating step directly instead of Score, because the final integer would hide the slot
// contents. A good count weighs double: 5 sightings enter G as 10.
TEST(BayesScoreTest, GrahamRatesAWordFromBothTables) {
  BayesWordTables tables;
  Fill(tables, 1000, 3000, {{u"bonus", 30, 5}});
  GrahamSlots slots;
  BayesWordTable messageWords;
  int64_t counter = 0;
  tables.RateWordsGraham(u"bonus", slots, messageWords, counter, kBudget, false);
  // B = 30/1000 = 0.03, G = 10/3000, s = 0.25: p = 0.0075 / (0.0075 + 0.0025).
  EXPECT_NEAR(slots.probabilities[0], 0.75, 1e-12);
  // With every slot still neutral, the first one takes the word.
  EXPECT_EQ(slots.keys[0], BayesWordKey(u"bonus", 5));
  for (int32_t i = 1; i < kGrahamSlotCount; ++i) {
    EXPECT_EQ(slots.probabilities[static_cast<size_t>(i)], 0.5);
  }
  // The counter advances by the characters read, here the five of "bonus".
  EXPECT_EQ(counter, 5);
  EXPECT_EQ(messageWords.UsedSlots(), 0) << "nothing gathered without the flag";
}

// The least interesting slot gives way, the first of equal ones; a less interesting word is
// not kept once every slot is more interesting.
TEST(BayesScoreTest, GrahamReplacesTheLeastInterestingSlot) {
  BayesWordTables tables;
  Fill(tables, 100, 100, {{u"strong", 50, 0}, {u"weak", 6, 2}, {u"weaker", 5, 3}});
  GrahamSlots slots;
  // Fills every slot with its own key at 0.9, a distance of 0.4 from the neutral 0.5. Slots 3 and
  // 7 are then lowered to 0.7, distance 0.2, and tie as the least interesting.
  for (int32_t i = 0; i < kGrahamSlotCount; ++i) {
    slots.keys[static_cast<size_t>(i)][0] = static_cast<uint8_t>(i + 1);
    slots.probabilities[static_cast<size_t>(i)] = 0.9;
  }
  slots.probabilities[3] = 0.7;
  slots.probabilities[7] = 0.7;
  BayesWordTable messageWords;
  int64_t counter = 0;
  // "strong" has B = 0.5 and G = 0, so p = 1 is held at 0.99; its distance 0.49 beats 0.2 and it
  // takes slot 3, the first of the tie. "weak" has B = 0.06 and G = 0.04, so p = 0.6; its distance
  // 0.1 does not beat the 0.2 of slot 7.
  tables.RateWordsGraham(u"strong weak", slots, messageWords, counter, kBudget, true);
  EXPECT_EQ(slots.keys[3], BayesWordKey(u"strong", 6));
  EXPECT_EQ(slots.probabilities[3], 0.99);
  EXPECT_EQ(slots.probabilities[7], 0.7) << "p = 0.6 is less interesting than 0.7";
  EXPECT_EQ(Gathered(messageWords, u"weak"), 1u) << "gathered before any test";
}

TEST(BayesScoreTest, RobinsonProductsKeepTheirScaleOverLongMessages) {
  BayesWordTables tables;
  Fill(tables, 100, 100, {{u"casino", 40, 0}, {u"meeting", 0, 40}});
  std::u16string text;
  // Each round adds 15 characters, 15,000 in all. That exceeds kBudget, so the call below passes a
  // larger budget of its own.
  for (int32_t i = 0; i < 1000; ++i) {
    text += u"casino meeting ";
  }
  BayesWordTable messageWords;
  // Each product falls far below the smallest double; a plain product would give 0 / 0. The two
  // words balance each other up to rounding.
  const int32_t score =
      tables.Score(u"", Texts({text.c_str()}), WideStringArray(), messageWords, 1, 1'000'000, true);
  EXPECT_GE(score, 49);
  EXPECT_LE(score, 50);
  // Also proves that the text was read to its end and not cut by the budget.
  EXPECT_EQ(Gathered(messageWords, u"casino"), 1000u);
  // The value is the mantissa times ten to the exponent: 1e-150 times 1e-100 is 1e-250, held as
  // 1e-50 with exponent -200.
  BayesProduct product;
  product.MultiplyBy(1e-150);
  product.MultiplyBy(1e-100);
  EXPECT_DOUBLE_EQ(product.mantissa, 1e-250 * 1e200);
  EXPECT_EQ(product.exponent, -200);
}

// A message longer than the budget is read in order (subject, first list, second list) up to
// the budget; the token under way when it runs out is dropped.
TEST(BayesScoreTest, TheBudgetCoversTheWholeMessageInOrder) {
  // Running totals of the characters: "ALPHA" 5, "bravo " 11, "charlie" 18, "delta" 23, "echo" 27.
  // A budget of 17 therefore stops one character short of the end of "charlie". No character is
  // charged between two texts.
  struct Case {
    const char* label;
    int64_t budget;
    std::vector<const char16_t*> gathered;
  } cases[] = {
      {"subject only", 5, {u"alpha"}},
      {"a word ended by a space", 11, {u"alpha", u"bravo"}},
      {"a word cut short is dropped", 17, {u"alpha", u"bravo"}},
      {"a text ended by its end", 23, {u"alpha", u"bravo", u"charlie", u"delta"}},
      {"the second list last", 27, {u"alpha", u"bravo", u"charlie", u"delta", u"echo"}},
  };

  const std::vector<const char16_t*> all = {u"alpha", u"bravo", u"charlie", u"delta", u"echo"};
  for (const Case& c : cases) {
    // Both methods must stop at the same character and gather the same words.
    for (int32_t method : {0, 1}) {
      SCOPED_TRACE(std::string(c.label) + (method == 0 ? ", Graham" : ", Robinson"));
      BayesWordTables tables;
      BayesWordTable messageWords;
      tables.Score(u"ALPHA", Texts({u"bravo charlie", u"delta"}), Texts({u"echo"}), messageWords,
                   method, c.budget, true);
      for (const char16_t* word : all) {
        bool expected = std::find(c.gathered.begin(), c.gathered.end(), word) != c.gathered.end();
        EXPECT_EQ(Gathered(messageWords, word), expected ? 1u : 0u);
      }
    }
  }
}

// Keeps one byte per code unit, which holds for ASCII text only; used just for the failure
// message.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t ch : text) {
    out += static_cast<char>(ch);
  }
  return out;
}

// Widens byte by byte, so the script's output must be plain ASCII.
std::u16string U16Text(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// The reference reads the rules independently; every integer score must agree.
TEST(BayesScoreTest, AgreesWithTheReferenceOnRandomMessages) {
  // The script prints one record per line, a letter, a separator and the data: C opens a case, W
  // gives a word with its counts, S the subject, A and B the texts of the first and second list, E
  // closes the case and triggers the comparison.
  int status = 0;
  const std::string out = RunCommand(std::string("python3 ") + BRASK_SOURCE_DIR +
                                         "/tests/classifiers/bayes_score_reference.py 58 10000",
                                     &status);
  ASSERT_EQ(status, 0) << out.substr(0, 2000);
  std::istringstream lines(out);
  std::string line;
  int32_t cases = 0;
  int32_t nbad = 0, ngood = 0, method = 0, expected = 0;
  int64_t budget = 0;
  std::vector<std::u16string> words;
  std::vector<Word> counts;
  std::u16string subject;
  std::vector<std::u16string> first, second;
  while (std::getline(lines, line)) {
    // The length check keeps substr from throwing on a line shorter than two characters, such as a
    // bare E.
    const std::string rest = line.size() > 2 ? line.substr(2) : std::string();
    switch (line[0]) {
    case 'C': {
      std::istringstream fields(rest);
      fields >> nbad >> ngood >> method >> budget >> expected;
      // The subject is not cleared here, so each case needs its own S line to replace the previous
      // one.
      words.clear();
      counts.clear();
      first.clear();
      second.clear();
      break;
    }
    case 'W': {
      std::istringstream fields(rest);
      std::string word;
      Word entry{};
      fields >> word >> entry.bad >> entry.good;
      // words and counts grow in step; the same index in both belongs to one word. The text
      // pointer of the entry stays null until the E record.
      words.push_back(U16Text(word));
      counts.push_back(entry);
      break;
    }
    case 'S':
      subject = U16Text(rest);
      break;
    case 'A':
      first.push_back(U16Text(rest));
      break;
    case 'B':
      second.push_back(U16Text(rest));
      break;
    case 'E': {
      for (size_t i = 0; i < words.size(); ++i) {
        // Set only now that words has stopped growing: a reallocation moves the strings, and short
        // ones keep their characters inside the object, so a pointer taken earlier could dangle.
        counts[i].text = words[i].c_str();
      }
      BayesWordTables tables;
      Fill(tables, nbad, ngood, counts);
      WideStringArray firstList, secondList;
      for (const std::u16string& text : first) {
        firstList.Append(WideString(text.c_str()));
      }
      for (const std::u16string& text : second) {
        secondList.Append(WideString(text.c_str()));
      }
      BayesWordTable messageWords;
      const int32_t score = tables.Score(WideString(subject.c_str()), firstList, secondList,
                                         messageWords, method, budget, false);
      // Ends the whole test at the first disagreement; the case number in the message counts from
      // 0.
      ASSERT_EQ(score, expected) << "case " << cases << ": subject \"" << Utf8(subject) << "\"";
      ++cases;
      break;
    }
    default:
      FAIL() << "unexpected line: " << line;
    }
  }
  // Catches output that ends early or is empty, which would otherwise pass without a comparison.
  // The number must equal the last argument of the script.
  EXPECT_EQ(cases, 10000);
}

} // namespace
} // namespace brask
