// The template registry: every dialog layout, menu, accelerator table and icon of the
// administration program, found by resource name.
//
// A dialog or the main menu is named by a language prefix and a base name ("ENG_SVC",
// "DEU_MENU"): the registry holds one entry per base name, whose builder lays the window out in
// code with sizers and takes its texts from five-language rows in the prefix's language. A few
// resources have no prefix ("ABOUT", the small start menu "2", the accelerator table "2", the
// toolbar "APPTOOLBAR", the icon "MAINICON"); their builders take the process's current language.
// Names match ignoring case. A name the registry does not hold cannot be created: the finders
// return null and the creators false, so the caller reports the failure with the full name.
//
// Control ids of a layout are the window ids (the ids 1 and 2 of OK and Cancel become wxID_OK and
// wxID_CANCEL); a dialog's size in dialog units becomes its initial size through
// ConvertDialogToPixels, so layouts scale with the font as the dialog units did.
//
// The registry is filled before the first window is created and used from the GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <span>

class wxAcceleratorTable;
class wxDialog;
class wxIcon;
class wxMenuBar;
class wxPanel;
class wxWindow;

namespace brask {

enum class ResourceKind { Dialog, Menu, Accelerators, Icon };

// The language prefixes in language order (0 English .. 4 Spanish).
inline constexpr const char* kLanguagePrefixes[5] = {"ENG_", "DEU_", "FRA_", "ITA_", "SPA_"};

// Maps the ids 1 (OK) and 2 (Cancel) of a layout to the toolkit's ids; other ids stay.
int32_t WindowIdOfControl(int32_t controlId);

// One entry. Exactly the builder of its kind is set.
struct ResourceTemplate {
  ResourceKind kind;
  // The base name of a prefixed entry, the whole name of an unprefixed one.
  const char* name;
  bool languagePrefixed;
  // Dialog: the caption, and the size in dialog units (0 leaves the sizers' size).
  const MessageRow* caption;
  int32_t widthUnits;
  int32_t heightUnits;
  // Adds the controls to a created, empty dialog in the given language.
  void (*buildDialog)(wxDialog& dialog, uint32_t language);
  // Menu: a new menu bar (owned by the caller) in the given language; promptLanguage chooses the
  // status-bar prompts of its commands (see status_prompts.h).
  wxMenuBar* (*buildMenu)(uint32_t language, uint32_t promptLanguage);
  // Accelerators: the table.
  void (*buildAccelerators)(wxAcceleratorTable& tableOut);
  // Icon: the picture.
  void (*buildIcon)(wxIcon& iconOut);
};

// Adds an entry (subsystems add their dialogs and pages at start-up). An entry whose kind and
// name match an existing one (ignoring case) replaces it.
void AddResourceTemplate(const ResourceTemplate& entry);

// Every entry, in the order they were added; valid until the next AddResourceTemplate.
std::span<const ResourceTemplate> AllResourceTemplates();

// The entry for a full resource name, or null. For a prefixed entry languageOut is the prefix's
// language; for an unprefixed one the current language (process_state.h).
const ResourceTemplate* FindResourceTemplate(ResourceKind kind, const SharedString& fullName,
                                             uint32_t& languageOut);

// Creates dialog (an object not yet created) from the template of fullName as a child of parent
// with the template's caption, controls and initial size. False when the registry does not hold
// the name or the toolkit cannot create the window.
[[nodiscard]] bool CreateDialogFromTemplate(wxDialog& dialog, wxWindow* parent,
                                            const SharedString& fullName);
// A new menu bar (owned by the caller) from the menu template of fullName, or null.
wxMenuBar* LoadMenuResource(const SharedString& fullName, uint32_t promptLanguage);
// The accelerator table or icon of fullName; false when the registry does not hold the name.
[[nodiscard]] bool LoadAcceleratorResource(const SharedString& fullName,
                                           wxAcceleratorTable& tableOut);
[[nodiscard]] bool LoadIconResource(const SharedString& fullName, wxIcon& iconOut);

// ---- Property pages ----
// A page of a property sheet is laid out like a dialog but built into a child panel that the
// sheet shows on a tab (or as one step of its wizard form). Page templates are named like dialogs
// (language prefix and base name, or a whole name), kept apart from the dialog templates.
struct PageTemplate {
  // The base name of a prefixed entry, the whole name of an unprefixed one.
  const char* name;
  bool languagePrefixed;
  // The tab's text unless the page sets a title of its own; null for none.
  const MessageRow* caption;
  // Adds the controls to a created, empty page in the given language.
  void (*buildPage)(wxWindow& page, uint32_t language);
};

// Adds a page entry; one whose name matches an existing one (ignoring case) replaces it.
void AddPageTemplate(const PageTemplate& entry);
// The page entry for a full resource name, or null; languageOut as for FindResourceTemplate.
const PageTemplate* FindPageTemplate(const SharedString& fullName, uint32_t& languageOut);
// The caption of the page template of fullName in its language; empty when it has none or the
// registry does not hold the name.
SharedString PageTemplateCaption(const SharedString& fullName);
// Creates page (a panel not yet created) from the template of fullName as a child of parent,
// with its controls, fitted to them. False when the registry does not hold the name or the
// toolkit cannot create the window.
[[nodiscard]] bool CreatePageFromTemplate(wxPanel& page, wxWindow* parent,
                                          const SharedString& fullName);

} // namespace brask
