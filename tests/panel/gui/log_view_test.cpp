// Log views on a real window: the set-up (three titled columns in the program's language), a
// poll painting rows and standing on the last one, the log font in the activity column, the
// configured font of the live view, the double-click that opens the file (recorded by the stub
// xdg-open) and a screenshot of a few hundred lines.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/grid/log_view.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

class LogViewTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    CreatePanelAppContext();
    frame_ = new wxFrame(nullptr, wxID_ANY, "Log", wxPoint(20, 20), wxSize(640, 360));
    logPath_ = (Folder() / "KQ.LOG").string();
  }

  void TearDown() override {
    SetCurrentLanguage(kLanguageEnglish);
    if (frame_ != nullptr) {
      frame_->Destroy();
      PumpEventsFor(milliseconds(50));
    }
    PanelGuiTest::TearDown();
  }

  // Creates the view in the frame's client area and shows the frame.
  template <typename View>
  View* MakeView() {
    auto* view = new View;
    EXPECT_TRUE(view->CreateAt(frame_, wxID_ANY, wxRect(frame_->GetClientSize())));
    view->SetLogFilePath(SharedString(logPath_.c_str()));
    frame_->Show();
    PumpEventsFor(milliseconds(150));
    return view;
  }

  void WriteLines(int count, const char* text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(logPath_, std::ios::binary | mode);
    for (int n = 0; n < count; ++n) {
      char line[160];
      std::snprintf(line, sizeof line, "26-12-13 10:%02d:%02d %04d: %s %d\r\n", (n / 60) % 60,
                    n % 60, n % 5 + 1, text, n);
      out << line;
    }
  }

  void DoubleClick(wxGrid* grid) {
    wxGridEvent event(grid->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, grid, 0, 2);
    grid->GetEventHandler()->ProcessEvent(event);
  }

  wxFrame* frame_ = nullptr;
  std::string logPath_;
};

TEST_F(LogViewTest, SetupAndPollShowRowsAndStandOnTheLast) {
  LogView* view = MakeView<LogView>();
  EXPECT_EQ(view->GetNumberCols(), 3);
  EXPECT_EQ(view->GetNumberRows(), 0);
  EXPECT_EQ(view->GetColLabelValue(0), "Time");
  EXPECT_EQ(view->GetColLabelValue(1), "Thread");
  EXPECT_EQ(view->GetColLabelValue(2), "Activity");
  EXPECT_EQ(view->ClearBeforeRefill, 0);

  WriteLines(40, "delivered message");
  view->PollNewLines();
  ASSERT_EQ(view->GetNumberRows(), 40);
  EXPECT_EQ(view->GetCellValue(39, 0), "10:00:39");
  EXPECT_EQ(view->GetCellValue(39, 1), "0005");
  EXPECT_EQ(view->GetCellValue(39, 2), "delivered message 39");
  EXPECT_EQ(view->CurrentRowNumber(), 40);
  EXPECT_EQ(view->CurrentRecordNumber(), 40);
  EXPECT_EQ(view->GetBatchCount(), 0); // painting on again
  EXPECT_FALSE(wxIsBusy());
  // The columns were fitted: the activity column is wide enough for its longest text.
  EXPECT_GT(view->GetColSize(2), view->GetColSize(1));

  // Cells: left, vertically centred, border 4; the log font only in the activity column.
  const GridCell* time = view->Store().Cell(0, 0);
  const GridCell* activity = view->Store().Cell(0, 2);
  ASSERT_NE(time, nullptr);
  ASSERT_NE(activity, nullptr);
  EXPECT_EQ(time->alignment, kAlignVCentre);
  EXPECT_EQ(time->border, 4);
  EXPECT_FALSE(time->font.IsOk());
  EXPECT_TRUE(activity->font.IsOk());
  EXPECT_EQ(activity->font, view->LogFont());

  WriteLines(3, "later", std::ios::app);
  view->PollNewLines();
  EXPECT_EQ(view->GetNumberRows(), 43);
  EXPECT_EQ(view->CurrentRowNumber(), 43);
  EXPECT_TRUE(view->IsVisible(42, 0, false));

  // The Copy text holds the decoded line.
  std::ofstream(logPath_, std::ios::binary | std::ios::app)
      << "26-12-13 11:00:00 0002: Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\r\n";
  view->PollNewLines();
  view->ClearSelection();
  view->SetGridCursor(43, 0);
  EXPECT_EQ(view->SelectedRowsText(), wxString::FromUTF8("11:00:00 0002 Grüße €\r\n"));
}

