// The sender and address tests on parsed messages: blocked hosts among the external hosts,
// blind copies, faked From addresses with BATV senders, blocked status reports, the traces of
// bounces made by python3's email package (scripts/make_pipeline_fixtures.py) in both enclosed
// forms and as plain text, and the webmail "X-Originating-IP" value.
#include "mailformat/mime_parser.h"
#include "pipeline/address_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/mailformat/temp_context.h"
#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// Builds a host with a name and at most one address. An empty address text leaves the address list
// empty, which the row for a host without address needs. A text that fails to parse is dropped
// silently too, so a mistyped address in a row acts like a missing one.
HostAddresses Host(const char* name, const char* address) {
  HostAddresses host = HostAddresses::FromName(SharedString(name));
  IpAddress parsed;
  if (address[0] != '\0' && IpAddress::Parse(parsed, TextSlice::FromCString(address))) {
    host.addresses.Append(parsed);
  }
  return host;
}

// Keeps the order given, which matters to the rows below: the first host is the transmitting one,
// and the others count only when all hosts are looked at.
HostAddressesArray Hosts(std::initializer_list<HostAddresses> hosts) {
  HostAddressesArray array;
  for (const HostAddresses& host : hosts) {
    array.Append(host);
  }
  return array;
}

// Appends to what the list already holds; an empty initializer leaves it unchanged.
void AddAddresses(MailAddressList& list, std::initializer_list<const char*> addresses) {
  for (const char* address : addresses) {
    list.Append(MailAddress(SharedString(address)));
  }
}

// A message with the given From, To and Cc addresses.
MailMessage Header(std::initializer_list<const char*> from, std::initializer_list<const char*> to,
                   std::initializer_list<const char*> cc) {
  // Passing {} leaves that field without addresses, which is how the rows make a message with no
  // From or no To.
  MailMessage message;
  AddAddresses(message.from, from);
  AddAddresses(message.to, to);
  AddAddresses(message.cc, cc);
  return message;
}

