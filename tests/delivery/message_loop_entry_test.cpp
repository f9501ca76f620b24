// Mail-loop table entries: copies own their lists, and the table stores copies.
#include "delivery/message_loop_entry.h"

#include <gtest/gtest.h>

#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

// Appends an entry to a table, changes the original, and checks that the stored element keeps its
// earlier values; then covers assignment and removal by position.
TEST(MessageLoopEntryArray, StoresIndependentCopies) {
  MessageLoopEntry entry;
  entry.sender = SharedString("s@example.org");
  entry.recipient = SharedString("r@example.org");
  entry.times.Append(100);
  entry.times.Append(200);
  entry.texts.Append(FromUtf8("Subject: loop"));

  MessageLoopEntryArray table;
  table.Create();
  table.Append(entry);
  // Had the table shared these lists, the stored entry would show three times and no texts.
  entry.times.Append(300);
  entry.texts.Clear();
  entry.sender = SharedString("changed@example.org");

  ASSERT_EQ(table.Count(), 1u);
  // Positions start at 1, so this is the only element.
  const MessageLoopEntry& stored = *table.At(1);
  EXPECT_EQ(Str(stored.sender), "s@example.org");
  EXPECT_EQ(Str(stored.recipient), "r@example.org");
  ASSERT_EQ(stored.times.Count(), 2u);
  EXPECT_EQ(*stored.times.At(2), 200);
  EXPECT_EQ(Utf8Lines(stored.texts), std::vector<std::string>{"Subject: loop"});

  MessageLoopEntry copy;
  // Assignment must replace this time, not add to it: two remain, not three.
  copy.times.Append(1);
  copy = stored;
  // Assigning through this reference is self-assignment; clearing the target's lists before
  // copying would lose both.
  MessageLoopEntry& self = copy;
  copy = self;
  EXPECT_EQ(copy.times.Count(), 2u);
  EXPECT_EQ(copy.texts.Count(), 1u);

  table.RemoveAt(2); // out of range: nothing
  EXPECT_EQ(table.Count(), 1u);
  table.RemoveAt(1);
  EXPECT_EQ(table.Count(), 0u);
}

} // namespace
} // namespace brask
