// The installation pages of the Advanced Configuration sheet (advanced_sheet.h): "Admin" (the
// administration program's own live log view and its folder checks), "White List" (the
// synchronisation of the auto white list between gateways) and "Advanced" (temporary folder,
// free-disk threshold, spam address, screen output, per-recipient processing, language).
//
// Like the other pages of the sheet (advanced_pages.h) they read nothing themselves: the
// sheet's runner fills their fields before the sheet is shown, and a committed page writes every
// key it holds and rewrites "brask.ini".
//
// Folder checks: the temporary folder is tested while the stored AdminCheckDir is yes at the
// moment the page is read back; the log folder while the page's own two check boxes are both
// ticked. A missing folder asks "Directory ... not found!" / "Would you like to continue?"; No
// keeps the page open and writes nothing.
//
// GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "panel/sheets/advanced_pages.h"

#include <wx/string.h>

#include <cstdint>
#include <optional>

class wxListBox;

namespace brask {

#include "panel/sheets/advanced_more_rows.inc"

// The canonical text of an address range typed for the White List page: the address, then "/"
// and the prefix unless it is the whole address (32 for IPv4, 128 for IPv6); a short dotted
// IPv4 form is completed ("192.168" -> "192.168.0.0/16"). Nothing when the text reads as no
// address or network, or its prefix is empty, 0 or wider than the address (the text would
// otherwise turn into a range the administrator never typed). Any thread.
std::optional<SharedString> NormalizeIpNetworkText(const SharedString& text);

// DiskFullAlert: a byte count in a signed 32-bit key, shown and typed in megabytes.
class DiskThresholdField {
public:
  // The stored count; the shown number is its unsigned value shifted right by 20 bits.
  void Load(int32_t storedBytes);
  // The stored count while the number is as loaded (so a count that is no whole number of
  // megabytes survives a visit), else the number shifted left by 20 bits.
  int32_t ValueToStore() const;
  // True when the number differs from the loaded one (then it must be 0 to 2047).
  bool Changed() const;

  uint32_t megabytes = 0;

private:
  uint32_t loadedMegabytes_ = 0;
  int32_t stored_ = 0;
};

// The largest threshold that can be typed: its byte count fits the signed key.
inline constexpr uint32_t kLargestDiskThresholdMegabytes = 2047;

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.

// "Admin": 426 (show the live log; governs 434, 435, 8 and 14) and 433 (check folders), the log
// font 434 and its size 435, the log folder 8 with its Browse button 14.
class Cwm_ConfAdmPage : public AdvancedConfigPage {
public:
  explicit Cwm_ConfAdmPage(const SharedString& templateName);

  // The key fields, then the Browse button.
  void PrepareControls() override;
  // 8, 434, 435 and 14 enabled while 426 is ticked.
  void UpdateControlStates() override;
  // The key fields, then the folder check of 8 while 426 and 433 are both ticked.
  void DoDataExchange(CDataExchange& dx) override;
};

// "White List": the master's flag 543 and the allowed addresses 545 (New 546, Edit 547 and the
// double click, Delete 548) with their protocol 552; the client's flag 544, the master's address
// 549 (not blank while 544 is ticked; written as typed) and its protocol 553; the flags 551, 550.
// Item 0 of a protocol list (UDP) stores its key as yes.
class Cwm_ConfAWLPage : public AdvancedConfigPage {
public:
  explicit Cwm_ConfAWLPage(const SharedString& templateName);

  // Fills the protocol lists, binds the list buttons and the change notifications.
  void PrepareControls() override;
  // Edit and Delete enabled while the list holds a line.
  void UpdateControlStates() override;
  // The flags, the list, the protocols, then the master's address.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  // The list buttons. New and Edit ask for an address in the entry dialog "EditIP" until it
  // reads as an address or network ("Please enter a valid IP address!" otherwise) or is
  // cancelled; the canonical text is added at the end or replaces the current line.
  void OnNewAddress();
  void OnEditAddress();
  // Deletes the selected lines after the question; the page is marked modified whatever the
  // answer.
  void OnDeleteAddresses();

  StringArray allowed;
  int32_t masterUdpIndex = 0;
  int32_t clientUdpIndex = 0;
  wxString masterAddress;

private:
  wxListBox* AllowedList();
  // The entry dialog on text; true with text canonical after OK.
  bool AskForAddress(SharedString& text);
};

// "Advanced": the temporary folder 269, the threshold 271 in megabytes, the spam address 401
// (blank or a mail address), the flags 290, 370, 371 and the language 554 (item 1 to 5 stores
// "ENG", "DEU", "FRA", "ITA", "ESP"; item 0 or none the empty text).
class Cwm_ConfAdvPage : public AdvancedConfigPage {
public:
  explicit Cwm_ConfAdvPage(const SharedString& templateName);

  void PrepareControls() override;
  // The key fields, the folder check of 269 while the stored AdminCheckDir is yes, then the
  // threshold (a changed one 0 to 2047) and the language.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  DiskThresholdField diskThreshold;
  int32_t languageIndex = 0;
};

// NOLINTEND(readability-identifier-naming)

// The stored text of a language item: "ENG", "DEU", "FRA", "ITA", "ESP" for items 1 to 5, the
// empty text for any other.
SharedString LanguageCodeOfItem(int32_t index);

} // namespace brask
