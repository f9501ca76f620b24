// Ends the process at once, for the stop sequence when worker threads are still running: their
// objects may be in use, so nothing is destroyed; standard output and error are flushed first.
// Or kills it outright, or makes it crash, for the crash points of the tests.
#pragma once

namespace brask {

// Flushes the standard streams and ends the process with exitCode without running destructors
// or exit handlers. Any thread; does not return.
[[noreturn]] void EndProcessNow(int exitCode);

// Kills the process with SIGKILL, as an outside kill would: nothing is flushed, no handler runs.
// For the test-only crash points (foundation/crash_point.h). Any thread; does not return.
[[noreturn]] void KillProcessNow();

// How a test crash point ends the process: killed from outside (SIGKILL), or crashed by the
// calling thread itself with a bad memory access (SIGSEGV) or abort() (SIGABRT), which the fault
// handler of foundation/platform/fault_note.h sees.
enum class CrashKind { kKill, kSegmentationFault, kAbort };

// Ends the process the way kind says. Any thread; does not return.
[[noreturn]] void CrashProcessNow(CrashKind kind);

} // namespace brask
