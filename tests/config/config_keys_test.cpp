// The key catalogue as data: counts by type, positions, defaults, flags and identifiers checked
// against an independent transcription of the catalogue.
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "tests/config/test_home.h"

namespace brask {
namespace {

// Checks the key catalogue first as plain data and then as it behaves inside a configuration
// store. The catalogue tests walk or index the entries and compare them with numbers and texts
// written out here, so a key added, moved or given another default has to be changed in both
// places. The registration tests put the same entries into a ConfigStore on a temporary folder,
// load a file that is missing or written by the test, and read the values back by name.
// Registration has to come before loading, because a line is interpreted through the type and
// flags of its registered key.
TEST(ConfigKeyCatalogue, CountsByType) {
  struct Case {
    const char* label;
    ConfigValueType type;
    std::size_t wantCount;
  };

  // The six counts add up to the total checked below: 159 + 266 + 472 + 312 + 22 + 86 = 1317. An
  // entry of any other type would therefore break either the total or one of the counts. A new key
  // changes its type's count and the total together.
  const Case cases[] = {
      {"text", ConfigValueType::Text, 159},
      {"number", ConfigValueType::Number, 266},
      {"yes/no", ConfigValueType::YesNo, 472},
      {"text list", ConfigValueType::TextList, 312},
      {"wide text list", ConfigValueType::WideTextList, 22},
      {"address list", ConfigValueType::AddressList, 86},
  };
  EXPECT_EQ(ConfigKeyCatalogue().size(), 1317u);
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
  // The set holds whole flag words, not single bits. 6 is 4 + 2 and 80 is 64 + 16, yet 2 or 64 on
  // its own is rejected. A new combination has to be added here before a key may use it.
  const std::set<uint32_t> textFlags = {0, 4, 6, 8, 16, 20, 48, 80};
  std::set<std::string> names;
  for (const ConfigKeyEntry& entry : ConfigKeyCatalogue()) {
    SCOPED_TRACE(entry.name);
    // The insertion reports false when the name is already in the set. The comparison is by bytes,
    // so two names differing only in letter case would both pass, in line with the case-sensitive
    // lookup.
    EXPECT_TRUE(names.insert(entry.name).second) << "registered twice";
    EXPECT_GT(std::strlen(entry.name), 0u);
    switch (entry.type) {
    case ConfigValueType::Text:
    case ConfigValueType::TextList:
    case ConfigValueType::WideTextList:
      // For an exact set the count is 1 or 0, so this asks whether the complete flag word is
      // listed.
      EXPECT_EQ(textFlags.count(entry.flags), 1u) << "flags " << entry.flags;
      break;
    case ConfigValueType::Number:
    case ConfigValueType::YesNo:
    case ConfigValueType::AddressList:
      EXPECT_EQ(entry.flags, 0u);
      break;
    // Keeps a catalogue entry with a type outside the six from passing without a flag check.
    default:
      ADD_FAILURE() << "type " << static_cast<uint32_t>(entry.type) << " is not registered";
      break;
    }
    // A yes/no default has to be exactly 0 or 1, and a number may have any default, including -1.
    // The remaining types carry their default elsewhere or have none, so their number stays 0.
    if (entry.type == ConfigValueType::YesNo) {
      EXPECT_TRUE(entry.defaultNumber == 0 || entry.defaultNumber == 1);
    } else if (entry.type != ConfigValueType::Number) {
      EXPECT_EQ(entry.defaultNumber, 0);
    }
    // Only single texts can have a default text. The string comparison also fails for a null
    // pointer, so the other types need a real empty string here.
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
    // Counted from 1, as the store counts its settings. Inserting a key in the middle of the
    // catalogue shifts this number for every sample behind it.
    uint32_t wantPosition;
    ConfigValueType wantType;
    uint32_t wantFlags;
    int32_t wantNumber;
    const char* wantText;
    // Says only whether an identifier exists; its value is not compared.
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
      {"AdminWebSite", 1283, ConfigValueType::Text, 0, 0, "https://www.example.com/", false},
      {"AdminReportingWebSite", 1288, ConfigValueType::Text, 0, 0, "https://www.example.org/",
       false},
  };
  const auto catalogue = ConfigKeyCatalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Stops the test before an index beyond the end is used. Positions start at 1, so the largest
    // allowed one equals the size: position 1317 reads index 1316.
    ASSERT_LE(c.wantPosition, catalogue.size());
    const ConfigKeyEntry& entry = catalogue[c.wantPosition - 1];
    EXPECT_STREQ(entry.name, c.label);
    // Compares addresses, not contents. The lookup has to return the very entry that the catalogue
    // view shows, so both must refer to the same storage, and a second entry of the same name
    // would not do.
    EXPECT_EQ(FindConfigKey(c.label), &entry);
    EXPECT_EQ(entry.type, c.wantType);
    EXPECT_EQ(entry.flags, c.wantFlags);
    EXPECT_EQ(entry.defaultNumber, c.wantNumber);
    EXPECT_STREQ(entry.defaultText, c.wantText);
    // An entry with key identifier 0 is one that is reached by name only.
    EXPECT_EQ(entry.keyId != 0, c.wantId);
  }
}

// The lookup compares the complete name without trimming or folding case, and it answers an empty
// or null name with null instead of failing.
TEST(ConfigKeyCatalogue, FindIsExactAndCaseSensitive) {
  struct Case {
    const char* label;
    const char* name;
    bool wantFound;
  };

  // "InboundBlockSP" begins the registered "InboundBlockSPFSMTPLevel" but is no key itself, so a
  // lookup that compared only the length of the given text would wrongly succeed on it.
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
    // Half of the cases expect null, and the null name could not be compared as a string either.
    if (entry != nullptr) {
      EXPECT_STREQ(entry->name, c.name);
    }
  }
}

