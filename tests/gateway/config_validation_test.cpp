// The start-up validation: one configuration per failing check with its exact line and the
// start-up warning flag, the DNS server lines, the temporary folder warning, the folders it
// creates, the probes for an on-access scanner in the server's folders, the virus scanner check
// among the first self-tests and the optional lists of included files and changed settings.
#include "classifiers/virus_scan.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/classifiers/on_access_watcher.h"
#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

// Settings with which every check passes: routing through a smart host on loopback, a DNS
// server on loopback, the internal server and its domain, the postmaster.
std::vector<std::string> GoodSettings() {
  // Each failing case takes away or changes one of these lines, so the rest must pass by
  // themselves. OutboundSMTPSendTyp=0 selects the smart host; with 1, mail goes out by MX records
  // and a DNS server is required.
  return {"OutboundSMTPSendTyp=0",
          "SmartHost=127.0.0.1",
          "NameServer=127.0.0.1",
          "ExchHost=127.0.0.1",
          "ExchInboundDomain=example.com",
          "Postmaster=postmaster@example.com",
          "SMTPMainMachineName=mx.example.com"};
}

// The settings with one replaced (or added) line.
std::vector<std::string> WithKey(std::vector<std::string> lines, const std::string& line) {
  // The '=' stays in the name, so a key does not match a longer key that starts the same way:
  // "Include=missing.ini" gives "Include=". The line must hold a '='; without one, npos + 1 is 0
  // and the empty name matches the first setting.
  const std::string name = line.substr(0, line.find('=') + 1);
  const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& existing) {
    return existing.compare(0, name.size(), name) == 0;
  });
  if (found != lines.end()) {
    *found = line;
  } else {
    // Keys that GoodSettings does not hold, such as Include or ScanInboundMessages, are added at
    // the end.
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Without(std::vector<std::string> lines, const std::string& name) {
  // Removes each line that starts with the key and '='. The list is taken by value, so the
  // caller's own copy can serve for the next case.
  lines.erase(
      std::remove_if(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.rfind(name + "=", 0) == 0; }),
      lines.end());
  return lines;
}

// Drives ValidateConfig on a newly built gateway and judges it by the log lines and the start-up
// warning flag. Tests that must change something between building and validating call the steps
// themselves instead of Validate.
class ConfigValidationTest : public GatewayTest {
protected:
  // Builds the gateway, takes the machine name and the DNS servers as the run routine does
  // before the validation, and validates.
  bool Validate(const std::vector<std::string>& settings, bool settleDnsFirst = true) {
    GatewayServer& gateway = Build(settings);
    // Must come before the validation, which refuses a blank machine name; BlankMachineName shows
    // that failure.
    gateway.ResolveMachineName();
    // Passing false leaves the router without DNS servers, which is how the MX delivery case
    // reaches its error. The text that ConfigureDnsServers hands back is of no interest here.
    if (settleDnsFirst) {
      SharedString ignored;
      gateway.mainRouter.ConfigureDnsServers(GatewayServer::Config().GetTextByName("NameServer"),
                                             ignored);
    }
    return gateway.ValidateConfig();
  }

  // The lines logged since the mark.
  std::vector<std::string> LinesSince(size_t mark) {
    // The mark is a line count taken earlier from the same sink. It must not exceed the present
    // count, so the sink may not be cleared between taking the mark and this call.
    const std::vector<std::string> lines = sink_.Lines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end());
  }

  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    // Compares whole lines: a text that is just part of a longer line is not found.
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

