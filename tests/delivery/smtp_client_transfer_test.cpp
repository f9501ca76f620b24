// SMTP client message transfer against peers on loopback: DATA and BDAT into a private exim
// instance (the stored message, the DSN parameters in its log), the envelope lines with their
// DSN, SIZE and PRIORITY parameters, pipelining up to 99 recipients, the failure lists, the checks
// made before any command, BDAT and XBDATA with their fall-backs against a scripted server.
#include "delivery/smtp_client_session.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "mailformat/envelope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/delivery/smtp_client_fixture.h"
#include "tests/foundation/cannot_run.h"

namespace brask {
namespace {

// A message with dots at line starts, a bare LF line end, and no line end at the end.
const std::string kMessage = "Subject: transfer test\r\nFrom: a@example.org\r\n\r\n.one dot\r\n"
                             "..two dots\r\nbare\nline\r\n.\r\nlast line without end";

// The message as DATA and BDAT carry it: every line end CR LF (RFC 5321 section 2.3.8).
const std::string kWireMessage = "Subject: transfer test\r\nFrom: a@example.org\r\n\r\n.one dot\r\n"
                                 "..two dots\r\nbare\r\nline\r\n.\r\nlast line without end";

// The message without its bare LF (which exim turns into a blank), for exim.
const std::string kTransferMessage =
    "Subject: transfer test\r\nFrom: a@example.org\r\n\r\n.one dot\r\n"
    "..two dots\r\nbare line\r\n.\r\nlast line without end";

RecipientArray MakeRecipients(int count, const char* domain = "example.net") {
  RecipientArray list;
  for (int i = 0; i < count; ++i) {
    list.Append(EnvelopeRecipient(
        SharedString(("r" + std::to_string(i) + "@" + std::string(domain)).c_str())));
  }
  return list;
}

std::vector<std::string> Addresses(const RecipientArray& list) {
  std::vector<std::string> addresses;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    addresses.emplace_back(list.At(i)->address.CStr());
  }
  return addresses;
}

// A client session on a peer of its own, a scripted server or a private exim; the arguments go
// to the peer. SmtpClientTransferTest::Open opens the session.
template <typename Server>
struct PeerSession {
  template <typename... Arguments>
  explicit PeerSession(Arguments&&... arguments) : server(std::forward<Arguments>(arguments)...) {}

  Server server;
  SmtpClientSession session;
};

using ScriptSession = PeerSession<ScriptServer>;
using EximSession = PeerSession<EximServer>;

constexpr const char* kNoExim =
    "exim4 cannot run as a private instance here (scripts/deps.sh test, root)";

class SmtpClientTransferTest : public SmtpClientTest {
protected:
  void SetUp() override {
    SmtpClientTest::SetUp();
    Put("message.eml", kMessage);
    path_ = SPath("message.eml");
  }

  // The messages sent to exim follow the plain message.
  void UsePlainMessage() {
    Put("plain.eml", kTransferMessage);
    path_ = SPath("plain.eml");
  }

  // Opens the session on its peer with the options, and forgets the transcript and enhanced code
  // of any message before, so that every case starts alike. exim is sent the plain message.
  template <typename Server>
  void Open(PeerSession<Server>& peer, uint64_t options) {
    if constexpr (std::is_same_v<Server, EximServer>) {
      UsePlainMessage();
      ASSERT_EQ(OpenSession(peer.session, peer.server.Endpoint(), options), 0)
          << peer.server.MainLog();
    } else {
      ASSERT_EQ(OpenSession(peer.session, peer.server.Endpoint(), options), 0);
    }
    transcript_.Clear();
    enhanced_ = SharedString();
  }

  // SendMessage with the options on an open session; the result.
  int Send(SmtpClientSession& session, const EnvelopeRecipient& sender,
           const RecipientArray& recipients, uint64_t options, int32_t priority = 3) {
    const ConnectionFlags flags = 0;
    uint32_t bandwidth = 0;
    return session.SendMessage(path_, sender, recipients, priority, bandwidth, enhanced_,
                               transcript_, permanent_, temporary_, &options, &flags, nullptr);
  }

  // SendMessage with an RSET asked for first; resetOut gets its result.
  int SendAfterReset(SmtpClientSession& session, const RecipientArray& recipients, uint64_t options,
                     int& resetOut) {
    const ConnectionFlags flags = 0;
    uint32_t bandwidth = 0;
    resetOut = -1;
    return session.SendMessage(path_, EnvelopeRecipient("a@example.org"), recipients, 3, bandwidth,
                               enhanced_, transcript_, permanent_, temporary_, &options, &flags,
                               &resetOut);
  }

