// The program entry's service name, the systemd unit and the install and remove switches against
// a recording systemctl on PATH, and the machine without systemd.
#include "config/platform/service_control.h"
#include "foundation/date_time.h"
#include "foundation/product_version.h"
#include "gateway/server_entry.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

class ServiceLayerTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): one thread
    savedPath_ = path != nullptr ? path : "";
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "units");
    setenv("BRASK_UNIT_DIR", Path("units").c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    SetServiceName("Brask");
  }

  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    unsetenv("BRASK_UNIT_DIR");            // NOLINT(concurrency-mt-unsafe)
    TempHomeTest::TearDown();
  }

  // A systemctl that appends its arguments to "calls" and answers "show" with the next line of
  // "states" (the last line once they are used up); "stop" fails when "refuse" exists. Shell
  // built-ins only: a poll costs one process, and a test polls six hundred times.
  void InstallRecorder() {
    std::string script = "#!/bin/sh\n"
                         "echo \"$*\" >> '" +
                         Path("calls") +
                         "'\n"
                         "case \"$1\" in\n"
                         "show)\n"
                         "  n=0; [ -e '" +
                         Path("polls") + "' ] && read -r n < '" + Path("polls") +
                         "'; n=$((n+1)); echo $n > '" + Path("polls") +
                         "'\n"
                         "  i=0; state=; last=\n"
                         "  while IFS= read -r line; do i=$((i+1)); last=$line;"
                         " [ $i -eq $n ] && state=$line; done < '" +
                         Path("states") +
                         "'\n"
                         "  [ -n \"$state\" ] || state=$last\n"
                         "  echo LoadState=loaded; echo ActiveState=$state; echo StatusText= ;;\n"
                         "stop) [ -e '" +
                         Path("refuse") + "' ] && exit 1 ;;\n" + "esac\nexit 0\n";
    Put("bin/systemctl", script);
    chmod(Path("bin/systemctl").c_str(), 0755);
    setenv("PATH", (Path("bin") + ":/usr/bin:/bin").c_str(), 1); // NOLINT(concurrency-mt-unsafe)
  }

  std::string Run(void (*action)()) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
  }

  std::string savedPath_;
};

TEST_F(ServiceLayerTest, InstallWritesTheUnitAndEnablesIt) {
  InstallRecorder();
  std::string out = Run(InstallService);
  EXPECT_NE(out.find("Service Brask installed!\r\n"), std::string::npos) << out;
  std::string unit = ReadFile("units/Brask.service");
  EXPECT_NE(unit.find("Environment=BRASK_SERVICE=Brask\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  // The server runs on the program folder BRASK_HOME named to the install switch.
  const std::string home = std::filesystem::canonical(dir_).string();
  EXPECT_NE(unit.find("\nWorkingDirectory=" + home + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nEnvironment=\"BRASK_HOME=" + home + "\"\n"), std::string::npos) << unit;
  EXPECT_EQ(ReadFile("calls"), "daemon-reload\nenable Brask.service\n");
  // A second install finds the unit and fails like the service manager would.
  out = Run(InstallService);
  EXPECT_NE(out.find("Error creating service Brask\r\n"), std::string::npos) << out;
}

TEST_F(ServiceLayerTest, RemoveStopsWaitsAndDeletes) {
  InstallRecorder();
  Put("units/Brask.service", ServiceUnitText("/opt/brask/braskgate", "Brask"));
  Put("states", "active\ndeactivating\ndeactivating\ninactive\n");
  ManualTicks ticks;
  TickSourceOverride override(ticks);
  std::string out = Run(RemoveService);
  EXPECT_EQ(out, "Stopping service Brask ...\r\n"
                 "Waiting for service Brask to stop ...\r\n"
                 "Waiting for service Brask to stop ...\r\n"
                 "Service Brask stopped\r\n"
                 "Service Brask removed!\r\n");
  EXPECT_EQ(ticks.Now(), 3000u); // one second before each of the three polls
  EXPECT_FALSE(std::filesystem::exists(dir_ / "units/Brask.service"));
}

TEST_F(ServiceLayerTest, RemoveGivesUpAfterSixHundredPolls) {
  InstallRecorder();
  Put("units/Brask.service", ServiceUnitText("/opt/brask/braskgate", "Brask"));
  Put("states", "deactivating\n");
  ManualTicks ticks;
  TickSourceOverride override(ticks);
  std::string out = Run(RemoveService);
  EXPECT_EQ(out.rfind("Service Brask is already stopping\r\n", 0), 0u) << out.substr(0, 80);
  EXPECT_EQ(ticks.Now(), 600000u);
  EXPECT_EQ(ReadFile("polls"), "601\n");
  EXPECT_NE(out.find("Service Brask removed!\r\n"), std::string::npos);
}

TEST_F(ServiceLayerTest, RefusedStopLeavesTheServiceInstalled) {
  InstallRecorder();
  Put("units/Brask.service", ServiceUnitText("/opt/brask/braskgate", "Brask"));
  Put("states", "active\n");
  Put("refuse", "");
  std::string out = Run(RemoveService);
  EXPECT_EQ(out, "Stopping service Brask ...\r\nUnable to control service Brask\r\n");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "units/Brask.service"));
}

