// The application object of a process: one per pass of the server's run routine (and one for
// the administration program), reached through GetAppContext(). It owns the configuration store
// and carries what every thread needs: the run flag that stops every loop and sliced wait, the
// program, ini and temporary folders, the message language, console key input, a random number
// generator for non-security uses, and counters for unique file names.
//
// The process-wide values that foundation code reads (run flag, language, program and temporary
// folders: foundation/process_state.h) are owned by this object: it sets them there.
//
// Program folder: the folder of the running executable, unless the environment variable
// BRASK_HOME names another; construction makes it the current folder, so relative paths in
// settings resolve there. SIGINT and SIGHUP (unless "ignore close" is set, as in service mode)
// and SIGTERM clear the run flag; the handlers touch only atomics.
//
// Thread safety: every member may be called from any thread unless noted.
#pragma once

#include "config/config_store.h"
#include "config/counter_floors.h"
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/lock.h"
#include "foundation/path_helpers.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace brask {

class ConsoleInput;

// Key codes that the console loop tests.
inline constexpr int32_t kKeyEscape = 27;

// Which program builds the context. The server's build installs the stop-signal handlers, opens
// the console and takes TEMP up to its first ';' as the first temporary-folder candidate. The
// administration program's build installs no signal handler (a SIGTERM ends it as the default
// action does), opens no console, and takes the whole TEMP value (else the program folder) as its
// temporary folder without probing it.
enum class AppContextBuild { Server, Panel };

class AppContext : public Lock {
public:
  // Use CreateAppContext (or InstallAppContext for a derived context).
  explicit AppContext(AppContextBuild build = AppContextBuild::Server);
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
  // Destroys the store, restores the terminal; the run flag and folders stay as they are.
  ~AppContext() override;

  // ---- Configuration (called on the run routine's thread) ----
  // Replaces any store by a new one for the ini folder followed by fileName.
  void OpenConfig(const char* fileName);

  // The store, null until OpenConfig.
  ConfigStore* GetConfig() const { return config_.get(); }

  // ---- Run flag, waiting ----
  bool IsRunning() const;
  // Clears the run flag (a stop request); it is never set again within the pass.
  void Stop();
  // 1: SIGINT and SIGHUP do not clear the run flag (service mode); SIGTERM always does.
  void SetIgnoreClose(bool ignore);
  // Sleeps in steps of 100 ms, at most seconds x 10 steps, returning as soon as the run flag is
  // clear; 0 sleeps 100 ms once.
  void SleepWhileRunning(uint32_t seconds) const;
  // Waits until the clock's second changes, then until more than n seconds have passed since;
  // does not look at the run flag. Returns the StampSeconds reached.
  StampSeconds WaitSeconds(uint32_t n) const;

  // ---- Console (run routine's thread only) ----
  // True when the terminal has a key waiting; false without a console.
  bool IsKeyWaiting() const;
  // Reads one key without waiting: its key code (stored as the last key), 0 when none.
  int32_t ReadKey();
  // Waits, in steps of 100 ms, for a key while the run flag is set; stores it as the last
  // key. Returns 1.
  int32_t WaitForKey();

  int32_t LastKey() const { return lastKey_.load(); }

  // ---- Random numbers (not for security: DNS ids, ports and challenges use getrandom) ----
  // The next value 0..32,767 of the linear congruential generator.
  uint32_t NextRandom();
  // Seeds the generator from the millisecond tick and the process id.
  void SeedRandom();

  // Sets the generator's state (tests and reproducible runs).
  void SetRandomSeed(uint32_t seed) { randomSeed_.store(seed); }

  // ---- Folders, temporary and unique files ----
  const SharedString& ProgramPath() const { return programPath_; }

  const SharedString& ProgramFolder() const { return programFolder_; }

  const SharedString& IniFolder() const { return iniFolder_; }

