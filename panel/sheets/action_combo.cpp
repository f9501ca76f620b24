// The action combo boxes.
#include "panel/sheets/action_combo.h"

#include "panel/resources/wx_text.h"
#include "panel/sheets/page_texts.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/data_exchange.h"

#include <wx/ctrlsub.h>

#include <array>

namespace brask {
namespace {

// Maps between the order in which actions are listed and the codes under which they are stored.
// Two parallel tables, one of codes and one of text rows, are read by the same item index, so they
// must be changed together. The outbound list has no code table because its index is stored
// directly. The page check reuses the index conversion to recognise the junk-folder action.
constexpr uint32_t kActionCount = 9;

// The stored code of each item index.
constexpr std::array<uint32_t, kActionCount> kCodeOfIndex = {0, 4, 5, 7, 1, 6, 2, 3, 8};

// The order must match kCodeOfIndex: item 2 is the junk folder here and code 5 there.
constexpr std::array<const MessageRow*, kActionCount> kActionRows = {
    &kRowActionDiscard,
    &kRowActionSendNdr,
    &kRowActionJunkFolder,
    &kRowActionMarkSubject,
    &kRowActionEncapsulatePostmaster,
    &kRowActionForwardPostmaster,
    &kRowActionEncapsulateRecipient,
    &kRowActionEncapsulateNoAttachments,
    &kRowActionForwardRecipient};

constexpr std::array<const MessageRow*, 3> kOutboundRows = {
    &kRowActionDiscard, &kRowActionEncapsulatePostmaster, &kRowActionSendNdr};

template <size_t N>
StringArray ListTexts(const std::array<const MessageRow*, N>& rows) {
  StringArray texts;
  for (const MessageRow* row : rows) {
    texts.Append(SharedString(GetLocalizedText(*row)));
  }
  return texts;
}

void Fill(wxItemContainer& comboBox, const StringArray& texts) {
  // StringArray counts from 1 and the combo box from 0, so text 1 becomes item 0. Append keeps
  // existing items, so the box must be empty for its indexes to match the codes.
  for (uint32_t position = 1; position <= texts.Count(); ++position) {
    comboBox.Append(WxFromAnsi(*texts.At(position)));
  }
}

} // namespace

StringArray ListActionTexts() {
  return ListTexts(kActionRows);
}

StringArray ListOutboundActionTexts() {
  return ListTexts(kOutboundRows);
}

void FillActionComboBox(wxItemContainer& comboBox) {
  Fill(comboBox, ListActionTexts());
}

void FillOutboundActionComboBox(wxItemContainer& comboBox) {
  Fill(comboBox, ListOutboundActionTexts());
}

// The table holds each code from 0 to 8 once, so the two conversions undo each other: code 6 gives
// index 5, and index 5 gives code 6.
uint32_t ActionIndexFromCode(uint32_t code) {
  for (uint32_t index = 0; index < kActionCount; ++index) {
    if (kCodeOfIndex[index] == code) {
      return index;
    }
  }
  return code;
}

uint32_t ActionCodeFromIndex(uint32_t index) {
  return index < kActionCount ? kCodeOfIndex[index] : index;
}

void ValidateJunkFolderAction(CDataExchange& dx, int32_t itemIndex) {
  if (dx.Failed() || !dx.IsSaving()) {
    return;
  }
  // Item 2 becomes code 5 and is checked. With no selection, -1 passes through both casts as -1
  // and matches no action.
  if (static_cast<int32_t>(ActionCodeFromIndex(static_cast<uint32_t>(itemIndex))) ==
          kActionJunkFolder &&
      !IsJunkFolderActionAllowed()) {
    (void)dx.ShowMessage(WxFromAnsi(GetLocalizedText(kRowJunkFolderNotAllowed)),
                         kMessageIconWarning);
    dx.Fail();
  }
}

} // namespace brask
