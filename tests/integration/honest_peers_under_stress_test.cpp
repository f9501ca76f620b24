// Honest peers beside the slot rules, against the real braskgate on its ready default
// configuration (100 outside slots, a tenth of them per address) with the stress wait scaled
// down: clients that each keep one connection at a time and fill the table, sending a message,
// quitting and connecting again at once (and now and then after a pause), are never taken over
// nor told to wait, nor refused at all; sender-verification callouts and connect checks every half
// a stress wait beside 80 busy holders are all greeted and answered; a relay that keeps ten
// connections from one address, each sending 100 KB at 50 KB/s, beside holders from 60 addresses
// that fill the table loses slots only between its messages, never inside one, is never told to
// wait and runs on at least its fair share of the slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gate_fixture.h"
#include "tests/net/raw_client.h"

namespace brask {
namespace {

// The ready configuration's outside slots (InboundSMTPMaxConnections).
constexpr int kOutsideSlots = 100;
constexpr const char* kSlotTakenOver = "421 4.7.0 mail.internal.test connection taken over";
constexpr const char* kMustWait = "421 4.7.0 mail.internal.test your address must wait";
constexpr const char* kTooMany = "421 4.7.0 mail.internal.test too many connections";

// The index-th outside client address: 127.1.x.y (127.0.0.0/24 counts as local).
std::string Source(int index) {
  return "127.1." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
}

bool Begins(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// Sends the command to a server that may have closed the connection; its reply, or "CLOSED".
std::string Say(RawClient& link, const std::string& command, int waitMs = 30000) {
  return link.TrySend(command + "\r\n") ? link.Reply(waitMs) : "CLOSED";
}

// What peers heard that an honest peer should not: counted by kind, the first few kept whole.
class Tally {
public:
  // The failed step of SendMessage ("<step>: <reply>") of the peer.
  void NoteStep(const std::string& who, const std::string& stepAndReply) {
    const size_t colon = stepAndReply.find(": ");
    Note(who + " " + stepAndReply.substr(0, colon), stepAndReply.substr(colon + 2));
  }

  void Note(const std::string& what, const std::string& heard) {
    const std::lock_guard<std::mutex> guard(mutex_);
    ++count_;
    if (Begins(heard, kMustWait)) {
      ++mustWait_;
    } else if (Begins(heard, kSlotTakenOver)) {
      ++takenOver_;
    }
    if (samples_.size() < 10) {
      samples_.push_back(what + ": " + heard);
    }
  }

  int Count() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return count_;
  }

  int MustWait() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return mustWait_;
  }

  int TakenOver() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return takenOver_;
  }

  std::string Samples() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::string text;
    for (const std::string& sample : samples_) {
      text += "\n  " + sample;
    }
    return text;
  }

private:
  mutable std::mutex mutex_;
  int count_ = 0;
  int mustWait_ = 0;
  int takenOver_ = 0;
  std::vector<std::string> samples_;
};

