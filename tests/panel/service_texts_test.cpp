// The texts of the service dialog: well formed in the five languages, and the line that says why
// an install failed for each reason, with its detail.
#include "foundation/process_state.h"
#include "panel/resources/service_templates.h"
#include "panel/shell/service_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

// Checks the rows, then the exact English sentence for each failure in the table, and last that
// the other four languages word one failure differently from English while keeping its detail.
// InstallFailureText takes its wording from the current language, so the language has to be set
// before each group of calls and goes back to English at the end.
TEST(ServiceTextsTest, EveryRowIsWellFormed) {
  for (const MessageRow* row : kServiceRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(ServiceTextsTest, InstallFailureTextNamesTheReasonAndItsDetail) {
  struct Case {
    const char* label;
    ServiceInstallFailure failure;
    std::string detail;
    const char* want;
  };

  // The detail is placed by reason. UnitExists puts it after the sentence, while NotBooted and
  // SystemdRefused put it on a second line after "systemctl: ". With an empty detail NotBooted
  // drops that second line entirely, and None gives an empty text even when a detail is present.
  // In the last row the UTF-8 bytes C3 A9 become the single Windows-1252 byte E9, and the three
  // bytes E2 9C 93, a character that code page lacks, become one question mark.
  const Case cases[] = {
      {"no failure", ServiceInstallFailure::None, "ignored", ""},
      {"refused name", ServiceInstallFailure::InvalidName, "",
       "The service name is no name systemd accepts for a unit (letters, digits and the "
       "characters : _ . - only)."},
      {"a path systemd cannot read", ServiceInstallFailure::UnusablePath, "/srv/M?ller",
       "systemd cannot run the service with this path (it needs an absolute UTF-8 path without "
       "control characters or \".\" and \"..\" parts, not ending in a blank or \"\\\"): "
       "/srv/M?ller"},
      {"no systemctl", ServiceInstallFailure::NoSystemctl, "",
       "systemctl was not found: this computer has no systemd to run the service."},
      {"unit exists", ServiceInstallFailure::UnitExists, "/etc/systemd/system/Brask.service",
       "A unit file of this name exists already: /etc/systemd/system/Brask.service"},
      {"unit not written", ServiceInstallFailure::UnitNotWritten,
       "/etc/systemd/system/Brask.service: Permission denied",
       "The unit file cannot be written: /etc/systemd/system/Brask.service: Permission denied"},
      {"not booted, systemctl said why", ServiceInstallFailure::NotBooted,
       "System has not been booted with systemd as init system (PID 1). Can't operate.",
       "systemd is not running on this computer, so no service can be installed now.\n"
       "systemctl: System has not been booted with systemd as init system (PID 1). Can't "
       "operate."},
      {"not booted, systemctl said nothing", ServiceInstallFailure::NotBooted, "",
       "systemd is not running on this computer, so no service can be installed now."},
      {"refused, a UTF-8 detail in Windows-1252", ServiceInstallFailure::SystemdRefused,
       "Unit r\xC3\xA9seau.service: \xE2\x9C\x93",
       "systemd refused the unit.\nsystemctl: Unit r\xE9seau.service: ?"},
  };
  // The expected texts are English, so they match only under this language.
  SetCurrentLanguage(kLanguageEnglish);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(std::string(InstallFailureText({c.failure, c.detail}).CStr()), c.want);
  }
  // Every language has its own wording and keeps the detail.
  const ServiceInstallError exists{ServiceInstallFailure::UnitExists, "/u/Brask.service"};
  // Taken while English is still current and kept as a copy, because the loop below changes the
  // language before each comparison.
  const std::string english = InstallFailureText(exists).CStr();
  for (const uint32_t language :
       {kLanguageGerman, kLanguageFrench, kLanguageItalian, kLanguageSpanish}) {
    SetCurrentLanguage(language);
    const std::string text = InstallFailureText(exists).CStr();
    EXPECT_NE(text, english);
    // The path is plain ASCII, so the conversion to Windows-1252 leaves it unchanged and it can be
    // searched for as given.
    EXPECT_NE(text.find("/u/Brask.service"), std::string::npos) << text;
  }
  SetCurrentLanguage(kLanguageEnglish);
}

} // namespace
} // namespace brask
