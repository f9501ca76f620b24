// The action combo boxes of the configuration pages. An inbound check whose hit is a reason for an
// action stores an action code 0..8 under its key (the keys ending in "NDRTyp"); its combo box
// lists the nine actions in its own order:
//   index 0 1 2 3 4 5 6 7 8
//   code  0 4 5 7 1 6 2 3 8
// (0 discard, 4 non-delivery report, 5 mark subject and move to the junk-mail folder, 7 mark
// subject, 1 encapsulate to postmaster, 6 forward to postmaster, 2 encapsulate to recipient, 3 the
// same without attachments, 8 forward to recipient). The outbound action keys store the index of
// a three-item box (discard, encapsulate to postmaster, non-delivery report) as it is.
//
// The conversions are pure (any thread); the rest runs on the GUI thread.
#pragma once

#include "foundation/ptr_array.h"

#include <cstdint>

class wxItemContainer;

namespace brask {

class CDataExchange;

// The action code "Mark subject and move to Junk-E-Mail folder" and "Mark subject".
inline constexpr int32_t kActionJunkFolder = 5;
inline constexpr int32_t kActionMarkSubject = 7;

// The nine action texts in the combo box's order, in the current language.
StringArray ListActionTexts();
// The three outbound action texts in order, in the current language.
StringArray ListOutboundActionTexts();
// Appends the nine (three) texts to the combo box.
void FillActionComboBox(wxItemContainer& comboBox);
void FillOutboundActionComboBox(wxItemContainer& comboBox);

// The item index of a stored code and the code of an item index; a value outside 0..8 passes
// through unchanged (so an unknown stored code selects no item).
uint32_t ActionIndexFromCode(uint32_t code);
uint32_t ActionCodeFromIndex(uint32_t index);

// Run by a page's data exchange right after its action combo box: saving refuses the junk-folder
// action while IsJunkFolderActionAllowed is false (warning icon, the junk-folder message; the
// focus goes back to the combo box and the exchange fails). Loading does nothing.
void ValidateJunkFolderAction(CDataExchange& dx, int32_t itemIndex);

} // namespace brask
