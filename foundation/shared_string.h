// Shared, copy-on-write text types: SharedString (narrow, Windows-1252 bytes), WideString
// (UTF-16) and ByteBuffer (an owned, zero-filled work block).
//
// A string is one pointer to a representation that copies share until one of them writes. The
// share count is atomic, so copies may live in different threads; a single string object is used
// by one thread at a time. Every write makes the representation private first.
//
// Capacity grows in 32-character steps, not geometrically: a caller that builds a long text
// (a message, a joined list) calls Reserve first so that appends do not reallocate each time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace brask {

struct TextSlice;
struct WideSlice;
class ByteBuffer;
struct Rc4State;

// The representation behind one or more strings. Char is char (narrow) or char16_t (wide).
// Invariants (for every representation but the empty ones): length < capacity, capacity is a
// multiple of 32 and at least 32, buffer[length] == 0.
template <typename Char>
struct BasicStringRep {
  int32_t length = 0;
  int32_t capacity = 0;               // in characters, terminator included; 0 = empty buffer
  std::atomic<int32_t> shareCount{0}; // owners minus one
  Char* buffer = nullptr;

  // Reallocates to the capacity that holds length + extra characters and the terminator
  // (rounded up to 32, at least 32), copying the text. Returns the length.
  int32_t Grow(int32_t extra);
  // Grows for an append of extra characters: as Grow, but a representation that holds text gets
  // at least one and a half times its capacity (appends in a loop take amortised constant time).
  void GrowForAppend(int32_t extra);
  // A new private representation holding source's text with the minimal capacity.
  static BasicStringRep* CopyFrom(const BasicStringRep& source);
  // Appends n characters (nothing for null or n <= 0), growing when needed.
  void Append(const Char* chars, int32_t n);
  void AppendChar(Char ch);
  void AppendRepeated(Char ch, int32_t n);
  // Keeps count characters from start (see SharedString::Keep).
  void Keep(int32_t start, int32_t count);

  // Moves the text into a new buffer of newCapacity characters (frees the old one unless static).
  void Reallocate(int32_t newCapacity);
  // True for the static empty buffer, which is never freed or written.
  bool HasStaticBuffer() const;
  // The shared empty representation of this character type (never freed, never written).
  static BasicStringRep* SharedEmpty();
  // A new private empty representation (capacity 0, static buffer).
  static BasicStringRep* NewPrivateEmpty();
  // Frees the buffer (unless static) and the representation.
  static void Destroy(BasicStringRep* rep);
};

using SharedStringRep = BasicStringRep<char>;
using WideStringRep = BasicStringRep<char16_t>;

// Sharing, cutting and appending common to both string types. Not used directly.
template <typename Char>
class BasicSharedString {
public:
  using Rep = BasicStringRep<Char>;

  BasicSharedString() : rep_(Rep::SharedEmpty()) {}

  BasicSharedString(const BasicSharedString& other) : rep_(Rep::SharedEmpty()) {
    ShareRep(other.rep_);
  }

  BasicSharedString(BasicSharedString&& other) noexcept : rep_(other.rep_) {
    other.rep_ = Rep::SharedEmpty();
  }

  BasicSharedString& operator=(const BasicSharedString& other) {
    if (this != &other) {
      Assign(other);
    }
    return *this;
  }

  BasicSharedString& operator=(BasicSharedString&& other) noexcept;

  ~BasicSharedString() { Release(); }

  // Makes this string an owner of rep; at the share limit it takes a private copy instead.
  void ShareRep(Rep* rep);
  // Gives up this string's share; the last owner frees the representation.
  void Release();
  // Shares other's representation (self-assignment does nothing).
  void Assign(const BasicSharedString& other);
  // Makes the representation private; called before every write.
  void MakeUnique();
  // Makes the string private with room for at least n characters plus the terminator
  // (n = 0 does nothing).
  void Reserve(int32_t n);
  // Makes the string private and returns its writable buffer (capacity characters); the length
  // is unchanged. After writing, the caller sets the length with SetLength.
  Char* GetBuffer();
  // Sets the length after a write through GetBuffer and writes the terminator; n is clipped to
  // capacity - 1. The string must be private (GetBuffer made it so).
  void SetLength(int32_t n);
  // A new heap copy of the text, zero-terminated; the caller owns it.
  std::unique_ptr<Char[]> DetachCopy() const;
  // Copies the text and a terminator into dest, which must hold Length() + 1 characters.
  void CopyToBuffer(Char* dest) const;