TEST_F(LogViewTest, RowsKeepTheFontTheyWerePolledWith) {
  LogView* view = MakeView<LogView>();
  const wxFont first = view->LogFont();
  WriteLines(2, "before");
  view->PollNewLines();
  const wxFont second(wxFontInfo(wxSize(0, 20)).Family(wxFONTFAMILY_SWISS));
  view->SetLogFont(second);
  WriteLines(1, "after", std::ios::app);
  view->PollNewLines();
  ASSERT_EQ(view->GetNumberRows(), 3);
  EXPECT_EQ(view->Store().Cell(0, 2)->font, first);
  EXPECT_EQ(view->Store().Cell(2, 2)->font, second);
}

TEST_F(LogViewTest, LogFontIsMonospaced) {
  LogView* view = MakeView<LogView>();
  ASSERT_TRUE(view->LogFont().IsOk());
  EXPECT_EQ(view->LogFont().GetPixelSize().y, 12);
  EXPECT_EQ(view->LogFont().GetWeight(), wxFONTWEIGHT_NORMAL);
  EXPECT_TRUE(view->LogFont().IsFixedWidth());
}

TEST_F(LogViewTest, LiveViewTakesTheConfiguredFont) {
  struct Case {
    const char* label;
    const char* file; // configuration lines read before the view is made
    const char* face; // expected face, null: the default fixed-pitch font
    int height;
  };

  const Case cases[] = {
      {"blank AdminLogFont keeps the default", "AdminLogFont=   \r\nAdminLogFontSize=20\r\n",
       nullptr, 12},
      {"AdminLogFont set", "AdminLogFont=DejaVu Serif\r\nAdminLogFontSize=17\r\n", "DejaVu Serif",
       17},
  };
  GetAppContext()->OpenConfig("brask.ini");
  ASSERT_NE(GetAppContext()->GetConfig(), nullptr);
  RegisterConfigKeysOn(*GetAppContext()->GetConfig());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string ini = (Folder() / "font.ini").string();
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << c.file;
    ASSERT_TRUE(GetAppContext()->GetConfig()->ReadFile(SharedString(ini.c_str())));
    LiveLogView* view = MakeView<LiveLogView>();
    const wxFont font = view->LogFont();
    view->Destroy();
    ASSERT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetPixelSize().y, c.height);
    if (c.face != nullptr) {
      EXPECT_EQ(font.GetFaceName(), c.face);
    } else {
      EXPECT_TRUE(font.IsFixedWidth());
    }
  }
}

TEST_F(LogViewTest, DoubleClickOpensTheFileOnlyInTheLiveView) {
  WriteLines(2, "line");
  LogView* plain = MakeView<LogView>();
  plain->PollNewLines();
  DoubleClick(plain);
  EXPECT_EQ(XdgOpenLog(), "");
  plain->Destroy();

  LiveLogView* live = MakeView<LiveLogView>();
  live->PollNewLines();
  DoubleClick(live);
  EXPECT_EQ(XdgOpenLog(), logPath_ + "\n");
}

TEST_F(LogViewTest, ScreenshotsWithEnglishAndGermanHeadings) {
  const struct {
    uint32_t language;
    const char* name;
    const char* activity;
  } shots[] = {
      {kLanguageEnglish, "log-view-english.png", "Activity"},
      {kLanguageGerman, "log-view-german.png", "Aktivit\xC3\xA4t"},
  };

  WriteLines(300, "Message accepted from 127.0.0.1 for postmaster@example.org, size");
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.name);
    SetCurrentLanguage(shot.language);
    LogView* view = MakeView<LogView>();
    view->PollNewLines();
    EXPECT_EQ(view->GetColLabelValue(2), wxString::FromUTF8(shot.activity));
    // 4000 bytes from the end: the rows shown are the file's last lines.
    EXPECT_EQ(view->GetCellValue(view->GetNumberRows() - 1, 2),
              "Message accepted from 127.0.0.1 for postmaster@example.org, size 299");
    PumpEventsFor(milliseconds(300));
    EXPECT_FALSE(SaveWindow(*frame_, shot.name).empty());
    view->Destroy();
  }
}

} // namespace
} // namespace brask
