// The main menu "MENU" and its commands on a real X server: the layout in the five languages,
// the enable rules, the dialogs and sheets each command opens (by class name, through the modal
// recorder), the signal files, the Help menu's addresses through the stub xdg-open, and the
// prompts of highlighted items in the status bar.
#include "config/config_store.h"
#include "panel/grid/stat_list_dialog.h"
#include "panel/resources/addon_page_templates.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/main_menu.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/status_prompts.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/advanced_texts.h"
#include "panel/sheets/config_page.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/prog_bar.h"
#include "panel/shell/signal_files.h"
#include "panel/shell/sim_dialog.h"
#include "panel/shell/tool_bar_ex.h"

#include <wx/image.h>
#include <wx/menu.h>

#include <optional>

#include "tests/config/stand_in_systemctl.h"
#include "tests/foundation/flock_holder.h"
#include "tests/panel/gui/record_test_support.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The command number of a menu item's window id (stock ids back to the frame's numbers).
int32_t CommandOf(int windowId) {
  // The mapping is reversed by trying each standard number until its window id matches, so the
  // window id of kStdFilePrint comes back as 57607. A standard item added to the menu must be
  // added here too, or its line would show the toolkit's id.
  for (const int32_t number :
       {kStdFilePrintSetup, kStdFilePrint, kStdEditCopy, kStdEditCut, kStdEditFind, kStdEditPaste,
        kStdEditUndo, kStdAppAbout, kStdAppExit, kStdViewToolbar, kStdViewStatusBar}) {
    if (WindowIdOfCommand(number) == windowId) {
      return number;
    }
  }
  // The program's own commands use their number as window id, so 6002 comes back as 6002.
  return windowId;
}

// One line per item of menu: "number label" (the label with its mnemonic and accelerator text),
// "-" for a separator, "> label" for a submenu followed by its items indented by two blanks.
void AppendMenuLines(const wxMenu& menu, const std::string& indent,
                     std::vector<std::string>& lines) {
  for (const wxMenuItem* item : menu.GetMenuItems()) {
    // Separators are sorted out first because they have neither a command number nor a caption
    // worth writing.
    if (item->IsSeparator()) {
      lines.push_back(indent + "-");
    } else if (item->GetSubMenu() != nullptr) {
      lines.push_back(indent + "> " + item->GetItemLabel().utf8_string());
      // The recursion passes a deeper indent, so an item of a submenu within a submenu would start
      // with four blanks.
      AppendMenuLines(*item->GetSubMenu(), indent + "  ", lines);
    } else {
      lines.push_back(indent + std::to_string(CommandOf(item->GetId())) + " " +
                      item->GetItemLabel().utf8_string());
    }
  }
}

// The menu bar as lines: each menu's title ("[title]"), then its items.
std::vector<std::string> MenuLines(const wxMenuBar& bar) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < bar.GetMenuCount(); ++i) {
    lines.push_back("[" + bar.GetMenuLabel(i).utf8_string() + "]");
    AppendMenuLines(*bar.GetMenu(i), "", lines);
  }
  return lines;
}

// The shape of the lines: the captions left out, the numbers, separators and nesting kept.
std::vector<std::string> Shape(const std::vector<std::string>& lines) {
  std::vector<std::string> shape;
  for (const std::string& line : lines) {
    // Each line needs at least one character that is not a blank, since substr would throw on
    // npos. MenuLines guarantees this: every line it writes holds a bracket, a dash, an arrow or a
    // number.
    const size_t blank = line.find_first_not_of(' ');
    const std::string indent = line.substr(0, blank);
    const std::string rest = line.substr(blank);
    // The first character tells the kind of line, as command lines start with a digit. "[&File]"
    // becomes "[" and "> &E-mail address Translation" becomes ">", so translated titles compare
    // equal.
    if (rest[0] == '[' || rest[0] == '-' || rest[0] == '>') {
      shape.push_back(indent + rest.substr(0, 1));
    } else {
      // The accelerator text after the tab stays in the shape, so a translation must keep it as
      // well. "57607 &Print...\tCtrl+P" becomes "57607\tCtrl+P", and "  6025 &Domain..." becomes "
      // 6025".
      const size_t tab = rest.find('\t');
      shape.push_back(indent + rest.substr(0, rest.find(' ')) +
                      (tab == std::string::npos ? "" : rest.substr(tab)));
    }
  }
  return shape;
}

// The page class a group without a built page shows in these tests: the base's behaviour on an
// empty layout.
class ProbePage : public ConfigPage {
public:
  using ConfigPage::ConfigPage;
};

// Fixture for tests that change program-wide state: the log view and data-lock variables, the
// application's menu flags, the statistics sleeper and the Options page registrations. TearDown
// puts these to fixed values, also after a failed ASSERT, so no test depends on the one before it.
class MainMenuTest : public RecordGuiTest {
protected:
  void SetUp() override {
    RecordGuiTest::SetUp();
    LogViewClosed = 1;
    DataLockShown = 0;
    // The replacement returns at once, so waits made through the sleeper cost the tests no time.
    SetStatListSleeper([](uint32_t /*seconds*/) {});
  }

