// Inbound messages written anew through the whole inbound worker: every cause of a rebuild (HTML,
// TNEF, S/MIME and calendar removal, DSN conversion) with every setting that lists archives for
// the checks. Each message carries files.zip (a.txt, and inner.zip holding b.txt); it must be
// delivered, and python3's email package must read in the delivered file the sender's parts less
// only what the removal took away, files.zip among them byte for byte and nothing unpacked from it.
#include "classifiers/checksum_service.h"
#include "pipeline/inbound_worker.h"
#include "pipeline/processing_private.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fake_checksum_server.h"
#include "processing_fixture.h"
#include "rewritten_message.h"
#include "tests/classifiers/scanner_script.h"
#include "tests/foundation/run_command.h"

namespace brask {
namespace {

std::string RebuildFixture(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/gateway/inbound_rebuild/" + name;
}

// The leaf parts of message files as python3's email package reads them (mime_leaves.py), by
// path (none for a file that does not exist); one run of the program for all of them.
std::map<std::string, std::vector<std::string>>
MimeLeavesOf(const std::vector<std::string>& paths) {
  std::string command = "/usr/bin/python3 " + RebuildFixture("mime_leaves.py");
  for (const std::string& path : paths) {
    if (std::filesystem::exists(path)) {
      command += " '" + path + "'";
    }
  }
  int status = 0;
  std::map<std::string, std::vector<std::string>> leaves;
  std::vector<std::string>* current = nullptr;
  for (const std::string& line : SplitLines(RunCommand(command, &status))) {
    if (line.rfind("== ", 0) == 0) {
      current = &leaves[line.substr(3)];
    } else if (current != nullptr) {
      current->push_back(line);
    }
  }
  EXPECT_EQ(status, 0) << command;
  return leaves;
}

std::vector<std::string> MimeLeaves(const std::string& path) {
  return MimeLeavesOf({path})[path];
}

// The settings that make the inbound pipeline list archive entries as parts of their own.
struct ArchiveListing {
  const char* label;
  std::vector<std::string> ini;
};

// A cause of a rebuild: its settings, the message, what the removal takes away (leaves that start
// with one of these texts) and what it adds or changes.
struct RebuildCause {
  const char* label;
  std::vector<std::string> ini;
  const char* fixture;
  const char* sender;
  std::vector<std::string> removed;
  std::vector<std::string> added{};                           // at the end
  std::vector<std::pair<std::string, std::string>> renamed{}; // leaf before, leaf after
};

class InboundRebuildTest : public ProcessingTest {
protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    SetRunning(true);
  }

  GatewayServer& PrepareRebuild(const std::vector<std::string>& ini) {
    GatewayServer& gateway = Prepare(ini);
    gateway.generatedMailSender = "postmaster@gw.corp.test";
    gateway.machineName = "gw.corp.test";
    gateway.versionText = "Brask v3.49";
    return gateway;
  }

  // Runs the received message through the inbound worker on this thread.
  static int ProcessInbound(GatewayServer& gateway, const SpoolMessage& message) {
    InboundWorker worker(&gateway, message);
    return worker.ProcessInboundMessage();
  }

  // Receives the text from sender for bob@corp.test as "MSG" + number and runs it through the
  // inbound worker; the path of its output in "MSG-OUT".
  std::string ReceiveAndProcess(GatewayServer& gateway, int number, const std::string& text,
                                const char* sender = "alice@ext.test") {
    const std::string name = "MSG" + std::to_string(number);
    const SpoolMessage received = Received(name, sender, {"bob@corp.test"}, 3, text);
    EXPECT_EQ(ProcessInbound(gateway, received), 1);
    EXPECT_FALSE(std::filesystem::exists(Path("MSG-IN/" + name + ".TXT")));
    return Path("MSG-OUT/" + name + ".TXT");
  }

