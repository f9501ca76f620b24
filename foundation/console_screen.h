// The console status display: a full-screen view on the terminal with title rows, a framed box
// in which the log lines scroll, and a status row.
//
// ConsoleScreen is the one object that writes to the terminal while it exists. It draws with
// ANSI/VT escapes on the alternate screen (no scroll-back), keeps a copy of every cell so that a
// rectangle can be scrolled and redrawn on any terminal, and puts the terminal back as it was
// when it goes. Texts are in the OEM code page (CP850, whose box characters match those of
// CP437) and reach the terminal as UTF-8; control characters are shown as blanks, so that no
// logged text can send escapes of its own to the terminal.
//
// Without a terminal on standard output there is no screen: CreateConsoleScreen returns null
// and log lines go to standard output as plain lines.
//
// Locking: every operation holds the screen's lock (a recursive Lock, created live); a caller
// that needs several operations in a row holds a LockGuard around them. Lock order: a log file's
// lock before the screen's, never the reverse.
#pragma once

#include "foundation/lock.h"
#include "foundation/platform/terminal.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brask {

class ConsoleScreen : public Lock {
public:
  // Where a screen's bytes go; the default is the terminal on standard output.
  using Output = std::function<void(const std::string& bytes)>;

  // A screen on the terminal of standard output: saves its input mode, switches to the alternate
  // screen without line wrap, and measures it (FitBufferToWindow). Use CreateConsoleScreen.
  explicit ConsoleScreen(bool monochrome);
  // A screen of the given size writing to output (for tests and other streams); no terminal
  // state is saved or restored.
  ConsoleScreen(bool monochrome, int16_t width, int16_t height, Output output);
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;
  // Clears the screen, shows the cursor, resets the colours, leaves the alternate screen (the
  // terminal shows what it showed before) and restores the input mode, discarding pending keys.
  ~ConsoleScreen() override;

  // Measures the terminal window and makes the screen that size (80 x 25 when it cannot be
  // measured); the alternate screen has no scroll-back.
  void FitBufferToWindow();
  // Fills the whole screen with blanks in the current colours; the cursor goes to row 1,
  // column 1.
  void Clear();
  void HideCursor();
  // Rows and columns count from 0 at the top-left corner.
  void SetCursor(int16_t row, int16_t column);
  int16_t CursorColumn() const;
  int16_t CursorRow() const;

  // Colours for the following writes: normal text (grey on blue), title and status text (black
  // on cyan), box frame (bright white on blue); in monochrome mode grey, grey and bright white
  // on black.
  void UseWhiteOnBlue();
  void UseBlackOnCyan();
  void UseBrightWhiteOnBlue();

  // Writes OEM text at the cursor; a text longer than the row continues on the next row, and
  // what would fall below the last row is dropped. The cursor ends after the text.
  void WriteText(const SharedString& text);
  void WriteAt(int16_t row, int16_t column, const SharedString& text);
  // Moves rows top + 1 .. bottom of the rectangle up by one row; the freed bottom row becomes
  // blanks in the current colours. Cells outside the rectangle do not change.
  void ScrollUp(int16_t top, int16_t left, int16_t bottom, int16_t right);
  // Draws a single-line frame on those rows and columns, blanks inside, in the current colours.
  void DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right);

  int16_t Width() const { return width_; }

  int16_t Height() const { return height_; }

  bool IsMonochrome() const { return monochrome_; }

  // The character (as UTF-16) and the colour attributes of a cell; 0 outside the screen.
  char16_t CellChar(int16_t row, int16_t column) const;
  uint8_t CellAttributes(int16_t row, int16_t column) const;
  // One row's characters as UTF-16 (for tests and the status line's owner).
  WideString RowText(int16_t row) const;

private:
  struct Cell {
    char16_t ch = u' ';
    uint8_t attributes = 0x07;
  };

  void Resize(int16_t width, int16_t height);
  // Appends the escapes that draw the cells of one row from column first to last.
  void PaintRow(std::string& out, int16_t row, int16_t first, int16_t last);
  void AppendCursorMove(std::string& out, int16_t row, int16_t column) const;
  void AppendAttributes(std::string& out, uint8_t attributes);
  void Flush(const std::string& out);
  Cell* CellAt(int16_t row, int16_t column);

  int16_t width_ = 80;
  int16_t height_ = 25;
  bool monochrome_;
  bool onTerminal_;
  uint8_t attributes_ = 0x07;      // for the next writes
  int32_t emittedAttributes_ = -1; // last attributes sent to the terminal; -1 unknown
  int16_t cursorRow_ = 0;
  int16_t cursorColumn_ = 0;
  std::vector<Cell> cells_;
  Output output_;
  SavedTerminalModePtr savedMode_;
};

// The inner area of a box on the screen, in screen coordinates; the log writes its screen lines
// here. Not locked itself: every operation takes the screen's lock.
class ConsoleWindow {
public:
  // Draws the box in the frame colours on the given rows and columns, selects the normal
  // colours, keeps the inner area and puts the cursor at its top-left corner.
  void Create(ConsoleScreen& screen, int16_t top, int16_t left, int16_t bottom, int16_t right);
  // Rows of the inner area (bottom - top + 1); 0 before Create.
  int16_t Height() const;
  // The cursor to the inner area's row and column.
  void MoveCursor(int16_t row, int16_t column);
  void ScrollUp();
  // Writes text at the cursor, cut to the columns left before the inner area's right edge.
  void WriteClipped(const SharedString& text);
  // Writes one line at row rowInOut of the inner area and advances rowInOut; when rowInOut lies
  // beyond the last row, the area scrolls up by one row first and the line goes into the last.
  void WriteLine(int16_t& rowInOut, const SharedString& text);

  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = -1;
  int16_t right = -1;

private:
  ConsoleScreen* screen_ = nullptr;
};

// The process-wide screen. CreateConsoleScreen makes it when standard output is a terminal and
// returns it, or returns null and makes nothing (plain output); a second call returns the screen
// that exists. Create and Destroy are called by the run routine alone; GetConsoleScreen from any
// thread.
ConsoleScreen* CreateConsoleScreen(bool monochrome);
ConsoleScreen* GetConsoleScreen();
void DestroyConsoleScreen();

} // namespace brask
