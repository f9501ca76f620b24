// The service layer on systemd unit files and systemctl.
#include "config/platform/service_control.h"

#include "config/platform/child_process.h"
#include "foundation/platform/system_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace brask {
namespace {

// Installs, queries, controls and removes services by pairing a unit file on disk with runs of
// systemctl. The calls that act on a service check its name first, derive the unit path from it,
// and only then touch the file or start a child process. RunSystemctl launches the program and
// collects its output through a temporary file; the query picks values out of that text and the
// install shortens it to an error detail. Installing checks its inputs before creating the file
// and removes the file when a later step fails. The state shared between threads here is the
// systemctl path, guarded by a mutex.
constexpr int kSliceMs = 100;
// Counted in slices of kSliceMs (900 * 100 ms), so a change of the slice length also changes the
// time limit.
constexpr int kSystemctlSlices = 900; // 90 seconds
constexpr size_t kMaxServiceNameFile = 256;
constexpr size_t kMaxServiceName = 256;

std::mutex gSystemctlLock;
std::string gSystemctlProgram; // guarded by gSystemctlLock; empty: look up on PATH

std::string UnitName(const std::string& name) {
  return name + ".service";
}

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
bool PathExists(const std::string& path) {
  struct stat info {};

  return ::lstat(path.c_str(), &info) == 0;
}

// The first executable "systemctl" in a PATH folder; empty when there is none.
std::string FindSystemctlOnPath() {
  const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): never changed
  // Only an unset PATH gets the default folders. A PATH set to the empty text has no folder to
  // search, so nothing is found.
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) {
      end = folders.size();
    }
    std::string folder = folders.substr(start, end - start);
    // An empty part, as in "/a::/b", is skipped and not taken as the current folder.
    if (!folder.empty()) {
      std::string candidate = folder + "/systemctl";
      if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return {};
}

// The program set by SetSystemctlProgram, else the one on PATH; empty when there is none.
std::string FindSystemctl() {
  std::string program;
  {
    // The path is copied under the lock and the file checks run after its release, so
    // SetSystemctlProgram never waits for the disk.
    std::lock_guard<std::mutex> guard(gSystemctlLock);
    program = gSystemctlProgram;
  }
  if (program.empty()) {
    return FindSystemctlOnPath();
  }
  // A configured program that is not an executable regular file gives the empty text; there is no
  // fallback to PATH.
  return IsRegularFile(program) && ::access(program.c_str(), X_OK) == 0 ? program : std::string();
}

// Runs systemctl with the arguments; outputOut receives what it wrote. True when it ran and
// ended with exit code 0.
bool RunSystemctl(const std::vector<std::string>& arguments, std::string& outputOut) {
  outputOut.clear();
  std::string program = FindSystemctl();
  if (program.empty()) {
    return false;
  }
  const char* tmp = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): never changed
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/brask-systemctl-XXXXXX";
  // mkstemp writes the final name over the X characters, so it needs a writable buffer with its
  // own terminating zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  std::string outputPath(name.data());
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess child;
  bool ok = false;
  if (StartChildProcessToFile(argv, outputPath, child) == 0) {
    uint32_t exitCode = 0;
    bool ended = false;
    // Waiting in short slices ends the loop within the slice in which the child ends, so a quick
    // command does not cost the whole limit.
    for (int slice = 0; slice < kSystemctlSlices && !ended; ++slice) {
      ended = WaitChildProcess(child, kSliceMs, exitCode);
    }
    // A child still running after the last slice is killed, and the run counts as failed whatever
    // exitCode holds.
    if (!ended) {
      KillChildProcess(child);
    }
    ok = ended && exitCode == 0;
    // The output is read after a failure or time-out too, because CreateServiceEntry reports it as
    // the reason.
    std::ifstream in(outputPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    outputOut = text.str();
  }
  ::unlink(outputPath.c_str());
  return ok;
}

bool RunSystemctl(const std::vector<std::string>& arguments) {
  std::string ignored;
  return RunSystemctl(arguments, ignored);
}

// The value of "key=" in systemctl show output; empty when missing.
std::string ShowValue(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // The '=' is part of the comparison, so a longer key with the same beginning does not match.
    // Only the first '=' separates: "StatusText=a=b" gives "a=b".
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return {};
}

