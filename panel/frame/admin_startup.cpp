// The start-up sequence of the administration program.
#include "panel/frame/admin_startup.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/content_filter_addon.h"
#include "foundation/daily_log_file.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/product_version.h"
#include "panel/frame/main_window.h"
#include "panel/frame/startup_texts.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/admin_app.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/domain_list_dialog.h"
#include "panel/shell/service_dialog.h"
#include "panel/shell/sim_dialog.h"

#include <wx/weakref.h>

#include <string>

namespace brask {
namespace {

// The start-up has begun (AdminStartup runs once).
bool gStartupBegun = false;
// The first idle pass has been done; a first pass is running (nested passes skip its work).
bool gFirstPassDone = false;
bool gInsideFirstPass = false;

// The Options sheet's group that runs as the first-run wizard.
constexpr int32_t kWizardOptionsGroup = 1;
// Every language may be chosen.
constexpr uint32_t kAllLanguageBits = 31;

SharedString Decimal(uint32_t value) {
  return SharedString(std::to_string(value).c_str());
}

// The language-prefixed "MENU" of the running application object, put on the main window.
void LoadMainMenu(Cwm_MainWnd& mainWindow) {
  const AdminAppBase* app = GetAdminApp();
  const SharedString name = app != nullptr ? app->ResourceName("MENU")
                                           : ResourceNameFor("MENU", false, CurrentLanguage());
  static_cast<void>(LoadWindowMenu(&mainWindow, name));
}

// Appends the "@domain" entry of the support mail domain to the list key; nothing when the
// domain is blank.
void AppendSupportDomainEntry(ConfigStore& config, const char* listKey,
                              const SharedString& domain) {
  if (domain.IsBlank()) {
    return;
  }
  StringArray entries(config.GetTextListByName(listKey));
  entries.Append(SharedString("@") + domain);
  static_cast<void>(config.SetStringListByName(listKey, entries));
}

// Adds the domain of "Postmaster" to "ExchInboundDomain" unless an equal entry is there, and
// writes the file when it was added; nothing at all when the domain is blank or listed (the
// finished wizard has just written everything else, and a rewrite that changes no value would
// only make a running server restart for it). A refused write is not reported here (the dialogs
// that follow report theirs).
void AddPostmasterDomain(ConfigStore& config) {
  SharedString localPart;
  SharedString domain;
  static_cast<void>(
      SplitMailAddress(TextSlice(config.GetTextByName(keyname::Postmaster)), localPart, domain));
  if (domain.IsBlank()) {
    return;
  }
  StringArray domains(config.GetTextListByName(keyname::ExchInboundDomain));
  if (!domains.AddIfAbsent(domain)) {
    return;
  }
  static_cast<void>(config.SetStringListByName(keyname::ExchInboundDomain, domains));
  static_cast<void>(config.Save());
}

} // namespace

SharedString ServerVersionText(uint32_t major, uint32_t minor, uint32_t third) {
  SharedString text = Decimal(major);
  text += ".";
  text += Decimal(minor);
  if (third != 0) {
    constexpr uint32_t kLetterBase = 96;
    constexpr uint32_t kLastByteCode = 255;
    if (third <= kLastByteCode - kLetterBase) {
      const char letter[2] = {static_cast<char>(third + kLetterBase), '\0'};
      text += letter;
    } else {
      text += ".";
      text += Decimal(third);
    }
  }
  return text;
}

SharedString ServerVersionMismatchText(const SharedString& path) {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t third = 0;
  uint32_t fourth = 0;
  if (!GetExecutableVersion(path, major, minor, third, fourth)) {
    return SharedString();
  }
  if (major == kProductVersionMajor && minor == kProductVersionMinor &&
      third == kProductVersionThird && fourth == kProductVersionFourth) {
    return SharedString();
  }
  const SharedString text =
      ReplaceTag(GetLocalizedText(kRowVersionMismatch), "<VERA>", SharedString(kPanelVersionText));
  return ReplaceTag(text, "<VERB>", ServerVersionText(major, minor, third));
}

void RunFirstRunWizard(Cwm_MainWnd& mainWindow) {
  ConfigStore* config = GetAppContext()->GetConfig();
  const SharedString supportDomain = config->GetTextByName(keyname::AdminSupportMailDomain);
  AppendSupportDomainEntry(*config, keyname::InboundExclBlockFromAddress, supportDomain);
  AppendSupportDomainEntry(*config, keyname::OutboundExclBlockToAddress, supportDomain);
  static_cast<void>(
      config->SetIntByName(keyname::AdminBRFQueryStatus, ProbeContentFilterAddOn() != 0 ? 1 : 0));
  // A cancelled wizard writes nothing: the postmaster's domain is added only to a set-up the
  // administrator finished.
  const int result = RunOptionsSheet(&mainWindow, kWizardOptionsGroup);
  if (result == kOptionsResultFinish || result == kOptionsResultOk) {
    AddPostmasterDomain(*config);
  }
  static_cast<void>(RunDomainListDialog(&mainWindow));
  static_cast<void>(
      RunServiceDialog(&mainWindow, SharedString(kWizardServiceName), SharedString()));
}

void AdminStartup(Cwm_MainWnd& mainWindow) {
  if (gStartupBegun) {
    return;
  }
  gStartupBegun = true;
  AppContext* context = GetAppContext();
  context->SetTextCodePage(kTextKindWindows);
  context->SelectLanguage(SharedString(), kAllLanguageBits);
  const uint32_t localeLanguage = context->Language();
  LoadMainMenu(mainWindow);

  // The only read of the configuration file in the program's run.
  RegisterConfigKeys();
  ConfigStore* config = context->GetConfig();
  const bool unreadFile = !config->MainLoaded();

  context->SelectLanguage(config->GetTextByName(keyname::Language), kAllLanguageBits);
  if (context->Language() != localeLanguage) {
    LoadMainMenu(mainWindow);
  }
  static_cast<void>(AdminData::Create());
  if (AdminAppBase* app = GetAdminApp()) {
    app->ReadMenuFlags(*config);
  }

  if (config->GetIntByName(keyname::AdminCheckExeVersion) != 0) {
    const SharedString mismatch =
        ServerVersionMismatchText(context->ProgramFolder() + kServerProgramName);
    if (!mismatch.IsEmpty()) {
      AdminMessage(kMessageIconError, kAdminTitle).AppendText(mismatch).Apply(AdminMessage::Show);
    }
  }

  wxWeakRef<Cwm_MainWnd> window(&mainWindow);
  // The wizard is not run over a file that could not be read: its "IniWizard" is unknown, and
  // the store would refuse every save the wizard makes.
  if (config->GetIntByName(keyname::IniWizard) != 0 && !unreadFile) {
    RunFirstRunWizard(mainWindow);
  } else if (ProbeContentFilterAddOn() != 0) {
    static_cast<void>(config->SetIntByName(keyname::AdminBRFQueryStatus, 1));
  }

  // The store refuses every save over the unread file; the administrator learns why once.
  if (unreadFile && window) {
    AdminMessage(kMessageIconError, kAdminTitle)
        .AppendText(GetLocalizedText(kRowUnableToReadIni))
        .Apply(AdminMessage::Show);
  }
}

void AdminIdlePass(Cwm_MainWnd& mainWindow) {
  wxWeakRef<Cwm_MainWnd> window(&mainWindow);
  if (!gInsideFirstPass) {
    gInsideFirstPass = true;
    if (!gFirstPassDone) {
      gFirstPassDone = true;
      mainWindow.SetPaneText(1, SharedString());
      AdminStartup(mainWindow);
      if (window) {
        window->OpenLogView();
      }
    }
    gInsideFirstPass = false;
  }
  if (window) {
    window->PollLogView(1);
  }
}

void ResetAdminStartup() {
  gStartupBegun = false;
  gFirstPassDone = false;
  gInsideFirstPass = false;
}

} // namespace brask
