// bench-libs: gateway_core
// The auto white list on its hot paths, each against its reference in one run:
// - QueryAutoWhiteList answered locally from a list of 100,000 entries, against
//   DigestList::Contains alone on the same list (target: at most 2 times its time). The queries
//   rotate through all 100,000 listed senders.
// - The peer listener answering queries from a load loop (one query, then its answer), against a
//   plain UDP echo thread over the same kind of loopback sockets (target: at least half its
//   rate). The queries rotate through 128 texts, half of them listed.
// - The white-list update of a personal outbound message with 20 recipients (classification and
//   UpdateAutoWhiteList, as the outbound worker runs them) on the 100,000-entry list, against
//   DigestList::AddAddresses alone with the same 20 addresses (target: at most 1.5 times its
//   time). The messages rotate through 64 recipient sets, their addresses listed.
#include "gateway/auto_white_list.h"
#include "gateway/awl_peer_listener.h"
#include "mailformat/spool_message.h"
#include "pipeline/outbound_learning.h"
#include "senderchecks/awl_datagram.h"
#include "senderchecks/gateway_caches.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bench_gateway.h"

namespace {

using namespace brask;

constexpr int kEntries = 100000;
constexpr int kRotatedQueries = 128;
constexpr int kRecipientSets = 64;
constexpr int kRecipientsPerMessage = 20;

std::string Sender(int i) {
  return "correspondent" + std::to_string(i) + "@example" + std::to_string(i % 977) + ".org";
}

// The gateway with its list filled: built once for the whole run.
BenchGateway& Gateway() {
  static BenchGateway* bench = [] {
    auto* made = new BenchGateway();
    std::string error;
    if (!made->Create("/tmp/brask-awl-bench-XXXXXX",
                      "OutboundAddressWhiteList=1\r\nOutboundAddressWhiteListASCII=0\r\n"
                      "OutboundAddressWhiteListMaxSlots=200000\r\nInboundAWLAllowIP=127.0.0.1\r\n"
                      "ThreadStartupDelay=0\r\n",
                      error)) {
      return made;
    }
    GatewayServer& gateway = made->Get();
    gateway.ApplyConfiguration();
    static_cast<void>(InitAutoWhiteList(gateway));
    StringArray batch;
    for (int i = 0; i < kEntries; ++i) {
      batch.Append(SharedString(Sender(i).c_str()));
      if (batch.Count() == 1000) {
        static_cast<void>(UpdateAutoWhiteList(gateway, "", batch, false, false, 1));
        batch.Clear();
      }
    }
    gateway.ready.store(1);
    return made;
  }();
  return *bench;
}

const std::vector<SharedString>& Senders() {
  static const std::vector<SharedString> senders = [] {
    std::vector<SharedString> out;
    for (int i = 0; i < kEntries; ++i) {
      out.emplace_back(Sender(i).c_str());
    }
    return out;
  }();
  return senders;
}

void BM_QueryAutoWhiteListLocalHit(benchmark::State& state) {
  GatewayServer& gateway = Gateway().Get();
  const std::vector<SharedString>& senders = Senders();
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    found += QueryAutoWhiteList(gateway, SharedString(), senders[next], false, 1);
    next = next + 1 == senders.size() ? 0 : next + 1;
  }
  if (found != state.iterations()) {
    state.SkipWithError("a listed sender was not found");
  }
}

BENCHMARK(BM_QueryAutoWhiteListLocalHit);

void BM_DigestListContainsReference(benchmark::State& state) {
  GatewayServer& gateway = Gateway().Get();
  const std::vector<SharedString>& senders = Senders();
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    found += gateway.autoWhiteList.Contains(senders[next]) ? 1 : 0;
    next = next + 1 == senders.size() ? 0 : next + 1;
  }
  if (found != state.iterations()) {
    state.SkipWithError("a listed sender was not found");
  }
}

BENCHMARK(BM_DigestListContainsReference);

// The rotated personal messages: 64 envelopes of 20 listed recipients each, and their addresses.
struct PersonalMessages {
  std::vector<SpoolMessage> envelopes;
  std::vector<StringArray> addresses;
  MailMessage message;
};

