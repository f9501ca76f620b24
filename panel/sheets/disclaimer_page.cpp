// The Disclaimer page of the Options sheet.
#include "panel/sheets/disclaimer_page.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/message_text.h"
#include "panel/resources/disclaimer_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/page_controls.h"
#include "panel/sheets/platform/regular_file.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"

#include <cassert>

namespace brask {
namespace {

constexpr wxChar kCr = '\r';
constexpr wxChar kLf = '\n';

SharedString ProgramFolderOfContext() {
  AppContext* context = GetAppContext();
  return context == nullptr ? SharedString() : context->ProgramFolder();
}

// True when path names a regular file of at most kMaxDisclaimerFileBytes.
bool IsShowableFile(const SharedString& path) {
  uint64_t size = 0;
  // The size is tested before any content is read, so a huge file is never loaded; one of exactly
  // 1048576 bytes still passes.
  return RegularFileSize(path, size) && size <= kMaxDisclaimerFileBytes;
}

void StoreRules(const StringArray& rules) {
  AppContext* context = GetAppContext();
  ConfigStore* store = context == nullptr ? nullptr : context->GetConfig();
  if (store == nullptr) {
    return;
  }
  const bool stored = store->SetStringListByName(keyname::OutboundDisclaimer, rules);
  assert(stored && "OutboundDisclaimer is not registered");
  (void)stored;
}

void ReportFileNotWritten(const SharedString& fileName) {
  AdminMessage(kMessageIconError, kAdminTitle)
      .AppendText(ReplaceTag(GetLocalizedText(kRowDisclaimerNotWritten), "<FILE>", fileName))
      .Apply(AdminMessage::Show);
}

} // namespace

// Example: "a", CR LF, LF, "b" gives "a", "" and "b". The CR LF pair ends the first line and the
// second LF ends an empty one. A text of "a" and LF gives only "a", because open is false again at
// the end.
std::vector<wxString> SplitTextLines(const wxString& text) {
  std::vector<wxString> lines;
  wxString line;
  bool open = false; // characters (or nothing) after the last line end
  for (auto it = text.begin(); it != text.end(); ++it) {
    const wxChar ch = *it;
    if (ch == kCr || ch == kLf) {
      lines.push_back(line);
      line.clear();
      open = false;
      auto next = it;
      // Moves onto the LF of a CR LF pair, and the loop's own step then passes it, so the pair
      // ends one line and not two. The end test must come before the character is read, as the CR
      // may be the last one.
      if (ch == kCr && ++next != text.end() && *next == kLf) {
        it = next;
      }
      continue;
    }
    line += ch;
    open = true;
  }
  if (open) {
    lines.push_back(line);
  }
  return lines;
}

Cwm_IniDiscPage::Cwm_IniDiscPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniDiscPage::LoadFromConfig() {
  AppContext* context = GetAppContext();
  ConfigStore* store = context == nullptr ? nullptr : context->GetConfig();
  rules_.Clear();
  if (store != nullptr) {
    rules_.Assign(store->GetTextListByName(keyname::OutboundDisclaimer));
  }
  // Read before the early returns below, so the flag is loaded even when no rule can be shown.
  noReply = LoadIntKey(keyname::OutboundDisclaimerSuppOnReply);
  enable = 0;
  text.clear();
  sender_ = recipient_ = textFile_ = htmlFile_ = SharedString();
  keyNotShown_ = false;
  enableClicked_ = false;
  if (rules_.Count() == 0) {
    return ConfigPage::LoadFromConfig();
  }
  // Until the first rule and its text file are read, the key holds what the page cannot show.
  keyNotShown_ = true;
  // The name is checked before it is joined to the program folder, so a rule that points elsewhere
  // is never opened. What was split off so far stays in the members.
  if (!SplitColonFields(*rules_.At(1), sender_, recipient_, textFile_, htmlFile_) ||
      !IsPlainProgramFileName(textFile_)) {
    return ConfigPage::LoadFromConfig();
  }
  const SharedString path = ProgramFolderOfContext() + textFile_;
  WideStringArray lines;
  if (!IsShowableFile(path) || !lines.LoadWideLines(path)) {
    return ConfigPage::LoadFromConfig();
  }
  // Each line followed by the edit field's line end, the last one too.
  for (uint32_t position = 1; position <= lines.Count(); ++position) {
    text += WxFromWide(*lines.At(position));
    text += kLf;
  }
  // Set only after the file has been read completely; each earlier return leaves the feature shown
  // as off.
  enable = 1;
  keyNotShown_ = false;
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniDiscPage::PrepareControls() {
  BindStateCheck(kCtlDiscEnable, enable);
  BindChangeNotifications({kCtlDiscText, kCtlDiscNoReply});
}

void Cwm_IniDiscPage::UpdateControlStates() {
  EnableControls(*this, {kCtlDiscText, kCtlDiscNoReply}, enable != 0);
}

void Cwm_IniDiscPage::Refresh() {
  const int32_t before = enable;
  ConfigPage::Refresh();
  // Only a real change of the box counts. The mark stays set when the user clicks back: ticking
  // and clearing the box of a key that was not shown lets SaveFields empty that key.
  if (enable != before) {
    enableClicked_ = true;
  }
}

void Cwm_IniDiscPage::DoDataExchange(CDataExchange& dx) {
  // The enabled flag is exchanged before the text check, so on saving the blank test follows the
  // current state of the box.
  DdxCheck(dx, kCtlDiscEnable, enable);
  DdxCheck(dx, kCtlDiscNoReply, noReply);
  DdxText(dx, kCtlDiscText, text);
  if (enable != 0) {
    ValidateNotBlank(dx, text);
  }
}

void Cwm_IniDiscPage::SaveFields() {
  if (enable == 0) {
    // A key the page could not show stays as it is unless the user switched the feature.
    if (!keyNotShown_ || enableClicked_) {
      // The empty array replaces the whole key, so rules after the first one go as well.
      StoreRules(StringArray());
    }
    return;
  }
  const SharedString fileName =
      textFile_.IsBlank() ? SharedString(kDefaultDisclaimerFile) : textFile_;
  WideStringArray lines;
  for (const wxString& line : SplitTextLines(text)) {
    lines.Append(WideFromWx(line));
  }
  // The file is written before the key, so the key is not changed to name a file that could not be
  // written.
  if (!SaveWideListInProgramFolder(fileName, lines)) {
    ReportFileNotWritten(fileName);
    return;
  }
  // With an empty key both patterns are empty and the rule becomes "::odisc-pl.txt"; an HTML file
  // adds a fourth field after another colon.
  SharedString rule = sender_ + ":" + recipient_ + ":" + fileName;
  if (!htmlFile_.IsBlank()) {
    rule = rule + ":" + htmlFile_;
  }
  // Positions in the array start at 1, so this replaces the first rule and leaves the later ones
  // in place.
  if (rules_.Count() > 0) {
    (void)rules_.SetAt(1, rule);
  } else {
    rules_.Append(rule);
  }
  StoreRules(rules_);
  StoreFlagKey(keyname::OutboundDisclaimerSuppOnReply, noReply);
}

} // namespace brask
