// The binding of one list box to one list key of "brask.ini": a working copy of the key's entries
// (values and the comment of each) that moves between the configuration store and the list box,
// and the New, Edit and Delete operations of the buttons beside the box.
//
// Each line of the list box carries the 1-based index of its entry as item data. Lines are kept
// in the case-sensitive code-point order of their texts (the same on every machine), so reading
// the box back stores the entries in that order; an edited line keeps its place until the next
// refill. A binding told to keep the stored order (KeepStoredOrder) shows its lines in entry
// order instead, a new entry last, so an unchanged save writes the key back as it was stored.
// The current line of the multiple-selection box is kept by TrackListBoxCurrentLine
// (list_box_helpers.h): before any click it is the first line.
//
// Value kinds: 5 a text list, 7 a UTF-16 text list, 8 a list of IP addresses and networks. The
// entries of a UTF-16 key stay UTF-16 in the binding, so an entry nobody edited goes back to the
// store unchanged. An IP entry is stored as IpNetwork::FormatWithPrefix writes it; one that does
// not read as an address or network is refused and the entry dialog opens again.
//
// GUI thread only. Nothing reaches the store before SaveToConfig.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <wx/string.h>

#include <cstdint>

class wxListBox;
class wxWindow;

namespace brask {

class CDataExchange;

inline constexpr int32_t kListKindText = 5;
inline constexpr int32_t kListKindWideText = 7;
inline constexpr int32_t kListKindAddress = 8;

class IniListBinding {
public:
  IniListBinding();
  IniListBinding(const IniListBinding&) = delete;
  IniListBinding& operator=(const IniListBinding&) = delete;
  virtual ~IniListBinding();

  // Stores the owner (not owned; the window that holds the list box), the exact key name, the
  // list box's id, the base name of the two-field entry dialog ("EditIP", "EditDomain" ...) and
  // the value kind.
  void Bind(wxWindow* owner, const char* keyName, int32_t listBoxId, const char* editDialog,
            int32_t valueKind);

  // The list box shows the entries in their stored order (a new one last) instead of sorting
  // them. Before the box is first filled.
  void KeepStoredOrder() { sorted_ = false; }

  // Replaces the working copy by the key's value and comments in the application context's
  // store. Nothing when there is no store.
  void LoadFromConfig();
  // Writes the working copy into the key's value and comments. False when there is no store or
  // the store refused (an unregistered name).
  [[nodiscard]] bool SaveToConfig() const;

  // The owner's data exchange: saving reads the list box back, loading refills it. Returns 1.
  int Exchange(CDataExchange& dx);
  // Empties the list box and adds one line per entry. Returns 1 (0 when there is no box).
  int Refill();
  // Takes the entries in the list box's line order; lines whose item data names no entry are
  // skipped.
  void ReadBackFromList();

  // The entry index of the current line; 0 when the box is empty or missing.
  uint32_t GetCurrentIndex();
  // The entry indices of the selected lines in line order; the single index 0 for an empty box;
  // empty when nothing is selected.
  IntArray GetSelectedIndices();

  // The buttons. Each returns true when the working copy changed.
  bool AddEntry();
  bool EditEntry();
  bool DeleteEntries();
  // Appends every text of other not yet among the values (exact comparison); comments are not
  // extended. True (after a refill) when something was added.
  bool MergeEntries(const StringArray& other);

  // The working copy. Values(): the narrow entries of kinds 5 and 8; WideValues(): those of
  // kind 7.
  uint32_t Count() const;

  const StringArray& Values() const { return values_; }

  const WideStringArray& WideValues() const { return wideValues_; }

  const StringArray& Comments() const { return comments_; }

  const SharedString& KeyName() const { return keyName_; }

private:
  struct Entry {
    wxString value;
    wxString comment;
  };

  wxListBox* ListBox() const;

  bool IsWide() const { return valueKind_ == kListKindWideText; }

  // The text of entry index as the list box shows it.
  wxString LineText(uint32_t index) const;
  // Adds the line of entry index at its place in code-point order (last when unsorted).
  int AddLine(uint32_t index);
  // Replaces the line carrying index by its new text at the same position.
  void ReplaceLine(uint32_t index);
  // Runs the entry dialog on entry until it is closed with OK and the entry can be stored (its
  // text converted and checked); false when it is cancelled.
  bool RunEntryDialog(Entry& entry);
  // Stores a checked entry at index (Count() + 1 appends).
  void StoreEntry(uint32_t index, const Entry& entry);
  // Keeps the entries at the given indices, in that order.
  void KeepEntries(const std::vector<uint32_t>& indices);

  wxWindow* owner_ = nullptr;
  SharedString keyName_;
  int32_t listBoxId_ = 0;
  SharedString editDialog_;
  int32_t valueKind_ = 0;
  bool sorted_ = true;
  StringArray values_;
  WideStringArray wideValues_;
  StringArray comments_;
};

// Where text goes among lines in code-point order: the position after every line that does not
// sort after it (so equal texts keep their order).
int CodePointInsertPosition(const wxListBox& box, const wxString& text);

} // namespace brask
