// The start-up test of the configured virus scanners: the on-demand scanner program must find the
// EICAR test file and pass the server's own program file; the on-access scanner must act on the
// test file written into its watched folder. The results are the gateway's two scanner flags.
#include "classifiers/scanner_program.h"
#include "classifiers/scanner_startup.h"
#include "classifiers/virus_scan.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/text_trim.h"
#include "gateway/gateway_server.h"

namespace brask {
namespace {

#include "classifiers/scanner_startup_rows.inc"

bool On(const ConfigStore& config, uint32_t id) {
  return config.GetIntById(id) != 0;
}

bool On(const ConfigStore& config, const char* name) {
  return config.GetIntByName(name) != 0;
}

} // namespace

void GatewayServer::CheckVirusScannerAtStartup(int32_t& reportedOut) {
  const ConfigStore& config = Config();
  const bool logResults = verbose != 0;
  // Both flags are cleared first, so a scanner that is switched off or not tested below never
  // keeps a result from an earlier call.
  virusScannerStates[kVirusStateOnAccessPresent].store(0);
  virusScannerStates[kVirusStateOnDemandWorking].store(0);

  if (On(config, keyid::ScanInboundMessages) || On(config, keyid::ScanOutboundMessages)) {
    bool working = false;
    if (!On(config, keyname::VirusScannerStartupCheck)) {
      // With the start-up check switched off the scanner is taken as working without a run.
      working = true;
    } else {
      VirusScannerSettings settings = VirusScannerSettings::Read(config);
      // The setting may be quoted, so the bare path is tested, while the log line shows the text
      // as configured.
      if (!FileExists(TrimAndUnquote(settings.scanner))) {
        if (logResults) {
          LogLineWithTime(GetLocalizedText(kRowOnDemandExeNotFound) + settings.scanner);
        }
      } else {
        // The check has a debug switch of its own; it replaces the scan's value in this local copy
        // only.
        settings.debug = On(config, keyname::VirusScannerStartupCheckDebug);
        working = TestOnDemandScanner(settings, false);
        if (logResults) {
          LogLineWithTime(GetLocalizedText(working ? kRowOnDemandWorking : kRowOnDemandNotWorking));
        }
      }
    }
    // The warning depends on verbose as well: without it a failed test shows only in the state
    // flag. reportedOut is set to 1 but never to 0, so the caller must initialise it.
    if (logResults && !working) {
      startupWarning.store(1);
      reportedOut = 1;
    }
    virusScannerStates[kVirusStateOnDemandWorking].store(working ? 1 : 0);
  }

  const SharedString& path = config.GetTextById(keyid::VirusScannerOnAccessPath);
  if ((On(config, keyid::ScanInboundMessagesOnAccess) ||
       On(config, keyid::ScanOutboundMessagesOnAccess)) &&
      !path.IsBlank()) {
    const SharedString folder = FolderPath(path);
    CreateFolderPath(folder);
    // Assumed present unless the check below is enabled and finds nothing.
    bool present = true;
    if (On(config, keyname::VirusScannerOnAccessStartupCheck)) {
      const int32_t waitMs = config.GetIntById(keyid::VirusScannerOnAccessWait);
      // A negative wait becomes 0; cast directly, -5 would turn into 4294967291 ms, more than 49
      // days.
      present = ProbeOnAccessScanner(folder, On(config, keyid::VirusScannerOnAccessUseExt),
                                     waitMs > 0 ? static_cast<uint32_t>(waitMs) : 0);
      if (logResults) {
        if (present) {
          LogLineWithTime(GetLocalizedText(kRowOnAccessWorking));
        } else {
          LogLineWithTime(GetLocalizedText(kRowOnAccessNotAvailable) + folder);
          startupWarning.store(1);
          reportedOut = 1;
        }
      }
    }
    // ScanMessageForViruses reads this flag: with 0 it skips the on-access step for every message,
    // even when the caller asks for it.
    virusScannerStates[kVirusStateOnAccessPresent].store(present ? 1 : 0);
  }
}

} // namespace brask
