// SMTP peers of the client tests, all on 127.0.0.1: the scripted asyncio server
// (tests/fixtures/delivery/smtp_script_server.py), the aiosmtpd AUTH server and a private exim
// instance with its own configuration. Each is started by the test, waited for with a bounded wait,
// and killed and reaped when the object goes.
#pragma once

#include "net/net_endpoint.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/timed_waits.h"
#include "tests/net/child_process.h"

namespace brask {

inline std::string DeliveryFixture(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/delivery/" + name;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// An endpoint for 127.0.0.1 and the port.
inline NetEndpoint LoopbackEndpoint(int port, int32_t option = kEndpointPlain) {
  HostAddresses host = HostAddresses::FromName("localhost");
  IpAddress address;
  EXPECT_TRUE(IpAddress::Parse(address, TextSlice::FromCString("127.0.0.1")));
  host.addresses.Append(address);
  return NetEndpoint(host, port, 2, option);
}

// A child that prints its port on its first output line.
class PortPrintingPeer {
public:
  PortPrintingPeer() = default;
  PortPrintingPeer(const PortPrintingPeer&) = delete;
  PortPrintingPeer& operator=(const PortPrintingPeer&) = delete;

  ~PortPrintingPeer() { Stop(); }

  // Starts the program and reads its port within kLongWait; false on failure.
  bool Start(const std::vector<std::string>& argv) {
    pid_ = SpawnWithOutputPipe(argv, output_);
    if (pid_ <= 0) {
      return false;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd entry{output_, POLLIN, 0};
      if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) {
        return false;
      }
      char buffer[64];
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      line.append(buffer, static_cast<size_t>(n));
    }
    port_ = std::atoi(line.c_str());
    return port_ > 0;
  }

  int Port() const { return port_; }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (output_ >= 0) {
      close(output_);
      output_ = -1;
    }
  }

private:
  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
};

// The scripted server with the script given as JSON text; its logs go to a folder of its own.
class ScriptServer {
public:
  explicit ScriptServer(const std::string& scriptJson) {
    char pattern[] = "/tmp/brask-smtp-script-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "mkdtemp";
      return;
    }
    folder_ = pattern;
    std::ofstream(folder_ + "/script.json") << scriptJson;
    if (!peer_.Start({"/usr/bin/python3", DeliveryFixture("smtp_script_server.py"),
                      folder_ + "/script.json", folder_})) {
      ADD_FAILURE() << "the scripted SMTP server did not start";
    }
  }

  ~ScriptServer() {
    peer_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int Port() const { return peer_.Port(); }

  NetEndpoint Endpoint(int32_t option = kEndpointPlain) const {
    return LoopbackEndpoint(Port(), option);
  }

  // The command lines received so far, each "<connection> <line>". The server writes a line
  // before it answers, so every command the client saw answered is in.
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(folder_ + "/commands.log"));
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // One character per command received: '1' when more input was waiting behind it.
  std::string Buffered() const { return ReadWholeFile(folder_ + "/buffered.log"); }

  // The message data of a connection; waits up to kLongWait for it to be written (the server
  // writes it before it answers the data's end, so a client that saw that reply finds it at once).
  std::string Data(int connection) const {
    const std::string path = DataPath(connection);
    static_cast<void>(Eventually([&] { return std::filesystem::exists(path); }));
    return ReadWholeFile(path);
  }

  // Whether message data of a connection was stored (an empty message too); waits up to five
  // seconds for it. The short bound serves the checks that no data was stored.
  bool HasData(int connection) const {
    const std::string path = DataPath(connection);
    return Eventually([&] { return std::filesystem::exists(path); }, std::chrono::seconds(5));
  }

  // The message data of every connection so far (the files as they are now), by connection.
  std::string AllData() const {
    std::string all;
    for (int connection = 1; connection <= Connections(); ++connection) {
      std::error_code missing;
      if (std::filesystem::exists(DataPath(connection), missing)) {
        all += ReadWholeFile(DataPath(connection));
      }
    }
    return all;
  }

  // The number of connections that sent a command so far.
  int Connections() const {
    int most = 0;
    for (const std::string& line : Commands()) {
      most = std::max(most, std::atoi(line.c_str()));
    }
    return most;
  }

private:
  std::string DataPath(int connection) const {
    return folder_ + "/data-" + std::to_string(connection) + ".eml";
  }

  std::string folder_;
  PortPrintingPeer peer_;
};