// A text as one quoted word: in double quotes, with '\\' and '"' escaped and the specifier
// character doubled; in a command line the variable character too (systemd.service(5),
// "Command lines"), while in an Environment= assignment '$' means nothing (systemd.exec(5)).
std::string QuoteForUnit(const std::string& text, bool commandLine) {
  std::string quoted = "\"";
  for (char c : text) {
    // Each branch adds only the extra character; the character itself follows below. The path
    // /a%b$c becomes "/a%%b$$c" in a command line and "/a%%b$c" in an assignment.
    if (c == '\\' || c == '"') {
      quoted += '\\';
    } else if (c == '%' || (commandLine && c == '$')) {
      quoted += c;
    }
    quoted += c;
  }
  return quoted + "\"";
}

// A whole-value path setting: no quotes, specifier characters doubled.
std::string EscapeSpecifiers(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '%') {
      escaped += c;
    }
    escaped += c;
  }
  return escaped;
}

// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when there is none.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    return 1;
  }
  size_t length = 0;
  unsigned char low = 0x80; // the range of the second byte
  unsigned char high = 0xBF;
  // The leads 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII
  // characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would encode a value under U+0800, an overlong form;
    // after 0xED one above 0x9F would reach the surrogates from U+D800.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0 a second byte below 0x90 would be overlong (under U+10000); after 0xF4 one above
    // 0x8F would pass U+10FFFF.
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed. The subtraction cannot wrap, since
  // callers pass an index inside the text.
  if (text.size() - at < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (i == 1 ? byte < low || byte > high : byte < 0x80 || byte > 0xBF) {
      return 0;
    }
  }
  return length;
}

// Covers the ASCII control characters only. The cast matters where char is signed: bytes from 0x80
// up would be negative and pass the "< 0x20" test.
bool IsControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// A path as a detail text: every byte outside a UTF-8 sequence and every control character
// becomes '?', and the text ends before the sequence that would take it past
// kMaxServiceErrorDetail bytes.
std::string PathDetail(const std::string& path) {
  std::string detail;
  for (size_t at = 0; at < path.size();) {
    const size_t length = Utf8SequenceAt(path, at);
    // A malformed byte is skipped alone, so scanning resumes at the very next byte: 'a', 0xFF, 'b'
    // becomes "a?b".
    const size_t taken = length == 0 ? 1 : length;
    if (detail.size() + taken > kMaxServiceErrorDetail) {
      break;
    }
    if (length == 0 || IsControlCharacter(path[at])) {
      detail += '?';
    } else {
      detail.append(path, at, length);
    }
    at += taken;
  }
  return detail;
}

// What systemctl wrote, as one detail text: line ends and tabs become blanks, blanks at both ends
// go, at most kMaxServiceErrorDetail bytes.
std::string ErrorDetail(const std::string& output) {
  std::string detail;
  for (char c : output) {
    if (detail.size() == kMaxServiceErrorDetail) {
      break;
    }
    const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    // Blanks at the start and repeated blanks are dropped, so "a\r\n\tb" becomes "a b" and at most
    // one blank is left to remove at the end.
    if (blank && (detail.empty() || detail.back() == ' ')) {
      continue;
    }
    detail += blank ? ' ' : c;
  }
  while (!detail.empty() && detail.back() == ' ') {
    detail.pop_back();
  }
  return detail;
}

// "/opt/x/server" gives "/opt/x". The root is kept for "/server", and a path without any '/' gives
// "/" as well.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folder the unit runs the program on: programFolder without the '/' at its end, or the
// program's own folder when programFolder is empty.
std::string RunFolder(const std::string& programPath, const std::string& programFolder) {
  if (programFolder.empty()) {
    return FolderOf(programPath);
  }
  std::string folder = programFolder;
  // The size test keeps the root folder: "/opt/x//" becomes "/opt/x", while "/" stays "/" instead
  // of becoming empty.
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  return folder;
}

} // namespace

bool IsValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > kMaxServiceName || name.front() == '.' || name.front() == '-') {
    return false;
  }
  for (char c : name) {
    // Explicit ranges keep the answer independent of the locale. As '/' is refused below, a valid
    // name cannot lead out of the unit folder.
    bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != ':' && c != '_' && c != '.' && c != '-') {
      return false;
    }
  }
  return true;
}

