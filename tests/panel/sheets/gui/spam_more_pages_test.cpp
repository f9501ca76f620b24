// The checksum-service, SPF, SURBL, Senderbase, backscatter, image, envelope, external-program
// and phishing pages on real windows: every control written to its key (golden files), an
// unchanged visit of the Spam group that gives the file back (the faked-MX flag excepted), the
// stored values shown, the enabling rules of every page, the selections and edits that mark a
// page modified, the refusals with their messages and focus, the always disabled faked-MX row,
// the Exclude buttons over their four keys, the German texts and screenshots.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/resources/spam_more_templates.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/sheets/spam_more_pages.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

using Ids = std::vector<int32_t>;

constexpr const char* kSpamMoreFixture = "spam_more.ini";
// The fixture's faked-MX flag, which the Envelope page never keeps.
constexpr const char* kNoMxLine = "InboundBlockNoMx=True\r\n";

class SpamMorePagesTest : public SheetGuiTest {
protected:
  // The fixture as every save of the Envelope page leaves it: the faked-MX flag is no, its
  // default, so the line goes.
  static std::string FixtureAfterEnvelope() {
    return ReplaceLine(FixtureBytes(kSpamMoreFixture), kNoMxLine, "");
  }
};

// ---- Every control to its key ----

TEST_F(SpamMorePagesTest, EveryControlIsWrittenToItsKey) {
  const PageRows rows[] = {
      {"every checksum-service control, report only",
       kOptionsSpam,
       "IniCCS",
       kSpamMoreFixture,
       {Select(kCtlCcsThreshold, 3), Check(kCtlCcsVerbose, false), Select(kCtlCcsAction, 4)},
       "spam_more_ccs.ref"},
      {"the lowest threshold stores 0, the service off",
       kOptionsSpam,
       "IniCCS",
       kSpamMoreFixture,
       {Select(kCtlCcsThreshold, 0), Check(kCtlCcsEnable, false)},
       "spam_more_ccs_low.ref"},
      {"every SPF control, the record's blanks kept",
       kOptionsSpam,
       "IniSPF",
       kSpamMoreFixture,
       {Check(kCtlSpfSoftFail, true), Check(kCtlSpfNeutral, false), Check(kCtlSpfUseDefault, true),
        Text(kCtlSpfDefault, " v=spf1 include:spf.example.org  ~all  "),
        Check(kCtlSpfIpHeader, false), Check(kCtlSpfSmtpLevel, false), Check(kCtlSpfVerbose, false),
        Select(kCtlSpfAction, 8)},
       "spam_more_spf.ref"},
      {"SPF off: the other values are saved as loaded, the record too",
       kOptionsSpam,
       "IniSPF",
       kSpamMoreFixture,
       {Check(kCtlSpfUseDefault, true), Text(kCtlSpfDefault, "v=spf1 -all"),
        Check(kCtlSpfUseDefault, false), Check(kCtlSpfEnable, false)},
       "spam_more_spf_off.ref"},
      {"the default group's SPF page",
       0,
       "IniSPF",
       kSpamMoreFixture,
       {Select(kCtlSpfAction, 0)},
       "spam_more_spf_default_group.ref"},
      {"every SURBL control",
       kOptionsSpam,
       "IniSURBL",
       kSpamMoreFixture,
       {Check(kCtlSurblVerbose, false), Select(kCtlSurblAction, 3), Check(kCtlSurblEnable, false)},
       "spam_more_surbl.ref"},
      {"every Senderbase control",
       kOptionsSpam,
       "IniSEBA",
       kSpamMoreFixture,
       {Check(kCtlSebaVerbose, false), Select(kCtlSebaAction, 1)},
       "spam_more_seba.ref"},
      {"every backscatter control",
       kOptionsSpam,
       "IniBCKS",
       kSpamMoreFixture,
       {Select(kCtlBcksAction, 5), Check(kCtlBcksEnable, false)},
       "spam_more_bcks.ref"},
      {"every image control",
       kOptionsSpam,
       "IniImg",
       kSpamMoreFixture,
       {Check(kCtlImgEmpty, false), Check(kCtlImgHtmlLarge, true), Text(kCtlImgHtmlWidth, "800"),
        Text(kCtlImgHtmlHeight, "600"), Check(kCtlImgLarge, false), Check(kCtlImgPdf, false),
        Check(kCtlImgArchive, true), Check(kCtlImgCard, false), Select(kCtlImgAction, 7)},
       "spam_more_img.ref"},
      {"picture sizes of 0",
       kOptionsSpam,
       "IniImg",
       kSpamMoreFixture,
       {Check(kCtlImgHtmlLarge, true), Text(kCtlImgHtmlWidth, "0"), Text(kCtlImgHtmlHeight, "0"),
        Text(kCtlImgLargeWidth, "0"), Text(kCtlImgLargeHeight, " 0")},
       "spam_more_img_zero.ref"},
      {"every envelope control",
       kOptionsSpam,
       "IniEnv",
       kSpamMoreFixture,
       {Select(kCtlEnvNoToAction, 1), Check(kCtlEnvNoTo, false), Select(kCtlEnvNoFromAction, 6),
        Select(kCtlEnvFromUsAction, 0), Check(kCtlEnvFromUs, false)},
       "spam_more_env.ref"},
      {"the default group's envelope page",
       0,
       "IniEnv",
       kSpamMoreFixture,
       {Check(kCtlEnvNoFrom, false)},
       "spam_more_env_default_group.ref"},
      {"every UDM control, trailing blanks cut, leading kept",
       kOptionsSpam,
       "IniUDM",
       kSpamMoreFixture,
       {Text(kCtlUdmProgram, "  /opt/judge/run   "), Text(kCtlUdmParameters, "<RAWMSG> -q  "),
        Check(kCtlUdmVerbose, false), Check(kCtlUdmSerialize, true), Select(kCtlUdmAction, 0)},
       "spam_more_udm.ref"},
      {"UDM off: blank program and parameters are saved blank",
       kOptionsSpam,
       "IniUDM",
       kSpamMoreFixture,
       {Text(kCtlUdmProgram, "   "), Text(kCtlUdmParameters, ""), Check(kCtlUdmEnable, false)},
       "spam_more_udm_off.ref"},
      {"every approval control",
       kOptionsSpam,
       "IniApr",
       kSpamMoreFixture,
       {Text(kCtlAprProgram, "/opt/approve "), Text(kCtlAprParameters, "<DATAFILE>\t "),
        Check(kCtlAprOnlySpam, true), Check(kCtlAprVerbose, false), Check(kCtlAprSerialize, true)},
       "spam_more_apr.ref"},
      {"approval off: blanks saved blank",
       kOptionsSpam,
       "IniApr",
       kSpamMoreFixture,
       {Check(kCtlAprEnable, false), Text(kCtlAprProgram, ""), Text(kCtlAprParameters, "  ")},
       "spam_more_apr_off.ref"},
      {"every phishing control",
       kOptionsSpam,
       "IniPhi",
       kSpamMoreFixture,
       {Check(kCtlPhiUrl, true), Check(kCtlPhiBaseDomain, false), Check(kCtlPhiSpf, true),
        Check(kCtlPhiDkim, true), Check(kCtlPhiVerbose, false), Select(kCtlPhiAction, 0)},
       "spam_more_phi.ref"},
  };
  for (const PageRows& row : rows) {
    RunPageRows(row);
  }
}

