// Stored-password forms: fixed stored values of all three forms, round trips, malformed values
// and the optional key file.
#include "foundation/password_scramble.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/foundation/std_strings.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// Stored values computed outside this code (an independent RC4 and XOR in a script) for the
// password "Secret-Pa55" under each built-in key.
TEST(PasswordScramble, FixedStoredValues) {
  struct Case {
    const char* label;
    const char* key;
    const char* stored23;
    const char* stored22;
  };

  const Case cases[] = {
      {"auth", "KVEB=MORTU", "23BCA3D23818BA560CE6C61F", "22183326305839620235607E"},
      {"dial-up", "TorvQuilan", "23C7EB85A98C9DA6A7011125", "22070A11043401443C005B61"},
      {"socks", "PRAXT73460", "23A3333EE0E10BEAC2CD7493", "220337222A31431E64570565"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // With true as the last argument ScramblePassword writes form 23, in upper-case hex. Form 22
    // is checked for reading only.
    EXPECT_EQ(Str(ScramblePassword("Secret-Pa55", c.key, true)), c.stored23);
    EXPECT_EQ(Str(UnscramblePassword(c.stored23, c.key)), "Secret-Pa55");
    EXPECT_EQ(Str(UnscramblePassword(c.stored22, c.key)), "Secret-Pa55");
    std::string lower = c.stored22;
    for (char& ch : lower) {
      // The cast to unsigned char is needed because std::tolower is undefined for negative values
      // other than EOF.
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(Str(UnscramblePassword(lower.c_str(), c.key)), "Secret-Pa55");
  }
}

TEST(PasswordScramble, StoredForms) {
  const SharedString key("KVEB=MORTU");

  struct Case {
    const char* label;
    std::string stored;
    std::string want;
  };

  // The first two characters choose the form, and an unknown form gives an empty password. Hex
  // digits are read in pairs: the 19 digits after "22" in the odd row make nine characters,
  // "Secret-Pa", and the last digit is dropped. Form 10 strips white space at the end but not at
  // the front.
  const Case cases[] = {
      {"plain form", "10secret", "secret"},
      {"plain form loses trailing white space", "10secret  \r\n", "secret"},
      {"plain form keeps leading blanks", "10 a b", " a b"},
      {"text without a prefix that starts with 10", "1000 pieces\t", "00 pieces"},
      {"exactly 23", "23", ""},
      {"23 and one character", "23A", ""},
      {"unknown prefix", "99ABCDEF", ""},
      {"empty", "", ""},
      {"22 with an odd payload ignores the last character", "221833263058396202356", "Secret-Pa"},
      {"plain prefix only", "10", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(
        Str(UnscramblePassword(
            SharedString::FromBytes(c.stored.data(), static_cast<int32_t>(c.stored.size())), key)),
        c.want);
  }
  EXPECT_EQ(Str(ScramblePassword("secret", key, false)), "10secret");
  EXPECT_EQ(Str(ScramblePassword("", key, true)), "23");
  EXPECT_EQ(Str(UnscramblePassword(ScramblePassword("", key, true), key)), "");
}

TEST(PasswordScramble, RoundTrips) {
  // None of these ends in white space, since the plain form strips it and the last check in the
  // loop would fail. "23ABCD" shows that a password may itself look like a stored value.
  const char* passwords[] = {"a", "p@ss word", "\xE4\xF6\xFC\xDF", "0123456789012345678901234567",
                             "=", "23ABCD"};
  for (const char* key : {"KVEB=MORTU", "TorvQuilan", "PRAXT73460"}) {
    for (const char* password : passwords) {
      SCOPED_TRACE(std::string(key) + " / " + password);
      const SharedString stored = ScramblePassword(password, key, true);
      EXPECT_EQ(Str(UnscramblePassword(stored, key)), password);
      // A wrong key is not reported as an error; it just has to give some other text.
      EXPECT_NE(Str(UnscramblePassword(stored, "OtherKey10")), password);
      EXPECT_EQ(Str(UnscramblePassword(ScramblePassword(password, key, false), key)), password);
    }
  }
}

// A fresh program folder; the keys are read again from it.
class PasswordKeyFile : public TempHomeTest {
protected:
  // The base class goes first so that the new program folder is in place. ReloadPasswordKeys then
  // drops the keys loaded earlier; the file is read at the next PasswordKey call, which is why a
  // test can write it after SetUp.
  void SetUp() override {
    TempHomeTest::SetUp();
    ReloadPasswordKeys();
  }

  // Dropping the keys once more keeps those of this test from reaching later tests in the same
  // process.
  void TearDown() override {
    TempHomeTest::TearDown();
    ReloadPasswordKeys();
  }

  void WriteKeyFile(const std::string& content) { Put(kPasswordKeyFileName, content); }
};

TEST_F(PasswordKeyFile, DefaultsWithoutFile) {
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kAuth)), "KVEB=MORTU");
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kDialUp)), "TorvQuilan");
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kSocks)), "PRAXT73460");
}

// A line splits at its first equals sign, so the value "New=Key 01" keeps its own. Both kinds of
// line end work, and the last line needs none. Comments, unknown names and lines without an equals
// sign are passed over without spoiling the entries after them.
TEST_F(PasswordKeyFile, EntriesReplaceDefaults) {
  WriteKeyFile("# keys\r\nAuthPasswordKey=New=Key 01\r\n; comment\nSocksPasswordKey=\n"
               "Unknown=x\nno equals sign\nDialUpPasswordKey=Dial123456");
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kAuth)), "New=Key 01");
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kDialUp)), "Dial123456");
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kSocks)), "PRAXT73460") << "empty value ignored";

  WriteKeyFile("AuthPasswordKey=Changed789");
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kAuth)), "New=Key 01") << "read once";
  ReloadPasswordKeys();
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kAuth)), "Changed789");
  // The second file has no dial-up entry, so the built-in key returns; nothing from the earlier
  // file survives a reload.
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kDialUp)), "TorvQuilan");
}

// The valid entry stands on the first line, well within any size limit, so this shows that the
// whole file is refused and not merely cut off.
TEST_F(PasswordKeyFile, OversizedFileIsIgnored) {
  WriteKeyFile("AuthPasswordKey=Changed789\n" + std::string(5000, '#'));
  EXPECT_EQ(Str(PasswordKey(PasswordKind::kAuth)), "KVEB=MORTU");
}

} // namespace
} // namespace brask
