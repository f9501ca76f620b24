// The flat toolbar's pixels, read from the bar rendered into a bitmap with injected colours:
// latched buttons, etched separators, the gripper, the embossed disabled look, the custom-draw
// hook; hot tracking with the real (simulated) pointer and the hover timer; clicks and state
// updates; and a screenshot with a hot, a latched and a disabled button.
#include "panel/shell/tool_bar_ex.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

const wxColour kFace(192, 192, 192);
const wxColour kHighlight(255, 255, 255);
const wxColour kShadow(128, 128, 128);
const wxColour kLight(224, 224, 224);
const wxColour kMask(255, 0, 255);
const wxColour kInk(0, 0, 0);

// Three 16 x 15 images on the mask colour: each a black 8 x 8 square at 4, 4.
wxBitmap ImageStrip() {
  wxBitmap strip(48, 15, 24);
  wxMemoryDC dc(strip);
  dc.SetBackground(wxBrush(kMask));
  dc.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(kInk));
  for (int i = 0; i < 3; ++i) {
    dc.DrawRectangle(i * 16 + 4, 4, 8, 8);
  }
  dc.SelectObject(wxNullBitmap);
  return strip;
}

// A toolbar whose pointer stays where the test puts it and whose custom-draw answers the test
// chooses.
class ScriptedToolBar : public CToolBarEx {
public:
  wxPoint CursorPosition() const override { return pointer; }

  uint32_t NotifyCustomDraw(uint32_t stage, const wxRect& rect, int id,
                            uint32_t itemState) override {
    stages.push_back({stage, id, itemState});
    if (stage == kDrawPrePaint) {
      return prePaintAnswer;
    }
    if (stage == kDrawItemPrePaint && id == skipId) {
      return kDrawSkipDefault;
    }
    return CToolBarEx::NotifyCustomDraw(stage, rect, id, itemState);
  }

  struct Stage {
    uint32_t stage;
    int id;
    uint32_t itemState;
    bool operator==(const Stage&) const = default;
  };

  wxPoint pointer{-100, -100};
  uint32_t prePaintAnswer = kDrawDoDefault;
  int skipId = -1;
  std::vector<Stage> stages;
};

ToolBarButton Button(int id, int image, uint32_t state = kToolEnabled,
                     uint32_t style = kToolButton) {
  ToolBarButton button;
  button.id = id;
  button.image = image;
  button.state = state;
  button.style = style;
  return button;
}

ToolBarButton Separator(int width) {
  ToolBarButton button;
  button.style = kToolSeparator;
  button.width = width;
  return button;
}

wxColour Pixel(const wxImage& image, int x, int y) {
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

std::string Describe(const wxColour& colour) {
  return colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_string();
}

// Moves the real pointer to the screen point and waits until reached() holds. The X server gives
// a move to the window under the pointer at that moment, so a window that shows up on its own
// (the toolkit's tool tip, half a second after the pointer stopped) or a window not yet mapped
// can take a move the bar never sees: a move that reached() does not follow within two seconds
// is made again, one pixel aside, at most five times. False when reached() never held.
bool MovePointerUntil(wxUIActionSimulator& pointer, const wxPoint& at,
                      const std::function<bool()>& reached) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!pointer.MouseMove(at + wxPoint(attempt % 2, 0))) {
      return false;
    }
    if (PumpEventsUntil(reached, milliseconds(2000))) {
      return true;
    }
  }
  return false;
}

class ToolBarExTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    frame_ = new wxFrame(nullptr, wxID_ANY, "Toolbar", wxPoint(40, 40), wxSize(400, 200));
    frame_->Show();
  }

  template <typename Bar>
  Bar* MakeBar(std::vector<ToolBarButton> buttons, const wxColour& light = kFace,
               bool vertical = false) {
    auto* bar = new Bar;
    EXPECT_TRUE(bar->Create(frame_, wxID_ANY, vertical));
    bar->SetButtonImages(ImageStrip(), wxSize(16, 15), kMask);
    bar->SetButtons(std::move(buttons));
    bar->SetColours(kFace, kHighlight, kShadow, light);
    bar->SetPosition(wxPoint(0, 0));
    return bar;
  }

  wxFrame* frame_ = nullptr;
};