  void TearDown() override {
    // Registering a null factory withdraws the probe pages. Without this a later
    // RegisterProbePages would take the probe for a built page and skip the group.
    for (const char* name : probePages_) {
      RegisterOptionsPage(name, nullptr);
    }
    SetStatListSleeper({});
    HarnessApp().ExchAddressListEnabled = 0;
    HarnessApp().AddOnMenuEnabled = 0;
    HarnessApp().ServiceMenuEnabled = 0;
    DataLockShown = 0;
    LogViewClosed = 1;
    RecordGuiTest::TearDown();
  }

  // The settings of ini read into the store over the registered defaults.
  void UseSettings(const std::string& ini) {
    const std::string path = (Folder() / "settings.ini").string();
    // The stream is a temporary, closed at the end of this statement, so ReadFile sees the
    // complete text. Binary mode keeps the "\r\n" line ends as written, and truncation lets one
    // test call this repeatedly.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << ini;
    // A failed ASSERT leaves this helper but not the test that called it; the test goes on and is
    // reported as failed.
    ASSERT_TRUE(GetAppContext()->GetConfig()->ReadFile(SharedString(path.c_str())));
  }

  // A shown main window carrying the main menu of the program's language, loaded as the
  // start-up loads it.
  Cwm_MainWnd* ShowWindowWithMenu() {
    // Language and settings must be in place before this call, since the menu is loaded here. The
    // result may be null, which callers have to check; ASSERT cannot be used in a function that
    // returns a value.
    Cwm_MainWnd* window = ShowMainWindow();
    if (window != nullptr) {
      EXPECT_EQ(LoadWindowMenu(window, DialogResourceName(kMainMenuName)), 1);
      PumpEventsFor(milliseconds(100));
    }
    return window;
  }

  // Registers the probe page for the first page of every Options group that has no built page.
  void RegisterProbePages() {
    // The loop counts from the first group to the last, both included, and so relies on the group
    // constants being consecutive.
    for (int32_t type = kOptionsGeneral; type <= kOptionsExclude; ++type) {
      bool built = false;
      for (const char* name : OptionsGroupPages(type)) {
        // One registered page is enough for a group to count as built; such a group is left
        // untouched.
        built = built || FindOptionsPage(name) != nullptr;
      }
      if (built) {
        continue;
      }
      // The group's page list must not be empty, as front() on an empty list is undefined.
      const char* name = OptionsGroupPages(type).front();
      uint32_t language = 0;
      // A page needs a template besides its class, so an empty one is added where the lookup finds
      // none. TearDown withdraws the page class but leaves the template, and this check keeps
      // later tests from adding it again.
      if (FindPageTemplate(ResourceNameFor(name, true, kLanguageEnglish), language) == nullptr) {
        AddPageTemplate({name, true, nullptr, [](wxWindow& /*page*/, uint32_t /*language*/) {}});
      }
      RegisterOptionsPage(name, MakeOptionsPage<ProbePage>);
      // Remembered so that TearDown can withdraw exactly the registrations made here.
      probePages_.push_back(name);
    }
  }

  // The base names the probe page was registered for.
  std::vector<const char*> probePages_;
};

// The dark pixels (text) on the screen inside rect.
int TextPixels(const wxRect& rect) {
  // The picture is taken from the screen and read back from the PNG file, so it shows what was
  // really painted and not what the control reports. The rectangle must be in screen coordinates.
  const std::string path = SaveScreenRect(rect, "main-menu-data-lock-pane.png");
  wxImage image;
  if (path.empty() || !image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) {
    ADD_FAILURE() << "no picture of the pane";
    // With -1 neither check of the caller can pass by accident: it is not 0 and not greater than
    // 10.
    return -1;
  }
  int dark = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      // A pixel is dark when its three channels add up to less than 300. Black gives 0 and counts;
      // a light grey of 240, 240, 240 gives 720 and does not.
      dark += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 300 ? 1 : 0;
    }
  }
  return dark;
}

// Asks window's handlers whether command is enabled, as the toolkit does before it shows a menu
// or toolbar button; a command without a rule is enabled.
bool EnabledByRule(Cwm_MainWnd& window, int32_t command) {
  // The event goes straight to the window's handlers, so commands without a menu item can be asked
  // about too.
  wxUpdateUIEvent update(WindowIdOfCommand(command));
  update.SetEventObject(&window);
  window.ProcessWindowEvent(update);
  // GetSetEnabled is true once a handler has called Enable. When none did, GetEnabled holds no
  // decision, so the command counts as enabled.
  return !update.GetSetEnabled() || update.GetEnabled();
}

