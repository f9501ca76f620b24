// The DNSWL and Options pages of the Global Exclude group.
#include "panel/sheets/exclude_check_pages.h"

#include "config/config_keys.h"
#include "panel/resources/exclude_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/page_controls.h"
#include "panel/shell/data_exchange.h"

#include <wx/checklst.h>

#include <array>

namespace brask {
namespace {

// The position in this table is the bit number in the category mask. Entries 0 and 1 share one
// label but are separate bits; dropping either would shift every later category. The financial
// entry at position 2, for example, stands for mask value 4.
constexpr std::array<const MessageRow*, 16> kCategoryLabels = {
    &kRowDnswlCategoryNotInUse,      &kRowDnswlCategoryNotInUse,
    &kRowDnswlCategoryFinancial,     &kRowDnswlCategoryEmailProviders,
    &kRowDnswlCategoryOrganisations, &kRowDnswlCategoryNetworkProviders,
    &kRowDnswlCategoryPersonal,      &kRowDnswlCategoryTravel,
    &kRowDnswlCategoryPublic,        &kRowDnswlCategoryMedia,
    &kRowDnswlCategorySpecial,       &kRowDnswlCategoryEducation,
    &kRowDnswlCategoryHealthcare,    &kRowDnswlCategoryManufacturing,
    &kRowDnswlCategoryRetail,        &kRowDnswlCategoryMarketing,
};

// Positions are bit numbers here too: none is 1, low 2, medium 4 and high 8. The levels are
// separate bits, so several can be ticked at once.
constexpr std::array<const MessageRow*, 4> kTrustLabels = {
    &kRowDnswlTrustNone, &kRowDnswlTrustLow, &kRowDnswlTrustMedium, &kRowDnswlTrustHigh};

// The position of an entry is its line in both lists of the Options page. PrepareControls fills
// the lines in this order and SaveFields maps line numbers back through it. The array size must
// match the number of entries: with too few, the rest would hold null pointers, which
// PrepareControls dereferences.
constexpr std::array<ExclusionMethod, 29> kMethods = {{
    {&kRowExclMethodAtt, keyname::InboundAddressWhiteListExclAtt, keyname::InboundGlobalExclAtt},
    {&kRowExclMethodExpl, keyname::InboundAddressWhiteListExclExpl, keyname::InboundGlobalExclExpl},
    {&kRowExclMethodSubj, keyname::InboundAddressWhiteListExclSubj, keyname::InboundGlobalExclSubj},
    {&kRowExclMethodText, keyname::InboundAddressWhiteListExclText, keyname::InboundGlobalExclText},
    {&kRowExclMethodHtml, keyname::InboundAddressWhiteListExclHTML, keyname::InboundGlobalExclHTML},
    {&kRowExclMethodHdr, keyname::InboundAddressWhiteListExclHdr, keyname::InboundGlobalExclHdr},
    {&kRowExclMethodCty, keyname::InboundAddressWhiteListExclCTY, keyname::InboundGlobalExclCTY},
    {&kRowExclMethodCharSet, keyname::InboundAddressWhiteListExclCharSet,
     keyname::InboundGlobalExclCharSet},
    {&kRowExclMethodIph, keyname::InboundAddressWhiteListExclIPH, keyname::InboundGlobalExclIPH},
    {&kRowExclMethodAdr, keyname::InboundAddressWhiteListExclAdr, keyname::InboundGlobalExclAdr},
    {&kRowExclMethodDsn, keyname::InboundAddressWhiteListExclDSN, keyname::InboundGlobalExclDSN},
    {&kRowExclMethodAbip, keyname::InboundAddressWhiteListExclABIP, keyname::InboundGlobalExclABIP},
    {&kRowExclMethodAbs, keyname::InboundAddressWhiteListExclAbs, keyname::InboundGlobalExclAbs},
    {&kRowExclMethodSls, keyname::InboundAddressWhiteListExclSLS, keyname::InboundGlobalExclSLS},
    {&kRowExclMethodGreyList, keyname::InboundAddressWhiteListExclGreyList,
     keyname::InboundGlobalExclGreyList},
    {&kRowExclMethodCcs, keyname::InboundAddressWhiteListExclCCS, keyname::InboundGlobalExclCCS},
    {&kRowExclMethodBayes, keyname::InboundAddressWhiteListExclBayes,
     keyname::InboundGlobalExclBayes},
    {&kRowExclMethodHeur, keyname::InboundAddressWhiteListExclHeur, keyname::InboundGlobalExclHeur},
    {&kRowExclMethodSpf, keyname::InboundAddressWhiteListExclSPF, keyname::InboundGlobalExclSPF},
    {&kRowExclMethodSurbl, keyname::InboundAddressWhiteListExclSURBL,
     keyname::InboundGlobalExclSURBL},
    {&kRowExclMethodSeba, keyname::InboundAddressWhiteListExclSEBA, keyname::InboundGlobalExclSEBA},
    {&kRowExclMethodBcks, keyname::InboundAddressWhiteListExclBCKS, keyname::InboundGlobalExclBCKS},
    {&kRowExclMethodPhi, keyname::InboundAddressWhiteListExclPhi, keyname::InboundGlobalExclPhi},
    {&kRowExclMethodNoTo, keyname::InboundAddressWhiteListExclNoTo, keyname::InboundGlobalExclNoTo},
    {&kRowExclMethodNoFrom, keyname::InboundAddressWhiteListExclNoFrom,
     keyname::InboundGlobalExclNoFrom},
    {&kRowExclMethodFromUs, keyname::InboundAddressWhiteListExclFromUs,
     keyname::InboundGlobalExclFromUs},
    {&kRowExclMethodNoMx, keyname::InboundAddressWhiteListExclNoMx, keyname::InboundGlobalExclNoMx},
    {&kRowExclMethodEmp, keyname::InboundAddressWhiteListExclEMP, keyname::InboundGlobalExclEMP},
    {&kRowExclMethodUdm, keyname::InboundAddressWhiteListExclUDM, keyname::InboundGlobalExclUDM},
}};

// Only the lines of a 32-bit mask can be shown.
constexpr unsigned kMaskBits = 32;

// Gives null both for an absent control and for one of another type, so callers test the result
// before using it.
wxCheckListBox* CheckList(wxWindow& page, int32_t id) {
  return dynamic_cast<wxCheckListBox*>(page.FindWindow(id));
}

// The line must be below 32, since a longer shift is undefined; callers test against kMaskBits
// first. The unsigned one keeps bit 31 well defined.
uint32_t Bit(unsigned line) {
  return uint32_t{1} << line;
}

} // namespace

// The span refers to a constant with static storage, so callers may keep it for as long as the
// program runs.
std::span<const ExclusionMethod> ExclusionMethods() {
  return kMethods;
}

std::span<const MessageRow* const> DnswlCategoryLabels() {
  return kCategoryLabels;
}

std::span<const MessageRow* const> DnswlTrustLabels() {
  return kTrustLabels;
}

void FillMaskList(wxCheckListBox& list, std::span<const MessageRow* const> labels, int32_t mask) {
  // Without this, filling the list again would add a second set of lines, and those would be tied
  // to the wrong bits.
  list.Clear();
  const auto bits = static_cast<uint32_t>(mask);
  for (const MessageRow* label : labels) {
    // Append returns the new line's index, which serves both as the line to tick and as the bit to
    // test.
    const int line = list.Append(WxFromAnsi(GetLocalizedText(*label)));
    list.Check(static_cast<unsigned>(line),
               static_cast<unsigned>(line) < kMaskBits && (bits & Bit(line)) != 0);
  }
}

int32_t MaskFromList(const wxCheckListBox& list, int32_t mask) {
  auto bits = static_cast<uint32_t>(mask);
  // Ends at the shorter of the list and the mask, so an empty list returns the mask unchanged.
  for (unsigned line = 0; line < list.GetCount() && line < kMaskBits; ++line) {
    bits = list.IsChecked(line) ? (bits | Bit(line)) : (bits & ~Bit(line));
  }
  return static_cast<int32_t>(bits);
}

// ---- DNSWL -----------------------------------------------------------------------------------

Cwm_IniExclDNSWLPage::Cwm_IniExclDNSWLPage(const SharedString& templateName)
    : ConfigPage(templateName) {
  // Done in the constructor, so the field is registered as the shared value before the page loads
  // or saves it.
  ShareKey(keyname::InboundExclSLSIPHeader, ipHeader);
}

// Reads only the two check box flags. The masks are read in PrepareControls, right where the lists
// are filled from them.
bool Cwm_IniExclDNSWLPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::InboundExclDNSWL);
  ipHeader = LoadIntKey(keyname::InboundExclSLSIPHeader);
  return true;
}

