// Mail through the real server braskgate in both directions, on a copy of its ready default
// configuration with free ports: swaks sends from the Internet side (127.0.1.2) and from the
// internal mail server's address (127.0.0.1); two smtp-sink instances (the postfix load tool,
// fetched by scripts/postfix_tools.sh) play the internal mail server and the smart host and write
// every message they take into a folder, where the test reads it back. Everything on loopback.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/password_scramble.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/foundation/timed_waits.h"
#include "tests/gateway/background_smtp_send.h"
#include "tests/integration/gate_fixture.h"

namespace brask {
namespace {

class MailFlowTest : public GateTest {};

// Where a message goes by the side it comes from and its recipients: Internet side to the
// internal domain, internal server to the Internet, and one message to both.
TEST_F(MailFlowTest, MailCrossesTheGatewayInBothDirectionsIntact) {
  WriteConfig();
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());

  struct Case {
    const char* label;
    const char* source; // the client's address: 127.0.0.1 is the internal mail server
    const char* from;
    const char* to;
    std::set<std::string> inside; // recipients expected at the internal server
    std::set<std::string> smart;  // and at the smart host
    int bodyLines;                // extra body lines (a large message)
  };

  const Case cases[] = {
      {"Internet to internal",
       "127.0.1.2",
       "alice@example.net",
       "bob@internal.test",
       {"<bob@internal.test>"},
       {},
       0},
      {"internal to Internet",
       "127.0.0.1",
       "bob@internal.test",
       "alice@example.net",
       {},
       {"<alice@example.net>"},
       0},
      {"both sides",
       "127.0.0.1",
       "bob@internal.test",
       "carol@internal.test,dave@example.org",
       {"<carol@internal.test>"},
       {"<dave@example.org>"},
       0},
      // About 6 MB, to the internal server and out again.
      {"large, Internet to internal",
       "127.0.1.2",
       "alice@example.net",
       "bob@internal.test",
       {"<bob@internal.test>"},
       {},
       80000},
      {"large, internal to Internet",
       "127.0.0.1",
       "bob@internal.test",
       "alice@example.net",
       {},
       {"<alice@example.net>"},
       80000},
  };
  size_t insideCount = 0;
  size_t smartCount = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto start = SteadyClock::now();
    const std::string name = std::string("message-") + std::to_string(insideCount + smartCount);
    const std::string transcript =
        Swaks(c.from, c.to, c.source, WriteMessage(name, c.label, c.bodyLines));
    EXPECT_NE(transcript.find("<-  250 2.6.0 message accepted"), std::string::npos) << transcript;
    insideCount += c.inside.empty() ? 0 : 1;
    smartCount += c.smart.empty() ? 0 : 1;
    const std::vector<SinkMessage> atInside = inside_.WaitFor(insideCount);
    const std::vector<SinkMessage> atSmart = smart_.WaitFor(smartCount);
    ASSERT_EQ(atInside.size(), insideCount) << ReadFile("KQ.LOG");
    ASSERT_EQ(atSmart.size(), smartCount) << ReadFile("KQ.LOG");
    std::cout
        << "[ mail flow ] " << c.label << ": delivered in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count()
        << " ms\n";
    for (const auto* side : {&atInside, &atSmart}) {
      const std::set<std::string>& expected = side == &atInside ? c.inside : c.smart;
      for (const SinkMessage& got : *side) {
        if (got.text.find("Message-ID: <" + name + "@") == std::string::npos) {
          continue;
        }
        EXPECT_EQ(Recipients(got), expected) << got.text;
        EXPECT_EQ(got.mailArgs.substr(0, got.mailArgs.find(' ')), std::string("<") + c.from + ">");
        // The message holds 8-bit text and smtp-sink offers 8BITMIME (RFC 6152 section 3).
        EXPECT_NE(got.mailArgs.find(" BODY=8BITMIME"), std::string::npos) << got.mailArgs;
        ExpectIntact(got, name);
      }
    }
  }
  // A 7-bit message goes without the BODY parameter.
  Put("plain.eml", "From: <bob@internal.test>\r\nTo: <alice@example.net>\r\nSubject: plain\r\n"
                   "Message-ID: <plain@internal.test>\r\n\r\nplain text");
  const std::string transcript =
      Swaks("bob@internal.test", "alice@example.net", "127.0.0.1", Path("plain.eml"));
  EXPECT_NE(transcript.find("<-  250 2.6.0 message accepted"), std::string::npos) << transcript;
  bool seen = false;
  for (const SinkMessage& got : smart_.WaitFor(smartCount + 1)) {
    if (got.text.find("Message-ID: <plain@internal.test>") != std::string::npos) {
      seen = true;
      EXPECT_EQ(got.mailArgs.find("BODY="), std::string::npos) << got.mailArgs;
    }
  }
  EXPECT_TRUE(seen) << ReadFile("KQ.LOG");
}

