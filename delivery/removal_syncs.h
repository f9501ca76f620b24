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
// A removal may come with a handle of the removed message file, held open by the caller across the
// removal. The file's storage is only freed when its last name and its last handle are gone, and
// freeing it can be a wait for the disk (on file systems that discard freed blocks, a wait that
// grows with the file's size); the thread closes the handle after the sync, so that wait is its
// own, not the delivery thread's. At most kHeldMost handles, pinning at most kHeldBytesMost bytes
// of removed files (or one larger file alone), wait at a time; beyond that the caller closes its
// handle itself.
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

  // The most removed files' handles waiting for the thread at once, and the most bytes of storage
  // they may keep from being freed.
  static constexpr size_t kHeldMost = 64;
  static constexpr uint64_t kHeldBytesMost = 256ULL * 1024 * 1024;

  // After the message file of a message was removed from folder (with its '/'): syncs folder,
  // then removes controlPath (may be blank), then closes heldFile (a handle of the removed message
  // file, or -1; it is closed in every case). Returns at once while the thread runs; otherwise
  // does it before it returns. tag names the message for the crash points (its first recipient).
  void Finish(const SharedString& folder, const SharedString& controlPath, const SharedString& tag,
              int heldFile = -1);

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
    int heldFile = -1;
    uint64_t heldBytes = 0;
  };

  // One folder sync for all of them (one per folder), then their files; with ownScopes each
  // message's steps in a crash scope of its own (on the thread), else in the caller's.
  static void FinishAll(const std::vector<Removal>& removals, bool ownScopes);

  std::mutex mutex_;
  std::condition_variable handedOver_;
  std::vector<Removal> waiting_;
  size_t heldWaiting_ = 0;        // the handles among waiting_
  uint64_t heldBytesWaiting_ = 0; // the sizes of their files
  bool running_ = false;
};

} // namespace brask
