// The on-access step of a message scan: copies of the selected attachments are written into the
// folder that the system's on-access scanner watches, and what the scanner did to them within
// the wait is the verdict.
#include "classifiers/platform/scan_file_access.h"
#include "classifiers/virus_scan.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"

#include <vector>

namespace brask {
namespace {

#include "classifiers/scanner_startup_rows.inc"

// Extensions with the dot shorter than this are given to the copies.
constexpr int32_t kCopyExtensionLimit = 10;

bool IsAsciiLetterOrDigit(char16_t ch) {
  return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}

// A display name for a log line: Windows-1252, line breaks and other control characters blanked
// (the name comes from the sender).
SharedString LogName(const WideString& displayName) {
  SharedString name = WideToAnsi(displayName);
  name.ReplaceControlChars(' ');
  return name;
}

void LogThreadLine(int32_t threadNumber, const SharedString& text) {
  LogLineWithTime(ThreadNumberText(static_cast<uint32_t>(threadNumber)) + text);
}

void DeleteCopies(const std::vector<SharedString>& copies) {
  for (const SharedString& copy : copies) {
    static_cast<void>(DeleteFileAt(copy));
  }
}

// What the on-access scanner did to a copy: 0 nothing, else the row of the verdict.
const MessageRow* CopyVerdict(const SharedString& copy, uint64_t size) {
  if (!FileExists(copy)) {
    return &kRowOasNoLongerExists;
  }
  if (ReadFileUnlessLocked(copy.CStr(), nullptr, 0) < 0) {
    return &kRowOasUnableToLock;
  }
  if (FileSizeOfPath(copy) != size) {
    return &kRowOasSizeMismatch;
  }
  return nullptr;
}

} // namespace

SharedString OnAccessCopyExtension(const WideString& displayName) {
  int32_t dot = -1;
  for (int32_t i = displayName.Length() - 1; i >= 0; --i) {
    if (displayName.At(i) == u'.') {
      dot = i;
      break;
    }
  }
  if (dot < 0) {
    return {};
  }
  SharedString extension(".");
  for (int32_t i = dot + 1; i < displayName.Length(); ++i) {
    const char16_t ch = displayName.At(i);
    if (ch == u' ') {
      continue;
    }
    if (!IsAsciiLetterOrDigit(ch) || extension.Length() + 1 >= kCopyExtensionLimit) {
      return {};
    }
    extension.AppendChar(static_cast<char>(ch));
  }
  return extension.Length() > 1 ? extension : SharedString();
}

int32_t ScanAttachmentsOnAccess(GatewayServer& gateway, MimePartArray attachments,
                                int32_t threadNumber, WideString& infectedNameOut) {
  const ConfigStore& config = gateway.Config();
  const SharedString folder = FolderPath(config.GetTextById(keyid::VirusScannerOnAccessPath));
  const bool useExtension = config.GetIntById(keyid::VirusScannerOnAccessUseExt) != 0;
  const int32_t waitMs = config.GetIntById(keyid::VirusScannerOnAccessWait);
  const bool debug = config.GetIntById(keyid::DebugVirusScanner) != 0;
  infectedNameOut.Clear();
  if (folder.IsBlank()) {
    return 0; // no watched folder: the copies would land in the current folder
  }

  std::vector<SharedString> copies;
  std::vector<uint64_t> sizes;
  const uint32_t count = attachments.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const MimePartInfo* part = attachments.At(i);
    const SharedString path = part->Path();
    SharedString copy = folder + FileNameOfPath(path);
    if (useExtension) {
      copy += OnAccessCopyExtension(part->displayName);
    }
    if (!CopyFileContents(path, copy)) {
      // An on-access scanner refuses the writing of infected data.
      if (debug) {
        LogThreadLine(threadNumber, GetLocalizedText(kRowOasUnableToCreate) + folder);
      }
      static_cast<void>(DeleteFileAt(copy));
      DeleteCopies(copies);
      return 1;
    }
    copies.push_back(copy);
    sizes.push_back(FileSizeOfPath(path));
  }

  PauseTicks(waitMs > 0 ? static_cast<uint32_t>(waitMs) : 0);

  int32_t result = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    const MimePartInfo* part = attachments.At(i);
    infectedNameOut = part->displayName;
    const MessageRow* verdict = CopyVerdict(copies[i - 1], sizes[i - 1]);
    if (verdict != nullptr) {
      if (debug) {
        LogThreadLine(threadNumber, GetLocalizedText(*verdict) + LogName(part->displayName));
      }
      result = 1;
      break;
    }
  }
  DeleteCopies(copies);
  if (result == 0) {
    infectedNameOut.Clear();
  }
  return result;
}

} // namespace brask
