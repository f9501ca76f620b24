// The layouts of the record sheets' pages and of the record list dialogs, their texts in every
// language, and the "INET" picture of the record grids:
//   pages (400 x 200 dialog units each):
//   "Alias": group 3 "Forward" with the forwarded address 36 and the target address 37, group 4
//   "Options" with the check box 125;
//   "BlockAdr": group 3 with the kind list 38 and the blocked value 39 side by side, group 4
//   "Samples" with an example of each kind;
//   "UserAdr": group 3 "User Information" with the name 22 and the e-mail address 21;
//   dialogs (470 x 290 dialog units each):
//   "AliasList", "BlockList", "UserList": the placeholder 7 (replaced by the grid), "&New" 6,
//   "&Delete" 585, "&Edit" 584 and "Close" (2, the dialog's Cancel) below it.
// The registry holds them from the beginning. GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"

#include <wx/bitmap.h>

class wxDialog;

#include <span>

namespace brask {

#include "panel/resources/record_rows.inc"

// Control ids of the pages.
inline constexpr int32_t kCtlAliasFrom = 36;
inline constexpr int32_t kCtlAliasTo = 37;
inline constexpr int32_t kCtlAliasKeep = 125;
inline constexpr int32_t kCtlBlockKind = 38;
inline constexpr int32_t kCtlBlockValue = 39;
inline constexpr int32_t kCtlUserName = 22;
inline constexpr int32_t kCtlUserAddress = 21;
inline constexpr int32_t kCtlRecordGroup1 = 3;
inline constexpr int32_t kCtlRecordGroup2 = 4;

// Control ids of the list dialogs (Close is the layout's 2, the dialog's Cancel).
inline constexpr int32_t kCtlRecordGrid = 7;
inline constexpr int32_t kCtlRecordNew = 6;
inline constexpr int32_t kCtlRecordDelete = 585;
inline constexpr int32_t kCtlRecordEdit = 584;

inline constexpr const char* kAliasPageName = "Alias";
inline constexpr const char* kBlockPageName = "BlockAdr";
inline constexpr const char* kUserPageName = "UserAdr";
inline constexpr const char* kAliasListName = "AliasList";
inline constexpr const char* kBlockListName = "BlockList";
inline constexpr const char* kUserListName = "UserList";

// The text of the placeholder that the grid replaces.
inline constexpr const char* kGridPlaceholderText = "CUGCLASS";

// A button of a grid list dialog: its id, its text and its left edge in dialog units.
struct GridListButton {
  int32_t id;
  const MessageRow* text;
  int x;
};

// The layout shared by the dialogs that show one grid (470 x 290 dialog units): the placeholder
// gridId at 10,10 with size 450 x 245, which the grid replaces, and the buttons (50 x 14, wider
// where their text needs it, the row keeping its right edge) in one row below it at y 265, with
// their texts in the language.
void BuildGridListDialog(wxDialog& dialog, uint32_t language, int32_t gridId,
                         std::span<const GridListButton> buttons);

// The record lists' layout on BuildGridListDialog: the placeholder 7, "&New" 6, "&Delete" 585,
// "&Edit" 584 and "Close" (2); the route and translation lists share it.
void BuildRecordList(wxDialog& dialog, uint32_t language);

// The prefixed page and dialog entries of these layouts.
std::span<const PageTemplate> RecordPageTemplates();
std::span<const ResourceTemplate> RecordDialogTemplates();

// The record grids' picture "INET", 16 x 16 pixels.
wxBitmap LoadInetBitmap();

} // namespace brask
