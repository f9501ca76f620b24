// DeliveryWorker: the base of the delivery threads, one per queue being delivered, and the SMTP
// connection procedure they share. One call of DeliverToHost is one connection to one host:
// preparation (implicit TLS, time-outs, BDAT table, bind address), the connection with its
// failure handling, DANE (outbound), the check of the host, AUTH, the message loop with the
// connection cache and the per-recipient results, and the end of the connection. The procedure
// is the same for the internal mail server and for the Internet; a DeliveryProfile carries what
// differs.
//
// A delivery thread works on copies of its queue's messages (QueueManager::TakeMessageAfter, one
// message at a time) and writes results back only through QueueManager operations, by queue key
// and message id.
#pragma once

#include "delivery/queue_manager.h"
#include "delivery/smtp_client_session.h"
#include "delivery/spool_hand_off.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "gateway/gateway_thread.h"
#include "net/net_endpoint.h"

#include <cstdint>

namespace brask {

class GatewayServer;

// What one side's connections do differently. Built once per connection from the settings.
struct DeliveryProfile {
  bool internalServer = true;   // statistics direction, counters, log texts, the server check
  uint32_t maxBytesSession = 0; // bytes per connection, 0 = no limit
  uint32_t maxCountSession = 0; // messages per connection, 0 = no limit
  bool connectionCache = false; // keep the connection open for mail arriving meanwhile
  uint32_t cacheWaitSeconds = 10;
  // Command, DATA initiation, data block and final reply time-outs, in seconds.
  uint32_t commandTimeout = 300;
  uint32_t dataBeforeTimeout = 120;
  uint32_t dataTimeout = 180;
  uint32_t dataAfterTimeout = 600;
  int32_t implicitTlsPort = 465; // a host on this port gets TLS at connect
  bool ipv6Allowed = false;
  uint32_t nextTrySeconds = 300;
  uint32_t temporaryExpirySeconds = 0; // applied to a message refused with 61
  bool relayedDsn = true;              // relayed DSNs for hosts without DSN support
  // Which failures of a whole message return it to its sender at once.
  bool timeoutIsPermanent = true;   // 7, 9, 10
  bool temporaryIsPermanent = true; // 61
  bool honorPermanent = true;       // 60
  bool serverCheck = false;         // refuse hosts that are no internal mail server
  // The Internet side only (internalServer false):
  bool smartHostTarget = false; // AUTH and the auto disable belong to smart-host targets
  int32_t defaultPort = 25;     // the port of a target that names none (port 0)
  bool returnPathNull = false;  // MAIL FROM:<> for every message
};

// The profile of the internal mail server from the current settings ("InboundSMTPMax...Session",
// "OutboundExchConnectionCache...", "OutboundExchTimeout_...", "InboundESMTPTLSAutoPort",
// "OutboundExchIPv6", "ExchOutboundNormalNextTry", "ExchOutboundTempExpire", "CheckExchange",
// "OutboundExchDSNRelayed" and the three permanent-error switches). Any thread.
DeliveryProfile ExchangeDeliveryProfile();

// Records one failed attempt for every message of the queue: status, an empty enhanced status
// code, no reply lines, next try after nextTrySeconds (never after a message's expiry). Any
// thread.
void RescheduleWholeQueue(QueueManager& queues, int32_t queueId, int32_t status,
                          uint32_t nextTrySeconds);

// The notices written on a message's way out of its queue (its failure report, a relayed report),
// not yet handed to delivery; unwritten tells that one of them was due but could not be written
// (a full disk, a read-only spool folder: GatewayServer::SendFailedDsn), so that the message must
// not leave without it.
struct MessageNotices {
  PendingSpoolMessages pending;
  bool unwritten = false;
};

class DeliveryWorker : public GatewayThread {
public:
  // The words are copied. queues must outlive the thread (a member of the gateway).
  DeliveryWorker(GatewayServer* owner, QueueManager& queues, int32_t queueId,
                 const ConnectionFlags* connectionFlags, const SmtpClientOptions* clientOptions);
  ~DeliveryWorker() override;

  int32_t QueueId() const { return queueId_; }