void Cwm_IniExclDNSWLPage::PrepareControls() {
  // The masks stay in the fields after the lists are filled, because SaveFields needs their
  // unshown bits as the starting value for MaskFromList.
  categoryMask = LoadIntKey(keyname::InboundExclDNSWLCategory);
  trustMask = LoadIntKey(keyname::InboundExclDNSWLTrust);
  if (wxCheckListBox* list = CheckList(*this, kCtlExclDnswlCategory)) {
    FillMaskList(*list, kCategoryLabels, categoryMask);
  }
  if (wxCheckListBox* list = CheckList(*this, kCtlExclDnswlTrust)) {
    FillMaskList(*list, kTrustLabels, trustMask);
  }
  BindStateCheck(kCtlExclDnswlEnable, enable);
  BindStateCheck(kCtlExclIpHeader, ipHeader);
}

void Cwm_IniExclDNSWLPage::UpdateControlStates() {
  // Disabling leaves the ticks in place, and SaveFields still reads them, so switching the lookup
  // off does not lose the chosen categories and levels.
  EnableControls(*this, {kCtlExclDnswlCategory, kCtlExclDnswlTrust}, enable != 0);
}

void Cwm_IniExclDNSWLPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlExclDnswlEnable, enable);
  DdxCheck(dx, kCtlExclIpHeader, ipHeader);
  UpdateControlStates();
}

