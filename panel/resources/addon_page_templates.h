// The page layouts of the content-filter add-on sheet, in every language:
//   "BRFInt" (tab "Change of the default action"): the group box 3 around four texts that say
//   why the default action of some checks changed and that "Next" goes on to the question.
//   "BRFQry" (tab "BRASKFilter"): the group box 3 around the drop-down list 533 (unsorted; the
//   page fills it with AddOnChoiceTexts), four texts about the add-on and the two link texts 606
//   "Purchase" and 534 "More Information" (the toolkit's generic static texts, which receive
//   pointer and keyboard input, so that link controls can be attached to them).
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/addon_rows.inc"

inline constexpr const char* kAddOnIntroTemplateName = "BRFInt";
inline constexpr const char* kAddOnQueryTemplateName = "BRFQry";
inline constexpr int32_t kCtlAddOnGroup = 3;
inline constexpr int32_t kCtlAddOnChoice = 533;
inline constexpr int32_t kCtlAddOnMoreInformation = 534;
inline constexpr int32_t kCtlAddOnPurchase = 606;

// The texts of the list 533 in the order of their stored values 0, 1 and 2.
inline constexpr const MessageRow* kAddOnChoiceRows[] = {
    &kRowAddOnChoiceWithout, &kRowAddOnChoiceWith, &kRowAddOnChoiceOutlookRule};

// The language-prefixed page entries of these layouts.
std::span<const PageTemplate> AddOnPageTemplates();

} // namespace brask