TEST_F(MainMenuTest, EnglishMenuHoldsEveryCommandWithItsCaptionAndAccelerator) {
  // The setting must be read before the menu is loaded, because the product name becomes part of
  // the caption of 6029.
  UseSettings("AdminReportingProductName=Spam & Co\r\n");
  const std::unique_ptr<wxMenuBar> bar(LoadMenuResource("ENG_MENU", kLanguageEnglish));
  ASSERT_NE(bar, nullptr);
  // In the raw labels an ampersand marks the mnemonic and "&&" stands for a literal one, so the
  // product name "Spam & Co" is expected as "Spam && Co" here.
  const std::vector<std::string> want = {
      "[&File]",
      "57607 &Print...\tCtrl+P",
      "57606 P&rint Setup...",
      "-",
      "57665 E&xit\tAlt+X",
      "[&Edit]",
      "57643 &Undo\tCtrl+Z",
      "-",
      "57635 Cu&t\tCtrl+X",
      "57634 &Copy\tCtrl+C",
      "57637 &Paste\tCtrl+V",
      "-",
      "57636 &Find\tCtrl-F",
      "[&View]",
      "6002 &Refresh\tF5",
      "-",
      "6011 &E-mail domain on Exchange...",
      "6010 &E-mail address on Exchange...",
      "6028 &BRASKFilter Exchange 2003/2007/2010 Junk-E-Mail Folder Add-On...",
      "6032 Service...",
      "-",
      "6008 E-mail &Forwarding...",
      "6009 SMTP &Blocking...",
      "> &E-mail address Translation",
      "  6025 &Domain...",
      "  6026 &Mailbox...",
      "  6027 Domain to &E-mail address...",
      "-",
      "6006 &Advanced Configuration...",
      "6012 &Statistic...",
      "-",
      "59392 &Toolbar",
      "59393 &Status Bar",
      "[&Options]",
      "6034 &General...",
      "6035 &Blocking...",
      "6036 &Spam...",
      "6037 S&ession...",
      "6038 S&ystem...",
      "6039 &Virus...",
      "6040 &Transit...",
      "6042 &S/MIME...",
      "6043 &DKIM...",
      "-",
      "6041 &Global Exclude...",
      "[&Signal]",
      "6013 &Deliver messages now",
      "6014 Dump &statistics",
      "6015 Dump &outbound queue",
      "6016 Send &logfile",
      "6017 Pack White List",
      "[&Help]",
      "6018 D&ocumentation",
      "6019 &Administer Brask",
      "6020 &Troubleshooting",
      "6022 &Fight Spam",
      "6023 &Operations Guide",
      "6021 &Tighten Security",
      "-",
      "6029 Spam && Co - Spam reports && blocked message retrieval",
      "6030 BRASKFilter - Exchange 2003/2007/2010 Junk-E-Mail Folder",
      "-",
      "6024 Any &questions?",
      "6000 &Lumetra's Home Page",
      "-",
      "57664 A&bout...",
  };
  EXPECT_EQ(MenuLines(*bar), want);
  // A product name with "&" shows as written.
  const int reporting = WindowIdOfCommand(kCmdHelpReportingSite);
  // GetItemLabelText removes mnemonics and turns "&&" back into "&", which gives the text the user
  // sees.
  EXPECT_EQ(bar->FindItem(reporting)->GetItemLabelText(),
            "Spam & Co - Spam reports & blocked message retrieval");

  // The toolkit reads the accelerator texts, "Ctrl-F" of the caption included.
  const struct {
    int32_t command;
    int flags;
    int key;
  } keys[] = {{kStdFilePrint, wxACCEL_CTRL, 'P'},
              {kStdEditFind, wxACCEL_CTRL, 'F'},
              {kCmdRefresh, wxACCEL_NORMAL, WXK_F5},
              {kStdAppExit, wxACCEL_ALT, 'X'}};

  for (const auto& key : keys) {
    SCOPED_TRACE(key.command);
    // GetAccel hands out a new object that the caller owns, or null when the label has no
    // accelerator the toolkit can read.
    const std::unique_ptr<wxAcceleratorEntry> entry(
        bar->FindItem(WindowIdOfCommand(key.command))->GetAccel());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetFlags(), key.flags);
    EXPECT_EQ(entry->GetKeyCode(), key.key);
  }
  // Checkable items are a precondition for the check marks that the bar toggles set.
  EXPECT_TRUE(bar->FindItem(WindowIdOfCommand(kStdViewToolbar))->IsCheckable());
  EXPECT_TRUE(bar->FindItem(WindowIdOfCommand(kStdViewStatusBar))->IsCheckable());
  // An unknown menu name yields null rather than an empty bar.
  EXPECT_EQ(LoadMenuResource("XYZ_MENU", kLanguageEnglish), nullptr);
}

