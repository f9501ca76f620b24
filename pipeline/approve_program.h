// The two hooks of the inbound pipeline that hand a message to an administrator's program:
// the approve action (InboundWorker::RunApproveAction), which may confirm, cancel or change the
// deciding reason after the reasons are turned into one outcome, and the user-defined method
// (InboundWorker::RunUserDefinedMethod), a check whose program's exit code blocks the message.
// Both are declared in pipeline/inbound_worker.h, with InboundWorker::CheckUserDefinedMethod, the
// user-defined method behind its switch and the common check gate; this header holds the approve
// results and the longest run of the programs.
//
// Both describe the message through the data file and part files of pipeline/part_files.h; every
// file of a call is deleted before it returns, on every path. The program is started from an
// argument vector: the configured argument text is split into words first and the placeholders
// ("<DATAFILE>", "<RETURNFILE>", "<RAWMSG>") are filled inside single words, so a path with a
// blank reaches the program as one argument and nothing in a path can add arguments.
//
// With "InboundApproveActionSerialize" (or "InboundBlockUDMSerialize") on when the gateway was
// built, only one program of that hook runs at a time (the gateway's approveActionLock or
// udmLock); the part files are written before the lock is taken, so only the run is serialised.
#pragma once

#include <cstdint>

namespace brask {

// Results of InboundWorker::RunApproveAction.
enum : int {
  kApproveApproved = 0,   // the deciding reason and its action stand
  kApproveNoDecision = 1, // nothing changes (no program, no usable answer, a failure)
  kApproveChanged = 2,    // the tag and the action code were replaced from the return file
  kApproveRejected = 5,   // the message goes on as if it had no deciding reason
};

// The longest run of an approve or user-defined-method program. A program still running then is
// ended with its process group and reaped, and counts as one that could not start: a hung
// program would otherwise hold its worker and, with serialisation, every worker at that hook.
inline constexpr int32_t kHookProgramTimeoutMs = 300000;

} // namespace brask