TEST_F(ConfigValidationTest, EachFailingCheck) {
  struct Case {
    const char* label;
    std::vector<std::string> settings;
    std::string line;
    int32_t warning;
    bool settleDnsFirst = true;
  };

  const std::vector<std::string> good = GoodSettings();
  // The missing include file fails the validation but leaves the warning flag at 0; the other rows
  // raise it. The row without a DNS server passes false at the end to skip the DNS step in
  // Validate.
  const Case cases[] = {
      {"missing include", WithKey(good, "Include=missing.ini"),
       "Config Error: Unable to include ini file", 0},
      {"no smart host", Without(good, "SmartHost"),
       "Config Error: No smart host given!; set it in Options->General->Connections", 1},
      {"no DNS server for MX delivery", WithKey(good, "OutboundSMTPSendTyp=1"),
       "Config Error: No DNS server given!; set IP in Options->General->Connections", 1, false},
      {"no internal server", WithKey(good, "ExchHost="),
       "Config Error: No name or IP for Exchange given!", 1},
      {"no inbound domain", Without(good, "ExchInboundDomain"),
       "Config Error: No Exchange E-mail domains given! Please add them in View->E-mail domain", 1},
      {"no postmaster", Without(good, "Postmaster"),
       "Config Error: Address of Postmaster is invalid!", 1},
      {"invalid postmaster", WithKey(good, "Postmaster=postmaster at example.com"),
       "Config Error: Address of Postmaster is invalid!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The sink keeps the lines of the earlier rows, so each row looks only at what came after its
    // own mark.
    const size_t mark = sink_.Lines().size();
    EXPECT_FALSE(Validate(c.settings, c.settleDnsFirst));
    const std::vector<std::string> lines = LinesSince(mark);
    ASSERT_FALSE(lines.empty());
    // The error has to be the last line. A validation that passes ends with an empty line instead,
    // as the DnsServers test checks.
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_EQ(gateway_->startupWarning.load(), c.warning);
    // A failing check ends the validation: the DNS servers are not settled.
    for (const std::string& line : lines) {
      EXPECT_EQ(line.rfind("Using DNS server", 0), std::string::npos) << line;
    }
  }
}

TEST_F(ConfigValidationTest, BlankMachineName) {
  GatewayServer& gateway = Build(GoodSettings());
  // Cleared by hand after Build. Validate cannot be used here, since it calls ResolveMachineName,
  // which would fill the name in again.
  gateway.machineName = SharedString();
  SharedString ignored;
  // Settled as usual, so that the blank name is the one thing wrong.
  gateway.mainRouter.ConfigureDnsServers(SharedString("127.0.0.1"), ignored);
  EXPECT_FALSE(gateway.ValidateConfig());
  EXPECT_EQ(sink_.Lines().back(), "Config Error: Unable to detect the FQDN!; set in in "
                                  "View->Advanced Configuration->IP address->FQDN");
  EXPECT_EQ(gateway.startupWarning.load(), 1);
}

// The configuration files hold passwords: one that other accounts may read or change is reported
// (a warning that stops nothing), the main file and each included one by its name.
TEST_F(ConfigValidationTest, ConfigurationFilesOpenToOthers) {
  struct Case {
    const char* label;
    std::filesystem::perms mainMode;
    std::filesystem::perms includeMode;
    const char* wantMode; // of the file reported; empty: no report
    bool wantInclude;     // the included file is the one reported
  };

  using std::filesystem::perms;
  const perms owner = perms::owner_read | perms::owner_write;
  // The expected modes are octal sums on top of the owner's 0600: group read 0040 and others read
  // 0004 give 0644, group read alone gives 0640, and others write 0002 gives 0602.
  const Case cases[] = {
      {"the owner's alone", owner, owner, "", false},
      {"readable by every account", owner | perms::group_read | perms::others_read, owner, "0644",
       false},
      {"readable by the group", owner | perms::group_read, owner, "0640", false},
      {"writable by others", owner | perms::others_write, owner, "0602", false},
      {"an included file readable by every account", owner,
       owner | perms::group_read | perms::others_read, "0644", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("extra.ini", "Interval=30\r\n");
    // Replaces the whole mode, so nothing of the previous row's mode stays on the file that is
    // reused here.
    std::filesystem::permissions(dir_ / "extra.ini", c.includeMode);
    GatewayServer& gateway = Build(WithKey(GoodSettings(), "Include=extra.ini"));
    // The mode has to change between Build and ValidateConfig, which is why this test spells out
    // the steps that Validate would run in one go.
    std::filesystem::permissions(dir_ / "brask.ini", c.mainMode);
    gateway.ResolveMachineName();
    SharedString ignored;
    gateway.mainRouter.ConfigureDnsServers(SharedString("127.0.0.1"), ignored);
    const size_t mark = sink_.Lines().size();
    ASSERT_TRUE(gateway.ValidateConfig());
    const std::vector<std::string> lines = LinesSince(mark);
    // The included file is reported as it is written in the Include setting, the main file with
    // the path the store gives for it.
    const std::string file = c.wantInclude ? std::string("extra.ini")
                                           : std::string(GatewayServer::Config().MainPath().CStr());
    const std::string want =
        "Warning: " + file + " can be read or changed by other users (mode " + c.wantMode +
        ") and may hold passwords; allow access to its owner alone (chmod 600)";
    // Counts reports on whichever file. Together with the exact line below, this shows that the
    // expected file is reported and that the other one is not reported as well.
    const auto reported = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("can be read or changed by other users") != std::string::npos;
    });
    EXPECT_EQ(reported, *c.wantMode != 0 ? 1 : 0);
    EXPECT_EQ(Has(lines, want), *c.wantMode != 0);
    EXPECT_EQ(gateway.startupWarning.load(), *c.wantMode != 0 ? 1 : 0);
  }
}

