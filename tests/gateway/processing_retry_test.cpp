// Runs of the processing workers that end without a verdict: a parse that runs out of storage
// (a real small file system under the temporary folder) judges nothing and the message is
// processed again once there is room, unless it used ample room up itself; a hand-off that fails
// is tried again while the server runs; a run that parks its message leaves no attempt file, so a
// scan outage across restarts sets nothing aside; a kill counts nothing, and a message whose runs
// crashed the program twice is set aside with one report.
#include "classifiers/virus_scan.h"
#include "delivery/spool_hand_off.h"
#include "foundation/crash_point.h"
#include "foundation/platform/fault_note.h"
#include "foundation/platform/system_time.h"
#include "pipeline/inbound_worker.h"
#include "pipeline/outbound_worker.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "full_spool.h"
#include "processing_fixture.h"
#include "rewritten_message.h"
#include "tests/classifiers/scanner_script.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/small_file_system.h"
#include "zip_bomb_message.h"

namespace brask {
namespace {

// A message from alice@ext.test with an attachment "setup.exe" of more base64 bytes than a parse
// keeps in memory, so that it needs a part file.
std::string MessageWithExe(const std::string& subject) {
  std::string text = "From: alice@ext.test\r\nTo: bob@corp.test\r\nSubject: " + subject +
                     "\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                     "--b1\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
                     "--b1\r\nContent-Type: application/octet-stream; name=\"setup.exe\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"setup.exe\"\r\n\r\n";
  const std::string line = "TVqQAAMAAAAEAAAA//8AALgAAAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n";
  for (int n = 0; n < 7000; ++n) { // about 450 KB of base64
    text += line;
  }
  return text + "--b1--\r\n";
}

// A direction of the virus-scan cases: the envelope of its message and the setting that switches
// its scan on.
struct ScanCase {
  const char* label;
  bool inbound;
  const char* sender;
  const char* recipient;
  std::string scanKey;
};

// Both directions, with the scan switch "ScanInbound" or "ScanOutbound" followed by rest.
std::vector<ScanCase> ScanCases(const std::string& rest) {
  return {{"inbound", true, "alice@ext.test", "bob@corp.test", "ScanInbound" + rest},
          {"outbound", false, "bob@corp.test", "carol@ext.test", "ScanOutbound" + rest}};
}

class ProcessingRetryTest : public ProcessingTest {
protected:
  // Lets the housekeeping thread's starts run until done() holds (up to kLongWait).
  bool RunQueuedUntil(GatewayServer& gateway, const std::function<bool()>& done) {
    gateway.ready.store(1);
    return WaitFor([&] {
      gateway.StartQueuedProcessing();
      return done();
    });
  }

  bool Exists(const std::string& path) const { return std::filesystem::exists(Path(path)); }

  // The settings of the retry tests: history copies into "hist", statistic records into "stat",
  // a one-second retry and the mail-loop check reporting a pair's second message to an internal
  // address; then more.
  std::vector<std::string> OnceSettings(std::vector<std::string> more) const {
    for (const char* line :
         {"KeepMessageFile=1", "WriteStatisticFile=1", "ProcessingRetryDelay=1", "MsgLoop=1",
          "MsgLoopMaxMsg=2", "MsgLoopPeriod=3600", "MsgLoopInfoTo=loops@corp.test"}) {
      more.emplace_back(line);
    }
    more.push_back("HistPath=" + Path("hist"));
    more.push_back("StatisticPath=" + Path("stat"));
    return more;
  }

  // The contents of the files under folder, sub-folders included.
  std::vector<std::string> ContentsUnder(const char* folder) const {
    std::vector<std::string> contents;
    for (const auto& file : std::filesystem::recursive_directory_iterator(Path(folder))) {
      if (file.is_regular_file()) {
        contents.push_back(ReadFile(file.path().lexically_relative(dir_).string()));
      }
    }
    return contents;
  }

  // The reports written into "MSG-OUT", one after another, without their quoted-printable soft
  // line breaks.
  std::string ReportsInOutgoing() const {
    std::string reports;
    for (const std::string& file : Files("MSG-OUT", ".TXT")) {
      reports += ReadFile("MSG-OUT/" + file);
    }
    for (size_t at = reports.find("=\r\n"); at != std::string::npos; at = reports.find("=\r\n")) {
      reports.erase(at, 3);
    }
    return reports;
  }

