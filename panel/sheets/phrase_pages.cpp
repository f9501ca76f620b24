// The Subject, Text, HTML and Header pages of the Options sheet.
#include "panel/sheets/phrase_pages.h"

#include "config/config_keys.h"
#include "panel/sheets/action_combo.h"
#include "panel/shell/data_exchange.h"

#include <wx/ctrlsub.h>
#include <wx/listbox.h>

#include <initializer_list>

namespace brask {
namespace {

// The rows are matched to the fields of PhrasePageKeys by position. Nearly all of them are plain
// const char*, so two swapped rows still compile and make the page read and write the wrong key.
// Keep the order list, action, case, exclusions, with inbound before outbound in each pair. Pages
// hold a reference to the table, so it must have static lifetime.
constexpr PhrasePageKeys kSubjKeys = {
    keyname::InboundBlockSubject,
    keyname::OutboundBlockSubject,
    keyname::InboundBlockSubjNDRTyp,
    keyname::OutboundBlockSubjNDRTyp,
    keyname::InboundBlockSubjectCaseSensitive,
    keyname::OutboundBlockSubjectCaseSensitive,
    {keyname::InboundExclBlockSubjIP, keyname::InboundExclBlockSubjHost,
     keyname::InboundExclBlockSubjFromAddress, keyname::InboundExclBlockSubjToAddress},
    {keyname::OutboundExclBlockSubjIP, keyname::OutboundExclBlockSubjHost,
     keyname::OutboundExclBlockSubjFromAddress, keyname::OutboundExclBlockSubjToAddress},
    "EditSubj",
};

constexpr PhrasePageKeys kTextKeys = {
    keyname::InboundBlockText,
    keyname::OutboundBlockText,
    keyname::InboundBlockTextNDRTyp,
    keyname::OutboundBlockTextNDRTyp,
    keyname::InboundBlockTextCaseSensitive,
    keyname::OutboundBlockTextCaseSensitive,
    {keyname::InboundExclBlockTextIP, keyname::InboundExclBlockTextHost,
     keyname::InboundExclBlockTextFromAddress, keyname::InboundExclBlockTextToAddress},
    {keyname::OutboundExclBlockTextIP, keyname::OutboundExclBlockTextHost,
     keyname::OutboundExclBlockTextFromAddress, keyname::OutboundExclBlockTextToAddress},
    "EditText",
};

constexpr PhrasePageKeys kHtmlKeys = {
    keyname::InboundBlockHTML,
    keyname::OutboundBlockHTML,
    keyname::InboundBlockHTMLNDRTyp,
    keyname::OutboundBlockHTMLNDRTyp,
    keyname::InboundBlockHTMLCaseSensitive,
    keyname::OutboundBlockHTMLCaseSensitive,
    {keyname::InboundExclBlockHTMLIP, keyname::InboundExclBlockHTMLHost,
     keyname::InboundExclBlockHTMLFromAddress, keyname::InboundExclBlockHTMLToAddress},
    {keyname::OutboundExclBlockHTMLIP, keyname::OutboundExclBlockHTMLHost,
     keyname::OutboundExclBlockHTMLFromAddress, keyname::OutboundExclBlockHTMLToAddress},
    "EditText",
};

// The Header page: one narrow list of header rules, no outbound side, no case switch.
constexpr PhrasePageKeys kHdrKeys = {
    keyname::InboundBlockHdr,
    nullptr,
    keyname::InboundBlockHdrNDRTyp,
    nullptr,
    nullptr,
    nullptr,
    {keyname::InboundExclBlockHdrIP, keyname::InboundExclBlockHdrHost,
     keyname::InboundExclBlockHdrFromAddress, keyname::InboundExclBlockHdrToAddress},
    {},
    "EditHdr",
};

// Id 0 stands for a control the page does not have and is skipped before the lookup. That lets
// UpdateControlStates pass the same set of layout ids for every page, including one without a case
// box.
void EnableControls(wxWindow& page, std::initializer_list<int32_t> controlIds, bool enable) {
  for (const int32_t id : controlIds) {
    if (id == 0) {
      continue;
    }
    if (wxWindow* control = page.FindWindow(id)) {
      control->Enable(enable);
    }
  }
}

// Counts the lines shown in the list box, so entries not yet saved count too. A missing control,
// or one that is no list box, counts as empty.
bool ListHasLines(wxWindow& page, int32_t listId) {
  const auto* box = dynamic_cast<wxListBox*>(page.FindWindow(listId));
  return box != nullptr && box->GetCount() > 0;
}

} // namespace

// layout and keys are kept as references, not copied, so both must outlive the page; the
// constructors below pass namespace-level tables. HasOutbound reads layout_, which is already set
// when the body runs.
PhraseListPage::PhraseListPage(const SharedString& templateName, const PhrasePageLayout& layout,
                               const PhrasePageKeys& keys)
    : ConfigPage(templateName), layout_(layout), keys_(keys) {
  // The phrase lists hold text of any script; the header rules are header lines (narrow text).
  const int32_t kind = HasOutbound() ? kListKindWideText : kListKindText;
  inboundList_.Bind(this, keys.inboundList, layout.inbound.list, keys.editDialog, kind);
  AddListBinding(inboundList_);
  if (HasOutbound()) {
    outboundList_.Bind(this, keys.outboundList, layout.outbound.list, keys.editDialog, kind);
    AddListBinding(outboundList_);
  }
}

// The returned result is that of the base class's load alone; the actions and case flags are read
// whatever it was. The outbound and case keys are null on the Header page, so reading them has to
// stay inside the HasOutbound test.
bool PhraseListPage::LoadFromConfig() {
  const bool loaded = ConfigPage::LoadFromConfig(); // the lists
  LoadActionField(inboundAction, keys_.inboundAction);
  if (HasOutbound()) {
    // The outbound key holds the combo box's item index itself, hence the index helper here and
    // the action helper for the inbound key. SaveFields has to use the same pairing, or a stored
    // number would be read back as a different action.
    LoadIndexField(outboundAction, keys_.outboundAction);
    inboundCase = LoadIntKey(keys_.inboundCase);
    outboundCase = LoadIntKey(keys_.outboundCase);
  }
  return loaded;
}

void PhraseListPage::PrepareControls() {
  const PhraseColumnIds& in = layout_.inbound;
  const PhraseColumnIds& out = layout_.outbound;
  if (auto* combo = dynamic_cast<wxItemContainer*>(FindWindow(in.action))) {
    FillActionComboBox(*combo);
  }
  // New, Edit and Delete have no layout fields of their own: their ids must directly follow the
  // list's. For the inbound Subject list 107 they are 108, 109 and 110, so renumbering a template
  // must keep the four together.
  BindListButtons(inboundList_, in.list, in.list + 1, in.list + 2, in.list + 3);
  BindAddDefaults(inboundList_, in.addCommon);
  BindExclusionButton(*this, in.exclude, keys_.inboundExclusion);
  // Without an outbound side there is also no case box, so only the action is watched. Returning
  // here keeps the zero ids and null keys of that side out of the bindings below.
  if (!HasOutbound()) {
    BindChangeNotifications({in.action});
    return;
  }
  if (auto* combo = dynamic_cast<wxItemContainer*>(FindWindow(out.action))) {
    FillOutboundActionComboBox(*combo);
  }
  BindChangeNotifications({in.caseCheck, in.action, out.caseCheck, out.action});
  BindListButtons(outboundList_, out.list, out.list + 1, out.list + 2, out.list + 3);
  BindExclusionButton(*this, out.exclude, keys_.outboundExclusion);
}

void PhraseListPage::UpdateControlStates() {
  const PhraseColumnIds& in = layout_.inbound;
  // The offsets 2 and 3 are Edit and Delete; New, at offset 1, is left out because it must work on
  // an empty list. With Subject list 107 empty, 109, 110, the action 111 and the case box 120 are
  // disabled while 108 stays usable.
  EnableControls(*this, {in.list + 2, in.list + 3, in.caseCheck, in.action},
                 ListHasLines(*this, in.list));
  if (HasOutbound()) {
    const PhraseColumnIds& out = layout_.outbound;
    EnableControls(*this, {out.list + 2, out.list + 3, out.caseCheck, out.action},
                   ListHasLines(*this, out.list));
  }
}

void PhraseListPage::DoDataExchange(CDataExchange& dx) {
  const PhraseColumnIds& in = layout_.inbound;
  (void)inboundList_.Exchange(dx);
  if (HasOutbound()) {
    DdxCheck(dx, in.caseCheck, inboundCase);
  }
  DdxSelectionIndex(dx, in.action, inboundAction.index);
  ValidateJunkFolderAction(dx, inboundAction.index);
  // A refusal on the inbound side skips the outbound exchange, so the outbound members keep their
  // earlier values and no second refusal can follow the first.
  if (HasOutbound() && !dx.Failed()) {
    const PhraseColumnIds& out = layout_.outbound;
    (void)outboundList_.Exchange(dx);
    DdxCheck(dx, out.caseCheck, outboundCase);
    DdxSelectionIndex(dx, out.action, outboundAction.index);
  }
  // Has to come after the list exchanges, because the enabling depends on the lines in the list
  // boxes. It runs when loading and saving, and also after a refusal.
  UpdateControlStates();
}

void PhraseListPage::SaveFields() {
  StoreActionField(inboundAction, keys_.inboundAction);
  if (HasOutbound()) {
    StoreIndexField(outboundAction, keys_.outboundAction);
    StoreFlagKey(keys_.inboundCase, inboundCase);
    StoreFlagKey(keys_.outboundCase, outboundCase);
  }
}

Cwm_IniSubjPage::Cwm_IniSubjPage(const SharedString& templateName)
    : PhraseListPage(templateName, kSubjLayout, kSubjKeys) {
}

Cwm_IniTextPage::Cwm_IniTextPage(const SharedString& templateName)
    : PhraseListPage(templateName, kTextLayout, kTextKeys) {
}

Cwm_IniHTMLPage::Cwm_IniHTMLPage(const SharedString& templateName)
    : PhraseListPage(templateName, kHtmlLayout, kHtmlKeys) {
}

// HasOutbound looks at the layout and not at the keys, so this layout must have 0 as its outbound
// list id. Pairing kHdrKeys with a two-sided layout would send its null keys to the load and store
// calls.
Cwm_IniHdrPage::Cwm_IniHdrPage(const SharedString& templateName)
    : PhraseListPage(templateName, kHdrLayout, kHdrKeys) {
}

} // namespace brask
