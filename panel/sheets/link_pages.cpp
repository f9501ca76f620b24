// The Dial-up, SOCKS and ETRN pages of the Options sheet.
#include "panel/sheets/link_pages.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "foundation/text_trim.h"
#include "panel/resources/link_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/page_controls.h"
#include "panel/sheets/platform/dial_up_entries.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/data_exchange.h"
#include "panel/shell/validators.h"
#include "panel/shell/window_helpers.h"

#include <wx/ctrlsub.h>

#include <span>

namespace brask {
namespace {

// Both times use this one width: it pads or cuts them on load and on store and limits what can be
// typed, so the three uses stay in step.
constexpr int32_t kTimeLength = 5;
// The load compares with this exact capital, so a lower-case "x" counts as clear, just like a
// blank or a digit.
constexpr char kDaySet = 'X';
constexpr char kDayClear = 'x';

// After a text field's own checks: refuses what "brask.ini" cannot hold as a value.
void CheckStorable(CDataExchange& dx, const wxString& value) {
  ValidateIniText(dx, value, IniTextForm::NarrowValue);
}

// A text key without its trailing blanks, for an edit field.
wxString LoadTrimmedText(const char* name) {
  SharedString text = LoadTextKey(name);
  text.TrimRightBlanks();
  return WxFromAnsi(text);
}

// A text key cut or padded with blanks to width characters.
wxString LoadJustifiedText(const char* name, int32_t width) {
  SharedString text = LoadTextKey(name);
  // A stored "8:00" comes out as "8:00" plus one blank, "08:00:00" is cut to "08:00", and an empty
  // key gives five blanks.
  text.LeftJustify(width);
  return WxFromAnsi(text);
}

// Stores the field cut or padded with blanks to width characters.
void StoreJustifiedText(const char* name, const wxString& value, int32_t width) {
  // The conversion comes first, so the width is counted in the narrow characters that go into the
  // key and not in those of the wxString.
  SharedString text = AnsiFromWxOrQuestionMarks(value);
  text.LeftJustify(width);
  StoreTextKey(name, WxFromAnsi(text), false);
}

// Adds the items to the drop-down list of the page in order.
void FillItems(wxWindow& page, int32_t controlId, std::span<const MessageRow* const> rows) {
  // The cast to wxItemContainer lets one helper serve any control that holds a list of items. An
  // id that is not on the page, or a control without a list, gives null and nothing is filled.
  if (auto* box = dynamic_cast<wxItemContainer*>(page.FindWindow(controlId))) {
    for (const MessageRow* row : rows) {
      // The item's position is what the index fields exchange and store, so the order of the rows
      // fixes the meaning of the saved numbers.
      box->Append(WxFromAnsi(GetLocalizedText(*row)));
    }
  }
}

void EnableScheduleControls(wxWindow& page, bool enable) {
  EnableControls(page, {kCtlScheduleStart, kCtlScheduleStop, kCtlScheduleEvery}, enable);
  // The ids of the day boxes must run without a gap from kCtlScheduleSunday: day 0 is 82 and day 6
  // is 88. The binding and the exchange of the days count the same way.
  for (int32_t day = 0; day < kScheduleDays; ++day) {
    EnableControls(page, {kCtlScheduleSunday + day}, enable);
  }
}

void BindScheduleNotifications(ConfigPage& page) {
  page.BindChangeNotifications({kCtlScheduleStart, kCtlScheduleStop, kCtlScheduleEvery});
  for (int32_t day = 0; day < kScheduleDays; ++day) {
    page.BindChangeNotifications({kCtlScheduleSunday + day});
  }
}

SharedString ProgramFolderOfContext() {
  AppContext* context = GetAppContext();
  // Without a context the folder is empty, and ListDialUpEntries is still called with it.
  return context == nullptr ? SharedString() : context->ProgramFolder();
}

} // namespace

// ---- The schedule ----------------------------------------------------------------------------

void ScheduleFields::Load(const char* startKey, const char* stopKey, const char* everyKey,
                          const char* daysKey) {
  start = LoadJustifiedText(startKey, kTimeLength);
  stop = LoadJustifiedText(stopKey, kTimeLength);
  every = LoadNumber(everyKey);
  const SharedString text = LoadTextKey(daysKey);
  for (int32_t day = 0; day < kScheduleDays; ++day) {
    // The length is tested before the character is read, so a short text is never read past its
    // end. "XxX" sets Sunday and Tuesday and leaves Wednesday to Saturday clear.
    days[static_cast<size_t>(day)] = day < text.Length() && text.At(day) == kDaySet ? 1 : 0;
  }
}

// The interval is left out here, as it is in StoreDays and both exchange methods. Each page
// exchanges and stores it on its own between the times and the days.
void ScheduleFields::StoreTimes(const char* startKey, const char* stopKey) const {
  StoreJustifiedText(startKey, start, kTimeLength);
  StoreJustifiedText(stopKey, stop, kTimeLength);
}

void ScheduleFields::StoreDays(const char* daysKey) const {
  wxString text;
  for (const int32_t day : days) {
    // Any value other than 0 counts as set. With only Sunday and Saturday set the text becomes
    // "XxxxxxX".
    text += day != 0 ? kDaySet : kDayClear;
  }
  StoreTextKey(daysKey, text, false);
}

void ScheduleFields::ExchangeTimes(CDataExchange& dx) {
  DdxText(dx, kCtlScheduleStart, start);
  DdxLimitedText(dx, kCtlScheduleStart, start, kTimeLength);
  ValidateTime(dx, start, false);
  DdxText(dx, kCtlScheduleStop, stop);
  DdxLimitedText(dx, kCtlScheduleStop, stop, kTimeLength);
  ValidateTime(dx, stop, false);
  // Comes last because it compares both times, which must already be read from their fields and
  // brought to the "HH:MM" form by ValidateTime.
  ValidateStopNotBeforeStart(dx, start, stop);
}

void ScheduleFields::ExchangeDays(CDataExchange& dx) {
  for (int32_t day = 0; day < kScheduleDays; ++day) {
    DdxCheck(dx, kCtlScheduleSunday + day, days[static_cast<size_t>(day)]);
  }
}

void ConfirmEtrnInterval(CDataExchange& dx, uint32_t minutes) {
  // Asks only on a save that has not failed so far, so loading the page never raises the question
  // and a refused field is not followed by a second message. An interval of 5 passes silently,
  // while 4 and also 0 ask.
  if (dx.Failed() || !dx.IsSaving() || minutes >= kEtrnQuietInterval) {
    return;
  }
  if (!ConfirmYesNo(GetLocalizedText(kRowEtrnIntervalQuestion))) {
    dx.Fail();
  }
}

// ---- Dial-up ---------------------------------------------------------------------------------

Cwm_IniRasPage::Cwm_IniRasPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniRasPage::OnInitDialog() {
  (void)LoadFromConfig();
  // The entries in the order the phone book lists them; a name typed or loaded that is not
  // among them still shows in the edit field.
  if (auto* box = dynamic_cast<wxItemContainer*>(FindWindow(kCtlRasEntry))) {
    // StringArray is counted from 1 here, so the loop runs up to and including Count(). An empty
    // phone book adds nothing.
    const StringArray entries = ListDialUpEntries(ProgramFolderOfContext());
    for (uint32_t position = 1; position <= entries.Count(); ++position) {
      box->Append(WxFromAnsi(*entries.At(position)));
    }
  }
  // The items must be in the list before OnInitDialogNoLoad runs the loading exchange, which
  // selects one by its index. That call does not read the keys again, since they were loaded at
  // the top.
  FillItems(*this, kCtlRasAtStartUp, kDialUpStartUpRows);
  return OnInitDialogNoLoad();
}

bool Cwm_IniRasPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::DialUpOutbound);
  // Blanks behind the closing quote go first, then TrimAndUnquote takes off the quotes. A stored
  // "Office" in double quotes shows as Office, and SaveFields puts the quotes back.
  SharedString book = LoadTextKey(keyname::DialUpOutboundPhoneBook);
  book.TrimRightBlanks();
  entry = WxFromAnsi(TrimAndUnquote(book));
  user = LoadTrimmedText(keyname::DialUpOutboundUser);
  password.Load(keyname::DialUpOutboundPassword, PasswordKind::kDialUp);
  domain = LoadTrimmedText(keyname::DialUpOutboundDomain);
  LoadIndexField(atStartUp, keyname::DialUpOutboundAtStartUp);
  keepOpen = LoadNumber(keyname::DialUpOutboundKeepOpen);
  schedule.Load(keyname::DialUpOutboundStart, keyname::DialUpOutboundStop,
                keyname::DialUpOutboundEvery, keyname::DialUpOutboundDays);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniRasPage::PrepareControls() {
  // The flag member is handed over with the id because UpdateControlStates reads the member and
  // not the check box.
  BindStateCheck(kCtlRasEnable, enable);
  BindChangeNotifications({kCtlRasEntry, kCtlRasUser, kCtlRasPassword, kCtlRasDomain,
                           kCtlRasAtStartUp, kCtlRasKeepOpen});
  BindScheduleNotifications(*this);
}