  // Adds a folder to try for temporary files, before the TEMP variable and the program folder.
  // Effective only before the folder is chosen.
  void AddTempFolderCandidate(const SharedString& folder);
  // The temporary folder (ending in '/'), chosen on first use: the first candidate (those
  // added, the TEMP variable up to its first ';', then "TEMP/" in the program folder) that can be
  // written, created with mode 0700 when missing; the program folder when none works.
  SharedString GetTempFolder();
  // The path unchanged when it is blank or exists; else the program folder followed by it when
  // that exists; else the path unchanged.
  SharedString ResolveProgramPath(const SharedString& path) const;
  // Tells whether a name the counter gave (the whole path) is in use beyond its own file, so that
  // it is passed over like a taken one (the spool's names: mailformat/spool_file.h).
  using NameInUse = std::function<bool(const SharedString& path)>;
  // Creates a new file in folder with a name that no file has yet: prefix, a counter (5 base-36
  // digits with a prefix, 8 without) and "." extension when one is given; a name for which inUse
  // (when given) is true is passed over. The file is created exclusively (mode 0600, never
  // through an existing name or link) and left open in file. Returns false, with the file's path
  // cleared, when no name could be created.
  bool CreateUniqueFile(DiskFile& file, const SharedString& folder, const char* prefix,
                        const char* extension, const NameInUse& inUse = nullptr);
  // Gives the existing file source a second name in folder (a hard link), chosen as
  // CreateUniqueFile chooses one; both names share one content. Returns false, with pathOut
  // empty, when no link could be made (another file system, no hard links, no permission).
  bool LinkUniqueFile(const SharedString& source, const SharedString& folder, const char* prefix,
                      const char* extension, SharedString& pathOut,
                      const NameInUse& inUse = nullptr);
  // CreateUniqueFile in the temporary folder with the prefix "$TE"; the file stays open.
  bool CreateTempFile(DiskFile& file);
  // The same, then closes the empty file and returns its path.
  bool MakeTempFileName(SharedString& pathOut);
  // Creates a "$TE" file in the temporary folder, writes an empty line, closes and deletes it.
  // Returns true when the line was written.
  bool CanWriteTempFolder();
  // The next long counter value as 8 base-36 digits (MIME boundaries).
  SharedString NextLongName();
  // From now on the name counters go on from the floors kept in the file at path (the gateway
  // passes its counters file once it holds its lock: config/counter_floors.h) instead of being
  // seeded from the clock: at the floors read there (or past this pass's own names when the clock
  // gave higher ones), else, when the file is missing or damaged, from the clock as before; no
  // later day seeds them again. Then every value a counter hands out is covered by its floor in
  // the file first, so no later start hands it out again. Once a pass; later calls do nothing.
  void KeepCountersIn(const SharedString& path);

  // The floors of the counters (not open until KeepCountersIn); the gateway's generated ids keep
  // theirs there too.
  CounterFloors& Floors() { return floors_; }

  // ---- Language and system ----
  // Chooses the language: the setting's code when not blank, else the locale's; a language
  // whose bit (1 << index) is clear in allowedMask falls back to English. Sets the
  // process-wide language.
  void SelectLanguage(const SharedString& setting, uint32_t allowedMask);
  uint32_t Language() const;
  // The operating system's name and release, shown in the console title line.
  SharedString GetWindowsVersionName() const;

  // 1: the program's own texts are in the console (OEM) code page; 2: in the Windows code page.
  int32_t TextCodePage() const { return textCodePage_.load(); }

  void SetTextCodePage(int32_t codePage) { textCodePage_.store(codePage); }

  // Serialises the dial-up connection code (switched on).
  Lock& DialUpLock() { return dialUpLock_; }

private:
  // Seeds the name counters when needed and advances one (covered by its floor when the
  // counters are kept); under the name lock.
  uint32_t NextShortCounter();
  uint64_t NextLongCounter();
  void SeedNameCountersIfDue() REQUIRES(nameLock_);
  void ChooseTempFolder();
  SharedString UniqueName(const SharedString& folder, const char* prefix, const char* extension);
  // Tries unique names in folder with claim until one succeeds (true), a failure leaves the name
  // free (no folder, no permission: false) or the attempts are used up (false); names for which
  // inUse is true are passed over.
  bool ClaimUniqueName(const SharedString& folder, const char* prefix, const char* extension,
                       const NameInUse& inUse,
                       const std::function<bool(const SharedString&)>& claim);

