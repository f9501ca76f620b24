// The values of the Advanced Configuration sheet's installation pages that need no window: the
// canonical text of a white list entry (python3's ipaddress as the oracle for IPv6), the disk
// threshold between bytes and megabytes, the language codes, and the pages' texts in five
// languages.
#include "foundation/message_text.h"
#include "foundation/shared_string.h"
#include "panel/resources/conf_page_templates.h"
#include "panel/sheets/advanced_more_pages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tests/panel/python_network_oracle.h"

namespace brask {
namespace {

// Runs the conversions between what a field shows and what is stored, without opening a page.
// Normalizing an address returns either its one canonical spelling or no value, so a refused text
// cannot be mistaken for an address. The threshold field remembers the bytes it loaded and gives
// them back unless the megabyte number differs, so merely showing a value does not round it.
TEST(NormalizeIpNetworkTextTest, TypedRangesBecomeTheirCanonicalText) {
  struct Case {
    const char* typed;
    const char* want; // null: refused
  };

  const Case cases[] = {
      {"10", "10.0.0.0/8"},
      {"192.168", "192.168.0.0/16"},
      {"192.168.1.", "192.168.1.0/24"},
      {"192.168.1", "192.168.1.0/24"},
      {"10.1.2.3", "10.1.2.3"},
      {"10.1.2.3/32", "10.1.2.3"},
      {"10.0.0.0/8", "10.0.0.0/8"},
      {"192.0.2.0/24", "192.0.2.0/24"},
      {"2001:db8::/32", "2001:db8:0:0:0:0:0:0/32"},
      {"2001:DB8::1", "2001:db8:0:0:0:0:0:1"},
      {"2001:db8::1/128", "2001:db8:0:0:0:0:0:1"},
      // Texts that read as no address: the bare parse would list 255.255.255.255/8 and /32.
      {"abc", nullptr},
      {"1.2.3.4.5", nullptr},
      {"10.0.0.256", nullptr},
      {"10.0.0.0/", nullptr},
      {"10.0.0.0/0", nullptr},
      {"10.0.0.0/33", nullptr},
      {"2001:db8::/129", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<SharedString> got = NormalizeIpNetworkText(SharedString(c.typed));
    if (c.want == nullptr) {
      // The streamed text is evaluated only when the expectation fails, which is when a value
      // exists to dereference.
      EXPECT_FALSE(got.has_value()) << got->CStr();
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_STREQ(got->CStr(), c.want);
    // A canonical text is its own canonical text.
    const std::optional<SharedString> again = NormalizeIpNetworkText(*got);
    ASSERT_TRUE(again.has_value());
    EXPECT_STREQ(again->CStr(), c.want);
  }
  // The table above fixes the spelling; this loop checks the meaning, that the rewritten text
  // still names the same network. It needs python3 on the path.
  for (const char* ipv6 : {"2001:db8::/32", "2001:DB8::1", "2001:db8::1/128"}) {
    SCOPED_TRACE(ipv6);
    const std::optional<SharedString> got = NormalizeIpNetworkText(SharedString(ipv6));
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(PythonSameNetwork(ipv6, got->CStr())) << got->CStr();
  }
}

TEST(DiskThresholdFieldTest, MegabytesShownAndBytesStored) {
  struct Case {
    const char* label;
    int32_t stored;
    uint32_t wantShown;
    std::optional<uint32_t> typed;
    int32_t wantStored;
  };

  // One megabyte is 1048576 bytes. 52428801 shows as 50 with one byte left over: leaving or
  // retyping 50 stores 52428801 again, while 51 stores 51 * 1048576 = 53477376. The count -1 is
  // read as 4294967295 and shows 4095. 2047 gives 2146435072, which still fits int32_t; 2048 would
  // not.
  const Case cases[] = {
      {"default shows 50", 52428800, 50, std::nullopt, 52428800},
      {"100 typed", 52428800, 50, 100, 104857600},
      {"0 typed", 52428800, 50, 0, 0},
      {"2047 typed", 52428800, 50, 2047, 2146435072},
      {"untouched odd count kept", 52428801, 50, std::nullopt, 52428801},
      {"the same number typed keeps the count", 52428801, 50, 50, 52428801},
      {"51 typed over an odd count", 52428801, 50, 51, 53477376},
      {"negative count kept", -1, 4095, std::nullopt, -1},
      {"lowest count kept", INT32_MIN, 2048, std::nullopt, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskThresholdField field;
    field.Load(c.stored);
    EXPECT_EQ(field.megabytes, c.wantShown);
    EXPECT_FALSE(field.Changed());
    if (c.typed.has_value()) {
      field.megabytes = *c.typed;
    }
    // A change means a different number, not that something was typed: 50 over a shown 50 leaves
    // the field unchanged.
    EXPECT_EQ(field.Changed(), c.typed.has_value() && *c.typed != c.wantShown);
    EXPECT_EQ(field.ValueToStore(), c.wantStored);
  }
}

TEST(LanguageCodeOfItemTest, ItemsOneToFiveStoreTheirCodesAnyOtherNothing) {
  // The position in this array is the item index; items 0 and 6 store nothing. Spanish is stored
  // as ESP, although its resource names begin with SPA.
  const char* const want[] = {"", "ENG", "DEU", "FRA", "ITA", "ESP", ""};
  for (int32_t index = -1; index <= 6; ++index) {
    SCOPED_TRACE(index);
    // Index -1 is answered here, since it would read before the start of the array.
    const char* expected = index < 0 ? "" : want[index];
    EXPECT_STREQ(LanguageCodeOfItem(index).CStr(), expected);
  }
}

TEST(AdvancedMoreTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kAdvancedMoreRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  // The protocol items read the same in every language.
  for (const MessageRow* row : {&kRowProtocolUdp, &kRowProtocolTcp}) {
    for (const char* text : row->text) {
      EXPECT_STREQ(text, row->text[0]);
    }
  }
  // Column 1 is German; the byte F6 below is the o with two dots in Windows-1252.
  EXPECT_STREQ(kRowLanguageAutoDetect.text[1], "Automatisch erkennen");
  EXPECT_STREQ(kRowLanguageFrench.text[1], "Franz\xF6sisch");
}

} // namespace
} // namespace brask
