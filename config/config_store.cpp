// The configuration store: registration, lookups, the ini reader and writer, watched files.
#include "config/config_store.h"

#include "foundation/charset.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"

#include <cassert>
#include <chrono>
#include <thread>

namespace brask {
namespace {

#include "config/config_store_rows.inc"

// Attempts to open a file that another program holds, one second apart.
constexpr int kOpenAttempts = 10;

// Removes leading and trailing spaces (not tabs), as the reader does to every line.
SharedString StripSpaces(const SharedString& line) {
  SharedString out = line;
  out.TrimBlanks();
  return out;
}

int32_t DecimalValue(const SharedString& text) {
  int32_t value = 0;
  text.ToInt(value);
  return value;
}

bool IsIncludeName(const SharedString& name) {
  return TextSlice(name).EqualsNoCaseExact(TextSlice::FromCString("Include"));
}

// The text form of a single value, as the writer and the changed-values dump write it.
SharedString SingleValueText(const ConfigValue& setting) {
  SharedString text;
  switch (setting.Type()) {
  case ConfigValueType::Text:
    return ConfigValue::QuotedText(setting.Text(), setting.Flags());
  case ConfigValueType::WideText:
    return WideToUtf8(ConfigValue::QuotedWideText(setting.WideText(), setting.Flags()));
  case ConfigValueType::SignedNumber:
    text.AppendDecimalInt(setting.Int());
    return text;
  case ConfigValueType::Number:
    text.AppendDecimalUnsigned(static_cast<uint32_t>(setting.Int()));
    return text;
  case ConfigValueType::YesNo:
    return SharedString(setting.Int() != 0 ? "True" : "False");
  default:
    return text;
  }
}

// The text of every element of a list value, in order.
void ListElementTexts(const ConfigValue& setting, StringArray& textsOut) {
  switch (setting.Type()) {
  case ConfigValueType::TextList: {
    const StringArray& list = setting.TextList();
    LockGuard guard(list);
    for (uint32_t i = 1; i <= list.Count(); ++i) {
      textsOut.Append(ConfigValue::QuotedText(*list.At(i), setting.Flags()));
    }
    break;
  }
  case ConfigValueType::WideTextList: {
    const WideStringArray& list = setting.WideTextList();
    LockGuard guard(list);
    for (uint32_t i = 1; i <= list.Count(); ++i) {
      textsOut.Append(WideToUtf8(ConfigValue::QuotedWideText(*list.At(i), setting.Flags())));
    }
    break;
  }
  case ConfigValueType::AddressList: {
    const IpNetworkArray& list = setting.NetworkList();
    LockGuard guard(list);
    for (uint32_t i = 1; i <= list.Count(); ++i) {
      // An entry that did not parse is written as it was typed, so that it can still be seen
      // and mended; a rewritten form would hide the mistake.
      const IpNetwork& network = *list.At(i);
      textsOut.Append(network.IsValid() ? network.FormatWithPrefix() : network.unparsedText);
    }
    break;
  }
  default:
    break;
  }
}

bool IsListType(ConfigValueType type) {
  return type == ConfigValueType::TextList || type == ConfigValueType::WideTextList ||
         type == ConfigValueType::AddressList;
}

// Entry comment k of a setting, empty when there is none.
SharedString EntryComment(const ConfigValue& setting, uint32_t position) {
  SharedString comment;
  (void)setting.EntryComments().GetAt(position, comment);
  return comment;
}

// True when the file begins with the UTF-16 big-endian byte-order mark FE FF.
bool HasUtf16BigEndianMark(DiskFile& file) {
  uint8_t head[2] = {};
  return file.SeekTo(0) && file.ReadRaw(head, 2) == 2 && head[0] == 0xFE && head[1] == 0xFF;
}

const ConfigValue& EmptyValue() {
  static const ConfigValue kEmpty;
  return kEmpty;
}

} // namespace

bool ParseIniLine(const SharedString& line, SharedString& nameOut, SharedString& valueOut,
                  SharedString& commentOut) {
  const int32_t n = line.Length();
  const int32_t equals = FindByte(line.Data(), n, '=');
  valueOut = SharedString();
  commentOut = SharedString();
  if (equals < 0) {
    nameOut = line;
  } else {
    nameOut = SharedString::FromBytes(line.Data(), equals);
    const char* rest = line.Data() + equals + 1;
    const int32_t restLength = n - equals - 1;
    const int32_t semicolon = FindByte(rest, restLength, ';');
    if (semicolon < 0) {
      valueOut = SharedString::FromBytes(rest, restLength);
    } else {
      valueOut = SharedString::FromBytes(rest, semicolon);
      commentOut = SharedString::FromBytes(rest + semicolon + 1, restLength - semicolon - 1);
    }
  }
  nameOut.Trim();
  valueOut.Trim();
  return !nameOut.IsEmpty();
}

bool IsSecretSettingName(const SharedString& name) {
  static constexpr char kSuffix[] = "Password";
  constexpr int32_t kSuffixLength = sizeof(kSuffix) - 1;
  return name.Length() >= kSuffixLength &&
         TextSlice(name.Data() + name.Length() - kSuffixLength, kSuffixLength)
             .EqualsExact(TextSlice::FromCString(kSuffix));
}

bool IniValueIsYes(const SharedString& value) {
  SharedString upper = value;
  upper.MakeUpper();
  if (!upper.IsEmpty() && upper.At(0) == '1') {
    return true;
  }
  return TextSlice(upper).EqualsNoCase(TextSlice::FromCString("TRUE"));
}

// ---- Construction and registration -----------------------------------------------------------

ConfigStore::ConfigStore(const SharedString& path) : mainPath_(path) {
}

ConfigStore::~ConfigStore() {
  ClearValues();
}

ConfigValue& ConfigStore::AddSetting(const char* name, uint32_t flags) {
  settings_.AppendOwned(std::make_unique<ConfigValue>(SharedString(name), flags));
  const SharedString& added = settings_.Last()->Name();
  if (!added.IsEmpty()) {
    // emplace keeps an existing entry: the first key of a name is the one found.
    index_.emplace(std::string(added.Data(), static_cast<size_t>(added.Length())),
                   settings_.Count());
  }
  return *settings_.Last();
}

void ConfigStore::AddString(const char* name, const char* defaultText, uint32_t flags) {
  ConfigValue& setting = AddSetting(name, flags);
  setting.SetDefaultText(SharedString(defaultText));
  setting.SetText(SharedString(defaultText));
}

void ConfigStore::AddInt(const char* name, int32_t defaultValue) {
  ConfigValue& setting = AddSetting(name, 0);
  setting.SetDefaultInt(defaultValue);
  setting.SetInt(defaultValue);
}

void ConfigStore::AddBool(const char* name, int32_t defaultValue) {
  ConfigValue& setting = AddSetting(name, 0);
  setting.SetDefaultBool(defaultValue);
  setting.SetBool(defaultValue);
}

void ConfigStore::AddStringList(const char* name, uint32_t flags) {
  ConfigValue& setting = AddSetting(name, flags);
  setting.SetDefaultTextList(StringArray());
  setting.SetTextList(StringArray());
}

void ConfigStore::AddWideStringList(const char* name, uint32_t flags) {
  ConfigValue& setting = AddSetting(name, flags);
  setting.SetDefaultWideTextList(WideStringArray());
  setting.SetWideTextList(WideStringArray());
}

void ConfigStore::AddAddressList(const char* name, uint32_t flags) {
  ConfigValue& setting = AddSetting(name, flags);
  setting.SetDefaultNetworkList(IpNetworkArray());
  setting.SetNetworkList(IpNetworkArray());
}

// ---- Lookup ----------------------------------------------------------------------------------

uint32_t ConfigStore::FindSetting(const SharedString& name) const {
  return FindByName(std::string_view(name.Data(), static_cast<size_t>(name.Length())));
}

uint32_t ConfigStore::FindByName(std::string_view name) const {
  if (name.empty()) {
    return 0;
  }
  const auto found = index_.find(name);
  return found == index_.end() ? 0 : found->second;
}

const ConfigValue* ConfigStore::SettingAt(uint32_t position) const {
  return settings_.At(position);
}

ConfigValue* ConfigStore::SettingAt(uint32_t position) {
  return settings_.At(position);
}

const ConfigValue& ConfigStore::ValueAt(uint32_t position) const {
  const ConfigValue* setting = settings_.At(position);
  return setting != nullptr ? *setting : EmptyValue();
}

int32_t ConfigStore::GetIntByName(const char* name) const {
  return GetValueByName(name).Int();
}

const ConfigValue& ConfigStore::GetValueByName(const char* name) const {
  const uint32_t position = FindByName(name != nullptr ? name : "");
  assert(position != 0 && "configuration key is not registered");
  return ValueAt(position);
}

void ConfigStore::BindKeyId(uint32_t id, const char* name) {
  if (id == 0) {
    return;
  }
  const uint32_t position = FindByName(name != nullptr ? name : "");
  LockGuard guard(idLock_);
  if (idTable_.size() < id) {
    idTable_.resize(id, 0);
  }
  idTable_[id - 1] = position;
}

int32_t ConfigStore::GetIntById(uint32_t id) const {
  return GetValueById(id).Int();
}

const ConfigValue& ConfigStore::GetValueById(uint32_t id) const {
  uint32_t position = 0;
  {
    LockGuard guard(idLock_);
    if (id != 0 && id <= idTable_.size()) {
      position = idTable_[id - 1];
    }
  }
  assert(position != 0 && "configuration key identifier is not bound");
  return ValueAt(position);
}

bool ConfigStore::SetByName(const char* name, const SharedString& text) {
  ConfigValue* setting = settings_.At(FindByName(name != nullptr ? name : ""));
  if (setting == nullptr || setting->Type() != ConfigValueType::Text) {
    return false;
  }
  setting->SetText(text);
  return true;
}

template <typename AcceptsType, typename Change>
bool ConfigStore::ReplaceSetting(const char* name, AcceptsType acceptsType, Change change) {
  const uint32_t position = FindByName(name != nullptr ? name : "");
  if (position == 0) {
    return false;
  }
  std::unique_ptr<ConfigValue> copy;
  {
    LockGuard guard(settings_);
    const ConfigValue* setting = settings_.At(position);
    if (setting == nullptr) {
      return false;
    }
    if (!acceptsType(setting->Type())) {
      assert(false && "configuration key has another value type");
      return false;
    }
    copy = std::make_unique<ConfigValue>(*setting);
  }
  change(*copy);
  return settings_.ReplaceOwnedAt(position, std::move(copy));
}

bool ConfigStore::SetStringListByName(const char* name, const StringArray& texts) {
  return ReplaceSetting(
      name,
      [](ConfigValueType type) {
        return type == ConfigValueType::TextList || type == ConfigValueType::AddressList;
      },
      [&texts](ConfigValue& setting) { setting.SetTextList(texts); });
}

bool ConfigStore::SetWideStringListByName(const char* name, const WideStringArray& texts) {
  return ReplaceSetting(
      name, [](ConfigValueType type) { return type == ConfigValueType::WideTextList; },
      [&texts](ConfigValue& setting) { setting.SetWideTextList(texts); });
}

bool ConfigStore::SetIntByName(const char* name, int32_t value) {
  return ReplaceSetting(
      name, [](ConfigValueType type) { return type == ConfigValueType::Number; },
      [value](ConfigValue& setting) { setting.SetInt(value); });
}

bool ConfigStore::SetBoolByName(const char* name, int32_t value) {
  return ReplaceSetting(
      name, [](ConfigValueType type) { return type == ConfigValueType::YesNo; },
      [value](ConfigValue& setting) { setting.SetBool(value != 0 ? 1 : 0); });
}

const StringArray& ConfigStore::GetCommentsByName(const char* name) const {
  return GetValueByName(name).EntryComments();
}

bool ConfigStore::SetCommentsByName(const char* name, const StringArray& comments) {
  return ReplaceSetting(name, IsListType,
                        [&comments](ConfigValue& setting) { setting.SetEntryComments(comments); });
}

void ConfigStore::ClearValues() {
  settings_.Clear();
  index_.clear();
}

// ---- Reading ---------------------------------------------------------------------------------

bool ConfigStore::Load() {
  const bool read = ReadFile(mainPath_);
  mainLoaded_ = read || !FileExists(mainPath_) ? 1 : 0;
  return read;
}

void ConfigStore::ApplyLine(ConfigValue& setting, const SharedString& value,
                            const SharedString& comment) {
  switch (setting.Type()) {
  case ConfigValueType::Text:
    setting.SetLineComment(comment);
    setting.SetText(value);
    break;
  case ConfigValueType::SignedNumber:
    setting.SetLineComment(comment);
    setting.SetSignedNumber(DecimalValue(value));
    break;
  case ConfigValueType::Number:
    setting.SetLineComment(comment);
    setting.SetInt(DecimalValue(value));
    break;
  case ConfigValueType::YesNo:
    setting.SetLineComment(comment);
    setting.SetBool(IniValueIsYes(value) ? 1 : 0);
    break;
  case ConfigValueType::TextList:
    setting.AppendText(value, comment);
    break;
  case ConfigValueType::WideText:
    setting.SetLineComment(comment);
    setting.SetWideText(Utf8ToWide(TextSlice(value)));
    break;
  case ConfigValueType::WideTextList:
    setting.AppendWideText(Utf8ToWide(TextSlice(value)), comment);
    break;
  case ConfigValueType::AddressList: {
    IpNetwork network;
    IpNetwork::Parse(network, TextSlice(value));
    setting.AppendNetwork(network, comment);
    break;
  }
  case ConfigValueType::None:
    break;
  }
}

void ConfigStore::ReadLines(DiskFile& file) {
  StringArray pending;
  uint32_t lastFound = 0;
  SharedString line;
  SharedString name;
  SharedString value;
  SharedString comment;
  bool inLongLine = false;
  while (file.ReadLine(line)) {
    // A line longer than the reader's limit arrives in pieces; none of them is taken as a line
    // of its own (text inside a value must not turn into a setting), so the whole line is
    // dropped.
    const bool piece = line.Length() >= DiskFile::kMaxLineLength;
    if (piece || inLongLine) {
      inLongLine = piece;
      continue;
    }
    const SharedString stripped = StripSpaces(line);
    if (!ParseIniLine(stripped, name, value, comment)) {
      pending.Append(stripped);
      continue;
    }
    if (IsIncludeName(name)) {
      // An include cycle (a file that includes itself directly or through others) is not
      // followed: the file is being read already, so its settings arrive anyway.
      if (IsBeingRead(value)) {
        continue;
      }
      if (ReadFile(value)) {
        includePaths_.Append(value);
      } else {
        includesLoaded_ = 0;
      }
      continue;
    }
    const ConfigValue* last = settings_.At(lastFound);
    const uint32_t position =
        last != nullptr && last->Name() == name ? lastFound : FindSetting(name);
    ConfigValue* setting = settings_.At(position);
    if (setting == nullptr) {
      pending.Append(stripped);
      continue;
    }
    lastFound = position;
    if (!pending.IsEmpty()) {
      setting->SetCommentLines(pending);
      pending.Clear();
    }
    ApplyLine(*setting, value, comment);
  }
}

bool ConfigStore::ReadFile(const SharedString& path) {
  // A path with a NUL byte would name another file than the one written; a device or a pipe
  // (an include of "/dev/zero") could block the reader or feed it without end. Neither is read.
  if (FindByte(path.Data(), path.Length(), '\0') >= 0 || !FileExists(path) ||
      !IsRegularFile(path)) {
    return false;
  }
  DiskFile file(path);
  if (!OpenForReading(file)) {
    return false;
  }
  // The reader takes bytes as they stand. A UTF-16 file (an editor's "Unicode" save) read that
  // way would match no name and leave every setting at its default, so it is refused whole.
  const int encoding = file.DetectEncoding();
  if (encoding == kEncodingUtf16 || HasUtf16BigEndianMark(file) || !file.RewindPastBom(encoding)) {
    (void)file.Close();
    LogLineWithTime(ReplaceTag(GetLocalizedText(kRowUtf16NotRead), "<FILE>", path));
    return false;
  }
  readingChain_.push_back(CanonicalPath(path));
  ReadLines(file);
  readingChain_.pop_back();
  // The lines end early only when a read failed: such a file was not read.
  const bool complete = file.IsAtEnd();
  (void)file.Close();
  if (!complete) {
    return false;
  }
  WatchFile(path);
  return true;
}

bool ConfigStore::IsBeingRead(const SharedString& path) const {
  const SharedString identity = CanonicalPath(path);
  for (const SharedString& reading : readingChain_) {
    if (reading == identity) {
      return true;
    }
  }
  return false;
}

bool ConfigStore::OpenForReading(DiskFile& file) {
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    if (file.Open(kFileModeUpdate)) {
      return true;
    }
    // Without permission to read and write (or for a folder) the attempts end at once; a file
    // that another program holds for writing is tried again a second later.
    if (!HasReadWriteAccess(file.Path()) || !IsRegularFile(file.Path())) {
      return false;
    }
    if (attempt < kOpenAttempts) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  return false;
}

// ---- Writing ---------------------------------------------------------------------------------

void ConfigStore::FormatLines(StringArray& linesOut) const {
  LockGuard guard(settings_);
  for (uint32_t position = 1; position <= settings_.Count(); ++position) {
    const ConfigValue& setting = *settings_.At(position);
    if (setting.IsDefault()) {
      continue;
    }
    linesOut.AppendAll(setting.CommentLines());
    if (IsListType(setting.Type())) {
      StringArray elements;
      ListElementTexts(setting, elements);
      for (uint32_t i = 1; i <= elements.Count(); ++i) {
        SharedString line = setting.Name() + "=" + *elements.At(i);
        const SharedString comment = EntryComment(setting, i);
        if (!comment.IsBlank()) {
          line += " ;";
          line += comment;
        }
        linesOut.Append(line);
      }
      continue;
    }
    SharedString line = setting.Name() + "=" + SingleValueText(setting);
    const SharedString comment = EntryComment(setting, 1);
    if (!comment.IsBlank()) {
      line += " ;";
      line += comment;
    }
    linesOut.Append(line);
  }
}

bool ConfigStore::WriteFile(const SharedString& path) {
  // The file is replaced only when it could be opened without sharing: not while another program
  // holds it, and not when it may not be written (renaming over it would bypass both).
  DiskFile current(path);
  if (PathOccupied(path) && !current.Open(kFileModeUpdateExclusive)) {
    return false;
  }
  StringArray lines;
  FormatLines(lines);
  DurableFileWriter writer(path, kConfigFilePermissions);
  if (!writer.Begin()) {
    if (writer.Error() == kStatusNotRegularFile) {
      // A FIFO or device where the file belongs is left alone, and the reason is told.
      LogLineWithTime(ErrorText(kStatusNotRegularFile) + ": " + path);
    }
    return false;
  }
  LockGuard guard(lines);
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    const SharedString* line = lines.At(i);
    if (!writer.File().WriteLine(line->Data(), line->Length())) {
      return false;
    }
  }
  return writer.Commit();
}

