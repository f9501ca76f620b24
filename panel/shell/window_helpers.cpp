// The shared window operations: pickers, the yes-or-no question, control and resource texts, the
// program's path, the browser link and text replacement.
#include "panel/shell/window_helpers.h"

#include "config/platform/child_process.h"
#include "config/platform/system_info.h"
#include "foundation/charset.h"
#include "panel/resources/status_prompts.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/window_texts.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/textentry.h>
#include <wx/window.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace brask {
namespace {

// How long OpenUrl waits for xdg-open's answer, in slices. xdg-open hands the address to the
// desktop's browser and ends; a browser that keeps xdg-open waiting past this is taken as
// started.
constexpr int kBrowserWaitSliceMs = 50;
// RunDesktopProgram counts slices, not clock time: 10000 / 50 gives at most 200 waits before the
// program is taken as started.
constexpr int kBrowserWaitMs = 10000;

// Starts of xdg-open that outlived the wait; reaped by later calls so that none stays a zombie
// for longer than the next link.
std::vector<ChildProcess>& PendingBrowserStarts() {
  // The list is made on first use and shared by all later calls. It has no lock, so the functions
  // that use it must stay on the GUI thread.
  static std::vector<ChildProcess> pending;
  return pending;
}

void ReapPendingBrowserStarts() {
  auto& pending = PendingBrowserStarts();
  // A wait of 0 ms just asks whether the child has ended. True means it has been collected, so its
  // entry is dropped; the others stay for the next call. The exit code is of no interest here,
  // because the caller was already told that the program started.
  std::erase_if(pending, [](ChildProcess& child) {
    uint32_t exitCode = 0;
    return WaitChildProcess(child, 0, exitCode);
  });
}

// The full path of program in the folders of PATH (an empty entry is the current folder, as the
// shell takes it); empty when none holds it.
std::string FindProgramOnPath(const char* program) {
  const std::string path(EnvironmentValue("PATH").CStr());
  size_t start = 0;
  // The "<=" lets a trailing ':' yield one last empty entry, which counts as the current folder.
  // With "/bin:" the entries are "/bin" and then "."; an empty or unset PATH gives just ".".
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string folder = end > start ? path.substr(start, end - start) : std::string(1, '.');
    std::string candidate = folder + "/" + program;
    if (IsRegularFile(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return {};
}

// "*.*" means every file on Windows; on Linux it would only match names with a dot.
wxString LinuxPatterns(const wxString& patterns) {
  // Splits at ';' and joins again, replacing whole patterns only: "*.txt;*.*" becomes "*.txt;*",
  // while "a*.*" stays as it is. Blanks around a pattern are ignored for the comparison but kept
  // in a pattern that is not replaced.
  wxString out;
  size_t start = 0;
  while (start <= patterns.length()) {
    size_t end = patterns.find(';', start);
    if (end == wxString::npos) {
      end = patterns.length();
    }
    wxString pattern = patterns.substr(start, end - start);
    if (pattern.Strip(wxString::both) == "*.*") {
      pattern = "*";
    }
    if (!out.empty()) {
      out += ';';
    }
    out += pattern;
    start = end + 1;
  }
  return out;
}

} // namespace

// Collects earlier leftovers first, then looks up, starts and waits. The return value tells about
// the start alone; how the program itself ended is in exitCodeOut, so a caller has to look at
// both.
int RunDesktopProgram(const char* program, const SharedString& argument, uint32_t& exitCodeOut) {
  ReapPendingBrowserStarts();
  exitCodeOut = 0;
  const std::string path = FindProgramOnPath(program);
  if (path.empty()) {
    return ENOENT;
  }
  // The argument is held in the Windows code page, while Linux programs expect UTF-8, so a name
  // with accented letters would reach the program garbled without this step. It stays one argv
  // element, so blanks or quotes in it need no escaping.
  const SharedString utf8 = WideToUtf8(AnsiToWide(argument));
  const std::vector<std::string> argv = {path, std::string(utf8.CStr(), utf8.Length())};
  ChildProcess child;
  if (const int error = StartChildProcess(argv, false, child); error != 0) {
    return error;
  }
  for (int waited = 0; waited < kBrowserWaitMs; waited += kBrowserWaitSliceMs) {
    if (WaitChildProcess(child, kBrowserWaitSliceMs, exitCodeOut)) {
      return 0;
    }
  }
  // The waits were given exitCodeOut to write to, so it is set back to 0, the value that stands
  // for "still running, taken as started". The child goes to the pending list because it must
  // still be collected once it ends.
  exitCodeOut = 0;
  PendingBrowserStarts().push_back(child);
  return 0;
}

bool OpenWithDesktop(const SharedString& address) {
  uint32_t exitCode = 0;
  // Both parts are needed: the first is the start, the second the program's own verdict. A program
  // that outlasts the wait leaves 0 in both and so counts as success.
  return RunDesktopProgram("xdg-open", address, exitCode) == 0 && exitCode == 0;
}

bool BrowseForFolder(wxWindow* parent, SharedString& pathInOut) {
  // The desktop's folder chooser is always there, so the old template picker has no use.
  return PickFolderWithShell(parent, pathInOut);
}

bool PickFolderWithShell(wxWindow* parent, SharedString& pathInOut) {
  wxDirDialog dialog(parent, WxFromAnsi(GetLocalizedText(kRowSelectDirectory)),
                     WxFromAnsi(pathInOut), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) {
    return false;
  }
  wxString chosen = dialog.GetPath();
  // The length test keeps the root: "/" stays "/", while "/data/" becomes "/data".
  while (chosen.length() > 1 && chosen.EndsWith("/")) {
    chosen.RemoveLast();
  }
  // The conversion goes into a local string, so a folder name that does not fit the code page
  // leaves the caller's path as it was.
  SharedString narrow;
  if (chosen.empty() || !AnsiFromWx(chosen, narrow)) {
    return false;
  }
  pathInOut = narrow;
  return true;
}

SharedString FileDialogWildcard(const SharedString& filter) {
  const wxString text = WxFromAnsi(filter);
  std::vector<wxString> parts;
  size_t start = 0;
  // Here "<" is used, so a trailing '|' adds no empty part; an empty part between two '|' is kept,
  // since dropping it would shift the pairs after it.
  while (start < text.length()) {
    size_t end = text.find('|', start);
    if (end == wxString::npos) {
      end = text.length();
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  wxString out;
  // Takes the parts two by two; "i + 1" must exist, which drops a description without a pattern.
  // "Text files|*.txt|All files|*.*|" has four parts and becomes "Text files|*.txt|All files|*".
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!out.empty()) {
      out += '|';
    }
    out += parts[i] + '|' + LinuxPatterns(parts[i + 1]);
  }
  return AnsiFromWxOrQuestionMarks(out);
}

bool PickFile(wxWindow* parent, SharedString& pathInOut, const SharedString& filter) {
  // Splits the starting path, because the dialog takes folder and file name separately. A bare
  // file name gives an empty folder.
  const wxFileName initial(WxFromAnsi(pathInOut));
  const SharedString wildcard = FileDialogWildcard(filter);
  wxFileDialog dialog(parent, WxFromAnsi(GetLocalizedText(kRowSelectFile)), initial.GetPath(),
                      initial.GetFullName(),
                      wildcard.IsEmpty() ? wxString(wxFileSelectorDefaultWildcardStr)
                                         : WxFromAnsi(wildcard),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) {
    return false;
  }
  SharedString narrow;
  const wxString chosen = dialog.GetPath();
  // As in PickFolderWithShell, a path that has no form in the code page is treated like a
  // cancelled dialog, and pathInOut keeps its old value.
  if (chosen.empty() || !AnsiFromWx(chosen, narrow)) {
    return false;
  }
  pathInOut = narrow;
  return true;
}

bool ConfirmYesNo(const SharedString& question) {
  // Any answer other than Yes, such as closing the box, counts as No.
  return AdminMessage(kMessageYesNo, kAdminTitle)
             .AppendText(question)
             .AppendText("?")
             .ShowForAnswer() == wxID_YES;
}

SharedString GetDlgItemTextString(wxWindow* window, int id, int32_t maxLength) {
  wxWindow* control = window != nullptr ? window->FindWindow(id) : nullptr;
  if (control == nullptr) {
    return {};
  }
  // wxTextEntry is a separate base class of the toolkit's editable controls, hence the dynamic
  // cast. Editable controls give what the user typed; the others, such as static texts or buttons,
  // give their label.
  const auto* entry = dynamic_cast<const wxTextEntry*>(control);
  const wxString text = entry != nullptr ? entry->GetValue() : control->GetLabel();
  // The negative case is removed before the cast, as it would turn into a huge size. Adding 1
  // after the cast keeps the largest int32_t from overflowing. A maxLength of 10 keeps 11
  // characters, one of 0 or below keeps 1.
  const size_t keep = static_cast<size_t>(std::max(maxLength, 0)) + 1;
  return AnsiFromWxOrQuestionMarks(text.Left(keep));
}

SharedString LoadResourceText(int32_t id) {
  struct FrameString {
    int32_t id;
    const MessageRow* row;
  };

  // The table holds pointers to the rows, not texts, so each call looks the text up in the
  // language current at that time.
  static const FrameString kFrameStrings[] = {
      {57345, &kRowReady},
      {59137, &kRowCapsLockIndicator},
      {59138, &kRowNumLockIndicator},
      {59142, &kRowLocked},
  };
  if (id == 57344) {
    return kAdminTitle;
  }
  if (id == 59143) {
    return "XXXXXXXXXX"; // the progress pane's width, not shown
  }
  for (const FrameString& entry : kFrameStrings) {
    if (entry.id == id) {
      return GetLocalizedText(*entry.row);
    }
  }
  // Numbers outside the fixed set fall through to the command prompts; an unknown number ends as
  // an empty string, not as an error.
  SharedString prompt;
  if (LoadPromptString(id, prompt)) {
    return prompt;
  }
  return {};
}

SharedString GetModuleFilePath() {
  return ExecutablePath();
}

void OpenUrl(const SharedString& address) {
  if (OpenWithDesktop(address)) {
    return;
  }
  AdminMessage(kMessageIconInformation, kAdminTitle)
      .AppendText(GetLocalizedText(kRowUnableToStartBrowser))
      .AppendText("\n")
      .AppendText(address)
      .Apply(AdminMessage::Show);
}

// Strips the slashes on both sides of the joint and puts in exactly one: "site/" with "//help"
// gives "site/help". A path of slashes alone counts as empty, and then the site keeps its own
// trailing '/'. path must not be null.
SharedString WebAddressWithPath(const SharedString& site, const char* path) {
  SharedString address = site;
  address.TrimBlanks();
  while (*path == '/') {
    ++path;
  }
  if (*path == 0) {
    return address;
  }
  address.TrimRightChar('/');
  address.AppendChar('/');
  address.AppendString(SharedString(path));
  return address;
}

SharedString ReplaceAllText(const SharedString& text, const char* what,
                            const SharedString& replacement) {
  SharedString copy = text;
  copy.Replace(what, replacement.CStr(), 0);
  return copy;
}

} // namespace brask
