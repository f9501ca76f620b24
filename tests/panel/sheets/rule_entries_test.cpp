// The S/MIME and DKIM rule entry texts: composing, reading back, the Action cell and the
// characters that would split an entry differently.
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/sheets/rule_entries.h"
#include "panel/sheets/rule_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

// An S/MIME entry has ten fields split by ':': from, to, certificate, flags, action, kinds, three
// empty ones and the comment in quotes. The flag form adds 1 for verify and 2 for remove, so both
// boxes give 3. The flag and certificate forms both write action 99 and kinds 0.
TEST(RuleEntriesTest, ComposedSmimeEntries) {
  struct Case {
    const char* label;
    SharedString entry;
    const char* want;
  };

  // ComposeSmimeEntry takes its numbers as flags, kinds, action but writes flags, action, kinds:
  // 0, 35, 4 come out as "0:4:35". Swapping two arguments of the same type would compile without a
  // word, so that row uses three different numbers. A DKIM entry has ten fields as well, with the
  // selector fourth and five empty fields before the comment.
  const Case cases[] = {
      {"verify rule, both boxes", ComposeSmimeFlagEntry("*", "*", "", true, true, "all"),
       "*:*::3:99:0::::\"all\""},
      {"verify rule, no box", ComposeSmimeFlagEntry("*", "*", "", false, false, "c"),
       "*:*::0:99:0::::\"c\""},
      {"verify only", ComposeSmimeFlagEntry("a", "b", "", true, false, "c"),
       "a:b::1:99:0::::\"c\""},
      {"remove only", ComposeSmimeFlagEntry("a", "b", "k.pem", false, true, "c"),
       "a:b:k.pem:2:99:0::::\"c\""},
      {"sign rule with the marker", ComposeSmimeCertEntry("*", "*", "!!void-certificate!!", "none"),
       "*:*:!!void-certificate!!:0:99:0::::\"none\""},
      {"parameters flags, kinds, action; fields flags, action, kinds",
       ComposeSmimeEntry("a", "b", "", 0, 35, 4, "x"), "a:b::0:4:35::::\"x\""},
      {"negative number", ComposeSmimeEntry("a", "b", "", -1, 0, -1, "x"), "a:b::-1:-1:0::::\"x\""},
      {"comment holding ':' stays inside the quotes",
       ComposeSmimeCertEntry("a", "b", "c.pem", "x:y"), "a:b:c.pem:0:99:0::::\"x:y\""},
      {"dkim rule", ComposeDkimSignEntry("a@x", "*", "k.pem", "sel", "c"),
       "a@x:*:k.pem:sel::::::\"c\""},
      {"dkim rule, spaces kept", ComposeDkimSignEntry(" a ", "b ", " k", "s ", " c "),
       " a :b : k:s ::::::\" c \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(c.entry), c.want);
  }
}

// Reading accepts every row of this table, even the empty entry: fields that are not there come
// back as empty texts and zeros, not as a failure.
TEST(RuleEntriesTest, ReadSmimeEntries) {
  struct Case {
    const char* label;
    const char* entry;
    const char* from;
    const char* to;
    const char* certificate;
    int32_t flags;
    int32_t action;
    int32_t kinds;
    const char* comment;
  };

  // The three numbers stand in the order of the entry: flags, action, kinds. They are read
  // leniently: " 6z" gives 6, "99x" gives 99, "-3" gives -3, and "x", "-" or "+" alone give 0.
  const Case cases[] = {
      {"written form", "*:*::3:99:0::::\"all\"", "*", "*", "", 3, 99, 0, "all"},
      {"fields 7 to 9 not returned", "a:b:c:2:5:7:x:y:z:\"n\"", "a", "b", "c", 2, 5, 7, "n"},
      {"comment with ':'", "a:b:c.pem:0:99:0::::\"x:y\"", "a", "b", "c.pem", 0, 99, 0, "x:y"},
      {"fewer than ten fields", "a:b", "a", "b", "", 0, 0, 0, ""},
      {"empty entry", "", "", "", "", 0, 0, 0, ""},
      {"non-numeric numbers read 0", "a:b:c:x:-:+::::\"n\"", "a", "b", "c", 0, 0, 0, "n"},
      {"digits up to the first non-digit", "a:b:c: 6z:99x:-3::::\"n\"", "a", "b", "c", 6, 99, -3,
       "n"},
      {"text after the tenth field dropped", "a:b:c:1:2:3::::\"n\":more", "a", "b", "c", 1, 2, 3,
       "n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The outputs start with values that no row expects. An entry like "a:b" wants empty texts and
    // zeros, so the parser has to set every output itself and may not leave old contents standing.
    SharedString from("?");
    SharedString to("?");
    SharedString certificate("?");
    SharedString comment("?");
    int32_t flags = -7;
    int32_t kinds = -7;
    int32_t action = -7;
    // The parser returns kinds before action, the reverse of their order in the entry text. All
    // three are int32_t, so the compiler does not catch a mix-up.
    EXPECT_TRUE(ParseSmimeEntry(c.entry, from, to, certificate, flags, kinds, action, comment));
    EXPECT_EQ(Str(from), c.from);
    EXPECT_EQ(Str(to), c.to);
    EXPECT_EQ(Str(certificate), c.certificate);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(action, c.action);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(Str(comment), c.comment);
  }
}

// Compose, read, compose again: the two entry texts must be equal. This covers the agreement
// between writer and reader without spelling out the field layout a second time.
TEST(RuleEntriesTest, EveryComposedEntryReadsBackAsComposed) {
  // Each comment is a hard case for the split: a ':' inside the quotes, spaces at both ends, a
  // ';', and bytes above ASCII. A comment holding '"' is absent, because FieldBreakingCharacter
  // reports that one even within quotes.
  const char* comments[] = {"all", "x:y", " spaced ", "a;b", "\xE9t\xE9"};
  for (const char* comment : comments) {
    SCOPED_TRACE(comment);
    const SharedString entry = ComposeSmimeFlagEntry("a@x", "*", "k.pem", false, true, comment);
    SharedString from;
    SharedString to;
    SharedString certificate;
    SharedString read;
    int32_t flags = 0;
    int32_t kinds = 0;
    int32_t action = 0;
    ASSERT_TRUE(ParseSmimeEntry(entry, from, to, certificate, flags, kinds, action, read));
    // The flags are taken apart into the two boxes again: 2 gives verify off and remove on. Action
    // and kinds are not handed over, since this composer writes 99 and 0 itself.
    EXPECT_EQ(
        Str(ComposeSmimeFlagEntry(from, to, certificate, (flags & 1) != 0, (flags & 2) != 0, read)),
        Str(entry));
    SharedString selector;
    const SharedString dkim = ComposeDkimSignEntry("a@x", "*", "k.pem", "sel", comment);
    // Reuses the outputs of the S/MIME part, so the parser has to replace what they hold.
    ASSERT_TRUE(ParseDkimSignEntry(dkim, from, to, certificate, selector, read));
    EXPECT_EQ(Str(ComposeDkimSignEntry(from, to, certificate, selector, read)), Str(dkim));
  }
}

// DKIM entries are read as leniently as the S/MIME ones: missing fields come back empty, and
// whatever stands in fields 5 to 9 is passed over to reach the comment in the tenth.
TEST(RuleEntriesTest, ReadDkimEntries) {
  struct Case {
    const char* label;
    const char* entry;
    const char* cells[5]; // comment, from, to, certificate, selector
  };

  const Case cases[] = {
      {"written form", "a@x:*:k.pem:sel::::::\"c\"", {"c", "a@x", "*", "k.pem", "sel"}},
      {"hand-written, fields 5 to 9 filled", "a:b:c:d:e:f:g:h:i:\"n\"", {"n", "a", "b", "c", "d"}},
      {"fewer fields", "a:b:c", {"", "a", "b", "c", ""}},
      {"comment with ':'", "a:b:c:d::::::\"x:y\"", {"x:y", "a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString fields[5];
    // The comment goes to index 0 because the expected cells start with it, although the parser
    // returns it last.
    EXPECT_TRUE(ParseDkimSignEntry(c.entry, fields[1], fields[2], fields[3], fields[4], fields[0]));
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Str(fields[i]), c.cells[i]) << i;
    }
  }
}

// Bit 1 shows as "verify" and bit 2 as "remove", joined by a comma without a space. Other bits add
// nothing: 4 gives an empty cell, and 6, which is 4 + 2, gives "remove" alone.
TEST(RuleEntriesTest, ActionCellOfTheFlags) {
  struct Case {
    int32_t flags;
    const char* english;
    const char* german;
  };

  // The German literals are cut after "\xFC" because a hex escape swallows every hex digit that
  // follows, and the 'f' and 'e' of "fen" are hex digits.
  const Case cases[] = {
      {0, "", ""},
      {1, "verify",
       "pr\xFC"
       "fen"},
      {2, "remove", "entfernen"},
      {3, "verify,remove",
       "pr\xFC"
       "fen,entfernen"},
      {4, "", ""},
      {6, "remove", "entfernen"},
      {7, "verify,remove",
       "pr\xFC"
       "fen,entfernen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The text follows the language of the process, so it is set again before each of the two
    // comparisons.
    SetCurrentLanguage(kLanguageEnglish);
    EXPECT_EQ(Str(SmimeFlagActionText(c.flags)), c.english);
    SetCurrentLanguage(kLanguageGerman);
    EXPECT_EQ(Str(SmimeFlagActionText(c.flags)), c.german);
  }
  // The language outlives the test; without this the tests that run later in the same process
  // would get German texts.
  SetCurrentLanguage(kLanguageEnglish);
}

// Returns the first character that would break the field, or 0 for none. Within quotes a ':' does
// no harm, so "x:y" passes there while "a:b" outside quotes does not. A '"' is reported in both
// cases.
TEST(RuleEntriesTest, CharactersThatWouldSplitAnEntryDifferently) {
  struct Case {
    const char* text;
    bool quoted;
    char want;
  };

  const Case cases[] = {
      {"a@example.com", false, 0},
      {"a:b", false, ':'},
      {"a\"b", false, '"'},
      {"x:y", true, 0},
      {"x\"y", true, '"'},
      {"", false, 0},
      {"*", false, 0},
      {"a;b", false, 0}, // ';' is the dialogs' business
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FieldBreakingCharacter(c.text, c.quoted), c.want);
  }
}

// Two lists of rows are checked, those of the rule texts and those of the rule pages, each named
// in a failure by its first text.
TEST(RuleEntriesTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kRuleRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kRulePageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

} // namespace
} // namespace brask