// With no "brask.ini" every registered key reads as its default, in catalogue order, and a save
// writes nothing, since no value differs from its default.
TEST(ConfigKeyRegistration, WithoutFileEveryKeyReadsItsDefault) {
  TestHome home;
  ConfigStore store(SharedString(home.Path(kConfigFileName).c_str()));
  RegisterConfigKeysOn(store);
  // The two results differ on purpose. Load reports that no file was read, while MainLoaded stays
  // true because a missing file is no read error. A save depends on that difference: a file that
  // exists but could not be read leaves MainLoaded false, and Save then refuses.
  EXPECT_FALSE(store.Load());
  EXPECT_TRUE(store.MainLoaded());

  const auto catalogue = ConfigKeyCatalogue();
  // With equal counts each position of the loop below is valid in the store as well as in the
  // catalogue, so the two can be compared side by side.
  ASSERT_EQ(store.Count(), catalogue.size());
  for (uint32_t position = 1; position <= catalogue.size(); ++position) {
    const ConfigKeyEntry& entry = catalogue[position - 1];
    SCOPED_TRACE(entry.name);
    const ConfigValue* setting = store.SettingAt(position);
    ASSERT_NE(setting, nullptr);
    EXPECT_STREQ(setting->Name().CStr(), entry.name);
    // The lookup gives the first key of a name and 0 for an unknown one. Getting this position
    // back shows that the name is found and that no earlier setting has the same name.
    EXPECT_EQ(store.FindSetting(SharedString(entry.name)), position);
    EXPECT_EQ(setting->Type(), entry.type);
    EXPECT_EQ(setting->Flags(), entry.flags);
    EXPECT_TRUE(setting->IsDefault());
    switch (entry.type) {
    case ConfigValueType::Number:
    case ConfigValueType::YesNo:
      // Yes/no values are read through the integer getter too, as 0 or 1.
      EXPECT_EQ(store.GetIntByName(entry.name), entry.defaultNumber);
      break;
    case ConfigValueType::Text:
      // The current text and the stored default are separate values, so both are checked; before
      // any change they have to agree.
      EXPECT_STREQ(store.GetTextByName(entry.name).CStr(), entry.defaultText);
      EXPECT_STREQ(setting->DefaultText().CStr(), entry.defaultText);
      break;
    case ConfigValueType::TextList:
      // List keys have no default entries, so an untouched list is empty.
      EXPECT_EQ(setting->TextList().Count(), 0u);
      break;
    case ConfigValueType::WideTextList:
      EXPECT_EQ(setting->WideTextList().Count(), 0u);
      break;
    case ConfigValueType::AddressList:
      EXPECT_EQ(setting->NetworkList().Count(), 0u);
      break;
    default:
      ADD_FAILURE() << "unexpected type";
      break;
    }
  }

  // The loop above uses the names in the catalogue entries. These reads go through the keyname
  // constants instead, so a constant whose spelling differs from its catalogue name shows up here.
  EXPECT_EQ(store.GetIntByName(keyname::Interval), 60);
  EXPECT_EQ(store.GetIntByName(keyname::WriteLogFile), 1);
  EXPECT_EQ(store.GetIntByName(keyname::StatisticFileDelimiter), 44);
  EXPECT_EQ(store.GetIntByName(keyname::SMTPInboundPort), 25);
  EXPECT_STREQ(store.GetTextByName(keyname::ExchHost).CStr(), "localhost");
  EXPECT_STREQ(store.GetTextByName(keyname::NAGIOSTemplError).CStr(),
               " - <INFO>: <VALUE> > <LIMIT>");

  // Having nothing to write still counts as a successful save.
  ASSERT_TRUE(store.Save());
  EXPECT_EQ(home.Read(kConfigFileName), "");
}

