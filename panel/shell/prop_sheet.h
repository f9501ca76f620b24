// The property sheet base and the settings page base: how every configuration editor of the
// administration program commits its pages.
//
// A sheet (Cwm_BasePropSheet) lives on its runner's stack; the runner adds its pages (the sheet
// owns them), calls DoModal and reads the result: 1 OK, 12325 (kIdWizardFinish) Finish of the
// wizard form, 2 Cancel (Esc, the close box), -1 when the window or its first page cannot be made.
// A page (SettingsPage) is made from a page template of the registry; its window and controls are
// created at its first activation and filled then by the page's data exchange (OnInitDialog), so a
// sheet of many pages builds only what is looked at.
//
// Committing: nothing is saved half-way. SaveAllPages first brings up every page (creating those
// never shown) and runs each page's exchange in the saving direction; only when no page refuses
// does it commit them, the page that was active first and then the others in index order, each
// once (SettingsPage::Save writes the configuration). A refusing page becomes the active page
// with its message shown, and nothing has been written. SaveShownPages does the same over the
// pages whose window exists. OK runs the virtual OnOK (SaveAllPages here; sheets whose OK saves
// only the shown pages override it with SaveShownPages); Apply (enabled while a page is
// modified) runs SaveShownPages and returns to the page that was active; Finish of the wizard
// form runs SaveAllPages.
//
// Size: the sheet opens at the size of its largest page (pages not built yet are measured on
// their templates) and keeps that size on every tab; on a screen too small for it, it takes the
// screen's work area and a page that does not fit scrolls.
//
// The wizard form shows one page at a time without tabs, with Back, Next and Finish instead of
// OK and Apply; each page's OnSetActive sets the buttons for its position. Help and F1 open the
// active page's help address in the web browser when it has one.
//
// Shared cells: a setting that two pages of one sheet show (one key on two pages) holds one value
// per sheet. The sheet keeps that value under the setting's name; the pages put their value in
// when they are left and take it back when they are shown, so that neither page's commit undoes
// a change made on the other.
//
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"
#include "panel/shell/data_exchange.h"

#include <wx/panel.h>
#include <wx/propdlg.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxBookCtrlEvent;
class wxButton;
class wxScrolledWindow;
class wxKeyEvent;

namespace brask {

class Cwm_BasePropSheet;

// The wizard buttons a page asks for (Cwm_BasePropSheet::SetWizardButtons).
inline constexpr uint32_t kWizardBack = 1;
inline constexpr uint32_t kWizardNext = 2;
inline constexpr uint32_t kWizardFinish = 4;

// The notification a page receives when the sheet's Help button is pressed.
inline constexpr int32_t kNotifyHelp = -205;

// Window ids of the wizard buttons (Back and Next are the toolkit's stock ids).
inline constexpr int kIdWizardBack = wxID_BACKWARD;
inline constexpr int kIdWizardNext = wxID_FORWARD;
inline constexpr int kIdWizardFinish = 12325;

// NOLINTBEGIN(readability-identifier-naming): the sheet and page classes keep their names.
class SettingsPage : public wxPanel {
public:
  // A page on the page template with that full resource name ("ENG_OPTGENERAL"); no window yet,
  // no help address, not modified.
  explicit SettingsPage(const SharedString& templateName);
  ~SettingsPage() override;

  // ---- The four operations of every page ----
  // Commits the page: derived pages write their values into the configuration store, write the
  // file back and end by calling this base, which clears the modified mark. True.
  virtual bool Save();
  // The tab's caption (before the sheet is shown); without one the template's caption is used.
  virtual void SetTitle(const SharedString& title);
  // Help address := url, followed by "#" and the anchor when the anchor holds a non-space.
  virtual void SetHelpTopic(const SharedString& url, const SharedString& anchor);
  // Help address := url.
  virtual void SetHelpTopicText(const SharedString& url);

  const SharedString& TemplateName() const { return templateName_; }

  const SharedString& HelpUrl() const { return helpUrl_; }

  // The tab's caption: the title set, else the template's caption.
  SharedString Title() const;

  bool IsModified() const { return modified_; }

  // True once the page's window has been created (its first activation).
  bool HasWindow() const { return hasWindow_; }

  // The sheet the page was added to, or null.
  Cwm_BasePropSheet* Sheet() const { return sheet_; }

  // Sets or clears the modified mark; the sheet's Apply button follows.
  void SetModified(bool modified);
  // What every page binds to the change notifications of its controls: marks it modified.
  void OnControlChanged();

  // ---- Data exchange ----
  // The exchange steps of the page; none in the base.
  virtual void DoDataExchange(CDataExchange& dx);
  // One exchange pass; false when a step refused (its message shown, the field focused).
  bool UpdateData(bool saving);

