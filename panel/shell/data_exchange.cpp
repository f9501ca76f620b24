// The data-exchange object and the exchanges of text, numbers, check boxes and selections.
#include "panel/shell/data_exchange.h"

#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/exchange_texts.h"
#include "panel/shell/validators.h"

#include <wx/checkbox.h>
#include <wx/ctrlsub.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/textentry.h>
#include <wx/window.h>

#include <charconv>
#include <limits>
#include <string>

namespace brask {
namespace {

// Moves values between a window's controls and variables, in the direction the CDataExchange was
// built with. A Ddx step finds its control through PrepareControl, which also marks it for the
// focus, and casts it to the kind it needs; a missing control or one of another kind gives null,
// and no value is moved. A refusal shows its message and sets the failed flag, which later steps
// test first. Nothing clears that flag, so a new pass needs a new object, and the caller has to
// test Failed before using the variables.
wxTextEntry* TextEntryOf(wxWindow* control) {
  return dynamic_cast<wxTextEntry*>(control);
}

// What a number field holds.
enum class NumberText : uint8_t {
  NotANumber, // anything but blanks, an optional sign (when allowed), digits and blanks
  Number,     // a number of 64 bits, in valueOut
  TooLarge,   // a number above the 64-bit range
  TooSmall,   // a number below it
};

// Trims blanks and lets from_chars judge the rest: in " +12 " begin is 1 and end is 4, the plus
// moves begin to 2, and "12" is read. valueOut counts only when the result is Number.
NumberText ParseDecimal(const wxString& text, bool signAllowed, int64_t& valueOut) {
  const std::string ascii = text.ToStdString(wxConvUTF8);
  size_t begin = ascii.find_first_not_of(" \t");
  if (begin == std::string::npos) {
    return NumberText::NotANumber;
  }
  const size_t end = ascii.find_last_not_of(" \t") + 1;
  const bool plus = ascii[begin] == '+';
  if (plus) {
    ++begin; // from_chars reads '-' itself but not '+'
  } else if (ascii[begin] == '-' && !signAllowed) {
    return NumberText::NotANumber;
  }
  const char* first = ascii.data() + begin;
  const char* last = ascii.data() + end;
  // from_chars would accept the minus of "+-5", so a second sign after the plus is turned away
  // here; a lone "+" leaves nothing to read.
  if (first == last || (plus && (*first == '+' || *first == '-'))) {
    return NumberText::NotANumber;
  }
  const auto [ptr, error] = std::from_chars(first, last, valueOut);
  // Stopping before last means a foreign character, as in "12x". Digits beyond 64 bits are still
  // consumed to the end, so a number out of range passes this test and is told apart by the error
  // code below.
  if (ptr != last) {
    return NumberText::NotANumber;
  }
  if (error == std::errc::result_out_of_range) {
    return *first == '-' ? NumberText::TooSmall : NumberText::TooLarge;
  }
  return error == std::errc() ? NumberText::Number : NumberText::NotANumber;
}

void RefuseOutsideRange(CDataExchange& dx, int64_t minimum, int64_t maximum) {
  dx.Refuse(ReplaceTwoTags(GetLocalizedText(kRowEnterIntegerBetween), "<MIN>",
                           std::to_string(minimum).c_str(), "<MAX>",
                           std::to_string(maximum).c_str()));
}

// The number exchange: loading shows value; saving reads the field into value when it holds a
// number of minimum..maximum. Anything that is no number is refused with message; a number
// outside minimum..maximum with the range prompt for fieldRange. True when value was read.
bool ExchangeNumber(CDataExchange& dx, int32_t controlId, int64_t& value, bool signAllowed,
                    int64_t minimum, int64_t maximum, const MessageRow& message,
                    const NumberRange& fieldRange) {
  if (dx.Failed()) {
    return false;
  }
  wxTextEntry* entry = TextEntryOf(dx.PrepareControl(controlId));
  if (entry == nullptr) {
    return false;
  }
  // Loading also ends with false, so that the callers do not write the variable back.
  if (!dx.IsSaving()) {
    entry->ChangeValue(wxString::Format("%lld", static_cast<long long>(value)));
    return false;
  }
  int64_t parsed = 0;
  const NumberText read = ParseDecimal(entry->GetValue(), signAllowed, parsed);
  if (read == NumberText::NotANumber) {
    dx.Refuse(GetLocalizedText(message));
    return false;
  }
  // read is tested first because parsed is still 0 after an overflow and could pass the range
  // test. fieldRange only fills the prompt: for a DdxInt field of 1..100, the entry 500 is read
  // and left to DdvMinMaxInt, while 3000000000 is refused here with the text for 1..100.
  if (read != NumberText::Number || parsed < minimum || parsed > maximum) {
    RefuseOutsideRange(dx, fieldRange.minimum, fieldRange.maximum);
    return false;
  }
  value = parsed;
  return true;
}

} // namespace

wxWindow* CDataExchange::PrepareControl(int32_t controlId) {
  wxWindow* control = window_.FindWindow(controlId);
  lastControl_ = control;
  return control;
}

int CDataExchange::ShowMessage(const wxString& text, uint32_t style) const {
  wxMessageDialog box(&window_, text, WxFromAnsi(kAdminTitle), WxMessageStyle(style));
  return box.ShowModal();
}

void CDataExchange::Fail() {
  // Set before the control is tested, so the pass ends even when there is nothing to focus.
  failed_ = true;
  if (lastControl_ == nullptr) {
    return;
  }
  lastControl_->SetFocus();
  if (wxTextEntry* entry = TextEntryOf(lastControl_)) {
    entry->SelectAll();
  }
}

void CDataExchange::Refuse(const wxString& text) {
  (void)ShowMessage(text, kMessageIconWarning);
  // Runs after the modal box has closed, so that the focus ends up in the field.
  Fail();
}

void CDataExchange::Refuse(const SharedString& text) {
  Refuse(WxFromAnsi(text));
}

void DdxText(CDataExchange& dx, int32_t controlId, wxString& value) {
  if (dx.Failed()) {
    return;
  }
  wxTextEntry* entry = TextEntryOf(dx.PrepareControl(controlId));
  if (entry == nullptr) {
    return;
  }
  if (dx.IsSaving()) {
    value = entry->GetValue();
  } else {
    entry->ChangeValue(value);
  }
}

void DdxInt(CDataExchange& dx, int32_t controlId, int32_t& value) {
  DdxInt(dx, controlId, value,
         {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()});
}

void DdxInt(CDataExchange& dx, int32_t controlId, int32_t& value, const NumberRange& fieldRange) {
  int64_t number = value;
  // value changes only when a number was read, so a refused entry leaves the old one. The 32-bit
  // bounds passed here keep the cast below lossless.
  if (ExchangeNumber(dx, controlId, number, true, std::numeric_limits<int32_t>::min(),
                     std::numeric_limits<int32_t>::max(), kRowEnterInteger, fieldRange)) {
    value = static_cast<int32_t>(number);
  }
}

void DdxUInt(CDataExchange& dx, int32_t controlId, uint32_t& value) {
  DdxUInt(dx, controlId, value, {0, std::numeric_limits<uint32_t>::max()});
}

void DdxUInt(CDataExchange& dx, int32_t controlId, uint32_t& value, const NumberRange& fieldRange) {
  int64_t number = value;
  if (ExchangeNumber(dx, controlId, number, false, 0, std::numeric_limits<uint32_t>::max(),
                     kRowEnterPositiveInteger, fieldRange)) {
    value = static_cast<uint32_t>(number);
  }
}

void DdvMinMaxInt(CDataExchange& dx, int32_t value, int32_t minimum, int32_t maximum) {
  // No control is prepared here, so a refusal focuses the field of the step before; call this
  // right after the DdxInt for the same value.
  if (dx.Failed() || !dx.IsSaving() || (value >= minimum && value <= maximum)) {
    return;
  }
  RefuseOutsideRange(dx, minimum, maximum);
}

void DdxCheck(CDataExchange& dx, int32_t controlId, int32_t& value) {
  if (dx.Failed()) {
    return;
  }
  auto* box = dynamic_cast<wxCheckBox*>(dx.PrepareControl(controlId));
  if (box == nullptr) {
    return;
  }
  if (dx.IsSaving()) {
    value =
        box->Is3State() ? static_cast<int32_t>(box->Get3StateValue()) : (box->GetValue() ? 1 : 0);
    return;
  }
  if (value < 0 || value > 2) {
    value = 0;
  }
  // wxCheckBoxState numbers its states 0, 1 and 2 just as value does. A box without a third state
  // shows 2 as ticked, and a later save turns it into 1.
  if (box->Is3State()) {
    box->Set3StateValue(static_cast<wxCheckBoxState>(value));
  } else {
    box->SetValue(value != 0);
  }
}

void DdxSelectionIndex(CDataExchange& dx, int32_t controlId, int32_t& index) {
  if (dx.Failed()) {
    return;
  }
  auto* items = dynamic_cast<wxItemContainerImmutable*>(dx.PrepareControl(controlId));
  if (items == nullptr) {
    return;
  }
  if (dx.IsSaving()) {
    index = items->GetSelection();
    return;
  }
  // SetSelection must not get a line that does not exist, so index 5 in a list of 3 selects
  // nothing; the variable itself stays 5 while loading.
  const bool inList = index >= 0 && static_cast<unsigned>(index) < items->GetCount();
  items->SetSelection(inList ? index : wxNOT_FOUND);
}

// Moves no text itself: DdxText for the same field has to run first, so that the field is filled
// when loading and value is current when saving.
void DdxLimitedText(CDataExchange& dx, int32_t controlId, wxString& value, int32_t maxLength) {
  if (dx.Failed()) {
    return;
  }
  wxWindow* control = dx.PrepareControl(controlId);
  wxTextEntry* entry = TextEntryOf(control);
  const auto limit = static_cast<unsigned long>(maxLength > 0 ? maxLength : 0);
  if (!dx.IsSaving() && entry != nullptr) {
    // The toolkit cuts a text that is longer than the limit it gets; a longer loaded text must
    // stay whole, so the field takes its own length as the limit until it is short enough.
    const unsigned long shown = entry->GetValue().length();
    entry->SetMaxLength(shown > limit ? shown : limit);
    if (shown > limit) {
      // With limit 10 and 14 characters loaded, the field takes up to 14 until an edit leaves 10
      // or fewer, then 10. The handler outlives dx, so it captures copies; entry is the control
      // itself and lives as long as the binding.
      control->Bind(wxEVT_TEXT, [entry, limit](wxCommandEvent& event) {
        event.Skip();
        if (entry->GetValue().length() <= limit) {
          entry->SetMaxLength(limit);
        }
      });
    }
  }
  if (dx.IsSaving() && value.length() > limit) {
    dx.Refuse(ReplaceTag(GetLocalizedText(kRowEnterNoMoreThan), "<COUNT>",
                         SharedString::FromInt(maxLength)));
  }
}

void DdxListBoxStrings(CDataExchange& dx, int32_t controlId, StringArray& strings) {
  if (dx.Failed()) {
    return;
  }
  auto* list = dynamic_cast<wxListBox*>(dx.PrepareControl(controlId));
  if (list == nullptr) {
    return;
  }
  if (!dx.IsSaving()) {
    list->Clear();
    for (uint32_t position = 1; position <= strings.Count(); ++position) {
      list->Append(WxFromAnsi(*strings.At(position)));
    }
    return;
  }
  // The array is refilled line by line: if the third line is refused, strings holds only the first
  // two, so it must not be used after a failure.
  strings.Clear();
  for (unsigned line = 0; line < list->GetCount(); ++line) {
    const wxString text = list->GetString(line);
    SharedString narrow;
    int32_t bad = 0;
    if (!AnsiFromWx(text, narrow, &bad)) {
      dx.Refuse(IniCharacterMessage(text[static_cast<size_t>(bad)]));
      return;
    }
    strings.Append(narrow);
  }
}

} // namespace brask
