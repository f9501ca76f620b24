// The console status display drawn with ANSI/VT escapes, with a copy of every cell.
#include "foundation/console_screen.h"

#include "foundation/charset.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace brask {
namespace {

// Colour attributes in the console's encoding: low nibble foreground, high nibble background;
// bit 0 blue, bit 1 green, bit 2 red, bit 3 bright.
constexpr uint8_t kWhiteOnBlue = 0x17;
// The low nibble is the text and the high nibble the ground: 0x30 is foreground 0 (black) on
// background 3, blue plus green, which is cyan.
constexpr uint8_t kBlackOnCyan = 0x30;
constexpr uint8_t kBrightWhiteOnBlue = 0x1F;
constexpr uint8_t kGreyOnBlack = 0x07;
constexpr uint8_t kBrightWhiteOnBlack = 0x0F;

// Frame characters (CP437/CP850 bytes).
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';

constexpr const char* kEnterScreen = "\x1b[?1049h\x1b[?7l"; // alternate screen, no line wrap
// The colours are reset before the clear, because many terminals erase with the current background
// colour; the line wrap that kEnterScreen switched off is turned on again before the alternate
// screen is left.
constexpr const char* kLeaveScreen = "\x1b[0m\x1b[2J\x1b[?25h\x1b[?7h\x1b[?1049l";

// The ANSI colour number (red 1, green 2, blue 4) of a console colour nibble.
int AnsiColour(uint8_t nibble) {
  // The console and ANSI disagree on red and blue, so bits 0 and 2 trade places and green stays: 1
  // (blue) gives 4, 3 (cyan) gives 6, 4 (red) gives 1. The bright bit is ignored here;
  // AppendAttributes expresses it through another colour base.
  return ((nibble & 4) != 0 ? 1 : 0) | ((nibble & 2) != 0 ? 2 : 0) | ((nibble & 1) != 0 ? 4 : 0);
}

// The character shown for one OEM byte: control characters become blanks.
char16_t ShownChar(char byte) {
  // char may be signed: without the cast a frame byte such as 0xC4 would be negative, compare
  // below 0x20 and come out as a blank.
  auto b = static_cast<uint8_t>(byte);
  if (b < 0x20 || b == 0x7F) {
    return u' ';
  }
  return OemByteToWide(b);
}

std::mutex gScreenLock; // guards creating and destroying the process-wide screen
std::unique_ptr<ConsoleScreen> gScreen;
// Mirrors gScreen.get() so that GetConsoleScreen can read it without taking gScreenLock.
std::atomic<ConsoleScreen*> gScreenPointer{nullptr};

} // namespace

// ---------------------------------------------------------------------------------------------
// ConsoleScreen

ConsoleScreen::ConsoleScreen(bool monochrome) : monochrome_(monochrome), onTerminal_(true) {
  // The inherited lock has to be live before FitBufferToWindow takes it below.
  Create();
  savedMode_ = SaveTerminalMode();
  output_ = [](const std::string& bytes) {
    // A terminal that refuses output has nobody to tell: the display simply stays behind.
    (void)WriteToTerminal(bytes.data(), bytes.size());
  };
  // Flush drops its bytes while output_ is empty, so output_ must be assigned before this call.
  Flush(kEnterScreen);
  FitBufferToWindow();
}

ConsoleScreen::ConsoleScreen(bool monochrome, int16_t width, int16_t height, Output output)
    : monochrome_(monochrome), onTerminal_(false), output_(std::move(output)) {
  Create();
  Resize(width, height);
}

ConsoleScreen::~ConsoleScreen() {
  // The guard ends with the destructor body, before the Lock base it refers to is destroyed.
  LockGuard guard(*this);
  if (onTerminal_) {
    Flush(kLeaveScreen);
    RestoreTerminalMode(savedMode_.get());
  }
}

// Discards the old cells and sends nothing; the terminal changes with the next painting. The
// minimum of 1 by 1 keeps width_ - 1 and height_ - 1 from going below 0, which the clamping in
// SetCursor relies on.
void ConsoleScreen::Resize(int16_t width, int16_t height) {
  width_ = std::max<int16_t>(width, 1);
  height_ = std::max<int16_t>(height, 1);
  cells_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), Cell{});
  cursorRow_ = 0;
  cursorColumn_ = 0;
}

void ConsoleScreen::FitBufferToWindow() {
  LockGuard guard(*this);
  int columns = 80;
  int rows = 25;
  if (onTerminal_ && !TerminalWindowSize(columns, rows)) {
    // Set again so that a failed measurement cannot leave half-written values behind.
    columns = 80;
    rows = 25;
  }
  // Without a terminal the present size is kept, but Resize still blanks the cells and homes the
  // cursor.
  if (!onTerminal_) {
    columns = width_;
    rows = height_;
  }
  // The sizes are held as int16_t, so larger values are capped before the cast.
  Resize(static_cast<int16_t>(std::min(columns, 32767)),
         static_cast<int16_t>(std::min(rows, 32767)));
}

