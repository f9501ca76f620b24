// The folder syncs and control file removals after deliveries, on one thread for all of them.
#include "delivery/removal_syncs.h"

#include "foundation/crash_point.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/file_handle.h"

#include <chrono>

namespace brask {

namespace {

// The longest wait between two looks at keepRunning.
constexpr std::chrono::milliseconds kWaitSlice{100};
// Once a removal waits, how long the thread gathers further ones before the folder sync that covers
// them all, and how many end the gathering at once. Nobody waits for these steps (the message
// file is gone already), so the gathering costs no delivery any time; under load it turns one
// folder sync per delivery into one per window.
constexpr std::chrono::milliseconds kGatherWindow{10};
constexpr size_t kGatherMost = 256;

void RemoveControlFile(const SharedString& path) {
  if (!path.IsBlank() && DeleteFileAt(path)) {
    CrashPoint("remove-control");
  }
}

} // namespace

void RemovalSyncs::Finish(const SharedString& folder, const SharedString& controlPath,
                          const SharedString& tag, int heldFile) {
  Removal removal{folder, controlPath, tag, heldFile};
  if (heldFile >= 0 && !FileHandleSize(heldFile, removal.heldBytes)) {
    removal.heldBytes = kHeldBytesMost; // unknown: counted as large as may wait at all
  }
  int closeHere = -1;
  bool handedOver = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (running_) {
      if (removal.heldFile >= 0) {
        if (heldWaiting_ < kHeldMost &&
            (heldWaiting_ == 0 || heldBytesWaiting_ + removal.heldBytes <= kHeldBytesMost)) {
          ++heldWaiting_;
          heldBytesWaiting_ += removal.heldBytes;
        } else {
          // The thread is behind: this caller takes the wait for the disk itself (below, outside
          // the lock), so neither the handles nor the storage they pin grow without bound.
          closeHere = removal.heldFile;
          removal.heldFile = -1;
        }
      }
      waiting_.push_back(std::move(removal));
      handedOver_.notify_one();
      handedOver = true;
    }
  }
  if (closeHere >= 0) {
    static_cast<void>(CloseFileHandle(closeHere));
  }
  if (!handedOver) {
    FinishAll({removal}, false);
  }
}

void RemovalSyncs::Run(const std::function<bool()>& keepRunning) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = true;
  }
  std::vector<Removal> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (waiting_.empty()) {
        if (!keepRunning()) {
          // What is handed over from now on is done at once by the caller.
          running_ = false;
          return;
        }
        handedOver_.wait_for(lock, kWaitSlice);
      }
      if (!waiting_.empty() && waiting_.size() < kGatherMost && keepRunning()) {
        handedOver_.wait_for(lock, kGatherWindow,
                             [this] { return waiting_.size() >= kGatherMost; });
      }
      batch.swap(waiting_);
      heldWaiting_ = 0;
      heldBytesWaiting_ = 0;
    }
    FinishAll(batch, true);
    batch.clear();
  }
}

size_t RemovalSyncs::Waiting() {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiting_.size();
}

void RemovalSyncs::FinishAll(const std::vector<Removal>& removals, bool ownScopes) {
  std::vector<const SharedString*> synced;
  for (const Removal& removal : removals) {
    bool done = false;
    for (const SharedString* folder : synced) {
      done = done || folder->Equals(removal.folder);
    }
    if (!done) {
      // A failed sync is not retried: the removal stands, only its durability waits for the
      // next sync of the folder.
      static_cast<void>(SyncFolder(removal.folder.IsEmpty() ? "." : removal.folder.CStr()));
      synced.push_back(&removal.folder);
    }
  }
  for (const Removal& removal : removals) {
    if (!ownScopes) {
      // The caller's scope, in which the message file's removal counted.
      CrashPoint("folder-sync");
      RemoveControlFile(removal.controlPath);
    } else {
      const CrashScope crashScope("delivery", removal.tag);
      CrashPoint("folder-sync");
      RemoveControlFile(removal.controlPath);
    }
    if (removal.heldFile >= 0) {
      // The last handle of a removed file: the file system frees its storage now.
      static_cast<void>(CloseFileHandle(removal.heldFile));
    }
  }
}

} // namespace brask
