// The pages of the Advanced Configuration sheet (advanced_sheet.h): Mark Subject 1 to 3, IP
// Address, DSN, DNS, Threads, ESMTP and SMTP.
//
// These pages read nothing themselves: the sheet's runner fills their fields from the store
// before the sheet is shown (the load rules are the runner's). A page fills its drop-down lists,
// sets its enabling and puts its fields into its controls when it is first shown
// (OnInitDialogNoLoad); it exchanges its fields with its controls; when the sheet commits it, it
// writes every key it holds, changed or not, and rewrites "brask.ini" (the save tail of
// ConfigPage). A page that is never shown writes nothing.
//
// Most fields are plain key fields, one per control: a text (trailing blanks cut on save; refused
// when "brask.ini" cannot hold it; an optional address check), a yes/no flag (a check box; a
// governed box is enabled only while its governing box is ticked and keeps and writes its state
// while disabled) or an unsigned number (refused when it is no number). Every control marks its
// page modified when it changes; a governing check box does so through Refresh.
//
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/sheets/config_page.h"

#include <wx/string.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace brask {

// What a text field must hold besides what "brask.ini" can store.
enum class TextCheck : uint8_t {
  None,
  IpAddress,   // blank or four dotted decimal groups (ValidateIpAddress, blank allowed)
  SmtpAddress, // blank or a mail address (ValidateSmtpAddress, blank allowed)
};

struct KeyText {
  KeyText(int32_t id, const char* keyName, TextCheck textCheck = TextCheck::None)
      : controlId(id), key(keyName), check(textCheck) {}

  int32_t controlId;
  const char* key;
  TextCheck check;
  wxString value;
};

struct KeyFlag {
  KeyFlag(int32_t id, const char* keyName, int32_t governingId = 0, bool governing = false)
      : controlId(id), key(keyName), governedBy(governingId), governs(governing) {}

  int32_t controlId;
  const char* key;
  // The check box that switches this one (0: always enabled).
  int32_t governedBy;
  // Ticking or clearing this box switches others: its click runs Refresh.
  bool governs;
  int32_t value = 0;
};

struct KeyNumber {
  KeyNumber(int32_t id, const char* keyName) : controlId(id), key(keyName) {}

  int32_t controlId;
  const char* key;
  uint32_t value = 0;
};

// The shape every Advanced Configuration page shares: its key fields and their exchange and
// save.
class AdvancedConfigPage : public ConfigPage {
public:
  AdvancedConfigPage(const SharedString& templateName, std::vector<KeyText> textFields,
                     std::vector<KeyFlag> flagFields, std::vector<KeyNumber> numberFields);

  // OnInitDialogNoLoad: PrepareControls, UpdateControlStates, the loading exchange.
  bool OnInitDialog() override;
  // Binds the change notifications (governing boxes to Refresh).
  void PrepareControls() override;
  // Enables every governed box while its governing box is ticked.
  void UpdateControlStates() override;
  // Texts (with their checks), flags, numbers, in this order.
  void DoDataExchange(CDataExchange& dx) override;
  // Flags with SetBoolByName, numbers with SetIntByName, texts without their trailing blanks.
  void SaveFields() override;

  // The field of a control, or null.
  KeyText* TextField(int32_t controlId);
  KeyFlag* FlagField(int32_t controlId);
  KeyNumber* NumberField(int32_t controlId);

  std::vector<KeyText> texts;
  std::vector<KeyFlag> flags;
  std::vector<KeyNumber> numbers;
};

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.

// "Mark Subject - 1": the general mark 524, the right-side flag 372 and four texts.
class Cwm_ConfMS1Page : public AdvancedConfigPage {
public:
  explicit Cwm_ConfMS1Page(const SharedString& templateName);
};

// The per-reason marks: every edit is enabled only while the general mark stored in the store
// (not the first page's field) is blank; the enabling is set once, when the page is first shown.
class MarkSubjectReasonPage : public AdvancedConfigPage {
public:
  MarkSubjectReasonPage(const SharedString& templateName, std::vector<KeyText> reasonTexts);
  void UpdateControlStates() override;
};

// "Mark Subject - 2": the twenty-eight per-reason marks.
class Cwm_ConfMS2Page : public MarkSubjectReasonPage {
public:
  explicit Cwm_ConfMS2Page(const SharedString& templateName);
};

// "Mark Subject - 3": the S/MIME and DKIM marks.
class Cwm_ConfMS3Page : public MarkSubjectReasonPage {
public:
  explicit Cwm_ConfMS3Page(const SharedString& templateName);
};

// "IP Address": the official address 268 (the first entry of the text list
// SMTPNATWanIPAddress), the host name 302, the bind address 24 and the ports 31 and 32.
class Cwm_ConfIPPage : public AdvancedConfigPage {
public:
  explicit Cwm_ConfIPPage(const SharedString& templateName);

  // The official address first (checked as an address), then the key fields.
  void DoDataExchange(CDataExchange& dx) override;
  // The key fields, then the official address into its list (SaveFirstListEntry).
  void SaveFields() override;

  wxString officialAddress;
};

// "DSN": the DSN sender 270 and the two three-item lists 399 and 400 whose item index is the
// stored value (a stored value outside 0 to 2 selects nothing and is written back unchanged).
class Cwm_ConfDSNPage : public AdvancedConfigPage {
public:
  explicit Cwm_ConfDSNPage(const SharedString& templateName);

  // Fills the two lists, then binds the controls.
  void PrepareControls() override;
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  ComboField format;
  ComboField returnContent;
};

// "DNS": two two-item lists whose second item (index 1) stores their yes/no key as yes.
class Cwm_ConfDNSPage : public AdvancedConfigPage {
public:
  explicit Cwm_ConfDNSPage(const SharedString& templateName);

  void PrepareControls() override;
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t udpIndex = 0;
  int32_t systemResolverIndex = 0;
};

// "Threads": the two thread limits and three flags.
class Cwm_ConfThrPage : public AdvancedConfigPage {
public:
  explicit Cwm_ConfThrPage(const SharedString& templateName);
};

// "ESMTP": "Enable ESMTP" 504 governs the eight inbound extensions, 512 the seven outbound ones.
class Cwm_ConfESMTPPage : public AdvancedConfigPage {
public:
  explicit Cwm_ConfESMTPPage(const SharedString& templateName);
};

// "SMTP": eight flags.
class Cwm_ConfSMTPPage : public AdvancedConfigPage {
public:
  explicit Cwm_ConfSMTPPage(const SharedString& templateName);
};

// NOLINTEND(readability-identifier-naming)

// Appends the rows' texts in the current language to the drop-down list of the page.
void FillItems(wxWindow& page, int32_t controlId, std::initializer_list<const MessageRow*> rows);

// The official-address rule of a text list whose first entry one field edits: a field that is
// not blank replaces the first entry as typed (or becomes the only one of an empty list); a
// blank field removes the first entry, and the later entries (with their comments) move up.
void SaveFirstListEntry(StringArray& entries, StringArray& comments, const SharedString& field);

} // namespace brask
