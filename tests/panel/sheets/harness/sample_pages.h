// Sample configuration pages for the sheet tests: small pages on real keys that use every part
// of the page base (a state-bearing check box, a number with a range, an action combo box with
// the junk-folder check, a text, a password, a bound list with New, Edit, Delete and Add Common,
// a required text), registered as the Session group's pages (IniRcpt, IniVrfy, IniSes) and as the
// wizard's Exchange and Connections pages (IniStd, IniCon), in front of the program's own pages
// of those names, so that the sheet's own behaviour is tested on small pages. Each page records
// its commits in SamplePageLog().
//
// Control ids and keys:
//   IniRcpt: check 101 InboundGreyList (switches edit 102), edit 102 InboundBlockCCSThreshold
//            (0..10), combo 103 BayesNDRTyp (action), edit 104 Postmaster, password 105
//            SOCKSPassword;
//   IniVrfy: list 110 SLS with New 111, Edit 112, Delete 113, Add Common 114 (entries
//            "a.zone.example", "b.zone.example"), edit 115 NDRFromAddress (not blank);
//   IniSes:  check 120 InboundBlockNoTo, folder edit 8 TempPath with its button 14, edit 9
//            InboundSizeLimit shown in kilobytes;
//   IniStd:  edit 130 HTTPProxy (records its wizard flag);
//   IniCon:  edit 131 Interval.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brask {

inline constexpr int32_t kSampleFlag = 101;
inline constexpr int32_t kSampleNumber = 102;
inline constexpr int32_t kSampleAction = 103;
inline constexpr int32_t kSampleText = 104;
inline constexpr int32_t kSamplePassword = 105;
inline constexpr int32_t kSampleList = 110;
inline constexpr int32_t kSampleListNew = 111;
inline constexpr int32_t kSampleListEdit = 112;
inline constexpr int32_t kSampleListDelete = 113;
inline constexpr int32_t kSampleListAddCommon = 114;
inline constexpr int32_t kSampleRequired = 115;
inline constexpr int32_t kSampleOther = 120;
inline constexpr int32_t kSampleFolder = 8;
inline constexpr int32_t kSampleBrowse = 14;
inline constexpr int32_t kSampleKilobytes = 9;
inline constexpr int32_t kSampleProxy = 130;
inline constexpr int32_t kSampleInterval = 131;

// Registers the page layouts and the page classes above.
void RegisterSamplePages();
// Removes the page classes again and puts back the program's own layouts the samples replaced.
void UnregisterSamplePages();

// The base names of the sample pages in the order their Save ran.
std::vector<std::string>& SamplePageLog();
// The wizard flag the Exchange sample page had when it was first shown; -1 before.
int& SampleExchangeWizardFlag();

} // namespace brask
