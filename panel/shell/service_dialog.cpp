// The service control dialog.
#include "panel/shell/service_dialog.h"

#include "config/platform/service_control.h"
#include "config/platform/system_info.h"
#include "foundation/file_stamp.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "panel/resources/service_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/wait_dialog.h"
#include "panel/shell/window_helpers.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <array>
#include <utility>

namespace brask {

// Shows the state of one named service and starts, stops, installs or removes it. The existence of
// the program file and the answer of the service query are reduced to a dialog state from 1 to 10,
// which selects both the state text and the enabled buttons. RunServiceDialog must set the path
// and the service name before the dialog runs, because filling the controls already queries with
// them. Stop and Remove share StopService, which polls behind a wait dialog. The sleep function
// and the build tree folders are process-wide and are replaced without a lock.
wxIMPLEMENT_CLASS(Cwm_SvcDlg, CSimModalDlg);

namespace {

constexpr uint32_t kOneSecondMs = 1000;
constexpr const char* kServicePlaceholder = "<SERVICE>";

// The build tree's panel and server folders, each ending in '/'; empty outside a build.
struct BuildTreeFolders {
  SharedString panel;
  SharedString server;
};

// The function-local static is built on first use, so a setter may be called at any point of
// startup.
BuildTreeFolders& BuildTree() {
  static BuildTreeFolders folders;
  return folders;
}

std::function<void(uint32_t)>& Sleeper() {
  static std::function<void(uint32_t)> sleeper;
  return sleeper;
}

void SleepMs(uint32_t milliseconds) {
  // Calling an empty std::function throws, so the plain wxMilliSleep is used until a sleeper has
  // been set.
  if (Sleeper()) {
    Sleeper()(milliseconds);
  } else {
    wxMilliSleep(milliseconds);
  }
}

// The state texts in the order of the dialog states 1 to 10.
constexpr std::array<const MessageRow*, 10> kStateRows = {
    &kRowStateUnknown,         &kRowStateNoExecutable, &kRowStateNotInstalled,
    &kRowStateContinuePending, &kRowStatePausePending, &kRowStatePaused,
    &kRowStateStarted,         &kRowStateStartPending, &kRowStateStopPending,
    &kRowStateStopped,
};

// Start, Stop, Install, Remove for each dialog state 1 to 10.
struct ButtonsOn {
  // The table below fills these four by position, so their order must stay start, stop, install,
  // remove.
  bool start;
  bool stop;
  bool install;
  bool remove;
};

// The reasons' texts in the order of ServiceInstallFailure (None has none).
constexpr std::array<const MessageRow*, 8> kInstallFailureRows = {
    nullptr,
    &kRowInstallFailureInvalidName,
    &kRowInstallFailureUnusablePath,
    &kRowInstallFailureNoSystemctl,
    &kRowInstallFailureUnitExists,
    &kRowInstallFailureUnitNotWritten,
    &kRowInstallFailureNotBooted,
    &kRowInstallFailureSystemdRefused,
};
// With 8 rows the last reason must have the value 7. The check covers the count alone; the order
// of the rows has to be kept in step with the enum by hand.
static_assert(static_cast<size_t>(ServiceInstallFailure::SystemdRefused) + 1 ==
              kInstallFailureRows.size());

// The row of a state is at index state - 1. Install is on in state 3 alone, Remove in states 4 to
// 10, and only a paused service offers both Start and Stop.
constexpr std::array<ButtonsOn, 10> kButtonsByState = {{
    {false, false, false, false}, // 1 unknown
    {false, false, false, false}, // 2 no executable
    {false, false, true, false},  // 3 not installed
    {false, false, false, true},  // 4 continue pending
    {false, false, false, true},  // 5 pause pending
    {true, true, false, true},    // 6 paused
    {false, true, false, true},   // 7 started
    {false, false, false, true},  // 8 start pending
    {false, false, false, true},  // 9 stop pending
    {true, false, false, true},   // 10 stopped
}};

// A service state without a case here becomes unknown, which turns all four buttons off.
int DialogStateOf(int32_t serviceState) {
  switch (serviceState) {
  case kServiceContinuePending:
    return kSvcStateContinuePending;
  case kServicePausePending:
    return kSvcStatePausePending;
  case kServicePaused:
    return kSvcStatePaused;
  case kServiceRunning:
    return kSvcStateStarted;
  case kServiceStartPending:
    return kSvcStateStartPending;
  case kServiceStopPending:
    return kSvcStateStopPending;
  case kServiceStopped:
    return kSvcStateStopped;
  default:
    return kSvcStateUnknown;
  }
}

// The service states in which a stop is sent first: start pending to paused.
bool NeedsStop(int32_t serviceState) {
  // The range test depends on the numbering of the constants: a value moved into or out of this
  // span changes which services are stopped before removal.
  return serviceState >= kServiceStartPending && serviceState <= kServicePaused;
}

void SetControlText(wxWindow& dialog, int32_t id, const SharedString& text) {
  if (wxWindow* control = dialog.FindWindow(id)) {
    control->SetLabel(WxFromAnsi(text));
  }
}

} // namespace

SharedString InstallFailureText(const ServiceInstallError& error) {
  const auto reason = static_cast<size_t>(error.failure);
  // Reason 0 and values beyond the table give an empty text, for which ShowServiceMessage adds no
  // reason line.
  if (reason == 0 || reason >= kInstallFailureRows.size()) {
    return {};
  }
  const MessageRow* row = kInstallFailureRows[reason];
  const SharedString detail = AnsiFromWxOrQuestionMarks(wxString::FromUTF8(error.detail));
  SharedString text = ReplaceAllText(GetLocalizedText(*row), "<DETAIL>", detail);
  // The marker is replaced for every reason in the table, but these two also get the detail as a
  // line of its own when there is one.
  const bool fromSystemctl = error.failure == ServiceInstallFailure::NotBooted ||
                             error.failure == ServiceInstallFailure::SystemdRefused;
  if (fromSystemctl && !detail.IsEmpty()) {
    text += "\nsystemctl: ";
    text += detail;
  }
  return text;
}

SharedString ServiceStateText(int state) {
  // A state outside 1 to 10 falls back to the unknown text: 0 and 11 both use index 0, while 10
  // uses index 9.
  const int index = state >= 1 && state <= 10 ? state - 1 : 0;
  return GetLocalizedText(*kStateRows[static_cast<size_t>(index)]);
}

// Passing an empty function brings back the real sleep.
void SetServiceDialogSleeper(std::function<void(uint32_t)> sleeper) {
  Sleeper() = std::move(sleeper);
}

void SetBuildTreeFolders(const SharedString& panelFolder, const SharedString& serverFolder) {
  // Both folders go through FolderPath because LocateServerProgram compares its own FolderPath
  // result with the stored text.
  BuildTree().panel = FolderPath(panelFolder);
  BuildTree().server = FolderPath(serverFolder);
}

// Looks for the server next to the panel first, with the panel's drive and extension, and then in
// the build tree's server folder if the panel itself runs from the registered panel folder.
SharedString LocateServerProgram(const SharedString& panelPath) {
  SharedString drive;
  SharedString folder;
  SharedString name;
  SharedString extension;
  SplitPath(panelPath, drive, folder, name, extension);
  const SharedString beside =
      MakePath(drive.CStr(), folder.CStr(), kServerProgramName, extension.CStr());
  if (FileExists(beside)) {
    return beside;
  }
  const BuildTreeFolders& tree = BuildTree();
  if (!tree.panel.IsEmpty() && FolderPath(folder) == tree.panel && !tree.server.IsEmpty()) {
    const SharedString built =
        MakePath(drive.CStr(), tree.server.CStr(), kServerProgramName, extension.CStr());
    if (FileExists(built)) {
      return built;
    }
  }
  // With no file found the path beside the panel is still returned, so the dialog can show it and
  // report that the executable is missing.
  return beside;
}

Cwm_SvcDlg::Cwm_SvcDlg(const SharedString& templateName, wxWindow* parent)
    : CSimModalDlg(templateName, parent) {
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnStart(); }, kCtlServiceStart);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnStop(); }, kCtlServiceStop);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnInstall(); }, kCtlServiceInstall);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnRemove(); }, kCtlServiceRemove);
}

