// Configuration values: setters, flags, defaults, comments and the comparison with the default.
#include "config/config_value.h"

#include "foundation/text_slice.h"

namespace brask {
namespace {

// A network read from a configuration text; a text that does not parse gives the invalid
// network, which matches nothing.
IpNetwork ParseNetwork(const SharedString& text) {
  IpNetwork network;
  // The result of Parse is not looked at, so one text gives one network either way. A list built
  // from texts therefore keeps their count and order, and entry comment k still stands beside
  // element k.
  IpNetwork::Parse(network, TextSlice(text));
  return network;
}

// Element-wise equality of two typed arrays: same count, equal items at every position. Holds
// a's lock, then b's, for the whole comparison.
template <typename Array, typename Equal>
bool ArraysEqual(const Array& a, const Array& b, Equal equal) {
  // HeldOrEmpty hands out one shared empty array per type, so a value and a default that are both
  // absent can arrive here as the same object. Answering early also avoids taking that object's
  // lock twice.
  if (&a == &b) {
    return true;
  }
  LockGuard guardA(a);
  LockGuard guardB(b);
  const uint32_t count = a.Count();
  // The counts must match before the loop, because it reads both arrays at the same positions,
  // counted from 1. Order matters: the lists a, b and b, a are not equal.
  if (count != b.Count()) {
    return false;
  }
  for (uint32_t position = 1; position <= count; ++position) {
    if (!equal(*a.At(position), *b.At(position))) {
      return false;
    }
  }
  return true;
}

bool NetworksEqual(const IpNetwork& a, const IpNetwork& b) {
  return a.Equals(b);
}

// FindIf gives the position of the first text that is not blank, 0 when there is none, so an empty
// list counts as all blank too.
bool AllBlank(const StringArray& list) {
  return list.FindIf([](const SharedString& text) { return !text.IsBlank(); }) == 0;
}

// The key's flags, applied in a fixed order, to a narrow or a wide text: quotes that enclose
// the whole text (after trimming blanks) removed, case changed, blanks and asterisks trimmed.
template <typename Str>
void ApplyFlagsTo(Str& text, uint32_t flags) {
  // Quotes are looked for in a trimmed copy, and the text changes only when they were found. With
  // this flag alone, blanks around "a b" go together with its quotes, while an unquoted a b keeps
  // its surrounding blanks. The trim steps below run afterwards, so they also trim blanks that
  // stood inside the quotes.
  if ((flags & ConfigValueFlags::Quoted) != 0) {
    Str copy = text;
    copy.TrimBlanks();
    if (copy.StripEnclosing('"', '"')) {
      text = copy;
    }
  }

  // The other flags, each one member call, in this order.
  struct Step {
    uint32_t flag;
    void (Str::*apply)();
  };

  // The order decides the result when flags are combined: with both Upper and Lower set, Lower
  // runs last and wins. Blanks are trimmed before the asterisk steps, and no blank trimming
  // follows those.
  static constexpr Step kSteps[] = {
      {ConfigValueFlags::Upper, &Str::MakeUpper},
      {ConfigValueFlags::Lower, &Str::MakeLower},
      {ConfigValueFlags::Trim, &Str::TrimBlanks},
      {ConfigValueFlags::TrimRight, &Str::TrimRightBlanks},
      {ConfigValueFlags::TrimStars, &Str::TrimAsterisks},
      {ConfigValueFlags::DropLoneStar, &Str::DropLeadingAsterisk},
  };
  for (const Step& step : kSteps) {
    if ((flags & step.flag) != 0) {
      (text.*step.apply)();
    }
  }
}

// The text in double quotes when the flags ask for quotes, otherwise the text itself. Every
// character goes between the quotes, a NUL and what follows it included, so that a value is
// written back as it was read.
template <typename Str>
Str QuotedWhenFlagged(const Str& text, uint32_t flags) {
  if ((flags & ConfigValueFlags::Quoted) == 0) {
    return text;
  }
  Str quoted;
  // Room for the text and its two quotes, so a text of 5 characters reserves 7.
  quoted.Reserve(text.Length() + 2);
  quoted.AppendChar('"');
  quoted.Append(text.Data(), text.Length());
  quoted.AppendChar('"');
  return quoted;
}

// The list a value holds, made empty first when the value holds no list of that type.
template <typename List, typename Variant>
List& ListToExtend(Variant& value) {
  // The reference points into the variant and is good only until the next emplace on it. A value
  // that holds another type loses that content here.
  auto* list = std::get_if<List>(&value);
  return list != nullptr ? *list : value.template emplace<List>();
}

// What a value or default holds when it holds a T, otherwise an empty T (one for each T, never
// written).
template <typename T, typename Variant>
const T& HeldOrEmpty(const Variant& object) {
  // The static object outlives every setting, so a reference to it stays valid. A reference to a
  // held object ends when the variant is given new content.
  static const T kEmpty;
  const auto* held = std::get_if<T>(&object);
  return held != nullptr ? *held : kEmpty;
}

} // namespace

ConfigValue::ConfigValue() : name_("UnKnown") {
}

// The name is kept without surrounding blanks, the same form in which ParseIniLine delivers names
// from the file.
ConfigValue::ConfigValue(const SharedString& name, uint32_t flags) : flags_(flags), name_(name) {
  name_.TrimBlanks();
}

// Type and flags are copied before the body runs because CopyValuesFrom fills value and default
// through the setters, and those consult both. The comments come along as well, so a copy put in a
// setting's place still carries them.
ConfigValue::ConfigValue(const ConfigValue& other)
    : type_(other.type_), flags_(other.flags_), name_(other.name_),
      entryComments_(other.entryComments_), commentLines_(other.commentLines_) {
  CopyValuesFrom(other);
}

ConfigValue::~ConfigValue() = default;

void ConfigValue::Assign(const ConfigValue& other) {
  // Without this test, assigning a setting to itself would empty its value and default below
  // before they could be copied.
  if (&other == this) {
    return;
  }
  type_ = other.type_;
  flags_ = other.flags_;
  name_ = other.name_;
  entryComments_.Assign(other.entryComments_);
  commentLines_.Assign(other.commentLines_);
  // CopyValuesFrom writes only what the other setting holds. Emptying both first keeps an old
  // value or default from surviving when the other has none.
  value_.emplace<std::monostate>();
  default_.emplace<std::monostate>();
  CopyValuesFrom(other);
}

// Copies value and default separately, each through the setter of the source's type, so a part the
// source lacks stays absent. The caller must have set type_ and flags_ first: if type_ still said
// AddressList, SetTextList would parse the texts as networks instead of storing them.
void ConfigValue::CopyValuesFrom(const ConfigValue& other) {
  const ConfigValueType type = other.type_;
  if (other.HasValue()) {
    switch (type) {
    case ConfigValueType::Text:
      SetText(other.Text());
      break;
    case ConfigValueType::WideText:
      SetWideText(other.WideText());
      break;
    case ConfigValueType::SignedNumber:
      SetSignedNumber(other.Int());
      break;
    case ConfigValueType::Number:
      SetInt(other.Int());
      break;
    case ConfigValueType::YesNo:
      SetBool(other.Int());
      break;
    case ConfigValueType::TextList:
      SetTextList(other.TextList());
      break;
    case ConfigValueType::WideTextList:
      SetWideTextList(other.WideTextList());
      break;
    case ConfigValueType::AddressList:
      SetNetworkList(other.NetworkList());
      break;
    case ConfigValueType::None:
      break;
    }
  }
  // The default setters apply no flags, so the default arrives exactly as the source holds it.
  if (other.HasDefault()) {
    switch (type) {
    case ConfigValueType::Text:
      SetDefaultText(other.DefaultText());
      break;
    case ConfigValueType::WideText:
      SetDefaultWideText(other.DefaultWideText());
      break;
    case ConfigValueType::SignedNumber:
      SetDefaultSignedNumber(other.DefaultInt());
      break;
    case ConfigValueType::Number:
      SetDefaultInt(other.DefaultInt());
      break;
    case ConfigValueType::YesNo:
      SetDefaultBool(other.DefaultInt());
      break;
    case ConfigValueType::TextList:
      SetDefaultTextList(other.DefaultTextList());
      break;
    case ConfigValueType::WideTextList:
      SetDefaultWideTextList(other.DefaultWideTextList());
      break;
    case ConfigValueType::AddressList:
      SetDefaultNetworkList(other.DefaultNetworkList());
      break;
    case ConfigValueType::None:
      break;
    }
  }
  // The setters write type_ along the way; the copy ends with the type of its source even when
  // that holds neither value nor default.
  type_ = type;
}

// ---- Flags -----------------------------------------------------------------------------------

void ConfigValue::ApplyFlags(SharedString& text, uint32_t flags) {
  ApplyFlagsTo(text, flags);
}

void ConfigValue::ApplyWideFlags(WideString& text, uint32_t flags) {
  ApplyFlagsTo(text, flags);
}

SharedString ConfigValue::QuotedText(const SharedString& text, uint32_t flags) {
  return QuotedWhenFlagged(text, flags);
}

WideString ConfigValue::QuotedWideText(const WideString& text, uint32_t flags) {
  return QuotedWhenFlagged(text, flags);
}

// ---- Current value ---------------------------------------------------------------------------

void ConfigValue::SetText(const SharedString& text) {
  type_ = ConfigValueType::Text;
  SharedString& stored = value_.emplace<SharedString>(text);
  ApplyFlags(stored, flags_);
}

void ConfigValue::SetWideText(const WideString& text) {
  type_ = ConfigValueType::WideText;
  WideString& stored = value_.emplace<WideString>(text);
  ApplyWideFlags(stored, flags_);
}

void ConfigValue::SetSignedNumber(int32_t n) {
  type_ = ConfigValueType::SignedNumber;
  value_.emplace<int32_t>(n);
}

void ConfigValue::SetInt(int32_t n) {
  type_ = ConfigValueType::Number;
  value_.emplace<int32_t>(n);
}

// The number is stored as given, not reduced to 0 or 1, and IsDefault compares the numbers: with a
// default of 1, a value of 2 counts as changed.
void ConfigValue::SetBool(int32_t n) {
  type_ = ConfigValueType::YesNo;
  value_.emplace<int32_t>(n);
}

// A key that is already an address list stays one, each text being parsed and the flags left out;
// any other key becomes a TextList with the flags applied to each stored item. Entry comments are
// not touched, so they stay with their positions, not with the texts that stood there.
void ConfigValue::SetTextList(const StringArray& texts) {
  if (type_ == ConfigValueType::AddressList) {
    IpNetworkArray networks;
    // Held while the texts are read, so that the count and the positions agree throughout the
    // loop.
    LockGuard guard(texts);
    for (uint32_t position = 1; position <= texts.Count(); ++position) {
      networks.Append(ParseNetwork(*texts.At(position)));
    }
    value_.emplace<IpNetworkArray>(std::move(networks));
    return;
  }
  type_ = ConfigValueType::TextList;
  StringArray& stored = value_.emplace<StringArray>(texts);
  for (uint32_t position = 1; position <= stored.Count(); ++position) {
    ApplyFlags(*stored.At(position), flags_);
  }
}

void ConfigValue::SetWideTextList(const WideStringArray& texts) {
  type_ = ConfigValueType::WideTextList;
  WideStringArray& stored = value_.emplace<WideStringArray>(texts);
  for (uint32_t position = 1; position <= stored.Count(); ++position) {
    ApplyWideFlags(*stored.At(position), flags_);
  }
}

void ConfigValue::SetNetworkList(const IpNetworkArray& networks) {
  type_ = ConfigValueType::AddressList;
  value_.emplace<IpNetworkArray>(networks);
}

// ---- Default ---------------------------------------------------------------------------------

void ConfigValue::SetDefaultText(const SharedString& text) {
  type_ = ConfigValueType::Text;
  default_.emplace<SharedString>(text);
}

void ConfigValue::SetDefaultWideText(const WideString& text) {
  type_ = ConfigValueType::WideText;
  default_.emplace<WideString>(text);
}

// Like the value setters, the default setters also set type_. Value and default must therefore be
// set as the same type, or the one set first is afterwards read as the wrong kind and looks like 0
// or empty.
void ConfigValue::SetDefaultSignedNumber(int32_t n) {
  type_ = ConfigValueType::SignedNumber;
  default_.emplace<int32_t>(n);
}

void ConfigValue::SetDefaultInt(int32_t n) {
  type_ = ConfigValueType::Number;
  default_.emplace<int32_t>(n);
}

void ConfigValue::SetDefaultBool(int32_t n) {
  type_ = ConfigValueType::YesNo;
  default_.emplace<int32_t>(n);
}

// Unlike SetTextList, this does not keep an address list: it turns the key into a TextList. An
// address list takes its default through SetDefaultNetworkList.
void ConfigValue::SetDefaultTextList(const StringArray& texts) {
  type_ = ConfigValueType::TextList;
  default_.emplace<StringArray>(texts);
}

void ConfigValue::SetDefaultWideTextList(const WideStringArray& texts) {
  type_ = ConfigValueType::WideTextList;
  default_.emplace<WideStringArray>(texts);
}

void ConfigValue::SetDefaultNetworkList(const IpNetworkArray& networks) {
  type_ = ConfigValueType::AddressList;
  default_.emplace<IpNetworkArray>(networks);
}

// ---- Reading the file ------------------------------------------------------------------------

void ConfigValue::AppendText(const SharedString& text, const SharedString& comment) {
  if (type_ != ConfigValueType::TextList) {
    return;
  }
  SharedString element = text;
  ApplyFlags(element, flags_);
  ListToExtend<StringArray>(value_).Append(element);
  // Appended even when the comment is empty, so that each element added here brings exactly one
  // comment and the two lists grow in step.
  entryComments_.Append(comment);
}

void ConfigValue::AppendWideText(const WideString& text, const SharedString& comment) {
  if (type_ != ConfigValueType::WideTextList) {
    return;
  }
  WideString element = text;
  ApplyWideFlags(element, flags_);
  ListToExtend<WideStringArray>(value_).Append(element);
  entryComments_.Append(comment);
}

// The network comes already parsed and the key's flags are not applied to it.
void ConfigValue::AppendNetwork(const IpNetwork& network, const SharedString& comment) {
  if (type_ != ConfigValueType::AddressList) {
    return;
  }
  ListToExtend<IpNetworkArray>(value_).Append(network);
  entryComments_.Append(comment);
}

void ConfigValue::SetLineComment(const SharedString& comment) {
  if (AllBlank(entryComments_)) {
    entryComments_.Append(comment);
    return;
  }
  // Some comment is not blank here, so position 1 exists. The new comment takes its place and the
  // count stays the same: a list holding only a becomes one holding only b.
  entryComments_.RemoveAt(1);
  entryComments_.InsertAt(1, comment);
}

void ConfigValue::SetCommentLines(const StringArray& lines) {
  commentLines_.Assign(lines);
}

void ConfigValue::SetEntryComments(const StringArray& comments) {
  entryComments_.Assign(comments);
}

// ---- Comparing -------------------------------------------------------------------------------

bool ConfigValue::IsDefault() const {
  switch (type_) {
  case ConfigValueType::Text:
    return Text().Equals(DefaultText());
  case ConfigValueType::WideText:
    return WideText().Equals(DefaultWideText());
  case ConfigValueType::SignedNumber:
  case ConfigValueType::Number:
  case ConfigValueType::YesNo:
    return Int() == DefaultInt();
  case ConfigValueType::TextList:
    return ArraysEqual(TextList(), DefaultTextList(),
                       [](const SharedString& a, const SharedString& b) { return a.Equals(b); });
  case ConfigValueType::WideTextList:
    return ArraysEqual(WideTextList(), DefaultWideTextList(),
                       [](const WideString& a, const WideString& b) { return a.Equals(b); });
  case ConfigValueType::AddressList:
    return ArraysEqual(NetworkList(), DefaultNetworkList(), NetworksEqual);
  case ConfigValueType::None:
    break;
  }
  // A setting without a type has nothing to compare and is reported as changed.
  return false;
}

// ---- Access by kind --------------------------------------------------------------------------

int32_t ConfigValue::IntOf(const Object& object) {
  const auto* n = std::get_if<int32_t>(&object);
  return n != nullptr ? *n : 0;
}

// This and the accessors below return references, never copies; a reference to held content must
// not be used after the setting is given a new value or default.
const SharedString& ConfigValue::TextOf(const Object& object) {
  return HeldOrEmpty<SharedString>(object);
}

const WideString& ConfigValue::WideTextOf(const Object& object) {
  return HeldOrEmpty<WideString>(object);
}

const StringArray& ConfigValue::TextListOf(const Object& object) {
  return HeldOrEmpty<StringArray>(object);
}

const WideStringArray& ConfigValue::WideTextListOf(const Object& object) {
  return HeldOrEmpty<WideStringArray>(object);
}

const IpNetworkArray& ConfigValue::NetworkListOf(const Object& object) {
  return HeldOrEmpty<IpNetworkArray>(object);
}

} // namespace brask
