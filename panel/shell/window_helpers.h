// Small operations the dialogs and pages of the administration program share: the folder and file
// pickers, the yes-or-no question, reading a control's text, a string resource or the program's
// own path, opening a web address in the browser and replacing text.
//
// The list-box and combo-box helpers are in list_box_helpers.h. GUI thread only, except the pure
// functions marked otherwise.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

class wxWindow;

namespace brask {

// Lets the user choose a folder with the toolkit's folder dialog, starting at pathInOut. True with
// pathInOut set to the chosen folder (without a trailing '/', except the root "/"); false when
// cancelled (or when the chosen folder has no Windows-1252 form), with pathInOut unchanged. parent
// may be null.
[[nodiscard]] bool BrowseForFolder(wxWindow* parent, SharedString& pathInOut);
// The folder dialog itself (the desktop's folder chooser); BrowseForFolder uses it.
[[nodiscard]] bool PickFolderWithShell(wxWindow* parent, SharedString& pathInOut);

// Lets the user choose an existing file in the open dialog, starting at pathInOut (a file name or
// a path). filter holds pairs of description and pattern separated by '|' ("Text files|*.txt|All
// files|*.*|"); each pair is one file type. True with pathInOut set to the chosen file's full
// path; false when cancelled, with pathInOut unchanged.
[[nodiscard]] bool PickFile(wxWindow* parent, SharedString& pathInOut, const SharedString& filter);

// The toolkit's wildcard form of a '|'-separated filter: complete pairs only, a trailing '|'
// and an unpaired description dropped (any thread).
SharedString FileDialogWildcard(const SharedString& filter);

// Asks question followed by "?" with Yes and No (title "Brask Admin"). True for Yes.
[[nodiscard]] bool ConfirmYesNo(const SharedString& question);

// The text of the control id inside window, cut to maxLength + 1 characters (a maxLength below 0
// counts as 0); empty when there is no such control or it holds no text. Characters without a
// Windows-1252 byte become '?'.
SharedString GetDlgItemTextString(wxWindow* window, int id, int32_t maxLength);

// The program's string with the number id in the current language where the program has it in
// five languages (57344 the title, 57345 "Ready", 59137 and 59138 the key indicators, 59142
// "Locked", 59143 the progress pane's width text), else the English command prompt with that
// number; empty when there is none. Any thread.
SharedString LoadResourceText(int32_t id);

// The full path of the running program (not cut); empty when it cannot be read. Any thread.
SharedString GetModuleFilePath();

// Opens address in the user's browser: starts "xdg-open" (found on PATH) with the address as its
// one argument, never through a shell, and waits a bounded time for its answer. When it cannot
// be started or reports a failure, shows "Unable to start your WWW browser!", a line feed and the
// address (information icon, title "Brask Admin").
void OpenUrl(const SharedString& address);
// Starts program (found on PATH) with argument as its one argument, never through a shell, and
// waits the same bounded time for it to end. Returns 0 when it started, with exitCodeOut its exit
// status (128 + the signal number when a signal ended it; 0 when it still runs after the wait and
// is taken as started); ENOENT when PATH holds no such program; else the errno of the failed
// start (EACCES, ENOMEM ...).
int RunDesktopProgram(const char* program, const SharedString& argument, uint32_t& exitCodeOut);
// A page of a web site: site (blanks trimmed) without its trailing '/' characters, then "/" and
// path without its leading '/'; site alone (trimmed) when path is empty.
SharedString WebAddressWithPath(const SharedString& site, const char* path);
// Opens a file or address with the program the desktop associates with it (xdg-open with target
// as one argument, no shell), waiting the same bounded time. True when xdg-open reported success
// or still runs after the wait; no message is shown.
bool OpenWithDesktop(const SharedString& target);

// A copy of text with every occurrence of what replaced by replacement, left to right; the
// inserted text is not searched again (any thread).
SharedString ReplaceAllText(const SharedString& text, const char* what,
                            const SharedString& replacement);

} // namespace brask