bool Cwm_SvcDlg::OnInitDialog() {
  Centre();
  SetControlText(*this, kCtlServiceState, thirdText);
  UpdateControls();
  return CSimModalDlg::OnInitDialog();
}

// The file is tested before the service, so an installed service whose program is gone reads as
// state 2 with all buttons off. A query that returns 0 counts as not installed.
int Cwm_SvcDlg::QueryState() {
  if (!FileExists(executablePath)) {
    return kSvcStateNoExecutable;
  }
  int32_t state = 0;
  if (QueryServiceState(serviceName.CStr(), state) == 0) {
    return kSvcStateNotInstalled;
  }
  return DialogStateOf(state);
}

void Cwm_SvcDlg::UpdateControls() {
  SetControlText(*this, kCtlServiceName, serviceName);
  SetControlText(*this, kCtlServiceExecutable, executablePath);
  const int state = QueryState();
  SetControlText(*this, kCtlServiceState, ServiceStateText(state));
  // QueryState yields 1 to 10, so the index stays within the table: state 7, started, reads row 6
  // and enables Stop and Remove.
  const ButtonsOn& on = kButtonsByState[static_cast<size_t>(state - 1)];
  for (const auto& [id, enabled] :
       {std::pair{kCtlServiceStart, on.start}, std::pair{kCtlServiceStop, on.stop},
        std::pair{kCtlServiceInstall, on.install}, std::pair{kCtlServiceRemove, on.remove}}) {
    if (wxWindow* control = FindWindow(id)) {
      control->Enable(enabled);
    }
  }
}

