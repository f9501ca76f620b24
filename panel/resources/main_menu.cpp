// The main menu "MENU": its layout as one table, built into a menu bar in a language.
#include "panel/resources/main_menu.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/panel_texts.h"
#include "panel/resources/status_prompts.h"
#include "panel/resources/wx_text.h"

#include <wx/menu.h>

#include <vector>

namespace brask {
namespace {

enum class SlotKind {
  Menu,       // starts the next menu of the bar
  Item,       // a command
  CheckItem,  // a command with a check mark
  Separator,  // a line between groups of items
  Submenu,    // starts a submenu of the current menu
  EndSubmenu, // ends it
};

struct MenuSlot {
  SlotKind kind;
  int32_t command; // a command number; standard numbers become stock ids
  // The caption row; null for a separator, and for the reporting product's item, whose caption
  // is made from a setting.
  const MessageRow* caption;
  // The accelerator text after the caption ("Ctrl+P"); null for none.
  const char* accelerator;
};

constexpr MenuSlot Menu(const MessageRow& caption) {
  return {SlotKind::Menu, 0, &caption, nullptr};
}

constexpr MenuSlot Item(int32_t command, const MessageRow* caption,
                        const char* accelerator = nullptr) {
  return {SlotKind::Item, command, caption, accelerator};
}

constexpr MenuSlot kSeparator = {SlotKind::Separator, 0, nullptr, nullptr};

// The menu bar from left to right, each menu's items from top to bottom.
constexpr MenuSlot kMainMenu[] = {
    Menu(kRowMenuFile),
    Item(kStdFilePrint, &kRowMenuPrint, "Ctrl+P"),
    Item(kStdFilePrintSetup, &kRowMenuPrintSetup),
    kSeparator,
    Item(kStdAppExit, &kRowMenuExit, "Alt+X"),

    Menu(kRowMenuTitleEdit),
    Item(kStdEditUndo, &kRowMenuUndo, "Ctrl+Z"),
    kSeparator,
    Item(kStdEditCut, &kRowMenuCut, "Ctrl+X"),
    Item(kStdEditCopy, &kRowMenuCopy, "Ctrl+C"),
    Item(kStdEditPaste, &kRowMenuPaste, "Ctrl+V"),
    kSeparator,
    Item(kStdEditFind, &kRowMenuFind, "Ctrl-F"),

    Menu(kRowMenuTitleView),
    Item(kCmdRefresh, &kRowMenuRefresh, "F5"),
    kSeparator,
    Item(kCmdDomainList, &kRowMenuDomainList),
    Item(kCmdUserList, &kRowMenuUserList),
    Item(kCmdAddOnSheet, &kRowMenuAddOnSheet),
    Item(kCmdService, &kRowMenuService),
    kSeparator,
    Item(kCmdAliasList, &kRowMenuAliasList),
    Item(kCmdBlockList, &kRowMenuBlockList),
    {SlotKind::Submenu, 0, &kRowMenuTranslation, nullptr},
    Item(kCmdTransDomain, &kRowMenuTransDomain),
    Item(kCmdTransMailbox, &kRowMenuTransMailbox),
    Item(kCmdTransDomainAddress, &kRowMenuTransDomainAddress),
    {SlotKind::EndSubmenu, 0, nullptr, nullptr},
    kSeparator,
    Item(kCmdAdvancedConfiguration, &kRowMenuAdvancedConfiguration),
    Item(kCmdStatList, &kRowMenuStatistic),
    kSeparator,
    {SlotKind::CheckItem, kStdViewToolbar, &kRowMenuToolbar, nullptr},
    {SlotKind::CheckItem, kStdViewStatusBar, &kRowMenuStatusBar, nullptr},

    Menu(kRowMenuTitleOptions),
    Item(kCmdOptionsGeneral, &kRowMenuOptionsGeneral),
    Item(kCmdOptionsBlocking, &kRowMenuOptionsBlocking),
    Item(kCmdOptionsSpam, &kRowMenuOptionsSpam),
    Item(kCmdOptionsSession, &kRowMenuOptionsSession),
    Item(kCmdOptionsSystem, &kRowMenuOptionsSystem),
    Item(kCmdOptionsVirus, &kRowMenuOptionsVirus),
    Item(kCmdOptionsTransit, &kRowMenuOptionsTransit),
    Item(kCmdOptionsSmime, &kRowMenuOptionsSmime),
    Item(kCmdOptionsDkim, &kRowMenuOptionsDkim),
    kSeparator,
    Item(kCmdOptionsExclude, &kRowMenuOptionsExclude),

    Menu(kRowMenuTitleSignal),
    Item(kCmdSignalDeliverNow, &kRowMenuSignalDeliverNow),
    Item(kCmdSignalStatistics, &kRowMenuSignalStatistics),
    Item(kCmdSignalOutboundQueue, &kRowMenuSignalOutboundQueue),
    Item(kCmdSignalSendLog, &kRowMenuSignalSendLog),
    Item(kCmdSignalPackWhiteList, &kRowMenuSignalPackWhiteList),

    Menu(kRowMenuTitleHelp),
    Item(kCmdHelpDocumentation, &kRowMenuHelpDocumentation),
    Item(kCmdHelpAdminister, &kRowMenuHelpAdminister),
    Item(kCmdHelpTroubleshooting, &kRowMenuHelpTroubleshooting),
    Item(kCmdHelpFightSpam, &kRowMenuHelpFightSpam),
    Item(kCmdHelpOperationsGuide, &kRowMenuHelpOperationsGuide),
    Item(kCmdHelpTightenSecurity, &kRowMenuHelpTightenSecurity),
    kSeparator,
    Item(kCmdHelpReportingSite, nullptr),
    Item(kCmdHelpAddOnSite, &kRowMenuHelpAddOnSite),
    kSeparator,
    Item(kCmdHelpQuestions, &kRowMenuHelpQuestions),
    Item(kCmdHomePage, &kRowMenuHelpHomePage),
    kSeparator,
    Item(kStdAppAbout, &kRowMenuAbout),
};

wxString SlotCaption(const MenuSlot& slot, uint32_t language) {
  const SharedString caption = slot.caption != nullptr ? GetLocalizedTextIn(*slot.caption, language)
                                                       : ReportingProductMenuCaption(language);
  wxString text = WxFromAnsi(caption);
  if (slot.accelerator != nullptr) {
    text << '\t' << slot.accelerator;
  }
  return text;
}

wxMenuBar* BuildMainMenu(uint32_t language, uint32_t promptLanguage) {
  auto* bar = new wxMenuBar(); // owned by the caller
  // The menu being filled, and above it the menus a submenu was opened from.
  std::vector<wxMenu*> open;
  std::vector<const MenuSlot*> submenuSlots;
  for (const MenuSlot& slot : kMainMenu) {
    switch (slot.kind) {
    case SlotKind::Menu: {
      open.assign(1, new wxMenu()); // owned by the bar once appended
      bar->Append(open.back(), WxFromAnsi(GetLocalizedTextIn(*slot.caption, language)));
      break;
    }
    case SlotKind::Submenu:
      open.push_back(new wxMenu()); // owned by its parent menu once appended
      submenuSlots.push_back(&slot);
      break;
    case SlotKind::EndSubmenu: {
      wxMenu* submenu = open.back();
      open.pop_back();
      open.back()->AppendSubMenu(submenu, SlotCaption(*submenuSlots.back(), language));
      submenuSlots.pop_back();
      break;
    }
    case SlotKind::Separator:
      open.back()->AppendSeparator();
      break;
    case SlotKind::Item:
    case SlotKind::CheckItem:
      open.back()->Append(
          WindowIdOfCommand(slot.command), SlotCaption(slot, language),
          WxFromAnsi(StatusPromptText(WindowIdOfCommand(slot.command), promptLanguage)),
          slot.kind == SlotKind::CheckItem ? wxITEM_CHECK : wxITEM_NORMAL);
      break;
    }
  }
  return bar;
}

constexpr ResourceTemplate kMainMenuTemplates[] = {
    {ResourceKind::Menu, kMainMenuName, true, nullptr, 0, 0, nullptr, BuildMainMenu, nullptr,
     nullptr},
};

} // namespace

std::span<const ResourceTemplate> MainMenuTemplates() {
  return kMainMenuTemplates;
}

SharedString ProductSettingText(const char* keyName) {
  const AppContext* context = GetAppContext();
  const ConfigStore* config = context != nullptr ? context->GetConfig() : nullptr;
  if (config == nullptr || !config->IsRegistered(keyName)) {
    return SharedString();
  }
  SharedString text = config->GetTextByName(keyName);
  text.TrimBlanks();
  return text;
}

SharedString ReportingProductMenuCaption(uint32_t language) {
  SharedString caption = ProductSettingText(keyname::AdminReportingProductName);
  caption.Replace("&", "&&");
  caption.AppendString(GetLocalizedTextIn(kRowMenuHelpReportingSuffix, language));
  return caption;
}

} // namespace brask
