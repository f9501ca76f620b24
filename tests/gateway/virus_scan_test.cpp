// The virus-scan driver of a message: the selection of attachments, the per-file and combined
// scans with a scanner program (a /bin/sh stand-in), the ClamAV daemon (a real clamd on 127.0.0.1
// with a database made by the test, and a python3 daemon that misbehaves) with its fall-back to
// the program, and the "not scanned" result of every scan that could not happen.
#include "classifiers/scanner_clamd.h"
#include "classifiers/virus_scan.h"
#include "foundation/process_state.h"
#include "mailformat/mail_message.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/classifiers/clamd_peer.h"
#include "tests/classifiers/fake_clamd.h"
#include "tests/classifiers/scanner_script.h"
#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

struct ScanResult {
  int32_t infected = 0;
  // Tells that the matter is settled rather than that a scanner ran: 0 when the selection leaves
  // no file, but 1 for a failed scan and with on-demand scanning off.
  int32_t scanned = 0;
  // 1 when a scan that was due could not be completed; infected is then 0 but says nothing about
  // the files.
  int32_t failed = 0;
  std::u16string name;
  std::string report; // the output file's content; the file is deleted
  // Kept apart from report because the output file can exist and be empty.
  bool hasReport = false;
};

struct ScanPartFile {
  const char16_t* name;
  const char* file; // in the program folder; "" for a part without a file path
  std::string content;
  int32_t kind;
};

// Gives each test a gateway, a recording scanner and helpers to build and scan a message.
// GoogleTest makes a new fixture object per test, so env_ and waits_ last for one test each.
class VirusScanTest : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    SetRunning(true);
    env_.Set("BRASK_SCAN_RECORD", Path("record.txt"));
  }

  void TearDown() override {
    // StopDuringALongScanEndsWithNotScanned leaves the flag off, and it would otherwise stay off
    // for whatever runs next in the process.
    SetRunning(true);
    GatewayTest::TearDown();
  }

  std::string ScannerLine() const { return "VirusScanner=" + ScannerScript(); }

  // Writes each file and appends its part in table order, which is also the scan order the tests
  // expect. An empty file name leaves the path blank.
  void AddParts(MailMessage& message, const std::vector<ScanPartFile>& parts) {
    for (const auto& entry : parts) {
      SharedString path;
      if (*entry.file != 0) {
        Put(entry.file, entry.content);
        path = SPath(entry.file);
      }
      MimePartInfo part = MimePartInfo::FromNameAndPath(WideString::FromCString(entry.name), path);
      part.kind = entry.kind;
      message.parts.Append(part);
    }
  }

  ScanResult Scan(const std::vector<ScanPartFile>& parts, bool onDemand = true) {
    MailMessage message;
    AddParts(message, parts);
    return ScanMessage(message, onDemand);
  }

  // Thread number 5 gives the "0005: " prefix that the log checks look for. A non-empty output
  // path names a file that is left to the caller, so it is read and then removed here.
  ScanResult ScanMessage(MailMessage& message, bool onDemand = true) {
    ScanResult result;
    WideString name;
    SharedString output;
    result.infected = ScanMessageForViruses(*gateway_, message, 5, onDemand, false, name, output,
                                            result.scanned, result.failed);
    result.name.assign(name.Data(), static_cast<size_t>(name.Length()));
    if (output.Length() > 0) {
      result.hasReport = true;
      std::ifstream in(output.CStr(), std::ios::binary);
      result.report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      in.close();
      std::filesystem::remove(output.CStr());
    }
    return result;
  }

  // The files that each scanner run was given, in order.
  std::vector<std::vector<std::string>> Runs() const { return RecordedRuns(Path("record.txt")); }

  std::vector<std::string> Lines() { return sink_.Lines(); }

  bool Logged(const std::string& text) {
    for (const auto& line : sink_.Lines()) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  ScannerEnvironment env_;
  ShortClamAvWaits waits_;
};

