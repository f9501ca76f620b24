// The parts of the Virus group's pages that need no window: the scanner presets (names,
// programs and argument templates, byte for byte) and the six virus actions.
#include "foundation/process_state.h"
#include "panel/sheets/virus_pages.h"
#include "panel/sheets/virus_scanner_presets.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

using Lines = std::vector<std::string>;

// One preset: index is the number it is asked for by, counted from 0, and the three texts are what
// the calls have to return for it.
struct PresetRow {
  int32_t index;
  const char* name;
  const char* program;
  const char* arguments;
};

// The presets as the list has always held them.
const PresetRow kPresetRows[] = {
    {0, "Custom", "", ""},
    {1, "McAfee VirusScan v3.x (NTScan.exe)", "NTScan.exe", "<FILE> /ALL /NOBEEP"},
    {2, "Dr Solomon FindVirus (WFindV32.exe)", "WFindV32.exe",
     "<FILE> /!lfs /noboot /nopart /nomsg /nobeep /doallfiles /unzip"},
    {3, "McAfee VirusScan v4.x/v5.x (Scan.exe)", "Scan.exe",
     "<FILE> /ALL /SILENT /NOBEEP /ANALYZE /UNZIP /NOMEM /PROGRAM"},
    {4, "Dr Solomon VirusScan v4.x (FindViru.exe)", "FindViru.exe",
     "<FILE> /ALL /NOBEEP /ANALYZE /UNZIP /NOMEM"},
    {5, "F-Prot Antivirus for DOS 3.07 and below (F-Prot.exe)", "F-Prot.exe",
     "<FILE> /DUMB /NOBOOT /NOMEM /TYPE /PACKED"},
    {6, "F-Prot Antivirus for DOS 3.08 and above (F-Prot.bat)", "F-Prot.bat",
     "<FILE> /DUMB /NOBOOT /NOMEM /TYPE /PACKED /ARCHIVE"},
    {7, "Sophos Anti-Virus 3.x (Sav32cli.exe)", "Sav32cli.exe",
     "<FILE> -f -all -eec -nc -archive -loopback"},
    {8, "F-Prot Antivirus for Windows 3.14 (fpcmd.exe)", "fpcmd.exe",
     "<FILE> /DUMB /NOBOOT /NOMEM /TYPE /PACKED /ARCHIVE"},
    {9, "McAfee VirusScan v6.x (Scan.exe)", "Scan.exe",
     "<FILE> /ALL /SILENT /ANALYZE /UNZIP /NOMEM /PROGRAM /NOBOOT /NODDA"},
    {10, "ClamAV 0.96 with Clamd (clamdscan.exe)", "clamdscan.exe", "<FILE> --no-summary"},
    {11, "ClamAV 0.96 without Clamd (clamscan.exe)", "clamscan.exe", "<FILE> --no-summary"},
    {12, "NOD32 v2.70  (nod32.exe)", "nod32.exe",
     "<FILE> /subdir- /sound- /pattern+ /scanmem- /scanfile+ /scanboot- /scanmbr- /mailbox- "
     "/arch+ /sfx+ /ah /heur+ /pack+ /unsafe /quit+"},
    {13, "Kaspersky v6.x,v7.x,v8.x (avp.exe)", "avp.exe", "SCAN \"<FILE>\" /i0"},
    {14, "AVG AntiVirus 7.0 (avgscan.exe)", "avgscan.exe",
     "/SCAN /NOMEM /NOSELF /ARC /EXT=* <FILE>"},
};

// Fifteen presets, numbered 0 to 14. Names come as one list, program and arguments by number, and
// both calls have to agree on the numbering.
TEST(VirusPresetsTest, EveryPresetGivesItsNameProgramAndArgumentsByteForByte) {
  StringArray names;
  ListVirusScannerPresets(names);
  // Must hold before At() is used with positions computed from the table.
  ASSERT_EQ(names.Count(), static_cast<uint32_t>(std::size(kPresetRows)));
  for (const PresetRow& row : kPresetRows) {
    SCOPED_TRACE(row.index);
    // StringArray counts from 1 and the presets from 0: preset 14 stands at position 15.
    EXPECT_EQ(Str(*names.At(static_cast<uint32_t>(row.index) + 1)), row.name);
    // Fresh strings for each row. Preset 0 leaves both outputs untouched, so its empty texts in
    // the table hold only because these start empty.
    SharedString program;
    SharedString arguments;
    GetVirusScannerPreset(row.index, program, arguments);
    EXPECT_EQ(Str(program), row.program);
    EXPECT_EQ(Str(arguments), row.arguments);
  }
}

