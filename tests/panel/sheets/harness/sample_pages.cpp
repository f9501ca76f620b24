// Sample configuration pages for the sheet tests.
#include "tests/panel/sheets/harness/sample_pages.h"

#include "config/config_keys.h"
#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/config_page.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/ini_list_binding.h"
#include "panel/shell/validators.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <array>

namespace brask {
namespace {

// Captions stand in the order English, German, French, Italian, Spanish, as single-byte Western
// European text: \xE4 is the a-umlaut of the German word.
constexpr MessageRow kCaptionRcpt = {
    {"Recipient", "Empf\xE4nger", "Destinataire", "Destinatario", "Destinatario"}};
// The German literal is split after \xFC because a hex escape takes every hex digit that follows:
// joined up, the f and e of "fen" would be read as part of the escape.
constexpr MessageRow kCaptionVrfy = {{"Verify",
                                      "Pr\xFC"
                                      "fen",
                                      "V\xE9rifier", "Verifica", "Verificar"}};
constexpr MessageRow kCaptionSes = {{"Session", "Sitzung", "Session", "Sessione", "Sesi\xF3n"}};
constexpr MessageRow kCaptionStd = {{"Exchange", "Exchange", "Exchange", "Exchange", "Exchange"}};
constexpr MessageRow kCaptionCon = {
    {"Connections", "Verbindungen", "Connexions", "Connessioni", "Conexiones"}};

// Must run before AddEdit or any GetSizer()->Add on the page, since a new page has no sizer and
// GetSizer() would return null.
wxSizer& Column(wxWindow& page) {
  auto* column = new wxBoxSizer(wxVERTICAL); // owned by the page
  page.SetSizer(column);
  return *column;
}

// Appends below whatever the page's sizer already holds, so the order of calls in a builder is the
// order on the page. The height of -1 leaves it to the toolkit's default.
void AddEdit(wxWindow& page, int32_t id, long style = 0) {
  page.GetSizer()->Add(
      new wxTextCtrl(&page, id, wxString(), wxDefaultPosition, wxSize(240, -1), style), 0, wxALL,
      4);
}

// The language is ignored: control labels stay English and only the page caption is translated.
// Fit comes last because it sizes the page from the controls added so far.
void BuildRcpt(wxWindow& page, uint32_t /*language*/) {
  Column(page).Add(new wxCheckBox(&page, kSampleFlag, "Grey list"), 0, wxALL, 4);
  AddEdit(page, kSampleNumber);
  // Created without entries; SampleRcptPage::PrepareControls fills it.
  page.GetSizer()->Add(new wxChoice(&page, kSampleAction), 0, wxALL, 4);
  AddEdit(page, kSampleText);
  AddEdit(page, kSamplePassword, wxTE_PASSWORD);
  page.Fit();
}

void BuildVrfy(wxWindow& page, uint32_t /*language*/) {
  Column(page).Add(new wxListBox(&page, kSampleList, wxDefaultPosition, wxSize(240, 100), 0,
                                 nullptr, wxLB_EXTENDED),
                   0, wxALL, 4);
  // The buttons are children of the page, not of this sizer, which only places them. That is why
  // the page class can find them by id with FindWindow.
  auto* buttons = new wxBoxSizer(wxHORIZONTAL); // owned by the column
  buttons->Add(new wxButton(&page, kSampleListNew, "New"));
  buttons->Add(new wxButton(&page, kSampleListEdit, "Edit"));
  buttons->Add(new wxButton(&page, kSampleListDelete, "Delete"));
  buttons->Add(new wxButton(&page, kSampleListAddCommon, "Add Common"));
  page.GetSizer()->Add(buttons, 0, wxALL, 4);
  AddEdit(page, kSampleRequired);
  page.Fit();
}

void BuildSes(wxWindow& page, uint32_t /*language*/) {
  Column(page).Add(new wxCheckBox(&page, kSampleOther, "No To"), 0, wxALL, 4);
  AddEdit(page, kSampleFolder);
  page.GetSizer()->Add(new wxButton(&page, kSampleBrowse, "..."), 0, wxALL, 4);
  AddEdit(page, kSampleKilobytes);
  page.Fit();
}

void BuildStd(wxWindow& page, uint32_t /*language*/) {
  Column(page);
  AddEdit(page, kSampleProxy);
  page.Fit();
}

void BuildCon(wxWindow& page, uint32_t /*language*/) {
  Column(page);
  AddEdit(page, kSampleInterval);
  page.Fit();
}

class SampleRcptPage : public ConfigPage {
public:
  using ConfigPage::ConfigPage;

