// The progress status bar and the program-wide status and progress operations.
#include "panel/shell/prog_bar.h"

#include "panel/resources/wx_text.h"
#include "panel/shell/window_helpers.h"
#include "panel/shell/window_texts.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/utils.h>

#include <algorithm>

namespace brask {
namespace {

// The control's positions run from 1 to range + 1; it starts at 1.
constexpr int32_t kProgressRange = 6;
constexpr int32_t kFirstPosition = 1;
// Room beside a pane's text (the bar draws its own border inside the pane).
constexpr int kPaneTextMargin = 8;
// BeginProgress counts five steps.
constexpr int32_t kBeginProgressTotal = 5;
constexpr uint32_t kStepsPerLoop = 5;

// Busy cursors turned on by BeginProgress and not yet off.
int gProgressBusyCursors = 0;

// The no-borders bit is tested first, so it wins when a style carries both bits; the other style
// bits have no effect here.
int WxPaneStyle(uint32_t style) {
  if ((style & kPaneNoBorders) != 0) {
    return wxSB_FLAT;
  }
  if ((style & kPanePopOut) != 0) {
    return wxSB_RAISED;
  }
  return wxSB_NORMAL;
}

} // namespace

int32_t DataLockShown = 0;

CProgBar::CProgBar(wxWindow* parent, int id) : wxStatusBar(parent, id, wxSTB_DEFAULT_STYLE) {
  Bind(wxEVT_SIZE, &CProgBar::OnSize, this);
}

CProgBar::~CProgBar() {
  DestroyProgressControl();
}

// When given, styles must hold count entries parallel to ids; a null styles gives every pane style
// 0. A refused call leaves the existing panes as they were.
bool CProgBar::SetIndicatorStyles(const uint32_t* ids, const uint32_t* styles, int count) {
  if (ids == nullptr || count <= 0) {
    return false;
  }
  paneIds_.assign(ids, ids + count);
  paneStyles_.assign(static_cast<size_t>(count), 0);
  if (styles != nullptr) {
    paneStyles_.assign(styles, styles + count);
  }
  std::vector<int> widths(static_cast<size_t>(count));
  std::vector<int> wxStyles(static_cast<size_t>(count));
  for (size_t i = 0; i < paneIds_.size(); ++i) {
    const SharedString text = LoadResourceText(static_cast<int32_t>(paneIds_[i]));
    widths[i] = GetTextExtent(WxFromAnsi(text)).GetWidth() + kPaneTextMargin;
    if ((paneStyles_[i] & kPaneStretch) != 0) {
      // A negative width marks a variable field: the toolkit shares out the space left by the
      // fixed panes among such fields. The measured text width is dropped.
      widths[i] = -1;
    }
    wxStyles[i] = WxPaneStyle(paneStyles_[i]);
  }
  SetFieldsCount(count, widths.data());
  SetStatusStyles(count, wxStyles.data());
  // The new fields may move or remove the pane that a running gauge sits on, so the gauge is
  // placed again.
  PlaceProgressControl();
  return true;
}

int CProgBar::PaneIndexOf(uint32_t id) const {
  // An id listed twice resolves to its first pane; the others cannot be reached by id.
  const auto it = std::find(paneIds_.begin(), paneIds_.end(), id);
  return it == paneIds_.end() ? -1 : static_cast<int>(it - paneIds_.begin());
}

void CProgBar::SetPaneTextById(uint32_t id, const wxString& text) {
  const int index = PaneIndexOf(id);
  if (index < 0) {
    return;
  }
  SetStatusText(text, index);
}

void CProgBar::EnablePane(uint32_t id, bool enable) {
  const int index = PaneIndexOf(id);
  // The index is checked before the style is touched, and an unchanged state returns early, which
  // spares a repaint.
  if (index < 0 || IsPaneEnabled(id) == enable) {
    return;
  }
  uint32_t& style = paneStyles_[static_cast<size_t>(index)];
  style = enable ? (style & ~kPaneDisabled) : (style | kPaneDisabled);
  wxRect rect;
  if (GetFieldRect(index, rect)) {
    RefreshRect(rect);
  }
}

// A field can be drawn before SetIndicatorStyles has filled paneStyles_, so the index is checked
// against it; a field without a stored style is drawn normally.
void CProgBar::DrawFieldText(wxDC& dc, const wxRect& rect, int index, int textHeight) {
  // A disabled pane keeps its text but does not show it.
  if (index >= 0 && static_cast<size_t>(index) < paneStyles_.size() &&
      (paneStyles_[static_cast<size_t>(index)] & kPaneDisabled) != 0) {
    return;
  }
  wxStatusBar::DrawFieldText(dc, rect, index, textHeight);
}

bool CProgBar::IsPaneEnabled(uint32_t id) const {
  const int index = PaneIndexOf(id);
  return index >= 0 && (paneStyles_[static_cast<size_t>(index)] & kPaneDisabled) == 0;
}

void CProgBar::StartProgress(uint32_t paneId, int32_t total) {
  const int index = PaneIndexOf(paneId);
  if (index < 0) {
    return;
  }
  // Only one gauge exists at a time: starting again discards the running one, even in another
  // pane.
  DestroyProgressControl();
  range_ = kProgressRange;
  counter_ = 1;
  // The division rounds down and is held at 1 or more, because StepProgress uses it as a modulus.
  // A total of 20 gives 3, so every third call moves the gauge; a total of 5 gives 0, raised to 1,
  // so every call does.
  stepDivisor_ = std::max(total / kProgressRange, 1);
  position_ = kFirstPosition;
  progressPane_ = paneId;
  // The toolkit's gauge runs from 0: position p shows as p - 1 of range 0..6.
  progress_ = new wxGauge(this, wxID_ANY, range_, wxDefaultPosition, wxDefaultSize,
                          wxGA_HORIZONTAL | wxGA_SMOOTH); // owned by the bar
  progress_->SetValue(position_ - kFirstPosition);
  PlaceProgressControl();
  progress_->Show();
}

void CProgBar::StepProgress() {
  if (progress_ == nullptr) {
    return;
  }
  if (counter_ % stepDivisor_ == 0) {
    // One step of 1; past the upper end the control starts over from its lower end.
    const int32_t upper = kFirstPosition + range_;
    int32_t next = position_ + 1;
    if (next > upper) {
      // With range 6 the upper end is 7. A step from 7 gives 8, which becomes 1 + 7 % 6 = 2, shown
      // as gauge value 1.
      next = kFirstPosition + (next - kFirstPosition) % (upper - kFirstPosition);
    }
    position_ = next;
    progress_->SetValue(position_ - kFirstPosition);
  }
  // Counted on every call, also when the gauge stays put; starting from 1, a divisor of 3 moves it
  // on calls 3, 6 and 9.
  ++counter_;
}

void CProgBar::EndProgress() {
  if (progress_ == nullptr) {
    return;
  }
  position_ = range_;
  progress_->SetValue(position_ - kFirstPosition);
  DestroyProgressControl();
}

void CProgBar::UpdateKeyIndicators() {
  const struct {
    uint32_t pane;
    wxKeyCode key;
    const MessageRow& text;
  } indicators[] = {
      {kPaneCapsLock, WXK_CAPITAL, kRowCapsLockIndicator},
      {kPaneNumLock, WXK_NUMLOCK, kRowNumLockIndicator},
  };

  for (const auto& indicator : indicators) {
    const int index = PaneIndexOf(indicator.pane);
    if (index < 0) {
      continue;
    }
    const wxString want =
        wxGetKeyState(indicator.key) ? WxFromAnsi(GetLocalizedText(indicator.text)) : wxString();
    // This runs on every idle pass, so the text is written only when it differs; otherwise the
    // pane would be set again and again.
    if (GetStatusText(index) != want) {
      SetPaneTextById(indicator.pane, want);
    }
  }
}

void CProgBar::OnInternalIdle() {
  wxStatusBar::OnInternalIdle();
  UpdateKeyIndicators();
}

void CProgBar::OnSize(wxSizeEvent& event) {
  // Skipping lets the status bar's own size handling run, which the deferred placement relies on.
  event.Skip();
  // The panes are laid out again after the size event; follow them on the next pass.
  CallAfter([this] { PlaceProgressControl(); });
}

void CProgBar::PlaceProgressControl() {
  if (progress_ == nullptr) {
    return;
  }
  wxRect rect;
  const int index = PaneIndexOf(progressPane_);
  if (index >= 0 && GetFieldRect(index, rect)) {
    progress_->SetSize(rect);
  }
}

void CProgBar::DestroyProgressControl() {
  if (progress_ == nullptr) {
    return;
  }
  wxGauge* control = progress_;
  // The member is cleared before Destroy, so code reached during the destruction finds no gauge
  // instead of a dying one.
  progress_ = nullptr;
  control->Destroy();
}

// Looked up afresh on each call, so no pointer to a closed window is kept. The functions below
// skip their pane work when it returns null.
CProgBar* MainProgBar() {
  if (wxTheApp == nullptr) {
    return nullptr;
  }
  auto* frame = dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow());
  if (frame == nullptr || frame->IsBeingDeleted()) {
    return nullptr;
  }
  return dynamic_cast<CProgBar*>(frame->GetStatusBar());
}