// Choosing "Custom" must keep what the user has typed, and a number without a preset behaves the
// same way.
TEST(VirusPresetsTest, CustomAndNumbersOutsideThePresetsLeaveBothTextsAlone) {
  // 0 is "Custom", and 15 is the first number after the last preset, 14. INT32_MIN shows that the
  // range check holds at the far negative end.
  for (const int32_t preset : {0, -1, 15, 99, INT32_MIN}) {
    SCOPED_TRACE(preset);
    // Filled in beforehand with texts that belong to no preset, so clearing or overwriting either
    // of them shows.
    SharedString program("/usr/bin/clamdscan");
    SharedString arguments("--fdpass <FILE>");
    GetVirusScannerPreset(preset, program, arguments);
    EXPECT_EQ(Str(program), "/usr/bin/clamdscan");
    EXPECT_EQ(Str(arguments), "--fdpass <FILE>");
  }
}

// The call adds to the array and does not clear it, so a caller that wants only the presets has to
// pass an empty one.
TEST(VirusPresetsTest, TheListIsAppendedAfterWhatTheArrayHolds) {
  StringArray names = StringArray::FromString(SharedString("first"));
  ListVirusScannerPresets(names);
  // One entry from before plus fifteen presets. The check has to stop the test, as position 16 is
  // read below.
  ASSERT_EQ(names.Count(), 16U);
  EXPECT_EQ(Str(*names.At(1)), "first");
  EXPECT_EQ(Str(*names.At(2)), "Custom");
  // The last preset moves from position 15 to 16, because the entry already there pushes each of
  // them back by one.
  EXPECT_EQ(Str(*names.At(16)), "AVG AntiVirus 7.0 (avgscan.exe)");
}

// Only the first entry is translated. The product names must stay the same in every language,
// which the second entry stands for.
TEST(VirusPresetsTest, CustomIsInTheCurrentLanguageAndTheProductNamesInOne) {
  struct Case {
    uint32_t language;
    const char* custom;
  };

  const Case cases[] = {
      {kLanguageEnglish, "Custom"},         {kLanguageGerman, "Benutzerdefiniert"},
      {kLanguageFrench, "Personnalis\xE9"}, {kLanguageItalian, "Personalizzato"},
      {kLanguageSpanish, "Personalizado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // The list is built in the language set at the time of the call, so the array is filled anew
    // for each row.
    SetCurrentLanguage(c.language);
    StringArray names;
    ListVirusScannerPresets(names);
    ASSERT_EQ(names.Count(), 15U);
    EXPECT_EQ(Str(*names.At(1)), c.custom);
    EXPECT_EQ(Str(*names.At(2)), "McAfee VirusScan v3.x (NTScan.exe)");
  }
  // The other tests of this file compare English texts, so the language must not stay at the last
  // row's Spanish.
  SetCurrentLanguage(kLanguageEnglish);
}

// The place in the list is the value that is stored, so a new action may only go to the end.
TEST(VirusActionsTest, SixActionsWhoseIndexIsTheStoredValue) {
  // Expects English to be the current language, which is why tests that change it set it back.
  EXPECT_EQ(Texts(ListVirusActionTexts()),
            (Lines{"Discard message", "Encapsulate and forward to postmaster",
                   "Encapsulate and send to recipient",
                   "Encapsulate and send to recipient without attachments",
                   "Send a non-delivery report to the sender", "Forward to recipient"}));
  SetCurrentLanguage(kLanguageGerman);
  const Lines german = Texts(ListVirusActionTexts());
  // Restored before the checks below: a failing ASSERT leaves the test at once and would leave
  // German behind for the next ones.
  SetCurrentLanguage(kLanguageEnglish);
  ASSERT_EQ(german.size(), 6U);
  EXPECT_EQ(german[0], "Nachricht verwerfen");
}

} // namespace
} // namespace brask
