// The start-up sequence on a real X server: the order of the language choices and menu loads, the
// text code page, the version check against program files beside the panel, the first-run
// wizard (its dialogs, the exclusion entries, the postmaster's domain and when the file is
// written), the add-on noted without the wizard, the idle passes (start-up once, nested passes
// only poll), and a "brask.ini" that cannot be read.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/daily_log_file.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "panel/frame/admin_startup.h"
#include "panel/frame/main_window.h"
#include "panel/frame/startup_texts.h"
#include "panel/grid/log_view.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/sheet_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/domain_list_dialog.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/menu.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/config/stand_in_systemctl.h"
#include "tests/foundation/elf_version_file.h"
#include "tests/foundation/flock_holder.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The main window with a probe on its menu bar: the title of the last menu (Help) of every menu
// bar put on it, in order.
class ProbeMainWnd : public Cwm_MainWnd {
public:
  void SetMenuBar(wxMenuBar* bar) override {
    if (bar != nullptr && bar->GetMenuCount() > 0) {
      menus.push_back(bar->GetMenuLabel(bar->GetMenuCount() - 1).utf8_string());
    }
    Cwm_MainWnd::SetMenuBar(bar);
  }

  std::vector<std::string> menus;
};

// The environment variables of the locale, set for one test and restored afterwards.
class LocaleScope {
public:
  explicit LocaleScope(const char* lang) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): one thread
      saved_.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name); // NOLINT(concurrency-mt-unsafe)
    }
    setenv("LANG", lang, 1); // NOLINT(concurrency-mt-unsafe)
  }

  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

  ~LocaleScope() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1); // NOLINT(concurrency-mt-unsafe)
      } else {
        unsetenv(kNames[i]); // NOLINT(concurrency-mt-unsafe)
      }
    }
  }

private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

class AdminStartupTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    CreatePanelAppContext()->SetOwnerFromMainWindow();
    ResetAdminStartup();
    HarnessApp().ForceEnglish = 0;
  }

  void TearDown() override {
    ReleaseAdminData();
    ResetAdminStartup();
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    HarnessApp().ServiceMenuEnabled = 0;
    HarnessApp().ExchAddressListEnabled = 0;
    PanelGuiTest::TearDown();
  }

  std::filesystem::path IniPath() const { return ProgramFolder() / "brask.ini"; }

  void WriteIni(const std::string& text) const { std::ofstream(IniPath()) << text; }

  std::string IniBytes() const {
    std::ifstream in(IniPath(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The file's inode: a written file is a new file renamed over the old one.
  ino_t IniInode() const {
    struct stat status = {};
    return ::stat(IniPath().c_str(), &status) == 0 ? status.st_ino : 0;
  }

  // A fresh program run: a new application context (TextMode 1, no store), the start-up not done
  // yet, and a probe main window as the application's top window, its first events run.
  static ProbeMainWnd* ShowProbeWindow() {
    ResetAdminStartup();
    auto* window = new ProbeMainWnd;
    if (!window->CreateMainWindow(nullptr)) {
      delete window;
      return nullptr;
    }
    HarnessApp().SetTopWindow(window);
    CreatePanelAppContext()->SetOwnerFromMainWindow();
    PumpEventsFor(milliseconds(200));
    window->menus.clear();
    return window;
  }

  static ConfigStore& Store() { return *GetAppContext()->GetConfig(); }

  static std::vector<std::string> List(const char* key) {
    std::vector<std::string> entries;
    const StringArray& list = Store().GetTextListByName(key);
    for (uint32_t i = 1; i <= list.Count(); ++i) {
      entries.emplace_back(list.At(i)->CStr());
    }
    return entries;
  }

  // The texts of the message boxes and the classes of every dialog the recorder saw.
  static std::vector<std::string> Messages(const ModalDialogRecorder& recorder) {
    std::vector<std::string> texts;
    for (const RecordedDialog& dialog : recorder.Dialogs()) {
      if (dialog.className == "wxMessageDialog") {
        texts.push_back(dialog.text);
      }
    }
    return texts;
  }

  static std::vector<std::string> Classes(const ModalDialogRecorder& recorder) {
    std::vector<std::string> classes;
    for (const RecordedDialog& dialog : recorder.Dialogs()) {
      classes.push_back(dialog.className);
    }
    return classes;
  }
};

// One line through the server's log writer into the program folder's current log file.
void WriteServerLog(const char* text) {
  DailyLogFile log;
  log.Configure(false, true, nullptr, "KQ", SharedString(), 0, kTextKindWindows, kLogEncodingUtf8);
  log.WriteLine(SharedString(text), true);
}

TEST_F(AdminStartupTest, LanguageComesFromTheLocaleThenFromTheSetting) {
  struct Case {
    const char* label;
    const char* lang;
    const char* languageLine; // the "Language" line of brask.ini, empty for none
    std::vector<std::string> wantMenus;
    uint32_t wantLanguage;
  };

  const Case cases[] = {
      {"German setting on an English locale",
       "en_US.UTF-8",
       "Language=DEU\n",
       {"&Help", "&Hilfe"},
       kLanguageGerman},
      {"blank setting on a French locale", "fr_FR.UTF-8", "", {"&Aide"}, kLanguageFrench},
      {"blank value on an Italian locale", "it_IT", "Language=\n", {"&Guida"}, kLanguageItalian},
      {"English setting on a Spanish locale",
       "es_ES.UTF-8",
       "Language=ENG\n",
       {"A&yuda", "&Help"},
       kLanguageEnglish},
      {"unknown code gives English",
       "de_DE.UTF-8",
       "Language=XYZ\n",
       {"&Hilfe", "&Help"},
       kLanguageEnglish},
      {"same language twice loads once",
       "de_DE.UTF-8",
       "Language=deu\n",
       {"&Hilfe"},
       kLanguageGerman},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LocaleScope locale(c.lang);
    WriteIni(
        std::string(
            "[Settings]\nIniWizard=False\nAdminCheckExeVersion=False\nServiceControl=False\n") +
        c.languageLine);
    ProbeMainWnd* window = ShowProbeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetAppContext()->TextCodePage(), 1);
    ModalDialogRecorder recorder;
    AdminStartup(*window);
    EXPECT_EQ(window->menus, c.wantMenus);
    EXPECT_EQ(GetAppContext()->Language(), c.wantLanguage);
    EXPECT_EQ(GetAppContext()->TextCodePage(), kTextKindWindows);
    EXPECT_EQ(Classes(recorder), std::vector<std::string>{});
    EXPECT_NE(AdminData::Get(), nullptr);
    EXPECT_EQ(HarnessApp().ServiceMenuEnabled, 0);
    EXPECT_EQ(HarnessApp().ExchAddressListEnabled, 0);

    // A second call does nothing.
    AdminStartup(*window);
    EXPECT_EQ(window->menus.size(), c.wantMenus.size());
    DestroyAllTopLevelWindows();
    ReleaseAdminData();
  }
}

TEST_F(AdminStartupTest, ServerVersionBesideThePanelIsCheckedWhenTheSettingAsks) {
  struct Case {
    const char* label;
    std::optional<std::string> program; // the bytes of "braskgate"; none: no file
    bool check;                         // AdminCheckExeVersion
    const char* wantVersion;            // the server's version in the box; null: no box
  };

  const Case cases[] = {
      {"same version", VersionedProgram(3, 49, 0, 0), true, nullptr},
      {"third part 1", VersionedProgram(3, 49, 1, 0), true, "3.49a"},
      {"third part 2", VersionedProgram(3, 49, 2, 0), true, "3.49b"},
      {"other minor", VersionedProgram(3, 50, 0, 0), true, "3.50"},
      {"fourth part only", VersionedProgram(3, 49, 0, 1), true, "3.49"},
      {"older major", VersionedProgram(2, 7, 0, 0), true, "2.7"},
      {"third part beyond a byte", VersionedProgram(3, 49, 500, 0), true, "3.49.500"},
      {"no program", std::nullopt, true, nullptr},
      {"program without a record", std::string("#!/bin/sh\nexit 0\n"), true, nullptr},
      {"check off", VersionedProgram(3, 50, 0, 0), false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(ProgramFolder() / kServerProgramName);
    if (c.program) {
      std::ofstream(ProgramFolder() / kServerProgramName, std::ios::binary) << *c.program;
    }
    WriteIni(std::string("[Settings]\nIniWizard=False\nAdminCheckExeVersion=") +
             (c.check ? "True" : "False") + "\n");
    ProbeMainWnd* window = ShowProbeWindow();
    ASSERT_NE(window, nullptr);
    ModalDialogRecorder recorder;
    AdminStartup(*window);
    if (c.wantVersion == nullptr) {
      EXPECT_EQ(Classes(recorder), std::vector<std::string>{});
    } else {
      ASSERT_EQ(recorder.Dialogs().size(), 1u);
      const RecordedDialog& box = recorder.Dialogs()[0];
      EXPECT_EQ(box.text, "Version of BraskPanel (Brask v3.49) does not match the version of "
                          "BraskGate (" +
                              std::string(c.wantVersion) + ")");
      EXPECT_EQ(box.title, "Brask Admin");
      EXPECT_EQ(box.icon, wxICON_ERROR);
      EXPECT_EQ(box.parent, window);
    }
    // Start-up goes on after the box: the data object exists.
    EXPECT_NE(AdminData::Get(), nullptr);
    DestroyAllTopLevelWindows();
    ReleaseAdminData();
  }
}

TEST_F(AdminStartupTest, VersionTextNamesTheThirdPartByItsLetter) {
  EXPECT_EQ(std::string(ServerVersionText(3, 49, 0).CStr()), "3.49");
  EXPECT_EQ(std::string(ServerVersionText(3, 49, 26).CStr()), "3.49z");
  EXPECT_EQ(std::string(ServerVersionText(3, 49, 159).CStr()), "3.49\xFF");
  EXPECT_EQ(std::string(ServerVersionText(3, 49, 160).CStr()), "3.49.160");
  EXPECT_EQ(std::string(ServerVersionText(65535, 0, 65535).CStr()), "65535.0.65535");
}

// The registry stand-in's value by which the content-filter add-on says it is installed.
void SetAddOnInstalled(bool installed) {
  ASSERT_TRUE(WriteRegistryDword(RegistryRoot::LocalMachine, "SOFTWARE\\Tarnwick\\BRASKFilter",
                                 "BRASKFilterPresent", installed ? 1 : 0));
}

// The wizard cancelled, and the dialogs after it: the exclusion entries and the add-on's status
// change in memory only, the postmaster's domain is not added, and the file is not written.
TEST_F(AdminStartupTest, CancelledWizardAddsTheEntriesInMemoryAndWritesNothing) {
  struct Case {
    const char* label;
    const char* supportDomain; // AdminSupportMailDomain, empty for none
    const char* postmaster;
    const char* domainLines; // the ExchInboundDomain lines of brask.ini
    bool addOn;
    std::vector<std::string> wantDomains;
    std::vector<std::string> wantExclusions; // both exclusion lists
    int32_t wantQueryStatus;
  };

  const Case cases[] = {
      {"blank postmaster",
       "",
       "",
       "ExchInboundDomain=example.com\n",
       false,
       {"example.com"},
       {},
       0},
      {"postmaster without a domain", "", "postmaster", "", false, {}, {}, 0},
      {"postmaster's domain listed",
       "",
       "admin@example.com",
       "ExchInboundDomain=example.com\n",
       false,
       {"example.com"},
       {},
       0},
      {"postmaster's domain new",
       "",
       "admin@example.net",
       "ExchInboundDomain=example.com\n",
       false,
       {"example.com"},
       {},
       0},
      {"support domain set", "support.example", "", "", true, {}, {"@support.example"}, 1},
      {"support domain set, postmaster with a domain",
       "support.example",
       "pm@example.org",
       "",
       false,
       {},
       {"@support.example"},
       0},
  };
  StandInSystemctl systemctl;
  systemctl.Start(Folder() / "svc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetAddOnInstalled(c.addOn);
    std::string ini = "; kept\n[Settings]\nIniWizard=True\nAdminCheckExeVersion=False\n";
    ini += std::string("Postmaster=") + c.postmaster + "\n" + c.domainLines;
    if (*c.supportDomain != '\0') {
      ini += std::string("AdminSupportMailDomain=") + c.supportDomain + "\n";
    }
    WriteIni(ini);
    const ino_t inode = IniInode();
    ProbeMainWnd* window = ShowProbeWindow();
    ASSERT_NE(window, nullptr);
    // Each dialog of the wizard is closed with Cancel, which writes nothing.
    ModalDialogRecorder recorder;
    std::vector<wxWindow*> parents;
    recorder.AnswerWith([&](wxDialog& dialog) {
      parents.push_back(dialog.GetParent());
      return wxID_CANCEL;
    });
    AdminStartup(*window);
    EXPECT_EQ(Classes(recorder), (std::vector<std::string>{
                                     "Cwm_IniPropSheet", "Cwm_DomainListDialogDlg", "Cwm_SvcDlg"}));
    EXPECT_EQ(parents, (std::vector<wxWindow*>{window, window, window}));
    EXPECT_EQ(List(keyname::ExchInboundDomain), c.wantDomains);
    EXPECT_EQ(List(keyname::InboundExclBlockFromAddress), c.wantExclusions);
    EXPECT_EQ(List(keyname::OutboundExclBlockToAddress), c.wantExclusions);
    EXPECT_EQ(Store().GetIntByName(keyname::AdminBRFQueryStatus), c.wantQueryStatus);
    EXPECT_EQ(IniInode(), inode);
    EXPECT_EQ(IniBytes(), ini);
    DestroyAllTopLevelWindows();
    ReleaseAdminData();
  }
  systemctl.Stop();
}

// The wizard finished on its real pages: the postmaster typed on the Exchange page brings its
// domain into the internal domains, and the file holds the pages' keys and the domain.
TEST_F(AdminStartupTest, FinishedWizardAddsThePostmastersDomainFromTheExchangePage) {
  WriteIni("[Settings]\nIniWizard=True\nAdminCheckExeVersion=False\n"
           "ExchInboundDomain=example.com\n");
  StandInSystemctl systemctl;
  systemctl.Start(Folder() / "svc");
  ProbeMainWnd* window = ShowProbeWindow();
  ASSERT_NE(window, nullptr);
  ModalDialogRecorder recorder;
  recorder.AnswerMessageBoxes(wxID_OK);
  std::vector<std::string> pages;
  recorder.LetShow([&](wxDialog& dialog) {
    auto* sheet = dynamic_cast<Cwm_IniPropSheet*>(&dialog);
    if (sheet == nullptr) {
      dialog.EndModal(wxID_CANCEL); // the domain list and the service dialog
      return;
    }
    const auto press = [&](int id) {
      pages.push_back(sheet->GetActivePage()->TemplateName().CStr());
      EXPECT_TRUE(SendButton(sheet, id));
      PumpEventsFor(milliseconds(50));
    };
    EXPECT_TRUE(SendText(sheet->GetActivePage(), kCtlStdPostmaster, "admin@example.net"));
    EXPECT_TRUE(SendText(sheet->GetActivePage(), kCtlStdExchHost, "127.0.0.1"));
    press(kIdWizardNext);
    press(kIdWizardNext);
    press(kIdWizardFinish);
  });
  AdminStartup(*window);
  EXPECT_EQ(pages, (std::vector<std::string>{"ENG_IniStd", "ENG_IniCon", "ENG_WizSpam"}));
  EXPECT_EQ(Classes(recorder), (std::vector<std::string>{"Cwm_IniPropSheet",
                                                         "Cwm_DomainListDialogDlg", "Cwm_SvcDlg"}));
  EXPECT_EQ(List(keyname::ExchInboundDomain),
            (std::vector<std::string>{"example.com", "example.net"}));
  const std::string written = IniBytes();
  for (const char* line :
       {"Postmaster=admin@example.net", "ExchHost=127.0.0.1", "ExchOutboundPort=24",
        "ExchInboundDomain=example.net", "IniWizard=False"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  DestroyAllTopLevelWindows();
  ReleaseAdminData();
  systemctl.Stop();
}

// The maker's entry is appended without a test for presence: once a run's entries reached the
// file (here through the domain list's OK after the cancelled wizard, the wizard still to run),
// the next run appends it a second time.
TEST_F(AdminStartupTest, WizardRunTwiceAppendsTheSupportEntryAgain) {
  WriteIni("[Settings]\nIniWizard=True\nAdminCheckExeVersion=False\nPostmaster=pm@example.org\n"
           "AdminSupportMailDomain=support.example\n");
  StandInSystemctl systemctl;
  systemctl.Start(Folder() / "svc");
  for (const size_t want : {1u, 2u}) {
    SCOPED_TRACE(want);
    ProbeMainWnd* window = ShowProbeWindow();
    ASSERT_NE(window, nullptr);
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(wxID_OK);
    recorder.LetShow([](wxDialog& dialog) {
      if (dynamic_cast<Cwm_DomainListDialogDlg*>(&dialog) == nullptr) {
        dialog.EndModal(wxID_CANCEL);
        return;
      }
      PumpEventsFor(milliseconds(200));
      EXPECT_TRUE(SendButton(&dialog, wxID_OK));
    });
    AdminStartup(*window);
    EXPECT_EQ(Messages(recorder), std::vector<std::string>{});
    EXPECT_EQ(List(keyname::InboundExclBlockFromAddress),
              std::vector<std::string>(want, "@support.example"));
    EXPECT_EQ(List(keyname::OutboundExclBlockToAddress),
              std::vector<std::string>(want, "@support.example"));
    DestroyAllTopLevelWindows();
    ReleaseAdminData();
  }
  systemctl.Stop();
}

TEST_F(AdminStartupTest, WithoutTheWizardAnInstalledAddOnIsNotedInMemoryOnly) {
  struct Case {
    const char* label;
    bool addOn;
    int32_t want;
  };

  const Case cases[] = {{"installed", true, 1}, {"not installed", false, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetAddOnInstalled(c.addOn);
    const std::string ini = "[Settings]\nIniWizard=False\nAdminCheckExeVersion=False\n";
    WriteIni(ini);
    ProbeMainWnd* window = ShowProbeWindow();
    ASSERT_NE(window, nullptr);
    ModalDialogRecorder recorder;
    AdminStartup(*window);
    EXPECT_EQ(Classes(recorder), std::vector<std::string>{});
    EXPECT_EQ(Store().GetIntByName(keyname::AdminBRFQueryStatus), c.want);
    EXPECT_EQ(IniBytes(), ini);
    DestroyAllTopLevelWindows();
    ReleaseAdminData();
  }
}

TEST_F(AdminStartupTest, FirstIdlePassRunsTheStartUpOnceAndNestedPassesOnlyPoll) {
  WriteIni("[Settings]\nIniWizard=True\nAdminCheckExeVersion=False\nPostmaster=pm@example.org\n");
  WriteServerLog("first line of the log");
  StandInSystemctl systemctl;
  systemctl.Start(Folder() / "svc");
  LocaleScope locale("en_US.UTF-8");
  ProbeMainWnd* window = ShowProbeWindow();
  ASSERT_NE(window, nullptr);
  window->SetPaneText(1, SharedString("before"));
  int passes = 0;
  window->Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
    event.Skip();
    ++passes;
    AdminIdlePass(*window);
  });

  // While each wizard dialog is on the screen, idle passes run in its modal loop: they must not
  // start the sequence again nor open the log view.
  ModalDialogRecorder recorder;
  recorder.AnswerMessageBoxes(wxID_OK);
  std::vector<std::string> shown;
  recorder.LetShow([&](wxDialog& dialog) {
    shown.push_back(wxString(dialog.GetClassInfo()->GetClassName()).utf8_string());
    const int before = passes;
    PumpEventsUntil([&] { return passes >= before + 3; }, milliseconds(5000));
    EXPECT_GE(passes, before + 3);
    EXPECT_EQ(window->LogViewWindow(), nullptr);
    EXPECT_EQ(window->menus.size(), 1u);
    if (shown.size() == 2) {
      // The domain list shows the postmaster's domain added by the step before.
      auto* list = dynamic_cast<wxListBox*>(FindControl(&dialog, kCtlDomainList));
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->GetCount(), 1u);
      EXPECT_EQ(list->GetString(0), "example.org");
    }
    if (auto* sheet = dynamic_cast<Cwm_IniPropSheet*>(&dialog)) {
      // Finished, so that the postmaster's domain is added before the domain list shows.
      EXPECT_TRUE(SendText(sheet->GetActivePage(), kCtlStdExchHost, "127.0.0.1"));
      for (const int id : {kIdWizardNext, kIdWizardNext, kIdWizardFinish}) {
        EXPECT_TRUE(SendButton(sheet, id));
        PumpEventsFor(milliseconds(50));
      }
      return;
    }
    dialog.EndModal(wxID_CANCEL);
  });
  ASSERT_TRUE(
      PumpEventsUntil([&] { return window->LogViewWindow() != nullptr; }, milliseconds(30000)));
  EXPECT_EQ(shown, (std::vector<std::string>{"Cwm_IniPropSheet", "Cwm_DomainListDialogDlg",
                                             "Cwm_SvcDlg"}));
  EXPECT_EQ(window->menus, std::vector<std::string>{"&Help"});
  EXPECT_EQ(window->GetStatusBar()->GetStatusText(1), "");
  EXPECT_EQ(LogViewClosed, 0);

  // Later passes keep the view up to date.
  WriteServerLog("appended after the start");
  LogView* view = window->LogViewWindow();
  auto lastActivity = [&] {
    const int rows = view->GetNumberRows();
    return rows > 0 ? view->GetCellValue(rows - 1, 2).utf8_string() : std::string();
  };
  EXPECT_TRUE(PumpEventsUntil(
      [&] { return lastActivity().find("appended after the start") != std::string::npos; },
      milliseconds(10000)))
      << lastActivity();
  EXPECT_EQ(recorder.Dialogs().size(), 3u);
  EXPECT_EQ(window->menus.size(), 1u);
  systemctl.Stop();
}

// "brask.ini" held by another program through every retry of the reader, or no regular file:
// the message after start-up, then every save refused with the write-back message, and the file
// unchanged.
TEST_F(AdminStartupTest, UnreadableIniIsReportedAndNeverReplaced) {
  enum class Obstacle { Fifo, Held };

  struct Case {
    const char* label;
    Obstacle obstacle;
  };

  const Case cases[] = {{"a FIFO of that name", Obstacle::Fifo},
                        {"held with flock(1)", Obstacle::Held}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(IniPath());
    const std::string ini = "[Settings]\nIniWizard=False\nAdminCheckExeVersion=False\n"
                            "ExchInboundDomain=example.com\n";
    std::optional<FlockHolder> holder;
    if (c.obstacle == Obstacle::Fifo) {
      ASSERT_EQ(::mkfifo(IniPath().c_str(), 0600), 0);
    } else {
      WriteIni(ini);
      holder.emplace(IniPath().string(), (Folder() / "holder.pid").string());
    }
    ProbeMainWnd* window = ShowProbeWindow();
    ASSERT_NE(window, nullptr);
    {
      ModalDialogRecorder recorder;
      AdminStartup(*window);
      // The wizard is not run over an unread file (IniWizard holds only its default here).
      EXPECT_EQ(Messages(recorder), std::vector<std::string>{EnglishText(kRowUnableToReadIni)});
      EXPECT_EQ(Classes(recorder), std::vector<std::string>{"wxMessageDialog"});
    }
    holder.reset();

    // The domain list's OK and the Options sheet's OK both end with the write-back message.
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(wxID_OK);
    recorder.LetShow([&](wxDialog& dialog) {
      PumpEventsFor(milliseconds(200));
      ASSERT_TRUE(SendButton(&dialog, wxID_OK));
    });
    const std::string refused = EnglishText(kRowUnableToWriteIni);
    EXPECT_EQ(RunDomainListDialog(window), 1);
    EXPECT_EQ(Messages(recorder), std::vector<std::string>{refused});
    EXPECT_EQ(RunOptionsSheet(window, kOptionsSmime), kOptionsResultOk);
    // The sheet's pages and its closing write each say so.
    const std::vector<std::string> messages = Messages(recorder);
    EXPECT_GT(messages.size(), 1u);
    for (const std::string& message : messages) {
      EXPECT_EQ(message, refused);
    }
    if (c.obstacle == Obstacle::Fifo) {
      struct stat status = {};
      ASSERT_EQ(::stat(IniPath().c_str(), &status), 0);
      EXPECT_TRUE(S_ISFIFO(status.st_mode));
    } else {
      EXPECT_EQ(IniBytes(), ini);
    }
    DestroyAllTopLevelWindows();
    ReleaseAdminData();
    std::filesystem::remove(IniPath());
  }
}

} // namespace
} // namespace brask
