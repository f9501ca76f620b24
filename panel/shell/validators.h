// Input checks of dialogs and pages, as steps of a data exchange (data_exchange.h). Each acts
// only while saving and only when no earlier step failed; it checks the member variable of the
// field prepared last and, on a bad value, shows its message and fails the exchange. Messages
// are in the current language. GUI thread only, except the pure helpers marked otherwise.
#pragma once

#include "foundation/shared_string.h"

#include <wx/string.h>

#include <cstdint>

namespace brask {

class CDataExchange;

// Refuses an empty text or one of spaces only: "Blank field is not allowed!".
void ValidateNotBlank(CDataExchange& dx, const wxString& value);
// Refuses a text that is no mail address with local part and domain: "Please enter a valid SMTP
// address!", a line feed and "Format is " with a sample address. With blankAllowed an empty or
// all-space text passes.
void ValidateSmtpAddress(CDataExchange& dx, const wxString& value, bool blankAllowed);
// Passes four groups of decimal digits, each 0..255 (leading zeros allowed), separated by exactly
// three dots; refuses anything else with "Please enter a valid IP address!" and "Format is
// xxx.xxx.xxx.xxx". A blank text passes only with blankAllowed (else the same message).
void ValidateIpAddress(CDataExchange& dx, const wxString& value, bool blankAllowed);
// The refusal of an entry of an address list that reads as no address or network: "Please enter
// a valid IP address!", a line feed and "Format is " with the sample of an address with its
// optional prefix length.
SharedString InvalidIpNetworkMessage();
// True when text reads as an address or network for an address list (IpNetwork::Parse, also the
// short IPv4 forms such as "10." or "192.168.1") and a prefix length after "/" is 1 to 3 digits
// no larger than the address's width (32 or 128): a larger or empty one is refused rather than
// widened to the full width. Any thread.
bool IsStorableIpNetworkText(const SharedString& text, SharedString& normalisedOut);
// Reads a time of day ("HH:MM" or "HH:MM:SS" at fixed places, TimeOfDay::ParseText) and rewrites
// value as "HH:MM"; refuses an unreadable or out-of-range time with "Please enter a valid
// time!" and "Format is HH:MM". A blank text passes unchanged with blankAllowed.
void ValidateTime(CDataExchange& dx, wxString& value, bool blankAllowed);
// Refuses a stop text that sorts before the start text (byte order of their Windows-1252 forms):
// "Stop needs to be greater or equal Start!". Run after ValidateTime on both fields.
void ValidateStopNotBeforeStart(CDataExchange& dx, const wxString& start, const wxString& stop);
// Looks the file up (a name pattern finds its first match; a relative name starts at the current
// folder; an empty text is missing). When missing: without askToContinue the warning "File ...
// not found!" and the value is accepted; with it the question "... Would you like to continue?"
// (Yes/No), and No fails the exchange.
void ValidateFileExists(CDataExchange& dx, const wxString& path, bool askToContinue);
// The same for a folder ("Directory ... not found!"); an empty or all-space text passes.
void ValidateDirectoryExists(CDataExchange& dx, const wxString& path, bool askToContinue);

// What ValidateIniText refuses. Every form refuses NUL, CR and LF (a line of "brask.ini" would
// end there). A value refuses ';' too (the reader starts a comment there and drops the rest);
// the comment of a list entry, written after the separator, may hold it. A narrow form refuses
// every character that Windows-1252 lacks; a wide form (a UTF-16 key) keeps them.
enum class IniTextForm { NarrowValue, NarrowComment, WideValue, WideComment };

// Refuses a text that "brask.ini" cannot hold in the given form, with a message naming the first
// such character and its code point.
void ValidateIniText(CDataExchange& dx, const wxString& value, IniTextForm form);
// The message of that refusal for ch (any thread).
wxString IniCharacterMessage(wxUniChar ch);
// How such messages name ch: its code point ("U+0394"), after the character in quotes when it
// is printable ("\"Δ\" (U+0394)") (any thread).
wxString CharacterNameForMessage(wxUniChar ch);

// The path with one trailing '/'; an empty path stays empty (any thread).
SharedString EnsureTrailingSeparator(const SharedString& path);

} // namespace brask
