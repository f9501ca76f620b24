// Running external programs with a time-out, the run flag and exit-code masks.
#include "config/external_program.h"

#include "config/platform/child_process.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/number_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"
#include "foundation/text_trim.h"
#include "foundation/thread_base.h"

#include <chrono>

namespace brask {
namespace {

#include "config/external_program_rows.inc"

constexpr const char* kSecretMask = "********";
// Longest single wait in RunExternalProgram; the time-out and the run flag are looked at only
// between slices, so either can be noticed up to about a second late.
constexpr int kWaitSliceMs = 1000;

bool EndsWithNoCase(const SharedString& text, const char* suffix) {
  return TextSlice(text).EndsWithNoCase(TextSlice::FromCString(suffix));
}

bool HoldsSpace(const SharedString& text) {
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (text.At(i) == ' ') {
      return true;
    }
  }
  return false;
}

// The length test keeps a lone quote character from counting as both its opening and closing
// quote.
bool IsQuoted(const SharedString& text) {
  return text.Length() >= 2 && text.At(0) == '"' && text.At(text.Length() - 1) == '"';
}

// The text enclosed in double quotes when it holds a space and is not quoted already.
SharedString QuotedWhenSpaced(const SharedString& text) {
  if (!HoldsSpace(text) || IsQuoted(text)) {
    return text;
  }
  SharedString quoted;
  quoted.Reserve(text.Length() + 2);
  quoted.AppendChar('"');
  quoted.AppendString(text);
  quoted.AppendChar('"');
  return quoted;
}

std::string ToStd(const SharedString& text) {
  return {text.Data(), static_cast<size_t>(text.Length())};
}

// Empty text counts as blank too, which lets DisplayCommandLine leave out the separator when there
// are no arguments.
bool IsBlank(const SharedString& text) {
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (text.At(i) != ' ' && text.At(i) != '\t') {
      return false;
    }
  }
  return true;
}

} // namespace

ExternalProgram::ExternalProgram(const SharedString& programPath, const SharedString& arguments,
                                 int32_t logThreadNumber)
    : programPath_(programPath), arguments_(arguments), logThreadNumber_(logThreadNumber) {
}

ExternalProgram::~ExternalProgram() {
  // Secret values are wiped before their memory is freed.
  for (auto& p : placeholders_) {
    if (p.secret && p.value.Length() > 0) {
      char* buffer = p.value.GetBuffer();
      for (int32_t i = 0; i < p.value.Length(); ++i) {
        buffer[i] = 0;
      }
    }
  }
}

// Tags stay unique because an existing entry is overwritten in place. Overwriting also drops a
// list set earlier under the tag, so the entry goes back to being a single value.
void ExternalProgram::SetPlaceholder(const char* tag, const SharedString& value, bool secret) {
  for (auto& p : placeholders_) {
    if (p.tag.Equals(SharedString(tag))) {
      p.value = value;
      p.secret = secret;
      p.values.clear();
      p.list = false;
      return;
    }
  }
  placeholders_.push_back({SharedString(tag), value, secret, {}, false});
}

void ExternalProgram::SetListPlaceholder(const char* tag, const std::vector<SharedString>& values) {
  SharedString joined;
  for (const auto& value : values) {
    // Tests the joined text, not the position, so empty values at the front add no blank.
    if (joined.Length() > 0) {
      joined.AppendChar(' ');
    }
    joined.AppendString(value);
  }
  // Has to run before the loop below, since it creates the entry and resets its list state. The
  // secret flag takes its default of false, so list values appear unmasked in the log.
  SetPlaceholder(tag, joined);
  for (auto& p : placeholders_) {
    if (p.tag.Equals(SharedString(tag))) {
      p.values = values;
      p.list = true;
    }
  }
}

