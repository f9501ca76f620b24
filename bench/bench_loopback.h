// A connected TCP pair on 127.0.0.1 for the network benchmarks.
#pragma once

#include "foundation/ip_address.h"
#include "net/platform/socket_handle.h"
#include "net/socket.h"

#include <benchmark/benchmark.h>

namespace brask {

// Connects client to a listener on a free loopback port and hands the accepted connection to
// server. False when any step fails.
inline bool ConnectBenchPair(Socket& client, Socket& server) {
  constexpr uint32_t kLoopback = 0x7F000001u;
  constexpr uint32_t kWaitMs = 60000;
  Socket listener;
  IpAddress address;
  int port = 0;
  SocketHandle accepted = kNoSocketHandle;
  int peerPort = 0;
  if (listener.Create(kTransportStream, 0) != 0 || listener.BindIpv4(kLoopback, 0) != 0 ||
      LocalSocketAddress(listener.Handle(), address, port) != 0 || listener.Listen() != 0 ||
      client.Create(kTransportStream, 0) != 0 ||
      client.ConnectWithTimeout(kLoopback, port, kWaitMs, nullptr) != 0 ||
      listener.WaitSocket(kWaitReadable, kWaitMs) != 0 ||
      AcceptSocketHandle(listener.Handle(), accepted, address, peerPort) != 0) {
    return false;
  }
  server.AdoptHandle(accepted, 0);
  return true;
}

// A connected pair owned by one benchmark.
struct BenchPair {
  Socket client;
  Socket server;

  // Connects, or marks the benchmark as skipped.
  bool Connect(benchmark::State& state) {
    if (!ConnectBenchPair(client, server)) {
      state.SkipWithError("no loopback connection");
      return false;
    }
    return true;
  }
};

} // namespace brask
