// The input checks of dialogs and pages.
#include "panel/shell/validators.h"

#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/file_stamp.h"
#include "foundation/ip_address.h"
#include "foundation/mail_address.h"
#include "foundation/text_slice.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/exchange_texts.h"

#include <wx/msgdlg.h>

#include <string_view>

namespace brask {
namespace {

// The samples after "Format is ".
constexpr const char* kSampleAddress = "user@example.com";
constexpr const char* kSampleIpAddress = "xxx.xxx.xxx.xxx";
constexpr const char* kSampleIpNetwork = "xxx.xxx.xxx.xxx/nn";
constexpr const char* kSampleTime = "HH:MM";
constexpr int kMaxIpGroup = 255;
constexpr int kIpGroups = 4;

bool ShouldCheck(const CDataExchange& dx) {
  return dx.IsSaving() && !dx.Failed();
}

bool IsBlankText(const wxString& value) {
  return value.find_first_not_of(' ') == wxString::npos;
}

SharedString MessageWithFormat(const MessageRow& message, const char* sample) {
  SharedString text = GetLocalizedText(message);
  text += "\n";
  text += GetLocalizedText(kRowFormatIs);
  text += sample;
  return text;
}

// Four groups of 1.. decimal digits, each at most 255, and exactly three dots.
bool IsDottedQuad(const wxString& value) {
  int groups = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = value.find('.', start);
    const size_t end = dot == wxString::npos ? value.length() : dot;
    if (end == start || ++groups > kIpGroups) {
      return false;
    }
    int number = 0;
    for (size_t i = start; i < end; ++i) {
      const wxUniChar ch = value[i];
      if (ch < '0' || ch > '9') {
        return false;
      }
      number = number * 10 + static_cast<int>(ch.GetValue() - '0');
      if (number > kMaxIpGroup) {
        return false;
      }
    }
    if (dot == wxString::npos) {
      return groups == kIpGroups;
    }
    start = dot + 1;
  }
}

// The Windows-1252 form of a path, or false when it has none (then nothing can be found).
bool NarrowPath(const wxString& path, SharedString& pathOut) {
  return AnsiFromWx(path, pathOut);
}

// The missing-file or missing-folder step: a warning, or the question whose No fails.
void ReportMissing(CDataExchange& dx, const MessageRow& row, const wxString& path,
                   bool askToContinue) {
  wxString shown = path;
  shown.erase(shown.find_last_not_of(' ') + 1);
  wxString text = WxFromAnsi(GetLocalizedText(row));
  text.Replace("<PATH>", shown);
  if (!askToContinue) {
    (void)dx.ShowMessage(text, kMessageIconWarning);
    return;
  }
  text += "\n";
  text += WxFromAnsi(GetLocalizedText(kRowWouldYouLikeToContinue));
  text += "?";
  if (dx.ShowMessage(text, kMessageYesNo) != wxID_YES) {
    dx.Fail();
  }
}

} // namespace

void ValidateNotBlank(CDataExchange& dx, const wxString& value) {
  if (ShouldCheck(dx) && IsBlankText(value)) {
    dx.Refuse(GetLocalizedText(kRowBlankField));
  }
}

void ValidateSmtpAddress(CDataExchange& dx, const wxString& value, bool blankAllowed) {
  if (!ShouldCheck(dx) || (blankAllowed && IsBlankText(value))) {
    return;
  }
  SharedString narrow;
  if (!AnsiFromWx(value, narrow) ||
      !IsValidMailAddress(TextSlice(narrow.CStr(), narrow.Length()))) {
    dx.Refuse(MessageWithFormat(kRowInvalidSmtpAddress, kSampleAddress));
  }
}

void ValidateIpAddress(CDataExchange& dx, const wxString& value, bool blankAllowed) {
  if (!ShouldCheck(dx) || (blankAllowed && IsBlankText(value))) {
    return;
  }
  if (!IsDottedQuad(value)) {
    dx.Refuse(MessageWithFormat(kRowInvalidIpAddress, kSampleIpAddress));
  }
}

void ValidateTime(CDataExchange& dx, wxString& value, bool blankAllowed) {
  if (!ShouldCheck(dx) || (blankAllowed && IsBlankText(value))) {
    return;
  }
  SharedString narrow;
  TimeOfDay time;
  if (!AnsiFromWx(value, narrow) || !time.ParseText(narrow)) {
    dx.Refuse(MessageWithFormat(kRowInvalidTime, kSampleTime));
    return;
  }
  value = WxFromAnsi(FormatTimeHHMM(time));
}

