// SMTP client AUTH: the choice of a mechanism from EHLO keywords and option bits, PLAIN, LOGIN and
// CRAM-MD5 against aiosmtpd, the exact PLAIN and NTLM messages against a scripted peer, the
// digests, and a verbose log without secrets.
#include "delivery/smtp_client_session.h"
#include "foundation/base64.h"
#include "foundation/log.h"
#include "foundation/status_codes.h"
#include "net/auth_mechanism.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/delivery/smtp_client_fixture.h"
#include "tests/foundation/capture_sink.h"

namespace brask {
namespace {

// Checks how SmtpClientSession picks an AUTH mechanism and what it then sends. Most session tests
// follow one path: a ScriptServer gets its replies as JSON, OpenSession connects and reads the
// EHLO keywords, Authenticate runs the exchange, and the result, the server's command log or the
// captured client log is compared. The aiosmtpd tests use a real server process instead, which
// judges the credentials itself. Decode, Encode and the NTLM helpers build and take apart the
// base64 and binary messages, which contain NUL bytes and so are handled by length.
constexpr uint64_t kAllAuth = kClientAuthNtlm | kClientAuthCramMd5 | kClientAuthOldLogin |
                              kClientAuthPlain | kClientAuthLogin;

// Returns the decoded bytes by length, since PLAIN and NTLM messages contain NULs. Invalid base64
// marks the test as failed but does not stop it, so the caller still gets a string.
std::string Decode(const std::string& base64) {
  SharedString text;
  EXPECT_TRUE(
      TextSlice(base64.c_str(), static_cast<int32_t>(base64.size())).Base64DecodeToString(text));
  return std::string(text.Data(), static_cast<size_t>(text.Length()));
}

// The input goes in with its length, so embedded NULs are encoded too; the base64 result has none,
// which is why CStr() is enough for it.
std::string Encode(const std::string& bytes) {
  SharedString text;
  Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text);
  return text.CStr();
}

using SmtpClientAuthTest = SmtpClientTest;

// Each case checks two things against the same EHLO reply: the mechanism chosen, and the result of
// a whole Authenticate call. They need not agree: with CRAM-MD5 and AUTH=LOGIN on offer and
// kClientAuthLogin clear, the choice is LOGIN, yet Authenticate is expected to give
// kStatusAuthFailed.
TEST_F(SmtpClientAuthTest, ChoiceOfMechanism) {
  struct Case {
    const char* label;
    const char* ehlo;
    uint64_t options;
    int32_t want;
    int wantAuthenticate;   // against a server that takes every step
    const char* firstReply; // to the AUTH line
  };

  // A 334 reply asks the client to go on. That suits LOGIN and CRAM-MD5, which have a further line
  // to send, while PLAIN has already sent everything with its AUTH line and so counts the same
  // reply as a failure.
  const char* challenge = "334 PDE4OTYuNjk3MTcwOTUyQHBlZXI+";
  const Case cases[] = {
      {"PLAIN first", "250-peer.example\r\n250 AUTH LOGIN PLAIN CRAM-MD5", kAllLow, kAuthPlain, 0,
       "235 ok"},
      {"PLAIN answered with 334 at its end", "250-peer.example\r\n250 AUTH PLAIN", kAllLow,
       kAuthPlain, kStatusAuthFailed, challenge},
      {"LOGIN before CRAM-MD5", "250-peer.example\r\n250 AUTH CRAM-MD5 LOGIN",
       kAllLow & ~kClientAuthPlain, kAuthLogin, 0, challenge},
      {"CRAM-MD5 without LOGIN", "250-peer.example\r\n250 AUTH CRAM-MD5 LOGIN",
       kAllLow & ~(kClientAuthPlain | kClientAuthLogin | kClientAuthOldLogin), kAuthCramMd5, 0,
       challenge},
      {"NTLM in lower case", "250-peer.example\r\n250 AUTH ntlm", kAllLow, kAuthNtlm, 0, challenge},
      {"only the old LOGIN keyword, bit 16", "250-peer.example\r\n250 AUTH=LOGIN", kAllLow,
       kAuthLogin, 0, challenge},
      {"only the old LOGIN keyword, bit 16 clear", "250-peer.example\r\n250 AUTH=LOGIN",
       kAllLow & ~kClientAuthOldLogin, kAuthNone, kStatusNoAuthInEhlo, challenge},
      {"old keyword chooses LOGIN while bit 18 is clear",
       "250-peer.example\r\n250-AUTH CRAM-MD5\r\n250 AUTH=LOGIN", kAllLow & ~kClientAuthLogin,
       kAuthLogin, kStatusAuthFailed, challenge},
      {"blank mechanism list", "250-peer.example\r\n250-AUTH \r\n250 AUTH=LOGIN", kAllLow,
       kAuthLogin, 0, challenge},
      {"nothing in common", "250-peer.example\r\n250 AUTH GSSAPI", kAllLow, kAuthNone,
       kStatusNoAuthInEhlo, challenge},
      {"no AUTH at all", "250 peer.example", kAllLow, kAuthNone, kStatusNoAuthInEhlo, challenge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(R"({"replies": {"EHLO": [)" + Json(c.ehlo) + R"(], "AUTH": [)" +
                        Json(c.firstReply) + R"(], "": ["235 ok"]}})");
    SmtpClientSession session;
    ASSERT_EQ(OpenSession(session, server.Endpoint(), c.options), 0);
    EXPECT_EQ(session.ChooseAuthMechanism(&c.options), c.want);
    if (c.want != kAuthNtlm) { // the NTLM exchange has a test of its own
      EXPECT_EQ(session.Authenticate("user", "secret", &c.options, nullptr), c.wantAuthenticate);
    }
  }
}

// Runs the session against a separate aiosmtpd process, so that the client's answers are verified
// by another implementation and not just compared with fixed text.
class AiosmtpdTest : public SmtpClientAuthTest {
protected:
  // Starts aiosmtpd accepting "alice" / "pa55 word" without the excluded mechanisms.
  void StartServer(const std::vector<std::string>& excluded) {
    std::vector<std::string> argv{"/usr/bin/python3", DeliveryFixture("aiosmtpd_auth_server.py"),
                                  "alice", "pa55 word"};
    argv.insert(argv.end(), excluded.begin(), excluded.end());
    // A fatal failure leaves only this helper, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(server_.Start(argv));
  }

  PortPrintingPeer server_;
};

// The client options stay the same in every case; what steers the choice is the list of mechanisms
// the server leaves out. Without PLAIN the client takes LOGIN, and without both it takes CRAM-MD5.
TEST_F(AiosmtpdTest, Mechanisms) {
  struct Case {
    const char* label;
    std::vector<std::string> excluded;
    const char* password;
    int32_t wantMechanism;
    int want;
  };

  const Case cases[] = {
      {"PLAIN", {}, "pa55 word", kAuthPlain, 0},
      {"PLAIN, wrong password", {}, "pa55 Word", kAuthPlain, kStatusPermanentProblem},
      {"LOGIN", {"PLAIN"}, "pa55 word", kAuthLogin, 0},
      {"LOGIN, wrong password", {"PLAIN"}, "wrong", kAuthLogin, kStatusPermanentProblem},
      {"CRAM-MD5", {"PLAIN", "LOGIN"}, "pa55 word", kAuthCramMd5, 0},
      {"CRAM-MD5, wrong password",
       {"PLAIN", "LOGIN"},
       "pa55",
       kAuthCramMd5,
       kStatusPermanentProblem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(StartServer(c.excluded));
    SmtpClientSession session;
    const uint64_t options = kAllLow;
    ASSERT_EQ(OpenSession(session, LoopbackEndpoint(server_.Port()), options), 0);
    EXPECT_EQ(session.ChooseAuthMechanism(&options), c.wantMechanism);
    EXPECT_EQ(session.Authenticate("alice", c.password, &options, nullptr), c.want);
    // QUIT has to succeed after a refused password too: a failed AUTH leaves the connection
    // usable.
    EXPECT_EQ(session.Quit(&options, nullptr), 0);
    // The fixture's one server object is started again by the next case with other exclusions, so
    // it is stopped first.
    server_.Stop();
  }
}

// TestCredentials opens its own connection, so the time-outs that OpenSession would set are set
// here by hand. Afterwards the socket must have no handle, which shows that the call also closes
// what it opened.
TEST_F(AiosmtpdTest, TestCredentials) {
  ASSERT_NO_FATAL_FAILURE(StartServer({}));
  const uint64_t options = kAllLow;
  SmtpClientSession good;
  good.SetTimeouts(10000, 10000, 10000, 10000);
  EXPECT_EQ(good.TestCredentials(LoopbackEndpoint(server_.Port()), "client.example", "alice",
                                 "pa55 word", &options, nullptr),
            0);
  EXPECT_FALSE(good.GetSocket().HasHandle());
  SmtpClientSession bad;
  bad.SetTimeouts(10000, 10000, 10000, 10000);
  EXPECT_EQ(bad.TestCredentials(LoopbackEndpoint(server_.Port()), "client.example", "alice", "nope",
                                &options, nullptr),
            kStatusPermanentProblem);
}

// The scripted server offers no AUTH keyword. The command log then holds just EHLO and QUIT: the
// credentials are not sent, and the session still ends in order.
TEST_F(SmtpClientAuthTest, TestCredentialsWithoutAuth) {
  ScriptServer server(R"({"replies": {}})");
  const uint64_t options = kAllLow;
  SmtpClientSession session;
  EXPECT_EQ(
      session.TestCredentials(server.Endpoint(), "client.example", "alice", "x", &options, nullptr),
      kStatusNoAuthInEhlo);
  EXPECT_EQ(CommandTexts(server.Commands()),
            (std::vector<std::string>{"EHLO client.example", "QUIT"}));
}

TEST_F(SmtpClientAuthTest, ExactPlainAndCramMd5Lines) {
  const std::string challenge = Encode("<1896.697170952@postoffice.reston.mci.net>");
  // The two AUTH replies are used in turn: "235 ok" answers the PLAIN line of the first
  // Authenticate, the 334 challenge answers the CRAM-MD5 line of the second on the same
  // connection.
  ScriptServer server(R"({"replies": {"EHLO": ["250 AUTH PLAIN CRAM-MD5"], "AUTH": ["235 ok", )" +
                      Json("334 " + challenge) + R"(], "": ["235 ok"]}})");
  SmtpClientSession session;
  const uint64_t plain = kAllLow;
  ASSERT_EQ(OpenSession(session, server.Endpoint(), plain), 0);
  // An empty password: NUL, the user name, NUL.
  EXPECT_EQ(session.Authenticate("bob", "", &plain, nullptr), 0);
  const uint64_t cram = kAllLow & ~kClientAuthPlain;
  EXPECT_EQ(session.Authenticate("tim", "tanstaaftanstaaf", &cram, nullptr), 0);
  const std::vector<std::string> commands = CommandTexts(server.Commands());
  // EHLO, AUTH PLAIN, AUTH CRAM-MD5 and the CRAM-MD5 answer make four lines; the check is fatal
  // because they are indexed below.
  ASSERT_EQ(commands.size(), 4u);
  // The length 5 (NUL, three letters, NUL) must be given, since a string built from the bare
  // literal would end at its first NUL and be empty.
  EXPECT_EQ(commands[1], "AUTH PLAIN " + Encode(std::string("\0bob\0", 5)));
  EXPECT_EQ(commands[2], "AUTH CRAM-MD5");
  // RFC 2195 section 2: the example exchange of the RFC.
  EXPECT_EQ(Decode(commands[3]), "tim b913a602c7eda7a495b4e6e7334d3890");
}

// Calls ComputeAuthDigest directly, without a server. Mechanisms with no digest of their own
// return the password unchanged, value 2 hashes challenge and password joined, and CRAM-MD5 is
// HMAC-MD5 with the password as key. The 80-byte key is longer than MD5's 64-byte block and so
// covers the branch in which the key is hashed first.
TEST_F(SmtpClientAuthTest, Digests) {
  struct Case {
    const char* label;
    int32_t mechanism;
    const char* challenge;
    std::string password;
    bool want;
    const char* wantValue;
  };

  const Case cases[] = {
      {"plain", kAuthPlain, "c", "pw", true, "pw"},
      {"login", kAuthLogin, "c", "pw", true, "pw"},
      {"1", 1, "c", "pw", true, "pw"},
      {"2: MD5 of challenge and password", 2, "abc", "def", true,
       "e80b5017098950fc58aad83c8c14978e"}, // MD5("abcdef")
      {"CRAM-MD5 (RFC 2195)", kAuthCramMd5, "<1896.697170952@postoffice.reston.mci.net>",
       "tanstaaftanstaaf", true, "b913a602c7eda7a495b4e6e7334d3890"},
      {"CRAM-MD5 with a long key (RFC 2202 case 6)", kAuthCramMd5,
       "Test Using Larger Than Block-Size Key - Hash Key First", std::string(80, '\xaa'), true,
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"NTLM has no digest", kAuthNtlm, "c", "pw", false, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Preset so that the NTLM case can show that a false result leaves the output untouched.
    SharedString value = "-";
    EXPECT_EQ(ComputeAuthDigest(c.mechanism, c.challenge,
                                SharedString::FromBytes(c.password.data(),
                                                        static_cast<int32_t>(c.password.size())),
                                value),
              c.want);
    EXPECT_STREQ(value.CStr(), c.wantValue);
  }
}

// A type 2 (challenge) message with the target name "TARGET" and a fixed server challenge.
std::string NtlmChallenge() {
  // The length 8 keeps the NUL that ends the signature.
  std::string message("NTLMSSP\0", 8);
  // NTLM numbers are little-endian: 48 is appended as the bytes 30 00 00 00 in hexadecimal.
  auto put32 = [&message](uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      message += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  };
  auto put16 = [&message](uint16_t value) {
    message += static_cast<char>(value & 0xFF);
    message += static_cast<char>(value >> 8);
  };
  put32(2);
  put16(12); // target name: length, maximum length, offset
  put16(12);
  // The name starts after everything else in the message: 8 signature + 4 type + 8 descriptor + 4
  // flags + 8 challenge + 8 context + 8 target information = 48. A field added before it has to
  // raise this offset.
  put32(48);
  put32(0x00008201);                                             // flags
  message += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8); // challenge
  message += std::string(8, '\0');                               // context
  message += std::string(8, '\0');                               // target information (none)
  message += std::string("T\0A\0R\0G\0E\0T\0", 12);              // UTF-16LE: Unicode was negotiated
  return message;
}

// The field of an NTLM message whose descriptor (length, maximum, offset) is at position.
std::string NtlmField(const std::string& message, size_t position) {
  // The cast to uint8_t keeps bytes from 0x80 up from turning negative, and at() throws when a
  // message is too short to hold the descriptor.
  const auto byte = [&message](size_t i) { return static_cast<uint8_t>(message.at(i)); };
  // For the message of NtlmChallenge and position 12, the length is 12 and the offset, read four
  // bytes further on, is 48, which gives the UTF-16 form of "TARGET".
  const size_t length = byte(position) | (byte(position + 1) << 8);
  const size_t offset = byte(position + 4) | (byte(position + 5) << 8) |
                        (byte(position + 6) << 16) |
                        (static_cast<size_t>(byte(position + 7)) << 24);
  return message.substr(offset, length);
}

// Correct for ASCII text only, where the high byte of each UTF-16LE unit is zero: "alice" becomes
// 10 bytes.
std::string Utf16(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    out += ch;
    out += '\0';
  }
  return out;
}

// Follows the exchange from the client's first message through the scripted challenge to its final
// answer, then reads the names out of both client messages. The user name is split at its first
// backslash, so "CORP\a\b" gives the domain "CORP" and the name "a\b".
TEST_F(SmtpClientAuthTest, NtlmMessages) {
  struct Case {
    const char* label;
    const char* user;
    std::string wantDomain;
    std::string wantUser;
  };

  const Case cases[] = {
      {"domain and name", "CORP\\alice", "CORP", "alice"},
      {"two backslashes keep the second in the name", "CORP\\a\\b", "CORP", "a\\b"},
      {"no domain: the challenge's target", "alice", "", "alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(R"({"replies": {"EHLO": ["250 AUTH NTLM"], "AUTH": [)" +
                        Json("334 " + Encode(NtlmChallenge())) + R"(], "": ["235 ok"]}})");
    SmtpClientSession session;
    const uint64_t options = kAllLow;
    ASSERT_EQ(OpenSession(session, server.Endpoint(), options), 0);
    EXPECT_EQ(session.Authenticate(c.user, "secret", &options, nullptr), 0);
    const std::vector<std::string> commands = CommandTexts(server.Commands());
    ASSERT_EQ(commands.size(), 3u);
    // rfind with position 0 tests for a prefix. It is fatal because the next line cuts off exactly
    // those 10 characters.
    ASSERT_EQ(commands[1].rfind("AUTH NTLM ", 0), 0u);
    const std::string negotiate = Decode(commands[1].substr(10));
    EXPECT_EQ(negotiate.substr(0, 12), std::string("NTLMSSP\0\1\0\0\0", 12));
    // The names in this first message are single-byte text; in the last one they are UTF-16LE,
    // hence the Utf16 calls further down.
    EXPECT_EQ(NtlmField(negotiate, 16), c.wantUser);
    EXPECT_EQ(NtlmField(negotiate, 24), c.wantDomain);
    const std::string authenticate = Decode(commands[2]);
    EXPECT_EQ(authenticate.substr(0, 12), std::string("NTLMSSP\0\3\0\0\0", 12));
    // Without a domain in the user name the client must take over the target name from the
    // server's challenge.
    EXPECT_EQ(NtlmField(authenticate, 28), Utf16(c.wantDomain.empty() ? "TARGET" : c.wantDomain));
    EXPECT_EQ(NtlmField(authenticate, 36), Utf16(c.wantUser));
    EXPECT_EQ(NtlmField(authenticate, 20).size(), 24u); // the NT response
  }
}

TEST_F(SmtpClientAuthTest, VerboseLogHoldsNoSecret) {
  struct Case {
    const char* label;
    const char* ehlo;
    const char* firstReply;   // to the AUTH line
    const char* continuation; // the replies to the lines after it
    std::string wantFirst;
  };

  const Case cases[] = {
      {"PLAIN", "250 AUTH PLAIN", "235 ok", "", "> AUTH PLAIN ********"},
      {"LOGIN", "250 AUTH LOGIN", "334 VXNlcm5hbWU6", R"("334 UGFzc3dvcmQ6", "235 ok")",
       "> AUTH LOGIN"},
      {"CRAM-MD5", "250 AUTH CRAM-MD5", "334 PDE4OTYuNjk3MTcwOTUyQHBlZXI+", R"("235 ok")",
       "> AUTH CRAM-MD5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The continuation is put in as it stands, not through Json, because it holds a whole list of
    // replies: none for PLAIN, two for LOGIN.
    ScriptServer server(R"({"replies": {"EHLO": [)" + Json(c.ehlo) + R"(], "AUTH": [)" +
                        Json(c.firstReply) + R"(], "": [)" + c.continuation + "]}}");
    SmtpClientSession session;
    const uint64_t options = kAllLow;
    ASSERT_EQ(OpenSession(session, server.Endpoint(), options), 0);
    CaptureSink sink;
    // Set only after the session is open, so the captured lines are those of Authenticate alone.
    SetLogSink(&sink);
    const ConnectionFlags verbose = kOptionVerbose;
    const int result = session.Authenticate("alice", "pa55word", &options, &verbose);
    // The sink is a local of this loop pass, so it has to be detached before it is destroyed.
    SetLogSink(nullptr);
    EXPECT_EQ(result, 0);
    bool sawFirst = false;
    bool sawMasked = false;
    for (const std::string& line : sink.Lines()) {
      SCOPED_TRACE(line);
      EXPECT_EQ(line.find("pa55word"), std::string::npos);
      EXPECT_EQ(line.find(Encode("pa55word")), std::string::npos);
      EXPECT_EQ(line.find(Encode("alice")), std::string::npos);
      // The PLAIN message encoded as a whole differs from its encoded parts, so it needs a search
      // of its own: NUL, 5 letters, NUL and 8 characters make 15 bytes.
      EXPECT_EQ(line.find(Encode(std::string("\0alice\0pa55word", 15))), std::string::npos);
      sawFirst = sawFirst || line.find(c.wantFirst) != std::string::npos;
      sawMasked = sawMasked || line.find("********") != std::string::npos;
    }
    // These two checks keep the test from passing on an empty log, in which no secret could be
    // found either.
    EXPECT_TRUE(sawFirst);
    EXPECT_TRUE(sawMasked);
  }
}

} // namespace
} // namespace brask
