// SmtpClientSession: the one SMTP client of the gateway (RFC 5321). Every conversation the server
// starts itself goes through it: deliveries to the internal mail server and to the Internet, ETRN
// requests (RFC 1985), the auto-white-list commands towards peer gateways, recipient verification
// and the check of AUTH credentials at the internal mail server.
//
// The session reads replies and classifies them into the gateway's result codes (0 accepted,
// 61 try again later, 60 return to the sender, 177 the server does not know the command) plus an
// enhanced status code (RFC 3463) for the delivery status notifications. It opens connections
// (smtp_client_open.cpp: connect, implicit TLS, greeting, EHLO/HELO, STARTTLS per RFC 3207), sends
// envelopes and messages (smtp_client_transfer.cpp: PIPELINING per RFC 2920, DSN per RFC 3461,
// SIZE per RFC 1870, BDAT per RFC 3030 and the gateways' own compressed XBDATA), authenticates
// (smtp_client_auth.cpp, RFC 4954) and runs the short special sessions (smtp_client_peer.cpp).
//
// Results: every operation returns a status code (foundation/status_codes.h): 0; 1 stopping;
// 6 no greeting; 9 read time-out; 11 peer closed; 14 no connection to the mail host; 31 the
// temporary file of XBDATA; 32 the message file cannot be opened; 60 permanent and 61 temporary
// rejection; 136 no usable AUTH mechanism; 137 AUTH mechanism not allowed, its exchange could
// not be built, or its last reply was no 2xx; 161, 162 TLS handshake failures; 177 command unknown
// to the server; 179 the peer gateway does not list the entry; 195 a reply did not complete within
// its time-out, or passed the length or line-count limits of a reply; the network layer's codes
// unchanged.
//
// A session belongs to one thread at a time and has no lock; its keyword and line lists keep
// their container locks unused.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "net/net_endpoint.h"
#include "net/socket.h"

#include <cstdint>

