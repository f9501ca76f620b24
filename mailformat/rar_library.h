// The process-wide RAR reader holder. RAR archives are read with libarchive, linked into the
// program; "loading" the reader checks that the linked libarchive reads both RAR formats (RAR 4
// and RAR 5). The holder exists only while the setting "UseUnRARDLL" is on: the gateway object's
// constructor calls RarLibrary::Start and its destructor calls RarLibrary::Stop first thing, so
// with the setting off IsRarArchive answers 5 and ListRarArchive lists nothing.
//
// The holder's lock is held for every RAR use from the opening of an archive to its closing, so
// RAR listings and tests of different threads run one after another.
//
// Thread safety: Start and Stop are called by the thread that builds and destroys the gateway
// object; Stop waits for a RAR use in progress to end. The rest may be called from any thread.
#pragma once

#include "foundation/lock.h"

#include <cstdint>

namespace brask {

class RarLibrary {
public:
  // Creates the holder when there is none (with its lock) and loads the reader. The holder stays
  // in place also when loading failed. Returns 1 when the reader is loaded, 0 when not (also 1
  // when a holder existed already).
  static int32_t Start();
  // Unloads the reader and destroys the holder; 1 (also when there was none).
  static int32_t Stop();

  // Loads the reader: 1 when it is loaded (or was already), 0 when the linked libarchive lacks
  // RAR or RAR 5 reading.
  int32_t Load();

  bool IsLoaded() const { return loaded_; }

  Lock& GetLock() { return lock_; }

  RarLibrary(const RarLibrary&) = delete;
  RarLibrary& operator=(const RarLibrary&) = delete;
  ~RarLibrary();

private:
  friend class RarLibraryUse;
  RarLibrary();

  bool loaded_ = false;
  Lock lock_;
};

// Holds the holder's lock for the length of a block and gives the holder, or null when it was
// never started. Used by the RAR listing and test.
class RarLibraryUse {
public:
  RarLibraryUse();
  RarLibraryUse(const RarLibraryUse&) = delete;
  RarLibraryUse& operator=(const RarLibraryUse&) = delete;
  ~RarLibraryUse();

  RarLibrary* Get() const { return library_; }

private:
  RarLibrary* library_ = nullptr;
};

// The test that Load uses to decide whether the reader is present: by default it asks libarchive
// for its RAR and RAR 5 readers. Tests pass another to take the path of a missing reader; null
// restores the default. Not thread-safe: set it while no holder is being started.
using RarReaderProbe = bool (*)();
void SetRarReaderProbe(RarReaderProbe probe);

} // namespace brask
