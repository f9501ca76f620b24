// Starting and watching child processes for the external programs the server runs (virus
// scanners, recipient queries, scripts). Programs start from an argument vector, never through a
// shell, in a process group of their own so that a time-out can end the program and its children.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brask {

struct ChildProcess {
  int pid = -1;
};

// Starts argv[0] with the arguments argv[1..]. With inheritOutput the child shares the server's
// standard output and error (a "visible console"); otherwise all three standard streams are
// /dev/null; no other descriptor of the server reaches the child. Returns 0, or the errno of the
// failed start (ENOENT, EACCES, ENOEXEC ...). Thread-safe.
[[nodiscard]] int StartChildProcess(const std::vector<std::string>& argv, bool inheritOutput,
                                    ChildProcess& childOut);

// StartChildProcess with the child's standard output and error written to outputPath (created or
// emptied with mode 0600; a symbolic link there is refused), standard input /dev/null.
[[nodiscard]] int StartChildProcessToFile(const std::vector<std::string>& argv,
                                          const std::string& outputPath, ChildProcess& childOut);

// Waits up to sliceMs for the child to end. Returns true when it has ended; exitCodeOut is then
// its exit status, or 128 + the signal number when a signal ended it. False while it still runs.
[[nodiscard]] bool WaitChildProcess(ChildProcess& child, int sliceMs, uint32_t& exitCodeOut);

// Kills the child's whole process group and reaps the child, so that neither a process nor a
// zombie is left behind.
void KillChildProcess(ChildProcess& child);

// True when path names an existing regular file.
bool IsRegularFile(const std::string& path);

} // namespace brask
