// RFC 5322 dates and the Received field. See rfc822_date.h.
#include "mailformat/rfc822_date.h"

namespace brask {
namespace {

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendTwoDigits(SharedString& text, uint32_t value) {
  text.AppendChar(static_cast<char>('0' + value / 10 % 10));
  text.AppendChar(static_cast<char>('0' + value % 10));
}

// The text with every control character replaced by a space.
SharedString WithoutControls(const SharedString& text) {
  SharedString clean = text;
  clean.ReplaceControlChars(' ');
  return clean;
}

} // namespace

int32_t LocalZoneBiasMinutes() {
  return -CurrentClock().Now().utcOffsetSeconds / 60;
}

SharedString FormatRfc822Date(const CalendarDate& date, const TimeOfDay& time, bool gmt) {
  const int32_t dayOfWeek = date.DayOfWeek();
  if (!time.IsValid() || date.JulianDayNumber() <= 0 || dayOfWeek < 1) {
    return SharedString();
  }
  SharedString text;
  text.Reserve(40);
  text += kDayNames[dayOfWeek - 1];
  text += ", ";
  text.AppendDecimalUnsigned(date.day);
  text += ' ';
  text += kMonthNames[date.month - 1];
  text += ' ';
  text.AppendDecimalUnsigned(date.year);
  text += ' ';
  AppendTwoDigits(text, time.hour);
  text += ':';
  AppendTwoDigits(text, time.minute);
  text += ':';
  AppendTwoDigits(text, time.second);
  text += ' ';
  if (gmt) {
    text += "GMT";
    return text;
  }
  const int32_t bias = LocalZoneBiasMinutes();
  const auto magnitude = static_cast<uint32_t>(bias < 0 ? -bias : bias);
  text += bias < 0 ? '+' : '-';
  AppendTwoDigits(text, magnitude / 60);
  AppendTwoDigits(text, magnitude % 60);
  return text;
}

SharedString BuildReceivedHeader(const SharedString& withText, const SharedString& byHost,
                                 const CalendarDate& date, const TimeOfDay& time,
                                 const SharedString& fromText, bool tls,
                                 const SharedString& tlsText, const SharedString& forText) {
  SharedString field("Received: ");
  if (!fromText.IsBlank()) {
    field += "from ";
    field += WithoutControls(fromText);
    field += "\r\n\t";
  }
  field += "by ";
  field += WithoutControls(byHost);
  field += "\r\n";
  if (tls) {
    field += "\tover TLS secured channel ";
    field += WithoutControls(tlsText);
    field += "\r\n";
  }
  field += "\twith ";
  field += WithoutControls(withText);
  if (!forText.IsBlank()) {
    field += "\r\n\tfor <";
    field += WithoutControls(forText);
    field += '>';
  }
  field += " ;\r\n\t";
  field += FormatRfc822Date(date, time, false);
  return field;
}

} // namespace brask
