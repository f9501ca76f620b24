// The fixture of the delivery tests towards the internal mail server: a gateway whose internal
// server is 127.0.0.1 on a test's port, the spool folders, the network layer, messages queued in
// the internal server's queues, and helpers that run one delivery round on the test's thread.
#pragma once

#include "delivery/exchange_delivery.h"
#include "foundation/process_state.h"
#include "mailformat/spool_folders.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/delivery/queue_plans.h"
#include "tests/delivery/smtp_client_fixture.h"
#include "tests/delivery/smtp_peers.h"

namespace brask {

class ExchangeDeliveryTest : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    SetRunning(true);
    NetworkStartup();
  }

  void TearDown() override {
    NetworkShutdown();
    GatewayTest::TearDown();
  }

  // A gateway delivering to 127.0.0.1:port; the lines are added after the defaults of the test.
  GatewayServer& Prepare(int port, const std::vector<std::string>& extra) {
    std::vector<std::string> ini = {"ExchHost=127.0.0.1",
                                    "ExchOutboundPort=" + std::to_string(port),
                                    "ExchInboundDomain=corp.test",
                                    "OutboundExchTimeout_COMMAND=10",
                                    "OutboundExchTimeout_DATA_Before=10",
                                    "OutboundExchTimeout_DATA=10",
                                    "OutboundExchTimeout_DATA_After=10",
                                    "OutboundESMTPTLS=0",
                                    "WriteSendStatisticFile=0"};
    ini.insert(ini.end(), extra.begin(), extra.end());
    MarkLog();
    GatewayServer& gateway = Apply(ini);
    gateway.machineName = "gate.corp.test"; // what ResolveMachineName takes from the setting
    gateway.SetNdrSenderAddress();          // the From of the notifications
    EXPECT_TRUE(CreateSpoolFolders());
    return gateway;
  }

  // The text of a message file: full headers, so that the receiving server adds none.
  static std::string MessageText(const std::string& name) {
    return "From: sender@example.org\r\nTo: r0@corp.test\r\nDate: Sat, 14 Mar 2026 12:00:00 "
           "+0000\r\nMessage-ID: <" +
           name + "@example.org>\r\nSubject: " + name + "\r\n\r\nbody of " + name + "\r\n";
  }

  // Writes the message file in "MSG-OUT"; the message to queue, expiring a day after now.
  SpoolMessage OutgoingMessage(const std::string& name,
                               const std::vector<EnvelopeRecipient>& recipients, const char* sender,
                               int32_t priority) {
    Put("MSG-OUT/" + name + ".TXT", MessageText(name));
    SpoolMessage message;
    message.messageId = name.c_str();
    message.messagePath = SPath("MSG-OUT/" + name + ".TXT");
    message.controlPath = ControlPathFor(message.messagePath, kSpoolDirectionOutgoing);
    message.sender = EnvelopeRecipient(sender);
    message.priority = priority;
    for (const EnvelopeRecipient& recipient : recipients) {
      message.recipients.Append(recipient);
    }
    message.SetQueueTimes(86400);
    return message;
  }

  // Writes the message file and control file in "MSG-OUT" and queues it for the internal server.
  SpoolMessage QueueWith(const std::string& name, const std::vector<EnvelopeRecipient>& recipients,
                         const char* sender = "sender@example.org", int32_t priority = 3,
                         StampSeconds nextTry = 0) {
    SpoolMessage message = OutgoingMessage(name, recipients, sender, priority);
    message.nextTry = nextTry;
    EXPECT_EQ(QueueInternalForTest(gateway_->internalQueues, message), 0);
    return message;
  }

  SpoolMessage Queue(const std::string& name, const std::vector<const char*>& addresses) {
    std::vector<EnvelopeRecipient> recipients;
    for (const char* address : addresses) {
      recipients.emplace_back(address);
    }
    return QueueWith(name, recipients);
  }

  // The key of the first internal-server queue (0 when there is none).
  int32_t FirstQueueKey() const {
    DeliveryQueue queue;
    return gateway_->internalQueues.GetNextQueue(0, queue) ? queue.key : 0;
  }

  // The messages of the internal server's queues, in queue order.
  std::vector<SpoolMessage> Queued() const {
    std::vector<SpoolMessage> messages;
    DeliveryQueue queue;
    for (int32_t key = 0; gateway_->internalQueues.GetNextQueue(key, queue); key = queue.key) {
      queue.ForEachMessage([&](SpoolMessage& message) {
        messages.push_back(message);
        return true;
      });
    }
    return messages;
  }

  // One delivery round of the first queue on this thread: the worker's Run (mark, hosts in
  // order, expiry, unmark).
  void DeliverRound() {
    const ConnectionFlags flags = ExchangeConnectionFlags();
    const SmtpClientOptions options = ExchangeClientOptions();
    ExchangeDeliveryWorker worker(gateway_.get(), FirstQueueKey(), &flags, &options);
    worker.SetAutoDelete(false);
    EXPECT_EQ(worker.Run(), 1u);
  }

  // One connection to the endpoint for the first queue; its result.
  int32_t DeliverTo(const NetEndpoint& endpoint, bool lastHost = true) {
    const ConnectionFlags flags = ExchangeConnectionFlags();
    const SmtpClientOptions options = ExchangeClientOptions();
    ExchangeDeliveryWorker worker(gateway_.get(), FirstQueueKey(), &flags, &options);
    worker.SetAutoDelete(false);
    gateway_->internalQueues.SetQueueRunning(worker.QueueId(), 1);
    const int32_t result = worker.DeliverToExchangeHost(endpoint, lastHost);
    gateway_->internalQueues.SetQueueRunning(worker.QueueId(), 0);
    return result;
  }

  // Starts a new case: LoggedLines and LinesWith see only the lines logged from now on.
  void MarkLog() { logMark_ = sink_.Lines().size(); }

  std::vector<std::string> LoggedLines() {
    const std::vector<std::string> lines = sink_.Lines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(logMark_),
                                    lines.end());
  }

  // The logged lines that contain the text.
  std::vector<std::string> LinesWith(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : LoggedLines()) {
      if (line.find(text) != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }

  // The text with CR LF line ends as LF (how a Unix mail store keeps it).
  static std::string UnixLines(const std::string& text) {
    std::string out;
    for (const char ch : text) {
      if (ch != '\r') {
        out += ch;
      }
    }
    return out;
  }

  // The delivery status notifications queued by the gateway, wherever they go: "<status code of
  // the report> <envelope recipients>" each, from the DSN message files.
  std::vector<SpoolMessage> Notifications() const {
    std::vector<SpoolMessage> found;
    for (const QueueManager* manager : {&gateway_->internalQueues, &gateway_->internetQueues}) {
      DeliveryQueue queue;
      for (int32_t key = 0; manager->GetNextQueue(key, queue); key = queue.key) {
        queue.ForEachMessage([&](SpoolMessage& message) {
          if ((message.flags & SpoolMessage::StatusNotification) != 0) {
            found.push_back(message);
          }
          return true;
        });
      }
    }
    return found;
  }

  StampSeconds Now() const { return StampSecondsNow(); }

  size_t logMark_ = 0;
};

} // namespace brask
