// What the record sheet and record list tests share: a program folder with the data object, the
// data files filled through their own classes, the bytes of a file, and a modal run whose dialogs
// (the list, the sheets opened from it) are handled one after the other by a script of steps.
#pragma once

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/data_files.h"
#include "foundation/process_state.h"
#include "panel/frame/admin_startup.h"
#include "panel/frame/main_window.h"
#include "panel/grid/log_view.h"
#include "panel/resources/record_templates.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"
#include "tests/panel/record_fields.h"

namespace brask {

class RecordGuiTest : public PanelGuiTest {
public:
  // One dialog's handling; it must end the dialog.
  using Step = std::function<void(wxDialog&)>;

protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    CreatePanelAppContext();
    GetAppContext()->OpenConfig("brask.ini");
    RegisterConfigKeysOn(*GetAppContext()->GetConfig());
    ASSERT_NE(AdminData::Create(), nullptr);
  }

  void TearDown() override {
    ResetAdminStartup();
    SetLockPause({});
    while (DataLockCount() > 0) {
      UnlockDataFiles();
    }
    ReleaseAdminData();
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    DestroyAllTopLevelWindows();
    PanelGuiTest::TearDown();
  }

  static void UseGerman() {
    HarnessApp().ForceEnglish = 0;
    SetCurrentLanguage(kLanguageGerman);
  }

  std::string Path(const char* name) const { return (ProgramFolder() / name).string(); }

