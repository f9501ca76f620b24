// URL finding and the host reduction of the URL block-list check.
#include "mailformat/url_finder.h"

#include "foundation/ip_address.h"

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

// Drops everything up to and including the last occurrence of scheme, ASCII case ignored
// (RFC 3986 section 3.1: schemes are case-insensitive, and "HTTP://" must not hide the host).
// Each search starts after the previous hit, so the text is read once.
void DropThroughLast(TextSlice& text, const TextSlice& scheme) {
  for (int32_t i = text.Find(scheme, kTextIgnoreCase); i >= 0;
       i = text.Find(scheme, kTextIgnoreCase)) {
    text.Advance(i + scheme.length);
  }
}

} // namespace

bool FindUrlsInHtml(const WideSlice& text, StringArray& urlsOut) {
  bool found = false;
  WideSlice pos = text;
  while (!pos.IsEmpty()) {
    int32_t matched = -1;
    if (MayStartUrl(pos.First())) {
      for (int32_t i = 0; i < 4 && matched < 0; ++i) {
        if (WideSlice(pos).SkipPrefixNoCase(kUrlPrefixes[i])) {
          matched = i;
        }
      }
    }
    if (matched < 0) {
      pos.Advance();
      continue;
    }
    int32_t n = 0;
    while (n < pos.length && !IsWideSpaceChar(pos.pointer[n]) && pos.pointer[n] <= 0x80) {
      ++n;
    }
    SharedString url;
    url.Reserve(n + 7);
    if (matched == 0) {
      url.AppendCString("http://");
    }
    char* out = url.GetBuffer() + url.Length();
    for (int32_t i = 0; i < n; ++i) {
      out[i] = static_cast<char>(pos.pointer[i] & 0xFF);
    }
    url.SetLength(url.Length() + n);
    pos.Advance(n);
    if (!url.IsBlank()) {
      urlsOut.Append(url);
      found = true;
    }
  }
  return found;
}

SharedString UrlCheckHost(const SharedString& url, int32_t& isAddressOut) {
  TextSlice rest(url);
  DropThroughLast(rest, TextSlice::FromCString("http://"));
  DropThroughLast(rest, TextSlice::FromCString("https://"));
  // User information ends at an "@"; the host ends at the path, the query or a "*".
  int32_t start = 0;
  int32_t end = rest.length;
  for (int32_t i = 0; i < rest.length; ++i) {
    const char c = rest.pointer[i];
    if (c == '@') {
      start = i + 1;
    } else if (c == '/' || c == '?' || c == '*') {
      end = i;
      break;
    }
  }
  const TextSlice host(rest.pointer + start, end - start);
  IpAddress address;
  if (IpAddress::ParseLoose(address, host)) {
    isAddressOut = 1;
    return address.ToText();
  }
  isAddressOut = 0;
  return BaseDomain(SharedString::FromSlice(host));
}

SharedString BaseDomain(const SharedString& host) {
  const int32_t n = host.Length();
  const char* p = host.Data();
  int32_t keep = 1;
  if (n >= 8) {
    const bool twoAfterTwo = p[n - 3] == '.' && p[n - 6] == '.';
    const bool twoAfterThree = p[n - 3] == '.' && p[n - 7] == '.';
    const bool threeAfterTwo = p[n - 4] == '.' && p[n - 7] == '.';
    if (twoAfterTwo || twoAfterThree || threeAfterTwo) {
      keep = 2;
    }
  }
  int32_t dots = host.CountChar('.');
  int32_t start = 0;
  while (dots > keep) {
    start += FindByte(p + start, n - start, '.') + 1;
    --dots;
  }
  if (start == 0) {
    return host;
  }
  return SharedString::FromBytes(p + start, n - start);
}

} // namespace brask
