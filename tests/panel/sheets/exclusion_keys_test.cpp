// The exclusion sheet's keys as its callers name them: every prefix in use gives an IP key that
// is a registered address-list key and host, MAIL FROM and RCPT TO keys that are registered text
// lists, in the form (two, three or four tabs) each caller opens; AreExclusionKeys refuses what
// the sheet cannot bind; the sheet's texts exist in five languages.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/message_text.h"
#include "panel/resources/exclusion_templates.h"
#include "panel/sheets/exclusion_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask {
namespace {

// A key prefix and the number of tabs its form has. The tab count decides how many of the four
// endings KeyNames appends, so it must lie between 2 and 4: KeysOf reads the first two names
// without a check, and there is no fifth ending.
struct Caller {
  const char* prefix;
  uint32_t tabs;
};

// The checks with an Exclude button and the form each opens.
const Caller kCallers[] = {
    {"InboundSMTPGreetDelayExcl", 2},
    {"InboundSMTPValidateDomainExcl", 3},
    {"InboundSMTPValidatePTRExcl", 3},
    {"InboundSMTPValidateFQDNExcl", 3},
    {"InboundExclBlockCABA", 3},
    {"SLSExcl", 4},
    {"InboundBayesExcl", 4},
    {"InboundGreyListExcl", 4},
    {"InboundExclVirusScan", 4},
    {"OutboundExclVirusScan", 4},
    {"InboundExclBlockSPF", 4},
    {"InboundExclBlockDKIM", 4},
    {"InboundExclVerifyDKIM", 4},
    {"InboundExclBlockSURBL", 4},
    {"InboundExclBlockEMP", 4},
    {"InboundExclBlockHeur", 4},
    {"InboundExclBlockPhi", 4},
    {"InboundExclBlockCCS", 4},
    {"InboundExclBlockSEBA", 4},
    {"InboundExclBlockDSN", 4},
    {"InboundExclBlockBCKS", 4},
    {"InboundExclBlockABIP", 4},
    {"InboundExclBlockUDM", 4},
    {"InboundExclBlockAtt", 4},
    {"OutboundExclBlockAtt", 4},
    {"InboundExclBlockExpl", 4},
    {"OutboundExclBlockExpl", 4},
    {"InboundExclBlockSubj", 4},
    {"OutboundExclBlockSubj", 4},
    {"InboundExclBlockText", 4},
    {"OutboundExclBlockText", 4},
    {"InboundExclBlockHTML", 4},
    {"OutboundExclBlockHTML", 4},
    {"InboundExclBlockHdr", 4},
    {"InboundExclBlockCharSet", 4},
    {"InboundExclBlockIPH", 4},
    {"InboundExclBlockCTY", 4},
    {"InboundExclBlockNoTo", 4},
    {"InboundExclBlockNoMx", 4},
    {"InboundExclBlockNoFrom", 4},
    {"InboundExclBlockFromUs", 4},
    {"InboundExclBlockAbs", 4},
    {"InboundExclBlockRemoveHTML", 4},
    {"InboundExclBlockRemoveTNEF", 4},
    {"InboundExclBlockRemoveDKIM", 4},
    {"InboundExclBlockRemoveOWASubj", 4},
    {"InboundExclBlockAssembleAll", 4},
    {"OutboundExclBlockRemoveHTML", 4},
    {"OutboundExclBlockRemoveTNEF", 4},
    {"OutboundExclBlockAssembleAll", 4},
};

// The key names of a caller's form: prefix + "IP", "Host", "FromAddress", "ToAddress".
std::vector<std::string> KeyNames(const Caller& caller) {
  // The order is the one KeysOf relies on when it assigns names by index. A form with fewer tabs
  // drops endings from the back: "InboundSMTPGreetDelayExcl" with 2 tabs gives the IP and Host
  // keys, and a form with 3 tabs adds FromAddress but no ToAddress.
  const char* endings[] = {"IP", "Host", "FromAddress", "ToAddress"};
  std::vector<std::string> names;
  for (uint32_t index = 0; index < caller.tabs; ++index) {
    names.push_back(std::string(caller.prefix) + endings[index]);
  }
  return names;
}

// The result borrows the characters of the strings in names and owns nothing. The vector must
// outlive the keys and stay unchanged while they are in use, so a temporary vector must not be
// kept this way. At least two names are required.
ExclusionKeys KeysOf(const std::vector<std::string>& names) {
  ExclusionKeys keys;
  keys.ip = names[0].c_str();
  keys.host = names[1].c_str();
  // A null pointer marks a tab the form lacks; the tab count is later derived from the keys alone.
  keys.from = names.size() > 2 ? names[2].c_str() : nullptr;
  keys.to = names.size() > 3 ? names[3].c_str() : nullptr;
  return keys;
}

class ExclusionKeysTest : public ::testing::Test {
protected:
  // Each test gets a new fixture object and so a new store, with the keys registered before the
  // body runs. AreExclusionKeys is asked about this store.
  void SetUp() override { RegisterConfigKeysOn(store_); }

