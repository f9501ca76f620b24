// The ESMTP command engine: one complete SMTP server dialogue (RFC 5321) on an accepted
// connection. It greets, reads command lines one at a time, answers each at once (RFC 2920
// pipelining: pipelined commands wait in the socket's read-ahead until their turn), keeps the
// connection and transaction state and closes the connection. Every policy question goes to
// SmtpServerCallbacks; the engine itself decides nothing about peers, senders or recipients.
//
// Replies carry RFC 3463 enhanced status codes only after the client greeted with EHLO. Reply
// texts on the wire are fixed English texts.
//
// One session runs on its caller's thread; its state is private to it. Many sessions may run at
// once, each on its own Socket.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "mailformat/message_structure.h"
#include "mailformat/spool_message.h"
#include "net/host_addresses.h"
#include "net/socket.h"
#include "smtpserver/smtp_server_callbacks.h"

#include <cstdint>
#include <memory>

namespace brask {

// Bits of the per-connection option word (SmtpServerOptions) that the engine reads. The low 32
// bits share their layout with the SMTP client's option word. Bits 4 to 8, 20, 22 and 26 count
// only with kServerEsmtp; bits 2 and 15 to 18 only with kServerEsmtp and kServerAuth.
constexpr uint64_t kServerEsmtp = uint64_t{1} << 0;          // EHLO and the keyword list
constexpr uint64_t kServerAuth = uint64_t{1} << 1;           // SMTP AUTH available
constexpr uint64_t kServerCramMd5Allowed = uint64_t{1} << 2; // no NTLM: CRAM-MD5 may be offered
constexpr uint64_t kServerDsn = uint64_t{1} << 4;            // RFC 3461
constexpr uint64_t kServerPipelining = uint64_t{1} << 5;     // RFC 2920
constexpr uint64_t kServerXbdata = uint64_t{1} << 6;         // compressed transfer between gateways
constexpr uint64_t kServerChunking = uint64_t{1} << 7;       // RFC 3030 BDAT
constexpr uint64_t kServerSize = uint64_t{1} << 8;           // RFC 1870
constexpr uint64_t kServerRepairRecipient = uint64_t{1} << 12;
constexpr uint64_t kServerCramMd5 = uint64_t{1} << 15;      // RFC 2195
constexpr uint64_t kServerAuthOldLogin = uint64_t{1} << 16; // the "AUTH=LOGIN" keyword
constexpr uint64_t kServerAuthPlain = uint64_t{1} << 17;    // PLAIN shown in the AUTH keyword
constexpr uint64_t kServerAuthLogin = uint64_t{1} << 18;    // LOGIN shown in the AUTH keyword
constexpr uint64_t kServerStartTls = uint64_t{1} << 20;     // RFC 3207
constexpr uint64_t kServer8BitMime = uint64_t{1} << 22;     // RFC 6152
constexpr uint64_t kServerPriority = uint64_t{1} << 26;     // RFC 6710 MT-PRIORITY style
constexpr uint64_t kServerHoneyPot = uint64_t{1} << 32;     // counters may close the session
constexpr uint64_t kServerGreetDelay = uint64_t{1} << 33;
constexpr uint64_t kServerEnforceFqdn = uint64_t{1} << 34; // blank HELO argument refused
constexpr uint64_t kServerBlankInvalidReturnPath = uint64_t{1} << 36;
constexpr uint64_t kServerAwl = uint64_t{1} << 37;                // XBAWLQ, XBAWLU, XBAWLD
constexpr uint64_t kServerNoReceived = uint64_t{1} << 40;         // no Received header
constexpr uint64_t kServerNoReceivedInternal = uint64_t{1} << 41; // bit 40 for private peers
constexpr uint64_t kServerOverload = uint64_t{1} << 43;           // ask IsConnectionRefused
constexpr uint64_t kServerReceivedFor = uint64_t{1} << 45;        // "for" clause in Received
constexpr uint64_t kServerHideSlsInfo = uint64_t{1} << 49;
constexpr uint64_t kServerSignal = uint64_t{1} << 50; // XBSIG
constexpr uint64_t kServerMrtg = uint64_t{1} << 51;   // XBMRTG
constexpr uint64_t kServerNagios = uint64_t{1} << 52; // XBNAGIOS

// Connection-flag bit that adds TLS details to the protocol log (with bit 0).
constexpr uint64_t kConnectionVerboseTls = uint64_t{1} << 26;

// The longest command line the engine reads: RFC 4954 section 4 asks servers to take AUTH lines
// of 12288 octets; every other command is far shorter (RFC 5321 section 4.5.3.1.4).
constexpr uint32_t kCommandLineLimit = 12288;
// The longest linger of the closing Socket::Close of a session whose slot is still open (one
// whose slot left the count closes without lingering).
constexpr uint32_t kSessionCloseLingerMs = 60000;
// The name that stands in for a blank HELO or EHLO argument (RFC 2606 section 2 reserves
// ".invalid").
constexpr const char* kBlankHeloName = "unnamed-client.invalid";

// The session record. Counters are unsigned 32-bit and start at 0.
struct EsmtpSessionState {
  bool heloSeen = false; // HELO or EHLO accepted since the start or the last STARTTLS
  bool ehloMode = false; // the last accepted greeting was EHLO: enhanced codes, ESMTP verbs
  bool senderAccepted = false;
  bool noTemporaryRefusal = true; // no 4xx refusal in this transaction (554 or 454 at DATA)
  uint32_t declaredSize = 0;      // SIZE of the last MAIL FROM, 0 without
  bool tlsActive = false;
  SharedString tlsCipherDescription;
  SharedString tlsShortText; // "(version:cipher:bits)" for the Received header
  bool authenticated = false;
  SpoolMessage message;          // the envelope of the transaction being built
  SharedString partialBdatPath;  // a partly received BDAT message file, empty when none
  uint64_t partialBdatBytes = 0; // message bytes of the chunks in partialBdatPath
  // The structure check of the chunks in partialBdatPath (null when none).
  std::unique_ptr<MessageStructureCheck> partialBdatStructure;
  SharedString heloArgument;
  HostAddresses peer; // the connection's peer name and addresses, copied before the greeting
  int32_t slsVerdict = SpoolMessage::kSlsNotChecked; // kept for the whole session
  SharedString slsText;
  int32_t spfResult = SpoolMessage::kSpfNotChecked; // kept until the transaction reset
  int32_t spfExclusionResult = SpoolMessage::kSpfNotChecked;
  StringArray keywords; // the EHLO keyword lines, built once
  uint32_t unrecognisedCount = 0;
  uint32_t dataWithoutRecipientsCount = 0;
  uint32_t relayDeniedCount = 0;
  uint32_t rsetCount = 0;
  uint32_t helpCount = 0;
  uint32_t noopCount = 0;
  uint32_t authCount = 0;
  uint32_t unknownUserCount = 0;
  // Commands that advanced no transaction since the last accepted message (SessionBounds).
  uint32_t junkCommands = 0;
  // RCPT TO commands since the last accepted message (SessionBounds).
  uint32_t recipientCommands = 0;
  // The last RCPT TO was refused for now (a 4xx reply): not counted as junk.
  bool recipientDeferred = false;
  uint32_t acceptedMessages = 0;
};

// The greeting a session starts with.
enum class GreetingKind {
  kNormal,      // the banner lines, or "220 <own host name> ESMTP <version text>"
  kEarlyTalker, // the client spoke during the greet delay: 554, then the end
  kRefused,     // overload: 421, then the end
};

class EsmtpSession;

// What a read of the client beyond the first byte of a command waits for, and so how it is
// bounded (ClientReadGuard).
enum class ClientReadKind {
  kLine,      // the rest of a command line: the wait limit of a command for the whole line
  kData,      // a message's data: the wait limit of one read for each wait, and the least rate
  kHandshake, // a TLS handshake: the wait limit of a handshake for all of it
};

// One message's data as the slot table and the least rate see it, from the first read of its
// data to the reply that ends it: for DATA and XBDATA that one read and the final reply; for BDAT
// every chunk of the transaction and the command waits between them, until the reply to BDAT
// LAST, an RSET or a failed chunk ends the transaction (EsmtpSession::DropPartialBdat). While it
// is open the callbacks count the session as receiving (OnDataTransfer), so that a large
// message is not taken for a session without progress between its chunks or before its reply;
// and the least rate (GetDataPace) is measured over all of it, so that small chunks cannot begin
// a new measure each and the waits between chunks count. With TLS one record (kTlsRecordSlack)
// is allowed for: the bytes of a record come out only once it is whole, so a window short of the
// rate by no more than a record goes on (instead of failing) until the rate over it is kept. The
// rate measures what the client sent, not how soon this side read it: bytes that have arrived and
// wait unread (Socket::UnreadInput) count as come, so that a server busy with its disk or short
// of processor time cuts no client that kept to the rate. Used on the session thread.
class DataTransfer {
public:
  explicit DataTransfer(EsmtpSession& session) : session_(session) {}