  // Whether a logged line holds the text.
  bool LoggedRebuild(const std::string& text) { return !LinesWith(text).empty(); }
};

// The leaves the delivered message must have: those of the sent one, less the removed, with the
// renamed ones changed and the added ones at the end.
std::vector<std::string> WantedLeaves(const std::vector<std::string>& sent,
                                      const RebuildCause& cause) {
  std::vector<std::string> want;
  for (std::string leaf : sent) {
    bool removed = false;
    for (const std::string& prefix : cause.removed) {
      removed = removed || leaf.rfind(prefix, 0) == 0;
    }
    for (const auto& [before, after] : cause.renamed) {
      if (leaf == before) {
        leaf = after;
      }
    }
    if (!removed) {
      want.push_back(leaf);
    }
  }
  want.insert(want.end(), cause.added.begin(), cause.added.end());
  return want;
}

TEST_F(InboundRebuildTest, RebuiltMessagesAreDeliveredWithTheSendersPartsOnly) {
  ScannerEnvironment scannerEnvironment;
  const std::vector<ArchiveListing> listings = {
      {"no archive listing", {}},
      {"attachment check in zip files", {"InboundBlockAtt=*.exe", "InboundBlockAttInZip=1"}},
      {"executable in zip", {"InboundBlockAttExeZip=1"}},
      {"password-protected zip", {"InboundBlockAttZipPP=1"}},
      {"virus scan without the scanner's own zip support",
       {"ScanInboundMessages=1", "VirusScanner=" + ScannerScript(), "VirusScannerPara=<FILE>",
        "VirusScannerScanZip=0"}},
  };
  const std::vector<RebuildCause> causes = {
      {"HTML removal", {"InboundRemoveHTML=1"}, "html_zip.eml", "alice@ext.test", {"text/html"}},
      {"TNEF removal",
       {"InboundRemoveTNEF=1"},
       "tnef_zip.eml",
       "alice@ext.test",
       {"file winmail.dat "},
       {"file report.txt f9c9074fa467bb27b0df8d6f164bd72e"}},
      {"S/MIME signature removal",
       {"InboundSMIMESign=*:*:remove:2"},
       "smime_zip.eml",
       "alice@ext.test",
       {"file smime.p7s "}},
      {"calendar removal",
       {"InboundRemoveCal=1"},
       "calendar_zip.eml",
       "alice@ext.test",
       {"text/html", "text/calendar"}},
      {"DSN conversion",
       {"DSNFormat=2"},
       "dsn_zip.eml",
       "",
       {},
       {},
       {{"message/delivery-status", "message/xdelivery-status"}}},
  };
  std::vector<std::string> fixtures;
  for (const RebuildCause& cause : causes) {
    fixtures.push_back(RebuildFixture(cause.fixture));
  }
  std::map<std::string, std::vector<std::string>> sent = MimeLeavesOf(fixtures);

  // What each run must have delivered, read back in one go at the end.
  struct Delivered {
    std::string label;
    std::string path;
    std::vector<std::string> want;
  };

  std::vector<Delivered> delivered;
  int n = 0;
  for (const RebuildCause& cause : causes) {
    const std::string fixture = RebuildFixture(cause.fixture);
    ASSERT_FALSE(sent[fixture].empty()) << fixture;
    for (const ArchiveListing& listing : listings) {
      const std::string label = std::string(cause.label) + ", " + listing.label;
      SCOPED_TRACE(label);
      MarkLog();
      std::vector<std::string> ini = cause.ini;
      ini.insert(ini.end(), listing.ini.begin(), listing.ini.end());
      GatewayServer& gateway = PrepareRebuild(ini);
      const std::string output =
          ReceiveAndProcess(gateway, 10100 + ++n, ReadPathBytes(fixture), cause.sender);
      EXPECT_TRUE(LinesWith("could not be queued").empty());
      EXPECT_EQ(QueueListing(gateway.internalQueues),
                (std::vector<std::string>{"exch-3-1: [bob@corp.test]"}));
      // The listing took place: the summary names the entry of the inner archive.
      bool listed = false;
      for (const std::string& line : LinesWith("  Att: [")) {
        listed = listed || line.find("]: b.txt") != std::string::npos;
      }
      EXPECT_EQ(listed, !listing.ini.empty());
      // Written anew: the boundaries are the writer's.
      EXPECT_NE(ReadPathBytes(output).find("boundary=\"_NextPart_"), std::string::npos);
      delivered.push_back({label, output, WantedLeaves(sent[fixture], cause)});
      Destroy();
    }
  }
  std::vector<std::string> outputs;
  for (const Delivered& run : delivered) {
    outputs.push_back(run.path);
  }
  std::map<std::string, std::vector<std::string>> got = MimeLeavesOf(outputs);
  for (const Delivered& run : delivered) {
    SCOPED_TRACE(run.label);
    EXPECT_EQ(got[run.path], run.want);
  }
}

// An executable inside a zip that the exploit check finds, with an action that delivers the
// message marked: the recipient gets files.zip whole, never the program unpacked from it.
TEST_F(InboundRebuildTest, AnExecutableFoundInAZipStaysInside) {
  GatewayServer& gateway = PrepareRebuild(
      {"InboundRemoveHTML=1", "InboundBlockAttExeZip=1", "InboundBlockExplNDRTyp=5"});
  const std::string fixture = RebuildFixture("html_exe_zip.eml");
  const std::string output = ReceiveAndProcess(gateway, 10201, ReadPathBytes(fixture));
  EXPECT_TRUE(LoggedRebuild("  Why: Blocked exploit"));
  std::vector<std::string> want = MimeLeaves(fixture);
  want.erase(std::remove(want.begin(), want.end(), "text/html"), want.end());
  EXPECT_EQ(MimeLeaves(output), want);
  EXPECT_NE(ReadPathBytes(output).find("Subject: Files and a program [expl]"), std::string::npos);
}

// "InboundAssembleHdr": the fields it names travel into a message written anew, besides the
// transport and client fields; others are left behind. A copy keeps every field.
TEST_F(InboundRebuildTest, AssembledMessagesKeepTheListedFields) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool wantCustom;
    bool wantOther;
  };

  const Case cases[] = {
      {"written anew, nothing listed", {"InboundRemoveHTML=1"}, false, false},
      {"written anew, the field listed",
       {"InboundRemoveHTML=1", "InboundAssembleHdr=X-Customer-Ref"},
       true,
       false},
      {"two fields listed, case ignored",
       {"InboundRemoveHTML=1", "InboundAssembleHdr=x-customer-ref", "InboundAssembleHdr=X-Other"},
       true,
       true},
      {"copied: every field stays", {"InboundAssembleHdr=X-Customer-Ref"}, true, true},
  };
  std::string text = ReadPathBytes(RebuildFixture("html_zip.eml"));
  text.insert(text.find("Content-Type:"),
              "X-Customer-Ref: 4711\r\nX-Other: kept only when listed\r\n");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = PrepareRebuild(c.ini);
    const std::string output = ReceiveAndProcess(gateway, 10300 + ++n, text);
    // Each field a line of its own (the carried ones come first).
    const std::string written = ReadPathBytes(output);
    const std::string header = "\r\n" + written.substr(0, written.find("\r\n\r\n") + 2);
    EXPECT_EQ(header.find("\r\nX-Customer-Ref: 4711\r\n") != std::string::npos, c.wantCustom)
        << header;
    EXPECT_EQ(header.find("\r\nX-Other: kept only when listed\r\n") != std::string::npos,
              c.wantOther)
        << header;
    // The transport fields travel in any case.
    EXPECT_NE(header.find("Message-ID: <rebuild-html@ext.test>"), std::string::npos) << header;
    Destroy();
  }
}

