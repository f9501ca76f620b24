// The rule list pages of the Options sheet: the S/MIME pages Verify, Sign, Decrypt and Encrypt
// (group 9) and the DKIM signing page (group 10). Each edits one text-list key whose values are
// rules the server reads (rule_entries.h), shown in a grid with New, Edit and Delete.
//
// RuleListPage is the shared shape; a page adds its key, its column titles, its row builder and
// its entry dialog:
//   - entries: the key's values in list order, copied in LoadFromConfig; all editing happens on
//     them; they reach "brask.ini" only in Save (ConfigStore::SetStringListByName, the write-back
//     and its failure message, then SettingsPage::Save).
//   - the grid (a TextTableGrid) replaces the placeholder control 7 at start; each row remembers
//     the 1-based position of its entry, so a sorted grid still edits the right entry; a double
//     click sends 584 (Edit).
//   - Edit (584) and Delete (585) are enabled while there are entries; New (583) always.
//   - New runs the entry dialog on empty texts (the page's presets for the check boxes) and on OK
//     appends the composed entry; Edit splits the entry of the current row, runs the dialog on
//     its fields and replaces it (fields 7 to 9 written empty, the fields the dialog does not show
//     from the entry or as the page defines them); Delete removes the entry of the current row
//     without a question. Each ends with Refresh, TextTableGrid::ReloadKeepRow,
//     UpdateControlStates and the modified mark; New and Edit only after OK, Delete always.
//   - A dialog result that would change how the entry splits (a ':' or '"' in from, to,
//     certificate or selector, a '"' in the comment) is refused with a warning naming the field
//     ("':' is not allowed in this field!"), and the dialog opens again with the typed values.
//
// The policy pages (smime_policy_pages.h) derive from SmimeRuleListPage in the same way.
//
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "panel/sheets/config_page.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace brask {

class TextTableGrid;

// A typed text of an entry dialog checked before it is joined into an entry: its column title
// names it in the warning; quoted: the field is written between double quotes (the comment).
struct RuleDialogField {
  const SharedString* text;
  const MessageRow* name;
  bool quoted;
};

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class RuleListPage : public ConfigPage {
public:
  RuleListPage(const SharedString& templateName, const char* keyName);
  ~RuleListPage() override;

  // Copies the key's values into the entries. True.
  bool LoadFromConfig() override;
  // LoadFromConfig, the column titles, Refresh, the grid in place of 7, double click = 584,
  // UpdateControlStates, then the base's initialisation (whose exchange does nothing here).
  bool OnInitDialog() override;
  // Builds one row per entry and hands them to the grid (not redrawn; see the closing steps).
  void Refresh() override;
  // 584 and 585 by the number of entries.
  void UpdateControlStates() override;
  // The entries into the key.
  void SaveFields() override;

  // The three buttons (and the double click).
  void OnNew();
  void OnEdit();
  void OnDelete();

  const StringArray& Entries() const { return entries_; }

  // The grid; it exists once the page has been shown (OnInitDialog).
  TextTableGrid& Grid() const { return *grid_; }

  const char* KeyName() const { return keyName_; }

protected:
  // The page's column titles, left to right.
  virtual std::vector<const MessageRow*> ColumnTitleRows() const = 0;
  // The cells of the row of one entry.
  virtual StringArray BuildRow(const SharedString& entry) const = 0;
  // Runs the entry dialog for a new entry (current null) or on the current entry's fields; on OK
  // the composed entry goes into entryOut. The runner's result (1 OK).
  virtual int RunEntryDialog(const SharedString* current, SharedString& entryOut) = 0;

  // Runs run until it returns anything but 1, or 1 with fields that keep the entry format; each
  // refused field shows the warning first. The last result of run.
  int RunUntilStorable(const std::function<int()>& run,
                       const std::function<std::vector<RuleDialogField>()>& fields);

private:
  // Refresh, ReloadKeepRow, UpdateControlStates, modified.
  void CloseChange();
  // The grid's current entry position: 0 when there is none or it is beyond the entries.
  uint32_t CurrentEntry() const;

  const char* keyName_;
  StringArray entries_;
  TextTableGrid* grid_ = nullptr;
};