TEST_F(SpamMorePagesTest, AnUnchangedVisitOfTheGroupGivesTheFileBackButTheFakedMxFlag) {
  {
    const int32_t type = kOptionsSpam;
    LoadIni(kSpamMoreFixture);
    Lines visited;
    const int result = RunOptions(type, [&](SheetSession& session) {
      for (uint32_t index = 0; index < session.Sheet().PageCount(); ++index) {
        auto* page = dynamic_cast<ConfigPage*>(session.Sheet().PageAt(index));
        ASSERT_NE(page, nullptr);
        visited.emplace_back(page->BaseName().CStr());
        EXPECT_TRUE(session.SelectPage(page->BaseName().CStr()));
      }
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(MessageTexts(), Lines{});
    EXPECT_EQ(IniBytes(), FixtureAfterEnvelope());
    EXPECT_EQ(visited, (Lines{"IniSLS", "IniGrey", "IniCCS", "IniBay", "IniHeur", "IniSPF",
                              "IniDKIMVrfy", "IniSURBL", "IniSEBA", "IniBCKS", "IniEnv", "IniImg",
                              "IniUDM", "IniApr", "IniPhi"}));
  }
}

TEST_F(SpamMorePagesTest, FieldsShowTheStoredValues) {
  LoadIni(kSpamMoreFixture);
  (void)RunOptions(kOptionsSpam, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniCCS"));
    auto* threshold = dynamic_cast<wxChoice*>(session.Control(kCtlCcsThreshold));
    ASSERT_NE(threshold, nullptr);
    ASSERT_EQ(threshold->GetCount(), 4U);
    EXPECT_EQ(threshold->GetString(0).utf8_string(),
              "Low - more than 200 messages with the same checksum");
    EXPECT_EQ(threshold->GetString(1).utf8_string(),
              "Mid - more than 100 messages with the same checksum");
    EXPECT_EQ(threshold->GetString(2).utf8_string(),
              "High - more than 25 messages with the same checksum");
    EXPECT_EQ(threshold->GetString(3).utf8_string(), "None - report only");
    EXPECT_EQ(threshold->GetSelection(), 2);
    EXPECT_EQ(session.Selection(kCtlCcsAction), 1) << "code 4 is the second action";
    EXPECT_TRUE(session.IsChecked(kCtlCcsVerbose));

    EXPECT_TRUE(session.SelectPage("IniSPF"));
    EXPECT_EQ(session.FieldText(kCtlSpfDefault), "v=spf1 a mx -all");
    EXPECT_FALSE(session.IsChecked(kCtlSpfSoftFail));
    EXPECT_TRUE(session.IsChecked(kCtlSpfNeutral));
    EXPECT_EQ(session.Selection(kCtlSpfAction), 4) << "code 1";

    EXPECT_TRUE(session.SelectPage("IniSEBA"));
    EXPECT_EQ(session.Selection(kCtlSebaAction), 6) << "code 2";

    EXPECT_TRUE(session.SelectPage("IniImg"));
    EXPECT_EQ(session.FieldText(kCtlImgHtmlWidth), "300");
    EXPECT_EQ(session.FieldText(kCtlImgHtmlHeight), "250");
    EXPECT_EQ(session.FieldText(kCtlImgLargeWidth), "640");
    EXPECT_EQ(session.FieldText(kCtlImgLargeHeight), "480");
    EXPECT_EQ(session.Selection(kCtlImgAction), 5) << "code 6";

    EXPECT_TRUE(session.SelectPage("IniEnv"));
    EXPECT_FALSE(session.IsChecked(kCtlEnvNoMx)) << "stored yes, shown cleared";
    EXPECT_EQ(session.Selection(kCtlEnvNoMxAction), 4) << "code 1, loaded like the others";
    EXPECT_EQ(session.Selection(kCtlEnvNoToAction), 8);
    EXPECT_EQ(session.Selection(kCtlEnvNoFromAction), 0);
    EXPECT_EQ(session.Selection(kCtlEnvFromUsAction), 1);

    EXPECT_TRUE(session.SelectPage("IniUDM"));
    EXPECT_EQ(session.FieldText(kCtlUdmProgram), "/usr/local/bin/judge");
    EXPECT_EQ(session.FieldText(kCtlUdmParameters), "--message <RAWMSG>");

    EXPECT_TRUE(session.SelectPage("IniApr"));
    EXPECT_EQ(session.FieldText(kCtlAprProgram), "/usr/local/bin/approve");
    EXPECT_EQ(session.FieldText(kCtlAprParameters), "<DATAFILE> <RETURNFILE> --strict");

    EXPECT_TRUE(session.SelectPage("IniPhi"));
    EXPECT_FALSE(session.IsChecked(kCtlPhiUrl));
    EXPECT_TRUE(session.IsChecked(kCtlPhiBaseDomain));
    EXPECT_FALSE(session.IsChecked(kCtlPhiDkim));
    EXPECT_FALSE(session.IsChecked(kCtlPhiSpf));
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(IniBytes(), FixtureBytes(kSpamMoreFixture));
}

// ---- Enabling ----

TEST_F(SpamMorePagesTest, EachSwitchEnablesOnlyItsOwnControls) {
  struct Case {
    const char* label;
    const char* page;
    std::vector<ControlChange> changes;
    Ids wantEnabled;
    Ids wantDisabled;
  };

  const Case cases[] = {
      {"checksum service on",
       "IniCCS",
       {Check(kCtlCcsVerbose, false)},
       {kCtlCcsEnable, kCtlCcsThreshold, kCtlCcsVerbose, kCtlCcsAction, kCtlCcsExclude},
       {}},
      {"checksum service off",
       "IniCCS",
       {Check(kCtlCcsEnable, false)},
       {kCtlCcsEnable},
       {kCtlCcsThreshold, kCtlCcsVerbose, kCtlCcsAction, kCtlCcsExclude}},
      {"SPF off disables SOFTFAIL, NEUTRAL and everything else",
       "IniSPF",
       {Check(kCtlSpfUseDefault, true), Check(kCtlSpfEnable, false)},
       {kCtlSpfEnable},
       {kCtlSpfSoftFail, kCtlSpfNeutral, kCtlSpfUseDefault, kCtlSpfDefault, kCtlSpfIpHeader,
        kCtlSpfSmtpLevel, kCtlSpfVerbose, kCtlSpfAction, kCtlSpfExclude}},
      {"SPF on without the default record",
       "IniSPF",
       {Check(kCtlSpfVerbose, false)},
       {kCtlSpfSoftFail, kCtlSpfNeutral, kCtlSpfUseDefault, kCtlSpfIpHeader, kCtlSpfSmtpLevel,
        kCtlSpfVerbose, kCtlSpfAction, kCtlSpfExclude},
       {kCtlSpfDefault}},
      {"SPF on with the default record",
       "IniSPF",
       {Check(kCtlSpfUseDefault, true)},
       {kCtlSpfDefault},
       {}},
      {"the default record off again",
       "IniSPF",
       {Check(kCtlSpfUseDefault, true), Check(kCtlSpfUseDefault, false)},
       {kCtlSpfUseDefault},
       {kCtlSpfDefault}},
      {"SURBL off",
       "IniSURBL",
       {Check(kCtlSurblEnable, false)},
       {kCtlSurblEnable},
       {kCtlSurblVerbose, kCtlSurblAction, kCtlSurblExclude}},
      {"Senderbase off",
       "IniSEBA",
       {Check(kCtlSebaEnable, false)},
       {kCtlSebaEnable},
       {kCtlSebaVerbose, kCtlSebaAction, kCtlSebaExclude}},
      {"backscatter off",
       "IniBCKS",
       {Check(kCtlBcksEnable, false)},
       {kCtlBcksEnable},
       {kCtlBcksAction, kCtlBcksExclude}},
      {"image: all six detectors clear",
       "IniImg",
       {Check(kCtlImgEmpty, false), Check(kCtlImgLarge, false), Check(kCtlImgPdf, false),
        Check(kCtlImgCard, false)},
       {kCtlImgEmpty, kCtlImgHtmlLarge, kCtlImgLarge, kCtlImgPdf, kCtlImgArchive, kCtlImgCard},
       {kCtlImgAction, kCtlImgExclude, kCtlImgHtmlWidth, kCtlImgHtmlHeight, kCtlImgLargeWidth,
        kCtlImgLargeHeight}},
      {"image: the large-picture detector alone",
       "IniImg",
       {Check(kCtlImgEmpty, false), Check(kCtlImgPdf, false), Check(kCtlImgCard, false)},
       {kCtlImgAction, kCtlImgExclude, kCtlImgLargeWidth, kCtlImgLargeHeight},
       {kCtlImgHtmlWidth, kCtlImgHtmlHeight}},
      {"image: the HTML detector alone",
       "IniImg",
       {Check(kCtlImgEmpty, false), Check(kCtlImgLarge, false), Check(kCtlImgPdf, false),
        Check(kCtlImgCard, false), Check(kCtlImgHtmlLarge, true)},
       {kCtlImgAction, kCtlImgExclude, kCtlImgHtmlWidth, kCtlImgHtmlHeight},
       {kCtlImgLargeWidth, kCtlImgLargeHeight}},
      {"envelope: BCC off",
       "IniEnv",
       {Check(kCtlEnvNoTo, false)},
       {kCtlEnvNoFromAction, kCtlEnvNoFromExclude, kCtlEnvFromUsAction, kCtlEnvFromUsExclude},
       {kCtlEnvNoToAction, kCtlEnvNoToExclude, kCtlEnvNoMx, kCtlEnvNoMxAction, kCtlEnvNoMxExclude}},
      {"envelope: faked From off",
       "IniEnv",
       {Check(kCtlEnvNoFrom, false)},
       {kCtlEnvNoToAction, kCtlEnvNoToExclude, kCtlEnvFromUsAction, kCtlEnvFromUsExclude},
       {kCtlEnvNoFromAction, kCtlEnvNoFromExclude, kCtlEnvNoMx, kCtlEnvNoMxAction,
        kCtlEnvNoMxExclude}},
      {"envelope: internal From off",
       "IniEnv",
       {Check(kCtlEnvFromUs, false)},
       {kCtlEnvNoToAction, kCtlEnvNoToExclude, kCtlEnvNoFromAction, kCtlEnvNoFromExclude},
       {kCtlEnvFromUsAction, kCtlEnvFromUsExclude, kCtlEnvNoMx, kCtlEnvNoMxAction,
        kCtlEnvNoMxExclude}},
      {"UDM off",
       "IniUDM",
       {Check(kCtlUdmEnable, false)},
       {kCtlUdmEnable},
       {kCtlUdmProgram, kCtlUdmParameters, kCtlUdmVerbose, kCtlUdmSerialize, kCtlUdmAction,
        kCtlUdmExclude}},
      {"approval off",
       "IniApr",
       {Check(kCtlAprEnable, false)},
       {kCtlAprEnable},
       {kCtlAprProgram, kCtlAprParameters, kCtlAprOnlySpam, kCtlAprVerbose, kCtlAprSerialize}},
      {"phishing: the base-domain box follows 593 alone",
       "IniPhi",
       {Check(kCtlPhiUrl, false)},
       {kCtlPhiUrl, kCtlPhiBaseDomain, kCtlPhiSpf, kCtlPhiDkim, kCtlPhiVerbose, kCtlPhiAction,
        kCtlPhiExclude},
       {}},
      {"phishing off",
       "IniPhi",
       {Check(kCtlPhiEnable, false)},
       {kCtlPhiEnable},
       {kCtlPhiUrl, kCtlPhiBaseDomain, kCtlPhiSpf, kCtlPhiDkim, kCtlPhiVerbose, kCtlPhiAction,
        kCtlPhiExclude}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(kSpamMoreFixture);
    (void)RunOptions(kOptionsSpam, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(c.page));
      ConfigPage* page = session.Page(c.page);
      ASSERT_NE(page, nullptr);
      page->SetModified(false);
      for (const ControlChange& change : c.changes) {
        EXPECT_TRUE(ApplyChange(session, change));
      }
      EXPECT_TRUE(page->IsModified());
      for (const int32_t id : c.wantEnabled) {
        EXPECT_TRUE(session.IsEnabled(id)) << id;
      }
      for (const int32_t id : c.wantDisabled) {
        EXPECT_FALSE(session.IsEnabled(id)) << id;
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(IniBytes(), FixtureBytes(kSpamMoreFixture));
    DeleteAppContext();
  }
}

TEST_F(SpamMorePagesTest, EverySelectionAndEditMarksItsPageModified) {
  const PageChange cases[] = {
      {"IniCCS", Select(kCtlCcsThreshold, 1)},    {"IniCCS", Select(kCtlCcsAction, 0)},
      {"IniSPF", Select(kCtlSpfAction, 0)},       {"IniSPF", Text(kCtlSpfDefault, "v=spf1 ?all")},
      {"IniSURBL", Select(kCtlSurblAction, 1)},   {"IniSEBA", Select(kCtlSebaAction, 0)},
      {"IniBCKS", Select(kCtlBcksAction, 0)},     {"IniImg", Select(kCtlImgAction, 0)},
      {"IniImg", Text(kCtlImgHtmlWidth, "1")},    {"IniImg", Text(kCtlImgHtmlHeight, "1")},
      {"IniImg", Text(kCtlImgLargeWidth, "1")},   {"IniImg", Text(kCtlImgLargeHeight, "1")},
      {"IniEnv", Select(kCtlEnvNoToAction, 0)},   {"IniEnv", Select(kCtlEnvNoFromAction, 1)},
      {"IniEnv", Select(kCtlEnvFromUsAction, 0)}, {"IniUDM", Select(kCtlUdmAction, 0)},
      {"IniUDM", Text(kCtlUdmProgram, "/x")},     {"IniUDM", Text(kCtlUdmParameters, "y")},
      {"IniApr", Text(kCtlAprProgram, "/x")},     {"IniApr", Text(kCtlAprParameters, "y")},
      {"IniPhi", Select(kCtlPhiAction, 0)},
  };
  ExpectEachChangeMarksItsPage(kOptionsSpam, kSpamMoreFixture,
                               std::vector<PageChange>(std::begin(cases), std::end(cases)));
}

// ---- Bad input ----

TEST_F(SpamMorePagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  const RefusalRow rows[] = {
      {"width of letters",
       "IniImg",
       {Text(kCtlImgLargeWidth, "wide")},
       kNotUnsigned,
       kCtlImgLargeWidth},
      {"negative height",
       "IniImg",
       {Text(kCtlImgLargeHeight, "-1")},
       kNotUnsigned,
       kCtlImgLargeHeight},
      {"a size beyond 32 bits, its detector off",
       "IniImg",
       {Text(kCtlImgHtmlWidth, "4294967296")},
       kUnsignedRange,
       kCtlImgHtmlWidth},
      {"empty height", "IniImg", {Text(kCtlImgHtmlHeight, "")}, kNotUnsigned, kCtlImgHtmlHeight},
      {"UDM program of blanks", "IniUDM", {Text(kCtlUdmProgram, "   ")}, kBlank, kCtlUdmProgram},
      {"UDM parameters blank, the program filled",
       "IniUDM",
       {Text(kCtlUdmParameters, "")},
       kBlank,
       kCtlUdmParameters},
      {"approval program empty", "IniApr", {Text(kCtlAprProgram, "")}, kBlank, kCtlAprProgram},
      {"approval parameters of blanks",
       "IniApr",
       {Text(kCtlAprParameters, "  ")},
       kBlank,
       kCtlAprParameters},
      {"a program with a semicolon, which the file would cut",
       "IniUDM",
       {Text(kCtlUdmProgram, "/opt/a;b")},
       "",
       kCtlUdmProgram},
      {"checksum junk folder", "IniCCS", {Select(kCtlCcsAction, 2)}, "", kCtlCcsAction},
      {"SPF junk folder", "IniSPF", {Select(kCtlSpfAction, 2)}, "", kCtlSpfAction},
      {"SURBL junk folder", "IniSURBL", {Select(kCtlSurblAction, 2)}, "", kCtlSurblAction},
      {"Senderbase junk folder", "IniSEBA", {Select(kCtlSebaAction, 2)}, "", kCtlSebaAction},
      {"backscatter junk folder", "IniBCKS", {Select(kCtlBcksAction, 2)}, "", kCtlBcksAction},
      {"image junk folder", "IniImg", {Select(kCtlImgAction, 2)}, "", kCtlImgAction},
      {"BCC junk folder", "IniEnv", {Select(kCtlEnvNoToAction, 2)}, "", kCtlEnvNoToAction},
      {"faked From junk folder",
       "IniEnv",
       {Select(kCtlEnvNoFromAction, 2)},
       "",
       kCtlEnvNoFromAction},
      {"internal From junk folder",
       "IniEnv",
       {Select(kCtlEnvFromUsAction, 2)},
       "",
       kCtlEnvFromUsAction},
      {"UDM junk folder", "IniUDM", {Select(kCtlUdmAction, 2)}, "", kCtlUdmAction},
      {"phishing junk folder", "IniPhi", {Select(kCtlPhiAction, 2)}, "", kCtlPhiAction},
  };
  for (const RefusalRow& row : rows) {
    ExpectRefusal(kOptionsSpam, kSpamMoreFixture, row);
  }
}

// ---- The faked-MX row ----

TEST_F(SpamMorePagesTest, AStoredJunkFolderActionOfTheDisabledFakedMxRowDoesNotBlockTheSave) {
  const std::string start =
      ReplaceLine(FixtureBytes(kSpamMoreFixture), "InboundBlockNoMxNDRTyp=1\r\n",
                  "InboundBlockNoMxNDRTyp=5\r\n");
  LoadIniText(start);
  bool noMxEnabled = true;
  const int result = RunOptions(kOptionsSpam, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniEnv"));
    noMxEnabled = session.IsEnabled(kCtlEnvNoMxAction);
    EXPECT_EQ(session.Selection(kCtlEnvNoMxAction), 2) << "code 5";
    EXPECT_TRUE(session.SetCheck(kCtlEnvNoTo, false));
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  EXPECT_FALSE(noMxEnabled);
  EXPECT_EQ(MessageTexts(), Lines{});
  EXPECT_EQ(IniBytes(),
            ReplaceLine(ReplaceLine(start, kNoMxLine, ""), "InboundBlockNoTo=True\r\n", ""))
      << "the faked-MX action keeps its 5, the flag is written as no";
}

// ---- Exclude buttons ----

TEST_F(SpamMorePagesTest, EachExcludeButtonOpensTheFourTabSheetOverItsKeys) {
  struct Case {
    const char* page;
    int32_t button;
    const char* prefix;
  };

  const Case cases[] = {
      {"IniCCS", kCtlCcsExclude, "InboundExclBlockCCS"},
      {"IniSPF", kCtlSpfExclude, "InboundExclBlockSPF"},
      {"IniSURBL", kCtlSurblExclude, "InboundExclBlockSURBL"},
      {"IniSEBA", kCtlSebaExclude, "InboundExclBlockSEBA"},
      {"IniBCKS", kCtlBcksExclude, "InboundExclBlockBCKS"},
      {"IniImg", kCtlImgExclude, "InboundExclBlockEMP"},
      {"IniEnv", kCtlEnvNoToExclude, "InboundExclBlockNoTo"},
      {"IniEnv", kCtlEnvNoFromExclude, "InboundExclBlockNoFrom"},
      {"IniEnv", kCtlEnvFromUsExclude, "InboundExclBlockFromUs"},
      {"IniUDM", kCtlUdmExclude, "InboundExclBlockUDM"},
      {"IniPhi", kCtlPhiExclude, "InboundExclBlockPhi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    LoadIni(kSpamMoreFixture);
    const OpenedExclusionSheet opened = ExclusionSheetOfButton(kOptionsSpam, c.page, c.button);
    const std::string prefix = c.prefix;
    EXPECT_EQ(opened.keys, (Lines{prefix + "IP", prefix + "Host", prefix + "FromAddress",
                                  prefix + "ToAddress"}));
    EXPECT_EQ(IniBytes(), FixtureBytes(kSpamMoreFixture));
    DeleteAppContext();
  }
}

// ---- Texts and screenshots ----

TEST_F(SpamMorePagesTest, GermanTabsAndThresholdItems) {
  LoadIni(kSpamMoreFixture);
  SetCurrentLanguage(kLanguageGerman);
  HarnessApp().ForceEnglish = 0;
  (void)RunOptions(kOptionsSpam, [&](SheetSession& session) {
    wxBookCtrlBase* book = session.Sheet().GetBookCtrl();
    const auto tab = [&](const char* name) {
      return book->GetPageText(static_cast<size_t>(session.PageIndex(name))).utf8_string();
    };
    EXPECT_EQ(tab("IniCCS"), "CCS");
    EXPECT_EQ(tab("IniImg"), "Bild");
    EXPECT_EQ(tab("IniEnv"), "Umschlag");
    EXPECT_EQ(tab("IniApr"), "Freigabe");
    EXPECT_EQ(tab("IniPhi"), "Phishing");
    EXPECT_TRUE(session.SelectPage("IniCCS"));
    auto* threshold = dynamic_cast<wxChoice*>(session.Control(kCtlCcsThreshold));
    ASSERT_NE(threshold, nullptr);
    EXPECT_EQ(threshold->GetString(0).utf8_string(),
              "Niedrig - mehr als 200 Nachrichten mit derselben Prüfsumme");
    EXPECT_EQ(threshold->GetString(3).utf8_string(), "Keiner - nur melden");
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  SetCurrentLanguage(kLanguageEnglish);
  HarnessApp().ForceEnglish = 1;
}

TEST_F(SpamMorePagesTest, ScreenshotsOfTheSpamPagesInEnglishAndGerman) {
  ScreenshotEveryPage(kOptionsSpam, kSpamMoreFixture);
}

} // namespace
} // namespace brask
