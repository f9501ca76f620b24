// The run routine: restart loop, start-up order of a pass, serve loop, wait loop and stop.
#include "gateway/run_server.h"

#include "classifiers/gateway_bayes.h"
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/counter_floors.h"
#include "config/external_program.h"
#include "config/platform/service_control.h"
#include "delivery/dsn_message.h"
#include "foundation/console_screen.h"
#include "foundation/date_time.h"
#include "foundation/file_failure.h"
#include "foundation/file_stamp.h"
#include "foundation/lock_file.h"
#include "foundation/log.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/process_end.h"
#include "foundation/platform/process_info.h"
#include "foundation/platform/system_error.h"
#include "foundation/process_constants.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "gateway/gateway_thread.h"
#include "gateway/platform/server_process.h"
#include "gateway/server_entry.h"
#include "mailformat/spool_folders.h"
#include "net/dns_answer_cache.h"
#include "net/dns_resolver.h"
#include "net/network_startup.h"
#include "senderchecks/bad_recipients.h"
#include "senderchecks/gateway_caches.h"
#include "senderchecks/gateway_lists.h"
#include "senderchecks/grey_listing.h"

#include <algorithm>
#include <memory>

namespace brask {
namespace {

#include "gateway/run_rows.inc"

constexpr const char* kServerLockName = "ZAZADARA.DAD";
constexpr const char* kProductName = "Brask";
// The answers the DNS client keeps (each only for its records' TTL): the block-list, white-list,
// URI-list and SPF names that the checks of many messages ask again and again.
constexpr uint32_t kDnsAnswerCacheEntries = 4096;
constexpr uint32_t kFreshBootMs = 300000;
constexpr uint32_t kConfirmSeconds = 60;
constexpr uint32_t kConfirmSliceMs = 100;
constexpr int32_t kAllLanguages = 31;

const ConfigStore& Store() {
  return *GetAppContext()->GetConfig();
}

// "Brask v3.49 (<system>[ Service])".
SharedString TitleText(AppContext& app) {
  SharedString text = SharedString(kProductVersionText) + " (" + app.GetWindowsVersionName();
  if (IsServiceMode()) {
    text += " Service";
  }
  return text + ")";
}

void SetRequests(GatewayServer& gateway, int32_t first, int32_t second) {
  gateway.requests[first].store(1);
  gateway.requests[second].store(1);
}

// Acts on the first signal file found, in their order of precedence.
void TakeSignalFiles(GatewayServer& gateway, AppContext& app) {
  if (TakeSignalFile("OSMTP.sig")) {
    SetRequests(gateway, kRequestDeliverInternet, kRequestDeliverInternal);
  } else if (TakeSignalFile("Stat.sig")) {
    gateway.requests[kRequestStatusDump].store(1);
  } else if (TakeSignalFile("OQueue.sig")) {
    SetRequests(gateway, kRequestQueueDisplayInternet, kRequestQueueDisplayInternal);
  } else if (TakeSignalFile("SendLog.sig")) {
    int threadNumber = 0;
    (void)gateway.SendLogFileMail(threadNumber, SharedString()); // failures are logged
  } else if (TakeSignalFile("AWLPA.sig")) {
    PackAutoWhiteList(gateway);
  } else if (TakeSignalFile("ABLPA.sig")) {
    PackInboundAddressBlackList(gateway);
  } else if (TakeSignalFile("Quit.sig")) {
    app.Stop();
  }
}

bool IsFileOpenable(const SharedString& path) {
  return !FileExists(path) || IsFileUnlocked(path);
}

// What a start-up attempt of a pass came to.
enum class StartResult {
  kServing,
  kRetry, // tried again after the next wait
  kEnd,   // the lock file cannot be had: the process ends (kPassLockRefused)
};

// Without the server lock the pass cannot serve, and waiting does not help: another instance ends
// only when someone stops it, and a folder that refuses the file stays so. Logs why the process
// ends and sets the exit status: kExitAnotherInstance while another process holds the file, else 1.
void LogLockRefused(const LockFile& serverLock, int& exitStatusOut) {
  FileFailure failure = LastFileFailure();
  ForgetFileFailure();
  const SharedString file = failure.path.IsEmpty() ? serverLock.Name() : failure.path;
  if (FileErrorReasonOf(failure.systemError) == FileErrorReason::kHeld) {
    LogLineWithTime(GetLocalizedText(kRowAlreadyRunning));
    LogLineWithTime(ReplaceTag(GetLocalizedText(kRowAnotherInstanceEnds), "<FILE>", file));
    exitStatusOut = kExitAnotherInstance;
    return;
  }
  LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowLockFileUnusable), "<REASON>",
                                 FileErrorReasonText(failure.systemError).CStr(), "<FILE>",
                                 file.CStr()));
  exitStatusOut = 1;
}

