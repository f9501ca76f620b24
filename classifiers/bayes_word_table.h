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
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "senderchecks/digest_table.h"

#include <array>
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

// Graham's method keeps the 15 most interesting words of a message: each slot a word key and its
// spam probability. A fresh table holds all-zero keys at 0.5 (of no interest).
inline constexpr int32_t kGrahamSlotCount = 15;

struct GrahamSlots {
  GrahamSlots() { probabilities.fill(0.5); }

  std::array<DigestKey, kGrahamSlotCount> keys{};
  std::array<double, kGrahamSlotCount> probabilities{};
};

// A product of many factors below 1 kept as mantissa times 10 to the exponent, so that a long
// message does not underflow to zero.
struct BayesProduct {
  double mantissa = 1.0;
  int32_t exponent = 0;

  // Multiplies by factor; a mantissa below 1e-200 is raised by 1e200 and the exponent lowered.
  void MultiplyBy(double factor);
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

  // Scoring. A message is read in this order: the subject, each text of first, each text of
  // second; a further text is started only while counter is not above budget, and the counter
  // runs over the whole message. Each text is lower-cased on a copy; with collect set, every
  // token occurrence adds 1 to its word in messageWords (with the time its text was started)
  // before any other test. The message counters are read once per text without a lock; the
  // words are looked up in groups of up to 64, each group under one hold of a table's lock. Any
  // thread; messageWords belongs to the caller.

  // Method 0 is Graham's, any other Robinson's. Returns 0 to 100.
  int32_t Score(const WideString& subject, const WideStringArray& first,
                const WideStringArray& second, DigestTable& messageWords, int32_t method,
                int64_t budget, bool collect);
  // Graham's method: the 15 most interesting words; 50 when there is none.
  int32_t ScoreGraham(const WideString& subject, const WideStringArray& first,
                      const WideStringArray& second, DigestTable& messageWords, int64_t budget,
                      bool collect);
  void RateWordsGraham(const WideString& text, GrahamSlots& slots, DigestTable& messageWords,
                       int64_t& counter, int64_t budget, bool collect);
  void RateTextListGraham(const WideStringArray& texts, GrahamSlots& slots,
                          DigestTable& messageWords, int64_t& counter, int64_t budget,
                          bool collect);
  // Robinson's method: geometric means over every usable word occurrence; 41 when none is.
  int32_t ScoreRobinson(const WideString& subject, const WideStringArray& first,
                        const WideStringArray& second, DigestTable& messageWords, int64_t budget,
                        bool collect);
  // hamProduct multiplies (1 - f), spamProduct f, of each usable word; usable counts them.
  void RateWordsRobinson(const WideString& text, BayesProduct& hamProduct,
                         BayesProduct& spamProduct, uint32_t& usable, DigestTable& messageWords,
                         int64_t& counter, int64_t budget, bool collect);

  BayesWordTable& BadWords() { return bad_; }

  BayesWordTable& GoodWords() { return good_; }

private:
  // The two message counters, read without a lock; a counter of 0 (only a damaged file holds
  // one) counts as 1 so that no ratio divides by zero.
  void ReadMessageCounters(double& nbadOut, double& ngoodOut) const;

  BayesWordTable bad_;
  BayesWordTable good_;
};

} // namespace brask
