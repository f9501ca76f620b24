// The line layout of the spam pages of the Options sheet: controls one below the other, runs of
// labelled fields sharing a three-column grid (label, field, unit or button) so that their
// fields line up. Texts are message rows in the page's language; control ids are window ids.
// GUI thread only.
#pragma once

#include "foundation/message_text.h"

#include <wx/string.h>

#include <cstdint>

class wxBoxSizer;
class wxFlexGridSizer;
class wxSizer;
class wxWindow;

namespace brask {

// Widths of the spam pages' fields, in dialog units.
inline constexpr int kSpamNumberWidthUnits = 50;
inline constexpr int kSpamActionWidthUnits = 200;

class SpamLayout {
public:
  SpamLayout(wxWindow& page, uint32_t language);

  void Check(const MessageRow& text, int32_t id);
  void Button(const MessageRow& text, int32_t id);
  // A fixed text wrapped at the note width.
  void Note(const MessageRow& text);
  // A labelled edit of the width; unit, when given, stands to its right.
  void Field(const MessageRow& label, int32_t id, int widthUnits, const MessageRow* unit);
  // A labelled drop-down list; button, when given, stands to its right.
  void Combo(const MessageRow& label, int32_t id, int widthUnits, const MessageRow* button,
             int32_t buttonId);
  // A check box whose label a drop-down list continues.
  void CheckWithCombo(const MessageRow& text, int32_t checkId, int32_t comboId, int widthUnits);
  // A label over a bound list with "&New", "&Edit", "&Delete" (listId + 1 to + 3) beside it and,
  // when given, one more button below them.
  void List(const MessageRow& label, int32_t listId, const MessageRow* extra, int32_t extraId);
  // The lines added after this call stand indented under the previous one, until Outdent.
  void Indent();
  void Outdent();
  void Finish();

private:
  wxString Text(const MessageRow& row) const;
  int Units(int units) const;
  // One line of the grid: the label, the control and what stands to its right (or nothing).
  void Labelled(const MessageRow& label, wxWindow* control, wxWindow* right);
  void Line(wxWindow* control);

  wxWindow& page_;
  uint32_t language_;
  wxBoxSizer* column_;              // owned by the page once set
  wxWindow* parent_;                // the page
  wxSizer* lines_;                  // the page's column or the current indented block
  wxFlexGridSizer* grid_ = nullptr; // the current run of labelled fields
};

} // namespace brask
