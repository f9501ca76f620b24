// The approve action and the user-defined method: /bin/sh scripts as the administrator's programs,
// the exit-code masks and the return file, the part files as a python3 reader sees them, paths
// with a blank, the deletion of every temporary file (also after a failed write), the
// serialisation of the approve programs and the end of a program that runs too long.
#include "config/app_context.h"
#include "mailformat/mime_parser.h"
#include "pipeline/inbound_worker.h"
#include "pipeline/part_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "processing_fixture.h"

namespace brask {
namespace {

const std::string kReporter = std::string(BRASK_FIXTURES) + "/gateway/hooks/part_report.py";

// A message with a From display name in an encoded word, two To entries (one with an encoded
// display name holding CR LF), a subject with non-ASCII letters and one attachment.
const char* const kMessageWithAttachment =
    "From: =?utf-8?q?J=C3=B6rg_M=C3=BCller?= <jm@ext.test>\r\n"
    "To: \"Bob\" <bob@corp.test>, =?utf-8?q?Eve=0D=0AMallory?= <eve@corp.test>\r\n"
    "Subject: =?utf-8?q?Quartal_r=C3=A9sum=C3=A9?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "First line\r\n"
    "Zweite Zeile \xC3\xA4\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream; name=\"report.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"report.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAw==\r\n"
    "--b1--\r\n";

// No From, no parts.
const char* const kPlainMessage = "To: bob@corp.test\r\n"
                                  "Subject: Hello\r\n"
                                  "\r\n"
                                  "Just text\r\n";

class ApproveProgramTest : public ProcessingTest {
protected:
  // Writes an executable /bin/sh script into the program folder.
  void Script(const std::string& name, const std::string& body) {
    Put(name, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(Path(name).c_str(), 0755), 0);
  }

  // A received message in "MSG-IN" from a peer (no address when address is empty), parsed by
  // the worker's parser into message_; the parser's part files live as long as the test.
  SpoolMessage ReceiveAndParse(const std::string& text, const char* address = "192.0.2.1",
                               const char* peerName = "mx.ext.test", bool wholeCopy = false) {
    SpoolMessage entry =
        Received("MSG00001", "alice@ext.test", {"bob@corp.test", "eve@corp.test"}, 3, text);
    entry.peer = HostAddresses::FromName(SharedString(peerName));
    if (address[0] != '\0') {
      entry.peer.SetAddress(Address(address));
    }
    const uint64_t options = wholeCopy ? uint64_t{kParseWholeMessage} : uint64_t{0};
    message_ = MailMessage();
    EXPECT_EQ(ParseMessageFile(parser_, entry.messagePath, message_, nullptr, false, &options), 0);
    // Parts the parser keeps in memory get their files now, so that the temporary folder before
    // a hook holds every part file and a comparison after it shows only what the hook left.
    for (uint32_t i = 1; i <= message_.parts.Count(); ++i) {
      (void)message_.parts.At(i)->Path();
    }
    return entry;
  }

  // The regular files of the temporary folder.
  std::set<std::string> TempFiles() {
    std::set<std::string> names;
    const std::string folder = GetAppContext()->GetTempFolder().CStr();
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      if (item.is_regular_file()) {
        names.insert(item.path().filename().string());
      }
    }
    return names;
  }

  // The lines of a file in the program folder, without line ends.
  std::vector<std::string> FileLines(const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in(Path(name));
    std::string line;
    while (std::getline(in, line)) {
      lines.push_back(line);
    }
    return lines;
  }

  int Approve(InboundWorker& worker, SharedString& tag, int32_t& action) {
    return worker.RunApproveAction(message_, SharedString("sls bayes "), SharedString("text subj "),
                                   40, 12, tag, action);
  }

  // Runs one hook on the parsed message: the approve action with the tag "heuristic" and action
  // 4 (its result; the two values must stay unless it answers 2), or the user-defined method (1
  // when it blocks, else 0).
  int RunHook(InboundWorker& worker, bool approve) {
    if (!approve) {
      return worker.RunUserDefinedMethod(message_, SharedString("text subj ")) ? 1 : 0;
    }
    SharedString tag("heuristic");
    int32_t action = 4;
    const int result = Approve(worker, tag, action);
    if (result != kApproveChanged) {
      EXPECT_STREQ(tag.CStr(), "heuristic");
      EXPECT_EQ(action, 4);
    }
    return result;
  }

