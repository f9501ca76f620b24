// The RAR reader holder: one instance behind a process-wide pointer, its lock created with it.
#include "mailformat/rar_library.h"

#include <archive.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace brask {
namespace {

// Guards the holder pointer. Taken before the holder's own lock, never the other way round.
std::mutex& HolderMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<RarLibrary>& HolderPointer() {
  static std::unique_ptr<RarLibrary> holder;
  return holder;
}

bool LinkedReaderOffersRar() {
  archive* reader = archive_read_new();
  if (reader == nullptr) {
    return false;
  }
  const bool offered = archive_read_support_format_rar(reader) == ARCHIVE_OK &&
                       archive_read_support_format_rar5(reader) == ARCHIVE_OK;
  (void)archive_read_free(reader);
  return offered;
}

std::atomic<RarReaderProbe> g_readerProbe{nullptr};

} // namespace

void SetRarReaderProbe(RarReaderProbe probe) {
  g_readerProbe.store(probe);
}

RarLibrary::RarLibrary() {
  lock_.Create();
}

RarLibrary::~RarLibrary() {
  lock_.DeleteSection();
}

int32_t RarLibrary::Load() {
  if (loaded_) {
    return 1;
  }
  const RarReaderProbe probe = g_readerProbe.load();
  loaded_ = probe != nullptr ? probe() : LinkedReaderOffersRar();
  return loaded_ ? 1 : 0;
}

int32_t RarLibrary::Start() {
  const std::lock_guard<std::mutex> guard(HolderMutex());
  std::unique_ptr<RarLibrary>& holder = HolderPointer();
  if (holder != nullptr) {
    return 1;
  }
  holder.reset(new RarLibrary());
  return holder->Load();
}

int32_t RarLibrary::Stop() {
  const std::lock_guard<std::mutex> guard(HolderMutex());
  std::unique_ptr<RarLibrary>& holder = HolderPointer();
  if (holder == nullptr) {
    return 1;
  }
  // Waits for a listing that holds the lock; none can start meanwhile (the holder mutex is
  // taken by every user first).
  holder->lock_.Enter();
  holder->loaded_ = false;
  holder->lock_.Leave();
  holder.reset();
  return 1;
}

RarLibraryUse::RarLibraryUse() {
  const std::lock_guard<std::mutex> guard(HolderMutex());
  library_ = HolderPointer().get();
  if (library_ != nullptr) {
    library_->lock_.Enter();
  }
}

RarLibraryUse::~RarLibraryUse() {
  if (library_ != nullptr) {
    library_->lock_.Leave();
  }
}

} // namespace brask
