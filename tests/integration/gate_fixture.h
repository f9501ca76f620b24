// The frame of the whole-program mail tests: braskgate started in the test's program folder on a
// copy of its ready default configuration with free ports, swaks as the sending client, and two
// smtp-sink instances (the postfix load tool, fetched by scripts/postfix_tools.sh) as the internal
// mail server and the smart host, each writing every message it takes into a folder. Everything
// on loopback.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"
#include "tests/net/peer_program.h"
#include "tests/net/raw_client.h"

namespace brask {

using SteadyClock = std::chrono::steady_clock;

// Bound of every wait for the server or a delivered message.
constexpr std::chrono::seconds kWait{90};

// The disclaimer the outbound tests configure and find in the messages.
constexpr char kDisclaimer[] = "Internal Test Ltd, 1 Main Street";

// The outside host that the SPF record of spf.test permits ("v=spf1 ip4:<host> -all"), in the
// tests that start a DNS server with that record.
constexpr char kSpfHost[] = "198.51.100.40";

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with every CR LF turned into LF (smtp-sink writes its files with LF line ends).
inline std::string WithLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    out += text[i];
  }
  return out;
}

// The text with every LF that has no CR before it turned into CR LF.
inline std::string WithCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      out += '\r';
    }
    out += text[i];
  }
  return out;
}

// One message as smtp-sink wrote it: its envelope records and what came below a number of
// leading "Received:" fields (each with its continuation lines).
struct SinkMessage {
  std::string mailArgs;
  std::vector<std::string> rcptArgs;
  std::string text; // the whole file

  // The lines below the first `count` Received fields (the sink's own is the first).
  std::string Below(int count) const {
    std::istringstream lines(text);
    std::string rest;
    int seen = 0;
    bool inField = false;
    bool done = false;
    for (std::string line; std::getline(lines, line);) {
      if (!done) {
        if (line.rfind("Received:", 0) == 0) {
          ++seen;
          inField = true;
          continue;
        }
        if (inField && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
          continue;
        }
        if (seen < count) {
          inField = false;
          continue; // the sink's X- records before its Received field
        }
        done = true;
      }
      rest += line + "\n";
    }
    return rest;
  }

  // The n-th Received field below the sink's own (1 = the one the gateway wrote), unfolded.
  std::string ReceivedField(int n) const {
    std::istringstream lines(text);
    std::string field;
    int seen = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Received:", 0) == 0) {
        ++seen;
      } else if (seen == n + 1 && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        field += line;
        continue;
      }
      if (seen == n + 1 && field.empty()) {
        field = line;
      } else if (seen > n + 1) {
        break;
      }
    }
    return field;
  }
};

inline SinkMessage ParseSinkFile(const std::string& text) {
  SinkMessage message;
  message.text = text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line) && line.rfind("Received:", 0) != 0;) {
    if (line.rfind("X-Mail-Args: ", 0) == 0) {
      message.mailArgs = line.substr(13);
    } else if (line.rfind("X-Rcpt-Args: ", 0) == 0) {
      message.rcptArgs.push_back(line.substr(13));
    }
  }
  return message;
}

// smtp-sink on 127.0.0.1:port writing each message into folder; extra options go before the
// address (refusals).
class SmtpSink {
public:
  bool Start(const std::string& tools, int port, const std::filesystem::path& folder,
             const std::vector<std::string>& extra = {}) {
    folder_ = folder;
    std::filesystem::create_directories(folder);
    // The sink drops its root rights for those of "nobody", who must write there.
    chmod(folder.c_str(), 0777);
    // smtp-sink gives up root for "nobody", which clears the parent-death signal, so a shell
    // stands between: it ends the sink on SIGTERM (the stop), and a watcher that it forks (and
    // that outlives it) ends the sink when the test process is gone, however it ended.
    std::vector<std::string> argv = {
        "/bin/sh",
        "-c",
        "tools=$1; shift; "
        "LD_LIBRARY_PATH=\"$tools\"/usr/lib/postfix \"$tools\"/usr/sbin/smtp-sink \"$@\" & "
        "sink=$!; "
        "trap 'kill $sink; exit 0' TERM; "
        "(while kill -0 \"$0\" 2>/dev/null && kill -0 $sink 2>/dev/null; do sleep 0.5; done; "
        "kill $sink 2>/dev/null) & "
        "wait $sink",
        std::to_string(getpid()),
        tools,
        "-u",
        "nobody",
        "-h",
        "sink.test",
        "-d",
        folder.string() + "/"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("127.0.0.1:" + std::to_string(port));
    argv.push_back("100");
    return peer_.Start(argv, true) && peer_.WaitListening(port, static_cast<int>(kWait.count()));
  }

  // Ends the sink: its listener closes and its open connections are cut. Start opens it again on
  // the same folder.
  void Stop() { peer_.Stop(); }

  // The messages taken so far; waits until there are at least count of them and no file has
  // grown for 300 ms (the sink writes a message while it comes), up to kWait.
  std::vector<SinkMessage> WaitFor(size_t count) const {
    const auto deadline = SteadyClock::now() + kWait;
    static_cast<void>(Eventually([&] { return Files().size() >= count; }, kWait));
    for (uintmax_t total = TotalSize(), before = total + 1;
         total != before && SteadyClock::now() < deadline; before = total, total = TotalSize()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::vector<SinkMessage> messages;
    for (const std::filesystem::path& path : Files()) {
      messages.push_back(ParseSinkFile(ReadAll(path)));
    }
    return messages;
  }

  uintmax_t TotalSize() const {
    uintmax_t total = 0;
    std::error_code error;
    for (const std::filesystem::path& path : Files()) {
      total += std::filesystem::file_size(path, error);
    }
    return total;
  }

  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
      files.push_back(entry.path());
    }
    return files;
  }

private:
  PeerProgram peer_;
  std::filesystem::path folder_;
};

class GateTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    if (access("/usr/bin/swaks", X_OK) != 0) {
      BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
    }
    const std::string tools = RunCommand("bash " BRASK_SOURCE_DIR "/scripts/postfix_tools.sh");
    if (tools.empty()) {
      BRASK_CANNOT_RUN(kNeedsTool) << "smtp-sink cannot be had (scripts/postfix_tools.sh)";
    }
    tools_ = tools.substr(0, tools.find('\n'));
    // The sinks run as "nobody" and write below the program folder.
    chmod(dir_.c_str(), 0755);
    // A port that was free a moment ago may be handed out again at once: the three must differ.
    gatePort_ = FreeLoopbackTcpPort();
    for (int tries = 0; tries < 100 && (insidePort_ == 0 || insidePort_ == gatePort_); ++tries) {
      insidePort_ = FreeLoopbackTcpPort();
    }
    for (int tries = 0;
         tries < 100 && (smartPort_ == 0 || smartPort_ == gatePort_ || smartPort_ == insidePort_);
         ++tries) {
      smartPort_ = FreeLoopbackTcpPort();
    }
    ASSERT_NE(gatePort_, 0);
    ASSERT_NE(gatePort_, insidePort_);
    ASSERT_NE(smartPort_, gatePort_);
    ASSERT_NE(smartPort_, insidePort_);
  }

  void TearDown() override {
    StopGate();
    TempHomeTest::TearDown();
  }

  // The default configuration with the three ports replaced by the test's free ones and the
  // extra settings added at its end.
  void WriteConfig(const std::string& extra = "") {
    std::istringstream lines(ReadAll(BRASK_DEFAULT_CONFIG));
    std::string config;
    for (std::string line; std::getline(lines, line);) {
      const std::string name = line.substr(0, line.find('='));
      if (name == "SMTPInboundPort") {
        line = name + "=" + std::to_string(gatePort_) + "\r";
      } else if (name == "ExchOutboundPort") {
        line = name + "=" + std::to_string(insidePort_) + "\r";
      } else if (name == "SmartHostPort") {
        line = name + "=" + std::to_string(smartPort_) + "\r";
      }
      config += line + "\n";
    }
    Put("brask.ini", config + extra);
  }

  void StartGate() {
    gate_ = SpawnProgram({program_}, true);
    ASSERT_GT(gate_, 0);
    PeerProgram probe;
    ASSERT_TRUE(probe.WaitListening(gatePort_, static_cast<int>(kWait.count())))
        << ReadFile("KQ.LOG");
  }

  // The gateway on the ready configuration with no name lookups (nothing answers them in a
  // network namespace of the test's own), on 127.0.0.1 and ::1, without the protocol lines in its
  // log (the connections' opening, drop and closing lines stay); up once it greets.
  void StartGateOnBothFamilies() {
    WriteConfig("ReverseLookup=0\r\nVerboseTransfer=0\r\nInboundSMTPIPv6=1\r\n"
                "SMTPIPAddress2=\"::1\":" +
                std::to_string(gatePort_) + "::\r\n");
    ASSERT_NO_FATAL_FAILURE(StartGate());
    ASSERT_TRUE(Eventually([&] {
      RawClient first("127.1.3.1", gatePort_);
      return first.FirstWords().rfind("220 ", 0) == 0;
    })) << ReadFile("KQ.LOG");
  }

  void StopGate() {
    if (gate_ > 0) {
      kill(gate_, SIGKILL);
      waitpid(gate_, nullptr, 0);
      gate_ = -1;
    }
  }

  // True once the gateway process has ended (killed itself at a crash point, or stopped), reaped
  // within limit.
  bool GateEnded(std::chrono::milliseconds limit = kLongWait) {
    const bool ended = Eventually(
        [&] {
          int status = 0;
          return waitpid(gate_, &status, WNOHANG) == gate_;
        },
        limit);
    if (ended) {
      gate_ = -1;
    }
    return ended;
  }

  // SIGTERM, as a service stop: the server ends its pass and its runs.
  void StopGateGracefully() {
    ASSERT_GT(gate_, 0);
    kill(gate_, SIGTERM);
    ASSERT_TRUE(GateEnded(kWait)) << ReadFile("KQ.LOG");
  }

  // How often text occurs in the server's log.
  size_t LogCount(const std::string& text) const {
    const std::string log = ReadFile("KQ.LOG");
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  bool StartSinks(const std::vector<std::string>& insideExtra = {}) {
    return inside_.Start(tools_, insidePort_, dir_ / "inside", insideExtra) &&
           smart_.Start(tools_, smartPort_, dir_ / "smart");
  }

  // Sends the message file through the gateway with swaks from the local address; swaks's
  // transcript.
  std::string Swaks(const std::string& from, const std::string& to, const std::string& source,
                    const std::string& messageFile, const std::string& extra = "") {
    int status = -1;
    const std::string transcript =
        RunCommand("swaks --server 127.0.0.1:" + std::to_string(gatePort_) + " --local-interface " +
                       source + " --helo client.test --from " + from + " --to " + to + " --data @" +
                       messageFile + " " + extra + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << transcript;
    return transcript;
  }

  // A message file with the lines a relay must keep exactly: a leading dot, an empty line, a
  // line of spaces, trailing white space, 8-bit text (UTF-8 and a Latin-1 byte), a long line and
  // a line that looks like a field; then bodyLines numbered lines of 76 characters.
  std::string WriteMessage(const std::string& name, const std::string& subject, int bodyLines = 0) {
    std::string text = "From: Alice <alice@example.net>\r\n"
                       "To: Bob <bob@internal.test>\r\n"
                       "Subject: " +
                       subject +
                       "\r\n"
                       "Message-ID: <" +
                       name +
                       "@example.net>\r\n"
                       "\r\n"
                       "First line.\r\n"
                       ".a line with a leading dot\r\n"
                       "..two dots\r\n"
                       "\r\n"
                       "   \r\n"
                       "trailing blanks  \t\r\n"
                       "Received: not a field in the body\r\n"
                       "Gr\xC3\xBC\xC3\x9F"
                       "e aus K\xC3\xB6ln, caf\xE9\r\n" +
                       std::string(900, 'x') + "\r\n";
    for (int line = 0; line < bodyLines; ++line) {
      const std::string number = std::to_string(line);
      text += number + std::string(76 - number.size(), line % 7 == 0 ? '.' : 'y') + "\r\n";
    }
    text += "last line";
    // swaks ends the data with CR LF "." CR LF after the file, so the file leaves out the last
    // line's end.
    Put(name, text);
    messages_[name] = text + "\r\n";
    return Path(name);
  }

  // Checks that the sink's copy is the sent message below the gateway's Received field.
  void ExpectIntact(const SinkMessage& got, const std::string& name) {
    EXPECT_EQ(got.Below(2), WithLf(messages_[name]) + "\n") << got.text;
    EXPECT_NE(got.ReceivedField(1).find("by mail.internal.test"), std::string::npos) << got.text;
  }

  std::string tools_;
  std::string program_ = BRASK_GATE_PROGRAM; // the server StartGate runs
  int gatePort_ = 0;
  int insidePort_ = 0;
  int smartPort_ = 0;
  pid_t gate_ = -1;
  SmtpSink inside_;
  SmtpSink smart_;
  std::map<std::string, std::string> messages_;
};

// The Received fields of a message that outside hosts passed (nearest first) before an internal
// relay handed it on, as the relay's own field and those of the hosts before it.
inline std::string ReceivedFields(const std::vector<std::string>& hosts) {
  std::string fields;
  std::string by = "relay.internal.test";
  for (size_t i = 0; i < hosts.size(); ++i) {
    const std::string name = "mx" + std::to_string(i) + ".outside.example";
    fields += "Received: from " + name + " (" + name + " [" + hosts[i] + "])\r\n\tby " + by +
              " with ESMTP; Sun, 13 Dec 2026 10:0" + std::to_string(i) + ":00 +0000\r\n";
    by = name;
  }
  return fields;
}

// ---- Header fields of a sink's copy ------------------------------------------------------------

// The envelope recipients of a message, without their parameters.
inline std::set<std::string> Recipients(const SinkMessage& message) {
  std::set<std::string> recipients;
  for (const std::string& args : message.rcptArgs) {
    recipients.insert(args.substr(0, args.find(' ')));
  }
  return recipients;
}

// The value of the header field name ("" when missing), from the sink's copy.
inline std::string FieldValue(const SinkMessage& message, const std::string& name) {
  const std::string header = message.text.substr(0, message.text.find("\n\n") + 1);
  const size_t at = header.find("\n" + name + ": ");
  if (at == std::string::npos) {
    return "";
  }
  const size_t start = at + name.size() + 3;
  return header.substr(start, header.find('\n', start) - start);
}

inline bool HasField(const SinkMessage& message, const std::string& name) {
  const std::string header = message.text.substr(0, message.text.find("\n\n") + 1);
  return header.find("\n" + name + ":") != std::string::npos;
}

} // namespace brask