TEST_F(VirusScanTest, SelectionOfAttachments) {
  // 100 bytes, below the minimum of 1000 that some cases set; that limit has to hold for whole and
  // embedded messages but not for ordinary attachments.
  const std::string hundred(100, 'm');

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<ScanPartFile> parts;
    std::vector<std::string> scannedFiles; // empty: no scanner run and the scanned flag 0
  } cases[] = {
      {"exclusion pattern by ending",
       {"VirusScannerExclude=.PDF"},
       {{u"Report.pdf", "r.pdf", "x", kPartAttachment}},
       {}},
      {"exclusion pattern with a wildcard",
       {"VirusScannerExclude=inv??ce*"},
       {{u"INVOICE-7.doc", "i.doc", "x", kPartAttachment}, {u"b.doc", "b.doc", "x", 0}},
       {"b.doc"}},
      {"raw message under the minimum size",
       {"VirusScannerRawMsgMinSize=1000"},
       {{u"message.eml", "raw.eml", hundred, kPartWholeMessage}},
       {}},
      {"raw message without a minimum",
       {},
       {{u"message.eml", "raw.eml", hundred, 11}},
       {"raw.eml"}},
      {"embedded message under the minimum size",
       {"VirusScannerRawMsgMinSize=1000"},
       {{u"fwd.eml", "fwd.eml", hundred, kPartEmbeddedMessage}, {u"a", "a.bin", "x", 0}},
       {"a.bin"}},
      {"ordinary attachment under the minimum size",
       {"VirusScannerRawMsgMinSize=1000"},
       {{u"a.txt", "a.txt", "x", kPartAttachment}},
       {"a.txt"}},
      {"archive entries left to the scanner",
       {},
       {{u"in.zip/a.exe", "z.exe", "x", kPartInZip}, {u"in.rar/b.exe", "r.exe", "x", kPartInRar}},
       {}},
      {"archive entries handed over",
       {"VirusScannerScanZip=0"},
       {{u"in.zip/a.exe", "z.exe", "x", kPartInZip}},
       {"z.exe"}},
      {"empty file and blank path",
       {},
       {{u"empty.txt", "empty.txt", "", 0}, {u"nofile.txt", "", "", 0}},
       {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.push_back(ScannerLine());
    Build(ini);
    // Runs of earlier cases would be counted again if the file stayed. When no scanner is started
    // it remains missing, and Runs must then give an empty list.
    std::filesystem::remove(Path("record.txt"));
    const ScanResult result = Scan(c.parts);
    EXPECT_EQ(result.infected, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.scanned, c.scannedFiles.empty() ? 0 : 1);
    std::vector<std::vector<std::string>> want;
    for (const auto& file : c.scannedFiles) {
      want.push_back({Path(file)});
    }
    EXPECT_EQ(Runs(), want);
  }
}

// With <FILE> last in the parameters, the last argument of a run is the scanned file. The runs
// name 1.txt and 2.doc but not 3.txt, so the scan ended at the finding. The result carries the
// display name zwei.doc, not the file name.
TEST_F(VirusScanTest, PerFileScanStopsAtTheFirstInfectedAttachment) {
  Build({ScannerLine(), "VirusScannerPara=-report <MSGFILE> <FILE>"});
  const ScanResult result = Scan({{u"one.txt", "1.txt", "clean", 0},
                                  {u"zwei.doc", "2.doc", "INFECTED", 0},
                                  {u"three.txt", "3.txt", "clean", 0}});
  EXPECT_EQ(result.infected, 1);
  EXPECT_EQ(result.scanned, 1);
  EXPECT_EQ(result.failed, 0);
  EXPECT_EQ(result.name, u"zwei.doc");
  EXPECT_TRUE(result.hasReport);
  EXPECT_EQ(result.report, "Test.Virus\n");
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].back(), Path("1.txt"));
  EXPECT_EQ(runs[1].back(), Path("2.doc"));
  EXPECT_TRUE(Logged("0005: Virus: Scanning attachments..."));
}

TEST_F(VirusScanTest, CombinedScanRunCounts) {
  struct Case {
    const char* label;
    const char* third;    // content of the third attachment
    // After a finding in the combined run the files are scanned singly to learn which one it was:
    // 1 run of 3 files plus 3 runs of 1 file gives 4.
    size_t runs;          // scanner runs in all
    size_t firstRunFiles; // files of the first run
    int32_t infected;
  } cases[] = {
      {"three clean files: one run", "clean", 1, 3, 0},
      {"third infected: one run, then one per file up to it", "INFECTED", 4, 3, 1},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Build({ScannerLine(), "VirusScannerScanCombine=1"});
    std::filesystem::remove(Path("record.txt"));
    const ScanResult result = Scan({{u"a", "a.txt", "clean", 0},
                                    {u"b", "b with blank.txt", "clean", 0},
                                    {u"c", "c.txt", c.third, 0}});
    EXPECT_EQ(result.infected, c.infected);
    EXPECT_EQ(result.failed, 0);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), c.runs);
    ASSERT_EQ(runs[0].size(), c.firstRunFiles);
    EXPECT_EQ(runs[0][1], Path("b with blank.txt")); // one argument despite the blank
    for (size_t i = 1; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].size(), 1u);
    }
  }
}

