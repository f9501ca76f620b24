// The property sheet base and the settings page base.
#include "panel/shell/prop_sheet.h"

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/sheet_texts.h"
#include "panel/shell/top_windows.h"
#include "panel/shell/window_helpers.h"

#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>

#include <algorithm>
#include <map>
#include <utility>

namespace brask {
namespace {

// The scroll step of a page larger than the page area, in pixels.
constexpr int kScrollStep = 10;

wxString RowText(const MessageRow& row) {
  return WxFromAnsi(GetLocalizedText(row));
}

// True when text holds a character other than a space.
bool HasNonSpace(const SharedString& text) {
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (text.Data()[i] != ' ') {
      return true;
    }
  }
  return false;
}

} // namespace

// ---- SettingsPage ----------------------------------------------------------------------------

SettingsPage::SettingsPage(const SharedString& templateName) : templateName_(templateName) {
}

SettingsPage::~SettingsPage() = default;

bool SettingsPage::Save() {
  SetModified(false);
  return true;
}

void SettingsPage::SetTitle(const SharedString& title) {
  title_ = title;
}

void SettingsPage::SetHelpTopic(const SharedString& url, const SharedString& anchor) {
  helpUrl_ = url;
  if (HasNonSpace(anchor)) {
    helpUrl_.AppendChar('#');
    helpUrl_.AppendString(anchor);
  }
}

void SettingsPage::SetHelpTopicText(const SharedString& url) {
  helpUrl_ = url;
}

SharedString SettingsPage::Title() const {
  return title_.IsEmpty() ? PageTemplateCaption(templateName_) : title_;
}

void SettingsPage::SetModified(bool modified) {
  modified_ = modified;
  if (sheet_ != nullptr) {
    sheet_->UpdateApplyButton();
  }
}

void SettingsPage::OnControlChanged() {
  SetModified(true);
}

void SettingsPage::DoDataExchange(CDataExchange& /*dx*/) {
}

bool SettingsPage::UpdateData(bool saving) {
  CDataExchange dx(*this, saving);
  DoDataExchange(dx);
  return !dx.Failed();
}

bool SettingsPage::OnInitDialog() {
  return UpdateData(false);
}

bool SettingsPage::OnSetActive() {
  if (sheet_ != nullptr && sheet_->IsWizard()) {
    const int active = sheet_->GetActiveIndex();
    const int count = static_cast<int>(sheet_->PageCount());
    if (active == 0) {
      sheet_->SetWizardButtons(kWizardNext); // a one-page wizard counts as its first page
    } else if (active + 1 == count) {
      sheet_->SetWizardButtons(kWizardBack | kWizardFinish);
    } else {
      sheet_->SetWizardButtons(kWizardBack | kWizardNext);
    }
  }
  // The first activation follows the window's creation, which has just loaded the controls.
  return activations_++ == 0 || UpdateData(false);
}

bool SettingsPage::OnKillActive() {
  return UpdateData(true);
}

void SettingsPage::OnOK() {
  (void)Save();
}

int SettingsPage::OnWizardNext() {
  return 0;
}

bool SettingsPage::OnWizardFinish() {
  return sheet_ == nullptr || !sheet_->IsWizard() || sheet_->SaveAllPages();
}

bool SettingsPage::OnNotify(const wxWindow* source, int32_t code) {
  if (source != this && (sheet_ == nullptr || source != sheet_)) {
    return false;
  }
  if (code == kNotifyHelp) {
    (void)OpenHelp();
    return true;
  }
  return false;
}

bool SettingsPage::OnCommandHelp() {
  return OpenHelp();
}

bool SettingsPage::OpenHelp() const {
  if (!HasNonSpace(helpUrl_)) {
    return false;
  }
  OpenUrl(helpUrl_);
  return true;
}

bool SettingsPage::CreatePageWindow(wxWindow* holder) {
  if (hasWindow_) {
    return true;
  }
  if (!CreatePageFromTemplate(*this, holder, templateName_)) {
    return false;
  }
  hasWindow_ = true;
  holder->GetSizer()->Add(this, 1, wxEXPAND);
  (void)OnInitDialog();
  // The holder keeps the sheet's page area; a page that needs more scrolls inside it.
  holder->FitInside();
  holder->Layout();
  return true;
}

