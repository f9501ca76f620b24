// Shared, copy-on-write strings and byte buffers.
#include "foundation/shared_string.h"

#include "foundation/text_slice.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace brask {
namespace {

// The buffer of every empty representation, narrow and wide; never freed, never written.
alignas(8) char16_t gEmptyBuffer[4] = {0, 0, 0, 0};

// Capacity for `needed` characters plus the terminator: rounded up to 32, at least 32.
int32_t CapacityFor(int64_t needed) {
  int64_t c = (needed + 1 + 31) / 32 * 32;
  if (c < 32) {
    c = 32;
  }
  if (c > INT32_MAX - 31) {
    // A string of 2 GB cannot be represented: like a failed allocation, this ends the process.
    std::abort();
  }
  return static_cast<int32_t>(c);
}

// Capacity for an append that must grow a representation of `length` characters and `capacity`:
// the capacity for length + extra characters, and, once the representation holds text, at least
// one and a half times the old capacity, so that a loop of appends copies the text a bounded
// number of times instead of once per append. Near the 2 GB limit the geometric step is cut back
// to what can be represented; only the exact need may end the process.
int32_t AppendCapacityFor(int32_t length, int32_t capacity, int32_t extra) {
  constexpr int64_t kLargestNeed = INT32_MAX - 64;
  const int64_t needed = static_cast<int64_t>(length) + extra;
  int64_t wanted = needed;
  if (length > 0) {
    wanted = std::max(needed, std::min(kLargestNeed, static_cast<int64_t>(capacity) * 3 / 2 - 1));
  }
  return CapacityFor(wanted);
}

// v + delta with two's-complement wrap-around, as the atomic share count itself wraps.
int32_t WrappedAdd(int32_t v, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(delta));
}

template <typename Char>
Char* EmptyBuffer() {
  return reinterpret_cast<Char*>(gEmptyBuffer);
}

// Representations and their buffers. Every representation that can be freed is allocated with
// room for at least one character right behind it, its inline block. A representation made for
// a text (NewRepWithCapacity) uses that block as its buffer, so that the text costs one
// allocation instead of two; a buffer that is neither the static empty one nor the inline block
// is a separate allocation. As the inline block lies inside the representation's own
// allocation, no separate buffer can start there.
template <typename Char>
Char* InlineBuffer(BasicStringRep<Char>* rep) {
  return reinterpret_cast<Char*>(rep + 1);
}

// A new representation with an inline block of inlineChars (at least 1) characters.
template <typename Char>
BasicStringRep<Char>* AllocateRep(int32_t inlineChars) {
  void* block = ::operator new(sizeof(BasicStringRep<Char>) +
                               sizeof(Char) * static_cast<size_t>(std::max(inlineChars, 1)));
  return new (block) BasicStringRep<Char>;
}

// A new private empty representation whose buffer of capacity characters (as CapacityFor
// gives) is its inline block.
template <typename Char>
BasicStringRep<Char>* NewRepWithCapacity(int32_t capacity) {
  auto* rep = AllocateRep<Char>(capacity);
  rep->buffer = InlineBuffer(rep);
  rep->buffer[0] = 0;
  rep->capacity = capacity;
  return rep;
}

template <typename Char>
int32_t CharsLength(const Char* text) {
  if (text == nullptr) {
    return 0;
  }
  int32_t n = 0;
  while (text[n] != 0) {
    ++n;
  }
  return n;
}

