// The main window: creation, bars, placement, status prompts and the live log view.
#include "panel/frame/main_window.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/daily_log_file.h"
#include "foundation/path_helpers.h"
#include "panel/frame/frame_texts.h"
#include "panel/grid/log_view.h"
#include "panel/grid/record_grids.h"
#include "panel/grid/record_list_dialogs.h"
#include "panel/grid/route_list_dialogs.h"
#include "panel/grid/stat_list_dialog.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/main_menu.h"
#include "panel/resources/panel_texts.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/status_prompts.h"
#include "panel/resources/toolbar_resources.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/addon_sheet.h"
#include "panel/sheets/advanced_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/about_dialog.h"
#include "panel/shell/admin_app.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/domain_list_dialog.h"
#include "panel/shell/prog_bar.h"
#include "panel/shell/route_sheets.h"
#include "panel/shell/service_dialog.h"
#include "panel/shell/signal_files.h"
#include "panel/shell/tool_bar_ex.h"
#include "panel/shell/wait_dialog.h"
#include "panel/shell/window_helpers.h"

#include <wx/accel.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/display.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <memory>
#include <utility>

namespace brask {
namespace {

// Margins of the first placement: 20 pixels left, top and right, 70 at the bottom (room for a
// task bar).
constexpr int kMarginLeft = 20;
constexpr int kMarginTop = 20;
constexpr int kMarginRight = 20;
constexpr int kMarginBottom = 70;
// The gap between the toolbar and the view.
constexpr int kViewGapBelowToolBar = 6;
// A setting that is missing reads as this.
constexpr int32_t kSettingMissing = -1;
// The string of the idle prompt ("Ready").
constexpr int32_t kIdlePromptNumber = 57345;
// The icon size when the toolkit does not know it.
constexpr int kDefaultIconSize = 32;

// The toolbar's slots in order; 0 is a separator. Standard numbers become stock ids.
constexpr int32_t kToolBarSlots[] = {
    6007,        6003,          6004,          0,    6034,
    6035,        6036,          6037,          6038, 6039,
    6040,        6042,          6043,          6041, 0,
    kStdEditCut, kStdEditCopy,  kStdEditPaste, 0,    kCmdRefresh,
    0,           kStdFilePrint, kStdAppAbout,
};
// Bar style bits the main window takes away from its toolbar (borders, tool tips) and adds
// (fly-by prompts in the status bar).
constexpr uint32_t kToolBarStyleRemoved = kBarBorderAny | kBarToolTips;

// The status bar's panes: the message pane, the data-lock indicator, Caps Lock, Num Lock and
// the progress pane; the message pane stretches.
constexpr uint32_t kIndicators[] = {kPaneMessage, kPaneDataLock, kPaneCapsLock, kPaneNumLock,
                                    kPaneProgress};
constexpr uint32_t kIndicatorStyles[] = {kPaneStretch, 0, 0, 0, 0};

// The service the service dialog names when the server program's ".svc" file gives none.
constexpr const char* kServiceNameFallback = "Brask";

// The Options menu: each command's group of the Options sheet.
constexpr std::pair<int32_t, int32_t> kOptionsCommands[] = {
    {kCmdOptionsGeneral, kOptionsGeneral}, {kCmdOptionsBlocking, kOptionsBlocking},
    {kCmdOptionsSpam, kOptionsSpam},       {kCmdOptionsSession, kOptionsSession},
    {kCmdOptionsSystem, kOptionsSystem},   {kCmdOptionsVirus, kOptionsVirus},
    {kCmdOptionsTransit, kOptionsTransit}, {kCmdOptionsSmime, kOptionsSmime},
    {kCmdOptionsDkim, kOptionsDkim},       {kCmdOptionsExclude, kOptionsExclude},
};

// The Help menu's pages of the product's web site ("AdminWebSite"); an empty path is the site
// itself.
constexpr std::pair<int32_t, const char*> kHelpPages[] = {
    {kCmdHelpDocumentation, "doc/brask.htm"},
    {kCmdHelpAdminister, "doc/brask_admin_options.htm"},
    {kCmdHelpTroubleshooting, "doc/brask_faq.htm"},
    {kCmdHelpFightSpam, "doc/brask.htm#fspam"},
    {kCmdHelpOperationsGuide, "doc/brask.htm#recmeth"},
    {kCmdHelpTightenSecurity, "doc/brask.htm#tsec"},
    {kCmdHelpQuestions, "asp/supportrequest.asp"},
    {kCmdHomePage, ""},
};

// Commands the main window never enables: the edit commands without an action here, and the
// list dialogs' Edit, Delete and toolbar command.
constexpr int32_t kNeverEnabled[] = {kCmdEditUndo,  kCmdEditCut,     kCmdEditPaste,
                                     kCmdEditEntry, kCmdDeleteEntry, kCmdToolbarEntry};

// Enables event when the application object's flag is set.
void EnableByAppFlag(wxUpdateUIEvent& event, int32_t AdminAppBase::*flag) {
  const AdminAppBase* app = GetAdminApp();
  event.Enable(app != nullptr && app->*flag != 0);
}

bool IsMinimizedShowCommand(int32_t showCmd) {
  // SW_SHOWMINIMIZED, SW_MINIMIZE, SW_SHOWMINNOACTIVE.
  return showCmd == kShowMinimized || showCmd == 6 || showCmd == 7;
}

// The folder a setting names (with its '/'), or empty when the value is blank.
SharedString FolderOfSetting(const ConfigStore& config, const char* name) {
  const SharedString& value = config.GetTextByName(name);
  return value.IsBlank() ? SharedString() : FolderPath(value);
}

} // namespace

int32_t LogViewClosed = 1;

int32_t ReadAdminSetting(const char* name, int32_t defaultValue) {
  return static_cast<int32_t>(ReadRegistryDword(RegistryRoot::CurrentUser, kAdminSettingsKey, name,
                                                static_cast<uint32_t>(defaultValue)));
}

bool WriteAdminSetting(const char* name, int32_t value) {
  return WriteRegistryDword(RegistryRoot::CurrentUser, kAdminSettingsKey, name,
                            static_cast<uint32_t>(value));
}

SharedString CurrentLogFileIn(const SharedString& folder) {
  DailyLogFile names;
  names.Configure(false, false, nullptr, "KQ", folder, 0, kTextKindOem, kLogEncodingOem);
  SharedString dayFile;
  SharedString currentFile;
  names.MakeFileNames(CalendarDate(), dayFile, currentFile);
  return currentFile;
}

wxIMPLEMENT_DYNAMIC_CLASS(Cwm_MainBaseWnd, wxFrame);
wxIMPLEMENT_DYNAMIC_CLASS(Cwm_MainWnd, Cwm_MainBaseWnd);

// ---- Cwm_MainBaseWnd ----------------------------------------------------------------------------

Cwm_MainBaseWnd::Cwm_MainBaseWnd() {
  Bind(wxEVT_SHOW, &Cwm_MainBaseWnd::OnShowWindow, this);
  Bind(wxEVT_SIZE, &Cwm_MainBaseWnd::OnSizeOrMove, this);
  Bind(wxEVT_MOVE, &Cwm_MainBaseWnd::OnSizeOrMove, this);
  Bind(wxEVT_MAXIMIZE, &Cwm_MainBaseWnd::OnSizeOrMove, this);
  Bind(wxEVT_ICONIZE, &Cwm_MainBaseWnd::OnSizeOrMove, this);
  Bind(wxEVT_MENU, &Cwm_MainBaseWnd::OnToggleBar, this, kCmdViewToolbar);
  Bind(wxEVT_MENU, &Cwm_MainBaseWnd::OnToggleBar, this, kCmdViewStatusBar);
  Bind(wxEVT_UPDATE_UI, &Cwm_MainBaseWnd::OnUpdateToggleBar, this, kCmdViewToolbar);
  Bind(wxEVT_UPDATE_UI, &Cwm_MainBaseWnd::OnUpdateToggleBar, this, kCmdViewStatusBar);
  Bind(EVT_SET_MESSAGE_STRING, &Cwm_MainBaseWnd::OnFlyBy, this);
  Bind(wxEVT_MENU_HIGHLIGHT, &Cwm_MainBaseWnd::OnMenuHighlight, this);
  Bind(wxEVT_END_SESSION, [this](wxCloseEvent& event) {
    SavePlacement();
    event.Skip();
  });
}

bool Cwm_MainBaseWnd::RegisterMainClass() {
  return true;
}

bool Cwm_MainBaseWnd::CreateMainWindow(wxWindow* parent) {
  if (!RegisterMainClass()) {
    return false;
  }
  const wxSize display = wxGetDisplaySize();
  const wxPoint position(kMarginLeft, kMarginTop);
  const wxSize size(display.GetWidth() - kMarginRight - kMarginLeft,
                    display.GetHeight() - kMarginBottom - kMarginTop);
  if (!Create(parent, wxID_ANY, WxFromAnsi(kAdminTitle), position, size, wxDEFAULT_FRAME_STYLE)) {
    AdminMessage(kMessageIconError, kAdminTitle)
        .AppendText(GetLocalizedText(kRowUnableToCreateWindow))
        .AppendText(kMainWindowName)
        .Apply(AdminMessage::Show);
    return false;
  }
  normalRect_ = wxRect(position, size);
  wxIcon icon;
  if (LoadIconResource("MAINICON", icon)) {
    SetIcon(icon);
  }
  if (wxMenuBar* menu = LoadMenuResource("2", CurrentPromptLanguage())) {
    SetMenuBar(menu);
  }
  // The bars come before the first show, as they do while a window is being created.
  MakeToolBar();
  MakeStatusBar();
  wxAcceleratorTable accelerators;
  if (LoadAcceleratorResource("2", accelerators)) {
    SetAcceleratorTable(accelerators);
  }
  // The client area: empty, in the window colour, and holding the keyboard focus while no view
  // fills it. The toolkit delivers keys (and so the accelerators, Alt+X) only to a window that
  // can take the focus, which the frame itself cannot.
  clientArea_ = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxBORDER_NONE | wxWANTS_CHARS); // owned by the frame
  clientArea_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  LayoutChildren();
  Show(true);
  clientArea_->SetFocus();
  Update();
  return true;
}

