// The Options sheet: the editor of the server's feature settings in "brask.ini", one property
// sheet that RunOptionsSheet builds with the pages of one group (General, Blocking, Spam, System,
// Session, Virus, Transit, S/MIME, DKIM, Global Exclude; each an item of the main window's
// Options menu) or as the first-run wizard (Exchange, Connections, the spam-blocking level).
//
// Groups are data: each type lists its pages' template base names in order. A page appears once
// its class is known to the runner: the built-in table of page classes in options_pages.cpp (one
// row per page class) or RegisterOptionsPage. A group whose pages are all unknown cannot be shown
// (RunOptionsSheet returns -1).
//
// OK and Apply save the pages that have been shown (a page never shown writes nothing); Finish of
// the wizard saves every page of the wizard. Before anything is saved every page to be saved is
// asked (its data exchange); one refusal keeps the sheet open on that page and nothing is written.
//
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"
#include "panel/shell/prop_sheet.h"

#include <cstdint>
#include <memory>
#include <span>

class wxWindow;

namespace brask {

class ConfigPage;
struct MessageRow;

// The groups (RunOptionsSheet's type); any other value shows the plain default group.
inline constexpr int32_t kOptionsWizard = 1;
inline constexpr int32_t kOptionsGeneral = 2;
inline constexpr int32_t kOptionsBlocking = 3;
inline constexpr int32_t kOptionsSpam = 4;
inline constexpr int32_t kOptionsSystem = 5;
inline constexpr int32_t kOptionsSession = 6;
inline constexpr int32_t kOptionsVirus = 7;
inline constexpr int32_t kOptionsTransit = 8;
inline constexpr int32_t kOptionsSmime = 9;
inline constexpr int32_t kOptionsDkim = 10;
inline constexpr int32_t kOptionsExclude = 11;

// The sheet's modal results.
inline constexpr int kOptionsResultOk = 1;
inline constexpr int kOptionsResultFinish = kIdWizardFinish; // 12325
inline constexpr int kOptionsResultCancel = 2;
// The page the sheet opens on.
inline constexpr uint32_t kOptionsStartPage = 0;

// "AdminBRFQueryStatus" before the content-filter question was asked.
inline constexpr int32_t kContentFilterNotAsked = 99;
// The content-filter sheet's wizard form.
inline constexpr int32_t kContentFilterWizardMode = 1;

// NOLINTBEGIN(readability-identifier-naming): the sheet class keeps its name.
class Cwm_IniPropSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

  // OK saves the pages that have been shown (SaveShownPages), then ends the run with 1.
  void OnOK() override;

  wxDECLARE_CLASS(Cwm_IniPropSheet);
};

// NOLINTEND(readability-identifier-naming)

// Makes a page object on its full (language-prefixed) template name.
using OptionsPageFactory = std::unique_ptr<ConfigPage> (*)(const SharedString& templateName);

template <class Page>
std::unique_ptr<ConfigPage> MakeOptionsPage(const SharedString& templateName) {
  return std::make_unique<Page>(templateName);
}

// Makes factory the page class of the template base name (ignoring case), in front of the
// built-in table; null removes such a registration.
void RegisterOptionsPage(const char* baseName, OptionsPageFactory factory);
// The page class of a base name: a registration, else the built-in table's row; null when none.
OptionsPageFactory FindOptionsPage(const char* baseName);

// The template base names of the group's pages in order (the default group for an unknown type).
std::span<const char* const> OptionsGroupPages(int32_t type);
// The caption row of the group (the plain "Options" for an unknown type).
const MessageRow& OptionsGroupCaption(int32_t type);
// The help anchor of a page ("exchange" for "IniStd"); null for a page without one (WizSpam).
const char* OptionsHelpAnchor(const char* baseName);
// The options manual's address: the setting "AdminWebSite" (without trailing '/') followed by
// "/doc/brask_admin_options.htm".
SharedString OptionsHelpAddress();

// The content-filter add-on sheet's runner (parent, mode), asked by the runner for the Blocking
// and Spam groups while "AdminBRFQueryStatus" is 99. Without one the question is not asked and
// the key keeps 99. Returns the previous runner.
using ContentFilterSheetRunner = int (*)(wxWindow* parent, int32_t mode);
ContentFilterSheetRunner SetContentFilterSheetRunner(ContentFilterSheetRunner runner);

// The twelve action keys whose "Mark subject" (7) becomes the junk-folder action (5) once the
// site said it uses the content-filter add-on or an Outlook rule.
std::span<const char* const> JunkFolderPromotionKeys();
// When the integer key holds 7, sets it to 5 (in the store's memory only).
void PromoteMarkSubjectToJunkFolder(const char* keyName);
// Writes the keys of the wizard's spam-blocking level into the store's memory: level 1 or more
// the moderate keys, level 2 or more the aggressive ones over them; other levels nothing. The
// lists "InboundExclBlockFromAddress" and "SLS" get the missing built-in entries appended.
void ApplySpamBlockingLevel(int32_t level);

// Builds the sheet of the group over parent, runs it modally and returns its result: 1 after
// OK, 12325 after a finished wizard, 2 after Cancel or closing; -1 when it cannot be shown (no
// page of the group is built, or the window cannot be made). After OK or Finish "IniWizard"
// becomes no, the wizard's level is applied and "brask.ini" rewritten (the write-back message on
// a refusal); a level that switched the DNS block lists on while "SLS" lists no zone is then
// followed by a warning that the list must be filled.
int RunOptionsSheet(wxWindow* parent, int32_t type);

} // namespace brask
