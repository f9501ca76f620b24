// Delivery to the internal mail server: ExchangeConnectionManager, the thread that polls the
// internal server's queues every 100 ms and starts one ExchangeDeliveryWorker per due queue, and
// the worker, which tries the internal hosts one after another until one takes the queue and then
// fails the queue's expired messages with a delivery status notification.
//
// Both are gateway threads (gateway_core). The manager is started once per pass by
// GatewayServer::StartWorkerThreads; each worker lives for one delivery round of one queue.
#pragma once

#include "delivery/delivery_worker.h"
#include "delivery/smtp_client_session.h"
#include "foundation/message_text.h"
#include "gateway/gateway_thread.h"

#include <cstdint>
#include <functional>

namespace brask {

class GatewayServer;

// The option word built from a 32-bit flags setting (-1 sets all of the low 32 bits) with the
// "OutboundESMTP..." switches over it, bit 42 always, and bit 48 when dsnNeverKey is off. Any
// thread.
SmtpClientOptions ClientOptionsFrom(const char* flagsKey, const char* dsnNeverKey);

// Sets or clears bits of a word.
inline void SetOptionBits(uint64_t& word, uint64_t bits, bool on) {
  word = on ? (word | bits) : (word & ~bits);
}

// The run of a connection manager: logs startedRow (with "Verbose"), signals ready, waits for the
// start, then polls until the thread is stopped; after a poll that started nothing it waits up to
// 100 ms for a change of queues (a message queued, a queue free again); logs stoppedRow at the
// end. A full disk does not hold the polls back: delivery is what frees the spool's space, and a
// write that a delivery cannot make keeps its message as it was (DeliveryWorker).
void RunManagerLoop(GatewayServer& gateway, GatewayThread& thread, QueueManager& queues,
                    const MessageRow& startedRow, const MessageRow& stoppedRow,
                    const std::function<bool()>& pollOnce);

// The option word of the connections to the internal server: "OutboundExchFlags" with the
// "OutboundESMTP..." switches over it, bit 42 always, bit 48 when
// "InboundESMTPConvDSNNeverToNullSender" is off. Any thread.
SmtpClientOptions ExchangeClientOptions();
// The connection flags: protocol lines with "VerboseTransfer", TLS session lines with it and
// "VerboseTLS", certificate verification ("OutboundExchTLSVerify") and revocation checks
// ("OutboundExchTLSVerifyOCSPAndCLR"). Any thread.
ConnectionFlags ExchangeConnectionFlags();

class ExchangeConnectionManager : public GatewayThread {
public:
  explicit ExchangeConnectionManager(GatewayServer* owner);
  ~ExchangeConnectionManager() override;

  // Polls until the thread is stopped: the display and deliver-now requests, then one worker for
  // the next due queue, or 100 ms of sleep (RunManagerLoop). Returns 1.
  uint32_t Run() override;
  // Logs the display of the internal server's queues (queue_display.h), each line with this
  // thread's number. The manager's thread.
  void LogQueueDisplay();

private:
  // One round of the loop after the disk-full wait: requests, then a worker for a due queue.
  // False when nothing was due (the caller sleeps).
  bool PollOnce(const ConnectionFlags& flags, const SmtpClientOptions& options);
};

class ExchangeDeliveryWorker : public DeliveryWorker {
public:
  // Delivers the internal server's queue queueId; the words are copied.
  ExchangeDeliveryWorker(GatewayServer* owner, int32_t queueId,
                         const ConnectionFlags* connectionFlags,
                         const SmtpClientOptions* clientOptions);
  ~ExchangeDeliveryWorker() override;

  // Marks the queue running, counts itself, signals ready, delivers, then clears both. Returns 1.
  uint32_t Run() override;
  // Every internal host in order until one takes the queue (or the thread is stopped), then
  // ExpireMessages.
  void DeliverQueue();
  // Fails every message of the queue whose expiry has come with a DSN (repeated delivery
  // problems) and removes it with its files.
  void ExpireMessages();
  // One connection to one internal host (DeliverToHost with the internal server's profile):
  // 1 when the queue was dealt with, 0 when the next host should be tried.
  int32_t DeliverToExchangeHost(NetEndpoint host, bool lastHost);
};

// Logs the display of the Internet queues with the server log's lock held for the whole display,
// so that no other thread's line falls between its lines; every line carries thread's number.
void LogInternetQueueDisplay(GatewayServer& gateway, const ThreadBase& thread);

} // namespace brask
