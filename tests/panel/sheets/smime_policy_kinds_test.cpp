// The failure kinds of the S/MIME policy pages: the dialog lists in bit order and the grid's
// Policy cell of a kinds mask, in English and German, and the texts in all five languages.
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "panel/resources/smime_policy_page_templates.h"
#include "panel/sheets/smime_policy_pages.h"
#include "panel/sheets/smime_policy_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

// The place in the list is the bit number: the first inbound kind is bit value 1 and the seventh
// 64. Moving an entry would change the meaning of masks already stored.
TEST(SmimePolicyKindsTest, DialogListsInBitOrder) {
  SetCurrentLanguage(kLanguageEnglish);
  EXPECT_EQ(Texts(ListInboundSmimeFailureKinds()),
            (std::vector<std::string>{"unable to decrypt the message",
                                      "message has an invalid signature", "certificate not trusted",
                                      "e-mail mismatch", "self-signed certificate",
                                      "expiered certificate", "revoked certificate"}));
  // Outbound has six kinds and none for self-signed certificates, so the last two sit one bit
  // lower than inbound: 16 and 32 instead of 32 and 64.
  EXPECT_EQ(
      Texts(ListOutboundSmimeFailureKinds()),
      (std::vector<std::string>{"unable to encrypt the message", "message has an invalid signature",
                                "invalid certificate", "e-mail mismatch", "expiered certificate",
                                "revoked certificate"}));
  SetCurrentLanguage(kLanguageGerman);
  const std::vector<std::string> german = Texts(ListOutboundSmimeFailureKinds());
  // Stops the test before german[0] is read from a list that may be empty.
  ASSERT_EQ(german.size(), 6u);
  EXPECT_EQ(german[0], "Nachricht kann nicht verschl\xFCsselt werden");
  SetCurrentLanguage(kLanguageEnglish);
}

// The cell joins the names of the set bits in bit order, with a comma and no space. Its names are
// shorter than those of the dialog lists, such as "no trust" for "certificate not trusted".
TEST(SmimePolicyKindsTest, PolicyCellOfAMask) {
  struct Case {
    bool inbound;
    int32_t mask;
    const char* english;
  };

  // Inbound 35 is 1 + 2 + 32 and outbound 39 is 1 + 2 + 4 + 32; the shared 32 names a different
  // kind on each side. The mask -1 has every bit set and must stop at the page's last kind.
  const Case cases[] = {
      {true, 35, "unable to decrypt,invalid signature,expiered certifcate"},
      {false, 39, "unable to decrypt,invalid signature,invalid certificate,revoked certificate"},
      {true, 0, ""},
      {false, 0, ""},
      {true, 4 | 8 | 16, "no trust,e-mail mismatch,self-signed certificate"},
      {true, 64, "revoked certificate"},
      // Bits above the page's last kind are not shown.
      {true, 128 | 256, ""},
      {false, 64, ""},
      {false, 1 | 128, "unable to decrypt"},
      {true, -1,
       "unable to decrypt,invalid signature,no trust,e-mail mismatch,self-signed certificate,"
       "expiered certifcate,revoked certificate"},
      {false, 16, "expiered certifcate"},
  };
  SetCurrentLanguage(kLanguageEnglish);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mask) + (c.inbound ? " inbound" : " outbound"));
    // A mask has no meaning without its page, so the kinds of the right direction go in with it.
    const auto kinds = c.inbound ? InboundSmimeFailureKinds() : OutboundSmimeFailureKinds();
    EXPECT_EQ(Str(SmimeFailureKindsCell(kinds, c.mask)), c.english);
  }
  SetCurrentLanguage(kLanguageGerman);
  // Mask 3 sets the first two bits, so the separator is covered in German too.
  EXPECT_EQ(Str(SmimeFailureKindsCell(InboundSmimeFailureKinds(), 3)),
            "nicht entschl\xFCsselbar,ung\xFCltige Signatur");
  // Back to English for the tests that follow in this process.
  SetCurrentLanguage(kLanguageEnglish);
}

// The texts of the kinds and those of the page layouts live in separate lists, and both have to be
// complete in all languages.
TEST(SmimePolicyKindsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kSmimePolicyRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kSmimePolicyPageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

} // namespace
} // namespace brask
