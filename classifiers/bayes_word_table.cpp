// Bayes word tables: word keys, the pair of persistent tables and their statistics.
#include "classifiers/bayes_word_table.h"

#include "foundation/digest.h"

#include <algorithm>

namespace brask {

DigestKey BayesWordKey(const char16_t* word, int32_t length) {
  DigestKey key;
  // Nearly every word fits one block with its padding: its UTF-16LE bytes go straight into the
  // block, hashed in a single transform without the general update and final steps.
  if (length >= 0 && static_cast<size_t>(length) * 2 <= kMd4OneBlockMax) {
    uint8_t block[64];
    for (size_t i = 0; i < static_cast<size_t>(length); ++i) {
      block[2 * i] = static_cast<uint8_t>(word[i] & 0xFF);
      block[2 * i + 1] = static_cast<uint8_t>(word[i] >> 8);
    }
    Md4DigestOneBlock(block, static_cast<size_t>(length) * 2, key.data());
    return key;
  }
  Md4Context context;
  uint8_t bytes[128];
  int32_t done = 0;
  while (done < length) {
    int32_t piece = std::min<int32_t>(length - done, sizeof bytes / 2);
    for (size_t i = 0; i < static_cast<size_t>(piece); ++i) {
      char16_t unit = word[static_cast<size_t>(done) + i];
      bytes[2 * i] = static_cast<uint8_t>(unit & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    context.Update(bytes, static_cast<size_t>(piece) * 2);
    done += piece;
  }
  Md4Final(key.data(), context);
  return key;
}

BayesWordTable::~BayesWordTable() = default;

void BayesWordTable::AddWord(const char16_t* word, int32_t length, StampSeconds time) {
  Add(BayesWordKey(word, length), 1, time);
}

uint32_t BayesWordTable::WordCount(const char16_t* word, int32_t length) {
  return Count(BayesWordKey(word, length).data());
}

void BayesWordTables::SetMaxWords(int32_t n) {
  bad_.SetMaxSlots(n);
  good_.SetMaxSlots(n);
}

bool BayesWordTables::Load(const SharedString& goodPath, const SharedString& badPath) {
  static_cast<void>(bad_.Load(badPath)); // a table without a file starts empty
  static_cast<void>(good_.Load(goodPath));
  return true;
}

bool BayesWordTables::Save() {
  static_cast<void>(bad_.Save()); // a failure stays marked changed and is retried next time
  static_cast<void>(good_.Save());
  return true;
}

uint32_t BayesWordTables::LearnedMessages() const {
  return static_cast<uint32_t>(good_.MessageCounter()) +
         static_cast<uint32_t>(bad_.MessageCounter());
}

void BayesWordTables::GetStatistics(uint32_t& goodMessagesOut, uint32_t& goodWordsOut,
                                    uint32_t& badMessagesOut, uint32_t& badWordsOut) const {
  goodMessagesOut = static_cast<uint32_t>(good_.MessageCounter());
  goodWordsOut = static_cast<uint32_t>(good_.UsedSlots());
  badMessagesOut = static_cast<uint32_t>(bad_.MessageCounter());
  badWordsOut = static_cast<uint32_t>(bad_.UsedSlots());
}

} // namespace brask
