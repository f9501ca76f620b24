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

// Selects the message's attachments that go to the scanner and scans them when onDemand is set.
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

} // namespace brask
