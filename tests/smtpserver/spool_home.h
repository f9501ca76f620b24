// A fresh program folder with an application context and the inbound spool folder "MSG-IN", for
// the engine tests that receive messages into spool files.
#pragma once

#include "config/app_context.h"
#include "foundation/process_state.h"
#include "net/host_addresses.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {

// Names the server end's peer "client.example" at 127.0.0.1, as an accept with a checked PTR name
// would.
inline void GiveLoopbackPeer(Socket& server) {
  HostAddresses peer = HostAddresses::FromName("client.example");
  IpAddress address;
  ASSERT_TRUE(IpAddress::Parse(address, TextSlice::FromCString("127.0.0.1")));
  peer.SetAddress(address);
  server.Peer().SetSingle(peer);
}

class SpoolHomeTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    ASSERT_NE(CreateAppContext(), nullptr);
    std::filesystem::create_directory(dir_ / "MSG-IN");
    SetRunning(true);
    SetCurrentLanguage(kLanguageEnglish);
  }

  void TearDown() override {
    DeleteAppContext();
    TempHomeTest::TearDown();
  }

  // The names of the files left in the inbound spool folder.
  std::vector<std::string> InboundFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "MSG-IN")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

} // namespace brask
