#include "panel/grid/log_view.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/disk_file.h"
#include "panel/grid/grid_texts.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/window_helpers.h"

#include <wx/fontenum.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace brask {
namespace {

constexpr int32_t kLogCellBorder = 4;
constexpr int kLogFontHeight = 12;
constexpr size_t kShortLine = 16;
constexpr size_t kTimeStart = 9;
constexpr size_t kTimeLength = 8;
constexpr size_t kPrefixEnd = 17;

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at bytes[0] (2 to 4) and its value, or 0.
size_t ValidSequence(const unsigned char* bytes, size_t left, char32_t& value) {
  const unsigned char lead = bytes[0];
  size_t length = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (left < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(bytes[i])) {
      return 0;
    }
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Appends the text of UTF-8 bytes to out (see DecodeUtf8Lenient).
void AppendUtf8Lenient(const unsigned char* in, size_t count, std::wstring& out) {
  size_t i = 0;
  while (i < count) {
    if (in[i] < 0x80) {
      out.push_back(static_cast<wchar_t>(in[i]));
      ++i;
      continue;
    }
    char32_t value = 0;
    const size_t length = ValidSequence(in + i, count - i, value);
    if (length > 0) {
      out.push_back(static_cast<wchar_t>(value));
      i += length;
      continue;
    }
    // One replacement for a lead byte and the continuation bytes that follow it (at most
    // three), so a cut or broken sequence gives one U+FFFD; a stray continuation byte gives one.
    out.push_back(static_cast<wchar_t>(0xFFFD));
    size_t skip = 1;
    while (!IsContinuation(in[i]) && skip < 4 && i + skip < count && IsContinuation(in[i + skip])) {
      ++skip;
    }
    i += skip;
  }
}

bool IsAscii(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
      return false;
    }
  }
  return true;
}

// The cut of one decoded line of characters; make(first, n) gives the text of n characters.
template <typename Char, typename Make>
LogLineCells CutLogLine(const Char* line, size_t length, Make make) {
  LogLineCells cells;
  if (length > kTimeStart) {
    cells.time = make(kTimeStart, std::min(kTimeLength, length - kTimeStart));
  }
  if (length <= kPrefixEnd) {
    return cells;
  }
  size_t pos = kPrefixEnd + 1;
  if (pos < length && line[pos] >= '0' && line[pos] <= '9') {
    size_t end = pos;
    while (end < length && line[end] != ':') {
      ++end;
    }
    cells.thread = make(pos, end - pos);
    pos = std::min(end + 2, length);
  }
  if (pos < length) {
    cells.activity = make(pos, length - pos);
  }
  return cells;
}

} // namespace

wxString DecodeUtf8Lenient(const char* bytes, size_t count) {
  if (IsAscii(bytes, count)) {
    return wxString::FromAscii(bytes, count);
  }
  std::wstring out;
  out.reserve(count);
  AppendUtf8Lenient(reinterpret_cast<const unsigned char*>(bytes), count, out);
  return wxString(out);
}

LogLineCells SplitLogLine(const char* bytes, size_t count) {
  if (count < kShortLine) {
    return {};
  }
  // Plain ASCII (nearly every line) is cut on its bytes; other lines are decoded first, since
  // the offsets count characters.
  if (IsAscii(bytes, count)) {
    return CutLogLine(bytes, count, [bytes](size_t first, size_t n) {
      return wxString::FromAscii(bytes + first, n);
    });
  }
  std::wstring line;
  line.reserve(count);
  AppendUtf8Lenient(reinterpret_cast<const unsigned char*>(bytes), count, line);
  return CutLogLine(line.data(), line.size(),
                    [&line](size_t first, size_t n) { return wxString(line.data() + first, n); });
}

namespace {

// One cell of a log row: its text, left and vertically centred, the border, and from the
// activity column on the log font.
void SetLogCellFields(GridCell& cell, int col, wxString text, const wxFont& font) {
  cell.present = true;
  cell.text = std::move(text);
  cell.alignment = kAlignVCentre;
  cell.border = kLogCellBorder;
  if (col >= 2) {
    cell.font = font;
  }
}

} // namespace

void SetLogCellInStore(GridRowStore& store, int row, int col, wxString text, const wxFont& font) {
  GridCell* cell = store.CellForWrite(row, col);
  if (cell == nullptr) {
    return;
  }
  SetLogCellFields(*cell, col, std::move(text), font);
}

wxFont MakeLogFont(const wxString& face, int height) {
  wxFontInfo info(wxSize(0, height));
  info.Weight(wxFONTWEIGHT_NORMAL);
  if (wxFontEnumerator::IsValidFacename(face)) {
    info.FaceName(face);
  } else {
    info.Family(wxFONTFAMILY_TELETYPE);
  }
  return wxFont(info);
}

LogFilePoller::LogFilePoller(GridRowStore& store) : store_(store), clock_(SteadyMilliseconds) {
  InstallRowFiller();
}

void LogFilePoller::SetFont(const wxFont& font) {
  // Rows polled before keep the font they were polled with.
  store_.MaterializeRows();
  font_ = font;
  InstallRowFiller();
}

void LogFilePoller::InstallRowFiller() {
  store_.SetRowFiller([font = font_](const SharedString& line, std::vector<GridCell>& cells) {
    LogLineCells split = SplitLogLine(line.CStr(), static_cast<size_t>(line.Length()));
    wxString* texts[] = {&split.time, &split.thread, &split.activity};
    for (size_t col = 0; col < 3 && col < cells.size(); ++col) {
      SetLogCellFields(cells[col], static_cast<int>(col), std::move(*texts[col]), font);
    }
  });
}

