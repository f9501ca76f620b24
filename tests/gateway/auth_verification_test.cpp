// AUTH verification: the configured account by PLAIN, LOGIN and CRAM-MD5 (RFC 2195 digests in
// either hex case) with the password stored scrambled, the blank stored password that accepts
// nobody and warns at start-up, the order of the ways, the test at the internal mail server
// (aiosmtpd on loopback), and the AUTH program with shell metacharacters and line breaks in the
// user name.
#include "foundation/digest.h"
#include "foundation/password_scramble.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/delivery/smtp_client_fixture.h"

namespace brask {
namespace {

// Check passes this challenge on every call, so a CRAM-MD5 digest matches only when a test
// computes it over this same text.
constexpr const char* kChallenge = "<1896.697170952@gw.test>";

class AuthVerificationTest : public GatewayTest {
protected:
  // The settings line of a stored AUTH password, scrambled with the AUTH key.
  static std::string StoredPassword(const char* password) {
    // The keys are reloaded before PasswordKey reads one. As this helper runs while the arguments
    // of Apply are being built, the line is scrambled before that gateway is configured.
    ReloadPasswordKeys();
    return std::string("InboundSMTPAuthPassword=") +
           ScramblePassword(SharedString(password), PasswordKey(PasswordKind::kAuth), true).CStr();
  }

  // Calls the credential check directly, with no SMTP session around it, and hands back its raw
  // result: 1 accepts, 0 refuses. The peer goes in twice, as text and as HostAddresses, and both
  // must name the same address.
  int Check(GatewayServer& gateway, AuthMechanism mechanism, const char* user,
            const SharedString& secret) {
    HostAddresses peer;
    peer.SetAddress(Address("192.0.2.7"));
    return gateway.CheckAuthCredentials("192.0.2.7", peer, mechanism, kChallenge,
                                        SharedString(user), secret, 1);
  }

  // An AUTH program accepting user "prog" with password "pw" (exit 0), refusing all else (1); it
  // appends its argument count and arguments to "auth.txt".
  std::string WriteAuthScript() {
    // The script records the call before it judges it, so refused calls show up too. It appends,
    // so a second run for one login would leave a second line. "$#" reveals split arguments: a
    // user name "a b" broken at the blank would give a count above 2. Home() has to end in a
    // slash, as the file name is joined straight to it.
    Put("auth.sh", "#!/bin/sh\n"
                   "printf '%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" >> '" +
                       Home() +
                       "auth.txt'\n"
                       "[ \"$1\" = prog ] && [ \"$2\" = pw ] && exit 0\n"
                       "exit 1\n");
    chmod((Home() + "auth.sh").c_str(), 0755);
    return Home() + "auth.sh";
  }

