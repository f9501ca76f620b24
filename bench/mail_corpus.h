// Inputs for the benchmarks: mail-like bodies made from a fixed seed, so that every run measures
// the same texts, and enough different ones (kCorpusSize) that a benchmark rotating through them
// cannot let the branch predictor learn one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace brask::bench {

inline constexpr size_t kCorpusSize = 64;

// Words of two to four syllables; the same seed gives the same vocabulary.
inline std::vector<std::string> Vocabulary(size_t count, uint32_t seed) {
  static const char* const kSyllables[] = {
      "ma", "il", "ser", "ver", "que", "ue",   "ga",   "te",   "way", "spa",
      "m",  "re", "lay", "in",  "vo",  "ice",  "pay",  "ment", "ac",  "count",
      "se", "cu", "ri",  "ty",  "up",  "date", "of",   "fer",  "lim", "it",
      "ed", "ti", "me",  "on",  "ly",  "di",   "rect", "ory",  "ha",  "sh"};
  std::mt19937 random(seed);
  std::vector<std::string> words;
  while (words.size() < count) {
    std::string word;
    const int syllables = 2 + static_cast<int>(random() % 3);
    for (int i = 0; i < syllables; ++i) {
      word += kSyllables[random() % std::size(kSyllables)];
    }
    words.push_back(word);
  }
  return words;
}

// One body of about size bytes: lines of 20 to 78 characters ended by CR LF, words from the
// vocabulary, some capitalised or in capitals, with punctuation and numbers.
inline std::string MailBody(size_t size, uint32_t seed) {
  static const std::vector<std::string> words = Vocabulary(400, 11);
  std::mt19937 random(seed);
  std::string body;
  body.reserve(size + 80);
  size_t lineStart = 0;
  const size_t lineLimit = 20;
  size_t lineLength = lineLimit + random() % 59;
  while (body.size() < size) {
    std::string word = words[random() % words.size()];
    const uint32_t style = random() % 16;
    if (style == 0) {
      word[0] = static_cast<char>(word[0] - 32);
    } else if (style == 1) {
      for (char& ch : word) {
        ch = static_cast<char>(ch - 32);
      }
    } else if (style == 2) {
      word = std::to_string(random() % 10000);
    }
    body += word;
    const uint32_t after = random() % 10;
    body += after == 0 ? ", " : after == 1 ? ". " : " ";
    if (body.size() - lineStart >= lineLength) {
      body += "\r\n";
      lineStart = body.size();
      lineLength = lineLimit + random() % 59;
    }
  }
  body.resize(size);
  return body;
}

// kCorpusSize different bodies of size bytes.
inline std::vector<std::string> MailBodies(size_t size) {
  std::vector<std::string> bodies;
  for (size_t i = 0; i < kCorpusSize; ++i) {
    bodies.push_back(MailBody(size, static_cast<uint32_t>(1000 + i)));
  }
  return bodies;
}

// kCorpusSize words to look for: every other one from the bodies' vocabulary (present in most
// bodies), the others made of the same syllables with another seed (mostly absent).
inline std::vector<std::string> SearchWords() {
  const std::vector<std::string> present = Vocabulary(400, 11);
  const std::vector<std::string> other = Vocabulary(kCorpusSize, 97);
  std::vector<std::string> words;
  for (size_t i = 0; i < kCorpusSize; ++i) {
    words.push_back(i % 2 == 0 ? present[(i * 37) % present.size()] : other[i] + "x");
  }
  return words;
}

// The number a reference command prints first (its seconds); 0 when it cannot run or prints none.
inline double CommandSeconds(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r"); // NOLINT(cert-env33-c): a fixed benchmark command
  if (pipe == nullptr) {
    return 0;
  }
  double seconds = 0;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) {
    seconds = 0;
  }
  (void)pclose(pipe);
  return seconds;
}

} // namespace brask::bench
