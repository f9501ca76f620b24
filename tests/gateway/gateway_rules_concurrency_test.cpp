// The priority, per-user and header-rule lookups called by several processing threads at once on
// one gateway object: every thread gets the answers a single thread gets.
#include "gateway/gateway_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/gateway/gateway_fixture.h"
#include "tests/mailformat/envelope_fixtures.h"

namespace brask {
namespace {

using GatewayRulesConcurrency = GatewayTest;

TEST_F(GatewayRulesConcurrency, LookupsFromSeveralThreads) {
  // With size 1000 and start priority 3, an unlisted message would come out at 2, so 1 and 5 can
  // only come from the two lists.
  const GatewayServer& gateway = Apply({
      "SMTPPriorityHighIP=192.0.2.0/24",
      "SMTPPriorityLowHost=*.bulk.example",
      "InboundUserAction=@corp.example:7",
      "InboundUserSpamFolder=@corp.example:Junk",
      "InboundUserMarkSubject=@corp.example:*:[SPAM]",
      "InboundHeader=:::X-Scanned: yes",
      "InboundHeader=stop::@corp.example:X-Internal: 1",
  });
  const SpoolMessage high = Entry("192.0.2.5", "mx.example", "a@b.example", {"u@corp.example"});
  const SpoolMessage low = Entry("203.0.113.5", "out.bulk.example", "a@b.example", {"u@x.example"});
  // Shared by the four workers, hence atomic. It counts failed rounds, not failed lookups: the
  // chain of && stops at the first wrong answer.
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // Fresh outputs in each round, so that the counts 1 and 2 expected below cannot include
        // what an earlier round collected.
        StringArray actions;
        StringArray headers;
        SharedString mark;
        const HeaderRules& rules = gateway.inboundHeaders;
        const bool right =
            gateway.ComputePriority(3, 1000, high) == 1 &&
            gateway.ComputePriority(3, 1000, low) == 5 &&
            gateway.CollectUserActions(high.recipients, actions) && actions.Count() == 1 &&
            gateway.FindUserSpamFolder(high.recipients).Equals("Junk") &&
            gateway.FindUserSubjectMark(high.recipients, "spf", mark) && mark.Equals("[SPAM]") &&
            gateway.CollectHeaderRules(high, rules.senderPatterns, rules.recipientPatterns,
                                       rules.stopMarks, rules.headerTexts, headers) &&
            headers.Count() == 2;
        if (!right) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  // The workers use the locals above by reference, so they must end before the count is read and
  // before those locals go away.
  for (std::thread& worker : workers) {
    worker.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace brask