// File lines reach their keys through the registered types and flags; names are matched with
// their letter case.
TEST(ConfigKeyRegistration, FileLinesNormalisedByTheRegisteredFlags) {
  TestHome home;
  // Each line exercises one rule of reading: letter case, trimming, lower-casing, star handling,
  // quotes, an unsigned spelling of a negative number, a yes/no word and a network. The first line
  // has the wrong case on purpose.
  home.Write(kConfigFileName, "interval=5\r\n"
                              "ExchHost=  mail.example.org  \r\n"
                              "ExchInboundDomain= Example.COM \r\n"
                              "SLSExclHost=*.example.net\r\n"
                              "SLSExclHost=*a?\r\n"
                              "InboundBlockCharSet=\"  koi8-r \"\r\n"
                              "InboundBlockSubject=\"**win*\"\r\n"
                              "InboundSMTPFlags=4294967295\r\n"
                              "WriteLogFile=False\r\n"
                              "InboundCCSIgnoreIP=192.0.2.0/24\r\n");
  ConfigStore store(SharedString(home.Path(kConfigFileName).c_str()));
  // Has to run before Load, since the registered type decides how a line is parsed and the flags
  // decide how its text is normalised.
  RegisterConfigKeysOn(store);
  ASSERT_TRUE(store.Load());

  EXPECT_EQ(store.GetIntByName(keyname::Interval), 60) << "a lower-case name sets nothing";
  EXPECT_STREQ(store.GetTextByName(keyname::ExchHost).CStr(), "mail.example.org");

  struct Case {
    const char* label;
    const char* name;
    // Counted from 1, like the positions in the store. The two SLSExclHost lines become elements 1
    // and 2 in file order.
    uint32_t element;
    const char* wantText;
  };

  // A leading star goes only when no other wildcard is present: "*.example.net" becomes
  // ".example.net", while the question mark in "*a?" keeps its star. For the character set the
  // quotes go first, because the blanks inside them could not be trimmed otherwise.
  const Case cases[] = {
      {"lower case and trimmed", keyname::ExchInboundDomain, 1, "example.com"},
      {"lone leading star dropped", keyname::SLSExclHost, 1, ".example.net"},
      {"star kept beside another wildcard", keyname::SLSExclHost, 2, "*a?"},
      {"quotes removed, then trimmed", keyname::InboundBlockCharSet, 1, "koi8-r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const StringArray& list = store.GetTextListByName(c.name);
    // Guards the element access below; a list that is too short ends the test here.
    ASSERT_GE(list.Count(), c.element);
    EXPECT_STREQ(list.At(c.element)->CStr(), c.wantText);
  }
  // Setting a text by name applies the key's flags just as reading a file line does. This key's
  // flag 8 strips only the end, whereas ExchHost above, with flag 4, lost the blanks on both
  // sides.
  ASSERT_TRUE(store.SetByName(keyname::OutboundBayesFeedAddress, " spam@example.org  "));
  EXPECT_STREQ(store.GetTextByName(keyname::OutboundBayesFeedAddress).CStr(), " spam@example.org")
      << "only trailing blanks are removed";
  const WideStringArray& subjects =
      store.GetValueByName(keyname::InboundBlockSubject).WideTextList();
  // The quotes and the stars on both ends are gone, so "**win*" is stored as the bare text to look
  // for, "win".
  ASSERT_EQ(subjects.Count(), 1u);
  EXPECT_TRUE(subjects.At(1)->Equals(WideString(u"win")));
  // 4294967295 is 2^32 - 1, which as a signed 32-bit number is -1.
  EXPECT_EQ(store.GetIntByName(keyname::InboundSMTPFlags), -1);
  EXPECT_EQ(store.GetIntByName(keyname::WriteLogFile), 0);
  EXPECT_EQ(store.GetValueByName(keyname::InboundCCSIgnoreIP).NetworkList().Count(), 1u);
}

// The flag words default to -1, every bit set. The file may spell that value signed or unsigned;
// both read back as the default and are not written again, while any other value is written
// unsigned.
TEST(ConfigKeyRegistration, FlagWordDefaultsReadFromEitherSpelling) {
  struct Case {
    const char* label; // the key name
    const char* fileValue;
    int32_t wantValue;
    const char* wantWritten; // the value a save writes, or null when it writes nothing
  };

  // Bit patterns decide, not spellings: 4294967294 is 2^32 - 2 and reads as -2, and "-2" in the
  // file comes back as 4294967294. The file is compared as a whole, so the cases that get written
  // have to stand in the order in which a save writes the keys, which is their registration order.
  const Case cases[] = {
      {keyname::InboundSMTPFlags, "-1", -1, nullptr},
      {keyname::OutboundSMTPFlags, "4294967295", -1, nullptr},
      {keyname::OutboundExchFlags, "4294967294", -2, "4294967294"},
      {keyname::InboundExclDNSWLCategory, "0", 0, "0"},
      {keyname::InboundExclDNSWLTrust, "-2", -2, "4294967294"},
  };
  TestHome home;
  std::string file;
  std::string wantFile;
  for (const Case& c : cases) {
    file += std::string(c.label) + "=" + c.fileValue + "\r\n";
    // The expected file grows alongside the input but skips the values equal to their default, so
    // the first two keys are missing from it.
    if (c.wantWritten != nullptr) {
      wantFile += std::string(c.label) + "=" + c.wantWritten + "\r\n";
    }
  }
  home.Write(kConfigFileName, file);
  ConfigStore store(SharedString(home.Path(kConfigFileName).c_str()));
  RegisterConfigKeysOn(store);
  ASSERT_TRUE(store.Load());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(store.GetIntByName(c.label), c.wantValue);
    // Being the default is judged by the value. A key that the file names explicitly still counts
    // as default when its number is -1.
    EXPECT_EQ(store.GetValueByName(c.label).IsDefault(), c.wantWritten == nullptr);
  }
  ASSERT_TRUE(store.Save());
  EXPECT_EQ(home.Read(kConfigFileName), wantFile);
}