// ---- Cwm_BasePropSheet -----------------------------------------------------------------------

Cwm_BasePropSheet::Cwm_BasePropSheet(wxWindow* parent, const SharedString& caption,
                                     uint32_t firstPage)
    : parent_(parent), caption_(caption), firstPage_(firstPage) {
}

Cwm_BasePropSheet::~Cwm_BasePropSheet() {
  // The pages go before the sheet's window, last page first. A page with a window is a child of
  // its holder; the toolkit detaches a deleted child from its parent and its sizer. The others
  // were never handed to the toolkit.
  for (auto page = pages_.rbegin(); page != pages_.rend(); ++page) {
    delete *page; // NOLINT(cppcoreguidelines-owning-memory): owned since AddPage
  }
}

SettingsPage& Cwm_BasePropSheet::AddPage(std::unique_ptr<SettingsPage> page) {
  page->sheet_ = this;
  pages_.push_back(page.release());
  return *pages_.back();
}

bool Cwm_BasePropSheet::FindSharedCell(const char* name, int32_t& valueOut) const {
  const auto found = sharedCells_.find(name);
  if (found == sharedCells_.end()) {
    return false;
  }
  valueOut = found->second;
  return true;
}

void Cwm_BasePropSheet::SetSharedCell(const char* name, int32_t value) {
  sharedCells_[name] = value;
}

SettingsPage* Cwm_BasePropSheet::PageAt(uint32_t index) const {
  return index < pages_.size() ? pages_[index] : nullptr;
}

SettingsPage* Cwm_BasePropSheet::GetActivePage() const {
  return active_ < 0 ? nullptr : PageAt(static_cast<uint32_t>(active_));
}

wxBookCtrlBase* Cwm_BasePropSheet::CreateBookCtrl() {
  if (wizard_) {
    return new wxSimplebook(this, wxID_ANY);
  }
  return wxPropertySheetDialog::CreateBookCtrl();
}

int Cwm_BasePropSheet::DoModal() {
  wxWindow* parent = parent_ != nullptr ? parent_ : wxTheApp->GetTopWindow();
  if (pages_.empty() || !Create(parent, wxID_ANY, WxFromAnsi(caption_))) {
    return -1;
  }
  for (SettingsPage* page : pages_) {
    auto* holder = new wxScrolledWindow(GetBookCtrl(), wxID_ANY);
    holder->SetScrollRate(kScrollStep, kScrollStep);
    holder->SetSizer(new wxBoxSizer(wxVERTICAL));
    holders_.push_back(holder);
    GetBookCtrl()->AddPage(holder, WxFromAnsi(page->Title()));
  }
  CreateSheetButtons();
  BindSheetEvents();
  const uint32_t first = std::min<uint32_t>(firstPage_, PageCount() - 1);
  if (!ShowPage(first)) {
    return -1;
  }
  SizeToPages();
  UpdateApplyButton();
  TakeFocusWhenShown(*this);
  const ModalDialogScope scope(*this);
  const int code = ShowModal();
  if (code == wxID_OK) {
    return 1;
  }
  return code == kIdWizardFinish ? kIdWizardFinish : 2;
}

void Cwm_BasePropSheet::CreateSheetButtons() {
  if (!wizard_) {
    CreateButtons(wxOK | wxCANCEL | wxAPPLY | wxHELP);

    const struct {
      int id;
      const MessageRow* row;
    } labels[] = {{wxID_OK, &kRowSheetOk},
                  {wxID_CANCEL, &kRowSheetCancel},
                  {wxID_APPLY, &kRowSheetApply},
                  {wxID_HELP, &kRowSheetHelp}};

    for (const auto& label : labels) {
      if (auto* button = dynamic_cast<wxButton*>(FindWindow(label.id))) {
        button->SetLabel(RowText(*label.row));
      }
    }
    applyButton_ = dynamic_cast<wxButton*>(FindWindow(wxID_APPLY));
    return;
  }
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  backButton_ = new wxButton(this, kIdWizardBack, RowText(kRowWizardBack));
  nextButton_ = new wxButton(this, kIdWizardNext, RowText(kRowWizardNext));
  finishButton_ = new wxButton(this, kIdWizardFinish, RowText(kRowWizardFinish));
  row->AddStretchSpacer();
  row->Add(backButton_, 0, wxALL, 4);
  row->Add(nextButton_, 0, wxALL, 4);
  row->Add(finishButton_, 0, wxALL, 4);
  row->Add(new wxButton(this, wxID_CANCEL, RowText(kRowSheetCancel)), 0, wxALL, 4);
  row->Add(new wxButton(this, wxID_HELP, RowText(kRowSheetHelp)), 0, wxALL, 4);
  finishButton_->Hide();
  GetInnerSizer()->Add(row, 0, wxEXPAND | wxALL, 2);
}

