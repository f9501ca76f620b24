// Address lists merged into recipient lists: only valid addresses, no duplicates ignoring case.
#include "delivery/recipient_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

TEST(MergeIntoRecipients, ValidNewAddressesOnly) {
  struct Case {
    const char* label;
    std::vector<const char*> present;
    std::vector<const char*> items;
    std::vector<std::string> want;
  };

  const Case cases[] = {
      {"one address, its upper-case twin and a blank item",
       {},
       {"admin@example.org", "ADMIN@EXAMPLE.ORG", "   "},
       {"admin@example.org"}},
      {"already a recipient", {"Admin@Example.org"}, {"admin@example.org"}, {"Admin@Example.org"}},
      {"invalid items are skipped", {}, {"no address", "a@", "b@example.org"}, {"b@example.org"}},
      {"order kept",
       {"x@example.org"},
       {"b@example.org", "a@example.org"},
       {"x@example.org", "b@example.org", "a@example.org"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecipientArray recipients;
    for (const char* p : c.present) {
      recipients.Append(EnvelopeRecipient(SharedString(p)));
    }
    StringArray items;
    for (const char* item : c.items) {
      items.Append(SharedString(item));
    }
    MergeIntoRecipients(items, recipients);
    std::vector<std::string> got;
    for (uint32_t i = 1; i <= recipients.Count(); ++i) {
      const EnvelopeRecipient& r = *recipients.At(i);
      got.push_back(Str(r.address));
      EXPECT_EQ(r.dsnFlags, 0u);
      EXPECT_TRUE(r.dsnText.IsEmpty());
    }
    EXPECT_EQ(got, c.want);
  }
}

} // namespace
} // namespace brask
