// A message whose virus scan could not run (no scanner answer, an error reply, a missing or
// failing scanner program) is never taken as clean and never delivered unscanned, and never lost.
// It stays in "MSG-IN" and is scanned again after "VirusScannerFailRetryDelay" seconds, at most
// "VirusScannerFailRetries" times; the count of its failed scans is kept in its control file
// (attempts, with nextTry the time of the next scan), so a restart does not begin it afresh.
// After the last failed scan the message file and its control file go to the administrator in
// today's history folder ("UNSCANNED-IN" for inbound mail, "UNSCANNED-OUT" for outbound mail),
// ready to be put back into "MSG-IN"; the sender is never told.
#pragma once

#include "foundation/file_failure.h"
#include "foundation/status_codes.h"
#include "mailformat/spool_message.h"

#include <cstdint>

namespace brask {

class ConfigStore;
class GatewayServer;
class ThreadBase;

// Whether a virus scan that ran under watch (its own RoomShortageWatch) has no verdict for want of
// room: a file operation of the scan failed for want of room, and the scanner named no virus that
// it found (found 0, or a finding without infectedItem). A part held in memory that could not be
// written for the scanner is left out of the scan, an on-access copy that could not be made reads
// as the on-access scanner's refusal of infected data, and the scanner program may lack its own
// files: neither a clean result nor a failed scan (which HandleFailedVirusScan would count towards
// keeping the message for the administrator) stands then. The message waits for room as a run that
// could not read it whole (ProcessingWorker::DeferForWantOfResources with kScanStatusNoRoom).
bool ScanLackedRoom(const RoomShortageWatch& watch, int32_t found, const WideString& infectedItem);
// The status of a run whose scan lacked room (ScanLackedRoom): a part file could not be written.
inline constexpr int kScanStatusNoRoom = kStatusWriteFile;

// The side of the message whose scan could not run.
enum class ScanDirection : int32_t { kInbound = 0, kOutbound = 1 };

// What became of the message.
enum class ScanFailureHandling {
  kScannedAgainLater,    // stays in "MSG-IN", waits in GatewayServer::scanRetryWaiting
  kKeptForAdministrator, // moved to the history folder, gone from "MSG-IN"
};

// Handles a received message (entry, as the worker took it from its waiting list) whose scan
// could not run: counts it in GatewayServer::scanFailedMessages at its first failure, logs
// through worker and either schedules its next scan or keeps it for the administrator (when
// that copy fails, it is scanned again later as well). Either way the caller leaves the received
// files alone: it neither delivers, reports nor deletes the message. Any processing thread may
// call it; the retry list and the counters lock themselves.
ScanFailureHandling HandleFailedVirusScan(GatewayServer& gateway, const ThreadBase& worker,
                                          const SpoolMessage& entry, ScanDirection direction);

// Records a scan's finding in the infected message (entry, as the worker took it): the
// "Virus: ..." line through worker, then, with record (false when an earlier run of the message
// in this pass did so), the direction's virus counter and the virus statistic record.
// Returns the direction's virus action ("InboundVirusNDRTyp" or "OutboundVirusNDRTyp"); when it is
// the action that delivers all the same, the scanner's report file is deleted and
// scannerOutputFile made blank, so the message goes on as if it were clean.
int32_t RecordVirusFinding(GatewayServer& gateway, const ConfigStore& config,
                           const ThreadBase& worker, const SpoolMessage& entry,
                           ScanDirection direction, const WideString& infectedItem,
                           SharedString& scannerOutputFile, bool record = true);

} // namespace brask
