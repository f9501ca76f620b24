// A gateway object for the benchmarks: a fresh program folder under /tmp holding the
// "brask.ini" given, the application context on it with the key identifiers bound, and, when
// asked, the main router's only DNS server on a loopback port (a BenchDnsmasq). Everything is
// removed again with the object.
#pragma once

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "gateway/gateway_server.h"
#include "net/dns_resolver.h"
#include "net/network_startup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace brask {

class BenchGateway {
public:
  BenchGateway() = default;
  BenchGateway(const BenchGateway&) = delete;
  BenchGateway& operator=(const BenchGateway&) = delete;

  ~BenchGateway() {
    gateway_.reset();
    DeleteAppContext();
    std::error_code ignored;
    if (!dir_.empty()) {
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  // Makes the folder from the mkdtemp pattern, writes the settings and builds the gateway.
  // False, with errorOut set, when the folder cannot be made.
  bool Create(const char* folderPattern, const std::string& ini, std::string& errorOut) {
    std::string pattern = folderPattern;
    if (mkdtemp(pattern.data()) == nullptr) {
      errorOut = "mkdtemp";
      return false;
    }
    dir_ = pattern;
    std::ofstream(dir_ / "brask.ini") << ini;
    setenv("BRASK_HOME", dir_.c_str(), 1); // NOLINT(concurrency-mt-unsafe): before any thread
    unsetenv("TEMP");                      // NOLINT(concurrency-mt-unsafe): see above
    SetProgramFolder(SharedString((dir_.string() + "/").c_str()));
    SetRunning(true);
    NetworkStartup();
    CreateAppContext();
    RegisterConfigKeys();
    gateway_ = std::make_unique<GatewayServer>();
    RegisterConfigKeyIds();
    return true;
  }

  // Makes 127.0.0.1 at port the main router's only DNS server, asked over UDP. False, with
  // errorOut set, when the router takes no server.
  bool UseDnsServer(int port, std::string& errorOut) {
    SetDnsServerPort(port);
    gateway_->mainRouter.SetUseUdp(true);
    SharedString servers;
    if (gateway_->mainRouter.ConfigureDnsServers("127.0.0.1", servers) != kDnsServersConfigured) {
      errorOut = "no DNS server";
      return false;
    }
    return true;
  }

  GatewayServer& Get() { return *gateway_; }

  const std::filesystem::path& Folder() const { return dir_; }

private:
  std::filesystem::path dir_;
  std::unique_ptr<GatewayServer> gateway_;
};

} // namespace brask