  SharedString path_;
  SharedString enhanced_;
  StringArray transcript_;
  RecipientArray permanent_;
  RecipientArray temporary_;
};

// The plain message as exim stores it: lines ended by LF, the CR LF that the client adds at the
// end.
std::string StoredMessage() {
  std::string want;
  for (const char ch : kTransferMessage + "\r\n") {
    if (ch != '\r') {
      want += ch;
    }
  }
  return want;
}

TEST_F(SmtpClientTransferTest, IntoEximWithDataAndBdat) {
  struct Case {
    const char* label;
    uint64_t options;
    const char* wantMark; // in exim's arrival line: "K" for a message that came in BDAT chunks
  };

  const Case cases[] = {
      {"DATA", kAllLow & ~kClientChunking, " P=esmtps X="},
      {"BDAT", kAllLow, " K "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EximSession peer("accept", "dsn_advertise_hosts = *\n");
    if (!peer.server.Available()) {
      BRASK_CANNOT_RUN(kNeedsTool) << kNoExim;
    }
    ASSERT_NO_FATAL_FAILURE(Open(peer, c.options));
    EximServer& exim = peer.server;
    EXPECT_TRUE(peer.session.TlsActive()); // exim offers STARTTLS with the test certificate
    EnvelopeRecipient sender("a@example.org");
    sender.dsnFlags = EnvelopeRecipient::RetFull | EnvelopeRecipient::HasEnvid;
    sender.dsnText = "id42";
    RecipientArray recipients = MakeRecipients(2);
    recipients.At(1)->dsnFlags = EnvelopeRecipient::NotifyFailure | EnvelopeRecipient::NotifyDelay;
    recipients.At(1)->SetOrcptFromXtext(TextSlice::FromCString("rfc822;orig+2Bx@example.net"));
    ASSERT_EQ(Send(peer.session, sender, recipients, c.options), 0)
        << exim.MainLog() << Texts(transcript_).size();
    const uint64_t options = c.options;
    EXPECT_EQ(peer.session.Quit(&options, nullptr), 0);
    EXPECT_EQ(exim.Mail("r0"), StoredMessage());
    EXPECT_EQ(exim.Mail("r1"), StoredMessage());
    EXPECT_EQ(exim.LoggedCommands(),
              (std::vector<std::string>{
                  "MAIL FROM:<a@example.org> SIZE=104 RET=FULL ENVID=id42",
                  "RCPT TO:<r0@example.net> NOTIFY=FAILURE,DELAY ORCPT=rfc822;orig+2Bx@example.net",
                  "RCPT TO:<r1@example.net>"}));
    EXPECT_NE(exim.MainLog().find(c.wantMark), std::string::npos) << exim.MainLog();
  }
}

// No line leaves longer than 998 octets (RFC 5321 section 4.5.3.1.6), by DATA or by BDAT: exim,
// which refuses a message with a longer line, takes the message, with the header line folded, the
// body lines broken into pieces of 998 octets and the dot that begins a piece kept.
TEST_F(SmtpClientTransferTest, LongLinesReachEximBroken) {
  const std::string message = "Subject: " + std::string(1000, 's') + "\r\n\r\n" +
                              std::string(998, 'x') + ".dot\r\n" + std::string(2500, 'b') +
                              "\r\nend\r\n";
  const std::string want = "Subject: " + std::string(989, 's') + "\n " + std::string(11, 's') +
                           "\n\n" + std::string(998, 'x') + "\n.dot\n" + std::string(998, 'b') +
                           "\n" + std::string(998, 'b') + "\n" + std::string(504, 'b') + "\nend\n";
  for (const uint64_t options : {kAllLow & ~kClientChunking, kAllLow}) {
    SCOPED_TRACE(options == kAllLow ? "BDAT" : "DATA");
    EximSession peer("accept");
    if (!peer.server.Available()) {
      BRASK_CANNOT_RUN(kNeedsTool) << kNoExim;
    }
    ASSERT_NO_FATAL_FAILURE(Open(peer, options));
    Put("long.eml", message);
    path_ = SPath("long.eml");
    ASSERT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(1), options), 0)
        << peer.server.MainLog();
    EXPECT_EQ(peer.session.Quit(&options, nullptr), 0);
    EXPECT_EQ(peer.server.Mail("r0"), want);
  }
}

TEST_F(SmtpClientTransferTest, NullSenderRuleWithEximWithoutDsn) {
  EximSession peer; // no DSN offered
  if (!peer.server.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << kNoExim;
  }
  ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow));
  const EximServer& exim = peer.server;
  RecipientArray recipients = MakeRecipients(1);
  recipients.At(1)->SetDsnOption(EnvelopeRecipient::NotifyNever);
  ASSERT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), recipients, kAllLow), 0);
  EXPECT_EQ(exim.LoggedCommands(),
            (std::vector<std::string>{"MAIL FROM:<> SIZE=104", "RCPT TO:<r0@example.net>"}));
  EXPECT_EQ(exim.Mail("r0"), StoredMessage());
}

