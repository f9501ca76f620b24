// The layouts of the list dialogs and their texts, in every language:
//   "DomList": the domain list box 43 (lines in the binding's order, several lines selectable)
//   with "&New" 44, "&Edit" 45 and "&Delete" 46 beside it in the group box 4 "Domain", a note
//   below, then "Ok" (1, the default button) and "Cancel" (2).
// The registry holds them from the beginning. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

class wxSizer;
class wxWindow;

namespace brask {

#include "panel/resources/list_dialog_rows.inc"

// Control ids of the domain list layout.
inline constexpr int32_t kCtlDomainList = 43;
inline constexpr int32_t kCtlDomainNew = 44;
inline constexpr int32_t kCtlDomainEdit = 45;
inline constexpr int32_t kCtlDomainDelete = 46;
inline constexpr int32_t kCtlDomainGroup = 4;

inline constexpr const char* kDomainListTemplateName = "DomList";

// The row of a bound list inside a group box (box: the group's static box): the list box listId
// (several lines selectable; the lines are put in order by their binding, not by the toolkit)
// with "&New" (listId + 1), "&Edit" (listId + 2) and "&Delete" (listId + 3) beside it. The row's
// sizer, for the caller to add to the group.
wxSizer* MakeBoundListRow(wxWindow& box, int32_t listId, uint32_t language);

// The prefixed entries of these layouts.
std::span<const ResourceTemplate> ListDialogResourceTemplates();

} // namespace brask
