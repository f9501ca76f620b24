// The virus-scan driver: the selection of a message's attachments, the serialised on-demand
// scan, the per-file scans through the ClamAV daemon or the scanner program, and the combined
// scan.
#include "classifiers/virus_scan.h"

#include "classifiers/scanner_clamd.h"
#include "classifiers/scanner_program.h"
#include "config/app_context.h"
#include "foundation/disk_file.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "gateway/gateway_server.h"
#include "mailformat/mail_message.h"
#include "net/socket.h"

#include <memory>
#include <vector>

namespace brask {
namespace {

#include "classifiers/virus_scan_rows.inc"

// The longest part of a daemon reply quoted in a log line.
constexpr int32_t kQuotedReplyLimit = 200;

void LogThreadLine(int32_t threadNumber, const SharedString& text) {
  LogLineWithTime(ThreadNumberText(static_cast<uint32_t>(threadNumber)) + text);
}

// The array counts from 1. Empty patterns are skipped, so a blank entry in the setting excludes
// nothing.
bool IsExcluded(const WideString& displayName, const WideStringArray& patterns) {
  for (uint32_t i = 1; i <= patterns.Count(); ++i) {
    const WideString* pattern = patterns.At(i);
    if (pattern != nullptr && pattern->Length() > 0 &&
        WideSlice(displayName).MatchPattern(WideSlice(*pattern))) {
      return true;
    }
  }
  return false;
}

// Whether an attachment goes to the scanner.
bool IsSelected(const MimePartInfo& part, const VirusScannerSettings& settings) {
  // These tests come before the call of Path, which may have to write a file, so a part that is
  // excluded by name costs no disk access.
  if (part.HasNoFile() || IsExcluded(part.displayName, settings.exclude)) {
    return false;
  }
  const SharedString path = part.Path(); // a part held in memory gets its file here
  if (path.IsBlank()) {
    return false;
  }
  const uint64_t size = FileSizeOfPath(path);
  // The limit applies to the two message kinds only, and 0 turns it off. With 1000, an embedded
  // message of 999 bytes is left out and one of 1000 bytes goes on.
  if ((part.kind == kPartEmbeddedMessage || part.kind == kPartWholeMessage) &&
      settings.rawMinSize != 0 && size < settings.rawMinSize) {
    return false;
  }
  // The setting works by leaving out: when it is true the entries listed from an archive are
  // dropped here, when it is false each entry is scanned as a file of its own.
  if ((part.kind == kPartInZip || part.kind == kPartInRar) && settings.scanZip) {
    return false;
  }
  // An empty file is left out whatever its kind, even with no minimum size set.
  return size != 0;
}

// Keeps the order of the list. The elements are used without a null test, so the list must hold
// only real parts, as the selection in ScanMessageForViruses ensures.
std::vector<SharedString> PathsOf(const MimePartArray& attachments) {
  std::vector<SharedString> paths;
  paths.reserve(attachments.Count());
  for (uint32_t i = 1; i <= attachments.Count(); ++i) {
    paths.push_back(attachments.At(i)->Path());
  }
  return paths;
}

// A new temporary file holding the virus name as one CR LF line; empty when none could be made.
SharedString WriteVirusNameFile(const SharedString& virusName) {
  DiskFile file;
  if (!GetAppContext()->CreateTempFile(file)) {
    return {};
  }
  const SharedString path = file.Path();
  const bool written = file.WriteLine(virusName.Data(), virusName.Length());
  // Close stands first so that it also runs after a failed write, and the file is closed before it
  // is deleted.
  if (!file.Close() || !written) {
    static_cast<void>(DeleteFileAt(path));
    return {};
  }
  return path;
}

// The daemon's verdicts on the list. kFallBack: an exchange failed (failureOut holds why), the
// scanner program takes over the whole list.
enum class DaemonOutcome { kClean, kInfected, kStopped, kFallBack };

// Asks the daemon about one file after another, with a new socket for each, and ends at the first
// file that is not clean. kClean therefore means that every file in the list got a clean reply.
DaemonOutcome ScanWithDaemon(const MimePartArray& attachments, int32_t threadNumber,
                             const VirusScannerSettings& settings, const NetEndpoint& endpoint,
                             WideString& infectedNameOut, SharedString& outputFileOut,
                             SharedString& failureOut) {
  const uint64_t options = ClamAvOptions(settings.debug);
  const uint32_t count = attachments.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const MimePartInfo* part = attachments.At(i);
    // Set before the verdict, so that it names the right part when this file proves infected. For
    // the other outcomes the caller clears or overwrites it.
    infectedNameOut = part->displayName;
    Socket socket;
    socket.SetConnectionNumber(static_cast<uint32_t>(threadNumber));
    SharedString reply;
    const int code = ClamAvScanFile(socket, endpoint, part->Path(), reply, options);
    // Kept apart from the other errors, because a fallback would start the scanner program while
    // the server is stopping.
    if (code == kStatusStopping) {
      return DaemonOutcome::kStopped;
    }
    if (code != kOk) {
      failureOut = ErrorText(code);
      return DaemonOutcome::kFallBack;
    }
    SharedString virusName;
    if (ParseClamAvReply(reply, virusName)) {
      // The outcome stays infected even when the report file could not be made; the path is then
      // empty.
      outputFileOut = WriteVirusNameFile(virusName);
      return DaemonOutcome::kInfected;
    }
    // Clean needs a reply that says so. One that is neither a finding nor clean counts as a failed
    // exchange and hands the list to the scanner program.
    if (!ClamAvReplyIsClean(reply)) {
      SharedString quoted = reply;
      // A reply of 350 characters is quoted with its first 200, and control characters become
      // blanks so that the quote stays on one log line.
      if (quoted.Length() > kQuotedReplyLimit) {
        quoted.KeepLeft(kQuotedReplyLimit);
      }
      quoted.ReplaceControlChars(' ');
      failureOut = ReplaceTag(GetLocalizedText(kRowReasonClamAvReply), "<REPLY>", quoted);
      return DaemonOutcome::kFallBack;
    }
    // A stop request matters only while files remain. With three files, one that arrives during
    // the second ends the scan without a verdict; during the third the verdict is already complete
    // and stands.
    if (!IsRunning() && i < count) {
      return DaemonOutcome::kStopped;
    }
  }
  return DaemonOutcome::kClean;
}

} // namespace

