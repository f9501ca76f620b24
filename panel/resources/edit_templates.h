// The layouts of the general edit dialogs and of the wait dialog, in every language:
//   "EditIP", "EditHost", "EditAdr", "EditDomain", "EditText", "EditSubj", "EditHdr", "EditAtt",
//   "EditCharSet", "EditSLS": a labelled value field 39, "Comment:" with field 670, notes where
//   the template has them, all in a group box, then "Ok" (1) and "Cancel" (2);
//   "EditSMIMEVrfy": fields 586, 670, 588 and the check boxes 690, 691 (they can show the third,
//   undetermined state; a click only ticks or clears them);
//   "EditDKIM": fields 586, 670, 588, 685, 704;
//   "EditSMIMECert": fields 586, 670, 588, the certificate combo box 703 (editable) and the note
//   on "*" as certificate file; "EditSMIMEDecr": the same and the check boxes 690, 691;
//   "EditSMIMEPol": fields 586, 670, 588, the check list 698 of the options and the drop-down
//   list 697 of the actions;
//   "Wait": the message 101 and "Cancel" (2).
// The registry holds them from the beginning. GUI thread only.
#pragma once

#include "panel/resources/resource_registry.h"

#include <wx/string.h>

#include <span>

class wxSizer;

namespace brask {

// Control ids of the edit layouts.
inline constexpr int32_t kCtlEditValue = 39;
inline constexpr int32_t kCtlEditComment = 670;
inline constexpr int32_t kCtlEditText1 = 586;
inline constexpr int32_t kCtlEditText3 = 588;
inline constexpr int32_t kCtlEditText4 = 685;
inline constexpr int32_t kCtlEditText5 = 704;
inline constexpr int32_t kCtlEditCheck1 = 690;
inline constexpr int32_t kCtlEditCheck2 = 691;
inline constexpr int32_t kCtlEditCertificate = 703;
inline constexpr int32_t kCtlEditPolicyOptions = 698;
inline constexpr int32_t kCtlEditPolicyAction = 697;
// The wait dialog's message.
inline constexpr int32_t kCtlWaitText = 101;

// The base names of the edit layouts in the order above, and the wait dialog's.
inline constexpr const char* kEditTemplateNames[] = {
    "EditIP",  "EditHost", "EditAdr",     "EditDomain", "EditText",      "EditSubj",
    "EditHdr", "EditAtt",  "EditCharSet", "EditSLS",    "EditSMIMEVrfy", "EditDKIM"};
inline constexpr const char* kWaitTemplateName = "Wait";
// The S/MIME certificate and decryption rule layouts.
inline constexpr const char* kSmimeCertTemplateName = "EditSMIMECert";
inline constexpr const char* kSmimeDecrTemplateName = "EditSMIMEDecr";
inline constexpr const char* kSmimePolicyTemplateName = "EditSMIMEPol";

// The prefixed entries of these layouts.
std::span<const ResourceTemplate> EditResourceTemplates();

// Shared by the layouts of other dialogs: the text of a row in a language, and "Ok" (1, the
// default button) with "Cancel" (2) at the bottom right of column.
wxString LayoutRowText(const MessageRow& row, uint32_t language);
void AddOkCancel(wxDialog& dialog, wxSizer& column, uint32_t language);

} // namespace brask