TEST_F(SmtpClientTransferTest, EnvelopeLines) {
  struct Case {
    const char* label;
    const char* ehlo;
    EnvelopeRecipient sender;
    std::vector<uint32_t> recipientFlags;
    uint64_t options;
    int32_t priority;
    std::vector<std::string> want; // MAIL FROM and RCPT TO lines
  };

  EnvelopeRecipient nullSender;
  EnvelopeRecipient fullSender("s@example.org");
  fullSender.dsnFlags = EnvelopeRecipient::RetFull | EnvelopeRecipient::HasEnvid;
  fullSender.dsnText = "QQ+2Bid";
  const char* dsnEhlo = "250-peer.example\r\n250-DSN\r\n250-SIZE\r\n250 PRIORITY";
  const Case cases[] = {
      {"null sender and DSN",
       dsnEhlo,
       nullSender,
       {EnvelopeRecipient::NotifyFailure},
       kAllLow,
       3,
       {"MAIL FROM:<> SIZE=104 RET=HDRS", "RCPT TO:<r0@example.net> NOTIFY=NEVER"}},
      {"NEVER without DSN: null sender",
       "250-peer.example\r\n250 SIZE",
       EnvelopeRecipient("s@example.org"),
       {EnvelopeRecipient::NotifyNever, 0},
       kAllLow,
       3,
       {"MAIL FROM:<> SIZE=104", "RCPT TO:<r0@example.net>", "RCPT TO:<r1@example.net>"}},
      {"NEVER with DSN and bit 48: the sender stays",
       dsnEhlo,
       EnvelopeRecipient("s@example.org"),
       {EnvelopeRecipient::NotifyNever, 0},
       kAllLow | kClientPassNotifyNever,
       3,
       {"MAIL FROM:<s@example.org> SIZE=104 RET=HDRS", "RCPT TO:<r0@example.net> NOTIFY=NEVER",
        "RCPT TO:<r1@example.net>"}},
      {"NEVER with DSN without bit 48: null sender",
       dsnEhlo,
       EnvelopeRecipient("s@example.org"),
       {EnvelopeRecipient::NotifyNever, EnvelopeRecipient::NotifySuccess},
       kAllLow,
       3,
       {"MAIL FROM:<> SIZE=104 RET=HDRS", "RCPT TO:<r0@example.net> NOTIFY=NEVER",
        "RCPT TO:<r1@example.net> NOTIFY=NEVER"}},
      {"NOTIFY list, ORCPT, RET=FULL, ENVID and PRIORITY",
       dsnEhlo,
       fullSender,
       {EnvelopeRecipient::NotifyFailure | EnvelopeRecipient::NotifyDelay |
            EnvelopeRecipient::HasOrcpt,
        EnvelopeRecipient::NotifySuccess | EnvelopeRecipient::NotifyFailure},
       kAllLow,
       1,
       {"MAIL FROM:<s@example.org> SIZE=104 RET=FULL ENVID=QQ+2Bid",
        "RCPT TO:<r0@example.net> NOTIFY=FAILURE,DELAY ORCPT=rfc822;x+2By@example.net "
        "PRIORITY=1",
        "RCPT TO:<r1@example.net> NOTIFY=FAILURE,SUCCESS PRIORITY=1"}},
      {"extensions switched off by the options",
       dsnEhlo,
       fullSender,
       {EnvelopeRecipient::NotifyFailure},
       kAllLow & ~(kClientDsn | kClientSize | kClientPriority),
       1,
       {"MAIL FROM:<s@example.org>", "RCPT TO:<r0@example.net>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptSession peer(R"({"replies": {"EHLO": [)" + Json(c.ehlo) + "]}}");
    ASSERT_NO_FATAL_FAILURE(Open(peer, c.options));
    RecipientArray recipients = MakeRecipients(static_cast<int>(c.recipientFlags.size()));
    for (uint32_t i = 0; i < c.recipientFlags.size(); ++i) {
      EnvelopeRecipient& recipient = *recipients.At(i + 1);
      recipient.dsnFlags = c.recipientFlags[i];
      if ((recipient.dsnFlags & EnvelopeRecipient::HasOrcpt) != 0) {
        recipient.dsnText = "rfc822;x+y@example.net";
      }
    }
    EXPECT_EQ(Send(peer.session, c.sender, recipients, c.options, c.priority), 0);
    std::vector<std::string> envelope;
    for (const std::string& line : CommandTexts(peer.server.Commands())) {
      if (line.rfind("MAIL", 0) == 0 || line.rfind("RCPT", 0) == 0) {
        envelope.push_back(line);
      }
    }
    EXPECT_EQ(envelope, c.want);
  }
}

// RFC 6152 section 3: a message with 8-bit bytes goes with BODY=8BITMIME to a server that offers
// 8BITMIME; 7-bit content and a server without the keyword get no BODY parameter.
TEST_F(SmtpClientTransferTest, BodyParameterOfEightBitMessages) {
  // The only 8-bit byte stands last, behind the first 64 KiB read.
  std::string late = "Subject: late\r\n\r\n";
  while (late.size() < 70000) {
    late += std::string(76, 'x') + "\r\n";
  }
  late += "caf\xE9";

  struct Case {
    const char* label;
    const char* ehlo;
    std::string message;
    const char* wantTail; // the MAIL FROM line after "MAIL FROM:<s@example.org> SIZE=<size>"
  };

  const char* offers = "250-peer.example\r\n250-SIZE\r\n250 8BITMIME";
  const Case cases[] = {
      {"8-bit header and body, 8BITMIME offered", offers,
       "Subject: Gr\xC3\xBC\xC3\x9F"
       "e\r\n\r\nK\xC3\xB6ln\r\n",
       " BODY=8BITMIME"},
      {"only the last byte of a long message", offers, late, " BODY=8BITMIME"},
      {"7-bit message, 8BITMIME offered", offers, "Subject: plain\r\n\r\nplain\r\n", ""},
      {"8-bit message, no 8BITMIME", "250-peer.example\r\n250 SIZE",
       "Subject: x\r\n\r\ncaf\xE9\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("body.eml", c.message);
    path_ = SPath("body.eml");
    ScriptSession peer(R"({"replies": {"EHLO": [)" + Json(c.ehlo) + "]}}");
    ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow));
    EXPECT_EQ(Send(peer.session, EnvelopeRecipient("s@example.org"), MakeRecipients(1), kAllLow),
              0);
    std::string mailFrom;
    for (const std::string& line : CommandTexts(peer.server.Commands())) {
      if (line.rfind("MAIL", 0) == 0) {
        mailFrom = line;
      }
    }
    EXPECT_EQ(mailFrom,
              "MAIL FROM:<s@example.org> SIZE=" + std::to_string(c.message.size()) + c.wantTail);
  }
}

TEST_F(SmtpClientTransferTest, PipeliningUpTo99Recipients) {
  struct Case {
    int recipients;
    bool wantPipelined;
  };

  for (const Case c : {Case{99, true}, Case{100, false}}) {
    SCOPED_TRACE(c.recipients);
    ScriptSession peer(R"({"replies": {"EHLO": ["250-peer.example\r\n250 PIPELINING"]}})");
    ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow));
    ASSERT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(c.recipients),
                   kAllLow),
              0);
    // While a pipelined envelope is read, more commands wait behind each one.
    EXPECT_EQ(peer.server.Buffered().find('1') != std::string::npos, c.wantPipelined)
        << peer.server.Buffered();
    EXPECT_EQ(CommandTexts(peer.server.Commands()).size(), static_cast<size_t>(c.recipients + 3));
  }
}

