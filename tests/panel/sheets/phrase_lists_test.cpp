// The parts of the Subject, Text, HTML and Header pages that need no window: the built-in lists
// of their "Add Common" buttons as data (counts, order, every phrase taken by the server's
// matcher, every header rule a field name and data), their texts in five languages, their layouts
// in the registry in every language, the page classes and help anchors.
#include "foundation/charset.h"
#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "foundation/text_slice.h"
#include "panel/resources/phrase_page_templates.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

using Lines = std::vector<std::string>;

// The server's phrase match: whole words for a phrase between spaces, wildcards, any case.
bool ServerMatches(const std::string& text, const std::string& phrase) {
  // Both texts become wide strings because the pattern match is a member of WideSlice. They are
  // named locals, so they outlive the slices built from them in the return statement.
  const WideString wideText = Utf8ToWide(TextSlice::FromCString(text.c_str()));
  const WideString widePhrase = Utf8ToWide(TextSlice::FromCString(phrase.c_str()));
  return WideSlice(wideText).ContainsPatternNoCase(WideSlice(widePhrase));
}

// A text the phrase stands for: '*' a few words, '?' one letter, '#' a number.
std::string Sample(const std::string& phrase) {
  // Characters that are no wildcard are copied as they are, so the outer spaces of a phrase
  // survive: " up to * per day " becomes " up to plenty of per day ".
  std::string sample;
  for (const char c : phrase) {
    switch (c) {
    case '*':
      // Two words with a space between them, so '*' has to stretch over more than one word.
      sample += "plenty of";
      break;
    case '?':
      sample += 'x';
      break;
    case '#':
      sample += "203";
      break;
    default:
      sample += c;
    }
  }
  return sample;
}

// Changes the letters a to z only. Digits, spaces, punctuation and bytes above ASCII pass through,
// so the result does not depend on the locale.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// The length test guarantees at least one character between the two spaces. " only $" has no
// closing space, so it does not count as a whole-word phrase and may match inside a longer word.
bool IsWholeWordPhrase(const std::string& phrase) {
  return phrase.size() > 2 && phrase.front() == ' ' && phrase.back() == ' ';
}

// The expected shape of one list: page and button are the key of the lookup, the rest is what the
// lookup has to return.
struct ListCase {
  const char* page;
  int32_t button;
  size_t count;
  const char* first;
  const char* last;
};

// The header list is checked here for count and order like the others, but the phrase test below
// leaves it out, because its entries are header rules and not phrases.
const ListCase kLists[] = {
    {kIniSubjTemplateName, kSubjLayout.inbound.addCommon, 67, " almost free ", " you've won "},
    {kIniTextTemplateName, kTextLayout.inbound.addCommon, 225, " risk free ", " your product "},
    {kIniHtmlTemplateName, kHtmlLayout.inbound.addCommon, 12, "color=?white", "</iframe>"},
    {kIniHdrTemplateName, kHdrLayout.inbound.addCommon, 67, "X-Mailer:Advanced Mass Sender",
     "X-Mailer:jfmailer"},
};

TEST(PhraseListsTest, EachAddCommonHasItsListInOrder) {
  for (const ListCase& c : kLists) {
    SCOPED_TRACE(c.page);
    const Lines entries = Texts(BuiltinListEntries(c.page, c.button));
    // Must stop the test on a mismatch: front() and back() below are undefined on an empty list,
    // and the fixed indexes at the end of the test rely on these counts.
    ASSERT_EQ(entries.size(), c.count);
    EXPECT_EQ(entries.front(), c.first);
    EXPECT_EQ(entries.back(), c.last);
    // std::unique drops equal neighbours only, hence the sort. It works on a copy, so the order of
    // the entries themselves stays as returned.
    Lines sortedUnique = entries;
    std::sort(sortedUnique.begin(), sortedUnique.end());
    sortedUnique.erase(std::unique(sortedUnique.begin(), sortedUnique.end()), sortedUnique.end());
    EXPECT_EQ(sortedUnique.size(), entries.size()) << "an entry stands twice";
    // Only the inbound merge button has a list.
    EXPECT_EQ(BuiltinListEntries(c.page, c.button + 1).Count(), 0U);
  }
  // Entries inside the lists, at the places the pages show them.
  const Lines subject = Texts(BuiltinListEntries("IniSubj", kSubjLayout.inbound.addCommon));
  EXPECT_EQ(subject[8], " c???r?e ");
  EXPECT_EQ(subject[59], " viagra ");
  EXPECT_EQ(subject[61], " w?e?i?g?h?t l???s?s ");
  // The page name is in lower case here, so the lookup has to find the list whatever the case of
  // the name.
  const Lines text = Texts(BuiltinListEntries("initext", kTextLayout.inbound.addCommon));
  EXPECT_EQ(text[13], " only $");
  EXPECT_EQ(text[42], " viagra ");
  EXPECT_EQ(text[43], " absolutely free ");
  EXPECT_EQ(text[179], " r e m o v e ");
  const Lines html = Texts(BuiltinListEntries("IniHTML", kHtmlLayout.inbound.addCommon));
  EXPECT_EQ(html[6], "http://#.#.#.#/");
  const Lines header = Texts(BuiltinListEntries("IniHdr", kHdrLayout.inbound.addCommon));
  EXPECT_EQ(header[13], "X-Mailer:The Bat!");
}

