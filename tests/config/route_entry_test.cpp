// Route entries: the text form read into domain, host and port, written back, and read again.
#include "config/route_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

// Checks route entries in both directions against tables: text is parsed into domain, host and
// port, and fields are formatted into text that is then parsed again. The parser decides success
// by the host alone, so an empty domain passes, and it fills its outputs even when it returns
// false. Ports 0 and 1 and a port without digits become 25, while 2 stays as it is. Quotes keep
// the colons of an IPv6 host from separating fields.
TEST(RouteEntry, ParseTable) {
  struct Case {
    const char* label;
    const char* entry;
    bool wantOk;
    const char* wantDomain;
    const char* wantHost;
    int32_t wantPort;
  };

  const Case cases[] = {
      {"all three fields", "example.test:mx.example.test:2525", true, "example.test",
       "mx.example.test", 2525},
      {"no port gives 25", "example.test:mx.example.test", true, "example.test", "mx.example.test",
       25},
      {"port 0 gives 25", "example.test:mx:0", true, "example.test", "mx", 25},
      {"port 1 gives 25", "example.test:mx:1", true, "example.test", "mx", 25},
      {"port 2 stays", "example.test:mx:2", true, "example.test", "mx", 2},
      {"quoted IPv6 host", "v6.test:\"2001:db8::25\":2525", true, "v6.test", "2001:db8::25", 2525},
      {"trimmed, case kept", " *.Example.test : MX.test :587", true, "*.Example.test", "MX.test",
       587},
      {"spaces around the fields", "  a.test  :  relay.test  : 587 ", true, "a.test", "relay.test",
       587},
      {"text after the port", "a.test:relay.test:26abc", true, "a.test", "relay.test", 26},
      {"a fourth part ignored", "a.test:relay.test:26:more:parts", true, "a.test", "relay.test",
       26},
      {"a sign before the port", "a.test:relay.test:+2526", true, "a.test", "relay.test", 2526},
      {"no digits give 25", "a.test:relay.test:smtp", true, "a.test", "relay.test", 25},
      {"empty domain", ":relay.test:26", true, "", "relay.test", 26},
      {"no host part", "a.test", false, "a.test", "", 25},
      {"blank host", "a.test:   :26", false, "a.test", "", 26},
      {"empty entry", "", false, "", "", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString domain;
    SharedString host;
    // No row expects -1, so a parser that left the port alone on a failed entry would show up
    // here.
    int32_t port = -1;
    EXPECT_EQ(ParseRouteEntry(c.entry, domain, host, port), c.wantOk);
    EXPECT_EQ(Str(domain), c.wantDomain);
    EXPECT_EQ(Str(host), c.wantHost);
    EXPECT_EQ(port, c.wantPort);
  }
}

// Unlike the parser, the formatter also refuses a blank domain, and it leaves entry untouched when
// it refuses. It quotes a host that holds colons: unquoted, v6.test:2001:db8::25:25 would be read
// back with the host 2001.
TEST(RouteEntry, FormatTableAndReadBack) {
  struct Case {
    const char* label;
    const char* domain;
    const char* host;
    int32_t port;
    bool wantOk;
    const char* wantEntry; // also what the parser must give back the fields from
  };

  const Case cases[] = {
      {"plain", "example.test", "mx.example.test", 2525, true, "example.test:mx.example.test:2525"},
      {"port 25 written", "example.test", "mx", 25, true, "example.test:mx:25"},
      {"IPv6 host quoted", "v6.test", "2001:db8::25", 25, true, "v6.test:\"2001:db8::25\":25"},
      {"fields trimmed", "  a.test ", "\trelay.test ", 26, true, "a.test:relay.test:26"},
      {"wildcard domain kept", "*.example.test", "relay.test", 26, true,
       "*.example.test:relay.test:26"},
      {"blank domain", "  ", "relay.test", 26, false, "unchanged"},
      {"blank host", "a.test", " ", 26, false, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString entry = "unchanged";
    EXPECT_EQ(FormatRouteEntry(c.domain, c.host, c.port, entry), c.wantOk);
    EXPECT_EQ(Str(entry), c.wantEntry);
    // A refused row still holds "unchanged", which has no host part and would fail the parse
    // below.
    if (!c.wantOk) {
      continue;
    }
    SharedString domain;
    SharedString host;
    int32_t port = 0;
    ASSERT_TRUE(ParseRouteEntry(entry, domain, host, port));
    // The formatter trims the fields, so the row's own values are trimmed before they are
    // compared.
    SharedString wantDomain = c.domain;
    SharedString wantHost = c.host;
    wantDomain.Trim();
    wantHost.Trim();
    EXPECT_EQ(Str(domain), Str(wantDomain));
    EXPECT_EQ(Str(host), Str(wantHost));
    // A row with port 0 or 1 could not pass here, since the parser turns both into 25.
    EXPECT_EQ(port, c.port);
  }
}

} // namespace
} // namespace brask
