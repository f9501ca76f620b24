// HTML to text lines, and link extraction. Both are single forward passes; the only searches
// ahead (for a lower-case "</style>" after a style tag, for "</a>" after a link) keep the
// position they found, so each part of the text is searched once however many tags ask.
#include "mailformat/html_to_text.h"

#include "foundation/charset.h"
#include "foundation/platform/process_info.h"
#include "foundation/process_state.h"
#include "foundation/text_replace.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace brask {
namespace {

// The run flag and the clock are read before the first character and then every this many
// steps; against a limit of 900 seconds the difference cannot be seen, and the clock read would
// otherwise cost more than the step itself.
constexpr int32_t kCheckEvery = 256;

// ---- Character references --------------------------------------------------------------------

struct MarkupReference {
  const char16_t* text;
  char16_t ch;
};

// ASCII case ignored.
constexpr MarkupReference kMarkupReferences[] = {
    {u"&amp;", u'&'}, {u"&quot;", u'"'}, {u"&gt;", u'>'}, {u"&lt;", u'<'}};

// The HTML 4.01 Latin-1 entities after "nbsp", in code order from 161 to 255 (case significant).
constexpr std::array<const char*, 95> kLatin1Names = {
    "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",
    "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",
    "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",
    "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute",
    "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave",
    "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde",
    "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
    "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
constexpr char16_t kFirstLatin1Code = 161;
constexpr int32_t kLongestLatin1Name = 6;

struct Latin1Entry {
  std::string name;
  char16_t code;
};

// The names sorted for a binary search; built once (thread-safe static initialisation).
const std::array<Latin1Entry, 95>& SortedLatin1Names() {
  static const std::array<Latin1Entry, 95> sorted = [] {
    std::array<Latin1Entry, 95> entries;
    for (size_t i = 0; i < kLatin1Names.size(); ++i) {
      entries[i] = {kLatin1Names[i], static_cast<char16_t>(kFirstLatin1Code + i)};
    }
    std::sort(entries.begin(), entries.end(),
              [](const Latin1Entry& a, const Latin1Entry& b) { return a.name < b.name; });
    return entries;
  }();
  return sorted;
}

// The code of the Latin-1 entity name, 0 when there is none.
char16_t Latin1Code(const std::string& name) {
  const auto& entries = SortedLatin1Names();
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), name,
      [](const Latin1Entry& entry, const std::string& key) { return entry.name < key; });
  return (it != entries.end() && it->name == name) ? it->code : char16_t{0};
}

char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool IsAsciiLetterOrDigit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsWideDigitChar(c);
}

// IsWideSpaceChar with the characters below U+0085, the bulk of any text, decided inline.
inline bool IsSpace(char16_t c) {
  return c < 0x85 ? (c == 0x20 || (c >= 0x09 && c <= 0x0D)) : IsWideSpaceChar(c);
}

// A printable ASCII character that the converter copies as it is: not white space and neither
// "&" nor "<", which begin references and tags.
inline bool IsPlainTextChar(char16_t c) {
  return c > 0x20 && c < 0x7F && c != u'&' && c != u'<';
}