TEST_F(MainMenuTest, EveryLanguageHasTheSameCommandsInTheSamePlacesWithItsOwnPrompts) {
  const std::unique_ptr<wxMenuBar> english(LoadMenuResource("ENG_MENU", kLanguageEnglish));
  ASSERT_NE(english, nullptr);
  const std::vector<std::string> englishLines = MenuLines(*english);

  struct Case {
    const char* name;
    uint32_t language;
    const char* viewTitle;  // UTF-8
    const char* userList;   // the caption of 6010
    const char* userPrompt; // its prompt's status part
  };

  // The escapes are the UTF-8 bytes of accented letters. A hex escape runs on over following hex
  // digits; here it ends in time because the next letter, "n", is not one.
  const Case cases[] = {
      {"DEU_MENU", kLanguageGerman, "&Ansicht", "E-Mail-&Adresse auf Exchange...",
       "Bearbeitet die E-Mail-Adressen des internen Mailservers"},
      {"FRA_MENU", kLanguageFrench, "&Affichage", "A&dresse e-mail sur Exchange...",
       "Modifie les adresses e-mail du serveur de messagerie interne"},
      {"ITA_MENU", kLanguageItalian, "&Visualizza", "&Indirizzo e-mail su Exchange...",
       "Modifica gli indirizzi e-mail del server di posta interno"},
      {"SPA_MENU", kLanguageSpanish, "&Ver", "Dire&cci\xC3\xB3n de correo en Exchange...",
       "Edita las direcciones de correo del servidor de correo interno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<wxMenuBar> bar(LoadMenuResource(c.name, c.language));
    ASSERT_NE(bar, nullptr);
    const std::vector<std::string> lines = MenuLines(*bar);
    // Equal shapes mean the same numbers, separators, nesting and accelerators in the same order.
    // The next check demands different captions, so a language that fell back to English would
    // fail there.
    EXPECT_EQ(Shape(lines), Shape(englishLines));
    EXPECT_NE(lines, englishLines);
    // Menu positions count from zero: File is 0, Edit is 1 and View is 2.
    EXPECT_EQ(bar->GetMenuLabel(2).utf8_string(), c.viewTitle);
    const wxMenuItem* user = bar->FindItem(kCmdUserList);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetItemLabel().utf8_string(), c.userList);
    EXPECT_EQ(user->GetHelp().utf8_string(), c.userPrompt);
    // The toolkit's standard items keep their English prompts.
    EXPECT_EQ(bar->FindItem(WindowIdOfCommand(kStdEditCopy))->GetHelp(),
              "Copies the selection and puts it on the clipboard");
    // Every own command's prompt is the language's.
    for (const int32_t command : {kCmdRefresh, kCmdDomainList, kCmdOptionsDkim, kCmdHomePage}) {
      EXPECT_EQ(bar->FindItem(command)->GetHelp(),
                WxFromAnsi(StatusPromptText(command, c.language)))
          << command;
      // Comparing with the English prompt as well catches a prompt table that returns English for
      // every language.
      EXPECT_NE(bar->FindItem(command)->GetHelp(), english->FindItem(command)->GetHelp())
          << command;
    }
  }
}