// Start-up of a pass: lock file, data files, validation, loads, threads, the start-up mail.
StartResult TryStart(GatewayServer& gateway, LockFile& serverLock, bool firstPass,
                     int& exitStatusOut) {
  if (!serverLock.Acquire(1)) {
    LogLockRefused(serverLock, exitStatusOut);
    return StartResult::kEnd;
  }
  // From here on spool names and generated ids go on from where the last start left them, not
  // from the clock: only the holder of the lock keeps the counters file.
  AppContext* app = GetAppContext();
  app->KeepCountersIn(app->ProgramFolder() + kCounterFileName);
  gateway.ContinueGeneratedIds(app->Floors());
  if (gateway.ImportDataFiles() == 0) {
    LogLineWithTime(GetLocalizedText(kRowDataFilesLocked));
    LogLineWithTime(GetLocalizedText(kRowPanelModifying));
    LogLineWithTime(GetLocalizedText(kRowRetryLocking));
    return StartResult::kRetry;
  }
  if (!gateway.ValidateConfig()) {
    return StartResult::kRetry;
  }
  (void)InitBayes(gateway);
  (void)InitAutoWhiteList(gateway);
  (void)InitInboundAddressBlackList(gateway);
  (void)InitGreyListing(gateway);
  (void)InitChecksumServiceList(gateway);
  (void)InitSenderCheckCaches(gateway);
  (void)LoadBadRecipientList(gateway);
  PurgeHistory(gateway);
  const ConfigStore& config = Store();
  if (IsServiceMode() && config.GetIntByName(keyname::ForceScreenOutput) == 0) {
    LogLineWithTime(GetLocalizedText(kRowScreenLoggingDisabled));
    LogLine("", false);
    gateway.SetLogScreen(false);
  }
  int32_t connectionType = config.GetIntByName(keyname::ConnectionTyp);
  if (connectionType < 0 || connectionType > 3) {
    connectionType = 0;
  }
  (void)gateway.StartWorkerThreads(connectionType); // a failure is logged; the pass serves on
  // Messages left in the spool by the last run: processing first, then delivery.
  gateway.ReloadInboundSpool();
  gateway.ReloadOutboundSpool();
  // The start-up mail of this pass carries the lines logged since the log was opened; the log
  // stops collecting and the collected lines are dropped whether a mail went out or not.
  (void)gateway.SendPassStartupMail(firstPass);
  gateway.serverLog.SetCollect(false);
  gateway.ready.store(1);
  return StartResult::kServing;
}

} // namespace

void LogProcessingCpuTime(const GatewayServer& gateway) {
  const uint64_t inbound = gateway.processedMessages[0].load();
  const uint64_t outbound = gateway.processedMessages[1].load();
  if (inbound == 0 && outbound == 0) {
    return;
  }
  const auto number = [](uint64_t value) {
    SharedString text;
    text.AppendUInt64(value, 10);
    return text;
  };
  SharedString line = GetLocalizedText(kRowProcessingCpuTime);
  line = ReplaceTag(line, "<INMS>", number(gateway.processingCpuMicroseconds[0].load() / 1000));
  line = ReplaceTag(line, "<OUTMS>", number(gateway.processingCpuMicroseconds[1].load() / 1000));
  line = ReplaceTag(line, "<IN>", number(inbound));
  line = ReplaceTag(line, "<OUT>", number(outbound));
  LogLineWithTime(line);
  // Each direction's time split at the start of the hand-off to delivery.
  for (const size_t direction : {size_t{0}, size_t{1}}) {
    const uint64_t count = gateway.processedMessages[direction].load();
    if (count == 0) {
      continue;
    }
    const uint64_t total = gateway.processingCpuMicroseconds[direction].load();
    const uint64_t handOff = std::min(gateway.handOffCpuMicroseconds[direction].load(), total);
    line =
        GetLocalizedText(direction == 0 ? kRowProcessingCpuSplit : kRowProcessingCpuSplitOutbound);
    line = ReplaceTag(line, "<FILTERMS>", number((total - handOff) / 1000));
    line = ReplaceTag(line, "<HANDOFFMS>", number(handOff / 1000));
    line = ReplaceTag(line, direction == 0 ? "<IN>" : "<OUT>", number(count));
    LogLineWithTime(line);
  }
}

