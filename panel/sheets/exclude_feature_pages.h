// Five pages of the Options sheet's Global Exclude group that switch the exclusions depending on
// a feature of the server. The White List page is also the second page of the default group.
//
// White List ("IniExclAWL", help anchor "excludewl"):
//   368 OutboundAddressWhiteList           switches 410, 481, 369, 648, 649 (disabled controls
//                                          keep and write their values)
//   410 OutboundAddressWhiteListUserBased, 481 OutboundAddressWhiteListAutoPack
//   369 OutboundAddressWhiteListMaxSlots   an unsigned number that fits the key (0..2147483647)
//   648 OutboundAddressWhiteListFeedAdd, 649 OutboundAddressWhiteListFeedDel (mailbox addresses;
//                                          trailing blanks cut on save)
//   635 "Enable global White List"         no key: always clear and disabled
//   Clicks on 368, 410, 481 run Refresh; edits of 369, 648, 649 mark the page modified.
// SLS/RBL ("IniExclSLS", "excludesls"):
//   52  InboundExclSLS                     switches everything below
//   172 ExclSLSIP (173-175, "Add &Common" 176), 457 ExclSLSDom (458-460): "EditSLS" text lists in
//       their stored order (one entry may name a comma-separated group of services); Edit and
//       Delete also follow their own list; "Add &Common" merges the page's two built-in zones
//       (blank by default: nothing is added, the page is still marked modified)
//   238 InboundExclSLSIPHeader             shared with the DNSWL page (one value per sheet)
//   Clicks on 52 and 238 run Refresh.
// DKIM ("IniExclDKIM", "excludedkim"): 678 InboundExclDKIM switches the sender list 677
//   InboundExclDKIMFromAddress (583-585, "Add &Common" 647; "EditAdr", sorted); a click on 678
//   runs Refresh.
// SPF ("IniExclSPF", "excludespf"): 467 InboundExclSPF (shared with the Other page) switches the
//   sender list 702 InboundExclSPFFromAddress (583-585, "Add &Common" 647) and 238
//   InboundExclSPFIPHeader; a click on 467 runs Refresh, a click on 238 alone changes nothing
//   until the page is saved.
// On the DKIM and SPF pages an empty list excludes every sender whose signature is valid (or whose
// SPF result is PASS), a filled one only those matching an entry; their built-in common entries
// are empty by default.
// Other ("IniExclOth", "exclude"): 389 InboundExclTLS, 390 InboundExclAuth, 449
//   InboundExclMailList, 467 InboundExclSPF (shared with the SPF page); clicks mark the page
//   modified, nothing is disabled.
//
// Unchecking a title box keeps its lists, which are written unchanged. GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"
#include "panel/shell/ini_list_binding.h"

#include <wx/string.h>

#include <cstdint>

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniExclAWLPage : public ConfigPage {
public:
  using ConfigPage::ConfigPage;

  // The six keys; the global-list field cleared.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 368, 410, 481, 369 (number), 648, 649 (texts), 635, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The three flags, the number and the two texts.
  void SaveFields() override;

  int32_t enable = 0;
  int32_t userBased = 0;
  int32_t autoPack = 0;
  uint32_t maxSlots = 0;
  wxString feedAdd;
  wxString feedDel;
  int32_t global = 0;
};

class Cwm_IniExclSLSPage : public ConfigPage {
public:
  // Binds ExclSLSIP and ExclSLSDom in their stored order; shares InboundExclSLSIPHeader.
  explicit Cwm_IniExclSLSPage(const SharedString& templateName);

  // The two lists, InboundExclSLS, InboundExclSLSIPHeader.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 52, 238, the two lists, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // InboundExclSLS, InboundExclSLSIPHeader (after the lists).
  void SaveFields() override;

  IniListBinding& IpList() { return ipList_; }

  IniListBinding& DomainList() { return domainList_; }

  int32_t enable = 0;
  int32_t ipHeader = 0;

private:
  IniListBinding ipList_;
  IniListBinding domainList_;
};

// The DKIM and SPF pages: a title box that switches a list of senders (and, on the SPF page, the
// header box 238).
struct SenderExclusionKeys {
  const char* enable;   // the title box's key
  int32_t enableId;     // the title box
  const char* list;     // the sender list's key
  int32_t listId;       // its list box (buttons 583-585, "Add &Common" 647)
  const char* ipHeader; // the key of 238, or null when the page has no such box
};

class SenderExclusionPage : public ConfigPage {
public:
  SenderExclusionPage(const SharedString& templateName, const SenderExclusionKeys& keys);

  // The title box, the header box, then the list.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // The title box, the header box, the list, then UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The title box and the header box (after the list).
  void SaveFields() override;

  IniListBinding& List() { return list_; }

  int32_t enable = 0;
  int32_t ipHeader = 0;

private:
  const SenderExclusionKeys& keys_;
  IniListBinding list_;
};

class Cwm_IniExclDKIMPage : public SenderExclusionPage {
public:
  explicit Cwm_IniExclDKIMPage(const SharedString& templateName);
};

class Cwm_IniExclSPFPage : public SenderExclusionPage {
public:
  // Shares InboundExclSPF with the Other page.
  explicit Cwm_IniExclSPFPage(const SharedString& templateName);
};

class Cwm_IniExclOthPage : public ConfigPage {
public:
  // Shares InboundExclSPF.
  explicit Cwm_IniExclOthPage(const SharedString& templateName);

  // The four keys in order.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  // The four check boxes (nothing to enable).
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t tls = 0;
  int32_t auth = 0;
  int32_t mailList = 0;
  int32_t spf = 0;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
