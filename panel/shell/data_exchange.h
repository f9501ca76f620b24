// The data exchange of dialogs and pages: one object per pass that moves member variables into
// the controls (load) or the controls' contents into the member variables and checks them (save).
// A dialog writes its DoDataExchange as a chain of steps over one CDataExchange; each step first
// prepares its control (so that a refusal can put the focus there) and does nothing once an
// earlier step has failed, so the first refused field ends the pass.
//
// A failing step shows its message (the application's message box: title "Brask Admin",
// exclamation icon) and then fails the exchange: the prepared control gets the focus, an edit
// field with its text selected. The caller (OK of a dialog, a page's save) keeps the window open.
//
// Member variables of text fields are the toolkit's strings; the checks of validators.h work on
// them. GUI thread only.
#pragma once

#include "foundation/shared_string.h"

#include <wx/string.h>

#include <cstdint>

class wxWindow;

namespace brask {

class StringArray;

// NOLINTBEGIN(readability-identifier-naming): the exchange keeps its established class name.
class CDataExchange {
public:
  // An exchange over the controls of window; saving is the direction controls -> variables.
  CDataExchange(wxWindow& window, bool saving) : window_(window), saving_(saving) {}

  bool IsSaving() const { return saving_; }

  bool Failed() const { return failed_; }

  wxWindow& Window() const { return window_; }

  // Makes the control with the id the field that a failure focuses and returns it; null when the
  // window has no such control (then a failure focuses nothing).
  wxWindow* PrepareControl(int32_t controlId);

  // The last prepared control, or null.
  wxWindow* LastControl() const { return lastControl_; }

  // Shows text in the application's message box with the style (admin_message.h styles) and
  // returns the toolkit's answer (wxID_OK, wxID_YES, wxID_NO ...). The box belongs to the window.
  int ShowMessage(const wxString& text, uint32_t style) const;
  // Fails the exchange: focus (and selection) on the last prepared control.
  void Fail();
  // ShowMessage with the exclamation icon, then Fail.
  void Refuse(const wxString& text);
  // The same for a message row of the current language.
  void Refuse(const SharedString& text);

private:
  wxWindow& window_;
  bool saving_;
  bool failed_ = false;
  wxWindow* lastControl_ = nullptr; // a child of window_
};

// NOLINTEND(readability-identifier-naming)

// ---- Exchanges of the toolkit level (each does nothing after a failure) ----

// The text of an edit field or editable combo box.
void DdxText(CDataExchange& dx, int32_t controlId, wxString& value);

// The range of values a number field allows, as the range prompt names it.
struct NumberRange {
  int64_t minimum;
  int64_t maximum;
};

// A decimal integer in an edit field. Saving refuses anything but optional blanks around an
// optional sign and digits ("Please enter an integer.") and a number outside 32 bits with the
// range prompt "Please enter an integer between -2147483648 and 2147483647."
void DdxInt(CDataExchange& dx, int32_t controlId, int32_t& value);
// The same for a field that allows fieldRange: a number outside 32 bits gets the range prompt of
// fieldRange. Numbers of 32 bits are read; the caller checks them (DdvMinMaxInt).
void DdxInt(CDataExchange& dx, int32_t controlId, int32_t& value, const NumberRange& fieldRange);
// The same without a sign: anything else, a minus included, is refused with "Please enter a
// positive integer."; a number above 32 bits with the range prompt of 0..4294967295 or of
// fieldRange.
void DdxUInt(CDataExchange& dx, int32_t controlId, uint32_t& value);
void DdxUInt(CDataExchange& dx, int32_t controlId, uint32_t& value, const NumberRange& fieldRange);
// Saving refuses a value outside minimum..maximum: "Please enter an integer between %1 and %2."
void DdvMinMaxInt(CDataExchange& dx, int32_t value, int32_t minimum, int32_t maximum);
// The state of a check box: 0 clear, 1 ticked, 2 undetermined. A value outside 0..2 is loaded as
// 0 (and shows clear); a box without a third state shows 2 as ticked.
void DdxCheck(CDataExchange& dx, int32_t controlId, int32_t& value);
// The selected line of a list box, choice or combo box; -1 for none.
void DdxSelectionIndex(CDataExchange& dx, int32_t controlId, int32_t& index);

// ---- The program's own exchanges ----

// Loading limits the edit field to maxLength characters (a longer loaded text is shown whole;
// the field then accepts no more than it holds until it is short enough). Saving refuses a text
// longer than maxLength: "Please enter no more than %1 characters."
void DdxLimitedText(CDataExchange& dx, int32_t controlId, wxString& value, int32_t maxLength);
// Loading empties the list box and adds the strings in order (a sorting list box sorts them);
// saving empties strings and appends every line of the list box in line order. A line that
// Windows-1252 cannot hold is refused with the message of ValidateIniText.
void DdxListBoxStrings(CDataExchange& dx, int32_t controlId, StringArray& strings);

} // namespace brask
