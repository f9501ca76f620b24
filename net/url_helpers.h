// Helpers for URLs as the HTTP client and the link checks meet them: splitting a URL into its
// parts, the Basic credentials of a URL's user information (RFC 7617), and URL decoding and
// encoding.
//
// Everything here works on the caller's values: no shared state, any thread.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

namespace brask {

// Splits "scheme://[user[:password]@]host[:port][/path[?query]]".
//
// The scheme is the text before the first ':' and must be followed by "//"; it is returned in
// ASCII lower case. For the scheme "file" pathWithQueryOut receives everything after "//" and
// the other outputs keep what they held. Otherwise the authority ends at the first '/'; user
// information ends at its first '@' (user before the first ':' of it, password after); the host
// ends at the first ':' of the rest and the port text follows it (so a bracketed IPv6 literal is
// not a host here); pathWithQueryOut is "/" and what followed the authority, pathOut its part
// before the first '?' and queryOut the part after. Parts that the URL does not hold are emptied.
// Returns false (outputs unspecified) when there is no ':' or no "//" after it.
[[nodiscard]] bool SplitUrl(const SharedString& url, SharedString& schemeOut, SharedString& userOut,
                            SharedString& passwordOut, SharedString& hostOut, SharedString& portOut,
                            SharedString& pathWithQueryOut, SharedString& pathOut,
                            SharedString& queryOut);

// "Basic " and the Base64 text (RFC 4648, "=" padding, no line breaks) of user ":" password.
// The result is a credential: callers never log it.
SharedString BasicCredentials(const SharedString& user, const SharedString& password);

// Decodes the form encoding of a URL or query: "+" becomes a space, "%" with two more
// characters in the slice becomes the byte (h x 16 + l) mod 256, where h and l are the values of
// the two characters as hexadecimal digits and any other character counts as 0x7F; a "%"
// without two characters after it and every other byte are copied. Returns the decoded bytes.
SharedString UrlDecode(const TextSlice& text);

// Percent-encodes a text for a URL path or query: letters, digits and ! $ ' ( ) * , - . [ \ ] ^
// _ ` { | } ~ are copied; every other byte (controls, space, " # % & + / : ; < = > ? @, DEL and
// the bytes above 0x7F) becomes "%" and two upper-case hexadecimal digits.
SharedString UrlEncode(const SharedString& text);

} // namespace brask
