// The list-box and combo-box helpers and the record of a multiple-selection box's current line.
#include "panel/shell/list_box_helpers.h"

#include "panel/resources/wx_text.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/window_helpers.h"
#include "panel/shell/window_texts.h"

#include <wx/clntdata.h>
#include <wx/combobox.h>
#include <wx/listbox.h>

#include <algorithm>
#include <utility>

namespace brask {
namespace {

// The current line of a tracked box, kept as the box's own client object (the box deletes it).
class CurrentLineRecord : public wxClientData {
public:
  int line = 0;
};

CurrentLineRecord* RecordOf(wxListBox& box) {
  return dynamic_cast<CurrentLineRecord*>(box.wxEvtHandler::GetClientObject());
}

// The keys that move the focus line: Up and Down by one, Page Up and Page Down by a page, Home
// and End to the ends. The box then moves its own focus to the same line.
int LineAfterKey(const wxListBox& box, int line, int keyCode) {
  const int count = static_cast<int>(box.GetCount());
  const int page = std::max(box.GetCountPerPage() - 1, 1);
  switch (keyCode) {
  case WXK_UP:
  case WXK_NUMPAD_UP:
    return line - 1;
  case WXK_DOWN:
  case WXK_NUMPAD_DOWN:
    return line + 1;
  case WXK_PAGEUP:
  case WXK_NUMPAD_PAGEUP:
    return line - page;
  case WXK_PAGEDOWN:
  case WXK_NUMPAD_PAGEDOWN:
    return line + page;
  case WXK_HOME:
  case WXK_NUMPAD_HOME:
    return 0;
  case WXK_END:
  case WXK_NUMPAD_END:
    return count - 1;
  default:
    return line;
  }
}

void WarnNoItemSelected() {
  AdminMessage(kMessageIconWarning, kAdminTitle)
      .AppendText(GetLocalizedText(kRowNoItemSelected))
      .Apply(AdminMessage::Show);
}

SharedString LineText(const wxListBox& box, int line) {
  return AnsiFromWxOrQuestionMarks(box.GetString(static_cast<unsigned int>(line)));
}

// Appends each text that box does not hold as a whole line, letter case ignored.
void AddMissingStrings(wxItemContainer& box, const StringArray& texts) {
  for (uint32_t i = 1; i <= texts.Count(); ++i) {
    SharedString text;
    if (texts.GetAt(i, text) && box.FindString(WxFromAnsi(text), false) == wxNOT_FOUND) {
      box.Append(WxFromAnsi(text));
    }
  }
}

} // namespace

void TrackListBoxCurrentLine(wxListBox& box) {
  if (RecordOf(box) != nullptr) {
    return;
  }
  box.wxEvtHandler::SetClientObject(new CurrentLineRecord); // owned by the box
  box.Bind(wxEVT_LEFT_DOWN, [&box](wxMouseEvent& event) {
    const int line = box.HitTest(event.GetPosition());
    if (line != wxNOT_FOUND) {
      SetListBoxCurrentLine(box, line);
    }
    event.Skip();
  });
  box.Bind(wxEVT_LISTBOX, [&box](wxCommandEvent& event) {
    // The line whose selection the click or key changed.
    if (event.GetInt() >= 0) {
      SetListBoxCurrentLine(box, event.GetInt());
    }
    event.Skip();
  });
  box.Bind(wxEVT_KEY_DOWN, [&box](wxKeyEvent& event) {
    SetListBoxCurrentLine(box, LineAfterKey(box, ListBoxCurrentLine(box), event.GetKeyCode()));
    event.Skip();
  });
}

int ListBoxCurrentLine(wxListBox& box) {
  const int count = static_cast<int>(box.GetCount());
  if (!box.HasMultipleSelection()) {
    return box.GetSelection(); // wxNOT_FOUND is -1
  }
  if (count == 0) {
    return -1;
  }
  const CurrentLineRecord* record = RecordOf(box);
  const int line = record != nullptr ? record->line : 0;
  return std::clamp(line, 0, count - 1); // deleted lines leave the last one current
}

void SetListBoxCurrentLine(wxListBox& box, int line) {
  CurrentLineRecord* record = RecordOf(box);
  const int count = static_cast<int>(box.GetCount());
  if (record != nullptr && count > 0) {
    record->line = std::clamp(line, 0, count - 1);
  }
}

void DeleteSelectedListBoxItems(wxListBox& box) {
  wxArrayInt selected;
  if (!box.HasMultipleSelection() || box.GetSelections(selected) == 1) {
    DeleteSelectedListBoxItem(box);
    return;
  }
  if (selected.empty()) {
    WarnNoItemSelected();
    return;
  }
  if (!ConfirmYesNo(GetLocalizedText(kRowDeleteSelectedItems))) {
    return;
  }
  std::sort(selected.begin(), selected.end());
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    box.Delete(static_cast<unsigned int>(*it)); // the last first: earlier positions stay valid
  }
  SetListBoxCurrentLine(box, ListBoxCurrentLine(box));
}

