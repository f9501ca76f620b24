// The two check-list pages of the Options sheet's Global Exclude group.
//
// DNSWL ("IniExclDNSWL", help anchor "excludednswl", eighth page of the group):
//   52  InboundExclDNSWL                   switches the two check lists
//   707 trust levels (4 lines)             InboundExclDNSWLTrust: line i checked <-> bit i set
//   706 categories (16 lines)              InboundExclDNSWLCategory: the same
//   238 InboundExclSLSIPHeader             shared with the SLS/RBL page (one value per sheet);
//                                          always enabled
//   Clicks on 52 and 238 run Refresh. Ticking a line marks nothing modified (OK and Apply still
//   write the lines as shown). Saving sets and clears only the bits of the shown lines: the bits
//   above them keep the values read when the page opened, so a mask the store holds with every
//   bit set (its registered value) stays so in its unshown bits.
// Options ("IniExclOpt", "excludeopt", last page): the 29 check methods of ExclusionMethods() in
//   both check lists; line i of 643 is the method's white-list key, line i of 644 its key of all
//   other exclusions (yes/no keys). 643 is enabled while the stored OutboundAddressWhiteList is
//   yes when the page's controls were last loaded (not the unsaved box of the White List page);
//   its lines are written as shown either way. Ticking lines marks nothing modified.
//
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/sheets/config_page.h"

#include <cstdint>
#include <span>

class wxCheckListBox;

namespace brask {

// One check method of the Options page: its line and its two keys.
struct ExclusionMethod {
  const MessageRow* label;
  const char* whiteListKey;
  const char* globalKey;
};

// The 29 methods in the order of the lines.
std::span<const ExclusionMethod> ExclusionMethods();

// The lines of the DNSWL page's lists in order (line i stands for bit i).
std::span<const MessageRow* const> DnswlCategoryLabels();
std::span<const MessageRow* const> DnswlTrustLabels();

// Fills a check list with the labels in the current language, line i checked when bit i of mask
// is set.
void FillMaskList(wxCheckListBox& list, std::span<const MessageRow* const> labels, int32_t mask);
// mask with bit i set or cleared by line i of the list; the bits above the lines kept.
int32_t MaskFromList(const wxCheckListBox& list, int32_t mask);

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniExclDNSWLPage : public ConfigPage {
public:
  // Shares InboundExclSLSIPHeader.
  explicit Cwm_IniExclDNSWLPage(const SharedString& templateName);

  // InboundExclDNSWL, InboundExclSLSIPHeader.
  bool LoadFromConfig() override;
  // Reads the two masks and fills the check lists; binds 52 and 238.
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 52, 238, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The category and trust masks from the lines, then InboundExclDNSWL, InboundExclSLSIPHeader.
  void SaveFields() override;

  int32_t enable = 0;
  int32_t ipHeader = 0;
  int32_t categoryMask = 0;
  int32_t trustMask = 0;
};

class Cwm_IniExclOptPage : public ConfigPage {
public:
  using ConfigPage::ConfigPage;

  // Fills both check lists from the keys of every method.
  void PrepareControls() override;
  // 643 by the stored OutboundAddressWhiteList.
  void UpdateControlStates() override;
  // UpdateControlStates (the check lists are read when the page is saved).
  void DoDataExchange(CDataExchange& dx) override;
  // Every method's white-list key, then every method's key of all other exclusions.
  void SaveFields() override;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