TEST(AddressChecks, BlockedHeaderHosts) {
  struct Case {
    const char* label;
    bool allHosts;
    HostAddressesArray hosts;
    bool want;
    const char* wantText;
  };

  const IpNetworkArray networks = Networks({"198.51.100.0/24", "2001:db8::/32"});
  const StringArray patterns = Patterns({"*.spam.example", "bad.host.example"});
  const Case cases[] = {
      {"transmitting host in the networks", false, Hosts({Host("a.example", "198.51.100.7")}), true,
       "198.51.100.7"},
      {"IPv6 text", false, Hosts({Host("v6.example", "2001:db8::1")}), true,
       "2001:db8:0:0:0:0:0:1"},
      {"host name pattern", false, Hosts({Host("mx.spam.example", "192.0.2.1")}), true,
       "mx.spam.example"},
      {"a private transmitting host is never blocked", false,
       Hosts({Host("mx.spam.example", "10.0.0.5")}), false, ""},
      {"a later host only with all hosts", false,
       Hosts({Host("ok.example", "192.0.2.1"), Host("x.example", "198.51.100.9")}), false, ""},
      {"a later host with all hosts", true,
       Hosts({Host("ok.example", "192.0.2.1"), Host("x.example", "198.51.100.9")}), true,
       "198.51.100.9"},
      {"private hosts passed over with all hosts", true,
       Hosts({Host("mx.spam.example", "192.168.1.1"), Host("bad.host.example", "192.0.2.2")}), true,
       "bad.host.example"},
      {"a host without address: its name counts", false, Hosts({Host("relay.spam.example", "")}),
       true, "relay.spam.example"},
      {"no hosts", true, HostAddressesArray(), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString text;
    // The text reports what matched: the address for a network, the host name for a pattern. It
    // must be empty when nothing is blocked. IPv6 addresses appear with all eight groups written
    // out, so 2001:db8::1 is expected as 2001:db8:0:0:0:0:0:1.
    EXPECT_EQ(FindBlockedHeaderIp(networks, patterns, c.allHosts, c.hosts, text), c.want);
    EXPECT_STREQ(text.CStr(), c.wantText);
  }
}

TEST(AddressChecks, BlindCopies) {
  struct Case {
    const char* label;
    RecipientArray recipients;
    MailMessage message;
    bool want;
  };

  const Case cases[] = {
      {"named in To", Recipients({"bob@corp.test"}), Header({}, {"Bob@Corp.Test"}, {}), false},
      {"only in Cc is no blind copy", Recipients({"bob@corp.test"}),
       Header({}, {"carl@corp.test"}, {"bob@corp.test"}), false},
      {"empty To and Cc with one recipient", Recipients({"bob@corp.test"}), Header({}, {}, {}),
       true},
      {"a longer address is another address", Recipients({"bob@corp.test"}),
       Header({}, {"bob@corp.test.example"}, {}), true},
      {"several recipients, all named", Recipients({"a@corp.test", "B@corp.test"}),
       Header({}, {"b@corp.test"}, {"A@CORP.TEST"}), false},
      {"several recipients, one not named", Recipients({"a@corp.test", "c@corp.test"}),
       Header({}, {"a@corp.test", "b@corp.test"}, {}), true},
      {"no recipients", RecipientArray(), Header({}, {}, {}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HasBccRecipient(c.recipients, c.message), c.want);
  }
}

// Two findings are told apart by kind. A mismatch is a sender and a From address that differ, as
// alice and bob of remote.example do. The other kind has sender, From and the only To address all
// the same, whether or not that is the recipient; a second To address lifts it. An empty sender or
// a missing From gives no finding.
TEST(AddressChecks, FakedFrom) {
  struct Case {
    const char* label;
    const char* sender;
    RecipientArray recipients;
    MailMessage message;
    bool want;
    int32_t wantKind;
  };

  const Case cases[] = {
      {"alice and bob of one remote domain", "alice@remote.example", Recipients({"u@corp.test"}),
       Header({"bob@remote.example"}, {"u@corp.test"}, {}), true, kFakedFromMismatch},
      {"BATV sender equal to From", "prvs=1234abcd=alice@remote.example",
       Recipients({"u@corp.test"}), Header({"Alice@Remote.Example"}, {"u@corp.test"}, {}), false,
       0},
      {"BATV sender differing from From", "PRVS=1234abcd=alice@remote.example",
       Recipients({"u@corp.test"}), Header({"carl@remote.example"}, {"u@corp.test"}, {}), true,
       kFakedFromMismatch},
      {"sender, From and single To name the single recipient", "u@corp.test",
       Recipients({"u@corp.test"}), Header({"u@corp.test"}, {"u@corp.test"}, {}), true,
       kFakedFromToRecipient},
      {"To names the sender, recipient differs", "alice@remote.example",
       Recipients({"u@corp.test"}), Header({"alice@remote.example"}, {"alice@remote.example"}, {}),
       true, kFakedFromToRecipient},
      {"two To addresses", "u@corp.test", Recipients({"u@corp.test"}),
       Header({"u@corp.test"}, {"u@corp.test", "v@corp.test"}, {}), false, 0},
      {"ordinary message", "alice@remote.example", Recipients({"u@corp.test"}),
       Header({"alice@remote.example"}, {"u@corp.test"}, {}), false, 0},
      {"null sender", "", Recipients({"u@corp.test"}), Header({"x@remote.example"}, {}, {}), false,
       0},
      {"no From address", "alice@remote.example", Recipients({"u@corp.test"}),
       Header({}, {"u@corp.test"}, {}), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t kind = 0;
    EXPECT_EQ(
        CheckFakedFrom(EnvelopeRecipient(SharedString(c.sender)), c.recipients, c.message, kind),
        c.want);
    EXPECT_EQ(kind, c.wantKind);
  }
}

// The list narrows the block to certain recipients, so a list without usable entries blocks every
// report. Blank entries do not count as entries: {"", "  "} acts like an empty list. One matching
// recipient suffices, as bob does here although alice is not listed.
TEST(AddressChecks, BlockedStatusReports) {
  struct Case {
    const char* label;
    StringArray patterns;
    bool want;
  };

  const Case cases[] = {
      {"empty list: every report", StringArray(), true},
      {"blank entries only: every report", Patterns({"", "  "}), true},
      {"a listed recipient", Patterns({"", "bob@corp.test"}), true},
      {"no listed recipient", Patterns({"carl@corp.test"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsBlockedStatusReport(c.patterns, Recipients({"alice@corp.test", "bob@corp.test"})),
              c.want);
  }
}

// Brackets are optional, but an opening one needs its closing one. The all-ones address of either
// family is refused although it is a well-formed address, and so is an address with too few parts.
TEST(AddressChecks, OriginatingIp) {
  struct Case {
    const char* value;
    const char* want; // nullptr: not looked up
  };

  const Case cases[] = {
      {"[192.0.2.44]", "192.0.2.44"},
      {"192.0.2.45", "192.0.2.45"},
      {"[2001:db8::4]", "2001:db8:0:0:0:0:0:4"},
      {"[255.255.255.255]", nullptr},
      {"[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]", nullptr},
      {"[192.0.2]", nullptr},
      {"[192.0.2.44", nullptr},
      {"", nullptr},
      {"webmail", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    IpAddress address;
    // For refused values only the return value is checked; nothing is expected of the address.
    EXPECT_EQ(ParseOriginatingIp(SharedString(c.value), address), c.want != nullptr);
    if (c.want != nullptr) {
      EXPECT_STREQ(address.ToText().CStr(), c.want);
    }
  }
}

// The embedded messages of a parsed fixture are files on disk that FindBounceTrace reads later, so
// they have to exist until the trace is done. GoogleTest creates the fixture object anew for each
// test, which gives each its own parser.
class BounceTraceTest : public TempContextTest {
protected:
  // The fixture parsed as the inbound pipeline parses it (full parse, part files in "tmp").
  void Parse(const std::string& name, MailMessage& message) {
    const std::string path = std::string(BRASK_FIXTURES) + "/pipeline/" + name;
    int32_t counter = 0;
    const uint64_t options = kParseReceivedHosts;
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a message that was not parsed.
    ASSERT_EQ(
        ParseMessageFile(parser_, SharedString(path.c_str()), message, &counter, false, &options),
        0);
  }

  MimeParser parser_{true};
};

std::vector<std::string> HostTexts(const HostAddressesArray& hosts) {
  std::vector<std::string> texts;
  // These arrays count from 1, so the loop runs from 1 up to and including Count().
  for (uint32_t i = 1; i <= hosts.Count(); ++i) {
    texts.emplace_back(hosts.At(i)->ToDisplayText().CStr());
  }
  return texts;
}

// The return value and trace.traced answer different questions. False from the function means that
// a marker ended the test. True with traced unset means that the message was examined but named no
// host, as in bounce_plain_none.eml. Hosts are compared in order, so the sequence in which they
// are found is part of the expectation.
TEST_F(BounceTraceTest, Fixtures) {
  struct Case {
    const char* file;
    bool wantTraceable; // false: the marker ends the test
    bool wantTraced;
    std::vector<std::string> wantHosts;
  };

  const std::vector<std::string> relay = {"relay.outside.example [198.51.100.20]"};
  const Case cases[] = {
      {"bounce_rfc822.eml", true, true, relay},
      {"bounce_headers.eml", true, true, relay},
      {"bounce_marker.eml", false, false, {}},
      {"bounce_internal.eml",
       true,
       true,
       {"relay.outside.example [198.51.100.20]", "exch.corp.test [203.0.113.50]"}},
      {"bounce_plain.eml",
       true,
       true,
       {"relay.outside.example [198.51.100.20]", "relay2.outside.example [198.51.100.21]"}},
      {"bounce_plain_marker.eml", false, false, {}},
      {"bounce_plain_none.eml", true, false, {}},
      {"bounce_empty_enclosure.eml", true, true, relay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MailMessage message;
    ASSERT_NO_FATAL_FAILURE(Parse(c.file, message));
    BounceTrace trace;
    EXPECT_EQ(FindBounceTrace(message, trace), c.wantTraceable);
    // After a marker the trace has no expected content, so it is not looked at.
    if (c.wantTraceable) {
      EXPECT_EQ(trace.traced, c.wantTraced);
      EXPECT_EQ(HostTexts(trace.hosts), c.wantHosts);
    }
  }
}

// An enclosed message whose file cannot be read is ignored; the text lines still decide.
TEST_F(BounceTraceTest, UnreadableEnclosureLeavesTheTextLines) {
  MailMessage message;
  ASSERT_NO_FATAL_FAILURE(Parse("bounce_rfc822.eml", message));
  message.textLines.Append(WideString(u"Received: from q.outside.example ([198.51.100.30])"));
  // The files are deleted only after the parse. The message still lists the enclosed part, and the
  // failure comes when the trace tries to read it.
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    if (message.parts.At(i)->kind == kPartEmbeddedMessage) {
      std::filesystem::remove(message.parts.At(i)->Path().CStr());
    }
  }
  BounceTrace trace;
  EXPECT_TRUE(FindBounceTrace(message, trace));
  EXPECT_TRUE(trace.traced);
  // Exactly one host: the unreadable enclosure adds nothing and does not end the search.
  EXPECT_EQ(HostTexts(trace.hosts), std::vector<std::string>{"q.outside.example [198.51.100.30]"});
}

} // namespace
} // namespace brask
