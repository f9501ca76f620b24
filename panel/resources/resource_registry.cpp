// The template registry: lookup by kind and name, and the creators on top of it.
#include "panel/resources/resource_registry.h"

#include "foundation/process_state.h"
#include "foundation/text_slice.h"
#include "panel/resources/about_template.h"
#include "panel/resources/addon_page_templates.h"
#include "panel/resources/attachment_page_templates.h"
#include "panel/resources/blocking_page_templates.h"
#include "panel/resources/conf_page_templates.h"
#include "panel/resources/disclaimer_page_templates.h"
#include "panel/resources/edit_templates.h"
#include "panel/resources/exclude_page_templates.h"
#include "panel/resources/exclusion_templates.h"
#include "panel/resources/link_page_templates.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/log_page_templates.h"
#include "panel/resources/main_menu.h"
#include "panel/resources/phrase_page_templates.h"
#include "panel/resources/record_templates.h"
#include "panel/resources/route_list_templates.h"
#include "panel/resources/rule_page_templates.h"
#include "panel/resources/service_templates.h"
#include "panel/resources/sheet_page_templates.h"
#include "panel/resources/smime_policy_page_templates.h"
#include "panel/resources/spam_more_templates.h"
#include "panel/resources/spam_page_templates.h"
#include "panel/resources/start_resources.h"
#include "panel/resources/stat_list_template.h"
#include "panel/resources/system_session_templates.h"
#include "panel/resources/virus_page_templates.h"
#include "panel/resources/wx_text.h"

#include <wx/accel.h>
#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <vector>

