// SmtpServerCallbacks: everything the ESMTP engine asks of the gateway. The engine makes no policy
// decision of its own; each question about the peer, the sender, a recipient, AUTH credentials,
// limits, configured texts and the private peer commands goes through one of these operations,
// and every received message leaves the engine through OnMessageReceived.
//
// Deciding operations return 0 to let the dialogue go on, or one of the program's status codes
// (foundation/status_codes.h): 63 not stored, 66 to 88 policy refusals, 155 to 157 signal
// commands, 178 and 179 auto-white-list commands. Every operation has a default that does nothing
// and returns 0 (no answer, nothing refused, not authenticated).
//
// The session thread builds one object per connection and the engine calls it only from that
// thread; implementations lock whatever they share with other sessions.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/unique_id.h"
#include "mailformat/envelope.h"
#include "mailformat/spool_message.h"
#include "net/auth_mechanism.h"
#include "net/socket.h"

#include <cstdint>

namespace brask {

// The wait for a command line and for each AUTH exchange line (RFC 5321 section 4.5.3.2.7: five
// minutes).
constexpr uint32_t kCommandTimeoutMs = 300000;

// What one session may take of the server, so that a peer cannot hold its slot: the normal wait
// for the client's next line, the commands that advance no transaction before the session is
// closed, the recipients without a message, and the session's whole time.
struct SessionBounds {
  uint32_t commandWaitMs = kCommandTimeoutMs;
  // HELO, EHLO, RSET, NOOP, HELP, VRFY, STARTTLS, the private peer commands, unrecognised
  // commands, a MAIL FROM or AUTH that was refused and an RCPT TO that added no recipient (a
  // duplicate, one refused for good with a 5xx reply, one without a transaction; not one refused
  // for now with a 4xx reply, such as one past the recipient limit), counted since the last
  // accepted message; the next such command (or RCPT TO) after this many is answered 421 and the
  // session closed. 0: no limit.
  uint32_t junkCommandLimit = 0;
  // RCPT TO commands since the last accepted message; the next one after this many is answered
  // 421 and the session closed. 0: no limit.
  uint32_t recipientCommandLimit = 0;
  // From the session's start; past it the session ends with 421 at its next wait for the client,
  // or within a second of a wait in progress (a command line, message data, a TLS handshake).
  // 0: no limit.
  uint32_t sessionTimeMs = 0;
};

// The least rate at which a message's data must arrive (GetDataPace): bytesPerSecond or more
// over every windowMs; 0 for either: none.
struct DataPace {
  uint32_t bytesPerSecond = 0;
  uint32_t windowMs = 0;
};

// The events of a wait for the client (OnClientWait).
enum class ClientWait { kBegins, kAnswered, kTimedOut };

// Why a session's slot went to a new connection (GetTakeOver).
struct TakeOver {
  enum class Reason {
    kNone,         // not taken over, or for no reason the callbacks know
    kAddressShare, // its address held more slots than its share and the newcomer's fewer
    kIdle,         // its client had kept it waiting longest
    kNoMessage,    // it had gone longest without an accepted message
  };
  Reason reason = Reason::kNone;
  uint32_t seconds = 0; // kIdle: the wait so far; kNoMessage: the time without a message
  uint32_t held = 0;    // kAddressShare: the slots its address held
  uint32_t share = 0;   // kAddressShare: the share of one address then
  // kAddressShare: the session was receiving a message and finished it before it ended.
  bool afterMessage = false;
};

class SmtpServerCallbacks {
public:
  virtual ~SmtpServerCallbacks();