  // Sets the length to 0 (when above 0), keeping the buffer.
  void Clear();
  void Append(const Char* chars, int32_t n);

  // Appends one character. Readers that build a text a character at a time call this for every
  // character, so the common case (a private text with room) is handled here, inline. The count
  // is read with acquire, as MakeUnique reads it: when another owner has just let go, its reads
  // of the text happen before our write.
  void AppendChar(Char ch) {
    Rep* rep = rep_;
    if (rep->length + 1 < rep->capacity && rep->shareCount.load(std::memory_order_acquire) <= 0) {
      rep->buffer[rep->length] = ch;
      rep->buffer[++rep->length] = 0;
      return;
    }
    AppendCharGrowing(ch);
  }

  void AppendRepeated(Char ch, int32_t n);
  // Appends other's characters; appending a string object to itself leaves it unchanged.
  void AppendString(const BasicSharedString& other);

  // Cutting in place; on an empty string or with start < 0 nothing happens.
  void Keep(int32_t start, int32_t count);

  void KeepLeft(int32_t n) { Keep(0, n); }

  void DropFirst() { Keep(1, Length() - 1); }

  void DropLast() { Keep(0, Length() - 1); }

  void DropRight(int32_t n) { Keep(0, Length() - n); }

  // Same length and same characters.
  bool Equals(const BasicSharedString& other) const;

  int32_t Length() const { return rep_->length; }

  int32_t Capacity() const { return rep_->capacity; }

  bool IsEmpty() const { return rep_->length == 0; }

  // The characters, always zero-terminated; valid until the next write to this string.
  const Char* Data() const { return rep_->buffer; }

  Char At(int32_t i) const { return rep_->buffer[i]; }

  // The representation, for tests and callers that inspect the sharing.
  const Rep* GetRep() const { return rep_; }

  bool IsSharedEmpty() const { return rep_ == Rep::SharedEmpty(); }

protected:
  Rep* rep_;

private:
  // AppendChar when the text is shared or full: makes it private, then grows it.
  void AppendCharGrowing(Char ch);
};

// A narrow text (Windows-1252 bytes).
class SharedString : public BasicSharedString<char> {
public:
  SharedString() = default;
  // Convenience for literals and zero-terminated texts (same as FromCString).
  SharedString(const char* text); // NOLINT(google-explicit-constructor)

  static SharedString FromCString(const char* text);
  static SharedString FromBytes(const char* bytes, int32_t n);
  static SharedString FromSlice(const TextSlice& slice);
  static SharedString FromBufferText(const ByteBuffer& buffer);
  static SharedString FromRepeatedChar(char ch, int32_t n);

  void AssignChar(char ch);
  void AssignCString(const char* text);
  void AssignSlice(const TextSlice& slice);
  void AssignBufferText(const ByteBuffer& buffer);
  void AppendCString(const char* text);
  void AppendSlice(const TextSlice& slice);

  const char* CStr() const { return Data(); }

  // Codecs (rc4.cpp): runs the RC4 key schedule with this text's bytes as the key.
  void InitRc4State(Rc4State& stateOut) const;

  bool Equals(const SharedString& other) const { return BasicSharedString::Equals(other); }

  // Comparison and search (text_slice.cpp).
  // Position of the first occurrence of pattern (case significant), or -1.
  int32_t Find(const TextSlice& pattern) const;
  // Find for a zero-terminated text (-1 for null or empty).
  int32_t IndexOfCString(const char* text) const;
  // Find gives 0 or more; ContainsNoCase ignores the case of 'A'..'Z'.
  bool Contains(const TextSlice& pattern) const;
  bool ContainsNoCase(const TextSlice& pattern) const;
  // True for a blank text (IsBlank) or exactly "*": a rule pattern that stands for anything.
  bool IsBlankOrStar() const;
  // True when pattern IsBlankOrStar, or this text matches it as a list entry (MatchTextPattern:
  // a wildcard match for a pattern holding '*', '?' or '#', else a suffix match, case ignored).
  bool MatchesPattern(const SharedString& pattern) const;

