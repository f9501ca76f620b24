// PtrArray: the growable list of owned items used for every list in both programs, with its
// own optional Lock, and the typed arrays of the foundation's item types (StringArray,
// WideStringArray, IntArray, TextRowArray, WideTextRowArray).
//
// Positions run from 1 to Count(); every find returns a position or 0 for "not found". Append
// stores an owned copy of the item; RemoveAt and Clear destroy items. The slot buffer starts
// at 8 and doubles when full, and it never shrinks while the array lives (Clear keeps it, so
// lists refilled for every message do not reallocate).
//
// Locking: every operation takes the array's own Lock, which does nothing until the owner of
// a shared array calls Create. The lock is recursive, so operations nest freely. Operations
// that read a second array (AppendAll, Assign, AddMissing, Equals) take this array's lock
// first and the other's inside it; two threads must not run them on the same pair of arrays
// in opposite directions at once. Pointers returned by At, First and Last stay valid only
// while no other thread removes the item: callers that share a list hold its lock for the
// whole loop (LockGuard guard(list)).
#pragma once

#include "foundation/lock.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace brask {

class IntArray;
class IpNetworkArray;

// How an array makes its owned copy of an item. The default uses the item's copy
// constructor; an item type whose copy is an operation of its own specialises this.
template <typename T>
struct PtrArrayItemTraits {
  static std::unique_ptr<T> Copy(const T& item) { return std::make_unique<T>(item); }
};

template <typename T>
class PtrArray : public Lock {
public:
  using Item = T;

  // An empty array with no buffer; locking off.
  PtrArray() = default;

  // A new array holding copies of source's items (read under source's lock); locking off.
  PtrArray(const PtrArray& source) : Lock() { AppendAll(source); }

  // Takes over source's items (read under source's lock), leaving source empty without a
  // buffer; locking off. Only for arrays that no other thread can reach.
  PtrArray(PtrArray&& source) noexcept : Lock() {
    LockGuard guard(source);
    items_.swap(source.items_);
  }

  // Arrays are filled by Assign, not by assignment.
  PtrArray& operator=(const PtrArray&) = delete;
  PtrArray& operator=(PtrArray&&) = delete;

  // Destroys every item and the buffer, then the lock.
  ~PtrArray() override { Clear(); }

  // Number of items. Thread-safe (read under the lock).
  uint32_t Count() const {
    LockGuard guard(*this);
    return static_cast<uint32_t>(items_.size());
  }

  bool IsEmpty() const { return Count() == 0; }

  // Number of item slots in the buffer, 0 without a buffer. Thread-safe.
  uint32_t Capacity() const {
    LockGuard guard(*this);
    return static_cast<uint32_t>(items_.capacity());
  }

  // Makes the buffer hold n slots. Returns false (and changes nothing) when it already holds
  // n or more, true when it grew. Thread-safe.
  bool Reserve(uint32_t n) {
    LockGuard guard(*this);
    if (items_.capacity() >= n) {
      return false;
    }
    items_.reserve(n);
    return true;
  }

  // Grows a buffer-less array to 8 slots and a full one to twice its slots. Returns true
  // when it grew. Thread-safe.
  bool GrowIfFull() {
    LockGuard guard(*this);
    if (items_.capacity() == 0) {
      return Reserve(8);
    }
    if (items_.size() >= items_.capacity()) {
      return Reserve(static_cast<uint32_t>(items_.capacity() * 2));
    }
    return false;
  }

  // Appends an owned copy of item at position Count() + 1. Returns the array. Thread-safe.
  PtrArray& Append(const T& item) { return AppendOwned(PtrArrayItemTraits<T>::Copy(item)); }

  // Appends an item made by the caller; the array owns it from now on (null is ignored).
  // Returns the array. Thread-safe.
  PtrArray& AppendOwned(std::unique_ptr<T> item) {
    if (item == nullptr) {
      return *this;
    }
    LockGuard guard(*this);
    GrowIfFull();
    items_.push_back(std::move(item));
    return *this;
  }

