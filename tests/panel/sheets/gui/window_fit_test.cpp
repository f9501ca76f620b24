// Every window of the administration program on a 1280x1024 screen, in each of the five
// languages: every sheet through its runner with every page it has at run time (the Options
// groups as many as are built; the Advanced Configuration sheet; the exclusion, content-filter,
// record, route and translation sheets), every dialog template of the registry, and the dialogs
// whose runners fill them (the lists with their grids, the statistics, the service dialog).
// Each window must lie within the screen, keep one size on every tab, and show each button and
// field whole: inside its window and inside every window around it (group boxes, the page, the
// notebook), and buttons, check boxes and labels at least as wide as their text needs. On a
// screen limited to 1024x768 the sheets shrink to it and their pages scroll: every control can
// still be scrolled into view and the sheet's own buttons stay on the screen. Screenshots of
// every page at 1280x1024 (English) go to the test artefacts as "fit-<sheet>-<page>.png".
#include "config/app_context.h"
#include "config/config_keys.h"
#include "foundation/process_state.h"
#include "panel/grid/record_list_dialogs.h"
#include "panel/grid/route_list_dialogs.h"
#include "panel/grid/stat_list_dialog.h"
#include "panel/resources/resource_registry.h"
#include "panel/sheets/addon_sheet.h"
#include "panel/sheets/advanced_sheet.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/about_dialog.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/domain_list_dialog.h"
#include "panel/shell/record_sheets.h"
#include "panel/shell/route_sheets.h"
#include "panel/shell/service_dialog.h"
#include "panel/shell/top_windows.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/grid.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The screen of the fit test, and the smaller one on which the sheets must stay usable.
const wxSize kScreen(1280, 1024);
const wxSize kSmallScreen(1024, 768);

const char* const kLanguageNames[] = {"English", "German", "French", "Italian", "Spanish"};

// The controls the test looks at, and whether their text must show whole.
enum class Kind { None, Field, Labelled };

Kind KindOf(wxWindow* window) {
  if (dynamic_cast<wxButton*>(window) != nullptr || dynamic_cast<wxCheckBox*>(window) != nullptr ||
      dynamic_cast<wxRadioButton*>(window) != nullptr) {
    return Kind::Labelled;
  }
  if (auto* label = dynamic_cast<wxStaticText*>(window)) {
    // A text that ends in "..." where it runs out of room shows whole by design.
    return label->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END)
               ? Kind::Field
               : Kind::Labelled;
  }
  if (dynamic_cast<wxTextCtrl*>(window) != nullptr || dynamic_cast<wxChoice*>(window) != nullptr ||
      dynamic_cast<wxComboBox*>(window) != nullptr || dynamic_cast<wxListBox*>(window) != nullptr ||
      dynamic_cast<wxSpinCtrl*>(window) != nullptr || dynamic_cast<wxGrid*>(window) != nullptr) {
    return Kind::Field;
  }
  return Kind::None;
}

std::string Describe(wxWindow* window) {
  std::ostringstream text;
  const wxRect rect = window->GetScreenRect();
  text << wxString(window->GetClassInfo()->GetClassName()).utf8_string() << " " << window->GetId();
  const std::string label = window->GetLabel().utf8_string();
  if (!label.empty()) {
    text << " \"" << label << "\"";
  }
  text << " at " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
  return text.str();
}

// The part of the screen in which the children of window are seen.
wxRect VisibleArea(wxWindow* window) {
  if (dynamic_cast<wxStaticBox*>(window) != nullptr) {
    return window->GetScreenRect();
  }
  return {window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()};
}

// The problems of the top-level window on a screen of that size, one line each. With scrolling
// allowed, what lies inside a scrolled page holder only has to lie within the holder's scrolled
// area (the whole page can be brought into view).
class FitCheck {
public:
  FitCheck(const wxSize& screen, bool scrolling) : screen_(screen), scrolling_(scrolling) {}