TEST_F(ConfigValidationTest, DnsServers) {
  Put("resolv.conf", "nameserver 127.0.0.53\nnameserver ::1\n");
  Put("empty-resolv.conf", "# none\n");
  // Configured.
  ASSERT_TRUE(Validate(GoodSettings()));
  std::vector<std::string> lines = sink_.Lines();
  EXPECT_TRUE(Has(lines, "Using DNS server 127.0.0.1"));
  EXPECT_EQ(lines.back(), "") << "the closing empty line";
  EXPECT_EQ(gateway_->startupWarning.load(), 0);

  // Detected from the system's resolver configuration.
  GatewayServer& detected = Build(WithKey(GoodSettings(), "NameServer=AutoDetect"));
  detected.ResolveMachineName();
  // Set on the new gateway's router before validating. Validate is not used, because it would
  // settle the DNS servers before this path is in place.
  detected.mainRouter.SetResolverConfigPath(SPath("resolv.conf"));
  size_t mark = sink_.Lines().size();
  ASSERT_TRUE(detected.ValidateConfig());
  // Both servers appear in the order of the file, separated by a space.
  EXPECT_TRUE(Has(LinesSince(mark), "Auto detected DNS server 127.0.0.53 ::1"));

  // Nothing to detect.
  GatewayServer& none = Build(WithKey(GoodSettings(), "NameServer="));
  none.ResolveMachineName();
  none.mainRouter.SetResolverConfigPath(SPath("empty-resolv.conf"));
  mark = sink_.Lines().size();
  EXPECT_FALSE(none.ValidateConfig());
  EXPECT_EQ(LinesSince(mark).back(), "Config Error: Unable to auto detect the DNS server; set IP "
                                     "in Options->General->Connections");
  EXPECT_EQ(none.startupWarning.load(), 1);
}

TEST_F(ConfigValidationTest, TemporaryFolderWithASpace) {
  std::filesystem::create_directories(dir_ / "my temp");
  // Has to be set before Validate builds the gateway, so that building and validating see the same
  // folder.
  setenv("TEMP", Path("my temp").c_str(), 1); // NOLINT(concurrency-mt-unsafe): no other thread
  const std::string warning =
      "Warning: The name of the TEMP directory contains a space and this confuses some virus "
      "scanners";
  // Without scanning nobody is confused.
  ASSERT_TRUE(Validate(GoodSettings()));
  EXPECT_FALSE(Has(sink_.Lines(), warning));
  EXPECT_EQ(gateway_->startupWarning.load(), 0);
  // A warning: the start goes on, the warning mail is due.
  EXPECT_TRUE(Validate(WithKey(GoodSettings(), "ScanInboundMessages=1")));
  // The whole sink can be searched: the first run was just shown not to have logged this line, so
  // a hit belongs to the second run.
  EXPECT_TRUE(Has(sink_.Lines(), warning));
  EXPECT_EQ(gateway_->startupWarning.load(), 1);
  // The environment belongs to the process, so a TEMP left set would reach the tests that run
  // after this one.
  unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
}

TEST_F(ConfigValidationTest, FoldersOfEnabledFiles) {
  std::vector<std::string> settings = GoodSettings();
  // Three folders have their file switched on, one has it switched off, and SendStatisticPath
  // comes without a switch so that its default decides. None of them exists beforehand.
  settings.insert(settings.end(),
                  {"KeepMessageFile=1", "HistPath=hist/a", "WriteLogFile=1",
                   "LogPath=" + Path("logs/b/c"), "WriteStatisticFile=1", "StatisticPath=stat",
                   "WriteSpamStatisticFile=0", "SpamStatisticPath=spam", "SendStatisticPath=send"});
  ASSERT_TRUE(Validate(settings));
  // Both levels had to be created, and a relative path is taken from the test's folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "hist/a"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "logs/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "stat"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "spam")) << "switched off";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "send")) << "switched off by default";
}

