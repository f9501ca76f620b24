// Helpers for the list boxes and combo boxes of dialogs and pages that are not bound to a list key:
// adding, replacing and deleting lines, reading the current or selected lines, and adding the
// texts a box does not hold yet. Texts are the program's Windows-1252 texts.
//
// The current line: a single-selection list box's current line is its selected line. A
// multiple-selection list box has a current line of its own (the line with the focus), which the
// toolkit does not report on every platform: TrackListBoxCurrentLine keeps it, as the line last
// clicked or moved to with the keyboard; before any, and for a box that is not tracked, the first
// line is current.
//
// Helpers that need a selection and find none warn "No item selected!" (warning icon, title
// "Brask Admin") and change nothing. GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

class wxComboBox;
class wxListBox;
class wxWindow;

namespace brask {

// Starts keeping the current line of box (a second call changes nothing). The record lives and
// dies with the box.
void TrackListBoxCurrentLine(wxListBox& box);
// The current line of box as described above; -1 when the box has no line (or a single-selection
// box has no selected line).
int ListBoxCurrentLine(wxListBox& box);
// Makes line the current line of a tracked multiple-selection box (what a click on it does).
void SetListBoxCurrentLine(wxListBox& box, int line);

// Deletes the selected lines after asking "Delete selected items?" (several lines) or, for one
// selected line or a single-selection box, DeleteSelectedListBoxItem. Lines go from the last to
// the first.
void DeleteSelectedListBoxItems(wxListBox& box);
// Deletes the current line after asking "Delete selected item?".
void DeleteSelectedListBoxItem(wxListBox& box);

// Adds text as a new line (in order in a sorted box, else at the end). Returns its position.
int ListBoxAddString(wxListBox& box, const SharedString& text);
// Replaces the line at position by text at the same position (a sorted box puts it in its
// order); a position outside the box does nothing.
void ListBoxReplaceString(wxListBox& box, int position, const SharedString& text);

// The current line's position and text. False after the warning when there is none.
[[nodiscard]] bool GetSelectedListBoxText(wxListBox& box, int& positionOut, SharedString& textOut);
// Appends the position and text of every selected line, in ascending order, to the two arrays.
// A single-selection box, or one selected line, gives the current line (GetSelectedListBoxText).
// False after the warning when there is none.
[[nodiscard]] bool GetSelectedListBoxTexts(wxListBox& box, IntArray& positionsOut,
                                           StringArray& textsOut);

// Adds each text of texts, in order, that the box does not hold yet as a whole line (letter case
// ignored).
void AddMissingListBoxStrings(wxListBox& box, const StringArray& texts);
void AddMissingComboStrings(wxComboBox& box, const StringArray& texts);

// The buttons beside a list box of owner: New always enabled, Edit and Delete while the list box
// holds a line. Controls owner does not hold are skipped.
void EnableListButtons(wxWindow& owner, int32_t listBoxId, int32_t newId, int32_t editId,
                       int32_t deleteId);

} // namespace brask
