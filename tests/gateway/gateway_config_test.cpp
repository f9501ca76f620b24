// Applying the configuration: the construction-time settings, the rule parsers and
// ApplyConfiguration.
#include "foundation/password_scramble.h"
#include "gateway/gateway_server.h"
#include "mailformat/dkim_verify.h"
#include "mailformat/peer_certificate_check.h"
#include "mailformat/rar_library.h"
#include "net/host_resolve.h"
#include "net/net_endpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/umask_override.h"
#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

using Strings = std::vector<std::string>;

// Keeps the order of the entries and passes blank ones on unchanged, so the parsers themselves
// must decide which entries to skip.
StringArray ListOf(const Strings& entries) {
  StringArray list;
  for (const std::string& entry : entries) {
    list.Append(SharedString(entry.c_str()));
  }
  return list;
}

using GatewayConfigTest = GatewayTest;

// An entry reads stop mark, sender pattern, recipient pattern, text. Splitting ends after the
// third ':' because header texts contain colons themselves: "X-Note: one: two" must arrive whole.
// The three leading fields may be blank, but an entry without a text is dropped.
TEST_F(GatewayConfigTest, HeaderRulesSplitAtTheFirstThreeSeparators) {
  struct Case {
    const char* label;
    const char* entry;
    bool kept;
    const char* stop;
    const char* sender;
    const char* recipient;
    const char* text;
  };

  const Case cases[] = {
      {"text with ':'", "stop:@a.example:@b.example:X-Note: one: two", true, "stop", "@a.example",
       "@b.example", "X-Note: one: two"},
      {"blank stop mark", ":@a.example:@b.example:X-A: 1", true, "", "@a.example", "@b.example",
       "X-A: 1"},
      {"blank recipient pattern", "s:@a.example::X-Any: 1", true, "s", "@a.example", "",
       "X-Any: 1"},
      {"two separators only", "s:@a.example:X-Lost", false, "", "", "", ""},
      {"blank text", "s:@a.example:@b.example:   ", false, "", "", "", ""},
      {"empty text", "s:@a.example:@b.example:", false, "", "", "", ""},
      {"blanks kept", " s : @a : @b : X-B: 2 ", true, " s ", " @a ", " @b ", " X-B: 2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray senders;
    StringArray recipients;
    StringArray stops;
    StringArray texts;
    // The output arrays are not in the order of the entry: the stop mark is the first field but
    // the third array. All four are strings, so the compiler would not notice a swap.
    const uint32_t loaded =
        GatewayServer::ParseHeaderRules(ListOf({c.entry}), senders, recipients, stops, texts);
    if (!c.kept) {
      EXPECT_EQ(loaded, 0u);
      // A rejected entry must leave all four arrays untouched. One that had already stored its
      // sender would shift the following rules against each other, since a rule is found by its
      // position.
      EXPECT_EQ(senders.Count() + recipients.Count() + stops.Count() + texts.Count(), 0u);
      continue;
    }
    EXPECT_EQ(loaded, 1u);
    EXPECT_EQ(Texts(stops), Strings{c.stop});
    EXPECT_EQ(Texts(senders), Strings{c.sender});
    EXPECT_EQ(Texts(recipients), Strings{c.recipient});
    EXPECT_EQ(Texts(texts), Strings{c.text});
  }
}

TEST_F(GatewayConfigTest, RelayRulesOpenOnlyTheNetworksTheySay) {
  StringArray senders;
  StringArray hosts;
  IpNetworkArray networks;
  const uint32_t loaded = GatewayServer::ParseRelayRules(
      ListOf({"*:*.example:@example.org", ":relay.example:", "10.0.0.0/8:*:*", "10.0.0.x:*:*",
              "   ", "192.0.2.7::"}),
      senders, hosts, networks);
  // The result is a flag rather than a count: it is 1 although five rules were stored.
  EXPECT_EQ(loaded, 1u);
  ASSERT_EQ(networks.Count(), 5u) << "the blank entry adds no rule";
  EXPECT_EQ(Texts(hosts), (Strings{"*.example", "relay.example", "*", "*", ""}));
  EXPECT_EQ(Texts(senders), (Strings{"@example.org", "", "*", "*", ""}));

  struct Case {
    const char* label;
    uint32_t rule;
    const char* address;
    bool inside;
  };

  const Case cases[] = {
      {"'*' holds IPv4", 1, "203.0.113.9", true},
      {"'*' holds IPv6", 1, "2001:db8::1", true},
      {"blank holds every address", 2, "198.51.100.1", true},
      {"10/8 holds 10.1.2.3", 3, "10.1.2.3", true},
      {"10/8 not 11.0.0.1", 3, "11.0.0.1", false},
      {"unparsable network holds nothing", 4, "10.0.0.1", false},
      {"unparsable network not even 0.0.0.0", 4, "0.0.0.0", false},
      {"a single address without prefix", 5, "192.0.2.7", true},
      {"its neighbour", 5, "192.0.2.8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpAddress address;
    ASSERT_TRUE(IpAddress::Parse(address, TextSlice::FromCString(c.address)));
    EXPECT_EQ(address.IsInNetwork(*networks.At(c.rule)), c.inside);
  }
  // The network that cannot be parsed keeps its place as an invalid one, so that the hosts and
  // senders stay aligned with it. It must not turn into a blank network, because a blank one holds
  // every address and would open the relay.
  EXPECT_FALSE(networks.At(4)->IsValid());
}

TEST_F(GatewayConfigTest, SmimeRulesFillMissingFieldsEmpty) {
  StringArray first;
  StringArray second;
  StringArray third;
  IntArray numbers4;
  IntArray numbers5;
  IntArray numbers6;
  StringArray tenth;
  // The first entry ends after field 4, so fields 5 and 6 become 0 and the tenth becomes empty.
  // The empty entry is skipped. In the last one, quotes protect the ':' inside "x:y" and "k:1",
  // and the eleventh field is ignored.
  const uint32_t loaded = GatewayServer::ParseSmimeRules(
      ListOf({"@a.example:@b.example:cert.pem:3", "", "\"x:y\":*:\"k:1\":1:2:3:4:5:6:ten:eleven"}),
      first, second, third, &numbers4, &numbers5, &numbers6, &tenth);
  EXPECT_EQ(loaded, 1u);
  EXPECT_EQ(Texts(first), (Strings{"@a.example", "x:y"}));
  EXPECT_EQ(Texts(second), (Strings{"@b.example", "*"}));
  EXPECT_EQ(Texts(third), (Strings{"cert.pem", "k:1"}));
  EXPECT_EQ(Numbers(numbers4), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(Numbers(numbers5), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Numbers(numbers6), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(Texts(tenth), (Strings{"", "ten"}));
}

// In these entries the numbers equal their field positions, so a wrong field shows at once. The
// inbound sign list keeps field 4, the policy list fields 5 and 6, and the outbound sign list none
// of them; an unused array stays empty rather than being filled with zeros.
TEST_F(GatewayConfigTest, SmimeListsKeepTheirNumberFields) {
  GatewayServer& gateway = Apply({
      "InboundSMIMESign=@a.example:*:sign:4:5:6",
      "InboundSMIMEPolicy=@a.example:*:policy:4:5:6",
      "OutboundSMIMESign=@b.example:*:out:4:5:6",
      "OutboundESMTPTLS=FALSE",
  });
  EXPECT_EQ(Numbers(gateway.inboundSmimeSign.numbers4), std::vector<int32_t>{4});
  EXPECT_TRUE(gateway.inboundSmimeSign.numbers5.IsEmpty());
  EXPECT_EQ(Numbers(gateway.inboundSmimePolicy.numbers5), std::vector<int32_t>{5});
  EXPECT_EQ(Numbers(gateway.inboundSmimePolicy.numbers6), std::vector<int32_t>{6});
  EXPECT_TRUE(gateway.inboundSmimePolicy.numbers4.IsEmpty());
  EXPECT_TRUE(gateway.outboundSmimeSign.numbers4.IsEmpty());
  EXPECT_EQ(gateway.outboundSmimeSign.loaded, 1u);
  EXPECT_EQ(gateway.outboundSmimeCrypt.loaded, 0u);
  // S/MIME in use: the certificate folders exist.
  for (const char* folder : {"CERT", "CERT/PRIV", "CERT/PRIV/ALT", "CERT/PUB", "CERT/CRL"}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / folder));
  }
}

// The private keys' folders are the owner's alone, whatever the umask; the others follow it.
TEST_F(GatewayConfigTest, KeyFoldersAreTheOwnersAlone) {
  struct Case {
    const char* label;
    mode_t umask;
    int wantCertMode;
  };

  // The wanted mode is 0755 less the umask bits: 022 takes nothing away, 077 leaves 0700. Under
  // umask 000 the result is still 0755, so the folders are never requested as 0777.
  const Case cases[] = {
      {"umask 022", 022, 0755},
      {"umask 000", 0, 0755},
      {"umask 077", 077, 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A folder that already exists would keep the mode of the previous case, so the tree has to go
    // before the new umask is tried.
    std::filesystem::remove_all(dir_ / "CERT");
    const UmaskOverride mask(c.umask);
    Apply({"InboundESMTPTLS=TRUE"});
    EXPECT_EQ(ModeBitsOf(dir_ / "CERT"), c.wantCertMode);
    EXPECT_EQ(ModeBitsOf(dir_ / "CERT/PUB"), c.wantCertMode);
    EXPECT_EQ(ModeBitsOf(dir_ / "CERT/PRIV"), 0700);
    EXPECT_EQ(ModeBitsOf(dir_ / "CERT/PRIV/ALT"), 0700);
  }
}

TEST_F(GatewayConfigTest, NoCertificateFoldersWithoutSmimeOrTls) {
  // Both directions have to be switched off, since inbound TLS alone is enough to create the
  // folders, as the test before this one shows.
  Apply({"OutboundESMTPTLS=FALSE", "InboundESMTPTLS=FALSE"});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "CERT"));
}

// A key file that exists is used as given; otherwise the name is looked for below DKIMPath, in
// CERT/PRIV. The signer text follows in the fourth field, where quotes again allow a ':' inside,
// as in "sel:2".
TEST_F(GatewayConfigTest, DkimKeyFileFromTheKeyFolderUnlessItExists) {
  Put("own.key", "key");
  GatewayServer& gateway = Apply({
      "OutboundDKIMSign=@a.example:*:" + Path("own.key") + ":sel1",
      "OutboundDKIMSign=@b.example:*:b.key:\"sel:2\"",
      "DKIMPath=" + Path("dkim"),
  });
  EXPECT_EQ(gateway.dkimSign.loaded, 1u);
  EXPECT_EQ(Texts(gateway.dkimSign.keyFiles),
            (Strings{Path("own.key"), Path("dkim") + "/CERT/PRIV/b.key"}));
  EXPECT_EQ(Texts(gateway.dkimSign.signerTexts), (Strings{"sel1", "sel:2"}));
}

// The result is the largest of the inbound limit, the outbound limit and the per-user sizes from
// both lists, so 1000, 2000, 3000 and 4000 give 4000. An inbound limit of 0 means unlimited and
// wins over everything else, while a per-user 0 is skipped and does not lift the limit.
TEST_F(GatewayConfigTest, LargestAdmittedSize) {
  struct Case {
    const char* label;
    Strings ini;
    uint32_t want;
  };

  const Case cases[] = {
      {"inbound without limit",
       {"InboundSizeLimit=0", "OutboundSizeLimit=5000000",
        "InboundSizeLimitUser=@a.example:20000000"},
       0},
      {"per-user size above both",
       {"InboundSizeLimit=10000000", "OutboundSizeLimit=5000000",
        "InboundSizeLimitUser=@a.example:20000000"},
       20000000},
      {"per-user size 0 ignored",
       {"InboundSizeLimit=10000000", "OutboundSizeLimit=5000000",
        "InboundUserSizeLimit=@a.example:0"},
       10000000},
      {"both lists fold",
       {"InboundSizeLimit=1000", "OutboundSizeLimit=2000", "InboundSizeLimitUser=@a:3000",
        "InboundUserSizeLimit=@b:4000"},
       4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Apply(c.ini).largestAdmittedSize, c.want);
  }
}

TEST_F(GatewayConfigTest, RecipientQueryProgramAndCacheSizes) {
  Put("query.sh", "#!/bin/sh\n");
  GatewayServer& gateway =
      Apply({"ExchInboundEMailAddressQuery=TRUE", "ExchInboundEMailAddressQueryExe=query.sh",
             "ExchInboundEMailAddressQueryCacheMaxSlots=25000", "InboundBlockCABACacheMaxSlots=900",
             "InboundSMTPGreetDelayCacheMaxSlots=3000"});
  EXPECT_STREQ(gateway.recipientQueryProgram.CStr(), "query.sh") << "exists as given";
  EXPECT_EQ(gateway.recipientQueryCache.MaxSlots(), 25000);
  EXPECT_EQ(gateway.cabaCache.MaxSlots(), 1000) << "1000 or less is ignored";
  EXPECT_EQ(gateway.greetDelayCache.MaxSlots(), 3000);
  EXPECT_EQ(gateway.recipientQuery, 0u) << "set by the start-up test, not here";

  // With the query switched off its settings are not taken over at all: the same 25000 slots that
  // were accepted above now leave the cache at 1000, and no program is stored.
  GatewayServer& off = Apply(
      {"ExchInboundEMailAddressQuery=FALSE", "ExchInboundEMailAddressQueryCacheMaxSlots=25000"});
  EXPECT_TRUE(off.recipientQueryProgram.IsEmpty());
  EXPECT_EQ(off.recipientQueryCache.MaxSlots(), 1000);
}

TEST_F(GatewayConfigTest, ThreadLimitsAndWatermarks) {
  GatewayServer& gateway = Build({"InboundQueueMaxThread=3", "OutboundQueueMaxThread=7"});
  EXPECT_EQ(gateway.inboundThreadLimit, 3u);
  EXPECT_EQ(gateway.outboundThreadLimit, 7u);
  // The watermark is twice the thread limit of its direction: 2 * 3 = 6 inbound and 2 * 7 = 14
  // outbound.
  EXPECT_EQ(gateway.inboundWatermark, 6u);
  EXPECT_EQ(gateway.outboundWatermark, 14u);
}

TEST_F(GatewayConfigTest, DialUpConnectionGetsItsSettings) {
  // Without dial-up no connection object is created, so code that uses the pointer has to expect
  // null.
  EXPECT_EQ(Build({"DialUpOutbound=FALSE"}).dialUp, nullptr);
  // The stored form of the password, scrambled with the dial-up key, with trailing blanks.
  const SharedString stored =
      ScramblePassword("s3cret pass", PasswordKey(PasswordKind::kDialUp), true);
  // The blanks around the phone book entry and its quotes must go, leaving the blank inside
  // "office link". The trailing blanks after the stored password must go before it is unscrambled,
  // and the blank within the password itself must survive.
  GatewayServer& gateway = Build({
      "DialUpOutbound=TRUE",
      "DialUpOutboundPhoneBook=  \"office link\"  ",
      "DialUpOutboundUser=gw",
      std::string("DialUpOutboundPassword=") + stored.CStr() + "   ",
      "DialUpOutboundDomain=CORP",
  });
  ASSERT_NE(gateway.dialUp, nullptr);
  EXPECT_STREQ(gateway.dialUp->entryName.CStr(), "office link");
  EXPECT_STREQ(gateway.dialUp->userName.CStr(), "gw");
  EXPECT_STREQ(gateway.dialUp->password.CStr(), "s3cret pass");
  EXPECT_STREQ(gateway.dialUp->domain.CStr(), "CORP");
}

TEST_F(GatewayConfigTest, MainRouterTakesSmartHostsAndBecomesTheConnectResolver) {
  GatewayServer& gateway = Build({
      "OutboundSMTPSendTyp=0",
      "SmartHost=127.0.0.1",
      "SmartHostAlias=127.0.0.2",
      "SmartHostAlias=127.0.0.3",
      "SmartHostAlias=127.0.0.4",
      "SmartHostAliasPort=2525",
      "DNSUseUDP=FALSE",
  });
  // The resolver, the DKIM router and the peer check are process-wide settings, and the first two
  // point into this gateway object. That is why the end of the test asks for all three to be null
  // again after Destroy: a pointer left behind would dangle.
  EXPECT_EQ(GetConnectResolver(), &gateway.mainRouter);
  EXPECT_EQ(DkimDnsRouter(), &gateway.mainRouter) << "DKIM keys are asked through the same router";
  EXPECT_EQ(GetTlsPeerCheck(), CheckTlsPeerCertificate) << "client handshakes check their peer";
  EXPECT_EQ(gateway.mainRouter.SendType(), 0);
  EXPECT_FALSE(gateway.mainRouter.UsesUdp());
  EXPECT_EQ(gateway.domainRouter.CheckRouting(), 0) << "marked as checked";
  EXPECT_EQ(gateway.senderRouter.CheckRouting(), 0) << "marked as checked";
  DeliveryTargetArray targets;
  // With smart hosts configured, example.org is not routed by its own records: the targets are the
  // smart host and its aliases in the order of the settings.
  ASSERT_EQ(gateway.mainRouter.ResolveDeliveryHosts("example.org", targets, nullptr), 0);
  SharedString text;
  ASSERT_TRUE(targets.HostsText(text));
  // A single alias port is given for three aliases, so 2525 belongs to the first one, 127.0.0.2.
  // The text shows a port just for the host that has one.
  EXPECT_STREQ(text.CStr(), "127.0.0.1:127.0.0.2:2525:127.0.0.3:127.0.0.4");
  Destroy();
  EXPECT_EQ(GetConnectResolver(), nullptr) << "the router is gone with its object";
  EXPECT_EQ(DkimDnsRouter(), nullptr);
  EXPECT_EQ(GetTlsPeerCheck(), nullptr);
}

TEST_F(GatewayConfigTest, RarReaderLivesWithTheObjectOnlyWhenTheSettingIsOn) {
  Build({"UseUnRARDLL=FALSE"});
  EXPECT_EQ(RarLibraryUse().Get(), nullptr);
  Destroy();
  Build({"UseUnRARDLL=TRUE"});
  {
    // The block ends this use object before Destroy stops the library, so no use outlives it.
    RarLibraryUse use;
    ASSERT_NE(use.Get(), nullptr);
    EXPECT_TRUE(use.Get()->IsLoaded()) << "the linked libarchive reads RAR 4 and RAR 5";
  }
  Destroy();
  EXPECT_EQ(RarLibraryUse().Get(), nullptr) << "stopped by the destructor";
}

// The values 0 to 2 are accepted. A 3 is ignored, which leaves the router at its own 0, and the 2
// shows that the setting does reach the router.
TEST_F(GatewayConfigTest, SendTypeAboveTwoKeepsTheRoutersOwn) {
  EXPECT_EQ(Build({"OutboundSMTPSendTyp=3"}).mainRouter.SendType(), 0);
  EXPECT_EQ(Build({"OutboundSMTPSendTyp=2"}).mainRouter.SendType(), 2);
}

// A pattern and its text share one position, so an entry is stored in both arrays or in neither.
// Of the four subject entries one is left: a blank text, an empty quoted text and a missing
// separator each drop the whole entry, not just its text.
TEST_F(GatewayConfigTest, PerUserListsStayParallel) {
  GatewayServer& gateway = Apply({
      "InboundBlockSubjectUser=@a.example: \"Cheap pills\" ",
      "InboundBlockSubjectUser=@b.example:   ",
      "InboundBlockSubjectUser=@c.example:\"\"",
      "InboundBlockSubjectUser=no separator",
      "InboundBlockTextUser=@d.example:caf\xC3\xA9",
      "InboundBlockAttUser=@e.example: *.exe ",
      "InboundUserAction=@f.example:7",
      "InboundBlockHdr=X-Mailer:bulk",
      "OutboundAddressWhiteListExclSubject= \"Out of office\" ",
      "OutboundAddressWhiteListExclSubject=  ",
  });
  EXPECT_EQ(Texts(gateway.inboundSubjectUser.patterns), Strings{"@a.example"});
  EXPECT_EQ(WideTexts(gateway.inboundSubjectUser.texts),
            std::vector<std::u16string>{u"Cheap pills"});
  // The setting holds UTF-8, where the bytes C3 A9 are one character, so the wide text must end in
  // the single U+00E9.
  EXPECT_EQ(WideTexts(gateway.inboundTextUser.texts), std::vector<std::u16string>{u"caf\u00E9"});
  EXPECT_EQ(Texts(gateway.inboundAttUser.patterns), Strings{"@e.example"});
  EXPECT_EQ(Texts(gateway.inboundUserActions.values), Strings{"7"});
  EXPECT_EQ(Texts(gateway.inboundBlockHeaders.patterns), Strings{"X-Mailer"});
  EXPECT_EQ(Texts(gateway.inboundBlockHeaders.values), Strings{"bulk"});
  EXPECT_EQ(WideTexts(gateway.awlExcludedSubjects), std::vector<std::u16string>{u"Out of office"});
  ASSERT_EQ(gateway.autoReplySubjects.Count(), 19u);
  // The index counts from 0 here because WideTexts returns a std::vector, unlike At, which counts
  // from 1. Both texts hold a character outside ASCII, a no-break space and an accented i, which
  // must not be lost or split.
  EXPECT_EQ(WideTexts(gateway.autoReplySubjects)[15], u"Lu\u00A0:");
  EXPECT_EQ(WideTexts(gateway.autoReplySubjects)[17], u"Le\u00EDdo:");
}

TEST_F(GatewayConfigTest, RepeatedImportLeavesEveryListUnchanged) {
  GatewayServer& gateway = Apply({
      "InboundHeader=::: X-Scanned: yes",
      "SMTPRelayAllowRule=10.0.0.0/8:*:*",
      "ExchStaticRoute=internal.example:192.0.2.1",
      "InboundUserSpamFolder=@a.example:Junk",
  });
  const uint32_t headers = gateway.inboundHeaders.headerTexts.Count();
  const uint32_t relays = gateway.relayRules.networks.Count();
  const uint32_t replies = gateway.autoReplySubjects.Count();
  const uint32_t marks = gateway.removableMarks.Count();
  DeliveryTargetArray before;
  EXPECT_TRUE(gateway.domainRouter.StaticRouteTargets("internal.example", before));

  // The configuration was applied once already, so this second run over the same settings must
  // replace the lists. If it appended, the counts and the static route's targets would double.
  gateway.ApplyConfiguration();
  EXPECT_EQ(gateway.inboundHeaders.headerTexts.Count(), headers);
  EXPECT_EQ(gateway.relayRules.networks.Count(), relays);
  EXPECT_EQ(gateway.autoReplySubjects.Count(), replies);
  EXPECT_EQ(gateway.removableMarks.Count(), marks);
  EXPECT_EQ(gateway.inboundUserSpamFolders.patterns.Count(), 1u);
  DeliveryTargetArray after;
  EXPECT_TRUE(gateway.domainRouter.StaticRouteTargets("internal.example", after));
  EXPECT_EQ(after.Count(), before.Count());
  // The comparisons above would also pass with empty lists, so these two make sure that the first
  // run really loaded something.
  EXPECT_EQ(headers, 1u);
  EXPECT_EQ(relays, 1u);
}

TEST_F(GatewayConfigTest, RemovableMarks) {
  struct Case {
    const char* label;
    Strings ini;
    Strings want;
  };

  // Every reason off except the ones a case switches on.
  Strings allOff;
  for (const char* key :
       {"InboundBlockSLSNDRTyp",    "InboundBlockCTYNDRTyp",    "BayesNDRTyp",
        "InboundBlockAttNDRTyp",    "InboundBlockExplNDRTyp",   "InboundBlockSubjNDRTyp",
        "InboundBlockTextNDRTyp",   "InboundBlockHTMLNDRTyp",   "InboundBlockHdrNDRTyp",
        "InboundBlockIPHNDRTyp",    "InboundBlockToAdrNDRTyp",  "InboundBlockNoToNDRTyp",
        "InboundBlockNoFromNDRTyp", "InboundBlockFromUsNDRTyp", "InboundBlockCharSetNDRTyp",
        "InboundBlockABIPNDRTyp",   "InboundBlockSEBANDRTyp",   "InboundBlockUDMNDRTyp",
        "InboundBlockCCSNDRTyp",    "InboundBlockPhiNDRTyp",    "InboundBlockDSNNDRTyp",
        "InboundBlockBCKSNDRTyp",   "InboundBlockNoMxNDRTyp",   "InboundBlockSPFNDRTyp",
        "InboundBlockDKIMNDRTyp",   "InboundBlockSURBLNDRTyp",  "InboundBlockEMPNDRTyp",
        "InboundBlockHeurNDRTyp",   "InboundBlockAbsNDRTyp"}) {
    allOff.push_back(std::string(key) + "=0");
  }
  // The extra settings go to the end, after the zeros from allOff. A case such as "BayesNDRTyp=7"
  // therefore relies on the later of two lines with the same key taking effect.
  const auto with = [&](Strings extra) {
    Strings ini = allOff;
    ini.push_back("InboundMarkSubjOnForward=FALSE");
    ini.insert(ini.end(), extra.begin(), extra.end());
    return ini;
  };
  // Actions 7 and 5 make a reason's mark removable, action 3 does not. The general mark joins once
  // some reason marks: it follows "[bayes]" and "[spf]", but is left out in the switches case
  // although it is configured there. Switching removal off empties the list whatever else is set.
  const Case cases[] = {
      {"nothing marks", with({}), {}},
      {"mark and junk actions",
       with({"BayesNDRTyp=7", "InboundBlockSPFNDRTyp=5", "InboundBlockAttNDRTyp=3",
             "InboundMarkGeneral=[spam]"}),
       {"[bayes]", "[spf]", "[spam]"}},
      {"blank mark skipped", with({"BayesNDRTyp=7", "InboundBayesMarkSubj=  "}), {}},
      {"switches",
       with({"InboundRemoveHTMLScript=TRUE", "InboundRemoveTNEF=TRUE",
             "InboundMarkSubjTransferTLS=TRUE", "InboundMarkGeneral=[spam]"}),
       {"[html-removed]", "[tnef-removed]", "[tls]"}},
      {"inbound S/MIME lists",
       with({"InboundSMIMEPolicy=*:*:p", "InboundSMIMESign=*:*:s", "OutboundESMTPTLS=FALSE"}),
       {"[smime]", "[smime-removed]"}},
      {"removal off", with({"BayesNDRTyp=7", "OutboundSMTPRemoveMarkSubject=FALSE"}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Texts(Apply(c.ini).removableMarks), c.want);
  }
}

TEST_F(GatewayConfigTest, MarkSubjectOnForwardCollectsEveryMark) {
  // The attachment reason has action 0, which in the test before would keep its mark out. Here
  // "[att]" must still appear, because marking on forward collects marks regardless of the action.
  // A blank mark stays out even so.
  GatewayServer& gateway = Apply({"InboundMarkSubjOnForward=TRUE", "InboundBlockAttNDRTyp=0",
                                  "InboundBlockUDMMarkSubj=", "InboundMarkGeneral=[marked]"});
  const Strings marks = Texts(gateway.removableMarks);
  // 29 reasons, less the blank UDM mark, then the S/MIME and the general mark.
  ASSERT_EQ(marks.size(), 30u);
  EXPECT_EQ(marks.front(), "[sls]");
  EXPECT_EQ(marks[3], "[att]");
  // The 28 remaining reasons fill positions 0 to 27, so this is the last of them, with the S/MIME
  // mark right behind it.
  EXPECT_EQ(marks[27], "[abs]");
  EXPECT_EQ(marks[28], "[smime]");
  EXPECT_EQ(marks.back(), "[marked]");
}

TEST_F(GatewayConfigTest, StatisticsFilesGetTheirHeadings) {
  GatewayServer& gateway =
      Apply({"SpamStatisticPath=" + Path("stat"), "StatisticFileWriteHeader=TRUE"});
  EXPECT_EQ(Texts(gateway.spamStatistic.HeaderFields()),
            (Strings{"Date", "Time", "IP", "Host", "From", "Err", "Reason", "SLS", "To",
                     "Greylisting", "Triplet", "FQDN"}));
  EXPECT_EQ(gateway.messageStatistic.HeaderFields().Count(), 30u);
  EXPECT_EQ(gateway.sendStatistic.HeaderFields().Count(), 8u);
  EXPECT_EQ(gateway.virusStatistic.HeaderFields().Count(), 7u);
  // A row lands in the configured folder under the day's name.
  std::filesystem::create_directories(dir_ / "stat");
  DateTime when;
  // The expected file name is fixed, so the row's time must come from the test's clock and not
  // from the machine's. The name is "SP" followed by two digits each for year, month and day.
  GetLocalDateTime(when.date, when.time);
  // Fields are collected into a current row and reach the file with WriteRow, so clearing first
  // keeps anything gathered earlier out of this one.
  gateway.spamStatistic.ClearRow();
  gateway.spamStatistic.AddField("192.0.2.1");
  ASSERT_EQ(gateway.spamStatistic.WriteRow(when), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "stat" / "SP260314.CSV"));
}

} // namespace
} // namespace brask