// The RSET before a further message: at the head of the pipelined group where the server offers
// PIPELINING, alone before everything else where it does not. Every reply keeps its meaning: a
// failed RSET is no failure of the envelope, refusals of MAIL and RCPT map as without RSET.
TEST_F(SmtpClientTransferTest, ResetBeforeTheEnvelope) {
  struct Case {
    const char* label;
    std::string script;
    uint64_t options;
    int want;
    int wantReset;
    std::vector<std::string> wantCommands; // after EHLO, before QUIT
    std::string wantBuffered;              // from RSET on
    std::vector<std::string> wantPermanent;
    std::vector<std::string> wantTemporary;
    const char* wantEnhanced;
    std::vector<std::string> wantTranscript;
  };

  const std::string pipelined = R"("EHLO": ["250-peer.example\r\n250 PIPELINING"])";
  const std::string plain = R"("EHLO": ["250 peer.example"])";
  const auto script = [](const std::string& ehlo, const std::string& more) {
    return R"({"replies": {)" + ehlo + more + "}}";
  };
  const uint64_t collect = kAllLow | kClientCollectRefusals;
  const std::vector<std::string> envelope = {
      "RSET", "MAIL FROM:<a@example.org>", "RCPT TO:<r0@example.net>", "RCPT TO:<r1@example.net>"};
  std::vector<std::string> delivered = envelope;
  delivered.emplace_back("DATA");
  const Case cases[] = {
      {"pipelined: one group, then DATA",
       script(pipelined, ""),
       collect,
       0,
       0,
       delivered,
       "11100",
       {},
       {},
       "",
       {}},
      {"pipelined: RSET refused, the group answered, no DATA",
       script(pipelined, R"(, "RSET": ["500 no"])"),
       collect,
       kStatusTemporaryProblem,
       kStatusTemporaryProblem,
       envelope,
       "1110",
       {},
       {},
       "",
       {}},
      {"pipelined: RSET deferred",
       script(pipelined, R"(, "RSET": ["421 busy"])"),
       collect,
       kStatusTemporaryProblem,
       kStatusTemporaryProblem,
       envelope,
       "1110",
       {},
       {},
       "",
       {}},
      {"pipelined: MAIL refused",
       script(pipelined, R"(, "MAIL": ["550 5.7.1 sender refused"], "RCPT": ["503 no MAIL"])"),
       collect,
       kStatusPermanentProblem,
       0,
       envelope,
       "1110",
       {},
       {},
       "5.7.1", // the server's own code, not the table's 5.1.8
       {"MAIL FROM:<a@example.org>", "550 5.7.1 sender refused"}},
      {"pipelined: one recipient refused, the other gets the message",
       script(pipelined, R"(, "RCPT": ["550 no such user", "250 ok"])"),
       collect,
       0,
       0,
       delivered,
       "11100",
       {"r0@example.net"},
       {},
       "5.1.1",
       {"RCPT TO:<r0@example.net>", "550 no such user"}},
      {"pipelined: both recipients refused, no DATA",
       script(pipelined, R"(, "RCPT": ["550 no such user", "450 mailbox busy"])"),
       collect,
       0,
       0,
       envelope,
       "1110",
       {"r0@example.net"},
       {"r1@example.net"},
       "5.1.1",
       {"RCPT TO:<r0@example.net>", "550 no such user", "RCPT TO:<r1@example.net>",
        "450 mailbox busy"}},
      {"pipelined: without collected refusals the first refusal decides",
       script(pipelined, R"(, "RCPT": ["450 mailbox busy", "250 ok"])"),
       kAllLow,
       kStatusTemporaryProblem,
       0,
       envelope,
       "1110",
       {},
       {},
       "4.2.2",
       {"RCPT TO:<r0@example.net>", "450 mailbox busy"}},
      {"pipelined: over the SIZE limit, RSET alone, then nothing",
       script(R"("EHLO": ["250-peer.example\r\n250-SIZE 100\r\n250 PIPELINING"])", ""),
       collect,
       kStatusPermanentProblem,
       0,
       {"RSET"},
       "0",
       {},
       {},
       "5.3.4",
       {"SIZE 100"}},
      {"pipelining switched off: RSET alone",
       script(pipelined, ""),
       collect & ~kClientPipelining,
       0,
       0,
       delivered,
       "00000",
       {},
       {},
       "",
       {}},
      {"no PIPELINING offered: RSET alone",
       script(plain, ""),
       collect,
       0,
       0,
       delivered,
       "00000",
       {},
       {},
       "",
       {}},
      {"no PIPELINING offered: RSET refused, nothing follows",
       script(plain, R"(, "RSET": ["550 no"])"),
       collect,
       kStatusTemporaryProblem,
       kStatusTemporaryProblem,
       {"RSET"},
       "0",
       {},
       {},
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptSession peer(c.script);
    ASSERT_NO_FATAL_FAILURE(Open(peer, c.options));
    int reset = -1;
    EXPECT_EQ(SendAfterReset(peer.session, MakeRecipients(2), c.options, reset), c.want);
    EXPECT_EQ(reset, c.wantReset);
    const uint64_t options = c.options;
    EXPECT_EQ(peer.session.Quit(&options, nullptr), 0);
    std::vector<std::string> commands = CommandTexts(peer.server.Commands());
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.front(), "EHLO client.example");
    EXPECT_EQ(commands.back(), "QUIT");
    EXPECT_EQ(std::vector<std::string>(commands.begin() + 1, commands.end() - 1), c.wantCommands);
    EXPECT_EQ(peer.server.Buffered().substr(1, c.wantBuffered.size()), c.wantBuffered);
    EXPECT_EQ(Addresses(permanent_), c.wantPermanent);
    EXPECT_EQ(Addresses(temporary_), c.wantTemporary);
    EXPECT_STREQ(enhanced_.CStr(), c.wantEnhanced);
    EXPECT_EQ(Texts(transcript_), c.wantTranscript);
  }
}

