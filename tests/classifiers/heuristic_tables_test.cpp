// The heuristic scorer's tables: every row, its points, case rule and place in the evaluation
// order against a committed copy of the lists; the reason lines; and the matching of the rows
// whose spelling decides what they find (plain substrings, wildcards, case, word ends).
#include "classifiers/heuristic_tables.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/classifiers/reason_lines.h"

namespace brask {
namespace {

// Empty parts in the middle are kept, but a separator at the very end adds none: "a||b" gives
// three parts, "a|b|" gives two, and an empty text gives none. ReadListedRows() counts the parts,
// so this decides how a line is taken.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    parts.push_back(part);
  }
  return parts;
}

// One line of the committed copy: table, text, points, case ('i' or 's'), and for a compound
// rule its two word groups.
struct ListedRow {
  std::string table;
  // What the row is compared by: the name of a mailer or header field, the spelling of a phrase,
  // or for a compound rule its English reason line.
  std::string text;
  uint32_t points = 0;
  bool caseSignificant = false;
  std::vector<std::string> firstGroup;
  std::vector<std::string> secondGroup;
};

// Keeps the order of the file, which the tests compare with the order of the tables. A file that
// cannot be opened gives no rows; the tests then fail on their row counts.
std::vector<ListedRow> ReadListedRows() {
  std::ifstream file(std::string(BRASK_FIXTURES) + "/classifiers/heuristic_tables.txt");
  std::vector<ListedRow> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::vector<std::string> fields = SplitAt(line, '|');
    // A line that is too short is reported but skipped, so one bad line does not hide the others
    // and the fields read below are sure to exist.
    if (fields.size() < 4) {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    ListedRow row;
    row.table = fields[0];
    row.text = fields[1];
    // Throws when the field does not start with a number, which ends the test that is being set
    // up.
    row.points = static_cast<uint32_t>(std::stoul(fields[2]));
    row.caseSignificant = fields[3] == "s";
    // Only a compound rule has all six fields. With any other number both groups stay empty, so a
    // compound line that lacks one group fails the comparison later.
    if (fields.size() == 6) {
      row.firstGroup = SplitAt(fields[4], ',');
      row.secondGroup = SplitAt(fields[5], ',');
    }
    rows.push_back(row);
  }
  return rows;
}

// Picks the rows of several tables in one pass over the file, so they stay interleaved as listed.
// Asking for "text" and "compound" together gives the evaluation order of the text table, which
// two separate calls could not show.
std::vector<ListedRow> RowsOf(const std::vector<ListedRow>& rows,
                              std::initializer_list<std::string> tables) {
  std::vector<ListedRow> picked;
  for (const ListedRow& row : rows) {
    for (const std::string& table : tables) {
      if (row.table == table) {
        picked.push_back(row);
      }
    }
  }
  return picked;
}

std::string Narrow(const char16_t* text) {
  std::string narrow;
  for (; *text != 0; ++text) {
    narrow += static_cast<char>(*text); // the tables hold ASCII only (checked below)
  }
  return narrow;
}

// Keeps the order of the words, so the comparison with a listed group fails for swapped words too.
std::vector<std::string> NarrowGroup(std::span<const char16_t* const> group) {
  std::vector<std::string> words;
  for (const char16_t* word : group) {
    words.push_back(Narrow(word));
  }
  return words;
}

// A row holds its phrase twice, as the wide pattern to search for and as the narrow text for the
// reason. Both are compared with the one listed spelling, so they cannot drift apart unnoticed.
void ExpectPhraseRow(const HeuristicPhraseRow& row, const ListedRow& listed) {
  SCOPED_TRACE(listed.text);
  EXPECT_EQ(Narrow(row.pattern), listed.text);
  EXPECT_STREQ(row.text, listed.text.c_str());
  EXPECT_EQ(row.points, listed.points);
  EXPECT_EQ(row.caseSignificant, listed.caseSignificant);
}

