// The on-access step of the virus scan: copies of the attachments in a folder watched by a
// stand-in on-access scanner (a python3 inotify watcher that deletes, empties or locks files
// holding the EICAR test text), the three verdicts and their log lines, a folder that refuses the
// copies, the extension rule of the copies, and the step's place in the scan of a message.
#include "classifiers/scanner_startup.h"
#include "classifiers/virus_scan.h"
#include "foundation/process_state.h"
#include "mailformat/mail_message.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/classifiers/on_access_watcher.h"
#include "tests/classifiers/scanner_script.h"
#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

// Attachments are written to the program folder and scanned through copies in the "watched"
// folder, where an OnAccessWatcher process acts on them like a real on-access scanner. The verdict
// comes from what has become of each copy, so a test starts the watcher and builds the gateway
// before it scans. Most checks go through ScanOnAccess, which passes the number 5 that appears as
// "0005: " in the log. The last test runs the whole message scan, where the on-access step and the
// scanner program affect each other.
struct AccessPartFile {
  const char16_t* name;
  const char* file; // in the program folder
  std::string content;
};

std::string Eicar() {
  return EicarTestText().CStr();
}

class OnAccessScanTest : public GatewayTest {
protected:
  // The base SetUp comes first, since the paths below are built on its folder. The record file
  // named here is the one RecordedRuns reads to count runs of the scanner program.
  void SetUp() override {
    GatewayTest::SetUp();
    SetRunning(true);
    std::filesystem::create_directories(dir_ / "watched");
    env_.Set("BRASK_SCAN_RECORD", Path("record.txt"));
  }

  std::string Watched() const { return Path("watched"); }

  // The settings of an on-access scan of the watched folder, with the verdict lines logged; the
  // wait leaves the watcher time to act.
  std::vector<std::string> Settings(std::vector<std::string> more = {}) const {
    more.insert(more.end(), {"VirusScannerOnAccessPath=" + Watched(), "DebugVirusScanner=1",
                             "VirusScannerOnAccessWait=1500"});
    return more;
  }

  // Each part has two names: the file name, under which its copy appears in the watched folder,
  // and the display name, which is the one reported for an infected attachment.
  MimePartArray Parts(const std::vector<AccessPartFile>& parts) {
    MimePartArray list;
    for (const AccessPartFile& entry : parts) {
      Put(entry.file, entry.content);
      list.Append(
          MimePartInfo::FromNameAndPath(WideString::FromCString(entry.name), SPath(entry.file)));
    }
    return list;
  }

  int32_t ScanOnAccess(const std::vector<AccessPartFile>& parts, std::u16string& nameOut) {
    // Starts with a wrong value, so a scan without a finding passes only if it really clears the
    // name.
    WideString name(u"stale");
    const int32_t result = ScanAttachmentsOnAccess(*gateway_, Parts(parts), 5, name);
    nameOut.assign(name.Data(), static_cast<size_t>(name.Length()));
    return result;
  }

  bool WatchedFolderEmpty() const { return std::filesystem::is_empty(dir_ / "watched"); }

