// The start-up validation of the configuration: the store read completely, configuration files
// that other accounts may read (a warning), the settings without which no mail can flow, the
// folders of the enabled log and statistics files, the DNS servers, the temporary folder,
// on-access scanners in the server's folders, the first self-tests (DNS, TLS, MX, virus
// scanners), and the optional lists of included files and changed settings.
#include "classifiers/scanner_startup.h"
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/disk_file.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "gateway/gateway_server.h"
#include "senderchecks/dns_self_tests.h"

namespace brask {

namespace {

#include "gateway/import_rows.inc"

// An enabled file kind and the setting of its folder.
struct FolderSwitch {
  uint32_t switchKey; // keyid:: when not 0, else switchName
  const char* switchName;
  uint32_t folderKey; // keyid:: when not 0, else folderName
  const char* folderName;
};

// In the order the folders are created.
constexpr FolderSwitch kFolderSwitches[] = {
    {keyid::KeepMessageFile, nullptr, keyid::HistPath, nullptr},
    {0, keyname::WriteLogFile, 0, keyname::LogPath},
    {keyid::WriteStatisticFile, nullptr, 0, keyname::StatisticPath},
    {keyid::WriteVirusStatisticFile, nullptr, 0, keyname::VirusStatisticPath},
    {keyid::WriteSpamStatisticFile, nullptr, 0, keyname::SpamStatisticPath},
    {keyid::WriteSendStatisticFile, nullptr, 0, keyname::SendStatisticPath},
};

void LogRow(const MessageRow& row) {
  LogLineWithTime(GetLocalizedText(row));
}

void LogEmptyLine() {
  LogLine(SharedString(), false);
}

// The mode bits as four octal digits, as chmod takes them ("0644").
SharedString OctalMode(uint32_t mode) {
  const char text[] = {'0', static_cast<char>('0' + ((mode >> 6) & 7)),
                       static_cast<char>('0' + ((mode >> 3) & 7)),
                       static_cast<char>('0' + (mode & 7)), 0};
  return SharedString(text);
}

// The configuration files hold the AUTH and logon passwords (scrambled, not encrypted): logs a
// warning for the main file and each included file that other accounts may read or change.
// True when one was logged.
bool WarnOfOpenConfigFiles(const ConfigStore& config) {
  StringArray paths;
  paths.Append(config.MainPath());
  paths.AppendAll(config.IncludePaths());
  bool warned = false;
  for (uint32_t position = 1; position <= paths.Count(); ++position) {
    const SharedString& path = *paths.At(position);
    uint32_t mode = 0;
    if (!GetPathPermissions(path, mode) || (mode & kGroupOrOtherPermissions) == 0) {
      continue;
    }
    LogLineWithTime(ReplaceTag(ReplaceTag(GetLocalizedText(kRowConfigOpenToOthers), "<FILE>", path),
                               "<MODE>", OctalMode(mode)));
    warned = true;
  }
  return warned;
}

// Creates the folder of every enabled file kind; a folder that cannot be created shows up when
// its file is written.
void CreateEnabledFolders(const ConfigStore& config) {
  for (const FolderSwitch& entry : kFolderSwitches) {
    const int32_t on = entry.switchKey != 0 ? config.GetIntById(entry.switchKey)
                                            : config.GetIntByName(entry.switchName);
    if (on == 0) {
      continue;
    }
    const SharedString& folder = entry.folderKey != 0 ? config.GetTextById(entry.folderKey)
                                                      : config.GetTextByName(entry.folderName);
    if (!folder.IsBlank()) {
      CreateFolderPath(FolderPath(folder));
    }
  }
}

} // namespace

bool GatewayServer::ValidateConfig() {
  const ConfigStore& config = Config();
  // A failed check after the first two also makes the run routine send the start-up warning.
  const auto fail = [this](const MessageRow& row) {
    LogRow(row);
    startupWarning.store(1);
    return false;
  };

  // 1, 2. The store read completely: the main file opens for reading and writing.
  if (!config.MainLoaded()) {
    LogRow(kRowConfigUnwritable);
    return false;
  }
  if (!config.IncludesLoaded()) {
    LogRow(kRowConfigIncludeFailed);
    return false;
  }

  // The files read, their modes: a warning, nothing fails.
  if (WarnOfOpenConfigFiles(config)) {
    startupWarning.store(1);
  }

  // 3. The folders of the enabled files.
  CreateEnabledFolders(config);

  // 4. What the delivery mode needs. (An unusable smart host is reported only when a smart host
  // text is compared; the check here compares none.)
  switch (mainRouter.CheckRouting()) {
  case kRoutingNoSmartHost:
    return fail(kRowConfigNoSmartHost);
  case kRoutingNoDnsServer:
    return fail(kRowConfigNoDnsServer);
  default:
    break;
  }

  // 5 to 8. The internal mail server, its domains, this machine's name, the postmaster.
  if (config.GetTextById(keyid::ExchHost).IsBlank()) {
    return fail(kRowConfigNoExchHost);
  }
  if (config.GetTextListById(keyid::ExchInboundDomain).IsEmpty()) {
    return fail(kRowConfigNoInboundDomain);
  }
  if (machineName.IsBlank()) {
    return fail(kRowConfigNoMachineName);
  }
  const SharedString& postmaster = config.GetTextById(keyid::Postmaster);
  if (postmaster.IsBlank() || !IsValidMailAddress(TextSlice(postmaster))) {
    return fail(kRowConfigInvalidPostmaster);
  }

  // 9. The DNS servers of the main router.
  SharedString servers;
  switch (mainRouter.ConfigureDnsServers(config.GetTextByName(keyname::NameServer), servers)) {
  case kDnsServersConfigured:
    LogLineWithTime(GetLocalizedText(kRowUsingDnsServer) + servers);
    break;
  case kDnsServersDetected:
    LogLineWithTime(GetLocalizedText(kRowDetectedDnsServer) + servers);
    break;
  case kDnsServersNotDetected:
    return fail(kRowConfigDnsNotDetected);
  default:
    break;
  }

  // 10. Some virus scanners cannot take a path with a space.
  if ((config.GetIntById(keyid::ScanInboundMessages) != 0 ||
       config.GetIntById(keyid::ScanOutboundMessages) != 0) &&
      GetAppContext()->GetTempFolder().Contains(TextSlice::FromCString(" "))) {
    LogRow(kRowTempFolderSpace);
    startupWarning.store(1);
  }

  // 11. An on-access scanner watching the server's own folders would lock its message files.
  if (config.GetIntByName(keyname::CheckOnAccessScanner) != 0 &&
      WarnOfOnAccessScannerInServerFolders(GetAppContext()->GetTempFolder(),
                                           GetAppContext()->ProgramFolder())) {
    startupWarning.store(1);
  }

  // 12. The DNS servers answer the test names, the TLS contexts are set up, the inbound domains'
  // mail exchangers become the own-MX list, the virus scanners react to the test file. One empty
  // line follows when any reported a problem.
  int32_t reported = 0;
  CheckDnsResolution(*this, reported);
  InitTlsContexts(reported);
  CheckInboundDomainMx(*this, reported);
  CheckVirusScannerAtStartup(reported);
  if (reported != 0) {
    LogEmptyLine();
  }

  // 13. The zone groups of the block lists, exclusion lists and URI lists, the country and
  // SenderBase services and the checksum service are tested; the recipient query source is tested
  // once per start; the configured AUTH account is checked for a blank password.
  CheckDomainBlockListServices();
  CheckExclusionListServices();
  CheckCountryService();
  CheckSurblServices();
  CheckSenderBaseService();
  CheckChecksumService();
  CheckWhiteListPeers();
  TestRecipientQuery();
  CheckAuthSettings();

  // 14. The included files.
  const StringArray& includes = config.IncludePaths();
  if (config.GetIntByName(keyname::VerboseIniInclude) != 0 && !includes.IsEmpty()) {
    LogEmptyLine();
    for (uint32_t position = 1; position <= includes.Count(); ++position) {
      LogLineWithTime(GetLocalizedText(kRowIncludeIni) + *includes.At(position));
    }
  }

  // 15. Every setting that differs from its default; secrets come masked.
  if (config.GetIntByName(keyname::VerboseIniData) != 0) {
    StringArray names;
    StringArray values;
    if (config.CollectChangedValues(names, values)) {
      LogEmptyLine();
      const SharedString prefix = GetLocalizedText(kRowIniValue);
      for (uint32_t position = 1; position <= names.Count(); ++position) {
        LogLineWithTime(prefix + *names.At(position) + "=" + *values.At(position));
      }
    }
  }

  // 16.
  LogEmptyLine();
  return true;
}

} // namespace brask
