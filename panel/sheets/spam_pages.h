// The pages of the Options sheet's main spam checks: the DNS block lists, grey-listing, the Bayes
// classifier and the heuristic scorer. In the Spam group they are the first, second, fourth and
// fifth pages; the block-list, Bayes and heuristic pages are also pages of the default group.
//
// Block lists (template "IniSLS", tab "SLS/RBL", help anchor "sls"):
//   52  "Enable Spam Lookup Service ..."  InboundBlockSLS          switches everything below
//   172 IP-based zones                    SLS (list binding, "EditSLS", text list), buttons
//                                         173-175; 174 and 175 also need a line in 172
//   176 "Add &Common"                     merges the built-in zones into SLS (blank slots skipped;
//                                         the page is marked modified even when nothing is added)
//   457 domain-based zones                SLSDom (the same), buttons 458-460
//   238, 483                              InboundSLSIPHeader, InboundBlockSLSSMTPLevel
//   54  "Action:"                         InboundBlockSLSNDRTyp (action combo box)
//   279 "E&xclude..."                     exclusion sheet over SLSExcl*
//
// Grey-listing (template "IniGrey", tab "Greylisting", help anchor "greylisting"):
//   485 "Enable Greylisting"              InboundGreyList          switches 486 to 493
//   486, 490, 491, 492                    InboundGreyListMaxSlots 10000-300000, ...MinTime 1-3540,
//                                         ...MidTime 3600-64800, ...MaxTime 86400-1209600 (s)
//   523, 493                              InboundGreyListIPClearLastOctet, VerboseGrey
//   487 "&Exclude..."                     exclusion sheet over InboundGreyListExcl* (always on)
//
// Bayes (template "IniBay", tab "Bayes", help anchor "bayes"):
//   244 learning                          InboundBayesLearn        switches 249, 246, 307, 391
//   249 size in KB                        InboundBayesMaxSize (bytes; ScaledField, so a size that
//                                         is no whole number of kilobytes survives an unchanged
//                                         save; at most 2097151 KB so the bytes fit the key)
//   246                                   InboundBayesMaxWords 10000-300000
//   461                                   InboundBayesIgnoreCommonWords (243 or 244)
//   307, 391                              OutboundBayesFeedAddress, ...Good (an address or blank;
//                                         trailing blanks cut on save)
//   243 filtering                         InboundBayes             switches 299, 298, 245
//   299 method                            InboundBayesMethod (item index = value); choosing
//                                         another method puts its threshold into 298 ("90" for
//                                         the first, "70" for the second)
//   298                                   InboundBayesSpam
//   245 "Action:"                         BayesNDRTyp
//   280 "&Exclude..."                     exclusion sheet over InboundBayesExcl* (243 or 244)
//
// Heuristic (template "IniHeur", tab "Heuristic", help anchor "heuristic"):
//   442 "Enable a heuristic approach ..." InboundBlockHeur         switches 444, 450, 443, 445
//   444                                   InboundBlockHeurValue
//   450                                   VerboseHeur
//   443 "Action:"                         InboundBlockHeurNDRTyp
//   445 "&Exclude..."                     exclusion sheet over InboundExclBlockHeur*
//
// A disabled control keeps its value and is written like the others. A stored number outside
// its range shows as stored; the page refuses to save until it is corrected. Every action combo
// box refuses the junk-folder action without the content-filter add-on. The exclusion sheets
// write their keys themselves on their own OK; the pages are not marked modified by them.
//
// GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"
#include "panel/shell/ini_list_binding.h"

#include <wx/string.h>

#include <cstdint>

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the page classes keep their names.
class Cwm_IniSLSPage : public ConfigPage {
public:
  // Binds the two lists to SLS and SLSDom.
  explicit Cwm_IniSLSPage(const SharedString& templateName);

  // The two lists, then InboundBlockSLS, InboundSLSIPHeader, InboundBlockSLSSMTPLevel, action.
  bool LoadFromConfig() override;
  // Fills 54 with the nine actions and binds the controls.
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 52, 238, 483, the two lists, the index of 54 and the junk-folder check, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The three flags and the action (the lists go first, through the save tail).
  void SaveFields() override;

  IniListBinding& IpList() { return ipList_; }

  IniListBinding& DomainList() { return domainList_; }

  int32_t enable = 0;
  int32_t ipHeader = 0;
  int32_t smtpLevel = 0;
  ComboField action;

private:
  IniListBinding ipList_;
  IniListBinding domainList_;
};

class Cwm_IniGreyPage : public ConfigPage {
public:
  explicit Cwm_IniGreyPage(const SharedString& templateName);

  // InboundGreyList, VerboseGrey, InboundGreyListIPClearLastOctet, MaxSlots, MinTime, MidTime,
  // MaxTime.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 485, 486, 490, 491, 492 (each in its range), 523, 493, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The keys in the load order.
  void SaveFields() override;

  int32_t enable = 0;
  int32_t verbose = 0;
  int32_t clearLastOctet = 0;
  uint32_t maxSlots = 0;
  uint32_t minTime = 0;
  uint32_t midTime = 0;
  uint32_t maxTime = 0;
};

class Cwm_IniBayPage : public ConfigPage {
public:
  explicit Cwm_IniBayPage(const SharedString& templateName);

  // InboundBayes, InboundBayesLearn, InboundBayesIgnoreCommonWords, BayesNDRTyp,
  // InboundBayesMaxWords, InboundBayesMaxSize, InboundBayesSpam, InboundBayesMethod and the two
  // feed addresses.
  bool LoadFromConfig() override;
  // Fills 245 with the nine actions and 299 with the two methods, binds the controls.
  void PrepareControls() override;
  // The method rule, then the state check boxes, UpdateControlStates and the modified mark.
  void Refresh() override;
  void UpdateControlStates() override;
  // 244, 243, 461, 246 (10000-300000), 249, 307, 391, 298, 299, 245 with the junk-folder
  // check, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // The keys in the load order.
  void SaveFields() override;

  int32_t filter = 0;
  int32_t learn = 0;
  int32_t ignoreCommonWords = 0;
  ComboField action;
  uint32_t maxWords = 0;
  ScaledField maxSize;
  uint32_t spamValue = 0;
  ComboField method;
  wxString feedSpam;
  wxString feedGood;

private:
  // A selection of 299 other than the method field becomes the field, and its threshold the
  // text of 298.
  void ApplyMethodRule();
};

class Cwm_IniHeurPage : public ConfigPage {
public:
  explicit Cwm_IniHeurPage(const SharedString& templateName);

  // InboundBlockHeur, VerboseHeur, the action, InboundBlockHeurValue.
  bool LoadFromConfig() override;
  void PrepareControls() override;
  void UpdateControlStates() override;
  // 442, 450, 444, 443 with the junk-folder check, UpdateControlStates.
  void DoDataExchange(CDataExchange& dx) override;
  // InboundBlockHeur, the action, InboundBlockHeurValue, VerboseHeur.
  void SaveFields() override;

  int32_t enable = 0;
  int32_t verbose = 0;
  ComboField action;
  uint32_t value = 0;
};

// NOLINTEND(readability-identifier-naming)

// The threshold the Bayes page writes into 298 when the method item is chosen: 90 for the first
// method, 70 for the second; 0 for any other index.
uint32_t BayesMethodThreshold(int32_t methodIndex);

} // namespace brask
