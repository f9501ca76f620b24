// Bayes scoring on shared tables: eight threads score with word gathering while one thread
// learns messages into both tables and one saves them (run under ThreadSanitizer). The scoring
// threads go on until the learner has learned all its messages, so that on a loaded machine,
// where the learner may hardly run before they end, the learning still falls among the scores.
#include "classifiers/bayes_word_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

class BayesScoreConcurrency : public TempHomeTest {};

TEST_F(BayesScoreConcurrency, ScoresWhileLearningAndSaving) {
  BayesWordTables tables;
  ASSERT_TRUE(tables.Load(SPath("Bayes-G.dat"), SPath("Bayes-B.dat")));
  const std::vector<std::u16string> words = {u"casino", u"winner", u"meeting", u"invoice",
                                             u"offer",  u"report", u"lottery", u"agenda"};
  std::u16string body;
  for (int32_t i = 0; i < 50; ++i) {
    body += words[static_cast<size_t>(i) % words.size()] + u" ";
  }
  constexpr int32_t kLearnedRounds = 50;
  std::atomic<bool> stop{false};
  std::atomic<bool> learned{false};
  std::atomic<int32_t> outOfRange{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t round = 0; round < 200 || !learned.load(); ++round) {
        BayesWordTable messageWords;
        WideStringArray first;
        first.Append(WideString(body.c_str()));
        const int32_t score = tables.Score(u"casino offer", first, WideStringArray(), messageWords,
                                           (t + round) % 2, 10240, true);
        if (score < 0 || score > 100 || messageWords.WordCount(u"casino", 6) != 8) {
          outOfRange.fetch_add(1);
        }
      }
    });
  }
  std::thread learner([&] {
    for (int32_t round = 0; round < kLearnedRounds; ++round) {
      BayesWordTable message;
      message.AddWord(words[static_cast<size_t>(round) % words.size()].c_str(),
                      static_cast<int32_t>(words[static_cast<size_t>(round) % words.size()].size()),
                      StampSecondsNow());
      (round % 3 == 0 ? tables.GoodWords() : tables.BadWords()).MergeFrom(message);
    }
    learned.store(true);
  });
  std::thread saver([&] {
    while (!stop.load()) {
      static_cast<void>(tables.Save());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
  stop.store(true);
  learner.join();
  saver.join();
  EXPECT_EQ(outOfRange.load(), 0);
  EXPECT_GT(tables.LearnedMessages(), 2u);
}

} // namespace
} // namespace brask