  // Returns "" when the script has not run: the missing file leaves the stream unopened and
  // nothing is copied. Tests use that to prove the program was not asked.
  std::string AuthCalls() const {
    std::ifstream in(Home() + "auth.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(AuthVerificationTest, ConfiguredAccount) {
  // The password is the HMAC key and the challenge the message. MakeUpper works on a second
  // string, because the lower-case row below needs digest unchanged.
  const SharedString digest = HmacMd5Hex(kChallenge, "Secret1");
  SharedString upperDigest = digest;
  upperDigest.MakeUpper();

  struct Case {
    const char* label;
    AuthMechanism mechanism;
    const char* user;
    SharedString secret;
    int want;
  };

  // The refused rows are near misses. "Secret" would pass a comparison that stops at the shorter
  // text, and "mailer2" one that looks only at the start of the name. The CRAM-MD5 rows show that
  // the secret must be the digest for this very challenge, not the clear password.
  const Case cases[] = {
      {"PLAIN", kAuthPlain, "mailer", "Secret1", 1},
      {"LOGIN", kAuthLogin, "mailer", "Secret1", 1},
      {"user name case ignored", kAuthPlain, "MAILER", "Secret1", 1},
      {"password case counts", kAuthPlain, "mailer", "secret1", 0},
      {"password prefix", kAuthPlain, "mailer", "Secret", 0},
      {"other user", kAuthPlain, "mailer2", "Secret1", 0},
      {"blank user", kAuthPlain, "", "Secret1", 0},
      {"CRAM-MD5 lower-case hex", kAuthCramMd5, "mailer", digest, 1},
      {"CRAM-MD5 upper-case hex", kAuthCramMd5, "mailer", upperDigest, 1},
      {"CRAM-MD5 the password itself", kAuthCramMd5, "mailer", "Secret1", 0},
      {"CRAM-MD5 other challenge", kAuthCramMd5, "mailer", HmacMd5Hex("<1@x>", "Secret1"), 0},
  };
  GatewayServer& gateway =
      Apply({"InboundSMTPAuth=1", "InboundSMTPAuthUser=mailer", StoredPassword("Secret1")});
  EXPECT_TRUE(gateway.CheckAuthSettings());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Check(gateway, c.mechanism, c.user, c.secret), c.want);
  }
  // Only the switch differs from the settings above, so the refusal of a correct login can come
  // from nothing else.
  GatewayServer& off =
      Apply({"InboundSMTPAuth=0", "InboundSMTPAuthUser=mailer", StoredPassword("Secret1")});
  EXPECT_EQ(Check(off, kAuthPlain, "mailer", "Secret1"), 0);
}

// An empty secret equals an empty password, and HMAC with an empty key still yields a well-formed
// digest. A plain comparison would therefore accept the first and third logins, so the blank
// password has to be ruled out separately.
TEST_F(AuthVerificationTest, BlankStoredPasswordAcceptsNobody) {
  struct Case {
    const char* label;
    std::string password;
  };

  const Case cases[] = {{"empty", "InboundSMTPAuthPassword="},
                        {"blanks only", "InboundSMTPAuthPassword=   "},
                        {"scrambled empty password", StoredPassword("")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply({"InboundSMTPAuth=1", "InboundSMTPAuthUser=mailer", c.password});
    EXPECT_EQ(Check(gateway, kAuthPlain, "mailer", ""), 0);
    EXPECT_EQ(Check(gateway, kAuthPlain, "Mailer", "anything"), 0);
    EXPECT_EQ(Check(gateway, kAuthCramMd5, "mailer", HmacMd5Hex(kChallenge, "")), 0);
    // Counted after the three logins, so that the one extra line expected below belongs to
    // CheckAuthSettings alone.
    const size_t before = sink_.Lines().size();
    EXPECT_FALSE(gateway.CheckAuthSettings());
    EXPECT_EQ(gateway.startupWarning.load(), 1);
    // An ASSERT, because back() on the next line needs at least one logged line.
    ASSERT_EQ(sink_.Lines().size(), before + 1);
    EXPECT_NE(sink_.Lines().back().find("InboundSMTPAuthPassword is blank"), std::string::npos);
  }
}

// One gateway serves all rows, with both the configured account and the program switched on. The
// recorded call tells which of them decided: an empty record with result 1 means the configured
// account did.
TEST_F(AuthVerificationTest, ProgramRunsLastWithTheValuesAsSingleArguments) {
  const std::string script = WriteAuthScript();
  GatewayServer& gateway =
      Apply({"InboundSMTPAuth=1", "InboundSMTPAuthUser=mailer", StoredPassword("Secret1"),
             "InboundSMTPAuthApp=1", "InboundSMTPAuthAppExe=" + script});

  struct Case {
    const char* label;
    const char* user;
    const char* password;
    int want;
    const char* wantCall; // the line the program wrote, "" when it must not run
  };

  // In the metacharacter row the user name holds a blank, a semicolon, both forms of command
  // substitution and a bar, yet the count stays 2 and the text arrives unchanged. Its own "|"
  // merely looks like one more separator in the record. A line break in either value is refused
  // before the program starts, even for "prog" with a password beginning "pw".
  const Case cases[] = {
      {"configured account, program not run", "mailer", "Secret1", 1, ""},
      {"program account", "prog", "pw", 1, "2|prog|pw\n"},
      {"wrong password", "prog", "px", 0, "2|prog|px\n"},
      {"metacharacters in the user name", "a b;$(touch x)`touch y`|z", "p w", 0,
       "2|a b;$(touch x)`touch y`|z|p w\n"},
      {"line break in the user name", "prog\r\nx", "pw", 0, ""},
      {"line break in the password", "prog", "pw\nx", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The script appends, so a line left by the previous row would spoil the comparison. Removing
    // a file that does not exist is no error.
    std::filesystem::remove(Home() + "auth.txt");
    EXPECT_EQ(Check(gateway, kAuthPlain, c.user, SharedString(c.password)), c.want);
    EXPECT_EQ(AuthCalls(), c.wantCall);
  }
  // x and y are the files that $(touch x) and `touch y` would create if a shell expanded the user
  // name.
  EXPECT_FALSE(std::filesystem::exists(Home() + "x"));
  EXPECT_FALSE(std::filesystem::exists(Home() + "y"));
}

// Here the configured user name matches and only its password differs, unlike the "program
// account" row above, where the name already fails.
TEST_F(AuthVerificationTest, WrongConfiguredPasswordGoesOnToTheNextWay) {
  const std::string script = WriteAuthScript();
  // The program accepts "prog"/"pw"; a configured user "prog" with another password must not
  // stop the program from being asked.
  GatewayServer& gateway =
      Apply({"InboundSMTPAuth=1", "InboundSMTPAuthUser=prog", StoredPassword("other"),
             "InboundSMTPAuthApp=1", "InboundSMTPAuthAppExe=" + script});
  EXPECT_EQ(Check(gateway, kAuthPlain, "prog", "pw"), 1);
  // The record shows that the acceptance came from the program and not from the configured
  // account.
  EXPECT_EQ(AuthCalls(), "2|prog|pw\n");
}

// The network layer started for the test at the internal mail server.
class AuthProxyTest : public AuthVerificationTest {
protected:
  // As a member it is constructed before the test body and destroyed after it, so it outlasts
  // every connection the test opens.
  NetworkLayerForTest network_;
};

TEST_F(AuthProxyTest, CredentialsTestedAtTheInternalServer) {
  PortPrintingPeer internal;
  // The server must be up first, because its port goes into both the settings and the expected log
  // text. It is given the one account the rows below try.
  ASSERT_TRUE(internal.Start(
      {"/usr/bin/python3", DeliveryFixture("aiosmtpd_auth_server.py"), "proxyuser", "Pw-1"}));
  const std::string script = WriteAuthScript();
  const std::vector<std::string> proxy = {"InboundSMTPAuthProxy=1", "ExchHost=127.0.0.1",
                                          "ExchOutboundPort=" + std::to_string(internal.Port()),
                                          "InboundSMTPAuthApp=1",
                                          "InboundSMTPAuthAppExe=" + script};
  const std::string asked =
      "0001: Query Exchange at 127.0.0.1 Port:" + std::to_string(internal.Port());
  const SharedString digest = HmacMd5Hex(kChallenge, "Pw-1");
  // Kept in a named string because a row stores its c_str(); it has to live as long as the table.
  const std::string digestCall = "2|proxyuser|" + std::string(digest.CStr()) + "\n";

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    AuthMechanism mechanism;
    const char* user;
    SharedString secret;
    int want;
    bool wantAsked;       // the internal server was asked
    const char* wantCall; // the line the AUTH program wrote, "" when it must not run
  };

  // After a refusal by the internal server the program still gets its turn, and it knows only
  // "prog". The digest is made from the right password, yet the server is not asked and the
  // program receives the digest as its second argument. A line break stops both ways. The last two
  // rows each lack one condition for asking the server: the switch, or the host.
  const Case cases[] = {
      {"PLAIN accepted, program not run", proxy, kAuthPlain, "proxyuser", "Pw-1", 1, true, ""},
      {"LOGIN accepted", proxy, kAuthLogin, "proxyuser", "Pw-1", 1, true, ""},
      {"wrong password, the program is asked next", proxy, kAuthPlain, "proxyuser", "Pw-2", 0, true,
       "2|proxyuser|Pw-2\n"},
      {"password case counts", proxy, kAuthPlain, "proxyuser", "pw-1", 0, true,
       "2|proxyuser|pw-1\n"},
      {"a CRAM-MD5 digest is no password", proxy, kAuthCramMd5, "proxyuser", digest, 0, false,
       digestCall.c_str()},
      {"line break in the user name", proxy, kAuthPlain, "proxyuser\r\nRSET", "Pw-1", 0, false, ""},
      {"switch off",
       {"ExchHost=127.0.0.1", "ExchOutboundPort=" + std::to_string(internal.Port())},
       kAuthPlain,
       "proxyuser",
       "Pw-1",
       0,
       false,
       ""},
      {"no internal host",
       {"InboundSMTPAuthProxy=1", "ExchHost="},
       kAuthPlain,
       "proxyuser",
       "Pw-1",
       0,
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    // Set in each round on the gateway Apply has just returned, before Check can connect to the
    // internal server.
    gateway.machineName = "gw.example.test";
    std::filesystem::remove(Home() + "auth.txt");
    const size_t before = sink_.Lines().size();
    EXPECT_EQ(Check(gateway, c.mechanism, c.user, c.secret), c.want);
    // Rounds that ask the server log the same text, so only lines added in this round may be
    // counted.
    const std::vector<std::string> logged = LinesSince(before);
    const size_t wantLines = c.wantAsked ? 1 : 0;
    EXPECT_EQ(CountLinesHolding(logged, asked), wantLines);
    // The close is counted like the query: each connection opened is also closed, whether the
    // login was accepted or refused.
    EXPECT_EQ(CountLinesHolding(logged, "0001: Connection closed with Exchange at 127.0.0.1"),
              wantLines);
    EXPECT_EQ(AuthCalls(), c.wantCall);
  }
}

} // namespace
} // namespace brask
