// The application object of the administration program, in two layers on the toolkit's wxApp:
// AdminAppBase (the language part, process start and end, and the flags the menu commands read)
// and AdminApp (panel/frame/main_app.h: the main window). The program has exactly one AdminApp,
// created by the toolkit's entry.
//
// Process start (InitInstance): the main window first, then the application context, whose
// message boxes the main window then owns. Process end (ExitInstance): the context goes.
//
// GUI thread only.
#pragma once

#include "foundation/shared_string.h"

#include <wx/app.h>

#include <cstdint>

class wxFrame;

namespace brask {

class ConfigStore;

// The language-prefixed name of a resource: "ENG_" when englishOnly, else by language (1 "DEU_",
// 2 "FRA_", 3 "ITA_", 4 "SPA_", any other value "ENG_"), followed by baseName (any thread).
SharedString ResourceNameFor(const char* baseName, bool englishOnly, uint32_t language);

class AdminAppBase : public wxApp {
public:
  AdminAppBase();

  // The resource name of baseName in the program's language: English while ForceEnglish is set
  // or no application context exists.
  SharedString ResourceName(const char* baseName) const;
  // The language of status-bar prompts: 0 while ForceEnglish is set or no context exists, else
  // the context's language.
  uint32_t PromptLanguage() const;

  // Creates the main window, then the application context with the main window as the owner of
  // message boxes. False when the main window cannot be created (the failure was shown; the
  // program then ends with exit code 1, see StartFailed).
  virtual bool InitInstance();
  // Creates and shows the main window; null (after the failure was shown) when it cannot be.
  virtual wxFrame* NewMainFrame() = 0;
  // Deletes the application context; returns the toolkit's exit result.
  virtual int ExitInstance();

  bool OnInit() override { return InitInstance(); }

  int OnExit() override { return ExitInstance(); }

  int32_t ForceEnglish = 1;

  // The flags the main menu's enable rules read. The program's application object (AdminApp)
  // sets AddOnMenuEnabled; the start-up sets the other two from the settings
  // "ExchInboundEMailAddress" and "ServiceControl". They live in this layer so that the main
  // window's rules read them from whichever application object runs.
  int32_t ExchAddressListEnabled = 0;
  int32_t AddOnMenuEnabled = 0;
  int32_t ServiceMenuEnabled = 0;

  // Reads "ServiceControl" into ServiceMenuEnabled and "ExchInboundEMailAddress" into
  // ExchAddressListEnabled (the start-up's step after reading the configuration).
  void ReadMenuFlags(const ConfigStore& config);
};

// True once InitInstance failed in this process.
bool StartFailed();

// The running application object when it is the administration program's, else null.
AdminAppBase* GetAdminApp();

// The prompt language of the running application object; English without one.
uint32_t CurrentPromptLanguage();

} // namespace brask
