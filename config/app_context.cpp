// The application object: run flag, folders, temporary and unique files, language, console
// keys and the non-security random generator.
#include "config/app_context.h"

#include "config/platform/console_input.h"
#include "config/platform/system_info.h"
#include "foundation/durable_file_writer.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/platform/process_info.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace brask {
namespace {

std::atomic<AppContext*> gContext{nullptr};

// Set by SIGINT/SIGHUP handling in service mode: those signals then leave the run flag alone.
std::atomic<bool> gIgnoreClose{false};
// Once a stop signal arrived, every later pass starts stopped (a restart pass must not undo a
// stop request that came between two passes).
std::atomic<bool> gStopSignalled{false};

static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need lock-free atomics");

// Runs in signal context: only atomics.
void OnStopSignal(StopSignal kind) {
  if (kind != StopSignal::Terminate && gIgnoreClose.load()) {
    return;
  }
  gStopSignalled.store(true);
  SetRunning(false);
}

constexpr uint32_t kShortCounterMax = 60466174;        // 36^5 - 2
constexpr uint64_t kLongCounterMax = 2821109907455ULL; // 36^8 - 1
// Names tried in a folder before CreateUniqueFile gives up (every one of them taken).
constexpr int kUniqueNameAttempts = 10000;

// Free memory a heap keeps for reuse (see SetHeapTopPad): above the lines of a large message
// record, so that parsing one message after another does not map fresh pages each time.
constexpr size_t kHeapTopPadBytes = 4u << 20;
// Blocks from this size on (the bodies and records of large messages) are mappings of their own,
// returned to the system when freed (see SetHeapMapThreshold).
constexpr size_t kHeapMapThresholdBytes = 1u << 20;

// value as base-36 digits ("0".."9", "a".."z"), padded on the left with '0' to width.
SharedString Base36(uint64_t value, int32_t width) {
  SharedString out;
  out.AppendUInt64(value, 36);
  out.ZeroPadLeft(width);
  return out;
}

uint32_t ReverseBytes(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void SleepMilliseconds(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The text up to the first ';' (a TEMP variable may list several folders).
SharedString FirstListedFolder(const SharedString& text) {
  const int32_t semicolon = FindByte(text.Data(), text.Length(), ';');
  return semicolon < 0 ? text : SharedString::FromBytes(text.Data(), semicolon);
}

} // namespace

// ---- Lifetime --------------------------------------------------------------------------------

AppContext::AppContext(AppContextBuild build) {
  (void)SetHeapTopPad(kHeapTopPadBytes);
  (void)SetHeapMapThreshold(kHeapMapThresholdBytes);
  Create();
  dialUpLock_.Create();
  nameLock_.Create();
  SetRunning(!gStopSignalled.load());
  SetCurrentLanguage(kLanguageEnglish);
  if (build == AppContextBuild::Server) {
    gIgnoreClose.store(false);
    (void)InstallStopSignalHandlers(OnStopSignal);
    console_ = std::make_unique<ConsoleInput>();
  }
  SeedRandom();

  programPath_ = ExecutablePath();
  programFolder_ = ResolveProgramFolder(programPath_);
  iniFolder_ = FolderPath(programFolder_);
  SetProgramFolder(programFolder_);
  (void)ChangeCurrentFolder(programFolder_);

  tempFolder_ = EnvironmentValue("TEMP");
  if (tempFolder_.IsBlank()) {
    tempFolder_ = programFolder_;
  }
  if (build == AppContextBuild::Panel) {
    LockGuard guard(*this);
    tempFolder_ = FolderPath(tempFolder_);
    tempChosen_ = true;
    SetTempFolder(tempFolder_);
    return;
  }
  SetTempFolder(FolderPath(FirstListedFolder(tempFolder_))); // until GetTempFolder chooses
}

AppContext::~AppContext() = default;

SharedString ResolveProgramFolder(const SharedString& programPath) {
  const SharedString home = EnvironmentValue("BRASK_HOME");
  if (!home.IsBlank()) {
    // Absolute and without links, so that the folder stays right after the change of folder.
    return FolderPath(CanonicalPath(home));
  }
  SharedString drive;
  SharedString folder;
  SharedString name;
  SharedString extension;
  SplitPath(programPath, drive, folder, name, extension);
  return folder;
}

AppContext* CreateAppContext() {
  DeleteAppContext(); // the old context goes before the new one changes the folders
  return InstallAppContext(std::make_unique<AppContext>());
}

AppContext* InstallAppContext(std::unique_ptr<AppContext> context) {
  DeleteAppContext();
  AppContext* installed = context.release(); // owned by gContext until DeleteAppContext
  gContext.store(installed);
  return installed;
}

AppContext* GetAppContext() {
  return gContext.load();
}

bool AppContextExists() {
  return gContext.load() != nullptr;
}

void DeleteAppContext() {
  std::unique_ptr<AppContext> context(gContext.exchange(nullptr));
}

// ---- Configuration ---------------------------------------------------------------------------

void AppContext::OpenConfig(const char* fileName) {
  config_.reset();
  config_ = std::make_unique<ConfigStore>(iniFolder_ + fileName);
}

// ---- Run flag and waiting --------------------------------------------------------------------

bool AppContext::IsRunning() const {
  return brask::IsRunning();
}

void AppContext::Stop() {
  SetRunning(false);
}

void AppContext::SetIgnoreClose(bool ignore) {
  gIgnoreClose.store(ignore);
}

void AppContext::SleepWhileRunning(uint32_t seconds) const {
  if (seconds == 0) {
    SleepMilliseconds(100);
    return;
  }
  for (uint64_t step = 0; step < uint64_t{seconds} * 10 && IsRunning(); ++step) {
    SleepMilliseconds(100);
  }
}

StampSeconds AppContext::WaitSeconds(uint32_t n) const {
  const StampSeconds start = StampSecondsNow();
  StampSeconds now = start;
  while (now == start) {
    SleepMilliseconds(100);
    now = StampSecondsNow();
  }
  const StampSeconds changed = now;
  while (now - changed <= n) {
    SleepMilliseconds(100);
    now = StampSecondsNow();
  }
  return now;
}

// ---- Console ---------------------------------------------------------------------------------

bool AppContext::IsKeyWaiting() const {
  return console_ != nullptr && console_->IsKeyWaiting();
}

int32_t AppContext::ReadKey() {
  if (console_ == nullptr) {
    return 0;
  }
  const int32_t key = console_->ReadKey();
  if (key != 0) {
    lastKey_.store(key);
  }
  return key;
}

int32_t AppContext::WaitForKey() {
  while (IsRunning()) {
    if (ReadKey() != 0) {
      break;
    }
    SleepMilliseconds(100);
  }
  return 1;
}

// ---- Random numbers --------------------------------------------------------------------------

uint32_t AppContext::NextRandom() {
  uint32_t seed = randomSeed_.load();
  uint32_t next = 0;
  do {
    next = seed * 1103515245u + 12345u;
  } while (!randomSeed_.compare_exchange_weak(seed, next));
  return (next >> 16) & 0x7FFFu;
}

void AppContext::SeedRandom() {
  uint32_t s = (TickCount() & 0xFFFFu) * 65536u + (CurrentProcessId() & 0xFFFFu);
  if (TickCount() % 2 == 0) {
    s = ReverseBytes(s);
  }
  const uint32_t n = TickCount() % 1000;
  for (uint32_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
  }
  randomSeed_.store(s);
}

// ---- Temporary folder ------------------------------------------------------------------------

void AppContext::AddTempFolderCandidate(const SharedString& folder) {
  LockGuard guard(*this);
  if (!tempChosen_) {
    tempCandidates_.Append(folder);
  }
}

void AppContext::ChooseTempFolder() {
  LockGuard guard(*this);
  if (tempChosen_) {
    return;
  }
  tempChosen_ = true;
  const SharedString temp = EnvironmentValue("TEMP");
  if (!temp.IsBlank()) {
    tempCandidates_.Append(temp);
  }
  if (!programFolder_.IsBlank()) {
    // A private folder of its own rather than the program folder itself, where the data and
    // signal files live.
    tempCandidates_.Append(programFolder_ + "TEMP/");
  }
  bool chosen = false;
  for (uint32_t i = 1; i <= tempCandidates_.Count() && !chosen; ++i) {
    const SharedString folder = FolderPath(FirstListedFolder(*tempCandidates_.At(i)));
    if (folder.IsBlank()) {
      continue;
    }
    tempFolder_ = folder;
    SetTempFolder(folder);
    if (CanWriteTempFolder()) {
      chosen = true;
      break;
    }
    CreateFolderPath(folder, true);
    chosen = CanWriteTempFolder();
  }
  if (!chosen) {
    tempFolder_ = programFolder_;
  }
  SetTempFolder(tempFolder_);
}

SharedString AppContext::GetTempFolder() {
  ChooseTempFolder();
  LockGuard guard(*this);
  return tempFolder_;
}

SharedString AppContext::ResolveProgramPath(const SharedString& path) const {
  if (path.IsBlank() || FileExists(path)) {
    return path;
  }
  const SharedString inProgramFolder = programFolder_ + path;
  return FileExists(inProgramFolder) ? inProgramFolder : path;
}

// ---- Unique names ----------------------------------------------------------------------------

void AppContext::SeedNameCountersIfDue() {
  CalendarDate today;
  TimeOfDay time;
  (void)GetLocalDateTime(today, time);
  if (shortCounter_ != 0 && longCounter_ != 0 && (countersKept_ || nameDate_.Equals(today))) {
    return;
  }
  nameDate_ = today;
  shortCounter_ = (uint64_t{today.day} * 131072u + time.SecondsOfDay()) * 8u;
  longCounter_ = (uint64_t{StampSecondsNow()} * 512u) % (uint64_t{1} << 32);
}

void AppContext::KeepCountersIn(const SharedString& path) {
  LockGuard guard(nameLock_);
  if (countersKept_) {
    return;
  }
  SeedNameCountersIfDue();
  if (floors_.Open(path)) {
    // The floor is the first value this start may hand out; a higher value of the clock's seed
    // (or of this pass's names so far) is as new.
    for (auto [counter, slot] : {std::pair{&shortCounter_, CounterFloors::kShortNames},
                                 std::pair{&longCounter_, CounterFloors::kLongNames}}) {
      const uint64_t floor = floors_.Floor(slot);
      *counter = floor == 0 ? *counter : std::max(*counter, floor - 1);
    }
  }
  countersKept_ = true;
}

uint32_t AppContext::NextShortCounter() {
  LockGuard guard(nameLock_);
  SeedNameCountersIfDue();
  ++shortCounter_;
  floors_.Cover(CounterFloors::kShortNames, shortCounter_);
  return static_cast<uint32_t>((shortCounter_ - 1) % kShortCounterMax + 1);
}

uint64_t AppContext::NextLongCounter() {
  LockGuard guard(nameLock_);
  SeedNameCountersIfDue();
  ++longCounter_;
  floors_.Cover(CounterFloors::kLongNames, longCounter_);
  return (longCounter_ - 1) % kLongCounterMax + 1;
}

SharedString AppContext::NextLongName() {
  return Base36(NextLongCounter(), 8);
}

SharedString AppContext::UniqueName(const SharedString& folder, const char* prefix,
                                    const char* extension) {
  const bool hasPrefix = prefix != nullptr && prefix[0] != 0;
  SharedString name = folder;
  if (hasPrefix) {
    name += prefix;
    name += Base36(NextShortCounter(), 5);
  } else {
    name += Base36(NextLongCounter(), 8);
  }
  if (extension != nullptr && extension[0] != 0) {
    name += '.';
    name += extension;
  }
  return name;
}

bool AppContext::ClaimUniqueName(const SharedString& folder, const char* prefix,
                                 const char* extension, const NameInUse& inUse,
                                 const std::function<bool(const SharedString&)>& claim) {
  const SharedString base = FolderPath(folder);
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    const SharedString name = UniqueName(base, prefix, extension);
    if (inUse && inUse(name)) {
      continue;
    }
    if (claim(name)) {
      return true;
    }
    // A name in use (a file, a folder or a link, dangling or not) moves on to the next
    // counter value; any other failure (no folder, no permission) ends the attempts. The
    // name is never opened through an existing entry.
    if (!PathOccupied(name)) {
      break;
    }
  }
  return false;
}

bool AppContext::CreateUniqueFile(DiskFile& file, const SharedString& folder, const char* prefix,
                                  const char* extension, const NameInUse& inUse) {
  if (ClaimUniqueName(folder, prefix, extension, inUse, [&file](const SharedString& name) {
        file.SetPath(name);
        file.SetCreatePermissions(kPrivateFilePermissions);
        return file.Open(kFileModeCreateNew);
      })) {
    return true;
  }
  file.SetPath(SharedString());
  return false;
}

bool AppContext::LinkUniqueFile(const SharedString& source, const SharedString& folder,
                                const char* prefix, const char* extension, SharedString& pathOut,
                                const NameInUse& inUse) {
  pathOut.Clear();
  return ClaimUniqueName(folder, prefix, extension, inUse, [&](const SharedString& name) {
    if (!LinkFileNoReplace(source, name)) {
      return false;
    }
    pathOut = name;
    return true;
  });
}

bool AppContext::CreateTempFile(DiskFile& file) {
  return CreateUniqueFile(file, GetTempFolder(), "$TE", nullptr);
}

bool AppContext::MakeTempFileName(SharedString& pathOut) {
  DiskFile file;
  if (!CreateTempFile(file)) {
    return false;
  }
  (void)file.Close();
  pathOut = file.Path();
  return true;
}

bool AppContext::CanWriteTempFolder() {
  ChooseTempFolder(); // returns at once while the choice itself runs (it calls this)
  SharedString folder;
  {
    LockGuard guard(*this);
    folder = tempFolder_;
  }
  DiskFile file;
  if (!CreateUniqueFile(file, folder, "$TE", nullptr)) {
    return false;
  }
  const bool written = file.WriteLine("", 0);
  (void)file.Close();
  (void)DeleteFileAt(file.Path());
  return written;
}

// ---- Files through the context ------------------------------------------------------------

bool CopyToTempFile(const SharedString& source, SharedString& tempPathOut, uint64_t messageFlags) {
  AppContext* context = GetAppContext();
  DiskFile in(source);
  DiskFile temp;
  if (context == nullptr || !in.Open(kFileModeRead) || !context->CreateTempFile(temp)) {
    return false;
  }
  bool ok = true;
  if ((messageFlags & kMessageFlagHeaderOnly) != 0) {
    temp.EnableWriteBuffer();
    SharedString line;
    while (ok && in.ReadLine(line) && !line.IsBlank()) {
      ok = temp.WriteLine(line.Data(), line.Length());
    }
    ok = temp.DisableWriteBuffer() && ok;
  } else {
    ok = in.CopyRestTo(temp);
  }
  ok = temp.Close() && ok;
  (void)in.Close();
  if (!ok) {
    (void)DeleteFileAt(temp.Path());
    return false;
  }
  tempPathOut = temp.Path();
  return true;
}

bool ProbeFolderWritable(const SharedString& folder) {
  AppContext* context = GetAppContext();
  DiskFile file;
  if (context == nullptr || !context->CreateUniqueFile(file, folder, "MSG", "TXT")) {
    return false;
  }
  bool written = file.WriteLine("", 0);
  written = file.Close() && written;
  (void)DeleteFileAt(file.Path());
  return written;
}

namespace {

constexpr const char* kRegistryFileName = "registry.ini";

// The registry stand-in's folder (with its '/'), or empty when neither XDG_CONFIG_HOME nor HOME is
// set.
SharedString RegistryFolder() {
  SharedString folder = EnvironmentValue("XDG_CONFIG_HOME");
  if (folder.IsBlank()) {
    const SharedString home = EnvironmentValue("HOME");
    if (home.IsBlank()) {
      return {};
    }
    folder = FolderPath(home) + ".config";
  }
  return FolderPath(folder) + "brask/";
}

// "[HKEY_CURRENT_USER\<subkey>]" or "[HKEY_LOCAL_MACHINE\<subkey>]".
SharedString RegistrySection(RegistryRoot root, const char* subkey) {
  SharedString section(root == RegistryRoot::CurrentUser ? "[HKEY_CURRENT_USER\\"
                                                         : "[HKEY_LOCAL_MACHINE\\");
  section += subkey;
  section += ']';
  return section;
}

// A trimmed line of the file: a section header ("[...]"), or a value line whose name (trimmed,
// before its first '=') matches valueName ignoring case.
bool IsSectionLine(const SharedString& trimmed) {
  return !trimmed.IsEmpty() && trimmed.At(0) == '[';
}

bool IsValueLine(const SharedString& trimmed, const TextSlice& valueName, int32_t& equalsOut) {
  equalsOut = FindByte(trimmed.Data(), trimmed.Length(), '=');
  if (equalsOut <= 0) {
    return false;
  }
  SharedString name = SharedString::FromBytes(trimmed.Data(), equalsOut);
  name.Trim();
  return TextSlice(name).EqualsNoCaseExact(valueName);
}

// The registry file's lines (without line ends); false when it cannot be read.
bool ReadRegistryLines(const SharedString& path, std::vector<SharedString>& linesOut) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  SharedString line;
  while (file.ReadLine(line)) {
    linesOut.push_back(line);
  }
  (void)file.Close();
  return true;
}

// Parses a DWORD value: decimal digits up to 4294967295, or '-' and digits down to -2147483648
// (stored as its two's complement), blanks around it allowed. False for anything else.
bool ParseRegistryDword(SharedString text, uint32_t& valueOut) {
  text.TrimBlanks();
  const bool negative = !text.IsEmpty() && text.At(0) == '-';
  const int32_t first = negative ? 1 : 0;
  if (text.Length() <= first || text.Length() - first > 10) {
    return false;
  }
  uint64_t value = 0;
  for (int32_t i = first; i < text.Length(); ++i) {
    const char ch = text.At(i);
    if (ch < '0' || ch > '9') {
      return false;
    }
    value = value * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (negative ? value > 0x80000000ULL : value > 0xFFFFFFFFULL) {
    return false;
  }
  valueOut = static_cast<uint32_t>(negative ? (0ULL - value) : value);
  return true;
}

} // namespace

SharedString RegistryFilePath() {
  const SharedString folder = RegistryFolder();
  return folder.IsEmpty() ? SharedString() : folder + kRegistryFileName;
}

SharedString ReadRegistryString(RegistryRoot root, const char* subkey, const char* valueName,
                                const char* defaultValue) {
  const SharedString path = RegistryFilePath();
  std::vector<SharedString> lines;
  if (path.IsEmpty() || !ReadRegistryLines(path, lines)) {
    return SharedString(defaultValue);
  }
  const SharedString section = RegistrySection(root, subkey);
  const TextSlice wantName = TextSlice::FromCString(valueName);
  bool inSection = false;
  int32_t equals = 0;
  for (SharedString& line : lines) {
    line.TrimBlanks();
    if (IsSectionLine(line)) {
      inSection = TextSlice(line).EqualsNoCaseExact(TextSlice(section));
      continue;
    }
    if (inSection && IsValueLine(line, wantName, equals)) {
      SharedString value =
          SharedString::FromBytes(line.Data() + equals + 1, line.Length() - equals - 1);
      value.Trim();
      value.KeepLeft(254);
      return value;
    }
  }
  return SharedString(defaultValue);
}

uint32_t ReadRegistryDword(RegistryRoot root, const char* subkey, const char* valueName,
                           uint32_t defaultValue) {
  // A value the file does not hold reads as this text, which is no number.
  const SharedString text = ReadRegistryString(root, subkey, valueName, "");
  uint32_t value = 0;
  return ParseRegistryDword(text, value) ? value : defaultValue;
}

bool WriteRegistryDword(RegistryRoot root, const char* subkey, const char* valueName,
                        uint32_t value) {
  const SharedString folder = RegistryFolder();
  if (folder.IsEmpty()) {
    return false;
  }
  const SharedString path = folder + kRegistryFileName;
  std::vector<SharedString> lines;
  (void)ReadRegistryLines(path, lines); // a missing file starts empty
  const SharedString section = RegistrySection(root, subkey);
  SharedString entry(valueName);
  entry += '=';
  entry += SharedString::FromUnsigned(value);

  const TextSlice wantName = TextSlice::FromCString(valueName);
  bool inSection = false;
  bool done = false;
  size_t insertAt = lines.size(); // after the last value line of the section
  bool sectionFound = false;
  int32_t equals = 0;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    SharedString trimmed = lines[i];
    trimmed.TrimBlanks();
    if (IsSectionLine(trimmed)) {
      inSection = TextSlice(trimmed).EqualsNoCaseExact(TextSlice(section));
      if (inSection) {
        sectionFound = true;
        insertAt = i + 1;
      }
      continue;
    }
    if (!inSection) {
      continue;
    }
    if (IsValueLine(trimmed, wantName, equals)) {
      lines[i] = entry;
      done = true;
    } else if (!trimmed.IsEmpty()) {
      insertAt = i + 1;
    }
  }
  if (!done) {
    if (!sectionFound) {
      if (!lines.empty() && !lines.back().IsBlank()) {
        lines.emplace_back();
      }
      lines.push_back(section);
      insertAt = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
  }

  CreateFolderPath(folder);
  DurableFileWriter writer(path, kConfigFilePermissions);
  if (!writer.Begin()) {
    return false;
  }
  bool ok = true;
  for (const SharedString& line : lines) {
    ok = ok && writer.File().WriteLine(line.Data(), line.Length());
  }
  return writer.Commit() && ok;
}

// ---- Language and system ---------------------------------------------------------------------

SharedString GetLocaleLanguageCode() {
  SharedString locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = EnvironmentValue(name);
    if (!locale.IsEmpty()) {
      break;
    }
  }

