// Bayes word tables: word keys against openssl's MD4 of the UTF-16LE token, the pair of tables
// with their files, statistics and learning.
#include "classifiers/bayes_word_table.h"
#include "foundation/date_time.h"
#include "foundation/hex_text.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// The result is compared with the text openssl prints, so the digits have to be lowercase and
// unseparated.
std::string Hex(const DigestKey& key) {
  return DigestBytesToHex(key.data()).CStr();
}

TEST(BayesWordKeyTest, IsTheMd4OfTheUtf16LittleEndianToken) {
  // The two lengths around the block limit follow from MD4's padding: a 0x80 byte and an 8-byte
  // length must fit into the 64-byte block too. 27 units are 54 bytes, 63 with the padding; 28
  // units are 56 bytes, 65 with it.
  struct Case {
    const char* label;
    std::u16string word;
    const char* python; // the same word as a python literal
  } cases[] = {
      {"ASCII", u"hello", "'hello'"},
      {"Latin-1 letters", u"gr\u00FC\u00DFe", "'gr\\u00fc\\u00dfe'"},
      {"CJK", u"\x4E2D\x6587", "'\\u4e2d\\u6587'"},
      {"empty", u"", "''"},
      {"27 units: the longest word hashed in one block", std::u16string(27, u'z'), "'z' * 27"},
      {"28 units: the padding needs a second block", std::u16string(28, u'z'), "'z' * 28"},
      {"longer than one block", std::u16string(69, u'q'), "'q' * 69"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int status = 0;
    // The bytes go through sys.stdout.buffer because print would encode the text again and append
    // a newline. The utf-16le codec writes no byte order mark. OpenSSL 3 keeps MD4 in its legacy
    // provider, and -r puts the digest first on the line, so the first 32 characters are the 16
    // bytes in hex.
    std::string out =
        RunCommand(std::string("python3 -c \"import sys; sys.stdout.buffer.write((") + c.python +
                       ").encode('utf-16le'))\" | " + "openssl dgst -md4 -provider legacy -r",
                   &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(Hex(BayesWordKey(c.word.data(), static_cast<int32_t>(c.word.size()))),
              out.substr(0, 32));
  }
}

class BayesWordTablesTest : public TempHomeTest {
protected:
  // The clock is declared before the override that refers to it, so it is built first and
  // destroyed last.
  FixedClock clock_{CalendarDate::Of(2026, 5, 1), TimeOfDay::Of(8, 0, 0)};
  ClockOverride clockOverride_{clock_};
};

TEST_F(BayesWordTablesTest, AFreshPairCountsTwoMessages) {
  BayesWordTables tables;
  ASSERT_TRUE(tables.Load(SPath("Bayes-G.dat"), SPath("Bayes-B.dat")));
  // Each table starts with a message count of 1, so the sum is 2 before anything is learned.
  EXPECT_EQ(tables.LearnedMessages(), 2u);
  // A limit of 500 reads back as 1000, while 100000 is taken as it is. The one call sets both
  // tables, hence the look at a different table each time.
  tables.SetMaxWords(500);
  EXPECT_EQ(tables.GoodWords().MaxSlots(), 1000);
  tables.SetMaxWords(100000);
  EXPECT_EQ(tables.BadWords().MaxSlots(), 100000);
  ASSERT_TRUE(tables.Save());
  EXPECT_FALSE(std::filesystem::exists(Path("Bayes-G.dat"))) << "nothing learned, nothing saved";
}

// Learning merges a message's words into one table and counts the message; the counts, the
// statistics and the files follow.
TEST_F(BayesWordTablesTest, LearnsSavesAndLoadsBothTables) {
  BayesWordTables tables;
  ASSERT_TRUE(tables.Load(SPath("Bayes-G.dat"), SPath("Bayes-B.dat")));
  BayesWordTable message;
  StampSeconds started = StampSecondsNow();
  // Repeats are counted: the message ends up with "viagra" at 2 and "cheap" at 1.
  for (const char16_t* word : {u"viagra", u"cheap", u"viagra"}) {
    message.AddWord(word, static_cast<int32_t>(std::char_traits<char16_t>::length(word)), started);
  }
  tables.BadWords().MergeFrom(message);
  // Merging adds the counts, so "viagra" reaches 2 + 2 = 4 with still two distinct words, and the
  // message count goes from 1 to 3.
  tables.BadWords().MergeFrom(message); // learned twice, as with an emphasis of 2
  BayesWordTable empty;
  tables.GoodWords().MergeFrom(empty);
  uint32_t goodMessages = 0, goodWords = 0, badMessages = 0, badWords = 0;
  tables.GetStatistics(goodMessages, goodWords, badMessages, badWords);
  EXPECT_EQ(goodMessages, 1u) << "an empty message is not counted";
  EXPECT_EQ(goodWords, 0u);
  EXPECT_EQ(badMessages, 3u);
  EXPECT_EQ(badWords, 2u);
  EXPECT_EQ(tables.BadWords().WordCount(u"viagra", 6), 4u);
  ASSERT_TRUE(tables.Save());
  EXPECT_TRUE(std::filesystem::exists(Path("Bayes-B.dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("Bayes-G.dat")));

  BayesWordTables reloaded;
  // The good table has no file, yet loading succeeds and it starts at 1 again: 1 + 3 = 4 messages.
  ASSERT_TRUE(reloaded.Load(SPath("Bayes-G.dat"), SPath("Bayes-B.dat")));
  EXPECT_EQ(reloaded.LearnedMessages(), 4u);
  EXPECT_EQ(reloaded.BadWords().WordCount(u"cheap", 5), 2u);
  EXPECT_EQ(reloaded.GoodWords().WordCount(u"cheap", 5), 0u);
}

} // namespace
} // namespace brask