void Cwm_BasePropSheet::BindSheetEvents() {
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnOK(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { EndModal(wxID_CANCEL); }, wxID_CANCEL);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnApply(); }, wxID_APPLY);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnHelpButton(); }, wxID_HELP);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnWizardBack(); }, kIdWizardBack);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnWizardNextButton(); }, kIdWizardNext);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnWizardFinishButton(); }, kIdWizardFinish);
  GetBookCtrl()->Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, &Cwm_BasePropSheet::OnPageChanging, this);
  Bind(wxEVT_CHAR_HOOK, &Cwm_BasePropSheet::OnCharHook, this);
}

bool Cwm_BasePropSheet::EnsurePageWindow(uint32_t index) {
  SettingsPage* page = PageAt(index);
  if (page == nullptr || index >= holders_.size()) {
    return false;
  }
  if (page->HasWindow()) {
    return true;
  }
  return page->CreatePageWindow(holders_[index]);
}

bool Cwm_BasePropSheet::ShowPage(uint32_t index) {
  if (!EnsurePageWindow(index)) {
    return false;
  }
  if (static_cast<int>(index) != active_) {
    // ChangeSelection sends no page-change events: the questions were asked by the caller.
    GetBookCtrl()->ChangeSelection(index);
    active_ = static_cast<int>(index);
  }
  (void)pages_[index]->OnSetActive();
  return true;
}

bool Cwm_BasePropSheet::SetActivePage(uint32_t index) {
  if (index >= PageCount() || holders_.empty()) {
    return false;
  }
  if (static_cast<int>(index) == active_) {
    return true;
  }
  SettingsPage* current = GetActivePage();
  if (current != nullptr && !current->OnKillActive()) {
    return false;
  }
  return ShowPage(index);
}

void Cwm_BasePropSheet::OnPageChanging(wxBookCtrlEvent& event) {
  // A tab chosen by the user: the page shown must agree to be left, and the new one must exist.
  const int target = event.GetSelection();
  SettingsPage* current = GetActivePage();
  if (target < 0 || (current != nullptr && !current->OnKillActive()) ||
      !EnsurePageWindow(static_cast<uint32_t>(target))) {
    event.Veto();
    return;
  }
  active_ = target;
  (void)pages_[static_cast<uint32_t>(target)]->OnSetActive();
}

bool Cwm_BasePropSheet::SavePages(bool allPages) {
  SettingsPage* start = GetActivePage();
  if (start == nullptr) {
    return false;
  }
  // Every page to commit agrees first, each shown while it is asked so that a refusal stays on
  // the screen with its message.
  if (!start->OnKillActive()) {
    return false;
  }
  const auto takesPart = [&](SettingsPage* page) {
    return page != start && (allPages || page->HasWindow());
  };
  for (uint32_t index = 0; index < PageCount(); ++index) {
    if (!takesPart(pages_[index])) {
      continue;
    }
    if (!ShowPage(index) || !pages_[index]->OnKillActive()) {
      return false;
    }
  }
  // Then the commits: the page that was active, then the others in index order.
  start->OnOK();
  for (SettingsPage* page : pages_) {
    if (takesPart(page)) {
      page->OnOK();
    }
  }
  return true;
}

bool Cwm_BasePropSheet::SaveAllPages() {
  return SavePages(true);
}

bool Cwm_BasePropSheet::SaveShownPages() {
  return SavePages(false);
}

void Cwm_BasePropSheet::OnOK() {
  if (SaveAllPages() && IsModal()) {
    EndModal(wxID_OK);
  }
}

void Cwm_BasePropSheet::OnApply() {
  const int start = active_;
  if (SaveShownPages() && start >= 0) {
    (void)ShowPage(static_cast<uint32_t>(start));
  }
  UpdateApplyButton();
}