  std::string Bytes(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Runs fill on the open data files and closes them again (the records are written).
  static void WithDataFiles(const std::function<void(AdminData&)>& fill) {
    ASSERT_EQ(LockDataFiles(), 1);
    fill(*AdminData::Get());
    UnlockDataFiles();
  }

  static void AddAlias(AdminData& data, const char* from, const char* to, bool keep,
                       bool deleted = false) {
    ASSERT_TRUE(data.aliasFile->AppendRecord(false));
    data.aliasFile->SetAlias(from, to, keep);
    if (deleted) {
      data.aliasFile->MarkDeleted();
    }
  }

  static void AddBlock(AdminData& data, uint32_t type, const char* value, uint32_t group,
                       bool deleted = false) {
    ASSERT_TRUE(data.blockFile->AppendRecord(false));
    data.blockFile->SetEntry(type, value, group);
    if (deleted) {
      data.blockFile->MarkDeleted();
    }
  }

  static void AddUser(AdminData& data, const char* address, const char* name,
                      bool deleted = false) {
    ASSERT_TRUE(data.userFile->AppendRecord(false));
    data.userFile->SetUser(address, name);
    if (deleted) {
      data.userFile->MarkDeleted();
    }
  }

  // Waits until dialog is on the screen and gives it the X focus.
  static void WaitShown(wxDialog& dialog) {
    ForeignWindow shown;
    EXPECT_TRUE(PumpEventsUntil(
        [&] { return FindProcessWindow(getpid(), shown, dialog.GetTitle().utf8_string()); },
        std::chrono::milliseconds(5000)));
    FocusForeignWindow(shown);
    PumpEventsFor(std::chrono::milliseconds(100));
  }

  // Runs run (a runner); every modal dialog other than a message box is handled by the next
  // step of steps, once it is on the screen (a step must end its dialog). Message boxes are
  // answered with messageAnswer; their texts are kept in messages_, every dialog's class in
  // classes_.
  int RunScripted(const std::function<int()>& run, std::deque<Step> steps,
                  int messageAnswer = wxID_OK) {
    messages_.clear();
    classes_.clear();
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(messageAnswer);
    recorder.LetShow([&](wxDialog& dialog) {
      if (steps.empty()) {
        ADD_FAILURE() << "unexpected dialog " << dialog.GetTitle().utf8_string();
        dialog.EndModal(wxID_CANCEL);
        return;
      }
      Step step = std::move(steps.front());
      steps.pop_front();
      WaitShown(dialog);
      step(dialog);
      if (dialog.IsModal()) {
        ADD_FAILURE() << "the dialog stayed open: " << dialog.GetTitle().utf8_string();
        dialog.EndModal(wxID_CANCEL);
      }
    });
    const int result = run();
    for (const RecordedDialog& record : recorder.Dialogs()) {
      classes_.push_back(record.className);
      if (record.className == "wxMessageDialog") {
        messages_.push_back(record.text);
      }
    }
    EXPECT_TRUE(steps.empty()) << steps.size() << " steps left";
    return result;
  }

  // A new main window as the application's top window, its first events run; null when it
  // cannot be made.
  static Cwm_MainWnd* ShowMainWindow() {
    Cwm_MainWnd* window = NewMainWindow();
    if (window != nullptr) {
      HarnessApp().SetTopWindow(window);
      PumpEventsFor(std::chrono::milliseconds(200));
    }
    return window;
  }

  // The program's start as its application object does it: a new context, the main window as
  // the application's top window, and the start-up from the window's idle passes. Waits up to
  // wait until the live log view is open; null when it does not open.
  static Cwm_MainWnd* StartProgramInProcess(std::chrono::milliseconds wait) {
    ResetAdminStartup();
    Cwm_MainWnd* window = NewMainWindow();
    if (window == nullptr) {
      return nullptr;
    }
    HarnessApp().SetTopWindow(window);
    CreatePanelAppContext()->SetOwnerFromMainWindow();
    HarnessApp().ForceEnglish = 0;
    window->Bind(wxEVT_IDLE, [window](wxIdleEvent& event) {
      event.Skip();
      AdminIdlePass(*window);
    });
    if (!PumpEventsUntil([&] { return window->LogViewWindow() != nullptr; }, wait)) {
      return nullptr;
    }
    return window;
  }

  // The activity column of the log view's rows.
  static std::vector<std::string> LogActivities(LogView& view) {
    std::vector<std::string> texts;
    for (int row = 0; row < view.GetNumberRows(); ++row) {
      texts.push_back(view.GetCellValue(row, 2).utf8_string());
    }
    return texts;
  }

  // Sends a menu command to window; its dialogs are handled by steps (RunScripted).
  void RunMenuCommand(wxFrame& window, int command, std::deque<Step> steps) {
    RunScripted(
        [&] {
          SendMenuCommand(window, command);
          return 0;
        },
        std::move(steps));
  }

  std::vector<std::string> messages_;
  std::vector<std::string> classes_;
};

// The texts of a grid's cells, row by row.
inline std::vector<std::vector<std::string>> GridCells(const wxGrid& grid) {
  std::vector<std::vector<std::string>> table;
  for (int row = 0; row < grid.GetNumberRows(); ++row) {
    std::vector<std::string> cells;
    for (int col = 0; col < grid.GetNumberCols(); ++col) {
      cells.emplace_back(grid.GetCellValue(row, col).utf8_string());
    }
    table.push_back(cells);
  }
  return table;
}

// The field of a record: its bytes at offset.
inline std::string FieldAt(const std::string& bytes, size_t record, size_t length, size_t offset,
                           size_t width) {
  const size_t start = (record - 1) * length + offset;
  return start + width <= bytes.size() ? bytes.substr(start, width) : std::string("<missing>");
}

// The bytes written, compared with the fixture of that name in tests/fixtures/panel/; with
// BRASK_UPDATE_FIXTURES set the fixture is written instead (a person then checks it, see
// tests/fixtures/panel/README).
inline void ExpectFixture(const std::string& bytes, const char* name) {
  const std::string path = std::string(BRASK_FIXTURES) + "/panel/" + name;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any test thread
  if (std::getenv("BRASK_UPDATE_FIXTURES") != nullptr) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  EXPECT_EQ(bytes, out.str()) << path;
}

// text blank-padded to width.
inline std::string Padded(const std::string& text, size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

// The column titles of a grid, left to right.
inline std::vector<std::string> Titles(wxGrid& grid) {
  std::vector<std::string> titles;
  for (int col = 0; col < grid.GetNumberCols(); ++col) {
    titles.push_back(grid.GetColLabelValue(col).utf8_string());
  }
  return titles;
}

// Which of a list dialog's New, Delete and Edit buttons are enabled.
struct Enabled {
  bool newButton;
  bool deleteButton;
  bool editButton;

  bool operator==(const Enabled&) const = default;
};

inline void PrintTo(const Enabled& e, std::ostream* out) {
  *out << "{new " << e.newButton << ", delete " << e.deleteButton << ", edit " << e.editButton
       << "}";
}

inline Enabled EnabledOf(wxDialog& dialog) {
  return {FindControl(&dialog, kCtlRecordNew)->IsEnabled(),
          FindControl(&dialog, kCtlRecordDelete)->IsEnabled(),
          FindControl(&dialog, kCtlRecordEdit)->IsEnabled()};
}

// Ends a dialog with its Cancel button.
inline void Close(wxDialog& dialog) {
  EXPECT_TRUE(SendButton(&dialog, wxID_CANCEL));
}

// The text of a dialog's text field; "<no field>" when it has none of that id.
inline wxString TextOf(wxDialog& sheet, int id) {
  auto* field = dynamic_cast<wxTextCtrl*>(FindControl(&sheet, id));
  return field != nullptr ? field->GetValue() : wxString("<no field>");
}

// A step that sets the fields (id, text) and presses OK.
inline RecordGuiTest::Step TypeAndOk(std::vector<std::pair<int, wxString>> fields) {
  return [fields = std::move(fields)](wxDialog& sheet) {
    for (const auto& [id, text] : fields) {
      EXPECT_TRUE(SendText(&sheet, id, text)) << id;
    }
    EXPECT_TRUE(SendButton(&sheet, wxID_OK));
  };
}

} // namespace brask
