// The virus-scan driver of a parsed message: which attachment files go to the scanner, in which
// order the scanners run, and what the caller gets back. GatewayServer::ScanEachAttachment
// (gateway/gateway_server.h) is the per-file step.
//
// Runs in the message processing threads, several messages at a time; with
// "VirusScannerSerialize" the on-demand scans of the whole server take the gateway's virus-scan
// lock one at a time.
#pragma once

#include "foundation/shared_string.h"
#include "mailformat/mime_part_info.h"

#include <cstdint>

namespace brask {

class GatewayServer;
class MailMessage;

// Positions in GatewayServer::virusScannerStates.
inline constexpr int32_t kVirusStateOnAccessPresent = 0;
inline constexpr int32_t kVirusStateOnDemandWorking = 1;

// Selects the message's attachments that go to the scanner; with onAccess, and when the start-up
// test found an on-access scanner, runs ScanAttachmentsOnAccess on them first (with
// "VirusScannerScanOption" 0 a clean result there ends the scan); scans them with the on-demand
// scanner when onDemand is set. A virus found on access stands even when the on-demand scan finds
// none or cannot run (its display name is then the infected name, with no output file).
// Returns 1 when a scanner found a virus: infectedNameOut is the attachment's display name and
// outputFileOut the scanner's report file (the caller deletes it; empty when none could be
// written). Returns 0 otherwise. scannedOut is 1 when at least one attachment was selected.
// scanFailedOut is 1 when the selected attachments could not all be scanned (the scanner is
// missing, could not start or ran past its time-out, no temporary file, a stop request, the daemon
// failed with no scanner program to fall back to): the message is then not clean, and an error
// line with the reason is logged under threadNumber.
int32_t ScanMessageForViruses(GatewayServer& gateway, MailMessage& message, int32_t threadNumber,
                              bool onDemand, bool onAccess, WideString& infectedNameOut,
                              SharedString& outputFileOut, int32_t& scannedOut,
                              int32_t& scanFailedOut);

// One scanner-program run over all files of the list, each as a path of its own. Returns 1 when
// it reports infection (its report file is deleted), else 0 with failureOut set when there was
// no verdict.
int32_t ScanAllAttachmentsAtOnce(MimePartArray attachments, int32_t threadNumber,
                                 SharedString& failureOut);

// The on-access step: copies each attachment's file into the folder "VirusScannerOnAccessPath"
// (the file's own name, with "VirusScannerOnAccessUseExt" the extension of its display name),
// waits "VirusScannerOnAccessWait" milliseconds and looks at the copies in order. Returns 1 when
// the on-access scanner acted on one (it is gone, cannot be opened or is held locked, or its size
// changed), with infectedNameOut that attachment's display name, and also when a copy cannot be
// written (infectedNameOut empty); else 0 with infectedNameOut empty. Every copy is deleted. With
// "DebugVirusScanner" the verdict is logged under threadNumber. Any thread: each copy is named
// after the attachment's unique spool file.
int32_t ScanAttachmentsOnAccess(GatewayServer& gateway, MimePartArray attachments,
                                int32_t threadNumber, WideString& infectedNameOut);

// The extension that a copy in the watched folder gets: the text after the display name's last
// dot, blanks removed, with the dot, when it is ASCII letters and digits and shorter than 10
// characters with the dot; else empty. Names of archive entries and TNEF parts come from the
// sender: "/", a backslash or ".." never reach the path of the copy.
SharedString OnAccessCopyExtension(const WideString& displayName);

} // namespace brask