void Cwm_IniRasPage::UpdateControlStates() {
  const bool on = enable != 0;
  EnableControls(*this,
                 {kCtlRasEntry, kCtlRasUser, kCtlRasPassword, kCtlRasDomain, kCtlRasAtStartUp,
                  kCtlRasKeepOpen},
                 on);
  EnableScheduleControls(*this, on);
}

void Cwm_IniRasPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlRasEnable, enable);
  DdxText(dx, kCtlRasEntry, entry);
  // Each check stands directly behind the exchange of its own field, as a refusal puts the focus
  // on the control prepared last. Moved below the next DdxText, it would point the user at the
  // wrong field.
  CheckStorable(dx, entry);
  DdxText(dx, kCtlRasUser, user);
  CheckStorable(dx, user);
  DdxPassword(dx, kCtlRasPassword, password);
  DdxText(dx, kCtlRasDomain, domain);
  CheckStorable(dx, domain);
  DdxSelectionIndex(dx, kCtlRasAtStartUp, atStartUp.index);
  DdxUInt(dx, kCtlRasKeepOpen, keepOpen);
  schedule.ExchangeTimes(dx);
  DdxUInt(dx, kCtlScheduleEvery, schedule.every);
  schedule.ExchangeDays(dx);
}

void Cwm_IniRasPage::SaveFields() {
  StoreFlagKey(keyname::DialUpOutbound, enable);
  // Neither trimmed nor checked for quotes: an empty entry gives two double quotes.
  StoreTextKey(keyname::DialUpOutboundPhoneBook,
               WxFromAnsi(QuoteText(AnsiFromWxOrQuestionMarks(entry))), false);
  // Stored with true, unlike the phone book entry and the times, whose text has to reach the key
  // exactly as built here.
  StoreTextKey(keyname::DialUpOutboundUser, user, true);
  password.Store(keyname::DialUpOutboundPassword, PasswordKind::kDialUp);
  StoreTextKey(keyname::DialUpOutboundDomain, domain, true);
  schedule.StoreTimes(keyname::DialUpOutboundStart, keyname::DialUpOutboundStop);
  StoreNumber(keyname::DialUpOutboundEvery, schedule.every);
  StoreNumber(keyname::DialUpOutboundKeepOpen, keepOpen);
  schedule.StoreDays(keyname::DialUpOutboundDays);
  StoreIndexField(atStartUp, keyname::DialUpOutboundAtStartUp);
}