void StopPassThreads(GatewayServer& gateway, int exitCode, uint32_t dueJob, LockFile& serverLock,
                     uint32_t waitSeconds) {
  if (gateway.threads.StopAll(GetLocalizedText(kRowSignalingThreads), waitSeconds) != 0) {
    return;
  }
  IntArray numbers;
  (void)gateway.threads.KillRemaining(numbers);
  if (numbers.Count() == 0 && gateway.threads.Count() == 0) {
    return; // the last ones ended while being listed
  }
  for (uint32_t i = 1; i <= numbers.Count(); ++i) {
    LogThreadStillRunning(static_cast<uint32_t>(*numbers.At(i)));
  }
  if (numbers.Count() == 0) {
    LogLineWithTime(GetLocalizedText(kRowThreadsStillStarting));
  }
  if (exitCode == kPassRunJob) {
    RunJob(dueJob);
  }
  LogLine(GetLocalizedText(kRowServerStopped), false);
  serverLock.Release();
  if (exitCode == kPassStop || exitCode == kPassLockRefused) {
    EndProcessNow(1);
  }
  ExecuteProgramAgain(1);
}

namespace {

// Runs the serve loop until the pass's exit code is known; exitStatusOut is set with
// kPassLockRefused.
int Serve(GatewayServer& gateway, AppContext& app, LockFile& serverLock, bool firstPass,
          DialUpUse& startupLink, uint32_t& dueJobOut, int& exitStatusOut) {
  bool started = false;
  bool firstRound = true;
  while (app.IsRunning()) {
    if (IsServicePaused()) {
      app.SleepWhileRunning(1); // paused: no start attempt, no tests, no polling
      continue;
    }
    if (!started) {
      const StartResult result = TryStart(gateway, serverLock, firstPass, exitStatusOut);
      if (result == StartResult::kEnd) {
        return kPassLockRefused;
      }
      started = result == StartResult::kServing;
    }
    if (firstRound) {
      // The link taken at start-up is given back after its keep-open time.
      firstRound = false;
      const int code = gateway.CloseDialUpAfterKeepOpen(startupLink, 0);
      if (code != 0 && gateway.dialUp != nullptr) {
        LogLineWithTime(gateway.dialUp->ErrorText(code));
      }
    }
    if (HasConfigurationChanged(gateway) != 0) {
      LogLineWithTime(GetLocalizedText(kRowRestartConfigChanged));
      return kPassRestart;
    }
    if (TakeSignalFile("Restart.sig")) {
      LogLineWithTime(GetLocalizedText(kRowRestartSignalFile));
      return kPassRestart;
    }
    uint32_t job = FindDueJob();
    if (job != 0) {
      LogLineWithTime(GetLocalizedText(kRowRestartJobFiles));
      dueJobOut = job;
      return kPassRunJob;
    }
    if (WaitAndPollSignals(gateway, app) == 0) {
      return kPassStop;
    }
  }
  return kPassStop;
}

// Opens the outbound link at start-up when "DialUpOutboundAtStartUp" is 1, or 0 with an
// "SMTPIPAddress"; a failure is logged with the dial-up error text.
void OpenLinkAtStartup(GatewayServer& gateway, DialUpUse& useOut) {
  const ConfigStore& config = Store();
  int32_t mode = config.GetIntByName(keyname::DialUpOutboundAtStartUp);
  bool open = mode == 1 || (mode == 0 && !config.GetTextByName(keyname::SMTPIPAddress).IsBlank());
  if (!open) {
    return;
  }
  int code = gateway.OpenOutboundLink(useOut, 0, false);
  if (code != 0 && gateway.dialUp != nullptr) {
    LogLineWithTime(gateway.dialUp->ErrorText(code));
  }
}

void LogStartLines(GatewayServer& gateway, AppContext& app) {
  const ConfigStore& config = Store();
  LogLine(ReplaceTag(GetLocalizedText(kRowRunningOn), "<HOST>", gateway.localHostText), false);
  if (gateway.verbose != 0) {
    StringArray texts;
    gateway.localHost.GetEntryTexts(texts, true);
    for (uint32_t i = 1; i <= texts.Count(); ++i) {
      LogLine(ReplaceTag(GetLocalizedText(kRowRunningOn), "<HOST>", *texts.At(i)), false);
    }
    const SharedString& fqdn = config.GetTextByName(keyname::SMTPMainMachineName);
    if (!fqdn.IsBlank()) {
      LogLine(ReplaceTag(GetLocalizedText(kRowWithFqdn), "<NAME>", fqdn), false);
    }
  }
  gateway.SetNdrSenderAddress();
  LogLine("", false);
  LogLineWithTime(ReplaceTag(GetLocalizedText(kRowTempDirectory), "<FOLDER>", app.GetTempFolder()));
  LogLineWithTime(
      ReplaceTag(GetLocalizedText(kRowProgramDirectory), "<FOLDER>", app.ProgramFolder()));
  LogLine("", false);
}

void DrawTitle(ConsoleScreen* screen, const SharedString& title) {
  if (screen == nullptr) {
    return;
  }
  LockGuard guard(*screen);
  screen->HideCursor();
  screen->UseBlackOnCyan();
  screen->Clear();
  screen->WriteAt(0, 1, title);
  screen->WriteAt(1, 1, kBannerNotice);
  screen->UseWhiteOnBlue();
}

// One pass: start-up steps, serve loop, stop sequence. Returns the pass's exit code; with
// kPassLockRefused exitStatusOut is the process's exit status.
int RunPass(bool firstPass, int& exitStatusOut) {
  AppContext* app = CreateAppContext();
  app->SetTextCodePage(kTextKindWindows);
  SharedString title = TitleText(*app);
  SetConsoleTitle(kProductVersionText);
  WriteConsoleLine("");
  WriteConsoleLine(title);
  WriteConsoleLine(kBannerNotice);
  WriteConsoleLine("");
  app->SetIgnoreClose(IsServiceMode());
  RegisterConfigKeys();
  const ConfigStore& config = Store();
  SharedString tempPath = config.GetTextByName(keyname::TempPath);
  app->AddTempFolderCandidate(tempPath.IsBlank() ? app->ProgramFolder() + "TEMP/" : tempPath);
  NetworkStartup();
  app->SelectLanguage(config.GetTextByName(keyname::Language), kAllLanguages);
  auto gateway = std::make_unique<GatewayServer>();
  SetLogSink(&gateway->serverLog);
  DrawTitle(CreateConsoleScreen(config.GetIntByName(keyname::ScreenMono) != 0), title);
  int32_t delay = config.GetIntByName(keyname::StartupDelayFresh);
  if (firstPass && TickCount() < kFreshBootMs && delay > 0) {
    app->SleepWhileRunning(static_cast<uint32_t>(delay));
  }
  gateway->versionText = kProductVersionText;
  gateway->OpenServerLog();
  RegisterConfigKeyIds();
  LogLineWithTime(ReplaceTag(GetLocalizedText(kRowServerStarted), "<VERSION>", title));
  SetProductNameText(kProductName);
  // Delivery reports of this pass: how many addresses a report lists, its layout, and the name in
  // the diagnostic type of its status fields.
  SetDsnMaxAddressDisplay(config.GetIntByName(keyname::DSNMaxAddressDisplay));
  SetDsnFormat(config.GetIntById(keyid::DSNFormat));
  SetDsnDiagnosticType(SharedString(kProductName));
  (void)CreateSpoolFolders(); // a folder that cannot be made fails the validation's checks
  DialUpUse linkUse;
  OpenLinkAtStartup(*gateway, linkUse);
  // The port every DNS server is asked on; a value that is no port keeps 53.
  const int32_t dnsPort = config.GetIntByName(keyname::NameServerPort);
  SetDnsServerPort(dnsPort > 0 && dnsPort <= 65535 ? dnsPort : 53);
  // Every pass begins without cached DNS answers.
  SetDnsAnswerCacheLimit(kDnsAnswerCacheEntries);
  SharedString serversText;
  (void)gateway->mainRouter.ConfigureDnsServers(config.GetTextByName(keyname::NameServer),
                                                serversText);
  (void)gateway->ResolveMachineName();
  LogStartLines(*gateway, *app);
  LockFile serverLock;
  serverLock.SetName(kServerLockName);

  uint32_t dueJob = 0;
  int exitCode = Serve(*gateway, *app, serverLock, firstPass, linkUse, dueJob, exitStatusOut);

  StopPassThreads(*gateway, exitCode, dueJob, serverLock, kPassStopWaitSeconds);
  LogProcessingCpuTime(*gateway);
  if (exitCode == kPassRunJob) {
    RunJob(dueJob);
  }
  NetworkShutdown();
  LogLine(GetLocalizedText(kRowServerStopped), false);
  serverLock.Release();
  gateway->CloseLogWindow();
  SetLogSink(nullptr);
  gateway.reset();
  DestroyConsoleScreen();
  DeleteAppContext();
  return exitCode;
}

} // namespace

