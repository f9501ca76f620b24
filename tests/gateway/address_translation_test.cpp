// Recipient rewriting by the gateway: the rename maps at RCPT TO (the user map only for addresses
// that end up in an inbound domain, the domain map before the domain-to-address map), the alias
// entries on a received list (nothing without alias entries, even with rename maps), and fax
// addresses decoded into numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway_fixture.h"

namespace brask {
namespace {

// Rewrites recipients through the gateway in three ways: TranslateRecipient with the rename maps,
// TranslateRecipients with the alias entries, and TranslateFaxAddress with the fax settings.
// StringList turns the literal lists of the case tables into the arrays the map setters take. Each
// test checks both the returned flag and the resulting address, so a rewrite reported wrongly
// fails as well as a wrong one. An unchanged recipient must keep its address exactly.
StringArray StringList(const std::vector<const char*>& texts) {
  StringArray list;
  for (const char* text : texts) {
    list.Append(SharedString(text));
  }
  return list;
}

class AddressTranslationTest : public GatewayTest {};

TEST_F(AddressTranslationTest, RenameMaps) {
  // Sources and targets pair up by position, so both lists need the same length.
  struct Map {
    std::vector<const char*> sources;
    std::vector<const char*> targets;
  };

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    Map domainMap;
    Map userMap;
    Map domainAddressMap;
    const char* recipient;
    bool wantChanged;
    const char* wantAddress;
  };

  const Case cases[] = {
      {"no maps", {"ExchInboundDomain=y.test"}, {}, {}, {}, "l@x.test", false, "l@x.test"},
      {"domain map alone", {}, {{"x.test"}, {"y.test"}}, {}, {}, "l@X.test", true, "l@y.test"},
      {"user map and domain map into an inbound domain",
       {"ExchInboundDomain=y.test"},
       {{"x.test"}, {"y.test"}},
       {{"l"}, {"m"}},
       {},
       "l@x.test",
       true,
       "m@y.test"},
      {"user map and domain map into another domain",
       {"ExchInboundDomain=z.test"},
       {{"x.test"}, {"y.test"}},
       {{"l"}, {"m"}},
       {},
       "l@x.test",
       true,
       "l@y.test"},
      {"user map alone, inbound domain",
       {"ExchInboundDomain=y.test"},
       {},
       {{"l"}, {"m"}},
       {},
       "L@y.test",
       true,
       "m@y.test"},
      {"user map alone, outside",
       {"ExchInboundDomain=y.test"},
       {},
       {{"l"}, {"m"}},
       {},
       "l@x.test",
       false,
       "l@x.test"},
      {"domain map wins over the domain-to-address map",
       {},
       {{"x.test"}, {"y.test"}},
       {},
       {{"x.test"}, {"all@z.test"}},
       "l@x.test",
       true,
       "l@y.test"},
      {"domain-to-address map",
       {},
       {},
       {},
       {{"x.test"}, {"all@z.test"}},
       "l@x.test",
       true,
       "all@z.test"},
      {"domain-to-address map after the user map did not match",
       {"ExchInboundDomain=x.test"},
       {},
       {{"other"}, {"m"}},
       {{"x.test"}, {"all@z.test"}},
       "l@x.test",
       true,
       "all@z.test"},
      {"unmatched domain", {}, {{"x.test"}, {"y.test"}}, {}, {}, "l@w.test", false, "l@w.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    // All three maps are set in each case, and the setters must accept empty lists too.
    ASSERT_TRUE(gateway.aliasTable.SetDomainMap(StringList(c.domainMap.sources),
                                                StringList(c.domainMap.targets)));
    ASSERT_TRUE(gateway.aliasTable.SetUserMap(StringList(c.userMap.sources),
                                              StringList(c.userMap.targets)));
    ASSERT_TRUE(gateway.aliasTable.SetDomainAddressMap(StringList(c.domainAddressMap.sources),
                                                       StringList(c.domainAddressMap.targets)));
    EnvelopeRecipient recipient(c.recipient);
    // The sender's original recipient text is set before the rewrite and must survive it, whether
    // or not the address changes.
    recipient.SetOrcptFromXtext(TextSlice("rfc822;orig@client.test"));
    EXPECT_EQ(gateway.TranslateRecipient(recipient), c.wantChanged);
    EXPECT_STREQ(recipient.address.CStr(), c.wantAddress);
    EXPECT_STREQ(recipient.dsnText.CStr(), "rfc822;orig@client.test");
  }
}

TEST_F(AddressTranslationTest, AliasEntriesOnTheReceivedList) {
  GatewayServer& gateway = Apply({});
  // A domain map that matches the recipient is in place from the start, so the false answer below
  // shows that rename maps alone do nothing here.
  ASSERT_TRUE(gateway.aliasTable.SetDomainMap(StringList({"a.test"}), StringList({"b.test"})));
  RecipientArray in;
  in.Append(EnvelopeRecipient("x@a.test"));
  RecipientArray out;
  EXPECT_FALSE(gateway.TranslateRecipients(in, out)) << "rename maps apply only at RCPT TO";
  EXPECT_TRUE(out.IsEmpty());

  ASSERT_TRUE(gateway.aliasTable.AddAliasEntry("x@a.test", "y@c.test", 0));
  ASSERT_TRUE(gateway.TranslateRecipients(in, out));
  // Asserted before the element is read; At counts from 1.
  ASSERT_EQ(out.Count(), 1u);
  EXPECT_STREQ(out.At(1)->address.CStr(), "y@c.test");
  // No original recipient was given for this one, so the address before the rewrite is recorded in
  // its place.
  EXPECT_STREQ(out.At(1)->dsnText.CStr(), "rfc822;x@a.test");

  RecipientArray other;
  other.Append(EnvelopeRecipient("z@a.test"));
  RecipientArray untouched;
  EXPECT_FALSE(gateway.TranslateRecipients(other, untouched));
  EXPECT_TRUE(untouched.IsEmpty());
}

TEST_F(AddressTranslationTest, FaxAddresses) {
  // Both settings are needed; the last two cases leave out one each and expect no change.
  const std::vector<std::string> on = {"SMTPAddressFaxTranslation=1",
                                       "SMTPAddressFaxTranslationDomain=fax.corp.test"};

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* recipient;
    bool wantChanged;
    const char* wantAddress;
  };

