// The delivery to the internal mail server on real threads: the connection manager starts one
// delivery thread per due queue, also while the disk is full (delivering is what frees space), and
// honours the display and deliver-now requests; the connection cache keeps a connection open for
// a message queued while it waits.
#include "gateway/gateway_counters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "exchange_delivery_fixture.h"
#include "tests/foundation/cannot_run.h"

namespace brask {
namespace {

using namespace std::chrono_literals;

class ExchangeDeliveryConcurrency : public ExchangeDeliveryTest {};

TEST_F(ExchangeDeliveryConcurrency, ManagerDeliversDueQueuesAndHonoursItsRequests) {
  EximServer exim;
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  GatewayServer& gateway = Prepare(exim.Port(), {});
  QueueWith("MSG00011", {EnvelopeRecipient("r0@corp.test")}, "sender@example.org", 5);
  QueueWith("MSG00012", {EnvelopeRecipient("r1@corp.test")}, "sender@example.org", 1);
  QueueWith("MSG00013", {EnvelopeRecipient("r2@corp.test")}, "sender@example.org", 3);
  gateway.diskFull.store(1);
  gateway.ready.store(1);
  auto* manager = new ExchangeConnectionManager(&gateway);
  ASSERT_EQ(manager->Start(true), 1);

  // A full disk holds no delivery back: each message delivered leaves the spool.
  EXPECT_TRUE(Eventually([&] { return Queued().empty(); }, kLongWait));
  EXPECT_TRUE(LinesWith("Suspending thread because the disk is full").empty());
  gateway.diskFull.store(0);
  EXPECT_EQ(exim.Mail("r0"), UnixLines(MessageText("MSG00011")));
  EXPECT_EQ(exim.Mail("r1"), UnixLines(MessageText("MSG00012")));
  EXPECT_EQ(exim.Mail("r2"), UnixLines(MessageText("MSG00013")));

  // Not due for an hour: shown by the display, sent at once on the deliver-now request.
  QueueWith("MSG00014", {EnvelopeRecipient("r3@corp.test")}, "sender@example.org", 3, Now() + 3600);
  gateway.requests[kRequestQueueDisplayInternal].store(1);
  EXPECT_TRUE(Eventually([&] { return gateway.requests[kRequestQueueDisplayInternal].load() == 0; },
                         kLongWait));
  EXPECT_TRUE(Eventually([&] { return !LinesWith("MSG-OUT/MSG00014.TXT 1K").empty(); }, kLongWait));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Queued().size(), 1u);
  gateway.requests[kRequestDeliverInternal].store(1);
  EXPECT_TRUE(Eventually([&] { return Queued().empty(); }, kLongWait));
  EXPECT_EQ(exim.Mail("r3"), UnixLines(MessageText("MSG00014")));
  EXPECT_TRUE(Eventually([&] { return gateway.counters[kConnectionsInternalCounter].load() == 0; },
                         kLongWait));

  EXPECT_EQ(gateway.threads.StopAll(SharedString(), 10), 1);
  EXPECT_EQ(LinesWith("Exchange outbound connection manager started").size(), 1u);
  EXPECT_EQ(LinesWith("Exchange outbound connection manager stopped").size(), 1u);
}

TEST_F(ExchangeDeliveryConcurrency, CacheCarriesAMessageQueuedWhileItWaits) {
  ScriptServer server("{}");
  Prepare(server.Port(), {"OutboundExchConnectionCache=1", "OutboundExchConnectionCacheWaitTime=2",
                          "VerboseConnectionCache=1"});
  Queue("MSG00021", {"r0@corp.test"});
  std::thread round([&] { DeliverRound(); });
  EXPECT_TRUE(
      Eventually([&] { return !LinesWith("Connection cache wait started").empty(); }, kLongWait));
  Queue("MSG00022", {"r1@corp.test"});
  round.join();

  std::vector<std::string> mails;
  for (const std::string& command : CommandTexts(server.Commands(), 1)) {
    if (command.rfind("MAIL FROM:", 0) == 0 || command == "QUIT") {
      mails.push_back(command.substr(0, 4));
    }
  }
  // Both messages on the first connection, then QUIT after the wait ended.
  EXPECT_EQ(mails, (std::vector<std::string>{"MAIL", "MAIL", "QUIT"}));
  EXPECT_EQ(CommandTexts(server.Commands(), 2).size(), 0u);
  EXPECT_EQ(LinesWith("Connection cache wait started").size(), 2u);
  EXPECT_EQ(LinesWith("Connection cache is enabled (").size(), 1u);
  EXPECT_EQ(LinesWith("Connection cache wait ended").size(), 1u);
  EXPECT_TRUE(Queued().empty());
  DeliveryQueue queue;
  EXPECT_FALSE(gateway_->internalQueues.GetNextQueue(0, queue)); // dropped once empty
}

} // namespace
} // namespace brask
