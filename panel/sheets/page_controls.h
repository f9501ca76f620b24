// Small helpers the Options pages share for their controls, unsigned keys and numbers. GUI thread
// only.
#pragma once

#include <cstdint>
#include <initializer_list>

class wxWindow;

namespace brask {

class CDataExchange;

// Enables or disables the page's controls of these ids (an id without a control is skipped).
void EnableControls(wxWindow& page, std::initializer_list<int32_t> controlIds, bool enable);
// Fills the page's combo box of this id with the nine inbound actions.
void FillActions(wxWindow& page, int32_t controlId);
// An unsigned number kept in an integer key: the key holds the number's 32 bits.
uint32_t LoadNumber(const char* name);
void StoreNumber(const char* name, uint32_t value);
// The exchange of a number edit: an unsigned decimal number ("Please enter a positive integer.")
// that also fits the signed 32-bit key it is stored in and lies within minimum..maximum ("Please
// enter an integer between %1 and %2.").
void DdxKeyNumber(CDataExchange& dx, int32_t controlId, uint32_t& value, int32_t minimum,
                  int32_t maximum);

} // namespace brask
