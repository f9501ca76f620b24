// The page layouts of the Subject, Text, HTML and Header pages of the Options sheet, in every
// language.
//
// "IniSubj" (tab "Subject"), "IniText" ("Text") and "IniHTML" ("HTML") are one layout: a group
// box ("Block messages with the following string in the subject" / "... in the text" / "... in
// the HTML") holding an inbound and an outbound column side by side. Each column is its label
// ("Inbound:", "Outbound:"), the list box (several lines selectable, put in order by the page's
// binding) with "&New", "&Edit", "&Delete" (list + 1 to + 3) beside it, on the inbound side
// "Add &Common" below them, then the Exclude button (286 "E&xclude...", 287 "Ex&clude..."), the
// check box "Scan case sensitive" and the action's drop-down list after "Action:" (filled by the
// page).
// "IniHdr" (tab "Header"): the group box "Block messages with the following header lines" with
// the inbound column only and no case box.
// The control ids are the window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <array>
#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/phrase_page_rows.inc"

inline constexpr const char* kIniSubjTemplateName = "IniSubj";
inline constexpr const char* kIniTextTemplateName = "IniText";
inline constexpr const char* kIniHtmlTemplateName = "IniHTML";
inline constexpr const char* kIniHdrTemplateName = "IniHdr";

// The controls of one direction of a page; 0 where the layout has no such control.
struct PhraseColumnIds {
  int32_t list;      // New, Edit, Delete are list + 1, + 2, + 3
  int32_t addCommon; // the merge button (inbound only)
  int32_t caseCheck; // "Scan case sensitive" (not on the Header page)
  int32_t action;
  int32_t exclude;
};

// One page layout: its template base name, tab caption, group box and columns (outbound.list 0:
// no outbound column).
struct PhrasePageLayout {
  const char* name;
  const MessageRow* caption;
  const MessageRow* group;
  PhraseColumnIds inbound;
  PhraseColumnIds outbound;
};

inline constexpr PhrasePageLayout kSubjLayout = {
    kIniSubjTemplateName, &kRowCaptionIniSubj, &kRowPhraseGroupSubject,
    PhraseColumnIds{107, 364, 120, 111, 286}, PhraseColumnIds{112, 0, 121, 116, 287}};
inline constexpr PhrasePageLayout kTextLayout = {
    kIniTextTemplateName, &kRowCaptionIniText, &kRowPhraseGroupText,
    PhraseColumnIds{126, 365, 136, 130, 286}, PhraseColumnIds{131, 0, 137, 135, 287}};
inline constexpr PhrasePageLayout kHtmlLayout = {
    kIniHtmlTemplateName, &kRowCaptionIniHTML, &kRowPhraseGroupHtml,
    PhraseColumnIds{144, 366, 154, 148, 286}, PhraseColumnIds{149, 0, 155, 153, 287}};
inline constexpr PhrasePageLayout kHdrLayout = {
    kIniHdrTemplateName, &kRowCaptionIniHdr, &kRowPhraseGroupHeader,
    PhraseColumnIds{292, 367, 0, 296, 286}, PhraseColumnIds{0, 0, 0, 0, 0}};

// The language-prefixed page entries of the four layouts.
std::span<const PageTemplate> PhrasePageTemplates();

} // namespace brask