// ---- SOCKS -----------------------------------------------------------------------------------

Cwm_IniSOCKPage::Cwm_IniSOCKPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniSOCKPage::OnInitDialog() {
  (void)LoadFromConfig();
  // Filled before the loading exchange, so that type.index finds its item.
  FillItems(*this, kCtlSockType, kSocksTypeRows);
  return OnInitDialogNoLoad();
}

bool Cwm_IniSOCKPage::LoadFromConfig() {
  // The raw number stays in type.stored because SaveFields hands it to ComboValueToStore, which
  // can then write back a type the list does not offer.
  type.stored = LoadIntKey(keyname::SOCKSHostTyp);
  // Type 0 means no proxy. The method returns before host, user and password are read, so these
  // members keep the values they had.
  if (type.stored == 0) {
    enable = 0;
    type.index = 0;
    return ConfigPage::LoadFromConfig();
  }
  // The items count from 0 and the stored types from 1: type 1 selects item 0 and type 2 item 1. A
  // stored 5 becomes index 4, which is beyond the two items.
  enable = 1;
  // A negative type selects nothing, as does a type beyond the items.
  type.index = type.stored > 0 ? type.stored - 1 : type.stored;
  host = LoadTrimmedText(keyname::SOCKSHost);
  user = LoadTrimmedText(keyname::SOCKSUser);
  password.Load(keyname::SOCKSPassword, PasswordKind::kSocks);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniSOCKPage::PrepareControls() {
  BindStateCheck(kCtlSockEnable, enable);
  BindChangeNotifications({kCtlSockType, kCtlSockHost, kCtlSockUser, kCtlSockPassword});
}

void Cwm_IniSOCKPage::UpdateControlStates() {
  EnableControls(*this, {kCtlSockType, kCtlSockHost, kCtlSockUser, kCtlSockPassword}, enable != 0);
}

void Cwm_IniSOCKPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlSockEnable, enable);
  DdxSelectionIndex(dx, kCtlSockType, type.index);
  DdxText(dx, kCtlSockHost, host);
  // The flag was exchanged at the top of this method, so on a save the test sees the box as it is
  // now. A blank server is accepted while the box is clear, because its field is then disabled.
  if (enable != 0) {
    ValidateNotBlank(dx, host);
  }
  CheckStorable(dx, host);
  DdxText(dx, kCtlSockUser, user);
  CheckStorable(dx, user);
  DdxPassword(dx, kCtlSockPassword, password);
}