  MimeParser parser_{true};
  MailMessage message_;
};

// The exit codes against the default masks; the return file counts for exit code 2 only.
TEST_F(ApproveProgramTest, ExitCodesDecideWithTheDefaultMasks) {
  GatewayServer& gateway = Prepare({"InboundApproveActionExe=approve.sh", "Verbose=1"});
  const SpoolMessage entry = ReceiveAndParse(kPlainMessage);

  struct Case {
    const char* label;
    int exitCode;
    const char* answer; // written into the return file
    int want;
    const char* wantTag;
    int32_t wantAction;
    const char* wantLine; // "" for none
  };

  const Case cases[] = {
      {"approved", 0, "", 0, "heuristic", 4, "  Apr: method and action approved"},
      {"not approved", 5, "", 5, "heuristic", 4, "  Apr: method and action not approved"},
      {"changed", 2, "sls\r\n7\r\n", 2, "sls", 7, "  Apr: new method sls 7"},
      {"changed, blanks and sign", 2, "phi\n  -3x\n", 2, "phi", -3, "  Apr: new method phi -3"},
      {"one line only", 2, "sls\r\n", 1, "heuristic", 4, ""},
      {"empty return file", 2, "", 1, "heuristic", 4, ""},
      {"exit 1", 1, "sls\r\n7\r\n", 1, "heuristic", 4, "  Apr: script failure"},
      {"exit 3", 3, "", 1, "heuristic", 4, "  Apr: script failure"},
      {"exit 4", 4, "", 1, "heuristic", 4, "  Apr: script failure"},
      {"exit 6", 6, "", 1, "heuristic", 4, "  Apr: script failure"},
      {"exit 200", 200, "", 1, "heuristic", 4, "  Apr: script failure"},
  };
  const std::set<std::string> before = TempFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Script("approve.sh", "printf '" + std::string(c.answer) + "' > \"$2\"\nexit " +
                             std::to_string(c.exitCode) + "\n");
    InboundWorker worker(&gateway, entry);
    SharedString tag("heuristic");
    int32_t action = 4;
    MarkLog();
    EXPECT_EQ(Approve(worker, tag, action), c.want);
    EXPECT_STREQ(tag.CStr(), c.wantTag);
    EXPECT_EQ(action, c.wantAction);
    const std::vector<std::string> lines = LinesWith("Apr:");
    if (c.wantLine[0] == '\0') {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1U);
      EXPECT_EQ(lines[0], std::string("0000: ") + c.wantLine);
    }
    EXPECT_EQ(TempFiles(), before);
  }
}

// Other masks, a program that cannot be found, and a stop request.
TEST_F(ApproveProgramTest, NoDecisionWithoutARun) {
  {
    GatewayServer& gateway = Prepare({"Verbose=1"}); // the default "ApproveAction.vbs"
    const SpoolMessage entry = ReceiveAndParse(kPlainMessage);
    InboundWorker worker(&gateway, entry);
    SharedString tag("sls");
    int32_t action = 7;
    MarkLog();
    EXPECT_EQ(Approve(worker, tag, action), kApproveNoDecision);
    EXPECT_TRUE(LinesWith("Apr:").empty());
  }
  GatewayServer& gateway =
      Prepare({"InboundApproveActionExe=approve.sh", "InboundApproveActionExeExitCode=xxxX",
               "InboundApproveActionExeExitCodeNot=X"});
  const SpoolMessage entry = ReceiveAndParse(kPlainMessage);
  Script("approve.sh", "echo ran > ran.txt\nexit 3\n");
  InboundWorker worker(&gateway, entry);
  SharedString tag("sls");
  int32_t action = 7;
  EXPECT_EQ(Approve(worker, tag, action), kApproveApproved);
  Script("approve.sh", "exit 0\n");
  EXPECT_EQ(Approve(worker, tag, action), kApproveRejected);
  std::filesystem::remove(Path("ran.txt"));
  SetRunning(false);
  EXPECT_EQ(Approve(worker, tag, action), kApproveNoDecision);
  EXPECT_FALSE(std::filesystem::exists(Path("ran.txt")));
}

