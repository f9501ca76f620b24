// URL finding in message text and the reduction of a URL to the host the block lists are asked
// about.
#include "mailformat/url_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

// Runs two stages of link checking over tables of literal cases: cutting URLs out of UTF-16
// message text, and reducing one URL to a host name or address. Each text row goes through
// FindUrlsInHtml and then through the NextUrlRun and AssignUrlRun pair, and both ways must give
// the same list in the same order. The host rows cover scheme, user information, path and address
// forms together, while the last table feeds bare hosts to BaseDomain to pin how many labels
// survive.
TEST(FindUrlsInHtml, Runs) {
  struct Case {
    const char* label;
    // The input is UTF-16 but the expected URLs are bytes, not UTF-8: U+0080 has to come out as
    // the single byte 0x80.
    std::u16string text;
    std::vector<std::string> want;
  };

  // The rows fix where a run stops. White space (also tab and U+3000) and characters above 0x80
  // end it, but quotes, angle brackets and a final full stop do not.
  const Case cases[] = {
      {"www gains a scheme", u"visit www.example.com today", {"http://www.example.com"}},
      {"closing angle bracket belongs to the URL",
       u"<http://example.com/a>",
       {"http://example.com/a>"}},
      {"quotes and markup belong to it",
       u"<a href=\"https://x.example/\">x</a>",
       {"https://x.example/\">x</a>"}},
      {"mailto", u"write to mailto:joe@example.com.", {"mailto:joe@example.com."}},
      {"inside a word", u"xhttp://a.example", {"http://a.example"}},
      {"case kept as written",
       u"HTTP://A.EXAMPLE WWW.B.EXAMPLE",
       {"HTTP://A.EXAMPLE", "http://WWW.B.EXAMPLE"}},
      {"scheme before www is one URL", u"http://www.a.example", {"http://www.a.example"}},
      {"same URL twice", u"http://a http://a", {"http://a", "http://a"}},
      {"ends at other white space", u"http://a\tb\u3000http://c", {"http://a", "http://c"}},
      {"ends above 0x80", u"http://a/\u00E9x", {"http://a/"}},
      {"0x80 is kept as its byte", u"http://a/\u0080x", {"http://a/\x80x"}},
      {"scheme alone", u"see http:// here", {"http://"}},
      {"nothing", u"no links here, only wwww and http:/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray urls;
    const bool found =
        FindUrlsInHtml(WideSlice(c.text.data(), static_cast<int32_t>(c.text.size())), urls);
    std::vector<std::string> got;
    // StringArray counts from 1, so the loop includes Count() itself; starting at 0 would ask for
    // an element before the first.
    for (uint32_t i = 1; i <= urls.Count(); ++i) {
      got.push_back(Str(*urls.At(i)));
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(found, !c.want.empty());
    // NextUrlRun gives the same URLs one at a time.
    std::vector<std::string> runs;
    // Nothing in the loop below moves rest, so NextUrlRun has to advance it past each run;
    // otherwise the loop would find the same URL for ever.
    WideSlice rest(c.text.data(), static_cast<int32_t>(c.text.size()));
    WideSlice run;
    bool www = false;
    SharedString url;
    while (NextUrlRun(rest, run, www)) {
      AssignUrlRun(run, www, url);
      runs.push_back(Str(url));
    }
    EXPECT_EQ(runs, c.want);
  }
}

TEST(UrlCheckHost, Hosts) {
  struct Case {
    const char* label;
    const char* url;
    const char* want;
    int32_t wantAddress;
  };

  const Case cases[] = {
      {"user information and path", "http://user:pw@www.example.co.uk/path?q=1", "example.co.uk",
       0},
      {"plain host", "https://mail.example.com", "example.com", 0},
      {"query right after the host", "http://www.example.org?x=1", "example.org", 0},
      {"star ends the host", "http://www.example.net*junk", "example.net", 0},
      {"last scheme wins", "http://redirect.example.com/?u=http://evil.example.org/x",
       "example.org", 0},
      {"https after http", "http://a.example.com/https://b.example.net", "example.net", 0},
      {"http after https", "https://a.example.com/?u=http://b.example.net/x", "example.net", 0},
      {"https after the last http", "https://a.example.com/http://b.example.net/https://c.ex.org",
       "c.ex.org", 0},
      {"scheme inside a word", "xhttp://evil.example.org/p", "example.org", 0},
      {"other scheme kept", "ftp://a.example.com/x", "ftp:", 0},
      {"scheme without slashes", "http:/a.example.com", "http:", 0},
      {"scheme at the very end", "http://a.example.com/http://", "", 0},
      {"scheme in capitals", "HTTP://www.example.com", "example.com", 0},
      {"scheme in mixed case", "hTTps://x.example.org/", "example.org", 0},
      {"last @ before the path", "http://a@b@host.example.net/c@d", "example.net", 0},
      {"dotted address", "http://192.0.2.7/x", "192.0.2.7", 1},
      {"hexadecimal address", "http://0xC0.0.2.7/", "192.0.2.7", 1},
      {"one-number address", "http://3232235777/", "192.168.1.1", 1},
      {"IPv6 address", "http://2001:db8::1/", "2001:db8:0:0:0:0:0:1", 1},
      {"all ones is a name", "http://255.255.255.255/", "255.255", 0},
      {"no dots", "http://localhost/", "localhost", 0},
      {"a name of hexadecimal letters", "http://www.cafe.de/menu", "cafe.de", 0},
      {"empty", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts at a value no row expects, so a call that leaves the flag unset fails the test.
    int32_t isAddress = -1;
    EXPECT_EQ(Str(UrlCheckHost(SharedString(c.url), isAddress)), c.want);
    EXPECT_EQ(isAddress, c.wantAddress);
  }
}

TEST(BaseDomain, Labels) {
  struct Case {
    const char* label;
    const char* host;
    const char* want;
  };

  // A two-letter label before the top one, or "com" before a country, keeps three labels. Total
  // length matters too: "x.ab.cd" with seven characters drops to "ab.cd", while "xy.ab.cd" with
  // eight stays whole.
  const Case cases[] = {
      {"two labels kept", "mail.example.com", "example.com"},
      {"co before a country", "www.example.co.uk", "example.co.uk"},
      {"com before a country", "shop.example.com.au", "example.com.au"},
      {"three-letter top after two letters", "www.ab.com", "www.ab.com"},
      {"short host keeps two labels", "a.co.uk", "co.uk"},
      {"seven characters", "x.ab.cd", "ab.cd"},
      {"eight characters", "xy.ab.cd", "xy.ab.cd"},
      {"long labels", "relay.mailhost.example.info", "example.info"},
      {"two labels", "example.com", "example.com"},
      {"one label", "localhost", "localhost"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(BaseDomain(SharedString(c.host))), c.want);
  }
}

} // namespace
} // namespace brask