  std::vector<std::string> Problems(wxWindow& window) {
    problems_.clear();
    const wxRect outer = window.GetScreenRect();
    if (!wxRect(wxPoint(0, 0), screen_).Contains(outer)) {
      problems_.push_back("the window at " + std::to_string(outer.x) + "," +
                          std::to_string(outer.y) + " " + std::to_string(outer.width) + "x" +
                          std::to_string(outer.height) + " is not within the screen of " +
                          std::to_string(screen_.x) + "x" + std::to_string(screen_.y));
    }
    Walk(window, window);
    return problems_;
  }

private:
  void Walk(wxWindow& top, wxWindow& window) {
    for (wxWindow* child : window.GetChildren()) {
      if (child->IsTopLevel() || !child->IsShownOnScreen()) {
        continue;
      }
      if (auto* holder = dynamic_cast<wxScrolledWindow*>(child); holder != nullptr && scrolling_) {
        CheckScrolledArea(*holder);
      }
      const Kind kind = KindOf(child);
      if (kind != Kind::None) {
        Check(top, *child, kind);
      }
      Walk(top, *child);
    }
  }

  void Check(wxWindow& top, wxWindow& control, Kind kind) {
    const wxRect rect = control.GetScreenRect();
    for (wxWindow* around = control.GetParent(); around != nullptr; around = around->GetParent()) {
      if (scrolling_ && dynamic_cast<wxScrolledWindow*>(around) != nullptr) {
        break; // brought into view by scrolling; CheckScrolledArea looks at the page
      }
      wxRect visible = VisibleArea(around);
      if (around == &top) {
        visible.Intersect(wxRect(wxPoint(0, 0), screen_)); // what lies off the screen is not seen
      }
      if (!visible.Contains(rect)) {
        problems_.push_back(Describe(&control) + " is not within " + Describe(around));
        break;
      }
      if (around == &top) {
        break;
      }
    }
    if (kind == Kind::Labelled && control.GetSize().x < control.GetBestSize().x) {
      problems_.push_back(Describe(&control) + " is narrower than its text (" +
                          std::to_string(control.GetBestSize().x) + ")");
    }
  }

  // Every page in a holder must be whole within the holder's scrolled area.
  void CheckScrolledArea(wxScrolledWindow& holder) {
    const wxSize area = holder.GetVirtualSize();
    for (wxWindow* page : holder.GetChildren()) {
      const wxSize need = page->GetBestSize();
      if (page->IsShown() && (need.x > area.x || need.y > area.y || page->GetSize().x < need.x ||
                              page->GetSize().y < need.y)) {
        problems_.push_back(Describe(page) + " needs " + std::to_string(need.x) + "x" +
                            std::to_string(need.y) + ", its scrolled area is " +
                            std::to_string(area.x) + "x" + std::to_string(area.y));
      }
    }
  }

  wxSize screen_;
  bool scrolling_;
  std::vector<std::string> problems_;
};

void ExpectFits(wxWindow& window, const std::string& where, const wxSize& screen = kScreen,
                bool scrolling = false) {
  FitCheck check(screen, scrolling);
  for (const std::string& problem : check.Problems(window)) {
    ADD_FAILURE() << where << ": " << problem;
  }
}

