// The pages of the Options sheet's System group (group 5), in this order: Format, Flags,
// Suspicious, BCC, TLS/SSL (the sixth page, Relay, is the General group's relay page).
//
// Format ("IniForm", tab "Format", help anchor "format"): eight yes/no keys, one check box each,
// never disabled; a click marks the page modified.
//   inbound:  178 InboundRemoveHTML, 235 InboundRemoveTNEF, 671 InboundRemoveDKIM,
//             224 InboundAssembleAll, 579 InboundRemoveOWASubj
//   outbound: 430 OutboundRemoveHTML, 431 OutboundRemoveTNEF, 432 OutboundAssembleAll
// Beside each box its Exclude button (285, 284, 672, 283, 580, 429, 428, 427) opens the
// four-tab exclusion sheet over the keys of the same name with "ExclBlock" in front of the
// check's name and the endings "IP", "Host", "FromAddress", "ToAddress"
// (InboundExclBlockRemoveHTMLIP ...). The buttons are always enabled, also while their box is
// clear; the exclusion sheet writes its keys itself and does not mark the page modified.
//
// Flags ("IniFla", "Flags", "flags"): 67 InboundRemoveRR, 122 InboundRemoveDSNSuccess, 68
// OutboundRemoveRR, 123 OutboundRemoveDSNSuccess; never disabled, a click marks the page
// modified.
//
// Suspicious ("IniSusp", "Suspicious", "suspicious"):
//   165 MsgLoop          switches every other control
//   167 MsgLoopPeriod    minutes on the page, seconds in the key: shown as the stored value / 60
//                        (rounded down); written back as stored while the number is unchanged
//                        (so 90 seconds stay 90), else minutes x 60; at most 35791394 minutes,
//                        so that the seconds fit the signed key
//   168 MsgLoopMaxMsg    an unsigned number
//   166 MsgLoopExcl      the bound address list ("EditAdr") with New 169, Edit 170 (and the
//                        double click), Delete 171; Edit and Delete need a line
// The exclusion list is written back also while 165 is clear.
//
// BCC ("IniBCC", "BCC", "bcc"): four pairs of a check box and an address edit over one text
// list key each: 184/180 BCCForNDR, 185/181 BCCForFwdExch, 186/182 InboundAutoBCC, 187/183
// OutboundAutoBCC. A box is shown set when its key holds an entry, and its edit shows the first
// entry. Saving: a clear box empties the whole key; a set box puts the address in the place of
// the first entry (the only one of an empty key) and keeps the further entries (written there by
// hand). While its box is set an address must not be blank and must be a mail address ("Please
// enter a valid SMTP address!"); the key's own trimming applies in the store.
//
// TLS/SSL ("IniTLS", "TLS/SSL", "tls"):
//   229 InboundESMTPTLS    switches 231 and 232
//   230 OutboundESMTPTLS   switches 233
//   233 TLSCACert          editable drop-down list: the "*.pem" files of the S/MIME certificate
//                          folder
//   231 TLSServCert        the same with the files of the private-key folder; not blank while
//                          229 is set
//   232 TLSServPriv        the same files
//   234 VerboseTLS         enabled while 229 or 230 is set
// The file lists are read when the page is first shown; any name or path can be typed and is
// stored as typed without trailing blanks. Disabled fields keep their values and are saved.
//
// Every other value control marks its page modified; the state-bearing check boxes run Refresh.
// GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "panel/sheets/config_page.h"
#include "panel/shell/ini_list_binding.h"

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <span>

namespace brask {

// A check box over a yes/no key.
struct FlagControl {
  int32_t controlId;
  const char* key;
};

// A page of yes/no keys only, one check box each, never disabled (Format, Flags): a click marks
// the page modified; the keys are written in the order of the table.
class FlagsPage : public ConfigPage {
public:
  FlagsPage(const SharedString& templateName, std::span<const FlagControl> flags);

  bool LoadFromConfig() override;
  // The clicks of the check boxes mark the page modified.
  void PrepareControls() override;
  // The check boxes; no UpdateControlStates (nothing is ever disabled).
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  // The value of the flag of controlId (0 for an id the page does not have).
  int32_t Flag(int32_t controlId) const;

private:
  std::span<const FlagControl> flags_;
  std::array<int32_t, 8> values_{};
};

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniFormPage : public FlagsPage {
public:
  explicit Cwm_IniFormPage(const SharedString& templateName);

  // The check boxes, then the eight Exclude buttons.
  void PrepareControls() override;
};

class Cwm_IniFlaPage : public FlagsPage {
public:
  explicit Cwm_IniFlaPage(const SharedString& templateName);
};

class Cwm_IniSuspPage : public ConfigPage {
public:
  explicit Cwm_IniSuspPage(const SharedString& templateName);

  // MsgLoop, MsgLoopMaxMsg, MsgLoopPeriod in minutes, the list.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  // 166 to 169 follow 165; 170 and 171 also need a line in the list.
  void UpdateControlStates() override;
  // 165, 167 (minutes), 168, the list, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // MsgLoop, MsgLoopPeriod, MsgLoopMaxMsg (the list by the save tail).
  void SaveFields() override;

  IniListBinding& List() { return list_; }

  int32_t detect = 0;
  ScaledField period;
  uint32_t maxMessages = 0;

private:
  IniListBinding list_;
};

class Cwm_IniBCCPage : public ConfigPage {
public:
  // A check box and the address edit over one list key, with the page's copy of the list.
  struct Pair {
    int32_t enabled = 0;
    wxString address;
    StringArray entries;
  };

  explicit Cwm_IniBCCPage(const SharedString& templateName);

  bool LoadFromConfig() override;
  void PrepareControls() override;
  // Each edit follows its check box.
  void UpdateControlStates() override;
  // Per pair: the check box, the address (not blank and a mail address while the box is set).
  void DoDataExchange(CDataExchange& dx) override;
  // Per pair: the list (emptied, or the address as its first entry), then the key.
  void SaveFields() override;

  std::array<Pair, 4> pairs;
};

class Cwm_IniTLSPage : public ConfigPage {
public:
  explicit Cwm_IniTLSPage(const SharedString& templateName);

  // OutboundESMTPTLS, InboundESMTPTLS, VerboseTLS, TLSCACert, TLSServCert, TLSServPriv.
  bool LoadFromConfig() override;
  // Adds the certificate folder's files to 233 and the private-key folder's to 231 and 232
  // (names already there are not added twice); binds the controls.
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 230, 229, 233, 231 (not blank while 229 is set), 232, 234.
  void DoDataExchange(CDataExchange& dx) override;
  // The flags, then the three names without trailing blanks.
  void SaveFields() override;

  int32_t outbound = 0;
  int32_t inbound = 0;
  int32_t verbose = 0;
  wxString authorityFile;
  wxString serverCertificate;
  wxString serverKey;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
