// Address parser reason codes, normalising, source routes, repair and the address-list reader.
#include "foundation/mail_address.h"
#include "foundation/ptr_array.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

// Gives inputs of an exact length, which the rows about the length limit depend on.
SharedString RepeatedChar(char ch, int n) {
  return SharedString::FromRepeatedChar(ch, n);
}

// One row per reason code (and the valid forms), with what the outputs hold when reading stops.
TEST(MailAddress, ParseReasonCodes) {
  // These inputs sit on both sides of the length limit. Counted without the at sign, fitsPath has
  // 190 + 60 + 4 = 254 characters and must pass. tooLongPath has 200 + 56 + 4 = 260 and longDomain
  // has 1 + 252 + 4 = 257, and both must give code 15.
  const SharedString longLocal = RepeatedChar('a', 200);
  const SharedString sixtyDomain = RepeatedChar('b', 56) + ".com";
  const SharedString tooLongPath = longLocal + "@" + sixtyDomain;
  const SharedString longDomain = "x@" + RepeatedChar('c', 252) + ".com";
  const SharedString fitsPath = RepeatedChar('a', 190) + "@" + RepeatedChar('b', 60) + ".com";

  struct Case {
    const char* label;
    SharedString input;
    // 0 means valid, and any other value is the reason for refusal, which the label repeats as its
    // first number. No row expects 6.
    int wantCode;
    // Null here means that neither output is compared, which the rows with the long generated
    // inputs use. A row that sets it must set wantDomain too, because both are compared under this
    // one check.
    const char* wantLocal;
    const char* wantDomain;
  } cases[] = {
      {"plain", "user@example.com", 0, "user", "example.com"},
      {"leading white space", " \t user@example.com", 0, "user", "example.com"},
      {"trailing spaces", "user@example.com  \t", 0, "user", "example.com"},
      {"quoted space keeps quotes", "\"john smith\"@example.com", 0, "\"john smith\"",
       "example.com"},
      {"quoted pair unchecked", "\"a\\\x01\"@example.com", 0, "\"a\\\x01\"", "example.com"},
      {"escaped at sign", "a\\@b@example.com", 0, "a\\@b", "example.com"},
      {"comment before at", "user(nested (c))@example.com", 0, "user", "example.com"},
      {"comment after at", "user@(c)example.com", 0, "user", "example.com"},
      {"escape inside comment dropped", "us(\\))er@example.com", 0, "user", "example.com"},
      {"ipv4 literal", "user@[192.0.2.1]", 0, "user", "[192.0.2.1]"},
      {"unclosed literal", "user@[192.0.2.1", 0, "user", "[192.0.2.1"},
      {"254 characters fit", fitsPath, 0, nullptr, nullptr},
      {"1 empty local part", "@example.com", 1, "", ""},
      {"1 empty text", "", 1, "", ""},
      {"2 leading dot", ".user@example.com", 2, ".user", ""},
      {"3 trailing dot", "user.@example.com", 3, "user.", ""},
      {"4 space in local part", "us er@example.com", 4, "us", ""},
      {"4 closing parenthesis", "us)er@example.com", 4, "us", ""},
      {"4 bad escaped char", "us\\\x01@example.com", 4, "us", ""},
      {"4 control char in quotes", "\"a\x01\"@example.com", 4, "\"a", ""},
      {"4 lone backslash at end", "user\\", 4, "user", ""},
      {"5 two dots", "us..er@example.com", 5, "us.", ""},
      {"5 dot quoted dot", "a.\"q\".b@example.com", 5, "a.\"q\"", ""},
      {"7 no at sign", "userexample.com", 7, "userexample.com", ""},
      {"7 ends with at", "user@", 7, "user", ""},
      {"8 domain leading dot", "user@.example.com", 8, "user", ".example.com"},
      {"9 domain leading colon", "user@:example.com", 9, "user", ":example.com"},
      {"10 domain trailing dot", "user@example.com.", 10, "user", "example.com."},
      {"11 domain trailing hyphen", "user@example-", 11, "user", "example-"},
      {"12 underscore", "user@_example.com", 12, "user", ""},
      {"12 semicolon", "user@exa;mple.com", 12, "user", "exa"},
      {"12 space inside domain", "user@exa mple.com", 12, "user", "exa"},
      {"12 comment after white space", "user@example.com (c)", 12, "user", "example.com"},
      {"13 two dots in domain", "user@example..com", 13, "user", "example."},
      {"13 dots around a comment", "user@example.(c).com", 13, "user", "example."},
      {"14 domain leading hyphen", "user@-example.com", 14, "user", "-example.com"},
      {"15 local 200 domain 60", tooLongPath, 15, nullptr, nullptr},
      {"15 domain 256", longDomain, 15, nullptr, nullptr},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TextSlice text(c.input);
    // Both outputs start with a value that no row expects, so a parser that returned early without
    // resetting them would be caught. The empty text, for example, must give code 1 and two empty
    // strings.
    SharedString local = "stale";
    SharedString domain = "stale";
    EXPECT_EQ(ParseMailAddressParts(text, local, domain), c.wantCode);
    if (c.wantLocal != nullptr) {
      EXPECT_EQ(Str(local), c.wantLocal);
      EXPECT_EQ(Str(domain), c.wantDomain);
    }
    // The yes/no check must agree with the parser on every row: valid exactly when the code is 0,
    // whatever the reason for refusal.
    EXPECT_EQ(IsValidMailAddress(c.input), c.wantCode == 0);
  }
}

