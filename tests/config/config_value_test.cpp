// Configuration values: the flags in their fixed order, setters and defaults, deep copies,
// the comparison with the default and line comments.
#include "config/config_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask {
namespace {

using F = ConfigValueFlags;

// Every row runs twice, once through SetText and once through SetWideText, so a new row pins the
// order of the flags for both text kinds at once.
TEST(ConfigValue, FlagsApplyInFixedOrder) {
  struct Case {
    const char* label;
    uint32_t flags;
    const char* input;
    const char* want;
  };

  // The rows that combine flags fix the order. With Quoted and TrimStars, "**x*" in quotes gives x
  // because the quotes go first and bring the stars to the ends; with Quoted and Trim, the spaces
  // inside the quotes go because trimming runs after the quotes are removed. Quoted drops outer
  // spaces only along with a full pair, so a text with just an opening quote keeps all its spaces.
  const Case cases[] = {
      {"quoted with spaces around", F::Quoted, "  \"abc\"  ", "abc"},
      {"only an opening quote stays", F::Quoted, "  \"abc  ", "  \"abc  "},
      {"a lone quote stays", F::Quoted, "\"", "\""},
      {"two quotes give empty", F::Quoted, "\"\"", ""},
      {"only one pair removed", F::Quoted, "\"\"x\"\"", "\"x\""},
      {"quoted and stars (48)", F::Quoted | F::TrimStars, "\"**x*\"", "x"},
      {"quoted and lone star (80)", F::Quoted | F::DropLoneStar, "*.ab.cd", ".ab.cd"},
      {"lone star keeps a wildcard", F::Quoted | F::DropLoneStar, "*a?", "*a?"},
      {"upper then trim (5)", F::Upper | F::Trim, " ab c ", "AB C"},
      {"lower and upper: lower wins", F::Upper | F::Lower, "AbC", "abc"},
      {"trim keeps tabs", F::Trim, "\t x \t", "\t x \t"},
      {"trim right (8)", F::TrimRight, "  x  ", "  x"},
      {"stars keep one", F::TrimStars, "***", "*"},
      {"upper leaves high bytes", F::Upper, "\xe4x", "\xe4X"},
      {"quotes removed before trimming inside", F::Quoted | F::Trim, "\" x \"", "x"},
      {"no flags", 0, " \"x\" ", " \"x\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigValue value("Key", c.flags);
    value.SetText(c.input);
    EXPECT_STREQ(value.Text().CStr(), c.want);
    EXPECT_EQ(value.Type(), ConfigValueType::Text);
    // The wide twin behaves the same on ASCII texts.
    WideString wide;
    // The step through unsigned char keeps a high byte in range: 0xE4 becomes 0x00E4, while a
    // signed char would be sign-extended to 0xFFE4.
    for (const char* p = c.input; *p != 0; ++p) {
      wide.AppendChar(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    }
    ConfigValue wideValue("Key", c.flags);
    wideValue.SetWideText(wide);
    std::string back;
    // Characters of a string are counted from 0, unlike the entries of the arrays in the tests
    // below, whose At starts at 1.
    for (int32_t i = 0; i < wideValue.WideText().Length(); ++i) {
      back.push_back(static_cast<char>(wideValue.WideText().At(i)));
    }
    // This skips only rows whose flags are exactly Upper, here the one with the high byte; Upper
    // combined with Trim is still compared.
    if (c.flags != F::Upper) { // wide case mapping reaches beyond ASCII
      EXPECT_EQ(back, std::string(c.want));
    }
  }
}

TEST(ConfigValue, ConstructionAndNames) {
  ConfigValue unnamed;
  EXPECT_STREQ(unnamed.Name().CStr(), "UnKnown");
  EXPECT_EQ(unnamed.Type(), ConfigValueType::None);
  EXPECT_FALSE(unnamed.HasValue());
  // A value that holds nothing does not count as default, even though no default was set either.
  EXPECT_FALSE(unnamed.IsDefault());
  ConfigValue named("  Interval  ", F::Trim);
  EXPECT_STREQ(named.Name().CStr(), "Interval");
  EXPECT_EQ(named.Flags(), F::Trim);
}

TEST(ConfigValue, DefaultsTakeNoFlags) {
  ConfigValue value("Name", F::Upper);
  // The default is stored as given while SetText applies Upper to the same input, and IsDefault
  // compares the two stored forms: "ABC" against "abc".
  value.SetDefaultText("abc");
  value.SetText("abc");
  EXPECT_STREQ(value.Text().CStr(), "ABC");
  EXPECT_STREQ(value.DefaultText().CStr(), "abc");
  // A flag that changes the default makes the value differ from it for good.
  EXPECT_FALSE(value.IsDefault());
}

TEST(ConfigValue, IsDefaultByType) {
  ConfigValue number("N", 0);
  // -1 is an ordinary default here, not a mark for "no default".
  number.SetDefaultInt(-1);
  number.SetInt(-1);
  EXPECT_TRUE(number.IsDefault());
  number.SetInt(0);
  EXPECT_FALSE(number.IsDefault());

  ConfigValue text("T", 0);
  text.SetDefaultText("Abc");
  text.SetText("abc");
  EXPECT_FALSE(text.IsDefault()) << "case matters";

  ConfigValue list("L", 0);
  list.SetDefaultTextList(StringArray());
  list.SetTextList(StringArray());
  EXPECT_TRUE(list.IsDefault());
  StringArray ab;
  ab.Append("a");
  ab.Append("b");
  StringArray ba;
  ba.Append("b");
  ba.Append("a");
  list.SetDefaultTextList(ab);
  list.SetTextList(ba);
  EXPECT_FALSE(list.IsDefault()) << "same elements in another order";
  // Setting a list replaces the earlier one; entries left over from ba would make the next
  // comparison fail.
  list.SetTextList(ab);
  EXPECT_TRUE(list.IsDefault());
}

TEST(ConfigValue, TextListOnAddressListParsesEveryText) {
  ConfigValue networks("Nets", 0);
  networks.SetDefaultNetworkList(IpNetworkArray());
  networks.SetNetworkList(IpNetworkArray());
  StringArray texts;
  texts.Append("10.0.0.0/8");
  texts.Append("");
  texts.Append("::1");
  // The value already holds an address list, so the texts are parsed into its entries and the type
  // stays. On a value without that type the same call would not give networks, so SetNetworkList
  // has to come first.
  networks.SetTextList(texts);
  EXPECT_EQ(networks.Type(), ConfigValueType::AddressList);
  // The empty text takes position 2, which puts "::1" at 3. The assertion ends the test before
  // At(3) is read from a shorter list.
  ASSERT_EQ(networks.NetworkList().Count(), 3u) << "an empty text still gives an entry";
  EXPECT_STREQ(networks.NetworkList().At(1)->FormatWithPrefix().CStr(), "10.0.0.0/8");
  EXPECT_EQ(networks.NetworkList().At(3)->address.family, kIpFamilyIpv6);
  EXPECT_FALSE(networks.IsDefault());
}

TEST(ConfigValue, ListAppendsApplyFlagsAndKeepComments) {
  ConfigValue list("L", F::Trim | F::Lower);
  list.SetDefaultTextList(StringArray());
  list.SetTextList(StringArray());
  // The flags change the text only; the comment keeps its leading space.
  list.AppendText("  A.Example ", " first");
  // An empty comment is stored too, so entry n of the comments keeps belonging to entry n of the
  // texts.
  list.AppendText("b", "");
  ASSERT_EQ(list.TextList().Count(), 2u);
  EXPECT_STREQ(list.TextList().At(1)->CStr(), "a.example");
  ASSERT_EQ(list.EntryComments().Count(), 2u);
  EXPECT_STREQ(list.EntryComments().At(1)->CStr(), " first");
  EXPECT_STREQ(list.EntryComments().At(2)->CStr(), "");
  // Appending to a value of another type changes nothing.
  ConfigValue number("N", 0);
  number.SetInt(1);
  number.AppendText("x", "c");
  EXPECT_EQ(number.EntryComments().Count(), 0u);
}

TEST(ConfigValue, SetLineComment) {
  struct Case {
    const char* label;
    std::vector<const char*> before;
    const char* comment;
    std::vector<const char*> want;
  };

  const Case cases[] = {
      {"none: appends", {}, "c", {"c"}},
      {"non-blank first: replaces", {"old"}, "c", {"c"}},
      {"only blank ones: appends behind", {"", "  "}, "c", {"", "  ", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigValue value("T", 0);
    value.SetText("v");
    // The starting comments go through SetLineComment as well, so "before" can only hold lists
    // that its own rule can build: a second entry after "old" would replace it.
    for (const char* comment : c.before) {
      value.SetLineComment(comment); // a blank list appends each
    }
    value.SetLineComment(c.comment);
    // A wrong count must stop the test here, because the loop below uses it to index c.want.
    ASSERT_EQ(value.EntryComments().Count(), c.want.size());
    for (uint32_t i = 1; i <= value.EntryComments().Count(); ++i) {
      EXPECT_STREQ(value.EntryComments().At(i)->CStr(), c.want[i - 1]);
    }
  }
}

TEST(ConfigValue, CopyIsDeepAndReappliesFlags) {
  ConfigValue original("Q", F::Quoted);
  original.SetDefaultText("");
  original.SetText("\"\"\"x\"\"\""); // stored as ""x"" after one pair is removed
  original.SetLineComment("c");
  StringArray lines = StringArray::FromString("; above");
  original.SetCommentLines(lines);
  // The copy runs the stored text through the flags again, so each copy of a Quoted value can lose
  // another pair of quotes: ""x"" in the original becomes "x" in the copy.
  ConfigValue copy(original);
  EXPECT_STREQ(original.Text().CStr(), "\"\"x\"\"");
  EXPECT_STREQ(copy.Text().CStr(), "\"x\"") << "the flags are applied once more";
  EXPECT_STREQ(copy.CommentLines().At(1)->CStr(), "; above");
  copy.SetLineComment("changed");
  EXPECT_STREQ(original.EntryComments().At(1)->CStr(), "c");

  ConfigValue list("L", 0);
  list.SetDefaultTextList(StringArray());
  list.SetTextList(StringArray::FromString("a"));
  ConfigValue assigned;
  assigned.Assign(list);
  // Assigning a value to itself must leave the list alone; clearing the target before reading the
  // source would lose the entry counted below.
  assigned.Assign(assigned);
  list.AppendText("b", "");
  EXPECT_EQ(assigned.TextList().Count(), 1u);
  EXPECT_EQ(assigned.Type(), ConfigValueType::TextList);
  EXPECT_STREQ(assigned.Name().CStr(), "L");
}

// Quotes are added only when the flags contain Quoted, the reverse of what setting a text with
// that flag removes.
TEST(ConfigValue, QuotedText) {
  EXPECT_STREQ(ConfigValue::QuotedText("a b", F::Quoted).CStr(), "\"a b\"");
  EXPECT_STREQ(ConfigValue::QuotedText("a b", F::Trim).CStr(), "a b");
  EXPECT_TRUE(ConfigValue::QuotedWideText(u"x", F::Quoted) == WideString(u"\"x\""));
}

} // namespace
} // namespace brask
