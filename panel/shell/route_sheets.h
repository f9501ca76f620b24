// The entry sheets of the route list and of the address translation list: one-page property
// sheets that edit one route entry (Cwm_RoutePropSheet with RouteDomainPage, caption "Message
// Routing") or one translation pair (Cwm_TransPropSheet with TransEntryPage on the page of the
// translation's kind), and the table of the three translation kinds.
//
// The sheets change nothing themselves: a runner hands the edited texts back on OK and the list
// dialog stores them in the configuration. The pages refuse what the entry's form in "brask.ini"
// cannot carry: blank fields, more than 128 characters, a character Windows-1252 lacks, NUL, CR,
// LF or ';' (ValidateIniText), a port outside 0 to 65535, a ':' or '"' in a route's domain and a
// '"' in its host (the route entry form has no escape for them, and the server would read another
// route); a kind-3 target must be an SMTP address.
//
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "foundation/shared_string.h"
#include "panel/shell/prop_sheet.h"

#include <wx/string.h>

#include <cstdint>

class wxWindow;

namespace brask {

// The longest domain, host, source or target the pages accept.
inline constexpr int32_t kRouteFieldLength = 128;
// The highest port a route may name.
inline constexpr int32_t kRouteMaxPort = 65535;

// The translation kinds; any other value behaves as kTransKindDomainAddress.
inline constexpr int32_t kTransKindDomain = 1;
inline constexpr int32_t kTransKindMailbox = 2;
inline constexpr int32_t kTransKindDomainAddress = 3;

// What a translation kind names: its two configuration keys, its column titles, its page
// template's base name and its sheet's caption.
struct TransKindInfo {
  const char* sourceKey;
  const char* targetKey;
  const MessageRow* sourceTitle;
  const MessageRow* targetTitle;
  const char* pageName;
  const MessageRow* sheetCaption;
};

// The entry of kind (kind 3 for any value but 1 and 2). Any thread.
const TransKindInfo& TransKindOf(int32_t kind);

// NOLINTBEGIN(readability-identifier-naming): the sheet and page classes keep their names.

class RouteDomainPage : public SettingsPage {
public:
  explicit RouteDomainPage(const SharedString& templateName);

  // Binds the change notifications of 91, 78 and 139 to OnControlChanged, then fills.
  bool OnInitDialog() override;
  // 91 and 78: text, at most 128, not blank, a text "brask.ini" can hold, without the characters
  // above; 139: an integer from 0 to 65535.
  void DoDataExchange(CDataExchange& dx) override;

  int32_t port = 0;
  wxString domain;
  wxString host;
};

class TransEntryPage : public SettingsPage {
public:
  TransEntryPage(const SharedString& templateName, int32_t kindValue);

  // Binds the change notifications of 96 and 97 to OnControlChanged, then fills.
  bool OnInitDialog() override;
  // 96 and 97: text, at most 128, not blank, a text "brask.ini" can hold; for kind 3 the target
  // an SMTP address.
  void DoDataExchange(CDataExchange& dx) override;

  int32_t kind;
  wxString source;
  wxString target;
};

class Cwm_RoutePropSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

private:
  wxDECLARE_CLASS(Cwm_RoutePropSheet);
};

class Cwm_TransPropSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

private:
  wxDECLARE_CLASS(Cwm_TransPropSheet);
};

// NOLINTEND(readability-identifier-naming)

// Runs the route sheet over listDialog on entryInOut: the page starts with an empty domain and
// host and the port of "SMTPOutboundPort", and takes the entry's fields when the entry parses.
// Returns the sheet's result: 1 OK (entryInOut then holds the edited entry), 2 Cancel, -1 when
// the sheet cannot be made.
int RunRouteEntrySheet(wxWindow* listDialog, SharedString& entryInOut);

// Runs the translation sheet of kind over listDialog on a source and a target. Returns the
// sheet's result: 1 OK (both texts then hold the edited values), 2 Cancel, -1.
int RunTransEntrySheet(wxWindow* listDialog, int32_t kind, SharedString& sourceInOut,
                       SharedString& targetInOut);

} // namespace brask
