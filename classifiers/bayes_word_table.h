// The Bayes classifier's memory: the word tables of spam words ("Bayes-B.dat") and of wanted words
// ("Bayes-G.dat"), the per-message word table, and the word key. A word table is a DigestTable
// whose counters count a word's occurrences and whose message counter counts the messages learned
// into it (a new table starts at 1).
//
// The two tables are shared by every message-processing thread and the housekeeping thread; each
// operation takes the table's own lock, and the message counters are read without it. A message's
// own word table belongs to one thread.
#pragma once

#include "foundation/date_time.h"
#include "foundation/shared_string.h"
#include "senderchecks/digest_table.h"

#include <cstdint>

namespace brask {

// The key of a word: the MD4 digest of its UTF-16 code units as little-endian bytes, without a
// terminator. Tokens come from lower-cased text, so the key does not depend on case.
DigestKey BayesWordKey(const char16_t* word, int32_t length);

class BayesWordTable final : public DigestTable {
public:
  BayesWordTable() = default;
  ~BayesWordTable() override;

  // Adds one occurrence of the word, seen in a text started at time.
  void AddWord(const char16_t* word, int32_t length, StampSeconds time);
  // The occurrences counted for the word, 0 when it is unknown.
  uint32_t WordCount(const char16_t* word, int32_t length);
};

// The two tables of the gateway: spam words, then wanted words (destroyed in reverse order).
class BayesWordTables {
public:
  BayesWordTables() = default;
  BayesWordTables(const BayesWordTables&) = delete;
  BayesWordTables& operator=(const BayesWordTables&) = delete;

  // Sets the slot maximum of both tables (values of 1000 or less are ignored).
  void SetMaxWords(int32_t n);
  // Loads the bad-word table from badPath, then the good-word table from goodPath. A missing or
  // unreadable file leaves its table as it was. Always returns true.
  bool Load(const SharedString& goodPath, const SharedString& badPath);
  // Saves the bad-word table, then the good-word table, each only when it changed. Always returns
  // true (a failed save keeps the table marked changed for the next attempt).
  bool Save();
  // The sum of both message counters (2 for a fresh pair of tables).
  uint32_t LearnedMessages() const;
  // Message counter and used slots of the good-word table, then of the bad-word table.
  void GetStatistics(uint32_t& goodMessagesOut, uint32_t& goodWordsOut, uint32_t& badMessagesOut,
                     uint32_t& badWordsOut) const;

  BayesWordTable& BadWords() { return bad_; }

  BayesWordTable& GoodWords() { return good_; }

private:
  BayesWordTable bad_;
  BayesWordTable good_;
};

} // namespace brask
