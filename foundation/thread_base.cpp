// Worker threads, their start-up handshake and the thread registry.
#include "foundation/thread_base.h"

#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/platform/process_end.h"
#include "foundation/process_state.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <system_error>

namespace brask {

// A manual-reset event: Set releases every waiter now and later until the object goes.
class ThreadEvent {
public:
  void Set() {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
    changed_.notify_all();
  }

  void Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return set_; });
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
};

namespace {

constexpr auto kSlice = std::chrono::milliseconds(100);
// How long a thread whose work ended waits for the next Start before it ends, and how many
// threads of one registry wait at most.
constexpr auto kIdleWait = std::chrono::seconds(5);
constexpr int32_t kMostIdleThreads = 64;
constexpr int kPredecessorSlices = 40;

std::atomic<int> gNumberWidth{4};
std::atomic<void (*)()> gJobEndHook{nullptr};

const MessageRow kThreadStillRunning = {{
    "Thread <ID> still running at shutdown",
    "Thread <ID> l\xe4uft beim Beenden noch",
    "Le thread <ID> est toujours actif \xe0 l'arr\xeat",
    "Il thread <ID> \xe8 ancora attivo alla chiusura",
    "El hilo <ID> sigue en ejecuci\xf3n al cerrar",
}};

using SteadyClock = std::chrono::steady_clock;

int64_t MillisecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ThreadBase

ThreadBase::ThreadBase(ThreadRegistry* registry) : registry_(registry) {
}

ThreadBase::~ThreadBase() = default;

int ThreadBase::Start(bool waitForReady) {
  auto go = std::make_shared<ThreadEvent>();
  std::shared_ptr<ThreadEvent> ready;
  if (waitForReady) {
    ready = std::make_shared<ThreadEvent>();
    readyEvent_ = ready;
  }
  ThreadRegistry* registry = registry_;
  // Counted from now until it registers, so that StopAll never misses a thread that is about to.
  registry->AddPending();
  if (!registry->HandToIdleThread(this, go)) {
    std::thread handle;
    try {
      handle = std::thread(&ThreadBase::Entry, this, go, registry);
    } catch (const std::system_error&) {
      registry->RemovePending();
      readyEvent_.reset();
      return 0;
    }
    registry->AdoptHandle(std::move(handle));
  }
  // From here on the object may be gone at any moment (auto-delete): only locals are used.
  go->Set();
  if (ready) {
    ready->Wait();
  }
  return 1;
}

void ThreadBase::Entry(ThreadBase* object, const std::shared_ptr<ThreadEvent>& go,
                       ThreadRegistry* registry) {
  std::shared_ptr<ThreadEvent> nextGo = go;
  while (object != nullptr) {
    nextGo->Wait();
    (void)object->RunWrapped();
    object = nullptr;
    // What one job left in per-thread library state must not reach the next one.
    if (void (*hook)() = gJobEndHook.load()) {
      hook();
    }
    // Parked for the next Start of the same registry instead of ending: a new thread costs its
    // creation and the release of its stack, which a server starting one thread per connection
    // and per message pays thousands of times a minute.
    if (!registry->WaitForNextJob(object, nextGo)) {
      break;
    }
  }
  registry->MarkEnded(std::this_thread::get_id());
}

void SetThreadJobEndHook(void (*hook)()) {
  gJobEndHook.store(hook);
}

uint32_t ThreadBase::RunWrapped() {
  ThreadRegistry* registry = registry_;
  int go = WaitForSlot();
  if (go == 0) {
    // Never run. A creator waiting for ready is released (it would wait for ever otherwise); the
    // object still belongs to the thread, so with auto-delete it goes here rather than being lost.
    SignalReady();
    registry->RemovePending();
    if (autoDelete_) {
      delete this;
    }
    return 0;
  }
  running_.store(true);
  uint32_t number = registry->Register(this);
  threadNumber_.store(number);
  registry->RemovePending(); // after Register: the thread is always counted somewhere
  uint32_t result = Run();
  SignalReady();
  // Once unregistered, an object without auto-delete may be destroyed by its owner at any
  // moment: nothing of it is touched after Unregister.
  bool autoDelete = autoDelete_;
  running_.store(false);
  registry->Unregister(number);
  if (autoDelete) {
    delete this;
  }
  return result;
}

int ThreadBase::WaitForSlot() {
  if (predecessor_ == 0) {
    return 1;
  }
  for (int i = 0; i < kPredecessorSlices; ++i) {
    if (!registry_->IsAccepting()) {
      return 0;
    }
    if (!registry_->IsRegistered(predecessor_)) {
      break;
    }
    std::this_thread::sleep_for(kSlice);
  }
  return 1;
}

void ThreadBase::SignalReady() {
  if (readyEvent_) {
    readyEvent_->Set();
  }
}

void ThreadBase::LogLine(const SharedString& text) const {
  LogLineWithTime(ThreadNumberText(ThreadNumber()) + text);
}

void ThreadBase::LogLineWide(const WideString& text) const {
  LogWideLineWithTime(ThreadNumberWideText(ThreadNumber()) + text);
}

bool ThreadBase::SleepSliced(uint32_t milliseconds) const {
  auto start = SteadyClock::now();
  while (true) {
    if (!KeepRunning()) {
      return false;
    }
    int64_t left = static_cast<int64_t>(milliseconds) - MillisecondsSince(start);
    if (left <= 0) {
      return true;
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::milliseconds>(kSlice, std::chrono::milliseconds(left)));
  }
}

// ---------------------------------------------------------------------------------------------
// ThreadRegistry

void LogThreadStillRunning(uint32_t number) {
  SharedString id;
  id.AppendDecimalUnsigned(number);
  LogLineWithTime(ReplaceTag(GetLocalizedText(kThreadStillRunning), "<ID>", id));
}

ThreadRegistry::~ThreadRegistry() {
  StopAccepting();
  auto start = SteadyClock::now();
  while (RemainingCount() > 0 && MillisecondsSince(start) < 1000) {
    std::this_thread::sleep_for(kSlice);
  }
  if (RemainingCount() > 0) {
    std::vector<uint32_t> numbers;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (const Entry& entry : entries_) {
        numbers.push_back(entry.number);
      }
    }
    for (uint32_t number : numbers) {
      LogThreadStillRunning(number);
    }
    EndProcessNow(1);
  }
  JoinEnded(true);
}

