// The message box's description: styles mapped to the toolkit's icons and buttons, the blank
// title, appended text, manipulators; and the time text.
#include "foundation/process_state.h"
#include "panel/shell/admin_message.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

namespace brask {
namespace {

// Checks how message style numbers become wx flags, how a message collects its title and text, and
// how a time of day turns into HH:MM, without putting a box on screen. The table-driven tests loop
// over their cases under SCOPED_TRACE, so a failure names its row. The chaining tests rely on
// AppendText and Apply handing back the message they were called on, which lets one expression
// build the whole text in order.
TEST(AdminMessageTest, StylesMapToIconsAndButtons) {
  struct Case {
    const char* label;
    uint32_t style;
    long want;
  };

  // The icon bits count as one value, not as separate flags: 48 is 32 + 16, yet it means a warning
  // rather than a question or an error. 0x70 matches no icon value and falls back to wxICON_NONE.
  // The low bits choose the buttons, so 3 | 32 gives Yes, No and Cancel with a question icon.
  const Case cases[] = {
      {"error", 16, wxOK | wxICON_ERROR},
      {"question with Yes and No", 32 | 4, wxYES_NO | wxICON_QUESTION},
      {"warning", 48, wxOK | wxICON_WARNING},
      {"information", 64, wxOK | wxICON_INFORMATION},
      {"Yes and No without an icon", 4, wxYES_NO | wxICON_NONE},
      {"plain OK", 0, wxOK | wxICON_NONE},
      {"OK and Cancel with a warning", 1 | 48, wxOK | wxCANCEL | wxICON_WARNING},
      {"Yes, No and Cancel", 3 | 32, wxYES_NO | wxCANCEL | wxICON_QUESTION},
      {"unknown icon bits", 0x70, wxOK | wxICON_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WxMessageStyle(c.style), c.want);
  }
}

TEST(AdminMessageTest, BlankTitleBecomesInfoAndTextsChain) {
  struct Case {
    const char* label;
    const char* title;
    const char* wantTitle;
  };

  // Blanks only decide whether the title is replaced; they are not trimmed, so " x " keeps both
  // spaces.
  const Case cases[] = {
      {"given title", "Brask Admin", "Brask Admin"},
      {"empty title", "", "Info"},
      {"spaces only", "   ", "Info"},
      {"title with blanks around", " x ", " x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AdminMessage message(kMessageIconError, c.title);
    EXPECT_STREQ(message.Title().CStr(), c.wantTitle);
    EXPECT_EQ(message.Style(), kMessageIconError);
  }
  AdminMessage message(kMessageIconInformation, kAdminTitle);
  // A null text adds nothing and does not break the chain: "Main" is followed directly by the line
  // break.
  const char* nothing = nullptr;
  AdminMessage& chained = message.AppendText("Unable to create window: ")
                              .AppendText(SharedString("Main"))
                              .AppendText(nothing)
                              .AppendText("\n")
                              .AppendText("x");
  // Comparing addresses shows that the chain worked on one message and not on copies.
  EXPECT_EQ(&chained, &message);
  EXPECT_STREQ(message.Text().CStr(), "Unable to create window: Main\nx");
}

int gManipulated = 0;

AdminMessage& CountingManipulator(AdminMessage& message) {
  ++gManipulated;
  return message.AppendText("!");
}

TEST(AdminMessageTest, ApplyCallsTheManipulatorOnTheMessage) {
  AdminMessage message(0, "t");
  // The counter is a global because the manipulator is a plain function without captures; the
  // reset keeps the expected 2 independent of earlier runs in this process.
  gManipulated = 0;
  AdminMessage& result =
      message.AppendText("a").Apply(CountingManipulator).Apply(CountingManipulator);
  EXPECT_EQ(&result, &message);
  EXPECT_EQ(gManipulated, 2);
  EXPECT_STREQ(message.Text().CStr(), "a!!");
}

TEST(FormatTimeTest, HoursAndMinutesZeroPadded) {
  struct Case {
    const char* label;
    TimeOfDay time;
    const char* want;
  };

  // Seconds are cut off, not rounded: 9:05:59 gives "09:05", and 23:59:59 does not roll over to
  // "00:00".
  const Case cases[] = {
      {"midnight", {0, 0, 0}, "00:00"},
      {"morning, seconds dropped", {9, 5, 59}, "09:05"},
      {"last minute of the day", {23, 59, 59}, "23:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(FormatTimeHHMM(c.time).CStr(), c.want);
  }
}

} // namespace
} // namespace brask