TEST_F(ConfigValidationTest, IncludedFilesAndChangedSettings) {
  Put("extra.ini", "Interval=30\r\n");
  std::vector<std::string> settings = GoodSettings();
  // Each password contains "Stored", and no other setting does, so a single search at the end
  // finds any of the five in the log.
  settings.insert(settings.end(),
                  {"Include=extra.ini", "VerboseIniInclude=1", "VerboseIniData=1",
                   "InboundSMTPAuthPassword=SecretStored1", "OutboundSMTPAuthPassword=Stored2",
                   "OutboundExchAuthPassword=Stored3", "DialUpOutboundPassword=Stored4",
                   "SOCKSPassword=Stored5"});
  // Taken before Validate builds the gateway, so lines logged while the settings load are searched
  // for passwords too.
  const size_t mark = sink_.Lines().size();
  ASSERT_TRUE(Validate(settings));
  const std::vector<std::string> lines = LinesSince(mark);
  EXPECT_TRUE(Has(lines, "Include Ini: extra.ini")) << "the store's include path";
  // The value comes from extra.ini, so the list of settings also covers what an included file
  // brings in.
  EXPECT_TRUE(Has(lines, "Ini: Interval=30"));
  EXPECT_TRUE(Has(lines, "Ini: ExchInboundDomain=example.com"));
  // Given as 1 but shown as True: the list prints the value as the store understands it, not the
  // text of the file.
  EXPECT_TRUE(Has(lines, "Ini: VerboseIniData=True"));
  for (const char* key : {"InboundSMTPAuthPassword", "OutboundSMTPAuthPassword",
                          "OutboundExchAuthPassword", "DialUpOutboundPassword", "SOCKSPassword"}) {
    SCOPED_TRACE(key);
    // Eight stars whatever the length: "SecretStored1" has 13 characters and "Stored2" has 7, so
    // the mask does not give the length away.
    EXPECT_TRUE(Has(lines, std::string("Ini: ") + key + "=********"));
  }
  for (const std::string& line : lines) {
    // Looks at all lines since the mark, not just those starting with "Ini: ", so a password in
    // another message would be found as well.
    EXPECT_EQ(line.find("Stored"), std::string::npos) << "no dump shows a password: " << line;
  }
}

TEST_F(ConfigValidationTest, NoListsWhenSwitchedOff) {
  Put("extra.ini", "Interval=30\r\n");
  const size_t mark = sink_.Lines().size();
  // The include file is there and holds a setting, so both lists would have something to show if
  // they were printed.
  ASSERT_TRUE(Validate(WithKey(GoodSettings(), "Include=extra.ini")));
  const std::vector<std::string> lines = LinesSince(mark);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("Ini: ", 0), std::string::npos) << line;
    EXPECT_EQ(line.rfind("Include Ini: ", 0), std::string::npos) << line;
  }
  // Only the closing empty line is empty.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string()), 1);
}