// Every byte against the two classes: the members listed, nothing else (no control or 8-bit byte).
TEST(MailAddress, CharacterClasses) {
  // Letters and digits are left out here because the alnum test below covers them. The dot is a
  // member, so IsDotAtomChar alone says nothing about where dots may stand; leading, trailing and
  // doubled dots have their own parser codes.
  const std::string atom = "!#$%&'*+-/=?^_`{|}~.";
  const std::string specials = "()<>[]:;@\\, ";
  for (int b = 0; b < 256; ++b) {
    // Where char is signed, bytes 128 to 255 turn negative here. They fall outside the three alnum
    // ranges either way, so the expected answer for them is false in both classes.
    const char ch = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool alnum =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    // The b != 0 condition states outright that the NUL byte belongs to neither class, which
    // matters for a classifier that searches a C string, where the terminator could be found as a
    // member.
    EXPECT_EQ(IsDotAtomChar(ch), alnum || (b != 0 && atom.find(ch) != std::string::npos));
    EXPECT_EQ(IsAddressSpecial(ch), b != 0 && specials.find(ch) != std::string::npos);
  }
}

// Normalising drops the comment and the surrounding blanks but keeps the case of the domain.
// Splitting keeps the quotes of a local part and the brackets of an address literal, so the two
// parts can be joined again without loss.
TEST(MailAddress, NormalizeSplitAndJoin) {
  SharedString out = "stale";
  EXPECT_TRUE(NormalizeMailAddress(TextSlice::FromCString("  user(x)@Example.COM "), out));
  EXPECT_EQ(Str(out), "user@Example.COM");
  // A refused address must leave the output empty, not holding its old value or the part read
  // before the error.
  out = "stale";
  EXPECT_FALSE(NormalizeMailAddress(TextSlice::FromCString("user@exa mple.com"), out));
  EXPECT_TRUE(out.IsEmpty());

  SharedString local;
  SharedString domain;
  EXPECT_TRUE(SplitMailAddress(TextSlice::FromCString("\"a b\"@[10.0.0.1]"), local, domain));
  EXPECT_EQ(Str(local), "\"a b\"");
  EXPECT_EQ(Str(domain), "[10.0.0.1]");

  // Two empty or blank parts join to an empty text, not to a lone "@". With a local part and no
  // domain the at sign is still written, giving "a@".
  EXPECT_EQ(Str(JoinMailAddress("", "")), "");
  EXPECT_EQ(Str(JoinMailAddress("  ", " ")), "");
  EXPECT_EQ(Str(JoinMailAddress("a", "")), "a@");
  EXPECT_EQ(Str(JoinMailAddress("a", "b.c")), "a@b.c");
}