bool IsHexLetter(char16_t c) {
  return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// ---- Tags --------------------------------------------------------------------------------------

enum class TagEffect {
  kParagraphEnd,
  kLineEnd,
  kStyleSheet,
  kBody,
  kEnd,
  kWordGap,
  kNothing,
  kLinkStart,
};

struct TagRule {
  const char16_t* text;
  TagEffect effect;
};

// Tried in this order at a "<", ASCII case ignored; the first that begins there is consumed.
constexpr TagRule kTagRules[] = {
    {u"</p>", TagEffect::kParagraphEnd},    {u"</o:p>", TagEffect::kParagraphEnd},
    {u"<h1>", TagEffect::kParagraphEnd},    {u"<h2>", TagEffect::kParagraphEnd},
    {u"<h3>", TagEffect::kParagraphEnd},    {u"<br>", TagEffect::kLineEnd},
    {u"<br />", TagEffect::kLineEnd},       {u"</tr>", TagEffect::kLineEnd},
    {u"<li>", TagEffect::kLineEnd},         {u"</li>", TagEffect::kLineEnd},
    {u"</h1>", TagEffect::kLineEnd},        {u"</h2>", TagEffect::kLineEnd},
    {u"</h3>", TagEffect::kLineEnd},        {u"<style>", TagEffect::kStyleSheet},
    {u"<style", TagEffect::kStyleSheet},    {u"<body", TagEffect::kBody},
    {u"</html>", TagEffect::kEnd},          {u"</a>", TagEffect::kWordGap},
    {u"<td>", TagEffect::kWordGap},         {u"</td>", TagEffect::kWordGap},
    {u"<a href></a>", TagEffect::kNothing}, {u"<a href", TagEffect::kLinkStart},
};

// Position of the first "</style>" (exactly so written) in text, or -1: WideSlice::FindText,
// hopping from "<" to "<".
int32_t FindLowerCaseStyleEnd(const WideSlice& text) {
  static constexpr char16_t kEnd[] = u"</style>";
  constexpr int32_t n = 8;
  for (int32_t i = 0; i + n <= text.length; ++i) {
    const int32_t lt = FindWideChar(text.pointer + i, text.length - i, u'<');
    if (lt < 0) {
      return -1;
    }
    i += lt;
    if (i + n <= text.length && std::equal(kEnd, kEnd + n, text.pointer + i)) {
      return i;
    }
  }
  return -1;
}

// Moves past the next ">" (included), or to the end.
void SkipPastTagEnd(WideSlice& pos) {
  const int32_t i = FindWideChar(pos.pointer, pos.length, u'>');
  pos.Advance(i < 0 ? pos.length : i + 1);
}

// ---- HtmlToText --------------------------------------------------------------------------------

// Converts into lines appended to a list, or (with a WideWordJoiner) into their joined words
// without building the lines: then every character goes to the joiner as it comes, white space
// and the end of a line only part words, and of the line only whether it holds a character
// other than a space is kept (lineNonBlank_ is above 0 in both forms at the same points, since
// white space joins a line only after a character that is not white space).
class HtmlTextConverter {
public:
  HtmlTextConverter(const WideSlice& text, WideStringArray& out, uint32_t (*ticks)())
      : pos_(text), textLength_(text.length), out_(&out), ticks_(ticks) {
    const WideString* last = out.Last();
    outEndsNonBlank_ = last != nullptr && !last->IsBlank();
  }

  HtmlTextConverter(const WideSlice& text, WideWordJoiner& joined, uint32_t (*ticks)())
      : pos_(text), textLength_(text.length), joined_(&joined), ticks_(ticks) {}

  // For a caller that keeps only the first line: the conversion ends as soon as that line can no
  // longer change, i.e. once a line was emitted and no "<body" tag can empty the output again
  // (a body was seen, or the read position is past lastBodyAt, the position of the text's last
  // "<body", -1 when it has none).
  void StopAfterFirstLine(int32_t lastBodyAt) {
    firstLineOnly_ = true;
    lastBodyAt_ = lastBodyAt;
  }

  // Characters read so far.
  int32_t Consumed() const { return textLength_ - pos_.length; }

  bool Run() {
    // A line is at most the whole text: one buffer, reused for every line.
    if (joined_ == nullptr) {
      line_.reserve(static_cast<size_t>(textLength_));
    }
    const uint32_t start = ticks_();
    bool inTime = true;
    int32_t untilCheck = 0;
    while (!pos_.IsEmpty()) {
      if (--untilCheck < 0) {
        untilCheck = kCheckEvery - 1;
        // Unsigned difference: right across a wrap of the 32-bit counter.
        if ((ticks_() - start) / 1000 > kHtmlToTextLimitSeconds) {
          inTime = false;
          break;
        }
        if (!IsRunning()) {
          break;
        }
      }
      const char16_t ch = pos_.First();
      if (ch == u'&') {
        ReadReference();
      } else if (ch == u'<') {
        if (!ReadTag() || (firstLineOnly_ && FirstLineFinal())) {
          break;
        }
      } else {
        // A run of ordinary characters, each one step, up to the next check; printable ASCII
        // characters, always kept as they are, are copied a stretch at a time.
        const int32_t limit = std::min(pos_.length, untilCheck + 1);
        const char16_t* p = pos_.pointer;
        int32_t n = 0;
        do {
          int32_t end = n;
          while (end < limit && IsPlainTextChar(p[end])) {
            ++end;
          }
          if (end > n) {
            if (joined_ != nullptr) {
              joined_->AddWordChars(p + n, end - n);
            } else {
              line_.append(p + n, static_cast<size_t>(end - n));
            }
            lineNonBlank_ += end - n;
            n = end;
          } else {
            AppendOrdinary(p[n]);
            ++n;
          }
        } while (n < limit && p[n] != u'&' && p[n] != u'<');
        pos_.Advance(n);
        untilCheck -= n - 1;
      }
    }
    if (lineNonBlank_ > 0) {
      EmitLine();
    }
    return inTime;
  }

private:
  bool FirstLineFinal() const { return emitted_ && (bodySeen_ || Consumed() > lastBodyAt_); }

  // A character as it is, whatever the white-space rules.
  void AppendRaw(char16_t ch) {
    if (joined_ != nullptr) {
      AddToJoined(ch);
    } else {
      line_.push_back(ch);
    }
    if (ch != u' ') {
      ++lineNonBlank_;
    }
  }

  // A character for the joined words: white space parts them.
  void AddToJoined(char16_t ch) {
    if (IsSpace(ch)) {
      joined_->Break();
    } else {
      joined_->AddWordChars(&ch, 1);
    }
  }

  // Text: white space only after a character that is not, so runs shrink to their first
  // character and no line begins with one.
  void AppendOrdinary(char16_t ch) {
    if (joined_ != nullptr) {
      AddToJoined(ch);
      lineNonBlank_ += IsSpace(ch) ? 0 : 1;
    } else if (!IsSpace(ch) || (!line_.empty() && !IsSpace(line_.back()))) {
      AppendRaw(ch);
    }
  }

  // A space unless the line is empty or already ends with one.
  void AppendGap() {
    if (joined_ != nullptr) {
      joined_->Break();
    } else if (!line_.empty() && line_.back() != u' ') {
      AppendRaw(u' ');
    }
  }

  void EmitLine() {
    if (joined_ != nullptr) {
      joined_->Break();
    } else {
      out_->AppendOwned(
          std::make_unique<WideString>(WideString::FromChars(line_.data(), LineLength())));
    }
    outEndsNonBlank_ = lineNonBlank_ > 0;
    emitted_ = true;
  }

  void ClearLine() {
    line_.clear();
    lineNonBlank_ = 0;
  }

  int32_t LineLength() const { return static_cast<int32_t>(line_.size()); }

  // One empty line after a paragraph; never an empty line first or two in a row.
  void ParagraphEnd() {
    if (lineNonBlank_ > 0) {
      EmitLine();
      ClearLine();
      EmitLine();
    } else if (outEndsNonBlank_) {
      EmitLine();
    }
  }

  void LineEnd() {
    if (lineNonBlank_ > 0) {
      EmitLine();
      ClearLine();
    }
  }

  // At "&": a reference when one of the known forms begins here, else an ordinary "&".
  void ReadReference() {
    if (pos_.SkipPrefix(u"&#")) {
      ReadNumericReference();
      return;
    }
    if (pos_.SkipPrefixNoCase(u"&nbsp;")) {
      AppendGap();
      return;
    }
    for (const MarkupReference& ref : kMarkupReferences) {
      if (pos_.SkipPrefixNoCase(ref.text)) {
        AppendRaw(ref.ch);
        return;
      }
    }
    if (ReadLatin1Reference()) {
      return;
    }
    AppendOrdinary(u'&');
    pos_.Advance();
  }

  // After "&#": at most six characters are looked at; ";" ends the reference (consumed), "x"
  // makes it hexadecimal, digits are collected, anything else ends it unconsumed. A reference
  // without digits, or whose character would be U+0000, appends nothing: a zero character
  // ends the line for every reader of zero-terminated text.
  void ReadNumericReference() {
    char digits[6];
    int32_t count = 0;
    bool hex = false;
    for (int32_t looked = 0; looked < 6 && !pos_.IsEmpty(); ++looked) {
      const char16_t c = pos_.First();
      if (c == u';') {
        pos_.Advance();
        break;
      }
      if (c == u'x' || c == u'X') {
        hex = true;
      } else if (IsWideDigitChar(c) || (hex && IsHexLetter(c))) {
        digits[count++] = static_cast<char>(c);
      } else {
        break;
      }
      pos_.Advance();
    }
    if (count == 0) {
      return;
    }
    uint32_t value = 0;
    if (hex) {
      value = TextSlice(digits, count).ParseHex();
    } else {
      int32_t decimal = 0;
      SharedString::FromBytes(digits, count).ToInt(decimal);
      value = static_cast<uint32_t>(decimal);
    }
    const auto ch = static_cast<char16_t>(value & 0xFFFFU);
    if (ch != 0) {
      AppendRaw(ch);
    }
  }

  // "&name;" with a Latin-1 entity name written exactly.
  bool ReadLatin1Reference() {
    std::string name;
    int32_t i = 1;
    while (i < pos_.length && i <= kLongestLatin1Name && IsAsciiLetterOrDigit(pos_.pointer[i])) {
      name.push_back(static_cast<char>(pos_.pointer[i]));
      ++i;
    }
    if (name.empty() || i >= pos_.length || pos_.pointer[i] != u';') {
      return false;
    }
    const char16_t code = Latin1Code(name);
    if (code == 0) {
      return false;
    }
    pos_.Advance(i + 1);
    AppendRaw(code);
    return true;
  }

  // At "<". Returns false at "</html>", which ends the conversion.
  bool ReadTag() {
    // Every tag text is lower case and longer than one character: its second character
    // rules most of them out without a call.
    const char16_t second = pos_.length > 1 ? AsciiLower(pos_.pointer[1]) : u'\0';
    for (const TagRule& rule : kTagRules) {
      if (rule.text[1] != second || (rule.effect == TagEffect::kBody && bodySeen_)) {
        continue;
      }
      if (!pos_.SkipPrefixNoCase(rule.text)) {
        continue;
      }
      switch (rule.effect) {
      case TagEffect::kParagraphEnd:
        ParagraphEnd();
        break;
      case TagEffect::kLineEnd:
        LineEnd();
        break;
      case TagEffect::kStyleSheet:
        SkipStyleSheet();
        break;
      case TagEffect::kBody:
        // What stands before the body (a title, say) is not part of the text.
        if (joined_ != nullptr) {
          joined_->Clear();
        } else {
          out_->Clear();
        }
        outEndsNonBlank_ = false;
        emitted_ = false;
        ClearLine();
        bodySeen_ = true;
        SkipPastTagEnd(pos_);
        break;
      case TagEffect::kEnd:
        return false;
      case TagEffect::kWordGap:
        AppendGap();
        break;
      case TagEffect::kNothing:
        break;
      case TagEffect::kLinkStart:
        AppendGap();
        SkipPastTagEnd(pos_);
        break;
      }
      return true;
    }
    SkipPastTagEnd(pos_);
    return true;
  }

  // After a style tag: when a lower-case "</style>" follows somewhere, everything up to the first
  // "</style>" in any case is passed over and that tag consumed; otherwise the style sheet is
  // read as text.
  void SkipStyleSheet() {
    if (!LowerCaseStyleEndAhead()) {
      return;
    }
    while (!pos_.IsEmpty()) {
      const int32_t i = FindWideChar(pos_.pointer, pos_.length, u'<');
      if (i < 0) {
        pos_.Advance(pos_.length);
        return;
      }
      pos_.Advance(i);
      if (pos_.SkipPrefixNoCase(u"</style>")) {
        return;
      }
      pos_.Advance();
    }
  }

  // Whether a lower-case "</style>" begins at or after the read position. The position found is
  // kept: later questions come from further on, and are answered from it until they pass it, so
  // no part of the text is searched twice.
  bool LowerCaseStyleEndAhead() {
    if (noStyleEndAhead_) {
      return false;
    }
    const int32_t here = textLength_ - pos_.length;
    if (styleEndAt_ >= here) {
      return true;
    }
    const int32_t i = FindLowerCaseStyleEnd(pos_);
    if (i < 0) {
      noStyleEndAhead_ = true;
      return false;
    }
    styleEndAt_ = here + i;
    return true;
  }

  WideSlice pos_;
  const int32_t textLength_;
  std::u16string line_;
  int32_t lineNonBlank_ = 0;
  WideStringArray* out_ = nullptr;   // the lines, or
  WideWordJoiner* joined_ = nullptr; // their joined words
  bool outEndsNonBlank_ = false;
  bool bodySeen_ = false;
  int32_t styleEndAt_ = -1;
  bool noStyleEndAhead_ = false;
  uint32_t (*ticks_)();
  bool firstLineOnly_ = false;
  int32_t lastBodyAt_ = -1;
  bool emitted_ = false; // a line was appended since the start or the body restart
};

// ---- ExtractHtmlLinks ---------------------------------------------------------------------------

// A link value without "<" and "&" as stored: trimmed, unquoted (quotes, parentheses, angle
// brackets) and trimmed again.
WideString CleanPlainLinkValue(WideString value) {
  value.Trim();
  value.Unquote(true);
  value.Trim();
  return value;
}

bool HasMarkup(const WideSlice& value) {
  return FindWideChar(value.pointer, value.length, u'<') >= 0 ||
         FindWideChar(value.pointer, value.length, u'&') >= 0;
}

// A link value holding "<" or "&": the first line of its conversion, trimmed, or the value as it
// is when the conversion gives nothing. costOut receives the characters read and copied.
WideString ConvertLinkValue(const WideSlice& value, int32_t lastBodyAt, int64_t& costOut) {
  WideStringArray lines;
  HtmlTextConverter converter(value, lines, TickCount);
  converter.StopAfterFirstLine(lastBodyAt);
  (void)converter.Run(); // a cut-off conversion still gives its first line
  costOut = converter.Consumed();
  WideString result;
  if (const WideString* first = lines.First()) {
    result = *first;
  } else {
    result = WideString::FromSlice(value);
    costOut += value.length;
  }
  result.Trim();
  return result;
}

// Position of the last "<body" (ASCII case ignored) in text, or -1.
int32_t LastBodyTag(const WideSlice& text) {
  int32_t last = -1;
  for (int32_t i = 0; i < text.length; ++i) {
    const int32_t lt = FindWideChar(text.pointer + i, text.length - i, u'<');
    if (lt < 0) {
      break;
    }
    i += lt;
    if (WideSlice(text.pointer + i, text.length - i).SkipPrefixNoCase(u"<body")) {
      last = i;
    }
  }
  return last;
}

class LinkCollector {
public:
  LinkCollector(const WideSlice& text, StringArray& targetsOut, WideStringArray& textsOut)
      : text_(text), pos_(text), targetsOut_(targetsOut), textsOut_(textsOut),
        textBudget_(static_cast<int64_t>(std::max(text.length, 0)) + 65536),
        lastBodyAt_(LastBodyTag(text)) {}

  bool Run() {
    while (!pos_.IsEmpty()) {
      if (pos_.First() == u'<') {
        // The tag up to its ">", which the outer loop passes over.
        while (!pos_.IsEmpty() && pos_.First() != u'>') {
          const char16_t c = pos_.First();
          if ((c == u'h' || c == u'H') && pos_.SkipPrefixNoCase(u"href")) {
            ReadLink();
          } else {
            pos_.Advance();
          }
        }
        if (!IsRunning()) {
          return false;
        }
      }
      pos_.Advance();
    }
    return found_;
  }

private:
  int32_t Offset() const { return text_.length - pos_.length; }

  // After "href": white space, "=", a double quote, then the target up to a space, a double
  // quote or ">"; the rest of the tag is passed over and the link text read ahead.
  void ReadLink() {
    pos_.SkipWhiteSpace();
    (void)pos_.SkipPrefix(u"=");
    (void)pos_.SkipPrefix(u"\"");
    int32_t n = 0;
    while (n < pos_.length && pos_.pointer[n] != u' ' && pos_.pointer[n] != u'"' &&
           pos_.pointer[n] != u'>') {
      ++n;
    }
    const WideSlice target(pos_.pointer, n);
    const int32_t targetAt = Offset();
    pos_.Advance(n);
    SkipPastTagEnd(pos_);
    if (WideString::FromSlice(target).IsBlank()) {
      return;
    }
    // Targets never overlap (the scan moves past them), so they cost nothing of the budget.
    int64_t cost = 0;
    const WideString cleanTarget = HasMarkup(target)
                                       ? ConvertLinkValue(target, lastBodyAt_ - targetAt, cost)
                                       : CleanPlainLinkValue(WideString::FromSlice(target));
    targetsOut_.Append(WideToAnsi(cleanTarget));
    textsOut_.Append(ReadLinkText());
    found_ = true;
  }

  // The link text after the tag: up to "</a>", collected while more than four characters are
  // left. It is read ahead (the scan goes on inside it, so links within it are found), and the
  // texts of nested or unclosed links overlap: what their cleaning reads is charged to the
  // budget, and a text is cut where the budget ends.
  WideString ReadLinkText() {
    const int32_t start = Offset();
    const int32_t end = std::max(start, std::min(LinkEndFrom(start), text_.length - 4));
    const auto length = static_cast<int32_t>(std::min<int64_t>(end - start, textBudget_));
    const WideSlice linkText(text_.pointer + start, length);
    int64_t cost = length;
    WideString clean = HasMarkup(linkText) ? ConvertLinkValue(linkText, lastBodyAt_ - start, cost)
                                           : CleanPlainLinkValue(WideString::FromSlice(linkText));
    textBudget_ = std::max<int64_t>(0, textBudget_ - cost);
    return clean;
  }

  static bool IsLinkEndAt(const char16_t* p) {
    return p[0] == u'<' && p[1] == u'/' && (p[2] == u'a' || p[2] == u'A') && p[3] == u'>';
  }

  // Position of the first "</a>" at or after from, or the text's length. Positions asked for
  // never decrease, so the last answer stands until they pass it.
  int32_t LinkEndFrom(int32_t from) {
    if (from > linkEndAt_) {
      linkEndAt_ = text_.length;
      for (int32_t i = from; i + 4 <= text_.length; ++i) {
        const int32_t lt = FindWideChar(text_.pointer + i, text_.length - i, u'<');
        if (lt < 0 || i + lt + 4 > text_.length) {
          break;
        }
        i += lt;
        if (IsLinkEndAt(text_.pointer + i)) {
          linkEndAt_ = i;
          break;
        }
      }
    }
    return linkEndAt_;
  }

  const WideSlice text_;
  WideSlice pos_;
  StringArray& targetsOut_;
  WideStringArray& textsOut_;
  int64_t textBudget_;
  const int32_t lastBodyAt_; // of the whole text
  int32_t linkEndAt_ = -1;
  bool found_ = false;
};

} // namespace