void Cwm_MainBaseWnd::MakeToolBar() {
  auto* bar = new CToolBarEx();
  if (!bar->Create(this)) {
    delete bar; // never became a window
    return;
  }
  toolBar_ = bar;
  ToolBarResource pictures;
  if (!LoadToolBarResource("APPTOOLBAR", pictures)) {
    return;
  }
  bar->SetButtonImages(pictures.strip, pictures.imageSize, pictures.maskColour);
  std::vector<ToolBarButton> buttons;
  int image = 0;
  for (const int32_t slot : kToolBarSlots) {
    ToolBarButton button;
    if (slot == 0) {
      button.style = kToolSeparator;
    } else {
      button.id = WindowIdOfCommand(slot);
      button.image = image++;
    }
    buttons.push_back(button);
  }
  bar->SetButtons(std::move(buttons));
  bar->SetBarStyle((bar->GetBarStyle() & ~kToolBarStyleRemoved) | kBarFlyBy);
}

void Cwm_MainBaseWnd::MakeStatusBar() {
  // The frame lays the bar out itself (not as the toolkit's frame status bar), so that the view
  // area follows a shown or hidden bar at once; GetStatusBar still names it.
  auto* bar = new CProgBar(this); // owned by the frame
  statusBar_ = bar;
  if (bar->SetIndicatorStyles(kIndicators, kIndicatorStyles,
                              static_cast<int>(std::size(kIndicators)))) {
    bar->SetPaneTextById(kPaneProgress, wxString());
  }
}

