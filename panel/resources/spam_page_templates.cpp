// Layouts of the spam pages of the Options sheet.
#include "panel/resources/spam_page_templates.h"

#include "panel/resources/rule_page_templates.h"
#include "panel/resources/spam_layout.h"

#include <array>

namespace brask {
namespace {

// Widths of the address and method fields, in dialog units.
constexpr int kAddressWidthUnits = 150;
constexpr int kMethodWidthUnits = 150;
// Taken from the shared header so that number fields and action lists keep the same width here and
// on the further spam pages.
constexpr int kNumberWidthUnits = kSpamNumberWidthUnits;
constexpr int kActionWidthUnits = kSpamActionWidthUnits;

void BuildSlsPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckSlsEnable, kCtlSlsEnable);
  // List also gives the ids listId + 1 to listId + 3 to its buttons, so those numbers must stay
  // free on this page. The extra button goes below them.
  layout.List(kRowLabelSlsIpList, kCtlSlsIpList, &kRowButtonSlsAddCommon, kCtlSlsAddCommon);
  layout.Note(kRowNoteSlsGroup);
  layout.List(kRowLabelSlsDomainList, kCtlSlsDomainList, nullptr, 0);
  layout.Check(kRowCheckSlsIpHeader, kCtlSlsIpHeader);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlSlsSmtpLevel);
  layout.Combo(kRowLabelAction, kCtlSlsAction, kActionWidthUnits, &kRowButtonSlsExclude,
               kCtlSlsExclude);
  layout.Finish();
}

// The four number fields follow each other without a break and therefore share one grid. The first
// has no unit, and its third cell stays empty.
void BuildGreyPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckGreyEnable, kCtlGreyEnable);
  layout.Field(kRowLabelGreyMaxSlots, kCtlGreyMaxSlots, kNumberWidthUnits, nullptr);
  layout.Field(kRowLabelGreyMinTime, kCtlGreyMinTime, kNumberWidthUnits, &kRowUnitSeconds);
  layout.Field(kRowLabelGreyMidTime, kCtlGreyMidTime, kNumberWidthUnits, &kRowUnitSeconds);
  layout.Field(kRowLabelGreyMaxTime, kCtlGreyMaxTime, kNumberWidthUnits, &kRowUnitSeconds);
  layout.Check(kRowCheckGreyClassC, kCtlGreyClassC);
  layout.Check(kRowCheckGreyVerbose, kCtlGreyVerbose);
  // A plain button line, since this page has no action list for it to stand beside.
  layout.Button(kRowButtonExclude, kCtlGreyExclude);
  layout.Finish();
}

// The order of calls decides the alignment. The size limits form one grid, the two feed addresses
// a second, and the spam value shares a third with the action list, so a 50-unit edit and a
// 200-unit list start at the same left edge.
void BuildBayesPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckBayesLearn, kCtlBayesLearn);
  layout.Field(kRowLabelBayesMaxSize, kCtlBayesMaxSize, kNumberWidthUnits, &kRowUnitBayesKilobytes);
  layout.Field(kRowLabelBayesMaxWords, kCtlBayesMaxWords, kNumberWidthUnits, nullptr);
  layout.Check(kRowCheckBayesCommonWords, kCtlBayesCommonWords);
  layout.Field(kRowLabelBayesFeedSpam, kCtlBayesFeedSpam, kAddressWidthUnits, nullptr);
  layout.Field(kRowLabelBayesFeedGood, kCtlBayesFeedGood, kAddressWidthUnits, nullptr);
  // Besides adding its row, this call ends the grid of the address fields.
  layout.CheckWithCombo(kRowCheckBayesFilter, kCtlBayesFilter, kCtlBayesMethod, kMethodWidthUnits);
  layout.Field(kRowLabelBayesSpam, kCtlBayesSpam, kNumberWidthUnits, nullptr);
  layout.Combo(kRowLabelAction, kCtlBayesAction, kActionWidthUnits, &kRowButtonExclude,
               kCtlBayesExclude);
  layout.Finish();
}

// The detail check box separates the value field from the action line, so these two do not share a
// grid.
void BuildHeurPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckHeurEnable, kCtlHeurEnable);
  layout.Field(kRowLabelHeurValue, kCtlHeurValue, kNumberWidthUnits, nullptr);
  layout.Check(kRowCheckHeurVerbose, kCtlHeurVerbose);
  layout.Combo(kRowLabelAction, kCtlHeurAction, kActionWidthUnits, &kRowButtonExclude,
               kCtlHeurExclude);
  layout.Finish();
}

// Keep the size equal to the number of entries when adding a page.
constexpr std::array<PageTemplate, 4> kSpamPageTemplates = {
    PageTemplate{kSlsTemplateName, true, &kRowCaptionSpamSls, BuildSlsPage},
    PageTemplate{kGreyTemplateName, true, &kRowCaptionSpamGrey, BuildGreyPage},
    PageTemplate{kBayesTemplateName, true, &kRowCaptionSpamBayes, BuildBayesPage},
    PageTemplate{kHeurTemplateName, true, &kRowCaptionSpamHeur, BuildHeurPage},
};

} // namespace

// Returns a view of the static table; nothing is copied and the caller frees nothing.
std::span<const PageTemplate> SpamPageTemplates() {
  return kSpamPageTemplates;
}

} // namespace brask