// The path is not checked here; FindSystemctl tests it on each use.
void SetSystemctlProgram(const std::string& path) {
  std::lock_guard<std::mutex> guard(gSystemctlLock);
  gSystemctlProgram = path;
}

SharedString ServiceNameFromBytes(const std::string& bytes, const SharedString& fallback) {
  if (bytes.empty() || bytes.size() > kMaxServiceNameFile) {
    return fallback;
  }
  SharedString name;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    // Other bytes are dropped, not refused, so a line end after the name does no harm: "my svc\n"
    // gives "mysvc".
    if (byte >= 0x21 && byte <= 0x79) {
      name.AppendChar(c);
    }
  }
  return name.IsEmpty() ? fallback : name;
}

SharedString ReadServiceNameFor(const SharedString& programPath, const SharedString& fallback) {
  std::string path = programPath.CStr();
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot counts as the start of an extension only after the last '/': "/opt/v1.2/server" becomes
  // "/opt/v1.2/server.svc", and "/opt/server.bin" becomes "/opt/server.svc".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    path.erase(dot);
  }
  path += ".svc";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return fallback;
  }
  // The one byte beyond the limit makes a file that is too long detectable: of 300 bytes 257 are
  // read, which ServiceNameFromBytes refuses.
  char buffer[kMaxServiceNameFile + 1];
  // A file shorter than the buffer puts the stream into its fail state, which is the normal case
  // here; gcount still tells how many bytes arrived.
  in.read(buffer, sizeof(buffer));
  // more than 256 bytes read gives the fallback
  return ServiceNameFromBytes(std::string(buffer, static_cast<size_t>(in.gcount())), fallback);
}

std::string ServiceUnitFolder() {
  const char* folder = std::getenv("BRASK_UNIT_DIR"); // NOLINT(concurrency-mt-unsafe)
  std::string text = folder != nullptr && *folder != '\0' ? folder : "/etc/systemd/system";
  if (text.back() != '/') {
    text += '/';
  }
  return text;
}

std::string ServiceUnitPath(const std::string& name) {
  return ServiceUnitFolder() + UnitName(name);
}