void Cwm_MainBaseWnd::GetViewRect(wxRect& rectOut) const {
  rectOut = wxRect(wxPoint(0, 0), GetClientSize());
  if (statusBar_ != nullptr && statusBar_->IsShown()) {
    rectOut.height = std::max(rectOut.height - StatusBarHeight(), 0);
  }
  if (toolBar_ != nullptr && toolBar_->IsShown()) {
    const int down = toolBar_->GetSize().GetHeight() + kViewGapBelowToolBar;
    rectOut.y += down;
    rectOut.height = std::max(rectOut.height - down, 0);
  }
}

int Cwm_MainBaseWnd::StatusBarHeight() const {
  return statusBar_ != nullptr ? statusBar_->GetBestSize().GetHeight() : 0;
}

wxStatusBar* Cwm_MainBaseWnd::GetStatusBar() const {
  return statusBar_;
}

void Cwm_MainBaseWnd::LayoutChildren() {
  const wxSize client = GetClientSize();
  if (toolBar_ != nullptr && toolBar_->IsShown()) {
    toolBar_->SetSize(0, 0, client.GetWidth(), toolBar_->GetBestSize().GetHeight());
  }
  if (statusBar_ != nullptr && statusBar_->IsShown()) {
    const int height = StatusBarHeight();
    statusBar_->SetSize(0, client.GetHeight() - height, client.GetWidth(), height);
  }
  if (clientArea_ != nullptr) {
    wxRect view;
    GetViewRect(view);
    clientArea_->SetSize(view);
  }
}

