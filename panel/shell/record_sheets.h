// The record sheets: one-page property sheets that add or change one record of the three data
// files the administrator edits, "DataAlia.DAT" (forwarding: Cwm_AliasPropSheet with AliasPage),
// "DataBloc.DAT" (blocking: Cwm_BlockPropSheet with BlockAdrPage) and "DataUser.DAT" (internal
// users: Cwm_UserPropSheet with UserAdrPage).
//
// A runner locks the data files (LockDataFiles; from an open list dialog that only adds to the
// lock count), copies the record's fields into the page without their trailing blanks, runs the
// sheet and, on OK, stores the fields into the record and writes the record to its file before it
// returns. Apply only clears the page's modified mark: the record changes on OK alone. A new
// forwarding or blocking record goes to the end of its file; a new user takes the place of the
// first deleted record when there is one.
//
// Results of the runners: 1 OK and the record written; 2 cancelled (nothing written, no record
// created); -1 when the data files cannot be locked (the lock's message was shown), the record
// number is outside the file ("Unable to find record in DataAlia!" and its twins), or the record
// cannot be written ("Unable to write DataAlia.DAT!" and its twins).
//
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"
#include "panel/shell/prop_sheet.h"

#include <wx/string.h>

#include <cstdint>

class wxWindow;

namespace brask {

// Kinds of a blocking record that the blocking page offers, in the order of its list.
inline constexpr int32_t kBlockKindIp = 0;
inline constexpr int32_t kBlockKindHost = 1;
inline constexpr int32_t kBlockKindSender = 2;
// The grids also name this one; the page does not offer it.
inline constexpr int32_t kBlockKindSenderDomain = 3;
inline constexpr int32_t kBlockKindCount = 3;

// Field lengths the pages accept.
inline constexpr int32_t kRecordAddressLength = 128;
inline constexpr int32_t kRecordNameLength = 30;

// Refuses a text that the data files cannot hold: a character Windows-1252 lacks, or NUL, CR or
// LF (a record is one line of the file). Acts while saving, after no earlier failure.
void ValidateRecordText(CDataExchange& dx, const wxString& value);

// NOLINTBEGIN(readability-identifier-naming): the sheet and page classes keep their names.

// The pages' common part: the refresh of the controls' enabled state, which these pages leave
// as they are, run when the page is filled.
class RecordPage : public SettingsPage {
public:
  using SettingsPage::SettingsPage;

  bool OnInitDialog() override;

  // Nothing for the record pages: every control stays enabled.
  virtual void RefreshControlStates() {}
};

class AliasPage : public RecordPage {
public:
  explicit AliasPage(const SharedString& templateName);

  // Binds the change notifications of 36, 37 and 125 to OnControlChanged, then fills.
  bool OnInitDialog() override;
  // 36 and 37: text, at most 128, not blank, an SMTP address, a text the file can hold; 125.
  void DoDataExchange(CDataExchange& dx) override;

  wxString fromAddress;
  wxString toAddress;
  int32_t deliverToOriginal = 0;
};

class BlockAdrPage : public RecordPage {
public:
  explicit BlockAdrPage(const SharedString& templateName);

  // Adds the three kinds to 38, binds the notifications of 38 and 39, then fills (a kind
  // outside 0 to 2 selects nothing).
  bool OnInitDialog() override;
  // 38 by index (-1 when nothing is selected); 39: text, at most 128, not blank, a text the file
  // can hold. The value is not tested against its kind.
  void DoDataExchange(CDataExchange& dx) override;

  int32_t kind = kBlockKindIp;
  wxString value;
};

class UserAdrPage : public RecordPage {
public:
  explicit UserAdrPage(const SharedString& templateName);

  // Binds the notifications of 21 and 22, then fills.
  bool OnInitDialog() override;
  // 22: text, at most 30, not blank; 21: text, at most 128, not blank, an SMTP address; both a
  // text the file can hold.
  void DoDataExchange(CDataExchange& dx) override;

  wxString name;
  wxString address;
};

class Cwm_AliasPropSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

private:
  wxDECLARE_CLASS(Cwm_AliasPropSheet);
};

class Cwm_BlockPropSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

private:
  wxDECLARE_CLASS(Cwm_BlockPropSheet);
};

class Cwm_UserPropSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

private:
  wxDECLARE_CLASS(Cwm_UserPropSheet);
};

// NOLINTEND(readability-identifier-naming)

// The runners: record number 0 adds a record, any other edits that record. Results above.
int RunAliasRecordSheet(wxWindow* parent, uint32_t recordNumber);
int RunBlockRecordSheet(wxWindow* parent, uint32_t recordNumber);
int RunUserRecordSheet(wxWindow* parent, uint32_t recordNumber);

} // namespace brask
