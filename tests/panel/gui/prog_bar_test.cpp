// The progress status bar on a real frame: the panes, the progress control's steps for a table of
// totals, the program-wide status and progress operations on the main window's bar (and their
// silence without one), and a grid view's fitting and sorting shown through them.
#include "foundation/process_state.h"
#include "panel/grid/grid_view.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/prog_bar.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/utils.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The position in this array is the pane's index on the bar: the message pane is 0 and the
// progress pane 4, the numbers the tests pass straight to GetStatusWidth, GetStatusText and
// GetFieldRect. Reordering it breaks them.
constexpr uint32_t kIndicators[] = {kPaneMessage, kPaneDataLock, kPaneCapsLock, kPaneNumLock,
                                    kPaneProgress};
// Matched to kIndicators by index, so both arrays must keep the same length and order.
constexpr uint32_t kIndicatorStyles[] = {kPaneNoBorders | kPaneStretch, 0, 0, 0, 0};

class ProgBarTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    CreatePanelAppContext();
    frame_ = new wxFrame(nullptr, wxID_ANY, "Main", wxPoint(20, 20), wxSize(640, 400));
    bar_ = new CProgBar(frame_);
    ASSERT_TRUE(bar_->SetIndicatorStyles(kIndicators, kIndicatorStyles, 5));
    frame_->SetStatusBar(bar_);
    // The program-wide status and progress functions reach their bar through the application's
    // main window, so bar_ must sit on that window.
    wxTheApp->SetTopWindow(frame_);
    frame_->Show();
    PumpEventsFor(milliseconds(100));
  }

  void TearDown() override {
    wxTheApp->SetTopWindow(nullptr);
    PanelGuiTest::TearDown();
  }

  // The id must be one of kIndicators, because PaneIndexOf answers -1 for an unknown one and that
  // is no valid field index.
  std::string PaneText(uint32_t id) const {
    return bar_->GetStatusText(bar_->PaneIndexOf(id)).utf8_string();
  }

  // The bar is a child of the frame and is deleted with it, so neither pointer may be used once
  // the frame is destroyed.
  wxFrame* frame_ = nullptr;
  CProgBar* bar_ = nullptr;
};

TEST_F(ProgBarTest, PanesStretchTheMessageAndFitTheProgressText) {
  ASSERT_EQ(bar_->GetFieldsCount(), 5);
  // In wxWidgets a width of -1 means that the pane takes the space the fixed panes leave over.
  EXPECT_EQ(bar_->GetStatusWidth(0), -1);
  EXPECT_EQ(bar_->GetStatusStyle(0), wxSB_FLAT);
  const int wide = bar_->GetTextExtent("XXXXXXXXXX").x;
  EXPECT_GE(bar_->GetStatusWidth(4), wide);
  EXPECT_LT(bar_->GetStatusWidth(4), wide + 20);
  EXPECT_EQ(bar_->PaneIndexOf(kPaneProgress), 4);
  EXPECT_EQ(bar_->PaneIndexOf(12345), -1);
  // A refused call must leave the existing panes alone, which the count of 5 below confirms.
  EXPECT_FALSE(bar_->SetIndicatorStyles(nullptr, nullptr, 3));
  EXPECT_FALSE(bar_->SetIndicatorStyles(kIndicators, nullptr, 0));
  EXPECT_EQ(bar_->GetFieldsCount(), 5);
}

// Calls of StepProgress after StartProgress, and the positions the control shows after each.
TEST_F(ProgBarTest, ControlStepsByTheDivisorOfItsTotal) {
  struct Case {
    const char* label;
    int32_t total;
    int calls;
    std::vector<int32_t> wantPositions; // after each call
  };

  // Positions start at 1. Total 5 moves on every call up to 7, and the next step wraps to 2, not
  // to 1. Total 60 gives a divisor of 10: calls 1 to 9 stay at 1, call 10 shows 2 and call 20
  // shows 3.
  const Case cases[] = {
      {"total 5 steps on every call", 5, 8, {2, 3, 4, 5, 6, 7, 2, 3}},
      {"total 60 steps on every 10th call", 60, 21, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                                     2, 2, 2, 2, 2, 2, 2, 2, 3, 3}},
      {"total 0 still steps", 0, 2, {2, 3}},
      {"negative total as 1", -12, 1, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bar_->StartProgress(kPaneProgress, c.total);
    ASSERT_NE(bar_->ProgressControl(), nullptr);
    EXPECT_EQ(bar_->ProgressPosition(), 1);
    EXPECT_EQ(bar_->ProgressControl()->GetRange(), 6);
    std::vector<int32_t> positions;
    for (int i = 0; i < c.calls; ++i) {
      bar_->StepProgress();
      positions.push_back(bar_->ProgressPosition());
      // The toolkit's control shows position p as p - 1 of 0..6.
      EXPECT_EQ(bar_->ProgressControl()->GetValue(), positions.back() - 1);
    }
    EXPECT_EQ(positions, c.wantPositions);
    bar_->EndProgress();
    EXPECT_EQ(bar_->ProgressControl(), nullptr);
  }
}

