// The start of the real server after durable writes were killed in the middle: the temporary files
// they left beside their targets, in the temporary folder and in the spool folders, are gone once
// the server has taken up its spool, each spool file named in the log and the temporary folder's
// with their number; hidden files of another form, and one that another process holds, stay.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/flock_holder.h"
#include "tests/foundation/killed_durable_write.h"
#include "tests/integration/gate_fixture.h"

namespace brask {
namespace {

class StartupCleanupGateTest : public GateTest {};

TEST_F(StartupCleanupGateTest, KilledDurableWritesLeaveNoTemporaryFileAfterAStart) {
  for (const char* folder : {"TEMP", "MSG-IN", "MSG-OUT", "MSG-ASIDE"}) {
    std::filesystem::create_directories(dir_ / folder);
  }
  // A report cut short in the temporary folder, a control file and a hand-off record in the
  // spool, a copy into the aside folder.
  const char* const killed[] = {"TEMP/$TEatv37", "TEMP/MSG0000B.TXT", "MSG-IN/MSG0000C.INX",
                                "MSG-OUT/MSG0000D.HND", "MSG-ASIDE/MSG0000E-1.TXT"};
  std::vector<std::filesystem::path> temporaries;
  for (const char* target : killed) {
    const std::filesystem::path temporary = KillDurableWrite(dir_ / target, "cut short");
    ASSERT_FALSE(temporary.empty()) << target;
    temporaries.push_back(temporary);
  }
  const std::vector<std::string> lookAlikes = {"TEMP/.notes.txt.abcdef", "TEMP/.$TEatv37.abc",
                                               "MSG-IN/.MSGnotes", "MSG-OUT/.MSG0000D.XYZ.abcdef",
                                               "MSG-ASIDE/.notes"};
  for (const std::string& name : lookAlikes) {
    Put(name, "not the gateway's");
  }
  // Another process's write in the same temporary folder, started before this server.
  Put("TEMP/.$TE0000H.Held01", "being written");
  FlockHolder holder(Path("TEMP/.$TE0000H.Held01"), Path("holder.pid"));
  const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "TEMP")) {
    ASSERT_EQ(utimes(entry.path().c_str(), old), 0) << entry.path();
  }

  WriteConfig();
  ASSERT_NO_FATAL_FAILURE(StartGate());
  const std::string counted = "removed 2 temporary files left in " + Path("TEMP/");
  ASSERT_TRUE(Eventually([&] { return LogCount(counted) == 1; }, kWait)) << ReadFile("KQ.LOG");
  for (const std::filesystem::path& temporary : temporaries) {
    EXPECT_FALSE(std::filesystem::exists(temporary)) << temporary;
  }
  for (size_t i = 2; i < temporaries.size(); ++i) {
    EXPECT_EQ(LogCount("removed " + temporaries[i].string() +
                       " (9 bytes), a temporary file of an unfinished write"),
              1U)
        << temporaries[i] << "\n"
        << ReadFile("KQ.LOG");
  }
  for (const std::string& name : lookAlikes) {
    EXPECT_EQ(ReadFile(name), "not the gateway's") << name;
  }
  EXPECT_EQ(ReadFile("TEMP/.$TE0000H.Held01"), "being written");
}

} // namespace
} // namespace brask
