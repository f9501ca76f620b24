// Plain text to HTML lines.
#include "mailformat/text_to_html.h"

namespace brask {

namespace {

// The replacement of a character that HTML text may not hold as it is, or null.
const char16_t* EscapeOf(char16_t c) {
  switch (c) {
  case u'"':
    return u"&quot;";
  case u'&':
    return u"&amp;";
  case u'<':
    return u"&lt;";
  case u'>':
    return u"&gt;";
  default:
    return nullptr;
  }
}

} // namespace

WideString HtmlEscape(const WideString& text) {
  int32_t size = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t* escape = EscapeOf(text.At(i));
    size += escape != nullptr ? WideTextLength(escape) : 1;
  }
  WideString out;
  out.Reserve(size);
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t* escape = EscapeOf(text.At(i));
    if (escape != nullptr) {
      out.AppendCString(escape);
    } else {
      out.AppendChar(text.At(i));
    }
  }
  return out;
}

WideStringArray TextLinesToHtml(const WideStringArray& lines) {
  WideStringArray html;
  const uint32_t count = lines.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    WideString line;
    if (!lines.GetAt(i, line)) {
      continue;
    }
    WideString escaped = HtmlEscape(line);
    escaped.AppendCString(escaped.IsBlank() ? u"<p></p>" : u"<br>");
    html.Append(escaped);
  }
  return html;
}

} // namespace brask