TEST_F(ProgBarTest, SecondStartReplacesTheControlOverThePane) {
  bar_->StartProgress(kPaneProgress, 60);
  wxGauge* first = bar_->ProgressControl();
  ASSERT_NE(first, nullptr);
  // Started without an EndProgress in between. The divisor must come from the new total, so it
  // drops from 10 to 1.
  bar_->StartProgress(kPaneProgress, 5);
  ASSERT_NE(bar_->ProgressControl(), nullptr);
  EXPECT_EQ(bar_->StepDivisor(), 1);
  // One control only, over the progress pane.
  int gauges = 0;
  for (wxWindow* child : bar_->GetChildren()) {
    // wxWidgets may keep a window among the children while its deletion is pending, so a replaced
    // gauge in that state is not counted.
    gauges += wxDynamicCast(child, wxGauge) != nullptr && !child->IsBeingDeleted() ? 1 : 0;
  }
  EXPECT_EQ(gauges, 1);
  wxRect pane;
  ASSERT_TRUE(bar_->GetFieldRect(4, pane));
  EXPECT_EQ(bar_->ProgressControl()->GetRect(), pane);
  bar_->EndProgress();
  bar_->EndProgress(); // without a control: nothing
  bar_->StepProgress();
  EXPECT_EQ(bar_->ProgressControl(), nullptr);
  bar_->StartProgress(99999, 5); // no such pane
  EXPECT_EQ(bar_->ProgressControl(), nullptr);
}

