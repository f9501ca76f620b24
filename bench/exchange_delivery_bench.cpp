// bench-libs: gateway_core
// Delivery to the internal mail server over loopback, as a ratio in one run: per iteration 20
// connections of 10 queued 4 KB messages (64 different texts) are delivered by the delivery
// thread's connection procedure (ExchangeDeliveryWorker::DeliverToExchangeHost: queue copies,
// per-recipient results, counters, removal of the spool files), and the same 200 messages are
// sent by a bare SmtpClientSession (open, EHLO, envelope and DATA, RSET between messages, QUIT)
// to the same in-process SMTP sink. The counter delivery_vs_direct is the first time over the
// second: what the queue and spool work adds to the SMTP exchange itself.
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "delivery/exchange_delivery.h"
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "gateway/gateway_server.h"
#include "mailformat/spool_folders.h"
#include "net/network_startup.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brask {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnections = 20;
constexpr int kMessagesPerConnection = 10;
constexpr int kTexts = 64;
constexpr size_t kMessageSize = 4096;

// A log sink that drops the connection lines.
class NullSink final : public LogSink {
public:
  void WriteLine(const SharedString& /*text*/, bool /*timeFlag*/) override {}

  void WriteLineWide(const WideString& /*text*/, bool /*timeFlag*/) override {}
};

// The 64 message texts: headers and about 4 KB of body lines that differ per text.
std::vector<std::string> MessageTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < kTexts; ++i) {
    std::string text = "From: sender" + std::to_string(i) + "@example.org\r\nTo: user" +
                       std::to_string(i % 7) + "@corp.test\r\nSubject: message " +
                       std::to_string(i) + "\r\n\r\n";
    for (int line = 0; text.size() < kMessageSize; ++line) {
      text += "line " + std::to_string(line * (i + 3)) + " of text " + std::to_string(i) +
              (line % 5 == 0 ? "\r\n.leading dot\r\n" : " with some more words\r\n");
    }
    texts.push_back(text);
  }
  return texts;
}