  // Appends copies of all of other's items, after reserving room for them in one step when other
  // holds items: the smallest capacity of the doubling rule (8, 16, 32 ...) that holds this
  // array's items and other's. The room follows the count, never other's capacity: a list that
  // once held many items (a header field of a thousand lines, a buffer reused for the next field)
  // would otherwise hand its slots to every copy made of it. Holds this array's lock throughout
  // and other's lock while copying each item, so other may change meanwhile (its count is re-read
  // for every item). Appending an array to itself appends copies of the items it held at the
  // start. Thread-safe (see the lock order above).
  void AppendAll(const PtrArray& other) {
    LockGuard guard(*this);
    if (&other == this) {
      const size_t n = items_.size();
      for (size_t i = 0; i < n; ++i) {
        Append(*items_[i]);
      }
      return;
    }
    size_t otherCount = 0;
    {
      LockGuard otherGuard(other);
      otherCount = other.items_.size();
    }
    if (otherCount != 0) { // an empty source reserves nothing, even with a buffer
      const size_t needed = items_.size() + otherCount;
      size_t capacity = items_.capacity() == 0 ? 8 : items_.capacity();
      while (capacity < needed) {
        capacity *= 2;
      }
      Reserve(static_cast<uint32_t>(capacity));
    }
    for (size_t i = 0;; ++i) {
      std::unique_ptr<T> copy;
      {
        LockGuard otherGuard(other);
        if (i >= other.items_.size()) {
          break;
        }
        copy = PtrArrayItemTraits<T>::Copy(*other.items_[i]);
      }
      AppendOwned(std::move(copy));
    }
  }

  // Copies the item at position into itemOut. Returns false (itemOut untouched) when position
  // is 0 or beyond Count(). Thread-safe.
  bool GetAt(uint32_t position, T& itemOut) const {
    LockGuard guard(*this);
    if (position == 0 || position > items_.size()) {
      return false;
    }
    itemOut = *items_[position - 1];
    return true;
  }

  // The item at position (owned by the array), null when position is 0 or beyond Count().
  // The slot is read under the lock; see the note on shared lists above.
  T* At(uint32_t position) {
    LockGuard guard(*this);
    return position == 0 || position > items_.size() ? nullptr : items_[position - 1].get();
  }

  const T* At(uint32_t position) const { return const_cast<PtrArray*>(this)->At(position); }

  // The first item, null for an empty array.
  T* First() { return At(1); }

  const T* First() const { return At(1); }

  // The last item, null for an empty array. Count and item are read under one lock, so the
  // result is an item that was last at one moment even while other threads remove items.
  T* Last() {
    LockGuard guard(*this);
    return items_.empty() ? nullptr : items_.back().get();
  }

  const T* Last() const { return const_cast<PtrArray*>(this)->Last(); }

  // Destroys the item at position and moves the items after it one position down; nothing
  // when position is 0 or beyond Count(). Thread-safe.
  void RemoveAt(uint32_t position) {
    LockGuard guard(*this);
    if (position == 0 || position > items_.size()) {
      return;
    }
    items_.erase(items_.begin() + (position - 1));
  }

  // Destroys the item at position and stores a copy of item in its place; the other items keep
  // their positions. Returns false (nothing changed) when position is 0 or beyond Count().
  // Thread-safe.
  bool SetAt(uint32_t position, const T& item) {
    return ReplaceOwnedAt(position, PtrArrayItemTraits<T>::Copy(item));
  }

  // The same with an item made by the caller, which the array owns from now on when the
  // position is valid (a null item is refused). Thread-safe: the old item is destroyed and the
  // new one stored under one hold of the lock.
  bool ReplaceOwnedAt(uint32_t position, std::unique_ptr<T> item) {
    if (item == nullptr) {
      return false;
    }
    LockGuard guard(*this);
    if (position == 0 || position > items_.size()) {
      return false;
    }
    items_[position - 1] = std::move(item);
    return true;
  }

  // Stores a copy of item at position, moving the items from position on one up, when
  // 1 <= position <= Count(); any other position appends. Thread-safe.
  void InsertAt(uint32_t position, const T& item) {
    std::unique_ptr<T> copy = PtrArrayItemTraits<T>::Copy(item);
    LockGuard guard(*this);
    if (position == 0 || position > items_.size()) {
      AppendOwned(std::move(copy));
      return;
    }
    GrowIfFull();
    items_.insert(items_.begin() + (position - 1), std::move(copy));
  }