  // Fills the fields only; DoDataExchange carries them to the controls and back, and SaveFields
  // writes them to the same keys.
  bool LoadFromConfig() override {
    flag_ = LoadIntKey(keyname::InboundGreyList);
    number_ = static_cast<uint32_t>(LoadIntKey(keyname::InboundBlockCCSThreshold));
    LoadActionField(action_, keyname::BayesNDRTyp);
    text_ = LoadTextKeyForEdit(keyname::Postmaster);
    password_.Load(keyname::SOCKSPassword, PasswordKind::kSocks);
    return ConfigPage::LoadFromConfig();
  }

  // The cast goes to wxItemContainer, the item interface that wxChoice shares with other list
  // controls. A missing control gives null and the filling is skipped.
  void PrepareControls() override {
    if (auto* combo = dynamic_cast<wxItemContainer*>(FindWindow(kSampleAction))) {
      FillActionComboBox(*combo);
    }
    // The check box is bound together with flag_ and left out of the notification list below,
    // because UpdateControlStates decides by the field and not by the control.
    BindStateCheck(kSampleFlag, flag_);
    BindChangeNotifications({kSampleNumber, kSampleAction, kSampleText, kSamplePassword});
  }

  void UpdateControlStates() override { FindWindow(kSampleNumber)->Enable(flag_ != 0); }

  // The validators receive a value and no control id, so each follows the exchange that fills its
  // field. Placed earlier, it would test the value from before the exchange.
  void DoDataExchange(CDataExchange& dx) override {
    DdxCheck(dx, kSampleFlag, flag_);
    DdxUInt(dx, kSampleNumber, number_);
    // The cast cannot let a large number through: 11 fails the upper bound, and 4294967295 turns
    // into -1, which fails the lower one.
    DdvMinMaxInt(dx, static_cast<int32_t>(number_), 0, 10);
    DdxSelectionIndex(dx, kSampleAction, action_.index);
    ValidateJunkFolderAction(dx, action_.index);
    DdxText(dx, kSampleText, text_);
    ValidateIniText(dx, text_, IniTextForm::NarrowValue);
    DdxPassword(dx, kSamplePassword, password_);
  }

  // The log entry is the page's template name, so the log shows which pages were saved and in what
  // order.
  void SaveFields() override {
    SamplePageLog().emplace_back("IniRcpt");
    StoreFlagKey(keyname::InboundGreyList, flag_);
    StoreIntKey(keyname::InboundBlockCCSThreshold, static_cast<int32_t>(number_));
    StoreActionField(action_, keyname::BayesNDRTyp);
    StoreTextKey(keyname::Postmaster, text_, true);
    password_.Store(keyname::SOCKSPassword, PasswordKind::kSocks);
  }

private:
  int32_t flag_ = 0;
  uint32_t number_ = 0;
  ComboField action_;
  wxString text_;
  PasswordField password_;
};

// Its two values take different routes: the zone list goes through the binding registered in the
// constructor, while required_ is loaded, exchanged and stored by the overrides below.
class SampleVrfyPage : public ConfigPage {
public:
  explicit SampleVrfyPage(const SharedString& templateName) : ConfigPage(templateName) {
    zones_.Bind(this, keyname::SLS, kSampleList, "EditDomain", kListKindText);
    AddListBinding(zones_);
    StringArray defaults;
    defaults.Append(SharedString("a.zone.example"));
    // The defaults are filed under the id of the Add Common button, the same id that
    // PrepareControls passes to BindAddDefaults.
    defaults.Append(SharedString("b.zone.example"));
    SetDefaultList(kSampleListAddCommon, defaults);
  }