// DATA as the last command of the pipelined envelope group, with and without an RSET at its head.
// Its reply counts only where a message may follow; where none may (RSET, MAIL or every recipient
// refused) a refusal of DATA is dropped and a 354 ends the connection without a message. DATA
// goes alone where the group cannot carry it.
TEST_F(SmtpClientTransferTest, DataAtTheEndOfThePipelinedGroup) {
  struct Case {
    const char* label;
    std::string script;
    uint64_t options;
    bool reset; // an RSET asked for
    int want;
    int wantReset;
    std::vector<std::string> wantCommands; // after EHLO, before any QUIT
    std::string wantBuffered;              // from the first envelope command on
    bool wantMessage;                      // the server stored message data
    bool wantOpen;                         // the connection is still there (QUIT answered)
    std::vector<std::string> wantPermanent;
    std::vector<std::string> wantTemporary;
    const char* wantEnhanced;
    std::vector<std::string> wantTranscript;
  };

  const std::string pipelined = R"("EHLO": ["250-peer.example\r\n250 PIPELINING"])";
  const auto script = [&pipelined](const std::string& more) {
    return R"({"replies": {)" + pipelined + more + "}}";
  };
  const uint64_t data = kAllLow | kClientCollectRefusals | kClientPipelineData;
  const std::vector<std::string> envelope = {
      "MAIL FROM:<a@example.org>", "RCPT TO:<r0@example.net>", "RCPT TO:<r1@example.net>", "DATA"};
  std::vector<std::string> afterReset = {"RSET"};
  afterReset.insert(afterReset.end(), envelope.begin(), envelope.end());
  const std::vector<std::string> bothRefused = {"RCPT TO:<r0@example.net>", "550 no such user",
                                                "RCPT TO:<r1@example.net>", "450 mailbox busy"};
  const Case cases[] = {
      {"one group, then the message",
       script(""),
       data,
       false,
       0,
       0,
       envelope,
       "1110",
       true,
       true,
       {},
       {},
       "",
       {}},
      {"RSET, envelope and DATA in one group",
       script(""),
       data,
       true,
       0,
       0,
       afterReset,
       "11110",
       true,
       true,
       {},
       {},
       "",
       {}},
      {"one recipient refused, the other gets the message",
       script(R"(, "RCPT": ["550 no such user", "250 ok"])"),
       data,
       true,
       0,
       0,
       afterReset,
       "11110",
       true,
       true,
       {"r0@example.net"},
       {},
       "5.1.1",
       {"RCPT TO:<r0@example.net>", "550 no such user"}},
      {"every recipient refused, DATA refused: no message, the connection stays",
       script(
           R"(, "RCPT": ["550 no such user", "450 mailbox busy"], "DATA": ["554 5.5.1 no valid recipients"])"),
       data,
       false,
       0,
       0,
       envelope,
       "1110",
       false,
       true,
       {"r0@example.net"},
       {"r1@example.net"},
       "5.1.1",
       bothRefused},
      {"every recipient refused, DATA answered 354: the connection ends without a message",
       script(R"(, "RCPT": ["550 5.1.1 no such user"])"),
       data,
       false,
       kStatusPermanentProblem,
       0,
       envelope,
       "1110",
       false,
       false,
       {},
       {},
       "5.1.1",
       {"RCPT TO:<r0@example.net>", "550 5.1.1 no such user", "RCPT TO:<r1@example.net>",
        "550 5.1.1 no such user"}},
      {"MAIL refused, DATA refused",
       script(
           R"(, "MAIL": ["550 5.7.1 sender refused"], "RCPT": ["503 no MAIL"], "DATA": ["503 no MAIL"])"),
       data,
       true,
       kStatusPermanentProblem,
       0,
       afterReset,
       "11110",
       false,
       true,
       {},
       {},
       "5.7.1", // the server's own code, not the table's 5.1.8
       {"MAIL FROM:<a@example.org>", "550 5.7.1 sender refused"}},
      {"RSET refused, DATA answered 354: the connection ends without a message",
       script(R"(, "RSET": ["500 no"])"),
       data,
       true,
       kStatusTemporaryProblem,
       kStatusTemporaryProblem,
       afterReset,
       "11110",
       false,
       false,
       {},
       {},
       "",
       {}},
      {"DATA refused with recipients accepted",
       script(R"(, "DATA": ["554 5.7.1 rejected"])"),
       data,
       false,
       kStatusPermanentProblem,
       0,
       envelope,
       "1110",
       false,
       true,
       {},
       {},
       "5.7.1", // the reply's code, although the server did not announce ENHANCEDSTATUSCODES
       {"DATA", "554 5.7.1 rejected"}},
      {"message refused after its data",
       script(R"(, "DATA-END": ["554 5.6.0 bad content"])"),
       data,
       false,
       kStatusPermanentProblem,
       0,
       envelope,
       "1110",
       true,
       true,
       {},
       {},
       "5.6.0",
       {"DATA", "354 go", "554 5.6.0 bad content"}},
      {"without collected refusals DATA goes alone",
       script(""),
       data & ~kClientCollectRefusals,
       false,
       0,
       0,
       envelope,
       "1100",
       true,
       true,
       {},
       {},
       "",
       {}},
      {"option off: DATA goes alone",
       script(""),
       data & ~kClientPipelineData,
       true,
       0,
       0,
       afterReset,
       "11100",
       true,
       true,
       {},
       {},
       "",
       {}},
      {"no PIPELINING offered: every command alone",
       R"({"replies": {}})",
       data,
       false,
       0,
       0,
       envelope,
       "0000",
       true,
       true,
       {},
       {},
       "",
       {}},
      {"CHUNKING offered: BDAT after the group",
       R"({"replies": {"EHLO": ["250-peer.example\r\n250-CHUNKING\r\n250 PIPELINING"]}})",
       data,
       false,
       0,
       0,
       {"MAIL FROM:<a@example.org>", "RCPT TO:<r0@example.net>", "RCPT TO:<r1@example.net>",
        "BDAT 105 LAST"},
       "110",
       true,
       true,
       {},
       {},
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptSession peer(c.script);
    ASSERT_NO_FATAL_FAILURE(Open(peer, c.options));
    const RecipientArray recipients = MakeRecipients(2);
    int reset = 0;
    const int result =
        c.reset ? SendAfterReset(peer.session, recipients, c.options, reset)
                : Send(peer.session, EnvelopeRecipient("a@example.org"), recipients, c.options);
    EXPECT_EQ(result, c.want);
    EXPECT_EQ(reset, c.wantReset);
    EXPECT_EQ(peer.session.GetSocket().HasHandle(), c.wantOpen);
    if (c.wantOpen) {
      const uint64_t options = c.options;
      EXPECT_EQ(peer.session.Quit(&options, nullptr), 0);
    }
    std::vector<std::string> commands = CommandTexts(peer.server.Commands());
    ASSERT_GE(commands.size(), 1u);
    EXPECT_EQ(commands.front(), "EHLO client.example");
    commands.erase(commands.begin());
    if (c.wantOpen) {
      ASSERT_FALSE(commands.empty());
      EXPECT_EQ(commands.back(), "QUIT");
      commands.pop_back();
    }
    EXPECT_EQ(commands, c.wantCommands);
    EXPECT_EQ(peer.server.Buffered().substr(1, c.wantBuffered.size()), c.wantBuffered);
    if (c.wantMessage) {
      EXPECT_EQ(peer.server.Data(1),
                c.wantCommands.back() == "DATA" ? kWireMessage + "\r\n" : kWireMessage);
    } else if (!c.wantOpen) {
      // Not even an empty message: nothing followed the 354.
      EXPECT_FALSE(peer.server.HasData(1));
    }
    EXPECT_EQ(Addresses(permanent_), c.wantPermanent);
    EXPECT_EQ(Addresses(temporary_), c.wantTemporary);
    EXPECT_STREQ(enhanced_.CStr(), c.wantEnhanced);
    EXPECT_EQ(Texts(transcript_), c.wantTranscript);
  }
}

// Pipelined DATA into exim: two messages on one connection (the second after an RSET in the
// group) are stored unchanged; recipients all refused by exim's ACL leave no message, exim
// refuses the DATA and the connection goes on.
TEST_F(SmtpClientTransferTest, PipelinedDataIntoExim) {
  // exim offers CHUNKING: switched off here, so that DATA carries the messages.
  const uint64_t options =
      (kAllLow | kClientCollectRefusals | kClientPipelineData) & ~kClientChunking;
  {
    EximSession peer;
    if (!peer.server.Available()) {
      BRASK_CANNOT_RUN(kNeedsTool) << kNoExim;
    }
    ASSERT_NO_FATAL_FAILURE(Open(peer, options));
    const EximServer& exim = peer.server;
    ASSERT_NE(peer.session.FindKeyword("PIPELINING"), 0u);
    ASSERT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(1), options), 0)
        << exim.MainLog();
    RecipientArray second;
    second.Append(EnvelopeRecipient("r1@example.net"));
    int reset = -1;
    ASSERT_EQ(SendAfterReset(peer.session, second, options, reset), 0) << exim.MainLog();
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(peer.session.Quit(&options, nullptr), 0);
    EXPECT_EQ(exim.Mail("r0"), StoredMessage());
    EXPECT_EQ(exim.Mail("r1"), StoredMessage());
  }
  EximSession peer("deny");
  ASSERT_NO_FATAL_FAILURE(Open(peer, options));
  const EximServer& refusing = peer.server;
  EXPECT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(2), options),
            kStatusPermanentProblem);
  EXPECT_TRUE(peer.session.GetSocket().HasHandle());
  EXPECT_EQ(peer.session.Quit(&options, nullptr), 0) << refusing.MainLog();
  EXPECT_EQ(refusing.MailNow("r0"), "");
  EXPECT_EQ(refusing.MailNow("r1"), "");
}

