// The binding of a list box to a list key of "brask.ini".
#include "panel/shell/ini_list_binding.h"

#include "config/app_context.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/list_box_helpers.h"
#include "panel/shell/simple_edit_dialogs.h"
#include "panel/shell/validators.h"
#include "panel/shell/window_helpers.h"
#include "panel/shell/window_texts.h"

#include <wx/listbox.h>

#include <vector>

namespace brask {
namespace {

// Keeps a working copy of one list key of the configuration and shows it in a list box. The values
// (narrow or wide, by valueKind_) and comments_ are parallel lists addressed from 1, and each line
// carries its entry's index as item data, so lines may stand in another order than the entries.
// Bind comes first, then LoadFromConfig fills the lists and Exchange puts them in the box. The
// entry operations change lists and box together, and a saving Exchange puts the entries in line
// order before SaveToConfig hands them to the store.
ConfigStore* Store() {
  const AppContext* context = GetAppContext();
  return context != nullptr ? context->GetConfig() : nullptr;
}

void Warn(const SharedString& text) {
  AdminMessage(kMessageIconWarning, kAdminTitle).AppendText(text).Apply(AdminMessage::Show);
}

void WarnWx(const wxString& text) {
  Warn(AnsiFromWxOrQuestionMarks(text));
}

uint32_t ItemIndex(const wxListBox& box, int line) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
      box.GetClientData(static_cast<unsigned int>(line)))); // item data is a number, not a pointer
}

// Entries count from 1, so a line whose item data is null reads back as index 0 and stands for no
// entry.
void SetItemIndex(wxListBox& box, int line, uint32_t index) {
  box.SetClientData(static_cast<unsigned int>(line),
                    reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
}

SharedString TextAt(const StringArray& texts, uint32_t position) {
  SharedString text;
  (void)texts.GetAt(position, text); // beyond the count: empty
  return text;
}

} // namespace

