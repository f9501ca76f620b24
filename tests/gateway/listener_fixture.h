// The fixture of the SMTP listener tests: a gateway with the spool folders whose listeners run on
// loopback on ports the system chooses, real clients (swaks, python3 smtplib, plain sockets) from
// addresses of 127.0.0.0/8, and the stop of every thread at the end.
#pragma once

#include "smtpserver/inbound_listener.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "processing_fixture.h"
#include "tests/foundation/run_command.h"
#include "tests/net/raw_client.h"

namespace brask {

class ListenerTest : public ProcessingTest {
protected:
  void TearDown() override {
    StopThreads();
    ProcessingTest::TearDown();
  }

  // Stops the listeners, the sessions and the workers, then frees the listeners.
  void StopThreads() {
    if (gateway_ != nullptr) {
      static_cast<void>(gateway_->threads.StopAll(SharedString(), 10));
    }
    listeners_.clear();
  }

  // A new gateway (the threads of the one before stopped) with the settings that every listener
  // test needs: no DNS for the peers unless a test asks for it.
  GatewayServer& Gateway(std::vector<std::string> ini) {
    StopThreads();
    SetRunning(true);
    ini.insert(ini.begin(), "ReverseLookup=0");
    return Prepare(ini);
  }

  // Starts a listener on the address and port (0: one the system chooses), marks the gateway
  // ready and returns the port.
  int Listen(GatewayServer& gateway, const char* address, const char* name = "mx.corp.test",
             int port = 0) {
    auto listener = std::make_unique<InboundSmtpListener>(&gateway, address, port, name);
    listener->SetAutoDelete(false);
    EXPECT_EQ(listener->Start(true), 1);
    const int bound = listener->BoundPort();
    EXPECT_GT(bound, 0);
    listeners_.push_back(std::move(listener));
    gateway.ready.store(1);
    return bound;
  }

  // smtp_send.py: one line per message, each on its own connection from source to server.
  static std::vector<std::string> Send(int port, const char* source, const char* from,
                                       const char* to, int count = 1, int parallel = 1,
                                       const char* server = "127.0.0.1") {
    const std::string command = std::string("python3 ") + BRASK_FIXTURES +
                                "/gateway/listener/smtp_send.py " + server + " " +
                                std::to_string(port) + " " + source + " " + from + " " + to + " " +
                                std::to_string(count) + " " + std::to_string(parallel);
    std::istringstream out(RunCommand(command));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::unique_ptr<InboundSmtpListener>> listeners_;
  NetworkLayerForTest network_;
};

} // namespace brask
