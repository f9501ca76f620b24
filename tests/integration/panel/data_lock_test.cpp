// The data lock shared by the administration program and the server: the panel holds the data
// files through LockDataFiles while the real server starts; the server's start-up import finds
// them locked, says so and tries again on each pass of its serve loop, and once the panel has
// unlocked them it reads the user record the panel wrote (its local address table
// "DataUser-B.dat" then holds the address) and marks "DATACONF.DAT" with its version.
#include "config/data_files.h"
#include "panel/shell/admin_data.h"

#include <string>

#include "tests/integration/panel/panel_server_fixture.h"

namespace brask {
namespace {

class DataLockWithServerTest : public PanelServerTest {};

TEST_F(DataLockWithServerTest, TheServerWaitsForThePanelAndThenReadsItsRecord) {
  SetLockPause([] { PumpEventsFor(std::chrono::milliseconds(200)); });
  // The panel's first lock creates the five files; the record is written when they are closed.
  ASSERT_EQ(RunScripted([] { return LockDataFiles(); }, {}), 1);
  EXPECT_TRUE(messages_.empty());
  AddUser(*AdminData::Get(), "Bob@Example.com", "Bob");

  StartServer("ExchInboundEMailAddress=True\r\n");
  // Each pass of the serve loop (one a second) tries once more and logs why it cannot start.
  ASSERT_TRUE(WaitForLog("Unable to lock the data files!", 2)) << ServerLog();
  EXPECT_NE(ServerLog().find("Looks like BraskPanel is currently modifying the data files"),
            std::string::npos);
  EXPECT_TRUE(Exists(kDataLockFileName));
  EXPECT_FALSE(Exists("DataUser-B.dat")) << "nothing was read while the panel held the lock";
  // The panel's blank configuration record is written when it closes the files.
  EXPECT_EQ(Bytes(ConfDataFile::kFileName), "");

  EXPECT_EQ(UnlockDataFiles(), 1);
  EXPECT_EQ(DataLockCount(), 0);
  ASSERT_TRUE(WaitFor([&] {
    return LocalAddressCount(Path("DataUser-B.dat"), "bob@example.com") != 0;
  })) << ServerLog();
  EXPECT_EQ(LocalAddressCount(Path("DataUser-B.dat"), "eve@example.com"), 0U);
  // The server closes the files and gives the lock up right after its import.
  ASSERT_TRUE(WaitFor([&] { return !Exists(kDataLockFileName); }));
  // The server's version in the panel's blank record, read at the server's offsets.
  EXPECT_EQ(PythonRecordFields("conf", Path(ConfDataFile::kFileName)),
            " | |[Brask v3.49]|[]|[]|[]|[]|[]|[]| |[]\n");

  // The panel locks the files again at its first attempt and finds its record unchanged.
  ASSERT_EQ(RunScripted([] { return LockDataFiles(); }, {}), 1);
  EXPECT_TRUE(messages_.empty());
  UserDataFile& users = *AdminData::Get()->userFile;
  ASSERT_EQ(users.RecordCount(), 1U);
  ASSERT_TRUE(users.GoTo(1));
  EXPECT_EQ(std::string(users.Address().CStr()), "Bob@Example.com");
  EXPECT_EQ(std::string(users.Name().CStr()), "Bob");
  EXPECT_EQ(UnlockDataFiles(), 1);
  EXPECT_EQ(StopServer(), 0);
}

} // namespace
} // namespace brask
