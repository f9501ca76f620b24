// The handling of a message whose virus scan could not run: scanned again later, then kept for
// the administrator.
#include "pipeline/scan_failure.h"

#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/date_time.h"
#include "foundation/lock.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "mailformat/spool_folders.h"
#include "pipeline/inbound_decision.h"
#include "pipeline/inbound_results.h"
#include "pipeline/processing_private.h"

#include <algorithm>

namespace brask {

namespace {

#include "pipeline/inbound_action_rows.inc"
#include "pipeline/scan_failure_rows.inc"

// Decides what becomes of a received message whose virus scan could not run, and records the
// finding of a scan that did. HandleFailedVirusScan works on a copy of the queue entry, raises its
// attempts and compares them with the configured retries. Within the limit the control file is
// rewritten and the message delayed; beyond it KeepForAdministrator stores a copy in a history
// folder, and only then are the received files deleted. A copy that fails falls back to the delay.
uint32_t NonNegative(const ConfigStore& config, uint32_t key) {
  // A negative setting counts as 0; cast directly, -1 would become 4294967295 and the retries
  // would practically never end.
  return static_cast<uint32_t>(std::max(config.GetIntById(key), 0));
}

SharedString Decimal(uint32_t value) {
  SharedString text;
  text.AppendDecimalUnsigned(value);
  return text;
}

// Copies the message file durably into today's history folder of the direction and writes its
// control file beside it, with the scan count cleared so that a message put back into "MSG-IN"
// gets a new round of scans. Returns true with keptOut the copy's path; on a failure nothing of
// it stays.
bool KeepForAdministrator(const ConfigStore& config, const SpoolMessage& entry,
                          ScanDirection direction, SharedString& keptOut) {
  const char* folder = direction == ScanDirection::kInbound ? "UNSCANNED-IN" : "UNSCANNED-OUT";
  if (!CopyToHistoryFolder(config.GetTextById(keyid::HistPath), folder, entry.messagePath, keptOut,
                           true)) {
    return false;
  }
  // The cleared counters go into a copy, so entry and the caller's own count stay as they are when
  // this fails.
  SpoolMessage kept(entry);
  kept.messagePath = keptOut;
  kept.attempts = 0;
  kept.nextTry = 0;
  if (!kept.WriteControlFile(kSpoolDirectionReceived)) {
    static_cast<void>(DeleteFileAt(kept.controlPath));
    static_cast<void>(DeleteFileAt(keptOut));
    keptOut.Clear();
    return false;
  }
  return true;
}

} // namespace

bool ScanLackedRoom(const RoomShortageWatch& watch, int32_t found, const WideString& infectedItem) {
  // During a shortage, found 1 with an empty infectedItem still gives true, while found 1 with a
  // named item gives false: the virus verdict stands.
  return watch.RanOutOfRoom() && (found == 0 || infectedItem.Length() == 0);
}

ScanFailureHandling HandleFailedVirusScan(GatewayServer& gateway, const ThreadBase& worker,
                                          const SpoolMessage& entry, ScanDirection direction) {
  const ConfigStore& config = GatewayServer::Config();
  // entry.attempts is the count before this failure, so retries of the same message do not raise
  // the counter again. The direction's value is the index: 0 inbound, 1 outbound.
  if (entry.attempts == 0) {
    gateway.scanFailedMessages[static_cast<size_t>(direction)].fetch_add(1);
  }
  const uint32_t retries = NonNegative(config, keyid::VirusScannerFailRetries);
  const uint32_t delay = NonNegative(config, keyid::VirusScannerFailRetryDelay);
  SpoolMessage waiting(entry);
  // Held at the maximum, because a wrap to 0 would make the next failure look like the first and
  // start the retries afresh.
  if (waiting.attempts != UINT32_MAX) {
    ++waiting.attempts;
  }
  const SharedString seconds = Decimal(delay);
  const SharedString attempts = Decimal(retries + 1);
  // With 3 retries the counts 1, 2 and 3 are delayed and 4 is kept, which is why the log names
  // retries + 1 attempts. With 0 retries the first failure is already kept.
  if (waiting.attempts > retries) {
    SharedString kept;
    if (KeepForAdministrator(config, entry, direction, kept)) {
      worker.LogLine(ReplaceTwoTags(GetLocalizedText(kRowScanFailedKept), "<ATTEMPTS>",
                                    attempts.CStr(), "<FILE>", kept.CStr()));
      DeleteReceivedMessage(waiting);
      return ScanFailureHandling::kKeptForAdministrator;
    }
    // No return here: the message takes the delay below, and as its count stays beyond the limit,
    // the next failed scan tries the copy again.
    worker.LogLine(ReplaceTwoTags(GetLocalizedText(kRowScanFailedNotKept), "<ATTEMPTS>",
                                  attempts.CStr(), "<SECONDS>", seconds.CStr()));
  } else {
    worker.LogLine(ReplaceThreeTags(GetLocalizedText(kRowScanFailedRetry), "<SECONDS>",
                                    seconds.CStr(), "<ATTEMPT>", Decimal(waiting.attempts).CStr(),
                                    "<ATTEMPTS>", attempts.CStr()));
  }
  // The count survives a restart; a control file that cannot be written only loses the count.
  waiting.nextTry = StampSecondsNow() + delay;
  static_cast<void>(waiting.WriteControlFile(kSpoolDirectionReceived));
  DelayReceivedMessage(gateway, waiting);
  return ScanFailureHandling::kScannedAgainLater;
}

int32_t RecordVirusFinding(GatewayServer& gateway, const ConfigStore& config,
                           const ThreadBase& worker, const SpoolMessage& entry,
                           ScanDirection direction, const WideString& infectedItem,
                           SharedString& scannerOutputFile, bool record) {
  const bool outbound = direction == ScanDirection::kOutbound;
  worker.LogLineWide(GetLocalizedWideText(kRowVirusReported) +
                     FormatVirusFinding(config, infectedItem, scannerOutputFile));
  if (record) {
    gateway.CountEvent(outbound ? kCountVirusOutbound : kCountVirusInbound);
    static_cast<void>(gateway.WriteVirusStatistic(outbound, entry.sender.address, entry.recipients,
                                                  infectedItem,
                                                  GetFirstVirusName(config, scannerOutputFile)));
  }
  const int32_t action =
      config.GetIntById(outbound ? keyid::OutboundVirusNDRTyp : keyid::InboundVirusNDRTyp);
  // The log line and the statistic above take the report file's path, so the deletion has to come
  // after them. For other actions the file and its path are left to the caller.
  if (action == kVirusActionDeliver && !scannerOutputFile.IsBlank()) {
    static_cast<void>(DeleteFileAt(scannerOutputFile));
    scannerOutputFile = SharedString();
  }
  return action;
}

} // namespace brask
