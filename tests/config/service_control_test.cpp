// The shared service layer: the service-name file beside a program, the refused unit names, and
// every operation against a stand-in systemctl (tests/fixtures/config/stand_in_systemctl.py) that
// keeps its units' states in the test folder and runs a stand-in service process.
#include "config/platform/service_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/config/stand_in_systemctl.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"

namespace brask {
namespace {

struct NameFileCase {
  const char* label;
  const char* program; // the program path inside the test folder
  const char* file;    // the name file written there; nullptr: none
  std::string bytes;
  const char* expected; // nullptr: the bytes themselves
};

class ServiceNameFileTest : public TempHomeTest {};

TEST_F(ServiceNameFileTest, KeepsOnlyCharactersFromExclamationToLowerY) {
  // The kept range is 0x21 to 0x79. "Mail Gate\r\n" loses 0x20, 0x0D and 0x0A and becomes
  // "MailGate", and z (0x7A) is the first character above the range. A file of 257 bytes is not
  // cut to 256 but gives the fallback, as does one in which no character is left.
  const NameFileCase cases[] = {
      {"blanks inside and a line end dropped", "braskgate", "braskgate.svc", "Mail Gate\r\n",
       "MailGate"},
      {"lower-case z dropped", "braskgate", "braskgate.svc", "zGate", "Gate"},
      {"characters above y dropped", "braskgate", "braskgate.svc", "Ga{te}~", "Gate"},
      {"only blanks", "braskgate", "braskgate.svc", " \t\r\n", "Fallback"},
      {"0 bytes", "braskgate", "braskgate.svc", "", "Fallback"},
      {"256 bytes kept", "braskgate", "braskgate.svc", std::string(256, 'A'), nullptr},
      {"257 bytes", "braskgate", "braskgate.svc", std::string(257, 'A'), "Fallback"},
      {"hyphen and digit", "braskgate", "braskgate.svc", "Brask-2", "Brask-2"},
      {"slash kept by the file rule", "braskgate", "braskgate.svc", "a/b", "a/b"},
      {"extension replaced", "braskgate.bin", "braskgate.svc", "Other", "Other"},
      {"dot in a folder name is no extension", "v1.2/braskgate", "v1.2/braskgate.svc", "Dotted",
       "Dotted"},
      {"no file", "braskgate", nullptr, "", "Fallback"},
  };
  for (const NameFileCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The name files of the row before must go first, or the row without a file would read a
    // leftover one.
    std::filesystem::remove_all(dir_ / "v1.2");
    std::filesystem::remove(dir_ / "braskgate.svc");
    std::filesystem::create_directories(dir_ / "v1.2");
    // A null file and empty bytes are different cases: the "0 bytes" row writes an empty file, the
    // "no file" row writes none, and both must end in the fallback.
    if (c.file != nullptr) {
      Put(c.file, c.bytes);
    }
    std::string expected = c.expected != nullptr ? c.expected : c.bytes;
    EXPECT_EQ(ReadServiceNameFor(SPath(c.program), "Fallback").CStr(), expected);
  }
}

// systemd starts the service again after a crash or a failed exit, a few seconds later and at
// most five times in five minutes; an exit because another instance runs is final. The start
// limit belongs to [Unit], the restart to [Service] (systemd.unit(5), systemd.service(5)).
TEST(ServiceUnitTextTest, RestartsOnFailureWithinAStartLimit) {
  const std::string unit = ServiceUnitText("/opt/brask/braskgate", "Brask");
  // The offset of this header divides the text into the part before [Service] and the part after
  // it. Were it npos, no position could compare greater and the checks below would mean nothing,
  // hence the ASSERT.
  const size_t service = unit.find("[Service]\n");
  ASSERT_NE(service, std::string::npos) << unit;

  struct Case {
    const char* line;
    bool inService;
  };

  // With a wait of 5 seconds, a service that dies at once uses up its 5 starts in well under a
  // minute, and systemd then leaves it down until the 300-second window allows another start.
  const Case cases[] = {
      {"StartLimitIntervalSec=300\n", false},  {"StartLimitBurst=5\n", false},
      {"Restart=on-failure\n", true},          {"RestartSec=5\n", true},
      {"RestartPreventExitStatus=75\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The line end in front and the one inside the case tie the match to a whole line:
    // "StartLimitBurst=5\n" is not found in "StartLimitBurst=50", nor in the tail of a longer
    // setting name.
    const size_t at = unit.find(std::string("\n") + c.line);
    ASSERT_NE(at, std::string::npos) << unit;
    EXPECT_EQ(at > service, c.inService) << unit;
  }
  // systemd takes the last assignment of this setting, so a second Restart line could undo the one
  // checked above.
  EXPECT_EQ(unit.find("Restart=no"), std::string::npos) << unit;
  // The unit text spells the status as digits while the program uses the constant. If one changed
  // alone, systemd would keep restarting a service whose exit is meant to be final.
  EXPECT_EQ(kExitAnotherInstance, 75);
}

TEST(ServiceNameTest, OnlyUnitNameCharactersAreValid) {
  struct Case {
    const char* label;
    std::string name;
    bool valid;
  };

  // This rule is stricter than that of the name file: "a/b" and "Brask%i" consist of characters
  // the file reader keeps, yet they are refused here. A name read from a file therefore still has
  // to pass this check. A hyphen is refused in first place alone, so "x-" is valid.
  const Case cases[] = {
      {"plain", "Brask", true},
      {"digits, hyphen, underscore, colon and dot", "Brask-2_a:b.c", true},
      {"empty", "", false},
      {"leading dot", ".Brask", false},
      {"slash", "a/b", false},
      {"parent folder", "..", false},
      {"blank", "Mail Gate", false},
      {"leading hyphen, read as an option by systemctl", "-x", false},
      {"hyphen inside", "x-", true},
      {"percent", "Brask%i", false},
      {"256 characters", std::string(256, 'a'), true},
      {"257 characters", std::string(257, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsValidServiceName(c.name), c.valid);
  }
}

class ServiceControlTest : public StandInSystemctlTest {};

TEST_F(ServiceControlTest, InstallStartStopRemoveCycle) {
  ASSERT_EQ(CreateServiceEntry(Path("braskgate"), "Brask"), 1);
  EXPECT_EQ(ReadFile("units/Brask.service"), ServiceUnitText(Path("braskgate"), "Brask"));
  // The whole log is compared, so the order counts: systemd rereads its unit files before it is
  // asked to enable the new one. No start is among the calls, which is why the state below is
  // stopped.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"daemon-reload", "enable\tBrask.service"}));
  int32_t state = 0;
  ASSERT_EQ(QueryServiceState("Brask", state), 1);
  EXPECT_EQ(state, kServiceStopped);

  ASSERT_EQ(StartServiceByName("Brask"), 1);
  ASSERT_EQ(QueryServiceState("Brask", state), 1);
  EXPECT_EQ(state, kServiceRunning);
  EXPECT_TRUE(ServiceProcessAlive());

  // The hold has to be in place before the stop is sent. Otherwise the process could end before
  // the next query, and the pending state would be missed.
  systemctl_.HoldStop();
  // A result of 1 means that the request was accepted, not that the service has ended.
  ASSERT_EQ(ControlServiceByName("Brask", kServiceControlStop), 1);
  ASSERT_EQ(QueryServiceState("Brask", state), 1);
  EXPECT_EQ(state, kServiceStopPending); // the process keeps running until the hold ends
  EXPECT_TRUE(ServiceProcessAlive());
  systemctl_.ReleaseStop();
  // The process ends some time after the hold is released, so the state is polled instead of read
  // once.
  ASSERT_TRUE(WaitForState("Brask", kServiceStopped));
  EXPECT_FALSE(ServiceProcessAlive());

  ASSERT_EQ(DeleteServiceByName("Brask"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "units/Brask.service"));
  // The queries above are in the log as well, so just its end is compared. The size check keeps
  // the index size() - 2 from wrapping round on a short log.
  std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 3U);
  EXPECT_EQ(calls[calls.size() - 2], "disable\tBrask.service");
  EXPECT_EQ(calls.back(), "daemon-reload");
  // A deleted service makes the query fail instead of reading as stopped, so callers can tell "not
  // installed" from "not running".
  EXPECT_EQ(QueryServiceState("Brask", state), 0);
  // The start and the stop were sent without waiting for the service.
  EXPECT_EQ(CountCalls("start\t--no-block\tBrask.service"), 1);
  EXPECT_EQ(CountCalls("stop\t--no-block\tBrask.service"), 1);
}

TEST_F(ServiceControlTest, ReportedStatesMapToServiceStates) {
  struct Case {
    const char* label;
    const char* force;
    int32_t expected; // 0: the query fails
  };

  // The first word decides, and the text after it refines "active" alone: "active Paused" gives
  // paused, while "deactivating Paused" stays stop pending. A failed unit counts as stopped and a
  // reloading one as running.
  const Case cases[] = {
      {"inactive", "inactive", kServiceStopped},
      {"failed", "failed", kServiceStopped},
      {"activating", "activating", kServiceStartPending},
      {"deactivating", "deactivating", kServiceStopPending},
      {"active", "active Running", kServiceRunning},
      {"reloading", "reloading", kServiceRunning},
      {"paused", "active Paused", kServicePaused},
      {"pausing", "active Pausing", kServicePausePending},
      {"continuing", "active Continuing", kServiceContinuePending},
      {"pause texts count only while active", "deactivating Paused", kServiceStopPending},
  };
  ASSERT_EQ(CreateServiceEntry(Path("braskgate"), "Brask"), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each report overwrites the one before, so one installed unit serves all rows.
    Force(c.force);
    // Starting from -1 in each row keeps a value left by the row before from passing as this row's
    // answer.
    int32_t state = -1;
    ASSERT_EQ(QueryServiceState("Brask", state), 1);
    EXPECT_EQ(state, c.expected);
  }
}

TEST_F(ServiceControlTest, RefusalsOfSystemctlFailTheOperation) {
  ASSERT_EQ(CreateServiceEntry(Path("braskgate"), "Brask"), 1);
  // The switches are set after the install and are not taken back, so from here on the refusals
  // add up.
  systemctl_.Fail("start");
  systemctl_.Fail("stop");
  EXPECT_EQ(StartServiceByName("Brask"), 0);
  EXPECT_FALSE(ServiceProcessAlive());
  // The unit is reported as active, so that the failing stop cannot be put down to a service that
  // is already stopped.
  Force("active");
  EXPECT_EQ(ControlServiceByName("Brask", kServiceControlStop), 0);
  systemctl_.Fail("show");
  int32_t state = 0;
  EXPECT_EQ(QueryServiceState("Brask", state), 0);
  systemctl_.Fail("daemon-reload");
  EXPECT_EQ(DeleteServiceByName("Brask"), 0);
  // A refused reload takes the new unit file away again.
  EXPECT_EQ(CreateServiceEntry(Path("braskgate"), "Other"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "units/Other.service"));
}

TEST_F(ServiceControlTest, AFailedInstallSaysWhy) {
  struct Case {
    const char* label;
    const char* name;
    std::function<void()> arrange;
    ServiceInstallFailure want;
    std::string wantDetail;
  };

  const std::string unit = (dir_ / "units/Brask.service").string();
  // A refused reload and a refused enable share one failure value, and the detail, which is
  // systemctl's own message, tells them apart. In the reload message a blank stands before the
  // colon because that verb names no unit.
  const Case cases[] = {
      {"a name systemd refuses", "a/b", [] {}, ServiceInstallFailure::InvalidName, ""},
      {"no systemctl", "Brask", [&] { SetSystemctlProgram((dir_ / "none").string()); },
       ServiceInstallFailure::NoSystemctl, ""},
      {"the unit exists", "Brask", [&] { Put("units/Brask.service", "[Unit]\n"); },
       ServiceInstallFailure::UnitExists, unit},
      {"the unit folder is missing", "Brask", [&] { std::filesystem::remove_all(dir_ / "units"); },
       ServiceInstallFailure::UnitNotWritten, unit + ": No such file or directory"},
      {"systemd refuses the reload", "Brask", [&] { systemctl_.Fail("daemon-reload"); },
       ServiceInstallFailure::SystemdRefused, "Failed to daemon-reload : stand-in told to fail"},
      {"systemd refuses the unit", "Brask", [&] { systemctl_.Fail("enable"); },
       ServiceInstallFailure::SystemdRefused,
       "Failed to enable Brask.service: stand-in told to fail"},
      {"systemd is not running", "Brask",
       [&] {
         // The reload is refused here just as in the SystemdRefused row above. The missing run
         // folder is what turns the reported reason into NotBooted, while the message stays the
         // same.
         systemctl_.NotBooted();
         systemctl_.Fail("daemon-reload");
       },
       ServiceInstallFailure::NotBooted, "Failed to daemon-reload : stand-in told to fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Stop has to come before the folders go, because it finds leftover processes by the pid files
    // in bin. It also restores PATH, which Start saves again; without it each row would put bin in
    // front once more.
    systemctl_.Stop();
    // Removing the three folders clears the failure switches and call log, the unit files, and the
    // missing run folder of earlier rows. Start then creates them anew.
    std::filesystem::remove_all(dir_ / "bin");
    std::filesystem::remove_all(dir_ / "units");
    std::filesystem::remove_all(dir_ / "run");
    systemctl_.Start(dir_);
    c.arrange();
    ServiceInstallError error;
    EXPECT_EQ(CreateServiceEntry(Path("braskgate"), c.name, error), 0);
    EXPECT_EQ(error.failure, c.want);
    EXPECT_EQ(error.detail, c.wantDetail);
    // Only a unit that was there before the attempt stays.
    EXPECT_EQ(std::filesystem::exists(unit), c.want == ServiceInstallFailure::UnitExists);
  }
}

// The program folder of the unit: the working directory, and BRASK_HOME when it is not the
// program's own folder (a program run from where it was built, on another folder).
TEST(ServiceUnitFolderTest, AnotherFolderThanTheProgramsIsNamedInBraskHome) {
  struct Case {
    const char* label;
    std::string program;
    // Empty means the program's own folder.
    std::string folder;
    std::string wantDirectory; // the WorkingDirectory line
    std::string wantHome;      // the BRASK_HOME line; empty: none
  };

  // A percent sign is doubled in both settings, as systemd would expand it. Quote and backslash
  // are escaped in the quoted Environment value alone, and the dollar sign stays as it is. So
  // 50%$/a"b\c becomes 50%%$/a"b\c in WorkingDirectory and 50%%$/a\"b\\c in BRASK_HOME. The slash
  // at the end is cut, except for the root folder, where it is the whole path.
  const Case cases[] = {
      {"the program's folder, not named", "/opt/brask/braskgate", "",
       "WorkingDirectory=/opt/brask\n", ""},
      {"the program's folder, named with its slash", "/opt/brask/braskgate", "/opt/brask/",
       "WorkingDirectory=/opt/brask\n", ""},
      {"a build tree's server on the panel's folder", "/src/build/asan/gateway/braskgate",
       "/srv/mail/", "WorkingDirectory=/srv/mail\n", "Environment=\"BRASK_HOME=/srv/mail\"\n"},
      {"blanks, quote, backslash and the specifier and variable characters",
       "/src/build/gateway/braskgate", "/srv/my mail/50%$/a\"b\\c/",
       "WorkingDirectory=/srv/my mail/50%%$/a\"b\\c\n",
       "Environment=\"BRASK_HOME=/srv/my mail/50%%$/a\\\"b\\\\c\"\n"},
      {"the root folder", "/opt/brask/braskgate", "/", "WorkingDirectory=/\n",
       "Environment=\"BRASK_HOME=/\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string unit = ServiceUnitText(c.program, "Brask", c.folder);
    EXPECT_NE(unit.find("\n" + c.wantDirectory), std::string::npos) << unit;
    EXPECT_EQ(unit.find("BRASK_HOME") != std::string::npos, !c.wantHome.empty()) << unit;
    if (!c.wantHome.empty()) {
      // After the marker, so that the two settings stay together.
      EXPECT_NE(unit.find("Environment=BRASK_SERVICE=Brask\n" + c.wantHome), std::string::npos)
          << unit;
    } else {
      // Naming the program's own folder must give the same text, byte for byte, as naming none.
      EXPECT_EQ(unit, ServiceUnitText(c.program, "Brask"));
    }
  }
}

TEST(ServiceUnitFolderTest, OnlyPathsSystemdReadsAsWrittenAreUsable) {
  struct Case {
    const char* label;
    std::string path;
    bool usable;
  };

  // Blanks and backslashes are refused at the end, where systemd would strip the one and read the
  // other as a continued line; inside a path a blank is fine. Dots are refused when they make up a
  // whole part, so "..mail." passes and ".." does not. The bytes must be strict UTF-8: C0 AF is a
  // slash in two bytes, ED A0 80 would be U+D800 and F4 90 80 80 would be U+110000.
  const Case cases[] = {
      {"plain", "/opt/brask", true},
      {"the root folder", "/", true},
      {"blanks, quotes and specifier characters inside", "/srv/my mail/50%$/\"q\"", true},
      {"two-byte UTF-8", "/srv/m\xC3\xBCller", true},
      {"four-byte UTF-8", "/srv/\xF0\x9F\x93\xA7", true},
      {"dots inside a name", "/srv/..mail./a.b", true},
      {"empty", "", false},
      {"relative", "srv/mail", false},
      {"a blank at the end", "/srv/mail ", false},
      {"a backslash at the end", "/srv/mail\\", false},
      {"a line end", "/srv/a\nb", false},
      {"a tab", "/srv/a\tb", false},
      {"DEL", "/srv/a\x7F", false},
      {"a Windows-1252 byte", "/srv/M\xFCller", false},
      {"an overlong slash", "/srv/\xC0\xAF", false},
      {"a surrogate", "/srv/\xED\xA0\x80", false},
      {"above U+10FFFF", "/srv/\xF4\x90\x80\x80", false},
      {"a sequence cut off", "/srv/\xE2\x82", false},
      {"a parent part", "/srv/../etc", false},
      {"a parent part at the end", "/srv/..", false},
      {"a current part", "/srv/./mail", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsUsableUnitPath(c.path), c.usable);
  }
}

TEST_F(ServiceControlTest, APathSystemdCannotReadIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* label;
    std::string program;
    std::string folder;
    std::string wantDetail;
  };

  // The detail names the path at fault with its closing slash cut and each unreadable byte or
  // control character shown as "?", so it stays on one line. When no folder is given, the folder
  // part of the program path is checked: "mail /braskgate" ends well as a path, but its folder
  // "mail " does not.
  const Case cases[] = {
      {"a folder outside UTF-8 with a line end", Path("braskgate"), "/srv/M\xFCller\n/",
       "/srv/M?ller?"},
      {"a folder ending in a blank", Path("braskgate"), "/srv/mail /", "/srv/mail "},
      {"a program outside UTF-8", Path("gate\xE9"), "", Path("gate?")},
      {"the program's own folder ending in a blank", Path("mail /braskgate"), "", Path("mail ")},
      {"a relative folder", Path("braskgate"), "home", "home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServiceInstallError error;
    EXPECT_EQ(CreateServiceEntry(c.program, "Brask", c.folder, error), 0);
    EXPECT_EQ(error.failure, ServiceInstallFailure::UnusablePath);
    EXPECT_EQ(error.detail, c.wantDetail);
  }
  // Checked once after all rows, since a unit file or a logged call from an earlier row would
  // still be there.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "units/Brask.service"));
  EXPECT_TRUE(Calls().empty());
}

// The unit on another folder, as systemd reads it: its own check finds no fault in it.
TEST_F(ServiceControlTest, AUnitOnAnotherFolderIsWrittenWholeAndPassesSystemdsCheck) {
  std::filesystem::create_directories(dir_ / "build tree");
  std::filesystem::create_directories(dir_ / "home 50%$ \"x\"");
  Put("build tree/braskgate", "#!/bin/sh\nexit 0\n");
  // systemd-analyze complains about a command that is not an executable file, so a small script
  // takes the place of the program.
  std::filesystem::permissions(dir_ / "build tree/braskgate", std::filesystem::perms::owner_all);
  const std::string program = Path("build tree/braskgate");
  const std::string folder = Path("home 50%$ \"x\"") + "/";
  ServiceInstallError error;
  ASSERT_EQ(CreateServiceEntry(program, "Brask", folder, error), 1) << error.detail;
  const std::string unit = ReadFile("units/Brask.service");
  EXPECT_EQ(unit, ServiceUnitText(program, "Brask", folder));
  // The escaped line is spelled out here because the comparison above uses the same generator on
  // both sides and would not notice a wrong escape.
  EXPECT_NE(unit.find("Environment=\"BRASK_HOME=" + Path("home 50%%$ \\\"x\\\"") + "\"\n"),
            std::string::npos)
      << unit;
  // Starts as a failure, so a status that was never set does not count as success. The text checks
  // above have already run at this point and do not depend on the tool.
  int status = -1;
  if (RunCommand("command -v systemd-analyze", &status).empty() || status != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "systemd-analyze is not installed";
  }
  const std::string unitPath = Path("units/Brask.service");
  // The messages go to the error stream, so it is joined to the output that is searched below. The
  // quotes keep the path one word for the shell.
  const std::string output = RunCommand("systemd-analyze verify '" + unitPath + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << output;
  // A setting systemd ignores is a line that names the unit file.
  EXPECT_EQ(output.find(unitPath + ":"), std::string::npos) << output;
}

TEST_F(ServiceControlTest, LongSystemctlOutputIsCutAndLineEndsBecomeBlanks) {
  // A stand-in that fails every verb with more than the detail may hold, over several lines.
  Put("bin/systemctl", "#!/bin/sh\nprintf '  first line\\n\\tsecond'\nhead -c 1000 /dev/zero "
                       "| tr '\\0' x\nexit 1\n");
  std::filesystem::permissions(dir_ / "bin/systemctl", std::filesystem::perms::owner_all);
  ServiceInstallError error;
  EXPECT_EQ(CreateServiceEntry(Path("braskgate"), "Brask", error), 0);
  EXPECT_EQ(error.failure, ServiceInstallFailure::SystemdRefused);
  ASSERT_EQ(error.detail.size(), kMaxServiceErrorDetail);
  // The two leading blanks are dropped, and the line end with the tab after it becomes one blank.
  // "first line second" is 17 characters long, so 21 characters take in the first four x.
  EXPECT_EQ(error.detail.substr(0, 21), "first line secondxxxx");
}

TEST_F(ServiceControlTest, AnInvalidNameNeverReachesSystemctlOrTheUnitFolder) {
  // A unit file that really exists, to show at the end that no refused delete removed it.
  Put("units/a.service", "");
  for (const char* name : {"../a", "a/b", ".hidden", "Mail Gate", "", "x;y", "--force"}) {
    SCOPED_TRACE(name);
    int32_t state = 0;
    EXPECT_EQ(CreateServiceEntry(Path("braskgate"), name), 0);
    EXPECT_EQ(QueryServiceState(name, state), 0);
    EXPECT_EQ(StartServiceByName(name), 0);
    EXPECT_EQ(ControlServiceByName(name, kServiceControlStop), 0);
    EXPECT_EQ(DeleteServiceByName(name), 0);
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "units/a.service"));
}

TEST_F(ServiceControlTest, MissingSystemctlFailsEveryOperation) {
  // The unit is there beforehand, so the failures below do not come from a missing unit.
  Put("units/Brask.service", "");
  SetSystemctlProgram(Path("bin/none"));
  int32_t state = 0;
  EXPECT_EQ(CreateServiceEntry(Path("braskgate"), "Other"), 0);
  EXPECT_EQ(QueryServiceState("Brask", state), 0);
  EXPECT_EQ(StartServiceByName("Brask"), 0);
  EXPECT_EQ(ControlServiceByName("Brask", kServiceControlStop), 0);
  EXPECT_EQ(DeleteServiceByName("Brask"), 0);
  // A delete that cannot reach systemctl must leave the unit file in place, so that it can be
  // tried again.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "units/Brask.service"));
}

} // namespace
} // namespace brask
