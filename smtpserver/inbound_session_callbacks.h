// InboundSessionCallbacks: the gateway's answers to the ESMTP engine for one connection. The
// session thread builds one object per connection after its connection checks, hands it to
// RunEsmtpServerSession and destroys it when the engine returns. The object owns nothing; what
// it changes (counters, caches, statistics files, request flags, the run flag) is the gateway's,
// which locks itself, so many sessions may call their own objects at once.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"
#include "smtpserver/connection_slots.h"
#include "smtpserver/smtp_server_callbacks.h"

#include <cstdint>

namespace brask {

class GatewayServer;

class InboundSessionCallbacks : public SmtpServerCallbacks {
public:
  // fromInternal: 1 when the peer is the internal mail server or a listed internal host; it
  // chooses the outbound limits wherever a limit exists for both directions. The gateway must
  // outlive the object (null takes no message). slot: the connection's slot in the gateway's
  // table, which the client's waits are marked in and whose wait limit applies (null: none); with
  // fromInternal it moves into the table's internal room (ConnectionSlots::MoveToInternal).
  InboundSessionCallbacks(int32_t threadNumber, GatewayServer* gateway, int32_t fromInternal,
                          ConnectionSlots::Slot* slot = nullptr);
  ~InboundSessionCallbacks() override;

