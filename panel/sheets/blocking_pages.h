// The last seven pages of the Options sheet's Blocking group (seventh to thirteenth page).
//
// Country (template "IniCTY", help anchor "cty"): the blocked countries InboundBlockCTYCountry
// (two-letter codes) shown as country lines in the sorted list box 574, every country of the
// program's country list in the sorted list box 575. A country line is the list entry
// "ac - Ascension Island" with every '-' replaced by a tab, so the boxes show code and name in
// columns. "<-- &New" (568) and a double click in 575 add the selected lines of 575 that 574 does
// not show yet; "&Delete" (569) deletes the selected lines of 574 after the confirmation. The
// check boxes 238 InboundBlockCTYIPHeader and 483 InboundBlockCTYSMTPLevel, the action 573
// InboundBlockCTYNDRTyp and "E&xclude..." (570, InboundExclBlockCTY*) are enabled while 574
// shows a line. A stored code matches a country line only as the whole code before " - "; a
// code the country list does not know is shown and written back as it is stored; codes are
// written in the order of 574, each once, empty ones dropped.
//
// Charset ("IniCharSet", "charset"): the list InboundBlockCharSet (573, New 565, Edit 566,
// Delete 567, entry dialog "EditCharSet"), the four merge buttons 568 to 571 (the built-in
// regional lists that the Options sheet's runner sets), the action 572
// InboundBlockCharSetNDRTyp (enabled with a line) and "E&xclude..." (286,
// InboundExclBlockCharSet*).
//
// IP/Host ("IniIPH", "ip"): the lists InboundBlockIPHIP (310, 311-313, "EditIP", addresses and
// networks; an entry that is no address is refused) and InboundBlockIPHHost (314, 315-317,
// "EditHost"); 238 InboundBlockIPHHeader, 483 InboundBlockIPHSMTPLevel and the action 319
// InboundBlockIPHNDRTyp enabled while either list holds an entry; 590 InboundBlockIPHConnection
// and "E&xclude..." (286, InboundExclBlockIPH*) always.
//
// E-mail ("IniAdr", "address"): four address lists ("EditAdr"): inbound MAIL FROM 209 (210-212)
// and RCPT TO 208 (213-215), outbound MAIL FROM 217 (218-220) and RCPT TO 216 (221-223); 483
// InboundBlockAddressSMTPLevel enabled while an inbound list holds an entry; the actions 324
// InboundBlockToAdrNDRTyp (nine) and 325 OutboundBlockToAdrNDRTyp (three, the index stored)
// always enabled. No Exclude button.
//
// DSN ("IniDSN", "dsn"): 561 InboundBlockDSN; the recipient list InboundBlockDSNToAddress (664,
// 583-585, "EditAdr") usable while 561 is set and 483 InboundBlockDSNSMTPLevel clear; 483, the
// action 667 InboundBlockDSNNDRTyp and "&Exclude..." (668, InboundExclBlockDSN*) follow 561.
//
// Auto IP ("IniABIP", "abip"): 621 InboundBlockABIP switches everything else: the numbers 624
// InboundBlockABIPThreshold, 623 InboundBlockABIPTTL (seconds, 1 to 604800) and 622
// InboundBlockABIPMaxSlots, 483 InboundBlockABIPSMTPLevel, 590 InboundBlockABIPConnection, the
// action 628 InboundBlockABIPNDRTyp and "&Exclude..." (286, InboundExclBlockABIP*).
//
// Absolute ("IniAbs", "absolute"): 404 InboundBlockAbs, the action 407 InboundBlockAbsNDRTyp and
// "&Exclude..." (406, InboundExclBlockAbs*); nothing is ever disabled.
//
// Every inbound action refuses the junk-folder action without the content-filter add-on. The
// exclusion sheets write their keys on their own OK. GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "panel/sheets/config_page.h"
#include "panel/shell/ini_list_binding.h"

