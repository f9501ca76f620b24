// The line layout of the Options pages that group their controls in boxes (the record-keeping
// pages of the General group and the Virus group): lines one below the other, on the page or
// inside a group box, runs of labelled fields sharing a three-column grid (label, field, and a
// unit text or a button to the right) so that their fields line up. Texts are message rows in
// the page's language; control ids are window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"

#include <wx/string.h>

#include <cstdint>

class wxBoxSizer;
class wxFlexGridSizer;
class wxSizer;
class wxWindow;

namespace brask {

class BoxLayout {
public:
  BoxLayout(wxWindow& page, uint32_t language);

  // The lines after Group stand in a group box with the title, until the next Group or EndGroup
  // (then they stand on the page again).
  void Group(const MessageRow& title);
  void EndGroup();
  // The lines after Indent stand indented under the previous one, until Outdent.
  void Indent();
  void Outdent();

  void Check(const MessageRow& text, int32_t id);
  // A labelled edit of the width; unit, when given, stands to its right.
  void Field(const MessageRow& label, int32_t id, int widthUnits, const MessageRow* unit);
  // A labelled edit with a button to its right.
  void FieldWithButton(const MessageRow& label, int32_t id, int widthUnits,
                       const MessageRow& button, int32_t buttonId);
  // A labelled drop-down list (the toolkit's choice control: its items keep the order they are
  // added in, so an item's index is what the page stores).
  void Choice(const MessageRow& label, int32_t id, int widthUnits);
  // A drop-down list without a label.
  void Choice(int32_t id, int widthUnits);
  // A check box continued on its line by an edit of the width and the unit after it; the check
  // box takes the label's place in a run of labelled fields.
  void CheckWithField(const MessageRow& text, int32_t checkId, int32_t fieldId, int widthUnits,
                      const MessageRow& unit);
  // Buttons side by side on one line.
  void Buttons(const MessageRow& first, int32_t firstId, const MessageRow& second,
               int32_t secondId);
  // A fixed text wrapped at the width.
  void Note(const MessageRow& text, int widthUnits);
  // Gives the page its sizer and size.
  void Finish();

private:
  wxString Text(const MessageRow& row) const;
  int Units(int units) const;
  // One line of the grid: the label, the control and what stands to its right (or nothing).
  void Labelled(const MessageRow& label, wxWindow* control, wxWindow* right);
  // The current run of labelled fields, begun when there is none.
  wxFlexGridSizer& Grid();
  void Line(wxWindow* control);
  void LineSizer(wxSizer* sizer);

  wxWindow& page_;
  uint32_t language_;
  wxBoxSizer* column_;              // owned by the page once set
  wxWindow* parent_;                // the page or the current group box
  wxSizer* group_ = nullptr;        // the current group box's sizer, or null
  wxSizer* lines_;                  // where lines go: the column, the group or an indented block
  wxFlexGridSizer* grid_ = nullptr; // the current run of labelled fields
};

} // namespace brask