  // One connection to host (a copy owned by the call) with the profile; lastHost tells whether
  // no other host follows. Returns 1 when the queue was dealt with at this host (every message
  // taken was delivered or failed permanently, or the queue ran empty), 0 when the next host
  // should be tried. The delivery thread only.
  int32_t DeliverToHost(NetEndpoint host, bool lastHost, const DeliveryProfile& profile);

protected:
  // Fails every message of the queue whose expiry has come with a DSN (repeated delivery
  // problems, naming remoteHost) and removes it with its files (one whose message file cannot be
  // used ends without a DSN, EndIfUnusable); with recordDelay each counts as a delivery for the
  // delay statistics; with countBadRecipients its recipients count as refused temporarily in the
  // bad-recipient table. A message whose DSN cannot be written stays as it was, held back for
  // retrySeconds (KeepForReport).
  void FailExpiredMessages(const SharedString& remoteHost, bool recordDelay, uint32_t retrySeconds,
                           bool countBadRecipients = false);
  // Checks the message file before the message is sent or reported (CheckSpoolMessageFile): when
  // it cannot be used, the message leaves its queue (the queue too when dropEmptyQueue and it is
  // empty then) and the spool (SetAsideUnusableMessage: moved aside, or its control file removed
  // when the message file is gone; no report is sent), and true is returned. A file that cannot
  // be opened at the moment (kNotNow) keeps the message: false.
  bool EndIfUnusable(const SpoolMessage& message, bool dropEmptyQueue);
  // Takes the message out of its queue and the spool (remaining null) or leaves it with the
  // remaining recipients, together with the notices written for it: through a SpoolHandOff when
  // there are any, so that a crash neither sends a notice twice nor loses it. Without notices
  // the message file's removal (synced) comes first, so the window in which a restart could
  // deliver a message again is one step. Returns true when settled so. False when a notice was
  // due but not written (notices.unwritten) or the notices could not be queued (logged): their
  // files are removed and the message is left in its queue and on disk as it was, for the caller
  // to keep the report owed (KeepForReport, KeepUnreported).
  [[nodiscard]] bool SettleMessage(const SpoolMessage& message, const RecipientArray* remaining,
                                   MessageNotices& notices, bool dropEmptyQueue);
  // After a SettleMessage that returned false for a message that nobody took: the message stays
  // in its queue as it was, held back for retrySeconds without an attempt counted, and a line
  // says so (with successNotice, that only a success notice is owed on it); the same attempt,
  // and its report, come again then.
  void KeepForReport(const SpoolMessage& message, uint32_t retrySeconds,
                     bool successNotice = false);
  // At the start of a round, before any connection: writes the relayed success notices owed on
  // the queue's messages that are due (EnvelopeRecipient::successNoticeOwed) and settles each
  // message with the recipients still to be delivered to (none: it leaves the spool); one whose
  // notice cannot be written yet is held back (KeepForReport). Returns false when the queue holds
  // no message then (it is removed).
  bool SettleOwedNotices(uint32_t retrySeconds);
  // The relayed success notices owed on message, one per host that took it, written into
  // notices.
  void WriteOwedNotices(const SpoolMessage& message, MessageNotices& notices);
  // Once a second at most, while the thread works on its queue: writes the durable states of the
  // queue's control files that a full or read-only disk kept back (QueueManager::WriteQueueStates;
  // retry states are the control file writer's); called from the thread's long walks (the
  // message loop, the expired messages, the owed notices).
  void KeepQueueStatesWritten();

  QueueManager& queues_;
  const int32_t queueId_;
  const ConnectionFlags connectionFlags_;
  SmtpClientOptions clientOptions_; // the outbound worker sets bit 38 per queue
  uint32_t statesWrittenTicks_ = 0; // the last KeepQueueStatesWritten that wrote
  const uint32_t roundStartTicks_;  // the thread's round began (a round per thread)

private:
  struct Connection;

  // Steps of DeliverToHost; each logs what it did.
  int OpenConnection(Connection& connection);
  // DANE (RFC 7672 section 2.2), outbound only: with options bit 51 and a usable authenticated
  // TLSA record of the host, a session without TLS or whose certificate DANE did not authenticate
  // is ended (QUIT) and the whole queue rescheduled with 169 or 168 and "4.7.5"; false then.
  bool CheckDane(Connection& connection);
  bool CheckServer(Connection& connection);
  bool AuthenticateAtHost(Connection& connection);
  void RunMessageLoop(Connection& connection);
  // The result of one message: false when the loop must end. connection.resumeAfter tells which
  // message comes next (0: the front of the queue). firstMessage is cleared once a transaction
  // was begun on the connection (the next one needs an RSET first).
  bool DeliverOneMessage(Connection& connection, SpoolMessage& message, bool& firstMessage);
  // The outbound session's own steps before connecting: the SOCKS proxy and the DANE records.
  void PrepareOutbound(Connection& connection);
  // Statistics and the failed DSN (written into notices) of a message refused as a whole.
  void FailWholeMessage(Connection& connection, const SpoolMessage& message, int32_t status,
                        const SharedString& enhanced, const StringArray& replies,
                        MessageNotices& notices);
  // After a SettleMessage that returned false for a message the peer (relayHost) took for some
  // recipients: those leave the message (they have it, and must not get it twice) except the
  // relayed ones, which stay as owed their success notice only (successNoticeOwed, never
  // delivered to again); the ones refused for good stay with the ones refused for now, so that
  // the refusal and its report come again with the next attempt, retrySeconds from now. Returns
  // true when the message stays queued.
  bool KeepUnreported(const SpoolMessage& message, const RecipientArray& permanent,
                      const RecipientArray& temporary, const RecipientArray& relayed,
                      const SharedString& relayHost, bool dropEmptyQueue, uint32_t retrySeconds);
  // Counters, statistics and the notices (failed DSN for the permanent refusals, relayed DSN,
  // written into notices) of a message of size bytes that the peer took; status becomes 61
  // when recipients were refused temporarily.
  void RecordAcceptedMessage(Connection& connection, const SpoolMessage& message, uint64_t size,
                             const RecipientArray& permanent, const RecipientArray& temporary,
                             int32_t& status, const SharedString& enhanced,
                             const StringArray& replies, uint32_t rate, MessageNotices& notices);
  // The recipients a relayed DSN goes for: without DSN support at the peer (and relayed DSNs on),
  // those that asked for success notices and were refused neither way.
  RecipientArray RelayedRecipients(const Connection& connection, const SpoolMessage& message,
                                   const RecipientArray& permanent,
                                   const RecipientArray& temporary) const;
  // The failed DSN for recipients of message (the arguments of every failure of this procedure),
  // written into notices.
  void SendFailedDsnFor(const Connection& connection, const SpoolMessage& message,
                        const RecipientArray& recipients, int32_t status,
                        const SharedString& enhanced, const StringArray& replies,
                        const WideStringArray& information, MessageNotices& notices);
  void LogClosed(const Connection& connection) const;
  // After a failure that made the whole queue wait: at the last host, the queue is held until its
  // next probe, and the messages queued until then wait with it (QueueManager::HoldQueue); the
  // time the round has taken so far is the cost of a probe that fails the same way.
  void HoldAfterLastHost(const Connection& connection);
};

} // namespace brask
