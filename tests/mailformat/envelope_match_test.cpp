// Recipient and whole-message tests against pattern and network lists.
#include "mailformat/envelope_match.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/mailformat/envelope_fixtures.h"
#include "tests/net/list_fixtures.h"

namespace brask {
namespace {

// Matches whole messages and recipient lists against pattern lists. IsMessageListed gets a network
// list for the peer's address and pattern lists for the peer's name, the sender and the
// recipients; one hit in any of them is enough. The second test runs the same recipients through
// the single-address and the list function, which must agree.
TEST(EnvelopeMatch, IsMessageListed) {
  const IpNetworkArray networks = Networks({"192.0.2.0/24", "2001:db8::/32"});
  const StringArray hosts = Patterns({"*.relay.example"});
  const StringArray senders = Patterns({"@partner.example"});
  const StringArray recipients = Patterns({"postmaster@"});
  const IpNetworkArray noNetworks;
  const StringArray none;

  struct Case {
    const char* label;
    SpoolMessage message;
    bool full; // the four lists above, else four empty lists
    bool want;
  };

  // Each matching row hits exactly one of the four lists, so a failure points to that list. The
  // last row uses a peer address and name that the filled lists would match, so only the empty
  // lists can make it false.
  const Case cases[] = {
      {"peer address in the networks",
       Entry("192.0.2.44", "x.other", "a@other.example", {"b@other.example"}), true, true},
      {"IPv6 peer address", Entry("2001:db8::9", "", "", {}), true, true},
      {"peer name listed", Entry("198.51.100.1", "mx1.relay.example", "", {}), true, true},
      {"sender listed, any case", Entry("198.51.100.1", "x", "Boss@Partner.Example", {}), true,
       true},
      {"a later recipient listed",
       Entry("198.51.100.1", "x", "a@other.example", {"b@other.example", "postmaster@"}), true,
       true},
      {"nothing listed", Entry("198.51.100.1", "x", "a@other.example", {"b@other.example"}), true,
       false},
      {"no peer address, nothing listed", Entry("", "", "", {"b@other.example"}), true, false},
      {"empty lists never match", Entry("192.0.2.44", "mx1.relay.example", "", {}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.full) {
      EXPECT_EQ(IsMessageListed(networks, hosts, senders, recipients, c.message), c.want);
    } else {
      EXPECT_EQ(IsMessageListed(noNetworks, none, none, none, c.message), c.want);
    }
  }
}

TEST(EnvelopeMatch, RecipientPatterns) {
  const StringArray patterns = Patterns({"*@sales.example", "ceo@example.org"});

  struct Case {
    const char* label;
    std::initializer_list<const char*> recipients;
    bool want;
  };

  // In the wildcard row the first recipient does not match, so the list must be searched beyond
  // it.
  const Case cases[] = {
      {"wildcard entry", {"x@other.example", "Bob@Sales.Example"}, true},
      {"suffix entry", {"theceo@example.org"}, true},
      {"no match", {"x@other.example", "ceo@example.net"}, false},
      {"blank address matches nothing", {"  "}, false},
      {"no recipients", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecipientArray list;
    // Collects the single-address results with OR. It starts as false, which is also the answer
    // wanted for an empty list.
    bool anySingle = false;
    for (const char* r : c.recipients) {
      EnvelopeRecipient recipient{SharedString(r)};
      list.Append(recipient);
      anySingle = anySingle || MatchesRecipientAddress(patterns, recipient);
    }
    EXPECT_EQ(AnyRecipientMatches(patterns, list), c.want);
    EXPECT_EQ(anySingle, c.want);
  }
}

} // namespace
} // namespace brask
