// The line layout of the Options pages that group their controls in boxes and columns (the
// Blocking pages, the Global Exclude pages): controls one below the other, on the page or inside
// the current group box, optionally in side-by-side columns. Texts are message rows in the page's
// language; control ids are window ids. GUI thread only.
#pragma once

#include "foundation/message_text.h"

#include <wx/string.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

class wxSize;
class wxSizer;
class wxWindow;

namespace brask {

// A button beside a list: its text and id.
struct SideButton {
  const MessageRow* text;
  int32_t id;
};

class BlockLayout {
public:
  BlockLayout(wxWindow& page, uint32_t language);

  // Lines go into a group box with the title until EndGroup (the box stands where the next line
  // would: on the page or in the current column). A null title leaves the box untitled.
  void BeginGroup(const MessageRow* title);
  void EndGroup();

  // Lines go into side-by-side columns (the first one now, the next at NextColumn) until
  // EndColumns.
  void BeginColumns();
  void NextColumn();
  void EndColumns();

  void Check(const MessageRow& text, int32_t id);
  void Label(const MessageRow& text);
  // A fixed text wrapped at the note width.
  void Note(const MessageRow& text);
  void Button(const MessageRow& text, int32_t id);
  // An empty line of one gap: below a list that ends a group box, so that the box's frame does
  // not run over it.
  void Space();

  // A bound list box (listId, several lines selectable, not sorted by the toolkit) with "&New",
  // "&Edit", "&Delete" and the further buttons in a column beside it, under its label.
  void List(const MessageRow& label, int32_t listId, int32_t newId, int32_t editId,
            int32_t deleteId, std::initializer_list<SideButton> further = {});
  // A labelled number edit with its unit to the right; a null label leaves the edit first.
  void Number(const MessageRow* label, int32_t id, const MessageRow* unit);
  // A labelled text edit of the width (dialog units).
  void TextField(const MessageRow& label, int32_t id, int widthUnits);
  // A check list (lines with a check box each; filled by the page) of the size (dialog units)
  // under its label (none when null).
  void CheckList(const MessageRow* label, int32_t id, int widthUnits, int heightUnits);
  // "Action:" with its drop-down list and, when given, a button to the right.
  void Action(int32_t actionId, const MessageRow* button, int32_t buttonId);

  // A vertical column of buttons.
  wxSizer* ButtonColumn(const std::vector<SideButton>& buttons);
  // Any row built on Parent().
  void Row(wxSizer* row);

  wxWindow& Parent() const { return *parent_; }

  wxSize DialogSize(int width, int height) const;

  void Finish();

private:
  wxString Text(const MessageRow& row) const;
  int Units(int units) const;
  void Line(wxWindow* control);

  wxWindow& page_;
  uint32_t language_;
  wxSizer* column_;               // owned by the page once set
  wxWindow* parent_;              // the page or the current group's box
  wxSizer* lines_;                // the page's column, the current group or column
  wxSizer* groupOuter_ = nullptr; // what holds the current group
  wxSizer* outer_ = nullptr;      // what holds the columns
  wxSizer* columns_ = nullptr;    // the row of columns
};

} // namespace brask
