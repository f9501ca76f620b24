// The pages of the Options sheet's Session group (group 6), in this order: Recipient, Verify,
// Session. They edit the checks the SMTP server makes while the sender is still connected.
//
// Recipient ("IniRcpt", tab "Recipient", help anchor "recipient"):
//   403 ExchInboundEMailAddress              verify against the static address list; enabled
//                                            while 525 is clear
//   402 "Address List..."                    the user list dialog over the user data file
//                                            (RunUserListDialog with the sheet as parent, under
//                                            the data lock); enabled while 403 is set; it writes
//                                            the data file itself and does not mark the page
//   525 ExchInboundEMailAddressQuery         verify through an external program; enabled while
//                                            403 is clear; switches 526 to 530
//   528 ExchInboundEMailAddressQueryExe      not blank while 525 is set
//   529 ExchInboundEMailAddressQueryArg      not blank while 525 is set
//   527 ExchInboundEMailAddressQueryExeVerbose
//   526 ExchInboundEMailAddressQueryCache
//   530 ExchInboundEMailAddressQueryValidate may be blank
// The two ways exclude each other: a save with 525 set stores ExchInboundEMailAddress as no
// (also when "brask.ini" held both as yes, which the page shows with both boxes set and both
// disabled). The texts lose their trailing blanks. The saved ExchInboundEMailAddress becomes the
// application object's ExchAddressListEnabled, which enables the menu command of the list.
//
// Verify ("IniVrfy", "Verify", "verify"): 156 InboundSMTPValidateDomain, 239
// InboundSMTPValidatePTR, 240 InboundSMTPValidateFQDN, 479 InboundBlockCABA; each enables its
// Exclude button (276, 277, 278, 689), which opens the three-tab exclusion sheet (IP, host, MAIL
// FROM) over InboundSMTPValidateDomainExcl*, InboundSMTPValidatePTRExcl*,
// InboundSMTPValidateFQDNExcl* and InboundExclBlockCABA*.
//
// Session ("IniSes", "Session", "session"):
//   555 InboundSMTPGreetDelay         switches 705 and 557
//   705 InboundSMTPGreetDelaySeconds  1 to 3540, checked also while 555 is clear
//   557 "&Exclude..."                 the two-tab exclusion sheet (IP, host) over
//                                     InboundSMTPGreetDelayExclIP, InboundSMTPGreetDelayExclHost
//   556 InboundESMTPHoneyPot
//
// The exclusion sheets write their keys themselves and do not mark the page modified. GUI
// thread only.
#pragma once

#include "panel/sheets/config_page.h"

#include <wx/string.h>

#include <cstdint>

namespace brask {

// The greeting delay's range in seconds.
inline constexpr int32_t kGreetDelayMinSeconds = 1;
inline constexpr int32_t kGreetDelayMaxSeconds = 3540;

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniRcptPage : public ConfigPage {
public:
  explicit Cwm_IniRcptPage(const SharedString& templateName);

  // The four flags, then the three texts.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 403, 525, 526, 527, 528 and 529 (not blank while 525 is set), 530, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The static-list flag cleared while the program flag is set; the flags, the texts; then the
  // application object's ExchAddressListEnabled.
  void SaveFields() override;

  int32_t staticList = 0;
  int32_t program = 0;
  int32_t cache = 0;
  int32_t verbose = 0;
  wxString programFile;
  wxString parameters;
  wxString testAddress;
};

class Cwm_IniVrfyPage : public ConfigPage {
public:
  explicit Cwm_IniVrfyPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  // Each Exclude button follows its check box.
  void UpdateControlStates() override;
  // The four check boxes, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t domain = 0;
  int32_t ptr = 0;
  int32_t fqdn = 0;
  int32_t callBack = 0;
};

class Cwm_IniSesPage : public ConfigPage {
public:
  explicit Cwm_IniSesPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  // 705 and 557 follow 555.
  void UpdateControlStates() override;
  // 555, 705 (an unsigned number within 1..3540), 556.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  int32_t greetDelay = 0;
  uint32_t delaySeconds = 0;
  int32_t honeyPot = 0;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
