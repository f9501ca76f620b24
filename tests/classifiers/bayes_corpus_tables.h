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

// Learns the corpus into "Bayes-G.dat" and "Bayes-B.dat" of folder, each text 40 times.
inline void LearnBayesCorpus(const std::filesystem::path& folder) {
  BayesWordTables tables;
  tables.SetMaxWords(100000);
  static_cast<void>(tables.Load(SharedString((folder / "Bayes-G.dat").c_str()),
                                SharedString((folder / "Bayes-B.dat").c_str())));
  BayesWordTables reader; // tokenizes only; its own tables stay empty
  const auto learn = [&](const char* const* texts, size_t count, BayesWordTable& into) {
    for (int round = 0; round < 40; ++round) {
      for (size_t i = 0; i < count; ++i) {
        WideStringArray lines;
        lines.Append(Utf8ToWide(TextSlice::FromCString(texts[i])));
        static_cast<void>(
            reader.Score(WideString(), lines, WideStringArray(), into, 1, 1 << 20, true));
      }
    }
    into.SetMessageCounter(static_cast<int32_t>(count) * 40);
  };
  learn(kHamTexts, std::size(kHamTexts), tables.GoodWords());
  learn(kSpamTexts, std::size(kSpamTexts), tables.BadWords());
  static_cast<void>(tables.Save());
}

} // namespace brask
