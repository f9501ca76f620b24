// A note that a thread leaves for the case that a fault on it ends the process: a file to write
// and its text. The processing workers use it to count a crash against the message that the
// crashing thread was processing (the attempt files of delivery/spool_hand_off.h): only a fault
// signal that the process raised itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT: a bad memory
// access, abort() after a failed assertion or an uncaught exception) writes it. A kill from
// outside (SIGKILL, the out-of-memory killer, a power cut, or any of those signals sent by
// another process) runs no handler or is told apart, and leaves nothing, so it counts against no
// message. Nothing is written on disk while nothing faults: a note costs a few stores.
#pragma once

#include "foundation/shared_string.h"

#include <cstddef>

namespace brask {

// The longest path and text a note holds (bytes, without the terminating zero).
inline constexpr size_t kFaultNotePathMax = 4095;
inline constexpr size_t kFaultNoteTextMax = 63;

// Installs, once per process, the handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. Run on
// the thread's alternate signal stack when it has one (EnsureFaultSignalStack) and async-signal-
// safe, it writes the note of the thread the signal was raised on (when it has one and the signal
// came from the process itself: a fault, or raise/abort/pthread_kill of its own), creating or
// replacing the file, and syncs the file and its folder; only the first such signal of the process
// writes. Then it puts back the action the signal had before (the default one, or a sanitizer's)
// and lets the signal end the process with it. Call it before the threads that set notes start.
// Returns false when a handler could not be installed.
[[nodiscard]] bool InstallFaultNoteHandler();

// Sets the calling thread's note: path is written with text if a fault signal of this thread ends
// the process before ClearFaultNote. Replaces an earlier note of the thread. Returns false (no
// note set) when path or text is longer than the maximum above, or path has no folder part.
bool SetFaultNote(const SharedString& path, const SharedString& text);

// Clears the calling thread's note; nothing is written for it any more.
void ClearFaultNote();

// Gives the calling thread an alternate signal stack for the rest of its life, unless it has one
// already (a sanitizer's), so that the fault handler runs even when the fault is a stack overflow.
// The first call on a thread sets it up; later calls cost a look at a thread-local flag. The stack
// is freed when the thread ends.
void EnsureFaultSignalStack();

} // namespace brask
