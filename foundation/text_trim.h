// Trimming and unquoting of texts, and the character classes that decide whether a text may
// stand unquoted. The trimming members of SharedString and WideString are declared in
// shared_string.h; IsWordBoundaryChar and IsWideWordBoundaryChar are in text_slice.h. All
// functions here are pure and thread-safe.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// True when the n bytes are all ' ' (also for null or n <= 0).
bool IsAllSpaces(const char* bytes, int32_t n);
// True when each of the n bytes is non-zero and below 0x80 (true for n <= 0).
bool IsPlainAscii(const char* bytes, int32_t n);
// The same for 16-bit characters.
bool IsPlainAsciiWide(const char16_t* chars, int32_t n);
// True for the space and the characters of an unquoted phrase: letters, digits and
// ! # $ % & ' * + - . / = ? ^ _ ` { | } ~ ; with noDot the '.' is refused.
bool IsPhraseChar(char ch, bool noDot);
// True when every one of the n bytes passes IsPhraseChar (true for n <= 0).
bool IsPhraseText(const char* bytes, int32_t n, bool noDot);
// True for letters, digits and ! - . _ (the characters kept in a host name).
bool IsHostNameChar(char ch);
// The text without leading and trailing spaces and then without at most one pair of enclosing
// double quotes.
SharedString TrimAndUnquote(SharedString text);

} // namespace brask