namespace brask {

class RecipientArray;
struct EnvelopeRecipient;

// The option word of the client operations (SmtpClientOptions), bit by bit.
using SmtpClientOptions = uint64_t;
// The connection flag word handed through to the Socket operations; bit 0 logs every protocol line.
using ConnectionFlags = uint64_t;

constexpr uint64_t kClientEsmtp = uint64_t{1} << 0;              // greet with EHLO first
constexpr uint64_t kClientDsn = uint64_t{1} << 4;                // DSN parameters (RFC 3461)
constexpr uint64_t kClientPipelining = uint64_t{1} << 5;         // pipeline the envelope (RFC 2920)
constexpr uint64_t kClientXbdata = uint64_t{1} << 6;             // compressed transfer to a gateway
constexpr uint64_t kClientChunking = uint64_t{1} << 7;           // BDAT (RFC 3030)
constexpr uint64_t kClientSize = uint64_t{1} << 8;               // SIZE (RFC 1870)
constexpr uint64_t kClientAuthNtlm = uint64_t{1} << 14;          // AUTH NTLM allowed
constexpr uint64_t kClientAuthCramMd5 = uint64_t{1} << 15;       // AUTH CRAM-MD5 allowed
constexpr uint64_t kClientAuthOldLogin = uint64_t{1} << 16;      // LOGIN through "AUTH=LOGIN"
constexpr uint64_t kClientAuthPlain = uint64_t{1} << 17;         // AUTH PLAIN allowed
constexpr uint64_t kClientAuthLogin = uint64_t{1} << 18;         // AUTH LOGIN allowed
constexpr uint64_t kClientTls = uint64_t{1} << 20;               // implicit TLS or STARTTLS
constexpr uint64_t kClientPriority = uint64_t{1} << 26;          // PRIORITY parameter
constexpr uint64_t kClientTlsRequired = uint64_t{1} << 38;       // TLS required for this target
constexpr uint64_t kClientCollectRefusals = uint64_t{1} << 42;   // per-recipient failure lists
constexpr uint64_t kClientDialUpTemporary = uint64_t{1} << 44;   // dial-up block list: temporary
constexpr uint64_t kClientMailFromTemporary = uint64_t{1} << 46; // 5xx to MAIL FROM: temporary
constexpr uint64_t kClientRcptToTemporary = uint64_t{1} << 47;   // 5xx to RCPT TO: temporary
constexpr uint64_t kClientPassNotifyNever = uint64_t{1} << 48;   // NOTIFY=NEVER, not a null sender
constexpr uint64_t kClientPipelineData = uint64_t{1} << 49;      // DATA ends the envelope group

// The fixed option words of the special sessions.
constexpr uint64_t kEtrnSessionOptions = 0xFFEFFFFF;
constexpr uint64_t kPeerSessionOptions = 0xFFFFFFFE;

// The command context of a reply classification (ReplyContext).
enum ReplyContext : int32_t {
  kReplyGeneral = 1,  // QUIT, RSET, STARTTLS, ETRN, XBAWLQ, XBAWLU, XBAWLD
  kReplyGreeting = 2, // the greeting, EHLO and HELO
  kReplyAuth = 3,     // every AUTH step
  kReplyMailFrom = 4,
  kReplyRcptTo = 5,
  kReplyData = 6, // DATA (354 and final reply), the final reply to BDAT, XBDATA
};

// The default time-outs of a new session, in milliseconds.
constexpr uint32_t kDefaultCommandTimeoutMs = 300000;
constexpr uint32_t kDefaultDataInitiationTimeoutMs = 120000;
constexpr uint32_t kDefaultDataBlockTimeoutMs = 180000;
constexpr uint32_t kDefaultFinalReplyTimeoutMs = 600000;

// Limits on one reply: longer lines or more lines end the reading with 195, as a reply that never
// completes does. A line holds an NTLM challenge of up to 4096 bytes in Base64.
constexpr uint32_t kMaxReplyLineLength = 8192;
constexpr uint32_t kMaxReplyLines = 1000;

// The connect text of the special sessions with verbose logging, localized.
SharedString ConnectionEstablishedText();

// True with textOut set to the fixed enhanced status code of the reply codes 421, 451, 452, 500,
// 501, 503 and 590; false (textOut untouched) for any other code. Any thread.
bool ReplyCodeToEnhancedCode(int32_t replyCode, SharedString& textOut);

// The value a client sends for an AUTH mechanism: 1, 3, 4 the password itself; 2 the lower-case
// hexadecimal MD5 of challenge followed by password; 5 the lower-case hexadecimal HMAC-MD5 of
// the challenge keyed with the password (RFC 2195). True with valueOut set for 1 to 5, false for
// any other number. Any thread.
bool ComputeAuthDigest(int32_t mechanism, const SharedString& challenge,
                       const SharedString& password, SharedString& valueOut);

class SmtpClientSession {
public:
  // An empty socket, no keywords, the default time-outs.
  SmtpClientSession();
  // Clears the keywords and resets the socket (closing a connection still open).
  ~SmtpClientSession();
  SmtpClientSession(const SmtpClientSession&) = delete;
  SmtpClientSession& operator=(const SmtpClientSession&) = delete;

  // The connection (its connection number, SOCKS and certificate-check settings are the caller's).
  Socket& GetSocket() { return socket_; }

  const StringArray& Keywords() const { return keywords_; }

  bool TlsActive() const { return tlsActive_ != 0; }

  // Sets the four time-outs in milliseconds: every command and its reply; DATA and its 354 reply
  // and the BDAT line; each send of message data; the reply after the message data.
  void SetTimeouts(uint32_t commandMs, uint32_t dataInitiationMs, uint32_t dataBlockMs,
                   uint32_t finalReplyMs);

  uint32_t CommandTimeout() const { return commandTimeoutMs_; }

