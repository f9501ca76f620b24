// URL splitting, Basic credentials, URL decoding and encoding, endpoint texts and the keyword
// reader of protocol lines.
#include "net/keyword_text.h"
#include "net/net_endpoint.h"
#include "net/url_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/foundation/charset_test_util.h"

namespace brask {
namespace {

// Each row gives a URL and the eight outputs expected from it. User and password part at the first
// colon, so "dom\bob:p:w" gives "dom\bob" and "p:w", and the query starts at the first question
// mark, so a later one stays inside it.
TEST(UrlHelpers, SplitUrl) {
  struct Case {
    const char* label;
    const char* url;
    bool wantOk;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    const char* port;
    const char* pathWithQuery;
    const char* path;
    const char* query;
  };

  // In the rows with wantOk false the expected texts are fillers that the loop does not compare.
  const Case cases[] = {
      {"plain", "http://crl.example/ca.crl", true, "http", "", "", "crl.example", "", "/ca.crl",
       "/ca.crl", ""},
      {"nothing after the authority", "http://crl.example", true, "http", "", "", "crl.example", "",
       "/", "/", ""},
      {"port and query", "https://ocsp.example:8443/a/b?x=1&y=2?z", true, "https", "", "",
       "ocsp.example", "8443", "/a/b?x=1&y=2?z", "/a/b", "x=1&y=2?z"},
      {"only the scheme is lowered", "HTTP://CRL.Example/Path", true, "http", "", "", "CRL.Example",
       "", "/Path", "/Path", ""},
      {"user and password", "http://dom\\bob:p:w@h:81/", true, "http", "dom\\bob", "p:w", "h", "81",
       "/", "/", ""},
      {"user without password", "http://bob@h/", true, "http", "bob", "", "h", "", "/", "/", ""},
      {"first at sign splits", "http://a@b@h/", true, "http", "a", "", "b@h", "", "/", "/", ""},
      {"at sign in the path is no user", "http://h/x@y", true, "http", "", "", "h", "", "/x@y",
       "/x@y", ""},
      {"bracketed literal ends at its first colon", "http://[::1]:80/", true, "http", "", "", "[",
       ":1]:80", "/", "/", ""},
      {"file keeps everything after the slashes", "FILE://c:/crl/x.crl", true, "file", "keep",
       "keep", "keep", "keep", "c:/crl/x.crl", "keep", "keep"},
      {"no colon", "crl.example/ca.crl", false, "", "", "", "", "", "", "", ""},
      {"colon without slashes", "http:crl.example", false, "", "", "", "", "", "", "", ""},
      {"one slash", "http:/crl.example", false, "", "", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The outputs start as "keep" so that untouched and emptied can be told apart. An ordinary URL
    // must overwrite all eight, with empty text where a part is absent, while the file row changes
    // only the scheme and pathWithQuery.
    SharedString scheme = "keep", user = "keep", password = "keep", host = "keep", port = "keep",
                 pathWithQuery = "keep", path = "keep", query = "keep";
    const bool ok = SplitUrl(c.url, scheme, user, password, host, port, pathWithQuery, path, query);
    ASSERT_EQ(ok, c.wantOk);
    // For a refused URL only the return value is checked; what the outputs hold then is left open
    // here.
    if (!ok) {
      continue;
    }
    EXPECT_EQ(Str(scheme), c.scheme);
    EXPECT_EQ(Str(user), c.user);
    EXPECT_EQ(Str(password), c.password);
    EXPECT_EQ(Str(host), c.host);
    EXPECT_EQ(Str(port), c.port);
    EXPECT_EQ(Str(pathWithQuery), c.pathWithQuery);
    EXPECT_EQ(Str(path), c.path);
    EXPECT_EQ(Str(query), c.query);
  }
}

// The value is "Basic " and the Base64 of user, colon and password. The colon stays when the
// password is empty: "bob:" is four bytes and encodes to Ym9iOg==. A colon inside the password
// goes in as it is, since the receiver splits at the first one.
TEST(UrlHelpers, BasicCredentials) {
  struct Case {
    const char* label;
    const char* user;
    const char* password;
    const char* want;
  };

  const Case cases[] = {
      // RFC 7617 section 2.
      {"example of the RFC", "Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"user without password", "bob", "", "Basic Ym9iOg=="},
      {"colon in the password", "a", "b:c", "Basic YTpiOmM="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(BasicCredentials(c.user, c.password)), c.want);
  }
}

TEST(UrlHelpers, UrlDecode) {
  struct Case {
    const char* label;
    std::string input;
    std::string want;
  };

  // Decoding is one pass from left to right: in "%2541" the escape %25 gives a percent sign and
  // "41" is copied, so the result is "%41". A percent sign with fewer than two characters after it
  // is copied as it stands. The two halves are added, not ORed, and cut to a byte: "%zz" is 0x7F0
  // + 0x7F = 0x86F, which leaves 0x6F, and "%4z" is 0x40 + 0x7F = 0xBF.
  const Case cases[] = {
      {"plus is a space", "a+b", "a b"},
      {"escape", "%41", "A"},
      {"lower-case digits", "%e9t%C3%a9", "\xE9t\xC3\xA9"},
      {"escape at the end", "x%2F", "x/"},
      {"one character after the percent", "%4", "%4"},
      {"percent alone", "100%", "100%"},
      {"non-digit counts as 0x7F", "%zz", std::string(1, '\x6F')},
      {"non-digit low half", "%4z", std::string(1, '\xBF')},
      {"escaped percent is not decoded again", "%2541", "%41"},
      {"zero byte", "a%00b", std::string("a\0b", 3)},
      {"escaped plus stays a plus", "%2B+", "+ "},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SharedString got = UrlDecode(Slice(c.input));
    EXPECT_EQ(Str(got), c.want);
  }
}

TEST(UrlHelpers, UrlEncode) {
  struct Case {
    const char* label;
    // Held as std::string and not as a C string because one row carries a zero byte in the middle.
    std::string input;
    std::string want;
  };

  // Escapes are written with upper-case digits, and a space becomes %20, not a plus sign.
  const Case cases[] = {
      {"space and slash", "a b/c", "a%20b%2Fc"},
      {"letters, digits and hyphen stay", "Az09-", "Az09-"},
      {"marks that stay", "!$'()*,-.[\\]^_`{|}~", "!$'()*,-.[\\]^_`{|}~"},
      {"Base64 of an OCSP request", "MEkw+Rw/ab==", "MEkw%2BRw%2Fab%3D%3D"},
      {"delimiters", "\"#%&:;<=>?@", "%22%23%25%26%3A%3B%3C%3D%3E%3F%40"},
      {"controls never go out raw", "a\r\nb\tc", "a%0D%0Ab%09c"},
      {"DEL and high bytes", "\x7F\x80\xE9\xFF", "%7F%80%E9%FF"},
      {"zero byte", std::string("a\0b", 3), "a%00b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The length is passed explicitly, so "a\0b" goes in as three bytes and does not end at the
    // zero.
    const SharedString input =
        SharedString::FromBytes(c.input.data(), static_cast<int32_t>(c.input.size()));
    // The way back below works because the encoder escapes both characters that UrlDecode treats
    // specially. A raw plus would come back as a space, and a raw percent sign could swallow the
    // two characters after it.
    const SharedString encoded = UrlEncode(input);
    EXPECT_EQ(Str(encoded), c.want);
    // Decoding gives the original bytes back.
    EXPECT_EQ(Str(UrlDecode(TextSlice(encoded))), c.input);
  }
}

TEST(UrlHelpers, EndpointText) {
  // The host text keeps the case it was given; the flag of ToText decides whether a colon and the
  // port follow it.
  NetEndpoint endpoint(HostAddresses::FromName("CRL.example"), 8080, 2, 0);
  EXPECT_EQ(Str(endpoint.ToText(false)), "CRL.example");
  EXPECT_EQ(Str(endpoint.ToText(true)), "CRL.example:8080");
}

// The keyword has to match at the very start of the line, ignoring case, and the value is
// everything after it less one trailing CR LF. For "X:a\r\n\r\n" and "x:" the rest is "a\r\n\r\n",
// and the value is "a\r\n". Spaces are not trimmed, so a caller that wants the number in "  42 "
// has to deal with them itself.
TEST(KeywordText, TakeAfterKeyword) {
  struct Case {
    const char* label;
    const char* line;
    const char* keyword;
    int want;
    const char* wantValue;
  };

  const Case cases[] = {
      {"value kept with its spaces", "Content-Length:  42 ", "Content-Length:", 1, "  42 "},
      {"case ignored", "LOCATION: /next", "Location:", 1, " /next"},
      {"trailing CR LF removed", "MAIL FROM:<a@b>\r\n", "mail from:", 1, "<a@b>"},
      {"only one CR LF removed", "X:a\r\n\r\n", "x:", 1, "a\r\n"},
      {"lone LF kept", "X:a\n", "X:", 1, "a\n"},
      {"line equal to the keyword", "Connection:", "CONNECTION:", 1, ""},
      {"line shorter than the keyword", "Connect", "Connection:", 0, "unchanged"},
      {"different keyword", "Content-Type: x", "Content-Length:", 0, "unchanged"},
      {"keyword later in the line", " Location: x", "Location:", 0, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The starting text separates two results that could look alike: a line equal to the keyword
    // returns 1 and empties the value, while a line that does not match returns 0 and leaves the
    // value alone.
    SharedString value = "unchanged";
    EXPECT_EQ(TakeAfterKeyword(c.line, TextSlice::FromCString(c.keyword), value), c.want);
    EXPECT_EQ(Str(value), c.wantValue);
  }
}

} // namespace
} // namespace brask
