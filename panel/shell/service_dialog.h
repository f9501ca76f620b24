// The service control dialog: shows the state of the server's systemd service and installs,
// starts, stops and removes it through the shared service layer
// (config/platform/service_control.h). Stopping waits in passes of one second, at most 600,
// with the program's wait dialog and its Cancel; the one-second sleeps go through a replaceable
// sleeper so that tests need not wait in real time.
//
// Every message box has the title "Brask Admin" and the service name in place of "<SERVICE>".
//
// GUI thread only.
#pragma once

#include "config/platform/service_control.h"
#include "foundation/message_text.h"
#include "foundation/shared_string.h"
#include "panel/shell/sim_dialog.h"

#include <cstdint>
#include <functional>

namespace brask {

// The dialog states, as QueryState returns them.
inline constexpr int kSvcStateUnknown = 1;
inline constexpr int kSvcStateNoExecutable = 2;
inline constexpr int kSvcStateNotInstalled = 3;
inline constexpr int kSvcStateContinuePending = 4;
inline constexpr int kSvcStatePausePending = 5;
inline constexpr int kSvcStatePaused = 6;
inline constexpr int kSvcStateStarted = 7;
inline constexpr int kSvcStateStartPending = 8;
inline constexpr int kSvcStateStopPending = 9;
inline constexpr int kSvcStateStopped = 10;

// The server program's file name (without the extension, which is the panel's own).
inline constexpr const char* kServerProgramName = "braskgate";

// The passes of the stop wait, one second each.
inline constexpr int kServiceStopPasses = 600;

// NOLINTBEGIN(readability-identifier-naming): the dialog class keeps its established name.
class Cwm_SvcDlg : public CSimModalDlg {
public:
  Cwm_SvcDlg(const SharedString& templateName, wxWindow* parent);

  // Centres the dialog, puts the third text into 402, UpdateControls, then the base's
  // initialisation (caption).
  bool OnInitDialog() override;

  // 2 when the executable is no existing file, 3 when the service state cannot be read, else the
  // state mapped as the dialog shows it (4 to 10; 1 for a state outside the service states).
  virtual int QueryState();
  // The name into 401, the executable path into 403, the state text into 402, and the four
  // buttons enabled by the state.
  virtual void UpdateControls();
  // Stops the service unless it is stopped already and waits for the stop (see the file comment).
  void StopService();

  void OnStart();
  void OnStop();
  void OnInstall();
  void OnRemove();

  SharedString executablePath;
  SharedString serviceName;
  SharedString thirdText; // empty: 402 shows it before the state text replaces it

private:
  // The message box with the row's text, "<SERVICE>" replaced by the service name, and the
  // reason on a line of its own when there is one.
  void ShowServiceMessage(uint32_t style, const MessageRow& row,
                          const SharedString& reason = SharedString()) const;

  wxDECLARE_CLASS(Cwm_SvcDlg);
};

// NOLINTEND(readability-identifier-naming)

// What says why an install failed, in the current language: the reason's text with "<DETAIL>"
// replaced by the error's detail (UTF-8, shown as far as Windows-1252 holds it), and, when the
// reason comes from systemctl and it wrote something, a line "systemctl: " and what it wrote.
// Empty for no failure.
SharedString InstallFailureText(const ServiceInstallError& error);

// The state text of a dialog state (1 to 10) in the current language.
SharedString ServiceStateText(int state);

// The sleeper of the dialog's one-second waits (milliseconds). An empty function restores the
// real sleep. Tests replace it to pump events and act between the passes.
void SetServiceDialogSleeper(std::function<void(uint32_t)> sleeper);

// Where the build tree keeps the two programs: braskpanel's folder and braskgate's folder there.
// The program's entry sets them from its build; they name nothing outside the build tree.
void SetBuildTreeFolders(const SharedString& panelFolder, const SharedString& serverFolder);

// The server program beside the administration program at panelPath: its folder (the program
// folder of an installation) followed by "braskgate" and the panel's own extension. When that
// file does not exist and the panel runs from the build tree (panelPath lies in the build tree's
// panel folder), the build tree's server when it exists. Otherwise the path beside the panel, so
// that the dialog names where it looked. Any thread.
SharedString LocateServerProgram(const SharedString& panelPath);

// Runs the dialog on the template "SVC" for the program at executablePath (a blank path:
// LocateServerProgram of the running program), naming the service by the ".svc" file beside that
// program (fallbackName when it gives none). Returns the modal result; -1 after "Unable to create
// dialog box: SVC".
int RunServiceDialog(wxWindow* parent, const SharedString& fallbackName,
                     const SharedString& executablePath);

} // namespace brask
