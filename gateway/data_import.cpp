// The start-up import of the shared data files into the gateway object (block entries, alias
// entries, the local address table, the version mark), the address translations, the counter
// files, and the machine's own name and addresses.
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "gateway/gateway_server.h"
#include "net/listen.h"
#include "senderchecks/counter_block.h"

namespace brask {

namespace {

#include "gateway/import_rows.inc"

// The local address table's file and the counter files, in the program folder.
constexpr const char* kLocalAddressTableFile = "DataUser-B.dat";
constexpr const char* kIntervalCounterFile = "StINTR-B.dat";
constexpr const char* kMrtgCounterFile = "StMRTG-B.dat";

// The verbose progress line of the address table rebuild comes every this many records.
constexpr uint32_t kImportProgressStep = 10000;

// Room for addresses added to "DataUser.DAT" while the server runs.
constexpr int32_t kLocalAddressHeadroom = 1000;

// The key of a local address: the address without surrounding blanks, in lower case.
SharedString LocalAddressKey(SharedString address) {
  address.TrimBlanks();
  address.MakeLower();
  return address;
}

// The local address table: loaded from its file, or rebuilt from "DataUser.DAT" when that is
// newer or the table file is missing.
void ImportLocalAddresses(GatewayServer& gateway, UserDataFile& userFile,
                          const SharedString& programFolder) {
  DigestTable& table = gateway.localAddressTable;
  const SharedString tablePath = programFolder + kLocalAddressTableFile;
  const SharedString userPath = programFolder + UserDataFile::kFileName;
  const uint32_t recordCount = userFile.RecordCount();
  table.SetMaxSlots(static_cast<int32_t>(recordCount) + kLocalAddressHeadroom);

  if (!IsFileNewerThan(userPath, tablePath)) {
    gateway.userCacheUsable.store(recordCount >= 1 && table.Load(tablePath) ? 1 : 0);
    return;
  }

  // Rebuild: one slot per live, non-blank address, all with the same time.
  table.SetFileName(tablePath);
  const StampSeconds now = StampSecondsNow();
  for (uint32_t record = 1; record <= recordCount; ++record) {
    if (userFile.GoTo(record) && !userFile.IsDeleted()) {
      const SharedString key = LocalAddressKey(userFile.Address());
      if (!key.IsBlank()) {
        table.Add(DigestOfText(key), 1, now);
        gateway.userCacheUsable.store(1);
      }
    }
    if (gateway.verbose != 0 && record % kImportProgressStep == 0) {
      LogLineWithTime(GetLocalizedText(kRowImportLocalAddress) +
                      SharedString::FromUnsigned(record));
    }
  }
  if (!table.Save()) {
    LogLineWithTime(
        ReplaceTag(GetLocalizedText(kRowLocalAddressTableNotSaved), "<FILE>", tablePath));
  }
}

} // namespace

int32_t GatewayServer::ImportDataFiles() {
  LockGuard gatewayGuard(*this);
  const ConfigStore& config = Config();
  const SharedString programFolder = GetAppContext()->ProgramFolder();
  int32_t result = 0;

  if (OpenDataFiles()) {
    // The block table's lock comes after the gateway lock and is held until the configuration
    // is applied, so no reader sees a half-filled table.
    LockGuard blockGuard(blockEntries);
    aliasTable.Clear();
    blockEntries.entries.Clear();

    // The version mark of the server that last read the files; a failed write is not checked.
    if (confDataFile->GoTo(1)) {
      confDataFile->StoreVersionText();
    }

    for (uint32_t record = 1; record <= blockDataFile->RecordCount(); ++record) {
      if (blockDataFile->GoTo(record) && !blockDataFile->IsDeleted()) {
        BlockEntry entry;
        entry.Set(blockDataFile->Group(), blockDataFile->Type(), blockDataFile->Value());
        blockEntries.entries.Append(entry);
      }
    }

    // The table normalises both addresses and drops a pair with an invalid one.
    for (uint32_t record = 1; record <= aliasDataFile->RecordCount(); ++record) {
      if (aliasDataFile->GoTo(record) && !aliasDataFile->IsDeleted()) {
        static_cast<void>(aliasTable.AddAliasEntry(aliasDataFile->Source(), aliasDataFile->Target(),
                                                   aliasDataFile->Keep() ? 1 : 0));
      }
    }

    if (config.GetIntById(keyid::ExchInboundEMailAddress) != 0) {
      ImportLocalAddresses(*this, *userDataFile, programFolder);
    }
    result = 1;
  }

  // In every case: the translations (a pair of lists of different lengths keeps the previous
  // pair), the counters, the configuration.
  static_cast<void>(aliasTable.SetDomainMap(
      config.GetTextListByName(keyname::SMTPAddressTranslationDomainSource),
      config.GetTextListByName(keyname::SMTPAddressTranslationDomainTarget)));
  static_cast<void>(
      aliasTable.SetUserMap(config.GetTextListByName(keyname::SMTPAddressTranslationUserSource),
                            config.GetTextListByName(keyname::SMTPAddressTranslationUserTarget)));
  static_cast<void>(aliasTable.SetDomainAddressMap(
      config.GetTextListByName(keyname::SMTPAddressTranslationDomainAdrSource),
      config.GetTextListByName(keyname::SMTPAddressTranslationDomainAdrTarget)));

  // A missing or short counter file is no error here: the counters keep what was read.
  static_cast<void>(ReadCounterBlock(programFolder + kIntervalCounterFile, IntervalCounters()));
  static_cast<void>(ReadCounterBlock(programFolder + kMrtgCounterFile, MrtgCounters()));

  ApplyConfiguration();
  CloseDataFiles();
  return result;
}

int32_t GatewayServer::ResolveMachineName() {
  // The machine's own names; "localhost" with 127.0.0.1 when it has none.
  static_cast<void>(LocalHostNames(localHost));
  HostEntry qualified;
  mainRouter.QualifyLocalHost(localHost, qualified);
  if (!qualified.Entries().IsEmpty()) {
    localHost = qualified;
  }

  machineName = Config().GetTextByName(keyname::SMTPMainMachineName);
  if (machineName.IsBlank()) {
    machineName = localHost.NameText();
  }
  if (machineName.IsBlank()) {
    machineName = SharedString(kBlankMachineName);
  }
  localHostText = localHost.ToText(true);
  localHost.NoteAddressKinds();
  return 1;
}

} // namespace brask