// The data file and the part files, as a python3 program reads them.
TEST_F(ApproveProgramTest, PartFilesAsAProgramReadsThem) {
  struct Case {
    const char* label;
    bool approve;
    const char* text;
    const char* address;
    const char* peerName;
    std::vector<std::string> want;
  };

  const Case cases[] = {
      {"approve, attachment, IPv4",
       true,
       kMessageWithAttachment,
       "192.0.2.1",
       "mx.ext.test",
       {"10", "MSG00001.TXT",
        "'-info.txt' ansi ['heuristic', '4', 'sls bayes ', 'text subj ', '192.0.2.1', "
        "'mx.ext.test', '40', '12']",
        "'-info-uc.txt' utf16 ['Quartal résumé']",
        "'-text-plain.txt' utf16 ['First line', 'Zweite Zeile ä']", "'-html-plain.txt' utf16 []",
        "'-env-email.txt' ansi ['alice@ext.test', 'bob@corp.test', 'eve@corp.test']",
        "'-msg-email.txt' ansi ['jm@ext.test', 'bob@corp.test', 'eve@corp.test']",
        "'-msg-email-disp.txt ' utf16 ['Jörg Müller', 'Bob', 'Eve  Mallory']",
        "'-att.txt' ansi ['stored file']", "'-att-disp.txt ' utf16 ['report.bin']"}},
      {"user-defined method, no attachment, IPv6",
       false,
       kPlainMessage,
       "2001:db8::1",
       "v6.ext.test",
       {"10", "MSG00001.TXT",
        "'-info.txt' ansi ['', '99', '', 'text subj ', '2001:db8:0:0:0:0:0:1', 'v6.ext.test', "
        "'0', '0']",
        "'-info-uc.txt' utf16 ['Hello']", "'-text-plain.txt' utf16 ['Just text']",
        "'-html-plain.txt' utf16 []",
        "'-env-email.txt' ansi ['alice@ext.test', 'bob@corp.test', 'eve@corp.test']",
        "'-msg-email.txt' ansi ['', 'bob@corp.test']", "'-msg-email-disp.txt ' utf16 ['', '']",
        "(empty)", "(empty)"}},
      {"approve, host without address",
       true,
       kPlainMessage,
       "",
       "unknown",
       {"10", "MSG00001.TXT",
        "'-info.txt' ansi ['heuristic', '4', 'sls bayes ', 'text subj ', '255.255.255.255', "
        "'unknown', '40', '12']",
        "'-info-uc.txt' utf16 ['Hello']", "'-text-plain.txt' utf16 ['Just text']",
        "'-html-plain.txt' utf16 []",
        "'-env-email.txt' ansi ['alice@ext.test', 'bob@corp.test', 'eve@corp.test']",
        "'-msg-email.txt' ansi ['', 'bob@corp.test']", "'-msg-email-disp.txt ' utf16 ['', '']",
        "(empty)", "(empty)"}},
  };
  GatewayServer& gateway =
      Prepare({"InboundApproveActionExe=report.sh", "InboundBlockUDMExe=report.sh",
               "InboundBlockUDMArg=<DATAFILE>"});
  Script("report.sh", "python3 '" + kReporter + "' \"$1\" > report.txt\nexit 1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SpoolMessage entry = ReceiveAndParse(c.text, c.address, c.peerName);
    const std::set<std::string> before = TempFiles();
    InboundWorker worker(&gateway, entry);
    // Exit code 1: no decision, or a block with the default mask.
    EXPECT_EQ(RunHook(worker, c.approve), 1);
    EXPECT_EQ(FileLines("report.txt"), c.want);
    EXPECT_EQ(TempFiles(), before);
  }
}

