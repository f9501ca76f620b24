// The Options pages of the General group that say how outbound mail reaches the outside world:
// the dial-up link and its schedule, the SOCKS proxy and the ETRN schedule.
//
// Dial-up page (template "IniRas", tab "Dial-up", help anchor "dial-up"):
//   90  "Enable dial-up network"     DialUpOutbound (switches every other control)
//   89  entry to dial (editable)     DialUpOutboundPhoneBook, stored in double quotes, loaded
//                                    without blanks around it and one pair of quotes; the list
//                                    holds the phone book's entries in its order (a typed name
//                                    is kept)
//   33, 91  user, domain             DialUpOutboundUser, DialUpOutboundDomain (trailing blanks cut)
//   34  password (hidden)            DialUpOutboundPassword, scrambled with the dial-up key
//   94  "Dial at startup:"           DialUpOutboundAtStartUp = item index (Auto Detect, Dial,
//                                    Don't dial); a stored value outside them is written back
//   93  keep open (seconds)          DialUpOutboundKeepOpen (unsigned)
//   the schedule                     DialUpOutboundStart, DialUpOutboundStop, DialUpOutboundEvery,
//                                    DialUpOutboundDays
// ETRN page (template "IniETRN", tab "ETRN", help anchor "etrn"):
//   92  enable                       ETRN (switches every other control)
//   the schedule                     ETRNStart, ETRNStop, ETRNEvery, ETRNDays; saving an interval
//                                    below 5 asks "Using a value below 5 minutes may collapse
//                                    your machine." / "Do you want to continue?" every time, and
//                                    No keeps the page on 81
//   95  "Send ETRN at every ..."     ETRNAtEveryOutboundSMTP
// The schedule: 79 and 80 times of day (at most 5 characters, "HH:MM", the stop not before the
// start; loaded cut or padded with blanks to 5 characters), 81 the interval in minutes
// (unsigned), 82 to 88 the days Sunday to Saturday (the seven-character day text: "X" set, any
// other character clear; saved as "X" and "x"). Its checks run also while the page's feature is
// off, and every key is written whatever the enabling box says.
//
// SOCKS page (template "IniSOCK", tab "SOCKS", help anchor "socks"):
//   41  enable                       SOCKSHostTyp not 0 (switches every other control)
//   42  "Server type:"               SOCKSHostTyp = item index + 1 (v4, v5); a stored type
//                                    beyond the items, with 41 set, is written back unchanged
//   40  "SOCKS server:"              SOCKSHost (not blank while 41 is set)
//   33, 34  user, password (hidden)  SOCKSUser, SOCKSPassword (scrambled with the SOCKS key)
// With 41 clear the save stores type 0 and empties server, user and password.
//
// Text fields refuse what "brask.ini" cannot hold (ValidateIniText); passwords are never logged
// and an unreadable stored password is written back unchanged while its field is not edited.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"

#include <wx/string.h>

#include <array>
#include <cstdint>

namespace brask {

// The schedule of the Dial-up and ETRN pages.
struct ScheduleFields {
  wxString start;
  wxString stop;
  uint32_t every = 0;
  std::array<int32_t, 7> days{};

  // The four keys: the times cut or padded to 5 characters, the day text to 7.
  void Load(const char* startKey, const char* stopKey, const char* everyKey, const char* daysKey);
  void StoreTimes(const char* startKey, const char* stopKey) const;
  // The seven-character day text, Sunday first: "X" for a set day, "x" for a clear one.
  void StoreDays(const char* daysKey) const;
  // The exchange of 79 and 80: 5 characters at most, a valid time (rewritten "HH:MM"), then the
  // stop not before the start.
  void ExchangeTimes(CDataExchange& dx);
  // The exchange of 82 to 88.
  void ExchangeDays(CDataExchange& dx);
};

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniRasPage : public ConfigPage {
public:
  explicit Cwm_IniRasPage(const SharedString& templateName);

  // LoadFromConfig, the phone book's entries into 89 and the three start-up items into 94,
  // UpdateControlStates, then the loading exchange.
  bool OnInitDialog() override;
  bool LoadFromConfig() override;
  // 90 as the state check of the enabled flag; the others mark the page modified.
  void PrepareControls() override;
  // Every other control with the enabled flag.
  void UpdateControlStates() override;
  // 90; 89, 33, 34, 91; 94; 93; 79, 80 and the stop check; 81; 82 to 88.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t enable = 0;
  wxString entry;
  wxString user;
  PasswordField password;
  wxString domain;
  ComboField atStartUp;
  uint32_t keepOpen = 0;
  ScheduleFields schedule;
};

class Cwm_IniSOCKPage : public ConfigPage {
public:
  explicit Cwm_IniSOCKPage(const SharedString& templateName);

  // LoadFromConfig, the two server types into 42, UpdateControlStates, the loading exchange.
  bool OnInitDialog() override;
  // A stored type of 0 reads nothing else.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 41; 42; 40 (not blank while 41 is set); 33; 34.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t enable = 0;
  ComboField type;
  wxString host;
  wxString user;
  PasswordField password;
};

class Cwm_IniETRNPage : public ConfigPage {
public:
  explicit Cwm_IniETRNPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 92; 79, 80 and the stop check; 81 and the interval question; 82 to 88; 95.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t enable = 0;
  ScheduleFields schedule;
  int32_t everyMessage = 0;
};

// NOLINTEND(readability-identifier-naming)

// The smallest ETRN interval saved without asking, in minutes.
inline constexpr uint32_t kEtrnQuietInterval = 5;

// Saving only: an interval below 5 minutes asks whether to go on (Yes/No, "Brask Admin"); No
// fails the exchange with the focus on the interval field prepared last.
void ConfirmEtrnInterval(CDataExchange& dx, uint32_t minutes);

} // namespace brask
