// Layouts of the further spam pages of the Options sheet.
#include "panel/resources/spam_more_templates.h"

#include "panel/resources/rule_page_templates.h"
#include "panel/resources/spam_layout.h"
#include "panel/resources/spam_page_templates.h"

#include <array>

namespace brask {
namespace {

// Widths of the threshold list and of the text fields, in dialog units.
constexpr int kThresholdWidthUnits = 220;
constexpr int kTextWidthUnits = 220;

// "Action:", its drop-down list and the exclusion button to the right.
void ActionLine(SpamLayout& layout, int32_t actionId, const MessageRow& exclude,
                int32_t excludeId) {
  // Joins the current grid when the line before was a labelled field, so the two then line up;
  // after a check box it starts a grid of its own.
  layout.Combo(kRowLabelAction, actionId, kSpamActionWidthUnits, &exclude, excludeId);
}

// The pages whose one check box switches a detail box, the action and the exclusion button.
void SwitchedPage(wxWindow& page, uint32_t language, const MessageRow& enable, int32_t enableId,
                  const MessageRow* verbose, int32_t verboseId, int32_t actionId,
                  int32_t excludeId) {
  // The layout lives only for this call; the controls and sizers outlive it because the page owns
  // them after Finish.
  SpamLayout layout(page, language);
  layout.Check(enable, enableId);
  // A null row leaves the detail box out, and verboseId is then ignored.
  if (verbose != nullptr) {
    layout.Check(*verbose, verboseId);
  }
  ActionLine(layout, actionId, kRowButtonExclude, excludeId);
  layout.Finish();
}

// The check box between the two drop-down lists splits them into separate grids, so their left
// edges depend on the width of their own labels.
void BuildCcsPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckCcsEnable, kCtlCcsEnable);
  // No button stands to the right, so the trailing id 0 is never given to a control. Id 584 is
  // also used by a button of the rule list layout, so look it up from this page.
  layout.Combo(kRowLabelCcsThreshold, kCtlCcsThreshold, kThresholdWidthUnits, nullptr, 0);
  layout.Check(kRowCheckCcsVerbose, kCtlCcsVerbose);
  ActionLine(layout, kCtlCcsAction, kRowButtonExclude, kCtlCcsExclude);
  layout.Finish();
}

// Two indented blocks show which settings belong to the check box above them. The indentation is
// purely visual: nothing here enables or disables the controls under a check box.
void BuildSpfPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckSpfFail, kCtlSpfEnable);
  layout.Indent();
  layout.Check(kRowCheckSpfSoftFail, kCtlSpfSoftFail);
  layout.Check(kRowCheckSpfNeutral, kCtlSpfNeutral);
  // Returns to the page's column, so that the next check box stands level with the first one.
  layout.Outdent();
  layout.Check(kRowCheckSpfUseDefault, kCtlSpfUseDefault);
  layout.Indent();
  layout.Field(kRowLabelSpfDefault, kCtlSpfDefault, kTextWidthUnits, nullptr);
  layout.Outdent();
  // This text and the next are the rows the "SLS" page builder also uses, but the ids are this
  // page's own. Rewording a row changes both pages.
  layout.Check(kRowCheckSlsIpHeader, kCtlSpfIpHeader);
  layout.Check(kRowCheckSlsSmtpLevel, kCtlSpfSmtpLevel);
  layout.Check(kRowCheckSpfVerbose, kCtlSpfVerbose);
  ActionLine(layout, kCtlSpfAction, kRowButtonExclude, kCtlSpfExclude);
  layout.Finish();
}

// Passes a detail row, so the page gets two check boxes above the action line.
void BuildSurblPage(wxWindow& page, uint32_t language) {
  SwitchedPage(page, language, kRowCheckSurblEnable, kCtlSurblEnable, &kRowCheckSurblVerbose,
               kCtlSurblVerbose, kCtlSurblAction, kCtlSurblExclude);
}