TEST_F(ConfigValidationTest, ReadOnlyConfigurationFile) {
  std::string ini;
  for (const std::string& line : GoodSettings()) {
    ini += line + "\r\n";
  }
  // Written by hand, since the child process below makes its own gateway from this file instead of
  // calling Build.
  Put("brask.ini", ini);
  // 0444 lets every account read the file and none write it; 0755 on the folder lets the other
  // user enter it. Without the second call the child might fail to read the file at all, which is
  // another error than the one tested.
  ASSERT_EQ(chmod(Path("brask.ini").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  // Root may write any file, so the check runs as "nobody" then.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Real, effective and saved user are all changed, which leaves no way back to root. Exit code
    // 3 tells a failed switch from a failed check, which gives 1.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
      _exit(3);
    }
    // The child brings up its own context, keys and gateway. The machine name and DNS steps are
    // left out: the write error is expected to end the validation before they matter.
    CreateAppContext();
    RegisterConfigKeys();
    GatewayServer gateway;
    RegisterConfigKeyIds();
    const bool valid = gateway.ValidateConfig();
    // The child has its own copy of the sink after the fork, so its lines must be judged here; the
    // parent does not see them.
    const std::vector<std::string> lines = sink_.Lines();
    const bool logged =
        !lines.empty() &&
        lines.back() == "Config Error: Unable to write brask.ini! Either the file is read-only or "
                        "no not full read-write ACL or UAC gives only read permission";
    // The exit code carries the verdict, as a failed expectation in the child would not reach the
    // parent's test result. _exit also skips the exit handlers and buffered output copied from the
    // parent. The warning flag must still be 0 for this error.
    _exit(!valid && logged && gateway.startupWarning.load() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False when a signal ended the child, so a crash is not read as an exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ConfigValidationTest, OnAccessScannerInTheServerFolders) {
  const std::string temp = Home() + "TEMP/";
  const std::string checking = "Checking for an on-access virus scanner in ";
  // The lines that must follow directly after the one naming the folder; the last is the empty
  // line that closes the block.
  const std::vector<std::string> warning = {"Exclude the directory from scanning or the scanner "
                                            "will block",
                                            "Brask from accessing the messages.", ""};

  // The checked folders show the order and the early end: the temporary folder comes first, and a
  // scanner found there ends the search, so the program folder is not tried. When both are the
  // same folder it is checked once.
  struct Case {
    const char* label;
    const char* watched; // "temp", "program" or "" (no watcher)
    bool tempIsProgramFolder;
    std::vector<std::string> checked;
    std::string found; // "" when no scanner is found
  } cases[] = {
      {"scanner in the temporary folder", "temp", false, {temp}, temp},
      {"scanner in the program folder", "program", false, {temp, Home()}, Home()},
      {"no scanner", "", false, {temp, Home()}, ""},
      {"temporary folder is the program folder", "", true, {Home()}, ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.tempIsProgramFolder) {
      // Only this row sets TEMP. The other rows leave it unset and expect the TEMP folder below
      // the program folder to be used.
      setenv("TEMP", Home().c_str(), 1); // NOLINT(concurrency-mt-unsafe): no other thread
    }
    std::filesystem::create_directories(temp);
    // Lives for one pass of the loop, so the watcher of one row is gone before the next row looks
    // for a scanner.
    OnAccessWatcher watcher;
    if (*c.watched != 0) {
      ASSERT_TRUE(watcher.Start(std::string(c.watched) == "temp" ? temp : Home(), "delete",
                                Path(std::string("seen-") + c.watched)));
    }
    const size_t mark = sink_.Lines().size();
    ASSERT_TRUE(Validate(WithKey(GoodSettings(), "CheckOnAccessScanner=1")));
    const std::vector<std::string> lines = LinesSince(mark);
    std::vector<std::string> checked;
    for (const std::string& line : lines) {
      if (line.rfind(checking, 0) == 0) {
        // Keeps the folder that follows the fixed text, in the order logged, so the comparison
        // below checks the order of the probes as well as the folders.
        checked.push_back(line.substr(checking.size()));
      }
    }
    EXPECT_EQ(checked, c.checked);
    const auto found = std::find(lines.begin(), lines.end(),
                                 "Warning: On-access virus scanner is scanning " + c.found);
    if (c.found.empty()) {
      EXPECT_EQ(found, lines.end());
      EXPECT_EQ(gateway_->startupWarning.load(), 0);
    } else {
      ASSERT_NE(found, lines.end()) << testing::PrintToString(lines);
      // The end is exclusive: found + 1 up to found + 4 takes the three lines after the match.
      EXPECT_EQ(std::vector<std::string>(found + 1, found + 4), warning);
      EXPECT_EQ(gateway_->startupWarning.load(), 1);
    }
    // The probe's test file may not stay behind in either folder, whether or not a watcher was
    // there to take it.
    EXPECT_FALSE(std::filesystem::exists(temp + "eicar.com"));
    EXPECT_FALSE(std::filesystem::exists(Home() + "eicar.com"));
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
  }
  // Switched off (the default): no probe.
  const size_t mark = sink_.Lines().size();
  ASSERT_TRUE(Validate(GoodSettings()));
  EXPECT_EQ(CountLinesHolding(LinesSince(mark), checking), 0u);
}

TEST_F(ConfigValidationTest, VirusScannerCheckInTheFirstSelfTests) {
  const std::string notFound = "Warning: On-demand virus scanner exe not found " + Path("none");
  // A scanner that cannot be found is a warning and not an error, so the validation still has to
  // succeed.
  ASSERT_TRUE(Validate(
      WithKey(WithKey(GoodSettings(), "ScanInboundMessages=1"), "VirusScanner=" + Path("none"))));
  const std::vector<std::string> lines = sink_.Lines();
  const auto found = std::find(lines.begin(), lines.end(), notFound);
  ASSERT_NE(found, lines.end()) << testing::PrintToString(lines);
  // Makes sure that a line follows before the next check reads it.
  ASSERT_NE(found + 1, lines.end());
  EXPECT_EQ(*(found + 1), "") << "the empty line after the first self-tests";
  EXPECT_EQ(gateway_->startupWarning.load(), 1);
  // Besides the log line, the state must say that the scanner does not work, so that other code
  // can see it without reading the log.
  EXPECT_EQ(gateway_->virusScannerStates[kVirusStateOnDemandWorking].load(), 0);

  // Scanning off: no virus scanner line.
  sink_.Clear();
  ASSERT_TRUE(Validate(GoodSettings()));
  // The sink was emptied above, so any line with these words comes from the run without scanning.
  EXPECT_EQ(CountLinesHolding(sink_.Lines(), "virus scanner"), 0u);
}

} // namespace
} // namespace brask
