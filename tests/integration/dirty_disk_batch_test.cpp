// The first failure of a large queue while another program keeps much data unwritten on the
// spool's file system (as a backup or a database would): the real braskgate writes the retry
// states of the waiting messages with syncs of its own files only, never of the whole file
// system, so the batch costs the time of its own bytes, a destination that is up gets its mail
// meanwhile, and a kill in the middle of the batch ends the process at once, so the next start
// runs.
//
// QUEUED messages wait for the internal server and as many for an Internet domain whose host is
// down (a static route to a closed port), each never tried yet (copies of messages whose first
// attempt hung at a listener that never answered), so that their first failure rewrites each
// whole control file. A writer ("dd", no sync) leaves DIRTY_MB megabytes unwritten just before
// each start. The figures are printed; the benchmark script bench/dirty_disk_batch.sh runs this
// test at full size (BRASK_DIRTY_QUEUED, BRASK_DIRTY_MB; BRASK_DIRTY_GATE another braskgate, such
// as an older build).
#include "config/config_keys.h"
#include "foundation/password_scramble.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/timed_waits.h"
#include "tests/integration/gate_fixture.h"
#include "tests/integration/queued_copies.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// The retry delay of both directions (BRASK_DIRTY_RETRY): the retry states of the first failures
// come due half of it later, while the data of the other writer is still unwritten. The benchmark
// sets a longer one, so that its large batches end before the next round of their queue.
constexpr long kRetrySeconds = 4;
constexpr char kRelayPassword[] = "Pw-dirty-disk-7";