void BuildSebaPage(wxWindow& page, uint32_t language) {
  SwitchedPage(page, language, kRowCheckSebaEnable, kCtlSebaEnable, &kRowCheckSebaVerbose,
               kCtlSebaVerbose, kCtlSebaAction, kCtlSebaExclude);
}

// Has no detail check box, hence the null row and the unused id 0.
void BuildBcksPage(wxWindow& page, uint32_t language) {
  SwitchedPage(page, language, kRowCheckBcksEnable, kCtlBcksEnable, nullptr, 0, kCtlBcksAction,
               kCtlBcksExclude);
}

// A detector with its minimum picture size.
void SizedDetector(SpamLayout& layout, const MessageRow& text, int32_t checkId, int32_t widthId,
                   int32_t heightId) {
  // The check box is added before Indent so that it stays level with its neighbours while the two
  // size fields move in under it.
  layout.Check(text, checkId);
  layout.Indent();
  layout.Field(kRowLabelImgWidth, widthId, kSpamNumberWidthUnits, &kRowUnitImgPixels);
  // Follows the width field directly, so both share one grid and their edits and pixel units line
  // up.
  layout.Field(kRowLabelImgHeight, heightId, kSpamNumberWidthUnits, &kRowUnitImgPixels);
  layout.Outdent();
}

// SizedDetector runs twice with different ids; the Indent inside it gives each pair of size fields
// a separate block and grid. The ids are not in running order: width 646 goes with height 645, and
// width 695 with 694.
void BuildImgPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckImgEmpty, kCtlImgEmpty);
  SizedDetector(layout, kRowCheckImgHtmlLarge, kCtlImgHtmlLarge, kCtlImgHtmlWidth,
                kCtlImgHtmlHeight);
  SizedDetector(layout, kRowCheckImgLarge, kCtlImgLarge, kCtlImgLargeWidth, kCtlImgLargeHeight);
  layout.Check(kRowCheckImgPdf, kCtlImgPdf);
  layout.Check(kRowCheckImgArchive, kCtlImgArchive);
  layout.Check(kRowCheckImgCard, kCtlImgCard);
  ActionLine(layout, kCtlImgAction, kRowButtonExclude, kCtlImgExclude);
  layout.Finish();
}

// One envelope check: the check box, then its action and button indented under it.
void EnvelopeCheck(SpamLayout& layout, const MessageRow& text, int32_t checkId, int32_t actionId,
                   const MessageRow& exclude, int32_t excludeId) {
  // Indent and Outdent both end the grid, so each check has a one-row grid. The drop-down lists
  // still line up across checks, because the label text and the indent are the same each time.
  layout.Check(text, checkId);
  layout.Indent();
  ActionLine(layout, actionId, exclude, excludeId);
  layout.Outdent();
}

void BuildEnvPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  // Takes the general exclusion button text, while the three checks below use the row shared with
  // the "SLS" page.
  EnvelopeCheck(layout, kRowCheckEnvNoTo, kCtlEnvNoTo, kCtlEnvNoToAction, kRowButtonExclude,
                kCtlEnvNoToExclude);
  EnvelopeCheck(layout, kRowCheckEnvNoFrom, kCtlEnvNoFrom, kCtlEnvNoFromAction,
                kRowButtonSlsExclude, kCtlEnvNoFromExclude);
  EnvelopeCheck(layout, kRowCheckEnvFromUs, kCtlEnvFromUs, kCtlEnvFromUsAction,
                kRowButtonSlsExclude, kCtlEnvFromUsExclude);
  EnvelopeCheck(layout, kRowCheckEnvNoMx, kCtlEnvNoMx, kCtlEnvNoMxAction, kRowButtonSlsExclude,
                kCtlEnvNoMxExclude);
  layout.Finish();
}