// A lost connection while the RSET's reply is awaited is the RSET's failure, with or without
// pipelining.
TEST_F(SmtpClientTransferTest, ConnectionLostAtTheReset) {
  for (const char* ehlo : {"250-peer.example\r\n250 PIPELINING", "250 peer.example"}) {
    SCOPED_TRACE(ehlo);
    ScriptSession peer(R"({"replies": {"EHLO": [)" + Json(ehlo) + R"(], "RSET": ["close"]}})");
    ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow));
    int reset = -1;
    const int result = SendAfterReset(peer.session, MakeRecipients(1), kAllLow, reset);
    EXPECT_NE(result, 0);
    EXPECT_EQ(reset, result);
    EXPECT_TRUE(IsTransportError(result)) << result;
    EXPECT_TRUE(transcript_.IsEmpty());
  }
}

// Two messages on one connection to exim, the second after an RSET in the pipelined group.
TEST_F(SmtpClientTransferTest, SecondMessageAfterPipelinedResetIntoExim) {
  EximSession peer;
  if (!peer.server.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << kNoExim;
  }
  ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow));
  const EximServer& exim = peer.server;
  ASSERT_NE(peer.session.FindKeyword("PIPELINING"), 0u);
  const uint64_t options = kAllLow;
  ASSERT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(1), options), 0);
  RecipientArray second;
  second.Append(EnvelopeRecipient("r1@example.net"));
  int reset = -1;
  ASSERT_EQ(SendAfterReset(peer.session, second, options, reset), 0) << exim.MainLog();
  EXPECT_EQ(reset, 0);
  EXPECT_EQ(peer.session.Quit(&options, nullptr), 0);
  EXPECT_EQ(exim.Mail("r0"), StoredMessage());
  EXPECT_EQ(exim.Mail("r1"), StoredMessage());
  EXPECT_EQ(
      exim.LoggedCommands(),
      (std::vector<std::string>{"MAIL FROM:<a@example.org> SIZE=104", "RCPT TO:<r0@example.net>",
                                "MAIL FROM:<a@example.org> SIZE=104", "RCPT TO:<r1@example.net>"}));
}

