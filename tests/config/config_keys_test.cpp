// The key catalogue as data: counts by type, positions, defaults, flags and identifiers checked
// against an independent transcription of the catalogue.
#include "config/config_key_ids.h"
#include "config/config_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace brask {
namespace {

TEST(ConfigKeyCatalogue, CountsByType) {
  struct Case {
    const char* label;
    ConfigValueType type;
    std::size_t wantCount;
  };

  const Case cases[] = {
      {"text", ConfigValueType::Text, 139},
      {"number", ConfigValueType::Number, 254},
      {"yes/no", ConfigValueType::YesNo, 470},
      {"text list", ConfigValueType::TextList, 312},
      {"wide text list", ConfigValueType::WideTextList, 22},
      {"address list", ConfigValueType::AddressList, 85},
  };
  EXPECT_EQ(ConfigKeyCatalogue().size(), 1282u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::size_t count = 0;
    for (const ConfigKeyEntry& entry : ConfigKeyCatalogue()) {
      count += entry.type == c.type ? 1 : 0;
    }
    EXPECT_EQ(count, c.wantCount);
  }
}

// Names are unique byte for byte and only the flag combinations of the catalogue occur, each only
// on the types whose texts they normalise.
TEST(ConfigKeyCatalogue, NamesUniqueAndFlagsWellFormed) {
  const std::set<uint32_t> textFlags = {0, 4, 6, 8, 16, 20, 48, 80};
  std::set<std::string> names;
  for (const ConfigKeyEntry& entry : ConfigKeyCatalogue()) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(names.insert(entry.name).second) << "registered twice";
    EXPECT_GT(std::strlen(entry.name), 0u);
    switch (entry.type) {
    case ConfigValueType::Text:
    case ConfigValueType::TextList:
    case ConfigValueType::WideTextList:
      EXPECT_EQ(textFlags.count(entry.flags), 1u) << "flags " << entry.flags;
      break;
    case ConfigValueType::Number:
    case ConfigValueType::YesNo:
    case ConfigValueType::AddressList:
      EXPECT_EQ(entry.flags, 0u);
      break;
    default:
      ADD_FAILURE() << "type " << static_cast<uint32_t>(entry.type) << " is not registered";
      break;
    }
    if (entry.type == ConfigValueType::YesNo) {
      EXPECT_TRUE(entry.defaultNumber == 0 || entry.defaultNumber == 1);
    } else if (entry.type != ConfigValueType::Number) {
      EXPECT_EQ(entry.defaultNumber, 0);
    }
    if (entry.type != ConfigValueType::Text) {
      EXPECT_STREQ(entry.defaultText, "");
    }
  }
}