void Cwm_SvcDlg::ShowServiceMessage(uint32_t style, const MessageRow& row,
                                    const SharedString& reason) const {
  AdminMessage message(style, kAdminTitle);
  message.AppendText(ReplaceAllText(GetLocalizedText(row), kServicePlaceholder, serviceName));
  if (!reason.IsEmpty()) {
    message.AppendText("\n").AppendText(reason);
  }
  message.Apply(AdminMessage::Show);
}

// Returns without a result: a failed query or a refused stop is reported here, but a cancelled or
// timed-out wait is silent. Callers that need the outcome must query again.
void Cwm_SvcDlg::StopService() {
  int32_t state = 0;
  if (QueryServiceState(serviceName.CStr(), state) == 0) {
    ShowServiceMessage(kMessageIconError, kRowUnableToQueryService);
    return;
  }
  if (!NeedsStop(state)) {
    return;
  }
  // No return may be added between here and wxEndBusyCursor, or the busy cursor would stay on.
  wxBeginBusyCursor();
  // A service that is already stopping gets no second stop request; the code goes straight to the
  // waiting.
  if (state == kServiceStopPending ||
      ControlServiceByName(serviceName.CStr(), kServiceControlStop) != 0) {
    const SharedString text = ReplaceAllText(GetLocalizedText(kRowWaitingForServiceStop),
                                             kServicePlaceholder, serviceName);
    wxWindow* mainWindow = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    bool waitShown = false;
    bool haveWait = false;
    int pass = 0;
    do {
      ++pass;
      if (!haveWait) {
        // If the wait dialog cannot be shown, polling goes on and the next pass tries again.
        // Cancel is checked from the pass after the one that showed it.
        haveWait = ShowWaitDialog(mainWindow, kAdminTitle, text.CStr()) != nullptr;
        waitShown = waitShown || haveWait;
      } else if (Cwm_WaitDlg::PumpAndCheckCancel()) {
        // Cancel ends the waiting only; the stop request already sent stays in effect.
        break;
      }
      // Sleeping comes before the query, so a pass takes about a second. A service that stops
      // after 2.5 seconds is seen as stopped on pass 3, if the pass limit allows that many. A
      // failed query also ends the loop.
      SleepMs(kOneSecondMs);
    } while (QueryServiceState(serviceName.CStr(), state) != 0 && state != kServiceStopped &&
             pass < kServiceStopPasses);
    if (waitShown) {
      CloseWaitDialog();
    }
  } else {
    ShowServiceMessage(kMessageIconError, kRowUnableToControlService);
  }
  wxEndBusyCursor();
}

void Cwm_SvcDlg::OnStart() {
  if (StartServiceByName(serviceName.CStr()) != 0) {
    // The state is read once, a second after the start, with no polling, so a slow service can
    // still show as start pending.
    SleepMs(kOneSecondMs);
    UpdateControls();
  } else {
    ShowServiceMessage(kMessageIconError, kRowUnableToStartService);
  }
}

void Cwm_SvcDlg::OnStop() {
  StopService();
  UpdateControls();
}

void Cwm_SvcDlg::OnInstall() {
  ServiceInstallError error;
  // The service runs on the folder this program works on, which lies elsewhere than the server
  // when BRASK_HOME names it (a panel started from the build tree).
  if (CreateServiceEntry(executablePath.CStr(), serviceName.CStr(), ProgramFolder().CStr(),
                         error) != 0) {
    ShowServiceMessage(kMessageIconInformation, kRowServiceInstalled);
  } else {
    // The reason comes from the error that CreateServiceEntry filled in; the success message
    // carries none.
    ShowServiceMessage(kMessageIconError, kRowUnableToInstallService, InstallFailureText(error));
  }
  UpdateControls();
}

void Cwm_SvcDlg::OnRemove() {
  int32_t state = 0;
  // When the state cannot be read, nothing is stopped or deleted.
  if (QueryServiceState(serviceName.CStr(), state) == 0) {
    ShowServiceMessage(kMessageIconError, kRowUnableToQueryService);
  } else {
    if (NeedsStop(state)) {
      StopService(); // whatever the stop gave, the delete follows
    }
    if (DeleteServiceByName(serviceName.CStr()) != 0) {
      ShowServiceMessage(kMessageIconInformation, kRowServiceRemoved);
    } else {
      ShowServiceMessage(kMessageIconError, kRowUnableToRemoveService);
    }
  }
  // The refresh follows every outcome, since even a failed removal may have stopped the service.
  UpdateControls();
}

int RunServiceDialog(wxWindow* parent, const SharedString& fallbackName,
                     const SharedString& executablePath) {
  const SharedString path =
      executablePath.IsBlank() ? LocateServerProgram(ExecutablePath()) : executablePath;
  Cwm_SvcDlg dialog(DialogResourceName(kServiceDialogName), parent);
  dialog.executablePath = path;
  // The name is looked up for the resolved path, so the path must be settled first, including when
  // the caller passed a blank one.
  dialog.serviceName = ReadServiceNameFor(path, fallbackName);
  return FinishDialogRun(dialog, kServiceDialogName, [] {});
}

} // namespace brask