  CalendarDate nameDate_ GUARDED_BY(nameLock_);
  // The counters as sequences that only grow; a name takes its value modulo its counter's range.
  uint64_t shortCounter_ GUARDED_BY(nameLock_) = 0;
  uint64_t longCounter_ GUARDED_BY(nameLock_) = 0;
  // Set by KeepCountersIn: the counters go on from their floors, never seeded by a new day.
  bool countersKept_ GUARDED_BY(nameLock_) = false;
  CounterFloors floors_;
  std::atomic<int32_t> lastKey_{0};
  SharedString programPath_;
  SharedString programFolder_;
  SharedString iniFolder_;
  SharedString tempFolder_ GUARDED_BY(*this);
  std::atomic<int32_t> textCodePage_{1};
  bool tempChosen_ GUARDED_BY(*this) = false;
  StringArray tempCandidates_ GUARDED_BY(*this);
  std::unique_ptr<ConfigStore> config_;
  std::atomic<uint32_t> randomSeed_{0};
  Lock dialUpLock_;
  Lock nameLock_;
  std::unique_ptr<ConsoleInput> console_;
};

// Creates the process's context (replacing any current one) and returns it.
AppContext* CreateAppContext();
// Makes context (a derived one, such as the administration program's) the process's context,
// destroying any current one first, and returns it.
AppContext* InstallAppContext(std::unique_ptr<AppContext> context);
// The current context; null between passes.
AppContext* GetAppContext();
bool AppContextExists();
// Destroys the current context; nothing when there is none.
void DeleteAppContext();

// The program folder of the program at programPath, ending in '/': the folder BRASK_HOME names
// (absolute and without links when it exists), else the program's own folder. The context takes
// its folder from here; the server's install switch names it to the service.
SharedString ResolveProgramFolder(const SharedString& programPath);

// Copies a file into a new temporary file (AppContext::CreateTempFile): the whole file, or with
// kMessageFlagHeaderOnly in messageFlags only the lines before the first blank line (each with
// CR LF). On success tempPathOut is the new file's path; on failure the temporary file is
// deleted. Returns true on success. Needs a current context.
[[nodiscard]] bool CopyToTempFile(const SharedString& source, SharedString& tempPathOut,
                                  uint64_t messageFlags);

// True when a new uniquely named file ("MSG" + 5 digits + ".TXT") could be created in the
// folder and a line break written to it; the file is deleted again. Needs a current context.
bool ProbeFolderWritable(const SharedString& folder);

// The roots of the values that stand in for registry values.
enum class RegistryRoot { CurrentUser, LocalMachine };

// A value of the registry stand-in: the file "registry.ini" in the user's configuration folder
// ($XDG_CONFIG_HOME/brask, else $HOME/.config/brask), with sections named by the root and the
// subkey ("[HKEY_CURRENT_USER\Control Panel\International]") and "name=value" lines; section and
// value names match ignoring case. At most 254 bytes of a value are returned. Returns
// defaultValue when the file, the section or the value is missing (absent means not present).
SharedString ReadRegistryString(RegistryRoot root, const char* subkey, const char* valueName,
                                const char* defaultValue);
// The path of the registry stand-in's file; empty when no configuration folder is known.
SharedString RegistryFilePath();
// A 32-bit value of the registry stand-in: the value's text as a decimal number (0..4294967295,
// or -2147483648..-1 for its two's complement). defaultValue when the file, the section or the
// value is missing or the text is no such number.
uint32_t ReadRegistryDword(RegistryRoot root, const char* subkey, const char* valueName,
                           uint32_t defaultValue);
// Sets a 32-bit value (written as unsigned decimal text): the value's line is replaced, or added
// at the end of its section, which is added at the end of the file when missing; the folder is
// created when missing. The file (mode 0600) is replaced durably. False when no configuration
// folder is known or the file cannot be written.
[[nodiscard]] bool WriteRegistryDword(RegistryRoot root, const char* subkey, const char* valueName,
                                      uint32_t value);

// The locale's three-letter language code from LC_ALL, LC_MESSAGES or LANG (the first that is
// set): "DEU", "FRA", "ITA", "ESP" for de, fr, it, es; "ENG" otherwise.
SharedString GetLocaleLanguageCode();
// 0 English, 1 German, 2 French, 3 Italian, 4 Spanish: the code upper-cased and cut or padded
// with spaces to three characters ("DEU", "DES", "DEA"; "FRA", "FRS", "FRC", "FRB"; "ITA";
// "ESM", "ESN", "ESP"; anything else English).
uint32_t LanguageIndexFromCode(const SharedString& code);

} // namespace brask