class HeuristicTablesTest : public ::testing::Test {
protected:
  void SetUp() override { SetCurrentLanguage(kLanguageEnglish); }

  void TearDown() override { SetCurrentLanguage(kLanguageEnglish); }

  // Read again for every test, since each test gets a fixture object of its own, and before
  // SetUp() runs.
  std::vector<ListedRow> listed_ = ReadListedRows();
};

TEST_F(HeuristicTablesTest, NameTablesMatchTheListedRows) {
  const std::vector<ListedRow> mailers = RowsOf(listed_, {"mailer"});
  const std::vector<ListedRow> headers = RowsOf(listed_, {"header"});
  // The counts are written out here as well as compared with the tables, so a row dropped from
  // both the table and the list is still noticed. They are fatal because the loops below index
  // both sides by the same number.
  ASSERT_EQ(mailers.size(), 15u);
  ASSERT_EQ(headers.size(), 10u);
  ASSERT_EQ(std::size(kBulkMailers), mailers.size());
  ASSERT_EQ(std::size(kBulkHeaders), headers.size());
  for (size_t i = 0; i < mailers.size(); ++i) {
    SCOPED_TRACE(kBulkMailers[i].name);
    // A listed "*" means that the name is not compared for this row; its points still are.
    if (mailers[i].text != "*") {
      EXPECT_EQ(kBulkMailers[i].name, mailers[i].text);
    }
    EXPECT_EQ(kBulkMailers[i].points, mailers[i].points);
  }
  for (size_t i = 0; i < headers.size(); ++i) {
    SCOPED_TRACE(kBulkHeaders[i].name);
    EXPECT_EQ(kBulkHeaders[i].name, headers[i].text);
    EXPECT_EQ(kBulkHeaders[i].points, headers[i].points);
  }
}

TEST_F(HeuristicTablesTest, SubjectPhrasesMatchTheListedRows) {
  const std::vector<ListedRow> subjects = RowsOf(listed_, {"subject"});
  ASSERT_EQ(subjects.size(), 29u);
  ASSERT_EQ(std::size(kSubjectPhrases), subjects.size());
  for (size_t i = 0; i < subjects.size(); ++i) {
    // Compared index by index, so a row in the wrong place fails even when all rows are present.
    // The order matters because it is the order of the reason lines.
    ExpectPhraseRow(kSubjectPhrases[i], subjects[i]);
  }
}

// Walks the text table in evaluation order beside the listed phrases and compound rules.
TEST_F(HeuristicTablesTest, TextTableWalksInTheListedOrder) {
  // Phrases and compound rules together, 142 and 12, so 154 steps in the order in which the scorer
  // should take them.
  const std::vector<ListedRow> steps = RowsOf(listed_, {"text", "compound"});
  ASSERT_EQ(RowsOf(listed_, {"text"}).size(), 142u);
  ASSERT_EQ(RowsOf(listed_, {"compound"}).size(), 12u);
  ASSERT_EQ(kTextTable.size(), steps.size());
  // Positions in the two underlying arrays. Each step moves exactly one of them on, so the walk
  // also shows that neither array is used out of order.
  size_t phrase = 0;
  size_t compound = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const TextTableEntry& entry = kTextTable[i];
    // Each entry refers to either a phrase or a compound rule: the test fails when both pointers
    // are set and when both are null.
    ASSERT_NE(entry.phrase == nullptr, entry.compound == nullptr);
    if (steps[i].table == "text") {
      // Compares addresses, not contents: the entry has to point to the next unused row of the
      // array itself, so a repeated or skipped row is found even if its text looks right.
      ASSERT_EQ(entry.phrase, &kTextPhrases[phrase++]);
      ExpectPhraseRow(*entry.phrase, steps[i]);
      continue;
    }
    ASSERT_EQ(entry.compound, &kCompoundRules[compound++]);
    EXPECT_EQ(GetLocalizedText(*entry.compound->reason).CStr(), steps[i].text);
    EXPECT_EQ(entry.compound->points, steps[i].points);
    EXPECT_EQ(NarrowGroup(entry.compound->firstGroup), steps[i].firstGroup);
    EXPECT_EQ(NarrowGroup(entry.compound->secondGroup), steps[i].secondGroup);
  }
  // After the last step both positions must have reached the end, otherwise a row would exist that
  // the evaluation never comes to.
  EXPECT_EQ(phrase, std::size(kTextPhrases));
  EXPECT_EQ(compound, std::size(kCompoundRules));
}