long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): before any thread
  return value == nullptr || *value == '\0' ? fallback : std::strtol(value, nullptr, 10);
}

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A listener on 127.0.0.1:port that never accepts: a connection to it is made (the system takes
// it) but never greeted, so an attempt at it waits and records nothing.
class SilentListener {
public:
  bool Open(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_ >= 0 &&
           bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
           listen(fd_, 16) == 0;
  }

  void Close() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

  ~SilentListener() { Close(); }

private:
  int fd_ = -1;
};

class DirtyDiskGateTest : public GateTest {
protected:
  void SetUp() override {
    GateTest::SetUp();
    for (int tries = 0; tries < 100 && (downPort_ == 0 || downPort_ == gatePort_ ||
                                        downPort_ == insidePort_ || downPort_ == smartPort_);
         ++tries) {
      downPort_ = FreeLoopbackTcpPort();
    }
    ASSERT_NE(downPort_, 0);
    const char* other = std::getenv("BRASK_DIRTY_GATE"); // NOLINT(concurrency-mt-unsafe)
    program_ = other != nullptr && *other != '\0' ? other : BRASK_GATE_PROGRAM;
  }

  void TearDown() override {
    StopGate();
    if (writer_ > 0) {
      kill(writer_, SIGKILL);
      waitpid(writer_, nullptr, 0);
    }
    GateTest::TearDown();
  }

  // The control files in "MSG-OUT" by name, with their attempts (line 34).
  std::map<std::string, long> Attempts() const { return AttemptsIn(dir_ / "MSG-OUT"); }

  // The control files in folder by name, with their attempts.
  static std::map<std::string, long> AttemptsIn(const fs::path& folder) {
    std::map<std::string, long> attempts;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      if (entry.path().extension() != ".ONX" || entry.path().filename().string()[0] == '.') {
        continue;
      }
      const std::vector<std::string> lines = ControlFileLines(ReadAll(entry.path()));
      attempts[entry.path().stem().string()] =
          lines.size() >= 34 ? std::strtol(lines[33].c_str(), nullptr, 10) : -1;
    }
    return attempts;
  }

  // How many control files record at least one attempt, and how many records are incomplete.
  size_t Tried(size_t* brokenOut = nullptr) const {
    size_t tried = 0;
    size_t broken = 0;
    for (const auto& [name, attempts] : Attempts()) {
      tried += attempts >= 1 ? 1 : 0;
      broken += attempts < 0 ? 1 : 0;
    }
    if (brokenOut != nullptr) {
      *brokenOut = broken;
    }
    return tried;
  }

  // The hidden temporary files of durable writes in "MSG-OUT".
  size_t Temporaries() const {
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir_ / "MSG-OUT", ignored)) {
      count += entry.path().filename().string()[0] == '.' ? 1 : 0;
    }
    return count;
  }

  // Writes megabytes of zeros into "dirty.bin" in the program folder's file system without any
  // sync and waits for the writer to end: its data is then in the page cache, mostly unwritten.
  void DirtyTheDisk(long megabytes) {
    if (megabytes <= 0) {
      return;
    }
    writer_ = SpawnProgram({"/bin/dd", "if=/dev/zero", "of=" + Path("dirty.bin"), "bs=1M",
                            "count=" + std::to_string(megabytes), "conv=notrunc"},
                           true);
    ASSERT_GT(writer_, 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer_, &status, 0), writer_);
    writer_ = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // Starts the gateway program, under strace logging every call that syncs a whole file system
  // into traceFile when that is not empty (the trace's own process is then gate_).
  void StartProgram(const std::string& traceFile) {
    std::vector<std::string> argv = {program_};
    if (!traceFile.empty()) {
      argv = {"/usr/bin/strace", "-f", "--seccomp-bpf",     "-o",
              Path(traceFile),   "-e", "trace=syncfs,sync", program_};
    }
    gate_ = SpawnProgram(argv, true);
    ASSERT_GT(gate_, 0);
    PeerProgram probe;
    ASSERT_TRUE(probe.WaitListening(gatePort_, static_cast<int>(kWait.count())))
        << ReadFile("KQ.LOG");
  }

  // The gateway's own process: strace's child when traced.
  pid_t ServerPid(bool traced) const { return traced ? FirstChildOf(gate_) : gate_; }

  // The first child of process pid; -1 when it has none.
  static pid_t FirstChildOf(pid_t pid) {
    std::istringstream children(
        ReadAll("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    pid_t child = -1;
    children >> child;
    return child;
  }

  void SendOutbound(const std::string& to, const std::string& id) {
    Put(id + ".eml", "From: Alice <alice@example.net>\r\nTo: <" + to + ">\r\nSubject: waiting " +
                         id + "\r\nMessage-ID: <" + id + "@example.net>\r\n\r\nBody of " + id +
                         ".\r\n");
    const std::string transcript =
        Swaks("alice@example.net", to, "127.0.1.3", Path(id + ".eml"),
              std::string("--auth PLAIN --auth-user relay-user --auth-password ") + kRelayPassword);
    EXPECT_NE(transcript.find("<-  235"), std::string::npos) << transcript;
  }

  // Whether the sink has taken a message with that subject id.
  bool SinkHas(const SmtpSink& sink, const std::string& id) const {
    for (const fs::path& file : sink.Files()) {
      if (ReadAll(file).find("waiting " + id) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::string program_;
  int downPort_ = 0;
  pid_t writer_ = -1;
};

TEST_F(DirtyDiskGateTest, FirstFailuresOfALargeQueueWaitForTheirOwnBytesOnly) {
  const int queued = static_cast<int>(Setting("BRASK_DIRTY_QUEUED", 1200));
  const long dirtyMb = Setting("BRASK_DIRTY_MB", 384);
  const long retrySeconds = Setting("BRASK_DIRTY_RETRY", kRetrySeconds);
  WriteConfig("ExchOutboundNormalNextTry=" + std::to_string(retrySeconds) +
              "\r\nSMTPOutboundNormalNextTry=" + std::to_string(retrySeconds) +
              "\r\nSMTPStaticRoute=down.test:127.0.0.1:" + std::to_string(downPort_) +
              "\r\nSMTPRelayAuthUsers=1\r\nInboundSMTPAuth=1\r\nInboundSMTPAuthUser=relay-user"
              "\r\nInboundSMTPAuthPassword=" +
              std::string(ScramblePassword(SharedString(kRelayPassword),
                                           PasswordKey(PasswordKind::kAuth), true)
                              .CStr()) +
              "\r\n");
  ASSERT_TRUE(smart_.Start(tools_, smartPort_, dir_ / "smart"));

  // The two templates: one message for the internal server, one for the host that is down, each
  // queued while its host takes the connection but never answers, so neither records an attempt.
  std::map<std::string, std::string> templates; // name -> control file text
  {
    SilentListener inside;
    SilentListener down;
    ASSERT_TRUE(inside.Open(insidePort_));
    ASSERT_TRUE(down.Open(downPort_));
    ASSERT_NO_FATAL_FAILURE(StartProgram(""));
    Put("inside.eml", "From: Alice <alice@example.net>\r\nTo: Bob <bob@internal.test>\r\n"
                      "Subject: waiting q00000\r\nMessage-ID: <q00000@example.net>\r\n\r\nBody.");
    Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", Path("inside.eml"));
    SendOutbound("carol@down.test", "q00000");
    ASSERT_TRUE(Eventually([&] {
      return Attempts().size() == 2 && LogCount("Connecting with Exchange at") >= 1 &&
             LogCount("Connecting with 127.0.0.1") >= 1;
    })) << ReadFile("KQ.LOG");
    StopGate();
    for (const auto& [name, attempts] : Attempts()) {
      ASSERT_EQ(attempts, 0) << name;
      templates[name] = ReadFile("MSG-OUT/" + name + ".ONX");
    }
  }
  ASSERT_EQ(templates.size(), 2u);

  // Both queues from the templates, every message never tried; the templates' own files as they
  // were, for the second start.
  const auto fillQueues = [&] {
    int first = 1;
    for (const auto& [name, control] : templates) {
      Put("MSG-OUT/" + name + ".ONX", control);
      ASSERT_TRUE(MakeQueuedCopies(
          dir_ / "MSG-OUT", name, queued, [](int) { return 0; }, first));
      first += queued;
    }
    sync(); // the queue's own files are not what the gateway should wait for
    ASSERT_EQ(Attempts().size(), 2u * static_cast<size_t>(queued) + 2);
    ASSERT_EQ(Tried(), 0u);
  };
  const size_t total = 2u * static_cast<size_t>(queued) + 2;

  // 1. The batch of first failures, traced: it ends in the time of its own writes, and mail for
  // the Internet destination that is up goes out meanwhile.
  ASSERT_NO_FATAL_FAILURE(fillQueues());
  ASSERT_NO_FATAL_FAILURE(DirtyTheDisk(dirtyMb));
  const size_t insideBefore = LogCount("Connecting with Exchange at");
  const size_t downBefore = LogCount("Connecting with 127.0.0.1");
  ASSERT_NO_FATAL_FAILURE(StartProgram("syncs.trace"));
  ASSERT_TRUE(Eventually([&] {
    return LogCount("Connecting with Exchange at") > insideBefore &&
           LogCount("Connecting with 127.0.0.1") > downBefore;
  })) << ReadFile("KQ.LOG");
  const auto failed = SteadyClock::now();
  // The retry states come due half the retry delay after the failures: the batch begins.
  ASSERT_TRUE(Eventually([&] { return Temporaries() > 0 || Tried() > 0; }, kWait))
      << ReadFile("KQ.LOG");
  const double batchBegan = SecondsSince(failed);
  const auto sent = SteadyClock::now();
  SendOutbound("erin@up.test", "up0001");
  const double sendSeconds = SecondsSince(sent);
  double upSeconds = -1;
  double batchSeconds = -1;
  size_t triedAtUp = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        if (upSeconds < 0 && SinkHas(smart_, "up0001")) {
          upSeconds = SecondsSince(sent);
          triedAtUp = Tried();
        }
        if (batchSeconds < 0 && Tried() == total) {
          batchSeconds = SecondsSince(failed) - batchBegan;
        }
        return upSeconds >= 0 && batchSeconds >= 0;
      },
      std::chrono::minutes(10)))
      << Tried() << " of " << total << " tried\n"
      << ReadFile("KQ.LOG");
  const pid_t server = ServerPid(true);
  ASSERT_GT(server, 0);
  kill(server, SIGTERM);
  ASSERT_TRUE(GateEnded(kWait)) << ReadFile("KQ.LOG");
  std::cout << "dirty_mb " << dirtyMb << " queued " << total << " retry_s " << retrySeconds << "\n"
            << "batch_began_s " << batchBegan << " (after the first failures)\n"
            << "batch_s " << batchSeconds << " (from its beginning to the last state on disk)\n"
            << "up_delivery_s " << upSeconds << " (after its 250, which took " << sendSeconds
            << " s; " << triedAtUp << " of " << total << " states on disk then)" << std::endl;
  // No call that syncs a whole file system, whatever the batch.
  const std::string trace = ReadFile("syncs.trace");
  EXPECT_EQ(trace.find("syncfs("), std::string::npos) << trace.substr(0, 2000);
  EXPECT_EQ(trace.find(" sync("), std::string::npos) << trace.substr(0, 2000);

  // 2. Killed in the middle of such a batch, the process ends at once and the next start runs;
  // every control file is whole.
  ASSERT_NO_FATAL_FAILURE(fillQueues());
  ASSERT_NO_FATAL_FAILURE(DirtyTheDisk(dirtyMb));
  ASSERT_NO_FATAL_FAILURE(StartProgram(""));
  ASSERT_TRUE(Eventually([&] { return Temporaries() > 0 || Tried() > 0; }, kWait))
      << ReadFile("KQ.LOG");
  const auto killed = SteadyClock::now();
  kill(gate_, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(gate_, &status, 0), gate_);
  gate_ = -1;
  const double endedSeconds = SecondsSince(killed);
  const size_t triedAtKill = Tried();
  std::cout << "kill_to_end_s " << endedSeconds << " (" << triedAtKill << " of " << total
            << " states on disk)" << std::endl;
  const size_t refusedBefore = LogCount("There is already an instance");
  ASSERT_NO_FATAL_FAILURE(StartProgram(""));
  EXPECT_EQ(LogCount("There is already an instance"), refusedBefore);
  // Nothing lost: every message keeps its whole control file.
  ASSERT_TRUE(Eventually([&] { return Tried() == total; }, std::chrono::minutes(10)))
      << Tried() << " of " << total << " tried\n"
      << ReadFile("KQ.LOG");
  size_t broken = 0;
  EXPECT_EQ(Tried(&broken), total);
  EXPECT_EQ(broken, 0u);
  ASSERT_NO_FATAL_FAILURE(StopGateGracefully());
}

// After a restart with a large queue of messages never tried yet while the internal server is
// down, the first failure marks every message's retry state for writing; the server comes back
// while those states are being written on a slow disk (each sync of the gateway's made 10 ms
// longer, as on a busy disk). Two gateways side by side, at the same time: one whose queue's
// states are all on disk when its server comes back, one whose first failures' states are still
// being written. Once their rounds connect (a deliver-now request to both at once), the second
// queue flows at the pace the server takes it, as fast as the first (at four fifths of its rate at
// least, over the seconds both are past a tenth of their queues and short of nine tenths), since
// the delivery thread waits for no other message's retry state. Every message arrives once.
TEST_F(DirtyDiskGateTest, AfterARestartTheQueueFlowsWhateverStatesAreUnwritten) {
  const int queued = static_cast<int>(Setting("BRASK_RESTART_QUEUED", 3000));
  const long syncDelayMs = Setting("BRASK_RESTART_SYNC_MS", 10);
  constexpr long kRestartRetry = 20;
  WriteConfig("ExchOutboundNormalNextTry=" + std::to_string(kRestartRetry) + "\r\n");

  // The template: a message for the internal server that was never tried.
  std::string templateName;
  std::string templateControl;
  std::string templateMessage;
  {
    SilentListener inside;
    ASSERT_TRUE(inside.Open(insidePort_));
    ASSERT_NO_FATAL_FAILURE(StartProgram(""));
    Put("inside.eml", "From: Alice <alice@example.net>\r\nTo: Bob <bob@internal.test>\r\n"
                      "Subject: waiting q00000\r\nMessage-ID: <q00000@example.net>\r\n\r\nBody.");
    Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", Path("inside.eml"));
    ASSERT_TRUE(Eventually([&] {
      return Attempts().size() == 1 && LogCount("Connecting with Exchange at") >= 1;
    })) << ReadFile("KQ.LOG");
    StopGate();
    ASSERT_EQ(Attempts().size(), 1u);
    templateName = Attempts().begin()->first;
    templateControl = ReadFile("MSG-OUT/" + templateName + ".ONX");
    templateMessage = ReadFile("MSG-OUT/" + templateName + ".TXT");
  }

  // The two program folders: this test's ("written") and one beside it ("unwritten") with ports of
  // its own.
  struct Side {
    fs::path home;
    int gatePort = 0;
    int insidePort = 0;
    pid_t trace = -1; // strace, whose child is the gateway
    SmtpSink sink;
  };

  Side written;
  Side unwritten;
  written.home = dir_;
  written.gatePort = gatePort_;
  written.insidePort = insidePort_;
  unwritten.home = dir_ / "second";
  fs::create_directories(unwritten.home / "MSG-OUT");
  std::vector<int> taken = {gatePort_, insidePort_, smartPort_, downPort_};
  for (int* port : {&unwritten.gatePort, &unwritten.insidePort}) {
    for (int tries = 0;
         tries < 100 && (*port == 0 || std::find(taken.begin(), taken.end(), *port) != taken.end());
         ++tries) {
      *port = FreeLoopbackTcpPort();
    }
    taken.push_back(*port);
  }
  ASSERT_NE(unwritten.gatePort, unwritten.insidePort);
  {
    std::istringstream lines(ReadFile("brask.ini"));
    std::string config;
    for (std::string line; std::getline(lines, line);) {
      const std::string name = line.substr(0, line.find('='));
      if (name == "SMTPInboundPort") {
        line = name + "=" + std::to_string(unwritten.gatePort) + "\r";
      } else if (name == "ExchOutboundPort") {
        line = name + "=" + std::to_string(unwritten.insidePort) + "\r";
      }
      config += line + "\n";
    }
    std::ofstream(unwritten.home / "brask.ini", std::ios::binary) << config;
    chmod((unwritten.home / "brask.ini").c_str(), 0600);
  }
  const size_t total = static_cast<size_t>(queued) + 1;
  // The control files of a side by name, with their attempts.
  const auto attemptsOf = [](const Side& side) { return AttemptsIn(side.home / "MSG-OUT"); };
  const auto triedOf = [&](const Side& side) {
    size_t tried = 0;
    for (const auto& [name, attempts] : attemptsOf(side)) {
      tried += attempts >= 1 ? 1 : 0;
    }
    return tried;
  };
  const auto temporariesOf = [](const Side& side) {
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(side.home / "MSG-OUT", ignored)) {
      count += entry.path().filename().string()[0] == '.' ? 1 : 0;
    }
    return count;
  };
  const auto messageFilesOf = [](const Side& side) {
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(side.home / "MSG-OUT", ignored)) {
      count += entry.path().extension() == ".TXT" ? 1 : 0;
    }
    return count;
  };
  const auto fill = [&](Side& side, int first) {
    const fs::path folder = side.home / "MSG-OUT";
    std::ofstream(folder / (templateName + ".ONX"), std::ios::binary) << templateControl;
    std::ofstream(folder / (templateName + ".TXT"), std::ios::binary) << templateMessage;
    ASSERT_TRUE(MakeQueuedCopies(
        folder, templateName, queued, [](int) { return 0; }, first));
    sync();
    ASSERT_EQ(attemptsOf(side).size(), total);
    ASSERT_EQ(triedOf(side), 0u);
  };
  // Both sides, their gateways and their sinks, run on one processor of the test's: whatever else
  // the machine runs then takes from both alike, and their rates can be compared within a run.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      cpus.push_back(cpu);
    }
  }
  ASSERT_FALSE(cpus.empty());
  cpu_set_t shared;
  CPU_ZERO(&shared);
  CPU_SET(cpus[static_cast<size_t>(getpid()) % cpus.size()], &shared);
  // Runs start (which starts a child) on that processor: a child takes its parent's.
  const auto onSharedCpu = [&](const auto& start) {
    const bool pinned = sched_setaffinity(0, sizeof(shared), &shared) == 0;
    const auto started = start();
    sched_setaffinity(0, sizeof(allowed), &allowed);
    EXPECT_TRUE(pinned) << "no processor of the test's could be given to the sides";
    return started;
  };
  // The gateway of a side with every fsync and fdatasync delayed.
  const auto start = [&](Side& side) {
    side.trace = onSharedCpu([&] {
      return SpawnProgram(
          {"/usr/bin/env", "BRASK_HOME=" + side.home.string(), "/usr/bin/strace", "-f",
           "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
           "inject=fsync,fdatasync:delay_enter=" + std::to_string(syncDelayMs * 1000), program_},
          true);
    });
    ASSERT_GT(side.trace, 0);
    PeerProgram probe;
    ASSERT_TRUE(probe.WaitListening(side.gatePort, static_cast<int>(kWait.count())))
        << ReadAll(side.home / "KQ.LOG");
  };
  const auto stop = [&](Side& side) {
    if (side.trace <= 0) {
      return;
    }
    // env execs strace, whose child is the gateway.
    const pid_t server = FirstChildOf(side.trace);
    if (server > 0) {
      kill(server, SIGKILL);
    }
    kill(side.trace, SIGKILL);
    waitpid(side.trace, nullptr, 0);
    side.trace = -1;
  };

  ASSERT_NO_FATAL_FAILURE(fill(written, 1));
  ASSERT_NO_FATAL_FAILURE(fill(unwritten, 1 + queued));
  // The first side's first failures all reach the disk before the second side starts.
  ASSERT_NO_FATAL_FAILURE(start(written));
  const bool allWritten =
      Eventually([&] { return triedOf(written) == total; }, std::chrono::minutes(10));
  if (!allWritten) {
    stop(written);
  }
  ASSERT_TRUE(allWritten) << triedOf(written) << " of " << total << " tried";
  ASSERT_NO_FATAL_FAILURE(start(unwritten));
  const bool batchBegan =
      Eventually([&] { return temporariesOf(unwritten) > 0 || triedOf(unwritten) > 0; }, kWait);
  const size_t triedAtReturn = triedOf(unwritten);

  // Both servers come back, and both gateways are asked to deliver at once.
  std::vector<std::vector<double>> arrivals(2);
  bool sinks =
      batchBegan && onSharedCpu([&] {
        return written.sink.Start(tools_, written.insidePort, written.home / "inside") &&
               unwritten.sink.Start(tools_, unwritten.insidePort, unwritten.home / "inside");
      });
  const auto returned = SteadyClock::now();
  if (sinks) {
    for (const Side* side : {&written, &unwritten}) {
      std::ofstream(side->home / "OSMTP.sig") << "";
    }
    sinks = Eventually(
        [&] {
          size_t done = 0;
          for (size_t i = 0; i < 2; ++i) {
            const size_t now = (i == 0 ? written : unwritten).sink.Files().size();
            while (arrivals[i].size() < now) {
              arrivals[i].push_back(SecondsSince(returned));
            }
            done += now >= total ? 1 : 0;
          }
          return done == 2;
        },
        std::chrono::minutes(10));
    EXPECT_TRUE(Eventually([&] { return messageFilesOf(written) + messageFilesOf(unwritten) == 0; },
                           kWait));
  }
  stop(written);
  stop(unwritten);
  ASSERT_TRUE(batchBegan) << ReadAll(unwritten.home / "KQ.LOG");
  ASSERT_TRUE(sinks) << arrivals[0].size() << " and " << arrivals[1].size() << " of " << total
                     << " delivered";
  // The pace of both flows over the same seconds, since a loaded machine's pace changes during a
  // run and both sides share it: from the later of their arrivals of a tenth of the queue to the
  // earlier of their arrivals of nine tenths (the rounds' connections before and the last
  // messages after left out), messages arrived per second.
  const size_t tenth = total / 10;
  const size_t ninth = total * 9 / 10;
  double from = std::max(arrivals[0][tenth], arrivals[1][tenth]);
  const double to = std::min(arrivals[0][ninth], arrivals[1][ninth]);
  if (from >= to) {
    // One side had nine tenths before the other had a tenth: the seconds of the first one's flow,
    // in which the other had less than a tenth.
    from = std::min(arrivals[0][tenth], arrivals[1][tenth]);
  }
  const auto rateOf = [&](const std::vector<double>& times) {
    const auto first = std::lower_bound(times.begin(), times.end(), from);
    const auto last = std::upper_bound(times.begin(), times.end(), to);
    return static_cast<double>(last - first) / std::max(to - from, 0.001);
  };
  const double writtenRate = rateOf(arrivals[0]);
  const double unwrittenRate = rateOf(arrivals[1]);
  std::cout << "restart_queued " << total << " sync_delay_ms " << syncDelayMs << " window_s "
            << from << ".." << to << "\n"
            << "rate_written " << writtenRate
            << " messages/s (states on disk; a tenth to nine tenths in "
            << arrivals[0][ninth] - arrivals[0][tenth] << " s, all in "
            << arrivals[0].back() - arrivals[0].front() << " s)\n"
            << "rate_unwritten " << unwrittenRate << " messages/s (" << triedAtReturn
            << " states on disk when the server came back; a tenth to nine tenths in "
            << arrivals[1][ninth] - arrivals[1][tenth] << " s, all in "
            << arrivals[1].back() - arrivals[1].front() << " s)" << std::endl;
  EXPECT_GE(unwrittenRate, writtenRate * 0.8)
      << "the delivery waited for the waiting messages' states";
  // Every message once.
  for (const Side* side : {&written, &unwritten}) {
    std::map<std::string, int> seen;
    for (const fs::path& file : side->sink.Files()) {
      const std::string text = ReadAll(file);
      const size_t at = text.find("waiting ");
      ++seen[at == std::string::npos ? "?" : text.substr(at + 8, 6)];
    }
    EXPECT_EQ(seen.size(), total) << side->home;
    for (const auto& [id, count] : seen) {
      EXPECT_EQ(count, 1) << id;
    }
  }
}

} // namespace
} // namespace brask