// Cells lie row after row: on an 80-column screen row 2, column 5 is index 2 * 80 + 5 = 165.
// Callers that do not test for null have clipped their coordinates first. The pointer must not be
// kept across Resize, which refills the vector.
ConsoleScreen::Cell* ConsoleScreen::CellAt(int16_t row, int16_t column) {
  if (row < 0 || row >= height_ || column < 0 || column >= width_) {
    return nullptr;
  }
  return &cells_[static_cast<size_t>(row) * static_cast<size_t>(width_) +
                 static_cast<size_t>(column)];
}

char16_t ConsoleScreen::CellChar(int16_t row, int16_t column) const {
  LockGuard guard(*this);
  const Cell* cell = const_cast<ConsoleScreen*>(this)->CellAt(row, column);
  return cell != nullptr ? cell->ch : 0;
}

uint8_t ConsoleScreen::CellAttributes(int16_t row, int16_t column) const {
  LockGuard guard(*this);
  const Cell* cell = const_cast<ConsoleScreen*>(this)->CellAt(row, column);
  return cell != nullptr ? cell->attributes : 0;
}

WideString ConsoleScreen::RowText(int16_t row) const {
  LockGuard guard(*this);
  WideString text;
  // The row is tested in the loop condition, so a row outside the screen gives an empty text.
  // CellChar takes the lock again, which works because it is recursive.
  for (int16_t column = 0; column < width_ && row >= 0 && row < height_; ++column) {
    text.AppendChar(CellChar(row, column));
  }
  return text;
}

void ConsoleScreen::AppendCursorMove(std::string& out, int16_t row, int16_t column) const {
  char move[32];
  // Cells count from 0 and the escape from 1: row 0, column 0 becomes "ESC[1;1H".
  int n = snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
  out.append(move, static_cast<size_t>(n > 0 ? n : 0));
}

// Sends colours just when they differ from the last ones sent, so colour changes between paintings
// must go through here to keep emittedAttributes_ true. For 0x17, foreground 7 gives 30 + 7 and
// background 1 gives 40 + 4: "ESC[0;37;44m". With the bright bit, 0x1F gives 97 and 44.
void ConsoleScreen::AppendAttributes(std::string& out, uint8_t attributes) {
  if (emittedAttributes_ == attributes) {
    return;
  }
  emittedAttributes_ = attributes;
  uint8_t foreground = attributes & 0x0F;
  uint8_t background = (attributes >> 4) & 0x0F;
  char sgr[32];
  int n = snprintf(sgr, sizeof sgr, "\x1b[0;%d;%dm",
                   ((foreground & 8) != 0 ? 90 : 30) + AnsiColour(foreground),
                   ((background & 8) != 0 ? 100 : 40) + AnsiColour(background));
  out.append(sgr, static_cast<size_t>(n > 0 ? n : 0));
}

// Appends to out without sending, so that one operation can gather many rows into a single Flush;
// the caller holds the lock. The column range is inclusive and clipped to the screen, and first
// beyond last paints nothing, which covers an empty text in WriteText.
void ConsoleScreen::PaintRow(std::string& out, int16_t row, int16_t first, int16_t last) {
  first = std::max<int16_t>(first, 0);
  last = std::min<int16_t>(last, static_cast<int16_t>(width_ - 1));
  if (row < 0 || row >= height_ || first > last) {
    return;
  }
  AppendCursorMove(out, row, first);
  // Runs of cells with equal attributes go out as one UTF-8 text.
  WideString run;
  for (int16_t column = first; column <= last; ++column) {
    const Cell* cell = CellAt(row, column);
    // The pending run must go out before the new colour escape, or it would be drawn in the next
    // cell's colours.
    if (cell->attributes != emittedAttributes_ && !run.IsEmpty()) {
      SharedString utf8 = WideToUtf8(run);
      out.append(utf8.Data(), static_cast<size_t>(utf8.Length()));
      run.Clear();
    }
    AppendAttributes(out, cell->attributes);
    run.AppendChar(cell->ch);
  }
  SharedString utf8 = WideToUtf8(run);
  out.append(utf8.Data(), static_cast<size_t>(utf8.Length()));
}

void ConsoleScreen::Flush(const std::string& out) {
  // Calling an empty std::function throws, hence the test of output_.
  if (!out.empty() && output_) {
    output_(out);
  }
}