TEST_F(MainMenuTest, EnableRulesFollowTheLogViewAndTheApplicationsFlags) {
  // Each case names the settings it changes and the states expected from them. The view counts as
  // open just when both WriteLogFile and AdminShowLogFile are on.
  struct Case {
    const char* label;
    const char* settings; // over WriteLogFile and AdminShowLogFile on
    bool serviceMenu;     // ServiceControl
    bool addressList;     // ExchInboundEMailAddress
    bool viewOpen;        // Print, Copy, Find and Refresh enabled; 6001 disabled
  };

  const Case cases[] = {
      {"log view open, service and address list on", "ExchInboundEMailAddress=True\r\n", true, true,
       true},
      {"WriteLogFile off, ServiceControl by default", "WriteLogFile=False\r\n", true, false, false},
      {"AdminShowLogFile off, ServiceControl off",
       "AdminShowLogFile=False\r\nServiceControl=False\r\nExchInboundEMailAddress=True\r\n", false,
       true, false},
      {"both off, ServiceControl off, address list off",
       "WriteLogFile=False\r\nAdminShowLogFile=False\r\nServiceControl=False\r\n"
       "ExchInboundEMailAddress=False\r\n",
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The case's lines follow the base lines in the same file, so the later value of a repeated
    // key has to win. In the second case WriteLogFile is first True and then False, and viewOpen
    // is expected to be false.
    UseSettings(std::string("WriteLogFile=True\r\nAdminShowLogFile=True\r\nServiceControl=True\r\n"
                            "ExchInboundEMailAddress=False\r\n") +
                c.settings);
    // The flags are taken from the settings just read, so this has to follow UseSettings. The
    // add-on flag is set by hand afterwards and is thus 1 in every case.
    HarnessApp().ReadMenuFlags(*GetAppContext()->GetConfig());
    HarnessApp().AddOnMenuEnabled = 1;
    Cwm_MainWnd* window = ShowWindowWithMenu();
    ASSERT_NE(window, nullptr);
    // The call is made in every case, yet in the three cases with a log setting off the view is
    // expected to stay closed.
    window->OpenLogView();
    // Menu items take their state from update events. Sending them now makes the IsEnabled checks
    // below see the current rules and not the state from loading.
    window->UpdateWindowUI(wxUPDATE_UI_NONE);
    const wxMenuBar* bar = window->GetMenuBar();

    for (const int32_t command : {kStdFilePrint, kStdEditCopy, kStdEditFind, kCmdRefresh}) {
      EXPECT_EQ(bar->IsEnabled(WindowIdOfCommand(command)), c.viewOpen) << command;
    }
    // This command is missing from the menu's lines, so its rule is asked directly. It is the
    // opposite of Refresh: enabled just while no log view is open.
    EXPECT_EQ(EnabledByRule(*window, kCmdOpenLogView), !c.viewOpen);
    EXPECT_EQ(bar->IsEnabled(kCmdService), c.serviceMenu);
    EXPECT_EQ(bar->IsEnabled(kCmdUserList), c.addressList);
    EXPECT_TRUE(bar->IsEnabled(kCmdAddOnSheet));
    for (const int32_t command : {kStdEditUndo, kStdEditCut, kStdEditPaste}) {
      EXPECT_FALSE(bar->IsEnabled(WindowIdOfCommand(command))) << command;
    }
    for (const int32_t command : {kCmdEditEntry, kCmdDeleteEntry, kCmdToolbarEntry}) {
      EXPECT_FALSE(EnabledByRule(*window, command)) << command;
    }
    // These commands stay enabled in every case. WindowIdOfCommand lets the list mix standard and
    // own numbers, since own numbers pass through it unchanged.
    for (const int32_t command :
         {kStdFilePrintSetup, kStdAppExit, kCmdDomainList, kCmdAliasList, kCmdBlockList,
          kCmdTransDomain, kCmdTransMailbox, kCmdTransDomainAddress, kCmdAdvancedConfiguration,
          kCmdStatList, kCmdOptionsGeneral, kCmdOptionsExclude, kCmdSignalDeliverNow,
          kCmdSignalPackWhiteList, kCmdHelpDocumentation, kCmdHomePage, kStdAppAbout}) {
      EXPECT_TRUE(bar->IsEnabled(WindowIdOfCommand(command))) << command;
    }
    // The toolbar's buttons follow the same rules.
    CToolBarEx* tools = window->ToolBarControl();
    // The buttons are brought up to date by this call, which must come before their state is read.
    // IndexOf looks for window ids, so kStdEditCut is converted first.
    tools->OnUpdateCmdUI(window, false);
    EXPECT_EQ(tools->IsButtonEnabled(tools->IndexOf(kCmdRefresh)), c.viewOpen);
    EXPECT_FALSE(tools->IsButtonEnabled(tools->IndexOf(kCmdToolbarEntry)));
    EXPECT_FALSE(tools->IsButtonEnabled(tools->IndexOf(kCmdEditEntry)));
    EXPECT_FALSE(tools->IsButtonEnabled(tools->IndexOf(WindowIdOfCommand(kStdEditCut))));
    // Destroy on a top-level window is carried out later from the event loop. Pumping events lets
    // the old window go before the next case shows its own.
    window->Destroy();
    PumpEventsFor(milliseconds(50));
  }
  // Without the add-on flag the add-on sheet's command is disabled.
  HarnessApp().AddOnMenuEnabled = 0;
  Cwm_MainWnd* window = ShowWindowWithMenu();
  ASSERT_NE(window, nullptr);
  window->UpdateWindowUI(wxUPDATE_UI_NONE);
  EXPECT_FALSE(window->GetMenuBar()->IsEnabled(kCmdAddOnSheet));
}

TEST_F(MainMenuTest, BarTogglesAreCheckedWhileVisibleAndTheDataLockPaneWhileShown) {
  Cwm_MainWnd* window = ShowWindowWithMenu();
  ASSERT_NE(window, nullptr);
  wxMenuBar* bar = window->GetMenuBar();
  const int toolbar = WindowIdOfCommand(kStdViewToolbar);
  const int statusBar = WindowIdOfCommand(kStdViewStatusBar);
  // The check marks come from update events as well, so every change below is followed by this
  // call before the marks are read.
  window->UpdateWindowUI(wxUPDATE_UI_NONE);
  EXPECT_TRUE(bar->IsChecked(toolbar));
  EXPECT_TRUE(bar->IsChecked(statusBar));
  SendMenuCommand(*window, toolbar);
  window->UpdateWindowUI(wxUPDATE_UI_NONE);
  EXPECT_FALSE(window->ToolBarControl()->IsShown());
  EXPECT_FALSE(bar->IsChecked(toolbar));
  EXPECT_TRUE(bar->IsChecked(statusBar));
  // Two toggles before one update leave the bars in opposite states: the toolbar is back and the
  // status bar is hidden. Marks that were swapped or shared would show up here.
  SendMenuCommand(*window, statusBar);
  SendMenuCommand(*window, toolbar);
  window->UpdateWindowUI(wxUPDATE_UI_NONE);
  EXPECT_TRUE(bar->IsChecked(toolbar));
  EXPECT_FALSE(bar->IsChecked(statusBar));
  // The status bar must be visible again, because the pane checks below read its pixels from the
  // screen.
  SendMenuCommand(*window, statusBar);

  // The data-lock pane shows its text only once the data files have been locked; the progress
  // pane is always enabled.
  CProgBar* status = window->StatusBarControl();
  const int dataLockPane = status->PaneIndexOf(kPaneDataLock);
  wxRect paneRect;
  ASSERT_TRUE(status->GetFieldRect(dataLockPane, paneRect));
  // GetFieldRect gives coordinates inside the status bar, while the screenshot needs screen
  // coordinates. A field at 200, 2 in a bar at 100, 500 lies at 300, 502.
  paneRect = wxRect(status->ClientToScreen(paneRect.GetPosition()), paneRect.GetSize());
  // The text is set while the pane is still disabled. It must stay stored without being drawn: no
  // dark pixels now, but "Locked" is visible later without being set again.
  status->SetStatusText("Locked", dataLockPane);
  PumpEventsFor(milliseconds(300));
  EXPECT_FALSE(status->IsPaneEnabled(kPaneDataLock));
  EXPECT_TRUE(status->IsPaneEnabled(kPaneProgress));
  EXPECT_EQ(TextPixels(paneRect), 0);
  // Nothing tells the status bar about the change, so the pane has to pick it up by itself while
  // events are pumped, within two seconds.
  DataLockShown = 1;
  EXPECT_TRUE(
      PumpEventsUntil([&] { return status->IsPaneEnabled(kPaneDataLock); }, milliseconds(2000)));
  status->Update();
  PumpEventsFor(milliseconds(300));
  // More than ten dark pixels are asked for, so that a few stray ones do not pass for text.
  EXPECT_GT(TextPixels(paneRect), 10);
  EXPECT_EQ(status->GetStatusText(dataLockPane), "Locked");
}

TEST_F(MainMenuTest, DialogCommandsOpenTheirDialogsOverTheActiveWindow) {
  StandInSystemctl systemctl;
  systemctl.Start(Folder() / "svc");
  // An Options sheet needs a page to show; groups without a built page get the probe.
  RegisterProbePages();
  HarnessApp().ExchAddressListEnabled = 1;
  HarnessApp().ServiceMenuEnabled = 1;
  Cwm_MainWnd* window = ShowWindowWithMenu();
  ASSERT_NE(window, nullptr);

  // Entries that leave out askedFirst get null from its default. The captions are kept as
  // pointers, so OptionsGroupCaption must return references to objects that outlive the table.
  struct Case {
    int32_t command;
    const char* dialogClass;
    const MessageRow* caption; // null: not checked
    // The content-filter question asked (and cancelled) before the first Blocking or Spam
    // group; null: none.
    const char* askedFirst = nullptr;
  };

  // The order matters for Blocking and Spam. Blocking comes first and gets the content-filter
  // question; Spam follows in the same run and expects none. Swapping them would move the question
  // to the Spam entry.
  const Case cases[] = {
      {kCmdDomainList, "Cwm_DomainListDialogDlg", nullptr},
      {kCmdUserList, "Cwm_UserListDlg", nullptr},
      {kCmdService, "Cwm_SvcDlg", nullptr},
      {kCmdAliasList, "Cwm_AliasListDlg", nullptr},
      {kCmdBlockList, "Cwm_BlockListDlg", nullptr},
      {kCmdTransDomain, "Cwm_TransListDlg", nullptr},
      {kCmdTransMailbox, "Cwm_TransListDlg", nullptr},
      {kCmdTransDomainAddress, "Cwm_TransListDlg", nullptr},
      {kCmdStatList, "Cwm_StatListDlg", nullptr},
      {kCmdOptionsGeneral, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsGeneral)},
      {kCmdOptionsBlocking, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsBlocking),
       "Cwm_BRFPropSheet"},
      {kCmdOptionsSpam, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsSpam)},
      {kCmdOptionsSession, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsSession)},
      {kCmdOptionsSystem, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsSystem)},
      {kCmdOptionsVirus, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsVirus)},
      {kCmdOptionsTransit, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsTransit)},
      {kCmdOptionsSmime, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsSmime)},
      {kCmdOptionsDkim, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsDkim)},
      {kCmdOptionsExclude, "Cwm_IniPropSheet", &OptionsGroupCaption(kOptionsExclude)},
      {kCmdAdvancedConfiguration, "Cwm_ConfPropSheet", &kRowCaptionConfiguration},
      {kCmdAddOnSheet, "Cwm_BRFPropSheet", &kRowAddOnSheetCaption},
      {kCmdAppAbout, "Cwm_AboutDlg", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialogClass + std::string(" ") + std::to_string(c.command));
    // Reset for every case: if the dialog does not open, parent stays null and the comparison with
    // the window fails.
    wxWindow* parent = nullptr;
    wxString title;
    // Parent and title are read before EndModal, while the dialog is certain to exist.
    const Step closeAndNote = [&](wxDialog& dialog) {
      parent = dialog.GetParent();
      title = dialog.GetTitle();
      dialog.EndModal(wxID_CANCEL);
    };
    std::vector<std::string> wantClasses{c.dialogClass};
    // One step answers one dialog, in the order they open. For Blocking the deque becomes cancel,
    // then closeAndNote, and the expected classes become Cwm_BRFPropSheet, then Cwm_IniPropSheet,
    // so parent and title belong to the sheet and not to the question.
    std::deque<Step> steps{closeAndNote};
    if (c.askedFirst != nullptr) {
      wantClasses.insert(wantClasses.begin(), c.askedFirst);
      steps.push_front([](wxDialog& dialog) { dialog.EndModal(wxID_CANCEL); });
    }
    RunMenuCommand(*window, c.command, steps);
    EXPECT_EQ(classes_, wantClasses);
    EXPECT_EQ(messages_, std::vector<std::string>{});
    EXPECT_EQ(parent, window);
    if (c.caption != nullptr) {
      EXPECT_EQ(title, WxFromAnsi(GetLocalizedTextIn(*c.caption, kLanguageEnglish)));
    }
    // A closed dialog must leave no data lock behind, whichever command opened it.
    EXPECT_EQ(DataLockCount(), 0);
  }

  // Print Setup: the toolkit's printer set-up dialog.
  ModalDialogRecorder recorder(wxID_CANCEL);
  // The recorder has to exist before the command is sent, since a modal dialog would otherwise
  // block the test until someone closed it.
  SendMenuCommand(*window, WindowIdOfCommand(kStdFilePrintSetup));
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  // The class name of this dialog differs between the toolkit's ports, so just a part of it is
  // compared.
  EXPECT_NE(recorder.Dialogs()[0].className.find("PageSetup"), std::string::npos)
      << recorder.Dialogs()[0].className;
  systemctl.Stop();
}