// The program and parameter fields of the two external-program pages.
void ProgramFields(SpamLayout& layout, int32_t programId, int32_t parametersId) {
  // Program and parameters form one two-row grid in an indented block; the caller must add the
  // enabling check box just before.
  layout.Indent();
  layout.Field(kRowLabelSpamProgram, programId, kTextWidthUnits, nullptr);
  layout.Field(kRowLabelSpamParameters, parametersId, kTextWidthUnits, nullptr);
  layout.Outdent();
}

// Ids 594, 595 and 599 also occur on the "IniPhi" page for other controls: 594 is the enabling
// check box here and the exclusion button there. Look controls up from their own page, not from
// the sheet.
void BuildUdmPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckUdmEnable, kCtlUdmEnable);
  ProgramFields(layout, kCtlUdmProgram, kCtlUdmParameters);
  layout.Check(kRowCheckSpamProgramVerbose, kCtlUdmVerbose);
  layout.Check(kRowCheckSpamProgramSerialize, kCtlUdmSerialize);
  ActionLine(layout, kCtlUdmAction, kRowButtonExclude, kCtlUdmExclude);
  layout.Finish();
}

// Ends without an action line, so this page has neither a drop-down list nor an exclusion button.
void BuildAprPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckAprEnable, kCtlAprEnable);
  ProgramFields(layout, kCtlAprProgram, kCtlAprParameters);
  layout.Check(kRowCheckAprOnlySpam, kCtlAprOnlySpam);
  layout.Check(kRowCheckSpamProgramVerbose, kCtlAprVerbose);
  layout.Check(kRowCheckSpamProgramSerialize, kCtlAprSerialize);
  layout.Finish();
}

// The four indented check boxes sit between Indent and Outdent; a new one belongs inside that
// pair. See BuildUdmPage for the ids the two pages share.
void BuildPhiPage(wxWindow& page, uint32_t language) {
  SpamLayout layout(page, language);
  layout.Check(kRowCheckPhiEnable, kCtlPhiEnable);
  layout.Indent();
  layout.Check(kRowCheckPhiUrl, kCtlPhiUrl);
  layout.Check(kRowCheckPhiBaseDomain, kCtlPhiBaseDomain);
  layout.Check(kRowCheckPhiSpf, kCtlPhiSpf);
  layout.Check(kRowCheckPhiDkim, kCtlPhiDkim);
  layout.Outdent();
  layout.Check(kRowCheckPhiVerbose, kCtlPhiVerbose);
  ActionLine(layout, kCtlPhiAction, kRowButtonExclude, kCtlPhiExclude);
  layout.Finish();
}

// The size is written out: an eleventh entry does not compile until it is raised, while a size
// larger than the list would leave blank entries at the end.
constexpr std::array<PageTemplate, 10> kSpamMorePageTemplates = {
    PageTemplate{kCcsTemplateName, true, &kRowCaptionSpamCcs, BuildCcsPage},
    PageTemplate{kSpfTemplateName, true, &kRowCaptionSpamSpf, BuildSpfPage},
    PageTemplate{kSurblTemplateName, true, &kRowCaptionSpamSurbl, BuildSurblPage},
    PageTemplate{kSebaTemplateName, true, &kRowCaptionSpamSeba, BuildSebaPage},
    PageTemplate{kBcksTemplateName, true, &kRowCaptionSpamBcks, BuildBcksPage},
    PageTemplate{kImgTemplateName, true, &kRowCaptionSpamImg, BuildImgPage},
    PageTemplate{kEnvTemplateName, true, &kRowCaptionSpamEnv, BuildEnvPage},
    PageTemplate{kUdmTemplateName, true, &kRowCaptionSpamUdm, BuildUdmPage},
    PageTemplate{kAprTemplateName, true, &kRowCaptionSpamApr, BuildAprPage},
    PageTemplate{kPhiTemplateName, true, &kRowCaptionSpamPhi, BuildPhiPage},
};

} // namespace

std::span<const PageTemplate> SpamMorePageTemplates() {
  // The span points into an array with static storage, so callers may keep it for the life of the
  // program.
  return kSpamMorePageTemplates;
}

} // namespace brask
