// The configuration store: every setting of "brask.ini" as a registered ConfigValue, the reader
// and writer of the ini format (shared by both programs, so a file written by one reads back
// identically in the other), lookups by key name and by numeric key identifier, and the files
// watched for a restart.
//
// The ini format: one setting per line, name "=" value, optionally ";" and a comment; no
// sections; "Include" lines (any letter case) read another file at that point; comment lines
// are attached to the next registered key and written again above it; a UTF-8 byte-order mark
// is skipped, a UTF-16 file is not read; lines end in CR LF when written. Only settings that differ
// from their defaults are written, in registration order. A save writes a new file beside the old
// one, syncs it and renames it over the old, so a failed write never damages the configuration.
//
// Thread safety: registration, loading, SetByName and Save run on one thread before the store
// is shared (the run routine; the administration program's main thread). Afterwards any thread
// may read values, by name or by identifier. The typed setters by name (used by the
// administration program's pages) replace a setting object as a whole under the settings list's
// lock instead of changing it in place; a reference to a setting obtained before such a call is
// invalid after it.
#pragma once

#include "config/config_value.h"
#include "foundation/disk_file.h"
#include "foundation/file_stamp.h"
#include "foundation/lock.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brask {

// The file name of the configuration, in the ini folder (the program folder).
inline constexpr char kConfigFileName[] = "brask.ini";
// The phone book of the dial-up link layer, in the program folder: one section per entry that
// the server can dial ("[office]"); the administration program lists the same entries.
inline constexpr char kDialUpPhoneBookName[] = "dialup.ini";
// Mode bits of a written configuration file: it may hold passwords.
inline constexpr uint32_t kConfigFilePermissions = kPrivateFilePermissions;

// Splits one line (already stripped of leading and trailing spaces) into name, value and
// comment: the name runs to the first '=', the value from there to the first ';', the comment
// is the rest, kept exactly. Name and value are trimmed of white space; a line without '=' is
// all name. Returns true when the name is not empty (a setting line).
bool ParseIniLine(const SharedString& line, SharedString& nameOut, SharedString& valueOut,
                  SharedString& commentOut);

// The text shown in place of a secret setting's value in dumps and logs.
inline constexpr char kMaskedSecretText[] = "********";

// True for a setting that holds a secret (the scrambled passwords: every key whose name ends in
// "Password"); its value never goes into a dump or a log.
bool IsSecretSettingName(const SharedString& name);

// Reads a yes/no value: yes when, upper-cased, it equals "TRUE" ignoring trailing spaces, or
// when it begins with '1'.
bool IniValueIsYes(const SharedString& value);

class ConfigStore {
public:
  // An empty store for the configuration file at path; both loaded flags 1.
  explicit ConfigStore(const SharedString& path);
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;
  ~ConfigStore();

  // ---- Registration (appends one key; no duplicate check: the first of a name is found) ----
  // Text: value = default with the flags applied, default = the text unchanged.
  void AddString(const char* name, const char* defaultText, uint32_t flags);
  void AddInt(const char* name, int32_t defaultValue);      // Number
  void AddBool(const char* name, int32_t defaultValue);     // YesNo
  void AddStringList(const char* name, uint32_t flags);     // TextList, empty
  void AddWideStringList(const char* name, uint32_t flags); // WideTextList, empty
  void AddAddressList(const char* name, uint32_t flags);    // AddressList, empty; flags inert

  // ---- Lookup ----
  // Position (from 1) of the first key with exactly this name; 0 for none or an empty name.
  uint32_t FindSetting(const SharedString& name) const;
  // The setting at a position (1..Count()), null outside.
  const ConfigValue* SettingAt(uint32_t position) const;
  ConfigValue* SettingAt(uint32_t position);

  uint32_t Count() const { return settings_.Count(); }

  // True when a key of exactly this name is registered (a reader that may run before the keys
  // are registered asks first).
  bool IsRegistered(const char* name) const { return name != nullptr && FindByName(name) != 0; }

  // The current value of a registered key by name. Asking for a name that is not registered is
  // a programming error (asserted in debug builds); it then reads as 0 or empty.
  int32_t GetIntByName(const char* name) const;
  const ConfigValue& GetValueByName(const char* name) const;

  const SharedString& GetTextByName(const char* name) const { return GetValueByName(name).Text(); }

  const StringArray& GetTextListByName(const char* name) const {
    return GetValueByName(name).TextList();
  }

  // Binds a key identifier to the key registered under name (0 when none), growing the table
  // as needed; a later binding replaces an earlier one.
  void BindKeyId(uint32_t id, const char* name);
  // The current value of the key bound to an identifier; an unbound identifier is a
  // programming error (asserted in debug builds) and reads as 0 or empty.
  int32_t GetIntById(uint32_t id) const;
  const ConfigValue& GetValueById(uint32_t id) const;

  const SharedString& GetTextById(uint32_t id) const { return GetValueById(id).Text(); }

  const StringArray& GetTextListById(uint32_t id) const { return GetValueById(id).TextList(); }

  // ---- Changing values ----
  // For a registered Text key: replaces its value (the key's flags apply). Returns false when
  // the name is not a registered Text key.
  bool SetByName(const char* name, const SharedString& text);