bool IsUsableUnitPath(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.back() == ' ' || path.back() == '\\') {
    return false;
  }
  for (size_t at = 0; at < path.size();) {
    const size_t length = Utf8SequenceAt(path, at);
    if (length == 0 || IsControlCharacter(path[at])) {
      return false;
    }
    // length is at least 1 here, since 0 has returned above, so the loop always advances.
    at += length;
  }
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string part = path.substr(start, end - start);
    // Only whole parts are compared: "/a/../b" is refused, while "/a..b" and the empty part in
    // "/a//b" pass.
    if (part == "." || part == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::string ServiceUnitText(const std::string& programPath, const std::string& name,
                            const std::string& programFolder) {
  const std::string folder = RunFolder(programPath, programFolder);
  std::string text;
  text += "[Unit]\n";
  // The name goes into the unit without quoting or escaping. That relies on IsValidServiceName,
  // which admits no blank, quote, '%' or line end; CreateServiceEntry checks it before calling.
  text += "Description=" + name + " mail gateway\n";
  text += "Wants=network-online.target\n";
  text += "After=network-online.target\n";
  // A crash loop ends after the burst: the unit then stays failed until someone starts it again.
  text += "StartLimitIntervalSec=" + std::to_string(kServiceStartLimitSeconds) + "\n";
  text += "StartLimitBurst=" + std::to_string(kServiceStartLimitBurst) + "\n\n";
  text += "[Service]\n";
  // With this type systemd treats the unit as started only once the process reports that it is
  // ready; NotifyAccess accepts such reports from the main process alone.
  text += "Type=notify\n";
  text += "NotifyAccess=main\n";
  text += "ExecStart=" + QuoteForUnit(programPath, true) + "\n";
  text += "WorkingDirectory=" + EscapeSpecifiers(folder) + "\n";
  text += "Environment=" + std::string(kServiceMarkerVariable) + "=" + name + "\n";
  // The default folder needs no variable. The whole assignment is quoted, so a folder with blanks
  // stays one word.
  if (folder != FolderOf(programPath)) {
    text += "Environment=" + QuoteForUnit("BRASK_HOME=" + folder, false) + "\n";
  }
  // In this mode SIGTERM goes to the main process alone, which can then end its children itself;
  // what remains in the unit afterwards gets SIGKILL.
  text += "KillMode=mixed\n";
  text += "KillSignal=SIGTERM\n";
  text += "TimeoutStartSec=900\n";
  text += "TimeoutStopSec=900\n";
  text += "Restart=on-failure\n";
  // The delay has to fit the start limit: a program that fails at once uses up its 5 starts after
  // about 4 * 5 = 20 seconds, well inside the 300-second interval.
  text += "RestartSec=" + std::to_string(kServiceRestartDelaySeconds) + "\n";
  text += "RestartPreventExitStatus=" + std::to_string(kExitAnotherInstance) + "\n\n";
  text += "[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

std::string SystemdRuntimeFolder() {
  const char* folder = std::getenv("BRASK_SYSTEMD_RUN_DIR"); // NOLINT(concurrency-mt-unsafe)
  return folder != nullptr && *folder != '\0' ? folder : "/run/systemd/system";
}

int32_t CreateServiceEntry(const std::string& programPath, const std::string& name,
                           const std::string& programFolder, ServiceInstallError& errorOut) {
  errorOut = {};
  if (!IsValidServiceName(name)) {
    errorOut.failure = ServiceInstallFailure::InvalidName;
    return 0;
  }
  // The folder is checked as the unit will hold it, after RunFolder has trimmed it or filled in
  // the program's own.
  for (const std::string& path : {programPath, RunFolder(programPath, programFolder)}) {
    if (!IsUsableUnitPath(path)) {
      errorOut.failure = ServiceInstallFailure::UnusablePath;
      errorOut.detail = PathDetail(path);
      return 0;
    }
  }
  // Looking for systemctl before the file is created means that this failure leaves nothing to
  // clean up.
  if (FindSystemctl().empty()) {
    errorOut.failure = ServiceInstallFailure::NoSystemctl;
    return 0;
  }
  std::string path = ServiceUnitPath(name);
  // O_EXCL makes the existence test and the creation one step, so a unit that is already there,
  // even as a dangling link, is never overwritten or later removed by the cleanup below.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    // errno is saved first because the string work that follows may change it.
    const int error = errno;
    errorOut.failure =
        error == EEXIST ? ServiceInstallFailure::UnitExists : ServiceInstallFailure::UnitNotWritten;
    errorOut.detail = error == EEXIST ? path : path + ": " + SystemErrorText(error);
    return 0;
  }
  std::string text = ServiceUnitText(programPath, name, programFolder);
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int error = written ? 0 : errno;
  // fsync can report a write error that write itself did not see. It and close run in any case,
  // but the first error is the one kept.
  if (::fsync(fd) != 0 && error == 0) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && !written) {
    error = EIO; // a short write without an error number
  }
  std::string output;
  // Each run clears output, so after a failure it holds the text of the command that failed; a
  // failed reload skips the enable.
  if (error == 0 && RunSystemctl({"daemon-reload"}, output) &&
      RunSystemctl({"enable", UnitName(name)}, output)) {
    return 1;
  }
  if (error != 0) {
    errorOut.failure = ServiceInstallFailure::UnitNotWritten;
    errorOut.detail = path + ": " + SystemErrorText(error);
  } else {
    // Both cases come from a failed systemctl run; the runtime folder decides whether systemd
    // refused the request or is not running at all.
    errorOut.failure = PathExists(SystemdRuntimeFolder()) ? ServiceInstallFailure::SystemdRefused
                                                          : ServiceInstallFailure::NotBooted;
    errorOut.detail = ErrorDetail(output);
  }
  ::unlink(path.c_str());
  (void)RunSystemctl({"daemon-reload"});
  return 0;
}

int32_t CreateServiceEntry(const std::string& programPath, const std::string& name,
                           ServiceInstallError& errorOut) {
  return CreateServiceEntry(programPath, name, std::string(), errorOut);
}

int32_t CreateServiceEntry(const std::string& programPath, const std::string& name) {
  ServiceInstallError ignored;
  return CreateServiceEntry(programPath, name, ignored);
}

