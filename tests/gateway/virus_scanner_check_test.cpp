// The start-up test of the virus scanners: the on-demand test with clamscan and a database made
// by the test, with programs that report everything infected or everything clean, with a missing
// program; the on-access probe with the stand-in on-access scanner running and without; the keys
// that skip tests; the log lines, the warning flags and the files left behind; the real on-access
// scanner of the ClamAV package (clamonacc with fanotify) where the machine allows it.
#include "classifiers/scanner_program.h"
#include "classifiers/scanner_startup.h"
#include "classifiers/virus_scan.h"
#include "config/app_context.h"
#include "foundation/process_state.h"
#include "mailformat/mail_message.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/classifiers/clamd_peer.h"
#include "tests/classifiers/on_access_watcher.h"
#include "tests/foundation/cannot_run.h"
#include "tests/gateway/gateway_fixture.h"
#include "tests/net/peer_program.h"

namespace brask {
namespace {

constexpr char kWorking[] = "On-demand virus scanner is working properly";
constexpr char kNotWorking[] = "Warning: On-demand virus scanner is not working properly";
constexpr char kNotFound[] = "Warning: On-demand virus scanner exe not found ";
constexpr char kAccessWorking[] = "On-access virus scanner is working properly";
constexpr char kAccessMissing[] = "Warning: On-access virus scanner is not available in ";

class VirusScannerCheckTest : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    SetRunning(true);
  }

  struct Outcome {
    int32_t onAccessPresent = 0;
    int32_t onDemandWorking = 0;
    int32_t reported = 0;
    int32_t startupWarning = 0;
    std::vector<std::string> lines;
  };

  Outcome Check(const std::vector<std::string>& ini) {
    Build(ini);
    gateway_->virusScannerStates[kVirusStateOnAccessPresent].store(1); // cleared by the check
    gateway_->virusScannerStates[kVirusStateOnDemandWorking].store(1);
    const size_t mark = sink_.Lines().size();
    Outcome outcome;
    gateway_->CheckVirusScannerAtStartup(outcome.reported);
    outcome.onAccessPresent = gateway_->virusScannerStates[kVirusStateOnAccessPresent].load();
    outcome.onDemandWorking = gateway_->virusScannerStates[kVirusStateOnDemandWorking].load();
    outcome.startupWarning = gateway_->startupWarning.load();
    outcome.lines = LinesSince(mark);
    return outcome;
  }

  // The lines logged are the expected ones; a warning among them sets both warning flags.
  static void ExpectLines(const Outcome& outcome, const std::vector<std::string>& lines) {
    EXPECT_EQ(outcome.lines, lines);
    const int32_t warned = lines.size() == 1 && lines[0].rfind("Warning", 0) == 0 ? 1 : 0;
    EXPECT_EQ(outcome.reported, warned);
    EXPECT_EQ(outcome.startupWarning, warned);
  }