  // Compares whole lines, so the number prefix and the two blanks before "OAS:" must match as
  // well.
  bool Logged(const std::string& line) {
    const std::vector<std::string> lines = sink_.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  ScannerEnvironment env_;
};

// The infected attachment is the middle one of three, so the scan has to pick the right copy and
// not just the first or last. Each mode damages the copy in another way, and each must give its
// own log line.
TEST_F(OnAccessScanTest, VerdictsOfTheWatcher) {
  struct Case {
    const char* label;
    const char* mode;
    const char* line; // after "0005: "
  } cases[] = {
      {"copy deleted", "delete", "  OAS: Virus (attachment no longer exists) zwei.com"},
      {"copy locked", "lock", "  OAS: Virus (unable to lock attachment) zwei.com"},
      {"copy emptied", "truncate", "  OAS: Virus (attachment size doesn't match) zwei.com"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OnAccessWatcher watcher;
    // The record file carries the mode in its name, so the list of written copies holds this
    // round's three only.
    ASSERT_TRUE(watcher.Start(Watched(), c.mode, Path(std::string("seen-") + c.mode)));
    Build(Settings());
    std::u16string name;
    const int32_t result = ScanOnAccess({{u"eins.txt", "p1.att", "clean text"},
                                         {u"zwei.com", "p2.att", Eicar()},
                                         {u"drei.txt", "p3.att", "more clean text"}},
                                        name);
    EXPECT_EQ(result, 1);
    // The display name is expected here, not p2.att, the name of the copy.
    EXPECT_EQ(name, u"zwei.com");
    EXPECT_TRUE(Logged(std::string("0005: ") + c.line)) << testing::PrintToString(sink_.Lines());
    EXPECT_TRUE(WatchedFolderEmpty());
    // Every attachment was copied under its own file name.
    const std::vector<std::string> written = watcher.Written();
    EXPECT_EQ(written, (std::vector<std::string>{"p1.att", "p2.att", "p3.att"}));
  }
}

// The debug setting is on here, so the absence of OAS lines means that there was no finding, not
// that logging was off.
TEST_F(OnAccessScanTest, CleanCopiesGiveNoVerdict) {
  OnAccessWatcher watcher;
  ASSERT_TRUE(watcher.Start(Watched(), "delete", Path("seen")));
  Build(Settings());
  std::u16string name;
  EXPECT_EQ(ScanOnAccess({{u"a.txt", "a.att", "clean"}, {u"b.txt", "b.att", "clean too"}}, name),
            0);
  EXPECT_TRUE(name.empty());
  EXPECT_TRUE(WatchedFolderEmpty());
  // Shows that both copies were really made. Without this, a scan that skipped the step would give
  // the same result of 0.
  EXPECT_EQ(watcher.Written().size(), 2u);
  EXPECT_EQ(CountLinesHolding(sink_.Lines(), "OAS:"), 0u);
}

// Settings() would turn on DebugVirusScanner, so the list is written out without it. Result and
// name stay as they are with the setting; only the log line is missing.
TEST_F(OnAccessScanTest, VerdictLinesOnlyWithTheDebugSetting) {
  OnAccessWatcher watcher;
  ASSERT_TRUE(watcher.Start(Watched(), "delete", Path("seen")));
  Build({"VirusScannerOnAccessPath=" + Watched(), "VirusScannerOnAccessWait=1500"});
  std::u16string name;
  EXPECT_EQ(ScanOnAccess({{u"e.com", "e.att", Eicar()}}, name), 1);
  EXPECT_EQ(name, u"e.com");
  EXPECT_EQ(CountLinesHolding(sink_.Lines(), "OAS:"), 0u);
}

// No watcher runs here, so the result of 1 can come only from the copy that failed: an attachment
// that cannot be checked counts as infected. The name stays empty because no particular attachment
// was found bad.
TEST_F(OnAccessScanTest, AFolderThatRefusesTheCopiesIsAVirusWithoutName) {
  struct Case {
    const char* label;
    std::string folder;
    bool blockSecond; // a folder in the watched folder under the second copy's name
  } cases[] = {
      {"watched folder missing", Path("no/such/folder"), false},
      {"second copy refused", Watched(), true},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.blockSecond) {
      // A directory of that name keeps the copy from being created as a file. The first copy,
      // p1.att, succeeds before it, so this case also shows that earlier copies are removed when a
      // later one fails.
      std::filesystem::create_directories(dir_ / "watched" / "p2.att");
    }
    Build({"VirusScannerOnAccessPath=" + c.folder, "DebugVirusScanner=1"});
    std::u16string name;
    EXPECT_EQ(ScanOnAccess({{u"a.txt", "p1.att", "clean"}, {u"b.txt", "p2.att", "clean"}}, name),
              1);
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(Logged("0005:   OAS: Unable to create file in " + c.folder + "/"))
        << testing::PrintToString(sink_.Lines());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "watched" / "p1.att")) << "first copy left";
    // Clears the blocking folder again. In the first case there is nothing to remove, which
    // std::filesystem::remove accepts without an error.
    std::filesystem::remove(dir_ / "watched" / "p2.att");
  }
}

// The expected values follow the text after the last dot: "in.zip/a.exe" gives .exe. Blanks are
// taken out, and anything unsuitable drops the whole extension instead of shortening it, as nine
// letters do. In "in.zip/evil" the rest, "zip/evil", has just eight characters, so it is the slash
// and not the length that rules it out.
TEST_F(OnAccessScanTest, ExtensionOfTheCopies) {
  struct Case {
    const char* label;
    const char16_t* displayName;
    const char* extension;
  } cases[] = {
      {"ordinary", u"Report.pdf", ".pdf"},
      {"eight letters", u"a.abcdefgh", ".abcdefgh"},
      {"nine letters", u"a.abcdefghi", ""},
      {"digits and upper case", u"x.MP3", ".MP3"},
      {"blanks removed", u"scan. p d f", ".pdf"},
      {"no dot", u"README", ""},
      {"dot at the end", u"name.", ""},
      {"two dots at the end", u"name..", ""},
      {"slash after the dot", u"in.zip/evil", ""},
      {"climbs out of the folder", u"a.b/../../etc/passwd", ""},
      {"backslash after the dot", u"tnef.x\\..\\..\\y", ""},
      {"not ASCII", u"bild.j\u00e9g", ""},
      {"control character", u"a.p\ndf", ""},
      {"archive entry", u"in.zip/a.exe", ".exe"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(OnAccessCopyExtension(WideString::FromCString(c.displayName)).CStr(), c.extension);
  }
}

// The extension is added to the file name and does not replace its ending: p1.att becomes
// p1.att.pdf. The other two display names yield no usable extension, so their copies keep the
// plain file name.
TEST_F(OnAccessScanTest, CopiesGetTheExtensionInsideTheFolder) {
  OnAccessWatcher watcher;
  ASSERT_TRUE(watcher.Start(Watched(), "none", Path("seen")));
  Build(Settings({"VirusScannerOnAccessUseExt=1"}));
  std::u16string name;
  EXPECT_EQ(ScanOnAccess({{u"Report.pdf", "p1.att", "x"},
                          {u"long.abcdefghi", "p2.att", "x"},
                          {u"a.b/../../../escape", "p3.att", "x"}},
                         name),
            0);
  EXPECT_EQ(watcher.Written(), (std::vector<std::string>{"p1.att.pdf", "p2.att", "p3.att"}));
  EXPECT_TRUE(WatchedFolderEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "escape"));
}