void ValidateStopNotBeforeStart(CDataExchange& dx, const wxString& start, const wxString& stop) {
  if (!ShouldCheck(dx)) {
    return;
  }
  SharedString narrowStart;
  SharedString narrowStop;
  // The comparison of char_traits<char> orders bytes as unsigned values.
  const bool before = AnsiFromWx(start, narrowStart) && AnsiFromWx(stop, narrowStop)
                          ? std::string_view(narrowStop.CStr(), narrowStop.Length()) <
                                std::string_view(narrowStart.CStr(), narrowStart.Length())
                          : stop.compare(start) < 0;
  if (before) {
    dx.Refuse(GetLocalizedText(kRowStopBeforeStart));
  }
}

void ValidateFileExists(CDataExchange& dx, const wxString& path, bool askToContinue) {
  if (!ShouldCheck(dx)) {
    return;
  }
  SharedString narrow;
  if (NarrowPath(path, narrow) && FileExists(narrow)) {
    return;
  }
  ReportMissing(dx, kRowFileNotFound, path, askToContinue);
}

void ValidateDirectoryExists(CDataExchange& dx, const wxString& path, bool askToContinue) {
  if (!ShouldCheck(dx) || IsBlankText(path)) {
    return;
  }
  // With the separator at the end only a folder is found, never a file of that name.
  SharedString narrow;
  if (NarrowPath(path, narrow) && FileExists(EnsureTrailingSeparator(narrow))) {
    return;
  }
  ReportMissing(dx, kRowDirectoryNotFound, path, askToContinue);
}

void ValidateIniText(CDataExchange& dx, const wxString& value, IniTextForm form) {
  if (!ShouldCheck(dx)) {
    return;
  }
  const bool narrow = form == IniTextForm::NarrowValue || form == IniTextForm::NarrowComment;
  const bool comment = form == IniTextForm::NarrowComment || form == IniTextForm::WideComment;
  for (const wxUniChar ch : value) {
    const uint32_t code = ch.GetValue();
    uint8_t byte = 0;
    const bool lineBreak = code == 0 || code == '\r' || code == '\n';
    const bool semicolon = code == ';' && !comment;
    const bool outsideCodePage =
        narrow && (code > 0xFFFF || !WideCharToAnsiByte(static_cast<char16_t>(code), byte));
    if (lineBreak || semicolon || outsideCodePage) {
      dx.Refuse(IniCharacterMessage(ch));
      return;
    }
  }
}

SharedString InvalidIpNetworkMessage() {
  return MessageWithFormat(kRowInvalidIpAddress, kSampleIpNetwork);
}

bool IsStorableIpNetworkText(const SharedString& text, SharedString& normalisedOut) {
  constexpr uint32_t kIpv4Width = 32;
  constexpr uint32_t kIpv6Width = 128;
  constexpr size_t kMaxPrefixDigits = 3;
  const std::string_view whole(text.CStr(), static_cast<size_t>(text.Length()));
  IpNetwork network;
  IpNetwork::Parse(network, TextSlice(text.CStr(), text.Length()));
  if (!network.IsValid() || network.anyAddress) {
    return false;
  }
  const size_t slash = whole.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view digits = whole.substr(slash + 1);
    if (digits.empty() || digits.size() > kMaxPrefixDigits ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    uint32_t bits = 0;
    for (const char digit : digits) {
      bits = bits * 10 + static_cast<uint32_t>(digit - '0');
    }
    const uint32_t width = network.address.family == kIpFamilyIpv6 ? kIpv6Width : kIpv4Width;
    if (bits == 0 || bits > width) {
      return false;
    }
  }
  normalisedOut = network.FormatWithPrefix();
  return true;
}

wxString CharacterNameForMessage(wxUniChar ch) {
  const uint32_t code = ch.GetValue();
  wxString name = wxString::Format("U+%04X", code);
  if (code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0)) {
    name = wxString("\"") + wxString(ch) + "\" (" + name + ")";
  }
  return name;
}

wxString IniCharacterMessage(wxUniChar ch) {
  wxString text = WxFromAnsi(GetLocalizedText(kRowIniCharacter));
  text.Replace("<CHAR>", CharacterNameForMessage(ch));
  return text;
}

SharedString EnsureTrailingSeparator(const SharedString& path) {
  if (path.IsEmpty() || path.At(path.Length() - 1) == '/') {
    return path;
  }
  SharedString out = path;
  out += "/";
  return out;
}

} // namespace brask