  ~DataTransfer();
  DataTransfer(const DataTransfer&) = delete;
  DataTransfer& operator=(const DataTransfer&) = delete;

  // Opens the transfer unless it is open (OnDataTransfer(true), the rate window from now).
  // throttleBytesPerSecond: the rate the server itself holds the data to now (GetBandwidthLimit,
  // 0 none); the least rate asks at most half of it, so that no transfer fails for the server's
  // own throttle.
  void Begin(uint32_t throttleBytesPerSecond);

  // A read of the transfer ended after it had taken the bytes (counted towards the next reads).
  void AddBytes(uint64_t bytes) { bytes_ += bytes; }

  // The least rate now, with readBytes taken by the read under way (0 between reads): 0 or
  // kStatusDataTooSlow. 0 while closed.
  int Check(uint64_t readBytes);
  // Closes an open transfer (OnDataTransfer(false)).
  void End();

private:
  EsmtpSession& session_;
  bool open_ = false;
  uint32_t throttle_ = 0;
  uint64_t bytes_ = 0;     // the bytes of the reads that ended
  bool windowOpen_ = true; // the rate window, from Begin until the pace says none
  uint32_t windowStart_ = 0;
  uint64_t windowBytes_ = 0;
};

// The bytes of one TLS record at most (RFC 8446 section 5.1, RFC 5246 section 6.2.1: 2^14).
constexpr uint64_t kTlsRecordSlack = 16384;

// The guard (ReceiveGuard) of one read of the client: the session's time, the wait limit the
// callbacks give now for the read's normal wait (GetWaitLimit, so shorter under stress and 0 once
// the session lost its slot), and for message data the least rate of its DataTransfer. A wait of
// a second or more is told to OnClientWait (kBegins, then kAnswered when bytes come or at the
// end). Its codes: 9 the wait limit ran out, 195 the session's time, kStatusDataTooSlow the rate.
// One read on the session thread; End (or the destructor) closes what it told.
class ClientReadGuard {
public:
  // transfer: the open DataTransfer of a kData read (it must outlive the guard); null for the
  // other kinds.
  ClientReadGuard(EsmtpSession& session, ClientReadKind kind, uint32_t normalWaitMs,
                  DataTransfer* transfer = nullptr);
  ~ClientReadGuard();
  ClientReadGuard(const ClientReadGuard&) = delete;
  ClientReadGuard& operator=(const ClientReadGuard&) = delete;