void LogFilePoller::AddRow(const SharedString& line, const std::function<void()>& beforeFirstRow,
                           Outcome& outcome) {
  if (outcome.added == 0 && beforeFirstRow) {
    beforeFirstRow();
  }
  store_.AppendRawRow(line);
  ++outcome.added;
}

LogFilePoller::Outcome LogFilePoller::Poll(const std::function<void()>& beforeFirstRow) {
  Outcome outcome;
  DiskFile file(path_);
  if (path_.IsEmpty() || !file.Open(kFileModeRead)) {
    return outcome;
  }
  outcome.opened = true;
  const uint64_t size = file.Size();
  const int64_t now = clock_();
  if (size != lastSize_) {
    lastSize_ = size;
    lastGrowthMs_ = now;
  }
  if (readPosition_ > size) {
    readPosition_ = 0;
  }
  SharedString line;
  if (readPosition_ == 0) {
    outcome.freshStart = true;
    fitPending_ = true;
    store_.RemoveAllRows();
    if (size > kFreshStartTail) {
      // Usually the tail of a line cut by the jump: dropped.
      if (!file.SeekTo(size - kFreshStartTail)) {
        return outcome;
      }
      file.ReadLine(line);
    }
  } else if (!file.SeekTo(readPosition_)) {
    return outcome;
  }

  // A line is known to be complete once another line follows it; the last one read is checked
  // for its LF afterwards, so a line the server is still writing stays in the file. Reading
  // stops at the size seen above: a line cut at the end of the file is only ever the last one
  // taken, even when the server appends the rest of it while this poll reads.
  SharedString pending;
  bool havePending = false;
  int32_t taken = 0;
  while (taken < kMaxLinesPerPoll && file.ReadLine(line)) {
    if (havePending) {
      AddRow(pending, beforeFirstRow, outcome);
    }
    std::swap(pending, line);
    havePending = true;
    ++taken;
    if (file.Seek(0, kSeekCurrent) >= size) {
      break;
    }
  }
  const uint64_t reached = file.Seek(0, kSeekCurrent);
  uint64_t next = reached;
  if (havePending && reached > 0) {
    bool complete = pending.Length() >= DiskFile::kMaxLineLength;
    if (!complete) {
      char last = 0;
      complete = file.SeekTo(reached - 1) && file.ReadRaw(&last, 1) == 1 && last == '\n';
    }
    if (complete || now - lastGrowthMs_ >= kUnterminatedWaitMs) {
      AddRow(pending, beforeFirstRow, outcome);
    } else {
      next = reached - static_cast<uint64_t>(pending.Length());
    }
  }
  if (reached > 0) {
    readPosition_ = next;
  }
  (void)file.Close();
  outcome.fitPending = fitPending_ && outcome.added > 0;
  return outcome;
}

LogView::LogView() : poller_(Store()) {
  ClearBeforeRefill = 0;
  poller_.SetFont(MakeLogFont("Lucida Console", kLogFontHeight));
  ColumnTitles.Append(GetLocalizedText(kRowLogTimeTitle));
  ColumnTitles.Append(GetLocalizedText(kRowLogThreadTitle));
  ColumnTitles.Append(GetLocalizedText(kRowLogActivityTitle));
}

void LogView::Setup() {
  GridView::Setup();
  if (GetNumberRows() > 0) {
    DeleteRows(0, GetNumberRows());
  }
  if (GetNumberCols() < 3) {
    AppendCols(3 - GetNumberCols());
  }
  ShowColumnTitles();
  FitColumnsToContent();
}

void LogView::SetLogCell(int row, int col, const wxString& text) {
  if (row < 1 || col < 1) {
    return;
  }
  SetLogCellInStore(Store(), row - 1, col - 1, text, poller_.Font());
}

void LogView::PollNewLines() {
  bool painting = true;
  const LogFilePoller::Outcome outcome = poller_.Poll([this, &painting] {
    wxBeginBusyCursor();
    BeginBatch();
    painting = false;
  });
  if (outcome.added == 0) {
    if (outcome.freshStart) {
      ForceRefresh();
    }
    return;
  }
  // The grid works out its scroll range only outside a batch: painting goes on first, then
  // the columns are fitted and the view moves to the last row.
  if (!painting) {
    EndBatch();
    wxEndBusyCursor();
  }
  if (outcome.fitPending) {
    FitColumnsToContent();
    poller_.ColumnsFitted();
  }
  const int last = GetNumberRows() - 1;
  SetGridCursor(last, 0);
  MakeCellVisible(last, 0);
}

LiveLogView::LiveLogView() {
  ConfigStore* config = AppContextExists() ? GetAppContext()->GetConfig() : nullptr;
  // A store without the panel's keys (not loaded yet) leaves the default font.
  if (config == nullptr || config->FindSetting(keyname::AdminLogFont) == 0 ||
      config->FindSetting(keyname::AdminLogFontSize) == 0) {
    return;
  }
  const SharedString& face = config->GetTextByName(keyname::AdminLogFont);
  bool blank = true;
  for (int32_t i = 0; i < face.Length(); ++i) {
    if (face.At(i) != ' ') {
      blank = false;
      break;
    }
  }
  if (!blank) {
    SetLogFont(MakeLogFont(WxFromAnsi(face), config->GetIntByName(keyname::AdminLogFontSize)));
  }
}

void LiveLogView::OnCellDoubleClick(int /*row*/, int /*col*/) {
  if (!LogFilePath().IsEmpty()) {
    OpenWithDesktop(LogFilePath());
  }
}

} // namespace brask
