// The common fixture of the gateway tests: a fresh program folder (BRASK_HOME), a "brask.ini"
// written by the test, an application context with the key catalogue and identifiers on it, a
// clock that stands still until a test moves it, a log sink that keeps the lines, and the gateway
// object built on all of it.
#pragma once

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "gateway/gateway_server.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/ip_text.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"

namespace brask {

// Spool message flags: received over TLS, sender authenticated.
inline constexpr uint32_t kSpoolTls = SpoolMessage::ReceivedOverTls;
inline constexpr uint32_t kSpoolAuth = SpoolMessage::SenderAuthenticated;

// The dnsmasq option of the record "reversed address . zone" answering answer (a DNS list
// entry, RFC 5782 section 2.1).
inline std::string ZoneListing(const char* address, const char* zone, const char* answer) {
  return "--host-record=" + std::string(Address(address).ReverseName().CStr()) + "." + zone + "," +
         answer;
}

// Appends the network of the text to the list (an own-MX list, an internal network list).
inline void AddNetwork(IpNetworkArray& networks, const char* text) {
  IpNetwork network;
  IpNetwork::Parse(network, TextSlice::FromCString(text));
  networks.Append(network);
}

// How many of the lines hold the text.
inline size_t CountLinesHolding(const std::vector<std::string>& lines, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : lines) {
    count += line.find(text) != std::string::npos ? 1 : 0;
  }
  return count;
}

// The network layer started, with the run flag set, for as long as the object lives (a member of
// a fixture that talks to peers on loopback).
class NetworkLayerForTest {
public:
  NetworkLayerForTest() {
    SetRunning(true);
    NetworkStartup();
  }

  ~NetworkLayerForTest() { NetworkShutdown(); }

  NetworkLayerForTest(const NetworkLayerForTest&) = delete;
  NetworkLayerForTest& operator=(const NetworkLayerForTest&) = delete;
};

class GatewayTest : public TempHomeTest {
protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    TempHomeTest::SetUp();
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    SetLogSink(&sink_);
  }

  void TearDown() override {
    gateway_.reset();
    DeleteAppContext();
    SetLogSink(nullptr);
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
    TempHomeTest::TearDown();
  }

  // Writes "brask.ini" (lines joined with CR LF), opens a new context and store on it and builds
  // a gateway object (the identifiers are bound after the construction, as at start-up).
  GatewayServer& Build(const std::vector<std::string>& iniLines) {
    gateway_.reset();
    std::string ini;
    for (const std::string& line : iniLines) {
      ini += line + "\r\n";
    }
    Put("brask.ini", ini);
    // As the installer writes it: the owner's alone (a wider file gets a start-up warning).
    std::filesystem::permissions(dir_ / "brask.ini", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
    CreateAppContext();
    RegisterConfigKeys();
    gateway_ = std::make_unique<GatewayServer>();
    RegisterConfigKeyIds();
    return *gateway_;
  }

  // Build, then ApplyConfiguration.
  GatewayServer& Apply(const std::vector<std::string>& iniLines) {
    Build(iniLines);
    gateway_->ApplyConfiguration();
    return *gateway_;
  }

  // Destroys the gateway object (saving its tables) and the context.
  void Destroy() {
    gateway_.reset();
    DeleteAppContext();
  }

  static std::vector<std::string> Texts(const StringArray& list) {
    std::vector<std::string> texts;
    for (uint32_t i = 1; i <= list.Count(); ++i) {
      texts.emplace_back(list.At(i)->CStr());
    }
    return texts;
  }

  static std::vector<std::u16string> WideTexts(const WideStringArray& list) {
    std::vector<std::u16string> texts;
    for (uint32_t i = 1; i <= list.Count(); ++i) {
      texts.emplace_back(list.At(i)->Data(), static_cast<size_t>(list.At(i)->Length()));
    }
    return texts;
  }

  static std::vector<int32_t> Numbers(const IntArray& list) {
    std::vector<int32_t> numbers;
    for (uint32_t i = 1; i <= list.Count(); ++i) {
      numbers.push_back(*list.At(i));
    }
    return numbers;
  }

  // The lines logged after the first "before" lines.
  std::vector<std::string> LinesSince(size_t before) {
    const std::vector<std::string> lines = sink_.Lines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                    lines.end());
  }

  // The program folder with its '/'.
  std::string Home() const { return dir_.string() + "/"; }

  FixedClock clock_{CalendarDate::Of(2026, 3, 14), TimeOfDay::Of(12, 0, 0)};
  ClockOverride clockOverride_{clock_};
  CaptureSink sink_;
  std::unique_ptr<GatewayServer> gateway_;
  std::filesystem::path saved_;
};

} // namespace brask