void ConsoleScreen::Clear() {
  LockGuard guard(*this);
  std::fill(cells_.begin(), cells_.end(), Cell{u' ', attributes_});
  std::string out;
  for (int16_t row = 0; row < height_; ++row) {
    PaintRow(out, row, 0, static_cast<int16_t>(width_ - 1));
  }
  // SetCursor changes just the stored position, so the move is also appended for the terminal. On
  // a screen with a single row or column the 1 is clamped to 0.
  SetCursor(1, 1);
  AppendCursorMove(out, cursorRow_, cursorColumn_);
  Flush(out);
}

void ConsoleScreen::HideCursor() {
  LockGuard guard(*this);
  Flush("\x1b[?25l");
}

void ConsoleScreen::SetCursor(int16_t row, int16_t column) {
  LockGuard guard(*this);
  // Positions outside the screen go to the nearest edge: on 80 columns, column 90 becomes 79 and
  // -3 becomes 0.
  cursorRow_ = std::clamp<int16_t>(row, 0, static_cast<int16_t>(height_ - 1));
  cursorColumn_ = std::clamp<int16_t>(column, 0, static_cast<int16_t>(width_ - 1));
}

int16_t ConsoleScreen::CursorColumn() const {
  LockGuard guard(*this);
  return cursorColumn_;
}

int16_t ConsoleScreen::CursorRow() const {
  LockGuard guard(*this);
  return cursorRow_;
}

void ConsoleScreen::UseWhiteOnBlue() {
  LockGuard guard(*this);
  attributes_ = monochrome_ ? kGreyOnBlack : kWhiteOnBlue;
}

void ConsoleScreen::UseBlackOnCyan() {
  LockGuard guard(*this);
  attributes_ = monochrome_ ? kGreyOnBlack : kBlackOnCyan;
}

void ConsoleScreen::UseBrightWhiteOnBlue() {
  LockGuard guard(*this);
  attributes_ = monochrome_ ? kBrightWhiteOnBlack : kBrightWhiteOnBlue;
}

// Stores the bytes as cells and paints them one row segment at a time. On 80 columns, five
// characters from row 3, column 78 fill columns 78 and 79, then columns 0 to 2 of row 4, and leave
// the cursor at column 3.
void ConsoleScreen::WriteText(const SharedString& text) {
  LockGuard guard(*this);
  std::string out;
  int16_t row = cursorRow_;
  int16_t column = cursorColumn_;
  int16_t segmentStart = column;
  bool dropped = false;
  for (int32_t i = 0; i < text.Length(); ++i) {
    // The wrap is tested before a character is stored, so a text that ends exactly in the last
    // column neither starts a new row nor counts as dropped.
    if (column >= width_) {
      PaintRow(out, row, segmentStart, static_cast<int16_t>(width_ - 1));
      if (row + 1 >= height_) {
        dropped = true;
        break;
      }
      ++row;
      column = 0;
      segmentStart = 0;
    }
    *CellAt(row, column) = Cell{ShownChar(text.At(i)), attributes_};
    ++column;
  }
  // After a drop the last row has already been painted, just before the break.
  if (!dropped) {
    PaintRow(out, row, segmentStart, static_cast<int16_t>(column - 1));
  }
  // The cursor stays on the screen: after the last column it rests on the last column.
  cursorRow_ = row;
  cursorColumn_ = std::min<int16_t>(column, static_cast<int16_t>(width_ - 1));
  Flush(out);
}

void ConsoleScreen::WriteAt(int16_t row, int16_t column, const SharedString& text) {
  LockGuard guard(*this);
  SetCursor(row, column);
  WriteText(text);
}

void ConsoleScreen::ScrollUp(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  LockGuard guard(*this);
  top = std::max<int16_t>(top, 0);
  left = std::max<int16_t>(left, 0);
  bottom = std::min<int16_t>(bottom, static_cast<int16_t>(height_ - 1));
  right = std::min<int16_t>(right, static_cast<int16_t>(width_ - 1));
  if (top > bottom || left > right) {
    return;
  }
  // Going from top to bottom reads row + 1 before it is overwritten. When top equals bottom
  // nothing is copied and the row is simply blanked.
  for (int16_t row = top; row < bottom; ++row) {
    // The end is one past the cell at right; asking CellAt for right + 1 would give null at the
    // screen's last column.
    std::copy(CellAt(static_cast<int16_t>(row + 1), left),
              CellAt(static_cast<int16_t>(row + 1), right) + 1, CellAt(row, left));
  }
  std::fill(CellAt(bottom, left), CellAt(bottom, right) + 1, Cell{u' ', attributes_});
  std::string out;
  for (int16_t row = top; row <= bottom; ++row) {
    PaintRow(out, row, left, right);
  }
  Flush(out);
}