  // ---- What the sheet calls ----
  // Once, right after the window was created: loads the controls. False when that failed.
  virtual bool OnInitDialog();
  // Each activation: in the wizard form sets the buttons for the page's position (first page:
  // Next; last: Back and Finish; between: Back and Next; a single page counts as the first);
  // on every activation but the first loads the controls again. The result of that load.
  virtual bool OnSetActive();
  // Asked before the page is left or committed: the exchange in the saving direction.
  virtual bool OnKillActive();
  // Commits the page (Save through its virtual slot).
  virtual void OnOK();
  // Next in the wizard form: 0 goes on to the next page, -1 stays.
  virtual int OnWizardNext();
  // Finish in the wizard form: the sheet's SaveAllPages; outside a wizard true.
  virtual bool OnWizardFinish();
  // A notification from source (the page itself or its sheet; others are not the page's: false).
  // kNotifyHelp opens the help address when it is not blank and returns true either way; any
  // other code is not handled (false).
  virtual bool OnNotify(const wxWindow* source, int32_t code);
  // F1: opens the help address when it is not blank and returns true; else false, so that the
  // toolkit goes on looking for help.
  bool OnCommandHelp();

private:
  friend class Cwm_BasePropSheet;

  // Creates the window from the template inside holder and fills it. False when it cannot be
  // made.
  bool CreatePageWindow(wxWindow* holder);
  // Opens the help address when it holds a non-space; false when blank.
  bool OpenHelp() const;

  SharedString templateName_;
  SharedString title_;
  SharedString helpUrl_;
  Cwm_BasePropSheet* sheet_ = nullptr;
  bool modified_ = false;
  bool hasWindow_ = false;
  uint32_t activations_ = 0;
};

class Cwm_BasePropSheet : public wxPropertySheetDialog {
public:
  // A sheet with that caption over parent (null: the application's main window) that opens on
  // the page of index firstPage (the last page when beyond it). Creates no window.
  Cwm_BasePropSheet(wxWindow* parent, const SharedString& caption, uint32_t firstPage);
  ~Cwm_BasePropSheet() override;

  // Adds a page at the end; the sheet owns it. Before DoModal.
  SettingsPage& AddPage(std::unique_ptr<SettingsPage> page);

  // Makes the sheet a wizard (one page at a time; Back, Next, Finish). Before DoModal.
  void SetWizardMode() { wizard_ = true; }

  bool IsWizard() const { return wizard_; }

  uint32_t PageCount() const { return static_cast<uint32_t>(pages_.size()); }

  SettingsPage* PageAt(uint32_t index) const;

  // The index of the page shown, -1 before the window exists.
  int GetActiveIndex() const { return active_; }

  SettingsPage* GetActivePage() const;

  // Creates the window, centred over its owner, shows the first page and runs the sheet
  // modally: 1 after OK, kIdWizardFinish (12325) after Finish, 2 after Cancel, -1 when the window
  // or the first page cannot be made.
  int DoModal();

  // Shows the page of index after the page shown agreed to be left (OnKillActive). False when
  // it refused, the index is out of range or the page's window cannot be made.
  [[nodiscard]] bool SetActivePage(uint32_t index);

  // Commits every page (see above). False when a page refused or could not be made.
  bool SaveAllPages();
  // The same over the pages whose window exists.
  bool SaveShownPages();

  // The OK button: SaveAllPages, then the modal run ends with 1; on false the sheet stays on
  // the refusing page.
  virtual void OnOK();

  // The shared cell of name (see above): false when no page has put a value in yet.
  [[nodiscard]] bool FindSharedCell(const char* name, int32_t& valueOut) const;
  // Puts value into the shared cell of name, making the cell on first use.
  void SetSharedCell(const char* name, int32_t value);

  // In the wizard form: enables Back and shows Finish or Next by the kWizard* flags.
  void SetWizardButtons(uint32_t flags);
  // The Apply button follows the pages' modified marks.
  void UpdateApplyButton();

protected:
  // The wizard form shows its pages without tabs.
  wxBookCtrlBase* CreateBookCtrl() override;

private:
  bool SavePages(bool allPages);
  // Makes the page's window when it has none; false when that fails.
  bool EnsurePageWindow(uint32_t index);
  // Shows the page of index (no question to the page shown) and runs its OnSetActive.
  bool ShowPage(uint32_t index);
  void CreateSheetButtons();
  void BindSheetEvents();
  void OnApply();
  void OnHelpButton();
  void OnWizardBack();
  void OnWizardNextButton();
  void OnWizardFinishButton();
  void OnPageChanging(wxBookCtrlEvent& event);
  void OnCharHook(wxKeyEvent& event);
  // The size a page needs: the page's own once it is built, else that of its template.
  wxSize PageBestSize(uint32_t index) const;
  // Gives every page the same area, that of the largest page within the screen's work area, and
  // sizes and centres the sheet around it.
  void SizeToPages();

  wxWindow* parent_;
  SharedString caption_;
  uint32_t firstPage_;
  bool wizard_ = false;
  int active_ = -1;
  std::vector<SettingsPage*> pages_;       // owned; see the destructor
  std::vector<wxScrolledWindow*> holders_; // the book's pages, one per page
  std::map<std::string, int32_t> sharedCells_;
  wxButton* applyButton_ = nullptr;
  wxButton* backButton_ = nullptr;
  wxButton* nextButton_ = nullptr;
  wxButton* finishButton_ = nullptr;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