// exim as a private daemon on a free loopback port, with its own configuration, spool and logs in
// a folder of its own: STARTTLS (the test certificate; extra settings that set
// "tls_advertise_hosts" replace that offer), PIPELINING, CHUNKING and ETRN offered (DSN through
// the extra settings); MAIL, RCPT and ETRN commands written to its main log whole;
// the local parts r0 to r3 delivered into files named after them. The recipient ACL is a test's
// choice ("accept", "deny", "defer"), as are extra main settings. It listens on 127.0.0.1 at a free
// port, or on another loopback address at the port given (the SMTP port 25 of an MX host).
class EximServer {
public:
  explicit EximServer(const std::string& rcptVerdict = "accept", const std::string& extra = "",
                      const std::string& address = "127.0.0.1", int port = 0)
      : address_(address) {
    if (access("/usr/sbin/exim4", X_OK) != 0 || geteuid() != 0) {
      return; // Available() tells the test
    }
    char pattern[] = "/tmp/brask-exim-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "mkdtemp";
      return;
    }
    folder_ = pattern;
    std::filesystem::create_directory(folder_ + "/mail");
    std::filesystem::copy_file(std::string(BRASK_FIXTURES) + "/net/server.pem",
                               folder_ + "/server.pem");
    std::filesystem::copy_file(std::string(BRASK_FIXTURES) + "/net/server.key",
                               folder_ + "/server.key");
    port_ = port != 0 ? port : FreeLoopbackTcpPort();
    const std::string config = folder_ + "/exim.conf"; // owned by root, as exim demands
    std::ofstream(config)
        << "primary_hostname = mx.example\n"
           "spool_directory = " +
               folder_ +
               "\n"
               "log_file_path = " +
               folder_ +
               "/%slog\n"
               "local_interfaces = " +
               address_ +
               "\n"
               "acl_smtp_mail = acl_mail\n"
               "acl_smtp_rcpt = acl_rcpt\n"
               "acl_smtp_etrn = acl_etrn\n"
               "smtp_etrn_command = /bin/true\n"
               "received_header_text =\n"
               "chunking_advertise_hosts = *\n"
               "pipelining_advertise_hosts = *\n" +
               (extra.find("tls_advertise_hosts") == std::string::npos ? "tls_advertise_hosts = *\n"
                                                                       : "") +
               "tls_certificate = " + folder_ +
               "/server.pem\n"
               "tls_privatekey = " +
               folder_ + "/server.key\n" + extra +
               "\nbegin acl\n"
               "acl_mail:\n  warn logwrite = CMD $smtp_command\n  accept\n"
               "acl_rcpt:\n  warn logwrite = CMD $smtp_command\n  " +
               rcptVerdict +
               "\nacl_etrn:\n  warn logwrite = CMD $smtp_command\n  accept\n"
               "begin routers\n"
               "all:\n  driver = accept\n  local_parts = r0 : r1 : r2 : r3\n  transport = tofile\n"
               "begin transports\n"
               "tofile:\n  driver = appendfile\n  file = " +
               folder_ +
               "/mail/$local_part_data\n  user = Debian-exim\n"
               "  message_prefix =\n  message_suffix =\n  check_string =\n";
    // The spool and mail folders belong to exim's user, which receives and delivers.
    const passwd* user = getpwnam("Debian-exim");
    if (user == nullptr) {
      ADD_FAILURE() << "no Debian-exim user";
      return;
    }
    for (const char* name : {"", "/mail", "/server.pem", "/server.key"}) {
      if (chown((folder_ + name).c_str(), user->pw_uid, user->pw_gid) != 0) {
        ADD_FAILURE() << "chown " << name;
      }
    }
    available_ = program_.Start({"/usr/sbin/exim4", "-C", config, "-bdf", "-odi", "-oX",
                                 std::to_string(port_)}) &&
                 program_.WaitListening(port_, 30, address_.c_str());
    EXPECT_TRUE(available_) << MainLog();
  }

  ~EximServer() {
    program_.Stop();
    if (!folder_.empty()) {
      EndOwnProcesses();
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  EximServer(const EximServer&) = delete;
  EximServer& operator=(const EximServer&) = delete;

  // False where exim is not installed or cannot run with its own configuration (needs root).
  bool Available() const { return available_; }

  int Port() const { return port_; }

  NetEndpoint Endpoint() const { return LoopbackEndpoint(port_); }

  std::string MainLog() const { return ReadWholeFile(folder_ + "/mainlog"); }

  // The lines that the ACLs logged ("MAIL FROM:<...> ...", "RCPT TO:<...> ...", "ETRN ...").
  std::vector<std::string> LoggedCommands() const {
    std::vector<std::string> commands;
    std::istringstream in(MainLog());
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(" CMD ");
      if (at != std::string::npos) {
        commands.push_back(line.substr(at + 5));
      }
    }
    return commands;
  }

  // What was delivered for the local part. exim logs a delivery ("=> r0@..." or, for a further
  // recipient of the same message, "-> r0@...") once its file is written whole; that line is
  // waited for up to kLongWait (the delivery runs after the reply to the client).
  std::string Mail(const std::string& localPart) const {
    static_cast<void>(Eventually([&] { return DeliveryLogged(localPart); }));
    return ReadWholeFile(folder_ + "/mail/" + localPart);
  }

  // What is delivered for the local part now, without waiting: for recipients the server
  // refused in the dialogue, for whom no delivery can follow.
  std::string MailNow(const std::string& localPart) const {
    return ReadWholeFile(folder_ + "/mail/" + localPart);
  }

private:
  // The daemon's delivery processes outlive it and would write their logs into the folder after it
  // is removed. Each names the configuration in its arguments (forked or started anew with -C):
  // they get a few seconds to finish, and what is left is killed.
  std::vector<pid_t> OwnProcesses() const {
    const std::string config = folder_ + "/exim.conf";
    std::vector<pid_t> found;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      std::string arguments = ReadWholeFile(entry.path().string() + "/cmdline");
      std::replace(arguments.begin(), arguments.end(), '\0', ' ');
      if (arguments.find(config) != std::string::npos) {
        found.push_back(static_cast<pid_t>(std::stoi(name)));
      }
    }
    return found;
  }

  void EndOwnProcesses() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!OwnProcesses().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const pid_t pid : OwnProcesses()) {
      kill(pid, SIGKILL);
    }
  }

  bool DeliveryLogged(const std::string& localPart) const {
    std::istringstream in(MainLog());
    for (std::string line; std::getline(in, line);) {
      const bool delivered =
          line.find(" => ") != std::string::npos || line.find(" -> ") != std::string::npos;
      if (delivered && (line.find(" " + localPart + "@") != std::string::npos ||
                        line.find("<" + localPart + "@") != std::string::npos)) {
        return true;
      }
    }
    return false;
  }

  std::string address_;
  std::string folder_;
  int port_ = 0;
  bool available_ = false;
  PeerProgram program_;
};

} // namespace brask
