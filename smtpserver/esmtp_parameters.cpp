// Path and parameter splitting of the envelope and transfer commands.
#include "smtpserver/esmtp_parameters.h"

#include "foundation/text_slice.h"

namespace brask {
namespace {

// Splits SMTP command arguments into a path, name/value parameters and sizes. The envelope parser
// cuts off the path first and hands the rest to the same token splitter that serves plain
// parameter lists; a SIZE value is then read from the finished list. SIZE is lenient and clamps,
// while a BDAT size is strict and refuses. Both rest on one digit reader, and no state is kept
// between calls.
constexpr uint64_t kLargestSize = 4294967295U;

bool IsBlankChar(char ch) {
  return ch == ' ' || ch == '\t';
}

// Adds every blank-separated token of bytes[start, end) to the list.
void AddTokens(const char* bytes, int32_t start, int32_t end, NameValueList& parametersOut) {
  int32_t i = start;
  while (i < end) {
    while (i < end && IsBlankChar(bytes[i])) {
      ++i;
    }
    const int32_t tokenStart = i;
    while (i < end && !IsBlankChar(bytes[i])) {
      ++i;
    }
    if (i > tokenStart) {
      parametersOut.AddAssignment(TextSlice(bytes + tokenStart, i - tokenStart));
    }
  }
}

// The value of the leading decimal digits, held at kLargestSize; false without a digit.
bool LeadingDecimal(const char* bytes, int32_t n, uint64_t& valueOut, int32_t& digitsOut) {
  valueOut = 0;
  digitsOut = 0;
  while (digitsOut < n && IsDigitChar(bytes[digitsOut])) {
    // The value may pass the limit by one digit, to at most 42949672959, and then stops growing,
    // so 64 bits cannot overflow and callers still see that it was too large. Later digits are
    // only counted.
    if (valueOut <= kLargestSize) {
      valueOut = valueOut * 10 + static_cast<uint64_t>(bytes[digitsOut] - '0');
    }
    ++digitsOut;
  }
  return digitsOut > 0;
}

} // namespace

void ParseEsmtpPathAndParameters(const SharedString& argument, SharedString& pathOut,
                                 NameValueList& parametersOut) {
  parametersOut.Clear();
  SharedString text = argument;
  text.Trim();
  const char* bytes = text.Data();
  const int32_t length = text.Length();
  int32_t rest = 0;
  if (length > 0 && bytes[0] == '<') {
    const int32_t close = FindByte(bytes + 1, length - 1, '>');
    // Without a closing bracket the whole remainder, blanks included, becomes the path and no
    // parameters are read.
    const int32_t pathLength = close < 0 ? length - 1 : close;
    pathOut = SharedString::FromBytes(bytes + 1, pathLength);
    // close counts from the byte after '<', so 2 skips both brackets: in "<a@b> SIZE=5" close is 3
    // and rest is 5, the blank.
    rest = close < 0 ? length : close + 2;
  } else {
    int32_t end = 0;
    while (end < length && !IsBlankChar(bytes[end])) {
      ++end;
    }
    pathOut = SharedString::FromBytes(bytes, end);
    rest = end;
  }
  AddTokens(bytes, rest, length, parametersOut);
}

void ParseEsmtpParameterList(const SharedString& text, NameValueList& parametersOut) {
  parametersOut.Clear();
  AddTokens(text.Data(), 0, text.Length(), parametersOut);
}

uint32_t GetSizeParameter(const NameValueList& parameters) {
  SharedString value;
  if (!parameters.GetValue(TextSlice::FromCString("SIZE"), value)) {
    return 0;
  }
  uint64_t size = 0;
  int32_t digits = 0;
  // Text after the digits is ignored, so "12ab" gives 12; 0 stands for a missing, non-numeric or
  // zero size alike.
  if (!LeadingDecimal(value.Data(), value.Length(), size, digits)) {
    return 0;
  }
  return static_cast<uint32_t>(size > kLargestSize ? kLargestSize : size);
}

bool ParseBdatSize(const SharedString& argument, uint32_t& sizeOut) {
  const int32_t blank = FindByte(argument.Data(), argument.Length(), ' ');
  const int32_t length = blank < 0 ? argument.Length() : blank;
  uint64_t size = 0;
  int32_t digits = 0;
  // The digits must fill the token, so "12x" fails, as does a zero-padded number of 11 digits. On
  // failure sizeOut stays unchanged.
  if (!LeadingDecimal(argument.Data(), length, size, digits) || digits != length || digits > 10 ||
      size > kLargestSize) {
    return false;
  }
  sizeOut = static_cast<uint32_t>(size);
  return true;
}

BdatArgument ParseBdatArgument(const SharedString& argument, uint32_t& sizeOut, bool& lastOut) {
  lastOut = false;
  SharedString text = argument;
  // A leading blank would otherwise end the size token at length 0.
  text.Trim();
  if (!ParseBdatSize(text, sizeOut)) {
    return BdatArgument::kBadSize;
  }
  const int32_t blank = FindByte(text.Data(), text.Length(), ' ');
  if (blank < 0) {
    return BdatArgument::kValid;
  }
  SharedString marker = SharedString::FromBytes(text.Data() + blank + 1, text.Length() - blank - 1);
  marker.Trim();
  // sizeOut is already set when the keyword is refused, as in "5 LAST x".
  if (!TextSlice(marker).EqualsNoCaseExact(TextSlice::FromCString("LAST"))) {
    return BdatArgument::kBadKeyword;
  }
  lastOut = true;
  return BdatArgument::kValid;
}

} // namespace brask