SharedString ExternalProgram::FillPlaceholders(const SharedString& text, bool masked) const {
  // One pass from left to right: a value put in is never searched for tags again, so a peer's
  // text that holds a tag (a user name "<PASSWORD>") stays as it is and no secret lands in it.
  SharedString result;
  result.Reserve(text.Length());
  int32_t i = 0;
  while (i < text.Length()) {
    const Placeholder* found = nullptr;
    // The first match in the order the tags were added wins, which matters only when one tag is
    // the beginning of another.
    for (const auto& p : placeholders_) {
      // An empty tag would match everywhere without moving i forward, so the loop would never end.
      // The second length test keeps the slice inside the text.
      if (p.tag.Length() > 0 && p.tag.Length() <= text.Length() - i &&
          TextSlice(text.Data() + i, p.tag.Length()).EqualsExact(p.tag)) {
        found = &p;
        break;
      }
    }
    if (found == nullptr) {
      result.AppendChar(text.At(i));
      ++i;
      continue;
    }
    // The mask has a fixed length, so the log doesn't show how long the secret is.
    result.AppendString(masked && found->secret ? SharedString(kSecretMask) : found->value);
    i += found->tag.Length();
  }
  return result;
}

void ExternalProgram::LogStep(const SharedString& text, bool log) const {
  if (!log) {
    return;
  }
  if (logThreadNumber_ != 0) {
    LogLineWithTime(ThreadNumberText(static_cast<uint32_t>(logThreadNumber_)) + text);
  } else {
    LogLineWithTime(text);
  }
}

bool ExternalProgram::ResolveProgram(bool log, std::string& programOut,
                                     std::string& scriptOut) const {
  SharedString program = TrimAndUnquote(programPath_);
  if (!FileExists(program)) {
    LogStep(ReplaceTag(GetLocalizedText(kRowProgramNotFound), "<APP>", programPath_), log);
    return false;
  }
  programOut = ToStd(program);
  // An empty script tells ArgumentVector that the program is started directly, without a script
  // host.
  scriptOut.clear();
  if (EndsWithNoCase(program, ".VBS")) {
    // Scripts of this kind need their script host, looked for beside the program first.
    SharedString host = ProgramFolder() + "cscript.exe";
    if (!FileExists(host)) {
      host = GetSystemFolder() + "cscript.exe";
      if (!FileExists(host)) {
        LogStep(GetLocalizedText(kRowScriptHostNotFound), log);
        return false;
      }
    }
    // The script path must be saved before programOut is overwritten with the host.
    scriptOut = programOut;
    programOut = ToStd(host);
  }
  return true;
}

std::vector<std::string> ExternalProgram::ArgumentVector() const {
  std::vector<std::string> argv;
  std::string program;
  std::string script;
  // Resolves silently, because RunExternalProgram has already logged any failure through its own
  // call.
  if (!ResolveProgram(false, program, script)) {
    return argv;
  }
  argv.push_back(program);
  if (!script.empty()) {
    argv.push_back(script);
  }
  // Splitting comes before filling: with <FILE> set to "a b.txt", the text "-f <FILE>" gives the
  // two arguments "-f" and "a b.txt", not three.
  for (const auto& word : SplitArgumentWords(arguments_)) {
    const Placeholder* whole = nullptr;
    for (const auto& p : placeholders_) {
      // Only a word equal to the tag expands: three values give three arguments, while "-x<TAG>"
      // falls through to FillPlaceholders and gets the joined text in one argument.
      if (p.list && p.tag.Length() > 0 && TextSlice(word).EqualsExact(p.tag)) {
        whole = &p;
        break;
      }
    }
    if (whole != nullptr) {
      for (const auto& value : whole->values) {
        argv.push_back(ToStd(value));
      }
      continue;
    }
    argv.push_back(ToStd(FillPlaceholders(word, false)));
  }
  return argv;
}

// Builds text for the log only; the process is started from ArgumentVector. The argument text is
// filled unsplit, so its configured quotes remain visible.
SharedString ExternalProgram::DisplayCommandLine() const {
  SharedString line;
  SharedString program = TrimAndUnquote(programPath_);
  if (EndsWithNoCase(program, ".VBS")) {
    SharedString host = ProgramFolder() + "cscript.exe";
    if (!FileExists(host)) {
      host = GetSystemFolder() + "cscript.exe";
    }
    line = QuotedWhenSpaced(host);
    line.AppendChar(' ');
  }
  line.AppendString(QuotedWhenSpaced(programPath_));
  if (!IsBlank(arguments_)) {
    line.AppendChar(' ');
    line.AppendString(FillPlaceholders(arguments_, true));
  }
  return line;
}