// A sample from every group of the catalogue: its position in registration order, type, flags,
// default and whether it has an identifier.
TEST(ConfigKeyCatalogue, SampleEntries) {
  struct Case {
    const char* label; // the key name
    std::size_t wantPosition;
    ConfigValueType wantType;
    uint32_t wantFlags;
    int32_t wantNumber;
    const char* wantText;
    bool wantId;
  };

  const Case cases[] = {
      {"TempPath", 1, ConfigValueType::Text, 0, 0, "", false},
      {"WriteLogFile", 6, ConfigValueType::YesNo, 0, 1, "", false},
      {"LogFileDataType", 9, ConfigValueType::Number, 0, 3, "", false},
      {"KeepMessageFileInboundToAddress", 14, ConfigValueType::TextList, 80, 0, "", true},
      {"AdminLogFont", 22, ConfigValueType::Text, 0, 0, "Lucida Console", false},
      {"AdminBRFQueryStatus", 24, ConfigValueType::Number, 0, 99, "", false},
      {"VerboseFormat", 49, ConfigValueType::YesNo, 0, 1, "", true},
      {"StatisticFileDelimiter", 67, ConfigValueType::Number, 0, 44, "", false},
      {"BCCForNDRFilterAdr", 73, ConfigValueType::Text, 4, 0, "", false},
      {"Interval", 83, ConfigValueType::Number, 0, 60, "", true},
      {"SMTPTextSPF", 94, ConfigValueType::Text, 0, 0, "", true},
      {"SMTPInboundPort", 95, ConfigValueType::Number, 0, 25, "", false},
      {"SMTPOutboundNormalExpire", 114, ConfigValueType::Number, 0, 432000, "", true},
      {"ExchHost", 138, ConfigValueType::Text, 4, 0, "localhost", true},
      {"NameServer", 141, ConfigValueType::Text, 4, 0, "AutoDetect", false},
      {"SMTPRelayAllowIP", 161, ConfigValueType::AddressList, 0, 0, "", true},
      {"SMTPRelayAllowRule", 162, ConfigValueType::TextList, 8, 0, "", false},
      {"ExchInboundDomain", 168, ConfigValueType::TextList, 6, 0, "", true},
      {"ExchInboundEMailAddressQueryExe", 180, ConfigValueType::Text, 0, 0, "LDAPQuery.vbs", true},
      {"ExchInboundEMailAddressQueryExeExitCodeFail", 185, ConfigValueType::Text, 0, 0, "xxX",
       true},
      {"InboundSMTPFlags", 196, ConfigValueType::Number, 0, -1, "", false},
      {"InboundExclDNSWLTrust", 233, ConfigValueType::Number, 0, -1, "", true},
      {"InboundSMTPAuthAppArg", 261, ConfigValueType::Text, 0, 0, "<USER> <PASSWORD>", true},
      {"OutboundSMTPTLSReqired", 293, ConfigValueType::TextList, 4, 0, "", true},
      {"InboundSMTPCheckDomainMXSMTPLevel", 344, ConfigValueType::YesNo, 0, 0, "", true},
      {"OutboundDisclaimer", 345, ConfigValueType::TextList, 0, 0, "", false},
      {"InboundBayesMaxWords", 403, ConfigValueType::Number, 0, 100000, "", false},
      {"OutboundBayesFeedAddress", 411, ConfigValueType::Text, 8, 0, "", true},
      {"OutboundAddressWhiteListExclSubject", 427, ConfigValueType::WideTextList, 0, 0, "", false},
      {"InboundGreyListCacheCompliantIPTTL", 453, ConfigValueType::Number, 0, 691200, "", false},
      {"OutboundBadReciTTL", 486, ConfigValueType::Number, 0, 5184000, "", true},
      {"InboundBlockSEBAR5DayMonDiff", 508, ConfigValueType::Number, 0, 35, "", true},
      {"InboundGlobalExclSLS", 509, ConfigValueType::YesNo, 0, 1, "", true},
      {"InboundAddressWhiteListExclGreyList", 570, ConfigValueType::YesNo, 0, 1, "", true},
      {"InboundBlockAtt", 609, ConfigValueType::WideTextList, 16, 0, "", true},
      {"InboundBlockAttUser", 653, ConfigValueType::WideTextList, 80, 0, "", false},
      {"InboundBlockCharSet", 697, ConfigValueType::TextList, 20, 0, "", true},
      {"InboundBlockUDMArg", 708, ConfigValueType::Text, 0, 0, "<RAWMSG>", true},
      {"OutboundCCSIP", 738, ConfigValueType::Text, 8, 0, "", true},
      {"InboundCCSListMaxSlots", 746, ConfigValueType::Number, 0, 1000000, "", false},
      {"InboundExclBlockBCKSToAddress", 769, ConfigValueType::TextList, 80, 0, "", true},
      {"InboundAutoBCC", 770, ConfigValueType::TextList, 4, 0, "", true},
      {"InboundBlockAbsNDRTyp", 799, ConfigValueType::Number, 0, 7, "", true},
      {"InboundBlockAltNDRAddr", 800, ConfigValueType::TextList, 8, 0, "", true},
      {"InboundBlockAbsAltNDRTyp", 829, ConfigValueType::Number, 0, 99, "", true},
      {"InboundBlockToAdrMarkSubj", 840, ConfigValueType::Text, 0, 0, "[e-mail]", true},
      {"InboundBlockSubject", 897, ConfigValueType::WideTextList, 48, 0, "", true},
      {"InboundSPFDefTXT", 955, ConfigValueType::Text, 0, 0, "v=spf1 ptr a/24 mx/24 -all", true},
      {"InboundXMFTLSText", 1013, ConfigValueType::Text, 0, 0,
       "Secure message transmission using <CIPHER>", true},
      {"InboundBlockHdr", 1015, ConfigValueType::TextList, 16, 0, "", false},
      {"InboundApproveActionExe", 1040, ConfigValueType::Text, 0, 0, "ApproveAction.vbs", true},
      {"InboundApproveActionExeExitCodeNot", 1045, ConfigValueType::Text, 0, 0, "xxxxxX", true},
      {"DSNFormat", 1121, ConfigValueType::Number, 0, 2, "", true},
      {"MsgLoopExcl", 1145, ConfigValueType::TextList, 6, 0, "", true},
      {"DialUpOutboundStop", 1154, ConfigValueType::Text, 0, 0, "23:59", false},
      {"VirusScannerExclude", 1187, ConfigValueType::WideTextList, 8, 0, "", true},
      {"VirusScannerClamAVPort", 1197, ConfigValueType::Number, 0, 3310, "", true},
      {"NAGIOSTemplInfo", 1239, ConfigValueType::Text, 0, 0,
       " - (S-O: <OUTBOUNDSMTP>, S-I: <INBOUNDSMTP>, E-O: <OUTBOUNDEXCH>,E-I: <INBOUNDEXCH>,C-I: "
       "<INBOUNDCON>,C-O: <OUTBOUNDCON>)",
       true},
      {"NAGIOSTemplError", 1240, ConfigValueType::Text, 0, 0, " - <INFO>: <VALUE> > <LIMIT>", true},
      {"InboundAWLUDPPort", 1244, ConfigValueType::Number, 0, 12177, "", false},
      {"JobExeTimeout", 1266, ConfigValueType::Number, 0, 600000, "", false},
      {"InboundDomainMX", 1267, ConfigValueType::AddressList, 0, 0, "", false},
      {"DiskFullAlert", 1279, ConfigValueType::Number, 0, 52428800, "", true},
      {"ServiceControl", 1282, ConfigValueType::YesNo, 0, 1, "", false},
  };
  const auto catalogue = ConfigKeyCatalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_LE(c.wantPosition, catalogue.size());
    const ConfigKeyEntry& entry = catalogue[c.wantPosition - 1];
    EXPECT_STREQ(entry.name, c.label);
    EXPECT_EQ(FindConfigKey(c.label), &entry);
    EXPECT_EQ(entry.type, c.wantType);
    EXPECT_EQ(entry.flags, c.wantFlags);
    EXPECT_EQ(entry.defaultNumber, c.wantNumber);
    EXPECT_STREQ(entry.defaultText, c.wantText);
    EXPECT_EQ(entry.keyId != 0, c.wantId);
  }
}

