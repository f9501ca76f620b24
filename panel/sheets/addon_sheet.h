// The content-filter add-on sheet: asks how the site's Exchange handles the junk-mail folder and
// keeps the answer in "AdminBRFQueryStatus" (0 without the add-on, 1 with it, 2 an Outlook rule
// on the spam header line; 99 not asked yet).
//
// RunBRFSheet(parent, 1) is the wizard the Options sheet starts before the Blocking or Spam group
// is first shown: the introduction page "BRFInt", then the question "BRFQry", with Back, Next
// and Finish. Any other mode (the View menu passes 2) shows the question alone as a plain
// property sheet. A stored value outside 0 to 2 (99 among them) is shown as the first text. OK or
// Finish stores the chosen index and writes "brask.ini"; when the file cannot be written the
// write-back message is shown, the page still counts as saved and the value stays in the store.
//
// GUI thread only.
#pragma once

#include "panel/shell/hyper_link.h"
#include "panel/shell/prop_sheet.h"

#include <cstdint>

class wxWindow;

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the sheet and page classes keep their names.
class Cwm_BRFPropSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

  wxDECLARE_CLASS(Cwm_BRFPropSheet);
};

class BRFIntroPage : public SettingsPage {
public:
  using SettingsPage::SettingsPage;

  // Writes "brask.ini" (the message on failure), then the base.
  bool Save() override;
};

class BRFQueryPage : public SettingsPage {
public:
  using SettingsPage::SettingsPage;

  // Fills 533 with the three texts, gives the links their addresses, then the base start.
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  // Stores the index under "AdminBRFQueryStatus", writes "brask.ini" (the message on failure),
  // then the base.
  bool Save() override;

  // Nothing depends on the choice.
  void UpdateControlStates() {}

  CHyperLink moreInformationLink; // 534
  CHyperLink purchaseLink;        // 606
  int32_t index = 0;              // 533
};

// NOLINTEND(readability-identifier-naming)

// Runs the sheet (see above) and returns its modal result: 1 OK, 12325 Finish, 2 Cancel, -1
// when it cannot be made.
int RunBRFSheet(wxWindow* parent, int32_t mode);

} // namespace brask