// A route is removed only when the first character after white space is an at sign and a colon
// follows. The text is edited in place, and when there is no route it must come back untouched,
// leading blank included.
TEST(MailAddress, StripSourceRoute) {
  struct Case {
    const char* label;
    const char* input;
    bool want;
    const char* wantText;
  } cases[] = {
      {"two hosts", "@relay1.example,@relay2.example:user@example.com", true, "user@example.com"},
      {"leading white space", "  @relay.example:user@example.com", true, "user@example.com"},
      {"plain address", "user@example.com", false, "user@example.com"},
      {"at without colon", "@relay.example", false, "@relay.example"},
      {"white space then no at", " user:x@example.com", false, " user:x@example.com"},
      {"empty", "", false, ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString s = c.input;
    EXPECT_EQ(StripSourceRoute(s), c.want);
    EXPECT_EQ(Str(s), c.wantText);
  }
}

// The same text is cleaned by different rules for the two sides of an address. In a local part an
// "smtp:" prefix is cut off and blanks survive; in a domain the colon becomes a dot, so "SMTP:x"
// gives "SMTP.x", and blanks are dropped. When nothing usable is left, the placeholder for that
// side is returned, so the result is not empty.
TEST(MailAddress, CleanAddressPart) {
  struct Case {
    const char* label;
    const char* input;
    bool domain;
    const char* want;
  } cases[] = {
      {"enclosing dots", ".user.", false, "user"},
      {"one dot kept", ".", false, "."},
      {"smtp prefix any case", "sMtP:o'brien", false, "obrien"},
      {"specials dropped", "a<b>(c)\"d\"", false, "abcd"},
      {"space kept in local", "a b", false, "a b"},
      {"blank local", "  ", false, kRepairPlaceholderLocal},
      {"empty local", "", false, kRepairPlaceholderLocal},
      {"domain colon to dot", "exa:mple.com", true, "exa.mple.com"},
      {"domain drops space and specials", "ex a(m)ple;.com", true, "example.com"},
      {"domain keeps host name chars", "a_b!c-d", true, "a_b!c-d"},
      {"smtp prefix kept in domain", "SMTP:x", true, "SMTP.x"},
      {"blank domain", "();", true, kRepairPlaceholderDomain},
      {"non-ascii dropped", "b\xe4r.de", true, "br.de"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(CleanAddressPart(c.input, c.domain)), c.want);
  }
}

// Repair works mostly on the domain: it is cut at a semicolon, its colons become dots and its
// enclosing dots go. A bad or empty local part and a missing at sign are refused. The repaired
// address must still be valid, so a double dot inside the domain fails as before.
TEST(MailAddress, Repair) {
  const std::string placeholder = std::string("user@") + kRepairPlaceholderDomain;

  struct Case {
    const char* label;
    const char* input;
    bool want;
    std::string wantText; // checked when want is true
  } cases[] = {
      {"valid comes back canonical", " user(c)@example.com ", true, "user@example.com"},
      {"domain cut at semicolon", "user@example.com;junk", true, "user@example.com"},
      {"colon in domain becomes dot", "user@exa:mple.com;x", true, "user@exa.mple.com"},
      {"bad first char of domain", "user@_example.com", true, placeholder},
      {"enclosing dots of domain", "user@.example.com.", true, "user@example.com"},
      {"bad local part", "us er@example.com", false, ""},
      {"empty local part", "@example.com", false, ""},
      {"no at sign", "userexample.com", false, ""},
      {"double dot in domain stays bad", "user@example..com", false, ""},
      {"too long stays too long", "", false, ""},
  };

  // Cutting at the semicolon leaves 200 + 60 = 260 characters without the at sign, still over the
  // limit, so the repair must fail.
  SharedString tooLong = RepeatedChar('a', 200) + "@" + RepeatedChar('b', 60) + ";";
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty input in the table stands for tooLong, which is built at run time and does not fit
    // the const char* field. A row for a truly empty text therefore can't be added without
    // changing this line.
    SharedString input = c.input[0] != 0 ? SharedString(c.input) : tooLong;
    SharedString out = "stale";
    EXPECT_EQ(RepairMailAddress(input, out), c.want);
    if (c.want) {
      EXPECT_EQ(Str(out), c.wantText);
    }
  }
  // A repair that would give the local placeholder with the domain placeholder is refused.
  SharedString out;
  // The domain is empty once the text is cut at the semicolon, so both sides of the result would
  // be placeholders and no part of a real address would remain.
  const SharedString bothPlaceholders = SharedString(kRepairPlaceholderLocal) + "@;";
  EXPECT_FALSE(RepairMailAddress(bothPlaceholders, out));
}

