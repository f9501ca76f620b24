// The Attachment and Exploit pages of the Options sheet: the first two pages of the Blocking
// group and the eighth and ninth of the default group.
//
// Attachment page (template "IniAtt", tab "Attachment", help anchor "attachment"), per direction:
//   241 / 242  only/except choice           InboundBlockAttInvert / OutboundBlockAttInvert:
//              item 0 "Only the files in the list" stores no, item 1 "Except the files in the
//              list" stores yes; any stored value other than 0 shows item 1
//   57 / 102   list of file-name patterns   InboundBlockAtt / OutboundBlockAtt (UTF-16 lists,
//              entry dialog "EditAtt"), New 58 / 103, Edit 59 / 104, Delete 60 / 105
//   288 / 289  "&Add Unsafe"                appends the built-in unsafe endings the list lacks
//   464 / 465  zip check box                InboundBlockAttInZip / OutboundBlockAttInZip
//   61 / 106   "Action:"                    InboundBlockAttNDRTyp (nine actions, the junk-folder
//              action needs the content-filter add-on) / OutboundBlockAttNDRTyp (three actions,
//              the item index is stored)
//   286 / 287  Exclude                      the four-tab exclusion sheet over
//              InboundExclBlockAtt* / OutboundExclBlockAtt*
// Edit, Delete, the zip box and the action of a direction are enabled while its list holds a
// line; the rest always. The enabling follows every list change; the other controls only mark
// the page modified.
//
// Exploit page (template "IniExpl", tab "Exploit", help anchor "exploit"), per direction the nine
// yes/no keys InboundBlockAtt... / OutboundBlockAtt... AdvAll ("Block all exploits", 303 / 304),
// ExtDot (225 / 226), DblExt (305 / 306), CLSID (189 / 190), ZipPP (462 / 463), Exe (519 / 520),
// ExeZip (521 / 522), MsgPart (247 / 248), MsgExtBody (308 / 309); the actions 320
// InboundBlockExplNDRTyp (nine, junk-folder check) and 321 OutboundBlockExplNDRTyp (three); the
// Exclude buttons 286 / 287 over InboundExclBlockExpl* / OutboundExclBlockExpl*. Every box click
// runs Refresh. While "Block all exploits" of a half is set, the eight tests of that half are
// ticked and disabled, so a save stores yes for all nine keys of the half; the half's action is
// enabled while any of its nine keys is set.
//
// The exclusion sheets write their keys themselves on their own OK; the pages are not marked
// modified by them. GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"
#include "panel/shell/ini_list_binding.h"

#include <array>
#include <cstdint>

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniAttPage : public ConfigPage {
public:
  // Binds the two lists (UTF-16 lists, entry dialog "EditAtt"); the runner sets the unsafe
  // endings as the default lists of 288 and 289.
  explicit Cwm_IniAttPage(const SharedString& templateName);

  // The two lists, the two actions, the two only/except choices, the two zip flags.
  bool LoadFromConfig() override;
  // Fills 61 with the nine actions and 106 with the three, then 241 and 242 with their two
  // items; binds the handlers.
  void PrepareControls() override;
  // 59, 60, 61, 464 by the lines of 57; 104, 105, 106, 465 by the lines of 102.
  void UpdateControlStates() override;
  // 241, 242, the inbound list, the outbound list, 61 with the junk-folder check, 106, 464, 465,
  // then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // InboundBlockAttNDRTyp, OutboundBlockAttNDRTyp, the two only/except flags, the two zip flags
  // (the lists are written by the save tail before).
  void SaveFields() override;

  IniListBinding& InboundList() { return inboundList_; }

  IniListBinding& OutboundList() { return outboundList_; }

  int32_t inboundInvert = 0;
  int32_t outboundInvert = 0;
  ComboField inboundAction;
  ComboField outboundAction;
  int32_t inboundInZip = 0;
  int32_t outboundInZip = 0;

private:
  IniListBinding inboundList_;
  IniListBinding outboundList_;
};

class Cwm_IniExplPage : public ConfigPage {
public:
  // The slots of a half's nine flags, in the order of the layout's check boxes.
  enum Slot : uint8_t { kAll, kExtDot, kDblExt, kClsid, kZipPP, kExe, kExeZip, kMsgPart, kExtBody };

  using Flags = std::array<int32_t, 9>;

  explicit Cwm_IniExplPage(const SharedString& templateName);

  // The eighteen flags and the two actions in the save order.
  bool LoadFromConfig() override;
  // Fills 320 with the nine actions and 321 with the three; every box is a state check.
  void PrepareControls() override;
  // Per half: the action while any of the nine flags is set; with "Block all exploits" set the
  // eight tests ticked; the eight enabled exactly while "Block all exploits" is clear.
  void UpdateControlStates() override;
  // 303, 225, 247, 189, 305, 308, 462, 519, 521, 320 with the junk-folder check, then the same
  // outbound, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The twenty keys in the order of LoadFromConfig.
  void SaveFields() override;

  Flags inbound{};
  Flags outbound{};
  ComboField inboundAction;
  ComboField outboundAction;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
