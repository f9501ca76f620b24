// URL splitting, Basic credentials, URL decoding and encoding.
#include "net/url_helpers.h"

#include "foundation/base64.h"
#include "foundation/hex_text.h"

#include <cstdint>

namespace brask {

namespace {

// The part of text from start to its end.
SharedString Rest(const SharedString& text, int32_t start) {
  return SharedString::FromBytes(text.Data() + start, text.Length() - start);
}

// Splits text at its first ch into beforeOut and afterOut; without ch all of it goes to
// beforeOut and afterOut is emptied. Returns whether ch was there.
bool SplitAtFirst(const SharedString& text, char ch, SharedString& beforeOut,
                  SharedString& afterOut) {
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (text.At(i) == ch) {
      beforeOut = SharedString::FromBytes(text.Data(), i);
      afterOut = Rest(text, i + 1);
      return true;
    }
  }
  beforeOut = text;
  afterOut.Clear();
  return false;
}

// The bytes that UrlEncode copies as they are (RFC 3986 unreserved characters and the
// sub-delimiters and marks that OCSP responders accept unescaped).
bool IsCopiedByUrlEncode(uint8_t byte) {
  if (byte <= 0x20 || byte >= 0x7F) {
    return false;
  }
  switch (byte) {
  case '"':
  case '#':
  case '%':
  case '&':
  case '+':
  case '/':
    return false;
  default:
    return byte < 0x3A || byte > 0x40; // ':' ';' '<' '=' '>' '?' '@' are encoded
  }
}

} // namespace

bool SplitUrl(const SharedString& url, SharedString& schemeOut, SharedString& userOut,
              SharedString& passwordOut, SharedString& hostOut, SharedString& portOut,
              SharedString& pathWithQueryOut, SharedString& pathOut, SharedString& queryOut) {
  SharedString scheme;
  SharedString rest;
  if (!SplitAtFirst(url, ':', scheme, rest)) {
    return false;
  }
  if (rest.Length() < 2 || rest.At(0) != '/' || rest.At(1) != '/') {
    return false;
  }
  rest = Rest(rest, 2);
  scheme.MakeLower();
  schemeOut = scheme;
  if (TextSlice(scheme).EqualsExact(TextSlice::FromCString("file"))) {
    pathWithQueryOut = rest;
    return true;
  }

  SharedString authority;
  SharedString pathRest;
  SplitAtFirst(rest, '/', authority, pathRest);
  SharedString userInfo;
  SharedString hostPort;
  if (SplitAtFirst(authority, '@', userInfo, hostPort)) {
    SplitAtFirst(userInfo, ':', userOut, passwordOut);
  } else {
    hostPort = authority;
    userOut.Clear();
    passwordOut.Clear();
  }
  SplitAtFirst(hostPort, ':', hostOut, portOut);

  pathWithQueryOut = SharedString("/") + pathRest;
  SplitAtFirst(pathWithQueryOut, '?', pathOut, queryOut);
  return true;
}

SharedString BasicCredentials(const SharedString& user, const SharedString& password) {
  SharedString pair = user;
  pair += ':';
  pair += password;
  SharedString encoded;
  Base64Encode(pair.Data(), pair.Length(), encoded);
  return SharedString("Basic ") + encoded;
}

SharedString UrlDecode(const TextSlice& text) {
  SharedString out;
  out.Reserve(text.length);
  for (int32_t i = 0; i < text.length; ++i) {
    const char ch = text.pointer[i];
    if (ch == '+') {
      out.AppendChar(' ');
    } else if (ch == '%' && text.length - i > 2) {
      // A non-digit counts as 0x7F, as HexDigitValue gives it; the sum is cut to a byte.
      const uint32_t value =
          uint32_t{HexDigitValue(text.pointer[i + 1])} * 16U + HexDigitValue(text.pointer[i + 2]);
      out.AppendChar(static_cast<char>(value & 0xFFU));
      i += 2;
    } else {
      out.AppendChar(ch);
    }
  }
  return out;
}

SharedString UrlEncode(const SharedString& text) {
  SharedString out;
  out.Reserve(text.Length() * 3);
  for (int32_t i = 0; i < text.Length(); ++i) {
    const auto byte = static_cast<uint8_t>(text.At(i));
    if (IsCopiedByUrlEncode(byte)) {
      out.AppendChar(static_cast<char>(byte));
    } else {
      out.AppendChar('%');
      out.AppendString(ByteToHex(byte));
    }
  }
  return out;
}

} // namespace brask