void Cwm_IniExclDNSWLPage::SaveFields() {
  // The lists take no part in DoDataExchange, so their ticks are collected here. If a list is not
  // found, the mask read at the start is written back as it was.
  if (const wxCheckListBox* list = CheckList(*this, kCtlExclDnswlCategory)) {
    categoryMask = MaskFromList(*list, categoryMask);
  }
  if (const wxCheckListBox* list = CheckList(*this, kCtlExclDnswlTrust)) {
    trustMask = MaskFromList(*list, trustMask);
  }
  // The masks need the integer form, as each bit counts; the flags below are yes/no values and use
  // StoreFlagKey.
  StoreIntKey(keyname::InboundExclDNSWLCategory, categoryMask);
  StoreIntKey(keyname::InboundExclDNSWLTrust, trustMask);
  StoreFlagKey(keyname::InboundExclDNSWL, enable);
  StoreFlagKey(keyname::InboundExclSLSIPHeader, ipHeader);
}

// ---- Options ---------------------------------------------------------------------------------

void Cwm_IniExclOptPage::PrepareControls() {
  wxCheckListBox* whiteList = CheckList(*this, kCtlExclOptWhiteList);
  wxCheckListBox* global = CheckList(*this, kCtlExclOptGlobal);
  // Both lists are required. SaveFields makes the same test, so if one is missing nothing is shown
  // and no method key is written.
  if (whiteList == nullptr || global == nullptr) {
    return;
  }
  whiteList->Clear();
  global->Clear();
  // Each list gets its own pass over the table, so line i means method i in both, and any nonzero
  // stored value shows as ticked.
  for (const ExclusionMethod& method : kMethods) {
    const wxString label = WxFromAnsi(GetLocalizedText(*method.label));
    whiteList->Check(static_cast<unsigned>(whiteList->Append(label)),
                     LoadIntKey(method.whiteListKey) != 0);
  }
  for (const ExclusionMethod& method : kMethods) {
    const wxString label = WxFromAnsi(GetLocalizedText(*method.label));
    global->Check(static_cast<unsigned>(global->Append(label)), LoadIntKey(method.globalKey) != 0);
  }
}

void Cwm_IniExclOptPage::UpdateControlStates() {
  // The page has no field for this switch and asks the configuration each time. Only the
  // white-list column depends on it; the global list is left alone.
  EnableControls(*this, {kCtlExclOptWhiteList}, LoadIntKey(keyname::OutboundAddressWhiteList) != 0);
}

// The page has no fields to transfer, because its ticks go straight between lists and keys. Only
// the enabled state is brought up to date.
void Cwm_IniExclOptPage::DoDataExchange(CDataExchange& /*dx*/) {
  UpdateControlStates();
}

void Cwm_IniExclOptPage::SaveFields() {
  const wxCheckListBox* whiteList = CheckList(*this, kCtlExclOptWhiteList);
  const wxCheckListBox* global = CheckList(*this, kCtlExclOptGlobal);
  if (whiteList == nullptr || global == nullptr) {
    return;
  }
  // Relies on PrepareControls having filled the lists, so that every line up to the table size
  // exists. Each method is written as 1 or 0, including the unticked ones, so removing a tick
  // clears its key.
  for (unsigned line = 0; line < kMethods.size(); ++line) {
    StoreFlagKey(kMethods[line].whiteListKey, whiteList->IsChecked(line) ? 1 : 0);
  }
  // A second pass, so all white-list keys are stored before the first global key.
  for (unsigned line = 0; line < kMethods.size(); ++line) {
    StoreFlagKey(kMethods[line].globalKey, global->IsChecked(line) ? 1 : 0);
  }
}

} // namespace brask
