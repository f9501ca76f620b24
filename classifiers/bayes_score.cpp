// Bayes scoring of one message by Graham's or Robinson's method over the shared word tables.
// Everything a message owns (slots, products, counter) lives on the calling thread; the tables
// are only read, one locked lookup per group of words and table.
#include "classifiers/bayes_token.h"
#include "classifiers/bayes_word_table.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brask {
namespace {

// Robinson's constants are single-precision values used in double arithmetic: the strength of
// the prior (s x x and s) and the width of the neutral band around 0.5.
constexpr double kRobinsonPriorNumerator = 0.00041500001680105925;
constexpr double kRobinsonPriorDenominator = 0.0010000000474974513;
constexpr double kRobinsonNeutralBand = 0.10000000149011612;
constexpr int32_t kRobinsonNoWords = 41;
constexpr double kRescaleBelow = 1e-200;
constexpr double kRescaleBy = 1e200;
constexpr int32_t kRescaleExponent = 200;
// A word seen fewer times than this (good words weigh double) is rated at the spam share.
constexpr uint32_t kRareWordWeight = 5;

// The score from a share of 0..1: times 100, cut toward zero, at most 100.
int32_t ScoreFromShare(double share) {
  double value = share * 100.0;
  if (!(value < 100.0)) {
    return 100;
  }
  return value > 0.0 ? static_cast<int32_t>(value) : 0;
}

// Cuts a lower-cased copy of text into tokens and hands each token's key with its counters in
// the bad-word and the good-word table to rate, in the text's order, after adding the occurrence
// to messageWords when collect is set. The counters are looked up for a group of tokens at a time
// (GetEntries: one hold of each table's lock, the memory waits of the group overlapped), so the
// buffers stay of a fixed size whatever the text's length.
template <typename Rate>
void ForEachWordCounts(const WideString& text, DigestTable& bad, DigestTable& good,
                       DigestTable& messageWords, int64_t& counter, int64_t budget, bool collect,
                       Rate rate) {
  constexpr int32_t kGroup = 64;
  std::array<DigestKey, kGroup> keys;
  std::array<DigestSlot, kGroup> badEntries;
  std::array<DigestSlot, kGroup> goodEntries;
  int32_t held = 0;
  const auto rateHeld = [&] {
    bad.GetEntries(keys.data(), held, badEntries.data());
    good.GetEntries(keys.data(), held, goodEntries.data());
    for (int32_t i = 0; i < held; ++i) {
      const auto at = static_cast<size_t>(i);
      rate(keys[at], badEntries[at].counter, goodEntries[at].counter);
    }
    held = 0;
  };
  WideString lower = text;
  lower.MakeLower();
  // The time of the collected words; the clock is read only when words are collected.
  const StampSeconds started = collect ? StampSecondsNow() : 0;
  WideSlice cursor(lower);
  const char16_t* token = nullptr;
  int32_t length = 0;
  while (NextBayesToken(cursor, token, length, counter, budget)) {
    const DigestKey key = BayesWordKey(token, length);
    if (collect) {
      messageWords.Add(key, 1, started);
    }
    keys[static_cast<size_t>(held++)] = key;
    if (held == kGroup) {
      rateHeld();
    }
  }
  if (held > 0) {
    rateHeld();
  }
}

template <typename Each>
void ForEachText(const WideString& subject, const WideStringArray& first,
                 const WideStringArray& second, const int64_t& counter, int64_t budget, Each each) {
  each(subject);
  for (const WideStringArray* list : {&first, &second}) {
    const uint32_t count = list->Count();
    for (uint32_t i = 1; i <= count && counter <= budget; ++i) {
      if (const WideString* text = list->At(i)) {
        each(*text);
      }
    }
  }
}

double Interest(double probability) {
  return std::fabs(probability - 0.5);
}

} // namespace

void BayesProduct::MultiplyBy(double factor) {
  mantissa *= factor;
  if (mantissa < kRescaleBelow) {
    mantissa *= kRescaleBy;
    exponent -= kRescaleExponent;
  }
}

void BayesWordTables::ReadMessageCounters(double& nbadOut, double& ngoodOut) const {
  const uint32_t nbad = static_cast<uint32_t>(bad_.MessageCounter());
  const uint32_t ngood = static_cast<uint32_t>(good_.MessageCounter());
  nbadOut = nbad == 0 ? 1.0 : static_cast<double>(nbad);
  ngoodOut = ngood == 0 ? 1.0 : static_cast<double>(ngood);
}

int32_t BayesWordTables::Score(const WideString& subject, const WideStringArray& first,
                               const WideStringArray& second, DigestTable& messageWords,
                               int32_t method, int64_t budget, bool collect) {
  if (method == 0) {
    return ScoreGraham(subject, first, second, messageWords, budget, collect);
  }
  return ScoreRobinson(subject, first, second, messageWords, budget, collect);
}