// The user-defined method: its exit mask, the raw copy, an argument text without placeholders,
// a missing raw copy and a program that cannot be found.
TEST_F(ApproveProgramTest, UserDefinedMethodRuns) {
  GatewayServer& gateway = Prepare({"InboundBlockUDMExe=udm.sh", "InboundBlockUDMExeExitCode=XxX"});
  const SpoolMessage entry = ReceiveAndParse(kPlainMessage, "192.0.2.1", "mx.ext.test", true);
  const std::set<std::string> before = TempFiles();

  struct Case {
    const char* label;
    int exitCode;
    bool wantBlocked;
  };

  const Case cases[] = {
      {"0 passes", 0, false}, {"1 blocks", 1, true}, {"2 passes", 2, false}, {"3 blocks", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The default argument text "<RAWMSG>": one argument, the stored copy of the message.
    Script("udm.sh", "echo \"$#\" > args.txt\ncat \"$1\" >> args.txt\nexit " +
                         std::to_string(c.exitCode) + "\n");
    InboundWorker worker(&gateway, entry);
    EXPECT_EQ(worker.RunUserDefinedMethod(message_, SharedString()), c.wantBlocked);
    const std::vector<std::string> args = FileLines("args.txt");
    ASSERT_GE(args.size(), 2U);
    EXPECT_EQ(args[0], "1");
    EXPECT_EQ(args[1], "To: bob@corp.test\r");
    EXPECT_EQ(TempFiles(), before);
  }

  // Neither placeholder: no part file exists while the program runs; only its exit code counts.
  GatewayServer& plain = Prepare({"InboundBlockUDMExe=udm.sh", "InboundBlockUDMArg=--check"});
  const SpoolMessage plainEntry = ReceiveAndParse(kPlainMessage);
  const std::set<std::string> plainBefore = TempFiles();
  Script("udm.sh", "echo \"$# $1\" > args.txt\nls TEMP > listing.txt\nexit 4\n");
  InboundWorker plainWorker(&plain, plainEntry);
  EXPECT_TRUE(plainWorker.RunUserDefinedMethod(message_, SharedString()));
  EXPECT_EQ(FileLines("args.txt"), std::vector<std::string>{"1 --check"});
  const std::vector<std::string> listing = FileLines("listing.txt");
  EXPECT_EQ(std::set<std::string>(listing.begin(), listing.end()), plainBefore);

  // "<RAWMSG>" without a stored copy: no run, no block.
  GatewayServer& raw = Prepare({"InboundBlockUDMExe=udm.sh"});
  const SpoolMessage rawEntry = ReceiveAndParse(kPlainMessage);
  Script("udm.sh", "echo ran > ran.txt\nexit 1\n");
  InboundWorker rawWorker(&raw, rawEntry);
  EXPECT_FALSE(rawWorker.RunUserDefinedMethod(message_, SharedString()));
  EXPECT_FALSE(std::filesystem::exists(Path("ran.txt")));

  // A program that cannot be found never blocks.
  GatewayServer& missing = Prepare({"InboundBlockUDMExe=missing.sh", "InboundBlockUDMArg=x"});
  InboundWorker missingWorker(&missing, rawEntry);
  EXPECT_FALSE(missingWorker.RunUserDefinedMethod(message_, SharedString()));
}

// The user-defined method as a gated check: its switch, its exclusion lists (which leave their
// tag) and status reports, which it checks too.
TEST_F(ApproveProgramTest, UserDefinedMethodBehindItsGate) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool statusReport;
    bool want;
    const char* wantTags;
  };

  const Case cases[] = {
      {"switch off", {}, false, false, "text "},
      {"on", {"InboundBlockUDM=1"}, false, true, "text "},
      {"status report", {"InboundBlockUDM=1"}, true, true, "text "},
      {"sender excluded",
       {"InboundBlockUDM=1", "InboundExclBlockUDMFromAddress=alice@ext.test"},
       false,
       false,
       "text udm "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("InboundBlockUDMExe=udm.sh");
    ini.emplace_back("InboundBlockUDMArg=<DATAFILE>");
    GatewayServer& gateway = Prepare(ini);
    const SpoolMessage entry = ReceiveAndParse(kPlainMessage);
    // The information line 4 (the exclusion tags text) of the data file, then exit 1.
    Script("udm.sh", "head -n 2 \"$1\" | tail -n 1 | tr -d '\\r' > info.txt\n"
                     "sed -n 4p \"$(cat info.txt)\" > tags.txt\nexit 1\n");
    std::filesystem::remove(Path("tags.txt"));
    CheckGateFlags flags;
    flags.statusReport = c.statusReport;
    SharedString tags("text ");
    InboundWorker worker(&gateway, entry);
    EXPECT_EQ(worker.CheckUserDefinedMethod(flags, message_, tags), c.want);
    EXPECT_STREQ(tags.CStr(), c.wantTags);
    if (c.want) {
      EXPECT_EQ(FileLines("tags.txt"), std::vector<std::string>{"text \r"});
    } else {
      EXPECT_FALSE(std::filesystem::exists(Path("tags.txt")));
    }
  }
}

// The next name AppContext::CreateTempFile gives after the one given: the counter of five
// base-36 digits plus steps.
std::string TempNameAfter(const std::string& path, int steps) {
  const std::string digits = path.substr(path.size() - 5);
  const uint64_t value = std::stoull(digits, nullptr, 36) + static_cast<uint64_t>(steps);
  std::string next;
  for (uint64_t rest = value; next.size() < 5; rest /= 36) {
    next.insert(next.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[rest % 36]);
  }
  return path.substr(0, path.size() - 5) + next;
}

