// The lines of the bad-recipient journal: the written form and what a reader takes from a line
// (quoted fields, times that are no times, lines without a recipient).
#include "senderchecks/bad_recipient_journal.h"

#include <gtest/gtest.h>

namespace brask {
namespace {

TEST(BadRecipientJournal, Lines) {
  struct Case {
    const char* label;
    const char* line;
    bool wantRead;
    const char* wantRecipient;
    StampSeconds wantTime;
  };

  const StampSeconds now = 1016107200;
  const Case cases[] = {
      {"written line", "a@b:Gone@Remote.Test:5xx:1016000000:\"2026-03-13 06:13:20\"", true,
       "gone@remote.test", 1016000000},
      {"manual line", "a@b:m@r:5xx:1016000001:\"d\":manual added", true, "m@r", 1016000001},
      {"empty line", "", false, "", 0},
      {"one field", "only-a-sender", false, "", 0},
      {"time below 2010", "a@b:c@d:5xx:2009:\"d\"", true, "c@d", now},
      {"time 2010", "a@b:c@d:5xx:2010:\"d\"", true, "c@d", 2010},
      {"time not a number", "a@b:c@d:5xx:later:\"d\"", true, "c@d", now},
      {"time beyond 32 bits", "a@b:c@d:5xx:4294967296:\"d\"", true, "c@d", now},
      {"quotes protect a colon", "a@b:\"c:d@e\":4xx:3000", true, "c:d@e", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BadRecipientEntry entry;
    ASSERT_EQ(ParseBadRecipientLine(c.line, now, entry), c.wantRead);
    if (c.wantRead) {
      EXPECT_STREQ(entry.recipient.CStr(), c.wantRecipient);
      EXPECT_EQ(entry.time, c.wantTime);
    }
  }
  EXPECT_EQ(FormatBadRecipientLine("S@x", "R@y", false, false, 1016107200),
            SharedString("S@x:R@y:4xx:1016107200:\"2026-03-14 12:00:00\""));
}

} // namespace
} // namespace brask
