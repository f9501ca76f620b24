// RemovalSyncs: the last steps of removing a delivered message from the spool, taken off the
// delivery thread. A delivery thread removes the message file at once after the peer's 250 (from
// then on no restart delivers the message again) and hands the rest here: the folder sync that
// makes the removal durable, then the removal of the control file (a control file without its
// message file is removed at the next start anyway). One thread runs these steps (the gateway's
// removal sync thread); each folder sync covers every removal handed over before it began, so a
// delivery thread that works its queue alone goes on to the next message instead of waiting for
// the disk after every one, and the syncs of many removals become one: the thread gathers the
// removals of a short window (10 ms) before each sync.
//
// Without a running thread (before it starts, after it stopped, in tests that run none) Finish
// does the steps at once on the calling thread. The steps reach the crash points "folder-sync" and
// "remove-control" in a scope "delivery" tagged with the message's first recipient, on whichever
// thread does them (the scope of the caller, in which the message file's "remove" counted, when
// done at once).
//
// Thread-safe.
#pragma once

#include "foundation/shared_string.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace brask {

class RemovalSyncs {
public:
  RemovalSyncs() = default;
  RemovalSyncs(const RemovalSyncs&) = delete;
  RemovalSyncs& operator=(const RemovalSyncs&) = delete;

  // After the message file of a message was removed from folder (with its '/'): syncs folder,
  // then removes controlPath (may be blank). Returns at once while the thread runs; otherwise
  // does it before it returns. tag names the message for the crash points (its first recipient).
  void Finish(const SharedString& folder, const SharedString& controlPath, const SharedString& tag);

  // The thread's loop: does the steps handed over until keepRunning returns false (checked at
  // least every 100 ms) and nothing is waiting any more; from its end on Finish works at once
  // again. One thread at a time.
  void Run(const std::function<bool()>& keepRunning);

  // Removals handed over and not yet finished (for tests and the status display).
  size_t Waiting();

private:
  struct Removal {
    SharedString folder;
    SharedString controlPath;
    SharedString tag;
  };

  // One folder sync for all of them (one per folder), then their files; with ownScopes each
  // message's steps in a crash scope of its own (on the thread), else in the caller's.
  static void FinishAll(const std::vector<Removal>& removals, bool ownScopes);

  std::mutex mutex_;
  std::condition_variable handedOver_;
  std::vector<Removal> waiting_;
  bool running_ = false;
};

} // namespace brask