class WindowFitTest : public SheetGuiTest, public ::testing::WithParamInterface<uint32_t> {
protected:
  void SetUp() override {
    SheetGuiTest::SetUp();
    // The ready default configuration that an installation starts with.
    std::ifstream in(std::string(BRASK_SOURCE_DIR) + "/gateway/program/brask.ini",
                     std::ios::binary);
    LoadIniText(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    UseLanguage();
  }

  void TearDown() override {
    SetScreenAreaLimit(wxSize());
    SetStatListSleeper({});
    ReleaseAdminData();
    SheetGuiTest::TearDown();
  }

  void UseLanguage() const {
    SetCurrentLanguage(GetParam());
    HarnessApp().ForceEnglish = GetParam() == kLanguageEnglish ? 1 : 0;
  }

  bool English() const { return GetParam() == kLanguageEnglish; }

  std::string Where(const std::string& what) const {
    return what + " (" + kLanguageNames[GetParam()] + ")";
  }

  // Opens the sheet of runner (name: the sheet's name in screenshots and messages), shows each
  // of its pages in turn and checks the sheet on each: its size stays the same, and it fits the
  // screen (the small one, with scrolling, when small). Returns the number of pages shown, 0 when
  // the runner showed no sheet.
  uint32_t CheckSheet(const std::string& name, const std::function<int()>& runner,
                      bool small = false) {
    uint32_t shown = 0;
    const int result = RunSheet(runner, [&](SheetSession& session) {
      Cwm_BasePropSheet& sheet = session.Sheet();
      const wxSize size = sheet.GetSize();
      for (uint32_t index = 0; index < sheet.PageCount(); ++index) {
        const std::string page = sheet.PageAt(index)->TemplateName().CStr();
        const std::string where = Where(name + " " + page);
        EXPECT_TRUE(sheet.SetActivePage(index)) << where;
        PumpEventsFor(milliseconds(20));
        EXPECT_EQ(sheet.GetSize(), size) << where << ": the sheet changed its size";
        ExpectFits(sheet, where, small ? kSmallScreen : kScreen, small);
        if (!small && English()) {
          EXPECT_FALSE(SaveWindow(sheet, "fit-" + name + "-" + page.substr(4) + ".png").empty());
        }
        ++shown;
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_TRUE(shown == 0 || result == 2) << Where(name);
    return shown;
  }

  // Runs runner, which opens one modal dialog, and checks that dialog once it is shown.
  void CheckDialog(const std::string& name, const std::function<int()>& runner) {
    bool checked = false;
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(wxID_OK);
    recorder.LetShow([&](wxDialog& dialog) {
      PumpEventsFor(milliseconds(50));
      ExpectFits(dialog, Where(name));
      if (English()) {
        EXPECT_FALSE(SaveWindow(dialog, "fit-" + name + ".png").empty());
      }
      checked = true;
      dialog.EndModal(wxID_CANCEL);
    });
    (void)runner();
    EXPECT_TRUE(checked) << Where(name) << " was not shown";
  }
};

TEST_P(WindowFitTest, AdvancedConfigurationFitsOnEveryTab) {
  EXPECT_EQ(CheckSheet("advanced", [] { return RunAdvancedConfigurationSheet(nullptr); }), 12u);
}

TEST_P(WindowFitTest, EveryOptionsGroupFitsOnEveryPage) {
  // The groups as the runner builds them now: a group whose pages are not built yet shows no
  // sheet and is skipped; pages added to a group are shown and checked.
  uint32_t pages = 0;
  for (int32_t type = kOptionsWizard; type <= kOptionsExclude; ++type) {
    pages += CheckSheet("options" + std::to_string(type),
                        [type] { return RunOptionsSheet(nullptr, type); });
  }
  EXPECT_GT(pages, 40u);
}

TEST_P(WindowFitTest, SmallerSheetsFit) {
  ASSERT_NE(AdminData::Create(), nullptr);
  const ExclusionKeys keys{keyname::InboundExclBlockSPFIP, keyname::InboundExclBlockSPFHost,
                           keyname::InboundExclBlockSPFFromAddress,
                           keyname::InboundExclBlockSPFToAddress};
  EXPECT_EQ(CheckSheet("exclusion", [&] { return RunExclusionSheet(nullptr, keys); }), 4u);
  EXPECT_EQ(CheckSheet("addon", [] { return RunBRFSheet(nullptr, 2); }), 1u);
  EXPECT_EQ(
      CheckSheet("addonwizard", [] { return RunBRFSheet(nullptr, kContentFilterWizardMode); }), 2u);
  EXPECT_EQ(CheckSheet("alias", [] { return RunAliasRecordSheet(nullptr, 0); }), 1u);
  EXPECT_EQ(CheckSheet("block", [] { return RunBlockRecordSheet(nullptr, 0); }), 1u);
  EXPECT_EQ(CheckSheet("user", [] { return RunUserRecordSheet(nullptr, 0); }), 1u);
  SharedString entry("example.net:mail.example.net:25");
  EXPECT_EQ(CheckSheet("route", [&] { return RunRouteEntrySheet(nullptr, entry); }), 1u);
  for (const int32_t kind : {kTransKindDomain, kTransKindMailbox, kTransKindDomainAddress}) {
    SharedString source;
    SharedString target;
    EXPECT_EQ(CheckSheet("trans" + std::to_string(kind),
                         [&] { return RunTransEntrySheet(nullptr, kind, source, target); }),
              1u);
  }
}

TEST_P(WindowFitTest, EveryDialogTemplateFits) {
  uint32_t checked = 0;
  for (const ResourceTemplate& entry : AllResourceTemplates()) {
    if (entry.kind != ResourceKind::Dialog) {
      continue;
    }
    const SharedString name = entry.languagePrefixed
                                  ? SharedString(kLanguagePrefixes[GetParam()]) + entry.name
                                  : SharedString(entry.name);
    auto* dialog = new wxDialog();
    ASSERT_TRUE(CreateDialogFromTemplate(*dialog, nullptr, name)) << name.CStr();
    dialog->Show();
    PumpEventsFor(milliseconds(30));
    ExpectFits(*dialog, Where(name.CStr()));
    dialog->Destroy();
    ++checked;
  }
  PumpEventsFor(milliseconds(30));
  EXPECT_GT(checked, 20u);
}

TEST_P(WindowFitTest, FilledDialogsFit) {
  ASSERT_NE(AdminData::Create(), nullptr);
  SetStatListSleeper([](uint32_t /*seconds*/) {});
  // A long path of the server program shows shortened in the middle.
  const SharedString path((ProgramFolder() / std::string(120, 'p') / "braskgate").c_str());
  CheckDialog("service", [&] { return RunServiceDialog(nullptr, SharedString("Brask"), path); });
  CheckDialog("about", [] { return RunAboutDialog(nullptr); });
  CheckDialog("domains", [] { return RunDomainListDialog(nullptr); });
  CheckDialog("aliases", [] { return RunAliasListDialog(nullptr); });
  CheckDialog("blocks", [] { return RunBlockListDialog(nullptr); });
  CheckDialog("users", [] { return RunUserListDialog(nullptr); });
  CheckDialog("routes", [] { return RunRouteListDialog(nullptr, keyname::SMTPStaticRoute); });
  for (const int32_t kind : {kTransKindDomain, kTransKindMailbox, kTransKindDomainAddress}) {
    CheckDialog("translations" + std::to_string(kind),
                [kind] { return RunTransListDialog(nullptr, kind); });
  }
  CheckDialog("statistics", [] { return RunStatListDialog(nullptr); });
}

TEST_P(WindowFitTest, SheetsStayUsableOnASmallerScreen) {
  SetScreenAreaLimit(kSmallScreen);
  EXPECT_EQ(CheckSheet(
                "advanced", [] { return RunAdvancedConfigurationSheet(nullptr); }, true),
            12u);
  for (int32_t type = kOptionsWizard; type <= kOptionsExclude; ++type) {
    (void)CheckSheet(
        "options" + std::to_string(type), [type] { return RunOptionsSheet(nullptr, type); }, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowFitTest,
                         ::testing::Values(kLanguageEnglish, kLanguageGerman, kLanguageFrench,
                                           kLanguageItalian, kLanguageSpanish),
                         [](const ::testing::TestParamInfo<uint32_t>& language) {
                           return std::string(kLanguageNames[language.param]);
                         });

} // namespace
} // namespace brask
