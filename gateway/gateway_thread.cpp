// Gateway threads: the start-up waits, the start of the long-lived threads of a pass, and the
// housekeeping thread with its disk-space and history tasks.
#include "gateway/gateway_thread.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/exchange_delivery.h"
#include "delivery/outbound_delivery.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/disk_space.h"
#include "foundation/platform/process_info.h"
#include "foundation/process_state.h"
#include "gateway/awl_peer_listener.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "mailformat/spool_folders.h"
#include "net/network_startup.h"
#include "senderchecks/dns_self_tests.h"
#include "senderchecks/gateway_lists.h"

namespace brask {

namespace {

#include "gateway/gateway_rows.inc"
#include "gateway/thread_rows.inc"

constexpr uint32_t kReadyPollMs = 100;
constexpr uint32_t kTickMs = 1000;
constexpr const char* kEveryDay = "XXXXXXX";

uint32_t SettingSeconds(const char* key) {
  const int32_t value = GatewayServer::Config().GetIntByName(key);
  return value > 0 ? static_cast<uint32_t>(value) : 0;
}

} // namespace

GatewayThread::GatewayThread(GatewayServer* owner) : ThreadBase(&owner->threads), gateway(owner) {
}

GatewayThread::~GatewayThread() = default;

void GatewayThread::WaitForGatewayReady() {
  while (KeepRunning() && gateway->ready.load() == 0) {
    static_cast<void>(SleepSliced(kReadyPollMs));
  }
}

bool GatewayThread::WaitWhileDiskFull() {
  if (gateway->diskFull.load() == 0) {
    return KeepRunning();
  }
  LogLine(GetLocalizedText(kRowThreadDiskFullSuspend));
  while (KeepRunning() && gateway->diskFull.load() != 0) {
    if (!SleepSliced(kReadyPollMs)) {
      return false; // stopped while the disk is still full: no resume line
    }
  }
  if (gateway->diskFull.load() == 0) {
    LogLine(GetLocalizedText(kRowThreadDiskFullResume));
  }
  return KeepRunning();
}

void GatewayThread::WaitForStart() {
  WaitForGatewayReady();
  const uint32_t delay = SettingSeconds(keyname::ThreadStartupDelay);
  if (delay != 0 && KeepRunning()) {
    static_cast<void>(SleepSliced(delay * 1000));
  }
}

bool GatewayServer::StartWorkerThreads(int32_t connectionType) {
  // 1. IPv6 listeners only where IPv6 sockets can be made.
  const bool ipv6Listeners = (NetworkFlags() & kNetIpv6Sockets) != 0 &&
                             Config().GetIntByName(keyname::InboundSMTPIPv6) != 0;
  auto* housekeeping = new HousekeepingThread(this);
  if (housekeeping->Start(false) == 0) {
    delete housekeeping;
    LogLineWithTime(GetLocalizedText(kRowClockThreadNotStarted));
    return false;
  }
  // Without it every delivery thread syncs after its own removals.
  auto* removalThread = new RemovalSyncThread(this);
  if (removalThread->Start(false) == 0) {
    delete removalThread;
  }
  // Without them the connection managers' polls write the retry states themselves.
  for (QueueManager* queues : {&internalQueues, &internetQueues}) {
    auto* writer = new ControlFileWriterThread(this, *queues);
    if (writer->Start(false) == 0) {
      delete writer;
    }
  }
  // Connection types 0 and 2 deliver to the Internet; a scheduler that cannot be started ends
  // the start-up of threads silently.
  if (connectionType == 0 || connectionType == 2) {
    auto* scheduler = new OutboundScheduler(this);
    if (scheduler->Start(true) == 0) {
      delete scheduler;
      return true;
    }
  }
  // The internal server's queues are delivered whatever the connection type; a manager that
  // cannot be started ends the start-up of threads silently.
  auto* exchangeManager = new ExchangeConnectionManager(this);
  if (exchangeManager->Start(true) == 0) {
    delete exchangeManager;
    return true;
  }
  // 5. The SMTP listeners (connection types 0 and 1).
  if (connectionType == 0 || connectionType == 1) {
    static_cast<void>(StartSmtpListeners(ipv6Listeners));
  }
  // 6. The auto-white-list peer listener; a failed start ends the start-up of threads silently.
  if (!StartAwlPeerListener(*this)) {
    return true;
  }
  // 7. The checksum-service listeners (with "InboundCCS").
  static_cast<void>(StartChecksumServiceListeners());
  return true;
}

uint32_t CheckDiskSpace(GatewayServer& gateway, const DiskSpaceReader& reader) {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  if (reader(GetAppContext()->ProgramFolder(), freeBytes, totalBytes) == 0) {
    return 0;
  }
  const auto alert =
      static_cast<uint32_t>(GatewayServer::Config().GetIntByName(keyname::DiskFullAlert));
  gateway.diskFreeBytes.store(freeBytes);
  const int32_t full = freeBytes < alert ? 1 : 0;
  if (gateway.diskFull.exchange(full) != full) {
    // Once per change: what is left, and what the listeners do about it.
    const SharedString freeText = DiskSpaceText(freeBytes);
    LogLineWithTime(full != 0
                        ? ReplaceTwoTags(GetLocalizedText(kRowDiskFullNow), "<FREE>",
                                         freeText.CStr(), "<ALERT>", DiskSpaceText(alert).CStr())
                        : ReplaceTag(GetLocalizedText(kRowDiskNoLongerFull), "<FREE>", freeText));
  }
  return alert;
}

uint32_t CheckDiskSpace(GatewayServer& gateway) {
  return CheckDiskSpace(gateway, GetDiskSpace);
}

void PurgeHistory(GatewayServer& /*gateway*/) {
  const ConfigStore& config = GatewayServer::Config();
  const int32_t days = config.GetIntByName(keyname::HistPurgeDays);
  if (config.GetIntByName(keyname::KeepMessageFile) == 0 || days <= 0) {
    return;
  }
  SharedString root = FolderPath(config.GetTextByName(keyname::HistPath));
  if (root.IsBlank()) {
    root = GetAppContext()->ProgramFolder();
  }
  PurgeHistoryFolder(root, "HIST-IN", static_cast<uint32_t>(days));
  PurgeHistoryFolder(root, "HIST-OUT", static_cast<uint32_t>(days));
}

RemovalSyncThread::RemovalSyncThread(GatewayServer* owner) : GatewayThread(owner) {
}

RemovalSyncThread::~RemovalSyncThread() = default;

uint32_t RemovalSyncThread::Run() {
  gateway->removalSyncs.Run([this] { return KeepRunning(); });
  return 1;
}

ControlFileWriterThread::ControlFileWriterThread(GatewayServer* owner, QueueManager& queues)
    : GatewayThread(owner), queues_(queues) {
}

ControlFileWriterThread::~ControlFileWriterThread() = default;

uint32_t ControlFileWriterThread::Run() {
  WaitForGatewayReady();
  queues_.RunControlFileWriter([this] { return KeepRunning(); });
  return 1;
}

HousekeepingThread::HousekeepingThread(GatewayServer* owner)
    : GatewayThread(owner), diskSpace_(GetDiskSpace) {
  const uint32_t dumpMinutes = SettingSeconds(keyname::DumpConnectionStatisticLogEvery);
  if (dumpMinutes != 0) {
    dumpTimetable_ = std::make_unique<Timetable>();
    dumpTimetable_->AddEntry(kEveryDay, "00:00", "23:59", dumpMinutes * 60);
    dumpTimetable_->MarkRun();
  }
  // The window of five minutes is shorter than the period of six: one run per day.
  dailyTimetable_.AddEntry(kEveryDay, "00:00", "00:05", 360);
  dailyTimetable_.MarkRun();
  rateResetTimetable_.AddEntry(kEveryDay, "00:00", "23:59",
                               SettingSeconds(keyname::OutboundSMTPRateReset));
  rateResetTimetable_.MarkRun();
  serviceCheckTimetable_.AddEntry(kEveryDay, "00:00", "23:59",
                                  SettingSeconds(keyname::SLSCheckEvery));
  serviceCheckTimetable_.MarkRun();
  nextCacheExpiry_ = StampSecondsNow() + kCacheExpirySeconds;
}

HousekeepingThread::~HousekeepingThread() = default;

uint32_t HousekeepingThread::Run() {
  while (KeepRunning()) {
    Tick();
    static_cast<void>(SleepSliced(kTickMs));
  }
  return 1;
}

void HousekeepingThread::Tick() {
  GatewayServer& server = *gateway;
  if (server.serverLog.ScreenFlag()) {
    server.DrawStatusLine();
  }
  if (server.requests[kRequestStatusDump].exchange(0) != 0) {
    static_cast<void>(server.WriteStatusDump());
  }
  if (dumpTimetable_ != nullptr && dumpTimetable_->IsDue()) {
    static_cast<void>(server.WriteStatusDump());
    dumpTimetable_->MarkRun();
  }
  if (dailyTimetable_.IsDue()) {
    dailyTimetable_.MarkRun();
    RunDailyTasks();
  }
  if (rateResetTimetable_.IsDue()) {
    server.ClearOutboundRateCounters();
    rateResetTimetable_.MarkRun();
  }
  if (serviceCheckTimetable_.IsDue()) {
    serviceCheckTimetable_.MarkRun();
    RunServiceChecks();
  }
  const StampSeconds now = StampSecondsNow();
  // Unsigned stamp arithmetic, as the timetables use it.
  if (static_cast<int32_t>(now - nextCacheExpiry_) >= 0) {
    server.ExpireCaches();
    nextCacheExpiry_ = StampSecondsNow() + kCacheExpirySeconds;
  }
  server.StartQueuedProcessing();
  server.FlushFiles();
  static_cast<void>(CheckDiskSpace(server, diskSpace_));
  // After a burst of mail (large bodies above all) the heaps hold free memory the next burst may
  // never need: it goes back to the system once, when the last session and worker have ended.
  const bool idle = server.IsIdle() != 0;
  if (idle && !wasIdle_) {
    ReturnFreeHeapMemory();
  }
  wasIdle_ = idle;
}

void HousekeepingThread::RunServiceChecks() {
  GatewayServer& server = *gateway;
  if (server.IsIdle() == 0) {
    return; // skipped until the next period
  }
  // Threads still waiting to start hold back until the tests are over.
  server.ready.store(0);
  int32_t reported = 0;
  CheckInboundDomainMx(server, reported);
  server.CheckDomainBlockListServices();
  server.CheckExclusionListServices();
  server.CheckCountryService();
  server.CheckSurblServices();
  server.CheckSenderBaseService();
  server.CheckChecksumService();
  server.CheckWhiteListPeers();
  server.ready.store(1);
}

void HousekeepingThread::RunDailyTasks() {
  GatewayServer& server = *gateway;
  const ConfigStore& config = GatewayServer::Config();
  server.ClearDailyCounters();
  PurgeHistory(server);
  server.serverLog.Purge();
  if (server.IsIdle() != 0) {
    if (config.GetIntByName(keyname::OutboundAddressWhiteListAutoPack) != 0) {
      PackAutoWhiteList(server);
    }
    if (config.GetIntByName(keyname::InboundAddressBlackListAutoPack) != 0) {
      PackInboundAddressBlackList(server);
    }
  }
}

} // namespace brask
