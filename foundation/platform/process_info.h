// What the foundation asks of the operating system about the running process: the millisecond
// tick count, the process and thread identifiers, and random bytes from the kernel for values
// that must not be predictable (AUTH challenges, message identifiers), and the heap policy of
// the process.
//
// All functions may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brask {

// Milliseconds since the system started (suspended time included), as a 32-bit count that wraps
// about every 49.7 days.
uint32_t TickCount();

// The process id.
uint32_t CurrentProcessId();

// The calling thread's kernel thread id (unique among the live threads of the system).
uint32_t CurrentThreadId();

// CPU time (user and system) the calling thread has used so far, in microseconds; 0 when the
// system cannot tell. The difference of two readings on one thread is the work done between them.
uint64_t ThreadCpuMicroseconds();

// Fills n bytes from the kernel's random source (getrandom), waiting until it is seeded. Returns
// false only when the system offers no such source.
[[nodiscard]] bool FillSecureRandom(void* bytes, size_t n);

// Makes the allocator keep padBytes of free memory at the top of each heap when it gives memory
// back to the system, and grow a heap by that much more when it needs pages. A process that
// builds and frees a message record of a few MB after another then reuses the same pages instead
// of mapping fresh ones (and paying a page fault for each) every time. Returns false when the
// allocator refused the setting (the process then runs with its defaults).
bool SetHeapTopPad(size_t padBytes);

// Makes every block of at least `bytes` a mapping of its own, unmapped the moment it is freed.
// Without it the allocator raises its threshold after the first large block is freed and serves
// later large buffers (the bodies of big messages) from its heaps, which then keep that memory
// after the load has passed. Returns false when the allocator refused the setting.
bool SetHeapMapThreshold(size_t bytes);

// Gives the free memory of every heap back to the system (all but the top pad). Called when the
// server turns idle, so that a burst of large mail does not leave its buffers resident.
void ReturnFreeHeapMemory();

} // namespace brask