TEST_F(ToolBarExTest, LatchedButtonsLieOnTheLightColour) {
  struct Case {
    const char* label;
    wxColour light;
    wxColour want;
  };

  const Case cases[] = {
      {"light equals face: highlight", kFace, kHighlight},
      {"own light colour", kLight, kLight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto* bar = MakeBar<ScriptedToolBar>(
        {Button(100, 0, kToolEnabled | kToolChecked), Button(101, 1)}, c.light);
    const wxImage image = bar->RenderBitmap().ConvertToImage();
    const wxRect latched = bar->ButtonRect(0);
    const wxRect plain = bar->ButtonRect(1);
    EXPECT_EQ(Describe(Pixel(image, latched.x + 2, latched.y + 2)), Describe(c.want));
    // Sunken: shadow at the top left, highlight at the bottom right, face one pixel in.
    EXPECT_EQ(Describe(Pixel(image, latched.x, latched.y)), Describe(kShadow));
    EXPECT_EQ(Describe(Pixel(image, latched.GetRight(), latched.GetBottom())),
              Describe(kHighlight));
    EXPECT_EQ(Describe(Pixel(image, latched.x + 1, latched.y + 1)), Describe(kFace));
    // The image moves one pixel right and down: its square starts at offset 3 + 4 + 1.
    const int ix = latched.x + bar->ImageOffset().x + 4 + 1;
    const int iy = latched.y + bar->ImageOffset().y + 4 + 1;
    EXPECT_EQ(Describe(Pixel(image, ix, iy)), Describe(kInk));
    EXPECT_EQ(Describe(Pixel(image, ix - 1, iy - 1)), Describe(c.want));
    // A button that is up and not hot is flat on the face colour.
    EXPECT_EQ(Describe(Pixel(image, plain.x, plain.y)), Describe(kFace));
    EXPECT_EQ(Describe(Pixel(image, plain.x + 2, plain.y + 2)), Describe(kFace));
    bar->Destroy();
  }
}

TEST_F(ToolBarExTest, SeparatorsUpToEightPixelsAreEtched) {
  struct Case {
    const char* label;
    int width;
    bool wantLine;
  };

  const Case cases[] = {
      {"8 pixels: etched line", 8, true},
      {"9 pixels: no line", 9, false},
      {"6 pixels: etched line", 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto* bar = MakeBar<ScriptedToolBar>({Button(100, 0), Separator(c.width), Button(101, 1)});
    const wxImage image = bar->RenderBitmap().ConvertToImage();
    const wxRect rect = bar->ButtonRect(1);
    const int centre = rect.x + rect.width / 2;
    const int middle = rect.y + rect.height / 2;
    EXPECT_EQ(Describe(Pixel(image, centre - 1, middle)), Describe(c.wantLine ? kShadow : kFace));
    EXPECT_EQ(Describe(Pixel(image, centre, middle)), Describe(c.wantLine ? kHighlight : kFace));
    EXPECT_EQ(Describe(Pixel(image, centre + 1, middle)), Describe(kFace));
    bar->Destroy();
  }
}

TEST_F(ToolBarExTest, VerticalSeparatorLineLiesAcrossTheRowBelowIt) {
  auto* bar = MakeBar<ScriptedToolBar>({Button(100, 0), Separator(8), Button(101, 1)}, kFace, true);
  const wxImage image = bar->RenderBitmap().ConvertToImage();
  const wxRect above = bar->ButtonRect(0);
  const wxRect separator = bar->ButtonRect(1);
  EXPECT_EQ(separator.x, above.GetRight() + 1);
  EXPECT_EQ(Describe(Pixel(image, above.x + 5, separator.y + 1)), Describe(kShadow));
  EXPECT_EQ(Describe(Pixel(image, above.x + 5, separator.y + 2)), Describe(kHighlight));
  EXPECT_GT(bar->ButtonRect(2).y, separator.y + 2);
}

TEST_F(ToolBarExTest, GripperIsTwoEtchedBarsOnlyInFlatMode) {
  auto* bar = MakeBar<ScriptedToolBar>({Button(100, 0)});
  wxImage image = bar->RenderBitmap().ConvertToImage();
  const int y = image.GetHeight() / 2;
  EXPECT_EQ(Describe(Pixel(image, 4, y)), Describe(kHighlight));
  EXPECT_EQ(Describe(Pixel(image, 6, y)), Describe(kShadow));
  EXPECT_EQ(Describe(Pixel(image, 7, y)), Describe(kHighlight));
  EXPECT_EQ(Describe(Pixel(image, 9, y)), Describe(kShadow));
  EXPECT_EQ(Describe(Pixel(image, 3, y)), Describe(kFace));
  EXPECT_LT(9, bar->ButtonRect(0).x);

  // Flat mode off: plain raised buttons, no gripper.
  bar->SetFlatMode(0);
  image = bar->RenderBitmap().ConvertToImage();
  EXPECT_EQ(Describe(Pixel(image, 4, y)), Describe(kFace));
  const wxRect rect = bar->ButtonRect(0);
  EXPECT_EQ(Describe(Pixel(image, rect.x, rect.y)), Describe(kHighlight));
  EXPECT_EQ(Describe(Pixel(image, rect.GetRight(), rect.GetBottom())), Describe(kShadow));
}

TEST_F(ToolBarExTest, DisabledButtonIsEmbossed) {
  auto* bar = MakeBar<ScriptedToolBar>({Button(100, 0, 0)});
  const wxImage image = bar->RenderBitmap().ConvertToImage();
  const wxRect rect = bar->ButtonRect(0);
  // The square's pixels (image offset + 4 .. + 11) become shadow, with a highlight copy one
  // pixel right and down; everything else is face.
  const int left = rect.x + bar->ImageOffset().x + 4;
  const int top = rect.y + bar->ImageOffset().y + 4;
  EXPECT_EQ(Describe(Pixel(image, left, top)), Describe(kShadow));
  EXPECT_EQ(Describe(Pixel(image, left + 7, top + 7)), Describe(kShadow));
  EXPECT_EQ(Describe(Pixel(image, left + 8, top + 8)), Describe(kHighlight));
  EXPECT_EQ(Describe(Pixel(image, left + 8, top + 1)), Describe(kHighlight));
  EXPECT_EQ(Describe(Pixel(image, left + 8, top)), Describe(kFace));
  EXPECT_EQ(Describe(Pixel(image, left - 1, top - 1)), Describe(kFace));
  // Disabled and up: no frame.
  EXPECT_EQ(Describe(Pixel(image, rect.x, rect.y)), Describe(kFace));
  EXPECT_EQ(Describe(Pixel(image, rect.GetRight(), rect.GetBottom())), Describe(kFace));
}

TEST_F(ToolBarExTest, CustomDrawHookCanSkipAButton) {
  auto* bar =
      MakeBar<ScriptedToolBar>({Button(100, 0, kToolEnabled | kToolChecked),
                                Button(101, 1, kToolEnabled | kToolChecked), Button(102, 2, 0)});
  // Default answer: no item questions.
  (void)bar->RenderBitmap();
  EXPECT_EQ(bar->stages.size(), 1u);

  bar->stages.clear();
  bar->prePaintAnswer = kDrawNotifyItemDraw | kDrawNotifyPostPaint;
  bar->skipId = 101;
  const wxImage image = bar->RenderBitmap().ConvertToImage();
  using Stage = ScriptedToolBar::Stage;
  const std::vector<Stage> want = {
      {kDrawPrePaint, bar->GetId(), 0},           {kDrawItemPrePaint, 100, kDrawItemChecked},
      {kDrawItemPrePaint, 101, kDrawItemChecked}, {kDrawItemPrePaint, 102, kDrawItemDisabled},
      {kDrawPostPaint, bar->GetId(), 0},
  };
  EXPECT_TRUE(bar->stages == want);
  const wxRect drawn = bar->ButtonRect(0);
  const wxRect skipped = bar->ButtonRect(1);
  EXPECT_EQ(Describe(Pixel(image, drawn.x + 2, drawn.y + 2)), Describe(kHighlight));
  EXPECT_EQ(Describe(Pixel(image, skipped.x + 2, skipped.y + 2)), Describe(kFace));
  EXPECT_EQ(Describe(Pixel(image, skipped.x, skipped.y)), Describe(kFace));
}

TEST_F(ToolBarExTest, HotButtonIsRaisedWhileThePointerRestsAndFlatAfterItLeft) {
  auto* bar = MakeBar<CToolBarEx>({Button(100, 0), Button(101, 1)});
  PumpEventsFor(milliseconds(200));
  EXPECT_EQ(bar->HoverTimerId(), 0);
  const wxRect rect = bar->ButtonRect(1);
  wxUIActionSimulator pointer;
  ASSERT_TRUE(pointer.MouseMove(bar->ClientToScreen(rect.GetPosition() + wxPoint(11, 11))));
  ASSERT_TRUE(PumpEventsUntil([bar] { return bar->HotButton() == 1; }, milliseconds(3000)));
  EXPECT_EQ(bar->HoverTimerId(), kHoverTimerId);
  // Resting: the timer keeps firing and changes nothing.
  PumpEventsFor(milliseconds(700));
  EXPECT_EQ(bar->HotButton(), 1);
  EXPECT_TRUE(bar->IsHoverTimerRunning());
  wxImage image = bar->RenderBitmap().ConvertToImage();
  EXPECT_EQ(Describe(Pixel(image, rect.x, rect.y)), Describe(kHighlight));
  EXPECT_EQ(Describe(Pixel(image, rect.GetRight(), rect.GetBottom())), Describe(kShadow));
  const std::string shot = SaveWindow(*bar, "toolbar_hot");
  EXPECT_FALSE(shot.empty());

  // Away from the bar: no move reaches it, the next tick makes the button flat.
  ASSERT_TRUE(pointer.MouseMove(frame_->ClientToScreen(wxPoint(300, 150))));
  ASSERT_TRUE(PumpEventsUntil([bar] { return bar->HotButton() == -1; }, milliseconds(3000)));
  EXPECT_FALSE(bar->IsHoverTimerRunning());
  EXPECT_EQ(bar->HoverTimerId(), kHoverTimerId); // not reset when killed
  image = bar->RenderBitmap().ConvertToImage();
  EXPECT_EQ(Describe(Pixel(image, rect.x, rect.y)), Describe(kFace));
}

TEST_F(ToolBarExTest, BarStyleChoosesToolTipsAndFlyByPrompts) {
  struct Case {
    const char* label;
    uint32_t style;
    const char* tip; // after the pointer came over the Refresh button
    bool announces;  // the top-level window hears of the button and of leaving
  };

  const Case cases[] = {
      {"default: tool tips", kBarDefaultStyle, "Refresh", false},
      {"fly-by only", kBarFlyBy, "", true},
      {"both", kBarToolTips | kBarFlyBy, "Refresh", true},
      {"neither", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto* bar = MakeBar<CToolBarEx>({Button(6002, 0), Button(6007, 1)});
    if (c.style != kBarDefaultStyle) {
      bar->SetBarStyle(c.style);
    }
    EXPECT_EQ(bar->GetBarStyle(), c.style);
    std::vector<int> prompts;
    frame_->Bind(EVT_SET_MESSAGE_STRING,
                 [&prompts](wxCommandEvent& event) { prompts.push_back(event.GetId()); });
    PumpEventsFor(milliseconds(100));
    // Every point the pointer goes to lies in the bar's own rows: the toolkit shows the bar's tool
    // tip below the bar (above it only when there is no room below), never across its rows, so
    // a tip shown while the pointer moves is never where the pointer goes. The way out is in the
    // frame beside the bar.
    const int row = bar->ButtonRect(0).y + 11;
    wxUIActionSimulator pointer;
    ASSERT_TRUE(MovePointerUntil(pointer,
                                 bar->ClientToScreen(wxPoint(bar->ButtonRect(0).x + 11, row)),
                                 [bar] { return bar->FlyByCommand() == 6002; }));
    EXPECT_EQ(bar->GetToolTipText(), c.tip);
    // The second button's command has no prompt, so no tool tip either.
    ASSERT_TRUE(MovePointerUntil(pointer,
                                 bar->ClientToScreen(wxPoint(bar->ButtonRect(1).x + 11, row)),
                                 [bar] { return bar->FlyByCommand() == 6007; }));
    EXPECT_EQ(bar->GetToolTipText(), "");
    const wxPoint beside = bar->ClientToScreen(wxPoint(bar->GetSize().x + 100, row));
    ASSERT_TRUE(frame_->GetScreenRect().Contains(beside));
    ASSERT_TRUE(MovePointerUntil(pointer, beside, [bar] { return bar->FlyByCommand() == 0; }));
    const std::vector<int> announced = {6002, 6007, 0};
    EXPECT_EQ(prompts, c.announces ? announced : std::vector<int>());
    bar->Destroy();
    frame_->Destroy();
    frame_ = new wxFrame(nullptr, wxID_ANY, "Toolbar", wxPoint(40, 40), wxSize(400, 200));
    frame_->Show();
  }
}

TEST_F(ToolBarExTest, ClickSendsTheCommandAndTogglesACheckButton) {
  auto* bar = MakeBar<CToolBarEx>({Button(100, 0, kToolEnabled, kToolCheck), Button(101, 1, 0)});
  std::vector<int> commands;
  frame_->Bind(wxEVT_MENU,
               [&commands](wxCommandEvent& event) { commands.push_back(event.GetId()); });
  PumpEventsFor(milliseconds(200));
  wxUIActionSimulator pointer;
  for (int index : {0, 1}) {
    const wxRect rect = bar->ButtonRect(index);
    ASSERT_TRUE(pointer.MouseMove(bar->ClientToScreen(rect.GetPosition() + wxPoint(11, 11))));
    PumpEventsFor(milliseconds(100));
    ASSERT_TRUE(pointer.MouseClick());
    PumpEventsFor(milliseconds(300));
  }
  EXPECT_EQ(commands, std::vector<int>{100}); // the disabled button sends nothing
  EXPECT_NE(bar->Button(0).state & kToolChecked, 0u);
  EXPECT_EQ(bar->Button(0).state & kToolPressed, 0u);
}

TEST_F(ToolBarExTest, UpdateAsksForStatesAndKeepsUnansweredButtons) {
  auto* bar = MakeBar<ScriptedToolBar>({Button(100, 0), Button(101, 1), Separator(8)});
  frame_->Bind(
      wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(false); }, 100);
  frame_->Bind(
      wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Check(true); }, 101);
  bar->OnUpdateCmdUI(frame_->GetEventHandler(), false);
  EXPECT_FALSE(bar->IsButtonEnabled(0));
  EXPECT_TRUE(bar->IsButtonEnabled(1));
  EXPECT_NE(bar->Button(1).state & kToolChecked, 0u);

  auto* lonely = MakeBar<ScriptedToolBar>({Button(200, 0)});
  lonely->OnUpdateCmdUI(frame_->GetEventHandler(), true);
  EXPECT_FALSE(lonely->IsButtonEnabled(0));
}

TEST_F(ToolBarExTest, ScreenshotWithHotLatchedAndDisabledButtons) {
  auto* bar = MakeBar<CToolBarEx>({Button(100, 0), Separator(8),
                                   Button(101, 1, kToolEnabled | kToolChecked), Button(102, 2, 0)});
  bar->SetSize(bar->GetBestSize());
  // The pointer starts away from the bar: a button it rested on before the bar existed would be
  // painted as hot until a move over the bar repaints it.
  wxUIActionSimulator pointer;
  ASSERT_TRUE(pointer.MouseMove(frame_->ClientToScreen(wxPoint(300, 150))));
  PumpEventsFor(milliseconds(100));
  bar->Refresh();
  PumpEventsFor(milliseconds(200));
  const wxRect rect = bar->ButtonRect(0);
  ASSERT_TRUE(pointer.MouseMove(bar->ClientToScreen(rect.GetPosition() + wxPoint(11, 11))));
  ASSERT_TRUE(PumpEventsUntil([bar] { return bar->HotButton() == 0; }, milliseconds(3000)));
  const wxPoint origin = bar->GetScreenPosition();
  const wxRect latched = bar->ButtonRect(2);
  // The X server shows the repaint a moment later.
  EXPECT_TRUE(PumpEventsUntil(
      [&] {
        return ScreenPixel(origin.x + rect.x, origin.y + rect.y) == kHighlight &&
               ScreenPixel(origin.x + latched.x + 2, origin.y + latched.y + 2) == kHighlight;
      },
      milliseconds(3000)))
      << "pointer at " << bar->CursorPosition().x << "," << bar->CursorPosition().y << " latched "
      << latched.x << "," << latched.y << " screen "
      << Describe(ScreenPixel(origin.x + latched.x + 2, origin.y + latched.y + 2)) << " origin "
      << origin.x << "," << origin.y;
  EXPECT_FALSE(SaveWindow(*bar, "toolbar_hot_latched_disabled").empty());
}

} // namespace
} // namespace brask