const PersonalMessages& Personal() {
  static const PersonalMessages* messages = [] {
    auto* out = new PersonalMessages();
    out->message.subject = WideString(u"Minutes of the meeting");
    for (int set = 0; set < kRecipientSets; ++set) {
      SpoolMessage envelope;
      envelope.sender = EnvelopeRecipient(SharedString("alice@corp.example"));
      StringArray addresses;
      for (int i = 0; i < kRecipientsPerMessage; ++i) {
        const SharedString address(Sender(set * 1000 + i * 37).c_str());
        envelope.recipients.Append(EnvelopeRecipient(address));
        addresses.Append(address);
      }
      out->envelopes.push_back(envelope);
      out->addresses.push_back(addresses);
    }
    return out;
  }();
  return *messages;
}

void BM_PersonalMailWhiteListUpdate(benchmark::State& state) {
  GatewayServer& gateway = Gateway().Get();
  const PersonalMessages& messages = Personal();
  size_t next = 0;
  int64_t personal = 0;
  for (auto _ : state) {
    OutboundLearning learning;
    ClassifyPersonalMail(gateway, messages.envelopes[next], messages.message, false, false, 1,
                         learning);
    personal += learning.personal ? 1 : 0;
    next = next + 1 == messages.envelopes.size() ? 0 : next + 1;
  }
  if (personal != state.iterations()) {
    state.SkipWithError("a message was not personal");
  }
}

BENCHMARK(BM_PersonalMailWhiteListUpdate);

void BM_DigestListAddAddressesReference(benchmark::State& state) {
  GatewayServer& gateway = Gateway().Get();
  const PersonalMessages& messages = Personal();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gateway.autoWhiteList.AddAddresses(
        SharedString(), messages.addresses[next], false, 0, false, true));
    next = next + 1 == messages.addresses.size() ? 0 : next + 1;
  }
}

BENCHMARK(BM_DigestListAddAddressesReference);

// The rotated query datagrams: even ones listed, odd ones not.
const std::vector<std::vector<uint8_t>>& Queries() {
  static const std::vector<std::vector<uint8_t>> queries = [] {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < kRotatedQueries; ++i) {
      const std::string text =
          i % 2 == 0 ? Sender(i * 97) : "unknown" + std::to_string(i) + "@x.org";
      std::vector<uint8_t> datagram(kAwlDatagramSize);
      uint32_t length = 0;
      static_cast<void>(BuildAwlRequest(kAwlQuery, static_cast<uint16_t>(i), text.c_str(),
                                        datagram.data(), length));
      datagram.resize(length);
      out.push_back(datagram);
    }
    return out;
  }();
  return queries;
}

int LoopbackUdpSocket(int& portOut) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  portOut = ntohs(address.sin_port);
  return fd;
}

// The load loop: each query sent to the port, then its answer awaited.
void QueryLoop(benchmark::State& state, int port) {
  int clientPort = 0;
  const int client = LoopbackUdpSocket(clientPort);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    state.SkipWithError("no client socket");
    close(client);
    return;
  }
  const std::vector<std::vector<uint8_t>>& queries = Queries();
  size_t next = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& query = queries[next];
    next = next + 1 == queries.size() ? 0 : next + 1;
    uint8_t answer[64];
    pollfd wait{client, POLLIN, 0};
    if (send(client, query.data(), query.size(), 0) != static_cast<ssize_t>(query.size()) ||
        poll(&wait, 1, 5000) <= 0 || recv(client, answer, sizeof answer, 0) <= 0) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(client);
}

void BM_AwlListenerQueries(benchmark::State& state) {
  GatewayServer& gateway = Gateway().Get();
  auto* listener = new AwlPeerListener(&gateway, "127.0.0.1", 0);
  listener->SetAutoDelete(false);
  if (listener->Start(true) == 0) {
    delete listener;
    state.SkipWithError("the listener did not start");
    return;
  }
  QueryLoop(state, listener->BoundPort());
  static_cast<void>(gateway.threads.StopAll(SharedString(), 10));
  delete listener;
}

BENCHMARK(BM_AwlListenerQueries)->Iterations(10000)->UseRealTime();

void BM_UdpEchoReference(benchmark::State& state) {
  int port = 0;
  const int server = LoopbackUdpSocket(port);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop.load()) {
      pollfd wait{server, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) {
        continue;
      }
      uint8_t buffer[kAwlDatagramSize];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = recvfrom(server, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n > 0) {
        sendto(server, buffer, kAwlHeaderSize, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
      }
    }
  });
  QueryLoop(state, port);
  stop.store(true);
  echo.join();
  close(server);
}

BENCHMARK(BM_UdpEchoReference)->Iterations(10000)->UseRealTime();

} // namespace
