// The on-demand virus scanner presets.
#include "panel/sheets/virus_scanner_presets.h"

#include "foundation/message_text.h"
#include "panel/resources/virus_page_templates.h"

#include <array>

namespace brask {
namespace {

struct Preset {
  const char* name;
  const char* executable;
  const char* arguments;
};

// In list order; the first row is "Custom" (its name is the localized row), which fills in
// nothing.
constexpr std::array<Preset, kVirusScannerPresetCount> kPresets = {{
    {nullptr, nullptr, nullptr},
    {"McAfee VirusScan v3.x (NTScan.exe)", "NTScan.exe", "<FILE> /ALL /NOBEEP"},
    {"Dr Solomon FindVirus (WFindV32.exe)", "WFindV32.exe",
     "<FILE> /!lfs /noboot /nopart /nomsg /nobeep /doallfiles /unzip"},
    {"McAfee VirusScan v4.x/v5.x (Scan.exe)", "Scan.exe",
     "<FILE> /ALL /SILENT /NOBEEP /ANALYZE /UNZIP /NOMEM /PROGRAM"},
    {"Dr Solomon VirusScan v4.x (FindViru.exe)", "FindViru.exe",
     "<FILE> /ALL /NOBEEP /ANALYZE /UNZIP /NOMEM"},
    {"F-Prot Antivirus for DOS 3.07 and below (F-Prot.exe)", "F-Prot.exe",
     "<FILE> /DUMB /NOBOOT /NOMEM /TYPE /PACKED"},
    {"F-Prot Antivirus for DOS 3.08 and above (F-Prot.bat)", "F-Prot.bat",
     "<FILE> /DUMB /NOBOOT /NOMEM /TYPE /PACKED /ARCHIVE"},
    {"Sophos Anti-Virus 3.x (Sav32cli.exe)", "Sav32cli.exe",
     "<FILE> -f -all -eec -nc -archive -loopback"},
    {"F-Prot Antivirus for Windows 3.14 (fpcmd.exe)", "fpcmd.exe",
     "<FILE> /DUMB /NOBOOT /NOMEM /TYPE /PACKED /ARCHIVE"},
    {"McAfee VirusScan v6.x (Scan.exe)", "Scan.exe",
     "<FILE> /ALL /SILENT /ANALYZE /UNZIP /NOMEM /PROGRAM /NOBOOT /NODDA"},
    {"ClamAV 0.96 with Clamd (clamdscan.exe)", "clamdscan.exe", "<FILE> --no-summary"},
    {"ClamAV 0.96 without Clamd (clamscan.exe)", "clamscan.exe", "<FILE> --no-summary"},
    // Two blanks before the parenthesis: the name as the list has always shown it.
    {"NOD32 v2.70  (nod32.exe)", "nod32.exe",
     "<FILE> /subdir- /sound- /pattern+ /scanmem- /scanfile+ /scanboot- /scanmbr- /mailbox- "
     "/arch+ /sfx+ /ah /heur+ /pack+ /unsafe /quit+"},
    // The file in double quotes: the server puts the path in without quotes of its own.
    {"Kaspersky v6.x,v7.x,v8.x (avp.exe)", "avp.exe", "SCAN \"<FILE>\" /i0"},
    {"AVG AntiVirus 7.0 (avgscan.exe)", "avgscan.exe", "/SCAN /NOMEM /NOSELF /ARC /EXT=* <FILE>"},
}};

} // namespace

void ListVirusScannerPresets(StringArray& names) {
  names.Append(GetLocalizedText(kRowPresetCustom));
  for (size_t i = 1; i < kPresets.size(); ++i) {
    names.Append(SharedString(kPresets[i].name));
  }
}

void GetVirusScannerPreset(int32_t preset, SharedString& executableInOut,
                           SharedString& argumentsInOut) {
  if (preset < 1 || preset >= kVirusScannerPresetCount) {
    return;
  }
  const Preset& chosen = kPresets[static_cast<size_t>(preset)];
  executableInOut = SharedString(chosen.executable);
  argumentsInOut = SharedString(chosen.arguments);
}

} // namespace brask