uint32_t ThreadRegistry::Register(ThreadBase* thread) {
  uint32_t number = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    number = entries_.empty() ? 1 : entries_.back().number + 1;
    entries_.push_back(Entry{number, thread});
  }
  if (!accepting_.load()) {
    thread->RequestStop();
  }
  return number;
}

void ThreadRegistry::Unregister(uint32_t number) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [number](const Entry& entry) { return entry.number == number; });
  if (it != entries_.end()) {
    entries_.erase(it);
  }
}

void ThreadRegistry::AddPending() {
  std::lock_guard<std::mutex> guard(lock_);
  ++pending_;
}

void ThreadRegistry::RemovePending() {
  std::lock_guard<std::mutex> guard(lock_);
  --pending_;
}

bool ThreadRegistry::IsRegistered(uint32_t number) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [number](const Entry& entry) { return entry.number == number; });
}

int32_t ThreadRegistry::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(entries_.size());
}

int32_t ThreadRegistry::IdleCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return idle_;
}

int32_t ThreadRegistry::RemainingCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(entries_.size()) + pending_;
}

void ThreadRegistry::WaitEmpty() {
  auto start = SteadyClock::now();
  while (Count() > 0 && MillisecondsSince(start) < 1000) {
    std::this_thread::sleep_for(kSlice);
  }
  JoinEnded(false);
}

int ThreadRegistry::StopAll(const SharedString& message, uint32_t seconds) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    accepting_.store(false);
    // Each thread is asked before the run flag goes, which wakes the sliced waits: a thread that
    // the run flag wakes then finds its own flag cleared as well (KeepRunning reads both anyway,
    // for the stop signals that clear the run flag long before this).
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      it->thread->RequestStop();
    }
    SetRunning(false);
  }
  idleChanged_.notify_all(); // the waiting idle threads end
  WaitEmpty();
  WaitEmpty();
  if (RemainingCount() == 0) {
    return 1;
  }
  if (seconds <= 1) {
    return 0;
  }
  if (!message.IsEmpty()) {
    LogLineWithTime(message);
  }
  auto start = SteadyClock::now();
  while (true) {
    std::this_thread::sleep_for(kSlice);
    if (RemainingCount() == 0) {
      JoinEnded(false);
      return 1;
    }
    if (MillisecondsSince(start) >= static_cast<int64_t>(seconds) * 1000) {
      return 0;
    }
  }
}