#include <cstdint>

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniCTYPage : public ConfigPage {
public:
  explicit Cwm_IniCTYPage(const SharedString& templateName);

  // The two flags, the action, the blocked-country lines and every country line.
  bool LoadFromConfig() override;
  // Fills 573 with the nine actions; binds the buttons, the double click in 575, the state
  // checks 238 and 483 and the Exclude button.
  void PrepareControls() override;
  // 569, 570, 238, 483 and 573 by the lines of 574.
  void UpdateControlStates() override;
  // 574, 575, 238, 483, 573 with the junk-folder check, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The two flags, the action, then the code list.
  void SaveFields() override;

  // "<-- &New" and the double click in 575.
  void OnAddCountries();
  // "&Delete".
  void OnDeleteCountries();

  // The country line of a stored code: the country list entry whose code is exactly code (the
  // text before " - "), with every '-' a tab; code itself when there is none.
  static SharedString CountryLineOfCode(const SharedString& code);
  // The code a line of 574 stands for: the code of a country line, any other line as it is.
  static SharedString CodeOfLine(const SharedString& line);

  int32_t ipHeader = 0;
  int32_t smtpLevel = 0;
  ComboField action;
  StringArray blockedLines;
  StringArray allLines;
};

class Cwm_IniCharSetPage : public ConfigPage {
public:
  explicit Cwm_IniCharSetPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  // 566, 567 and 572 by the entries of 573.
  void UpdateControlStates() override;
  // The list, 572 with the junk-folder check, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  IniListBinding& List() { return list_; }

  ComboField action;

private:
  IniListBinding list_;
};

class Cwm_IniIPHPage : public ConfigPage {
public:
  explicit Cwm_IniIPHPage(const SharedString& templateName);

  // The two lists, the action, 238, 483, 590.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  // Edit and Delete of each list by its entries; 238, 483 and 319 while either list holds one.
  void UpdateControlStates() override;
  // The IP list, the host list, 238, 483, 590, 319 with the junk-folder check.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  IniListBinding& IpList() { return ipList_; }

  IniListBinding& HostList() { return hostList_; }

  ComboField action;
  int32_t ipHeader = 0;
  int32_t smtpLevel = 0;
  int32_t connection = 0;

private:
  IniListBinding ipList_;
  IniListBinding hostList_;
};

class Cwm_IniAdrPage : public ConfigPage {
public:
  explicit Cwm_IniAdrPage(const SharedString& templateName);

  // The four lists, the two actions, 483.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  // Edit and Delete of each list by its entries; 483 while an inbound list holds one.
  void UpdateControlStates() override;
  // The four lists, 324 with the junk-folder check, 325, 483.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  IniListBinding& InboundFrom() { return inboundFrom_; }

  IniListBinding& InboundTo() { return inboundTo_; }

  IniListBinding& OutboundFrom() { return outboundFrom_; }

  IniListBinding& OutboundTo() { return outboundTo_; }

  ComboField inboundAction;
  ComboField outboundAction;
  int32_t smtpLevel = 0;

private:
  IniListBinding inboundFrom_;
  IniListBinding inboundTo_;
  IniListBinding outboundFrom_;
  IniListBinding outboundTo_;
};

class Cwm_IniDSNPage : public ConfigPage {
public:
  explicit Cwm_IniDSNPage(const SharedString& templateName);

  // The list, 561, 483, the action.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  // From the fields: 483, 667, 668 by 561; the list and New by 561 set and 483 clear; Edit and
  // Delete when the list also holds an entry.
  void UpdateControlStates() override;
  // 561, the list, 667 with the junk-folder check, 483, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The list (save tail), 561, the action, 483.
  void SaveFields() override;

  IniListBinding& List() { return list_; }

  int32_t block = 0;
  ComboField action;
  int32_t smtpLevel = 0;

private:
  IniListBinding list_;
};

class Cwm_IniABIPPage : public ConfigPage {
public:
  // The lifetime's bounds in seconds.
  static constexpr int32_t kMinLifetime = 1;
  static constexpr int32_t kMaxLifetime = 604800;

  explicit Cwm_IniABIPPage(const SharedString& templateName);

  // 621, 483, 590, the action, 622, 623, 624.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  // Everything but 621 by 621.
  void UpdateControlStates() override;
  // 621, 622, 623 (then its range), 624, 483, 590, 628 with the junk-folder check.
  void DoDataExchange(CDataExchange& dx) override;
  // 621, 622, 623, 624, the action, 483, 590.
  void SaveFields() override;

  int32_t enable = 0;
  uint32_t maxSlots = 0;
  uint32_t lifetime = 0;
  uint32_t threshold = 0;
  int32_t smtpLevel = 0;
  int32_t connection = 0;
  ComboField action;
};

class Cwm_IniAbsPage : public ConfigPage {
public:
  explicit Cwm_IniAbsPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  // 404, 407 with the junk-folder check; enables nothing.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t block = 0;
  ComboField action;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