// "InboundRemoveInvalidHeaderLines": a copy with header edits turns a header line that is no
// field (no colon, no leading blank) into a field of its own; without it the line is copied as
// it came.
TEST_F(InboundRebuildTest, CopyTurnsInvalidHeaderLinesIntoFields) {
  struct Case {
    const char* label;
    const char* setting;
    const char* want;
  };

  const Case cases[] = {
      {"off: copied as it came", "InboundRemoveInvalidHeaderLines=0",
       "\r\nThis line is no header field\r\n"},
      {"on: marked", "InboundRemoveInvalidHeaderLines=1",
       "\r\nX-RemoveInvalidHeaderLines: This line is no header field\r\n"},
  };
  const std::string text = "From: Alice <alice@ext.test>\r\n"
                           "To: bob@corp.test\r\n"
                           "This line is no header field\r\n"
                           "Subject: Plain\r\n"
                           "Message-ID: <invalid-line@ext.test>\r\n"
                           "\r\n"
                           "Hello Bob.\r\n";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A header rule makes the copy one with header edits.
    GatewayServer& gateway = PrepareRebuild({c.setting, "InboundHeader=:::X-Checked: yes"});
    const std::string output = ReceiveAndProcess(gateway, 10400 + ++n, text);
    const std::string written = ReadPathBytes(output);
    EXPECT_NE(written.find(c.want), std::string::npos) << written;
    EXPECT_NE(written.find("\r\nX-Checked: yes\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\n\r\nHello Bob.\r\n"), std::string::npos) << written;
    Destroy();
  }
}

