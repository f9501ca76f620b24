// URL finding and the host reduction of the URL block-list check.
#include "mailformat/url_finder.h"

#include "foundation/ip_address.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace brask {
namespace {

// Tried in this order at every position, ASCII case ignored.
constexpr const char16_t* kUrlPrefixes[] = {u"www.", u"http://", u"https://", u"mailto:"};

bool MayStartUrl(char16_t c) {
  switch (c) {
  case u'w':
  case u'W':
  case u'h':
  case u'H':
  case u'm':
  case u'M':
    return true;
  default:
    return false;
  }
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// True when the text before end ends in word, ASCII case ignored (word is lower case).
bool EndsWithNoCase(const char* text, int32_t end, const char* word, int32_t length) {
  if (end < length) {
    return false;
  }
  for (int32_t i = 0; i < length; ++i) {
    if (LowerAscii(text[end - length + i]) != word[i]) {
      return false;
    }
  }
  return true;
}

// Where the text starts once everything up to and including the last "http://" is dropped, and
// then everything up to and including the last "https://" of the rest (ASCII case ignored;
// RFC 3986 section 3.1: schemes are case-insensitive, and "HTTP://" must not hide the host).
// Neither scheme can overlap an occurrence of the other, so this is the end of the last "://"
// that follows "http" or "https", found in one backward pass.
int32_t AfterLastWebScheme(const TextSlice& text) {
  const char* p = text.pointer;
  // A "://" ends the text at the latest and follows at least "http"; the colons are found from
  // the end with memrchr, which looks at many bytes per step.
  if (text.length < 7) {
    return 0;
  }
  size_t before = static_cast<size_t>(text.length) - 2; // the colon lies in p[0, before)
  while (const void* found = memrchr(p, ':', before)) {
    const auto i = static_cast<int32_t>(static_cast<const char*>(found) - p);
    if (i < 4) {
      return 0;
    }
    if (p[i + 1] == '/' && p[i + 2] == '/' &&
        (EndsWithNoCase(p, i, "http", 4) || EndsWithNoCase(p, i, "https", 5))) {
      return i + 3;
    }
    before = static_cast<size_t>(i);
  }
  return 0;
}

// The characters that end the host part of a URL for UrlCheckHostSlice: 1 for the "@" after the
// user information, 2 for the path, the query or a "*"; 0 for all others.
constexpr std::array<uint8_t, 256> kHostEnds = [] {
  std::array<uint8_t, 256> table{};
  table['@'] = 1;
  table['/'] = 2;
  table['?'] = 2;
  table['*'] = 2;
  return table;
}();

} // namespace

bool NextUrlRun(WideSlice& text, WideSlice& runOut, bool& wwwOut) {
  while (!text.IsEmpty()) {
    int32_t matched = -1;
    if (MayStartUrl(text.First())) {
      for (int32_t i = 0; i < 4 && matched < 0; ++i) {
        if (WideSlice(text).SkipPrefixNoCase(kUrlPrefixes[i])) {
          matched = i;
        }
      }
    }
    if (matched < 0) {
      text.Advance();
      continue;
    }
    int32_t n = 0;
    while (n < text.length && !IsWideSpaceChar(text.pointer[n]) && text.pointer[n] <= 0x80) {
      ++n;
    }
    runOut = WideSlice(text.pointer, n);
    wwwOut = matched == 0;
    text.Advance(n);
    return true;
  }
  return false;
}

void AssignUrlRun(const WideSlice& run, bool www, SharedString& urlOut) {
  urlOut.Clear();
  urlOut.Reserve(run.length + 7);
  if (www) {
    urlOut.AppendCString("http://");
  }
  char* out = urlOut.GetBuffer() + urlOut.Length();
  for (int32_t i = 0; i < run.length; ++i) {
    out[i] = static_cast<char>(run.pointer[i] & 0xFF);
  }
  urlOut.SetLength(urlOut.Length() + run.length);
}

bool FindUrlsInHtml(const WideSlice& text, StringArray& urlsOut) {
  bool found = false;
  WideSlice pos = text;
  WideSlice run;
  bool www = false;
  while (NextUrlRun(pos, run, www)) {
    SharedString url;
    AssignUrlRun(run, www, url);
    if (!url.IsBlank()) {
      urlsOut.Append(url);
      found = true;
    }
  }
  return found;
}

TextSlice UrlCheckHostSlice(const TextSlice& url, SharedString& addressTextOut,
                            int32_t& isAddressOut) {
  TextSlice rest = url;
  rest.Advance(AfterLastWebScheme(url));
  // User information ends at an "@"; the host ends at the path, the query or a "*".
  int32_t start = 0;
  int32_t end = rest.length;
  for (int32_t i = 0; i < rest.length; ++i) {
    const uint8_t kind = kHostEnds[static_cast<unsigned char>(rest.pointer[i])];
    if (kind == 1) {
      start = i + 1;
    } else if (kind == 2) {
      end = i;
      break;
    }
  }
  const TextSlice host(rest.pointer + start, end - start);
  IpAddress address;
  if (IpAddress::ParseLoose(address, host)) {
    isAddressOut = 1;
    addressTextOut = address.ToText();
    return TextSlice(addressTextOut);
  }
  isAddressOut = 0;
  return BaseDomainSlice(host);
}

SharedString UrlCheckHost(const SharedString& url, int32_t& isAddressOut) {
  SharedString addressText;
  const TextSlice name = UrlCheckHostSlice(TextSlice(url), addressText, isAddressOut);
  return isAddressOut != 0 ? addressText : SharedString::FromSlice(name);
}

TextSlice BaseDomainSlice(const TextSlice& host) {
  const int32_t n = host.length;
  const char* p = host.pointer;
  int32_t keep = 1;
  if (n >= 8) {
    const bool twoAfterTwo = p[n - 3] == '.' && p[n - 6] == '.';
    const bool twoAfterThree = p[n - 3] == '.' && p[n - 7] == '.';
    const bool threeAfterTwo = p[n - 4] == '.' && p[n - 7] == '.';
    if (twoAfterTwo || twoAfterThree || threeAfterTwo) {
      keep = 2;
    }
  }
  // The name starts after the dot that has keep dots after it (or at the start).
  int32_t dots = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    if (p[i] == '.' && ++dots > keep) {
      return TextSlice(p + i + 1, n - i - 1);
    }
  }
  return host;
}

SharedString BaseDomain(const SharedString& host) {
  const TextSlice base = BaseDomainSlice(TextSlice(host));
  if (base.length == host.Length()) {
    return host;
  }
  return SharedString::FromSlice(base);
}

} // namespace brask