namespace brask {
namespace {

// Keeps two tables, one for dialogs, menus, accelerators and icons and one for property pages, and
// creates the objects their entries describe. Both are filled on first use from the lists of the
// template files and can be extended or overridden later through the Add functions. A creator
// passes its full name to FindByFullName, which yields the entry and the language, and then runs
// the entry's builder in that language where the builder takes one. The tables have no locking of
// their own.
constexpr int32_t kPrefixLength = 4;

// Names match whatever their case, so "IniHTML" and "INIHTML" mean the same entry.
bool SameNameNoCase(const char* a, const char* b) {
  return TextSlice::FromCString(a).EqualsNoCaseExact(TextSlice::FromCString(b));
}

// The table is a local static, built at the first call, so it does not depend on the order in
// which the globals of other files are initialized. The lists are joined without a check for
// duplicates; if two entries share kind, prefix flag and name, the search finds the earlier one.
// Callers get a reference to the live table, and growing it can move its entries.
std::vector<ResourceTemplate>& Registry() {
  static std::vector<ResourceTemplate> entries = [] {
    std::vector<ResourceTemplate> built;
    for (const ResourceTemplate& entry : StartResourceTemplates()) {
      built.push_back(entry);
    }
    for (const ResourceTemplate& entry : EditResourceTemplates()) {
      built.push_back(entry);
    }
    for (const ResourceTemplate& entry : ListDialogResourceTemplates()) {
      built.push_back(entry);
    }
    for (const ResourceTemplate& entry : RecordDialogTemplates()) {
      built.push_back(entry);
    }
    for (const ResourceTemplate& entry : ServiceDialogTemplates()) {
      built.push_back(entry);
    }
    for (const ResourceTemplate& entry : StatListTemplates()) {
      built.push_back(entry);
    }
    for (const ResourceTemplate& entry : RouteListDialogTemplates()) {
      built.push_back(entry);
    }
    for (const ResourceTemplate& entry : MainMenuTemplates()) {
      built.push_back(entry);
    }
    for (const ResourceTemplate& entry : AboutDialogTemplates()) {
      built.push_back(entry);
    }
    return built;
  }();
  return entries;
}

// The kind is part of the key, so a menu and a dialog may share a name. The result points into the
// table and must not be kept across an AddResourceTemplate that appends.
const ResourceTemplate* FindEntry(ResourceKind kind, const char* name, bool prefixed) {
  for (const ResourceTemplate& entry : Registry()) {
    if (entry.kind == kind && entry.languagePrefixed == prefixed &&
        SameNameNoCase(entry.name, name)) {
      return &entry;
    }
  }
  return nullptr;
}

// The entry of a full name: a language prefix and a prefixed entry's base name, else an
// unprefixed entry's whole name (in the current language). find(name, prefixed) looks one up.
template <typename Find>
auto FindByFullName(const SharedString& fullName, uint32_t& languageOut, Find find)
    -> decltype(find("", true)) {
  // A name of four characters or fewer has no base name after a prefix, so it can only be a whole
  // name.
  if (fullName.Length() > kPrefixLength) {
    const TextSlice prefix(fullName.Data(), kPrefixLength);
    for (uint32_t language = 0; language < 5; ++language) {
      if (prefix.EqualsNoCaseExact(TextSlice(kLanguagePrefixes[language], kPrefixLength))) {
        // For "ENG_IniSubj" the search gets "IniSubj" and considers prefixed entries only. The
        // language is the position of the matching prefix in kLanguagePrefixes.
        const auto* entry = find(fullName.CStr() + kPrefixLength, true);
        if (entry != nullptr) {
          languageOut = language;
          return entry;
        }
        break; // "ENG_ABOUT" is no name of the unprefixed "ABOUT"; it may still be a whole name
      }
    }
  }
  // A bare "IniSubj" does not match the prefixed entry here, since this search considers
  // unprefixed ones only. When nothing is found, languageOut keeps the caller's value.
  const auto* entry = find(fullName.CStr(), false);
  if (entry != nullptr) {
    languageOut = CurrentLanguage();
  }
  return entry;
}

// Built and searched like Registry, but pages have no kind: the prefix flag and the name alone
// identify an entry.
std::vector<PageTemplate>& PageRegistry() {
  static std::vector<PageTemplate> entries = [] {
    std::vector<PageTemplate> built;
    for (const PageTemplate& entry : RecordPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : SheetPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : LogPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : VirusPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : AddOnPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : RulePageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : ExclusionPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : RouteListPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : ConfPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : SpamPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : SpamMorePageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : AttachmentPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : PhrasePageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : SmimePolicyPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : BlockingPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : SystemSessionPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : ExcludePageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : LinkPageTemplates()) {
      built.push_back(entry);
    }
    for (const PageTemplate& entry : DisclaimerPageTemplates()) {
      built.push_back(entry);
    }
    return built;
  }();
  return entries;
}

const PageTemplate* FindPageEntry(const char* name, bool prefixed) {
  for (const PageTemplate& entry : PageRegistry()) {
    if (entry.languagePrefixed == prefixed && SameNameNoCase(entry.name, name)) {
      return &entry;
    }
  }
  return nullptr;
}

} // namespace

// Layout ids 1 and 2 become the standard wxWidgets ids, so the dialog's built-in handling of OK
// and Cancel applies to those buttons. Other ids, such as 585, pass through unchanged.
int32_t WindowIdOfControl(int32_t controlId) {
  switch (controlId) {
  case 1:
    return wxID_OK;
  case 2:
    return wxID_CANCEL;
  default:
    return controlId;
  }
}

// An entry with the same kind, prefix flag and name is overwritten in place, so a pointer obtained
// earlier then sees the new content. Otherwise the entry is appended, which can invalidate earlier
// pointers and the span from AllResourceTemplates.
void AddResourceTemplate(const ResourceTemplate& entry) {
  for (ResourceTemplate& existing : Registry()) {
    if (existing.kind == entry.kind && existing.languagePrefixed == entry.languagePrefixed &&
        SameNameNoCase(existing.name, entry.name)) {
      existing = entry;
      return;
    }
  }
  Registry().push_back(entry);
}

std::span<const ResourceTemplate> AllResourceTemplates() {
  return Registry();
}

// The lambda fixes the kind, which leaves the two-argument search that FindByFullName expects.
const ResourceTemplate* FindResourceTemplate(ResourceKind kind, const SharedString& fullName,
                                             uint32_t& languageOut) {
  return FindByFullName(fullName, languageOut, [kind](const char* name, bool prefixed) {
    return FindEntry(kind, name, prefixed);
  });
}

// Expects a dialog that was default-constructed and not yet created. The entry is looked up first,
// so an unknown name returns false with the dialog still uncreated.
bool CreateDialogFromTemplate(wxDialog& dialog, wxWindow* parent, const SharedString& fullName) {
  uint32_t language = 0;
  const ResourceTemplate* entry = FindResourceTemplate(ResourceKind::Dialog, fullName, language);
  if (entry == nullptr || entry->buildDialog == nullptr) {
    return false;
  }
  const wxString caption =
      entry->caption != nullptr ? WxFromAnsi(GetLocalizedTextIn(*entry->caption, language)) : "";
  if (!dialog.Create(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
                     wxDEFAULT_DIALOG_STYLE)) {
    return false;
  }
  // The builder runs after Create because its controls need an existing parent window, and dialog
  // units are converted with that window's font.
  entry->buildDialog(dialog, language);
  // Entries with both sizes get them converted from dialog units, for example 470 x 290 for the
  // record lists; the others shrink or grow to their contents.
  if (entry->widthUnits > 0 && entry->heightUnits > 0) {
    dialog.SetInitialSize(
        dialog.ConvertDialogToPixels(wxSize(entry->widthUnits, entry->heightUnits)));
  } else {
    dialog.Fit();
  }
  return true;
}

// The language from the name and the caller's promptLanguage go to the builder separately and may
// differ. An unknown name, or an entry without a menu builder, gives null.
wxMenuBar* LoadMenuResource(const SharedString& fullName, uint32_t promptLanguage) {
  uint32_t language = 0;
  const ResourceTemplate* entry = FindResourceTemplate(ResourceKind::Menu, fullName, language);
  if (entry == nullptr || entry->buildMenu == nullptr) {
    return nullptr;
  }
  return entry->buildMenu(language, promptLanguage);
}

// The language found is not used, as the builder takes only the table. On false, tableOut is left
// untouched.
bool LoadAcceleratorResource(const SharedString& fullName, wxAcceleratorTable& tableOut) {
  uint32_t language = 0;
  const ResourceTemplate* entry =
      FindResourceTemplate(ResourceKind::Accelerators, fullName, language);
  if (entry == nullptr || entry->buildAccelerators == nullptr) {
    return false;
  }
  entry->buildAccelerators(tableOut);
  return true;
}

// As with accelerators, the language plays no part, and iconOut is unchanged on false.
bool LoadIconResource(const SharedString& fullName, wxIcon& iconOut) {
  uint32_t language = 0;
  const ResourceTemplate* entry = FindResourceTemplate(ResourceKind::Icon, fullName, language);
  if (entry == nullptr || entry->buildIcon == nullptr) {
    return false;
  }
  entry->buildIcon(iconOut);
  return true;
}

// ---- Property pages ----------------------------------------------------------------------------

void AddPageTemplate(const PageTemplate& entry) {
  for (PageTemplate& existing : PageRegistry()) {
    if (existing.languagePrefixed == entry.languagePrefixed &&
        SameNameNoCase(existing.name, entry.name)) {
      existing = entry;
      return;
    }
  }
  PageRegistry().push_back(entry);
}

// FindPageEntry already has the two arguments the search needs, so no lambda is required.
const PageTemplate* FindPageTemplate(const SharedString& fullName, uint32_t& languageOut) {
  return FindByFullName(fullName, languageOut, FindPageEntry);
}

// Reads the caption from the table without creating the page; an unknown name or an entry without
// a caption gives an empty text.
SharedString PageTemplateCaption(const SharedString& fullName) {
  uint32_t language = 0;
  const PageTemplate* entry = FindPageTemplate(fullName, language);
  return entry != nullptr && entry->caption != nullptr
             ? GetLocalizedTextIn(*entry->caption, language)
             : SharedString();
}

// Works like CreateDialogFromTemplate, but sets no caption; PageTemplateCaption supplies that
// separately.
bool CreatePageFromTemplate(wxPanel& page, wxWindow* parent, const SharedString& fullName) {
  uint32_t language = 0;
  const PageTemplate* entry = FindPageTemplate(fullName, language);
  if (entry == nullptr || entry->buildPage == nullptr) {
    return false;
  }
  if (!page.Create(parent, wxID_ANY)) {
    return false;
  }
  entry->buildPage(page, language);
  // Sizes the page to its controls, which builders that only set a sizer, such as those of the
  // record pages, leave to this call.
  page.Fit();
  return true;
}

} // namespace brask
