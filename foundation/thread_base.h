// Worker threads and the registry that numbers them.
//
// Every thread of the server is an object derived from ThreadBase. The creator allocates it with
// the registry of its owner and calls Start; the new thread waits for the creator's go signal,
// optionally for an earlier thread (its predecessor) to end, registers (which gives it a thread
// number), runs Run, unregisters and, with auto-delete set, deletes its object. The thread number
// prefixes every log line the thread writes.
//
// Stopping: ThreadRegistry::StopAll clears every thread's keep-running flag and the process run
// flag, then waits. A thread's own test (KeepRunning) reads both flags: a stop signal clears the
// run flag alone, and the registry's stop follows only when the serve loop has seen it, so a
// thread woken by the run flag must not find itself still meant to run in between. Threads are
// never killed: a thread that does not end in time stays as it is, KillRemaining only reports its
// number, and the owner then ends the process (EndProcessNow) instead of destroying objects that
// such a thread may still use.
//
// The std::thread handles belong to the registry, which joins every thread that has ended; the
// registry must outlive every thread started with it. A thread whose Run has returned waits a few
// seconds for the next Start of its registry and runs that object instead of a new thread being
// created; it ends when none comes or the registry stops accepting.
#pragma once

#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brask {

class ThreadRegistry;

// Called on a thread after each object's Run, before the thread waits for the next object: a
// library above this one clears its per-thread state there (the TLS library's error queue), so
// that a reused thread starts each job as a new one would. One hook per process; null: none.
void SetThreadJobEndHook(void (*hook)());
class ThreadEvent; // a manual-reset event (thread_base.cpp)

class ThreadBase {
public:
  // registry: where the thread registers; must not be null and must outlive the thread.
  explicit ThreadBase(ThreadRegistry* registry);
  ThreadBase(const ThreadBase&) = delete;
  ThreadBase& operator=(const ThreadBase&) = delete;
  virtual ~ThreadBase();

  // The thread's work. Loops poll KeepRunning() and end when it is false. Returns the exit code.
  // Inside a thread class the process run flag is brask::IsRunning(); IsInRun below is this
  // thread's running flag.
  virtual uint32_t Run() = 0;

  // Starts the thread. With waitForReady, returns only after Run has called SignalReady or has
  // returned, or the predecessor wait gave up because the registry is stopping. Returns 1 when the
  // thread was created; 0 when it could not be, and the object then stays with the caller. With
  // auto-delete set (the default) the object belongs to the thread once Start returned 1 and must
  // not be touched by the creator again unless it is known to be still running. Call once, from the
  // creating thread.
  [[nodiscard]] int Start(bool waitForReady);

  // Tells a creator waiting in Start that this thread's start-up is done (a listener once it
  // listens). Call from Run; does nothing when nobody waits.
  void SignalReady();

  // Logs the thread-number text followed by the text, with the time prefix. Any thread.
  void LogLine(const SharedString& text) const;
  void LogLineWide(const WideString& text) const;

  // Sleeps up to milliseconds in slices of 100 ms, ending early when the process run flag or
  // this thread's keep-running flag is cleared. Returns true when the whole time passed.
  bool SleepSliced(uint32_t milliseconds) const;

  // Whether the thread is still meant to run: its keep-running flag (cleared when the registry
  // stops the threads) and the process run flag (cleared by a stop request) both set. Any thread.
  bool KeepRunning() const { return keepRunning_.load() && brask::IsRunning(); }

  void RequestStop() { keepRunning_.store(false); }

  // The running flag: true from registration until Run has returned. Any thread.
  bool IsInRun() const { return running_.load(); }

  // The number given at registration; 0 before. Any thread.
  uint32_t ThreadNumber() const { return threadNumber_.load(); }

  // Set before Start: the number of an earlier thread to wait for (0 = none), and whether the
  // thread deletes its object when Run returns (default true).
  void SetPredecessor(uint32_t number) { predecessor_ = number; }

  // The number set by SetPredecessor (0 = none).
  uint32_t Predecessor() const { return predecessor_; }

  void SetAutoDelete(bool autoDelete) { autoDelete_ = autoDelete; }

  ThreadRegistry* Registry() const { return registry_; }

  // Waits for the predecessor, if any, to leave the registry: at most 40 slices of 100 ms.
  // Returns 1 to go on (also when the predecessor is still there after the last slice), 0 to
  // give up because the registry stops. Called by the thread itself before it registers.
  [[nodiscard]] int WaitForSlot();

private:
  // The body of every thread: predecessor wait, register, Run, ready signal, unregister,
  // auto-delete. Returns Run's result, or 0 when the predecessor wait gave up.
  uint32_t RunWrapped();
  // What std::thread runs: waits for the go event, then RunWrapped.
  static void Entry(ThreadBase* object, const std::shared_ptr<ThreadEvent>& go,
                    ThreadRegistry* registry);

  ThreadRegistry* registry_;
  std::shared_ptr<ThreadEvent> readyEvent_; // shared with a creator that waits on it
  std::atomic<uint32_t> threadNumber_{0};
  bool autoDelete_ = true;
  std::atomic<bool> keepRunning_{true};
  std::atomic<bool> running_{false};
  uint32_t predecessor_ = 0;
};