// A recipient that the internal server refuses with 550 gives a failed delivery notice, which
// goes back to the sender on the Internet through the smart host.
TEST_F(MailFlowTest, RefusedRecipientGivesNoticeThroughTheSmartHost) {
  WriteConfig();
  ASSERT_TRUE(StartSinks({"-f", "RCPT", "-B", "550 5.1.1 No such user here"}));
  ASSERT_NO_FATAL_FAILURE(StartGate());
  const std::string transcript = Swaks("alice@example.net", "nobody@internal.test", "127.0.1.2",
                                       WriteMessage("refused", "for nobody"));
  EXPECT_NE(transcript.find("<-  250 2.6.0 message accepted"), std::string::npos) << transcript;
  const std::vector<SinkMessage> notices = smart_.WaitFor(1);
  ASSERT_EQ(notices.size(), 1U) << ReadFile("KQ.LOG");
  const SinkMessage& notice = notices[0];
  EXPECT_EQ(notice.mailArgs.substr(0, notice.mailArgs.find(' ')), "<>") << notice.text;
  EXPECT_EQ(Recipients(notice), std::set<std::string>{"<alice@example.net>"}) << notice.text;
  EXPECT_NE(notice.text.find("nobody@internal.test"), std::string::npos) << notice.text;
  EXPECT_NE(notice.text.find("550 5.1.1 No such user here"), std::string::npos) << notice.text;
  EXPECT_TRUE(inside_.Files().empty());
}