  // 1. The message is complete in its temporary spool file and its envelope is filled. The file's
  // content is synced, its name is not: a taker that returns 0 makes the message durable itself
  // (a durable write in the spool folder syncs the folder). 0 when taken over; 68 (size limit) or
  // 63 (not stored): the engine deletes the file.
  virtual int OnMessageReceived(SpoolMessage& message, uint32_t size);
  // 2. May append the gateway's own EHLO keyword lines (called once per session).
  virtual void AddEhloKeywords(StringArray& keywords);
  // 3. 1 when the peer may ask and the counters were filled; 0 refused.
  virtual int OnMrtgQuery(const Socket& peer, MonitoringCounterRecord& counters);
  // 4. 1 when the peer may ask and the status text was filled; 0 refused.
  virtual int OnNagiosQuery(const Socket& peer, SharedString& textOut);
  // 5. Nonzero when queuing for the node was started. The engine has no ETRN command and never
  // calls it.
  virtual int OnEtrn(const SharedString& nodeName);
  // 6. MAIL FROM: 0 or a refusal status; declaredSize is the SIZE parameter (0 without).
  virtual int CheckSender(SpoolMessage& message, EnvelopeRecipient& sender, uint32_t declaredSize);
  // 7. Before each CheckRecipient; may change the recipient; 1 when it did.
  virtual int RewriteRecipient(SpoolMessage& message, EnvelopeRecipient& recipient);
  // 8. RCPT TO: 0 or a refusal status.
  virtual int CheckRecipient(SpoolMessage& message, EnvelopeRecipient& recipient,
                             uint32_t declaredSize);
  // 9. 1 when the credentials are good, 0 when not. The challenge is the CRAM-MD5 challenge the
  // engine sent (empty for PLAIN and LOGIN); the secret is the password or the CRAM-MD5 digest.
  // The secret may never be logged.
  virtual int CheckAuth(const Socket& peer, AuthMechanism mechanism, const SharedString& challenge,
                        const SharedString& user, const SharedString& secret);
  // 10. Nonzero when code and text were filled (the code comes in preset to 252).
  virtual int OnVrfy(const SharedString& argument, int& replyCode, SharedString& replyTextOut);
  // 11. 0, 155 (host not allowed), 156 (unknown signal) or 157 (invalid argument).
  virtual int OnSignalCommand(const Socket& peer, const SharedString& text);
  // 12. 1 when the server refuses this connection's mail (asked only under overload).
  virtual int IsConnectionRefused(const Socket& peer);
  // 13. 0 listed, 179 not listed, 178 host not allowed.
  virtual int OnAwlQuery(const Socket& peer, const SharedString& data);
  // 14., 15. 0 or 178.
  virtual int OnAwlUpdate(const Socket& peer, const SharedString& data);
  virtual int OnAwlDelete(const Socket& peer, const SharedString& data);
  // 16. Asked at each RSET with the number of RSET commands of the session so far; 1 ends it.
  virtual int IsMessageLimitReached(uint32_t count);
  // 17. Asked after every RCPT TO reply with the number of unknown recipients so far; 1 ends it.
  virtual int IsBadMailLimitReached(uint32_t count);
  // 18. 1 with delayMsOut set when the greeting waits (asked only when the option is set).
  virtual int GetGreetDelay(const Socket& peer, int& delayMsOut);
  // 19. 1 when lines were given; kind 1 is the greeting banner.
  virtual int GetBannerLines(int kind, StringArray& linesOut);
  // 20. 1 when the text was filled; kinds 2 (SLS refusal), 3 (grey-listing), 4 (SPF refusal).
  virtual int GetReplyText(int kind, SharedString& textOut);
  // 21., 22. The MAIL and RCPT command texts before they are parsed.
  virtual void OnMailCommand(const SharedString& commandText);
  virtual void OnRcptCommand(const SharedString& commandText);
  // 23. A new transaction id (the message id of a received message).
  virtual void NewTransactionId(SharedString& idOut);
  // 24. The receive rate limit for the message in bytes per second, 0 for none.
  virtual uint32_t GetBandwidthLimit(const SpoolMessage& message);
  // 25. The bounds of the session (asked once, before the greeting); the default leaves them as
  // SessionBounds has them.
  virtual void GetSessionBounds(SessionBounds& boundsOut);
  // 26. The engine begins a wait for the client (its next command line, the rest of a line or of
  // a message's data, a TLS handshake), ends it with input there, or gives up on the client
  // because it kept the engine waiting too long (the wait limit, the line's time, the session's
  // time or the least data rate ran out).
  virtual void OnClientWait(ClientWait event);
  // 27. The longest wait for the client now, asked about once a second while the engine waits:
  // normalMs (the normal wait of a command line, of one read of a message's data, of a TLS
  // handshake or of a reply's send), less when the server is short of room, 0 when the session
  // must end at once. The default is normalMs.
  virtual uint32_t GetWaitLimit(uint32_t normalMs);
  // 28. 1 when AUTH is refused for now before any exchange ("454 4.7.0"), 0 when it may go on.
  virtual int IsAuthRefused(const Socket& peer);
  // 29. An AUTH of the user failed (the user name is the client's own bytes). Returns the
  // milliseconds the engine waits before it answers; 0 none.
  virtual uint32_t OnAuthFailed(const Socket& peer, const SharedString& user);
  // 30. The credentials of an AUTH have arrived and are about to be checked: 1 refuses them
  // unchecked ("454 4.7.0"), 0 lets them be checked after waitMsOut milliseconds. After a 0 the
  // engine ends the check with OnAuthFailed (refused credentials) or EndAuthCheck (accepted
  // ones, or a stop during the wait). The default admits at once.
  virtual int BeginAuthCheck(const Socket& peer, uint32_t& waitMsOut);
  // 31. The check that BeginAuthCheck admitted ended without a failure.
  virtual void EndAuthCheck(const Socket& peer);
  // 32. The least rate of a message's data now, asked about once a second while the data comes
  // (for BDAT also before and during each wait for the next command of the transaction). The
  // default is none.
  virtual DataPace GetDataPace();
  // 33. A message's data begins (true) to arrive, or its transfer is over (false): for DATA and
  // XBDATA after the reply that ends the message; for BDAT the chunks of one transaction are one
  // transfer, over after the reply to the last chunk or when RSET or a failed chunk ends the
  // transaction.
  virtual void OnDataTransfer(bool receiving);
  // 34. Why the session must end at once after GetWaitLimit gave 0: the reason its slot went to
  // a new connection. The default is kNone.
  virtual TakeOver GetTakeOver();
  // 35. The session ends: told once, before the reply that ends it is sent (quit: the reply to
  // QUIT), or before the close when no reply ends it. No wait for the client follows; the reply
  // and the close ask GetWaitLimit for their time. The default does nothing.
  virtual void OnSessionEnding(bool quit);
};

} // namespace brask
