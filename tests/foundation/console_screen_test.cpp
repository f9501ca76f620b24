// Tests of the console screen: the cell model behind the display (box, clipping, scrolling,
// colours), and the real thing on a terminal, driven in tmux with console_screen_driver.
#include "foundation/charset.h"
#include "foundation/console_screen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/tmux_session.h"

namespace brask {
namespace {

// Copies by the stored length rather than up to a zero byte, and gives gtest a std::string it can
// compare and print when a row differs.
std::string Utf8(const WideString& text) {
  SharedString utf8 = WideToUtf8(text);
  return std::string(utf8.Data(), static_cast<size_t>(utf8.Length()));
}

// The pieces are strings because a box-drawing character takes three bytes in UTF-8, which the
// fill constructor of std::string cannot repeat.
std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += piece;
  }
  return out;
}

// A 20 x 8 screen whose bytes are kept.
struct TestScreen {
  // Declared before screen, whose sink appends to it through this: members are destroyed in
  // reverse order, so the buffer outlives the screen that writes to it.
  std::string bytes;
  ConsoleScreen screen{false, 20, 8, [this](const std::string& b) { bytes += b; }};
};

TEST(ConsoleScreen, BoxScrollingAndClipping) {
  TestScreen t;
  ConsoleScreen& screen = t.screen;
  ConsoleWindow window;
  // The corners are inclusive: rows 1 to 6 less the two frame rows leave 4 for text, and columns 0
  // to 19 less the two frame columns leave 18.
  window.Create(screen, 1, 0, 6, 19);
  EXPECT_EQ(window.Height(), 4);
  EXPECT_EQ(Utf8(screen.RowText(1)), "┌" + Repeat("─", 18) + "┐");
  EXPECT_EQ(Utf8(screen.RowText(6)), "└" + Repeat("─", 18) + "┘");
  EXPECT_EQ(screen.CellAttributes(1, 0), 0x1F) << "frame in bright white on blue";

  // WriteLine advances this variable itself. Six lines go into four rows, so "one" and "two"
  // scroll away, and row stops at 4, the height, which means that the next line scrolls again.
  int16_t row = 0;
  for (const char* line :
       {"one", "two", "three", "four", "five", "a line far longer than the box"}) {
    window.WriteLine(row, line);
  }
  EXPECT_EQ(row, 4);

  struct Want {
    int16_t row;
    std::string text;
  };

  // Inner row 0 is screen row 2. Short lines are padded to 18 cells ("three" is 5 plus 13 blanks),
  // and the last one is cut after its 18th character, the blank behind "longer".
  const Want wants[] = {
      {2, "│three" + std::string(13, ' ') + "│"},
      {3, "│four" + std::string(14, ' ') + "│"},
      {4, "│five" + std::string(14, ' ') + "│"},
      {5, "│a line far longer │"},
  };
  for (const Want& want : wants) {
    SCOPED_TRACE(want.row);
    EXPECT_EQ(Utf8(screen.RowText(want.row)), want.text);
  }
  // The high four bits hold the background and the low four the foreground: 0x17 is background 1
  // (blue) with foreground 7 (grey).
  EXPECT_EQ(screen.CellAttributes(2, 1), 0x17) << "text in grey on blue";
  EXPECT_EQ(screen.CellAttributes(2, 19), 0x1F) << "scrolling leaves the frame alone";
}

TEST(ConsoleScreen, ColoursInColourAndMonochromeMode) {
  struct Case {
    const char* label;
    void (ConsoleScreen::*use)();
    uint8_t wantColour;
    uint8_t wantMono;
    const char* wantSgr; // in colour mode
  };

  // Monochrome keeps the foreground and drops the background, so 0x1F becomes 0x0F. Black on cyan
  // cannot follow that rule, since 0x30 would become black on black; it turns into the normal
  // 0x07.
  const Case cases[] = {
      {"normal", &ConsoleScreen::UseWhiteOnBlue, 0x17, 0x07, "\x1b[0;37;44m"},
      {"title", &ConsoleScreen::UseBlackOnCyan, 0x30, 0x07, "\x1b[0;30;46m"},
      {"frame", &ConsoleScreen::UseBrightWhiteOnBlue, 0x1F, 0x0F, "\x1b[0;97;44m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (bool mono : {false, true}) {
      std::string bytes;
      // The mode is fixed at construction, so each mode gets its own screen and an empty byte
      // buffer.
      ConsoleScreen screen(mono, 10, 3, [&](const std::string& b) { bytes += b; });
      (screen.*c.use)();
      screen.WriteAt(1, 1, "x");
      EXPECT_EQ(screen.CellAttributes(1, 1), mono ? c.wantMono : c.wantColour);
      if (mono) {
        EXPECT_EQ(bytes.find("4m"), std::string::npos) << "a background colour in mono mode";
      } else {
        EXPECT_NE(bytes.find(c.wantSgr), std::string::npos);
      }
    }
  }
}

