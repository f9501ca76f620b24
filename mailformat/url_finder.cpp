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
