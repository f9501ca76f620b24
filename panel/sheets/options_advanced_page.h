// The last page of the Options sheet's General group (template "IniAdv", tab "Advanced", help
// anchor "advanced"): retry times, start-up checks, message size limits and the language.
//   16, 15, 425  SMTPOutboundNormalNextTry, SMTPOutboundNormalExpire, SMTPOutboundDSNExpire
//   51, 50       ExchOutboundNormalNextTry, ExchOutboundNormalExpire (seconds, unsigned; typing
//                in these two does not mark the page modified, OK still saves them)
//   53, 236      CheckExchange, CheckOnAccessScanner
//   143 / 62     InboundSizeLimit: its check box and kilobytes (62 enabled with 143)
//   142 / 63     OutboundSizeLimit, the same
//   554          Language: item 0 "Auto Detect" (the empty text), 1 to 5 "ENG", "DEU", "FRA",
//                "ITA", "ESP"; a stored code matches ignoring ASCII case, any other text shows
//                item 0 and saves the empty text
// The page only writes Language; the running program keeps its language.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"

#include <cstdint>

namespace brask {

// The kilobytes a size limit's field shows when no limit is stored.
inline constexpr uint32_t kDefaultSizeLimitKilobytes = 5120;
// The largest kilobytes that can be typed: their byte count fits the signed key.
inline constexpr uint32_t kLargestSizeLimitKilobytes = 2097151;

// A message size limit stored in bytes and shown in kilobytes with a check box.
class SizeLimitField {
public:
  // The box is ticked when the stored bytes (as an unsigned number) hold a whole kilobyte; the
  // field shows the kilobytes, or 5120 when the box is clear.
  void Load(const char* name);
  // The stored bytes while box and field are as loaded (so a limit that is no whole number of
  // kilobytes, or below one kilobyte, survives a visit of the page); else 0 while the box is
  // clear and the kilobytes shifted left by 10 while it is ticked.
  int32_t ValueToStore() const;
  void Store(const char* name) const;
  // True when the kilobytes differ from the loaded ones (then they must be 0 to 2097151).
  bool Changed() const;

  int32_t limit = 0;
  uint32_t kilobytes = kDefaultSizeLimitKilobytes;

private:
  int32_t loadedLimit_ = 0;
  uint32_t loadedKilobytes_ = kDefaultSizeLimitKilobytes;
  int32_t stored_ = 0;
};

// NOLINTBEGIN(readability-identifier-naming): the page class keeps its name.
class Cwm_IniAdvPage : public ConfigPage {
public:
  explicit Cwm_IniAdvPage(const SharedString& templateName);

  // LoadFromConfig, the six language items, UpdateControlStates, then the loading exchange.
  bool OnInitDialog() override;
  // The retry times, the two checks, both size limits and the language item.
  bool LoadFromConfig() override;
  // 143 and 142 as state checks; 15, 16, 425, 62, 63, 53, 236, 554 mark the page modified.
  void PrepareControls() override;
  // 62 with 143, 63 with 142.
  void UpdateControlStates() override;
  // 15, 425, 16, 50, 51 (unsigned), 53, 236, 143, 62, 142, 63 (unsigned; a changed one of a
  // ticked limit 0 to 2097151), 554; UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  void SaveFields() override;

  uint32_t smtpNextTry = 0;
  uint32_t smtpExpire = 0;
  uint32_t dsnExpire = 0;
  uint32_t exchangeNextTry = 0;
  uint32_t exchangeExpire = 0;
  int32_t checkExchange = 0;
  int32_t checkOnAccess = 0;
  SizeLimitField inboundLimit;
  SizeLimitField outboundLimit;
  int32_t languageIndex = 0;
};

// NOLINTEND(readability-identifier-naming)

} // namespace brask
