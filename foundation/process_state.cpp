// Process-wide run flag, language and folders.
#include "foundation/process_state.h"

#include <atomic>
#include <mutex>

namespace brask {
namespace {

// Keeps the run flag and language in atomics, while one mutex guards both folder strings, so the
// getters return copies made under the lock. Until a setter runs, the program counts as running,
// in English, with empty folders.
std::atomic<bool> gRunning{true};
std::atomic<uint32_t> gLanguage{kLanguageEnglish};
std::mutex gFolderLock;
SharedString gProgramFolder;
SharedString gTempFolder;

} // namespace

bool IsRunning() {
  return gRunning.load();
}

void SetRunning(bool running) {
  gRunning.store(running);
}

uint32_t CurrentLanguage() {
  // Loaded once, so the number tested is the number returned; a stored 7 stays in gLanguage but
  // reads as 0.
  uint32_t language = gLanguage.load();
  return language <= kLanguageSpanish ? language : kLanguageEnglish;
}

void SetCurrentLanguage(uint32_t language) {
  gLanguage.store(language);
}

SharedString ProgramFolder() {
  std::lock_guard<std::mutex> guard(gFolderLock);
  return gProgramFolder;
}

void SetProgramFolder(const SharedString& folder) {
  std::lock_guard<std::mutex> guard(gFolderLock);
  gProgramFolder = folder;
}

SharedString TempFolder() {
  std::lock_guard<std::mutex> guard(gFolderLock);
  return gTempFolder;
}

void SetTempFolder(const SharedString& folder) {
  std::lock_guard<std::mutex> guard(gFolderLock);
  gTempFolder = folder;
}

} // namespace brask
