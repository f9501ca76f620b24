// The fixture of the Internet delivery tests: a gateway whose Internet queues are delivered to
// receivers on loopback addresses (a smart host or static route at a test's port, or MX hosts
// answered by a dnsmasq on 127.0.0.1), messages queued in the Internet queues, and helpers that
// run one delivery round on the test's thread.
#pragma once

#include "delivery/outbound_delivery.h"
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange_delivery_fixture.h"

namespace brask {

class OutboundDeliveryTest : public ExchangeDeliveryTest {
protected:
  // A gateway with verbose logging, short time-outs, no TLS and no router wake-up; the lines are
  // added after these defaults.
  GatewayServer& PrepareOutbound(const std::vector<std::string>& extra) {
    std::vector<std::string> ini = {"Verbose=1",
                                    "ExchInboundDomain=corp.test",
                                    "OutboundSMTPTimeout_COMMAND=10",
                                    "OutboundSMTPTimeout_DATA_Before=10",
                                    "OutboundSMTPTimeout_DATA=10",
                                    "OutboundSMTPTimeout_DATA_After=10",
                                    "OutboundESMTPTLS=0",
                                    "WakeUpRouter=0",
                                    "WriteSendStatisticFile=0"};
    ini.insert(ini.end(), extra.begin(), extra.end());
    MarkLog();
    GatewayServer& gateway = Apply(ini);
    gateway.machineName = "gate.corp.test";
    gateway.SetNdrSenderAddress();
    EXPECT_TRUE(CreateSpoolFolders());
    return gateway;
  }

  // A gateway that sends everything to the smart host 127.0.0.1:port.
  GatewayServer& PrepareSmartHost(int port, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> ini = {"OutboundSMTPSendTyp=0", "SmartHost=127.0.0.1",
                                    "SmartHostPort=" + std::to_string(port)};
    ini.insert(ini.end(), extra.begin(), extra.end());
    return PrepareOutbound(ini);
  }

  // Writes the message and control files in "MSG-OUT" and queues the message for the Internet,
  // one queue per route target as the gateway's router names it.
  void QueueInternet(const std::string& name, const std::vector<const char*>& addresses,
                     const char* sender = "sender@example.org", int32_t priority = 3) {
    std::vector<EnvelopeRecipient> recipients;
    for (const char* address : addresses) {
      recipients.emplace_back(address);
    }
    const SpoolMessage message = OutgoingMessage(name, recipients, sender, priority);
    GatewayServer* gateway = gateway_.get();
    EXPECT_EQ(QueueInternetForTest(gateway->internetQueues, message,
                                   [gateway](const SharedString& domain) {
                                     SharedString target;
                                     gateway->mainRouter.RouteName(domain, target);
                                     return target;
                                   }),
              0);
  }

  // The keys of the Internet queues in order.
  std::vector<int32_t> InternetQueueKeys() const {
    std::vector<int32_t> keys;
    DeliveryQueue queue;
    for (int32_t key = 0; gateway_->internetQueues.GetNextQueue(key, queue); key = queue.key) {
      keys.push_back(queue.key);
    }
    return keys;
  }

  // The messages of the Internet queues, in queue order.
  std::vector<SpoolMessage> InternetQueued() const {
    std::vector<SpoolMessage> messages;
    DeliveryQueue queue;
    for (int32_t key = 0; gateway_->internetQueues.GetNextQueue(key, queue); key = queue.key) {
      queue.ForEachMessage([&](SpoolMessage& message) {
        if ((message.flags & SpoolMessage::StatusNotification) == 0) {
          messages.push_back(message);
        }
        return true;
      });
    }
    return messages;
  }

  // One delivery round of the queue (the first Internet queue for 0) on this thread: the worker's
  // Run (mark, link, targets in order, expiry, unmark).
  void DeliverInternetRound(int32_t key = 0) {
    if (key == 0) {
      const std::vector<int32_t> keys = InternetQueueKeys();
      ASSERT_FALSE(keys.empty());
      key = keys.front();
    }
    const ConnectionFlags flags = OutboundConnectionFlags();
    const SmtpClientOptions options = OutboundClientOptions();
    OutboundDeliveryWorker worker(gateway_.get(), key, 0, &flags, &options);
    worker.SetAutoDelete(false);
    EXPECT_EQ(worker.Run(), 1u);
  }

  // One connection to the endpoint for the first Internet queue; its result.
  int32_t DeliverOutboundTo(const NetEndpoint& endpoint, bool smartHost, bool lastTarget) {
    const ConnectionFlags flags = OutboundConnectionFlags();
    const SmtpClientOptions options = OutboundClientOptions();
    const int32_t key = InternetQueueKeys().front();
    OutboundDeliveryWorker worker(gateway_.get(), key, 0, &flags, &options);
    worker.SetAutoDelete(false);
    gateway_->internetQueues.SetQueueRunning(key, 1);
    const int32_t result = worker.DeliverOutbound(endpoint, smartHost, lastTarget);
    gateway_->internetQueues.SetQueueRunning(key, 0);
    return result;
  }

  // The text of the notification message files, joined.
  std::string NotificationTexts() const {
    std::string texts;
    for (const SpoolMessage& message : Notifications()) {
      texts += ReadWholeFile(message.messagePath.CStr());
    }
    return texts;
  }
};

} // namespace brask
