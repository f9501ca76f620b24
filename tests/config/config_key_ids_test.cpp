// Key identifiers: one for every key outside the name-only list, each naming its own key, and
// the binding on a store with the whole catalogue registered.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/config/test_home.h"

namespace brask {
namespace {

// The keys the server reads by name only; every other key has an identifier.
const char* const kKeysWithoutId[] = {
    "TempPath",
    "NDRFromAddress",
    "WriteLogFile",
    "LogPath",
    "LogFilePurgeDays",
    "LogFileDataType",
    "LogFileCache",
    "HistPurgeDays",
    "AdminCheckDir",
    "AdminShowLogFile",
    "AdminCheckExeVersion",
    "AdminLogPath",
    "AdminLogFont",
    "AdminLogFontSize",
    "AdminBRFQueryStatus",
    "Verbose",
    "VerboseTLS",
    "VerboseIniData",
    "VerboseIniInclude",
    "ConnectionTyp",
    "StatisticPath",
    "StatisticPurgeDays",
    "VirusStatisticPath",
    "VirusStatisticPurgeDays",
    "SpamStatisticPath",
    "SpamStatisticPurgeDays",
    "SendStatisticPath",
    "SendStatisticPurgeDays",
    "StatisticFileUseANSI",
    "StatisticFileWriteHeader",
    "StatisticFileLongDate",
    "StatisticFileDelimiter",
    "StatisticFileKeepOpen",
    "CCForNDR",
    "BCCForNDR",
    "BCCForNDRFilter",
    "BCCForNDRFilterAdr",
    "BCCForNDRFilterESC",
    "BCCForNDRExclESC",
    "NDRExcludeToAddress",
    "SendLogFileTo",
    "SendStartup",
    "SendStartupAlways",
    "SendStartupTo",
    "SendStartupWarn",
    "SendStartupWarnTo",
    "SMTPNATWanIPAddress",
    "SMTPMainMachineName",
    "SMTPIPAddress2",
    "InboundSMTPIPv6",
    "SMTPInboundPort",
    "InboundSMTPMaxConnections",
    "InboundQueueMaxThread",
    "OutboundQueueMaxThread",
    "OutboundSMTPSendTyp",
    "DNSUseGetHostByName",
    "DNSUseUDP",
    "SmartHost",
    "SmartHostPort",
    "SmartHostAlias",
    "SmartHostAliasPort",
    "NameServer",
    "NameServerPort",
    "DNSCheck",
    "CheckDNSDelay",
    "CheckDNSTry",
    "CheckDNSQueryMX",
    "CheckDNSQueryMXPublicNS",
    "CheckDNSQueryMXPublicNSIP",
    "SMTPStaticRoute",
    "SMTPStaticRouteGroup",
    "ExchStaticRoute",
    "FromStaticRoute",
    "SMTPInvalidDomain",
    "SMTPRelayAllowRule",
    "OutboundSMTPRateReset",
    "ExchInboundEMailAddressQueryCacheMaxSlots",
    "SMTPAddressTranslationDomainSource",
    "SMTPAddressTranslationDomainTarget",
    "SMTPAddressTranslationUserSource",
    "SMTPAddressTranslationUserTarget",
    "SMTPAddressTranslationDomainAdrSource",
    "SMTPAddressTranslationDomainAdrTarget",
    "InboundSMTPFlags",
    "OutboundSMTPFlags",
    "OutboundExchFlags",
    "SLS",
    "SLSDom",
    "SLSCheck",
    "SLSCheckEvery",
    "InboundSLSCacheMaxSlots",
    "InboundBlockCTY",
    "ExclSLSIP",
    "ExclSLSDom",
    "InboundSMTPAuthPLAIN",
    "InboundSMTPAuthLOGIN",
    "InboundSMTPAuthNETSCAPE",
    "InboundSMTPAuthCRAMMD5",
    "InboundSMTPGreetDelayCacheMaxSlots",
    "TLSServCert",
    "TLSServPriv",
    "TLSCACert",
    "TLSServCipherList",
    "TLSServForceMethod",
    "TLSClientCipherList",
    "TLSClientForceMethod",
    "OutboundExchTLSVerify",
    "OutboundExchTLSVerifyOCSPAndCLR",
    "OutboundSMTPTLSVerify",
    "OutboundSMTPTLSVerifyOCSPAndCLR",
    "OutboundSMTPTLSVerifyDANE",
    "OutboundESMTP",
    "OutboundESMTPNTLM",
    "OutboundESMTPTLS",
    "OutboundESMTPDSN",
    "OutboundESMTPPRIORITY",
    "OutboundESMTPPIPELINING",
    "OutboundESMTPCHUNKING",
    "OutboundESMTPSIZE",
    "OutboundESMTPXBDATA",
    "InboundESMTP",
    "InboundESMTPDSN",
    "InboundESMTPPRIORITY",
    "InboundESMTPNTLM",
    "InboundESMTPTLS",
    "InboundESMTP8BITMIME",
    "InboundESMTPPIPELINING",
    "InboundESMTPCHUNKING",
    "InboundESMTPSIZE",
    "InboundESMTPXBDATA",
    "InboundESMTPHoneyPot",
    "InboundESMTPConvInvalidReturnPathToBlank",
    "InboundESMTPEnforceFQDN",
    "InboundESMTPRepairInvalidRecipient",
    "InboundESMTPHideSLSInfo",
    "InboundESMTPConvDSNNeverToNullSender",
    "OutboundESMTPConvDSNNeverToNullSender",
    "OutboundDisclaimer",
    "InboundHeader",
    "OutboundHeader",
    "OutboundHeaderDel",
    "SMIMEPath",
    "SMIMECACert",
    "OutboundSMIMESign",
    "OutboundSMIMECrypt",
    "OutboundSMIMEPolicy",
    "InboundSMIMESign",
    "InboundSMIMECrypt",
    "InboundSMIMEPolicy",
    "InboundBayesMaxWords",
    "InboundBayesIgnoreCommonWords",
    "OutboundAddressWhiteListAutoPack",
    "OutboundAddressWhiteListMaxSlots",
    "OutboundAddressWhiteListExclSubject",
    "OutboundAddressWhiteListCacheRecentQuery",
    "OutboundAddressWhiteListCacheRecentQueryTTL",
    "InboundAddressBlackListAutoPack",
    "InboundAddressBlackListMaxSlots",
    "InboundGreyListMaxSlots",
    "InboundGreyListCacheCompliantIPMaxSlots",
    "InboundGreyListCacheCompliantIPTTL",
    "InboundGreyListDefExclude",
    "InboundBlockCABACacheMaxSlots",
    "OutboundBadReciMaxSlots",
    "InboundBlockSEBACacheMaxSlots",
    "InboundSMTPAutoDisableOnThreadWatermark",
    "OutboundIgnorePermanentErrorInMailFrom",
    "OutboundIgnorePermanentErrorInRcptFrom",
    "OutboundIgnoreSLSBlockingError",
    "SuppRecvLn",
    "SuppRecvLnIntCon",
    "SuppRecvLnFor",
    "InboundBlockFromUsNDRAfterOther",
    "InboundSizeLimitUser",
    "InboundUserSizeLimit",
    "InboundUserSpamFolder",
    "InboundUserAction",
    "InboundUserMarkSubject",
    "InboundUserNDRFrom",
    "InboundBlockSubjectUser",
    "InboundBlockTextUser",
    "InboundBlockAttUser",
    "OutboundBlockSubjectUser",
    "OutboundBlockTextUser",
    "OutboundBlockAttUser",
    "InboundBlockUDMSerialize",
    "OutboundCCSVerMin",
    "OutboundCCSVerMax",
    "InboundCCS",
    "InboundCCX",
    "InboundCCSPort",
    "InboundCCSIPAddress",
    "InboundCCSListMaxSlots",
    "InboundCCSListTTL",
    "InboundCCSBlockHashValueHigh",
    "InboundCCSBlockHashValueMid",
    "InboundCCSBlockHashValueLow",
    "InboundCCXBlockHashValueHigh",
    "InboundCCXBlockHashValueMid",
    "InboundCCXBlockHashValueLow",
    "InboundCCSIgnoreIP",
    "InboundCCXIgnoreIP",
    "InboundCCSDeniedIP",
    "InboundCCXWriteFile",
    "InboundSPFCacheMaxSlots",
    "OutboundDKIMSign",
    "DKIMPath",
    "SURBL",
    "InboundSURBLCacheMaxSlots",
    "InboundBlockHdr",
    "InboundApproveActionSerialize",
    "InboundAssembleCorrupt",
    "DSNMaxAddressDisplay",
    "DSNNotesFix",
    "DSNHonorForward",
    "ExchSubObjectMax",
    "SMTPSubObjectMax",
    "MsgLoopInfoTo",
    "DialUpOutbound",
    "DialUpOutboundPhoneBook",
    "DialUpOutboundUser",
    "DialUpOutboundPassword",
    "DialUpOutboundDomain",
    "DialUpOutboundDays",
    "DialUpOutboundStart",
    "DialUpOutboundStop",
    "DialUpOutboundEvery",
    "DialUpOutboundKeepOpen",
    "DialUpOutboundAtStartUp",
    "WakeUpRouter",
    "WakeUpRouterIPAddress",
    "ETRN",
    "ETRNDays",
    "ETRNStart",
    "ETRNStop",
    "ETRNEvery",
    "ETRNList",
    "ETRNAtEveryOutboundSMTP",
    "ETRNHost",
    "SOCKSHost",
    "SOCKSUser",
    "SOCKSPassword",
    "VirusPostScannerUseLine",
    "VirusScannerStartupCheck",
    "VirusScannerStartupCheckDebug",
    "VirusScannerOnAccessStartupCheck",
    "MRTG",
    "NAGIOS",
    "InboundAWL",
    "InboundAWLUDP",
    "InboundAWLSelfCheck",
    "InboundAWLUDPPort",
    "InboundAWLUDPIPAddress",
    "OutboundAWL",
    "OutboundAWLIP",
    "OutboundAWLUDP",
    "OutboundAWLUDPPort",
    "OutboundAWLCacheNegMaxSlots",
    "InboundGWL",
    "InboundGWLAnswerIsAlwaysNeg",
    "InboundSMTPSignal",
    "InboundSMTPSignalAllowHost",
    "InboundSMTPSignalAllowIP",
    "JobExe",
    "JobExePara",
    "JobExeVerbose",
    "JobExeNewConsole",
    "JobExeTimeout",
    "InboundDomainMX",
    "DumpConnectionStatisticLogEvery",
    "CheckOnAccessScanner",
    "StartupDelayFresh",
    "SerializeThreads",
    "Language",
    "UseUnRARDLL",
    "ScreenMono",
    "ForceScreenOutput",
    "IniWizard",
    "ServiceControl",
    "AdminWebSite",
    "AdminSupportAddress",
    "AdminAddOnWebSite",
    "AdminAddOnPurchasePage",
    "AdminReportingProductName",
    "AdminReportingWebSite",
    "SLSDULZone1",
    "SLSDULZone2",
    "SURBLDefaultZone",
    "DNSWLZone",
    "DNSCheckHost",
    "DNSCheckMXName1",
    "DNSCheckMXName2",
    "InboundBlockSEBAZone",
    "InboundBlockCTYZone",
    "AdminSupportMailDomain",
    "NewVersionDSN",
};

// Compares the hand-kept list above with the catalogue in both directions, then checks that the
// identifiers are unique and run without gaps. A new key with an identifier raises the total of
// 1317 and kConfigKeyIdMax; a new key read by name only goes into the list and raises 1317 and
// 296, leaving 1021 as it is.
TEST(ConfigKeyIds, EveryKeyOutsideTheNameOnlyListHasAnIdentifier) {
  // Holds std::string and not pointers, so that the lookup below compares the spelling of a name
  // and not where its literal is stored.
  std::set<std::string> nameOnly;
  for (const char* name : kKeysWithoutId) {
    // A listed name that is missing from the catalogue would otherwise go unnoticed by the loop
    // over the catalogue below. The pointer is not used further, so the test goes on and reports
    // every such name in one run.
    EXPECT_NE(FindConfigKey(name), nullptr) << name << " is not in the catalogue";
    nameOnly.insert(name);
  }
  // The set drops repeats, so a name entered twice adds nothing to this count.
  EXPECT_EQ(nameOnly.size(), 296u);
  std::set<uint32_t> ids;
  for (const ConfigKeyEntry& entry : ConfigKeyCatalogue()) {
    SCOPED_TRACE(entry.name);
    // Tests both directions at once: a listed key must have identifier 0, and a key that is not
    // listed must have another value. Moving a key from one side to the other therefore needs a
    // change in the list as well.
    const bool wantId = nameOnly.count(entry.name) == 0;
    EXPECT_EQ(entry.keyId != 0, wantId);
    // Zero stands for "no identifier" and is shared by all the name-only keys, so it must stay out
    // of the uniqueness check.
    if (entry.keyId != 0) {
      EXPECT_LE(entry.keyId, kConfigKeyIdMax);
      // insert reports false in second when the number is already in the set, which means that two
      // keys claim the same identifier.
      EXPECT_TRUE(ids.insert(entry.keyId).second) << "identifier " << entry.keyId << " twice";
    }
  }
  // 1317 - 296 = 1021 different identifiers. Since none is zero and none exceeds kConfigKeyIdMax,
  // which is 1021 too, they fill 1 to 1021 with no number left out.
  EXPECT_EQ(ids.size(), 1317u - 296u);
  EXPECT_EQ(kConfigKeyIdMax, 1021u);
}

// The enumerators and the name constants come from the same row as the table entry.
TEST(ConfigKeyIds, EnumeratorsNameTheirKeys) {
  struct Case {
    const char* label;
    uint32_t id;
    const char* name;
  };

  // Each row pairs an enumerator with the name constant of the same key, so the loop can look the
  // key up by its name and compare the number found in the catalogue.
  const Case cases[] = {
      {"first identifier", keyid::Postmaster, keyname::Postmaster},
      {"Interval", keyid::Interval, keyname::Interval},
      {"hot check switch", keyid::InboundBlockSPF, keyname::InboundBlockSPF},
      {"action code", keyid::InboundBlockSPFNDRTyp, keyname::InboundBlockSPFNDRTyp},
      {"misspelt twin", keyid::OutboundSMTPTLSReqired, keyname::OutboundSMTPTLSReqired},
      {"last identifier", keyid::InboundBlockSEBAInfoURL, keyname::InboundBlockSEBAInfoURL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ConfigKeyEntry* entry = FindConfigKey(c.name);
    // Has to stop the test on a null entry, because the next line dereferences it; an EXPECT would
    // carry on into a null pointer.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->keyId, c.id);
  }
  // Pins the ends of the numbering. Postmaster has 1, ProcessingRetryDelay has the highest number,
  // 1021, and InboundSMTPStressMinDataRate comes directly before it with 1020. A key added at the
  // end or a changed order there makes these lines fail.
  EXPECT_EQ(keyid::Postmaster, 1u);
  EXPECT_EQ(keyid::InboundSMTPStressMinDataRate + 1, keyid::ProcessingRetryDelay);
  EXPECT_EQ(keyid::ProcessingRetryDelay, kConfigKeyIdMax);
  // The cases above use the name constants for the lookup itself; this line ties one of them to
  // its literal spelling, the one written in the configuration file.
  EXPECT_STREQ(keyname::Interval, "Interval");
}

// After the binding every identifier reads the very setting its name reads, values loaded from
// the file included; keys without an identifier still read by name.
TEST(ConfigKeyIds, BindingReadsTheKeysOfTheCatalogue) {
  // The test writes its own configuration file under this home, and the store is then pointed at
  // that same path.
  TestHome home;
  // Five settings that cover the ways of reading used below: a number, a switch, a text and a
  // list. ConnectionTyp and SLS are on the name-only list, so they are read by name, the other
  // three by identifier.
  home.Write(kConfigFileName, "Interval=15\r\n"
                              "InboundBlockSPF=True\r\n"
                              "ExchHost=mail.example.org\r\n"
                              "ConnectionTyp=2\r\n"
                              "SLS=sls.example.net\r\n");
  ConfigStore store(SharedString(home.Path(kConfigFileName).c_str()));
  // The order matters for what is tested: the keys are registered, the file is loaded over them,
  // and the identifiers are bound last. The checks below thus show that a binding made after
  // loading reaches the loaded values.
  RegisterConfigKeysOn(store);
  // Stops here if loading fails, since the value checks further down would then only repeat the
  // same failure in a less clear form.
  ASSERT_TRUE(store.Load());
  RegisterConfigKeyIdsOn(store);

  for (const ConfigKeyEntry& entry : ConfigKeyCatalogue()) {
    if (entry.keyId != 0) {
      SCOPED_TRACE(entry.name);
      // Compares addresses, not values: many settings may hold equal values, so a binding to the
      // wrong key could pass a comparison by value. The same address proves that both ways lead to
      // one setting.
      EXPECT_EQ(&store.GetValueById(entry.keyId), &store.GetValueByName(entry.name));
    }
  }
  EXPECT_EQ(store.GetIntById(keyid::Interval), 15);
  // The file says True, and the integer read gives 1 for it.
  EXPECT_EQ(store.GetIntById(keyid::InboundBlockSPF), 1);
  // SMTPOutboundPort is not in the file written above, so 25 is the value the key has without one,
  // and it must be readable by identifier just like a loaded value.
  EXPECT_EQ(store.GetIntById(keyid::SMTPOutboundPort), 25);
  EXPECT_STREQ(store.GetTextById(keyid::ExchHost).CStr(), "mail.example.org");
  // ConnectionTyp has no identifier, so binding the identifiers must leave its loaded value
  // readable by name.
  EXPECT_EQ(store.GetIntByName(keyname::ConnectionTyp), 2);
  // The single SLS line in the file gives a list of one element; the count is unsigned, hence 1u.
  EXPECT_EQ(store.GetTextListByName(keyname::SLS).Count(), 1u);
}

} // namespace
} // namespace brask