// A restart through "Restart.sig" and a SIGKILL while ten clients send 200 messages: every
// message answered 250 reaches the internal server. An authenticated session's password never
// reaches a log.
TEST_F(MailFlowTest, NoAcceptedMessageIsLostToRestartAndKill) {
  const std::string password = "Pw-7q2x-NotForLogs";
  // The serve loop looks for "Restart.sig" once a second (the default is once a minute).
  WriteConfig("Interval=1\r\nSMTPRelayAuthUsers=1\r\nInboundSMTPAuth=1\r\nInboundSMTPAuthUser="
              "relay-user\r\nInboundSMTPAuthPassword=" +
              std::string(ScramblePassword(SharedString(password.c_str()),
                                           PasswordKey(PasswordKind::kAuth), true)
                              .CStr()) +
              "\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  // Relayed from the Internet side after AUTH (PLAIN and LOGIN carry the password in base64).
  for (const char* type : {"PLAIN", "LOGIN"}) {
    const std::string transcript = Swaks("alice@example.net", "erin@example.org", "127.0.1.3",
                                         WriteMessage(std::string("auth-") + type, type),
                                         std::string("--auth ") + type +
                                             " --auth-user relay-user --auth-password " + password);
    EXPECT_NE(transcript.find("<-  235"), std::string::npos) << transcript;
  }
  EXPECT_EQ(smart_.WaitFor(2).size(), 2U) << ReadFile("KQ.LOG");

  const auto start = SteadyClock::now();
  BackgroundSmtpSend sender("127.0.0.1", gatePort_, "127.0.1.40", "alice@example.net",
                            "bob@internal.test", 200, 10, Path("accepted.txt"));
  // The restart comes while mail flows.
  sender.WaitAccepted(10, kWait);
  Put("Restart.sig", "");
  // The old pass logs the restart; the new one its start lines once the old one has ended.
  const auto logged = [&](const std::string& text, size_t times) {
    return Eventually(
        [&] {
          const std::string log = ReadFile("KQ.LOG");
          size_t count = 0;
          for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
          }
          return count >= times;
        },
        kWait);
  };
  ASSERT_TRUE(logged("performs a restart because the signal file exists", 1));
  ASSERT_TRUE(logged("Program directory is: ", 2)) << ReadFile("KQ.LOG");
  // The new pass takes mail again before it is killed: of 11 more replies, at most ten (one for
  // each client) can have been written by the old pass.
  sender.WaitAccepted(sender.Accepted() + 11, kWait);
  StopGate();
  ASSERT_NO_FATAL_FAILURE(StartGate());
  ASSERT_TRUE(sender.WaitEnded(kWait * 2));
  const std::string replies = sender.Output();

  std::set<int> accepted;
  std::istringstream lines(replies);
  int number = 0;
  for (std::string line; std::getline(lines, line); ++number) {
    if (line.rfind("DATA 250 ", 0) == 0) {
      accepted.insert(number);
    }
  }
  EXPECT_EQ(number, 200);
  EXPECT_GT(accepted.size(), 100U) << replies;
  // Deliveries counted per message: a message may come twice only through the one window SMTP
  // leaves, a kill between the sink's 250 and the removal of the message, so at most once per
  // delivery the kill cut short; everything else arrives exactly once.
  std::map<int, int> delivered;
  const auto covered = [&] {
    return std::all_of(accepted.begin(), accepted.end(),
                       [&](int n) { return delivered.count(n) != 0; });
  };
  const auto deadline = SteadyClock::now() + kWait;
  while (SteadyClock::now() < deadline) {
    delivered.clear();
    for (const SinkMessage& got : inside_.WaitFor(0)) {
      const size_t at = got.text.find("\nSubject: message ");
      if (at != std::string::npos) {
        ++delivered[std::stoi(got.text.substr(at + 18))];
      }
    }
    if (covered()) {
      break;
    }
  }
  size_t doubled = 0;
  for (int n : accepted) {
    EXPECT_EQ(delivered.count(n), 1U) << "message " << n << " was answered 250";
  }
  for (const auto& [n, times] : delivered) {
    EXPECT_LE(times, 2) << "message " << n;
    doubled += times > 1 ? 1 : 0;
  }
  // The ten clients' messages go inside over at most as many connections at once.
  EXPECT_LE(doubled, 10U);
  std::cout
      << "[ mail flow ] 200 messages sent, " << accepted.size() << " answered 250, "
      << delivered.size() << " delivered, " << doubled
      << " of them twice (a kill between the sink's 250 and the removal of the message) in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count()
      << " ms\n";

  // The password, in clear or base64 as AUTH PLAIN and LOGIN send it, is in no file the server
  // wrote.
  const std::string plain = RunCommand("printf '\\0relay-user\\0" + password + "' | base64 -w0");
  const std::string login = RunCommand("printf '" + password + "' | base64 -w0");
  ASSERT_FALSE(plain.empty());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file() || entry.path().parent_path() == dir_ / "inside" ||
        entry.path().parent_path() == dir_ / "smart" || entry.path().filename() == "brask.ini") {
      continue;
    }
    const std::string text = ReadAll(entry.path());
    for (const std::string& secret : {password, plain, login}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    }
  }
}

