// One setting of "brask.ini": its key name, value type, normalising format flags, current value,
// default value and the comments the file held beside and above it. The configuration store
// (config/config_store.h) owns one ConfigValue per registered key, fills the current values from
// the file and writes back those that differ from their defaults.
//
// Value and default share one type: once registered, a value is only replaced through the setter
// of its type. Setting a current text applies the key's flags (ConfigValue::ApplyFlags); setting
// a default applies none. Copies are deep.
//
// Thread safety: a ConfigValue is filled on one thread before it is shared; afterwards any
// thread may read it concurrently. Writers must not run while others read.
#pragma once

#include "config/config_value_types.h"
#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <variant>

namespace brask {

class ConfigValue {
public:
  // Type None, flags 0, name "UnKnown", no value, no default, no comments.
  ConfigValue();
  // The name with leading and trailing spaces removed, the flags kept; type None.
  ConfigValue(const SharedString& name, uint32_t flags);
  // Deep copy: type, flags, name and comments copied, value and default rebuilt through the
  // setters (so the flags are applied once more to a copied current text).
  ConfigValue(const ConfigValue& other);
  ConfigValue& operator=(const ConfigValue& other) = delete;
  ~ConfigValue();

  // Makes this value a deep copy of other, as the copy constructor does; nothing for itself.
  void Assign(const ConfigValue& other);

  // ---- Current value (each replaces the old value and sets the type) ----
  void SetText(const SharedString& text);   // Text; flags applied
  void SetWideText(const WideString& text); // WideText; flags applied
  void SetSignedNumber(int32_t n);          // SignedNumber
  void SetInt(int32_t n);                   // Number
  void SetBool(int32_t n);                  // YesNo; stored unchanged
  // For an AddressList every text is parsed into a network (a text that does not parse gives
  // an invalid entry that matches nothing); otherwise a TextList with the flags applied to each.
  void SetTextList(const StringArray& texts);
  void SetWideTextList(const WideStringArray& texts);  // WideTextList; flags applied to each
  void SetNetworkList(const IpNetworkArray& networks); // AddressList

  // ---- Default (the same types; no flags applied) ----
  void SetDefaultText(const SharedString& text);
  void SetDefaultWideText(const WideString& text);
  void SetDefaultSignedNumber(int32_t n);
  void SetDefaultInt(int32_t n);
  void SetDefaultBool(int32_t n);
  void SetDefaultTextList(const StringArray& texts);
  void SetDefaultWideTextList(const WideStringArray& texts);
  void SetDefaultNetworkList(const IpNetworkArray& networks);

  // ---- Reading the file ----
  // Appends one element (flags applied) to a TextList / WideTextList, then the comment (possibly
  // empty) to the entry comments; on a value of another type nothing is appended.
  void AppendText(const SharedString& text, const SharedString& comment);
  void AppendWideText(const WideString& text, const SharedString& comment);
  // Appends a network to an AddressList (no flags), then the comment.
  void AppendNetwork(const IpNetwork& network, const SharedString& comment);
  // For a single value: appends the comment when every entry comment is blank (or there is
  // none), else replaces entry comment 1 with it.
  void SetLineComment(const SharedString& comment);
  // Replaces the comment lines kept above the key.
  void SetCommentLines(const StringArray& lines);
  // Replaces the entry comments by a copy of comments (comment k belongs to element k).
  void SetEntryComments(const StringArray& comments);

  // True when the current value equals the default: texts by length and bytes, numbers by
  // value, lists by count and elements in order. False for type None.
  bool IsDefault() const;

  // The text in double quotes under flag Quoted, else the text.
  static SharedString QuotedText(const SharedString& text, uint32_t flags);
  static WideString QuotedWideText(const WideString& text, uint32_t flags);
  // Applies the flags to a text in their fixed order (Quoted, Upper, Lower, Trim, TrimRight,
  // TrimStars, DropLoneStar).
  static void ApplyFlags(SharedString& text, uint32_t flags);
  static void ApplyWideFlags(WideString& text, uint32_t flags);

  // ---- Accessors ----
  ConfigValueType Type() const { return type_; }

  uint32_t Flags() const { return flags_; }

  const SharedString& Name() const { return name_; }

  // True once a current value (or default) has been set.
  bool HasValue() const { return !std::holds_alternative<std::monostate>(value_); }

  bool HasDefault() const { return !std::holds_alternative<std::monostate>(default_); }

  // The current value by kind; a value of another kind (or none) reads as 0 or empty.
  int32_t Int() const { return IntOf(value_); }

  const SharedString& Text() const { return TextOf(value_); }

  const WideString& WideText() const { return WideTextOf(value_); }

  const StringArray& TextList() const { return TextListOf(value_); }

  const WideStringArray& WideTextList() const { return WideTextListOf(value_); }

  const IpNetworkArray& NetworkList() const { return NetworkListOf(value_); }

  // The default by kind, likewise.
  int32_t DefaultInt() const { return IntOf(default_); }

  const SharedString& DefaultText() const { return TextOf(default_); }

  const WideString& DefaultWideText() const { return WideTextOf(default_); }

  const StringArray& DefaultTextList() const { return TextListOf(default_); }

  const WideStringArray& DefaultWideTextList() const { return WideTextListOf(default_); }

  const IpNetworkArray& DefaultNetworkList() const { return NetworkListOf(default_); }

  // Entry comments: for a list the comment of element k at position k; for a single value
  // position 1. Comment lines: whole file lines that stood directly above the key.
  const StringArray& EntryComments() const { return entryComments_; }

  const StringArray& CommentLines() const { return commentLines_; }

private:
  using Object = std::variant<std::monostate, int32_t, SharedString, WideString, StringArray,
                              WideStringArray, IpNetworkArray>;

  static int32_t IntOf(const Object& object);
  static const SharedString& TextOf(const Object& object);
  static const WideString& WideTextOf(const Object& object);
  static const StringArray& TextListOf(const Object& object);
  static const WideStringArray& WideTextListOf(const Object& object);
  static const IpNetworkArray& NetworkListOf(const Object& object);
  // Rebuilds value and default from other's through the setters.
  void CopyValuesFrom(const ConfigValue& other);

  ConfigValueType type_ = ConfigValueType::None;
  uint32_t flags_ = 0;
  SharedString name_;
  Object value_;
  Object default_;
  StringArray entryComments_;
  StringArray commentLines_;
};

} // namespace brask