// left followed by right, for every concatenation below: right is a string of left's type, a
// slice, a zero-terminated text or one character.
template <typename Str, typename Right>
Str Concatenated(Str left, const Right& right) {
  if constexpr (std::is_same_v<Right, Str>) {
    left.AppendString(right);
  } else if constexpr (std::is_pointer_v<Right>) {
    left.AppendCString(right);
  } else if constexpr (std::is_integral_v<Right>) {
    left.AppendChar(right);
  } else {
    left.AppendSlice(right);
  }
  return left;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Representation

template <typename Char>
bool BasicStringRep<Char>::HasStaticBuffer() const {
  return buffer == EmptyBuffer<Char>();
}

template <typename Char>
BasicStringRep<Char>* BasicStringRep<Char>::SharedEmpty() {
  // Constructed on first use and never destroyed, so that strings in static objects may point at
  // it before and after main.
  static BasicStringRep* const empty = [] {
    auto* rep = new BasicStringRep;
    rep->buffer = EmptyBuffer<Char>();
    return rep;
  }();
  return empty;
}

template <typename Char>
BasicStringRep<Char>* BasicStringRep<Char>::NewPrivateEmpty() {
  auto* rep = AllocateRep<Char>(1);
  rep->buffer = EmptyBuffer<Char>();
  return rep;
}

template <typename Char>
void BasicStringRep<Char>::Destroy(BasicStringRep* rep) {
  if (!rep->HasStaticBuffer() && rep->buffer != InlineBuffer(rep)) {
    delete[] rep->buffer;
  }
  rep->~BasicStringRep();
  ::operator delete(rep);
}

template <typename Char>
int32_t BasicStringRep<Char>::Grow(int32_t extra) {
  Reallocate(CapacityFor(static_cast<int64_t>(length) + extra));
  return length;
}

template <typename Char>
void BasicStringRep<Char>::Reallocate(int32_t newCapacity) {
  Char* newBuffer = new Char[newCapacity];
  std::memcpy(newBuffer, buffer, sizeof(Char) * static_cast<size_t>(length));
  newBuffer[length] = 0;
  // The inline block of a representation that outgrows it stays unused until the
  // representation is freed: at most the capacity it started with.
  if (!HasStaticBuffer() && buffer != InlineBuffer(this)) {
    delete[] buffer;
  }
  buffer = newBuffer;
  capacity = newCapacity;
}

template <typename Char>
void BasicStringRep<Char>::GrowForAppend(int32_t extra) {
  Reallocate(AppendCapacityFor(length, capacity, extra));
}

template <typename Char>
BasicStringRep<Char>* BasicStringRep<Char>::CopyFrom(const BasicStringRep& source) {
  auto* rep = NewRepWithCapacity<Char>(CapacityFor(source.length));
  rep->length = source.length;
  std::memcpy(rep->buffer, source.buffer, sizeof(Char) * (static_cast<size_t>(source.length) + 1));
  return rep;
}

template <typename Char>
void BasicStringRep<Char>::Append(const Char* chars, int32_t n) {
  if (n <= 0 || chars == nullptr) {
    return;
  }
  if (static_cast<int64_t>(length) + n >= capacity) { // 64 bits: the sum may pass 2 GB
    GrowForAppend(n);
  }
  std::memmove(buffer + length, chars, sizeof(Char) * static_cast<size_t>(n));
  length += n;
  buffer[length] = 0;
}

template <typename Char>
void BasicStringRep<Char>::AppendChar(Char ch) {
  if (length + 1 >= capacity) {
    GrowForAppend(1);
  }
  buffer[length++] = ch;
  buffer[length] = 0;
}

template <typename Char>
void BasicStringRep<Char>::AppendRepeated(Char ch, int32_t n) {
  if (n <= 0) {
    return;
  }
  if (static_cast<int64_t>(length) + n >= capacity) {
    GrowForAppend(n);
  }
  for (int32_t i = 0; i < n; ++i) {
    buffer[length + i] = ch;
  }
  length += n;
  buffer[length] = 0;
}

template <typename Char>
void BasicStringRep<Char>::Keep(int32_t start, int32_t count) {
  if (length == 0 || start < 0) {
    return;
  }
  if (count <= 0 || start >= length) {
    count = 0;
  } else {
    if (count > length - start) { // never start + count: Keep(start, INT32_MAX) keeps the rest
      count = length - start;
    }
    if (start > 0) {
      std::memmove(buffer, buffer + start, sizeof(Char) * static_cast<size_t>(count));
    }
  }
  length = count;
  buffer[length] = 0;
}

// ---------------------------------------------------------------------------------------------
// Sharing

template <typename Char>
BasicSharedString<Char>& BasicSharedString<Char>::operator=(BasicSharedString&& other) noexcept {
  if (this != &other) {
    Release();
    rep_ = other.rep_;
    other.rep_ = Rep::SharedEmpty();
  }
  return *this;
}

template <typename Char>
void BasicSharedString<Char>::ShareRep(Rep* rep) {
  // The shared empty representation is never freed, so its count is not kept: no atomic step
  // for the empty strings that every default string and cleared output starts from.
  if (rep == Rep::SharedEmpty()) {
    rep_ = rep;
    return;
  }
  int32_t now = WrappedAdd(rep->shareCount.fetch_add(1), 1);
  if (now > 0) {
    rep_ = rep;
    return;
  }
  // The count was at its maximum: undo and take a copy of our own.
  rep->shareCount.fetch_sub(1);
  rep_ = rep->length == 0 ? Rep::SharedEmpty() : Rep::CopyFrom(*rep);
}

template <typename Char>
void BasicSharedString<Char>::Release() {
  Rep* rep = rep_;
  if (rep == Rep::SharedEmpty()) {
    return;
  }
  // The only owner (no other string holds the representation, so none can share it anew) frees
  // it without the two atomic steps; the acquire pairs with the last other owner's release.
  if (rep->shareCount.load(std::memory_order_acquire) == 0) {
    Rep::Destroy(rep);
    return;
  }
  if (WrappedAdd(rep->shareCount.fetch_sub(1), -1) >= 0) {
    return;
  }
  rep->shareCount.fetch_add(1);
  Rep::Destroy(rep);
}

template <typename Char>
void BasicSharedString<Char>::Assign(const BasicSharedString& other) {
  if (this == &other || rep_ == other.rep_) {
    return;
  }
  Release();
  rep_ = Rep::SharedEmpty();
  ShareRep(other.rep_);
}

template <typename Char>
void BasicSharedString<Char>::MakeUnique() {
  if (rep_ == Rep::SharedEmpty()) {
    rep_ = Rep::NewPrivateEmpty();
    return;
  }
  if (rep_->shareCount.load() <= 0) {
    return;
  }
  Rep* copy = rep_->length > 0 ? Rep::CopyFrom(*rep_) : Rep::NewPrivateEmpty();
  Release();
  rep_ = copy;
}

template <typename Char>
void BasicSharedString<Char>::Reserve(int32_t n) {
  if (n <= 0) {
    return;
  }
  if (rep_ == Rep::SharedEmpty()) {
    // A string made for a text of known size: one block for the representation and its
    // buffer, with the capacity Grow below would give (n characters and the terminator).
    rep_ = NewRepWithCapacity<Char>(CapacityFor(static_cast<int64_t>(n) + 1));
    return;
  }
  MakeUnique();
  if (n >= rep_->capacity) {
    // Room for n characters plus the terminator whatever the current length, so that a caller
    // may write n characters from the start of GetBuffer(). Counted in 64 bits: for the largest
    // n the count passes 2 GB, and Grow then ends the process as a failed allocation does.
    const int64_t extra = static_cast<int64_t>(n) + 1 - rep_->length;
    rep_->Grow(extra > INT32_MAX ? INT32_MAX : static_cast<int32_t>(extra));
  }
}

template <typename Char>
Char* BasicSharedString<Char>::GetBuffer() {
  MakeUnique();
  return rep_->buffer;
}

template <typename Char>
void BasicSharedString<Char>::SetLength(int32_t n) {
  MakeUnique();
  if (rep_->capacity == 0) {
    return;
  }
  if (n < 0) {
    n = 0;
  }
  if (n > rep_->capacity - 1) {
    n = rep_->capacity - 1;
  }
  rep_->length = n;
  rep_->buffer[n] = 0;
}

template <typename Char>
std::unique_ptr<Char[]> BasicSharedString<Char>::DetachCopy() const {
  auto copy = std::make_unique<Char[]>(static_cast<size_t>(rep_->length) + 1);
  CopyToBuffer(copy.get());
  return copy;
}

template <typename Char>
void BasicSharedString<Char>::CopyToBuffer(Char* dest) const {
  std::memcpy(dest, rep_->buffer, sizeof(Char) * static_cast<size_t>(rep_->length));
  dest[rep_->length] = 0;
}

template <typename Char>
void BasicSharedString<Char>::Clear() {
  if (rep_->length > 0) {
    MakeUnique();
    rep_->length = 0;
    rep_->buffer[0] = 0;
  }
}

template <typename Char>
void BasicSharedString<Char>::Append(const Char* chars, int32_t n) {
  if (n <= 0 || chars == nullptr) {
    return;
  }
  if (chars >= rep_->buffer && chars < rep_->buffer + rep_->length) {
    // Characters of our own text, which growing would free: append them from a copy.
    BasicSharedString copy;
    copy.Append(chars, n);
    Append(copy.rep_->buffer, copy.rep_->length);
    return;
  }
  if (rep_ == Rep::SharedEmpty()) {
    rep_ =
        NewRepWithCapacity<Char>(AppendCapacityFor(0, 0, n)); // the capacity Append would grow to
  }
  MakeUnique();
  rep_->Append(chars, n);
}

template <typename Char>
void BasicSharedString<Char>::AppendCharGrowing(Char ch) {
  if (rep_ == Rep::SharedEmpty()) {
    rep_ = NewRepWithCapacity<Char>(AppendCapacityFor(0, 0, 1));
  }
  MakeUnique();
  rep_->AppendChar(ch);
}

template <typename Char>
void BasicSharedString<Char>::AppendRepeated(Char ch, int32_t n) {
  if (n <= 0) {
    return;
  }
  if (rep_ == Rep::SharedEmpty()) {
    rep_ = NewRepWithCapacity<Char>(AppendCapacityFor(0, 0, n));
  }
  MakeUnique();
  rep_->AppendRepeated(ch, n);
}

template <typename Char>
void BasicSharedString<Char>::AppendString(const BasicSharedString& other) {
  if (this == &other || other.rep_->length == 0) {
    return;
  }
  if (rep_->length == 0 && rep_->capacity == 0) {
    // Nothing of our own yet: share the other text instead of copying it.
    Assign(other);
    return;
  }
  // Hold a share so that the source survives MakeUnique releasing a representation we share.
  BasicSharedString keep(other);
  MakeUnique();
  rep_->Append(keep.rep_->buffer, keep.rep_->length);
}

template <typename Char>
void BasicSharedString<Char>::Keep(int32_t start, int32_t count) {
  if (rep_->length == 0 || start < 0) {
    return;
  }
  MakeUnique();
  rep_->Keep(start, count);
}

template <typename Char>
bool BasicSharedString<Char>::Equals(const BasicSharedString& other) const {
  return rep_->length == other.rep_->length &&
         std::memcmp(rep_->buffer, other.rep_->buffer,
                     sizeof(Char) * static_cast<size_t>(rep_->length)) == 0;
}

template struct BasicStringRep<char>;
template struct BasicStringRep<char16_t>;
template class BasicSharedString<char>;
template class BasicSharedString<char16_t>;

// ---------------------------------------------------------------------------------------------
// Narrow strings

SharedString::SharedString(const char* text) {
  AppendCString(text);
}

SharedString SharedString::FromCString(const char* text) {
  return SharedString(text);
}

SharedString SharedString::FromBytes(const char* bytes, int32_t n) {
  SharedString s;
  s.Append(bytes, n);
  return s;
}

SharedString SharedString::FromSlice(const TextSlice& slice) {
  return FromBytes(slice.pointer, slice.length);
}

SharedString SharedString::FromBufferText(const ByteBuffer& buffer) {
  if (buffer.Data() == nullptr) {
    return {};
  }
  return FromBytes(buffer.Chars(), buffer.TextLength());
}

SharedString SharedString::FromRepeatedChar(char ch, int32_t n) {
  SharedString s;
  s.AppendRepeated(ch, n);
  return s;
}

void SharedString::AssignChar(char ch) {
  Clear();
  AppendChar(ch);
}

void SharedString::AssignCString(const char* text) {
  Clear();
  AppendCString(text);
}

void SharedString::AssignSlice(const TextSlice& slice) {
  if (slice.pointer == rep_->buffer && slice.length <= rep_->length) {
    // A view of our own text: cutting keeps the bytes valid.
    KeepLeft(slice.length);
    return;
  }
  Clear();
  AppendSlice(slice);
}

void SharedString::AssignBufferText(const ByteBuffer& buffer) {
  Clear();
  if (buffer.Data() != nullptr) {
    Append(buffer.Chars(), buffer.TextLength());
  }
}

void SharedString::AppendCString(const char* text) {
  Append(text, CStringLength(text));
}

// Append copies a slice of our own text before it grows (a reallocation would free it).
void SharedString::AppendSlice(const TextSlice& slice) {
  Append(slice.pointer, slice.length);
}

// ---------------------------------------------------------------------------------------------
// Wide strings

WideString::WideString(const char16_t* text) {
  AppendCString(text);
}

WideString WideString::FromCString(const char16_t* text) {
  return WideString(text);
}

WideString WideString::FromChars(const char16_t* chars, int32_t n) {
  WideString s;
  s.Append(chars, n);
  return s;
}

WideString WideString::FromSlice(const WideSlice& slice) {
  return FromChars(slice.pointer, slice.length);
}

WideString WideString::FromCharAndString(char16_t ch, const WideString& text) {
  WideString s;
  s.Reserve(text.Length() + 1);
  s.AppendChar(ch);
  s.AppendString(text);
  return s;
}

void WideString::AppendCString(const char16_t* text) {
  Append(text, WideTextLength(text));
}

void WideString::AppendSlice(const WideSlice& slice) {
  Append(slice.pointer, slice.length);
}

void WideString::AppendByteChar(int ch) {
  AppendChar(static_cast<char16_t>(ch & 0xFF));
}

WideString WideString::ConcatSlice(const WideSlice& slice) const {
  return Concatenated(*this, slice);
}

// ---------------------------------------------------------------------------------------------
// Concatenation

SharedString ConcatStrings(const SharedString& left, const SharedString& right) {
  return Concatenated(left, right);
}

SharedString ConcatStringSlice(const SharedString& left, const TextSlice& right) {
  return Concatenated(left, right);
}

SharedString ConcatStringCStr(const SharedString& left, const char* right) {
  return Concatenated(left, right);
}

SharedString ConcatSliceString(const TextSlice& left, const SharedString& right) {
  return Concatenated(SharedString::FromSlice(left), right);
}

SharedString ConcatSliceCStr(const TextSlice& left, const char* right) {
  return Concatenated(SharedString::FromSlice(left), right);
}

SharedString ConcatCStrString(const char* left, const SharedString& right) {
  return Concatenated(SharedString::FromCString(left), right);
}

SharedString ConcatStringChar(const SharedString& left, char right) {
  return Concatenated(left, right);
}

WideString ConcatWideStrings(const WideString& left, const WideString& right) {
  return Concatenated(left, right);
}

WideString ConcatWideStringCStr(const WideString& left, const char16_t* right) {
  return Concatenated(left, right);
}

WideString ConcatWideSliceString(const WideSlice& left, const WideString& right) {
  return Concatenated(WideString::FromSlice(left), right);
}

// ---------------------------------------------------------------------------------------------
// Lengths

int32_t CStringLength(const char* text) {
  return CharsLength(text);
}

int32_t WideTextLength(const char16_t* text) {
  return CharsLength(text);
}

int32_t BoundedTextLength(const char* bytes, int32_t n) {
  if (bytes == nullptr) {
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (bytes[i] == 0) {
      return i;
    }
  }
  return n;
}

int32_t BoundedWideTextLength(const char16_t* chars, int32_t n) {
  if (chars == nullptr || n <= 0) {
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (chars[i] == 0) {
      return i;
    }
  }
  return n - 1;
}

// ---------------------------------------------------------------------------------------------
// Byte buffers

ByteBuffer ByteBuffer::FromString(const SharedString& text) {
  ByteBuffer b;
  b.Allocate(text.Length() + 1);
  std::memcpy(b.block_.get(), text.Data(), static_cast<size_t>(text.Length()));
  return b;
}

void ByteBuffer::Allocate(int32_t n) {
  if (block_ != nullptr || n < 0) {
    return;
  }
  block_ = std::make_unique<uint8_t[]>(static_cast<size_t>(n)); // zero-filled
  size_ = n;
  capacity_ = n;
}

void ByteBuffer::Grow(int32_t n) {
  GrowTo(n, n);
}

void ByteBuffer::GrowTo(int32_t n, int32_t capacity) {
  if (block_ == nullptr) {
    Allocate(n);
    return;
  }
  if (size_ >= n) {
    return;
  }
  if (n > capacity_) {
    auto bigger = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity)); // zero-filled
    std::memcpy(bigger.get(), block_.get(), static_cast<size_t>(size_));
    block_ = std::move(bigger);
    capacity_ = capacity;
  } else {
    // Room held back by an earlier append: it is zero-filled again, as a new block would be.
    std::memset(block_.get() + size_, 0, static_cast<size_t>(n - size_));
  }
  size_ = n;
}

void ByteBuffer::WriteAt(const void* bytes, int32_t n, int32_t offset) {
  if (n <= 0 || bytes == nullptr || offset < 0 || n > INT32_MAX - offset) {
    return; // nothing, or a block beyond 2 GB that no int32 size can describe
  }
  const int32_t end = offset + n;
  if (size_ < end || block_ == nullptr) {
    // Writes that extend the buffer again and again (a block filled piece by piece) reserve
    // half as much again, so that the bytes are not copied once per write.
    const int64_t step = static_cast<int64_t>(capacity_) + capacity_ / 2;
    GrowTo(end, static_cast<int32_t>(std::clamp<int64_t>(step, end, INT32_MAX)));
  }
  std::memcpy(block_.get() + offset, bytes, static_cast<size_t>(n));
}

void ByteBuffer::AssignString(const SharedString& text) {
  if (block_ != nullptr) {
    std::memset(block_.get(), 0, static_cast<size_t>(size_));
  }
  if (text.Length() == 0) {
    return;
  }
  Grow(text.Length());
  std::memcpy(block_.get(), text.Data(), static_cast<size_t>(text.Length()));
}

int32_t ByteBuffer::TextLength() const {
  return BoundedTextLength(Chars(), size_);
}

} // namespace brask