TEST_F(ProgBarTest, ProgramWideStepsFiveTimesOverALoop) {
  struct Case {
    const char* label;
    uint32_t total;
    std::vector<uint32_t> wantStepsAt;
  };

  // The expected steps fall on the multiples of total / 5, in whole numbers, below the total. For
  // 12 the interval is 2, which gives six steps, 0 to 10; for 4 it is 0 and nothing steps.
  const Case cases[] = {
      {"total 4 never steps", 4, {}},
      {"total 10 at even positions", 10, {0, 2, 4, 6, 8}},
      {"total 12 by twos", 12, {0, 2, 4, 6, 8, 10}},
      {"total 5 every position", 5, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bar_->StartProgress(kPaneProgress, 5); // divisor 1: every call steps the control
    std::vector<uint32_t> stepsAt;
    // The loop runs one past the last valid position to show that position == total does not step,
    // although 10 is a multiple of 2.
    for (uint32_t position = 0; position <= c.total; ++position) {
      const int32_t before = bar_->ProgressPosition();
      StepProgress(position, c.total);
      // Comparing for inequality is enough: a step changes the number even when it wraps from 7 to
      // 2.
      if (bar_->ProgressPosition() != before) {
        stepsAt.push_back(position);
      }
    }
    EXPECT_EQ(stepsAt, c.wantStepsAt);
    bar_->EndProgress();
  }
}

TEST_F(ProgBarTest, BeginAndEndShowTextControlAndBusyCursor) {
  BeginProgress("Loading the users...");
  EXPECT_TRUE(wxIsBusy());
  ASSERT_NE(bar_->ProgressControl(), nullptr);
  EXPECT_EQ(bar_->ProgressPosition(), 2); // total 5 and one step
  EXPECT_EQ(PaneText(kPaneMessage), "Loading the users...");
  EndProgress();
  EXPECT_FALSE(wxIsBusy());
  EXPECT_EQ(bar_->ProgressControl(), nullptr);
  EXPECT_EQ(PaneText(kPaneMessage), "Ready");
  EndProgress(); // alone: harmless, the cursor stays normal
  EXPECT_FALSE(wxIsBusy());

  SetStatusText("Printing...");
  EXPECT_EQ(PaneText(kPaneMessage), "Printing...");
  ShowReadyText();
  EXPECT_EQ(PaneText(kPaneMessage), "Ready");
  ShowDataLockIndicator();
  EXPECT_EQ(PaneText(kPaneDataLock), "Locked");
  EXPECT_EQ(DataLockShown, 1);
  ClearDataLockIndicator();
  EXPECT_EQ(PaneText(kPaneDataLock), "");
  EXPECT_EQ(DataLockShown, 1); // never cleared
}

TEST_F(ProgBarTest, WithoutAMainWindowNothingHappens) {
  wxTheApp->SetTopWindow(nullptr);
  // Destroy only queues a top-level window for deletion, so events must be pumped before the bar
  // is really gone. From here on frame_ and bar_ dangle.
  frame_->Destroy();
  PumpEventsFor(milliseconds(50));
  ASSERT_EQ(MainProgBar(), nullptr);
  BeginProgress("Sorting");
  // Without a bar BeginProgress must not set the busy cursor either, or the cursor would change
  // with no progress to show for it.
  EXPECT_FALSE(wxIsBusy());
  StepProgress(0, 10);
  SetStatusText("x");
  ShowReadyText();
  ShowDataLockIndicator();
  ClearDataLockIndicator();
  EndProgress();
  EXPECT_FALSE(wxIsBusy());
}

TEST_F(ProgBarTest, MessagesFollowTheProgramLanguage) {
  SetCurrentLanguage(kLanguageGerman);
  ShowReadyText();
  const std::string ready = PaneText(kPaneMessage);
  ShowDataLockIndicator();
  const std::string locked = PaneText(kPaneDataLock);
  // The texts were copied first, so English is back before anything is checked and the German
  // setting does not reach the code after it.
  SetCurrentLanguage(kLanguageEnglish);
  EXPECT_EQ(ready, "Bereit");
  EXPECT_EQ(locked, "Gesperrt");
}

// A grid view that notes, at each step of its work, what the status bar shows.
class WatchedGrid : public GridView {
public:
  explicit WatchedGrid(CProgBar& bar) : bar_(bar) {}

  // The base class steps first, so each entry shows the bar as it stands after that step.
  void StepProgress(uint32_t position, uint32_t total) override {
    GridView::StepProgress(position, total);
    texts.push_back(bar_.GetStatusText(0).utf8_string());
    positions.push_back(bar_.ProgressPosition());
    busy.push_back(wxIsBusy());
  }

  // The notes are taken before the base class call, which removes the control and puts the ready
  // text back.
  void EndProgress() override {
    texts.push_back(bar_.GetStatusText(0).utf8_string());
    positions.push_back(bar_.ProgressPosition());
    GridView::EndProgress();
  }

  // Both overrides add to texts and positions, but only StepProgress adds to busy, so after one
  // run busy is one entry shorter.
  std::vector<std::string> texts;
  std::vector<int32_t> positions;
  std::vector<bool> busy;

private:
  CProgBar& bar_;
};

TEST_F(ProgBarTest, GridFittingAndSortingDriveTheProgressBar) {
  auto* grid = new WatchedGrid(*bar_);
  ASSERT_TRUE(grid->CreateAt(frame_, wxID_ANY, wxRect(0, 0, 600, 300)));
  grid->AppendCols(10);
  grid->AppendRows(3);
  for (int row = 1; row <= 3; ++row) {
    for (int col = 1; col <= 10; ++col) {
      // Rows and columns count from 1. The text uses 4 - row, so column 2 starts in descending
      // order and the sort has rows to move.
      grid->SetTextCell(row, col, wxString::Format("cell %d %d", 4 - row, col), 0);
    }
  }
  grid->FitColumnsToContent();
  // Ten columns: steps at the positions 2, 4, 6 and 8 after the first one of the start.
  const std::vector<int32_t> wantPositions = {2, 3, 3, 4, 4, 5, 5, 6, 6, 6, 6};
  EXPECT_EQ(grid->positions, wantPositions);
  // Stops before the last entry, which EndProgress added and which has no partner in busy.
  for (size_t i = 0; i + 1 < grid->texts.size(); ++i) {
    EXPECT_EQ(grid->texts[i], "Adjusting columns...");
    EXPECT_TRUE(grid->busy[i]);
  }
  EXPECT_EQ(PaneText(kPaneMessage), "Ready");
  EXPECT_EQ(bar_->ProgressControl(), nullptr);
  EXPECT_FALSE(wxIsBusy());

  grid->texts.clear();
  grid->positions.clear();
  grid->SortByColumn(2);
  // Sorting reports no steps of its own, so the single entry is the one from EndProgress, still at
  // the position BeginProgress left.
  ASSERT_EQ(grid->texts.size(), 1u);
  EXPECT_EQ(grid->texts[0], "Sorting records...");
  EXPECT_EQ(grid->positions[0], 2);
  EXPECT_EQ(PaneText(kPaneMessage), "Ready");
  EXPECT_FALSE(wxIsBusy());
}

} // namespace
} // namespace brask