  // Number texts and case (number_text.cpp). None of these fails; any thread may call them on
  // a string object of its own.
  // Reads an optional sign and decimal digits after leading white space into valueOut; the
  // value wraps modulo 2^32 (2^64 for ToInt64); a text without digits gives 0.
  void ToInt(int32_t& valueOut) const;
  void ToInt64(int64_t& valueOut) const;
  // Append a number in base 2..36 (lower-case digits; another base counts as 10). AppendInt
  // writes '-' and the magnitude for a negative value in base 10; in other bases it writes the
  // value's 32 bits unsigned.
  void AppendInt(int32_t value, int base);
  void AppendUnsigned(uint32_t value, int base);
  void AppendUInt64(uint64_t value, int base);

  void AppendDecimalInt(int32_t value) { AppendInt(value, 10); }

  void AppendDecimalUnsigned(uint32_t value) { AppendUnsigned(value, 10); }

  // Clear, then the decimal digits of value.
  void AssignUnsigned(uint32_t value);
  static SharedString FromInt(int32_t value);
  static SharedString FromUnsigned(uint32_t value);
  // Appends value formatted by format, "%0.2f" when format is null or empty. A format other
  // than one floating-point conversion (flags, width and precision up to 64 allowed, "%%"
  // literal) is not used: the default is taken instead. At most 64 characters are appended.
  void AppendDouble(double value, const char* format = nullptr);
  static SharedString FromDouble(double value);
  // Fits the text to width characters: a longer text keeps its last width characters, a
  // shorter one gets pad characters in front; width <= 0 gives the empty text.
  void FitRight(int32_t width, char pad);

  void RightJustify(int32_t width) { FitRight(width, ' '); }

  void ZeroPadLeft(int32_t width) { FitRight(width, '0'); }

  // A longer text keeps its first width characters, a shorter one gets spaces appended.
  void LeftJustify(int32_t width);
  // 'a'..'z' to 'A'..'Z' (MakeUpper) or back (MakeLower); every other byte stays. A text with
  // nothing to change stays shared.
  void MakeUpper();
  void MakeLower();
  // Converts the text up to its first zero byte from Windows-1252 to CP850 (AnsiToOem) or back
  // (OemToAnsi), '?' for a character the target cannot hold. A text of plain ASCII without a
  // zero byte is left as it is (and stays shared).
  void AnsiToOem();
  void OemToAnsi();
  // Replaces every control character (0..31 and 127) by ch.
  void ReplaceControlChars(char ch);

  // Trimming, unquoting and character classes (text_trim.cpp). White space is the standard
  // class (space, tab, line feed, vertical tab, form feed, carriage return); blanks are ' '
  // only. An operation that changes nothing leaves a shared string shared.
  void TrimRight();
  void TrimLeft();
  void Trim();
  void TrimRightChar(char ch);
  void TrimLeftChar(char ch);
  void TrimRightBlanks();
  void TrimLeftBlanks();
  void TrimBlanks();
  // Removes one carriage return + line feed pair at the end.
  void ChopCrLf();
  // Removes one leading '.' when the text has more than one character.
  void DropLeadingDot();
  // True for an empty text or one of spaces only (a tab is not blank).
  bool IsBlank() const;
  bool EndsWithCrLf() const;
  // When the text has at least 2 characters, begins with open and ends with close: removes both
  // and returns true; otherwise changes nothing and returns false.
  bool StripEnclosing(char open, char close);
  // Until nothing changes: removes leading and trailing spaces, then one enclosing pair of
  // single or double quotes (with pairs also "( )" and "< >").
  void Unquote(bool pairs);
  // Removes leading '*' while more than one character is left, then trailing '*' while at least
  // two are left: "**a*" becomes "a", "***" becomes "*".
  void TrimAsterisks();
  // A leading '*' whose rest holds none of '*', '?', '#' is removed ("*.ab.cd" -> ".ab.cd", a
  // lone "*" -> ""), so that the entry becomes a plain suffix entry.
  void DropLeadingAsterisk();