// "InboundExclBlockCCSReport": a message that the checksum service lists (a fake server on
// 127.0.0.1 answering "listed") goes to the report addresses as well, merged as "InboundAutoBCC"
// is: an address already among the recipients (case ignored) once, one that does not parse
// skipped. A message the service does not list does not.
TEST_F(InboundRebuildTest, ChecksumServiceReportAddressesGetTheListedMessages) {
  NetworkLayerForTest network;

  struct Case {
    const char* label;
    Reply reply;
    std::vector<std::string> want;
  };

  const Case cases[] = {
      {"listed", {.flags3 = 0x80}, {"exch-3-1: [bob@corp.test ccs-report@corp.test]"}},
      {"not listed", {}, {"exch-3-1: [bob@corp.test]"}},
  };
  const std::string text = "From: Alice <alice@ext.test>\r\nTo: bob@corp.test\r\n"
                           "Subject: Offer\r\nMessage-ID: <ccs@ext.test>\r\n\r\n"
                           "Cheap watches, today only, at our shop.\r\n"
                           "Order now and save on every watch of the collection.\r\n";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeChecksumServer server(0, c.reply);
    GatewayServer& gateway = PrepareRebuild(
        {"InboundBlockCCS=1", "OutboundCCSIP=127.0.0.1", "InboundBlockCCSNDRTyp=7",
         "InboundExclBlockCCSReport=ccs-report@corp.test",
         "InboundExclBlockCCSReport=BOB@corp.test", "InboundExclBlockCCSReport=no address"});
    gateway.serviceStates[kServiceChecksumPort].store(server.Port());
    gateway.serviceStates[kServiceChecksumVersion].store(1);
    gateway.serviceStates[kServiceChecksumAvailable].store(1);
    const std::string output = ReceiveAndProcess(gateway, 10500 + ++n, text);
    EXPECT_EQ(server.Queries().size(), 1u);
    EXPECT_EQ(QueueListing(gateway.internalQueues), c.want);
    Destroy();
  }
}