TEST_F(MainMenuTest, SignalCommandsCreateTheirFileOrShowTheMessage) {
  Cwm_MainWnd* window = ShowWindowWithMenu();
  ASSERT_NE(window, nullptr);

  struct Signal {
    int32_t command;
    const char* file;
  };

  const Signal signals[] = {
      {kCmdSignalDeliverNow, "OSMTP.sig"},     {kCmdSignalStatistics, "Stat.sig"},
      {kCmdSignalOutboundQueue, "OQueue.sig"}, {kCmdSignalSendLog, "SendLog.sig"},
      {kCmdSignalPackWhiteList, "AWLPA.sig"},
  };
  // Ways to keep the file from being created: Folder puts a directory at its path, Held an
  // existing file locked by a FlockHolder. The trace shows them as 1 and 2, with None as 0.
  enum class Obstacle { None, Folder, Held };

  for (const Signal& s : signals) {
    for (const Obstacle obstacle : {Obstacle::None, Obstacle::Folder, Obstacle::Held}) {
      SCOPED_TRACE(std::string(s.file) + " obstacle " + std::to_string(static_cast<int>(obstacle)));
      const std::filesystem::path file = ProgramFolder() / s.file;
      // remove_all copes with whatever the previous round left: a file, a directory or nothing.
      std::filesystem::remove_all(file);
      std::optional<FlockHolder> holder;
      if (obstacle == Obstacle::Folder) {
        std::filesystem::create_directory(file);
      } else if (obstacle == Obstacle::Held) {
        std::ofstream(file) << "kept";
        // The text is written and its stream closed before the lock is taken. The holder sits in
        // an optional because just this obstacle needs it.
        holder.emplace(file.string(), (Folder() / "holder.pid").string());
      }
      RunMenuCommand(*window, s.command, {});
      if (obstacle == Obstacle::None) {
        EXPECT_EQ(messages_, std::vector<std::string>{});
        // ASSERT is used because file_size would throw on a missing file. The signal is the file's
        // existence alone, so its size must be 0.
        ASSERT_TRUE(std::filesystem::is_regular_file(file));
        EXPECT_EQ(std::filesystem::file_size(file), 0u);
      } else {
        EXPECT_EQ(messages_, std::vector<std::string>{"Unable to create signal file"});
      }
      if (obstacle == Obstacle::Held) {
        // The content must survive the failed attempt. Code that truncated the file while opening
        // it, before trying the lock, would leave it empty.
        EXPECT_EQ(Bytes(s.file), "kept");
      }
      // The lock is released before the next round removes the file, and the pid file goes with it
      // so that the next holder starts without an old one.
      holder.reset();
      std::filesystem::remove(Folder() / "holder.pid");
    }
  }
}