int32_t GatewayServer::ScanEachAttachment(MimePartArray attachments, int32_t threadNumber,
                                          WideString& infectedNameOut, SharedString& outputFileOut,
                                          SharedString& failureOut) {
  infectedNameOut.Clear();
  outputFileOut.Clear();
  failureOut.Clear();
  // Read again here rather than passed in, so the values can differ from those the caller used to
  // select the attachments.
  const VirusScannerSettings settings = VirusScannerSettings::Read(Config());
  if (settings.clamAvNative) {
    const NetEndpoint endpoint = ClamAvEndpoint(Config());
    // Kept apart from failureOut, since a daemon failure is no scan failure as long as the scanner
    // program can take over.
    SharedString reason;
    const DaemonOutcome outcome = ScanWithDaemon(attachments, threadNumber, settings, endpoint,
                                                 infectedNameOut, outputFileOut, reason);
    if (outcome == DaemonOutcome::kInfected) {
      return 1;
    }
    // Clean and stopped both return 0; only the text in failureOut lets the caller tell them
    // apart.
    if (outcome != DaemonOutcome::kFallBack) {
      infectedNameOut.Clear();
      if (outcome == DaemonOutcome::kStopped) {
        failureOut = GetLocalizedText(kRowReasonStopping);
      }
      return 0;
    }
    const SharedString host = endpoint.ToText(true);
    // With no scanner program to fall back to, the daemon's failure is final and the message has
    // no verdict.
    if (settings.scanner.IsBlank()) {
      infectedNameOut.Clear();
      const SharedString text =
          ReplaceTag(GetLocalizedText(kRowReasonClamAvNoScanner), "<HOST>", host);
      failureOut = ReplaceTag(text, "<REASON>", reason);
      return 0;
    }
    const SharedString line = ReplaceTag(GetLocalizedText(kRowClamAvFallback), "<HOST>", host);
    LogThreadLine(threadNumber, ReplaceTag(line, "<REASON>", reason));
  }

  // After a fallback the list starts again at the first file, including files that the daemon had
  // already passed.
  const uint32_t count = attachments.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const MimePartInfo* part = attachments.At(i);
    infectedNameOut = part->displayName;
    if (RunVirusScanProgram(threadNumber, {part->Path()}, settings, outputFileOut, failureOut)) {
      return 1;
    }
    // One file without a verdict leaves the whole message without one, so the remaining files are
    // not tried.
    if (failureOut.Length() > 0) {
      break;
    }
    if (!IsRunning() && i < count) {
      failureOut = GetLocalizedText(kRowReasonStopping);
      break;
    }
  }
  // Reached after a clean list as well as after a failure. The loop left the name of the last file
  // tried, which must not look like a finding; failureOut is kept.
  infectedNameOut.Clear();
  outputFileOut.Clear();
  return 0;
}