TEST(ConsoleScreen, TextIsShownSafelyAndStaysOnTheScreen) {
  TestScreen t;
  ConsoleScreen& screen = t.screen;
  // CP850 bytes reach the terminal as UTF-8; control bytes (ESC, tab) as blanks.
  screen.WriteAt(0, 0, "gr\x81n\x1b[31m\tx");
  // Byte 0x81 is ü in CP850 and takes two bytes in UTF-8, so these 12 bytes are 11 cells. Only the
  // ESC is blanked; the rest of the sequence stays as plain text.
  EXPECT_EQ(Utf8(screen.RowText(0)).substr(0, 12), "grün [31m x");
  EXPECT_EQ(t.bytes.find("\x1b[31m"), std::string::npos);
  EXPECT_NE(t.bytes.find("gr\xC3\xBCn"), std::string::npos);

  // A text past the right edge continues on the next row; past the last row it is dropped.
  screen.WriteAt(6, 15, "0123456789abcdefghijklmnopqrstuvwxyz");
  // Five cells are left from column 15, the next row takes 20 characters, and the remaining 11 of
  // the 36 are dropped.
  EXPECT_EQ(Utf8(screen.RowText(6)).substr(15), "01234");
  EXPECT_EQ(Utf8(screen.RowText(7)), "56789abcdefghijklmno");
  // After the overflow the cursor rests on the last cell instead of moving off the screen.
  EXPECT_EQ(screen.CursorRow(), 7);
  EXPECT_EQ(screen.CursorColumn(), 19);

  screen.UseBlackOnCyan();
  // Clear fills the cells with the colour in use, so the colour has to be chosen first. It leaves
  // the cursor at row 1, column 1, not at 0, 0.
  screen.Clear();
  EXPECT_EQ(Utf8(screen.RowText(7)), std::string(20, ' '));
  EXPECT_EQ(screen.CellAttributes(7, 19), 0x30);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(ConsoleScreen, NoTerminalMeansNoScreen) {
  if (isatty(STDOUT_FILENO) == 1) {
    BRASK_CANNOT_RUN(kMachineLacks) << "standard output is a terminal here";
  }
  EXPECT_EQ(CreateConsoleScreen(false), nullptr);
  EXPECT_EQ(GetConsoleScreen(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// On a real terminal: the driver program in a detached tmux session.

TEST(ConsoleScreenOnTerminal, BoxScrollingClippingAndRestore) {
  TmuxSession tmux(std::string(BRASK_CONSOLE_DRIVER) + " colour", "colour", 40, 12);
  ASSERT_TRUE(tmux.WaitFor("Status: ready")) << tmux.Capture();
  std::vector<std::string> rows = SplitLines(tmux.Capture());
  ASSERT_EQ(rows.size(), 12u);
  // The padding counts bytes, so this works only for ASCII text of at most 38 characters; the row
  // with the ü is therefore spelled out below.
  auto boxed = [](const std::string& inner) {
    return "│" + inner + std::string(38 - inner.size(), ' ') + "│";
  };
  // The box's inner area holds 7 rows; 12 lines were written, so the first 5 scrolled away.
  const std::string wantRows[] = {
      " Title one" + std::string(30, ' '),
      " Title two" + std::string(30, ' '),
      "┌" + Repeat("─", 38) + "┐",
      boxed("line 06"),
      boxed("line 07"),
      boxed("line 08"),
      boxed("line 09"),
      boxed("line 10"),
      boxed("long:" + std::string(33, 'x')),
      "│grün  [31mred tab" + std::string(21, ' ') + "│", // 17 characters, 18 bytes
      "└" + Repeat("─", 38) + "┘",
      "Status: ready" + std::string(27, ' '),
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i], wantRows[i]);
  }
  // The screen runs on the terminal's alternate buffer with the cursor hidden; after it ends, both
  // flags must be back to their old state.
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "1 0\n");
  std::string styled = tmux.Capture("-p -e");
  // With -e tmux writes the colour sequences anew from its own cells, so the pattern accepts other
  // parameters around the background code.
  EXPECT_TRUE(std::regex_search(styled, std::regex("\x1b\\[[0-9;]*44[;m]"))) << "blue background";
  EXPECT_TRUE(std::regex_search(styled, std::regex("\x1b\\[[0-9;]*46[;m]"))) << "cyan background";

  tmux.Enter();
  ASSERT_TRUE(tmux.WaitFor("after the screen")) << tmux.Capture();
  std::string after = tmux.Capture();
  EXPECT_NE(after.find("before the screen"), std::string::npos) << "the old screen is back";
  EXPECT_EQ(after.find("Title one"), std::string::npos);
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1\n");
  tmux.Enter();
}

TEST(ConsoleScreenOnTerminal, MonochromeUsesNoBackgroundColour) {
  TmuxSession tmux(std::string(BRASK_CONSOLE_DRIVER) + " mono", "mono", 30, 10);
  ASSERT_TRUE(tmux.WaitFor("Status: ready")) << tmux.Capture();
  std::string styled = tmux.Capture("-p -e");
  // Codes 41 to 47 are the coloured backgrounds. The box corner is checked as well, so that an
  // empty capture cannot pass.
  EXPECT_FALSE(std::regex_search(styled, std::regex("\x1b\\[[0-9;]*4[1-7][;m]"))) << styled;
  EXPECT_NE(styled.find("┌"), std::string::npos);
  tmux.Enter();
  ASSERT_TRUE(tmux.WaitFor("after the screen"));
  tmux.Enter();
}

} // namespace
} // namespace brask
