// Layouts of the Global Exclude group's pages.
#include "panel/resources/exclude_page_templates.h"

#include "panel/resources/block_layout.h"
#include "panel/resources/blocking_page_templates.h"
#include "panel/resources/phrase_page_templates.h"
#include "panel/resources/spam_page_templates.h"

#include <array>

namespace brask {
namespace {

// Sizes in dialog units: the White List page's edits, the DNSWL page's check lists and those of
// the Options page.
constexpr int kAddressWidthUnits = 160;
constexpr int kDnswlListWidthUnits = 300;
constexpr int kTrustHeightUnits = 52;
constexpr int kCategoryHeightUnits = 120;
// The Options page sets two lists of this width side by side, so together they take 300 units
// before gaps, as much as one DNSWL list. Dialog units follow the window's font, so the pixel size
// differs between pages with different fonts.
constexpr int kMethodWidthUnits = 150;
constexpr int kMethodHeightUnits = 220;

// A list whose New, Edit and Delete buttons are list + 1 to + 3.
void NumberedList(BlockLayout& layout, const MessageRow& label, int32_t list,
                  std::initializer_list<SideButton> further = {}) {
  // Only the list's id is passed and the button ids are derived from it, so the three ids after it
  // must be free on the page. List 172, for example, gets New 173, Edit 174 and Delete 175, the
  // values of the kCtlExclSlsIp constants. A list whose buttons are numbered otherwise has to call
  // List directly.
  layout.List(label, list, list + 1, list + 2, list + 3, further);
}

// A group box with two lists side by side.
void TwoListPage(wxWindow& page, uint32_t language, const MessageRow& group,
                 const MessageRow& leftLabel, int32_t left, const MessageRow& rightLabel,
                 int32_t right) {
  BlockLayout layout(page, language);
  layout.BeginGroup(&group);
  // The columns open inside the group and close before it does, so one captioned frame surrounds
  // both lists.
  layout.BeginColumns();
  NumberedList(layout, leftLabel, left);
  layout.NextColumn();
  NumberedList(layout, rightLabel, right);
  layout.EndColumns();
  layout.Space();
  layout.EndGroup();
  layout.Finish();
}

// Names every button id instead of using NumberedList, because two of the four lists break the
// list + 1 rule: 192 + 1 is 193, the inbound MAIL FROM list, and 200 + 1 is 201, the outbound MAIL
// FROM list.
void BuildAddressPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(&kRowExclGroupAdr);
  layout.BeginColumns();
  layout.List(kRowAdrLabelInboundFrom, kCtlExclInFromList, kCtlExclInFromNew, kCtlExclInFromEdit,
              kCtlExclInFromDelete, {SideButton{&kRowButtonSlsAddCommon, kCtlExclInFromAddCommon}});
  layout.List(kRowAdrLabelInboundTo, kCtlExclInToList, kCtlExclInToNew, kCtlExclInToEdit,
              kCtlExclInToDelete);
  // Blocks added before this call form the inbound column, those after it the outbound one, so the
  // order of the List calls decides where each list stands.
  layout.NextColumn();
  layout.List(kRowAdrLabelOutboundFrom, kCtlExclOutFromList, kCtlExclOutFromNew,
              kCtlExclOutFromEdit, kCtlExclOutFromDelete);
  layout.List(kRowAdrLabelOutboundTo, kCtlExclOutToList, kCtlExclOutToNew, kCtlExclOutToEdit,
              kCtlExclOutToDelete);
  layout.EndColumns();
  layout.Space();
  layout.EndGroup();
  layout.Finish();
}

// The derived ids fit without a gap: 330 takes 331 to 333 for its buttons and 334 takes 335 to
// 337. A fourth id derived from the inbound list would collide with the outbound list.
void BuildSubjectPage(wxWindow& page, uint32_t language) {
  TwoListPage(page, language, kRowExclGroupSubj, kRowPhraseLabelInbound, kCtlExclSubjInbound,
              kRowPhraseLabelOutbound, kCtlExclSubjOutbound);
}

void BuildTextPage(wxWindow& page, uint32_t language) {
  TwoListPage(page, language, kRowExclGroupText, kRowPhraseLabelInbound, kCtlExclTextInbound,
              kRowPhraseLabelOutbound, kCtlExclTextOutbound);
}

// The lists are five ids apart: 347 uses 348 to 350 and 352 uses 353 to 355.
void BuildHtmlPage(wxWindow& page, uint32_t language) {
  TwoListPage(page, language, kRowExclGroupHtml, kRowPhraseLabelInbound, kCtlExclHtmlInbound,
              kRowPhraseLabelOutbound, kCtlExclHtmlOutbound);
}

void BuildIpHostPage(wxWindow& page, uint32_t language) {
  TwoListPage(page, language, kRowExclGroupIph, kRowIphLabelIp, kCtlExclIpList, kRowExclLabelHost,
              kCtlExclHostList);
}

void BuildWhiteListPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  // A null caption leaves the heading of the box to the check box added next, so that Check call
  // must stay the first one in the group.
  layout.BeginGroup(nullptr);
  layout.Check(kRowExclCheckAwl, kCtlExclAwlEnable);
  layout.Check(kRowExclCheckAwlUserBased, kCtlExclAwlUserBased);
  layout.Check(kRowExclCheckAwlAutoPack, kCtlExclAwlAutoPack);
  layout.Number(&kRowExclLabelAwlMaxSlots, kCtlExclAwlMaxSlots, nullptr);
  layout.Note(kRowExclNoteAwlFeed);
  layout.TextField(kRowExclLabelAwlFeedAdd, kCtlExclAwlFeedAdd, kAddressWidthUnits);
  layout.TextField(kRowExclLabelAwlFeedDel, kCtlExclAwlFeedDel, kAddressWidthUnits);
  layout.EndGroup();
  // Added after EndGroup, so this box stands below the frame and not among the settings headed by
  // the check box 368.
  layout.Check(kRowExclCheckAwlGlobal, kCtlExclAwlGlobal);
  layout.Finish();
}

void BuildSlsPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(nullptr);
  layout.Check(kRowExclCheckSls, kCtlExclSlsEnable);
  // Add Common has its own constant because the rule covers just three buttons; its id 176
  // directly follows the derived 173 to 175.
  NumberedList(layout, kRowExclLabelSlsIp, kCtlExclSlsIpList,
               {SideButton{&kRowButtonSlsAddCommon, kCtlExclSlsAddCommon}});
  layout.Note(kRowExclNoteSlsGroup);
  NumberedList(layout, kRowExclLabelSlsDomain, kCtlExclSlsDomainList);
  layout.Check(kRowCheckSlsIpHeader, kCtlExclIpHeader);
  layout.EndGroup();
  layout.Finish();
}

// The title box and the list of senders that narrows the exclusion.
void SenderList(BlockLayout& layout, const MessageRow& title, int32_t enable, int32_t list) {
  layout.Check(title, enable);
  // The button ids are shared by the DKIM and SPF pages, while the list id differs, so a page can
  // hold this block once without duplicate ids. Deriving the buttons from the list would fail for
  // DKIM: 677 + 1 is 678, its title check box.
  layout.List(kRowExclLabelOnlyFrom, list, kCtlExclSenderNew, kCtlExclSenderEdit,
              kCtlExclSenderDelete, {SideButton{&kRowButtonSlsAddCommon, kCtlExclSenderAddCommon}});
}

void BuildDkimPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(nullptr);
  SenderList(layout, kRowExclCheckDkim, kCtlExclDkimEnable, kCtlExclDkimList);
  layout.Space();
  layout.EndGroup();
  layout.Finish();
}

void BuildSpfPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(nullptr);
  SenderList(layout, kRowExclCheckSpf, kCtlExclSpfEnable, kCtlExclSpfList);
  // Inside the group here, as on the SLS page; the DNSWL page puts the same control below its box.
  layout.Check(kRowCheckSlsIpHeader, kCtlExclIpHeader);
  layout.EndGroup();
  layout.Finish();
}

void BuildOtherPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(&kRowExclGroupOth);
  layout.Check(kRowExclCheckTls, kCtlExclTls);
  layout.Check(kRowExclCheckAuth, kCtlExclAuth);
  layout.Check(kRowExclCheckMailList, kCtlExclMailList);
  // Same text and id 467 as the title box of the SPF page, but here a plain line in a captioned
  // group. A lookup by this id must therefore start from the intended page.
  layout.Check(kRowExclCheckSpf, kCtlExclSpfEnable);
  layout.EndGroup();
  layout.Finish();
}

void BuildDnswlPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  layout.BeginGroup(nullptr);
  // Id 52 also heads the SLS page, so it identifies this check box only within its own page.
  layout.Check(kRowExclCheckDnswl, kCtlExclDnswlEnable);
  layout.CheckList(&kRowExclLabelDnswlTrust, kCtlExclDnswlTrust, kDnswlListWidthUnits,
                   kTrustHeightUnits);
  layout.CheckList(&kRowExclLabelDnswlCategory, kCtlExclDnswlCategory, kDnswlListWidthUnits,
                   kCategoryHeightUnits);
  layout.EndGroup();
  layout.Check(kRowCheckSlsIpHeader, kCtlExclIpHeader);
  layout.Finish();
}

void BuildOptionsPage(wxWindow& page, uint32_t language) {
  BlockLayout layout(page, language);
  // The nesting is the reverse of TwoListPage: the columns are outermost and each holds a complete
  // group, which gives two frames side by side. Each group must end before NextColumn or
  // EndColumns.
  layout.BeginColumns();
  layout.BeginGroup(&kRowExclGroupOptWhiteList);
  // The list has no label of its own, since the caption of the group around it already introduces
  // it.
  layout.CheckList(nullptr, kCtlExclOptWhiteList, kMethodWidthUnits, kMethodHeightUnits);
  layout.Space();
  layout.EndGroup();
  layout.NextColumn();
  layout.BeginGroup(&kRowExclGroupOptGlobal);
  layout.CheckList(nullptr, kCtlExclOptGlobal, kMethodWidthUnits, kMethodHeightUnits);
  layout.Space();
  layout.EndGroup();
  layout.EndColumns();
  layout.Finish();
}

// Ties each template name to its tab caption and builder. The size is written out, so a new page
// needs a new row and a higher count: a surplus row does not compile, while a count left too high
// adds an entry without name or builder to the span.
constexpr std::array<PageTemplate, 12> kExcludePageTemplates = {
    PageTemplate{kIniExclAdrTemplateName, true, &kRowCaptionIniExclAdr, BuildAddressPage},
    PageTemplate{kIniExclSubjTemplateName, true, &kRowCaptionIniExclSubj, BuildSubjectPage},
    PageTemplate{kIniExclTextTemplateName, true, &kRowCaptionIniExclText, BuildTextPage},
    PageTemplate{kIniExclHtmlTemplateName, true, &kRowCaptionIniExclHtml, BuildHtmlPage},
    PageTemplate{kIniExclIphTemplateName, true, &kRowCaptionIniExclIph, BuildIpHostPage},
    PageTemplate{kIniExclAwlTemplateName, true, &kRowCaptionIniExclAwl, BuildWhiteListPage},
    PageTemplate{kIniExclSlsTemplateName, true, &kRowCaptionIniExclSls, BuildSlsPage},
    PageTemplate{kIniExclDkimTemplateName, true, &kRowCaptionIniExclDkim, BuildDkimPage},
    PageTemplate{kIniExclSpfTemplateName, true, &kRowCaptionIniExclSpf, BuildSpfPage},
    PageTemplate{kIniExclOthTemplateName, true, &kRowCaptionIniExclOth, BuildOtherPage},
    PageTemplate{kIniExclDnswlTemplateName, true, &kRowCaptionIniExclDnswl, BuildDnswlPage},
    PageTemplate{kIniExclOptTemplateName, true, &kRowCaptionIniExclOpt, BuildOptionsPage},
};

} // namespace

// The span views the constant array above, which lasts for the whole program, so callers may keep
// it without copying the entries.
std::span<const PageTemplate> ExcludePageTemplates() {
  return kExcludePageTemplates;
}

} // namespace brask