void BayesWordTables::RateWordsGraham(const WideString& text, GrahamSlots& slots,
                                      DigestTable& messageWords, int64_t& counter, int64_t budget,
                                      bool collect) {
  double nbad = 0.0;
  double ngood = 0.0;
  ReadMessageCounters(nbad, ngood);
  const double share = nbad / (nbad + ngood);
  ForEachWordCounts(
      text, bad_, good_, messageWords, counter, budget, collect,
      [&](const DigestKey& key, uint32_t bad, uint32_t good) {
        for (const DigestKey& held : slots.keys) {
          if (held == key) {
            return;
          }
        }
        double p = share;
        if (2ull * good + bad >= kRareWordWeight) {
          const double b = std::min(1.0, bad / nbad);
          const double g = std::min(1.0, 2.0 * good / ngood);
          p = b * share / (b * share + g * (1.0 - share));
          p = std::clamp(p, 0.01, 0.99);
        }
        const double interest = Interest(p);
        int32_t chosen = -1;
        for (int32_t i = 0; i < kGrahamSlotCount; ++i) {
          const double held = Interest(slots.probabilities[static_cast<size_t>(i)]);
          if (held < interest &&
              (chosen < 0 || held < Interest(slots.probabilities[static_cast<size_t>(chosen)]))) {
            chosen = i;
          }
        }
        if (chosen >= 0) {
          slots.keys[static_cast<size_t>(chosen)] = key;
          slots.probabilities[static_cast<size_t>(chosen)] = p;
        }
      });
}

void BayesWordTables::RateTextListGraham(const WideStringArray& texts, GrahamSlots& slots,
                                         DigestTable& messageWords, int64_t& counter,
                                         int64_t budget, bool collect) {
  const uint32_t count = texts.Count();
  for (uint32_t i = 1; i <= count && counter <= budget; ++i) {
    if (const WideString* text = texts.At(i)) {
      RateWordsGraham(*text, slots, messageWords, counter, budget, collect);
    }
  }
}

int32_t BayesWordTables::ScoreGraham(const WideString& subject, const WideStringArray& first,
                                     const WideStringArray& second, DigestTable& messageWords,
                                     int64_t budget, bool collect) {
  GrahamSlots slots;
  int64_t counter = 0;
  RateWordsGraham(subject, slots, messageWords, counter, budget, collect);
  RateTextListGraham(first, slots, messageWords, counter, budget, collect);
  RateTextListGraham(second, slots, messageWords, counter, budget, collect);
  double spam = 1.0;
  double ham = 1.0;
  for (double p : slots.probabilities) {
    if (p == 0.0) {
      break; // only a spam share of 0 gives it; it ends both products
    }
    spam *= p;
    ham *= 1.0 - p;
  }
  return ScoreFromShare(spam / (ham + spam));
}

void BayesWordTables::RateWordsRobinson(const WideString& text, BayesProduct& hamProduct,
                                        BayesProduct& spamProduct, uint32_t& usable,
                                        DigestTable& messageWords, int64_t& counter, int64_t budget,
                                        bool collect) {
  double nbad = 0.0;
  double ngood = 0.0;
  ReadMessageCounters(nbad, ngood);
  const double ratio = nbad / ngood;
  ForEachWordCounts(text, bad_, good_, messageWords, counter, budget, collect,
                    [&](const DigestKey&, uint32_t badCount, uint32_t goodCount) {
                      const double bad = badCount;
                      const double good = goodCount;
                      const double f = (bad + kRobinsonPriorNumerator) /
                                       (ratio * good + bad + kRobinsonPriorDenominator);
                      if (std::fabs(f - 0.5) < kRobinsonNeutralBand) {
                        return;
                      }
                      hamProduct.MultiplyBy(1.0 - f);
                      spamProduct.MultiplyBy(f);
                      ++usable;
                    });
}

int32_t BayesWordTables::ScoreRobinson(const WideString& subject, const WideStringArray& first,
                                       const WideStringArray& second, DigestTable& messageWords,
                                       int64_t budget, bool collect) {
  BayesProduct hamProduct;
  BayesProduct spamProduct;
  uint32_t usable = 0;
  int64_t counter = 0;
  ForEachText(subject, first, second, counter, budget, [&](const WideString& text) {
    RateWordsRobinson(text, hamProduct, spamProduct, usable, messageWords, counter, budget,
                      collect);
  });
  if (usable == 0) {
    return kRobinsonNoWords;
  }
  const double n = usable;
  const double spamminess =
      1.0 - std::pow(10.0, hamProduct.exponent / n) * std::pow(hamProduct.mantissa, 1.0 / n);
  const double hamminess =
      1.0 - std::pow(10.0, spamProduct.exponent / n) * std::pow(spamProduct.mantissa, 1.0 / n);
  return ScoreFromShare(((spamminess - hamminess) / (spamminess + hamminess) + 1.0) * 0.5);
}

} // namespace brask