// The file holds "INFECTED", so a scan that went ahead after all would show up as infected 1. Each
// case must end as failed, with its reason in the last log line.
TEST_F(VirusScanTest, ScansThatCouldNotHappenAreNotClean) {
  const int closedPort = FreeLoopbackTcpPort();

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* reason;
  } cases[] = {
      {"no scanner program", {}, "no scanner program is set"},
      {"scanner program missing", {"VirusScanner=" + Path("no/such/scanner")}, "was not found"},
      {"scanner program past its time-out",
       {ScannerLine(), "VirusScannerTimeout=1000"},
       "ran past its time-out of 1000 ms"},
      {"combined scan without a scanner",
       {"VirusScannerScanCombine=1"},
       "no scanner program is set"},
      {"daemon down and no scanner program",
       {"VirusScannerClamAVNative=1", "VirusScannerClamAVHost=127.0.0.1",
        "VirusScannerClamAVPort=" + std::to_string(closedPort)},
       "connection with the ClamAV daemon (clamd)"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Build(c.ini);
    // The label selects the sleep, so the word "time-out" in it matters. 30 seconds outlast the
    // limit of 1000 ms, and the other branch keeps that sleep from reaching later cases.
    if (std::string(c.label).find("time-out") != std::string::npos) {
      env_.Set("BRASK_SCAN_SLEEP", "30");
    } else {
      env_.Set("BRASK_SCAN_SLEEP", "");
    }
    const ScanResult result = Scan({{u"a.txt", "a.txt", "INFECTED", 0}});
    EXPECT_EQ(result.infected, 0);
    EXPECT_EQ(result.scanned, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_TRUE(result.name.empty());
    EXPECT_FALSE(result.hasReport);
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    // Searching with position 0 can match only at the start of the line, so this checks a prefix.
    EXPECT_EQ(lines.back().rfind("0005: Error: Virus: Attachments could not be scanned: ", 0), 0u)
        << lines.back();
    EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
  }
}

TEST_F(VirusScanTest, StopDuringALongScanEndsWithNotScanned) {
  Build({ScannerLine()});
  env_.Set("BRASK_SCAN_SLEEP", "60");
  DelayedAction stopper(std::chrono::milliseconds(300), [] { SetRunning(false); });
  const ScanResult result =
      Scan({{u"a.txt", "a.txt", "clean", 0}, {u"b.txt", "b.txt", "clean", 0}});
  // Taken before Join, so that waiting for the helper is not counted. The scan must return within
  // 4700 ms of the flag's change, far short of the scanner's 60 seconds.
  const auto ended = std::chrono::steady_clock::now();
  stopper.Join();
  EXPECT_LT(stopper.SinceAction(ended), std::chrono::milliseconds(4700));
  EXPECT_EQ(result.infected, 0);
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(Runs().size(), 1u); // the second file is not started
  EXPECT_TRUE(Logged("the server is stopping"));
}

TEST_F(VirusScanTest, OnDemandOffScansNothing) {
  Build({ScannerLine()});
  // The content would give a finding if the scanner were run.
  const ScanResult result = Scan({{u"a.txt", "a.txt", "INFECTED", 0}}, false);
  EXPECT_EQ(result.infected, 0);
  EXPECT_EQ(result.scanned, 1);
  EXPECT_TRUE(Runs().empty());
}

TEST_F(VirusScanTest, DaemonVerdicts) {
  ClamdPeer clamd;
  ASSERT_TRUE(clamd.Start(dir_)) << clamd.Error();
  const std::string port = "VirusScannerClamAVPort=" + std::to_string(clamd.Port());
  // The scanner program is set as well, so that a fall-back to it would leave a record.
  Build({ScannerLine(), "VirusScannerClamAVNative=1", "VirusScannerClamAVHost=127.0.0.1", port,
         "DebugVirusScanner=1"});
  // clamd ends the reply for a finding with the word FOUND, after the path. A folder of that name
  // puts the word into the path of a clean file, which must not be taken for a finding.
  std::filesystem::create_directories(dir_ / "FOUND");

  ScanResult clean = Scan({{u"clean.txt", "FOUND/clean file.txt", "nothing", 0},
                           {u"note.txt", "note.txt", "INFECTED but only to the script", 0}});
  EXPECT_EQ(clean.infected, 0);
  EXPECT_EQ(clean.failed, 0);
  EXPECT_FALSE(clean.hasReport);

  // Both the second and the third file are meant to be found; the result has to name the earlier
  // one, eicar.com, with its signature as the report.
  ScanResult found = Scan({{u"clean.txt", "c.txt", "nothing", 0},
                           {u"eicar.com", "e.com", EicarText(), 0},
                           {u"marker.txt", "m.txt", kClamdMarkerText, 0}});
  EXPECT_EQ(found.infected, 1);
  EXPECT_EQ(found.failed, 0);
  EXPECT_EQ(found.name, u"eicar.com");
  EXPECT_EQ(found.report, std::string(kClamdEicarName) + "\r\n");
  EXPECT_TRUE(Runs().empty()); // the scanner program never ran
  EXPECT_TRUE(Logged("0005: Connection opened with ClamAV at 127.0.0.1:"));
}

TEST_F(VirusScanTest, FailedDaemonFallsBackToTheProgramForEveryAttachment) {
  struct Case {
    const char* label;
    const char* mode; // "" closed port
    const char* reason;
  } cases[] = {
      {"closed port", "",
       "Error: Unable to establish a connection with the ClamAV daemon (clamd) [233]"},
      {"error reply", "error", "unexpected reply"},
      {"daemon never answers", "silent", "Error: Timeout in reading data [9]"},
      {"daemon closes at once", "close", ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeClamd fake;
    ASSERT_TRUE(fake.Start(c.mode));
    const int port = fake.Port();
    Build({ScannerLine(), "VirusScannerClamAVNative=1", "VirusScannerClamAVHost=127.0.0.1",
           "VirusScannerClamAVPort=" + std::to_string(port)});
    std::filesystem::remove(Path("record.txt"));
    const ScanResult result =
        Scan({{u"a.txt", "a.txt", "clean", 0}, {u"b.txt", "b.txt", "clean", 0}});
    EXPECT_EQ(result.infected, 0);
    EXPECT_EQ(result.failed, 0);
    // Both files appear, each in a run of its own: a fall-back that covered only the file at which
    // the daemon failed would miss one.
    const std::vector<std::vector<std::string>> want = {{Path("a.txt")}, {Path("b.txt")}};
    EXPECT_EQ(Runs(), want);
    EXPECT_TRUE(
        Logged("Virus: ClamAV at 127.0.0.1:" + std::to_string(port) + " failed (" + c.reason))
        << testing::PrintToString(Lines());
  }
}

TEST_F(VirusScanTest, ClamScannerProgramsWithMasks) {
  ClamdPeer clamd;
  ASSERT_TRUE(clamd.Start(dir_)) << clamd.Error();
  const std::string clamscan = "VirusScanner=/usr/bin/clamscan";
  const std::string clamdscan = "VirusScanner=/usr/bin/clamdscan";
  // The -d option names the test's own database, so the verdicts do not depend on the signatures
  // installed on the machine.
  const std::string database =
      "VirusScannerPara=-d " + clamd.DatabasePath() + " --no-summary <FILE>";

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::string content;
    // Without a mask, exit code 1 counts as infected. Under XX, 1 becomes clean while 2 is a
    // finding, so the case with a missing database expects 1 even for a clean file.
    int32_t infected;
  } cases[] = {
      {"clamscan finds EICAR", {clamscan, database}, EicarText(), 1},
      {"clamscan passes a clean file", {clamscan, database}, "clean", 0},
      {"mask XX makes exit code 1 clean",
       {clamscan, database, "VirusScannerExitCode=XX"},
       EicarText(),
       0},
      {"exit code 2 (an error) is a finding with XX",
       {clamscan, "VirusScannerPara=-d " + Path("no-database") + " <FILE>",
        "VirusScannerExitCode=XX"},
       "clean",
       1},
      {"clamdscan against the test's daemon",
       {clamdscan, "VirusScannerPara=--config-file=" + clamd.ConfigPath() + " --no-summary <FILE>"},
       EicarText(),
       1},
      {"clamdscan passes a clean file",
       {clamdscan, "VirusScannerPara=--config-file=" + clamd.ConfigPath() + " --no-summary <FILE>"},
       "clean",
       0},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Build(c.ini);
    // The blank in the file name checks that <FILE> reaches the program as one argument.
    const ScanResult result = Scan({{u"file name.com", "file name.com", c.content, 0}});
    EXPECT_EQ(result.infected, c.infected);
    // This holds for the error exit under XX too: the mask turns it into a finding, not into a
    // failed scan.
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.hasReport, c.infected == 1); // the program's output file, empty here
  }
}

} // namespace
} // namespace brask