void Cwm_BasePropSheet::OnHelpButton() {
  if (SettingsPage* page = GetActivePage()) {
    (void)page->OnNotify(this, kNotifyHelp);
  }
}

void Cwm_BasePropSheet::OnCharHook(wxKeyEvent& event) {
  SettingsPage* page = GetActivePage();
  if (event.GetKeyCode() == WXK_F1 && event.GetModifiers() == wxMOD_NONE && page != nullptr &&
      page->OnCommandHelp()) {
    return;
  }
  event.Skip();
}

void Cwm_BasePropSheet::OnWizardBack() {
  if (active_ > 0) {
    (void)SetActivePage(static_cast<uint32_t>(active_ - 1));
  }
}

void Cwm_BasePropSheet::OnWizardNextButton() {
  SettingsPage* page = GetActivePage();
  if (page != nullptr && page->OnWizardNext() == 0 && active_ + 1 < static_cast<int>(PageCount())) {
    (void)SetActivePage(static_cast<uint32_t>(active_ + 1));
  }
}

void Cwm_BasePropSheet::OnWizardFinishButton() {
  SettingsPage* page = GetActivePage();
  if (page != nullptr && page->OnWizardFinish() && IsModal()) {
    EndModal(kIdWizardFinish);
  }
}

void Cwm_BasePropSheet::SetWizardButtons(uint32_t flags) {
  if (backButton_ == nullptr) {
    return;
  }
  backButton_->Enable((flags & kWizardBack) != 0);
  const bool finish = (flags & kWizardFinish) != 0;
  finishButton_->Show(finish);
  nextButton_->Show(!finish);
  nextButton_->Enable((flags & kWizardNext) != 0);
  // Enter presses the button that moves the wizard on.
  (finish ? finishButton_ : nextButton_)->SetDefault();
  Layout();
}

void Cwm_BasePropSheet::UpdateApplyButton() {
  if (applyButton_ == nullptr) {
    return;
  }
  applyButton_->Enable(std::any_of(pages_.begin(), pages_.end(),
                                   [](const SettingsPage* page) { return page->IsModified(); }));
}

wxSize Cwm_BasePropSheet::PageBestSize(uint32_t index) const {
  SettingsPage* page = pages_[index];
  if (page->HasWindow()) {
    return page->GetBestSize();
  }
  // A page not built yet is measured on a copy of its template, made and dropped here; the page
  // itself is still built at its first activation. A layout gives the same size every time, so
  // each layout (builder and language) is measured once per run of the program.
  uint32_t language = 0;
  const PageTemplate* entry = FindPageTemplate(page->TemplateName(), language);
  if (entry == nullptr) {
    return {};
  }
  static std::map<std::pair<void (*)(wxWindow&, uint32_t), uint32_t>, wxSize> measured;
  const auto key = std::pair{entry->buildPage, language};
  if (const auto known = measured.find(key); known != measured.end()) {
    return known->second;
  }
  auto* probe = new wxPanel();
  wxSize size;
  if (CreatePageFromTemplate(*probe, holders_[index], page->TemplateName())) {
    size = probe->GetBestSize();
    probe->Destroy();
    measured.emplace(key, size);
  } else {
    delete probe; // NOLINT(cppcoreguidelines-owning-memory): never handed to the toolkit
  }
  return size;
}

void Cwm_BasePropSheet::SizeToPages() {
  // One page area for every page, so that the sheet keeps its size from tab to tab: the largest
  // page, within the screen's work area.
  wxSize area;
  for (uint32_t index = 0; index < PageCount(); ++index) {
    area.IncTo(PageBestSize(index));
  }
  const auto applyArea = [this](const wxSize& size) {
    for (wxScrolledWindow* holder : holders_) {
      holder->SetMinSize(size);
    }
    GetBookCtrl()->InvalidateBestSize();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
  };
  applyArea(area);
  const wxRect screen = UsableScreenArea(GetParent() != nullptr ? GetParent() : this);
  const wxSize excess = GetSize() - screen.GetSize();
  if (excess.x > 0 || excess.y > 0) {
    area.DecBy(std::max(excess.x, 0), std::max(excess.y, 0));
    applyArea(area);
  }
  for (wxScrolledWindow* holder : holders_) {
    holder->FitInside();
  }
  Centre(wxBOTH);
  KeepOnScreen(*this);
}

} // namespace brask