bool ExternalProgram::RunExternalProgram(bool newConsole, bool log) {
  std::string program;
  std::string script;
  if (!ResolveProgram(log, program, script)) {
    return false;
  }
  // Looks the program up a second time. If it has vanished since the check above, the vector is
  // empty, StartChildProcess returns EINVAL and the run ends as a failed start.
  std::vector<std::string> argv = ArgumentVector();
  SharedString commandLine = DisplayCommandLine();
  LogStep(ReplaceTag(GetLocalizedText(kRowExecuting), "<CMD>", commandLine), log);

  ChildProcess child;
  if (StartChildProcess(argv, newConsole, child) != 0) {
    LogStep(ReplaceTag(GetLocalizedText(kRowCreateProcessFailed), "<CMD>", commandLine), log);
    return false;
  }

  const auto start = std::chrono::steady_clock::now();
  // Stays in place when the run is timed out or abandoned, so ExitCode() doesn't show an earlier
  // run's result. Codes from WaitChildProcess don't exceed 255, so 259 can't be mistaken for one.
  exitCode_ = kStillActive;
  bool timedOut = false;
  bool abandoned = false;
  uint32_t code = kStillActive;
  // The wait returns as soon as the child ends, so short programs don't use up a whole slice. With
  // a time-out of 2500 ms the checks fall at about 1000, 2000 and 3000 ms, and the third one stops
  // the program.
  while (!WaitChildProcess(child, kWaitSliceMs, code)) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (timeout_ > 0 && elapsed >= std::chrono::milliseconds(timeout_)) {
      timedOut = true;
      break;
    }
    if (!IsRunning()) {
      abandoned = true;
      break;
    }
  }
  if (timedOut || abandoned) {
    // The program and whatever it started are ended and reaped, so nothing is left running.
    KillChildProcess(child);
    LogStep(GetLocalizedText(abandoned ? kRowTerminationRequested : kRowProcessTerminated), log);
    return false;
  }
  exitCode_ = code;
  SharedString name = FileNameOfPath(TrimAndUnquote(programPath_));
  if (code == 0) {
    LogStep(ReplaceTag(GetLocalizedText(kRowReturnedNoError), "<CMD>", name), log);
  } else {
    SharedString line = ReplaceTag(GetLocalizedText(kRowReturnedErrorLevel), "<CMD>", name);
    LogStep(ReplaceTag(line, "<EXITCODE>", SharedString::FromUnsigned(code)), log);
  }
  return true;
}

bool ExternalProgram::ExitCodeMatches(uint32_t exitCode, const SharedString& mask) {
  // The length is compared first, so At is never reached with a position past the end: code 255
  // against a ten-character mask is simply no match.
  return static_cast<uint32_t>(mask.Length()) > exitCode &&
         mask.At(static_cast<int32_t>(exitCode)) == 'X';
}

SharedString GetSystemFolder() {
  // The trailing slash is needed because callers append the file name directly.
  return SharedString("/usr/bin/");
}

// For example, -a "b c" "" gives three words: -a, then b c, then an empty one. A quote can't be
// escaped, and an unclosed one runs to the end of the text.
std::vector<SharedString> SplitArgumentWords(const SharedString& text) {
  std::vector<SharedString> words;
  SharedString word;
  bool inWord = false;
  bool quoted = false;
  for (int32_t i = 0; i < text.Length(); ++i) {
    char c = text.At(i);
    if (c == '"') {
      // Quotes may open in the middle of a word: a"b c"d becomes the single word ab cd.
      quoted = !quoted;
      // Marks a word as begun even if no character follows, which is how "" yields an empty word.
      inWord = true;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) {
        words.push_back(word);
        word.Clear();
        inWord = false;
      }
      continue;
    }
    word.AppendChar(c);
    inWord = true;
  }
  // The last word has no separator after it to trigger the push in the loop.
  if (inWord) {
    words.push_back(word);
  }
  return words;
}

} // namespace brask