  // ---- Keywords of the EHLO reply ----
  // The 1-based position of the first keyword line at least as long as name that begins with it
  // (ASCII case ignored); 0 when none.
  uint32_t FindKeyword(const char* name) const;

  bool HasXexch50() const { return FindKeyword("XEXCH50") != 0; }

  // The keyword with which the gateway's own SMTP server announces itself.
  bool HasPeerMarker() const { return FindKeyword("XBRASK30") != 0; }

  bool HasXqtern30() const { return FindKeyword("XQTERN30") != 0; }

  bool HasDsn() const { return FindKeyword("DSN") != 0; }

  // False without SIZE; else true with limitOut the number after "SIZE" (0 when none follows).
  bool GetSizeLimit(uint32_t& limitOut) const;
  // With an enhanced status code (RFC 3463: class, subject and detail of one to three digits
  // each, then a blank or the end) after the reply code of the line, of the reply code's class:
  // true with codeOut the whole code ("5.7.13"), whether or not the server announced
  // ENHANCEDSTATUSCODES; else false.
  bool TakeEnhancedCode(const SharedString& replyLine, SharedString& codeOut) const;

  // ---- Replies ----
  // Reads one complete reply into linesOut (lines without a three-digit code are skipped). 0; 195
  // when the time-out passed, a line was too long or the reply too many lines; else the code of
  // Socket::ReadLine (9, 11, 1, 8 ...). The lines read so far stay in linesOut.
  [[nodiscard]] int ReadReply(StringArray& linesOut, uint32_t timeoutMs,
                              const ConnectionFlags* flags);
  // Classifies the last line of a reply in the context: 0 (1xx to 3xx, enhancedOut untouched),
  // 60, 61 or 177, with enhancedOut set on every failure.
  int ParseSmtpReply(int32_t context, const SharedString& replyLine, SharedString& enhancedOut,
                     const SmtpClientOptions* options) const;
  // ReadReply, then ParseSmtpReply of the last line in the greeting context.
  [[nodiscard]] int ReadAndParseReply(StringArray& linesOut, SharedString& enhancedOut,
                                      uint32_t timeoutMs, const SmtpClientOptions* options,
                                      const ConnectionFlags* flags);

  // ---- Commands ----
  // Sends the command line and reads exactly one line into replyOut (no check, no continuation
  // lines). The first non-zero code of the send and the read, else 0.
  [[nodiscard]] int SendAndReadLine(const SharedString& command, SharedString& replyOut,
                                    uint32_t timeoutMs, const ConnectionFlags* flags);
  // QUIT with the command time-out; the classification of its reply (general context).
  [[nodiscard]] int Quit(const SmtpClientOptions* options, const ConnectionFlags* flags);
  // RSET in the same way; a permanent rejection (60) is returned as temporary (61).
  [[nodiscard]] int Reset(const SmtpClientOptions* options, const ConnectionFlags* flags);
  // Clears the keywords and closes the socket with a linger of 60000 ms. Returns 0.
  int Close(const ConnectionFlags* flags);

  // ---- Transcript of a failed step ----
  // Append copies of the lines in the order given, every CR and LF replaced by a blank and
  // trailing blanks removed.
  static void AddTranscriptLine(StringArray& transcript, const SharedString& line);
  static void AddTranscriptPair(StringArray& transcript, const SharedString& command,
                                const SharedString& replyLine);
  static void AddTranscriptReply(StringArray& transcript, const StringArray& replyLines);
  static void AddTranscriptExchange(StringArray& transcript, const SharedString& command,
                                    const StringArray& replyLines);

