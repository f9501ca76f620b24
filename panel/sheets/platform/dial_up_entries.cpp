// The dial-up entries of the phone book.
#include "panel/sheets/platform/dial_up_entries.h"

#include "config/config_store.h"
#include "foundation/disk_file.h"

namespace brask {
namespace {

// The server skips longer lines of the phone book, so their sections name no entry.
constexpr int32_t kMaxPhoneBookLine = 4096;

} // namespace

StringArray ListDialUpEntries(const SharedString& programFolder) {
  StringArray names;
  if (programFolder.IsEmpty()) {
    return names;
  }
  DiskFile file(programFolder + kDialUpPhoneBookName);
  if (!file.Open(kFileModeRead)) {
    return names;
  }
  SharedString line;
  while (names.Count() < kMaxDialUpEntries && file.ReadLine(line)) {
    line.Trim();
    if (line.Length() <= 2 || line.Length() > kMaxPhoneBookLine || line.At(0) != '[' ||
        line.At(line.Length() - 1) != ']') {
      continue;
    }
    names.Append(SharedString::FromBytes(line.Data() + 1, line.Length() - 2));
  }
  static_cast<void>(file.Close());
  return names;
}

} // namespace brask