void SetStatusText(const SharedString& text) {
  if (CProgBar* bar = MainProgBar()) {
    bar->SetPaneTextById(kPaneMessage, WxFromAnsi(text));
    // Repaints at once, so the text shows even if the caller goes on working without returning to
    // the event loop.
    bar->Update();
  }
}

void ShowReadyText() {
  if (CProgBar* bar = MainProgBar()) {
    bar->SetPaneTextById(kPaneMessage, WxFromAnsi(LoadResourceText(57345)));
  }
}

void ShowDataLockIndicator() {
  if (CProgBar* bar = MainProgBar()) {
    DataLockShown = 1;
    bar->SetPaneTextById(kPaneDataLock, WxFromAnsi(LoadResourceText(59142)));
  }
}

void ClearDataLockIndicator() {
  if (CProgBar* bar = MainProgBar()) {
    bar->SetPaneTextById(kPaneDataLock, wxString());
  }
}

void BeginProgress(const SharedString& text) {
  CProgBar* bar = MainProgBar();
  if (bar == nullptr) {
    return;
  }
  // Reached only when a bar exists, so the count matches the cursors really turned on. Busy
  // cursors nest: two calls need two EndProgress calls, although the second call replaces the
  // gauge.
  wxBeginBusyCursor();
  ++gProgressBusyCursors;
  bar->StartProgress(kPaneProgress, kBeginProgressTotal);
  // Moves the gauge from 0 to 1 straight away, leaving five steps to the full 6.
  bar->StepProgress();
  bar->SetPaneTextById(kPaneMessage, WxFromAnsi(text));
  bar->Update();
}

void StepProgress(uint32_t position, uint32_t total) {
  CProgBar* bar = MainProgBar();
  // A total below 5 would make the quotient below 0 and the modulus a division by zero.
  if (bar == nullptr || total < kStepsPerLoop || position >= total) {
    return;
  }
  // With total 100 the gauge steps at positions 0, 20, 40, 60 and 80, filling it. The quotient
  // rounds down, so total 12 steps at every even position, six times, and the last step wraps
  // around.
  if (position % (total / kStepsPerLoop) == 0) {
    bar->StepProgress();
  }
}

void EndProgress() {
  if (CProgBar* bar = MainProgBar()) {
    bar->EndProgress();
    bar->SetPaneTextById(kPaneMessage, WxFromAnsi(LoadResourceText(57345)));
    bar->Update();
  }
  // The cursor BeginProgress turned on goes off also when the window went meanwhile.
  if (gProgressBusyCursors > 0) {
    // The count keeps an EndProgress without a matching BeginProgress from ending a busy cursor
    // that other code turned on.
    --gProgressBusyCursors;
    wxEndBusyCursor();
  }
}

} // namespace brask