  // Destroys every item for which match(item) is true in one pass; the others keep their order.
  // Returns the number removed. Thread-safe; match runs under the lock and must not take other
  // locks.
  template <typename Match>
  uint32_t RemoveIf(Match match) {
    LockGuard guard(*this);
    const size_t before = items_.size();
    std::erase_if(items_, [&](const std::unique_ptr<T>& item) { return match(*item); });
    return static_cast<uint32_t>(before - items_.size());
  }

  // Destroys every item; the buffer and its capacity stay. Thread-safe.
  void Clear() {
    LockGuard guard(*this);
    // Every item is a heap object of its own, and a string item points to a representation of
    // its own again. An array that is freed long after it was filled (the lines of a message)
    // has neither in the cache, and freeing the items in turn would wait for each of those
    // reads one after another; fetching them some items ahead lets the reads overlap.
    constexpr size_t kItemsAhead = 16;
    constexpr size_t kRepsAhead = 8;
    const size_t n = items_.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kItemsAhead < n) {
        __builtin_prefetch(items_[i + kItemsAhead].get());
      }
      if constexpr (std::is_base_of_v<BasicSharedString<char>, T> ||
                    std::is_base_of_v<BasicSharedString<char16_t>, T>) {
        if (i + kRepsAhead < n) {
          __builtin_prefetch(items_[i + kRepsAhead]->GetRep());
        }
      }
      items_[i].reset();
    }
    items_.clear();
  }

  // The position of the first item for which match(item) is true, 0 when none. Thread-safe;
  // match runs under the lock and must not take other locks.
  template <typename Match>
  uint32_t FindIf(Match match) const {
    LockGuard guard(*this);
    for (size_t i = 0; i < items_.size(); ++i) {
      if (match(*items_[i])) {
        return static_cast<uint32_t>(i + 1);
      }
    }
    return 0;
  }

private:
  std::vector<std::unique_ptr<T>> items_ GUARDED_BY(*this);
};

// A list of narrow strings; items share their representation with the appended string.
class StringArray : public PtrArray<SharedString> {
public:
  StringArray() = default;
  StringArray(const StringArray& source) = default;
  StringArray(StringArray&& source) noexcept = default;
  ~StringArray() override;

  // A new array holding the one text.
  static StringArray FromString(const SharedString& text);

  // A new array holding the text of every network of the list, in order: FormatWithPrefix, or
  // the text as it was given for an entry that did not parse. Each network is read under the
  // list's lock, one at a time (ip_address.cpp).
  static StringArray FromIpNetworks(const IpNetworkArray& networks);

  // A new array holding copies of source's items.
  static StringArray CopyConstruct(const StringArray& source) { return StringArray(source); }

  // Replaces the items by copies of other's (nothing when other is this array). Thread-safe.
  void Assign(const StringArray& other);
  // Position of the first item with the same length and bytes as text, 0 when none.
  // Thread-safe.
  uint32_t IndexOf(const SharedString& text) const;
  // Appends text unless IndexOf finds it. Returns true when it was appended. Thread-safe.
  bool AddIfAbsent(const SharedString& text);
  // Appends each item of other that IndexOf does not find. Returns true when at least one
  // was appended. Thread-safe (this array's lock, then other's per item).
  bool AddMissing(const StringArray& other);

  // Stores text at position: within the count it replaces that item; beyond it, empty texts are
  // appended up to position - 1 and then text. Returns false (nothing changed) for position 0.
  // Thread-safe.
  bool SetAtGrow(uint32_t position, const SharedString& text);

  // RemoveAt and Clear under the names the list code uses.
  void RemoveStringAt(uint32_t position) { RemoveAt(position); }

  void DeleteStrings() { Clear(); }

  // List operations (list_ops.cpp). Each reads the items under the list's lock; thread-safe.

  // Position of the first item of the same length that equals text ignoring ASCII case, 0 when
  // none. No wildcards; trailing spaces count.
  uint32_t FindStringNoCase(const TextSlice& text) const;

  bool ContainsStringNoCase(const TextSlice& text) const { return FindStringNoCase(text) != 0; }