  bool LoadFromConfig() override {
    required_ = LoadTextKeyForEdit(keyname::NDRFromAddress);
    return ConfigPage::LoadFromConfig();
  }

  void PrepareControls() override {
    BindListButtons(zones_, kSampleList, kSampleListNew, kSampleListEdit, kSampleListDelete);
    BindAddDefaults(zones_, kSampleListAddCommon);
    BindChangeNotifications({kSampleRequired});
  }

  // Depends on the number of lines, not on the selection: with an empty or missing list box both
  // buttons are disabled. New and Add Common are left alone, as they make sense on an empty list.
  void UpdateControlStates() override {
    auto* box = dynamic_cast<wxListBox*>(FindWindow(kSampleList));
    const bool lines = box != nullptr && box->GetCount() > 0;
    FindWindow(kSampleListEdit)->Enable(lines);
    FindWindow(kSampleListDelete)->Enable(lines);
  }

  void DoDataExchange(CDataExchange& dx) override {
    ExchangeListBindings(dx);
    DdxText(dx, kSampleRequired, required_);
    ValidateNotBlank(dx, required_);
    ValidateIniText(dx, required_, IniTextForm::NarrowValue);
  }

  void SaveFields() override {
    SamplePageLog().emplace_back("IniVrfy");
    StoreTextKey(keyname::NDRFromAddress, required_, true);
  }

private:
  IniListBinding zones_;
  wxString required_;
};

class SampleSesPage : public ConfigPage {
public:
  using ConfigPage::ConfigPage;

  bool LoadFromConfig() override {
    flag_ = LoadIntKey(keyname::InboundBlockNoTo);
    folder_ = LoadTextKeyForEdit(keyname::TempPath);
    // The scale of 1024 is given only here; Store gets just the key, so the field has to be loaded
    // before it is stored.
    kilobytes_.Load(keyname::InboundSizeLimit, 1024);
    return true;
  }

  void PrepareControls() override {
    BindChangeNotifications({kSampleOther, kSampleFolder, kSampleKilobytes});
    BindBrowseFolder();
  }

  void DoDataExchange(CDataExchange& dx) override {
    DdxCheck(dx, kSampleOther, flag_);
    DdxText(dx, kSampleFolder, folder_);
    ValidateIniText(dx, folder_, IniTextForm::NarrowValue);
    DdxScaledUInt(dx, kSampleKilobytes, kilobytes_, 0);
  }

  void SaveFields() override {
    SamplePageLog().emplace_back("IniSes");
    StoreFlagKey(keyname::InboundBlockNoTo, flag_);
    StoreTextKey(keyname::TempPath, folder_, true);
    kilobytes_.Store(keyname::InboundSizeLimit);
  }

private:
  int32_t flag_ = 0;
  wxString folder_;
  ScaledField kilobytes_;
};

class SampleStdPage : public ConfigPage {
public:
  using ConfigPage::ConfigPage;

  bool LoadFromConfig() override {
    // Noted on each load, so a test can tell 1 (loaded in the wizard) and 0 (loaded outside it)
    // from -1 (not loaded since the last reset).
    SampleExchangeWizardFlag() = WizardFlag() ? 1 : 0;
    proxy_ = LoadTextKeyForEdit(keyname::HTTPProxy);
    return true;
  }

  void PrepareControls() override { BindChangeNotifications({kSampleProxy}); }

  void DoDataExchange(CDataExchange& dx) override {
    DdxText(dx, kSampleProxy, proxy_);
    ValidateIniText(dx, proxy_, IniTextForm::NarrowValue);
  }

