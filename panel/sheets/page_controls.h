// Small helpers the Options pages share for their controls, unsigned keys and checked edits. GUI
// thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

class wxString;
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

// An unsigned number in an edit ("Please enter a positive integer."); saving also refuses one
// outside minimum..maximum ("Please enter an integer between <minimum> and <maximum>."), a
// number beyond the signed range or too large for any number field included.
void DdxRangedUInt(CDataExchange& dx, int32_t controlId, uint32_t& value, int32_t minimum,
                   int32_t maximum);
// The text of an edit for a text key: saving refuses it blank while required ("Blank field is
// not allowed!") and when "brask.ini" cannot hold it as a value (ValidateIniText).
void DdxIniText(CDataExchange& dx, int32_t controlId, wxString& value, bool required);

} // namespace brask
