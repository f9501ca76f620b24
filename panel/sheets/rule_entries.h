// The text forms of the rule lists the server reads for S/MIME and DKIM (the values of
// InboundSMIMESign, OutboundSMIMESign, InboundSMIMECrypt, OutboundSMIMECrypt, the two policy
// lists and OutboundDKIMSign).
//
// An S/MIME rule is one line of ten fields separated by ':':
//   from : to : certificate : flags : action : kinds : : : : "comment"
// fields 1 to 3 plain text, 4 to 6 decimal numbers, 7 to 9 always written empty, 10 the comment
// between double quotes. Flags: bit 0 verify, bit 1 remove (Verify and Decrypt lists); action 99
// on the four certificate lists; kinds a bit mask of failure kinds on the policy lists.
//
// A DKIM signing rule has the same ten-field shape: from : to : certificate : selector, five
// empty fields, then the quoted comment.
//
// Reading splits at ':' into ten fields (TextSlice::SplitFields: a double quote toggles a quoted
// state and is dropped, a ':' inside quotes belongs to the field, text after the tenth field is
// dropped, missing fields are empty); numbers read by SharedString::ToInt, so a field without
// digits is 0. Writing quotes nothing but the comment and escapes nothing: a ':' or '"' in an
// unquoted field, or a '"' in the comment, would make the line read back as another rule, so the
// pages refuse such input (FieldBreakingCharacter).
//
// Pure functions (any thread) apart from SmimeFlagActionText, which reads the current language.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The certificate lists' action field.
inline constexpr int32_t kSmimeCertificateAction = 99;
// Bits of the flags field.
inline constexpr int32_t kSmimeFlagVerify = 1;
inline constexpr int32_t kSmimeFlagRemove = 2;

// The entry text; the parameters come in the order flags, kinds, action, the fields are written
// flags, action, kinds.
SharedString ComposeSmimeEntry(const SharedString& from, const SharedString& to,
                               const SharedString& certificate, int32_t flags, int32_t kinds,
                               int32_t action, const SharedString& comment);
// flags = verify | remove (bits 0 and 1), kinds 0, action 99.
SharedString ComposeSmimeFlagEntry(const SharedString& from, const SharedString& to,
                                   const SharedString& certificate, bool verify, bool remove,
                                   const SharedString& comment);
// flags 0, kinds 0, action 99.
SharedString ComposeSmimeCertEntry(const SharedString& from, const SharedString& to,
                                   const SharedString& certificate, const SharedString& comment);
// Splits an entry; fields 7 to 9 are not returned. The split's success (true for any text).
bool ParseSmimeEntry(const SharedString& entry, SharedString& fromOut, SharedString& toOut,
                     SharedString& certificateOut, int32_t& flagsOut, int32_t& kindsOut,
                     int32_t& actionOut, SharedString& commentOut);

// from:to:certificate:selector, six ':', the quoted comment.
SharedString ComposeDkimSignEntry(const SharedString& from, const SharedString& to,
                                  const SharedString& certificate, const SharedString& selector,
                                  const SharedString& comment);
// Fields 1 to 4 and 10 of a DKIM signing rule. The split's success (true for any text).
bool ParseDkimSignEntry(const SharedString& entry, SharedString& fromOut, SharedString& toOut,
                        SharedString& certificateOut, SharedString& selectorOut,
                        SharedString& commentOut);

// The Action cell of a flags field: "verify" for bit 0, "remove" for bit 1, joined by "," without
// a space; empty when neither is set. Other bits are not shown. Current language.
SharedString SmimeFlagActionText(int32_t flags);

// The first character of text that would change how an entry splits: ':' or '"' in an unquoted
// field, '"' in the quoted comment; 0 when there is none.
char FieldBreakingCharacter(const SharedString& text, bool quotedField);

} // namespace brask