void Cwm_MainBaseWnd::TrackNormalRect() {
  if (IsMaximized() || IsIconized()) {
    stateChangePending_ = false; // the window manager has done what SetPlacement asked for
    return;
  }
  // While a maximize or minimize is on its way, the window manager's moves are not the normal
  // rectangle.
  if (!stateChangePending_ && IsShown()) {
    normalRect_ = GetRect();
  }
}

void Cwm_MainBaseWnd::OnSizeOrMove(wxEvent& event) {
  TrackNormalRect();
  if (event.GetEventType() == wxEVT_SIZE || event.GetEventType() == wxEVT_MAXIMIZE) {
    LayoutChildren();
  }
  // The frame's own size handling would resize a single child over the whole client area.
  if (event.GetEventType() != wxEVT_SIZE) {
    event.Skip();
  }
}

void Cwm_MainBaseWnd::OnShowWindow(wxShowEvent& event) {
  if (firstShow_ != 0 && event.IsShown()) {
    firstShow_ = 0;
    RestorePlacement();
    return;
  }
  event.Skip();
}

WindowPlacement Cwm_MainBaseWnd::GetPlacement() const {
  WindowPlacement placement;
  placement.showCmd = IsIconized() ? kShowMinimized : IsMaximized() ? kShowMaximized : kShowNormal;
  const wxRect normal = placement.showCmd == kShowNormal ? GetRect() : normalRect_;
  placement.left = normal.GetLeft();
  placement.top = normal.GetTop();
  placement.right = normal.GetLeft() + normal.GetWidth();
  placement.bottom = normal.GetTop() + normal.GetHeight();
  return placement;
}

void Cwm_MainBaseWnd::SetPlacement(const WindowPlacement& placement) {
  // Every other show command (a hidden one included) shows the window normally: the program
  // has no other way to show its main window.
  const bool maximized = placement.showCmd == kShowMaximized;
  const bool minimized = IsMinimizedShowCommand(placement.showCmd);
  normalRect_ = wxRect(placement.left, placement.top, placement.right - placement.left,
                       placement.bottom - placement.top);
  if (!maximized && IsMaximized()) {
    Maximize(false);
  }
  if (!minimized && IsIconized()) {
    Iconize(false);
  }
  if (!IsMaximized() && !IsIconized()) {
    SetSize(normalRect_);
  }
  if (maximized && !IsMaximized()) {
    stateChangePending_ = true;
    Maximize(true);
  } else if (minimized && !IsIconized()) {
    stateChangePending_ = true;
    Iconize(true);
  }
  LayoutChildren();
}