void Cwm_IniSOCKPage::SaveFields() {
  // Unlike the other two pages, a cleared box here also erases the details, so ticking it again
  // later starts with empty fields. The password key is emptied directly, since password.Store
  // could write an unreadable stored password back.
  if (enable == 0) {
    StoreIntKey(keyname::SOCKSHostTyp, 0);
    StoreTextKey(keyname::SOCKSHost, wxString(), false);
    StoreTextKey(keyname::SOCKSUser, wxString(), false);
    StoreTextKey(keyname::SOCKSPassword, wxString(), false);
    return;
  }
  // Turns the item index back into a type, the reverse of the load: item 0 is stored as 1 and item
  // 1 as 2.
  StoreIntKey(keyname::SOCKSHostTyp, ComboValueToStore(type, type.index + 1));
  StoreTextKey(keyname::SOCKSHost, host, true);
  StoreTextKey(keyname::SOCKSUser, user, true);
  password.Store(keyname::SOCKSPassword, PasswordKind::kSocks);
}

// ---- ETRN ------------------------------------------------------------------------------------

Cwm_IniETRNPage::Cwm_IniETRNPage(const SharedString& templateName) : ConfigPage(templateName) {
}

bool Cwm_IniETRNPage::LoadFromConfig() {
  enable = LoadIntKey(keyname::ETRN);
  // This page has no list to fill, so it needs no OnInitDialog of its own, and loading the keys
  // here is enough.
  schedule.Load(keyname::ETRNStart, keyname::ETRNStop, keyname::ETRNEvery, keyname::ETRNDays);
  everyMessage = LoadIntKey(keyname::ETRNAtEveryOutboundSMTP);
  return ConfigPage::LoadFromConfig();
}

void Cwm_IniETRNPage::PrepareControls() {
  BindStateCheck(kCtlEtrnEnable, enable);
  BindChangeNotifications({kCtlEtrnEveryMessage});
  BindScheduleNotifications(*this);
}

void Cwm_IniETRNPage::UpdateControlStates() {
  EnableControls(*this, {kCtlEtrnEveryMessage}, enable != 0);
  EnableScheduleControls(*this, enable != 0);
}

void Cwm_IniETRNPage::DoDataExchange(CDataExchange& dx) {
  DdxCheck(dx, kCtlEtrnEnable, enable);
  schedule.ExchangeTimes(dx);
  DdxUInt(dx, kCtlScheduleEvery, schedule.every);
  // Must follow the exchange of the interval directly: it judges the number just read, and a No
  // leaves the focus on that field. It asks even while the ETRN box is clear, as the flag is not
  // looked at.
  ConfirmEtrnInterval(dx, schedule.every);
  schedule.ExchangeDays(dx);
  DdxCheck(dx, kCtlEtrnEveryMessage, everyMessage);
}

void Cwm_IniETRNPage::SaveFields() {
  StoreFlagKey(keyname::ETRN, enable);
  // Written whatever the flag says, so switching ETRN off keeps its times, interval and days for
  // the next time it is switched on.
  schedule.StoreTimes(keyname::ETRNStart, keyname::ETRNStop);
  StoreNumber(keyname::ETRNEvery, schedule.every);
  schedule.StoreDays(keyname::ETRNDays);
  StoreFlagKey(keyname::ETRNAtEveryOutboundSMTP, everyMessage);
}

} // namespace brask
