// The administration program's start-up: what the first idle pass of the message loop does once
// the main window is on the screen (AdminIdlePass), and the start-up sequence itself
// (AdminStartup): the language from the locale and the localized main menu, the one read of
// "brask.ini" (the same key catalogue as the server's), the language again from the setting
// "Language", the data object, the menu-enable flags, the check of the server program's version
// and, while "IniWizard" is set, the first-run wizard.
//
// A "brask.ini" that exists but could not be read leaves the store with its defaults; the store
// then refuses every save (ConfigStore::Save), so the unread file is never replaced, and the
// sequence ends with a message that says so.
//
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"
#include "panel/shell/service_dialog.h"

#include <cstdint>

namespace brask {

class Cwm_MainWnd;

// The version check reads kServerProgramName (service_dialog.h) in the program folder.
// The panel's own version as the mismatch message names it.
inline constexpr const char* kPanelVersionText = "Brask v3.49";
// The fallback service name of the first-run wizard's service dialog.
inline constexpr const char* kWizardServiceName = "Brask";

// The work of one idle pass of the program. The first pass that is not nested inside another
// (a modal loop the start-up opens runs idle passes too) empties status-bar pane 1, runs
// AdminStartup and opens the live log view; every pass then brings the log view up to date.
void AdminIdlePass(Cwm_MainWnd& mainWindow);

// The start-up sequence; runs once per process (later calls return at once).
void AdminStartup(Cwm_MainWnd& mainWindow);

// Forgets that the start-up and the first idle pass ran, so that a new main window goes through
// them again (a test's fresh program run in the same process).
void ResetAdminStartup();

// The server's version as the mismatch message shows it: "major.minor", followed, when third is
// not 0, by the character whose code is third + 96 (1 "a", 2 "b"); a third part whose character
// would lie beyond the single-byte range is written as "." and its decimal value instead.
SharedString ServerVersionText(uint32_t major, uint32_t minor, uint32_t third);

// The version check: reads the version record of the program at path. Returns the mismatch
// message (in the current language) when the record differs from the panel's 3.49.0.0 in any
// of its four parts; an empty text when it matches, or when the file is missing or has no
// record.
SharedString ServerVersionMismatchText(const SharedString& path);

// The first-run wizard (the start-up's step while "IniWizard" is set), over mainWindow: the
// Options sheet as wizard; once it is finished, the postmaster's domain added to the internal
// domains (the file written only when it was missing); then the domain list and the service
// dialog. A cancelled wizard writes nothing and keeps "IniWizard" set.
void RunFirstRunWizard(Cwm_MainWnd& mainWindow);

} // namespace brask