void Cwm_MainBaseWnd::RestorePlacement() {
  const char* const names[] = {kSettingMainWndFlags,     kSettingMainWndShowCmd,
                               kSettingMainWndNPosLeft,  kSettingMainWndNPosTop,
                               kSettingMainWndNPosRight, kSettingMainWndNPosBottom,
                               kSettingMainWndTBVisible, kSettingMainWndSBVisible};
  int32_t values[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i) {
    values[i] = ReadAdminSetting(names[i], kSettingMissing);
    if (values[i] == kSettingMissing) {
      return; // no complete placement stored: the creation's placement and both bars stay
    }
  }
  WindowPlacement placement;
  placement.flags = values[0];
  placement.showCmd = values[1];
  placement.left = values[2];
  placement.top = values[3];
  placement.right = values[4];
  placement.bottom = values[5];
  const wxSize screen = wxGetDisplaySize();
  int iconWidth = wxSystemSettings::GetMetric(wxSYS_ICON_X, this);
  int iconHeight = wxSystemSettings::GetMetric(wxSYS_ICON_Y, this);
  iconWidth = iconWidth > 0 ? iconWidth : kDefaultIconSize;
  iconHeight = iconHeight > 0 ? iconHeight : kDefaultIconSize;
  // A window whose left or top edge lies beyond the screen less one icon could not be reached.
  if (placement.left <= screen.GetWidth() - iconWidth &&
      placement.top <= screen.GetHeight() - iconHeight) {
    SetPlacement(placement);
  }
  if (toolBar_ != nullptr) {
    toolBar_->Show(values[6] != 0);
  }
  if (statusBar_ != nullptr) {
    statusBar_->Show(values[7] != 0);
  }
  ReapplyPlacement();
}

void Cwm_MainBaseWnd::SavePlacement() {
  const WindowPlacement placement = GetPlacement();

  const struct {
    const char* name;
    int32_t value;
  } values[] = {
      {kSettingMainWndFlags, placement.flags},
      {kSettingMainWndShowCmd, placement.showCmd},
      {kSettingMainWndNPosLeft, placement.left},
      {kSettingMainWndNPosTop, placement.top},
      {kSettingMainWndNPosRight, placement.right},
      {kSettingMainWndNPosBottom, placement.bottom},
      {kSettingMainWndTBVisible, toolBar_ != nullptr && toolBar_->IsShown() ? 1 : 0},
      {kSettingMainWndSBVisible, statusBar_ != nullptr && statusBar_->IsShown() ? 1 : 0},
  };

  for (const auto& entry : values) {
    (void)WriteAdminSetting(entry.name, entry.value); // a lost setting only loses the placement
  }
}

void Cwm_MainBaseWnd::ReapplyPlacement() {
  SetPlacement(GetPlacement());
}

bool Cwm_MainBaseWnd::Destroy() {
  if (!placementSaved_ && !IsBeingDeleted()) {
    placementSaved_ = true;
    SavePlacement();
  }
  return wxFrame::Destroy();
}

void Cwm_MainBaseWnd::OnToggleBar(wxCommandEvent& event) {
  wxWindow* bar = event.GetId() == kCmdViewToolbar ? static_cast<wxWindow*>(toolBar_)
                                                   : static_cast<wxWindow*>(statusBar_);
  if (bar == nullptr) {
    return;
  }
  bar->Show(!bar->IsShown());
  ReapplyPlacement();
}

void Cwm_MainBaseWnd::OnUpdateToggleBar(wxUpdateUIEvent& event) {
  const wxWindow* bar = event.GetId() == kCmdViewToolbar ? static_cast<wxWindow*>(toolBar_)
                                                         : static_cast<wxWindow*>(statusBar_);
  event.Enable(bar != nullptr);
  event.Check(bar != nullptr && bar->IsShown());
}

void Cwm_MainBaseWnd::SetPaneText(int pane, const SharedString& text) {
  if (statusBar_ == nullptr || pane < 0 || pane >= statusBar_->GetFieldsCount()) {
    return;
  }
  statusBar_->SetStatusText(WxFromAnsi(text), pane);
  statusBar_->Update();
}

void Cwm_MainBaseWnd::SetPaneTextFromResource(int pane, int32_t number) {
  SetPaneText(pane, LoadResourceText(number));
}