namespace {

// The lines joined with one space between two, as HtmlToText reads them.
WideString JoinHtmlLines(const WideStringArray& htmlLines) {
  const uint32_t count = htmlLines.Count();
  int32_t total = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    if (const WideString* line = htmlLines.At(i)) {
      total += line->Length() + 1;
    }
  }
  WideString text;
  text.Reserve(total);
  for (uint32_t i = 1; i <= count; ++i) {
    if (i > 1) {
      text.AppendChar(u' ');
    }
    if (const WideString* line = htmlLines.At(i)) {
      text.AppendString(*line);
    }
  }
  return text;
}

} // namespace

bool HtmlToTextWithTicks(const WideStringArray& htmlLines, WideStringArray& textLinesOut,
                         uint32_t (*ticks)()) {
  const WideString text = JoinHtmlLines(htmlLines);
  HtmlTextConverter converter(WideSlice(text), textLinesOut, ticks);
  return converter.Run();
}

bool HtmlToJoinedTextWithTicks(const WideStringArray& htmlLines, WideString& joinedOut,
                               uint32_t (*ticks)()) {
  const WideString text = JoinHtmlLines(htmlLines);
  // The words are no longer than the HTML: one buffer of that size takes them all.
  joinedOut = WideString();
  joinedOut.Reserve(text.Length() + 1);
  WideWordJoiner joined(joinedOut);
  HtmlTextConverter converter(WideSlice(text), joined, ticks);
  return converter.Run();
}

bool HtmlToJoinedText(const WideStringArray& htmlLines, WideString& joinedOut) {
  return HtmlToJoinedTextWithTicks(htmlLines, joinedOut, TickCount);
}

bool HtmlToText(const WideStringArray& htmlLines, WideStringArray& textLinesOut) {
  return HtmlToTextWithTicks(htmlLines, textLinesOut, TickCount);
}

bool ExtractHtmlLinks(const WideSlice& text, StringArray& targetsOut, WideStringArray& textsOut) {
  LinkCollector collector(text, targetsOut, textsOut);
  return collector.Run();
}

} // namespace brask