// Every reason of a phrase row is its prefix and the phrase without its outer spaces, quoted.
TEST_F(HeuristicTablesTest, PhraseReasonsQuoteTheTrimmedPhrase) {
  struct Table {
    const char* label;
    std::span<const HeuristicPhraseRow> rows;
    const MessageRow& prefix;
    std::string english;
  } tables[] = {
      {"subject", kSubjectPhrases, kRowSubjectContainsPhrase, "Subject contains "},
      {"text", kTextPhrases, kRowTextContainsPhrase, "Text contains "},
  };

  for (const Table& table : tables) {
    for (const HeuristicPhraseRow& row : table.rows) {
      std::string trimmed = row.text;
      // Outer spaces belong to the pattern, where they limit what it matches, but not to the
      // reason. Only the ends are trimmed; spaces inside the phrase stay.
      trimmed.erase(0, trimmed.find_first_not_of(' '));
      trimmed.erase(trimmed.find_last_not_of(' ') + 1);
      SCOPED_TRACE(std::string(table.label) + ": " + row.text);
      EXPECT_EQ(PhraseReason(table.prefix, row).CStr(), table.english + "\"" + trimmed + "\"");
    }
  }
  SetCurrentLanguage(kLanguageGerman);
  // The prefix is translated while the phrase keeps its spelling, wildcard included. The row is
  // picked by its position, so index 16 has to follow when rows are inserted before it.
  EXPECT_STREQ(PhraseReason(kRowSubjectContainsPhrase, kSubjectPhrases[16]).CStr(),
               "Betreff enth\xE4lt \"lose * pounds\"");
}

