// The start menu, the accelerator table and the program icon.
#include "panel/resources/start_resources.h"

#include "panel/resources/command_ids.h"
#include "panel/resources/panel_texts.h"
#include "panel/resources/status_prompts.h"
#include "panel/resources/wx_text.h"

#include <wx/accel.h>
#include <wx/icon.h>
#include <wx/menu.h>

#include <vector>

namespace brask {
namespace {

#include "panel/resources/main_icon.xpm"

wxString RowText(const MessageRow& row, uint32_t language) {
  return WxFromAnsi(GetLocalizedTextIn(row, language));
}

// Menu "2": "&File" with "E&xit" only; the localized main menu replaces it at start-up.
wxMenuBar* BuildStartMenu(uint32_t language, uint32_t promptLanguage) {
  auto* file = new wxMenu(); // owned by the menu bar
  // The item names its key of the accelerator table; without one the toolkit would show and
  // bind the stock exit key (Ctrl+Q) instead.
  file->Append(kCmdAppExit, RowText(kRowMenuExit, language) + "\tAlt+X",
               WxFromAnsi(StatusPromptText(kCmdAppExit, promptLanguage)));
  auto* bar = new wxMenuBar(); // owned by the caller
  bar->Append(file, RowText(kRowMenuFile, language));
  return bar;
}

// Accelerator table "2".
void BuildStartAccelerators(wxAcceleratorTable& tableOut) {
  struct Key {
    int flags;
    int keyCode;
    int32_t command; // a command number; standard numbers become stock ids
  };

  static const Key kKeys[] = {
      {wxACCEL_ALT, 'X', kStdAppExit},
      {wxACCEL_CTRL, 'Z', kStdEditUndo},
      {wxACCEL_CTRL, 'X', kStdEditCut},
      {wxACCEL_CTRL, 'C', kStdEditCopy},
      {wxACCEL_CTRL, 'V', kStdEditPaste},
      {wxACCEL_CTRL, 'P', kStdFilePrint},
      {wxACCEL_CTRL, 'F', kStdEditFind},
      {wxACCEL_ALT, WXK_BACK, kStdEditUndo},
      {wxACCEL_SHIFT, WXK_DELETE, kStdEditCut},
      {wxACCEL_CTRL, WXK_INSERT, kStdEditCopy},
      {wxACCEL_SHIFT, WXK_INSERT, kStdEditPaste},
      {wxACCEL_NORMAL, WXK_DELETE, kCmdDeleteEntry},
      {wxACCEL_NORMAL, WXK_RETURN, kCmdEditEntry},
      {wxACCEL_NORMAL, WXK_F5, kCmdRefresh},
  };
  std::vector<wxAcceleratorEntry> entries;
  for (const Key& key : kKeys) {
    entries.emplace_back(key.flags, key.keyCode, WindowIdOfCommand(key.command));
  }
  tableOut = wxAcceleratorTable(static_cast<int>(entries.size()), entries.data());
}

void BuildMainIcon(wxIcon& iconOut) {
  iconOut = wxIcon(kMainIconXpm);
}

constexpr ResourceTemplate kStartTemplates[] = {
    {ResourceKind::Menu, "2", false, nullptr, 0, 0, nullptr, BuildStartMenu, nullptr, nullptr},
    {ResourceKind::Accelerators, "2", false, nullptr, 0, 0, nullptr, nullptr,
     BuildStartAccelerators, nullptr},
    {ResourceKind::Icon, "MAINICON", false, nullptr, 0, 0, nullptr, nullptr, nullptr,
     BuildMainIcon},
};

} // namespace

std::span<const ResourceTemplate> StartResourceTemplates() {
  return kStartTemplates;
}

} // namespace brask