// The fields of an S/MIME rule as its pages edit them.
struct SmimeRuleFields {
  SharedString from;
  SharedString to;
  SharedString certificate;
  SharedString comment;
  int32_t flags = 0;
  int32_t kinds = 0;
  int32_t action = 0;
};

// The S/MIME pages' share: ParseSmimeEntry of an entry (empty fields for none), and the rows
// "Comment", "from e-mail", "to e-mail" first.
class SmimeRuleListPage : public RuleListPage {
public:
  using RuleListPage::RuleListPage;

protected:
  static SmimeRuleFields ReadFields(const SharedString* entry);
  // Comment, from, to, then the page's columns.
  StringArray BuildRow(const SharedString& entry) const override;
  virtual void AppendPageCells(const SmimeRuleFields& fields, StringArray& row) const = 0;
  // The checks of comment, from, to (and the certificate when withCertificate).
  static std::vector<RuleDialogField> CheckedFields(const SmimeRuleFields& fields,
                                                    bool withCertificate);
  // A certificate field that the dialog does not show, as Edit writes it back: as read, or
  // between double quotes when it holds ':' (a hand-written one read from between double
  // quotes), so that it still reads as one field.
  static SharedString KeptCertificate(const SmimeRuleFields& fields);
};

// Verify: InboundSMIMESign; columns Comment, from e-mail, to e-mail, Action.
class Cwm_IniSMIMEVrfyPage : public SmimeRuleListPage {
public:
  explicit Cwm_IniSMIMEVrfyPage(const SharedString& templateName);

protected:
  std::vector<const MessageRow*> ColumnTitleRows() const override;
  void AppendPageCells(const SmimeRuleFields& fields, StringArray& row) const override;
  int RunEntryDialog(const SharedString* current, SharedString& entryOut) override;
};

// Sign: OutboundSMIMESign; columns Comment, from e-mail, to e-mail, Certificate; the
// private-key files after "!!void-certificate!!".
class Cwm_IniSMIMESignPage : public SmimeRuleListPage {
public:
  explicit Cwm_IniSMIMESignPage(const SharedString& templateName);

protected:
  Cwm_IniSMIMESignPage(const SharedString& templateName, const char* keyName);

  std::vector<const MessageRow*> ColumnTitleRows() const override;
  void AppendPageCells(const SmimeRuleFields& fields, StringArray& row) const override;
  int RunEntryDialog(const SharedString* current, SharedString& entryOut) override;
  // The certificate names the dialog offers, built for every New and Edit.
  virtual StringArray CertificateNames() const;
};

// Decrypt: InboundSMIMECrypt; columns Comment, from e-mail, to e-mail, Certificate, Action.
class Cwm_IniSMIMEDecrPage : public SmimeRuleListPage {
public:
  explicit Cwm_IniSMIMEDecrPage(const SharedString& templateName);

protected:
  std::vector<const MessageRow*> ColumnTitleRows() const override;
  void AppendPageCells(const SmimeRuleFields& fields, StringArray& row) const override;
  int RunEntryDialog(const SharedString* current, SharedString& entryOut) override;
};

// Encrypt: OutboundSMIMECrypt; the Sign page's columns and dialog over the public folder's
// files (no marker).
class Cwm_IniSMIMEEncrPage : public Cwm_IniSMIMESignPage {
public:
  explicit Cwm_IniSMIMEEncrPage(const SharedString& templateName);

protected:
  StringArray CertificateNames() const override;
};

// DKIM Sign: OutboundDKIMSign; columns Comment, from e-mail, to e-mail, Certificate, Selector;
// "EditDKIM" with its five texts.
class Cwm_IniDKIMSignPage : public RuleListPage {
public:
  explicit Cwm_IniDKIMSignPage(const SharedString& templateName);

protected:
  std::vector<const MessageRow*> ColumnTitleRows() const override;
  StringArray BuildRow(const SharedString& entry) const override;
  int RunEntryDialog(const SharedString* current, SharedString& entryOut) override;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