TEST_F(ServiceLayerTest, WithoutSystemdEveryStepFails) {
  // A systemctl that fails as it does where systemd is not running, and none at all.
  Put("bin/systemctl", "#!/bin/sh\necho 'System has not been booted with systemd' >&2\nexit 1\n");
  chmod(Path("bin/systemctl").c_str(), 0755);
  for (const char* path : {"bin", "empty"}) {
    SCOPED_TRACE(path);
    setenv("PATH", Path(path).c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    EXPECT_EQ(Run(InstallService), "Error creating service Brask\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "units/Brask.service"));
    Put("units/Brask.service", ServiceUnitText("/opt/brask/braskgate", "Brask"));
    EXPECT_EQ(Run(RemoveService), "Unable to query status of service Brask\r\n");
    std::filesystem::remove(dir_ / "units/Brask.service");
  }
}

TEST_F(ServiceLayerTest, ServiceModeNeedsTheMarkerAndTheUnit) {
  EXPECT_EQ(IsStartedByServiceManager(), 0);
  setenv(kServiceMarkerVariable, "Brask", 1); // NOLINT(concurrency-mt-unsafe)
  EXPECT_EQ(IsStartedByServiceManager(), 0);  // no unit of that name
  Put("units/Brask.service", ServiceUnitText("/opt/brask/braskgate", "Brask"));
  EXPECT_EQ(IsStartedByServiceManager(), 1);
  SetServiceName("Other");
  EXPECT_EQ(IsStartedByServiceManager(), 0);
  unsetenv(kServiceMarkerVariable); // NOLINT(concurrency-mt-unsafe)
}

TEST(ServiceUnitTest, QuotesThePathForExecStart) {
  std::string unit = ServiceUnitText("/opt/my gate/50%$/brask\"gate", "Brask");
  EXPECT_NE(unit.find("ExecStart=\"/opt/my gate/50%%$$/brask\\\"gate\"\n"), std::string::npos)
      << unit;
  EXPECT_NE(unit.find("WorkingDirectory=/opt/my gate/50%%$\n"), std::string::npos);
}

// The unit as written passes systemd's own check of unit files.
TEST_F(ServiceLayerTest, UnitPassesSystemdVerify) {
  if (system("command -v systemd-analyze >/dev/null 2>&1") != 0) { // NOLINT(cert-env33-c)
    BRASK_CANNOT_RUN(kNeedsTool) << "systemd-analyze is not installed";
  }
  std::filesystem::create_directories(dir_ / "prog dir");
  Put("prog dir/braskgate", "#!/bin/sh\nexit 0\n");
  chmod(Path("prog dir/braskgate").c_str(), 0755);
  Put("units/Brask.service", ServiceUnitText(Path("prog dir/braskgate"), "Brask"));
  std::string command = "systemd-analyze verify '" + Path("units/Brask.service") + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r"); // NOLINT(cert-env33-c): fixed command, test only
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
    output += buffer;
  }
  EXPECT_EQ(pclose(pipe), 0) << output;
}

// The system log is reached at "/dev/log". The driver below runs in a mount namespace of its own
// (unshare -m) with an empty /dev, where it binds "/dev/log" itself and prints what arrives;
// disabled, it runs only in the child that ReachesTheSystemLog starts.
TEST(ServiceErrorTest, DISABLED_PrintsTheSystemLogEntry) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
  ASSERT_NE(std::getenv("BRASK_SYSLOG_DRIVER"), nullptr) << "runs only inside ReachesTheSystemLog";
  ASSERT_EQ(mount("none", "/dev", "tmpfs", 0, nullptr), 0);
  int receiver = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(receiver, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string("/dev/log").copy(address.sun_path, 8);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  SetServiceName("GateSvc");
  errno = 0;
  ReportServiceError("Starting GateSvc as a service failed!");
  timeval timeout{10, 0};
  ASSERT_EQ(setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)), 0);
  char buffer[1024];
  ssize_t n = recv(receiver, buffer, sizeof(buffer), 0);
  ASSERT_GT(n, 0);
  std::printf("ENTRY[%.*s]\n", static_cast<int>(n), buffer);
}

TEST(ServiceErrorTest, ReachesTheSystemLog) {
  if (system("unshare -m true >/dev/null 2>&1") != 0) { // NOLINT(cert-env33-c)
    BRASK_CANNOT_RUN(kNeedsRoot) << "no mount namespaces here";
  }
  std::string command = "BRASK_SYSLOG_DRIVER=1 unshare -m /proc/" + std::to_string(getpid()) +
                        "/exe --gtest_filter=ServiceErrorTest.DISABLED_PrintsTheSystemLogEntry "
                        "--gtest_also_run_disabled_tests 2>&1";
  FILE* pipe = popen(command.c_str(), "r"); // NOLINT(cert-env33-c): fixed command, test only
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
    output += buffer;
  }
  EXPECT_EQ(pclose(pipe), 0) << output;
  // <27>: facility daemon (3 x 8) and severity error (3); ident with the process id.
  size_t entry = output.find("ENTRY[<27>");
  ASSERT_NE(entry, std::string::npos) << output;
  std::string line = output.substr(entry, output.find(']', output.find("failed!")) - entry);
  EXPECT_NE(line.find(" GateSvc["), std::string::npos) << line;
  EXPECT_NE(line.find("]: GateSvc error: 0 - Starting GateSvc as a service failed!"),
            std::string::npos)
      << line;
}

TEST(ServerVersionTest, TheServerProgramCarriesItsVersionRecord) {
  uint32_t parts[4] = {};
  ASSERT_TRUE(GetExecutableVersion(BRASK_GATE_PROGRAM, parts[0], parts[1], parts[2], parts[3]));
  EXPECT_EQ(parts[0], kProductVersionMajor);
  EXPECT_EQ(parts[1], kProductVersionMinor);
  EXPECT_EQ(parts[2], kProductVersionThird);
  EXPECT_EQ(parts[3], kProductVersionFourth);
  EXPECT_EQ(parts[0], 3U);
  EXPECT_EQ(parts[1], 49U);
}

} // namespace
} // namespace brask
