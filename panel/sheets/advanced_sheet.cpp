// The Advanced Configuration sheet and its runner.
#include "panel/sheets/advanced_sheet.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/text_slice.h"
#include "panel/resources/conf_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/advanced_more_pages.h"
#include "panel/sheets/advanced_pages.h"
#include "panel/sheets/advanced_texts.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/sim_dialog.h"

#include <array>
#include <memory>

namespace brask {

// Builds the sheet from a table of tabs, fills every page from the store and shows the result
// modally. For each tab, MakeFilledPage creates the page on its template and calls the FillPage
// overload for its type; pages without special rules fall back to the one for AdvancedConfigPage.
// Filling happens before the sheet is shown, since the pages only display and save what they hold.
// The small conversion functions at the end turn stored values into what the controls need.
wxIMPLEMENT_CLASS(Cwm_ConfPropSheet, Cwm_BasePropSheet);

namespace {

constexpr const char* kIPAddressAnchor = "IPAddress";
// Shifting by 20 bits divides by 1048576.
constexpr uint32_t kMegabyteShift = 20;

// The identity rules: every key field of the page takes its key's stored value.
void FillKeyFields(AdvancedConfigPage& page) {
  for (KeyText& field : page.texts) {
    field.value = LoadTextKeyForEdit(field.key);
  }
  for (KeyFlag& field : page.flags) {
    field.value = LoadIntKey(field.key);
  }
  for (KeyNumber& field : page.numbers) {
    // Undoes the cast made on saving: a stored -1 becomes 4294967295.
    field.value = static_cast<uint32_t>(LoadIntKey(field.key));
  }
}

void FillPage(AdvancedConfigPage& page) {
  FillKeyFields(page);
}

void FillPage(Cwm_ConfIPPage& page) {
  FillKeyFields(page);
  // These two texts are loaded a second time, now without trailing blanks, so this must follow
  // FillKeyFields or the general load would overwrite them.
  for (const int32_t controlId : {kCtlBindAddress, kCtlMainMachineName}) {
    if (KeyText* field = page.TextField(controlId)) {
      field->value = WxFromAnsi(TextWithoutTrailingBlanks(LoadTextKey(field->key)));
    }
  }
  ConfigStore* store = GetAppContext() == nullptr ? nullptr : GetAppContext()->GetConfig();
  if (store != nullptr) {
    page.officialAddress =
        WxFromAnsi(FirstListEntry(store->GetTextListByName(keyname::SMTPNATWanIPAddress)));
  }
}

void FillPage(Cwm_ConfDSNPage& page) {
  FillKeyFields(page);
  LoadIndexField(page.format, keyname::DSNFormat);
  LoadIndexField(page.returnContent, keyname::DSNReturnContent);
}

void FillPage(Cwm_ConfDNSPage& page) {
  page.udpIndex = DnsComboIndex(LoadIntKey(keyname::DNSUseUDP));
  page.systemResolverIndex = DnsComboIndex(LoadIntKey(keyname::DNSUseGetHostByName));
}

void FillPage(Cwm_ConfAWLPage& page) {
  FillKeyFields(page);
  page.masterAddress = LoadTextKeyForEdit(keyname::OutboundAWLIP);
  // Yes selects item 0 here, the reverse of the DNS lists.
  page.masterUdpIndex = WhiteListUdpComboIndex(LoadIntKey(keyname::InboundAWLUDP));
  page.clientUdpIndex = WhiteListUdpComboIndex(LoadIntKey(keyname::OutboundAWLUDP));
  ConfigStore* store = GetAppContext() == nullptr ? nullptr : GetAppContext()->GetConfig();
  if (store != nullptr) {
    page.allowed.Assign(StringArray::FromIpNetworks(
        store->GetValueByName(keyname::InboundAWLAllowIP).NetworkList()));
  }
}

void FillPage(Cwm_ConfAdvPage& page) {
  FillKeyFields(page);
  page.diskThreshold.Load(LoadIntKey(keyname::DiskFullAlert));
  page.languageIndex = LanguageComboIndex(LoadTextKey(keyname::Language));
}

// Makes the page of a tab on its language-prefixed template and fills it.
template <class Page>
std::unique_ptr<SettingsPage> MakeFilledPage(const char* baseName) {
  auto page = std::make_unique<Page>(DialogResourceName(baseName));
  // The overload is chosen by the static type of the page. The special overloads must be declared
  // above this template; one added below it would not be found, and the general fill would be used
  // silently.
  FillPage(*page);
  return page;
}

// A plain function pointer stands for the page type, which lets tabs of different classes share
// one constexpr table.
struct Tab {
  const char* baseName;
  std::unique_ptr<SettingsPage> (*make)(const char* baseName);
  const char* helpAnchor = nullptr; // on the options manual page; null: no help
};

// The tabs in the order they are added to the sheet.
constexpr std::array<Tab, 12> kTabs = {
    Tab{kConfMS1TemplateName, MakeFilledPage<Cwm_ConfMS1Page>},
    Tab{kConfMS2TemplateName, MakeFilledPage<Cwm_ConfMS2Page>},
    Tab{kConfMS3TemplateName, MakeFilledPage<Cwm_ConfMS3Page>},
    Tab{kConfIPTemplateName, MakeFilledPage<Cwm_ConfIPPage>, kIPAddressAnchor},
    Tab{kConfDSNTemplateName, MakeFilledPage<Cwm_ConfDSNPage>},
    Tab{kConfDNSTemplateName, MakeFilledPage<Cwm_ConfDNSPage>},
    Tab{kConfThrTemplateName, MakeFilledPage<Cwm_ConfThrPage>},
    Tab{kConfAdmTemplateName, MakeFilledPage<Cwm_ConfAdmPage>},
    Tab{kConfESMTPTemplateName, MakeFilledPage<Cwm_ConfESMTPPage>},
    Tab{kConfSMTPTemplateName, MakeFilledPage<Cwm_ConfSMTPPage>},
    Tab{kConfAWLTemplateName, MakeFilledPage<Cwm_ConfAWLPage>},
    Tab{kConfAdvTemplateName, MakeFilledPage<Cwm_ConfAdvPage>},
};

} // namespace

void Cwm_ConfPropSheet::OnOK() {
  // If the save reports failure the sheet stays open. IsModal is tested because EndModal is valid
  // only for a dialog shown modally.
  if (SaveShownPages() && IsModal()) {
    EndModal(wxID_OK);
  }
}

int RunAdvancedConfigurationSheet(wxWindow* parent) {
  Cwm_ConfPropSheet sheet(parent, GetLocalizedText(kRowCaptionConfiguration), 0);
  for (const Tab& tab : kTabs) {
    std::unique_ptr<SettingsPage> page = tab.make(tab.baseName);
    // The help topic has to be set before the page is moved into the sheet, as the pointer is
    // empty afterwards.
    if (tab.helpAnchor != nullptr) {
      page->SetHelpTopic(OptionsHelpAddress(), SharedString(tab.helpAnchor));
    }
    (void)sheet.AddPage(std::move(page));
  }
  return sheet.DoModal();
}

SharedString TextWithoutTrailingBlanks(const SharedString& stored) {
  SharedString text = stored;
  text.TrimRightBlanks();
  return text;
}

SharedString FirstListEntry(const StringArray& entries) {
  SharedString first;
  (void)entries.GetAt(1, first);
  return first;
}

// Any value other than 0 counts as yes, not just 1.
int32_t DnsComboIndex(int32_t flag) {
  return flag != 0 ? 1 : 0;
}

int32_t WhiteListUdpComboIndex(int32_t flag) {
  return flag != 0 ? 0 : 1;
}

uint32_t DiskFullAlertMegabytes(int32_t storedBytes) {
  // The cast comes before the shift so that a negative count is read as a large unsigned one: -1
  // gives 4095. Fractions are dropped, so 1500000 bytes show as 1.
  return static_cast<uint32_t>(storedBytes) >> kMegabyteShift;
}

int32_t LanguageComboIndex(const SharedString& stored) {
  constexpr std::array<const char*, 5> kCodes = {"ENG", "DEU", "FRA", "ITA", "ESP"};
  for (size_t i = 0; i < kCodes.size(); ++i) {
    if (TextSlice(stored).EqualsNoCaseExact(SharedString(kCodes[i]))) {
      // Item 0 is kept for no match, hence the added 1: "fra" is found at position 2 and selects
      // item 3. The order of the codes must match LanguageCodeOfItem.
      return static_cast<int32_t>(i) + 1;
    }
  }
  return 0;
}

} // namespace brask
