// Process-wide values that the foundation reads and the application object (config/app_context.h)
// sets: the run flag, the language number, the program and temporary folders. They live here so
// that foundation code (log files, message texts, threads) need not depend on the configuration
// layer. All functions may be called from any thread.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Language numbers index the five texts of a message row.
enum : uint32_t {
  kLanguageEnglish = 0,
  kLanguageGerman = 1,
  kLanguageFrench = 2,
  kLanguageItalian = 3,
  kLanguageSpanish = 4,
};

// The run flag: true while the program should keep running. Cleared by a stop request (signal,
// console Esc, "Quit.sig", service stop); every sliced wait re-reads it.
bool IsRunning();
void SetRunning(bool running);

// The language number (0..4); out-of-range values read as English.
uint32_t CurrentLanguage();
void SetCurrentLanguage(uint32_t language);

// The program folder and the temporary folder, each ending in '/'; empty until set.
SharedString ProgramFolder();
void SetProgramFolder(const SharedString& folder);
SharedString TempFolder();
void SetTempFolder(const SharedString& folder);

} // namespace brask
