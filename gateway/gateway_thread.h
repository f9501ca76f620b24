// The base of every gateway thread, the housekeeping thread (the server's clock) and the removal
// sync thread.
//
// GatewayThread: a ThreadBase registered with the gateway's thread registry, with the two
// start-up waits. Processing threads call WaitForGatewayReady; listeners, the connection manager
// and the scheduler call WaitForStart at the beginning of their Run.
//
// HousekeepingThread: one per pass, started first by GatewayServer::StartWorkerThreads (then the
// RemovalSyncThread). It wakes once a second and does what is due by time (Tick). Its timetables
// are built anew in every pass, so the first scheduled dump, rate reset and service check come one
// period after the start, and the first daily run at the next midnight window.
#pragma once

#include "foundation/date_time.h"
#include "foundation/shared_string.h"
#include "foundation/thread_base.h"
#include "foundation/timetable.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace brask {

class GatewayServer;
class QueueManager;

class GatewayThread : public ThreadBase {
public:
  // Registers with gateway->threads; the gateway is not owned and must outlive the thread.
  explicit GatewayThread(GatewayServer* gateway);
  ~GatewayThread() override;

  // Returns when the gateway's ready flag is 1, or when the thread is to stop.
  void WaitForGatewayReady();
  // WaitForGatewayReady, then, while the thread is to run on, "ThreadStartupDelay" seconds in
  // slices that end early on a stop.
  void WaitForStart();
  // While the gateway's disk-full flag is set: logs that the thread is suspended, waits in
  // 100 ms steps while the thread is to run, and logs the resumption when the flag cleared.
  // Returns whether the thread is to run on.
  bool WaitWhileDiskFull();

protected:
  GatewayServer* gateway;
};

// Reads the free bytes available to the caller and the total bytes of a path's file system;
// returns 1 on success (foundation/platform/disk_space.h has the real one).
using DiskSpaceReader =
    std::function<uint32_t(const SharedString& rootPath, uint64_t& freeOut, uint64_t& totalOut)>;

// Reads the free space of the program folder into gateway.diskFreeBytes and sets gateway.diskFull
// to 1 when it is below "DiskFullAlert" bytes, else to 0. Returns that setting's value, or 0 (flag
// and bytes unchanged) when the free space cannot be read.
uint32_t CheckDiskSpace(GatewayServer& gateway, const DiskSpaceReader& reader);
uint32_t CheckDiskSpace(GatewayServer& gateway);

// With "KeepMessageFile" and "HistPurgeDays" not 0: deletes the history files of "HIST-IN" and
// then "HIST-OUT" below "HistPath" (the program folder when blank) that are that many days old.
void PurgeHistory(GatewayServer& gateway);

// The thread of the gateway's removal syncs (delivery/removal_syncs.h): one per pass, started
// before the delivery threads; it ends once asked to and nothing handed over waits any more.
class RemovalSyncThread : public GatewayThread {
public:
  explicit RemovalSyncThread(GatewayServer* gateway);
  ~RemovalSyncThread() override;

  // Runs gateway->removalSyncs until the thread is stopped. Returns 1.
  uint32_t Run() override;
};

// The thread of one queue manager's control file writer (QueueManager::RunControlFileWriter): one
// per manager and pass, started before the delivery threads, so that the connection manager's poll
// never waits for the writes of waiting messages' retry states. It waits for the gateway to be
// ready, and ends within one bounded batch of writes once asked to.
class ControlFileWriterThread : public GatewayThread {
public:
  ControlFileWriterThread(GatewayServer* gateway, QueueManager& queues);
  ~ControlFileWriterThread() override;

  // Runs the writer until the thread is stopped. Returns 1.
  uint32_t Run() override;

private:
  QueueManager& queues_;
};

// Seconds between two cache expiries.
inline constexpr uint32_t kCacheExpirySeconds = 900;

class HousekeepingThread : public GatewayThread {
public:
  // Reads "DumpConnectionStatisticLogEvery", "OutboundSMTPRateReset" and "SLSCheckEvery", builds
  // the timetables and marks each run now; the first cache expiry is 900 seconds from now.
  explicit HousekeepingThread(GatewayServer* gateway);
  ~HousekeepingThread() override;

  // Tick once a second until the thread is stopped. Returns 1.
  uint32_t Run() override;
  // One round of the loop, without the wait: status line, dump on request or by schedule, daily
  // tasks, rate reset, service checks, cache expiry, queued processing, flushing, disk space,
  // and the heaps' free memory given back when the gateway has just turned idle.
  void Tick();

  // For tests: reads the disk space through reader instead of the file system.
  void SetDiskSpaceReader(DiskSpaceReader reader) { diskSpace_ = std::move(reader); }

  StampSeconds NextCacheExpiry() const { return nextCacheExpiry_; }

private:
  void RunDailyTasks();
  // When the gateway is idle: the own-MX check, the zone-group tests and the country and
  // SenderBase service tests, with the ready flag cleared meanwhile.
  void RunServiceChecks();

  std::unique_ptr<Timetable> dumpTimetable_; // null when "DumpConnectionStatisticLogEvery" is 0
  Timetable dailyTimetable_;
  Timetable rateResetTimetable_;
  Timetable serviceCheckTimetable_;
  StampSeconds nextCacheExpiry_ = 0;
  DiskSpaceReader diskSpace_;
  bool wasIdle_ = true; // the gateway was idle at the last tick
};

} // namespace brask