void Cwm_MainBaseWnd::OnSetMessageString(int32_t promptNumber) {
  const int32_t number = promptNumber == 0
                             ? kIdlePromptNumber
                             : StatusPromptNumber(promptNumber, CurrentPromptLanguage());
  // The status bar shows the text before the prompt's line break (after it comes the tool tip).
  SharedString text = LoadResourceText(number);
  const int32_t cut = FindByte(text.Data(), text.Length(), '\n');
  if (cut >= 0) {
    text = SharedString::FromBytes(text.Data(), cut);
  }
  SetPaneText(0, text);
}

void Cwm_MainBaseWnd::DoGiveHelp(const wxString& text, bool show) {
  if (show) {
    if (statusBar_ != nullptr) {
      statusBar_->SetStatusText(text, 0);
      statusBar_->Update();
    }
  } else {
    OnSetMessageString(0);
  }
}

void Cwm_MainBaseWnd::OnMenuHighlight(wxMenuEvent& event) {
  if (event.GetMenuId() <= 0) {
    event.Skip(); // a separator or a submenu title
    return;
  }
  OnSetMessageString(event.GetMenuId());
}

void Cwm_MainBaseWnd::OnFlyBy(wxCommandEvent& event) {
  OnSetMessageString(event.GetId());
}

// ---- Cwm_MainWnd --------------------------------------------------------------------------------

Cwm_MainWnd::Cwm_MainWnd() {
  Bind(wxEVT_MENU, &Cwm_MainWnd::OnAppExit, this, kCmdAppExit);
  Bind(wxEVT_CLOSE_WINDOW, &Cwm_MainWnd::OnClose, this);
  // A record edit asks for the server's log lines about it.
  Bind(kEvtPollLogView, [this](wxCommandEvent& /*event*/) { PollLogView(0); });
  BindLogViewCommands();
  BindDialogCommands();
  BindSignalAndHelpCommands();
  for (const int32_t command : kNeverEnabled) {
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(false); }, command);
  }
}

void Cwm_MainWnd::BindLogViewCommands() {
  // Print, Copy, Find and Refresh act on the live log view and are enabled while it is open;
  // reopening it only while it is not.
  const std::pair<int32_t, void (Cwm_MainWnd::*)()> viewCommands[] = {
      {kCmdFilePrint, &Cwm_MainWnd::PrintLogView},
      {kCmdEditCopy, &Cwm_MainWnd::CopyLogSelection},
      {kCmdEditFind, &Cwm_MainWnd::FindInLogView},
      {kCmdRefresh, &Cwm_MainWnd::RefreshLogView},
  };
  for (const auto& [command, action] : viewCommands) {
    Bind(
        wxEVT_MENU, [this, run = action](wxCommandEvent& /*event*/) { (this->*run)(); }, command);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(LogViewClosed == 0); }, command);
  }
  Bind(
      wxEVT_MENU, [this](wxCommandEvent& /*event*/) { OpenLogView(); }, kCmdOpenLogView);
  Bind(
      wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(LogViewClosed != 0); },
      kCmdOpenLogView);
  Bind(
      wxEVT_MENU,
      [this](wxCommandEvent& /*event*/) { (void)ShowPrintSetupDialog(CommandParent()); },
      kCmdFilePrintSetup);
}

void Cwm_MainWnd::RefreshLogView() {
  PollLogView(1);
}