int CodePointInsertPosition(const wxListBox& box, const wxString& text) {
  // wxString compares its characters (whole code points) one by one.
  int low = 0;
  int high = static_cast<int>(box.GetCount());
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (box.GetString(static_cast<unsigned int>(middle)).compare(text) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

IniListBinding::IniListBinding() = default;

IniListBinding::~IniListBinding() = default;

void IniListBinding::Bind(wxWindow* owner, const char* keyName, int32_t listBoxId,
                          const char* editDialog, int32_t valueKind) {
  owner_ = owner;
  keyName_ = SharedString(keyName);
  listBoxId_ = listBoxId;
  editDialog_ = SharedString(editDialog);
  valueKind_ = valueKind;
}

uint32_t IniListBinding::Count() const {
  return IsWide() ? wideValues_.Count() : values_.Count();
}

// Changes only the lists; the box shows them after the next Refill. Without a store the lists keep
// what they had.
void IniListBinding::LoadFromConfig() {
  const ConfigStore* store = Store();
  if (store == nullptr) {
    return;
  }
  const ConfigValue& value = store->GetValueByName(keyName_.CStr());
  switch (valueKind_) {
  case kListKindText:
    values_.Assign(value.TextList());
    break;
  case kListKindWideText:
    wideValues_.Clear();
    wideValues_.AppendAll(value.WideTextList());
    break;
  case kListKindAddress:
    // An entry that never parsed is shown as it was written.
    values_.Assign(StringArray::FromIpNetworks(value.NetworkList()));
    break;
  default:
    break;
  }
  comments_.Assign(store->GetCommentsByName(keyName_.CStr()));
}

bool IniListBinding::SaveToConfig() const {
  ConfigStore* store = Store();
  if (store == nullptr) {
    return false;
  }
  const bool stored = IsWide() ? store->SetWideStringListByName(keyName_.CStr(), wideValues_)
                               : store->SetStringListByName(keyName_.CStr(), values_);
  // SetCommentsByName stands first so that the comments are passed on even when the values were
  // refused; either refusal makes the result false.
  return store->SetCommentsByName(keyName_.CStr(), comments_) && stored;
}

int IniListBinding::Exchange(CDataExchange& dx) {
  if (dx.IsSaving()) {
    ReadBackFromList();
  } else {
    (void)Refill();
  }
  return 1;
}

wxListBox* IniListBinding::ListBox() const {
  if (owner_ == nullptr) {
    return nullptr;
  }
  auto* box = dynamic_cast<wxListBox*>(owner_->FindWindow(listBoxId_));
  if (box != nullptr) {
    TrackListBoxCurrentLine(*box);
  }
  return box;
}

wxString IniListBinding::LineText(uint32_t index) const {
  if (IsWide()) {
    const WideString* text = wideValues_.At(index);
    return text != nullptr ? WxFromWide(*text) : wxString();
  }
  return WxFromAnsi(TextAt(values_, index));
}

// The entry must be in the lists already, since the text is read from there. The line then gets
// its index, without which ReadBackFromList would drop it.
int IniListBinding::AddLine(uint32_t index) {
  wxListBox* box = ListBox();
  if (box == nullptr) {
    return 0;
  }
  const wxString text = LineText(index);
  const int line =
      sorted_ ? CodePointInsertPosition(*box, text) : static_cast<int>(box->GetCount());
  box->Insert(text, static_cast<unsigned int>(line));
  SetItemIndex(*box, line, index);
  return 1;
}

int IniListBinding::Refill() {
  wxListBox* box = ListBox();
  if (box == nullptr) {
    return 0;
  }
  box->Clear();
  for (uint32_t i = 1; i <= Count(); ++i) {
    if (AddLine(i) == 0) {
      return 0;
    }
  }
  SetListBoxCurrentLine(*box, 0); // a refilled box starts again at its first line
  return 1;
}

// Rebuilds values and comments from 1-based indices in the given order: a, b, c with {3, 1}
// becomes c, a. New arrays are filled first because the old ones are still being read. Each index
// must lie in 1 to Count(), as the wide branch dereferences At unchecked. Entries are renumbered,
// so item data set earlier may no longer fit until a Refill.
void IniListBinding::KeepEntries(const std::vector<uint32_t>& indices) {
  StringArray values;
  WideStringArray wideValues;
  StringArray comments;
  for (const uint32_t i : indices) {
    if (IsWide()) {
      wideValues.Append(*wideValues_.At(i));
    } else {
      values.Append(TextAt(values_, i));
    }
    comments.Append(TextAt(comments_, i));
  }
  values_.Assign(values);
  wideValues_.Clear();
  wideValues_.AppendAll(wideValues);
  comments_.Assign(comments);
}

// The lines decide which entries survive and in which order. With entries b, a in a sorted box the
// lines carry 2, 1, so the lists become a, b. A missing box leaves the lists alone, whereas an
// empty box empties them.
void IniListBinding::ReadBackFromList() {
  wxListBox* box = ListBox();
  if (box == nullptr) {
    return;
  }
  std::vector<uint32_t> order;
  const uint32_t count = Count();
  for (unsigned int line = 0; line < box->GetCount(); ++line) {
    const uint32_t index = ItemIndex(*box, static_cast<int>(line));
    if (index >= 1 && index <= count) {
      order.push_back(index);
    }
  }
  KeepEntries(order);
}

// Gives an entry index, not a line number; 0 means none. In a multiple-selection box without a
// current line, the first selected entry stands in.
uint32_t IniListBinding::GetCurrentIndex() {
  wxListBox* box = ListBox();
  if (box == nullptr || box->GetCount() == 0) {
    return 0;
  }
  const int line = ListBoxCurrentLine(*box);
  if (line >= 0) {
    return ItemIndex(*box, line);
  }
  if (!box->HasMultipleSelection()) {
    // No selected line. (Asking GetSelectedIndices would ask back here for a single-selection
    // box without end.)
    return 0;
  }
  const IntArray selected = GetSelectedIndices();
  const int32_t* first = selected.First();
  return first != nullptr ? static_cast<uint32_t>(*first) : 0;
}

IntArray IniListBinding::GetSelectedIndices() {
  IntArray result;
  wxListBox* box = ListBox();
  if (box == nullptr || box->GetCount() == 0) {
    result.Append(0);
    return result;
  }
  if (!box->HasMultipleSelection()) {
    const uint32_t current = GetCurrentIndex();
    if (current != 0) {
      result.Append(static_cast<int32_t>(current));
    }
    return result;
  }
  wxArrayInt lines;
  box->GetSelections(lines);
  for (const int line : lines) {
    const uint32_t index = ItemIndex(*box, line);
    if (index != 0) {
      result.Append(static_cast<int32_t>(index));
    }
  }
  return result;
}

// Repeats until the input is acceptable or the dialog is cancelled. What was typed goes back into
// entry before the check, so a rejected text is offered again. After a false result entry may hold
// such a text, and callers must discard it.
bool IniListBinding::RunEntryDialog(Entry& entry) {
  while (true) {
    if (IsWide()) {
      WideString value = WideFromWx(entry.value);
      WideString comment = WideFromWx(entry.comment);
      if (RunSimple2EditDialog(owner_, editDialog_.CStr(), value, comment, 0) != 1) {
        return false;
      }
      entry.value = WxFromWide(value);
      entry.comment = WxFromWide(comment);
      // The comments of every key are narrow texts of the store.
      SharedString narrow;
      int32_t bad = 0;
      if (!AnsiFromWx(entry.comment, narrow, &bad)) {
        WarnWx(IniCharacterMessage(entry.comment[static_cast<size_t>(bad)]));
        continue;
      }
      return true;
    }
    SharedString value;
    SharedString comment;
    (void)AnsiFromWx(entry.value, value);
    (void)AnsiFromWx(entry.comment, comment);
    if (RunSimple2EditDialog(owner_, editDialog_.CStr(), value, comment, 0) != 1) {
      return false;
    }
    entry.value = WxFromAnsi(value);
    entry.comment = WxFromAnsi(comment);
    if (valueKind_ == kListKindAddress) {
      SharedString normalised;
      if (!IsStorableIpNetworkText(value, normalised)) {
        Warn(InvalidIpNetworkMessage());
        continue;
      }
      entry.value = WxFromAnsi(normalised);
    }
    return true;
  }
}

// An index one past the end appends. The comment is set by index, not appended, because comments_
// may be shorter than the values: with 3 values and 1 comment, entry 4 must write comment 4, not
// 2.
void IniListBinding::StoreEntry(uint32_t index, const Entry& entry) {
  SharedString comment;
  (void)AnsiFromWx(entry.comment, comment); // checked by RunEntryDialog
  if (IsWide()) {
    const WideString value = WideFromWx(entry.value);
    if (index > wideValues_.Count()) {
      wideValues_.Append(value);
    } else {
      (void)wideValues_.SetAt(index, value);
    }
  } else {
    SharedString value;
    (void)AnsiFromWx(entry.value, value);
    (void)values_.SetAtGrow(index, value);
  }
  (void)comments_.SetAtGrow(index, comment);
}

bool IniListBinding::AddEntry() {
  Entry entry;
  if (!RunEntryDialog(entry)) {
    return false;
  }
  // Taken before StoreEntry, which raises Count(); AddLine comes last because it reads the stored
  // entry.
  const uint32_t index = Count() + 1;
  StoreEntry(index, entry);
  (void)AddLine(index);
  return true;
}

bool IniListBinding::EditEntry() {
  const uint32_t index = GetCurrentIndex();
  if (index == 0) {
    Warn(GetLocalizedText(kRowNoItemSelected));
    return false;
  }
  Entry entry{LineText(index), WxFromAnsi(TextAt(comments_, index))};
  if (!RunEntryDialog(entry)) {
    return false;
  }
  StoreEntry(index, entry);
  ReplaceLine(index);
  return true;
}

// Lines are matched by item data because line number and entry index can differ. Deleting drops
// the item data and the selection with the line, so both are restored on the new one.
void IniListBinding::ReplaceLine(uint32_t index) {
  wxListBox* box = ListBox();
  if (box == nullptr) {
    return;
  }
  for (unsigned int line = 0; line < box->GetCount(); ++line) {
    if (ItemIndex(*box, static_cast<int>(line)) == index) {
      const bool selected = box->IsSelected(static_cast<int>(line));
      box->Delete(line);
      box->Insert(LineText(index), line);
      SetItemIndex(*box, static_cast<int>(line), index);
      if (selected) {
        box->SetSelection(static_cast<int>(line));
      }
      return;
    }
  }
}

bool IniListBinding::DeleteEntries() {
  const IntArray selected = GetSelectedIndices();
  if (selected.IsEmpty()) {
    Warn(GetLocalizedText(kRowNoItemSelected));
    return false;
  }
  if (!ConfirmYesNo(GetLocalizedText(kRowDeleteSelectedItems))) {
    return false;
  }
  std::vector<uint32_t> kept;
  for (uint32_t i = 1; i <= Count(); ++i) {
    const uint32_t found =
        selected.FindIf([i](const int32_t& index) { return static_cast<uint32_t>(index) == i; });
    // FindIf gives a position counted from 1, so 0 means not selected. With 4 entries of which 2
    // and 4 are selected, 1 and 3 are kept and become 1 and 2, which is why the box is refilled
    // afterwards.
    if (found == 0) {
      kept.push_back(i);
    }
  }
  KeepEntries(kept);
  (void)Refill();
  return true;
}

bool IniListBinding::MergeEntries(const StringArray& other) {
  bool added = false;
  if (IsWide()) {
    const WideStringArray wideOther = WideFromAnsiList(other);
    for (uint32_t i = 1; i <= wideOther.Count(); ++i) {
      const WideString& text = *wideOther.At(i);
      // Tested against the growing list, so a text that occurs twice in other is added once.
      if (wideValues_.FindIf([&](const WideString& have) { return have == text; }) == 0) {
        wideValues_.Append(text);
        added = true;
      }
    }
  } else {
    added = values_.AddMissing(other);
  }
  // When nothing was new the box is left alone and keeps its selection; Refill would go back to
  // the first line.
  if (!added) {
    return false;
  }
  (void)Refill();
  return true;
}

} // namespace brask