TEST_F(MainMenuTest, HelpCommandsHandTheirAddressesToTheDesktop) {
  // AdminWebSite ends with a slash and the help paths are appended to it: "doc/brask_faq.htm"
  // gives the troubleshooting address. The reporting and add-on commands use their own settings
  // unchanged.
  UseSettings("AdminWebSite=https://docs.example.net/brask/\r\n"
              "AdminReportingWebSite=https://reports.example.org/\r\n"
              "AdminAddOnWebSite=https://addon.example.com/filter/\r\n");
  Cwm_MainWnd* window = ShowWindowWithMenu();
  ASSERT_NE(window, nullptr);

  struct Case {
    int32_t command;
    const char* address;
  };

  const Case cases[] = {
      {kCmdHelpDocumentation, "https://docs.example.net/brask/doc/brask.htm"},
      {kCmdHelpAdminister, "https://docs.example.net/brask/doc/brask_admin_options.htm"},
      {kCmdHelpTroubleshooting, "https://docs.example.net/brask/doc/brask_faq.htm"},
      {kCmdHelpFightSpam, "https://docs.example.net/brask/doc/brask.htm#fspam"},
      {kCmdHelpOperationsGuide, "https://docs.example.net/brask/doc/brask.htm#recmeth"},
      {kCmdHelpTightenSecurity, "https://docs.example.net/brask/doc/brask.htm#tsec"},
      {kCmdHelpQuestions, "https://docs.example.net/brask/asp/supportrequest.asp"},
      {kCmdHomePage, "https://docs.example.net/brask/"},
      {kCmdHelpReportingSite, "https://reports.example.org/"},
      {kCmdHelpAddOnSite, "https://addon.example.com/filter/"},
  };
  // The stub's log grows with every call, so the expected text grows too. Comparing the whole log
  // each time also reveals an address opened twice or out of turn.
  std::string want;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    RunMenuCommand(*window, c.command, {});
    EXPECT_EQ(messages_, std::vector<std::string>{});
    want += std::string(c.address) + "\n";
    EXPECT_EQ(XdgOpenLog(), want);
  }

  // A desktop that cannot open the address: the message of OpenUrl.
  const std::filesystem::path stub = Folder() / "bin" / "xdg-open";
  // The stub is overwritten by a script that fails with status 3, which OpenUrl has to notice. The
  // stream closes with this statement, before the script is run.
  std::ofstream(stub, std::ios::trunc) << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  RunMenuCommand(*window, kCmdHelpTroubleshooting, {});
  // The address stands on the second line of the message, so the user can still open it by hand.
  EXPECT_EQ(messages_,
            std::vector<std::string>{"Unable to start your WWW browser!\n"
                                     "https://docs.example.net/brask/doc/brask_faq.htm"});
}