  // Appends text unless FindStringNoCase finds it. Returns true when it was appended.
  bool AddUniqueNoCase(const SharedString& text);
  // True when every item is empty or only spaces; true for an empty list.
  bool AllBlank() const;
  // Writes every item followed by CR LF into a file created anew at path (replacing one that
  // exists only once every line is written and synced). Returns true when the file was created
  // and every line written (an empty list gives an empty file); the first failed write ends the
  // writing and leaves an existing file as it was. A path that names no regular file is refused
  // (DurableFileWriter), except that with devicesInPlace a character device such as /dev/null
  // is written in place (for a status dump an administrator may send there).
  [[nodiscard]] bool SaveLines(const SharedString& path, bool devicesInPlace = false) const;
  // Appends every line of the file at path (LF ends a line, a CR before it is dropped, an
  // unterminated last line counts); the list is not cleared first. Returns false only when the
  // file cannot be opened (the list is then unchanged).
  [[nodiscard]] bool LoadLines(const SharedString& path);
  // For every item "a:b" (split at the first ':') appends a to namesOut and b to valuesOut;
  // items without ':' are skipped. The outputs are not cleared first.
  void SplitPairs(StringArray& namesOut, StringArray& valuesOut) const;

  // List texts (unique_id.cpp).

  // Clears textOut and fills it with the items joined by ':' (the names of mail exchangers)
  // and stores the first number of preferences in firstOut (untouched when preferences is
  // empty). Returns true when the list holds at least one item; false leaves textOut empty and
  // firstOut untouched.
  [[nodiscard]] bool JoinWithColons(const IntArray& preferences, SharedString& textOut,
                                    int32_t& firstOut) const;
};

// A list of wide strings (UTF-16); items share their representation with the appended string.
class WideStringArray : public PtrArray<WideString> {
public:
  WideStringArray() = default;
  WideStringArray(const WideStringArray& source) = default;
  WideStringArray(WideStringArray&& source) noexcept = default;
  ~WideStringArray() override;

  static WideStringArray CopyConstruct(const WideStringArray& source) {
    return WideStringArray(source);
  }

  // One new string: every item followed by separator, the last one too; a null or empty
  // separator adds nothing. Items are read under list's lock. (text_replace.cpp)
  static WideString Join(const WideStringArray& list, const char16_t* separator);

  // List operations (list_ops.cpp). Each reads the items under the list's lock; thread-safe.

  // True when every item is empty or only spaces; true for an empty list.
  bool AllBlankWide() const;
  // Writes a file created anew at path: the byte-order mark of the encoding, then every item as
  // one line. kind kEncodingUtf8 (1): UTF-8 with EF BB BF; kEncodingUtf16 (2): UTF-16LE with
  // FF FE; any other kind: the ANSI code page without a mark. Returns true when the file was
  // created and every line written.
  [[nodiscard]] bool SaveWideLines(const SharedString& path, int kind) const;
  // Appends every line of the file at path as UTF-16, detecting its encoding (UTF-8 or UTF-16LE
  // by their byte-order marks or a zero second byte, else ANSI). The list is not cleared first.
  // Returns false only when the file cannot be opened.
  [[nodiscard]] bool LoadWideLines(const SharedString& path);
  // For every item "a:b" (split at the first ':') appends a, converted to the ANSI code page, to
  // namesOut and b to valuesOut; items without ':' are skipped. Outputs are not cleared first.
  void SplitPairs(StringArray& namesOut, WideStringArray& valuesOut) const;
  // Appends every item of source, cleaned (CleanedWideText), to target, dropping the items that
  // are blank after cleaning. Returns the number appended. Thread-safe (source's lock, then
  // target's per item).
  static uint32_t AppendCleaned(const WideStringArray& source, WideStringArray& target);
};

// A text of a configured list with leading and trailing blanks removed and then one pair of
// enclosing double quotes removed (the blanks inside the quotes stay). (list_ops.cpp)
WideString CleanedWideText(const WideString& text);

// A list of 32-bit numbers.
class IntArray : public PtrArray<int32_t> {
public:
  IntArray() = default;
  IntArray(const IntArray& source) = default;
  IntArray(IntArray&& source) noexcept = default;
  ~IntArray() override;

  // Clear under the name the list code uses.
  void FreeItems() { Clear(); }
};

// A table of rows, each row a StringArray of cell texts.
class TextRowArray : public PtrArray<StringArray> {
public:
  TextRowArray() = default;
  ~TextRowArray() override;
};

// A table of rows, each row a WideStringArray of lines (the disclaimer texts of the rules).
class WideTextRowArray : public PtrArray<WideStringArray> {
public:
  WideTextRowArray() = default;
  ~WideTextRowArray() override;
};

} // namespace brask