  // 68 over the payload limit (size times recipients, in 64 bits) or the size limit of the
  // direction; 63 when the message could not be made safe (control file written durably without
  // replacing one, then the rename to "TXT" without replacing, then the folder synced; on a
  // failure nothing of the message stays in "MSG-IN");
  // otherwise 0 after the message was counted and handed to AcceptReceivedMessage (and marked
  // as the session's progress in its slot).
  int OnMessageReceived(SpoolMessage& message, uint32_t size) override;
  // Appends the keyword "XBRASK30" by which a peer gateway of the same kind knows this server.
  void AddEhloKeywords(StringArray& keywords) override;
  // 1 with the counters filled when the peer is on "MRTGAllowIP"/"MRTGAllowHost", else 0.
  int OnMrtgQuery(const Socket& peer, MonitoringCounterRecord& counters) override;
  // 1 with the status line when the peer is on "NAGIOSAllowIP"/"NAGIOSAllowHost", else 0.
  int OnNagiosQuery(const Socket& peer, SharedString& textOut) override;
  // The connection and sender policy, then the refusal bookkeeping.
  int CheckSender(SpoolMessage& message, EnvelopeRecipient& sender, uint32_t declaredSize) override;
  // TranslateRecipient and TranslateFaxAddress, both always; 1 when either changed it.
  int RewriteRecipient(SpoolMessage& message, EnvelopeRecipient& recipient) override;
  // The recipient policy, then the declared size (68), then the refusal bookkeeping.
  int CheckRecipient(SpoolMessage& message, EnvelopeRecipient& recipient,
                     uint32_t declaredSize) override;
  // GatewayServer::CheckAuthCredentials with the thread number.
  int CheckAuth(const Socket& peer, AuthMechanism mechanism, const SharedString& challenge,
                const SharedString& user, const SharedString& secret) override;
  // 155 for a peer on neither signal allow list; 156 for an unknown name; 157 for a "SendLog.sig"
  // argument that is no mail address; else 0 after the signal acted.
  int OnSignalCommand(const Socket& peer, const SharedString& text) override;
  // The auto-white-list commands of a peer gateway ("user part:address" or "address"): 178 for a
  // peer on neither "InboundAWLAllowIP" nor "InboundAWLAllowHost". Query: 0 listed, 179 not
  // listed; update (as for a sent message) and delete: 0.
  int OnAwlQuery(const Socket& peer, const SharedString& data) override;
  int OnAwlUpdate(const Socket& peer, const SharedString& data) override;
  int OnAwlDelete(const Socket& peer, const SharedString& data) override;
  // 1 when the queues are over their watermarks or a delivery side is down (overload).
  int IsConnectionRefused(const Socket& peer) override;
  // 1 when "InboundSMTPMaxMsgCount" (not 0) is reached.
  int IsMessageLimitReached(uint32_t count) override;
  // 1 when "InboundSMTPMaxBadMailSession" (not 0) is reached.
  int IsBadMailLimitReached(uint32_t count) override;
  // 1 with "InboundSMTPGreetDelaySeconds" * 1000 unless the peer is exempt.
  int GetGreetDelay(const Socket& peer, int& delayMsOut) override;
  // Kind 1: the "SMTPTextBanner" lines (1 when there are any).
  int GetBannerLines(int kind, StringArray& linesOut) override;
  // Kinds 2, 3, 4: "SMTPTextSLS", "SMTPTextGrey", "SMTPTextSPF"; 1.
  int GetReplyText(int kind, SharedString& textOut) override;
  // The next value of the gateway's transaction counter in base 36 (lower case).
  void NewTransactionId(SharedString& idOut) override;
  // The receive rate of the message in bytes per second (0 none).
  uint32_t GetBandwidthLimit(const SpoolMessage& message) override;
  // Outside peers: "InboundSMTPMaxJunkCommands", RCPT TO commands without a message up to twice
  // "InboundSMTPMaxSendToMessage" and at least 1000 more than it (10000 when it is 0, no limit
  // per message), and "InboundSMTPMaxSessionTime"; the internal server's sessions keep the
  // defaults (no limit).
  void GetSessionBounds(SessionBounds& boundsOut) override;
  // Marks the wait in the connection's slot; a client that kept it waiting too long makes its
  // address cool there.
  void OnClientWait(ClientWait event) override;
  // The slot's wait limit (shorter under stress, 0 once its slot went to another connection).
  uint32_t GetWaitLimit(uint32_t normalMs) override;
  // The slot's least data rate ("InboundSMTPStressMinDataRate" under stress, else none).
  DataPace GetDataPace() override;
  // Marks the transfer in the connection's slot.
  void OnDataTransfer(bool receiving) override;
  // Why the connection's slot went to a new connection (ConnectionSlots::Why).
  TakeOver GetTakeOver() override;
  // The connection's slot leaves its address's share and the outside count
  // (ConnectionSlots::MarkEnding).
  void OnSessionEnding(bool quit) override;
  // 1 while the gateway refuses AUTH from the peer's address after too many failures; never for
  // the internal server.
  int IsAuthRefused(const Socket& peer) override;
  // Logs the failure with the peer's address and the user name (whatever the verbose switches),
  // counts an auto-block hit with "InboundBlockABIP" and "InboundBlockABIPAddSMTPLevel", and
  // counts the failure of the address: returns the delay before the answer (none for the
  // internal server) and logs the lock it may start.
  uint32_t OnAuthFailed(const Socket& peer, const SharedString& user) override;
  // Outside peers: the address's lock and its limit, counted with the checks under way of all
  // its sessions (AuthFailureTable::BeginCheck); the internal server is never refused.
  int BeginAuthCheck(const Socket& peer, uint32_t& waitMsOut) override;
  void EndAuthCheck(const Socket& peer) override;

private:
  // Counts a refusal (not a grey-listing delay), writes its spam-statistic row and, with
  // "InboundBlockABIP" and "InboundBlockABIPAddSMTPLevel", counts an offence of the peer's
  // address unless the status excuses the client (afterRecipient: the refusal of CheckRecipient,
  // else of CheckSender). Returns status.
  int RecordRefusal(const SpoolMessage& message, const SharedString& recipient, int status,
                    bool afterRecipient);
  // Ends the check BeginAuthCheck admitted, without a failure (none open: nothing).
  void ReleaseAuthCheck();
  // False for a peer on neither auto-white-list allow list; else the data split at its first ':'.
  bool SplitAllowedAwlData(const Socket& peer, const SharedString& data, SharedString& userOut,
                           SharedString& addressOut) const;

  int32_t threadNumber_;
  GatewayServer* gateway_;
  int32_t fromInternal_;
  ConnectionSlots::Slot* slot_;
  bool authCheckOpen_ = false; // BeginAuthCheck admitted a check in the failure table
  IpAddress authCheckAddress_; // the address it was admitted for
};

// True when the local time of day lies from begin to end, both included, each read as a time of
// day ("HH:MM" or "HH:MM:SS"). A blank or unreadable bound, or a begin later than the end (the
// window does not wrap past midnight), never matches.
bool IsInTimeWindow(const SharedString& begin, const SharedString& end, const TimeOfDay& now);

} // namespace brask