TEST_F(MainMenuTest, OpenedMenusShowThePromptOfTheHighlightedItemInEnglishAndGerman) {
  struct Case {
    const char* label;
    bool german;
    const char* prompt; // the status part of the prompt of 6011, UTF-8
    const char* screenshot;
  };

  // English must come first: UseGerman is called in the second round and nothing in the loop
  // switches back.
  const Case cases[] = {
      {"English", false, "Edits the e-mail domains of the internal mail server",
       "main-menu-view-english.png"},
      {"German", true, "Bearbeitet die E-Mail-Dom\xC3\xA4nen des internen Mailservers",
       "main-menu-view-german.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The language is changed before the window is shown, because the menu is loaded in the
    // language set at that moment.
    if (c.german) {
      UseGerman();
    }
    HarnessApp().AddOnMenuEnabled = 1;
    Cwm_MainWnd* window = ShowWindowWithMenu();
    ASSERT_NE(window, nullptr);
    window->Raise();
    ForeignWindow frame;
    // The window is looked up on the X server by process id and title, as key presses need the
    // real frame to have the focus. It may take a while to appear, hence the wait.
    ASSERT_TRUE(PumpEventsUntil([&] { return FindProcessWindow(getpid(), frame, "Brask Admin"); },
                                milliseconds(5000)));
    FocusForeignWindow(frame);
    PumpEventsFor(milliseconds(200));
    // F10 opens the File menu; two steps right is View; Down walks its items until the
    // domain list's item is highlighted.
    ASSERT_TRUE(PressKey(WXK_F10));
    PumpEventsFor(milliseconds(300));
    ASSERT_TRUE(PressKey(WXK_RIGHT));
    ASSERT_TRUE(PressKey(WXK_RIGHT));
    PumpEventsFor(milliseconds(300));
    const wxString want = wxString::FromUTF8(c.prompt);
    bool shown = false;
    // The loop stops at the first matching prompt, so it need not know which item is highlighted
    // when the menu opens or whether disabled items are skipped. Each of the at most six steps
    // waits up to 400 ms, about 2.4 seconds in all.
    for (int step = 0; step < 6 && !shown; ++step) {
      ASSERT_TRUE(PressKey(WXK_DOWN));
      shown = PumpEventsUntil([&] { return window->StatusBarControl()->GetStatusText(0) == want; },
                              milliseconds(400));
    }
    EXPECT_TRUE(shown) << window->StatusBarControl()->GetStatusText(0).utf8_string();
    EXPECT_FALSE(SaveScreen(c.screenshot).empty());
    // The menu is closed before the window is destroyed, but after the screenshot, which is meant
    // to show it open.
    ASSERT_TRUE(PressKey(WXK_ESCAPE));
    ASSERT_TRUE(PressKey(WXK_ESCAPE));
    PumpEventsFor(milliseconds(300));
    // The old frame must be gone before the next round, as the search by process id and title
    // could otherwise find it instead of the new one.
    window->Destroy();
    PumpEventsFor(milliseconds(100));
  }
}

} // namespace
} // namespace brask
