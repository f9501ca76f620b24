// libFuzzer target: the ESMTP engine's command loop fed with arbitrary client bytes over a socket
// pair. The first two bytes choose the option switches; the rest is what the client sends before
// it closes its side. Replies are read and dropped by a second thread, so neither side can block
// the other. Received messages go into the spool folder of a temporary program folder and are
// deleted again at once. Built only by the clang "fuzz" preset (scripts/build_and_test.sh fuzz).
#include "config/app_context.h"
#include "foundation/log.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "net/socket.h"
#include "smtpserver/esmtp_session.h"
#include "smtpserver/smtp_server_callbacks.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace brask {
namespace {

// Drops every log line: errors of broken sessions are expected here.
class SilentSink final : public LogSink {
public:
  void WriteLine(const SharedString& /*text*/, bool /*timeFlag*/) override {}

  void WriteLineWide(const WideString& /*text*/, bool /*timeFlag*/) override {}
};

// Answers that let every command path run: AUTH of one user succeeds, VRFY answers.
class FuzzCallbacks final : public SmtpServerCallbacks {
public:
  int CheckAuth(const Socket& /*peer*/, AuthMechanism /*mechanism*/,
                const SharedString& /*challenge*/, const SharedString& user,
                const SharedString& /*secret*/) override {
    return user.Equals(SharedString("tim")) ? 1 : 0;
  }

  int OnVrfy(const SharedString& /*argument*/, int& replyCode,
             SharedString& replyTextOut) override {
    replyCode = 250;
    replyTextOut = "known";
    return 1;
  }

  int IsMessageLimitReached(uint32_t count) override { return count > 20 ? 1 : 0; }

  void AddEhloKeywords(StringArray& keywords) override { keywords.Append("XBRASK30"); }

  // Takes the message and drops its file, so that the spool folder stays empty.
  int OnMessageReceived(SpoolMessage& message, uint32_t /*size*/) override {
    static_cast<void>(DeleteFileAt(message.messagePath));
    return 0;
  }
};

// A program folder with the inbound spool folder and an application context, made once for the
// whole run and removed at its end.
void PrepareSpool() {
  static const bool prepared = [] {
    char pattern[] = "/tmp/brask-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      return false;
    }
    const std::string home = pattern;
    std::filesystem::create_directory(home + "/MSG-IN");
    setenv("BRASK_HOME", pattern, 1); // NOLINT(concurrency-mt-unsafe): before any thread
    SetProgramFolder(SharedString((home + "/").c_str()));
    // The context makes the program folder current; libFuzzer reads its corpus by relative path.
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    CreateAppContext();
    std::filesystem::current_path(workingFolder);
    std::atexit([] {
      const std::string folder = ProgramFolder().CStr();
      DeleteAppContext();
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  static_cast<void>(prepared);
}

// The switches the first two input bytes pick from.
constexpr uint64_t kSwitches[16] = {
    kServerEsmtp,       kServerAuth,       kServerCramMd5Allowed, kServerCramMd5,
    kServerAuthPlain,   kServerAuthLogin,  kServerAuthOldLogin,   kServerHoneyPot,
    kServerEnforceFqdn, kServerPipelining, kServerSize,           kServerChunking,
    kServerXbdata,      kServerDsn,        kServer8BitMime,       kServerOverload,
};

void WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void ReadUntilEnd(int fd) {
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

} // namespace
} // namespace brask

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brask;
  static SilentSink sink;
  SetLogSink(&sink);
  PrepareSpool();
  SetRunning(true);
  if (size < 2) {
    return 0;
  }
  uint64_t options = 0;
  const unsigned selector = data[0] | (static_cast<unsigned>(data[1]) << 8);
  for (int bit = 0; bit < 16; ++bit) {
    if ((selector & (1u << bit)) != 0) {
      options |= kSwitches[bit];
    }
  }
  data += 2;
  size -= 2;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return 0;
  }
  const int clientFd = fds[1];
  std::thread reader([clientFd] { ReadUntilEnd(clientFd); });
  std::thread writer([clientFd, data, size] {
    WriteAll(clientFd, data, size);
    shutdown(clientFd, SHUT_WR);
  });
  {
    Socket server;
    server.AdoptHandle(fds[0], 0);
    FuzzCallbacks callbacks;
    static_cast<void>(RunEsmtpServerSession(server, callbacks, "Brask v3.49", "mx.fuzz.invalid",
                                            1048576, options, kOptionVerbose));
  }
  writer.join();
  reader.join();
  close(clientFd);
  return 0;
}
