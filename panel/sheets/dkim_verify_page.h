// The DKIM verification page (template "IniDKIMVrfy", help anchor "dkim-vrfy"): in the DKIM
// group (tab "DKIM Verify") and in the Spam group, where the sheet titles it "DKIM".
//
//   680 "Verify DKIM signature"             InboundVerifyDKIM      switches 683
//   683 "&Exclude..."                       exclusion sheet over InboundExclVerifyDKIM*
//   708 "Verify using ADSP ..."             InboundVerifyDKIMADSP
//   679 "Block messages when ... not valid" InboundBlockDKIM       switches 681 and 682
//   681 "Action:"                           InboundBlockDKIMNDRTyp (action combo box; the
//                                           junk-folder action needs the content-filter add-on)
//   682 "&Exclude..."                       exclusion sheet over InboundExclBlockDKIM*
//
// A disabled control keeps its value and is written like the others. Save writes
// InboundBlockDKIM, InboundVerifyDKIM, InboundVerifyDKIMADSP, then the action code. The
// exclusion sheets write their keys themselves on their own OK; the page is not marked modified
// by them.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"

#include <cstdint>

class wxWindow;

namespace brask {

// The runner of the four-tab exclusion sheet (parent, IP key, host key, MAIL FROM key, RCPT TO
// key); its result is ignored.
using ExclusionSheetRunner = int (*)(wxWindow* parent, const char* ipKey, const char* hostKey,
                                     const char* fromKey, const char* toKey);
// Sets the runner the two Exclude buttons call (null: RunExclusionSheet, the default; tests set
// a recording runner).
void SetDkimExclusionSheetRunner(ExclusionSheetRunner runner);

// NOLINTBEGIN(readability-identifier-naming): the page class keeps its name.
class Cwm_IniDKIMVrfyPage : public ConfigPage {
public:
  explicit Cwm_IniDKIMVrfyPage(const SharedString& templateName);

  // The three flags and the action's combo index.
  bool LoadFromConfig() override;
  // Fills 681 with the nine actions and binds the controls.
  void PrepareControls() override;
  // 681 and 682 by the block flag, 683 by the verify flag.
  void UpdateControlStates() override;
  // 679, 680, 708, the index of 681 and the junk-folder check, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  void OnExcludeVerify();
  void OnExcludeBlock();

  int32_t verify = 0;
  int32_t adsp = 0;
  int32_t block = 0;
  ComboField action;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
