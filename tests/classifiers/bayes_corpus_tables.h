// Bayes word tables learned from a small fixed corpus with the gateway's own tokenizer, written
// as "Bayes-G.dat" and "Bayes-B.dat" into a program folder before braskgate starts: wanted mail
// about project work, spam about prizes and pills. Shared by the whole-program test and the
// inbound throughput benchmark; free of the test framework.
#pragma once

#include "classifiers/bayes_word_table.h"
#include "foundation/charset.h"
#include "foundation/text_slice.h"

#include <filesystem>
#include <iterator>

namespace brask {

// The Bayes corpus: wanted mail about project work, spam about prizes and pills.
inline const char* const kHamTexts[] = {
    "meeting agenda for the project review tomorrow please bring the quarterly report",
    "the build server finished the release candidate and the review notes are attached",
    "could you check the invoice numbers in the quarterly report before the meeting",
    "project schedule moved the review to thursday agenda follows",
    "notes from the architecture meeting and the open questions on the release",
};
inline const char* const kSpamTexts[] = {
    "win a casino jackpot now claim your prize bonus today",
    "cheap pills discount pharmacy prize winner claim now",
    "jackpot bonus casino free spins claim your winner prize",
    "exclusive casino offer win jackpot bonus pills discount",
    "winner winner claim the prize jackpot casino bonus now",
};

// Writes "Bayes-G.dat" and "Bayes-B.dat" of a program folder from learned messages, with the
// gateway's own tokenizer: the tables already there are loaded first, learned into and saved
// with the message counts.
class BayesTableWriter {
public:
  BayesTableWriter(const std::filesystem::path& folder, int32_t maxWords) {
    tables_.SetMaxWords(maxWords);
    static_cast<void>(tables_.Load(SharedString((folder / "Bayes-G.dat").c_str()),
                                   SharedString((folder / "Bayes-B.dat").c_str())));
  }

  void Learn(const WideString& subject, const WideStringArray& lines, bool spam) {
    static_cast<void>(reader_.Score(subject, lines, WideStringArray(),
                                    spam ? tables_.BadWords() : tables_.GoodWords(), 1, 1 << 24,
                                    true));
    ++(spam ? bad_ : good_);
  }

  int32_t GoodCount() const { return good_; }

  int32_t BadCount() const { return bad_; }

  bool Save() {
    tables_.GoodWords().SetMessageCounter(good_);
    tables_.BadWords().SetMessageCounter(bad_);
    return tables_.Save();
  }

private:
  BayesWordTables tables_;
  BayesWordTables reader_; // tokenizes only; its own tables stay empty
  int32_t good_ = 0;
  int32_t bad_ = 0;
};

// Learns the corpus into "Bayes-G.dat" and "Bayes-B.dat" of folder, each text 40 times.
inline void LearnBayesCorpus(const std::filesystem::path& folder) {
  BayesTableWriter writer(folder, 100000);
  const auto learn = [&](const char* const* texts, size_t count, bool spam) {
    for (int round = 0; round < 40; ++round) {
      for (size_t i = 0; i < count; ++i) {
        WideStringArray lines;
        lines.Append(Utf8ToWide(TextSlice::FromCString(texts[i])));
        writer.Learn(WideString(), lines, spam);
      }
    }
  };
  learn(kHamTexts, std::size(kHamTexts), false);
  learn(kSpamTexts, std::size(kSpamTexts), true);
  static_cast<void>(writer.Save());
}

} // namespace brask