TEST_F(SmtpClientTransferTest, RefusedRecipientsFromExim) {
  struct Case {
    const char* label;
    const char* verdict; // exim's recipient ACL
    uint64_t options;
    int want;
    const char* wantEnhanced;
    uint32_t wantPermanent;
    uint32_t wantTemporary;
  };

  const Case cases[] = {
      {"all denied, lists collected", "deny", kAllLow | kClientCollectRefusals,
       kStatusPermanentProblem, "5.1.1", 0, 0},
      {"all deferred, lists collected", "defer", kAllLow | kClientCollectRefusals,
       kStatusTemporaryProblem, "4.3.0", 0, 0}, // exim defers with 451
      {"all denied, the first refusal decides", "deny", kAllLow, kStatusPermanentProblem, "5.1.1",
       0, 0},
      {"one of each, lists collected", "deny local_parts = r0\n  defer local_parts = r1\n  accept",
       kAllLow | kClientCollectRefusals, 0, "5.1.1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EximSession peer(c.verdict);
    if (!peer.server.Available()) {
      BRASK_CANNOT_RUN(kNeedsTool) << kNoExim;
    }
    ASSERT_NO_FATAL_FAILURE(Open(peer, c.options));
    EXPECT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(3), c.options),
              c.want);
    EXPECT_STREQ(enhanced_.CStr(), c.wantEnhanced);
    EXPECT_EQ(permanent_.Count(), c.wantPermanent);
    EXPECT_EQ(temporary_.Count(), c.wantTemporary);
    ASSERT_GE(transcript_.Count(), 2u);
    EXPECT_STREQ(transcript_.At(1)->CStr(), "RCPT TO:<r0@example.net>");
    if (c.want == 0) {
      EXPECT_EQ(peer.server.Mail("r2"), StoredMessage());
    }
  }
}

TEST_F(SmtpClientTransferTest, MixedRefusalsGoToTheLists) {
  ScriptSession peer(
      R"({"replies": {"RCPT": ["550 no such user", "450 mailbox busy", "250 ok"]}})");
  const uint64_t options = kAllLow | kClientCollectRefusals;
  ASSERT_NO_FATAL_FAILURE(Open(peer, options));
  EXPECT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(3), options), 0);
  ASSERT_EQ(permanent_.Count(), 1u);
  ASSERT_EQ(temporary_.Count(), 1u);
  EXPECT_STREQ(permanent_.At(1)->address.CStr(), "r0@example.net");
  EXPECT_STREQ(temporary_.At(1)->address.CStr(), "r1@example.net");
  EXPECT_STREQ(enhanced_.CStr(), "5.1.1"); // the permanent one
  EXPECT_EQ(Texts(transcript_),
            (std::vector<std::string>{"RCPT TO:<r0@example.net>", "550 no such user",
                                      "RCPT TO:<r1@example.net>", "450 mailbox busy"}));
  // The third recipient was accepted: the message went.
  EXPECT_EQ(peer.server.Data(1), kWireMessage + "\r\n");

  // Two recipients, both refused one by one: nothing is sent.
  ScriptSession other(R"({"replies": {"RCPT": ["550 no such user", "450 mailbox busy"]}})");
  ASSERT_NO_FATAL_FAILURE(Open(other, options));
  EXPECT_EQ(Send(other.session, EnvelopeRecipient("a@example.org"), MakeRecipients(2), options), 0);
  EXPECT_EQ(permanent_.Count() + temporary_.Count(), 2u);
  EXPECT_STREQ(enhanced_.CStr(), "5.1.1");
  const std::vector<std::string> commands = CommandTexts(other.server.Commands());
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "DATA"), 0);
}

TEST_F(SmtpClientTransferTest, RefusedBeforeAnyCommand) {
  struct Case {
    const char* label;
    const char* ehlo;
    uint64_t options;
    const char* wantEnhanced;
    std::vector<std::string> wantTranscript;
  };

  const Case cases[] = {
      {"server limit below the size",
       "250-peer.example\r\n250 SIZE 100",
       kAllLow,
       "5.3.4",
       {"SIZE 100"}},
      {"TLS required but not active",
       "250 peer.example",
       kAllLow | kClientTlsRequired,
       "5.7.4",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptSession peer(R"({"replies": {"EHLO": [)" + Json(c.ehlo) + "]}}");
    ASSERT_NO_FATAL_FAILURE(Open(peer, c.options));
    EXPECT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(1), c.options),
              kStatusPermanentProblem);
    EXPECT_STREQ(enhanced_.CStr(), c.wantEnhanced);
    EXPECT_EQ(Texts(transcript_), c.wantTranscript);
    const uint64_t options = c.options;
    EXPECT_EQ(peer.session.Quit(&options, nullptr), 0);
    EXPECT_EQ(CommandTexts(peer.server.Commands()),
              (std::vector<std::string>{"EHLO client.example", "QUIT"}));
  }
}

TEST_F(SmtpClientTransferTest, MessageOfFourGibibytesIsRefusedBeforeAnyCommand) {
  ScriptSession peer(R"({"replies": {}})");
  ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow));
  const uint64_t options = kAllLow;
  const ConnectionFlags flags = 0;
  EXPECT_EQ(peer.session.SendEnvelope(EnvelopeRecipient("a@example.org"), MakeRecipients(1),
                                      uint64_t{1} << 32, 3, enhanced_, transcript_, permanent_,
                                      temporary_, &options, &flags, nullptr),
            kStatusPermanentProblem);
  EXPECT_STREQ(enhanced_.CStr(), "5.3.4");
  EXPECT_EQ(peer.session.Quit(&options, &flags), 0);
  EXPECT_EQ(CommandTexts(peer.server.Commands()),
            (std::vector<std::string>{"EHLO client.example", "QUIT"}));
}

