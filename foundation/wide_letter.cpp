// The wide letter class over the generated range table.
#include "foundation/wide_letter.h"

#include "foundation/text_slice.h"

#include <algorithm>

namespace brask {

bool IsWideLetterChar(char16_t ch) {
  if (ch < 0x80) {
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
  }
  const WideCharRange* end = kWideLetterRanges + kWideLetterRangeCount;
  // The first range whose last character is not below ch; ch is a letter when it starts there.
  const WideCharRange* it = std::lower_bound(
      kWideLetterRanges, end, ch, [](const WideCharRange& r, char16_t c) { return r.last < c; });
  return it != end && it->first <= ch;
}

bool IsWideLetterOrDigitChar(char16_t ch) {
  return IsWideDigitChar(ch) || IsWideLetterChar(ch);
}

} // namespace brask
