// Small helpers the Options pages share for their controls and unsigned keys. GUI thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

class wxWindow;

namespace brask {

// Enables or disables the page's controls of these ids (an id without a control is skipped).
void EnableControls(wxWindow& page, std::initializer_list<int32_t> controlIds, bool enable);
// Fills the page's combo box of this id with the nine inbound actions.
void FillActions(wxWindow& page, int32_t controlId);
// An unsigned number kept in an integer key: the key holds the number's 32 bits.
uint32_t LoadNumber(const char* name);
void StoreNumber(const char* name, uint32_t value);

} // namespace brask
