// Delivery to the Internet: OutboundScheduler, the thread that polls the Internet queues and
// starts one OutboundDeliveryWorker per due queue (up to the connection maximum, inside the
// dial-up timetable), the worker, which resolves the queue's targets (MX hosts, smart hosts,
// static routes, sender routes) and tries them in order with the SMTP connection procedure, and
// EtrnWorker, which asks a remote host by ETRN to send the mail it holds for this gateway.
//
// All three are gateway threads (gateway_core). The scheduler is started once per pass by
// GatewayServer::StartWorkerThreads when the connection type includes Internet delivery.
#pragma once

#include "delivery/delivery_worker.h"
#include "delivery/smtp_client_session.h"
#include "foundation/timetable.h"
#include "gateway/gateway_thread.h"
#include "mailformat/spool_message.h"

#include <cstdint>

namespace brask {

class GatewayServer;

// The option word of the Internet connections: "OutboundSMTPFlags" with the "OutboundESMTP..."
// switches over it, bit 42 always, bit 48 when "OutboundESMTPConvDSNNeverToNullSender" is off,
// and the three "OutboundIgnore..." switches (bits 44, 46, 47). Any thread.
SmtpClientOptions OutboundClientOptions();
// The connection flags: protocol lines with "VerboseTransfer", TLS session lines with it and
// "VerboseTLS", certificate verification ("OutboundSMTPTLSVerify") and, with it, revocation checks
// and DANE ("...OCSPAndCLR", "...DANE"). Any thread.
ConnectionFlags OutboundConnectionFlags();
// The profile of the Internet connections from the current settings. Any thread.
DeliveryProfile OutboundDeliveryProfile();

// True when the domain of one of the message's recipients is an entry of
// "OutboundSMTPTLSReqired" or "OutboundSMTPTLSRequired" (ASCII case ignored). Any thread.
bool IsTlsRequiredForMessage(const SpoolMessage& message);
// The send rate limit of the message in bytes per second (0: none): the exclusion rate for listed
// senders or recipients and inside the exclusion window of the day, else the normal rate. Any
// thread.
uint32_t GetSendBandwidthLimit(const SpoolMessage& message);
// Splits a "SOCKSHost" text: "name" or "name:port" (a port of digits after the only colon; an
// address with several colons is an IPv6 literal without a port). portOut 0 when none is given.
void SplitSocksHost(const SharedString& text, SharedString& hostOut, uint32_t& portOut);

class OutboundScheduler : public GatewayThread {
public:
  // Builds the dial-up and the ETRN timetables from their settings (never run yet).
  explicit OutboundScheduler(GatewayServer* owner);
  ~OutboundScheduler() override;

  // Polls until the thread is stopped (RunManagerLoop): the display and deliver-now requests,
  // then a worker for a due queue when the limits and the dial-up timetable allow, else an ETRN
  // thread when that is due, or 100 ms of sleep. Returns 1.
  uint32_t Run() override;
  // Logs the display of the Internet queues, each line with this thread's number.
  void LogQueueDisplay();

private:
  // One round; false when nothing was started (the caller sleeps).
  bool PollOnce(const ConnectionFlags& flags, const SmtpClientOptions& options);

  Timetable dialUpTimetable_;
  Timetable etrnTimetable_;
  int32_t maxConnections_ = 100;
  bool etrn_ = false;
  bool etrnAtEveryConnection_ = false;
};

class OutboundDeliveryWorker : public DeliveryWorker {
public:
  // Delivers the Internet queue queueId; the words are copied. With etrnAfterConnect the thread
  // starts an ETRN thread once the outbound link is open.
  OutboundDeliveryWorker(GatewayServer* owner, int32_t queueId, int32_t etrnAfterConnect,
                         const ConnectionFlags* connectionFlags,
                         const SmtpClientOptions* clientOptions);
  ~OutboundDeliveryWorker() override;

  // Marks the queue running, counts itself, signals ready, opens the outbound link, delivers,
  // gives the link back, then clears both. Returns 1.
  uint32_t Run() override;
  // Resolves the queue's targets and tries them in order until one takes the queue, then
  // ExpireMessages with the last host tried.
  void DeliverQueue();
  // Fails every message of the queue with status (a DSN each) and removes it with its files.
  void FailAllMessages(int32_t status);
  // Fails the messages whose expiry has come (a DSN naming lastHost) and removes them.
  void ExpireMessages(const SharedString& lastHost);
  // One connection to one target with the Internet profile: 1 when the queue was dealt with, 0
  // when the next target should be tried.
  int32_t DeliverOutbound(NetEndpoint target, bool smartHost, bool lastTarget);

private:
  const int32_t etrnAfterConnect_;
};

class EtrnWorker : public GatewayThread {
public:
  explicit EtrnWorker(GatewayServer* owner);
  ~EtrnWorker() override;

  // One ETRN attempt at "ETRNHost" (else the first smart host) for "ETRNList" (else the gateway's
  // own names and its internal domains). Returns its status, 0 on success.
  uint32_t Run() override;
};

// Starts an EtrnWorker and waits for its ready signal; logs when it cannot be started.
void StartEtrnThread(GatewayServer* gateway);

} // namespace brask