  ConfigStore store_{SharedString("exclusion-keys-test.ini")}; // never loaded or written
};

TEST_F(ExclusionKeysTest, EveryCallerNamesRegisteredListKeysOfItsForm) {
  // The tab count itself is the index, hence five slots for counts up to 4; slots 0 and 1 stay
  // unused.
  uint32_t forms[5] = {};
  for (const Caller& caller : kCallers) {
    SCOPED_TRACE(caller.prefix);
    const std::vector<std::string> names = KeyNames(caller);
    for (size_t index = 0; index < names.size(); ++index) {
      SCOPED_TRACE(names[index]);
      const ConfigKeyEntry* entry = FindConfigKey(names[index].c_str());
      // This has to stop the test, since the next line reads through the pointer.
      ASSERT_NE(entry, nullptr) << "not registered";
      // The IP key comes first in each form and is the one address list; host, MAIL FROM and RCPT
      // TO are text lists.
      EXPECT_EQ(entry->type, index == 0 ? ConfigValueType::AddressList : ConfigValueType::TextList);
    }
    // names lives until the end of this pass, which covers both uses of the borrowed pointers
    // below.
    const ExclusionKeys keys = KeysOf(names);
    EXPECT_EQ(ExclusionTabCount(keys), caller.tabs);
    EXPECT_TRUE(AreExclusionKeys(store_, keys));
    ++forms[caller.tabs];
  }
  // The totals pin the table itself: 1 + 4 + 45 makes 50 callers. A caller added, removed or given
  // another form needs its total changed here as well.
  EXPECT_EQ(forms[2], 1U);
  EXPECT_EQ(forms[3], 4U);
  EXPECT_EQ(forms[4], 45U);
}

TEST_F(ExclusionKeysTest, KeysTheSheetCannotBindAreRefused) {
  struct Case {
    const char* label;
    ExclusionKeys keys;
    bool want;
  };

  // The first case is the valid one, without which a check that refuses everything would pass. It
  // also shows that keys left out at the end are allowed. The others each break one rule: the type
  // expected in a place, registration, the presence of the IP key or exact letter case.
  // "InboundExclBlockSPFToAdress" must keep its single d, because the spelling with two is a
  // registered key and the case would no longer test anything.
  const Case cases[] = {
      {"two tabs", {keyname::InboundExclBlockSPFIP, keyname::InboundExclBlockSPFHost}, true},
      {"IP and host swapped",
       {keyname::InboundExclBlockSPFHost, keyname::InboundExclBlockSPFIP},
       false},
      {"text list in the IP place",
       {keyname::InboundExclBlockSPFFromAddress, keyname::InboundExclBlockSPFHost},
       false},
      {"address list in the MAIL FROM place",
       {keyname::InboundExclBlockSPFIP, keyname::InboundExclBlockSPFHost,
        keyname::InboundExclBlockSPFIP},
       false},
      {"unregistered RCPT TO key",
       {keyname::InboundExclBlockSPFIP, keyname::InboundExclBlockSPFHost,
        keyname::InboundExclBlockSPFFromAddress, "InboundExclBlockSPFToAdress"},
       false},
      {"a text key, not a list", {keyname::InboundExclBlockSPFIP, keyname::Postmaster}, false},
      {"no IP key", {nullptr, keyname::InboundExclBlockSPFHost}, false},
      {"wrong letter case", {"inboundexclblockspfip", keyname::InboundExclBlockSPFHost}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AreExclusionKeys(store_, c.keys), c.want);
  }
}

TEST(ExclusionTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kExclusionRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

} // namespace
} // namespace brask