int32_t QueryServiceState(const std::string& name, int32_t& stateOut) {
  if (!IsValidServiceName(name) || !PathExists(ServiceUnitPath(name))) {
    return 0;
  }
  std::string output;
  if (!RunSystemctl({"show", "--property=LoadState", "--property=ActiveState",
                     "--property=StatusText", UnitName(name)},
                    output)) {
    return 0;
  }
  std::string load = ShowValue(output, "LoadState");
  // systemctl show can end with exit code 0 for a unit that systemd has not loaded, so the load
  // state is tested as well.
  if (load.empty() || load == "not-found") {
    return 0;
  }
  std::string active = ShowValue(output, "ActiveState");
  if (active == "activating") {
    stateOut = kServiceStartPending;
  } else if (active == "deactivating") {
    stateOut = kServiceStopPending;
  } else if (active == "active" || active == "reloading") {
    // systemd has no paused state and keeps such a unit active, so the pause is recognised by the
    // exact status text; any other text, or none, counts as running.
    std::string status = ShowValue(output, "StatusText");
    if (status == kPausedStatusText) {
      stateOut = kServicePaused;
    } else if (status == kPausingStatusText) {
      stateOut = kServicePausePending;
    } else if (status == kContinuingStatusText) {
      stateOut = kServiceContinuePending;
    } else {
      stateOut = kServiceRunning;
    }
  } else {
    stateOut = kServiceStopped;
  }
  return 1;
}

int32_t ControlServiceByName(const std::string& name, int32_t control) {
  if (!IsValidServiceName(name) || !PathExists(ServiceUnitPath(name))) {
    return 0;
  }
  switch (control) {
  case kServiceControlStop:
    return RunSystemctl({"stop", "--no-block", UnitName(name)}) ? 1 : 0;
  case kServiceControlPause:
    // Without the main restriction the signal would go to every process of the unit, and SIGUSR1
    // or SIGUSR2 ends a process that has no handler for it.
    return RunSystemctl({"kill", "--kill-whom=main", "--signal=SIGUSR1", UnitName(name)}) ? 1 : 0;
  case kServiceControlContinue:
    return RunSystemctl({"kill", "--kill-whom=main", "--signal=SIGUSR2", UnitName(name)}) ? 1 : 0;
  case kServiceControlInterrogate: {
    int32_t state = 0;
    // The state itself is dropped; the caller learns only whether it could be read.
    return QueryServiceState(name, state);
  }
  default:
    return 0;
  }
}

int32_t DeleteServiceByName(const std::string& name) {
  if (!IsValidServiceName(name)) {
    return 0;
  }
  std::string path = ServiceUnitPath(name);
  if (!PathExists(path) || FindSystemctl().empty()) {
    return 0;
  }
  (void)RunSystemctl({"disable", UnitName(name)}); // a unit that was never enabled is no error
  // The file goes after the disable, which works from the unit's install section, and before the
  // reload, which makes systemd forget the unit.
  if (::unlink(path.c_str()) != 0) {
    return 0;
  }
  // A 0 from here means that the reload failed; the unit file is already gone, so a second call
  // returns 0 too.
  return RunSystemctl({"daemon-reload"}) ? 1 : 0;
}

int32_t StartServiceByName(const std::string& name) {
  if (!IsValidServiceName(name) || !PathExists(ServiceUnitPath(name))) {
    return 0;
  }
  return RunSystemctl({"start", "--no-block", UnitName(name)}) ? 1 : 0;
}

bool IsServiceProcess(const std::string& name) {
  const char* marker = std::getenv(kServiceMarkerVariable); // NOLINT(concurrency-mt-unsafe)
  // The null test must come first, as comparing a string with a null pointer is undefined. Child
  // processes inherit the variable, so the marker shows the service's environment, not which
  // process is the main one.
  return marker != nullptr && name == marker && IsValidServiceName(name) &&
         PathExists(ServiceUnitPath(name));
}

void WriteSystemLogError(const std::string& name, const std::string& message) {
  // errno is read before anything else, since copying the name or opening the log could change it.
  int lastError = errno;
  // openlog keeps the ident pointer: it must live until closelog.
  std::string ident = name;
  ::openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
  ::syslog(LOG_ERR, "%s error: %d - %s", name.c_str(), lastError, message.c_str());
  ::closelog();
}

} // namespace brask
