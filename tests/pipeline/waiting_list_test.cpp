// The priority-ordered waiting lists: arrival order within a priority, the shortcuts for priority
// 5 and for a last item of the same priority, and taking the first message.
#include "pipeline/waiting_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask {
namespace {

// Fills lists through EnqueueByPriority and empties them through TakeFirstMessage, comparing the
// order of the message ids. WaitingMessage builds the input and Order turns a list into one line
// of text, so a failure shows the whole sequence. The ids in the order table carry their priority
// as a digit, which makes the expected strings readable.
SpoolMessage WaitingMessage(const std::string& id, int32_t priority) {
  SpoolMessage message;
  message.messageId = id.c_str();
  message.priority = priority;
  return message;
}

// Positions run from 1 to Count inclusive; an empty list gives an empty string.
std::string Order(const SpoolMessageArray& list) {
  std::string order;
  for (uint32_t position = 1; position <= list.Count(); ++position) {
    order += (position > 1 ? " " : "") + std::string(list.At(position)->messageId.CStr());
  }
  return order;
}

TEST(WaitingListTest, InsertsByPriorityKeepingArrivalOrder) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, int32_t>> arrivals; // id, priority
    const char* wantOrder;
  };

  // In the first case c1 goes before a3 and b3, d5 goes to the end, and e2 lands between c1 and
  // a3. Priorities outside 1 to 5 are kept and sorted by their value.
  const Case cases[] = {
      {"3 3 1 5 2", {{"a3", 3}, {"b3", 3}, {"c1", 1}, {"d5", 5}, {"e2", 2}}, "c1 e2 a3 b3 d5"},
      {"a further 3 after the 3s, before the 5",
       {{"a3", 3}, {"b3", 3}, {"c1", 1}, {"d5", 5}, {"e2", 2}, {"f3", 3}},
       "c1 e2 a3 b3 f3 d5"},
      {"5 always last", {{"a5", 5}, {"b1", 1}, {"c5", 5}}, "b1 a5 c5"},
      {"same as the last item appends", {{"a2", 2}, {"b4", 4}, {"c4", 4}}, "a2 b4 c4"},
      {"higher before all", {{"a4", 4}, {"b4", 4}, {"c1", 1}}, "c1 a4 b4"},
      {"damaged 0 sorts first, 9 after 5", {{"a5", 5}, {"b9", 9}, {"c0", 0}}, "c0 a5 b9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpoolMessageArray list;
    list.Create();
    for (const auto& [id, priority] : c.arrivals) {
      EnqueueByPriority(list, WaitingMessage(id, priority));
    }
    EXPECT_EQ(Order(list), c.wantOrder);
  }
}

TEST(WaitingListTest, TakeFirstCopiesOutAndRemoves) {
  SpoolMessageArray list;
  list.Create();
  SpoolMessage out = WaitingMessage("untouched", 3);
  // An empty list returns false and must leave the output message as it was.
  EXPECT_FALSE(TakeFirstMessage(list, out));
  EXPECT_STREQ(out.messageId.CStr(), "untouched");
  SpoolMessage kept = WaitingMessage("x", 2);
  kept.recipients.Append(EnvelopeRecipient(SharedString("r@corp.test")));
  EnqueueByPriority(list, kept);
  EnqueueByPriority(list, WaitingMessage("y", 3));
  kept.messageId = "changed by the caller"; // the list holds its own copy
  ASSERT_TRUE(TakeFirstMessage(list, out));
  EXPECT_STREQ(out.messageId.CStr(), "x");
  // The recipients have to travel with the message, not just its id and priority.
  ASSERT_EQ(out.recipients.Count(), 1U);
  EXPECT_EQ(Order(list), "y");
  ASSERT_TRUE(TakeFirstMessage(list, out));
  EXPECT_FALSE(TakeFirstMessage(list, out));
  EXPECT_STREQ(out.messageId.CStr(), "y");
}

} // namespace
} // namespace brask