  // Replacing, splitting and joining (text_replace.cpp).
  // Replaces occurrences of find by with, left to right, at most count times (count <= 0:
  // all); the inserted text is never searched again. A null with, an empty or null find, or
  // a find longer than the text changes nothing; an empty with deletes the occurrences.
  void Replace(const char* find, const char* with, int32_t count = 0);
  // Replaces the character from by to, at most count times (count <= 0: all).
  void ReplaceChar(char from, char to, int32_t count = 0);
  // Removes every occurrence of ch.
  void RemoveChar(char ch);
  // Removes every white-space character (space, tab, line feed, vertical tab, form feed, CR).
  void RemoveWhiteSpace();
  // At the first ch: beforeOut receives the text in front of it, this string keeps the text
  // after it; returns true. Without ch nothing changes and the result is false.
  bool SplitAtChar(char ch, SharedString& beforeOut);
  // Number of occurrences of ch.
  int32_t CountChar(char ch) const;

  SharedString& operator+=(const SharedString& other) {
    AppendString(other);
    return *this;
  }

  SharedString& operator+=(const char* text) {
    AppendCString(text);
    return *this;
  }

  SharedString& operator+=(char ch) {
    AppendChar(ch);
    return *this;
  }

  bool operator==(const SharedString& other) const { return Equals(other); }
};

// A UTF-16 text with the same sharing rules.
class WideString : public BasicSharedString<char16_t> {
public:
  WideString() = default;
  WideString(const char16_t* text); // NOLINT(google-explicit-constructor)

  static WideString FromCString(const char16_t* text);
  static WideString FromChars(const char16_t* chars, int32_t n);
  static WideString FromSlice(const WideSlice& slice);
  // One character followed by a wide string.
  static WideString FromCharAndString(char16_t ch, const WideString& text);

  void AppendCString(const char16_t* text);
  void AppendSlice(const WideSlice& slice);
  // Appends the low 8 bits of ch as one 16-bit character.
  void AppendByteChar(int ch);
  // A new string: this one followed by the slice.
  WideString ConcatSlice(const WideSlice& slice) const;

  WideString& operator+=(const WideString& other) {
    AppendString(other);
    return *this;
  }

  WideString& operator+=(char16_t ch) {
    AppendChar(ch);
    return *this;
  }

  bool Equals(const WideString& other) const { return BasicSharedString::Equals(other); }

  // Comparison and search (text_slice.cpp).
  // True when pattern occurs in the text (case significant).
  bool Contains(const WideSlice& pattern) const;

  // Number texts and case (number_text.cpp).
  // Every character through WideCharUpper / WideCharLower; a text with nothing to change stays
  // shared.
  void MakeUpper();
  void MakeLower();
  // Replaces every character 0..31 and 127 by ch.
  void ReplaceControlChars(char16_t ch);

  // Trimming, unquoting and character classes (text_trim.cpp): the wide twins of the
  // SharedString operations; white space is the wide space class (IsWideSpaceChar).
  void TrimRightWhiteSpace();
  void TrimLeftWhiteSpace();
  void Trim();
  void TrimRightChar(char16_t ch);
  void TrimLeftChar(char16_t ch);
  void TrimRightBlanks();
  void TrimLeftBlanks();
  void TrimBlanks();
  bool IsBlank() const;
  bool StripEnclosing(char16_t open, char16_t close);
  void Unquote(bool pairs);
  void TrimAsterisks();
  void DropLeadingAsterisk();

  // Replacing, splitting and joining (text_replace.cpp).
  // The wide twins of SharedString::Replace, SplitAtChar and CountChar.
  void ReplaceAll(const char16_t* find, const char16_t* with, int32_t count = 0);
  bool SplitAtChar(char16_t ch, WideString& beforeOut);
  int32_t CountChar(char16_t ch) const;
  // Number of occurrences of text, overlapping ones included; 0 when either is empty or text
  // is longer than this string.
  int32_t CountText(const char16_t* text) const;

