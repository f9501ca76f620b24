// The administration program's message box and its language helpers: the language-prefixed
// resource name, the choice of the status-prompt language, and the time text of the dialogs.
//
// An AdminMessage only informs: it is built with a style and a title, gets its text appended
// piece by piece, and is shown with Apply(AdminMessage::Show); the button pressed is not
// returned. Its owner is the innermost modal dialog that is open (top_windows.h), so that a box a
// dialog raises stays with that dialog; while none is open, the application context's owner
// window (the main window) while that window exists, else none.
//
// GUI thread only, except the pure functions marked otherwise.
#pragma once

#include "foundation/date_time.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The title of the program's message boxes (the same in every language).
inline constexpr const char* kAdminTitle = "Brask Admin";

// Message styles as the program writes them: buttons in the low four bits (0 OK, 1 OK/Cancel,
// 3 Yes/No/Cancel, 4 Yes/No), the icon in the next four (16 error, 32 question, 48 warning,
// 64 information).
inline constexpr uint32_t kMessageYesNo = 4;
inline constexpr uint32_t kMessageIconError = 16;
inline constexpr uint32_t kMessageIconQuestion = 32;
inline constexpr uint32_t kMessageIconWarning = 48;
inline constexpr uint32_t kMessageIconInformation = 64;

// The toolkit's message-dialog style for a message style (any thread).
long WxMessageStyle(uint32_t style);

class AdminMessage {
public:
  using Manipulator = AdminMessage& (*)(AdminMessage&);

  // A blank title (empty or spaces only) becomes "Info" in the current language.
  AdminMessage(uint32_t style, const SharedString& title);

  AdminMessage& AppendText(const SharedString& text);
  // A null text appends nothing.
  AdminMessage& AppendText(const char* text);
  // Calls manipulator on this message and returns this message.
  AdminMessage& Apply(Manipulator manipulator);
  // The manipulator that shows the box (modal, owned as described above).
  static AdminMessage& Show(AdminMessage& message);
  // Shows the box as Show does and returns the button pressed (wxID_OK, wxID_YES, wxID_NO ...),
  // for the questions that need the answer.
  int ShowForAnswer() const;

  uint32_t Style() const { return style_; }

  const SharedString& Title() const { return title_; }

  const SharedString& Text() const { return text_; }

private:
  uint32_t style_;
  SharedString title_;
  SharedString text_;
};

// "HH:MM" of a time (any thread).
SharedString FormatTimeHHMM(const TimeOfDay& time);

} // namespace brask