  // The guard to hand to the Socket; valid while this object lives.
  ReceiveGuard Function();
  // See ReceiveGuard.
  int Check(uint32_t waitedMs, uint64_t receivedBytes);
  // Ends an open wait (answered); the guard is not asked afterwards.
  void End();

private:
  EsmtpSession& session_;
  ClientReadKind kind_;
  uint32_t normalWaitMs_;
  DataTransfer* transfer_;
  uint32_t start_;       // ticks
  bool waiting_ = false; // a wait was told to OnClientWait
  bool asked_ = false;   // the callbacks were asked once
  uint32_t lastAsked_ = 0;
  bool ended_ = false;
};

// One session's engine. Built by RunEsmtpServerSession; the command handlers work on it. The
// reply senders return 0 or the code of the failed send, which they have logged already.
class EsmtpSession {
public:
  EsmtpSession(Socket& connection, SmtpServerCallbacks& callbacks, const SharedString& versionText,
               const SharedString& ownHostName, uint32_t announcedSize, uint64_t options,
               uint64_t connectionFlags);
  EsmtpSession(const EsmtpSession&) = delete;
  EsmtpSession& operator=(const EsmtpSession&) = delete;

  // Runs the whole dialogue and closes the connection. Returns the status of the last failed
  // step, 0 when the session ended normally or quietly.
  [[nodiscard]] int Run();