  // A plus and two hexadecimal digits stand for one byte. The first name decodes to "John Doe@+49
  // 301-2345", and the digits and the plus after the at sign give "+493012345". In "+491" the
  // bytes 49 make the letter I, which is dropped, so only 1 is left. In "123+40abc" nothing after
  // the decoded at sign is a digit, so the address stays as it was.
  const Case cases[] = {
      {"name, encoded at sign, plus, digits, space", on,
       "IMCEAFAX-John+20Doe+40+2B49+20301+2D2345@corp.test", true, "+493012345@fax.corp.test"},
      {"prefix in lower case", on, "imceafax-0301234@corp.test", true, "0301234@fax.corp.test"},
      {"plus without two hexadecimal digits after it", on, "IMCEAFAX-+x49@corp.test", true,
       "+49@fax.corp.test"},
      {"plus and two hexadecimal digits is one byte", on, "IMCEAFAX-+491@corp.test", true,
       "1@fax.corp.test"},
      {"escape cut short at the end", on, "IMCEAFAX-12+4@corp.test", true, "12+4@fax.corp.test"},
      {"lower-case hexadecimal digits", on, "IMCEAFAX-+2b1@corp.test", true, "+1@fax.corp.test"},
      {"only letters", on, "IMCEAFAX-JohnDoe@corp.test", false, "IMCEAFAX-JohnDoe@corp.test"},
      {"digits only before the encoded at sign", on, "IMCEAFAX-123+40abc@corp.test", false,
       "IMCEAFAX-123+40abc@corp.test"},
      {"not a fax address", on, "john@corp.test", false, "john@corp.test"},
      {"translation off",
       {"SMTPAddressFaxTranslationDomain=fax.corp.test"},
       "IMCEAFAX-123@corp.test",
       false,
       "IMCEAFAX-123@corp.test"},
      {"no fax domain",
       {"SMTPAddressFaxTranslation=1"},
       "IMCEAFAX-123@corp.test",
       false,
       "IMCEAFAX-123@corp.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    EnvelopeRecipient recipient(c.recipient);
    EXPECT_EQ(gateway.TranslateFaxAddress(recipient), c.wantChanged);
    // Without a change the address must still be in its encoded form, not half decoded.
    EXPECT_STREQ(recipient.address.CStr(), c.wantAddress);
  }
}

} // namespace
} // namespace brask