void DeleteSelectedListBoxItem(wxListBox& box) {
  const int line = ListBoxCurrentLine(box);
  if (line < 0) {
    WarnNoItemSelected();
    return;
  }
  if (!ConfirmYesNo(GetLocalizedText(kRowDeleteSelectedItem))) {
    return;
  }
  box.Delete(static_cast<unsigned int>(line));
  SetListBoxCurrentLine(box, line);
}

int ListBoxAddString(wxListBox& box, const SharedString& text) {
  return box.Append(WxFromAnsi(text));
}

void ListBoxReplaceString(wxListBox& box, int position, const SharedString& text) {
  if (position < 0 || position >= static_cast<int>(box.GetCount())) {
    return;
  }
  box.Delete(static_cast<unsigned int>(position));
  if (box.IsSorted()) {
    box.Append(WxFromAnsi(text)); // a sorted box keeps its order; it takes no position
    return;
  }
  box.Insert(WxFromAnsi(text), static_cast<unsigned int>(position));
}

bool GetSelectedListBoxText(wxListBox& box, int& positionOut, SharedString& textOut) {
  const int line = ListBoxCurrentLine(box);
  if (line < 0) {
    WarnNoItemSelected();
    return false;
  }
  positionOut = line;
  textOut = LineText(box, line);
  return true;
}

bool GetSelectedListBoxTexts(wxListBox& box, IntArray& positionsOut, StringArray& textsOut) {
  wxArrayInt selected;
  if (!box.HasMultipleSelection() || box.GetSelections(selected) == 1) {
    int position = -1;
    SharedString text;
    if (!GetSelectedListBoxText(box, position, text)) {
      return false;
    }
    positionsOut.Append(position);
    textsOut.Append(text);
    return true;
  }
  if (selected.empty()) {
    WarnNoItemSelected();
    return false;
  }
  std::sort(selected.begin(), selected.end());
  for (const int line : selected) {
    positionsOut.Append(line);
    textsOut.Append(LineText(box, line));
  }
  return true;
}

void AddMissingListBoxStrings(wxListBox& box, const StringArray& texts) {
  AddMissingStrings(box, texts);
}

void AddMissingComboStrings(wxComboBox& box, const StringArray& texts) {
  AddMissingStrings(box, texts);
}

void EnableListButtons(wxWindow& owner, int32_t listBoxId, int32_t newId, int32_t editId,
                       int32_t deleteId) {
  auto* box = dynamic_cast<wxListBox*>(owner.FindWindow(listBoxId));
  const bool hasLines = box != nullptr && box->GetCount() > 0;
  for (const auto& [id, enabled] :
       {std::pair{newId, true}, std::pair{editId, hasLines}, std::pair{deleteId, hasLines}}) {
    if (wxWindow* control = owner.FindWindow(id)) {
      control->Enable(enabled);
    }
  }
}

} // namespace brask
