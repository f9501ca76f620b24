// The S/MIME and DKIM rule entry texts.
#include "panel/sheets/rule_entries.h"

#include "foundation/ptr_array.h"
#include "foundation/text_slice.h"
#include "panel/sheets/rule_texts.h"
#include "panel/shell/admin_data.h"

namespace brask {
namespace {

// Converts S/MIME and DKIM rules to ten-field text lines and back. Both parse functions go through
// SplitRule, which fills the outputs the two forms share, and then pick their own fields out of
// the same array. The S/MIME flag and certificate composers are presets over ComposeSmimeEntry,
// while DKIM builds its own line. Composing escapes nothing, so texts have to pass
// FieldBreakingCharacter beforehand.
constexpr int32_t kRuleFieldCount = 10;

// Positions are 1-based, like the field numbers in the header; a position without an element gives
// an empty text.
SharedString Field(const StringArray& fields, uint32_t position) {
  const SharedString* field = fields.At(position);
  return field != nullptr ? *field : SharedString();
}

int32_t NumberField(const StringArray& fields, uint32_t position) {
  int32_t value = 0;
  Field(fields, position).ToInt(value);
  return value;
}

// The ten fields of an entry (see the header for the splitting rules) in fieldsOut, the fields
// both rule forms share (1 to 3 and the comment) in the other outputs. The split's success.
bool SplitRule(const SharedString& entry, SharedString& fromOut, SharedString& toOut,
               SharedString& certificateOut, SharedString& commentOut, StringArray& fieldsOut) {
  if (!TextSlice(entry).SplitFields(':', kRuleFieldCount, fieldsOut)) {
    // The shared outputs are still unwritten here, so after a failed split the caller's variables
    // keep what they held.
    return false;
  }
  fromOut = Field(fieldsOut, 1);
  toOut = Field(fieldsOut, 2);
  certificateOut = Field(fieldsOut, 3);
  commentOut = Field(fieldsOut, 10);
  return true;
}

} // namespace

SharedString ComposeSmimeEntry(const SharedString& from, const SharedString& to,
                               const SharedString& certificate, int32_t flags, int32_t kinds,
                               int32_t action, const SharedString& comment) {
  SharedString entry = from;
  entry += ':';
  entry += to;
  entry += ':';
  entry += certificate;
  entry += ':';
  entry += SharedString::FromInt(flags);
  entry += ':';
  // Action goes before kinds, matching fields 5 and 6 in ParseSmimeEntry. Swapped appends would
  // still give a valid ten-field line, but each number would read back as the other.
  entry += SharedString::FromInt(action);
  entry += ':';
  entry += SharedString::FromInt(kinds);
  // Fields 7 to 9 stay empty.
  entry += "::::";
  // From a, to b, certificate c, flags 3, action 99, kinds 0 and comment note give
  // a:b:c:3:99:0::::"note".
  entry += QuoteText(comment);
  return entry;
}

SharedString ComposeSmimeFlagEntry(const SharedString& from, const SharedString& to,
                                   const SharedString& certificate, bool verify, bool remove,
                                   const SharedString& comment) {
  const int32_t flags = (verify ? kSmimeFlagVerify : 0) | (remove ? kSmimeFlagRemove : 0);
  return ComposeSmimeEntry(from, to, certificate, flags, 0, kSmimeCertificateAction, comment);
}

SharedString ComposeSmimeCertEntry(const SharedString& from, const SharedString& to,
                                   const SharedString& certificate, const SharedString& comment) {
  return ComposeSmimeEntry(from, to, certificate, 0, 0, kSmimeCertificateAction, comment);
}

bool ParseSmimeEntry(const SharedString& entry, SharedString& fromOut, SharedString& toOut,
                     SharedString& certificateOut, int32_t& flagsOut, int32_t& kindsOut,
                     int32_t& actionOut, SharedString& commentOut) {
  StringArray fields;
  if (!SplitRule(entry, fromOut, toOut, certificateOut, commentOut, fields)) {
    return false;
  }
  flagsOut = NumberField(fields, 4);
  actionOut = NumberField(fields, 5);
  kindsOut = NumberField(fields, 6);
  return true;
}

SharedString ComposeDkimSignEntry(const SharedString& from, const SharedString& to,
                                  const SharedString& certificate, const SharedString& selector,
                                  const SharedString& comment) {
  SharedString entry = from;
  entry += ':';
  entry += to;
  entry += ':';
  entry += certificate;
  entry += ':';
  entry += selector;
  // Fields 5 to 9 stay empty.
  entry += "::::::";
  // Three ':' before the selector and six after it make nine separators, which puts the comment in
  // field 10 as SplitRule expects.
  entry += QuoteText(comment);
  return entry;
}

bool ParseDkimSignEntry(const SharedString& entry, SharedString& fromOut, SharedString& toOut,
                        SharedString& certificateOut, SharedString& selectorOut,
                        SharedString& commentOut) {
  StringArray fields;
  if (!SplitRule(entry, fromOut, toOut, certificateOut, commentOut, fields)) {
    return false;
  }
  // Field 4 holds the flags in an S/MIME rule. The split cannot tell the forms apart, so the
  // caller must choose the parser by the list the entry came from.
  selectorOut = Field(fields, 4);
  return true;
}

SharedString SmimeFlagActionText(int32_t flags) {
  SharedString text;
  if ((flags & kSmimeFlagVerify) != 0) {
    text += GetLocalizedText(kRowCellVerify);
  }
  if ((flags & kSmimeFlagRemove) != 0) {
    // The comma depends on text already being there: flags 3 gives both words joined, flags 2
    // gives the second word alone.
    if (!text.IsBlank()) {
      text += ',';
    }
    text += GetLocalizedText(kRowCellRemove);
  }
  return text;
}

char FieldBreakingCharacter(const SharedString& text, bool quotedField) {
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char ch = text.Data()[i];
    // For a:b the result is ':' in an unquoted field and 0 in a quoted one; a double quote is
    // reported in both.
    if (ch == '"' || (ch == ':' && !quotedField)) {
      return ch;
    }
  }
  return 0;
}

} // namespace brask
