// The pieces of the further spam pages that need no window: their layout texts in five
// languages, the checksum-service threshold items in index order and the ten layouts in the
// template registry under their base names with their tab captions.
#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/spam_more_templates.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

TEST(SpamMoreTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kSpamMoreRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(SpamMoreTextsTest, TheThresholdItemsStandInTheOrderOfTheirStoredValues) {
  const char* const english[] = {"Low - more than 200 messages with the same checksum",
                                 "Mid - more than 100 messages with the same checksum",
                                 "High - more than 25 messages with the same checksum",
                                 "None - report only"};
  ASSERT_EQ(std::size(kCcsThresholdRows), std::size(english));
  for (size_t index = 0; index < std::size(english); ++index) {
    EXPECT_EQ(std::string(kCcsThresholdRows[index]->text[0]), english[index]) << index;
  }
}

TEST(SpamMoreTextsTest, EachLayoutIsRegisteredWithItsTabCaption) {
  struct Case {
    const char* name;
    const char* caption;
  };

  const Case cases[] = {
      {"IniCCS", "CCS"},         {"IniSPF", "SPF"},          {"IniSURBL", "SURBL"},
      {"IniSEBA", "Senderbase"}, {"IniBCKS", "Backscatter"}, {"IniImg", "Image"},
      {"IniEnv", "Envelope"},    {"IniUDM", "UDM"},          {"IniApr", "Approve"},
      {"IniPhi", "Phishing"},
  };
  ASSERT_EQ(SpamMorePageTemplates().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t language = 99;
    const PageTemplate* entry =
        FindPageTemplate(SharedString((std::string("ENG_") + c.name).c_str()), language);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->caption, nullptr);
    EXPECT_EQ(std::string(entry->caption->text[0]), c.caption);
    EXPECT_TRUE(entry->languagePrefixed);
    EXPECT_NE(entry->buildPage, nullptr);
  }
}

} // namespace
} // namespace brask