bool ConfigStore::CollectChangedValues(StringArray& namesOut, StringArray& valuesOut) const {
  LockGuard guard(settings_);
  for (uint32_t position = 1; position <= settings_.Count(); ++position) {
    const ConfigValue& setting = *settings_.At(position);
    if (setting.IsDefault()) {
      continue;
    }
    if (IsListType(setting.Type())) {
      StringArray elements;
      ListElementTexts(setting, elements);
      for (uint32_t i = 1; i <= elements.Count(); ++i) {
        namesOut.Append(setting.Name());
        valuesOut.Append(*elements.At(i));
      }
      continue;
    }
    namesOut.Append(setting.Name());
    valuesOut.Append(IsSecretSettingName(setting.Name()) ? SharedString(kMaskedSecretText)
                                                         : SingleValueText(setting));
  }
  return namesOut.Count() == valuesOut.Count() && namesOut.Count() != 0;
}

bool ConfigStore::Save() {
  if (watchedFiles_.size() > 1 || HasChangedFiles()) {
    return false;
  }
  // A main file that exists but was not read holds settings this store does not know: writing
  // the defaults and the edits over it would lose them.
  if (mainLoaded_ == 0 && PathOccupied(mainPath_)) {
    LogLineWithTime(ReplaceTag(GetLocalizedText(kRowSaveRefusedNotRead), "<FILE>", mainPath_));
    return false;
  }
  if (!WriteFile(mainPath_)) {
    return false;
  }
  // The store's own write is no change by someone else: watch the new file from now on.
  watchedFiles_.clear();
  WatchFile(mainPath_);
  return true;
}

// ---- Watched files ---------------------------------------------------------------------------

void ConfigStore::WatchFile(const SharedString& path) {
  WatchedFile watched;
  (void)watched.Capture(path);
  watchedFiles_.push_back(watched);
}

bool ConfigStore::HasChangedFiles() const {
  for (const WatchedFile& watched : watchedFiles_) {
    if (watched.HasChanged()) {
      return true;
    }
  }
  return false;
}

bool ConfigStore::AreFilesUnlocked() const {
  for (const WatchedFile& watched : watchedFiles_) {
    if (!IsFileUnlocked(watched.Path())) {
      return false;
    }
  }
  return true;
}

} // namespace brask
