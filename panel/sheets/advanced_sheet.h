// The Advanced Configuration sheet: the second configuration editor of the administration
// program (menu command 6006), for the settings an administrator seldom touches.
//
// RunAdvancedConfigurationSheet builds the sheet Cwm_ConfPropSheet (caption "Configuration"),
// makes its pages on their language-prefixed templates, fills every page's fields from the
// configuration store by the load rules below, runs the sheet modally and destroys it. The pages
// read nothing themselves (advanced_pages.h); OK and Apply make every page that has been shown
// write its keys and "brask.ini", a page never shown writes nothing. The runner applies nothing
// after the sheet has closed (a changed language, for instance, takes effect at the next start).
//
// Tabs, in order: Mark Subject - 1, Mark Subject - 2, Mark Subject - 3, IP Address (help anchor
// "IPAddress" on the options manual page; the only page with help), DSN, DNS, Threads, Admin,
// ESMTP, SMTP, White List, Advanced. Each tab shows the caption of its template in the user's
// language.
//
// GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "panel/shell/prop_sheet.h"

#include <cstdint>

class wxWindow;

namespace brask {

// The sheet's modal results (the class library's OK and Cancel).
inline constexpr int kAdvancedResultOk = 1;
inline constexpr int kAdvancedResultCancel = 2;

// NOLINTBEGIN(readability-identifier-naming): the sheet class keeps its name.
class Cwm_ConfPropSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

  // OK saves the pages that have been shown (SaveShownPages), then ends the run with 1.
  void OnOK() override;

  wxDECLARE_CLASS(Cwm_ConfPropSheet);
};

// NOLINTEND(readability-identifier-naming)

// Runs the sheet over parent (null: the main window). kAdvancedResultOk or
// kAdvancedResultCancel; -1 when the sheet's window cannot be made. Reports nothing itself.
int RunAdvancedConfigurationSheet(wxWindow* parent);

// ---- The runner's load rules that are not the identity ----
// A text key shown without its trailing spaces (SMTPIPAddress, SMTPMainMachineName).
SharedString TextWithoutTrailingBlanks(const SharedString& stored);
// The first entry of a text list, empty for an empty list (SMTPNATWanIPAddress).
SharedString FirstListEntry(const StringArray& entries);
// DNSUseUDP and DNSUseGetHostByName: yes selects item 1, no item 0.
int32_t DnsComboIndex(int32_t flag);
// InboundAWLUDP and OutboundAWLUDP: yes selects item 0, no item 1.
int32_t WhiteListUdpComboIndex(int32_t flag);
// DiskFullAlert in megabytes: the stored byte count as unsigned, shifted right by 20 bits.
uint32_t DiskFullAlertMegabytes(int32_t storedBytes);
// Language: item 1 to 5 for "ENG", "DEU", "FRA", "ITA", "ESP" (same length, ASCII case
// ignored), tried in this order; any other text, the empty one included, item 0 ("Auto Detect").
int32_t LanguageComboIndex(const SharedString& stored);

} // namespace brask