  // ---- Opening (smtp_client_open.cpp) ----
  // One attempt to connect to the endpoint and greet with helloName. A connect text that is not
  // blank is logged with the peer once connected. The greeting's or the hello's failure fills
  // enhancedOut and the transcript. 0; 14 no connection; 1 stopping; 6 no greeting; the
  // classification of a refused greeting or HELO; 61 STARTTLS refused temporarily while TLS is
  // required; 161/162 a TLS handshake failed (the caller connects again); the network layer's
  // codes. A failed open leaves the connection to the caller to close.
  [[nodiscard]] int Open(const NetEndpoint& endpoint, const SharedString& helloName,
                         const SharedString& connectText, SharedString& enhancedOut,
                         StringArray& transcript, const SmtpClientOptions* options,
                         const ConnectionFlags* flags);
  // Open again, up to four attempts in all, while the result is 161 or 162.
  [[nodiscard]] int OpenWithRetry(const NetEndpoint& endpoint, const SharedString& helloName,
                                  const SharedString& connectText, SharedString& enhancedOut,
                                  StringArray& transcript, const SmtpClientOptions* options,
                                  const ConnectionFlags* flags);
  // The same with an enhanced code and a transcript of its own that it drops.
  [[nodiscard]] int OpenWithRetry(const NetEndpoint& endpoint, const SharedString& helloName,
                                  const SharedString& connectText, const SmtpClientOptions* options,
                                  const ConnectionFlags* flags);
  // EHLO (option bit 0) with a fall-back to HELO, or HELO alone; fills the keyword list from an
  // EHLO reply. 0, the transport failure of EHLO, or the result of HELO (its exchange in the
  // transcript on failure).
  [[nodiscard]] int SendHello(const SharedString& helloName, SharedString& enhancedOut,
                              StringArray& transcript, const SmtpClientOptions* options,
                              const ConnectionFlags* flags);

  // ---- Message transfer (smtp_client_transfer.cpp) ----
  // The envelope, then XBDATA, BDAT or DATA; no QUIT. bandwidth: in, the bytes-per-second limit
  // (0 none); out, the rate achieved. A non-zero result concerns every recipient not in a
  // failure list; 0 means accepted for every recipient not in a list (nothing is sent when all
  // are in the lists). resetOut as for SendEnvelope. A message with a byte of the high bit set
  // goes with BODY=8BITMIME in MAIL FROM when the server offers 8BITMIME (RFC 6152 section 3).
  // With kClientPipelineData and kClientCollectRefusals, when the envelope is pipelined and the
  // message goes by DATA (neither XBDATA nor BDAT is used), DATA is the last command of the
  // envelope group (RFC 2920 section 3.1): one round trip less. Its reply is read after those of
  // the envelope; when no message may follow (the RSET, MAIL or every recipient refused) a
  // refusal of DATA is dropped, and a 354 closes the connection so that no message is started:
  // the session then has no connection any more.
  // The message file is opened first, as a spool file (DiskFile::OpenRegularForReading): one that
  // cannot be opened gives 32 before any command. Once message data has begun (after a 354 reply,
  // or the BDAT line), a failure to read or send it closes the connection, since only that ends
  // the transaction (the session then has no connection any more); and the reply to a message
  // sent whole is still read after a stop request, up to its own time-out but at most
  // kStopGraceMostMs (foundation/thread_base.h), so that a message the server took is known as
  // taken.
  [[nodiscard]] int SendMessage(const SharedString& messagePath, const EnvelopeRecipient& sender,
                                const RecipientArray& recipients, int32_t priority,
                                uint32_t& bandwidth, SharedString& enhancedOut,
                                StringArray& transcript, RecipientArray& permanentOut,
                                RecipientArray& temporaryOut, const SmtpClientOptions* options,
                                const ConnectionFlags* flags, int* resetOut);
  // MAIL FROM and one RCPT TO per recipient, pipelined when the server and the options allow.
  // Refused with 60 before any command: a message of 4 GiB or more or over the server's SIZE
  // limit ("5.3.4"), and a connection without TLS when TLS is required ("5.7.4").
  // With resetOut not null an RSET ends the previous transaction first: at the head of the
  // pipelined group when the envelope is pipelined (one round trip less), else alone before
  // everything else, as Reset sends it. *resetOut gets its result as Reset gives it (0, 61 for a
  // refusal, a transport code); when it is not 0 it is also the result, and enhancedOut, the
  // transcript and the lists stay untouched: the RSET failed, not this envelope.
  [[nodiscard]] int SendEnvelope(const EnvelopeRecipient& sender, const RecipientArray& recipients,
                                 uint64_t messageSize, int32_t priority, SharedString& enhancedOut,
                                 StringArray& transcript, RecipientArray& permanentOut,
                                 RecipientArray& temporaryOut, const SmtpClientOptions* options,
                                 const ConnectionFlags* flags, int* resetOut);
  // DATA with the message file dot-stuffed (RFC 5321 section 4.5.2).
  [[nodiscard]] int SendMessageData(const SharedString& messagePath, SharedString& enhancedOut,
                                    StringArray& transcript, uint32_t& bandwidth,
                                    const SmtpClientOptions* options, const ConnectionFlags* flags);
  // The file as one last BDAT chunk; 177 when the server does not know BDAT.
  [[nodiscard]] int SendMessageBdat(const SharedString& messagePath, SharedString& enhancedOut,
                                    StringArray& transcript, uint32_t& bandwidth,
                                    const SmtpClientOptions* options, const ConnectionFlags* flags);
  // The file as one zlib stream (RFC 1950) with XBDATA; rateOut the rate achieved.
  [[nodiscard]] int SendMessageXbdata(const SharedString& messagePath, SharedString& enhancedOut,
                                      StringArray& transcript, int32_t priority, uint32_t& rateOut,
                                      const SmtpClientOptions* options,
                                      const ConnectionFlags* flags);