// The on-access step inside the scan of a message, with the stand-in scanner program as the
// on-demand scanner (it finds the word INFECTED, not the EICAR text).
TEST_F(OnAccessScanTest, StepOfTheMessageScan) {
  struct Case {
    const char* label;
    const char* setting; // one more setting, "" for none
    bool present;        // the start-up test found the on-access scanner
    bool onAccess;
    bool onDemand;
    const char* content; // of the one attachment
    int32_t infected;
    const char16_t* name;
    // Runs of the scanner program in this case, counted from the record file.
    size_t scannerRuns;
    // Copies the watcher saw. 0 means that the on-access step did not take place, either because
    // it was not asked for or because no scanner was present.
    size_t copies;
  } cases[] = {
      {"found on access, the program finds nothing", "", true, true, true, "EICAR", 1, u"e.com", 1,
       1},
      {"found by both", "", true, true, true, "EICAR INFECTED", 1, u"e.com", 1, 1},
      {"clean on access, option 0: no program run", "VirusScannerScanOption=0", true, true, true,
       "INFECTED", 0, u"", 0, 1},
      {"clean on access, option 1: the program runs", "", true, true, true, "INFECTED", 1, u"e.com",
       1, 1},
      {"no on-access scanner found at start-up", "", false, true, true, "EICAR", 0, u"", 1, 0},
      {"on-access not asked for", "", true, false, true, "EICAR", 0, u"", 1, 0},
      {"on-access only", "", true, true, false, "EICAR", 1, u"e.com", 0, 1},
      {"combined scan after an on-access finding goes per file", "VirusScannerScanCombine=1", true,
       true, true, "EICAR", 1, u"e.com", 1, 1},
  };

  // In the first case the program runs after the on-access finding and reports nothing, yet the
  // result stays 1, so a later clean answer does not cancel an earlier finding. With option 0 a
  // clean on-access step ends the scan: one copy, no program run, and the word INFECTED goes
  // unnoticed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The address difference is the index of the case, giving seen-0 to seen-7. It works only
    // because c is a reference into the array; a copy would have an unrelated address.
    const std::string seen = Path(std::string("seen-") + std::to_string(&c - cases));
    OnAccessWatcher watcher;
    ASSERT_TRUE(watcher.Start(Watched(), "delete", seen));
    std::vector<std::string> ini = Settings();
    ini.push_back(c.setting);
    ini.push_back("VirusScanner=" + ScannerScript());
    Build(ini);
    // Sets directly what the start-up test would have found. It must follow Build, because the
    // scan reads it from the gateway used below.
    gateway_->virusScannerStates[kVirusStateOnAccessPresent].store(c.present ? 1 : 0);
    // The path stays the same for all cases, so without this the runs of earlier cases would be
    // counted again.
    std::filesystem::remove(Path("record.txt"));
    std::string content = c.content;
    // A leading "EICAR" is only a placeholder in the table. Its five letters are replaced by the
    // real test text and the rest is kept, so "EICAR INFECTED" becomes content that both scanners
    // recognise.
    if (content.rfind("EICAR", 0) == 0) {
      content = Eicar() + content.substr(5);
    }
    MailMessage message;
    Put("e.att", content);
    message.parts.Append(MimePartInfo::FromNameAndPath(u"e.com", SPath("e.att")));
    WideString name;
    SharedString output;
    int32_t scanned = 0;
    int32_t failed = 0;
    const int32_t result = ScanMessageForViruses(*gateway_, message, 5, c.onDemand, c.onAccess,
                                                 name, output, scanned, failed);
    EXPECT_EQ(result, c.infected);
    EXPECT_EQ(std::u16string(name.Data(), static_cast<size_t>(name.Length())), c.name);
    // The one attachment counts once, whether one or both scanners looked at it.
    EXPECT_EQ(scanned, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(RecordedRuns(Path("record.txt")).size(), c.scannerRuns);
    EXPECT_EQ(watcher.Written().size(), c.copies);
    EXPECT_TRUE(WatchedFolderEmpty());
    // The scan may hand back the path of an output file, which is deleted here so that it does not
    // outlive the case.
    if (output.Length() > 0) {
      std::filesystem::remove(output.CStr());
    }
  }
}

} // namespace
} // namespace brask
