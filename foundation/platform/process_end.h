// Ends the process at once, for the stop sequence when worker threads are still running: their
// objects may be in use, so nothing is destroyed; standard output and error are flushed first.
#pragma once

namespace brask {

// Flushes the standard streams and ends the process with exitCode without running destructors
// or exit handlers. Any thread; does not return.
[[noreturn]] void EndProcessNow(int exitCode);

} // namespace brask
