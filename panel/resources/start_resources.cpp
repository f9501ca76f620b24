// The start menu, the accelerator table and the program icon.
#include "panel/resources/start_resources.h"

#include "panel/resources/command_ids.h"
#include "panel/resources/panel_texts.h"
#include "panel/resources/status_prompts.h"
#include "panel/resources/wx_text.h"

#include <wx/accel.h>
#include <wx/icon.h>
#include <wx/menu.h>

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
  const wxAcceleratorEntry entries[] = {
      {wxACCEL_ALT, 'X', kCmdAppExit},
      {wxACCEL_CTRL, 'Z', kCmdEditUndo},
      {wxACCEL_CTRL, 'X', kCmdEditCut},
      {wxACCEL_CTRL, 'C', kCmdEditCopy},
      {wxACCEL_CTRL, 'V', kCmdEditPaste},
      {wxACCEL_CTRL, 'P', kCmdFilePrint},
      {wxACCEL_CTRL, 'F', kCmdEditFind},
      {wxACCEL_ALT, WXK_BACK, kCmdEditUndo},
      {wxACCEL_SHIFT, WXK_DELETE, kCmdEditCut},
      {wxACCEL_CTRL, WXK_INSERT, kCmdEditCopy},
      {wxACCEL_SHIFT, WXK_INSERT, kCmdEditPaste},
      {wxACCEL_NORMAL, WXK_DELETE, kCmdDeleteEntry},
      {wxACCEL_NORMAL, WXK_RETURN, kCmdEditEntry},
      {wxACCEL_NORMAL, WXK_F5, kCmdRefresh},
  };
  tableOut = wxAcceleratorTable(static_cast<int>(std::size(entries)), entries);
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
