// The S/MIME policy pages and the S/MIME options page.
#include "panel/sheets/smime_policy_pages.h"

#include "config/config_keys.h"
#include "panel/resources/edit_templates.h"
#include "panel/resources/smime_policy_page_templates.h"
#include "panel/sheets/action_combo.h"
#include "panel/sheets/rule_entries.h"
#include "panel/sheets/rule_texts.h"
#include "panel/sheets/smime_policy_texts.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/list_box_helpers.h"
#include "panel/shell/smime_edit_dialogs.h"
#include "panel/shell/validators.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>

#include <array>

namespace brask {
namespace {

// The entry dialog runs with the trim flag off: texts are taken as typed.
constexpr int32_t kNoTrim = 0;

// The position in this array is the bit number in the stored mask: decrypt is bit 0 (value 1),
// revoked is bit 6 (value 64). Reordering the entries or inserting one in the middle would change
// the meaning of rules already stored; a new kind belongs at the end. An entry that names the same
// row twice uses its dialog text in the grid as well.
constexpr std::array<SmimeFailureKind, 7> kInboundKinds = {
    SmimeFailureKind{&kRowKindDecrypt, &kRowCellDecrypt},
    SmimeFailureKind{&kRowKindSignature, &kRowCellSignature},
    SmimeFailureKind{&kRowKindNoTrust, &kRowCellNoTrust},
    SmimeFailureKind{&kRowKindMismatch, &kRowKindMismatch},
    SmimeFailureKind{&kRowKindSelfSigned, &kRowKindSelfSigned},
    SmimeFailureKind{&kRowKindExpired, &kRowCellExpired},
    SmimeFailureKind{&kRowKindRevoked, &kRowKindRevoked},
};

// Bit 0 shows the inbound short text: the grid has always named it so.
constexpr std::array<SmimeFailureKind, 6> kOutboundKinds = {
    SmimeFailureKind{&kRowKindEncrypt, &kRowCellDecrypt},
    SmimeFailureKind{&kRowKindSignature, &kRowCellSignature},
    SmimeFailureKind{&kRowKindInvalidCertificate, &kRowKindInvalidCertificate},
    SmimeFailureKind{&kRowKindMismatch, &kRowKindMismatch},
    SmimeFailureKind{&kRowKindExpired, &kRowCellExpired},
    SmimeFailureKind{&kRowKindRevoked, &kRowKindRevoked},
};

// Keeps the order of the kinds, so item i of the dialog's list stands for bit i of the mask. The
// texts are looked up at every call and therefore follow a change of language.
StringArray DialogTexts(std::span<const SmimeFailureKind> kinds) {
  StringArray texts;
  for (const SmimeFailureKind& kind : kinds) {
    texts.Append(GetLocalizedText(*kind.dialogText));
  }
  return texts;
}

// The inbound actions: the nine items of the inbound checks, stored as their codes.
constexpr int32_t kInboundActionCount = 9;

// The range is tested before the cast, since a negative code would turn into a huge unsigned
// number. Codes and item positions differ on this page: code 4 is item 1, so the two must not be
// mixed up.
int32_t InboundIndexOfCode(int32_t code) {
  if (code < 0 || code >= kInboundActionCount) {
    return -1;
  }
  return static_cast<int32_t>(ActionIndexFromCode(static_cast<uint32_t>(code)));
}

// Does no checking of its own: the caller must pass an index that has an item. RunEntryDialog
// makes sure of that before it calls.
int32_t InboundCodeOfIndex(int32_t index) {
  return static_cast<int32_t>(ActionCodeFromIndex(static_cast<uint32_t>(index)));
}

// The outbound actions: three items, stored as their index.
constexpr int32_t kOutboundActionCount = 3;

// Codes 0, 1 and 2 are their own index; 3 or -1 gives -1, which the callers take as "no such
// action".
int32_t OutboundIndexOfCode(int32_t code) {
  return code >= 0 && code < kOutboundActionCount ? code : -1;
}

// The counterpart of OutboundIndexOfCode. It exists so that both schemes can be used through the
// same pair of function pointers.
int32_t OutboundCodeOfIndex(int32_t index) {
  return index;
}

// Bits 0, 1 and 5; item 1, code 4 (a non-delivery report to the sender).
constexpr SmimePolicyScheme kInboundScheme = {
    InboundSmimeFailureKinds, ListActionTexts, InboundIndexOfCode, InboundCodeOfIndex, 35, 4};
// Bits 0, 1, 2 and 5; item and code 2 (a non-delivery report to the sender).
constexpr SmimePolicyScheme kOutboundScheme = {OutboundSmimeFailureKinds,
                                               ListOutboundActionTexts,
                                               OutboundIndexOfCode,
                                               OutboundCodeOfIndex,
                                               39,
                                               2};

} // namespace

// The span points into a constant array of static storage duration, so callers may keep it.
std::span<const SmimeFailureKind> InboundSmimeFailureKinds() {
  return kInboundKinds;
}

// The same bit can mean different things on the two pages: bit 2 is the missing trust in the
// inbound list and the invalid certificate here. A mask must be read with the list of its own
// page.
std::span<const SmimeFailureKind> OutboundSmimeFailureKinds() {
  return kOutboundKinds;
}

StringArray ListInboundSmimeFailureKinds() {
  return DialogTexts(kInboundKinds);
}

StringArray ListOutboundSmimeFailureKinds() {
  return DialogTexts(kOutboundKinds);
}

// With the inbound kinds, the mask 35 (binary 100011) gives the cell texts of bits 0, 1 and 5:
// decrypt, signature and expired. A mask of 0 gives an empty text. The loop ends at the number of
// kinds, which is why higher bits are ignored and the shift stays far below 32.
SharedString SmimeFailureKindsCell(std::span<const SmimeFailureKind> kinds, int32_t mask) {
  SharedString text;
  for (size_t bit = 0; bit < kinds.size(); ++bit) {
    if ((static_cast<uint32_t>(mask) & (1U << bit)) == 0) {
      continue;
    }
    // The separator goes in front of a text once there is something before it, so the cell neither
    // starts nor ends with a comma.
    if (!text.IsBlank()) {
      text += ',';
    }
    text += GetLocalizedText(*kinds[bit].cellText);
  }
  return text;
}

// ---- The policy pages ------------------------------------------------------------------------

SmimePolicyPage::SmimePolicyPage(const SharedString& templateName, const char* keyName,
                                 const SmimePolicyScheme& scheme)
    : SmimeRuleListPage(templateName, keyName), scheme_(scheme) {
}

// Goes from the stored code to the item index and from there to the text. The index is tested for
// -1 first, because the cast to unsigned would hide the sign.
SharedString SmimePolicyPage::ActionCell(int32_t code) const {
  const int32_t index = scheme_.indexOfCode(code);
  const StringArray texts = scheme_.actionTexts();
  if (index < 0 || static_cast<uint32_t>(index) >= texts.Count()) {
    return {};
  }
  // StringArray::At counts from 1, while item indexes count from 0: item 0 is At(1).
  return *texts.At(static_cast<uint32_t>(index) + 1);
}

// The titles must stay in the order of the cells; Action and Policy come last because
// AppendPageCells adds these two at the end of the row.
std::vector<const MessageRow*> SmimePolicyPage::ColumnTitleRows() const {
  return {&kRowColumnComment, &kRowColumnFrom, &kRowColumnTo, &kRowColumnAction, &kRowColumnPolicy};
}

void SmimePolicyPage::AppendPageCells(const SmimeRuleFields& fields, StringArray& row) const {
  row.Append(ActionCell(fields.action));
  row.Append(SmimeFailureKindsCell(scheme_.kinds(), fields.kinds));
}

// Serves both New (current is null) and Edit. entryOut is written only when the result is 1; with
// another result the caller's string is left as it was.
int SmimePolicyPage::RunEntryDialog(const SharedString* current, SharedString& entryOut) {
  // New: empty texts, certificate and flags, the presets; Edit: the entry's fields.
  SmimeRuleFields fields = ReadFields(current);
  // The code is kept beside the index because the index alone cannot carry an unknown code. An
  // outbound rule with code 7 gets index -1, the dialog opens without a selection, and OK without
  // choosing one composes the entry with 7 again.
  const int32_t storedCode = current == nullptr ? scheme_.presetCode : fields.action;
  uint32_t mask = static_cast<uint32_t>(current == nullptr ? scheme_.presetKinds : fields.kinds);
  int32_t index = scheme_.indexOfCode(storedCode);
  const StringArray kindTexts = DialogTexts(scheme_.kinds());
  const StringArray actionTexts = scheme_.actionTexts();
  // The lambdas capture the fields, the mask and the index by reference, so what the dialog leaves
  // in them is what gets checked here and composed below. The text lists are built once, outside
  // the repeatable part.
  const int result = RunUntilStorable(
      [&] {
        return RunSmimePolicyDialog(this, kSmimePolicyTemplateName, fields.comment, fields.from,
                                    fields.to, mask, kindTexts, index, actionTexts, kNoTrim);
      },
      [&] { return CheckedFields(fields, false); });
  if (result == 1) {
    // No action chosen (a stored code the list does not hold, left as it was): the code stays.
    const bool chosen = index >= 0 && static_cast<uint32_t>(index) < actionTexts.Count();
    // codeOfIndex does not check its argument, so it is called only for an index that has an item.
    const int32_t code = chosen ? scheme_.codeOfIndex(index) : storedCode;
    // The dialog is not given the certificate and the flags, so they are carried over from the
    // fields; leaving them out would lose them on Edit.
    entryOut = ComposeSmimeEntry(fields.from, fields.to, KeptCertificate(fields), fields.flags,
                                 static_cast<int32_t>(mask), code, fields.comment);
  }
  return result;
}

// The base class keeps the scheme as a reference. It must therefore be an object that outlives the
// page, as the constant kInboundScheme does, and not a temporary.
Cwm_IniSMIMEInPolPage::Cwm_IniSMIMEInPolPage(const SharedString& templateName)
    : SmimePolicyPage(templateName, keyname::InboundSMIMEPolicy, kInboundScheme) {
}

Cwm_IniSMIMEOutPolPage::Cwm_IniSMIMEOutPolPage(const SharedString& templateName)
    : SmimePolicyPage(templateName, keyname::OutboundSMIMEPolicy, kOutboundScheme) {
}

// ---- Options ---------------------------------------------------------------------------------

Cwm_IniSMIMEOptPage::Cwm_IniSMIMEOptPage(const SharedString& templateName)
    : ConfigPage(templateName) {
}

bool Cwm_IniSMIMEOptPage::LoadFromConfig() {
  collect = LoadIntKey(keyname::InboundSMIMESignWriteDBCert);
  verbose = LoadIntKey(keyname::VerboseSMIME);
  authorityFile = LoadTextKeyForEdit(keyname::SMIMECACert);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniSMIMEOptPage::PrepareControls() {
  // The cast gives null when the control is missing or is no combo box; the file list is then left
  // out and the rest of the page still works.
  if (auto* box = dynamic_cast<wxComboBox*>(FindWindow(kCtlSmimeCaFile))) {
    AddMissingComboStrings(*box, ListSmimeCertificateFiles());
  }
  // The two boxes are bound differently: this one together with its field, the verbose box below
  // with a change notification alone. That is why Refresh reads the verbose box itself.
  BindStateCheck(kCtlSmimeCollect, collect);
  BindChangeNotifications({kCtlSmimeCaFile, kCtlSmimeVerbose});
}

// The verbose field is brought up to date before the shared steps run, so they do not work with
// the state from before the click.
void Cwm_IniSMIMEOptPage::Refresh() {
  if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(kCtlSmimeVerbose))) {
    verbose = box->GetValue() ? 1 : 0;
  }
  ConfigPage::Refresh();
}

// The text has to be exchanged before ValidateIniText, which checks the field and not the control.
void Cwm_IniSMIMEOptPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlSmimeCollect, collect);
  DdxCheck(dx, kCtlSmimeVerbose, verbose);
  DdxText(dx, kCtlSmimeCaFile, authorityFile);
  // A name is stored as typed; only what "brask.ini" cannot hold is refused.
  ValidateIniText(dx, authorityFile, IniTextForm::NarrowValue);
  UpdateControlStates();
}

void Cwm_IniSMIMEOptPage::SaveFields() {
  StoreFlagKey(keyname::InboundSMIMESignWriteDBCert, collect);
  StoreFlagKey(keyname::VerboseSMIME, verbose);
  StoreTextKey(keyname::SMIMECACert, authorityFile, true);
}

} // namespace brask
