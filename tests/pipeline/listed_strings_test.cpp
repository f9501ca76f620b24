// Listed-string search and match excerpts.
#include "classifiers/phrase_scanner.h"
#include "foundation/text_slice.h"
#include "pipeline/listed_strings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

TEST(ListedStrings, FindListedString) {
  struct Case {
    const char* label;
    // The array behind each list lives as long as the table because the list is initialised in
    // place. A list assigned to a Case later would point to an array that is already gone.
    std::initializer_list<const char16_t*> entries;
    const char16_t* text;
    bool caseSensitive;
    bool want;
    const char16_t* wantEntry;
    const char16_t* wantExcerpt;
  };

  // Blanks around an entry ask for a whole word: " free " is not found in "freedom" but is found
  // in "get free, now", where the comma ends the word. The entry is still returned with its
  // blanks. With several entries the list order decides, so "now" wins although "get" stands
  // earlier in the text.
  const Case cases[] = {
      {"empty text", {u"free"}, u"", false, false, u"", u""},
      {"blank text", {u" "}, u"   ", false, false, u"", u""},
      {"entry of blanks skipped",
       {u"   ", u"FREE"},
       u"get it for free now",
       false,
       true,
       u"FREE",
       u"get it for free now"},
      {"case kept when asked", {u"FREE"}, u"get it for free now", true, false, u"", u""},
      {"whole words: part of a word", {u" free "}, u"freedom for all", false, false, u"", u""},
      {"whole words: a word",
       {u" free "},
       u"get free, now",
       false,
       true,
       u" free ",
       u"get free, now"},
      {"wildcards", {u"v?agra"}, u"buy VIAGRA", false, true, u"v?agra", u"buy VIAGRA"},
      {"first entry in list order, not in text order",
       {u"now", u"get"},
       u"get it now",
       false,
       true,
       u"now",
       u"get it now"},
      {"no entry found", {u"spam"}, u"hello", false, false, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both results start with a marker text, since a search that finds nothing has to leave them
    // as they were.
    WideString entry = u"untouched";
    WideString excerpt = u"untouched";
    EXPECT_EQ(FindListedString(WideList(c.entries), c.text, c.caseSensitive, entry, excerpt),
              c.want);
    EXPECT_EQ(U16(entry), c.want ? c.wantEntry : u"untouched");
    EXPECT_EQ(U16(excerpt), c.want ? c.wantExcerpt : u"untouched");
  }
}

TEST(ListedStrings, FindListedStringIfAnyNeedsTextAndEntries) {
  WideString entry;
  WideString excerpt;
  // Either side being empty is enough for a "not found": first the list, then the text.
  EXPECT_FALSE(FindListedStringIfAny(WideStringArray(), u"free", false, entry, excerpt));
  EXPECT_FALSE(FindListedStringIfAny(WideList({u"free"}), u"", false, entry, excerpt));
  EXPECT_TRUE(FindListedStringIfAny(WideList({u"free"}), u"free", false, entry, excerpt));
}

TEST(ListedStrings, ExcerptAtMatch) {
  // Each word takes five characters with its blank, so the words start at multiples of five and
  // "gggg", the match used below, starts at 30.
  const std::u16string words = u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm";
  const std::u16string run(100, u'a');

  struct Case {
    const char* label;
    std::u16string text;
    int32_t position;
    int32_t length;
    std::u16string want;
  };

  // For the match at 30 to 34 the excerpt runs from 15 to 54, both at word edges. In the unbroken
  // run the match is 40 to 42 and the excerpt 15 to 68, so 25 characters before it and 26 after. A
  // position equal to the text's length, 3 for "abc", already counts as past the end.
  const Case cases[] = {
      {"match at position 3 starts at the first character", u"ab viagra now", 3, 6,
       u"ab viagra now"},
      {"cut at the white space on both sides", words, 30, 4,
       u"dddd eeee ffff gggg hhhh iiii jjjj kkkk"},
      {"no white space: ten more characters each side", run, 40, 2, run.substr(15, 53)},
      {"white space trimmed", u"  x  ", 2, 1, u"x"},
      {"position past the text", u"abc", 3, 1, u""},
      {"negative position", u"abc", -1, 1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WideString text =
        WideString::FromChars(c.text.data(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(U16(ExcerptAtMatch(text, c.position, c.length)), c.want);
  }
}

// The entry that a search entry by entry finds first, the reference for the one-pass search of
// long texts.
int32_t FirstFoundOneByOne(const std::vector<std::u16string>& entries, const WideString& text,
                           bool caseSensitive) {
  // Wildcards and word matching are always on, and only the case flag depends on the caller. The
  // reference has to search by the same rules as FindListedString, or the two would differ for no
  // real reason.
  const int flags = kTextWildcards | kTextWord | (caseSensitive ? 0 : kTextIgnoreCase);
  for (size_t i = 0; i < entries.size(); ++i) {
    const WideString entry(entries[i].c_str());
    // Blank entries are skipped here because FindListedString skips them too; the index still
    // counts them, so it fits the caller's list.
    if (!entry.IsBlank() && WideSlice(text).Find(WideSlice(entry), flags) >= 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

TEST(ListedStrings, LongTextsGiveTheAnswerOfTheSearchEntryByEntry) {
  const std::vector<std::u16string> vocabulary = {
      u"offer", u"Money", u"free", u"freedom", u"caf\u00E9", u"CAF\u00C9", u"order", u"now",
      u"win",   u"42",    u"x7",   u"hello",   u"world",     u"list",      u"price", u"deal"};
  // The fixed seed, with plain remainders instead of a library distribution, gives the same texts
  // and lists on every run, so a failing round can be repeated.
  std::mt19937 random(37);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    std::u16string body;
    while (body.size() < 20000) {
      body += vocabulary[random() % vocabulary.size()];
      body += (random() % 7 == 0) ? u". " : u" ";
    }
    std::vector<std::u16string> entries;
    for (int i = 0; i < 40; ++i) {
      // Five of the seven values have a branch of their own; 5 and 6 fall to the default, an entry
      // beginning with "zz" that no text holds.
      switch (random() % 7) {
      case 0:
        entries.push_back(u"absent" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
        break;
      case 1:
        // A vocabulary word asked for as a whole word. A text of 20,000 characters almost surely
        // holds it, so the answer is often the first entry of this kind.
        entries.push_back(u" " + vocabulary[random() % vocabulary.size()] + u" ");
        break;
      case 2:
        // Its beginning fits "price " in the text, but no vocabulary word starts with z, so the
        // wildcard search gets part of the way and then has to give up.
        entries.push_back(u"pri?e z" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
        break;
      case 3:
        entries.push_back(u"   ");
        break;
      case 4:
        entries.push_back(u"win #x");
        break;
      default:
        entries.push_back(u"zz" + vocabulary[random() % vocabulary.size()]);
        break;
      }
    }
    // Mostly absent entries; now and then one that occurs, somewhere in the list.
    if (round % 3 != 0) {
      // Done in two rounds out of three. The word replaces an entry, so the list stays at 40.
      entries[random() % entries.size()] = vocabulary[random() % vocabulary.size()] + u" ";
    }
    WideStringArray list;
    for (const std::u16string& entry : entries) {
      list.Append(WideString(entry.c_str()));
    }
    const WideString text = WideString::FromChars(body.data(), static_cast<int32_t>(body.size()));
    for (const bool caseSensitive : {false, true}) {
      const int32_t want = FirstFoundOneByOne(entries, text, caseSensitive);
      WideString entry;
      WideString excerpt;
      ASSERT_EQ(FindListedString(list, text, caseSensitive, entry, excerpt), want >= 0);
      if (want >= 0) {
        // Compared by text, not by position: if the list holds the same entry twice, the two can't
        // be told apart here.
        EXPECT_EQ(U16(entry), entries[static_cast<size_t>(want)]);
        EXPECT_FALSE(excerpt.IsEmpty());
      }
    }
  }
}

// The answer of the search entry by entry with its excerpt, the reference for the one-pass
// search of short lists.
struct OneByOne {
  // Stays at -1 when nothing is found, which the callers test with index >= 0.
  int32_t index = -1;
  std::u16string excerpt;
};

OneByOne FoundOneByOne(const std::vector<std::u16string>& entries, const WideString& text,
                       bool caseSensitive) {
  OneByOne answer;
  // A blank text has no answer whatever the list holds, as in FindListedString. The random texts
  // can be empty or blank, so the reference needs the same rule.
  if (text.IsBlank()) {
    return answer;
  }
  const int flags = kTextWildcards | kTextWord | (caseSensitive ? 0 : kTextIgnoreCase);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Built with an explicit length, because one of the short cases has a zero character in the
    // middle that a plain C string would end at.
    const WideString entry =
        WideString::FromChars(entries[i].data(), static_cast<int32_t>(entries[i].size()));
    const int32_t at = entry.IsBlank() ? -1 : WideSlice(text).Find(WideSlice(entry), flags);
    if (at >= 0) {
      const char16_t* p = entry.Data();
      int32_t n = entry.Length();
      (void)TrimWholeWordPattern(p, n);
      answer.index = static_cast<int32_t>(i);
      // The excerpt is measured with the length left after trimming, so " money " counts as 5
      // characters and not 7. It is the length of the pattern, not of the text matched: "win #x"
      // counts as 6 even where it finds "win 42x".
      answer.excerpt = U16(ExcerptAtMatch(text, at, n));
      return answer;
    }
  }
  return answer;
}

void ExpectSameAsOneByOne(const std::vector<std::u16string>& entries, const std::u16string& body,
                          bool caseSensitive) {
  WideStringArray list;
  for (const std::u16string& entry : entries) {
    list.Append(WideString::FromChars(entry.data(), static_cast<int32_t>(entry.size())));
  }
  const WideString text = WideString::FromChars(body.data(), static_cast<int32_t>(body.size()));
  const OneByOne want = FoundOneByOne(entries, text, caseSensitive);
  WideString entry = u"untouched";
  WideString excerpt = u"untouched";
  // A fatal check leaves only this function; the caller goes on with its next case.
  ASSERT_EQ(FindListedString(list, text, caseSensitive, entry, excerpt), want.index >= 0);
  if (want.index >= 0) {
    EXPECT_EQ(U16(entry), entries[static_cast<size_t>(want.index)]);
    EXPECT_EQ(U16(excerpt), want.excerpt);
  } else {
    // Nothing found must leave the entry's marker text in place.
    EXPECT_EQ(U16(entry), u"untouched");
  }
}

TEST(ListedStrings, ShortListsGiveTheAnswerOfTheSearchEntryByEntry) {
  struct Case {
    const char* label;
    std::vector<std::u16string> entries;
    std::u16string text;
  };

  // The table gives no expected answers; they come from the reference, so every row can run with
  // case kept and ignored. In "concatenate the cat." the letters at 3 lie inside a word, and the
  // search has to go on to 16. "aab" in "aaaab" starts only at 2, after two false beginnings. In
  // the row on shared first characters, A (0x41), U+0101 and ! (0x21) agree in their low five
  // bits.
  const Case cases[] = {
      {"one entry at the text's start", {u"free"}, u"Free offer inside"},
      {"one entry at the text's end", {u"inside"}, u"Free offer inside"},
      {"entry longer than the text", {u"free offer inside now"}, u"free offer"},
      {"one-character entry at the last place", {u"x", u"!"}, u"ends with !"},
      {"the earlier listed wins over the earlier in the text",
       {u"inside", u"free"},
       u"free offer inside"},
      {"overlapping beginnings", {u"aab"}, u"aaaab"},
      {"same first character, the later one occurs", {u"offers", u"offer"}, u"an offer"},
      {"whole word at the edges", {u" free "}, u"free"},
      {"whole word inside a word is not found, later place is",
       {u" cat "},
       u"concatenate the cat."},
      {"whole word before punctuation", {u" money "}, u"send money! now"},
      {"whole-word entry of blanks", {u"\u2002  \u2002", u"word"}, u"a word"},
      {"wildcard listed first wins", {u"p?ice", u"offer"}, u"offer at a low price"},
      {"wildcard listed after the plain one found", {u"offer", u"p?ice"}, u"price of the offer"},
      {"star entry before a plain one", {u"*", u"offer"}, u"offer"},
      {"digit wildcard", {u"win #x", u"deal"}, u"deal: win 42x"},
      {"folding beyond ASCII", {u"caf\u00E9", u"\u00C9t\u00C9"}, u"CAF\u00C9 et \u00E9t\u00E9"},
      {"dotted capital I folds to i", {u"istanbul"}, u"\u0130STANBUL"},
      {"Greek and Cyrillic", {u"\u03A3\u03A9", u"\u0434\u0430"}, u"\u0414\u0410 \u03C3\u03C9"},
      {"first characters sharing the table row", {u"Aq", u"\u0101q", u"!q"}, u"a\u0101q"},
      {"a zero character in entry and text",
       {std::u16string(u"a\0b", 3)},
       std::u16string(u"x a\0b y", 7)},
      {"surrogate pairs", {u"\U0001F600x"}, u"smile \U0001F600X"},
      {"nothing found", {u"spam", u" ham ", u"e?gs"}, u"green eggs and hamlet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool caseSensitive : {false, true}) {
      ExpectSameAsOneByOne(c.entries, c.text, caseSensitive);
    }
  }
}

TEST(ListedStrings, ShortListsOnRandomTextsGiveTheAnswerOfTheSearchEntryByEntry) {
  // Few characters, so that entries occur, overlap and share beginnings; both cases, a few
  // letters beyond ASCII with their capitals, boundaries and wildcard characters. Lists of
  // longer entries only are searched on longer texts by sampling the text: their rounds have
  // characters that share the sample table's rows ('a' and '!', 'k' and the Kelvin sign), entries
  // longer than the sample window, and entries copied from the text, so that long ones occur.
  struct ListSetting {
    const char* label;
    std::u16string alphabet;
    size_t shortest;
    size_t longest;
    // An upper bound that is itself never reached: the length is a remainder, so 120 gives 0 to
    // 119 characters and some texts are empty.
    size_t longestText;
    int rounds;
  };

  const ListSetting settings[] = {
      {"entries of 1 to 4 characters", u"abkAKB \u00E9\u00C9.,#?*1\u212A\u0130i", 1, 4, 120, 3000},
      {"entries of 3 to 9 characters", u"abkAK !\u00E9\u00C9.\u212A\u0130iI", 3, 9, 600, 1500},
      {"entries of 3 to 5 characters of two letters", u"abAB ", 3, 5, 300, 1500},
      {"entries of 10 to 24 characters", u"abkAK !\u00E9\u00C9.\u212A", 10, 24, 1000, 600},
      {"entries of 18 to 30 characters", u"abkAK !\u00E9\u00C9.\u212A", 18, 30, 1500, 600},
  };
  // One generator runs through all settings, so a change to the rounds or alphabet of one of them
  // also changes the data of those after it.
  std::mt19937 random(84);
  for (const ListSetting& setting : settings) {
    SCOPED_TRACE(setting.label);
    auto pick = [&](size_t length) {
      std::u16string text;
      for (size_t i = 0; i < length; ++i) {
        text += setting.alphabet[random() % setting.alphabet.size()];
      }
      return text;
    };
    for (int round = 0; round < setting.rounds; ++round) {
      SCOPED_TRACE(round);
      const std::u16string text = pick(random() % setting.longestText);
      std::vector<std::u16string> entries;
      const size_t count = 1 + random() % 15;
      for (size_t i = 0; i < count; ++i) {
        // Both ends are included: for 3 and 9 the remainder by 7 gives 0 to 6, so lengths 3 to 9.
        const size_t length =
            setting.shortest + random() % (setting.longest - setting.shortest + 1);
        // The length test comes first so that the remainder below is never taken by zero and the
        // copied piece always has its full length. About one in three of the entries that fit is
        // copied from the text.
        std::u16string entry = length < text.size() && random() % 3 == 0
                                   ? text.substr(random() % (text.size() - length), length)
                                   : pick(length);
        if (random() % 4 == 0) {
          // One entry in four is made a whole-word entry, which also makes it two characters
          // longer than the setting's range.
          entry = u" " + entry + u" ";
        }
        entries.push_back(entry);
      }
      for (const bool caseSensitive : {false, true}) {
        ExpectSameAsOneByOne(entries, text, caseSensitive);
      }
    }
  }
}

// A list of 20 absent entries with word at position 10, and a text of about 8,000 characters
// holding "hello" and "HELLO": long enough for the one-pass scan.
WideStringArray ListWith(const char16_t* word) {
  // Each call builds a new list, so two calls with the same word give equal content in separate
  // objects. The letter k is left out, as the word takes that place.
  WideStringArray list;
  for (int i = 0; i < 20; ++i) {
    list.Append(
        i == 10
            ? WideString(word)
            : WideString((u"absent" + std::u16string(1, static_cast<char16_t>(u'a' + i))).c_str()));
  }
  return list;
}

WideString LongText() {
  std::u16string body;
  // The piece has 26 characters, so 308 of them are added, 8,008 in all, and 8,019 with the
  // ending. Both forms of hello stand at the very end, so a search for them has to get through the
  // whole text.
  while (body.size() < 8000) {
    body += u"some words of a mail text ";
  }
  body += u"hello HELLO";
  return WideString::FromChars(body.data(), static_cast<int32_t>(body.size()));
}

TEST(ListedStrings, AKeptScannerServesOnlyItsOwnListAndCase) {
  const WideString text = LongText();

  struct Case {
    const char* label;
    const char16_t* word;
    bool caseSensitive;
    bool want;
  };

  // The order of the rows matters, as each one changes a single thing a kept scanner might miss.
  // Row two has a list of the same length with one word changed; if the scanner of row one served
  // it, "hello" would be reported. Rows four and five have the same list and differ only in the
  // case flag.
  const Case cases[] = {
      {"hello found", u"hello", false, true},
      {"one entry changed, same length: not found", u"world", false, false},
      {"the first list again", u"hello", false, true},
      {"Hello with case kept is not in the text", u"Hello", true, false},
      {"Hello with case ignored is", u"Hello", false, true},
      {"HELLO with case kept", u"HELLO", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WideString entry;
    WideString excerpt;
    EXPECT_EQ(FindListedString(ListWith(c.word), text, c.caseSensitive, entry, excerpt), c.want);
    if (c.want) {
      EXPECT_EQ(U16(entry), std::u16string(c.word));
    }
  }
}

// Threads searching with more lists than the kept scanners replace them under each other's scans
// and still give the answers of the search entry by entry.
TEST(ListedStringsConcurrency, ThreadsShareAndReplaceKeptScanners) {
  const WideString text = LongText();
  // Seven of these are in the text; "world", "zebra", "absent", "quux" and "yak" are not. Mixing
  // the two kinds shows when a search is answered by the scanner of another list.
  const std::vector<std::u16string> words = {u"hello", u"world", u"HELLO", u"words",
                                             u"mail",  u"zebra", u"text",  u"absent",
                                             u"of a",  u"quux",  u"some",  u"yak"};
  std::vector<bool> want;
  for (const std::u16string& word : words) {
    // A plain search is enough for the expected answer, as no word has wildcards or outer blanks.
    // It is done before the threads start, which then only read the results.
    want.push_back(text.Contains(WideSlice(word.data(), static_cast<int32_t>(word.size()))));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The thread number is captured by value because the loop changes it while earlier threads are
    // running; everything else is shared by reference.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // Thread t starts at word t, so in the same round six threads ask for six different lists.
        // Forty rounds take each thread through all twelve words more than three times.
        const size_t k = static_cast<size_t>(t + round) % words.size();
        WideString entry;
        WideString excerpt;
        if (FindListedString(ListWith(words[k].c_str()), text, true, entry, excerpt) != want[k]) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    // Every thread has to end before the counter is read and before the locals they refer to go
    // away. Destroying a thread that was not joined would end the program.
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace brask