int RunServer() {
  bool firstPass = true;
  for (;;) {
    int exitStatus = 0;
    const int exitCode = RunPass(firstPass, exitStatus);
    if (exitCode == kPassStop) {
      return 0;
    }
    if (exitCode == kPassLockRefused) {
      return exitStatus;
    }
    firstPass = false;
  }
}

int WaitAndPollSignals(GatewayServer& gateway, AppContext& app) {
  StampSeconds start = StampSecondsNow();
  int32_t interval = Store().GetIntById(keyid::Interval);
  if (interval < 1) {
    interval = 1; // 0 would make the serve loop spin without polling
  }
  while (app.IsRunning() && StampSecondsNow() - start < static_cast<StampSeconds>(interval)) {
    if (IsServicePaused()) {
      return 1;
    }
    if (app.IsKeyWaiting()) {
      switch (app.ReadKey()) {
      case kKeyEscape:
        if (ConfirmTerminate(app) != 0) {
          return 0;
        }
        break;
      case 'Q':
        SetRequests(gateway, kRequestQueueDisplayInternet, kRequestQueueDisplayInternal);
        break;
      case 'R':
        SetRequests(gateway, kRequestDeliverInternet, kRequestDeliverInternal);
        break;
      case 'S':
        gateway.requests[kRequestStatusDump].store(1);
        break;
      default:
        break;
      }
    }
    if (AnySignalFile()) {
      TakeSignalFiles(gateway, app);
    }
    app.SleepWhileRunning(1);
  }
  return 1;
}