  // The files in the temporary folder.
  std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    const std::string folder = GetAppContext()->GetTempFolder().CStr();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(VirusScannerCheckTest, OnDemandScanner) {
  // Without the marker signature: the start-up test also scans the program file, here this test
  // program, which holds the marker text (a sanitizer build is too large for clamscan's default
  // size limit and was skipped, which hid this).
  const std::filesystem::path db = ClamdPeer::WriteDatabase(dir_, false);
  const std::string clamscan = "VirusScannerPara=-d " + db.string() + " --no-summary <FILE>";
  const std::string on = "ScanInboundMessages=1";

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int32_t working;
    std::vector<std::string> lines;
  } cases[] = {
      {"clamscan finds the test file and passes the program file",
       {on, "VirusScanner=/usr/bin/clamscan", clamscan},
       1,
       {kWorking}},
      {"outbound scanning alone runs the test",
       {"ScanOutboundMessages=1", "VirusScanner=\"/usr/bin/clamscan\"", clamscan},
       1,
       {kWorking}},
      {"a program that reports every file infected",
       {on, "VirusScanner=/bin/false"},
       0,
       {kNotWorking}},
      {"a program that reports every file clean", {on, "VirusScanner=/bin/true"}, 0, {kNotWorking}},
      {"a missing program",
       {on, "VirusScanner=" + Path("no/scanner")},
       0,
       {kNotFound + Path("no/scanner")}},
      {"no program", {on}, 0, {kNotFound}},
      {"start-up test off", {on, "VirusScannerStartupCheck=0"}, 1, {}},
      {"scanning off: no test", {"VirusScanner=/bin/false"}, 0, {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = Check(c.ini);
    EXPECT_EQ(outcome.onDemandWorking, c.working);
    EXPECT_EQ(outcome.onAccessPresent, 0);
    ExpectLines(outcome, c.lines);
    // The test file and the output files of the runs are gone.
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  }
}

TEST_F(VirusScannerCheckTest, VerboseOffLogsNothingAndWarnsOfNothing) {
  for (const char* scanner : {"/bin/false", "/no/such/scanner"}) {
    SCOPED_TRACE(scanner);
    const Outcome outcome =
        Check({"Verbose=0", "ScanInboundMessages=1", std::string("VirusScanner=") + scanner,
               "ScanInboundMessagesOnAccess=1", "VirusScannerOnAccessPath=" + Path("watched"),
               "VirusScannerOnAccessWait=10"});
    EXPECT_EQ(outcome.onDemandWorking, 0);
    EXPECT_EQ(outcome.onAccessPresent, 0);
    EXPECT_TRUE(outcome.lines.empty()) << testing::PrintToString(outcome.lines);
    EXPECT_EQ(outcome.reported, 0);
    EXPECT_EQ(outcome.startupWarning, 0);
  }
}

TEST_F(VirusScannerCheckTest, OnAccessScanner) {
  const std::string watched = Path("watch/ed");
  const std::string path = "VirusScannerOnAccessPath=" + watched;

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* watcherMode; // nullptr: no watcher
    int32_t present;
    std::vector<std::string> lines;
    std::vector<std::string> written; // names the watcher saw
  } cases[] = {
      {"watcher deletes the test file",
       {"ScanInboundMessagesOnAccess=1", path},
       "delete",
       1,
       {kAccessWorking},
       {"eicar"}},
      {"watcher locks the test file, with the extension",
       {"ScanOutboundMessagesOnAccess=1", path, "VirusScannerOnAccessUseExt=1"},
       "lock",
       1,
       {kAccessWorking},
       {"eicar.com"}},
      {"watcher empties the test file",
       {"ScanInboundMessagesOnAccess=1", path},
       "truncate",
       1,
       {kAccessWorking},
       {"eicar"}},
      {"nobody watches",
       {"ScanInboundMessagesOnAccess=1", path, "VirusScannerOnAccessWait=50"},
       "none",
       0,
       {kAccessMissing + watched + "/"},
       {"eicar"}},
      {"start-up test off",
       {"ScanInboundMessagesOnAccess=1", path, "VirusScannerOnAccessStartupCheck=0"},
       "delete",
       1,
       {},
       {}},
      {"empty path: no test", {"ScanInboundMessagesOnAccess=1"}, "delete", 0, {}, {}},
      {"on-access scanning off: no test", {path}, "delete", 0, {}, {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir_ / "watch");
    std::filesystem::create_directories(watched);
    OnAccessWatcher watcher;
    const std::string seen = Path(std::string("seen-") + std::to_string(&c - cases));
    ASSERT_TRUE(watcher.Start(watched, c.watcherMode, seen));
    std::vector<std::string> ini = c.ini;
    ini.push_back("ScanInboundMessages=0");
    if (std::none_of(ini.begin(), ini.end(), [](const std::string& line) {
          return line.rfind("VirusScannerOnAccessWait=", 0) == 0;
        })) {
      ini.push_back("VirusScannerOnAccessWait=1500");
    }
    const Outcome outcome = Check(ini);
    EXPECT_EQ(outcome.onAccessPresent, c.present);
    EXPECT_EQ(outcome.onDemandWorking, 0);
    ExpectLines(outcome, c.lines);
    EXPECT_EQ(watcher.Written(), c.written);
    EXPECT_TRUE(std::filesystem::is_empty(watched)) << "test file left";
  }
}

TEST_F(VirusScannerCheckTest, WatchedFolderIsCreated) {
  const std::string watched = Path("new/watched/folder");
  const Outcome outcome =
      Check({"ScanInboundMessagesOnAccess=1", "VirusScannerOnAccessPath=" + watched,
             "VirusScannerOnAccessStartupCheck=0"});
  EXPECT_TRUE(std::filesystem::is_directory(watched));
  EXPECT_EQ(outcome.onAccessPresent, 1);
}

TEST_F(VirusScannerCheckTest, TestFileIsTheEicarFile) {
  Build({});
  const SharedString text = EicarTestText();
  ASSERT_EQ(text.Length(), kEicarTestLength);
  ASSERT_TRUE(WriteEicarTestFile(SPath("eicar.txt")));
  EXPECT_EQ(ReadFile("eicar.txt"), std::string(text.CStr()));
  // Overwrites a longer file.
  Put("old.txt", std::string(500, 'x'));
  ASSERT_TRUE(WriteEicarTestFile(SPath("old.txt")));
  EXPECT_EQ(ReadFile("old.txt").size(), 68u);
  EXPECT_FALSE(WriteEicarTestFile(SPath("no/such/folder/eicar")));
  // Neither the sources nor the program file (this test program, which holds the code that
  // writes the file) hold the text in one piece.
  const std::string sources = std::string(BRASK_SOURCE_DIR) + "/classifiers/";
  for (const std::string& file : {sources + "scanner_startup.cpp", sources + "scanner_startup.h",
                                  std::string(GetAppContext()->ProgramPath().CStr())}) {
    std::string bytes(std::filesystem::file_size(file), '\0');
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) << file;
    EXPECT_EQ(bytes.find(text.CStr()), std::string::npos) << file;
  }
}

// The text of a file; empty when it cannot be read.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The on-access scanner of the ClamAV daemon package (clamonacc, fanotify with blocking, scanning
// through a clamd on 127.0.0.1) on the watched folder: the start-up probe finds it, and the copy
// of an infected attachment cannot be opened. Needs fanotify, that is CAP_SYS_ADMIN and a kernel
// that allows it here; skipped with the reason otherwise.
TEST_F(VirusScannerCheckTest, RealOnAccessScanner) {
  const std::string clamonacc = "/usr/sbin/clamonacc";
  if (!std::filesystem::exists(clamonacc)) {
    BRASK_CANNOT_RUN(kNeedsTool) << "clamonacc is not installed (package clamav-daemon)";
  }
  const std::string watched = Path("watched");
  std::filesystem::create_directories(watched);
  ClamdPeer clamd;
  ASSERT_TRUE(clamd.Start(dir_, "OnAccessIncludePath " + watched + "\nOnAccessPrevention yes\n"))
      << clamd.Error();
  const std::string log = Path("clamonacc.log");
  PeerProgram onAccess;
  ASSERT_TRUE(onAccess.Start(
      {clamonacc, "-c", clamd.ConfigPath(), "--foreground", "--verbose", "--log=" + log}, true));
  const std::string ready = "watching '" + watched + "'";
  if (!Eventually([&] { return FileText(log).find(ready) != std::string::npos; },
                  std::chrono::seconds(30))) {
    BRASK_CANNOT_RUN(kNeedsRoot)
        << "clamonacc did not start watching (fanotify needs CAP_SYS_ADMIN):\n"
        << FileText(log);
  }

  const Outcome outcome =
      Check({"ScanInboundMessagesOnAccess=1", "VirusScannerOnAccessPath=" + watched,
             "VirusScannerOnAccessWait=1000", "DebugVirusScanner=1"});
  EXPECT_EQ(outcome.onAccessPresent, 1) << FileText(log);
  ExpectLines(outcome, {kAccessWorking});

  struct Case {
    const char* label;
    std::string second; // content of the second attachment
    int32_t infected;
    const char16_t* name;
  } cases[] = {
      {"infected copy blocked", EicarTestText().CStr(), 1, u"b.com"},
      {"clean copies pass", "clean text", 0, u""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Put("a.att", "clean");
    Put("b.att", c.second);
    MimePartArray parts;
    parts.Append(MimePartInfo::FromNameAndPath(u"a.txt", SPath("a.att")));
    parts.Append(MimePartInfo::FromNameAndPath(u"b.com", SPath("b.att")));
    WideString name;
    EXPECT_EQ(ScanAttachmentsOnAccess(*gateway_, parts, 7, name), c.infected);
    EXPECT_EQ(std::u16string(name.Data(), static_cast<size_t>(name.Length())), c.name);
    EXPECT_TRUE(std::filesystem::is_empty(watched));
  }
  EXPECT_EQ(
      CountLinesHolding(sink_.Lines(), "0007:   OAS: Virus (unable to lock attachment) b.com"), 1u);
}

} // namespace
} // namespace brask