// A message whose hand-off fails the same way at every run (the name of its output's control
// file is taken by a folder) stays in "MSG-IN" for the next start twice; at the third run it is
// moved aside with the reason logged and its sender gets a failure report. One that gets past
// the obstacle before is delivered and leaves nothing behind.
TEST_F(InboundRebuildTest, AMessageFailingAtEveryRunIsSetAsideAndItsSenderTold) {
  struct Case {
    const char* label;
    int failingRuns; // the obstacle is removed before the run after these
    bool wantAside;
  };

  const Case cases[] = {
      {"fails at every run", 3, true},
      {"fails twice, then gets through", 2, false},
  };
  const std::string text = "From: Alice <alice@ext.test>\r\nTo: bob@corp.test\r\n"
                           "Subject: Plain\r\nMessage-ID: <fails@ext.test>\r\n\r\nHello Bob.\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MarkLog();
    PrepareRebuild({});
    const SpoolMessage received =
        Received("MSG00601", "alice@ext.test", {"bob@corp.test"}, 3, text);
    std::filesystem::create_directory(Path("MSG-OUT/MSG00601.ONX"));
    Destroy();
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(run);
      if (run > c.failingRuns) {
        std::filesystem::remove(Path("MSG-OUT/MSG00601.ONX"));
      }
      // Received, then found by the spool reload of each later start.
      GatewayServer& gateway = PrepareRebuild({});
      if (run == 1) {
        EXPECT_EQ(ProcessInbound(gateway, received), 1);
      } else {
        gateway.ReloadInboundSpool();
        gateway.ready.store(1);
        gateway.StartQueuedProcessing();
        ASSERT_TRUE(WaitFor([&] { return Drained(gateway); }));
      }
      const bool aside = c.wantAside && run == 3;
      const bool delivered = run > c.failingRuns;
      EXPECT_EQ(std::filesystem::exists(Path("MSG-IN/MSG00601.TXT")), !aside && !delivered);
      EXPECT_EQ(std::filesystem::exists(Path("MSG-IN/MSG00601.ERR")), !aside && !delivered);
      EXPECT_EQ(std::filesystem::exists(Path("MSG-ASIDE/MSG00601.TXT")), aside);
      EXPECT_EQ(QueueListing(gateway.internalQueues),
                delivered ? std::vector<std::string>{"exch-3-1: [bob@corp.test]"}
                          : std::vector<std::string>{});
      // The failure report to the sender goes to the Internet queues.
      EXPECT_EQ(gateway.internetQueues.CountMessages(), aside ? 1u : 0u);
      Destroy();
    }
    EXPECT_EQ(LinesWith("could not be queued; it stays in MSG-IN").size(),
              static_cast<size_t>(c.wantAside ? 2 : c.failingRuns));
    EXPECT_EQ(LinesWith("Moved aside to " + Path("MSG-ASIDE/") + ": " + Path("MSG-IN/MSG00601.TXT"))
                  .size(),
              c.wantAside ? 1u : 0u);
    EXPECT_EQ(LinesWith("its processing failed in the same way at 3 runs in a row: Error: ").size(),
              c.wantAside ? 1u : 0u);
    EXPECT_EQ(LinesWith("Sending DSN (type failed) 5.3.0").size(), c.wantAside ? 1u : 0u);
    if (c.wantAside) {
      // Everything of the message went aside together; the report holds the reason.
      for (const char* extension : {".INX", ".ERR"}) {
        EXPECT_TRUE(std::filesystem::exists(Path(std::string("MSG-ASIDE/MSG00601") + extension)))
            << extension;
      }
      std::string report;
      for (const std::string& file : Files("MSG-OUT", ".TXT")) {
        report += ReadFile("MSG-OUT/" + file);
      }
      EXPECT_NE(report.find("The message could not be processed for delivery"), std::string::npos)
          << report;
      EXPECT_NE(report.find("alice@ext.test"), std::string::npos) << report;
    }
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
    std::filesystem::remove_all(Path("MSG-ASIDE"));
  }
}

// The envelope edits of the inbound hand-off: "InboundRemoveDSNSuccess" clears NOTIFY=SUCCESS
// unless the sender has the receipt exemption (a sender of the maker's domain with
// "InboundRemoveRRExclQovr"); the extra copies are merged after "InboundAutoBCC".
TEST_F(InboundRebuildTest, HandOffEnvelopeEdits) {
  struct Case {
    const char* label;
    bool exempt;
    uint32_t wantFlags;
  };

  const Case cases[] = {
      {"success notification cleared", false, EnvelopeRecipient::NotifyFailure},
      {"kept for an exempt sender", true,
       EnvelopeRecipient::NotifySuccess | EnvelopeRecipient::NotifyFailure},
  };
  PrepareRebuild({"InboundAutoBCC=copy@corp.test", "InboundRemoveDSNSuccess=1"});
  StringArray more;
  more.Append(SharedString("report@corp.test"));
  more.Append(SharedString("COPY@corp.test"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecipientArray recipients;
    EnvelopeRecipient bob(SharedString("bob@corp.test"));
    bob.dsnFlags = EnvelopeRecipient::NotifySuccess | EnvelopeRecipient::NotifyFailure;
    recipients.Append(bob);
    EnvelopeRecipient sender(SharedString("alice@ext.test"));
    ApplyHandOffSettings(GatewayServer::Config(), keyname::InboundAutoBCC,
                         keyname::InboundRemoveDSNSuccess, keyname::InboundRemoveDSNFull,
                         recipients, sender, more, c.exempt);
    EXPECT_EQ(RecipientText(recipients), "bob@corp.test copy@corp.test report@corp.test");
    EXPECT_EQ(recipients.At(1)->dsnFlags, c.wantFlags);
  }
}

} // namespace
} // namespace brask