  void SaveFields() override {
    SamplePageLog().emplace_back("IniStd");
    StoreTextKey(keyname::HTTPProxy, proxy_, true);
  }

private:
  wxString proxy_;
};

class SampleConPage : public ConfigPage {
public:
  using ConfigPage::ConfigPage;

  bool LoadFromConfig() override {
    // The key is signed and the field unsigned; the cast in SaveFields reverses this one, so an
    // unedited value returns to the key unchanged.
    interval_ = static_cast<uint32_t>(LoadIntKey(keyname::Interval));
    return true;
  }

  void PrepareControls() override { BindChangeNotifications({kSampleInterval}); }

  void DoDataExchange(CDataExchange& dx) override { DdxUInt(dx, kSampleInterval, interval_); }

  void SaveFields() override {
    SamplePageLog().emplace_back("IniCon");
    StoreIntKey(keyname::Interval, static_cast<int32_t>(interval_));
  }

private:
  uint32_t interval_ = 0;
};

// One row ties a layout to its page class. The name is the key for both registrations and also the
// text that the class's SaveFields logs, so the two must be kept equal.
struct Sample {
  const char* name;
  const MessageRow* caption;
  void (*build)(wxWindow&, uint32_t);
  OptionsPageFactory factory;
};

const std::array<Sample, 5> kSamples = {{
    {"IniRcpt", &kCaptionRcpt, BuildRcpt, MakeOptionsPage<SampleRcptPage>},
    {"IniVrfy", &kCaptionVrfy, BuildVrfy, MakeOptionsPage<SampleVrfyPage>},
    {"IniSes", &kCaptionSes, BuildSes, MakeOptionsPage<SampleSesPage>},
    {"IniStd", &kCaptionStd, BuildStd, MakeOptionsPage<SampleStdPage>},
    {"IniCon", &kCaptionCon, BuildCon, MakeOptionsPage<SampleConPage>},
}};

// The program's own layouts the samples replaced, put back by UnregisterSamplePages.
std::vector<PageTemplate>& ReplacedLayouts() {
  // Holds copies, not pointers into the registry, because the registered entries are replaced
  // while these must last until UnregisterSamplePages.
  static std::vector<PageTemplate> layouts;
  return layouts;
}

} // namespace

// Swaps in each sample's layout and page factory, first setting aside the layout it displaces.
// UnregisterSamplePages is the counterpart that undoes this.
void RegisterSamplePages() {
  for (const Sample& sample : kSamples) {
    uint32_t language = 0;
    // The samples are registered as language-prefixed, so the lookup needs a prefix. One language
    // is enough, as a single entry with one builder serves them all.
    const PageTemplate* own = FindPageTemplate(SharedString("ENG_") + sample.name, language);
    // A second call without unregistering finds the sample's own builder here and skips it.
    // Otherwise the sample would be kept as a program layout and later put back as one.
    if (own != nullptr && own->buildPage != sample.build) {
      ReplacedLayouts().push_back(*own);
    }
    AddPageTemplate({sample.name, true, sample.caption, sample.build});
    RegisterOptionsPage(sample.name, sample.factory);
  }
}

void UnregisterSamplePages() {
  for (const Sample& sample : kSamples) {
    RegisterOptionsPage(sample.name, nullptr);
  }
  for (const PageTemplate& layout : ReplacedLayouts()) {
    AddPageTemplate(layout);
  }
  // Emptied after the layouts are back, so that the next round of registering starts with no
  // leftovers and a repeated call restores nothing twice.
  ReplacedLayouts().clear();
  SamplePageLog().clear();
  SampleExchangeWizardFlag() = -1;
}

// The pages append through this reference and tests read the same vector. As a function-local
// static it is built on first use, whatever the initialization order of the test files.
std::vector<std::string>& SamplePageLog() {
  static std::vector<std::string> log;
  return log;
}

int& SampleExchangeWizardFlag() {
  static int flag = -1;
  return flag;
}

} // namespace brask
