// The program's message box.
#include "panel/shell/admin_message.h"

#include "panel/resources/panel_texts.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/top_windows.h"

#include <wx/msgdlg.h>

namespace brask {

// Turns a numeric message style into toolkit flags and shows the text gathered in an AdminMessage
// as a modal box. Buttons and icon are picked by separate masks: style 36 gives 36 & 0x0F = 4,
// Yes/No, and 36 & 0xF0 = 32, the question icon. Unlisted button values fall back to OK, unlisted
// icon values to no icon. Show and ShowForAnswer raise the same box, but only the latter hands
// back the button.
long WxMessageStyle(uint32_t style) {
  long wxStyle = 0;
  switch (style & 0x0Fu) {
  case 1:
    wxStyle = wxOK | wxCANCEL;
    break;
  case 3:
    wxStyle = wxYES_NO | wxCANCEL;
    break;
  case kMessageYesNo:
    wxStyle = wxYES_NO;
    break;
  default:
    wxStyle = wxOK;
    break;
  }
  switch (style & 0xF0u) {
  case kMessageIconError:
    return wxStyle | wxICON_ERROR;
  case kMessageIconQuestion:
    return wxStyle | wxICON_QUESTION;
  case kMessageIconWarning:
    return wxStyle | wxICON_WARNING;
  case kMessageIconInformation:
    return wxStyle | wxICON_INFORMATION;
  default:
    return wxStyle | wxICON_NONE;
  }
}

AdminMessage::AdminMessage(uint32_t style, const SharedString& title)
    : style_(style), title_(title.IsBlank() ? GetLocalizedText(kRowInfoTitle) : title) {
}

AdminMessage& AdminMessage::AppendText(const SharedString& text) {
  text_ += text;
  return *this;
}

AdminMessage& AdminMessage::AppendText(const char* text) {
  if (text != nullptr) {
    text_ += text;
  }
  return *this;
}

AdminMessage& AdminMessage::Apply(Manipulator manipulator) {
  return manipulator(*this);
}

AdminMessage& AdminMessage::Show(AdminMessage& message) {
  (void)message.ShowForAnswer();
  return message;
}

int AdminMessage::ShowForAnswer() const {
  // The owner is looked up at the moment of showing, so a message built earlier still belongs to
  // the dialog that is open now.
  const PanelAppContext* context = GetPanelAppContext();
  wxWindow* owner = MessageOwner(context != nullptr ? context->OwnerWindow() : nullptr);
  wxMessageDialog box(owner, WxFromAnsi(text_), WxFromAnsi(title_), WxMessageStyle(style_));
  return box.ShowModal();
}

SharedString FormatTimeHHMM(const TimeOfDay& time) {
  return FormatTimeOfDay(time, 1);
}

} // namespace brask