void Cwm_MainWnd::BindDialogCommands() {
  // The list dialogs and sheets run over the window that is active when the command is chosen.
  const std::pair<int32_t, int (*)(wxWindow*)> dialogs[] = {
      {kCmdDomainList, RunDomainListDialog},
      {kCmdUserList, RunUserListDialog},
      {kCmdAliasList, RunAliasListDialog},
      {kCmdBlockList, RunBlockListDialog},
      {kCmdStatList, RunStatListDialog},
      {kCmdAdvancedConfiguration, RunAdvancedConfigurationSheet},
  };
  for (const auto& [command, runner] : dialogs) {
    Bind(
        wxEVT_MENU, [this, run = runner](wxCommandEvent& /*event*/) { (void)run(CommandParent()); },
        command);
  }
  // The address translation lists, one command per kind.
  for (const auto& [command, kind] : {std::pair{kCmdTransDomain, kTransKindDomain},
                                      std::pair{kCmdTransMailbox, kTransKindMailbox},
                                      std::pair{kCmdTransDomainAddress, kTransKindDomainAddress}}) {
    Bind(
        wxEVT_MENU,
        [this, translation = kind](wxCommandEvent& /*event*/) {
          (void)RunTransListDialog(CommandParent(), translation);
        },
        command);
  }
  for (const auto& [command, group] : kOptionsCommands) {
    Bind(
        wxEVT_MENU,
        [this, type = group](wxCommandEvent& /*event*/) {
          (void)RunOptionsSheet(CommandParent(), type);
        },
        command);
  }
  // The content-filter question as a plain sheet (mode 2); the Options sheet asks it as a wizard
  // through the same runner.
  (void)SetContentFilterSheetRunner(RunBRFSheet);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent& /*event*/) { (void)RunBRFSheet(CommandParent(), 2); },
      kCmdAddOnSheet);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent& /*event*/) { (void)RunAboutDialog(this); }, kCmdAppAbout);
  // The service dialog always belongs to the main window.
  Bind(
      wxEVT_MENU,
      [this](wxCommandEvent& /*event*/) {
        (void)RunServiceDialog(this, kServiceNameFallback, SharedString());
      },
      kCmdService);
  Bind(
      wxEVT_UPDATE_UI,
      [](wxUpdateUIEvent& event) { EnableByAppFlag(event, &AdminAppBase::ServiceMenuEnabled); },
      kCmdService);
  Bind(
      wxEVT_UPDATE_UI,
      [](wxUpdateUIEvent& event) { EnableByAppFlag(event, &AdminAppBase::ExchAddressListEnabled); },
      kCmdUserList);
  Bind(
      wxEVT_UPDATE_UI,
      [](wxUpdateUIEvent& event) { EnableByAppFlag(event, &AdminAppBase::AddOnMenuEnabled); },
      kCmdAddOnSheet);
}

void Cwm_MainWnd::BindSignalAndHelpCommands() {
  // The signal commands: one file each; only a failure is shown.
  for (const auto& [command, name] : {std::pair{kCmdSignalDeliverNow, kSignalDeliverNow},
                                      std::pair{kCmdSignalStatistics, kSignalStatistics},
                                      std::pair{kCmdSignalOutboundQueue, kSignalOutboundQueue},
                                      std::pair{kCmdSignalSendLog, kSignalSendLog},
                                      std::pair{kCmdSignalPackWhiteList, kSignalPackWhiteList}}) {
    Bind(
        wxEVT_MENU,
        [signal = name](wxCommandEvent& /*event*/) {
          if (!CreateSignalFileInProgramFolder(signal)) {
            ReportSignalFileFailure();
          }
        },
        command);
  }
  for (const auto& [command, path] : kHelpPages) {
    Bind(
        wxEVT_MENU,
        [page = path](wxCommandEvent& /*event*/) {
          OpenUrl(WebAddressWithPath(ProductSettingText(keyname::AdminWebSite), page));
        },
        command);
  }
  Bind(
      wxEVT_MENU,
      [](wxCommandEvent& /*event*/) {
        OpenUrl(ProductSettingText(keyname::AdminReportingWebSite));
      },
      kCmdHelpReportingSite);
  // The reporting product's name is a setting: the caption follows it.
  Bind(
      wxEVT_UPDATE_UI,
      [](wxUpdateUIEvent& event) {
        event.SetText(WxFromAnsi(ReportingProductMenuCaption(CurrentPromptLanguage())));
      },
      kCmdHelpReportingSite);
  Bind(
      wxEVT_MENU,
      [](wxCommandEvent& /*event*/) { OpenUrl(ProductSettingText(keyname::AdminAddOnWebSite)); },
      kCmdHelpAddOnSite);
}