// The application-level entry: each call opens a new store on "brask.ini" in the program folder
// (as every pass of the run routine does), registers the catalogue once and reads the file.
TEST(ConfigKeyRegistration, RegisterConfigKeysOpensAndReadsTheApplicationStore) {
  TestHome home;

  // Deletes the context when the test ends, also when a failed assertion returns early. It is
  // declared after the folder object and so is destroyed before it, which lets the context go
  // while the folder is still there.
  struct ContextGuard {
    ~ContextGuard() { DeleteAppContext(); }
  } contextGuard;

  ASSERT_NE(CreateAppContext(), nullptr);
  RegisterConfigKeys();
  // Belongs to the store opened by the latest call. The next RegisterConfigKeys opens another one,
  // so the pointer has to be fetched again afterwards and the old one no longer used.
  ConfigStore* store = GetAppContext()->GetConfig();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Count(), ConfigKeyCatalogue().size());
  EXPECT_STREQ(store->MainPath().CStr(), home.Path(kConfigFileName).c_str());
  EXPECT_TRUE(store->MainLoaded());
  EXPECT_EQ(store->GetIntByName(keyname::Interval), 60);

  // The file appears only between the two calls, so reading 30 instead of the default 60 proves
  // that the second call read it anew.
  home.Write(kConfigFileName, "Interval=30\r\n");
  RegisterConfigKeys();
  store = GetAppContext()->GetConfig();
  // Registering a second time on the same store would double the count to 2634.
  EXPECT_EQ(store->Count(), ConfigKeyCatalogue().size());
  EXPECT_EQ(store->GetIntByName(keyname::Interval), 30);
  // Identifiers are bound to names, and a name the store does not know binds nothing, so this has
  // to follow the registration of the keys.
  RegisterConfigKeyIds();
  EXPECT_EQ(store->GetIntById(keyid::Interval), 30);
}

} // namespace
} // namespace brask