  bool operator==(const WideString& other) const { return Equals(other); }
};

// Concatenation: each returns a new string holding the left operand followed by the right one.
SharedString ConcatStrings(const SharedString& left, const SharedString& right);
SharedString ConcatStringSlice(const SharedString& left, const TextSlice& right);
SharedString ConcatStringCStr(const SharedString& left, const char* right);
SharedString ConcatSliceString(const TextSlice& left, const SharedString& right);
SharedString ConcatSliceCStr(const TextSlice& left, const char* right);
SharedString ConcatCStrString(const char* left, const SharedString& right);
SharedString ConcatStringChar(const SharedString& left, char right);
WideString ConcatWideStrings(const WideString& left, const WideString& right);
WideString ConcatWideStringCStr(const WideString& left, const char16_t* right);
WideString ConcatWideSliceString(const WideSlice& left, const WideString& right);

inline SharedString operator+(const SharedString& left, const SharedString& right) {
  return ConcatStrings(left, right);
}

inline SharedString operator+(const SharedString& left, const char* right) {
  return ConcatStringCStr(left, right);
}

inline SharedString operator+(const char* left, const SharedString& right) {
  return ConcatCStrString(left, right);
}

inline SharedString operator+(const SharedString& left, char right) {
  return ConcatStringChar(left, right);
}

inline WideString operator+(const WideString& left, const WideString& right) {
  return ConcatWideStrings(left, right);
}

// Length of a zero-terminated text; 0 for null.
int32_t CStringLength(const char* text);
int32_t WideTextLength(const char16_t* text);
// Position of the first zero among the first n bytes, n when none, 0 for null.
int32_t BoundedTextLength(const char* bytes, int32_t n);
// Position of the first zero among the first n characters, n - 1 when none, 0 for null or n = 0.
int32_t BoundedWideTextLength(const char16_t* chars, int32_t n);

// An owned block of zero-filled bytes with its size.
class ByteBuffer {
public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // A moved-from buffer is left without a block and with size 0.
  ByteBuffer(ByteBuffer&& other) noexcept
      : size_(std::exchange(other.size_, 0)), block_(std::move(other.block_)),
        capacity_(std::exchange(other.capacity_, 0)) {}

  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    size_ = std::exchange(other.size_, 0);
    block_ = std::move(other.block_);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  // A block of length + 1 bytes holding the string's text and a terminator.
  static ByteBuffer FromString(const SharedString& text);

  // For a buffer without a block: a new zero-filled block of n bytes.
  void Allocate(int32_t n);
  // Grows the block to n bytes (zero-filled, old bytes kept); never shrinks.
  void Grow(int32_t n);
  // Copies n bytes at offset, growing to offset + n when needed (n = 0 does nothing; nothing when
  // offset + n would pass 2 GB). A growth reserves room for later writes (half the block more),
  // so that a block filled piece by piece is not copied for every piece; the size is exact.
  void WriteAt(const void* bytes, int32_t n, int32_t offset);
  // Zero-fills the block, grows it to the string's length when smaller, copies the bytes
  // (no terminator is added when the block is exactly the string's length).
  void AssignString(const SharedString& text);
  // Length of the text in the block: up to the first zero byte, or the whole block.
  int32_t TextLength() const;

  int32_t Size() const { return size_; }

  uint8_t* Data() { return block_.get(); }

  const uint8_t* Data() const { return block_.get(); }

  const char* Chars() const { return reinterpret_cast<const char*>(block_.get()); }

private:
  // Grows the size to n (as Grow); a new block, when one is needed, has capacity bytes.
  void GrowTo(int32_t n, int32_t capacity);

  int32_t size_ = 0;
  std::unique_ptr<uint8_t[]> block_;
  int32_t capacity_ = 0; // bytes of the block; the bytes beyond size_ are zero
};

} // namespace brask