void Cwm_MainWnd::OnInternalIdle() {
  Cwm_MainBaseWnd::OnInternalIdle();
  // The data-lock pane shows its text once the data files have been locked; the progress pane
  // is always enabled.
  if (CProgBar* bar = StatusBarControl()) {
    bar->EnablePane(kPaneDataLock, DataLockShown != 0);
    bar->EnablePane(kPaneProgress, true);
  }
}

wxWindow* Cwm_MainWnd::CommandParent() {
  // The toolkit names the focused window; its top-level window is the one that is active.
  wxWindow* active = wxGetActiveWindow();
  wxWindow* top = active != nullptr ? wxGetTopLevelParent(active) : nullptr;
  return top != nullptr ? top : this;
}

void Cwm_MainWnd::OnClose(wxCloseEvent& event) {
  // The data files and their lock go with the main window; the frame then closes as usual.
  ReleaseAdminData();
  event.Skip();
}

void Cwm_MainWnd::OnAppExit(wxCommandEvent& /*event*/) {
  Close();
}

void Cwm_MainWnd::LayoutChildren() {
  Cwm_MainBaseWnd::LayoutChildren();
  if (logView_ != nullptr) {
    wxRect view;
    GetViewRect(view);
    logView_->MoveAndFit(view);
  }
}

void Cwm_MainWnd::OpenLogView() {
  if (logView_ != nullptr) {
    LiveLogView* old = logView_;
    logView_ = nullptr;
    old->Destroy(); // a child window goes at once
  }
  const AppContext* context = GetAppContext();
  const ConfigStore* config = context != nullptr ? context->GetConfig() : nullptr;
  if (config == nullptr || config->GetIntByName(keyname::WriteLogFile) == 0 ||
      config->GetIntByName(keyname::AdminShowLogFile) == 0) {
    LogViewClosed = 1;
    if (ClientArea() != nullptr) {
      ClientArea()->Show();
    }
    return;
  }
  auto* view = new LiveLogView();
  if (!view->CreateAt(this, kLogViewControlId, wxRect())) {
    delete view; // never became a window
    LogViewClosed = 1;
    return;
  }
  logView_ = view;
  SharedString folder = FolderOfSetting(*config, keyname::AdminLogPath);
  if (folder.IsEmpty()) {
    folder = FolderOfSetting(*config, keyname::LogPath);
  }
  if (folder.IsEmpty()) {
    folder = FolderPath(context->ProgramFolder());
  }
  view->SetLogFilePath(CurrentLogFileIn(folder));
  if (ClientArea() != nullptr) {
    ClientArea()->Hide();
  }
  wxRect rect;
  GetViewRect(rect);
  view->MoveAndFit(rect);
  view->SetFocus();
  LogViewClosed = 0;
}

void Cwm_MainWnd::PollLogView(int32_t /*argument*/) {
  if (logView_ != nullptr) {
    logView_->PollNewLines();
  }
}

void Cwm_MainWnd::PrintLogView() {
  if (logView_ == nullptr) {
    return;
  }
  wxBeginBusyCursor();
  const SharedString printing = GetLocalizedText(kRowPrinting);
  brask::SetStatusText(printing);
  (void)ShowWaitDialog(this, kAdminTitle, printing.CStr());
  logView_->Print();
  CloseWaitDialog();
  ShowReadyText();
  wxEndBusyCursor();
}

void Cwm_MainWnd::FindInLogView() {
  if (logView_ != nullptr) {
    logView_->OpenFind();
  }
}

void Cwm_MainWnd::CopyLogSelection() {
  if (logView_ == nullptr) {
    return;
  }
  const wxString text = logView_->SelectedRowsText();
  wxClipboardLocker locker;
  if (!locker) {
    return;
  }
  wxTheClipboard->Clear();
  (void)wxTheClipboard->SetData(new wxTextDataObject(text)); // the clipboard owns the data
  wxTheClipboard->Flush(); // the text stays after the program ends
}

Cwm_MainWnd* NewMainWindow() {
  auto window = std::make_unique<Cwm_MainWnd>();
  if (!window->CreateMainWindow(nullptr)) {
    return nullptr; // never created, so the toolkit does not own it
  }
  return window.release(); // a created frame is owned by the toolkit and destroys itself
}

} // namespace brask