int ConfirmTerminate(AppContext& app) {
  LogLine("", false);
  LogLine(GetLocalizedText(kRowTerminateQuestion), false);
  uint32_t start = TicksNow();
  while (TicksNow() - start < kConfirmSeconds * 1000) {
    if (app.IsKeyWaiting()) {
      int32_t key = app.ReadKey();
      if (key == 'J' || key == 'O' || key == 'Y') {
        return 1;
      }
      if (key == 'N') {
        break;
      }
    }
    PauseTicks(kConfirmSliceMs);
  }
  LogLine(GetLocalizedText(kRowResumes), false);
  return 0;
}

int HasConfigurationChanged(const GatewayServer& gateway) {
  const ConfigStore& config = Store();
  const WatchedFile* dataFiles[] = {&gateway.blockFileStamp, &gateway.userFileStamp,
                                    &gateway.aliasFileStamp};
  bool changed = config.HasChangedFiles();
  for (const WatchedFile* file : dataFiles) {
    changed = changed || file->HasChanged();
  }
  if (!changed || !config.AreFilesUnlocked()) {
    return 0;
  }
  for (const WatchedFile* file : dataFiles) {
    if (!file->Path().IsBlank() && !IsFileOpenable(file->Path())) {
      return 0;
    }
  }
  return 1;
}

