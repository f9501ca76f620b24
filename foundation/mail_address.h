// E-mail address syntax: the one parser that decides whether a text is an address (RFC 822
// address syntax with comments, quoted strings and escapes) and splits it into local part and
// domain, with the canonical form local@domain, joining, source-route removal (RFC 821 "@a,@b:"),
// the repair of an invalid recipient for the SMTP server's lenient mode, and the reader that cuts
// an address list such as a To: field into addresses and display names
// (TextSlice::ParseAddressList, defined in mail_address.cpp).
//
// Every function here is pure: it works on the caller's values only and may be called from any
// thread.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

namespace brask {

// Result codes of ParseMailAddressParts; 6 is not used.
constexpr int kAddressValid = 0;
constexpr int kAddressLocalEmpty = 1;       // the local part is empty
constexpr int kAddressLocalLeadingDot = 2;  // the local part begins with a dot
constexpr int kAddressLocalTrailingDot = 3; // the local part ends with a dot
constexpr int kAddressLocalBadChar = 4;     // a character not allowed in the local part
constexpr int kAddressLocalDoubleDot = 5;   // two unquoted dots with nothing unquoted between
constexpr int kAddressDomainEmpty = 7;      // the domain is empty (also: no "@" at all)
constexpr int kAddressDomainLeadingDot = 8; // the domain begins with a dot
constexpr int kAddressDomainBadFirst = 9;   // begins with other than a letter, digit, "[" or "]"
constexpr int kAddressDomainTrailingDot = 10;
constexpr int kAddressDomainTrailingHyphen = 11;
constexpr int kAddressDomainBadChar = 12; // bad character, or non-blank after white space
constexpr int kAddressDomainDoubleDot = 13;
constexpr int kAddressDomainLeadingHyphen = 14;
constexpr int kAddressTooLong = 15; // domain > 255, or local part + domain > 254

// The placeholders that RepairMailAddress puts in place of an unusable local part or domain. The
// domain lies under the reserved top-level domain "invalid" (RFC 2606), so a repaired address
// with it can never be delivered anywhere.
inline constexpr const char* kRepairPlaceholderLocal = "TheUserWasNotValid";
inline constexpr const char* kRepairPlaceholderDomain = "TheDomainWasNotValid.invalid";

// Characters allowed in an unquoted local part: ASCII letters and digits, the dot and
// ! # $ % & ' * + - / = ? ^ _ ` { | } ~ (RFC 5322 atext plus ".").
bool IsDotAtomChar(char ch);

// The specials of RFC 822 that may stand in a quoted string or after a backslash:
// ( ) < > [ ] : ; @ \ , and the space.
bool IsAddressSpecial(char ch);

// Reads one address from the front of text and consumes what it read. Both outputs are cleared
// first and then hold what was read up to the point where reading stopped: the local part with
// its quotes and backslashes as written, the domain without comments and white space. Returns
// kAddressValid (0) or one of the codes above.
[[nodiscard]] int ParseMailAddressParts(TextSlice& text, SharedString& localPartOut,
                                        SharedString& domainOut);

// True when ParseMailAddressParts accepts the text.
bool IsValidMailAddress(const TextSlice& text);

// Splits the text into local part and domain; true when it is a valid address (the outputs hold
// the partial reading otherwise).
[[nodiscard]] bool SplitMailAddress(const TextSlice& text, SharedString& localPartOut,
                                    SharedString& domainOut);

// The canonical form local@domain of a valid address. addressOut is cleared first; returns true
// and fills it when the text is valid, false (addressOut empty) otherwise.
[[nodiscard]] bool NormalizeMailAddress(const TextSlice& text, SharedString& addressOut);

// local + "@" + domain; the empty text when both are blank (empty or spaces only).
SharedString JoinMailAddress(const SharedString& localPart, const SharedString& domain);

// Removes an RFC 821 source route ("@hostA,@hostB:" before the address) in place: when the text
// begins with "@" or white space, its first character after the white space is "@" and it holds a
// colon, it becomes everything after its first colon. Returns true when a route was removed.
bool StripSourceRoute(SharedString& address);

// Cleans the local part (domain false) or the domain (domain true) of an invalid address for the
// repair: drops enclosing dots, an "SMTP:" prefix of a local part, apostrophes and characters that
// cannot stand in a host name or unquoted phrase, turns colons in a domain into dots. Never blank:
// a blank result becomes the matching placeholder.
SharedString CleanAddressPart(const SharedString& text, bool domain);

// Builds a valid address from an invalid recipient when the input allows it. addressOut is cleared
// first; returns true with the repaired (or, for a valid text, the canonical) address. Addresses
// whose local part is faulty, or with no domain at all, are never repaired (false); addressOut may
// then hold a partial text that callers ignore.
[[nodiscard]] bool RepairMailAddress(const TextSlice& text, SharedString& addressOut);

} // namespace brask