void ConsoleScreen::DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  LockGuard guard(*this);
  // The four corners need two rows and two columns. For columns 0 to 79, inner is 78, and the two
  // frame characters make up the 80.
  if (right - left < 1 || bottom - top < 1) {
    return;
  }
  int32_t inner = right - left - 1;
  SharedString horizontal = SharedString::FromRepeatedChar(kHorizontal, inner);
  WriteAt(top, left, SharedString::FromRepeatedChar(kTopLeft, 1) + horizontal + kTopRight);
  SharedString middle = SharedString::FromRepeatedChar(kVertical, 1) +
                        SharedString::FromRepeatedChar(' ', inner) + kVertical;
  for (int16_t row = static_cast<int16_t>(top + 1); row < bottom; ++row) {
    WriteAt(row, left, middle);
  }
  WriteAt(bottom, left, SharedString::FromRepeatedChar(kBottomLeft, 1) + horizontal + kBottomRight);
}

// ---------------------------------------------------------------------------------------------
// ConsoleWindow

void ConsoleWindow::Create(ConsoleScreen& screen, int16_t boxTop, int16_t boxLeft,
                           int16_t boxBottom, int16_t boxRight) {
  LockGuard guard(screen);
  // The screen is borrowed, not owned, and must outlive the use of this window.
  screen_ = &screen;
  screen.UseBrightWhiteOnBlue();
  screen.DrawBox(boxTop, boxLeft, boxBottom, boxRight);
  screen.UseWhiteOnBlue();
  // The frame takes one cell on each side: a box on rows 2 to 22 leaves rows 3 to 21, a Height of
  // 19. A box of two rows leaves bottom one less than top, so Height is 0.
  top = static_cast<int16_t>(boxTop + 1);
  left = static_cast<int16_t>(boxLeft + 1);
  bottom = static_cast<int16_t>(boxBottom - 1);
  right = static_cast<int16_t>(boxRight - 1);
  screen.SetCursor(top, left);
}

int16_t ConsoleWindow::Height() const {
  return static_cast<int16_t>(bottom - top + 1);
}

void ConsoleWindow::MoveCursor(int16_t row, int16_t column) {
  if (screen_ != nullptr) {
    // The position is limited to the screen by SetCursor, not to the inner area.
    screen_->SetCursor(static_cast<int16_t>(top + row), static_cast<int16_t>(left + column));
  }
}

void ConsoleWindow::ScrollUp() {
  if (screen_ != nullptr) {
    screen_->ScrollUp(top, left, bottom, right);
  }
}

void ConsoleWindow::WriteClipped(const SharedString& text) {
  if (screen_ == nullptr) {
    return;
  }
  // Held from reading the cursor until the write, so that room still fits the position the text
  // goes to.
  LockGuard guard(*screen_);
  // With right at 78 and the cursor at column 70, 9 columns are left. Cutting to them keeps the
  // text from running over the frame.
  int32_t room = right - screen_->CursorColumn() + 1;
  if (room <= 0) {
    return;
  }
  if (text.Length() <= room) {
    screen_->WriteText(text);
  } else {
    screen_->WriteText(SharedString::FromBytes(text.Data(), room));
  }
}

void ConsoleWindow::WriteLine(int16_t& rowInOut, const SharedString& text) {
  if (screen_ == nullptr || Height() <= 0) {
    return;
  }
  LockGuard guard(*screen_);
  // In an area of 19 rows the last is 18: a rowInOut of 19 is set back to 18, the area scrolls,
  // and the increment below leaves 19 again, so the next line scrolls too.
  if (rowInOut > bottom - top) {
    rowInOut = static_cast<int16_t>(bottom - top);
    ScrollUp();
  }
  MoveCursor(rowInOut, 0);
  WriteClipped(text);
  ++rowInOut;
}

// ---------------------------------------------------------------------------------------------
// The process-wide screen

ConsoleScreen* CreateConsoleScreen(bool monochrome) {
  std::lock_guard<std::mutex> guard(gScreenLock);
  if (gScreen == nullptr && StdoutIsTerminal()) {
    gScreen = std::make_unique<ConsoleScreen>(monochrome);
    // Published after construction has finished, so a reader gets either null or a complete
    // screen.
    gScreenPointer.store(gScreen.get());
  }
  return gScreen.get();
}

ConsoleScreen* GetConsoleScreen() {
  return gScreenPointer.load();
}

void DestroyConsoleScreen() {
  std::lock_guard<std::mutex> guard(gScreenLock);
  // Cleared first, so that later GetConsoleScreen calls return null while the destructor restores
  // the terminal. A pointer fetched earlier must no longer be used once reset runs.
  gScreenPointer.store(nullptr);
  gScreen.reset();
}

} // namespace brask