int32_t ScanAllAttachmentsAtOnce(MimePartArray attachments, int32_t threadNumber,
                                 SharedString& failureOut) {
  const VirusScannerSettings settings = VirusScannerSettings::Read(GatewayServer::Config());
  SharedString outputFile;
  const bool infected =
      RunVirusScanProgram(threadNumber, PathsOf(attachments), settings, outputFile, failureOut);
  // One run over all files does not tell which of them is infected, so its report is dropped;
  // ScanMessageForViruses scans file by file to get the name and a report.
  if (outputFile.Length() > 0) {
    static_cast<void>(DeleteFileAt(outputFile));
  }
  return infected ? 1 : 0;
}

int32_t ScanMessageForViruses(GatewayServer& gateway, MailMessage& message, int32_t threadNumber,
                              bool onDemand, bool onAccess, WideString& infectedNameOut,
                              SharedString& outputFileOut, int32_t& scannedOut,
                              int32_t& scanFailedOut) {
  scannedOut = 0;
  scanFailedOut = 0;
  infectedNameOut.Clear();
  outputFileOut.Clear();
  if (message.parts.IsEmpty()) {
    return 0;
  }
  const VirusScannerSettings settings = VirusScannerSettings::Read(GatewayServer::Config());
  MimePartArray selected;
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const MimePartInfo* part = message.parts.At(i);
    if (part != nullptr && IsSelected(*part, settings)) {
      selected.Append(*part);
    }
  }
  if (selected.IsEmpty()) {
    return 0;
  }
  scannedOut = 1;
  if (settings.verbose) {
    LogThreadLine(threadNumber, GetLocalizedText(kRowScanningAttachments));
  }
  int32_t onAccessResult = 0;
  WideString onAccessName;
  if (onAccess && gateway.virusScannerStates[kVirusStateOnAccessPresent].load() != 0) {
    onAccessResult = ScanAttachmentsOnAccess(gateway, selected, threadNumber, onAccessName);
    // Only option 0 lets a clean on-access result end the scan here; with any other value the
    // on-demand scan still follows when it is requested.
    if (onAccessResult == 0 && settings.scanOption == 0) {
      return 0;
    }
  }
  if (!onDemand) {
    infectedNameOut = onAccessName;
    return onAccessResult;
  }

  SharedString failure;
  int32_t result = 0;
  {
    // Held through a pointer because the lock is optional; it is released at the end of this
    // block, before the result is logged.
    std::unique_ptr<LockGuard> serialized;
    if (settings.serialize) {
      serialized = std::make_unique<LockGuard>(gateway.virusScannerLock);
    }
    // Tested after the lock is taken, because the wait behind other scans can be long: one program
    // run alone may take up to 600,000 ms by default.
    if (!IsRunning()) {
      failure = GetLocalizedText(kRowReasonStopping);
    } else if (onAccessResult != 0 || !settings.scanCombine ||
               ScanAllAttachmentsAtOnce(selected, threadNumber, failure) != 0) {
      // With scanCombine the single run over all files acts as a filter, and this step follows
      // only when that run reports infection. A finding on access skips the filter and comes
      // straight here.
      result = gateway.ScanEachAttachment(selected, threadNumber, infectedNameOut, outputFileOut,
                                          failure);
    }
  }
  if (onAccessResult != 0 && result == 0) {
    // The on-access verdict stands; the on-demand scan found nothing or could not run.
    infectedNameOut = onAccessName;
    // scanFailedOut stays 0 even if failure holds a reason, since the message already counts as
    // infected.
    return 1;
  }
  if (failure.Length() > 0) {
    // Without this flag the returned 0 would look like a clean message to the caller.
    scanFailedOut = 1;
    LogThreadLine(threadNumber, ReplaceTag(GetLocalizedText(kRowNotScanned), "<REASON>", failure));
  }
  return result;
}

} // namespace brask