  // ---- AUTH (smtp_client_auth.cpp) ----
  // The AuthMechanism to use (net/auth_mechanism.h), 0 when none.
  int32_t ChooseAuthMechanism(const SmtpClientOptions* options) const;
  // Runs the chosen mechanism. 0 accepted (the last reply is 2xx); 136 none usable; 137 the
  // mechanism's option bit is clear, its messages could not be built, or the last reply was no
  // 2xx; 60/61 a refused step; a socket code. Credentials are logged as "********".
  [[nodiscard]] int Authenticate(const SharedString& user, const SharedString& password,
                                 const SmtpClientOptions* options, const ConnectionFlags* flags);

  // ---- Special sessions (smtp_client_peer.cpp), each from connect to QUIT ----
  // ETRN for every non-blank domain when the server announces ETRN. 0 or the failure of the open
  // or of QUIT; refusals of ETRN do not count.
  [[nodiscard]] int RequestEtrn(const StringArray& domains, const NetEndpoint& endpoint,
                                const SharedString& helloName, const ConnectionFlags* flags);
  // XBAWLQ: 0 listed (the reply begins with "250"), 179 not listed, else a failure code.
  [[nodiscard]] int AwlPeerQuery(const NetEndpoint& endpoint, const SharedString& helloName,
                                 const SharedString& query, const ConnectionFlags* flags);
  // XBAWLU / XBAWLD for every entry: 0 when the last was accepted and QUIT succeeded.
  [[nodiscard]] int AwlPeerUpdate(const NetEndpoint& endpoint, const SharedString& helloName,
                                  const StringArray& entries, const ConnectionFlags* flags);
  [[nodiscard]] int AwlPeerDelete(const NetEndpoint& endpoint, const SharedString& helloName,
                                  const StringArray& entries, const ConnectionFlags* flags);
  // MAIL FROM and RCPT TO without a message; clears bit 0 of the caller's word (HELO only). The
  // result of SendEnvelope, or the failure of the open.
  [[nodiscard]] int VerifyRecipients(const NetEndpoint& endpoint, const SharedString& helloName,
                                     const EnvelopeRecipient& sender,
                                     const RecipientArray& recipients, RecipientArray& permanentOut,
                                     RecipientArray& temporaryOut, SmtpClientOptions* options,
                                     const ConnectionFlags* flags);
  // AUTH with the credentials: the result of Authenticate, or the failure of the open.
  [[nodiscard]] int TestCredentials(const NetEndpoint& endpoint, const SharedString& helloName,
                                    const SharedString& user, const SharedString& password,
                                    const SmtpClientOptions* options, const ConnectionFlags* flags);

private:
  // One command of the envelope with what it got.
  struct EnvelopeStep;
  // The reply to a DATA sent as the last command of the envelope group.
  struct GroupedData;