  // The typed setters by name. Each finds the key by its exact name, copies the setting, gives
  // the copy the new value through the setter of its type (the key's flags applied to list items
  // as when the file is read) and puts the copy in the setting's place: name, flags, default,
  // comments and position stay, so the next Save writes the key where it was, and leaves it out
  // when the value equals the default. A name that is not registered changes nothing and
  // returns false. A key of another type is a programming error (asserted in debug builds); it
  // changes nothing and returns false.
  //
  // A TextList key gets the texts; an AddressList key stays an address list, each text parsed
  // as an address or network (a text that does not parse is kept as typed, matching nothing).
  [[nodiscard]] bool SetStringListByName(const char* name, const StringArray& texts);
  // A WideTextList key.
  [[nodiscard]] bool SetWideStringListByName(const char* name, const WideStringArray& texts);
  // A Number key.
  [[nodiscard]] bool SetIntByName(const char* name, int32_t value);
  // A YesNo key; any non-zero value is yes.
  [[nodiscard]] bool SetBoolByName(const char* name, int32_t value);

  // The per-entry comments of a key (comment k stands on the line of list element k). An
  // unregistered name is a programming error (asserted in debug builds) and reads as empty.
  const StringArray& GetCommentsByName(const char* name) const;
  // Replaces the per-entry comments of a list key (TextList, WideTextList, AddressList) the
  // same way as the typed setters replace a value; same results.
  [[nodiscard]] bool SetCommentsByName(const char* name, const StringArray& comments);

  // ---- Files ----
  // Reads the main file. Main loaded becomes the result, or 1 when the file does not exist.
  // Returns whether the file was read.
  bool Load();
  // Reads one file into the registered settings (includes followed, include cycles skipped; a
  // line longer than DiskFile::kMaxLineLength is dropped). Only a regular file is read, never a
  // device or pipe, nor a path holding a NUL byte; a UTF-16 file (by its mark, or a zero second
  // byte) is refused and logged. Returns true when the file existed, could be
  // opened (retrying for about 9 seconds while
  // another program holds it) and was read to its end without a read error.
  bool ReadFile(const SharedString& path);
  // Writes the main file unless refused: refused (false, nothing written) when included files
  // were read, a read file was changed on disk since, or the main file exists but was not read
  // (that refusal is logged). Returns true when written.
  bool Save();
  // Writes every setting that differs from its default to path, through a synced temporary
  // file renamed over it (created with mode 0600). An existing file is replaced only when it
  // could be opened without sharing (no other program holds it, and it may be written).
  // Returns true when every line was written; on failure the old file is unchanged.
  bool WriteFile(const SharedString& path);
  // Appends (name, value text) pairs for every non-default setting, one per list element, for
  // the start-up dump of the settings; a secret setting's value is given as kMaskedSecretText.
  // Returns true when both lists then hold the same, non-zero number of items.
  bool CollectChangedValues(StringArray& namesOut, StringArray& valuesOut) const;

  // Watched files: every file read completely, with its stamp taken right after reading.
  void WatchFile(const SharedString& path);
  // True when any watched file was changed (and closed) by someone else since it was read.
  bool HasChangedFiles() const;
  // True when every watched file can be opened again (no other program holds it).
  bool AreFilesUnlocked() const;
  // Frees every setting.
  void ClearValues();

  // ---- State read by the start-up validation ----
  const SharedString& MainPath() const { return mainPath_; }

  bool MainLoaded() const { return mainLoaded_ != 0; }

  bool IncludesLoaded() const { return includesLoaded_ != 0; }

  const StringArray& IncludePaths() const { return includePaths_; }

  uint32_t WatchedCount() const { return static_cast<uint32_t>(watchedFiles_.size()); }

private:
  // The step the typed setters share: a copy of the setting named name, if its type passes
  // acceptsType, changed by change and put in the setting's place under the list's lock.
  template <typename AcceptsType, typename Change>
  bool ReplaceSetting(const char* name, AcceptsType acceptsType, Change change);
  ConfigValue& AddSetting(const char* name, uint32_t flags);
  // Position of the first key registered under exactly this name, 0 for none.
  uint32_t FindByName(std::string_view name) const;
  const ConfigValue& ValueAt(uint32_t position) const;
  // Reads the lines of an open file into the settings.
  void ReadLines(DiskFile& file);
  // Opens a file for reading as the reader does (retries while another program holds it).
  static bool OpenForReading(DiskFile& file);
  // True when the path names a file of the include chain being read.
  bool IsBeingRead(const SharedString& path) const;
  // Applies one setting line to the key it names.
  void ApplyLine(ConfigValue& setting, const SharedString& value, const SharedString& comment);
  // The lines the writer produces, in order.
  void FormatLines(StringArray& linesOut) const;

  // Hashes names for the index, so that it may be asked with a string_view.
  struct NameHash {
    using is_transparent = void;

    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  PtrArray<ConfigValue> settings_;
  // Name -> position of the first key registered under it, filled at registration.
  std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> index_;
  SharedString mainPath_;
  StringArray includePaths_;
  int32_t mainLoaded_ = 1;
  int32_t includesLoaded_ = 1;
  Lock idLock_;
  std::vector<uint32_t> idTable_ GUARDED_BY(idLock_);
  std::vector<WatchedFile> watchedFiles_;
  // Files being read right now (the include chain), to stop include cycles.
  std::vector<SharedString> readingChain_;
};

} // namespace brask
