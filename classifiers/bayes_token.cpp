// The Bayes tokenizer: one pass over the text, each character read once (a comment's content
// once more while its end is looked for), so the cost is linear in the text whatever it holds.
#include "classifiers/bayes_token.h"

#include <array>

namespace brask {
namespace {

constexpr std::array<bool, 128> MakeAsciiWordTable() {
  std::array<bool, 128> table{};
  for (char16_t ch = u'0'; ch <= u'9'; ++ch) {
    table[ch] = true;
  }
  for (char16_t ch = u'a'; ch <= u'z'; ++ch) {
    table[ch] = true;
    table[ch - u'a' + u'A'] = true;
  }
  return table;
}

constexpr std::array<bool, 128> kAsciiWordChars = MakeAsciiWordTable();

bool NextIsWordChar(const WideSlice& cursor) {
  return cursor.length > 0 && IsBayesWordChar(cursor.pointer[0]);
}

// The cursor's text begins with the zero-terminated text.
bool StartsWith(const WideSlice& cursor, const char16_t* text) {
  return cursor.StartsWith(WideSlice::FromCString(text));
}

// Skips an HTML comment's content after its opener, up to and past "-->" or "--!>", or until
// fewer than three characters remain. Each character passed counts; the budget is not tested.
void SkipComment(WideSlice& cursor, int64_t& counter) {
  while (cursor.length >= 3) {
    if (StartsWith(cursor, u"-->")) {
      cursor.Advance(3);
      counter += 3;
      return;
    }
    if (StartsWith(cursor, u"--!>")) {
      cursor.Advance(4);
      counter += 4;
      return;
    }
    cursor.Advance(1);
    ++counter;
  }
}

} // namespace

bool IsBayesWordChar(char16_t ch) {
  return ch >= 128 || kAsciiWordChars[ch];
}

bool NextBayesToken(WideSlice& cursor, const char16_t*& tokenOut, int32_t& lengthOut,
                    int64_t& counter, int64_t budget) {
  while (cursor.length > 0) {
    const char16_t* start = cursor.pointer;
    int64_t length = 0;
    bool allDigits = true;
    while (cursor.length > 0) {
      char16_t ch = cursor.pointer[0];
      cursor.Advance(1);
      if (++counter > budget) {
        return false;
      }
      if (IsBayesWordChar(ch)) {
        ++length;
        allDigits = allDigits && ch >= u'0' && ch <= u'9';
        if (cursor.length > 0 && cursor.pointer[0] == u'<') {
          break; // the '<' starts the next token
        }
        continue;
      }
      if (ch == u'.' || (ch == u'/' && length > 0)) {
        if (NextIsWordChar(cursor)) {
          ++length;
          allDigits = false;
          continue;
        }
        break;
      }
      if (ch == u'<' && length == 0 && StartsWith(cursor, u"!--")) {
        cursor.Advance(3);
        counter += 3;
        length = 4;
        allDigits = false;
        SkipComment(cursor, counter);
      }
      break; // a leading '/', another '<' or any other character ends the token
    }
    if (length >= kBayesMinTokenLength && length <= kBayesMaxTokenLength && !allDigits) {
      tokenOut = start;
      lengthOut = static_cast<int32_t>(length);
      return true;
    }
  }
  return false;
}

} // namespace brask