// The default configuration names nothing beyond loopback, listens where the README says and
// switches the start-up self-tests that would reach outside off.
TEST(DefaultConfigurationTest, NamesOnlyLoopbackAndSwitchesOutsideChecksOff) {
  ConfigStore store(SharedString(BRASK_DEFAULT_CONFIG));
  RegisterConfigKeysOn(store);
  ASSERT_TRUE(store.Load());

  struct TextCase {
    const char* key;
    const char* value;
  };

  const TextCase texts[] = {
      {"SMTPIPAddress", "127.0.0.1"},
      {"ExchHost", "127.0.0.1"},
      {"SmartHost", "127.0.0.1"},
      {"NameServer", "127.0.0.1"},
      {"Postmaster", "postmaster@internal.test"},
      {"SMTPMainMachineName", "mail.internal.test"},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(std::string(store.GetTextByName(c.key).CStr()), c.value);
  }

  struct NumberCase {
    const char* key;
    int32_t value;
  };

  const NumberCase numbers[] = {
      {"SMTPInboundPort", 2525},
      {"ExchOutboundPort", 2526},
      {"OutboundSMTPSendTyp", 0},
      {"SmartHostPort", 2527},
      {"DNSCheck", 0},
      {"CheckDNSQueryMX", 0},
      {"CheckDNSQueryMXPublicNS", 0},
      {"SLSCheck", 0},
      {"VirusScannerStartupCheck", 0},
      {"IniWizard", 0}, // a finished set-up: the panel opens without the wizard
  };
  for (const NumberCase& c : numbers) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store.GetIntByName(c.key), c.value);
  }
  const StringArray& domains = store.GetTextListByName("ExchInboundDomain");
  ASSERT_EQ(domains.Count(), 1U);
  EXPECT_EQ(std::string(domains.At(1)->CStr()), "internal.test");
  // Every dotted-quad in the file is a loopback address.
  const std::string text = ReadAll(BRASK_DEFAULT_CONFIG);
  for (size_t at = 0; (at = text.find_first_of("0123456789", at)) != std::string::npos;) {
    const size_t end = text.find_first_not_of("0123456789.", at);
    const std::string number = text.substr(at, end - at);
    if (std::count(number.begin(), number.end(), '.') == 3) {
      EXPECT_EQ(number.rfind("127.", 0), 0U) << number;
    }
    at = end;
  }
}

// A message from the Internet side whose subject raises a marking reason: the internal server
// gets it with the marked subject (one Subject field), the gateway's status fields and the line
// of a header rule, without the status field that the sender forged, and with its body intact;
// as a spam delivery it asks for no delivery report.
TEST_F(MailFlowTest, MarkedMessageArrivesRewrittenWithItsBodyIntact) {
  WriteConfig("InboundBlockSubject=Offer\r\nInboundBlockSubjNDRTyp=5\r\n"
              "InboundHeader=:::X-Checked: yes\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  const std::string body = "Hello Bob,\r\n.a line with a leading dot\r\n\r\n"
                           "Gr\xC3\xBC\xC3\x9F"
                           "e aus K\xC3\xB6ln\r\nlast line";
  Put("marked", "From: Alice <alice@example.net>\r\nTo: Bob <bob@internal.test>\r\n"
                "Subject: Offer for you\r\nMessage-ID: <marked@example.net>\r\n"
                "X-Brask-DKIM-Status: dkim=pass (good signature)\r\n\r\n" +
                    body);
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", Path("marked"));
  const std::vector<SinkMessage> got = inside_.WaitFor(1);
  ASSERT_EQ(got.size(), 1U) << ReadFile("KQ.LOG");
  const std::string& text = got[0].text;
  const std::string header = text.substr(0, text.find("\n\n") + 1);
  EXPECT_NE(header.find("\nSubject: Offer for you [subj]\n"), std::string::npos) << text;
  size_t subjects = 0;
  for (size_t at = header.find("\nSubject:"); at != std::string::npos;
       at = header.find("\nSubject:", at + 1)) {
    ++subjects;
  }
  EXPECT_EQ(subjects, 1U) << text;
  EXPECT_NE(header.find("\nX-Brask-Spam: subj \n"), std::string::npos) << text;
  EXPECT_NE(header.find("\nX-Checked: yes\n"), std::string::npos) << text;
  EXPECT_EQ(header.find("X-Brask-DKIM-Status:"), std::string::npos) << text;
  // The sink ends its file with one more line end.
  EXPECT_EQ(text.substr(text.find("\n\n") + 2), WithLf(body) + "\n\n") << text;
  ASSERT_EQ(got[0].rcptArgs.size(), 1U);
  EXPECT_NE(got[0].rcptArgs[0].find("NOTIFY=NEVER"), std::string::npos) << text;
}

} // namespace
} // namespace brask
