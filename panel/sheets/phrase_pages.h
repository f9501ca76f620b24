// The Subject, Text, HTML and Header pages of the Options sheet: the third to sixth pages of the
// Blocking group, the word lists with which the server blocks messages by their content.
//
// Subject ("IniSubj", help anchor "subject"), Text ("IniText", "text") and HTML ("IniHTML",
// "html") are one page shape, PhraseListPage, over a table of control ids and keys. Per
// direction:
//   list box with New/Edit/Delete (107 / 112, 126 / 131, 144 / 149; buttons list + 1 to + 3)
//              InboundBlockSubject / OutboundBlockSubject (and ...Text, ...HTML): UTF-16 lists,
//              entry dialog "EditSubj" on the Subject page, "EditText" on the other two
//   "Add &Common" (364, 365, 366; inbound only) appends the page's built-in phrases the inbound
//              list lacks (exact comparison: a phrase differing in letter case is another one)
//   case box   InboundBlockSubjectCaseSensitive / OutboundBlockSubjectCaseSensitive (120 / 121,
//              136 / 137, 154 / 155)
//   "Action:"  InboundBlockSubjNDRTyp (nine actions, the junk-folder action needs the
//              content-filter add-on; 111, 130, 148) / OutboundBlockSubjNDRTyp (three actions,
//              the item index is stored; 116, 135, 153)
//   Exclude    286 / 287: the four-tab exclusion sheet over InboundExclBlockSubj* /
//              OutboundExclBlockSubj* (and ...Text*, ...HTML*)
// Header ("IniHdr", help anchor "header"): the inbound list InboundBlockHdr (292, buttons 293 to
// 295, entry dialog "EditHdr", a narrow text list of "Field:data" rules), "Add &Common" 367, the
// action 296 InboundBlockHdrNDRTyp and Exclude 286 over InboundExclBlockHdr*.
//
// Edit, Delete, the case box and the action of a direction are enabled while its list holds a
// line; New, "Add &Common" and Exclude always. A list change or a merge runs the enabling; the
// case boxes and actions only mark the page modified. Nothing but the junk-folder check refuses a
// save. The exclusion sheets write their keys themselves on their own OK. GUI thread only.
#pragma once

#include "panel/resources/phrase_page_templates.h"
#include "panel/sheets/config_page.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/shell/ini_list_binding.h"

#include <cstdint>

namespace brask {

// The keys of one page of the family (or of the Header page: null outbound and case keys) and
// the entry dialog of its lists.
struct PhrasePageKeys {
  const char* inboundList;
  const char* outboundList;
  const char* inboundAction;
  const char* outboundAction;
  const char* inboundCase;
  const char* outboundCase;
  ExclusionKeys inboundExclusion;
  ExclusionKeys outboundExclusion;
  const char* editDialog;
};

class PhraseListPage : public ConfigPage {
public:
  // Binds the lists of the layout (UTF-16 lists for the phrase pages, a text list for the
  // Header page); the runner sets the built-in list of the merge button.
  PhraseListPage(const SharedString& templateName, const PhrasePageLayout& layout,
                 const PhrasePageKeys& keys);

  // The lists, the inbound action, the outbound action, the inbound and outbound case flags.
  bool LoadFromConfig() override;
  // Fills the inbound action with the nine actions and the outbound one with the three; binds
  // the handlers.
  void PrepareControls() override;
  // Per direction by the lines of its list box.
  void UpdateControlStates() override;
  // The inbound list, case box, action (junk-folder check), then the outbound ones, then
  // UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The actions and the case flags (the lists are written by the save tail before).
  void SaveFields() override;

  IniListBinding& InboundList() { return inboundList_; }

  IniListBinding& OutboundList() { return outboundList_; }

  ComboField inboundAction;
  ComboField outboundAction;
  int32_t inboundCase = 0;
  int32_t outboundCase = 0;

private:
  bool HasOutbound() const { return layout_.outbound.list != 0; }

  const PhrasePageLayout& layout_;
  const PhrasePageKeys& keys_;
  IniListBinding inboundList_;
  IniListBinding outboundList_; // unbound on the Header page
};

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniSubjPage : public PhraseListPage {
public:
  explicit Cwm_IniSubjPage(const SharedString& templateName);
};

class Cwm_IniTextPage : public PhraseListPage {
public:
  explicit Cwm_IniTextPage(const SharedString& templateName);
};

class Cwm_IniHTMLPage : public PhraseListPage {
public:
  explicit Cwm_IniHTMLPage(const SharedString& templateName);
};

class Cwm_IniHdrPage : public PhraseListPage {
public:
  explicit Cwm_IniHdrPage(const SharedString& templateName);
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