  struct Mapping {
    const char* prefix;
    const char* code;
  };

  static const Mapping kMappings[] = {{"de", "DEU"}, {"fr", "FRA"}, {"it", "ITA"}, {"es", "ESP"}};
  for (const Mapping& mapping : kMappings) {
    if (locale.Length() >= 2 && locale.At(0) == mapping.prefix[0] &&
        locale.At(1) == mapping.prefix[1] &&
        (locale.Length() == 2 || locale.At(2) == '_' || locale.At(2) == '.' ||
         locale.At(2) == '@')) {
      return SharedString(mapping.code);
    }
  }
  return SharedString("ENG");
}

uint32_t LanguageIndexFromCode(const SharedString& code) {
  char three[4] = {' ', ' ', ' ', 0};
  for (int32_t i = 0; i < 3 && i < code.Length(); ++i) {
    const char ch = code.At(i);
    three[i] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  }

  struct Mapping {
    const char* code;
    uint32_t language;
  };

  static const Mapping kMappings[] = {
      {"DEU", kLanguageGerman},  {"DES", kLanguageGerman},  {"DEA", kLanguageGerman},
      {"FRA", kLanguageFrench},  {"FRS", kLanguageFrench},  {"FRC", kLanguageFrench},
      {"FRB", kLanguageFrench},  {"ITA", kLanguageItalian}, {"ESM", kLanguageSpanish},
      {"ESN", kLanguageSpanish}, {"ESP", kLanguageSpanish},
  };
  for (const Mapping& mapping : kMappings) {
    if (three[0] == mapping.code[0] && three[1] == mapping.code[1] && three[2] == mapping.code[2]) {
      return mapping.language;
    }
  }
  return kLanguageEnglish;
}

void AppContext::SelectLanguage(const SharedString& setting, uint32_t allowedMask) {
  uint32_t index = LanguageIndexFromCode(GetLocaleLanguageCode());
  if (!setting.IsBlank()) {
    index = LanguageIndexFromCode(setting);
  }
  if (index >= 1 && index <= 4 && (allowedMask & (1u << index)) == 0) {
    index = kLanguageEnglish;
  }
  SetCurrentLanguage(index);
}

uint32_t AppContext::Language() const {
  return CurrentLanguage();
}

SharedString AppContext::GetWindowsVersionName() const {
  return OperatingSystemName();
}

} // namespace brask
