// Signal files: the administration program asks the running server for work by dropping an
// empty file with a fixed name in the program folder; the server looks for them once a second,
// deletes the one it takes and acts on it. The panel creates "OSMTP.sig" (deliver now),
// "Stat.sig" (write the statistics, among them "CONST-A.dat"), "OQueue.sig" (show the outbound
// queue), "SendLog.sig" (mail the log file) and "AWLPA.sig" (pack the auto white list). It never
// reads, waits for or deletes one.
//
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

inline constexpr const char* kSignalDeliverNow = "OSMTP.sig";
inline constexpr const char* kSignalStatistics = "Stat.sig";
inline constexpr const char* kSignalOutboundQueue = "OQueue.sig";
inline constexpr const char* kSignalSendLog = "SendLog.sig";
inline constexpr const char* kSignalPackWhiteList = "AWLPA.sig";

// Creates the file name in folder (FolderPath of the folder, then the name) with length 0: a
// file of that name that is still waiting is cut back to length 0, no byte is written. False
// when it cannot be created: the folder is missing or not writable, or another program holds
// the file (a writer's lock, flock(1) included); nothing is left behind then.
[[nodiscard]] bool CreateSignalFile(const SharedString& folder, const char* name);
// CreateSignalFile in the application context's program folder; false without a context.
[[nodiscard]] bool CreateSignalFileInProgramFolder(const char* name);
// The callers' message after a failure: "Unable to create signal file" (error icon, title
// "Brask Admin").
void ReportSignalFileFailure();

} // namespace brask
