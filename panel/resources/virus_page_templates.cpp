// Layouts of the Virus group's pages.
#include "panel/resources/virus_page_templates.h"

#include "panel/resources/box_layout.h"

#include <array>

namespace brask {
namespace {

// Widths of the preset list, the program, argument and folder fields and the action lists, and
// the width the notes wrap at, in dialog units.
constexpr int kPresetWidthUnits = 250;
constexpr int kTextWidthUnits = 200;
constexpr int kActionWidthUnits = 200;
constexpr int kNoteWidthUnits = 300;

// The two check boxes that switch a scan page.
void ScanSwitches(BoxLayout& layout) {
  // Inbound comes first although its id 26 is the higher one. Both scan pages reuse these two ids,
  // so an id alone does not tell whose setting is meant.
  layout.Check(kRowCheckScanInbound, kCtlVirusScanInbound);
  layout.Check(kRowCheckScanOutbound, kCtlVirusScanOutbound);
}

// A row belongs to the group opened before it, so Group has to precede the rows it frames, and
// Finish closes the page after the last row.
void BuildOnDemandPage(wxWindow& page, uint32_t language) {
  BoxLayout layout(page, language);
  layout.Group(kRowGroupOnDemand);
  ScanSwitches(layout);
  layout.Choice(kRowLabelVirusScanner, kCtlVirusPreset, kPresetWidthUnits);
  layout.FieldWithButton(kRowLabelScannerProgram, kCtlVirusProgram, kTextWidthUnits,
                         kRowButtonBrowseVirus, kCtlVirusBrowseProgram);
  layout.Field(kRowLabelArguments, kCtlVirusArguments, kTextWidthUnits, nullptr);
  layout.Note(kRowNoteOnDemand, kNoteWidthUnits);
  layout.Finish();
}

void BuildOnAccessPage(wxWindow& page, uint32_t language) {
  BoxLayout layout(page, language);
  layout.Group(kRowGroupOnAccess);
  ScanSwitches(layout);
  // The caption is the one used on the on-demand page, but the id is 634 instead of 30, which
  // keeps browsing for a folder apart from browsing for a program.
  layout.FieldWithButton(kRowLabelScanDirectory, kCtlVirusOnAccessFolder, kTextWidthUnits,
                         kRowButtonBrowseVirus, kCtlVirusBrowseFolder);
  layout.Note(kRowNoteOnAccessCopies, kNoteWidthUnits);
  layout.Note(kRowNoteOnAccessExclude, kNoteWidthUnits);
  layout.Finish();
}

void BuildOptionsPage(wxWindow& page, uint32_t language) {
  BoxLayout layout(page, language);
  layout.Check(kRowCheckScanRawMsg, kCtlVirusScanRawMsg);
  layout.Check(kRowCheckScanZip, kCtlVirusScanZip);
  layout.Check(kRowCheckSerialize, kCtlVirusSerialize);
  layout.Check(kRowCheckUseExtension, kCtlVirusUseExtension);
  layout.Check(kRowCheckDebugScanner, kCtlVirusDebug);
  layout.Check(kRowCheckScanAlways, kCtlVirusScanAlways);
  // Each caption is followed by its own id. Inbound is 536 and outbound 535, so swapping just the
  // ids would open the wrong list.
  layout.Buttons(kRowButtonInboundExclude, kCtlVirusInboundExclude, kRowButtonOutboundExclude,
                 kCtlVirusOutboundExclude);
  // Opened only here, so that the check boxes and buttons above stay outside the frame.
  layout.Group(kRowGroupVirusAction);
  layout.Choice(kRowLabelInboundMessage, kCtlVirusInboundAction, kActionWidthUnits);
  layout.Choice(kRowLabelOutboundMessage, kCtlVirusOutboundAction, kActionWidthUnits);
  layout.Finish();
}

constexpr std::array<PageTemplate, 3> kVirusPageTemplates = {
    PageTemplate{kIniViDTemplateName, true, &kRowCaptionIniViD, BuildOnDemandPage},
    PageTemplate{kIniViATemplateName, true, &kRowCaptionIniViA, BuildOnAccessPage},
    PageTemplate{kIniViOTemplateName, true, &kRowCaptionIniViO, BuildOptionsPage},
};

} // namespace

// The span points into a constant array that lives as long as the program, so callers may keep it.
std::span<const PageTemplate> VirusPageTemplates() {
  return kVirusPageTemplates;
}

} // namespace brask