  // "<code> <enhanced> <text>" in ehloMode with a non-empty enhanced code, else "<code> <text>".
  [[nodiscard]] int SendReply(int code, const char* enhanced, const SharedString& text);
  // "<code> <text>", never with an enhanced code.
  [[nodiscard]] int SendReplyLine(int code, const SharedString& text);
  // "<code>-<text>".
  [[nodiscard]] int SendReplyContinuation(int code, const SharedString& text);
  // The greeting of the kind; the normal one is the banner lines ("220-" ... "220 ", one write
  // per line) or, without any, "220 <own host name> ESMTP <version text>" ("ESMTP " only with
  // switch 0).
  [[nodiscard]] int SendGreeting(GreetingKind kind, const StringArray& banner);
  // "221 2.0.0 <own host name> <version text> closing transmission channel".
  [[nodiscard]] int SendClosingReply();
  // "554 5.5.2 <own host name> <version text> transaction failed, closing transmission channel".
  [[nodiscard]] int SendTransactionFailed();
  // "250-<own host name>" and the keyword list, the last line "250 ", in one write.
  [[nodiscard]] int SendEhloKeywords();

  // Reads one client line (at most kCommandLineLimit characters). The wait for the line's first
  // byte lasts as long as GetWaitLimit allows (asked once a second, the client's wait told to
  // OnClientWait) and at most the rest of the session's time; the line itself then has the
  // wait limit for all of it (ClientReadGuard, kLine). A secret line is logged as "********"; a
  // plain line is not logged here (the command loop logs it masked where needed). 0, or the
  // failed read's code after its error line was logged. A client that kept the server waiting
  // too long is closed with CloseForTimeout (9 with the line of status 8, or 195). A line over
  // the limit is answered "500 5.5.2 line too long" and gives kStatusLineTooLong.
  [[nodiscard]] int ReadClientLine(SharedString& lineOut, LineSecrecy secrecy);

  // True for the codes of a client that kept the engine waiting too long: 9 (a wait limit), 195
  // (the session's time) and kStatusDataTooSlow; and for kStatusSlotTakenOver (its slot went to
  // a new connection, GetWaitLimit gave 0), which ends the session the same way.
  static bool IsClientTimeout(int code);
  // Ends the session for a client that kept it waiting too long (RFC 5321 section 3.8: the server
  // says why before it closes): logs one line with the peer and why (the error text of
  // loggedCode, or the take-over's reason and figures), tells OnClientWait(kTimedOut) and, with
  // reply, sends "421 4.4.2 <own host name> " and "session time exceeded" (195), "data arriving
  // too slowly" (kStatusDataTooSlow) or "timeout exceeded" (9), followed by ", closing
  // transmission channel" (RFC 3463 X.4.2, bad connection); for kStatusSlotTakenOver "421 4.7.0
  // <own host name> connection taken over for a new peer" and the reason GetTakeOver gives
  // (": <n> connections from your address, more than its share of <m>", ": idle for <n> s",
  // ": no message for <n> s"), never a time-out. Without reply nothing is sent (inside a TLS
  // handshake that never ended). Returns code.
  int CloseForTimeout(int code, int loggedCode, bool reply);

  // The transaction reset of HELO, EHLO, RSET and every received message: the message is reset
  // and its files deleted, a partial BDAT file deleted, the size, sender and SPF verdicts cleared.
  void ResetTransaction();
  // Deletes a partly received BDAT message file and forgets it; the BDAT transfer ends.
  void DropPartialBdat();

  // The data of the BDAT transaction (see DataTransfer).
  DataTransfer& ChunkTransfer() { return chunkTransfer_; }

  // Asks the command loop to end the session after the current command, with status 0. The
  // callbacks hear of the end once (OnSessionEnding), so the handlers call it before the reply
  // that ends the session; quit: the end is the client's QUIT.
  void EndSession(bool quit = false);

  // Honeypot check: true when the honeypot option is on and count has reached threshold.
  bool HoneypotReached(uint32_t count, uint32_t threshold) const;

  bool HasOption(uint64_t bit) const { return (options_ & bit) != 0; }

  bool EsmtpEnabled() const { return HasOption(kServerEsmtp); }

  // Switches 0 and 1.
  bool AuthAvailable() const { return HasOption(kServerEsmtp) && HasOption(kServerAuth); }

  // CRAM-MD5 is offered and accepted: switches 0, 1, 2 and 15.
  bool CramMd5Offered() const {
    return AuthAvailable() && HasOption(kServerCramMd5Allowed) && HasOption(kServerCramMd5);
  }

