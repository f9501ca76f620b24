// Hostile peers against a real listener on loopback: idle connections from ten outside addresses
// that reconnect whenever they are closed cannot keep a new outside peer from its greeting (the
// stress wait closes them with "421 4.4.2", an address gets only a quarter of its share), and
// password guessing over many connections: one log line per failure naming the address and the
// user but never a password, whatever the verbose switches; the limit refuses AUTH from the
// address with "454 4.7.0", even with the right password, while another address logs on, and
// dialogues opened side by side before the lock get no more guesses checked than the limit.
#include "foundation/base64.h"
#include "foundation/password_scramble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "listener_fixture.h"

namespace brask {
namespace {

// One connection of an idle hog: connects from the source address and reads until the server
// closes it or the run ends; what it heard.
std::string HoldIdle(const std::string& source, int port, const std::atomic<bool>& running) {
  RawClient client(source.c_str(), port);
  std::string heard;
  while (running.load()) {
    const std::string words = client.FirstWords(100);
    if (words == "CLOSED") {
      break;
    }
    if (words != "SILENT") {
      heard += words;
    }
  }
  return heard;
}

class HostilePeersTest : public ListenerTest {};

// Ten addresses hold two idle connections each against 20 slots and reconnect at once when
// closed. From 15 taken on (three quarters) an address gets no second connection and idle
// sessions are closed after the stress wait, so the slots never all go to the hogs: a new outside
// peer is greeted at its first try, and the hogs hear why they were closed.
TEST_F(HostilePeersTest, IdleHogsReconnectingLeaveRoomForANewPeer) {
  GatewayServer& gateway = Gateway({"InboundSMTPMaxConnections=20", "InboundSMTPStressTimeout=1"});
  const int port = Listen(gateway, "127.0.0.1");
  std::atomic<bool> running{true};
  std::atomic<int> timeoutNotices{0};
  std::atomic<int> connections{0};
  std::vector<std::thread> hogs;
  for (int address = 0; address < 10; ++address) {
    for (int connection = 0; connection < 2; ++connection) {
      hogs.emplace_back([&, address] {
        const std::string source = "127.0.1." + std::to_string(100 + address);
        while (running.load()) {
          ++connections;
          const std::string heard = HoldIdle(source, port, running);
          if (heard.find("421 4.4.2 mx.corp.test timeout exceeded") != std::string::npos) {
            ++timeoutNotices;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      });
    }
  }
  // The hogs have taken what they can, and some were closed for their idleness and came back.
  ASSERT_TRUE(WaitFor([&] { return timeoutNotices.load() >= 5; }));
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string source = "127.0.1." + std::to_string(120 + attempt); // a new peer each
    RawClient peer(source.c_str(), port);
    const std::string words = peer.FirstWords();
    EXPECT_EQ(words.rfind("220 ", 0), 0U) << words;
    EXPECT_LE(gateway.smtpConnectionSlots.ShareCount(Address("127.0.1.100")), 2U);
  }
  running = false;
  for (std::thread& hog : hogs) {
    hog.join();
  }
  EXPECT_GT(connections.load(), 20);
  ASSERT_TRUE(WaitFor([&] { return gateway.smtpConnectionSlots.OutsideCount() == 0; }));
}

// The settings line of the stored AUTH password, scrambled with the AUTH key.
std::string HostileStoredPassword(const char* password) {
  ReloadPasswordKeys();
  return std::string("InboundSMTPAuthPassword=") +
         ScramblePassword(SharedString(password), PasswordKey(PasswordKind::kAuth), true).CStr();
}

std::string PlainAuth(const std::string& user, const std::string& password) {
  const std::string bytes = std::string(1, '\0') + user + std::string(1, '\0') + password;
  SharedString text;
  Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text);
  return std::string("AUTH PLAIN ") + text.CStr();
}

// One connection from the source: EHLO, then the AUTH line; the AUTH reply.
std::string AuthOnce(int port, const char* source, const std::string& auth) {
  RawClient client(source, port);
  if (client.Reply().rfind("220 ", 0) != 0) {
    return "no greeting";
  }
  if (client.Ask("EHLO client.test").rfind("250", 0) != 0) {
    return "no EHLO";
  }
  const std::string reply = client.Ask(auth);
  client.Send("QUIT\r\n");
  return reply;
}

TEST_F(HostilePeersTest, PasswordGuessingIsLoggedAndLockedOut) {
  struct Case {
    const char* label;
    std::vector<std::string> verbose;
  };

  const Case cases[] = {
      {"logging of protocol lines on", {"Verbose=1", "VerboseTransfer=1"}},
      {"every verbose switch off", {"Verbose=0", "VerboseTransfer=0"}},
  };
  const std::string right = "s3cret-Pa55-word";
  const std::vector<std::string> guesses = {"guess-one-17", "guess-two-29", "guess-three-41"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.verbose;
    ini.emplace_back("InboundSMTPAuth=1");
    ini.emplace_back("InboundSMTPAuthUser=tim");
    ini.emplace_back(HostileStoredPassword(right.c_str()));
    ini.emplace_back("InboundSMTPAuthFailDelay=0"); // the wait itself is the engine test's
    ini.emplace_back("InboundSMTPAuthFailLimit=3");
    GatewayServer& gateway = Gateway(ini);
    const int port = Listen(gateway, "127.0.0.1");
    MarkLog();
    for (const std::string& guess : guesses) {
      EXPECT_EQ(AuthOnce(port, "127.0.1.70", PlainAuth("tim", guess)),
                "535 5.7.0 authentication of tim failed, access denied");
    }
    EXPECT_EQ(AuthOnce(port, "127.0.1.70", PlainAuth("tim", right)),
              "454 4.7.0 too many failed authentication attempts, try again later");
    EXPECT_EQ(AuthOnce(port, "127.0.1.71", PlainAuth("tim", right)),
              "235 2.7.0 tim successfully authenticated");
    // The lines are written before the replies go out.
    EXPECT_EQ(LinesWith("Authentication failed for user \"tim\" from 127.0.1.70").size(), 3U);
    EXPECT_EQ(
        LinesWith("Authentication from 127.0.1.70 refused for 900 seconds after 3 failed attempts")
            .size(),
        1U);
    // No password in any form: clear, or in the Base64 of the AUTH line.
    for (const std::string& password : {right, guesses[0], guesses[1], guesses[2]}) {
      EXPECT_TRUE(LinesWith(password).empty()) << password;
      EXPECT_TRUE(LinesWith(PlainAuth("tim", password).substr(11)).empty()) << password;
    }
  }
}

// Ten AUTH LOGIN dialogues opened side by side from one address before any failure, then their
// ten passwords at once: no more than the limit of them are checked (each failure waiting its
// delay), the others hear "454 4.7.0" once their password is in; the address is locked then, and
// the right password from another address still logs on.
TEST_F(HostilePeersTest, SideBySideDialoguesGetNoMoreGuessesThanTheLimit) {
  const std::string right = "s3cret-Pa55-word";
  GatewayServer& gateway =
      Gateway({"InboundSMTPAuth=1", "InboundSMTPAuthUser=tim", HostileStoredPassword(right.c_str()),
               "InboundSMTPAuthFailDelay=1", "InboundSMTPAuthFailLimit=3"});
  const int port = Listen(gateway, "127.0.0.1");
  MarkLog();
  SharedString user;
  Base64Encode("tim", 3, user);
  std::vector<std::unique_ptr<RawClient>> dialogues;
  for (int i = 0; i < 10; ++i) {
    dialogues.push_back(std::make_unique<RawClient>("127.0.1.72", port));
    RawClient& client = *dialogues.back();
    ASSERT_EQ(client.Reply().rfind("220 ", 0), 0U);
    ASSERT_EQ(client.Ask("EHLO client.test").rfind("250", 0), 0U);
    ASSERT_EQ(client.Ask("AUTH LOGIN"), "334 VXNlcm5hbWU6");
    ASSERT_EQ(client.Ask(user.CStr()), "334 UGFzc3dvcmQ6");
  }
  for (int i = 0; i < 10; ++i) {
    const std::string guess = "guess-" + std::to_string(i);
    SharedString password;
    Base64Encode(guess.data(), static_cast<int32_t>(guess.size()), password);
    dialogues[static_cast<size_t>(i)]->Send(std::string(password.CStr()) + "\r\n");
  }
  int checked = 0;
  int refused = 0;
  for (const std::unique_ptr<RawClient>& client : dialogues) {
    const std::string reply = client->Reply();
    if (reply == "535 5.7.0 authentication of tim failed, access denied") {
      ++checked;
    } else {
      EXPECT_EQ(reply, "454 4.7.0 too many failed authentication attempts, try again later");
      ++refused;
    }
  }
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(refused, 7);
  EXPECT_EQ(LinesWith("Authentication failed for user \"tim\" from 127.0.1.72").size(), 3U);
  // The address's connections are closed before it tries again (its share of the slots is full).
  dialogues.clear();
  ASSERT_TRUE(
      WaitFor([&] { return gateway.smtpConnectionSlots.ShareCount(Address("127.0.1.72")) == 0; }));
  EXPECT_EQ(AuthOnce(port, "127.0.1.72", PlainAuth("tim", right)),
            "454 4.7.0 too many failed authentication attempts, try again later");
  EXPECT_EQ(AuthOnce(port, "127.0.1.73", PlainAuth("tim", right)),
            "235 2.7.0 tim successfully authenticated");
}

// Clients behind one address (a NAT) that log on side by side while a failure of the address
// still holds its delay: the checks beyond the limit wait for the ones under way instead of
// hearing "454 4.7.0", and every right password logs on.
TEST_F(HostilePeersTest, ClientsBehindOneAddressLogOnSideBySide) {
  const std::string right = "s3cret-Pa55-word";
  GatewayServer& gateway =
      Gateway({"InboundSMTPAuth=1", "InboundSMTPAuthUser=tim", HostileStoredPassword(right.c_str()),
               "InboundSMTPAuthFailDelay=1", "InboundSMTPAuthFailLimit=3"});
  const int port = Listen(gateway, "127.0.0.1");
  ASSERT_EQ(AuthOnce(port, "127.0.1.74", PlainAuth("tim", "a-typo")),
            "535 5.7.0 authentication of tim failed, access denied");
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<RawClient>("127.0.1.74", port));
    ASSERT_EQ(clients.back()->Reply().rfind("220 ", 0), 0U);
    ASSERT_EQ(clients.back()->Ask("EHLO client.test").rfind("250", 0), 0U);
  }
  // Each admitted check waits out the rest of the failure's delay, so the four overlap.
  for (const std::unique_ptr<RawClient>& client : clients) {
    client->Send(PlainAuth("tim", right) + "\r\n");
  }
  for (const std::unique_ptr<RawClient>& client : clients) {
    EXPECT_EQ(client->Reply(), "235 2.7.0 tim successfully authenticated");
  }
}

} // namespace
} // namespace brask