// How long the stop of a server pass waits for its threads to end (ThreadRegistry::StopAll),
// and the longest a thread goes on through that stop to finish an exchange that must not be cut
// off (the reply to a message sent whole, which alone says whether the peer took it): the rest
// of the wait is left for the thread's last steps.
inline constexpr uint32_t kPassStopWaitSeconds = 120;
inline constexpr uint32_t kStopGraceMostMs = 90000;

// The numbered list of running threads of one owner (one per gateway object). All member
// functions may be called from any thread; the list has one lock, never held while logging,
// sleeping or calling into a thread object.
class ThreadRegistry {
public:
  ThreadRegistry() = default;
  ThreadRegistry(const ThreadRegistry&) = delete;
  ThreadRegistry& operator=(const ThreadRegistry&) = delete;
  // Stops accepting, waits up to about a second for every thread to leave, and joins all
  // threads. When threads are still registered then (StopAll failed and the owner did not end
  // the process), their numbers are logged and the process ends: joining would never return.
  ~ThreadRegistry();

  // Appends the thread and returns its number: the number at the last position plus 1, or 1
  // for an empty list. Numbers are unique among registered threads and are reused. A thread
  // registering after StopAll gets its keep-running flag cleared at once.
  uint32_t Register(ThreadBase* thread);
  // Removes the first entry with this number; an unknown number changes nothing.
  void Unregister(uint32_t number);
  // Threads started but not yet registered (waiting for the go signal or a predecessor).
  void AddPending();
  void RemovePending();
  bool IsRegistered(uint32_t number) const;
  // Number of registered threads.
  int32_t Count() const;

  // Threads whose work has ended and that wait for the next Start (WaitForNextJob).
  int32_t IdleCount() const;

  // False once StopAll has been called; it never becomes true again.
  bool IsAccepting() const { return accepting_.load(); }

  // Waits until no thread is registered, at most 1000 ms, in slices of 100 ms.
  void WaitEmpty();
  // Clears the accepting flag, every registered thread's keep-running flag and then the process
  // run flag, waits twice with WaitEmpty, then (with seconds > 1) logs message when not empty and
  // waits up to seconds for the registered and pending threads to end. Returns 1 when none is
  // left, 0 otherwise.
  [[nodiscard]] int StopAll(const SharedString& message, uint32_t seconds);
  // StopAll without a message and 3 seconds; then fills numbersOut with the numbers of the
  // threads still registered. Nothing is killed: with a non-empty list the owner logs the numbers
  // and ends the process (EndProcessNow). Returns 1.
  int KillRemaining(IntArray& numbersOut);

  // For ThreadBase: takes the handle of a started thread; MarkEnded is the last thing each
  // thread does, so that the handle can be joined.
  void AdoptHandle(std::thread handle);
  void MarkEnded(std::thread::id id);
  // For ThreadBase::Start: gives the object (with its go event) to a thread of this registry
  // whose work has ended and that waits for more. Returns false when none waits (or the registry
  // no longer accepts); the caller then starts a new thread.
  bool HandToIdleThread(ThreadBase* object, const std::shared_ptr<ThreadEvent>& go);
  // For a thread whose work has ended: waits up to 5 seconds for an object handed over and
  // returns true with it, or false (the thread then ends) at the end of the wait, when 64
  // threads of this registry wait already, or once the registry no longer accepts.
  bool WaitForNextJob(ThreadBase*& objectOut, std::shared_ptr<ThreadEvent>& goOut);

private:
  // Joins the threads that have ended. With all set, joins every handle (threads not yet ended
  // are waited for).
  void JoinEnded(bool all);
  int32_t RemainingCount() const;
  // Clears the accepting flag and wakes the idle threads, which then end.
  void StopAccepting();

  struct Job {
    ThreadBase* object;
    std::shared_ptr<ThreadEvent> go;
  };

  struct Entry {
    uint32_t number;
    ThreadBase* thread; // not owned
  };

  mutable std::mutex lock_;
  std::vector<Entry> entries_;         // guarded by lock_
  int32_t pending_ = 0;                // guarded by lock_
  std::vector<std::thread> handles_;   // guarded by lock_
  std::vector<std::thread::id> ended_; // guarded by lock_
  std::vector<Job> jobs_;              // guarded by lock_; handed over, not yet taken
  int32_t idle_ = 0;                   // guarded by lock_; threads in WaitForNextJob
  std::condition_variable idleChanged_;
  std::atomic<bool> accepting_{true};
};

// Logs "Thread <ID> still running at shutdown" (with time, in the current language) for the
// thread number: the stop sequence's line for a thread that did not end. Any thread.
void LogThreadStillRunning(uint32_t number);

// The thread number as decimal digits padded with '0' to the process-wide width, and ": ".
// The width starts at 4; formatting a number of 10,000 or more sets it to 5, 6 or 7 by the
// number's size (so it may shrink from 7 back to 5, never below 5 again). Any thread.
SharedString ThreadNumberText(uint32_t number);
WideString ThreadNumberWideText(uint32_t number);

} // namespace brask