TEST(PhraseListsTest, EveryPhraseIsTakenByTheServersMatcherAndFindsItsSample) {
  for (const ListCase& c : kLists) {
    if (std::string(c.page) == kIniHdrTemplateName) {
      continue;
    }
    SCOPED_TRACE(c.page);
    // Each phrase is tried on a text made from itself, so a new entry in a list is covered without
    // a new row here.
    for (const std::string& phrase : Texts(BuiltinListEntries(c.page, c.button))) {
      SCOPED_TRACE(phrase);
      const std::string sample = Sample(phrase);
      // The sample brings its own spaces: " viagra " gives "Dear friend, viagra today.". An entry
      // without outer spaces, such as "</iframe>", stands glued between the comma and "today." and
      // must still be found.
      EXPECT_TRUE(ServerMatches("Dear friend," + sample + "today.", phrase));
      EXPECT_TRUE(ServerMatches(Upper("Dear friend," + sample + "today."), phrase));
      // The same frame without the sample. It shows that the two hits above come from the sample
      // and not from the words around it, and that no phrase is loose enough to match ordinary
      // text.
      EXPECT_FALSE(ServerMatches("Dear friend, see you today.", phrase));
      // Phrases lacking a space at either end are left out, since being part of a longer word does
      // not rule them out.
      if (IsWholeWordPhrase(phrase)) {
        // Glued into longer words the phrase is no whole word.
        const std::string core = sample.substr(1, sample.size() - 2);
        // The core is the sample without its outer spaces, so " viagra " gives "reviagraed", where
        // letters touch the phrase on both sides.
        EXPECT_FALSE(ServerMatches("Dear friend, re" + core + "ed today.", phrase));
      }
    }
  }
}

TEST(PhraseListsTest, TheMatcherTakesPhrasesAsWordsWildcardsAndDigitRuns) {
  struct Case {
    const char* text;
    const char* phrase;
    bool match;
  };

  const Case cases[] = {
      {"buy viagra now", " viagra ", true},
      {"viagra", " viagra ", true},
      {"viagrafoo", " viagra ", false},
      {"buy viagrafoo now", " viagra ", false},
      {"try the w.e.i.g.h.t l.o.s.s plan", " w?e?i?g?h?t l???s?s ", true},
      {"try the weight loss plan", " w?e?i?g?h?t l???s?s ", false},
      {"earn up to 500 dollars per day!", " up to * per day ", true},
      {"click <a href=\"http://192.168.10.7/offer\">here</a>", "http://#.#.#.#/", true},
      {"click <a href=\"http://example.com/offer\">here</a>", "http://#.#.#.#/", false},
      {"<font color=\"white\">", "color=?white", true},
      {"<font color=#ffffff>", "color=?ffffff", true},
      {"now only $9.99", " only $", true},
  };
  for (const Case& c : cases) {
    // Several rows share a text or a phrase, so the trace names both.
    SCOPED_TRACE(std::string(c.text) + " / " + c.phrase);
    EXPECT_EQ(ServerMatches(c.text, c.phrase), c.match);
  }
}

TEST(PhraseListsTest, EveryHeaderRuleIsAFieldNameAndDataSplitAtItsFirstColon) {
  for (const std::string& rule :
       Texts(BuiltinListEntries(kIniHdrTemplateName, kHdrLayout.inbound.addCommon))) {
    SCOPED_TRACE(rule);
    // Only the first colon separates, so later colons would belong to the data. "X-Mailer:The
    // Bat!" splits into "X-Mailer" and "The Bat!".
    const size_t colon = rule.find(':');
    // Has to stop here: npos + 1 wraps to 0, and the data below would then be the whole rule.
    ASSERT_NE(colon, std::string::npos);
    EXPECT_EQ(rule.substr(0, colon), "X-Mailer");
    const std::string data = rule.substr(colon + 1);
    // front() and back() are undefined on an empty string, so the test must not go on without
    // data.
    ASSERT_FALSE(data.empty());
    EXPECT_NE(data.front(), ' ') << "no space after the colon";
    EXPECT_NE(data.back(), ' ');
  }
}

TEST(PhraseTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kPhrasePageRowList) {
    // The row's first text goes into the trace, so a failure names the row.
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

// Layouts are looked up under a language prefix plus the base name, such as "DEU_IniSubj", while
// the page class and the help anchor are looked up under the base name alone.
TEST(PhraseTextsTest, TheFourLayoutsAreInTheRegistryInEveryLanguageWithTheirTabs) {
  struct Case {
    const char* page;
    const char* englishTab;
    const char* germanTab;
    const char* anchor;
  };

  const Case cases[] = {
      {"IniSubj", "Subject", "Betreff", "subject"},
      {"IniText", "Text", "Text", "text"},
      {"IniHTML", "HTML", "HTML", "html"},
      {"IniHdr", "Header", "Kopfzeile", "header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    for (uint32_t language = 0; language < 5; ++language) {
      const SharedString name = SharedString(kLanguagePrefixes[language]) + c.page;
      // No language of the loop has the number 99, so a lookup that leaves this untouched fails
      // the comparison below.
      uint32_t found = 99;
      EXPECT_NE(FindPageTemplate(name, found), nullptr) << name.CStr();
      EXPECT_EQ(found, language);
    }
    // The captions are compared in English and German only; for the other languages the loop above
    // checks just that the layout is found.
    EXPECT_EQ(std::string(PageTemplateCaption(SharedString("ENG_") + c.page).CStr()), c.englishTab);
    EXPECT_EQ(std::string(PageTemplateCaption(SharedString("DEU_") + c.page).CStr()), c.germanTab);
    EXPECT_NE(FindOptionsPage(c.page), nullptr);
    EXPECT_STREQ(OptionsHelpAnchor(c.page), c.anchor);
  }
}

} // namespace
} // namespace brask