int ThreadRegistry::KillRemaining(IntArray& numbersOut) {
  numbersOut.Clear();
  if (StopAll(SharedString(), 3) == 1) {
    return 1;
  }
  std::vector<int32_t> numbers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Entry& entry : entries_) {
      numbers.push_back(static_cast<int32_t>(entry.number));
    }
  }
  for (int32_t number : numbers) {
    numbersOut.Append(number);
  }
  return 1;
}

void ThreadRegistry::AdoptHandle(std::thread handle) {
  JoinEnded(false); // a long-running owner starts many short threads: reap the ended ones
  std::lock_guard<std::mutex> guard(lock_);
  handles_.push_back(std::move(handle));
}

void ThreadRegistry::StopAccepting() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    accepting_.store(false);
  }
  idleChanged_.notify_all();
}

bool ThreadRegistry::HandToIdleThread(ThreadBase* object, const std::shared_ptr<ThreadEvent>& go) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Every job handed over has an idle thread of its own that takes it before it may end.
    if (!accepting_.load() || static_cast<size_t>(idle_) <= jobs_.size()) {
      return false;
    }
    jobs_.push_back(Job{object, go});
  }
  idleChanged_.notify_one();
  return true;
}

bool ThreadRegistry::WaitForNextJob(ThreadBase*& objectOut, std::shared_ptr<ThreadEvent>& goOut) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!accepting_.load() || idle_ >= kMostIdleThreads) {
    return false;
  }
  ++idle_;
  (void)idleChanged_.wait_for(guard, kIdleWait,
                              [this] { return !jobs_.empty() || !accepting_.load(); });
  --idle_;
  // A job handed over is always taken, also when the registry stopped accepting meanwhile.
  if (jobs_.empty()) {
    return false;
  }
  objectOut = jobs_.front().object;
  goOut = std::move(jobs_.front().go);
  jobs_.erase(jobs_.begin());
  return true;
}

void ThreadRegistry::MarkEnded(std::thread::id id) {
  std::lock_guard<std::mutex> guard(lock_);
  ended_.push_back(id);
}

void ThreadRegistry::JoinEnded(bool all) {
  std::vector<std::thread> toJoin;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = handles_.begin(); it != handles_.end();) {
      if (it->get_id() == std::this_thread::get_id()) {
        ++it; // a thread never joins itself
        continue;
      }
      auto ended = std::find(ended_.begin(), ended_.end(), it->get_id());
      if (all || ended != ended_.end()) {
        if (ended != ended_.end()) {
          ended_.erase(ended);
        }
        toJoin.push_back(std::move(*it));
        it = handles_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: a thread that marked itself ended only has its return left to do.
  for (std::thread& handle : toJoin) {
    handle.join();
  }
}

// ---------------------------------------------------------------------------------------------
// Thread-number texts

SharedString ThreadNumberText(uint32_t number) {
  if (number >= 1000000) {
    gNumberWidth.store(7);
  } else if (number >= 100000) {
    gNumberWidth.store(6);
  } else if (number >= 10000) {
    gNumberWidth.store(5);
  }
  char digits[32];
  int n = snprintf(digits, sizeof digits, "%0*u: ", gNumberWidth.load(), number);
  return SharedString::FromBytes(digits, n > 0 ? n : 0);
}

WideString ThreadNumberWideText(uint32_t number) {
  SharedString narrow = ThreadNumberText(number);
  WideString wide;
  wide.Reserve(narrow.Length());
  for (int32_t i = 0; i < narrow.Length(); ++i) {
    wide.AppendChar(static_cast<char16_t>(narrow.At(i)));
  }
  return wide;
}

} // namespace brask