TEST_F(SmtpClientTransferTest, BdatAndXbdata) {
  struct Case {
    const char* label;
    std::string script;
    int want;
    std::vector<std::string> wantVerbs; // the transfer commands, in order
    std::string wantData;               // what the transfers delivered, one after the other
  };

  // XBDATA carries the file as it is; BDAT and DATA with CR LF line ends.
  const std::string xbdata = kMessage;
  const std::string bdat = kWireMessage;
  const std::string data = kWireMessage + "\r\n";
  const char* both = R"("EHLO": ["250-peer.example\r\n250-CHUNKING\r\n250 XBDATA"])";
  const Case cases[] = {
      {"XBDATA carries the message",
       std::string(R"({"replies": {)") + both + "}}",
       0,
       {"XBDATA SIZE="},
       xbdata},
      {"XBDATA unknown: BDAT",
       std::string(R"({"replies": {)") + both + R"(, "XBDATA": ["590 what?"]}})",
       0,
       {"XBDATA SIZE=", "BDAT 105 LAST"},
       bdat},
      {"XBDATA refused after the data: BDAT",
       std::string(R"({"replies": {)") + both + R"(, "XBDATA-END": ["577 no"]}})",
       0,
       {"XBDATA SIZE=", "BDAT 105 LAST"},
       xbdata + bdat},
      {"BDAT unknown: DATA",
       R"({"replies": {"EHLO": ["250-peer.example\r\n250 CHUNKING"], "BDAT": ["500 5.5.1 Unrecognized command"]}})",
       0,
       {"BDAT 105 LAST", "DATA"},
       bdat + data},
      {"BDAT refused otherwise",
       R"({"replies": {"EHLO": ["250-peer.example\r\n250 CHUNKING"], "BDAT": ["554 5.6.0 bad"]}})",
       kStatusPermanentProblem,
       {"BDAT 105 LAST"},
       bdat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptSession peer(c.script);
    ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow));
    EXPECT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(1), kAllLow, 1),
              c.want);
    std::vector<std::string> verbs;
    for (const std::string& line : CommandTexts(peer.server.Commands())) {
      if (line.rfind("XBDATA", 0) == 0) {
        EXPECT_NE(line.find(" TYPE=RFCZR PRIO=1"), std::string::npos) << line;
        verbs.push_back(line.substr(0, 12));
      } else if (line.rfind("BDAT", 0) == 0 || line == "DATA") {
        verbs.push_back(line);
      }
    }
    EXPECT_EQ(verbs, c.wantVerbs);
    EXPECT_EQ(peer.server.Data(1), c.wantData);
  }
}

} // namespace
} // namespace brask

namespace brask {
namespace {

// A message file that cannot be opened as a regular file (gone, a FIFO, a link) begins no
// transaction: 32 before any command, and the session stays usable.
TEST_F(SmtpClientTransferTest, MessageThatCannotBeOpenedBeginsNoTransaction) {
  ASSERT_EQ(mkfifo(Path("fifo.eml").c_str(), 0600), 0);
  ASSERT_EQ(symlink("message.eml", Path("link.eml").c_str()), 0);
  for (const char* name : {"gone.eml", "fifo.eml", "link.eml"}) {
    SCOPED_TRACE(name);
    ScriptSession peer(R"({"replies": {}})");
    ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow));
    path_ = SPath(name);
    EXPECT_EQ(Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(1), kAllLow),
              kStatusOpenMessageToSend);
    const uint64_t options = kAllLow;
    EXPECT_EQ(peer.session.Quit(&options, nullptr), 0);
    EXPECT_EQ(CommandTexts(peer.server.Commands()),
              (std::vector<std::string>{"EHLO client.example", "QUIT"}));
  }
}

// After the 354 reply every line is message text: a message file that cannot be read then ends
// the transaction by closing the connection at once (no "." that would deliver a part, no QUIT
// that the server would take as text and answer only at its own time-out).
TEST_F(SmtpClientTransferTest, UnreadableFileInTheDataPhaseClosesTheConnection) {
  ScriptSession peer(R"({"replies": {}})");
  ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow & ~kClientPipelining));
  const uint64_t options = kAllLow & ~kClientPipelining;
  const ConnectionFlags flags = 0;
  ASSERT_EQ(peer.session.SendEnvelope(EnvelopeRecipient("a@example.org"), MakeRecipients(1), 10, 3,
                                      enhanced_, transcript_, permanent_, temporary_, &options,
                                      &flags, nullptr),
            0);
  uint32_t bandwidth = 0;
  EXPECT_EQ(peer.session.SendMessageData(SPath("gone.eml"), enhanced_, transcript_, bandwidth,
                                         &options, &flags),
            kStatusOpenFile);
  EXPECT_FALSE(peer.session.GetSocket().HasHandle());
  EXPECT_EQ(Texts(transcript_), (std::vector<std::string>{"DATA", "354 go"}));
  EXPECT_EQ(CommandTexts(peer.server.Commands()),
            (std::vector<std::string>{"EHLO client.example", "MAIL FROM:<a@example.org>",
                                      "RCPT TO:<r0@example.net>", "DATA"}));
}

// The reply to a message sent whole is still read after a stop request, as long as the reply's
// own time-out allows (a server that scans each message may take tens of seconds): a server that
// answers in that time has its answer taken (the message is known to be delivered and is not
// sent again after the restart); one that does not answer ends the read at that time-out, as
// without a stop.
TEST_F(SmtpClientTransferTest, ReplyToAWholeMessageIsReadThroughAStop) {
  struct Case {
    const char* label;
    const char* ehlo;
    const char* verb; // the reply after the data
    const char* reply;
    uint32_t finalReplyMs;
    int want;
  };

  const Case cases[] = {
      {"DATA answered six seconds after the stop", "250 peer.example", "DATA-END",
       "delay:6000:250 stored", 10000, 0},
      {"BDAT answered after the stop", "250-peer.example\r\n250 CHUNKING", "BDAT",
       "delay:2000:250 stored", 10000, 0},
      {"DATA not answered within the reply's time-out", "250 peer.example", "DATA-END", "silent",
       1000, kStatusReadTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptSession peer(R"({"replies": {"EHLO": [)" + Json(c.ehlo) + R"(], ")" + c.verb + R"(": [)" +
                       Json(c.reply) + "]}}");
    ASSERT_NO_FATAL_FAILURE(Open(peer, kAllLow));
    peer.session.SetTimeouts(10000, 10000, 10000, c.finalReplyMs);
    auto sent = std::async(std::launch::async, [&] {
      return Send(peer.session, EnvelopeRecipient("a@example.org"), MakeRecipients(1), kAllLow);
    });
    // The server has the whole message (it stores it before it answers): now the stop comes.
    ASSERT_TRUE(peer.server.HasData(1));
    SetRunning(false);
    const int got = sent.get();
    SetRunning(true);
    EXPECT_EQ(got, c.want) << Texts(transcript_).size();
  }
}

} // namespace
} // namespace brask