uint32_t FindDueJob() {
  const ConfigStore& config = Store();
  const StringArray& sources = config.GetTextListByName(keyname::JobSourceFile);
  const StringArray& targets = config.GetTextListByName(keyname::JobTargetFile);
  for (uint32_t n = 1; n <= sources.Count() && n <= targets.Count(); ++n) {
    const SharedString& source = *sources.At(n);
    const SharedString& target = *targets.At(n);
    FileStamp sourceStamp;
    if (source.IsBlank() || target.IsBlank() || !GetFileStamp(source, sourceStamp)) {
      continue;
    }
    FileStamp targetStamp;
    if (!GetFileStamp(target, targetStamp) || !(targetStamp == sourceStamp)) {
      return n;
    }
  }
  return 0;
}

void RunJob(uint32_t n) {
  const ConfigStore& config = Store();
  const StringArray& programs = config.GetTextListByName(keyname::JobExe);
  if (n == 0 || n > programs.Count() || programs.At(n)->IsBlank()) {
    return;
  }
  const StringArray& parameters = config.GetTextListByName(keyname::JobExePara);
  SharedString arguments = n <= parameters.Count() ? *parameters.At(n) : SharedString();
  ExternalProgram program(GetAppContext()->ProgramFolder() + *programs.At(n), arguments, 0);
  program.SetTimeout(config.GetIntByName(keyname::JobExeTimeout));
  (void)program.RunExternalProgram(config.GetIntByName(keyname::JobExeNewConsole) != 0,
                                   config.GetIntByName(keyname::JobExeVerbose) != 0);
}

// ---- GatewayServer: log window and notification sender ----

void GatewayServer::ConfigureServerLog(bool screenFlag, ConsoleWindow* window) {
  const ConfigStore& config = Config();
  serverLog.Configure(screenFlag, config.GetIntByName(keyname::WriteLogFile) != 0, window, "KQ",
                      config.GetTextByName(keyname::LogPath),
                      static_cast<uint32_t>(config.GetIntByName(keyname::LogFilePurgeDays)),
                      GetAppContext()->TextCodePage(),
                      config.GetIntByName(keyname::LogFileDataType));
}

void GatewayServer::OpenServerLog() {
  logWindow.reset();
  ConsoleScreen* screen = GetConsoleScreen();
  if (screen != nullptr) {
    logWindow = std::make_unique<ConsoleWindow>();
    LockGuard guard(*screen);
    logWindow->Create(*screen, 2, 0, static_cast<int16_t>(screen->Height() - 2),
                      static_cast<int16_t>(screen->Width() - 1));
  }
  ConfigureServerLog(true, logWindow.get());
  serverLog.SetCollect(true);
  serverLog.SetScreenRow(0);
}

void GatewayServer::SetLogScreen(bool screenFlag) {
  ConfigureServerLog(screenFlag, logWindow.get());
}

void GatewayServer::CloseLogWindow() {
  ConfigureServerLog(false, nullptr);
  logWindow.reset();
}

void GatewayServer::SetNdrSenderAddress() {
  const ConfigStore& config = Config();
  SharedString domain = GetMachineName();
  const StringArray& inboundDomains = config.GetTextListByName(keyname::ExchInboundDomain);
  if (inboundDomains.Count() > 0 && !inboundDomains.At(1)->IsBlank()) {
    domain = *inboundDomains.At(1);
  }
  SharedString address = config.GetTextByName(keyname::NDRFromAddress);
  if (!IsValidMailAddress(address)) {
    address.Trim();
    if (address.IsBlank()) {
      address = "postmaster@" + domain;
    } else {
      if (address.Find(TextSlice("@", 1)) < 0) {
        address += "@";
      }
      address += domain;
    }
  }
  generatedMailSender = address;
}

} // namespace brask