// An SMTP sink on 127.0.0.1: one connection at a time, every command accepted, the data read
// up to the end-of-data line and dropped.
class SmtpSink {
public:
  SmtpSink() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~SmtpSink() {
    stopping_.store(true);
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int Port() const { return port_; }

private:
  void Serve() {
    while (!stopping_.load()) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) {
        return;
      }
      Talk(connection);
      close(connection);
    }
  }

  static bool Send(int connection, const std::string& text) {
    return text.empty() || send(connection, text.data(), text.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(text.size());
  }

  // The replies to every complete line received so far go out in one write, as a pipelining
  // server answers (RFC 2920), so that no reply waits for the acknowledgement of another.
  static void Talk(int connection) {
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!Send(connection, "220 sink ESMTP\r\n")) {
      return;
    }
    std::string pending;
    bool inData = false;
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return;
      }
      pending.append(buffer, static_cast<size_t>(n));
      std::string replies;
      size_t start = 0;
      for (size_t end = pending.find("\r\n"); end != std::string::npos;
           end = pending.find("\r\n", start)) {
        const std::string line = pending.substr(start, end - start);
        start = end + 2;
        if (inData) {
          if (line == ".") {
            inData = false;
            replies += "250 stored\r\n";
          }
        } else if (line.rfind("EHLO", 0) == 0) {
          replies += "250-sink\r\n250-PIPELINING\r\n250 8BITMIME\r\n";
        } else if (line == "DATA") {
          inData = true;
          replies += "354 go\r\n";
        } else if (line == "QUIT") {
          Send(connection, replies + "221 bye\r\n");
          return;
        } else {
          replies += "250 ok\r\n";
        }
      }
      pending.erase(0, start);
      if (!Send(connection, replies)) {
        return;
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A program folder with "brask.ini", the application context and the gateway object whose
// internal server is the sink.
class BenchGateway {
public:
  explicit BenchGateway(int port) {
    char pattern[] = "/tmp/brask-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::abort();
    }
    home_ = pattern;
    setenv("BRASK_HOME", pattern, 1); // NOLINT(concurrency-mt-unsafe): before any thread
    SetProgramFolder(SharedString((home_ + "/").c_str()));
    std::ofstream(home_ + "/brask.ini")
        << "ExchHost=127.0.0.1\r\nExchOutboundPort=" << port
        << "\r\nExchInboundDomain=corp.test\r\nInboundSMTPMaxCountSession="
        << (kMessagesPerConnection - 1)
        << "\r\nOutboundESMTPTLS=0\r\nVerboseTransfer=0\r\nWriteSendStatisticFile=0\r\n";
    SetLogSink(&sink_);
    CreateAppContext();
    RegisterConfigKeys();
    gateway_ = std::make_unique<GatewayServer>();
    RegisterConfigKeyIds();
    gateway_->ApplyConfiguration();
    gateway_->machineName = "gate.corp.test";
    if (!CreateSpoolFolders()) {
      std::abort();
    }
    SetRunning(true);
    NetworkStartup();
    texts_ = MessageTexts();
    for (int i = 0; i < kTexts; ++i) {
      const std::string path = home_ + "/text" + std::to_string(i) + ".eml";
      std::ofstream(path, std::ios::binary) << texts_[static_cast<size_t>(i)];
      textPaths_.push_back(path);
    }
  }

  ~BenchGateway() {
    NetworkShutdown();
    gateway_.reset();
    DeleteAppContext();
    SetLogSink(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  BenchGateway(const BenchGateway&) = delete;
  BenchGateway& operator=(const BenchGateway&) = delete;

  // Queues the 200 messages of one iteration for the internal server, each with its files.
  void QueueMessages(int round) {
    for (int i = 0; i < kConnections * kMessagesPerConnection; ++i) {
      const std::string name = "B" + std::to_string(round % 1000) + "_" + std::to_string(i);
      const std::string path = home_ + "/MSG-OUT/" + name + ".TXT";
      std::ofstream(path, std::ios::binary) << texts_[static_cast<size_t>(i % kTexts)];
      SpoolMessage message;
      message.messageId = name.c_str();
      message.messagePath = path.c_str();
      message.sender = EnvelopeRecipient(SharedString("sender@example.org"));
      message.recipients.Append(EnvelopeRecipient(SharedString("user@corp.test")));
      message.SetQueueTimes(86400);
      DeliveryPlan plan;
      if (gateway_->PlanDelivery(message, plan) != 0 ||
          QueueDeliveryPlan(message, plan, false) != 0) {
        std::abort();
      }
    }
  }

  // The 20 connections of the delivery thread; false when a message was left over.
  bool DeliverQueued(const NetEndpoint& endpoint) {
    DeliveryQueue queue;
    if (!gateway_->internalQueues.GetNextQueue(0, queue)) {
      return false;
    }
    const ConnectionFlags flags = ExchangeConnectionFlags();
    const SmtpClientOptions options = ExchangeClientOptions();
    ExchangeDeliveryWorker worker(gateway_.get(), queue.key, &flags, &options);
    worker.SetAutoDelete(false);
    for (int connection = 0; connection < kConnections; ++connection) {
      if (worker.DeliverToExchangeHost(endpoint, true) != 1) {
        return false;
      }
    }
    return gateway_->internalQueues.CountMessages() == 0;
  }

  // The same 200 messages sent with a bare client session; false on any failure.
  bool SendDirect(const NetEndpoint& endpoint) const {
    const SmtpClientOptions options = ExchangeClientOptions();
    const ConnectionFlags flags = 0;
    const EnvelopeRecipient sender(SharedString("sender@example.org"));
    RecipientArray recipients;
    recipients.Append(EnvelopeRecipient(SharedString("user@corp.test")));
    for (int connection = 0; connection < kConnections; ++connection) {
      SmtpClientSession session;
      SharedString enhanced;
      StringArray transcript;
      if (session.OpenWithRetry(endpoint, "gate.corp.test", SharedString(), enhanced, transcript,
                                &options, &flags) != 0) {
        return false;
      }
      for (int i = 0; i < kMessagesPerConnection; ++i) {
        if (i > 0 && session.Reset(&options, &flags) != 0) {
          return false;
        }
        uint32_t rate = 0;
        RecipientArray permanent;
        RecipientArray temporary;
        const std::string& path =
            textPaths_[static_cast<size_t>((connection * kMessagesPerConnection + i) % kTexts)];
        if (session.SendMessage(path.c_str(), sender, recipients, 3, rate, enhanced, transcript,
                                permanent, temporary, &options, &flags, nullptr) != 0) {
          return false;
        }
      }
      if (session.Quit(&options, &flags) != 0) {
        return false;
      }
      static_cast<void>(session.Close(&flags));
    }
    return true;
  }

private:
  std::string home_;
  NullSink sink_;
  std::unique_ptr<GatewayServer> gateway_;
  std::vector<std::string> texts_;
  std::vector<std::string> textPaths_;
};

void BM_ExchangeDeliveryVsDirectClient(benchmark::State& state) {
  SmtpSink sink;
  BenchGateway gateway(sink.Port());
  HostAddresses host = HostAddresses::FromName("127.0.0.1");
  IpAddress loopback;
  if (!IpAddress::Parse(loopback, TextSlice::FromCString("127.0.0.1"))) {
    std::abort();
  }
  host.addresses.Append(loopback);
  const NetEndpoint endpoint(host, sink.Port(), 2, kEndpointPlain);
  double delivery = 0;
  double direct = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gateway.QueueMessages(round++);
    state.ResumeTiming();
    auto start = Clock::now();
    if (!gateway.DeliverQueued(endpoint)) {
      state.SkipWithError("the delivery thread left messages");
      return;
    }
    delivery += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    if (!gateway.SendDirect(endpoint)) {
      state.SkipWithError("the bare client failed");
      return;
    }
    direct += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double messages =
      static_cast<double>(state.iterations()) * kConnections * kMessagesPerConnection;
  state.counters["delivery_us_per_msg"] = benchmark::Counter(1e6 * delivery / messages);
  state.counters["direct_us_per_msg"] = benchmark::Counter(1e6 * direct / messages);
  state.counters["delivery_vs_direct"] = benchmark::Counter(direct > 0 ? delivery / direct : 0);
}

BENCHMARK(BM_ExchangeDeliveryVsDirectClient)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace brask