// Writes the bar after each entry, not between entries, so that empty ones stay visible: "Smith,
// John||" is two names, the second empty. The array counts from 1, hence the loop bounds.
std::string Joined(const StringArray& list) {
  std::string s;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    s += Str(*list.At(i));
    s += '|';
  }
  return s;
}

// Addresses and names are filled in step, an address without a name getting an empty one. The
// result is true as soon as one address was found, so the stray "word" in the first row is dropped
// without making the call fail.
TEST(MailAddress, ParseAddressList) {
  struct Case {
    const char* label;
    const char* input;
    bool want;
    const char* wantAddresses; // each followed by '|'
    const char* wantNames;
  } cases[] = {
      {"quoted name with comma, bare address, word",
       "\"Smith, John\" <john@example.com>, bare@example.org, word", true,
       "john@example.com|bare@example.org|", "Smith, John||"},
      {"unquoted display name", "John Smith <john@example.com>", true, "john@example.com|",
       "John Smith|"},
      {"comment after angle address", "<a@example.com> (Alice)", true, "a@example.com|", "Alice|"},
      {"comment after bare address survives", "a@example.com (comment)", true, "a@example.com|",
       "|"},
      {"spaces inside a bare address dropped", "a @ example.com", true, "a@example.com|", "|"},
      {"apostrophes around address", "'a@example.com'", true, "a@example.com|", "|"},
      {"source route in angle brackets", "Bob <@relay.example:bob@example.com>", true,
       "bob@example.com|", "Bob|"},
      {"second angle clears address", "x <junk> <c@example.com>", true, "c@example.com|", "x|"},
      {"escaped quote in quoted name", "\"a \\\" b\" <q@example.com>", true, "q@example.com|",
       "a \\\" b|"},
      {"tabs dropped", "\tA\tB <t@example.com>", true, "t@example.com|", "AB|"},
      {"empty entries skipped", "a@example.com,, ,b@example.com,", true,
       "a@example.com|b@example.com|", "||"},
      {"comma inside angle ends the entry", "<a@example.com,b@example.com>", true, "a@example.com|",
       "|"},
      {"nothing valid", "word, other", false, "", ""},
      {"empty", "", false, "", ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray addresses;
    StringArray names;
    // The reader must clear both arrays before it adds to them, also when it finds no address: the
    // rows that return false expect empty lists.
    addresses.Append("stale");
    names.Append("stale");
    SharedString input = c.input;
    TextSlice text(input);
    EXPECT_EQ(text.ParseAddressList(addresses, names), c.want);
    EXPECT_EQ(Joined(addresses), c.wantAddresses);
    EXPECT_EQ(Joined(names), c.wantNames);
    // The reader moves the slice forward as it goes and must use it up, including for a list with
    // no valid address.
    EXPECT_EQ(text.length, 0);
  }
}

} // namespace
} // namespace brask