TEST_F(HeuristicTablesTest, ReasonRowsAreWellFormed) {
  for (const MessageRow* row : HeuristicReasonRows()) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

// Shows how the spelling of a row decides what it finds. A plain substring matches inside a longer
// word, while a row for a whole word does not: "carefree freedom" scores nothing. Reasons come in
// table order and not in the order of the subject: "Hello, buy viagra now" lists "buy" before
// "hello", with 62 points in all.
TEST_F(HeuristicTablesTest, SubjectPhrasesThroughTheMatcher) {
  struct Case {
    const char* label;
    const char16_t* subject;
    uint32_t wantPoints;
    std::vector<std::string> wantReasons;
  } cases[] = {
      {"plain substring inside a word, any case",
       u"xxVIAGRA.Axx",
       28,
       {"Subject contains \"viagra.a\""}},
      {"wildcard spans other words",
       u"Lose 20 more POUNDS",
       27,
       {"Subject contains \"lose * pounds\""}},
      {"wildcard needs the whole word at its end", u"lose 20 poundsx", 0, {}},
      {"case significant word in capitals", u"ADV: offer", 22, {"Subject contains \"ADV\""}},
      {"case significant word in small letters", u"adv: offer", 0, {}},
      {"word in any case", u"FREE gift", 4, {"Subject contains \"free\""}},
      {"word inside a longer word", u"carefree freedom", 0, {}},
      {"rows add up in table order",
       u"Hello, buy viagra now",
       62,
       {"Subject contains \"buy\"", "Subject contains \"hello\"", "Subject contains \"viagra\""}},
      {"percent sign without space", u"50% off today", 5, {"Subject contains \"% off\""}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The matcher adds to the total and the list it is given, so both start anew for each case.
    uint32_t total = 0;
    StringArray reasons;
    ScoreSubjectPhrases(WideSlice::FromCString(c.subject), total, reasons);
    EXPECT_EQ(total, c.wantPoints);
    EXPECT_EQ(ReasonLines(reasons), c.wantReasons);
  }
}

// Does the same for the text table, where phrases and compound rules mix. A compound rule needs a
// word from each of its groups and counts once however many are found: "free porn and xxx adult"
// gives 23 points, not a multiple. Two different rules may share words, as in the case with 42
// points, where the second one adds 19.
TEST_F(HeuristicTablesTest, TextPhrasesAndCompoundRulesThroughTheMatcher) {
  struct Case {
    const char* label;
    const char16_t* text;
    uint32_t wantPoints;
    std::vector<std::string> wantReasons;
  } cases[] = {
      {"exclamation mark then a boundary", u"be the boss! today", 5, {"Text contains \"boss!\""}},
      {"exclamation mark at the end", u"the boss!", 5, {"Text contains \"boss!\""}},
      {"exclamation mark then a letter", u"the boss!x", 0, {}},
      {"compound rule once however many words",
       u"free porn and xxx adult",
       23,
       {"Text contains free porn"}},
      {"two compound rules",
       u"the best free porn with anal",
       42,
       {"Text contains free porn", "Text contains best porn"}},
      {"first group without the second", u"dear colleague", 0, {}},
      {"phrase row apart from the rule", u"dear friend", 10, {"Text contains \"dear friend\""}},
      {"leading space substring inside a longer word",
       u"gold memberships for vip",
       28,
       {"Text contains porn"}},
      {"leading space substring needs the space", u"nonmembership vip", 0, {}},
      {"first compound rules between the phrase blocks",
       u"save up to half, unclaimed funds, free trial",
       24,
       {"Text contains \"save up to\"", "Text contains something unclaimed",
        "Text contains \"free trial\""}},
      {"misspelling kept",
       u"we do notsend unsolicited mail",
       2,
       {"Text contains \"we do notsend unsolicited\""}},
      {"parenthesis kept", u"join thousands) now", 18, {"Text contains \"join thousands)\""}},
      {"case significant text row",
       u"NO QUESTIONS ASKED; no questions asked",
       20,
       {"Text contains \"NO QUESTIONS ASKED\""}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    uint32_t total = 0;
    StringArray reasons;
    ScoreTextPhrases(WideSlice::FromCString(c.text), total, reasons);
    // Checked beside the reasons because the list does not show the points: a row with a wrong
    // value would still give the right line.
    EXPECT_EQ(total, c.wantPoints);
    EXPECT_EQ(ReasonLines(reasons), c.wantReasons);
  }
}

// The header value must be the listed name as a whole. Case and trailing spaces do not matter, but
// "FoxMail 6.0" and the mere beginning "Direct" find no row, and neither does an empty value.
TEST_F(HeuristicTablesTest, BulkMailerWholeValue) {
  struct Case {
    const char* label;
    const char* xMailer;
    const char* wantName; // null: no row
  } cases[] = {
      {"exact", "FoxMail", "FoxMail"},
      {"other case", "FOXMAIL", "FoxMail"},
      {"trailing spaces", "Calypso   ", "Calypso"},
      {"further text", "FoxMail 6.0", nullptr},
      {"prefix only", "Direct", nullptr},
      {"empty", "", nullptr},
      {"apostrophe kept", "winnt's blat", "WinNT's Blat"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HeuristicNameRow* row = FindBulkMailer(c.xMailer);
    if (c.wantName == nullptr) {
      EXPECT_EQ(row, nullptr);
    } else {
      // Fatal, because the row is read on the next line.
      ASSERT_NE(row, nullptr);
      // The row carries the spelling of the table and not that of the header, so "FOXMAIL" comes
      // back as "FoxMail".
      EXPECT_STREQ(row->name, c.wantName);
    }
  }
}

} // namespace
} // namespace brask