  // SendEnvelope; with data not null DATA ends a pipelined group, its reply in *data. With
  // eightBitBody MAIL FROM carries BODY=8BITMIME when the server offers 8BITMIME (RFC 6152).
  int SendEnvelopeGroup(const EnvelopeRecipient& sender, const RecipientArray& recipients,
                        uint64_t messageSize, bool eightBitBody, int32_t priority,
                        SharedString& enhancedOut, StringArray& transcript,
                        RecipientArray& permanentOut, RecipientArray& temporaryOut,
                        const SmtpClientOptions* options, const ConnectionFlags* flags,
                        int* resetOut, GroupedData* data);
  // The message data after the 354 reply goAhead to command, then the final reply.
  int SendDataAfterGoAhead(const SharedString& messagePath, const SharedString& command,
                           const SharedString& goAhead, SharedString& enhancedOut,
                           StringArray& transcript, uint32_t& bandwidth,
                           const SmtpClientOptions* options, const ConnectionFlags* flags);

  // The STARTTLS step of Open (RFC 3207).
  int StartTls(const NetEndpoint& endpoint, const SharedString& helloName,
               SharedString& enhancedOut, StringArray& transcript, const SmtpClientOptions* options,
               const ConnectionFlags* flags);
  // Sends the line whose visible part is logged, the rest as "********", and reads one line.
  int SendSecretAndReadLine(const SharedString& visible, const SharedString& secret,
                            SharedString& replyOut, const ConnectionFlags* flags);
  // One AUTH step: the line sent (secret part masked in the log), one reply line classified.
  int AuthStep(const SharedString& visible, const SharedString& secret, SharedString& replyOut,
               const SmtpClientOptions* options, const ConnectionFlags* flags);
  // The exchange of the chosen mechanism; reply holds the last reply line.
  int RunAuthExchange(const SharedString& user, const SharedString& password, SharedString& reply,
                      const SmtpClientOptions* options, const ConnectionFlags* flags);
  int AuthenticateNtlm(const SharedString& user, const SharedString& password, SharedString& reply,
                       const SmtpClientOptions* options, const ConnectionFlags* flags);
  // Sends a command and reads and classifies its reply in the general context.
  int SimpleCommand(const char* command, const SmtpClientOptions* options,
                    const ConnectionFlags* flags);
  // XBAWLU or XBAWLD for every entry.
  int AwlPeerEntries(const char* verb, const NetEndpoint& endpoint, const SharedString& helloName,
                     const StringArray& entries, const ConnectionFlags* flags);
  // Quit, Close when it succeeded, then the socket closed in any case; the QUIT result.
  int QuitAndClose(const SmtpClientOptions* options, const ConnectionFlags* flags);
  void FillKeywords(const StringArray& replyLines);

  Socket socket_;
  StringArray keywords_;
  int32_t tlsActive_ = 0;
  uint32_t commandTimeoutMs_ = kDefaultCommandTimeoutMs;
  uint32_t dataInitiationTimeoutMs_ = kDefaultDataInitiationTimeoutMs;
  uint32_t dataBlockTimeoutMs_ = kDefaultDataBlockTimeoutMs;
  uint32_t finalReplyTimeoutMs_ = kDefaultFinalReplyTimeoutMs;
};

} // namespace brask