// A part file that cannot be written (a folder stands where it goes): no run, result 1 or no
// block, and every file written so far is gone.
TEST_F(ApproveProgramTest, FailedPartFileDeletesWhatWasWritten) {
  GatewayServer& gateway = Prepare({"InboundApproveActionExe=run.sh", "InboundBlockUDMExe=run.sh",
                                    "InboundBlockUDMArg=<DATAFILE>"});
  const SpoolMessage entry = ReceiveAndParse(kMessageWithAttachment);
  Script("run.sh", "echo ran > ran.txt\nexit 5\n");

  struct Case {
    const char* label;
    bool approve;
    const char* suffix;
  };

  const Case cases[] = {{"approve, HTML lines", true, "-html-plain.txt"},
                        {"approve, attachment names", true, "-att-disp.txt "},
                        {"user-defined method, information", false, "-info.txt"},
                        {"user-defined method, addresses", false, "-msg-email.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::set<std::string> before = TempFiles();
    SharedString probe;
    ASSERT_TRUE(GetAppContext()->MakeTempFileName(probe));
    std::filesystem::remove(probe.CStr());
    // The approve action takes a name for its return file before the data file's.
    const std::string blocked = TempNameAfter(probe.CStr(), c.approve ? 2 : 1) + c.suffix;
    std::filesystem::create_directory(blocked);
    InboundWorker worker(&gateway, entry);
    EXPECT_EQ(RunHook(worker, c.approve), c.approve ? kApproveNoDecision : 0);
    EXPECT_FALSE(std::filesystem::exists(Path("ran.txt")));
    EXPECT_EQ(TempFiles(), before);
    std::filesystem::remove(blocked);
  }
}

// A program still running after the limit is ended with its process group and reaped.
TEST_F(ApproveProgramTest, ProgramPastTheLimitIsEnded) {
  GatewayServer& gateway =
      Prepare({"InboundApproveActionExe=slow.sh", "InboundBlockUDMExe=slow.sh",
               "InboundBlockUDMArg=<DATAFILE>", "InboundBlockUDMExeExitCode=xX"});
  const SpoolMessage entry = ReceiveAndParse(kPlainMessage);
  const std::set<std::string> before = TempFiles();
  Script("slow.sh", "echo $$ > pid.txt\nsleep 30 &\necho $! >> pid.txt\nwait\nexit 0\n");
  for (bool approve : {true, false}) {
    SCOPED_TRACE(approve ? "approve" : "user-defined method");
    InboundWorker worker(&gateway, entry);
    worker.SetHookProgramTimeout(1500);
    EXPECT_EQ(RunHook(worker, approve), approve ? kApproveNoDecision : 0);
    const std::vector<std::string> pids = FileLines("pid.txt");
    ASSERT_EQ(pids.size(), 2U);
    // The program itself is reaped before the call returns; what it started was killed with its
    // group and is gone once the system's first process has reaped it.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pids[0])) << pids[0];
    EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists("/proc/" + pids[1]); }, kLongWait))
        << pids[1];
    EXPECT_EQ(TempFiles(), before);
  }
}

// Every path reaches the program as one argument when the program folder's path holds a blank.
class ApproveProgramBlankHomeTest : public ApproveProgramTest {
protected:
  void SetUp() override {
    ApproveProgramTest::SetUp();
    parent_ = dir_;
    dir_ = parent_ / "home with blank";
    std::filesystem::create_directory(dir_);
    setenv("BRASK_HOME", dir_.c_str(), 1); // NOLINT(concurrency-mt-unsafe): no other thread runs
    SetProgramFolder(SharedString((dir_.string() + "/").c_str()));
  }

  void TearDown() override {
    ApproveProgramTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(parent_, ignored);
  }

  std::filesystem::path parent_;
};

TEST_F(ApproveProgramBlankHomeTest, EveryPathIsOneArgument) {
  GatewayServer& gateway = Prepare({"InboundApproveActionExe=args.sh", "InboundBlockUDMExe=args.sh",
                                    "InboundBlockUDMArg=<RAWMSG> <DATAFILE>"});
  const SpoolMessage entry = ReceiveAndParse(kPlainMessage, "192.0.2.1", "mx.ext.test", true);
  ASSERT_NE(std::string(GetAppContext()->GetTempFolder().CStr()).find(' '), std::string::npos);
  Script("args.sh",
         "echo \"$#\" > args.txt\nfor a in \"$@\"; do\n"
         "  if [ -f \"$a\" ]; then echo file >> args.txt; else echo \"$a\" >> args.txt; fi\n"
         "done\nexit 0\n");
  InboundWorker worker(&gateway, entry);
  SharedString tag("sls");
  int32_t action = 7;
  EXPECT_EQ(Approve(worker, tag, action), kApproveApproved);
  EXPECT_EQ(FileLines("args.txt"), (std::vector<std::string>{"2", "file", "file"}));
  EXPECT_FALSE(worker.RunUserDefinedMethod(message_, SharedString()));
  EXPECT_EQ(FileLines("args.txt"), (std::vector<std::string>{"2", "file", "file"}));
}

} // namespace
} // namespace brask
