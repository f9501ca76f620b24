// Removal of the BATV tag: what is appended, what the slice holds afterwards, and the texts that
// carry no tag.
#include "senderchecks/batv_tag.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

TEST(BatvTagTest, StripsUpToTheFirstEqualsAfterThePrefix) {
  struct Case {
    const char* label;
    const char* sender;
    bool found;
    const char* appended;
  };

  const Case cases[] = {
      {"tagged", "prvs=0123abcd=user@example.test", true, "user@example.test"},
      {"capitals", "PRVS=0123ABCD=User@Example.test", true, "User@Example.test"},
      {"mixed case prefix", "Prvs=1=a@b.test", true, "a@b.test"},
      {"empty tag", "prvs==a@b.test", true, "a@b.test"},
      {"only the first = ends the tag", "prvs=t=a=b@c.test", true, "a=b@c.test"},
      {"nothing after the tag", "prvs=tag=", true, ""},
      {"no further =", "prvs=user@example.test", false, ""},
      {"prefix only", "prvs=", false, ""},
      {"no prefix", "user@example.test", false, ""},
      {"prefix not at the start", "xprvs=t=user@example.test", false, ""},
      {"shorter than the prefix", "prv", false, ""},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TextSlice slice = TextSlice::FromCString(c.sender);
    // The text already in the output shows that the result is appended, and that nothing is added
    // when no tag is found.
    SharedString out("kept:");
    EXPECT_EQ(StripBatvTag(slice, out), c.found);
    EXPECT_EQ(std::string(out.CStr()), std::string("kept:") + c.appended);
    // With a tag found, the slice itself must also shrink to the part after it.
    if (c.found) {
      EXPECT_EQ(std::string(slice.pointer, static_cast<size_t>(slice.length)), c.appended);
    }
  }
}

} // namespace
} // namespace brask
