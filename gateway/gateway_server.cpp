// The gateway object's construction and destruction, and its country table.
#include "gateway/gateway_server.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/path_helpers.h"
#include "mailformat/dkim_verify.h"
#include "mailformat/peer_certificate_check.h"
#include "mailformat/rar_library.h"
#include "net/host_resolve.h"
#include "senderchecks/gateway_caches.h"

#include <cassert>
#include <iterator>

namespace brask {

namespace {

// The folder of a setting made a folder path, or the program folder when it is blank.
SharedString BaseFolder(const SharedString& setting, const SharedString& programFolder) {
  SharedString folder = FolderPath(setting);
  return folder.IsBlank() ? programFolder : folder;
}

} // namespace

const ConfigStore& GatewayServer::Config() {
  AppContext* context = GetAppContext();
  assert(context != nullptr && context->GetConfig() != nullptr &&
         "the gateway object needs a current AppContext with an open store");
  return *context->GetConfig();
}

GatewayServer::GatewayServer() {
  // 1. Every member is built empty by its initialiser; the start moment.
  const ConfigStore& config = Config();
  GetLocalDateTime(startDate, startTime);

  // 2. The country table and the data lock file's name.
  for (const char* entry : kCountryTable) {
    countryNames.Append(SharedString(entry));
  }
  const SharedString programFolder = GetAppContext()->ProgramFolder();
  dataLockFile.SetName(SharedString(kDataLockFileName));

  // 3. The certificate and key folders.
  smimePaths = SmimePaths::FromConfig(config, programFolder);
  dkimCertFolder = BaseFolder(config.GetTextByName(keyname::DKIMPath), programFolder) + "CERT/";
  dkimKeyFolder = dkimCertFolder + "PRIV/";

  // 4. The critical sections of the shared members; the queues' removal syncs.
  Create();
  internetQueues.SetRemovalSyncs(removalSyncs);
  internalQueues.SetRemovalSyncs(removalSyncs);
  blockEntries.Create();
  virusScannerLock.Create();
  badRecipientJournalLock.Create();
  if (config.GetIntByName(keyname::InboundApproveActionSerialize) != 0) {
    approveActionLock.Create();
  }
  if (config.GetIntByName(keyname::InboundBlockUDMSerialize) != 0) {
    udmLock.Create();
  }
  loopCheckTable.Create();
  inboundWaiting.Create();
  outboundWaiting.Create();
  scanRetryWaiting.Create();
  internalNetworks.Create();
  greyExclNetworks.Create();
  listenerIdentities.Create();
  for (TextRowArray& table : zoneTables) {
    table.Create();
  }
  checksumExchangeList.Create();

  // 5. The generated-name counter; the counters and state words start at their initialisers.
  generatedNameCounter.store(static_cast<uint64_t>(StampSecondsNow()) * 1000);

  // 6. The settings that the members need from the start.
  ApplyConstructionSettings();
}

GatewayServer::~GatewayServer() {
  // First thing, so that no listing of this pass runs on past the object.
  RarLibrary::Stop();
  SaveCachesAndCounters(*this);
  CloseDataFiles();
  userFileStamp = WatchedFile();
  aliasFileStamp = WatchedFile();
  blockFileStamp = WatchedFile();
  confFileStamp = WatchedFile();
  // Outbound connections must not reach the router after it is gone.
  if (GetConnectResolver() == &mainRouter) {
    SetConnectResolver(nullptr);
  }
  if (DkimDnsRouter() == &mainRouter) {
    SetDkimDnsRouter(nullptr);
  }
  if (GetTlsPeerCheck() == CheckTlsPeerCertificate) {
    SetTlsPeerCheck(nullptr);
  }
}

SharedString GatewayServer::CountryText(const SharedString& code) const {
  if (code.Length() == 2) {
    SharedString lower = code;
    lower.MakeLower();
    const uint32_t position = countryNames.FindIf([&](const SharedString& entry) {
      return entry.Length() > 2 && entry.At(0) == lower.At(0) && entry.At(1) == lower.At(1);
    });
    SharedString entry;
    if (countryNames.GetAt(position, entry)) {
      return entry;
    }
  }
  return code;
}

} // namespace brask