// The body of a message: bytes of 78-byte lines sent at about bytesPerSecond, every 100 ms what
// is due counted from the start, so that a loaded machine's late wake-ups do not slow the rate.
// False when the server closed the connection meanwhile.
bool SendPacedBody(RawClient& link, size_t bytes, size_t bytesPerSecond) {
  const std::string line = std::string(76, 'y') + "\r\n";
  const auto start = SteadyClock::now();
  for (size_t sent = 0; sent < bytes;) {
    const auto elapsedMs = static_cast<size_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
    const size_t due = std::min(bytes, (elapsedMs + 100) * bytesPerSecond / 1000);
    std::string text;
    for (; sent < due; sent += line.size()) {
      text += line;
    }
    if (!text.empty() && !link.TrySend(text)) {
      return false;
    }
    if (link.Spoke()) {
      return true; // the server speaks inside the data: the caller reads why
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// One message on a greeted link: MAIL, RCPT, DATA and a body of bytes at bytesPerSecond (a
// short one for 0). The first reply that is not what an accepting server says, prefixed with the
// step ("DATA end: " once the data went out), or "" when the message was accepted.
std::string SendMessage(RawClient& link, const std::string& sender, const std::string& recipient,
                        size_t bytes = 0, size_t bytesPerSecond = 0) {
  std::string heard = Say(link, "MAIL FROM:<" + sender + ">");
  if (!Begins(heard, "250 ")) {
    return "MAIL: " + heard;
  }
  heard = Say(link, "RCPT TO:<" + recipient + ">");
  if (!Begins(heard, "250 ")) {
    return "RCPT: " + heard;
  }
  heard = Say(link, "DATA");
  if (!Begins(heard, "354 ")) {
    return "DATA: " + heard;
  }
  // A send that fails finds the connection closed: what the server said before, if anything.
  if (!link.TrySend("From: " + sender + "\r\nTo: " + recipient + "\r\nSubject: honest\r\n\r\n")) {
    return "DATA end: CLOSED " + link.Reply(1000);
  }
  if (bytes == 0) {
    static_cast<void>(link.TrySend("An honest message.\r\n"));
  } else if (!SendPacedBody(link, bytes, bytesPerSecond)) {
    return "DATA end: CLOSED " + link.Reply(1000);
  }
  heard = link.Spoke() ? link.Reply() : Say(link, ".");
  return Begins(heard, "250 2.6.0 ") ? "" : "DATA end: " + heard;
}

class HonestPeersUnderStressTest : public GateTest {
protected:
  // The server's log lines that name the address (its closings and take-overs), the first 20.
  std::string LogAbout(const std::string& address) const {
    std::istringstream log(ReadFile("KQ.LOG"));
    std::string lines = "\nthe log about " + address + ":";
    int count = 0;
    for (std::string line; std::getline(log, line) && count < 20;) {
      const size_t at = line.find(address);
      const size_t after = at + address.size();
      if (at != std::string::npos && (after == line.size() || !isdigit(line[after]))) {
        lines += "\n  " + line;
        ++count;
      }
    }
    return lines;
  }

  // The gateway on the ready configuration with the stress wait given (seconds) and no name
  // lookups (nothing answers them on loopback), the sinks taking what it delivers; up once it
  // greets.
  void StartWithStressWait(int seconds) {
    WriteConfig("ReverseLookup=0\r\nInboundSMTPStressTimeout=" + std::to_string(seconds) + "\r\n");
    ASSERT_TRUE(StartSinks());
    ASSERT_NO_FATAL_FAILURE(StartGate());
    ASSERT_TRUE(Eventually([&] {
      RawClient first(Source(999).c_str(), gatePort_);
      return Begins(first.Reply(), "220 ");
    }));
  }
};

// 100 clients from 100 addresses, one connection each at a time: greeting, EHLO, one message,
// QUIT, and again at once; every tenth client pauses 2.5 stress waits without a connection after
// every fifth session. They fill the table, but a client's new connection never counts its
// ended one, so none is refused, taken over for a share its ended session held, or told to wait;
// and a pause without a slot does not age a client's address.
TEST_F(HonestPeersUnderStressTest, SingleConnectionClientsFillingTheTableAreServed) {
  constexpr int kStressWaitSeconds = 2;
  ASSERT_NO_FATAL_FAILURE(StartWithStressWait(kStressWaitSeconds));
  const auto end = SteadyClock::now() + std::chrono::seconds(20);
  Tally tally;
  std::atomic<int> sessions{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < kOutsideSlots; ++client) {
    clients.emplace_back([&, client] {
      const std::string source = Source(client);
      for (int session = 1; SteadyClock::now() < end; ++session) {
        RawClient link(source.c_str(), gatePort_);
        std::string heard = link.Reply(30000);
        if (!Begins(heard, "220 ")) {
          tally.Note(source + " greeting", heard);
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          continue;
        }
        heard = Say(link, "EHLO client" + std::to_string(client) + ".test");
        if (!Begins(heard, "250")) {
          tally.Note(source + " EHLO", heard);
          continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        heard = SendMessage(link, "client" + std::to_string(client) + "@ext.test",
                            "user" + std::to_string(client) + "@internal.test");
        if (!heard.empty()) {
          tally.NoteStep(source, heard);
          continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        heard = Say(link, "QUIT");
        if (!Begins(heard, "221 ")) {
          tally.Note(source + " QUIT", heard);
        }
        ++sessions;
        if (client % 10 == 0 && session % 5 == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(kStressWaitSeconds * 2500));
        }
      }
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  RecordProperty("sessions", sessions.load());
  EXPECT_GE(sessions.load(), kOutsideSlots * 5) << "the clients barely ran";
  EXPECT_EQ(tally.TakenOver(), 0) << tally.Samples();
  EXPECT_EQ(tally.MustWait(), 0) << tally.Samples();
  EXPECT_EQ(tally.Count(), 0) << "no client should hear anything but the accepting replies"
                              << tally.Samples();
}

// Sender-verification callouts (greeting, EHLO, MAIL FROM:<>, RCPT, QUIT) and connect checks
// (greeting, QUIT), each from an address of its own every half a stress wait (10 s against 20 s
// registered), while 80 busy holders keep the table under stress: every one is greeted and
// answered, however long the checks go on, since a session that quits promptly never makes its
// address wait.
TEST_F(HonestPeersUnderStressTest, PromptCalloutsUnderStressAreAllGreeted) {
  constexpr int kStressWaitSeconds = 2;
  constexpr int kHolders = 80; // of 100: three quarters and more, no slot taken over
  ASSERT_NO_FATAL_FAILURE(StartWithStressWait(kStressWaitSeconds));
  std::atomic<bool> running{true};
  std::atomic<int> holding{0};
  std::vector<std::thread> holders;
  for (int holder = 0; holder < kHolders; ++holder) {
    holders.emplace_back([&, holder] {
      const std::string source = Source(holder);
      while (running.load()) {
        RawClient link(source.c_str(), gatePort_);
        if (!Begins(link.Reply(30000), "220 ") || !Begins(Say(link, "EHLO busy.test"), "250") ||
            !Begins(Say(link, "MAIL FROM:<busy@ext.test>"), "250 ")) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          continue;
        }
        ++holding;
        for (int recipient = 0; running.load(); ++recipient) {
          const std::string heard =
              Say(link, "RCPT TO:<busy" + std::to_string(recipient) + "@internal.test>");
          if (!Begins(heard, "250 ")) {
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        --holding;
      }
    });
  }
  const bool stressed = Eventually([&] { return holding.load() == kHolders; });
  Tally tally;
  int checks = 0;
  const auto start = SteadyClock::now();
  for (int round = 0; round < 16; ++round) {
    std::this_thread::sleep_until(start +
                                  std::chrono::milliseconds(round * kStressWaitSeconds * 500));
    ++checks;
    {
      RawClient callout(Source(200).c_str(), gatePort_);
      std::string heard = callout.Reply(30000);
      if (!Begins(heard, "220 ")) {
        tally.Note("callout greeting", heard);
      } else if (heard = Say(callout, "EHLO verifier.test"); !Begins(heard, "250")) {
        tally.Note("callout EHLO", heard);
      } else if (heard = Say(callout, "MAIL FROM:<>"); !Begins(heard, "250 ")) {
        tally.Note("callout MAIL", heard);
      } else if (heard = Say(callout, "RCPT TO:<postmaster@internal.test>");
                 !Begins(heard, "250 ")) {
        tally.Note("callout RCPT", heard);
      } else if (heard = Say(callout, "QUIT"); !Begins(heard, "221 ")) {
        tally.Note("callout QUIT", heard);
      }
    }
    RawClient check(Source(201).c_str(), gatePort_);
    std::string heard = check.Reply(30000);
    if (!Begins(heard, "220 ")) {
      tally.Note("connect check greeting", heard);
    } else if (heard = Say(check, "QUIT"); !Begins(heard, "221 ")) {
      tally.Note("connect check QUIT", heard);
    }
  }
  const int stillHolding = holding.load();
  running = false;
  for (std::thread& holder : holders) {
    holder.join();
  }
  EXPECT_TRUE(stressed) << "the holders never held their slots";
  EXPECT_EQ(stillHolding, kHolders) << "the stress lasted throughout";
  EXPECT_EQ(checks, 16);
  EXPECT_EQ(tally.MustWait(), 0) << tally.Samples();
  EXPECT_EQ(tally.Count(), 0) << tally.Samples();
}

// A relay keeps ten connections from one address, each sending 100 KB at 50 KB/s one message
// after another (2 s a message, less than the stress wait of 5 s), when holders from 60 more
// addresses arrive: the first six open their share of ten each before the stress begins, the
// others two each, each sending a recipient every fifth of a stress wait and a tiny message every
// 1.5 to 1.8 stress waits, connecting again when closed. The table fills and the fair share takes
// slots of the addresses over it, the relay's among them: the relay's messages all end with
// "250" (a slot goes between messages, never inside one), it is never told to wait, and it runs
// on at least its fair share of one slot.
TEST_F(HonestPeersUnderStressTest, RelayOverItsShareLosesSlotsOnlyBetweenMessages) {
  constexpr int kStressWaitSeconds = 5;
  constexpr int kRelayConnections = 10;
  constexpr int kHolderAddresses = 60;
  ASSERT_NO_FATAL_FAILURE(StartWithStressWait(kStressWaitSeconds));
  std::atomic<bool> running{true};
  const std::string relaySource = Source(250);
  Tally relayHeard;
  std::atomic<int> relayOpen{0};
  std::atomic<int> relayMessages{0};
  std::atomic<int> cutInData{0};
  std::vector<std::thread> relay;
  for (int connection = 0; connection < kRelayConnections; ++connection) {
    relay.emplace_back([&] {
      while (running.load()) {
        RawClient link(relaySource.c_str(), gatePort_);
        std::string heard = link.Reply(30000);
        if (!Begins(heard, "220 ")) {
          if (!Begins(heard, kTooMany)) {
            relayHeard.Note("relay greeting", heard);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          continue;
        }
        ++relayOpen;
        heard = Say(link, "EHLO relay.test");
        while (running.load() && Begins(heard, "250")) {
          heard = SendMessage(link, "relay@ext.test", "someone@internal.test", 100000, 50000);
          if (heard.empty()) {
            ++relayMessages;
            // Its slot may go to a new peer once the message is in: the server says so at once.
            heard = link.Spoke() ? "after the message: " + link.Reply() : "250";
          }
          if (Begins(heard, "250")) {
            continue;
          }
          // Between messages the relay may hear that its slot went to a new peer; inside one
          // never.
          if (Begins(heard, "DATA end: ")) {
            ++cutInData;
            relayHeard.NoteStep("relay", heard);
          } else if (heard.find(kSlotTakenOver) == std::string::npos) {
            relayHeard.NoteStep("relay", heard);
          }
        }
        --relayOpen;
      }
    });
  }
  const bool relayUp = Eventually([&] { return relayOpen.load() == kRelayConnections; });
  std::vector<std::thread> holders;
  for (int address = 0; address < kHolderAddresses; ++address) {
    const int connections = address < 6 ? 10 : 2;
    for (int i = 0; i < connections; ++i) {
      holders.emplace_back([&, address, i] {
        const std::string source = Source(address);
        int recipient = 0;
        while (running.load()) {
          RawClient link(source.c_str(), gatePort_);
          if (!Begins(link.Reply(30000), "220 ")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            continue;
          }
          std::string heard = Say(link, "EHLO holder.test");
          if (Begins(heard, "250")) {
            heard = Say(link, "MAIL FROM:<holder@ext.test>");
          }
          auto nextMessage = SteadyClock::now() +
                             std::chrono::milliseconds(kStressWaitSeconds * (1500 + i * 37 % 300));
          while (running.load() && Begins(heard, "250")) {
            if (SteadyClock::now() >= nextMessage) {
              heard = Say(link, "RCPT TO:<tiny@internal.test>");
              if (Begins(heard, "250")) {
                heard = Say(link, "DATA");
              }
              if (Begins(heard, "354")) {
                heard = Say(link, "Subject: tiny\r\n\r\ntiny\r\n.");
              }
              if (Begins(heard, "250")) {
                heard = Say(link, "MAIL FROM:<holder@ext.test>");
              }
              nextMessage = SteadyClock::now() +
                            std::chrono::milliseconds(kStressWaitSeconds * (1500 + i * 37 % 300));
              continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kStressWaitSeconds * 200));
            heard = Say(link, "RCPT TO:<r" + std::to_string(recipient++) + "@internal.test>");
          }
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The relay's connections while the holders fill the table, sampled every 200 ms from five
  // seconds on.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const int messagesBefore = relayMessages.load();
  int samples = 0;
  int sampledOpen = 0;
  const auto sampleEnd = SteadyClock::now() + std::chrono::seconds(25);
  while (SteadyClock::now() < sampleEnd) {
    ++samples;
    sampledOpen += relayOpen.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const int messagesDuring = relayMessages.load() - messagesBefore;
  running = false;
  for (std::thread& holder : holders) {
    holder.join();
  }
  for (std::thread& connection : relay) {
    connection.join();
  }
  const double averageOpen = static_cast<double>(sampledOpen) / samples;
  RecordProperty("relayMessagesDuringAttack", messagesDuring);
  RecordProperty("relayAverageConnectionsTimes10", static_cast<int>(averageOpen * 10));
  EXPECT_TRUE(relayUp) << "the relay never had its ten connections";
  EXPECT_EQ(cutInData.load(), 0) << relayHeard.Samples() << LogAbout(relaySource);
  EXPECT_EQ(relayHeard.MustWait(), 0) << relayHeard.Samples();
  EXPECT_EQ(relayHeard.Count(), 0) << relayHeard.Samples();
  // Its fair share: 100 slots among 61 addresses, one slot, 2 s a message.
  EXPECT_GE(averageOpen, 1.0) << messagesDuring << " messages in 25 s";
  EXPECT_GE(messagesDuring, 25 / 2) << "average connections " << averageOpen;
}

} // namespace
} // namespace brask