  // How often text occurs in the files under folder.
  size_t CountUnder(const char* folder, const std::string& text) const {
    size_t count = 0;
    for (const std::string& content : ContentsUnder(folder)) {
      count += static_cast<size_t>(Occurrences(content, text));
    }
    return count;
  }
};

// A parse whose part file finds no room (a small file system as the temporary folder): the
// message is
// neither delivered nor blocked nor counted as a failed run; it waits on the delayed list. Once
// there is room it is processed in full and its attachment blocked.
TEST_F(ProcessingRetryTest, ParseShortOfStorageJudgesNothingUntilThereIsRoom) {
  struct Case {
    const char* label;
    bool inbound;
    const char* recipient;
    const char* blockKey;
  };

  const Case cases[] = {
      {"inbound", true, "bob@corp.test", "InboundBlockAtt=*.exe"},
      {"outbound", false, "carol@ext.test", "OutboundBlockAtt=*.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SmallFileSystem small;
    std::string whyNot;
    if (!small.Mount(Path("TEMP"), 64 * 1024, whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
    }
    MarkLog();
    GatewayServer& gateway = Prepare({c.blockKey, "ProcessingRetryDelay=7"});
    const SpoolMessage entry =
        Received("MSG00701", "alice@ext.test", {c.recipient}, 3, MessageWithExe(c.label));
    const uint32_t before = StampSecondsNow();
    {
      InboundWorker inbound(&gateway, entry);
      OutboundWorker outbound(&gateway, entry);
      EXPECT_EQ(c.inbound ? inbound.ProcessInboundMessage() : outbound.ProcessOutboundMessage(), 1);
    }
    EXPECT_EQ(LinesWith("could not be checked for want of storage or another resource "
                        "(Error: Unable to create file [29]")
                  .size(),
              1U)
        << ::testing::PrintToString(LogLines());
    EXPECT_TRUE(Exists("MSG-IN/MSG00701.TXT"));
    EXPECT_FALSE(Exists("MSG-IN/MSG00701.ERR")); // not a failed run
    EXPECT_TRUE(Files("MSG-OUT", ".TXT").empty());
    EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 0U);
    ASSERT_EQ(gateway.scanRetryWaiting.Count(), 1U);
    const uint32_t wait = gateway.scanRetryWaiting.At(1)->nextTry - before;
    EXPECT_TRUE(wait >= 7 && wait <= 8) << wait;

    small.Unmount();
    MarkLog();
    {
      InboundWorker inbound(&gateway, entry);
      OutboundWorker outbound(&gateway, entry);
      EXPECT_EQ(c.inbound ? inbound.ProcessInboundMessage() : outbound.ProcessOutboundMessage(), 1);
    }
    EXPECT_TRUE(LinesWith("could not be checked").empty());
    EXPECT_FALSE(LinesWith("setup.exe").empty()) << ::testing::PrintToString(LogLines());
    EXPECT_FALSE(Exists("MSG-IN/MSG00701.TXT"));
    EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 0U)
        << "the blocked attachment was delivered";
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

// A parse that runs out of room in the temporary folder (a small file system there). A message
// whose zip unpacks to more than the folder holds, although the folder had ample room for a message
// of its size when the run began and has it again once the run's files are gone, used the room up
// itself and would do so at every run: each such run counts, with the doubled wait from the
// second on, its later runs are processed alone, and the third in a row sets it aside with one
// report that says in words that it could not be checked for want of room. A message that merely
// needs more than the disk offers (an honest attachment larger than the folder, also on a disk
// that a file of others keeps short) counts no run, however often: it waits, with no report.
TEST_F(ProcessingRetryTest, OnlyAMessageThatUsesUpAmpleRoomItselfIsSetAside) {
  struct Case {
    const char* label;
    bool inbound;
    const char* recipient;
    std::vector<std::string> settings; // what makes the parse unpack or store the attachment
    bool bomb;                         // a zip of 4 MB of zeros, else an attachment of about 330 KB
    size_t othersBytes;                // a file of others in the folder
    std::vector<uint32_t> wantWaits;
  };

  // The virus scanner without its own archive support: the parse unpacks the zip for it, and then
  // copies the whole message for it, which took the note of the failed write away.
  const std::string scanner = "VirusScanner=" + ScannerScript();
  const Case cases[] = {
      {"inbound, a zip that unpacks beyond the disk",
       true,
       "bob@corp.test",
       {"InboundBlockAttExeZip=1"},
       true,
       0,
       {7, 14}},
      {"outbound, a zip that unpacks beyond the disk",
       false,
       "carol@ext.test",
       {"OutboundBlockAttExeZip=1"},
       true,
       0,
       {7, 14}},
      {"inbound, a zip unpacked for the virus scanner",
       true,
       "bob@corp.test",
       {"ScanInboundMessages=1", scanner, "VirusScannerScanZip=0"},
       true,
       0,
       {7, 14}},
      {"outbound, a zip unpacked for the virus scanner",
       false,
       "carol@ext.test",
       {"ScanOutboundMessages=1", scanner, "VirusScannerScanZip=0"},
       true,
       0,
       {7, 14}},
      {"inbound, a big message on a small disk",
       true,
       "bob@corp.test",
       {"InboundBlockAtt=*.exe"},
       false,
       0,
       {7, 7, 7}},
      {"outbound, a big message on a disk that stays short",
       false,
       "carol@ext.test",
       {"OutboundBlockAtt=*.exe"},
       false,
       224 * 1024,
       {7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // 256 KB: ample room for a bomb of a few kilobytes, too little for a part file of about
    // 330 KB, and less than "DiskFullAlert" free with the file of others.
    SmallFileSystem small;
    std::string whyNot;
    if (!small.Mount(Path("TEMP"), 256 * 1024, whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
    }
    if (c.othersBytes != 0) {
      Put("TEMP/others", std::string(c.othersBytes, 'o'));
    }
    const std::string text =
        c.bomb ? ZipBombMessage(Path("zip"), "alice@ext.test", c.recipient, c.label, 4 << 20)
               : MessageWithExe(c.label);
    ASSERT_FALSE(text.empty()) << "the zip program failed";
    MarkLog();
    std::vector<std::string> settings = c.settings;
    settings.insert(settings.end(), {"ProcessingRetryDelay=7", "DiskFullAlert=65536"});
    GatewayServer& gateway = Prepare(settings);
    gateway.generatedMailSender = "postmaster@gw.corp.test";
    gateway.machineName = "gw.corp.test";
    const SpoolMessage entry = Received("MSG00706", "alice@ext.test", {c.recipient}, 3, text);
    std::vector<uint32_t> waits;
    for (int run = 1; run <= 3; ++run) {
      const uint32_t before = StampSecondsNow();
      const SpoolMessage taken =
          gateway.scanRetryWaiting.IsEmpty() ? entry : *gateway.scanRetryWaiting.At(1);
      EXPECT_EQ(taken.runAlone, c.bomb && run > 1) << "run " << run;
      gateway.scanRetryWaiting.Clear();
      InboundWorker inbound(&gateway, taken);
      OutboundWorker outbound(&gateway, taken);
      EXPECT_EQ(c.inbound ? inbound.ProcessInboundMessage() : outbound.ProcessOutboundMessage(), 1);
      if (gateway.scanRetryWaiting.Count() == 1) {
        waits.push_back(gateway.scanRetryWaiting.At(1)->nextTry - before);
      }
    }
    EXPECT_EQ(waits, c.wantWaits);
    const bool aside = c.bomb;
    EXPECT_EQ(LinesWith("could not be checked for want of storage or another resource").size(), 3U)
        << ::testing::PrintToString(LogLines());
    EXPECT_EQ(LinesWith("which it used up itself at 3 runs in a row; it has been set aside").size(),
              aside ? 1U : 0U);
    EXPECT_EQ(LinesWith("its processing failed in the same way at 3 runs in a row").size(),
              aside ? 1U : 0U);
    EXPECT_EQ(Exists("MSG-ASIDE/MSG00706.TXT"), aside);
    EXPECT_EQ(Exists("MSG-IN/MSG00706.TXT"), !aside);
    EXPECT_FALSE(Exists("MSG-IN/MSG00706.ERR")) << "a run on a short disk counts not";
    // The report to the sender, and nothing of the message itself.
    EXPECT_EQ(gateway.internetQueues.CountMessages(), aside ? 1U : 0U)
        << ::testing::PrintToString(LogLines());
    EXPECT_EQ(gateway.internalQueues.CountMessages(), 0U);
    if (aside) {
      const std::string report = ReportsInOutgoing();
      EXPECT_NE(report.find("The message could not be checked for want of storage space"),
                std::string::npos)
          << report;
      EXPECT_EQ(report.find("Unable to create file"), std::string::npos) << report;
    }
    Destroy();
    for (const char* folder : {"MSG-IN", "MSG-OUT", "MSG-ASIDE"}) {
      std::filesystem::remove_all(Path(folder));
    }
  }
}

// A message with a part too big to be kept in memory, whose part file takes most of a small
// temporary folder, and a small infected part that the parse keeps in memory and that is written
// for the scanner only when the scan begins: there is no room for it then. The scan has no
// verdict: the message is neither delivered as clean (the scanner never saw the infected part)
// nor kept as a scan that failed; it waits for room, uncounted and unreported, and once there is
// room its virus is found and it does not reach its recipient.
TEST_F(ProcessingRetryTest, PartTheScannerCouldNotGetForWantOfRoomIsNeverTakenAsClean) {
  const std::vector<ScanCase> cases = ScanCases("Messages=1");
  std::string text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                     "--b1\r\nContent-Type: text/plain\r\n\r\nThe plans and the notes.\r\n"
                     "--b1\r\nContent-Type: application/pdf; name=\"plans.pdf\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"plans.pdf\"\r\n\r\n";
  for (int n = 0; n < 6400; ++n) { // 300 KB decoded: a part file
    text += "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9G\r\n";
  }
  std::string notes;
  while (notes.size() < 100 * 1024) { // binary bytes: kept in memory by the parse
    notes += "\xB5\xE9t\xE9 notes INFECTED with the stand-in scanner's test pattern \xFF\r\n";
  }
  SharedString encoded;
  Base64Encode(notes.data(), static_cast<int32_t>(notes.size()), encoded);
  const std::string base64(encoded.CStr(), static_cast<size_t>(encoded.Length()));
  text += "--b1\r\nContent-Type: application/octet-stream; name=\"notes.bin\"\r\n"
          "Content-Transfer-Encoding: base64\r\n"
          "Content-Disposition: attachment; filename=\"notes.bin\"\r\n\r\n";
  for (size_t at = 0; at < base64.size(); at += 76) {
    text += base64.substr(at, 76) + "\r\n";
  }
  text += "--b1--\r\n";
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Room for the part file of plans.pdf, not for notes.bin beside it.
    SmallFileSystem small;
    std::string whyNot;
    if (!small.Mount(Path("TEMP"), 352 * 1024, whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
    }
    MarkLog();
    GatewayServer& gateway = Prepare({c.scanKey, "VirusScanner=" + ScannerScript(),
                                      "VirusScannerScanRawMsg=0", "ProcessingRetryDelay=7"});
    const std::string header = std::string("From: ") + c.sender + "\r\nTo: " + c.recipient +
                               "\r\nSubject: plans and notes\r\n";
    const SpoolMessage entry = Received("MSG00711", c.sender, {c.recipient}, 3, header + text);
    QueueManager& recipientQueues = c.inbound ? gateway.internalQueues : gateway.internetQueues;
    const auto run = [&](const SpoolMessage& message) {
      InboundWorker inbound(&gateway, message);
      OutboundWorker outbound(&gateway, message);
      EXPECT_EQ(c.inbound ? inbound.ProcessInboundMessage() : outbound.ProcessOutboundMessage(), 1);
    };
    run(entry);
    EXPECT_EQ(recipientQueues.CountMessages(), 0U) << "delivered with a part the scanner never got";
    EXPECT_EQ(LinesWith("could not be checked for want of storage or another resource").size(), 1U)
        << ::testing::PrintToString(LogLines());
    EXPECT_TRUE(LinesWith("could not be scanned").empty()) << "taken for a scanner outage";
    EXPECT_FALSE(Exists("MSG-IN/MSG00711.ERR")) << "a run on a short disk was counted";
    EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 0U)
        << "a report for a message that waits";
    ASSERT_EQ(gateway.scanRetryWaiting.Count(), 1U);
    const SpoolMessage waiting = *gateway.scanRetryWaiting.At(1);
    gateway.scanRetryWaiting.Clear();

    small.Unmount(); // room again
    MarkLog();
    run(waiting);
    EXPECT_EQ(LinesWith("Virus: Scanner reported virus infection for notes.bin").size(), 1U)
        << ::testing::PrintToString(LogLines());
    EXPECT_FALSE(Exists("MSG-IN/MSG00711.TXT"));
    EXPECT_EQ(recipientQueues.CountMessages(), 0U) << "the infected message was delivered";
    Destroy();
    for (const char* folder : {"MSG-IN", "MSG-OUT", "MSG-ASIDE"}) {
      std::filesystem::remove_all(Path(folder));
    }
  }
}

// The on-access scanner's watched folder is full: the copy of the attachment cannot be written.
// A copy the folder refuses reads as the scanner's refusal of infected data, but one that found
// no room says nothing of the message: it is neither taken for a virus (deleted, its sender told)
// nor for clean; it waits for room, uncounted, and once the folder has room it is delivered.
TEST_F(ProcessingRetryTest, OnAccessCopyThatFindsNoRoomIsNoVerdict) {
  const std::vector<ScanCase> cases = ScanCases("MessagesOnAccess=1");
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.label);
    // 1 MB, a file of others takes 900 KB of it: no room for the copy of setup.exe (340 KB).
    SmallFileSystem watched;
    std::string whyNot;
    if (!watched.Mount(Path("watched"), 1 << 20, whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
    }
    Put("watched/others", std::string(900 * 1024, 'o'));
    MarkLog();
    GatewayServer& gateway =
        Prepare({c.scanKey, "VirusScannerOnAccessPath=" + Path("watched"),
                 "VirusScannerOnAccessWait=1", "DebugVirusScanner=1", "ProcessingRetryDelay=7"});
    gateway.virusScannerStates[kVirusStateOnAccessPresent].store(1);
    const SpoolMessage entry =
        Received("MSG00713", c.sender, {c.recipient}, 3, MessageWithExe(c.label));
    const auto run = [&](const SpoolMessage& message) {
      InboundWorker inbound(&gateway, message);
      OutboundWorker outbound(&gateway, message);
      EXPECT_EQ(c.inbound ? inbound.ProcessInboundMessage() : outbound.ProcessOutboundMessage(), 1);
    };
    run(entry);
    EXPECT_TRUE(LinesWith("Virus: Scanner reported").empty())
        << ::testing::PrintToString(LogLines());
    EXPECT_EQ(LinesWith("could not be checked for want of storage or another resource").size(), 1U)
        << ::testing::PrintToString(LogLines());
    EXPECT_TRUE(Exists("MSG-IN/MSG00713.TXT")) << "deleted as infected";
    EXPECT_FALSE(Exists("MSG-IN/MSG00713.ERR")) << "a run on a full disk was counted";
    EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 0U)
        << "delivered unscanned, or its sender told of a virus";
    ASSERT_EQ(gateway.scanRetryWaiting.Count(), 1U);
    const SpoolMessage waiting = *gateway.scanRetryWaiting.At(1);
    gateway.scanRetryWaiting.Clear();

    std::filesystem::remove(Path("watched/others")); // room again
    run(waiting);
    EXPECT_FALSE(Exists("MSG-IN/MSG00713.TXT"));
    EXPECT_EQ((c.inbound ? gateway.internalQueues : gateway.internetQueues).CountMessages(), 1U)
        << ::testing::PrintToString(LogLines());
    Destroy();
    watched.Unmount();
    for (const char* folder : {"MSG-IN", "MSG-OUT"}) {
      std::filesystem::remove_all(Path(folder));
    }
  }
}

// A message that can never be checked here (its attachment needs more than the small temporary
// folder holds) waits for room without a count or a report, its runs further apart the longer it
// waits and never past the end of its wait: its queue's expiry since it was received
// ("ExchOutboundNormalExpire" for inbound mail, "SMTPOutboundNormalExpire" for outbound mail; the
// other key is set far off). The run that ends after that end sets it aside with one report to its
// sender that says in words that the gateway lacked the room. With "MSG-OUT" full at that run (the
// report cannot be written) or "MSG-ASIDE" read-only (the report is written, the move fails and
// the report goes with it) the set-aside is owed: the message stays, and the next run sets it
// aside with the one report, logged as sent once, without processing it again.
TEST_F(ProcessingRetryTest, MessageThatWaitsForRoomIsSetAsideOnceItsQueueExpiryHasPassed) {
  enum class Owed { kNo, kOutgoingFull, kAsideReadOnly };

  struct Case {
    const char* label;
    bool inbound;
    const char* sender;
    const char* recipient;
    std::vector<std::string> settings;
    const char* wantKey;
    Owed owed; // what keeps the run that ends the wait from setting it aside with its report
  };

  const Case cases[] = {
      {"inbound",
       true,
       "alice@ext.test",
       "bob@corp.test",
       {"InboundBlockAtt=*.exe", "ExchOutboundNormalExpire=100", "SMTPOutboundNormalExpire=9000"},
       "ExchOutboundNormalExpire",
       Owed::kNo},
      {"outbound",
       false,
       "bob@corp.test",
       "carol@ext.test",
       {"OutboundBlockAtt=*.exe", "SMTPOutboundNormalExpire=100", "ExchOutboundNormalExpire=9000"},
       "SMTPOutboundNormalExpire",
       Owed::kNo},
      {"inbound, its report owed at first: MSG-OUT full",
       true,
       "alice@ext.test",
       "bob@corp.test",
       {"InboundBlockAtt=*.exe", "ExchOutboundNormalExpire=100", "SMTPOutboundNormalExpire=9000"},
       "ExchOutboundNormalExpire",
       Owed::kOutgoingFull},
      {"outbound, its report owed at first: MSG-ASIDE read-only",
       false,
       "bob@corp.test",
       "carol@ext.test",
       {"OutboundBlockAtt=*.exe", "SMTPOutboundNormalExpire=100", "ExchOutboundNormalExpire=9000"},
       "SMTPOutboundNormalExpire",
       Owed::kAsideReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SmallFileSystem small;
    std::string whyNot;
    if (!small.Mount(Path("TEMP"), 64 * 1024, whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
    }
    MarkLog();
    std::vector<std::string> settings = c.settings;
    settings.emplace_back("ProcessingRetryDelay=7");
    GatewayServer& gateway = Prepare(settings);
    gateway.generatedMailSender = "postmaster@gw.corp.test";
    gateway.machineName = "gw.corp.test";
    FullSpoolFolder outgoing;
    if (c.owed == Owed::kOutgoingFull && !outgoing.Mount(Path("MSG-OUT"), whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
    }
    SmallFileSystem aside;
    if (c.owed == Owed::kAsideReadOnly && !aside.Mount(Path("MSG-ASIDE"), 1 << 20, whyNot)) {
      BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
    }
    SpoolMessage entry = Received("MSG00712", c.sender, {c.recipient}, 3, MessageWithExe(c.label));
    entry.queueTime = StampSecondsNow(); // received now
    ASSERT_TRUE(entry.WriteControlFile(kSpoolDirectionReceived));
    const auto run = [&](const SpoolMessage& message) {
      InboundWorker inbound(&gateway, message);
      OutboundWorker outbound(&gateway, message);
      EXPECT_EQ(c.inbound ? inbound.ProcessInboundMessage() : outbound.ProcessOutboundMessage(), 1);
    };
    // Waited 0 s: one delay; 70 s: two delays; 98 s: two, cut to the 2 s left; 100 s: the end.
    const std::vector<uint32_t> advances = {70, 28, 2};
    std::vector<uint32_t> waits;
    SpoolMessage taken = entry;
    for (const uint32_t advance : advances) {
      gateway.scanRetryWaiting.Clear();
      run(taken);
      ASSERT_EQ(gateway.scanRetryWaiting.Count(), 1U) << ::testing::PrintToString(LogLines());
      taken = *gateway.scanRetryWaiting.At(1);
      waits.push_back(taken.nextTry - StampSecondsNow());
      EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 0U)
          << "a report before the end of the wait";
      clock_.Advance(advance);
    }
    EXPECT_EQ(waits, (std::vector<uint32_t>{7, 14, 2}));
    EXPECT_FALSE(Exists("MSG-IN/MSG00712.ERR")) << "a run of the wait was counted";
    gateway.scanRetryWaiting.Clear();
    if (c.owed != Owed::kNo) {
      ASSERT_TRUE(c.owed == Owed::kOutgoingFull ? outgoing.Fill() : aside.SetReadOnly(true));
      run(taken);
      EXPECT_EQ(LinesWith("could not be set aside together with its report to the sender").size(),
                1U)
          << ::testing::PrintToString(LogLines());
      EXPECT_TRUE(Exists("MSG-IN/MSG00712.TXT")) << "set aside without its report";
      EXPECT_TRUE(LinesWith("Sending DSN").empty()) << "logged as sent while it was owed";
      ASSERT_EQ(gateway.scanRetryWaiting.Count(), 1U);
      taken = *gateway.scanRetryWaiting.At(1);
      gateway.scanRetryWaiting.Clear();
      EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 0U)
          << "a report queued while the set-aside is owed";
      outgoing.Free();
      ASSERT_TRUE(c.owed != Owed::kAsideReadOnly || aside.SetReadOnly(false));
      // The owed set-aside is made by the run of a started worker, without a parse.
      MarkLog();
      gateway.ready.store(1);
      gateway.counters[kRunningInboundCounter] = c.inbound ? 1 : 0;
      gateway.counters[kRunningOutboundCounter] = c.inbound ? 0 : 1;
      if (c.inbound) {
        InboundWorker worker(&gateway, taken);
        worker.SetAutoDelete(false);
        static_cast<void>(worker.Run());
      } else {
        OutboundWorker worker(&gateway, taken);
        worker.SetAutoDelete(false);
        static_cast<void>(worker.Run());
      }
      EXPECT_TRUE(LinesWith("Processing ").empty()) << "processed again while owed";
    } else {
      run(taken);
      EXPECT_EQ(LinesWith("could not be checked and passed on for want of storage or another "
                          "resource (Error: Unable to create file [29]")
                    .size(),
                1U)
          << ::testing::PrintToString(LogLines());
      EXPECT_EQ(LinesWith(std::string("within 100 seconds of its receipt (") + c.wantKey +
                          "); it has been set aside")
                    .size(),
                1U)
          << ::testing::PrintToString(LogLines());
    }
    EXPECT_EQ(LinesWith("Moved aside to ").size(), 1U) << ::testing::PrintToString(LogLines());
    EXPECT_EQ(LinesWith(std::string("it could not be checked and passed on for want of storage or "
                                    "another resource within 100 seconds of its receipt (") +
                        c.wantKey + ")")
                  .size(),
              1U)
        << ::testing::PrintToString(LogLines());
    EXPECT_EQ(LinesWith("Sending DSN (type failed) 5.3.0").size(), 1U)
        << ::testing::PrintToString(LogLines());
    EXPECT_TRUE(Exists("MSG-ASIDE/MSG00712.TXT"));
    EXPECT_FALSE(Exists("MSG-IN/MSG00712.TXT"));
    EXPECT_EQ(gateway.scanRetryWaiting.Count(), 0U);
    // The one report to the sender, and nothing of the message itself.
    EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 1U)
        << ::testing::PrintToString(LogLines());
    const std::string report = ReportsInOutgoing();
    EXPECT_NE(report.find("could not be checked and passed on for want of storage space"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(c.sender), std::string::npos) << report;
    EXPECT_EQ(report.find("TVqQAAMAAAAEAAAA"), std::string::npos) << "the attachment returned";
    Destroy();
    outgoing.Unmount();
    aside.Unmount();
    for (const char* folder : {"MSG-IN", "MSG-OUT", "MSG-ASIDE"}) {
      std::filesystem::remove_all(Path(folder));
    }
  }
}

// A message answered by a non-delivery report (a blocked subject) while "MSG-OUT" has no room
// for the report, or is read-only: it stays in "MSG-IN" as after a failed hand-off, instead of
// leaving with its report lost; not counted when the full disk explains it, counted as any failed
// hand-off on a read-only folder. Once the folder can be written the next run writes the report
// and the message leaves.
TEST_F(ProcessingRetryTest, ReportThatCannotBeWrittenKeepsTheMessage) {
  struct Case {
    const char* label;
    bool inbound;
    const char* sender;
    const char* recipient;
    std::vector<std::string> ini;
  };

  const Case cases[] = {
      {"inbound",
       true,
       "alice@ext.test",
       "bob@corp.test",
       {"InboundBlockSubject=secret", "InboundBlockSubjNDRTyp=4"}},
      {"outbound",
       false,
       "bob@corp.test",
       "carol@ext.test",
       {"OutboundBlockSubject=secret", "OutboundBlockSubjNDRTyp=2"}},
  };
  for (const Case& c : cases) {
    for (const bool readOnly : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (readOnly ? ", read-only" : ", full"));
      MarkLog();
      std::vector<std::string> ini = c.ini;
      ini.emplace_back("ProcessingRetryDelay=7");
      GatewayServer& gateway = Prepare(ini);
      gateway.generatedMailSender = "postmaster@gw.corp.test";
      gateway.machineName = "gw.corp.test";
      FullSpoolFolder outgoing;
      std::string whyNot;
      if (!outgoing.Mount(Path("MSG-OUT"), whyNot)) {
        BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
      }
      const std::string text = std::string("From: ") + c.sender + "\r\nTo: " + c.recipient +
                               "\r\nSubject: secret plan\r\n\r\nThe plan.\r\n";
      const SpoolMessage entry = Received("MSG00708", c.sender, {c.recipient}, 3, text);
      const auto run = [&] {
        InboundWorker inbound(&gateway, entry);
        OutboundWorker outbound(&gateway, entry);
        EXPECT_EQ(c.inbound ? inbound.ProcessInboundMessage() : outbound.ProcessOutboundMessage(),
                  1);
      };
      ASSERT_TRUE(readOnly ? outgoing.SetReadOnly(true) : outgoing.Fill());
      run();
      EXPECT_EQ(LinesWith("Failed to send DSN").size(), 1U) << ::testing::PrintToString(LogLines());
      EXPECT_EQ(LinesWith("could not be queued; it stays in MSG-IN and is processed again in 7 "
                          "seconds")
                    .size(),
                1U)
          << ::testing::PrintToString(LogLines());
      EXPECT_TRUE(Exists("MSG-IN/MSG00708.TXT")) << "the message left without its report";
      EXPECT_EQ(Exists("MSG-IN/MSG00708.ERR"), readOnly)
          << "a run that a full disk explains counts not, one on a read-only folder does";
      EXPECT_EQ(gateway.scanRetryWaiting.Count(), 1U);
      EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(),
                0U);
      EXPECT_TRUE(outgoing.Files().empty());

      if (readOnly) {
        ASSERT_TRUE(outgoing.SetReadOnly(false));
      } else {
        outgoing.Free();
      }
      run();
      EXPECT_FALSE(Exists("MSG-IN/MSG00708.TXT"));
      EXPECT_EQ(gateway.internalQueues.CountMessages() + gateway.internetQueues.CountMessages(), 1U)
          << "the report";
      Destroy();
      outgoing.Unmount();
      std::filesystem::remove_all(Path("MSG-IN"));
      std::filesystem::remove_all(Path("MSG-OUT"));
    }
  }
}

// A hand-off that fails (the name of its output's control file is taken by a folder) puts the
// message on the delayed list; it is tried again while the server runs and delivered once the
// obstacle is gone, without a start, leaving nothing in "MSG-IN".
TEST_F(ProcessingRetryTest, FailedHandOffIsTriedAgainWhileTheServerRuns) {
  struct Case {
    const char* label;
    const char* recipient;
    bool inbound;
  };

  const Case cases[] = {
      {"inbound", "bob@corp.test", true},
      {"outbound", "carol@ext.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MarkLog();
    GatewayServer& gateway = Prepare({"ProcessingRetryDelay=1"});
    SpoolMessage entry = Received("MSG00702", "alice@ext.test", {c.recipient});
    std::filesystem::create_directory(Path("MSG-OUT/MSG00702.ONX"));
    gateway.AcceptReceivedMessage(entry, 0);
    ASSERT_TRUE(RunQueuedUntil(gateway, [&] {
      return !LinesWith("could not be queued; it stays in MSG-IN and is processed again in 1 "
                        "seconds")
                  .empty();
    })) << ::testing::PrintToString(LogLines());
    EXPECT_EQ(ReadFile("MSG-IN/MSG00702.ERR").substr(0, 2), "1 ");
    EXPECT_FALSE(Exists("MSG-IN/MSG00702.TRY")); // the run ended
    std::filesystem::remove(Path("MSG-OUT/MSG00702.ONX"));
    clock_.Advance(2); // the retry is due
    QueueManager& queues = c.inbound ? gateway.internalQueues : gateway.internetQueues;
    ASSERT_TRUE(RunQueuedUntil(gateway, [&] { return queues.CountMessages() == 1; }))
        << ::testing::PrintToString(LogLines());
    ASSERT_TRUE(WaitFor([&] { return Drained(gateway); }));
    EXPECT_TRUE(Files("MSG-IN", ".TXT").empty());
    EXPECT_TRUE(Files("MSG-IN", ".ERR").empty());
    EXPECT_TRUE(Files("MSG-IN", ".TRY").empty());
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

// An outbound message whose hand-off fails is processed again from the delayed list: the retry
// neither makes a second history copy nor writes a second statistic record, nor counts the
// message a second time for the mail-loop check (whose limit of two would send a report).
TEST_F(ProcessingRetryTest, OutboundRetryCopiesAndCountsTheMessageOnce) {
  std::filesystem::create_directory(Path("stat"));
  GatewayServer& gateway = Prepare(OnceSettings({}));
  const SpoolMessage entry = Received("MSG00709", "bob@corp.test", {"carol@ext.test"});
  std::filesystem::create_directory(Path("MSG-OUT/MSG00709.ONX"));
  {
    OutboundWorker worker(&gateway, entry);
    EXPECT_EQ(worker.ProcessOutboundMessage(), 1);
  }
  ASSERT_EQ(gateway.scanRetryWaiting.Count(), 1U);
  const SpoolMessage retry = *gateway.scanRetryWaiting.At(1);
  std::filesystem::remove(Path("MSG-OUT/MSG00709.ONX"));
  {
    OutboundWorker worker(&gateway, retry);
    EXPECT_EQ(worker.ProcessOutboundMessage(), 1);
  }
  EXPECT_EQ(gateway.internetQueues.CountMessages(), 1U);
  EXPECT_EQ(gateway.internalQueues.CountMessages(), 0U) << "a mail-loop report";
  EXPECT_EQ(ContentsUnder("hist").size(), 1U) << "one history copy";
  EXPECT_EQ(CountUnder("stat", "carol@ext.test"), 1U) << "one statistic record";
  Destroy();
  for (const char* folder : {"MSG-IN", "MSG-OUT", "hist", "stat"}) {
    std::filesystem::remove_all(Path(folder));
  }
}

// An inbound message whose HTML is removed and whose hand-off fails is processed again from the
// delayed list: the retry makes no second history copy, writes no second statistic record and
// does not count the message again for the mail-loop check, and the automatic copy of the
// HTML-removed message, dropped with the failed hand-off, goes out once with the message.
TEST_F(ProcessingRetryTest, InboundRetryCopiesAndCountsTheMessageOnce) {
  std::filesystem::create_directory(Path("stat"));
  GatewayServer& gateway =
      Prepare(OnceSettings({"InboundRemoveHTML=1", "InboundAutoBCCHTML=audit@corp.test"}));
  const std::string text = "From: alice@ext.test\r\nTo: bob@corp.test\r\nSubject: offer\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
                           "--b1\r\nContent-Type: text/plain\r\n\r\nThe offer.\r\n"
                           "--b1\r\nContent-Type: text/html\r\n\r\n"
                           "<html><body><p>The offer.</p></body></html>\r\n--b1--\r\n";
  const SpoolMessage entry = Received("MSG00710", "alice@ext.test", {"bob@corp.test"}, 3, text);
  std::filesystem::create_directory(Path("MSG-OUT/MSG00710.ONX"));
  {
    InboundWorker worker(&gateway, entry);
    EXPECT_EQ(worker.ProcessInboundMessage(), 1);
  }
  ASSERT_EQ(gateway.scanRetryWaiting.Count(), 1U);
  EXPECT_EQ(gateway.internalQueues.CountMessages(), 0U);
  const SpoolMessage retry = *gateway.scanRetryWaiting.At(1);
  std::filesystem::remove(Path("MSG-OUT/MSG00710.ONX"));
  {
    InboundWorker worker(&gateway, retry);
    EXPECT_EQ(worker.ProcessInboundMessage(), 1);
  }
  EXPECT_FALSE(Exists("MSG-IN/MSG00710.TXT"));
  EXPECT_EQ(gateway.internalQueues.CountMessages(), 2U)
      << "the message and its automatic copy, no mail-loop report";
  EXPECT_EQ(Files("MSG-OUT", ".TXT").size(), 2U) << "no file of the failed hand-off left";
  EXPECT_EQ(ContentsUnder("hist").size(), 1U) << "one history copy";
  EXPECT_EQ(CountUnder("stat", "bob@corp.test"), 1U) << "one statistic record";
  Destroy();
  for (const char* folder : {"MSG-IN", "MSG-OUT", "hist", "stat"}) {
    std::filesystem::remove_all(Path(folder));
  }
}

// A virus scanner that cannot run across several starts: every scan retry ends its run, so no
// attempt file stays behind and nothing is set aside; the message waits in "MSG-IN".
TEST_F(ProcessingRetryTest, ScanOutageAcrossRestartsSetsNothingAside) {
  const std::vector<std::string> ini = {"VirusScanner=" + Path("no-such-scanner"),
                                        "ScanInboundMessages=1", "VirusScannerFailRetries=100",
                                        "VirusScannerFailRetryDelay=0"};
  {
    Prepare(ini);
    Received("MSG00703", "alice@ext.test", {"bob@corp.test"});
    Destroy();
  }
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    MarkLog();
    GatewayServer& gateway = Prepare(ini);
    gateway.ReloadInboundSpool();
    // Two failed scans in each start: the one it was found for and a retry.
    ASSERT_TRUE(RunQueuedUntil(gateway, [&] {
      return LinesWith("could not be scanned and is not delivered").size() >= 2;
    })) << ::testing::PrintToString(LogLines());
    ASSERT_TRUE(WaitFor([&] { return Drained(gateway); }));
    EXPECT_FALSE(Exists("MSG-IN/MSG00703.TRY"));
    Destroy();
  }
  EXPECT_TRUE(Exists("MSG-IN/MSG00703.TXT"));
  EXPECT_FALSE(Exists("MSG-ASIDE"));
}

// A message whose attempt file counts two runs that ended the program is not processed again: a
// worker sets it aside with its files and sends its sender one report, also after one try of that
// ended the program. After two such tries (the report ends the program as well) it goes aside
// without a report.
TEST_F(ProcessingRetryTest, MessageThatEndedTheProgramTwiceIsSetAside) {
  struct Case {
    const char* label;
    int32_t attempts;
    uint32_t wantReports;
    const char* wantReason;
  };

  const Case cases[] = {
      {"one run ended it: processed alone", 1, 0, nullptr},
      {"two runs in a row", 2, 1, "its processing ended the program at 2 runs in a row"},
      {"a try of the set-aside ended it", 3, 1,
       "its processing ended the program at 2 runs in a row"},
      {"and so did a second one", 4, 0, "and so did the report to its sender, which is not sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MarkLog();
    GatewayServer& gateway = Prepare({});
    gateway.generatedMailSender = "postmaster@gw.corp.test";
    gateway.machineName = "gw.corp.test";
    gateway.versionText = "Brask v3.49";
    Received("MSG00704", "alice@ext.test", {"bob@corp.test"});
    ASSERT_TRUE(WriteProcessingAttempts(SPath("MSG-IN/MSG00704.TXT"), c.attempts));
    gateway.ReloadInboundSpool();
    ASSERT_TRUE(RunQueuedUntil(gateway, [&] {
      return Drained(gateway) && !Exists("MSG-IN/MSG00704.TXT");
    })) << ::testing::PrintToString(LogLines());
    EXPECT_EQ(gateway.internetQueues.CountMessages(), c.wantReports)
        << ::testing::PrintToString(LogLines());
    if (c.wantReason == nullptr) {
      EXPECT_EQ(gateway.internalQueues.CountMessages(), 1U);
      EXPECT_FALSE(Exists("MSG-ASIDE"));
    } else {
      EXPECT_EQ(gateway.internalQueues.CountMessages(), 0U);
      EXPECT_EQ(LinesWith(c.wantReason).size(), 1U) << ::testing::PrintToString(LogLines());
      for (const char* extension : {".TXT", ".INX", ".TRY"}) {
        EXPECT_TRUE(Exists(std::string("MSG-ASIDE/MSG00704") + extension)) << extension;
      }
    }
    if (c.wantReports != 0) {
      const std::string report = ReportsInOutgoing();
      EXPECT_NE(report.find("its processing ended the program 2 times in a row"), std::string::npos)
          << report;
    }
    Destroy();
    for (const char* folder : {"MSG-IN", "MSG-OUT", "MSG-ASIDE"}) {
      std::filesystem::remove_all(Path(folder));
    }
  }
}

// A message whose runs failed the same way twice and whose third run ends while it builds the
// report that sets it aside (the crash point there, in a child process). A kill there (SIGKILL)
// counts nothing: no attempt file, and the next start takes the message up as before. A crash
// (a bad memory access on the thread) is counted in the attempt file, so the next start takes it
// up alone, and after a second such crash the start after sets it aside with one report at once,
// instead of failing a third time and crashing again at every start.
TEST_F(ProcessingRetryTest, SetAsideWhoseReportCrashesTheProgramCountsAsSuch) {
  const std::vector<std::string> ini = {"ProcessingRetryDelay=1"};
  GatewayServer& first = Prepare(ini);
  SpoolMessage entry = Received("MSG00707", "alice@ext.test", {"bob@corp.test"});
  std::filesystem::create_directory(Path("MSG-OUT/MSG00707.ONX")); // every hand-off fails
  for (int run = 1; run <= 2; ++run) {
    InboundWorker worker(&first, entry);
    EXPECT_EQ(worker.ProcessInboundMessage(), 1);
  }
  ASSERT_EQ(ReadFile("MSG-IN/MSG00707.ERR").substr(0, 2), "2 ");
  Destroy();

  struct End {
    const char* label;
    CrashKind kind;
    int32_t wantFound;   // processingAttempts of the message found at that start
    const char* wantTry; // the attempt file afterwards; nullptr: none
  };

  const End ends[] = {
      {"killed", CrashKind::kKill, -1, nullptr},
      {"crashed once", CrashKind::kSegmentationFault, -1, "1\r\n"},
      {"killed after a crash", CrashKind::kKill, 1, "1\r\n"},
      {"crashed twice", CrashKind::kSegmentationFault, 1, "2\r\n"},
  };
  for (const End& end : ends) {
    SCOPED_TRACE(end.label);
    GatewayServer& gateway = Prepare(ini);
    gateway.ReloadInboundSpool();
    SpoolMessage found;
    ASSERT_TRUE(gateway.TakeNextInboundMessage(found));
    EXPECT_EQ(found.processingAttempts, end.wantFound);
    const pid_t child = fork();
    if (child == 0) {
      if (!InstallFaultNoteHandler()) {
        _exit(4);
      }
      ArmCrashPoints(SharedString("processing-aside:report"), SharedString("bob@corp.test"),
                     SharedString(), end.kind);
      gateway.ready.store(1);
      gateway.counters[kRunningInboundCounter] = 1;
      InboundWorker worker(&gateway, found);
      worker.SetAutoDelete(false);
      static_cast<void>(worker.Run());
      _exit(3); // not reached: the report ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    if (end.kind == CrashKind::kKill) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      // SIGABRT when a sanitizer takes the fault over.
      EXPECT_TRUE(WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT) << status;
    }
    if (end.wantTry == nullptr) {
      EXPECT_FALSE(Exists("MSG-IN/MSG00707.TRY")) << "a kill is counted";
    } else {
      EXPECT_EQ(ReadFile("MSG-IN/MSG00707.TRY"), end.wantTry);
    }
    EXPECT_FALSE(Exists("MSG-ASIDE"));
    Destroy();
  }
  MarkLog();
  GatewayServer& gateway = Prepare(ini);
  gateway.generatedMailSender = "postmaster@gw.corp.test";
  gateway.machineName = "gw.corp.test";
  gateway.ReloadInboundSpool();
  ASSERT_TRUE(RunQueuedUntil(gateway, [&] {
    return Drained(gateway) && !Exists("MSG-IN/MSG00707.TXT");
  })) << ::testing::PrintToString(LogLines());
  EXPECT_TRUE(Exists("MSG-ASIDE/MSG00707.TXT"));
  EXPECT_EQ(LinesWith("its processing ended the program at 2 runs in a row").size(), 1U)
      << ::testing::PrintToString(LogLines());
  EXPECT_EQ(gateway.internetQueues.CountMessages(), 1U) << "one report to the sender";
  Destroy();
  for (const char* folder : {"MSG-IN", "MSG-OUT", "MSG-ASIDE"}) {
    std::filesystem::remove_all(Path(folder));
  }
}

} // namespace
} // namespace brask