TEST(ConfigKeyCatalogue, FindIsExactAndCaseSensitive) {
  struct Case {
    const char* label;
    const char* name;
    bool wantFound;
  };

  const Case cases[] = {
      {"exact", "Interval", true},
      {"lower case", "interval", false},
      {"upper case", "INTERVAL", false},
      {"trailing blank", "Interval ", false},
      {"prefix of a longer key", "InboundBlockSPFSMTPLevel", true},
      {"prefix only", "InboundBlockSP", false},
      {"empty", "", false},
      {"null", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ConfigKeyEntry* entry = FindConfigKey(c.name);
    EXPECT_EQ(entry != nullptr, c.wantFound);
    if (entry != nullptr) {
      EXPECT_STREQ(entry->name, c.name);
    }
  }
}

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
};

TEST(ConfigKeyIds, EveryKeyOutsideTheNameOnlyListHasAnIdentifier) {
  std::set<std::string> nameOnly;
  for (const char* name : kKeysWithoutId) {
    EXPECT_NE(FindConfigKey(name), nullptr) << name << " is not in the catalogue";
    nameOnly.insert(name);
  }
  EXPECT_EQ(nameOnly.size(), 278u);
  std::set<uint32_t> ids;
  for (const ConfigKeyEntry& entry : ConfigKeyCatalogue()) {
    SCOPED_TRACE(entry.name);
    const bool wantId = nameOnly.count(entry.name) == 0;
    EXPECT_EQ(entry.keyId != 0, wantId);
    if (entry.keyId != 0) {
      EXPECT_LE(entry.keyId, kConfigKeyIdMax);
      EXPECT_TRUE(ids.insert(entry.keyId).second) << "identifier " << entry.keyId << " twice";
    }
  }
  EXPECT_EQ(ids.size(), 1282u - 278u);
  EXPECT_EQ(kConfigKeyIdMax, 1004u);
}

// The enumerators and the name constants come from the same row as the table entry.
TEST(ConfigKeyIds, EnumeratorsNameTheirKeys) {
  struct Case {
    const char* label;
    uint32_t id;
    const char* name;
  };

  const Case cases[] = {
      {"first identifier", keyid::Postmaster, keyname::Postmaster},
      {"Interval", keyid::Interval, keyname::Interval},
      {"hot check switch", keyid::InboundBlockSPF, keyname::InboundBlockSPF},
      {"action code", keyid::InboundBlockSPFNDRTyp, keyname::InboundBlockSPFNDRTyp},
      {"misspelt twin", keyid::OutboundSMTPTLSReqired, keyname::OutboundSMTPTLSReqired},
      {"last identifier", keyid::OrvaneThreadTopic, keyname::OrvaneThreadTopic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ConfigKeyEntry* entry = FindConfigKey(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->keyId, c.id);
  }
  EXPECT_EQ(keyid::Postmaster, 1u);
  EXPECT_EQ(keyid::OrvaneThreadTopic, kConfigKeyIdMax);
  EXPECT_STREQ(keyname::Interval, "Interval");
}

} // namespace
} // namespace brask