  // STARTTLS is in the keyword list: switches 0 and 20 with a ready server context at the start
  // of the session, and no successful STARTTLS yet.
  bool StartTlsOffered() const { return startTlsListed_ && !state_.tlsActive; }

  // After a successful handshake: STARTTLS leaves the keyword list.
  void WithdrawStartTls();

  EsmtpSessionState& State() { return state_; }

  const EsmtpSessionState& State() const { return state_; }

  Socket& Connection() { return connection_; }

  SmtpServerCallbacks& Callbacks() { return callbacks_; }

  const SharedString& OwnHostName() const { return ownHostName_; }

  const SharedString& VersionText() const { return versionText_; }

  uint32_t AnnouncedSize() const { return announcedSize_; }

  const uint64_t* ConnectionFlags() const { return &connectionFlags_; }

  // The milliseconds left of the session's time (UINT32_MAX without a limit).
  uint32_t SessionTimeLeft() const;

  // Logs one line with the connection number in front, whatever the flags say.
  void LogError(int code) const;

private:
  // The greeting and what precedes it; false ends the session (statusOut holds why).
  bool Greet(int& statusOut);
  // Waits for the first byte of the client's next line (see ReadClientLine): 0 with input
  // there and lineTimeoutOut the time the line may take; kStatusReadTimeout,
  // kStatusSessionTimeout, kStatusStopping or the wait's error otherwise, and
  // kStatusDataTooSlow when an open BDAT transfer falls below the least rate (asked before the
  // wait and once a second in it).
  int AwaitClient(uint32_t& lineTimeoutOut);
  // "421 <enhanced> <own host name> <text>" with a short send time-out; a failure is logged.
  // The enhanced code is sent also before EHLO, as with the listener's refusals: the reply ends
  // the connection, whatever the client greeted with. 0 or the send's code.
  [[nodiscard]] int SendClosingNotice(const char* enhanced, const SharedString& text);
  // The reply text (without the closing words) and the log line (with the tag <PEER> left) of a
  // session whose slot went to a new connection, after GetTakeOver.
  void DescribeTakeOver(SharedString& replyOut, SharedString& logOut);
  // The junk-command bound: true when the command must not be served, after
  // "421 4.7.0 <own host name> too many commands without a message, closing transmission
  // channel" was sent (statusOut: 0 or the send's code) and the end asked for.
  bool OverJunkLimit(int& statusOut);
  // The same for the recipients bound: "421 4.7.0 <own host name> too many recipients without a
  // message, closing transmission channel".
  bool OverRecipientLimit(int& statusOut);
  // The send time-out of a reply: the normal one, or the shorter wait limit the callbacks give
  // now (at least the closing notice's); 0 (no wait) once the slot has left the count.
  uint32_t ReplySendTimeout();
  // True once the callbacks' wait limit is 0: the session's slot has left the count (QUIT, its
  // end begun, a take-over) and it must close without waiting for its peer.
  bool SlotLeftCount();
  void BuildKeywords();
  // "<own host name> <version text>" and the tail.
  SharedString HostVersionText(const char* tail) const;
  // Sends one reply line; logs a failure.
  [[nodiscard]] int SendLine(const SharedString& line);
  void LogCommandLine(const SharedString& line) const;
  void CloseSession();

  Socket& connection_;
  SmtpServerCallbacks& callbacks_;
  SharedString versionText_;
  SharedString ownHostName_;
  uint32_t announcedSize_;
  uint64_t options_;
  uint64_t connectionFlags_;
  EsmtpSessionState state_;
  DataTransfer chunkTransfer_{*this};
  SessionBounds bounds_;
  uint32_t sessionStart_ = 0; // ticks
  bool ending_ = false;
  bool startTlsListed_ = false;
};

// Runs one SMTP server dialogue on the accepted connection (Socket, callbacks and texts owned by
// the caller) and closes it. Returns the status of the last failed step (0 when the session ended
// normally or quietly). Runs on the caller's thread.
[[nodiscard]] int RunEsmtpServerSession(Socket& connection, SmtpServerCallbacks& callbacks,
                                        const SharedString& versionText,
                                        const SharedString& ownHostName, uint32_t announcedSize,
                                        uint64_t options, uint64_t connectionFlags);

// True when the line begins with the verb, ASCII case ignored. No blank needs to follow: "NOOPX"
// starts with "NOOP".
bool StartsWithVerb(const TextSlice& line, const TextSlice& verb);

} // namespace brask
