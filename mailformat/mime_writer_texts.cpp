// The writer's texts: encoding names, body charsets and encodings, RFC 2047 header words,
// folded subjects, addresses and boundaries.
#include "config/app_context.h"
#include "foundation/charset.h"
#include "foundation/text_slice.h"
#include "foundation/text_trim.h"
#include "mailformat/encoded_words.h"
#include "mailformat/mime_writer.h"

namespace brask {
namespace {

// Subjects longer than this are cut into several encoded words.
constexpr int32_t kSubjectWordChars = 57;
// A chunk of a long subject closes early at a break character once it holds this many.
constexpr int32_t kSubjectChunkMinimum = 40;
// A subject in us-ascii shorter than this stays on one line.
constexpr int32_t kSubjectOneLineLimit = 256;
// Body lines of this length or longer need quoted-printable (RFC 5322 section 2.1.1 allows 78;
// RFC 2045 section 6.7 rule 5 keeps encoded lines to 76).
constexpr int32_t kSevenBitLineLimit = 76;

// A charset without a MIME name (10033, not known) cannot label a word or a body: utf-8 can
// carry any text.
int32_t NamedCharset(int32_t charset) {
  return CharsetName(charset).IsEmpty() ? kCharsetUtf8 : charset;
}

// The charset to encode a header text in: us-ascii cannot hold other characters (they would
// become "?"), so such a text takes the smallest charset that holds it.
int32_t HeaderCharsetFor(const WideString& text, int32_t charset) {
  const int32_t named = NamedCharset(charset);
  if (named == kCharsetUsAscii && !IsPlainAsciiWide(text.Data(), text.Length())) {
    return ChooseCharsetForText(text);
  }
  return named;
}

bool AllPlainAscii(const WideStringArray& lines) {
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    const WideString* line = lines.At(i);
    if (!IsPlainAsciiWide(line->Data(), line->Length())) {
      return false;
    }
  }
  return true;
}

// A us-ascii line that 7bit may carry unchanged.
bool IsSevenBitLine(const WideString& line) {
  const int32_t n = line.Length();
  if (n >= kSevenBitLineLimit) {
    return false;
  }
  if (n > 0 && (line.At(0) == '.' || line.At(0) == ' ' || line.At(0) == '\t')) {
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    const char16_t ch = line.At(i);
    const bool allowed =
        (ch >= 33 && ch <= 60) || (ch >= 62 && ch <= 126) || ch == ' ' || ch == '\t';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

bool TakesBForm(int32_t charset) {
  switch (charset) {
  case kCharsetKoi8R:
  case kCharsetBig5:
  case kCharsetGb2312:
  case kCharsetIso2022Jp:
  case kCharsetIso2022Kr:
  case kCharsetEucKr:
  case kCharsetKsc5601:
  case kCharsetUtf7:
    return true;
  default:
    return false;
  }
}

bool IsControlChar(char16_t ch) {
  return ch < 32 || ch == 127;
}

// The text without control characters (or with each replaced by replacement when it is not 0).
WideString WithoutControls(const WideString& text, char16_t replacement) {
  int32_t i = 0;
  while (i < text.Length() && !IsControlChar(text.At(i))) {
    ++i;
  }
  if (i == text.Length()) {
    return text;
  }
  WideString out = WideString::FromChars(text.Data(), i);
  for (; i < text.Length(); ++i) {
    const char16_t ch = text.At(i);
    if (!IsControlChar(ch)) {
      out += ch;
    } else if (replacement != 0) {
      out += replacement;
    }
  }
  return out;
}

bool IsSubjectBreak(char16_t ch) {
  switch (ch) {
  case '.':
  case ',':
  case '=':
  case ':':
  case '<':
  case '>':
  case ';':
    return true;
  default:
    return false;
  }
}

// text as an RFC 5322 quoted-string: '"' and '\' get a backslash (section 3.2.4).
SharedString QuotedString(const SharedString& text) {
  SharedString out;
  out.Reserve(text.Length() + 2);
  out += '"';
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char ch = text.At(i);
    if (ch == '"' || ch == '\\') {
      out += '\\';
    }
    out += ch;
  }
  out += '"';
  return out;
}

} // namespace

SharedString TransferEncodingName(int32_t code) {
  switch (code) {
  case kWriterQuotedPrintable:
    return "quoted-printable";
  case kWriterBase64:
    return "base64";
  case kWriter7bit:
    return "7bit";
  case kWriterDeflate8bit:
    return "deflate-8bit";
  case kWriterDeflateBase64:
    return "deflate-base64";
  case kWriterBinary:
    return "binary";
  default:
    return "none";
  }
}

void ChooseBodyCharset(const WideStringArray& lines, int32_t& charsetInOut) {
  if (AllPlainAscii(lines)) {
    charsetInOut = kCharsetUsAscii;
  } else if (charsetInOut == kCharsetUsAscii || CharsetName(charsetInOut).IsEmpty()) {
    charsetInOut = ChooseCharset(lines);
  }
}

int32_t ChooseBodyEncoding(const WideStringArray& lines, int32_t charset) {
  switch (charset) {
  case kCharsetUsAscii:
    for (uint32_t i = 1; i <= lines.Count(); ++i) {
      if (!IsSevenBitLine(*lines.At(i))) {
        return kWriterQuotedPrintable;
      }
    }
    return kWriter7bit;
  case kCharsetBig5:
  case kCharsetGb2312:
  case kCharsetKsc5601:
    return kWriterBase64;
  case kCharsetIso2022Jp:
  case kCharsetIso2022Kr:
  case kCharsetUtf7:
    return kWriterEncodingNone;
  default:
    return kWriterQuotedPrintable;
  }
}

SharedString EncodeHeaderWord(const WideString& text, int32_t charset) {
  const int32_t named = HeaderCharsetFor(text, charset);
  return EncodeWord(text, named, !TakesBForm(named));
}

SharedString EncodeHeaderText(const WideString& text, int32_t charset) {
  if (text.IsEmpty()) {
    return SharedString();
  }
  if (charset == kCharsetUtf7) {
    SharedString utf7 = WideToUtf7(WideSlice(text));
    if (utf7.Length() == text.Length()) {
      return utf7;
    }
  }
  if (IsPlainAsciiWide(text.Data(), text.Length())) {
    return EncodeCharset(text, kCharsetUsAscii);
  }
  return EncodeHeaderWord(text, charset);
}

SharedString EncodeSubjectText(const WideString& subjectText, int32_t charset) {
  const WideString subject = WithoutControls(subjectText, ' ');
  charset = HeaderCharsetFor(subject, charset);
  const int32_t n = subject.Length();
  if (n < kSubjectOneLineLimit && charset == kCharsetUsAscii) {
    return EncodeCharset(subject, kCharsetUsAscii);
  }
  if (n <= kSubjectWordChars) {
    return EncodeHeaderText(subject, charset);
  }
  SharedString out;
  WideString chunk;
  auto addWord = [&](const WideString& text) {
    if (!out.IsEmpty()) {
      out += "\r\n ";
    }
    out += EncodeHeaderWord(text, charset);
  };
  for (int32_t i = 0; i < n; ++i) {
    const char16_t ch = subject.At(i);
    chunk += ch;
    if (chunk.Length() < kSubjectChunkMinimum) {
      continue;
    }
    if (IsWideSpaceChar(ch)) {
      addWord(WideString::FromChars(chunk.Data(), chunk.Length() - 1));
      chunk = WideString::FromChars(&ch, 1);
    } else if (chunk.Length() == kSubjectWordChars || IsSubjectBreak(ch)) {
      addWord(chunk);
      chunk.Clear();
    }
  }
  if (!chunk.IsEmpty()) {
    addWord(chunk);
  }
  return out;
}

SharedString FormatSubjectHeader(const WideString& subject, int32_t charset) {
  return "Subject: " + EncodeSubjectText(subject, charset);
}

void FormatMailAddress(SharedString& addressInOut, const WideString& displayName, int32_t charset) {
  const WideString name = WithoutControls(displayName, 0);
  if (name.IsEmpty()) {
    return;
  }
  SharedString text = EncodeHeaderText(name, charset);
  const bool encodedWord = text.Length() > name.Length();
  if (!encodedWord && !IsPhraseText(text.Data(), text.Length(), true)) {
    // Enclosing quotes are the name's own quoting: taken off, the rest is quoted again with
    // escapes, so a quote inside cannot end the string early.
    if (!text.StripEnclosing('"', '"') && text.Length() >= 2 && text.At(0) == '\'' &&
        text.At(text.Length() - 1) == '\'') {
      text.Unquote(true);
    }
    text = QuotedString(text);
  }
  SharedString out = text;
  out.Reserve(text.Length() + addressInOut.Length() + 3);
  out += " <";
  out += addressInOut;
  out += '>';
  addressInOut = out;
}

SharedString FormatAddressList(const MailAddressList& addresses) {
  StringArray items;
  for (uint32_t i = 1; i <= addresses.Count(); ++i) {
    const MailAddress* entry = addresses.At(i);
    const WideString& name = entry->displayName;
    const int32_t charset =
        IsPlainAsciiWide(name.Data(), name.Length()) ? kCharsetUsAscii : entry->charset;
    SharedString item = entry->address;
    FormatMailAddress(item, name, charset);
    items.Append(item);
  }
  return JoinAddressList(items);
}

SharedString JoinAddressList(const StringArray& items) {
  SharedString out;
  for (uint32_t i = 1; i <= items.Count(); ++i) {
    if (i > 1) {
      out += " ,\r\n\t";
    }
    out += *items.At(i);
  }
  return out;
}

SharedString MakeBoundary(uint32_t level) {
  AppContext* context = GetAppContext();
  if (context == nullptr) {
    return SharedString();
  }
  SharedString boundary("_NextPart_");
  boundary.AppendDecimalUnsigned(level);
  boundary += '_';
  boundary += context->NextLongName();
  while (boundary.Length() < kBoundaryLength) {
    const uint32_t letter = context->NextRandom() % 52;
    boundary += static_cast<char>(letter < 26 ? 'A' + letter : 'a' + (letter - 26));
  }
  return boundary;
}

} // namespace brask
