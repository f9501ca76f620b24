// Where the service dialog looks for the server: beside the administration program (the program
// folder of an installation), and, for a panel run from its build tree, where the build put the
// server; when neither holds it, the path beside the panel, so that the dialog names where it
// looked.
#include "panel/shell/service_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

class ServerLocationTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    for (const char* folder : {"install", "build/panel", "build/gateway", "elsewhere"}) {
      std::filesystem::create_directories(dir_ / folder);
    }
  }

  void TearDown() override {
    SetBuildTreeFolders(SharedString(), SharedString()); // as outside a build
    TempHomeTest::TearDown();
  }
};

TEST_F(ServerLocationTest, BesideThePanelThenTheBuildTreesServer) {
  struct Case {
    const char* label;
    const char* panel;                // the panel's path in the test folder
    std::vector<const char*> servers; // the servers that exist
    bool buildTreeKnown;
    const char* want;
  };

  const Case cases[] = {
      {"installed: the server beside the panel",
       "install/braskpanel",
       {"install/braskgate"},
       true,
       "install/braskgate"},
      {"build tree: the build's server",
       "build/panel/braskpanel",
       {"build/gateway/braskgate"},
       true,
       "build/gateway/braskgate"},
      {"build tree: a server copied beside the panel comes first",
       "build/panel/braskpanel",
       {"build/panel/braskgate", "build/gateway/braskgate"},
       true,
       "build/panel/braskgate"},
      {"build tree without a built server: beside the panel",
       "build/panel/braskpanel",
       {},
       true,
       "build/panel/braskgate"},
      {"a panel copied elsewhere does not use the build's server",
       "elsewhere/braskpanel",
       {"build/gateway/braskgate"},
       true,
       "elsewhere/braskgate"},
      {"no build tree known",
       "build/panel/braskpanel",
       {"build/gateway/braskgate"},
       false,
       "build/panel/braskgate"},
      {"the panel's extension is the server's",
       "install/braskpanel.bin",
       {"install/braskgate.bin"},
       true,
       "install/braskgate.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* server :
         {"install/braskgate", "install/braskgate.bin", "build/panel/braskgate",
          "build/gateway/braskgate", "elsewhere/braskgate"}) {
      std::filesystem::remove(dir_ / server);
    }
    for (const char* server : c.servers) {
      Put(server, "#!/bin/sh\n");
    }
    if (c.buildTreeKnown) {
      SetBuildTreeFolders(SPath("build/panel"), SPath("build/gateway/"));
    } else {
      SetBuildTreeFolders(SharedString(), SharedString());
    }
    EXPECT_EQ(std::string(LocateServerProgram(SPath(c.panel)).CStr()), Path(c.want));
  }
}

} // namespace
} // namespace brask
