// E-mail address parsing, normalising, joining, source routes, repair and the address-list reader.
#include "foundation/mail_address.h"

#include "foundation/ptr_array.h"
#include "foundation/text_trim.h"

#include <cstring>

namespace brask {
namespace {

bool IsAsciiLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// The slice must hold at least one character; this reads it without a check, so each caller tests
// the length first.
char Front(const TextSlice& text) {
  return text.pointer[0];
}

// Moves the view only and leaves the characters alone. The caller guarantees that n is not above
// the length, which would otherwise turn negative.
void DropFront(TextSlice& text, int32_t n) {
  text.pointer += n;
  text.length -= n;
}

// Reading state of the local part.
struct LocalPartReader {
  // Inside quotes an "@" is an ordinary character, so "a@b"@x.org is split at the second "@".
  bool inQuotes = false;
  // Comments may nest, so this is a count: reading goes back to the local part only when it
  // returns to 0.
  int commentDepth = 0;
  bool lastWasDot = false; // the last kept unquoted character was a dot
};

// Reads the local part up to and including the "@" (or to the end of the text). Returns 0 or the
// code of the character that stopped it.
int ReadLocalPart(TextSlice& text, SharedString& local) {
  // The order of the tests in the loop matters: quoted text, backslash pairs and comments are
  // handled before the "@", so an "@" in any of them does not end the local part. A refused
  // character is left at the front of text.
  LocalPartReader r;
  while (text.length > 0) {
    const char ch = Front(text);
    if (r.inQuotes) {
      if (ch == '\\' && text.length >= 2) {
        // A quoted pair keeps both characters; the second is not checked.
        local.Append(text.pointer, 2);
        DropFront(text, 2);
        continue;
      }
      if (ch == '"') {
        r.inQuotes = false;
      } else if (!IsDotAtomChar(ch) && !IsAddressSpecial(ch)) {
        return kAddressLocalBadChar;
      }
      local.AppendChar(ch);
      DropFront(text, 1);
      continue;
    }
    if (ch == '\\' && text.length >= 2) {
      const char next = text.pointer[1];
      // In a comment the pair is dropped unchecked, so an escaped ")" does not close the comment.
      if (r.commentDepth == 0) {
        if (!IsDotAtomChar(next) && !IsAddressSpecial(next)) {
          return kAddressLocalBadChar;
        }
        local.Append(text.pointer, 2);
      }
      DropFront(text, 2);
      continue;
    }
    if (r.commentDepth > 0) {
      if (ch == '(') {
        ++r.commentDepth;
      } else if (ch == ')') {
        --r.commentDepth;
      }
      DropFront(text, 1);
      continue;
    }
    if (ch == '@') {
      DropFront(text, 1);
      return kAddressValid;
    }
    if (ch == '(') {
      r.commentDepth = 1;
    } else if (ch == '"') {
      r.inQuotes = true;
      local.AppendChar(ch);
    } else if (!IsDotAtomChar(ch)) {
      return kAddressLocalBadChar;
    } else {
      // Quotes, escaped pairs and comments leave lastWasDot alone, so a.(x).b is refused with
      // kAddressLocalDoubleDot just like a..b.
      if (ch == '.') {
        if (r.lastWasDot) {
          return kAddressLocalDoubleDot;
        }
        r.lastWasDot = true;
      } else {
        r.lastWasDot = false;
      }
      local.AppendChar(ch);
    }
    DropFront(text, 1);
  }
  // The text ended without an "@", for example in an unclosed quote or comment. This is no error
  // yet: if the local part passes CheckLocalPart, ReadDomain finds nothing to read and CheckDomain
  // reports kAddressDomainEmpty.
  return kAddressValid;
}

// Reads the domain to the end of the text. Returns 0 or the code of the character that stopped it.
int ReadDomain(TextSlice& text, SharedString& domain) {
  int commentDepth = 0;
  bool lastWasDot = false;
  while (text.length > 0) {
    const char ch = Front(text);
    DropFront(text, 1);
    if (commentDepth > 0) {
      if (ch == '(') {
        ++commentDepth;
      } else if (ch == ')') {
        --commentDepth;
      }
      continue;
    }
    // A comment adds nothing to the domain: x.org(home) gives x.org. After white space even a
    // comment is refused, so x.org (home) gives kAddressDomainBadChar.
    if (ch == '(') {
      commentDepth = 1;
    } else if (ch == '.') {
      if (lastWasDot) {
        return kAddressDomainDoubleDot;
      }
      lastWasDot = true;
      domain.AppendChar(ch);
    } else if (IsWhiteSpaceChar(ch)) {
      // White space ends the domain; only more white space may follow.
      while (text.length > 0) {
        if (!IsWhiteSpaceChar(Front(text))) {
          return kAddressDomainBadChar;
        }
        DropFront(text, 1);
      }
    } else if (IsAsciiLetter(ch) || IsDigitChar(ch) || ch == '-' || ch == ':' || ch == '[' ||
               ch == ']') {
      lastWasDot = false;
      domain.AppendChar(ch);
    } else {
      return kAddressDomainBadChar;
    }
  }
  return kAddressValid;
}

// Judges the kept text, from which comments are already gone: (x).a is seen as .a and fails for
// its leading dot. The test for empty comes first because the others need a character to look at.
int CheckLocalPart(const SharedString& local) {
  if (local.IsEmpty()) {
    return kAddressLocalEmpty;
  }
  if (local.At(0) == '.') {
    return kAddressLocalLeadingDot;
  }
  if (local.At(local.Length() - 1) == '.') {
    return kAddressLocalTrailingDot;
  }
  return kAddressValid;
}

// The first fault found decides the code: ".a-" reports the leading dot, not the trailing hyphen.
// As for the lengths, a local part of 64 characters leaves room for a domain of 190; with 191 the
// sum is 255 and the result is kAddressTooLong.
int CheckDomain(const SharedString& local, const SharedString& domain) {
  if (domain.IsEmpty()) {
    return kAddressDomainEmpty;
  }
  // RFC 5321 section 4.5.3.1: at most 255 octets of domain, 254 of path without the brackets.
  if (domain.Length() > 255 || local.Length() + domain.Length() > 254) {
    return kAddressTooLong;
  }
  const char first = domain.At(0);
  if (first == '.') {
    return kAddressDomainLeadingDot;
  }
  if (first == '-') {
    return kAddressDomainLeadingHyphen;
  }
  if (!IsAsciiLetter(first) && !IsDigitChar(first) && first != '[' && first != ']') {
    return kAddressDomainBadFirst;
  }
  const char last = domain.At(domain.Length() - 1);
  if (last == '-') {
    return kAddressDomainTrailingHyphen;
  }
  if (last == '.') {
    return kAddressDomainTrailingDot;
  }
  return kAddressValid;
}

} // namespace

// The test for 0 is needed because strchr also finds the terminating zero of its string and would
// accept a zero byte as an allowed character.
bool IsDotAtomChar(char ch) {
  return IsAsciiLetter(ch) || IsDigitChar(ch) ||
         (ch != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~.", ch) != nullptr);
}

bool IsAddressSpecial(char ch) {
  return ch != 0 && std::strchr("()<>[]:;@\\, ", ch) != nullptr;
}

// A fault in the local part returns before ReadDomain runs, so domainOut is then empty, which
// RepairMailAddress relies on. Both outputs are cleared before text is read, so text must not be a
// view of either of them. On success the whole text has been consumed.
int ParseMailAddressParts(TextSlice& text, SharedString& localPartOut, SharedString& domainOut) {
  localPartOut.Clear();
  domainOut.Clear();
  text.SkipWhiteSpace();
  int code = ReadLocalPart(text, localPartOut);
  if (code == kAddressValid) {
    code = CheckLocalPart(localPartOut);
  }
  if (code != kAddressValid) {
    return code;
  }
  code = ReadDomain(text, domainOut);
  if (code != kAddressValid) {
    return code;
  }
  return CheckDomain(localPartOut, domainOut);
}

bool IsValidMailAddress(const TextSlice& text) {
  SharedString local;
  SharedString domain;
  // Parsing consumes its slice, so it gets a copy and the caller's slice keeps its position.
  TextSlice rest = text;
  return ParseMailAddressParts(rest, local, domain) == kAddressValid;
}

bool SplitMailAddress(const TextSlice& text, SharedString& localPartOut, SharedString& domainOut) {
  TextSlice rest = text;
  return ParseMailAddressParts(rest, localPartOut, domainOut) == kAddressValid;
}

bool NormalizeMailAddress(const TextSlice& text, SharedString& addressOut) {
  addressOut.Clear();
  SharedString local;
  SharedString domain;
  if (!SplitMailAddress(text, local, domain)) {
    return false;
  }
  addressOut = JoinMailAddress(local, domain);
  return true;
}

SharedString JoinMailAddress(const SharedString& localPart, const SharedString& domain) {
  // One blank side alone does not give an empty result: "joe" without a domain becomes "joe@",
  // which IsValidMailAddress refuses.
  if (localPart.IsBlank() && domain.IsBlank()) {
    return SharedString();
  }
  SharedString joined;
  joined.Reserve(localPart.Length() + 1 + domain.Length());
  joined.AppendString(localPart);
  joined.AppendChar('@');
  joined.AppendString(domain);
  return joined;
}

bool StripSourceRoute(SharedString& address) {
  if (address.IsEmpty() || (address.At(0) != '@' && !IsWhiteSpaceChar(address.At(0)))) {
    return false;
  }
  TextSlice rest(address);
  rest.SkipWhiteSpace();
  if (rest.length == 0 || Front(rest) != '@') {
    return false;
  }
  const int32_t colon = FindByte(address.Data(), address.Length(), ':');
  if (colon < 0) {
    return false;
  }
  address.Keep(colon + 1, address.Length() - colon - 1);
  return true;
}

SharedString CleanAddressPart(const SharedString& text, bool domain) {
  TextSlice in(text);
  // Dots are dropped only as a pair: ".x.org." becomes "x.org", while ".x.org" passes this step
  // unchanged. This runs before the prefix test, so ".SMTP:joe." loses both.
  if (in.length >= 2 && in.pointer[0] == '.' && in.pointer[in.length - 1] == '.') {
    in = TextSlice(in.pointer + 1, in.length - 2);
  }
  if (!domain && in.StartsWithNoCase(TextSlice::FromCString("SMTP:"))) {
    DropFront(in, 5);
  }
  SharedString cleaned;
  cleaned.Reserve(in.length);
  for (int32_t i = 0; i < in.length; ++i) {
    char ch = in.pointer[i];
    if (ch == '\'') {
      continue;
    }
    if (domain) {
      // A colon becomes a dot without going through the host name test, but like every other kept
      // character the dot must still pass IsPhraseChar below.
      if (ch == ':') {
        ch = '.';
      } else if (!IsHostNameChar(ch)) {
        continue;
      }
    }
    if (IsPhraseChar(ch, false)) {
      cleaned.AppendChar(ch);
    }
  }
  if (cleaned.IsBlank()) {
    cleaned = domain ? kRepairPlaceholderDomain : kRepairPlaceholderLocal;
  }
  return cleaned;
}

bool RepairMailAddress(const TextSlice& text, SharedString& addressOut) {
  addressOut.Clear();
  SharedString local;
  SharedString domain;
  TextSlice rest = text;
  const int code = ParseMailAddressParts(rest, local, domain);
  // Both "joe" and "joe@" end here, with addressOut still empty.
  if (code == kAddressDomainEmpty) {
    return false;
  }
  if (code >= kAddressLocalEmpty && code < kAddressDomainEmpty) {
    // Reading stopped before the domain, which stays empty: the joined text below fails its test,
    // so a faulty local part is never repaired.
    local = CleanAddressPart(local, false);
  } else if (code > kAddressDomainEmpty) {
    domain = CleanAddressPart(domain, true);
  }
  // Two placeholders would keep nothing of the recipient, so this counts as a failure.
  if (local == kRepairPlaceholderLocal && domain == kRepairPlaceholderDomain) {
    return false;
  }
  addressOut = JoinMailAddress(local, domain);
  // Cleaning promises nothing about the length or about the first and last characters, so the
  // parser decides again. When it refuses, addressOut keeps the refused text.
  return IsValidMailAddress(addressOut);
}

// ---------------------------------------------------------------------------------------------
// Address lists

namespace {

enum class ListState { kOutside, kAngle, kQuotedName };

// One entry of an address list as read: the raw address and display name, and what was seen.
struct ListEntry {
  SharedString address;
  SharedString name;
  // Set at the ">", not at the "<". From then on, text outside the brackets no longer goes into
  // the address.
  bool angleSeen = false;
  // Set at the closing quote; unquoted text after it is kept out of the name.
  bool quotedSeen = false;
};

void SkipWhiteSpaceAfter(TextSlice& text) {
  text.SkipWhiteSpace();
}

// Reads one entry up to a comma outside a quoted name (consumed) or the end of the text.
void ReadListEntry(TextSlice& text, ListEntry& e) {
  ListState state = ListState::kOutside;
  while (text.length > 0) {
    const char ch = Front(text);
    if (ch == '\\' && text.length >= 2) {
      const char next = text.pointer[1];
      if (state == ListState::kQuotedName) {
        e.name.Append(text.pointer, 2);
      } else if (state == ListState::kAngle) {
        if (next != ' ') {
          e.address.Append(text.pointer, 2);
        }
      } else {
        if (!e.quotedSeen) {
          e.name.Append(text.pointer, 2);
        }
        if (!e.angleSeen && next != ' ') {
          e.address.Append(text.pointer, 2);
        }
      }
      DropFront(text, 2);
      continue;
    }
    DropFront(text, 1);
    if (ch == '\t') {
      continue;
    }
    switch (state) {
    case ListState::kQuotedName:
      if (ch == '"') {
        state = ListState::kOutside;
        e.quotedSeen = true;
        SkipWhiteSpaceAfter(text);
      } else {
        e.name.AppendChar(ch);
      }
      break;
    case ListState::kAngle:
      // A comma ends the entry even inside the brackets, so a missing ">" cannot swallow the
      // entries that follow.
      if (ch == ',') {
        return;
      }
      if (ch == '<') {
        e.address.Clear();
      } else if (ch == '>') {
        state = ListState::kOutside;
        e.angleSeen = true;
        SkipWhiteSpaceAfter(text);
      } else if (ch != ' ') {
        e.address.AppendChar(ch);
      }
      break;
    case ListState::kOutside:
      if (ch == ',') {
        return;
      }
      if (ch == '"') {
        state = ListState::kQuotedName;
      } else if (ch == '<') {
        e.address.Clear();
        state = ListState::kAngle;
      } else {
        if (!e.quotedSeen) {
          e.name.AppendChar(ch);
        }
        if (!e.angleSeen && ch != ' ') {
          e.address.AppendChar(ch);
        }
      }
      break;
    }
  }
}

} // namespace

bool TextSlice::ParseAddressList(StringArray& addressesOut, StringArray& namesOut) {
  addressesOut.Clear();
  namesOut.Clear();
  // The slice itself is the reading position and is empty on return. Each pass consumes at least
  // one character, so the loop ends.
  while (length > 0) {
    SkipWhiteSpace();
    ListEntry e;
    ReadListEntry(*this, e);
    // An entry whose "<" was never closed also counts as bare here: its address is kept, but its
    // unquoted name is dropped.
    if (!e.angleSeen && !e.quotedSeen) {
      e.name.Clear(); // a bare address has no display name
    }
    e.name.Unquote(true);
    e.name.Trim();
    e.address.Trim();
    static_cast<void>(e.address.StripEnclosing('\'', '\''));
    StripSourceRoute(e.address);
    SharedString normalized;
    // The two arrays grow only here and together, so the same index gives an address and its name.
    // Entries that do not parse, such as the empty one between two commas, are left out without
    // notice; duplicates are kept.
    if (NormalizeMailAddress(e.address, normalized)) {
      addressesOut.Append(normalized);
      namesOut.Append(e.name);
    }
  }
  return addressesOut.Count() > 0;
}

} // namespace brask
