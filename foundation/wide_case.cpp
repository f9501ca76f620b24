// Single-character wide case mapping by binary search in the generated tables.
#include "foundation/wide_case.h"

#include <algorithm>

namespace brask {
namespace {

// Maps single characters by binary search in sorted tables, with plain arithmetic for those below
// 128. Folding searches the pair table itself, while the upper and lower conversions share
// FindTriple, which returns null for a character without a row. A character without a mapping
// comes back unchanged.
const WideCaseTriple* FindTriple(char16_t ch) {
  const WideCaseTriple* end = kWideCaseTriples + kWideCaseTripleCount;
  const WideCaseTriple* it =
      std::lower_bound(kWideCaseTriples, end, ch,
                       [](const WideCaseTriple& t, char16_t c) { return t.character < c; });
  return (it != end && it->character == ch) ? it : nullptr;
}

} // namespace

char16_t WideCharFold(char16_t ch) {
  if (ch < 128) {
    return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
  }
  // Characters outside the table's first and last capital skip the search; this relies on the
  // table being sorted.
  if (ch < kWideFoldPairs[0].capital || ch > kWideFoldPairs[kWideFoldPairCount - 1].capital) {
    return ch;
  }
  const WideCasePair* end = kWideFoldPairs + kWideFoldPairCount;
  const WideCasePair* it = std::lower_bound(
      kWideFoldPairs, end, ch, [](const WideCasePair& p, char16_t c) { return p.capital < c; });
  return (it != end && it->capital == ch) ? it->small : ch;
}

char16_t WideCharUpper(char16_t ch) {
  if (ch < 128) {
    return (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
  }
  const WideCaseTriple* t = FindTriple(ch);
  // A row may hold only one of the two forms; without the second test the marker 0xFFFE would be
  // returned as a character.
  return (t != nullptr && t->capital != kNoCaseMapping) ? t->capital : ch;
}

char16_t WideCharLower(char16_t ch) {
  if (ch < 128) {
    return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
  }
  const WideCaseTriple* t = FindTriple(ch);
  return (t != nullptr && t->small != kNoCaseMapping) ? t->small : ch;
}

} // namespace brask
