// The outbound scheduler, the delivery threads of the Internet queues, the ETRN thread, the
// smart host's AUTH credentials and the release of the dial-up link.
#include "delivery/outbound_delivery.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/dsn_message.h"
#include "delivery/exchange_delivery.h"
#include "delivery/recipient_merge.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/password_scramble.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "mailformat/envelope_match.h"
#include "net/dns_resolver.h"
#include "net/host_resolve.h"
#include "net/socket.h"
#include "net/tls_peer_check.h"
#include "senderchecks/bad_recipients.h"

namespace brask {

namespace {

#include "delivery/outbound_delivery_rows.inc"

const ConfigStore& Settings() {
  return GatewayServer::Config();
}

// Any value other than zero counts as on, negative ones included.
bool SettingOn(const char* name) {
  return Settings().GetIntByName(name) != 0;
}

// Negative values become 0. A plain cast would turn -1 into 4294967295, which as a timeout or an
// interval would mean more than a century of seconds.
uint32_t SettingNumber(const char* name) {
  const int32_t value = Settings().GetIntByName(name);
  return value < 0 ? 0 : static_cast<uint32_t>(value);
}

// Pause after a failed thread start: the failure (no memory, thread limit) outlasts a poll.
constexpr uint32_t kStartFailurePauseMs = 1000;

// The status of an ETRN attempt without a usable outbound link (dial-up failed).
constexpr uint32_t kEtrnNoDialUpConnection = 12;

// True when the domain equals a non-blank entry of the list, ASCII case ignored.
bool DomainListed(const StringArray& list, const SharedString& domain) {
  // Positions in these arrays start at 1, so the last valid one equals Count().
  for (uint32_t position = 1; position <= list.Count(); ++position) {
    SharedString entry;
    if (list.GetAt(position, entry) && !entry.IsBlank() &&
        TextSlice(entry).EqualsNoCaseExact(TextSlice(domain))) {
      return true;
    }
  }
  return false;
}

// An empty list counts as blank too, since the loop then finds nothing.
bool AllBlank(const StringArray& list) {
  for (uint32_t position = 1; position <= list.Count(); ++position) {
    SharedString entry;
    if (list.GetAt(position, entry) && !entry.IsBlank()) {
      return false;
    }
  }
  return true;
}

// A "HH:MM" or "HH:MM:SS" setting as seconds of the day; false when blank or unreadable.
bool ReadTimeSetting(const char* name, uint32_t& secondsOut) {
  SharedString text = Settings().GetTextByName(name);
  text.Trim();
  TimeOfDay time;
  if (text.IsBlank() || !time.ParseText(text)) {
    return false;
  }
  // "08:30" gives 30600. The output is written only on success, so a caller must test the result
  // before using it.
  secondsOut = time.SecondsOfDay();
  return true;
}

} // namespace

// Starts from the general outbound flags and adds three options, each of which has a setting of
// its own.
SmtpClientOptions OutboundClientOptions() {
  SmtpClientOptions options =
      ClientOptionsFrom(keyname::OutboundSMTPFlags, keyname::OutboundESMTPConvDSNNeverToNullSender);
  SetOptionBits(options, kClientDialUpTemporary,
                SettingOn(keyname::OutboundIgnoreSLSBlockingError));
  SetOptionBits(options, kClientRcptToTemporary,
                SettingOn(keyname::OutboundIgnorePermanentErrorInRcptFrom));
  SetOptionBits(options, kClientMailFromTemporary,
                SettingOn(keyname::OutboundIgnorePermanentErrorInMailFrom));
  return options;
}

ConnectionFlags OutboundConnectionFlags() {
  const bool verboseTransfer = SettingOn(keyname::VerboseTransfer);
  const bool verify = SettingOn(keyname::OutboundSMTPTLSVerify);
  ConnectionFlags flags = 0;
  SetOptionBits(flags, kOptionVerbose, verboseTransfer);
  // The TLS session log needs both settings: VerboseTLS has no effect while VerboseTransfer is
  // off.
  SetOptionBits(flags, kOptionTlsSessionLog, verboseTransfer && SettingOn(keyname::VerboseTLS));
  SetOptionBits(flags, kOptionTlsVerifyPeer, verify);
  // The revocation and DANE checks are refinements of peer verification, so both stay off while
  // verification is off, whatever their own settings say.
  SetOptionBits(flags, kOptionTlsRevocation,
                verify && SettingOn(keyname::OutboundSMTPTLSVerifyOCSPAndCLR));
  SetOptionBits(flags, kOptionTlsDane, verify && SettingOn(keyname::OutboundSMTPTLSVerifyDANE));
  return flags;
}

// Gathers the settings for one delivery attempt. DeliverOutbound calls this for each target and
// then fills in whether that target is a smart host, which is not a setting.
DeliveryProfile OutboundDeliveryProfile() {
  const ConfigStore& config = Settings();
  DeliveryProfile profile;
  profile.internalServer = false;
  profile.maxBytesSession = SettingNumber(keyname::OutboundSMTPMaxBytesSession);
  profile.maxCountSession = SettingNumber(keyname::OutboundSMTPMaxCountSession);
  profile.connectionCache = SettingOn(keyname::OutboundSMTPConnectionCache);
  profile.cacheWaitSeconds = SettingNumber(keyname::OutboundSMTPConnectionCacheWaitTime);
  profile.commandTimeout = SettingNumber(keyname::OutboundSMTPTimeout_COMMAND);
  profile.dataBeforeTimeout = SettingNumber(keyname::OutboundSMTPTimeout_DATA_Before);
  profile.dataTimeout = SettingNumber(keyname::OutboundSMTPTimeout_DATA);
  profile.dataAfterTimeout = SettingNumber(keyname::OutboundSMTPTimeout_DATA_After);
  profile.implicitTlsPort = config.GetIntByName(keyname::OutboundESMTPTLSAutoPort);
  profile.ipv6Allowed = SettingOn(keyname::OutboundSMTPIPv6);
  profile.nextTrySeconds = SettingNumber(keyname::SMTPOutboundNormalNextTry);
  profile.temporaryExpirySeconds = SettingNumber(keyname::SMTPOutboundTempExpire);
  profile.relayedDsn = SettingOn(keyname::OutboundSMTPDSNRelayed);
  // Only a permanent refusal returns a whole message at once; everything else is retried.
  profile.timeoutIsPermanent = false;
  profile.temporaryIsPermanent = false;
  profile.honorPermanent = true;
  profile.serverCheck = false;
  profile.defaultPort = config.GetIntByName(keyname::SMTPOutboundPort);
  profile.returnPathNull = SettingOn(keyname::OutboundSMTPReturnPathNull);
  return profile;
}

// One recipient in a listed domain is enough to require TLS for the whole message, since the
// answer is given per message and not per recipient.
bool IsTlsRequiredForMessage(const SpoolMessage& message) {
  // The setting is read under both spellings of its name, and a domain found in either list
  // counts.
  const StringArray& misspelt = Settings().GetTextListByName(keyname::OutboundSMTPTLSReqired);
  const StringArray& required = Settings().GetTextListByName(keyname::OutboundSMTPTLSRequired);
  // With nothing listed the answer is known, and the recipients need not be walked.
  if (AllBlank(misspelt) && AllBlank(required)) {
    return false;
  }
  for (uint32_t position = 1; position <= message.recipients.Count(); ++position) {
    EnvelopeRecipient recipient = *message.recipients.At(position);
    const SharedString& domain = recipient.Domain();
    // A recipient without a domain can match no entry and is passed over.
    if (!domain.IsBlank() && (DomainListed(misspelt, domain) || DomainListed(required, domain))) {
      return true;
    }
  }
  return false;
}

// Picks one of two configured limits. The "Excl" value applies to a message with a listed sender
// or recipient, or to a send within the daily window; otherwise the normal value applies. The
// message lists are tested first, so the clock is read only when they do not match.
uint32_t GetSendBandwidthLimit(const SpoolMessage& message) {
  const ConfigStore& config = Settings();
  const uint32_t excluded = SettingNumber(keyname::OutboundSMTPBandwidthThrottlingExcl);
  if (IsMessageListed(
          IpNetworkArray(), StringArray(),
          config.GetTextListByName(keyname::OutboundSMTPBandwidthThrottlingExclFromAddress),
          config.GetTextListByName(keyname::OutboundSMTPBandwidthThrottlingExclToAddress),
          message)) {
    return excluded;
  }
  uint32_t begin = 0;
  uint32_t end = 0;
  // Both times must be readable; if either is blank or malformed there is no window and the normal
  // limit holds.
  if (ReadTimeSetting(keyname::OutboundSMTPBandwidthThrottlingExclBeg, begin) &&
      ReadTimeSetting(keyname::OutboundSMTPBandwidthThrottlingExclEnd, end)) {
    CalendarDate date;
    TimeOfDay now;
    GetLocalDateTime(date, now);
    const uint32_t seconds = now.SecondsOfDay();
    // Both ends belong to the window. With 08:00 and 17:00 the range is 28800 to 61200 seconds, so
    // a send at 17:00:00 still gets the excluded value and one at 17:00:01 does not.
    if (begin <= seconds && seconds <= end) {
      return excluded;
    }
  }
  return SettingNumber(keyname::OutboundSMTPBandwidthThrottling);
}

// Splits "host:port". Text without a well-formed port is returned whole as the host, with port 0
// meaning that none was given.
void SplitSocksHost(const SharedString& text, SharedString& hostOut, uint32_t& portOut) {
  SharedString trimmed = text;
  trimmed.Trim();
  // Set before any test, so each early return below leaves the whole trimmed text as the host.
  hostOut = trimmed;
  portOut = 0;
  const std::string value(trimmed.CStr());
  const size_t colon = value.find(':');
  // Text with no colon, or with several as in an IPv6 address, has no port to split off. Neither
  // has text with nothing after the colon or more than five characters there: in "proxy:1080" the
  // colon is at 5 and the size is 10, so 11 < 10 fails and the split goes on, while "proxy:108000"
  // has size 12 and is kept whole.
  if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos ||
      colon + 1 == value.size() || colon + 6 < value.size()) {
    return;
  }
  uint32_t port = 0;
  for (size_t at = colon + 1; at < value.size(); ++at) {
    if (value[at] < '0' || value[at] > '9') {
      return;
    }
    // At most five digits reach this line, so the sum cannot exceed 99999 and cannot overflow.
    port = port * 10 + static_cast<uint32_t>(value[at] - '0');
  }
  // Five digits can still be too large, such as 70000, so the range is tested on the finished
  // number.
  if (port == 0 || port > 65535) {
    return;
  }
  hostOut = SharedString(value.substr(0, colon).c_str());
  portOut = port;
}

// False means that no authentication is configured, and both outputs are then left as they were.
bool GatewayServer::GetOutboundSmtpAuth(SharedString& userOut, SharedString& passwordOut) const {
  const ConfigStore& config = Config();
  if (config.GetIntByName(keyname::OutboundSMTPAuth) == 0) {
    return false;
  }
  userOut = config.GetTextByName(keyname::OutboundSMTPAuthUser);
  SharedString stored = config.GetTextByName(keyname::OutboundSMTPAuthPassword);
  // Blanks at the end are not part of the scrambled text and must be gone before it is
  // unscrambled.
  stored.TrimRightBlanks();
  passwordOut = UnscramblePassword(stored, PasswordKey(PasswordKind::kAuth));
  return true;
}

// ---- OutboundScheduler ----

OutboundScheduler::OutboundScheduler(GatewayServer* owner) : GatewayThread(owner) {
  // Both timetables are filled once, here, and keep these values for the life of the scheduler.
  // The "Every" settings are multiplied by 60 for the timetable, so 15 is passed as 900.
  const ConfigStore& config = Settings();
  dialUpTimetable_.AddEntry(config.GetTextByName(keyname::DialUpOutboundDays),
                            config.GetTextByName(keyname::DialUpOutboundStart),
                            config.GetTextByName(keyname::DialUpOutboundStop),
                            SettingNumber(keyname::DialUpOutboundEvery) * 60);
  etrnTimetable_.AddEntry(
      config.GetTextByName(keyname::ETRNDays), config.GetTextByName(keyname::ETRNStart),
      config.GetTextByName(keyname::ETRNStop), SettingNumber(keyname::ETRNEvery) * 60);
}

OutboundScheduler::~OutboundScheduler() = default;

// Reads the limits and ETRN settings once, then hands control to RunManagerLoop, which calls
// PollOnce for the rounds.
uint32_t OutboundScheduler::Run() {
  maxConnections_ = Settings().GetIntByName(keyname::OutboundSMTPMaxConnections);
  // Probes of held queues take at most a share of the connections, so that dead destinations
  // never take the connections of the mail that can go.
  gateway->internetQueues.SetProbeLimit(QueueManager::ProbeLimitFor(maxConnections_));
  etrn_ = SettingOn(keyname::ETRN);
  // The per-connection setting counts only while ETRN itself is on.
  etrnAtEveryConnection_ = etrn_ && SettingOn(keyname::ETRNAtEveryOutboundSMTP);
  // Built once for the whole run, so the delivery threads of this scheduler all start from the
  // same flags and options.
  const ConnectionFlags flags = OutboundConnectionFlags();
  const SmtpClientOptions options = OutboundClientOptions();
  RunManagerLoop(*gateway, *this, gateway->internetQueues, kRowSchedulerStarted,
                 kRowSchedulerStopped, [&] { return PollOnce(flags, options); });
  return 1;
}

// One round: answer pending requests, then start at most one delivery thread or, failing that, a
// due ETRN thread. True means that a delivery thread was attempted, even if it did not start.
bool OutboundScheduler::PollOnce(const ConnectionFlags& flags, const SmtpClientOptions& options) {
  // exchange reads and clears the request in one step. A request raised just afterwards is kept
  // for the next round, and several raised before this point are answered together.
  if (gateway->requests[kRequestQueueDisplayInternet].exchange(0) != 0) {
    LogQueueDisplay();
  }
  // Handled before the connection limit is tested, so the queues become due even while no further
  // thread may start.
  if (gateway->requests[kRequestDeliverInternet].exchange(0) != 0) {
    gateway->internetQueues.MakeAllDue();
  }
  // A delivery thread counts itself before it signals ready, so this read sees every thread
  // started by an earlier round.
  if (maxConnections_ > 0 && gateway->counters[kConnectionsInternetCounter].load() >=
                                 static_cast<uint32_t>(maxConnections_)) {
    // ETRN waits as well: its timetable has not been marked, so it can still be due in a later
    // round.
    return false;
  }
  bool etrnDue = etrn_ && etrnTimetable_.IsDue();
  int32_t key = 0;
  // Without dial-up a due queue is enough. With dial-up the link must already be up or the dial-up
  // timetable must allow a call, so waiting mail alone does not cause one.
  if (gateway->internetQueues.NextDueQueue(key) &&
      (gateway->dialUp == nullptr || gateway->IsDialUpConnected() != 0 ||
       dialUpTimetable_.IsDue())) {
    // ETRN rides along with this connection whether or not its own time has come. Marking the
    // timetable counts this as its run, so that a scheduled one does not follow straight after.
    if (etrnAtEveryConnection_) {
      etrnTimetable_.MarkRun();
      etrnDue = true;
    } else if (etrnDue) {
      etrnTimetable_.MarkRun();
    }
    auto* worker = new OutboundDeliveryWorker(gateway, key, etrnDue ? 1 : 0, &flags, &options);
    // Only a worker whose thread did not start is deleted here. A started one is not touched again
    // by the scheduler.
    if (worker->Start(true) == 0) {
      delete worker;
      LogLine(GetLocalizedText(kRowOutboundWorkerNotStarted));
      // Polling again at once would only log the same failure in a tight loop.
      SleepSliced(kStartFailurePauseMs);
    }
    // Marked after a failed start too, so the dial-up interval counts from this attempt.
    dialUpTimetable_.MarkRun();
    return true;
  }
  // Reached when no queue could be served in this round. The ETRN thread opens the outbound link
  // by itself, so it needs no delivery to go with it.
  if (etrnDue) {
    StartEtrnThread(gateway);
    etrnTimetable_.MarkRun();
  }
  return false;
}

void OutboundScheduler::LogQueueDisplay() {
  LogInternetQueueDisplay(*gateway, *this);
}

// ---- OutboundDeliveryWorker ----

OutboundDeliveryWorker::OutboundDeliveryWorker(GatewayServer* owner, int32_t queueId,
                                               int32_t etrnAfterConnect,
                                               const ConnectionFlags* connectionFlags,
                                               const SmtpClientOptions* clientOptions)
    : DeliveryWorker(owner, owner->internetQueues, queueId, connectionFlags, clientOptions),
      etrnAfterConnect_(etrnAfterConnect) {
}

OutboundDeliveryWorker::~OutboundDeliveryWorker() = default;

// Serves one queue over one use of the outbound link. The running mark and the connection count
// are set first and taken back at the end on both paths, with or without a link; a return added in
// between would leave the connection counted and the queue marked as running.
uint32_t OutboundDeliveryWorker::Run() {
  queues_.SetQueueRunning(queueId_, 1);
  gateway->counters[kConnectionsInternetCounter].fetch_add(1);
  SignalReady();
  DialUpUse use;
  int code = gateway->OpenOutboundLink(use, ThreadNumber(), false);
  if (code != 0) {
    // The messages are not touched: the queue is tried again when it is due.
    if (gateway->dialUp != nullptr) {
      LogLine(gateway->dialUp->ErrorText(code));
    }
  } else {
    // Started only now because the link is open, and in a thread of its own, so delivery does not
    // wait for the ETRN exchange.
    if (etrnAfterConnect_ != 0) {
      StartEtrnThread(gateway);
    }
    DeliverQueue();
    // Pairs with the successful OpenOutboundLink above and must get the same use object. A link
    // that failed to open is not closed.
    code = gateway->CloseDialUpAfterKeepOpen(use, ThreadNumber());
    if (code != 0 && gateway->dialUp != nullptr) {
      LogLine(gateway->dialUp->ErrorText(code));
    }
  }
  gateway->counters[kConnectionsInternetCounter].fetch_sub(1);
  queues_.SetQueueRunning(queueId_, 0);
  return 1;
}

// Finds the targets for the queue and tries them in order. The first message stands for the queue
// when the route is chosen. After the owed notices are settled, each way out of this method runs
// ExpireMessages, so messages past their time are dealt with even when no host was reached.
void OutboundDeliveryWorker::DeliverQueue() {
  if (!SettleOwedNotices(SettingNumber(keyname::SMTPOutboundNormalNextTry))) {
    return; // only owed notices were left, and they are written
  }
  const int32_t maxConnections = Settings().GetIntByName(keyname::OutboundSMTPMaxConnections);
  DnsRouter& router = gateway->mainRouter;
  SharedString routingName;
  SharedString senderKey;
  SpoolMessage first;
  // False for an empty queue and also for a message without recipients, since the route is taken
  // from the first recipient's domain.
  const bool haveFirst =
      queues_.TakeMessageAfter(queueId_, 0, QueueManager::MessagePick::kAny, first) &&
      first.recipients.Count() != 0;
  if (haveFirst) {
    EnvelopeRecipient recipient = *first.recipients.At(1);
    routingName = recipient.Domain();
    // A sender that cannot receive reports (null sender, NOTIFY=NEVER) takes no sender route.
    if (first.sender.CanReceiveReport(first.recipients)) {
      senderKey = first.sender.address;
    }
    if (gateway->verbose != 0 && router.ServerCount() != 0) {
      LogLine(GetLocalizedText(kRowResolvingMx) + routingName + " (" + first.messageId + "-" +
              FileBaseName(first.messagePath) + ")");
    }
  }
  const uint64_t dnsOptions = SettingOn(keyname::OutboundSMTPIPv6) ? 0 : kDnsOptionIpv4Only;

  DeliveryTargetArray targets;
  // A static route for the recipient's domain takes precedence: the sender's route is looked up
  // only when there is none.
  if (!senderKey.IsBlank() && !router.StaticRouteTargets(routingName, targets)) {
    DeliveryTargetArray senderTargets;
    DeliveryTarget firstTarget;
    if (gateway->senderRouter.ResolveDeliveryHosts(senderKey, senderTargets, &dnsOptions) == 0 &&
        senderTargets.GetAt(1, firstTarget)) {
      // The sender's route only replaces the name to look up. The main router below still turns
      // that name into the actual targets.
      routingName = firstTarget.host.name;
    }
  }

  const uint32_t nextTry = SettingNumber(keyname::SMTPOutboundNormalNextTry);
  const int result = router.ResolveDeliveryHosts(routingName, targets, &dnsOptions);
  SharedString lastHost;
  // The gateway is stopping, which says nothing about the domain, so the messages are neither
  // failed nor rescheduled for it.
  if (result == kStatusStopping) {
    ExpireMessages(lastHost);
    return;
  }
  if (result == kStatusDnsMailHostName || result == kStatusDnsNxDomain ||
      result == kStatusMxLocalhost) {
    // The domain can never take mail: the first message's recipients count as refused for good.
    if (haveFirst) {
      static_cast<void>(RecordBadRecipients(*gateway, first.sender.address,
                                            RecipientsOwingNotice(first.recipients, false), true,
                                            false));
    }
    LogLine(ErrorText(result));
    // The failure reports go out before ExpireMessages runs, so these messages are reported with
    // the DNS status and not as expired.
    FailAllMessages(result);
    ExpireMessages(lastHost);
    return;
  }
  // Any other lookup failure may pass, so the messages stay and the whole queue is tried again
  // after the normal interval.
  if (result != 0) {
    LogLine(ErrorText(result));
    RescheduleWholeQueue(queues_, queueId_, result, nextTry);
    ExpireMessages(lastHost);
    return;
  }

  HostAddressesArray hostList;
  const uint32_t count = targets.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    DeliveryTarget target;
    if (targets.GetAt(position, target)) {
      hostList.Append(target.host);
      if (gateway->verbose != 0) {
        const bool mx =
            target.targetKind == kTargetFirstMx || target.targetKind == kTargetFurtherMx;
        LogLine(ReplaceTwoTags(GetLocalizedText(mx ? kRowMxIs : kRowStaticMxIs), "<DOMAIN>",
                               routingName.CStr(), "<HOST>", target.host.ToDisplayText().CStr()));
      }
    }
  }
  // The complete host list is stored before the first attempt; SetQueueHost below then names the
  // one being tried.
  queues_.SetQueueHosts(queueId_, hostList);

  // The queue's connection opens with the requirement of its first message; each message then
  // carries its own (DeliverToHost).
  SetOptionBits(clientOptions_, kClientTlsRequired, haveFirst && IsTlsRequiredForMessage(first));

  const int32_t perHostLimit = Settings().GetIntByName(keyname::OutboundSMTPConcurrentConnections);
  for (uint32_t position = 1; position <= count; ++position) {
    DeliveryTarget target;
    if (!targets.GetAt(position, target)) {
      break;
    }
    // The limit per host is looked at only when a total limit is set. A busy host ends the walk
    // instead of passing the mail to the next target, and the queue is rescheduled.
    if (maxConnections != 0 && queues_.HostConnectionLimitReached(target.host.name, perHostLimit)) {
      LogLine(GetLocalizedText(kRowRunningConnection) + target.host.name);
      queues_.RescheduleQueue(queueId_);
      break;
    }
    queues_.SetQueueHost(queueId_, target.host.name);
    const SharedString hostName = target.host.name;
    // The last argument is true only for the final target, so DeliverToHost knows whether another
    // host can still be tried. A result of 1 ends the walk; any other result moves on to the next
    // target.
    if (DeliverOutbound(target, target.targetKind == kTargetSmartHost, position == count) == 1) {
      break;
    }
    // Set only after an attempt that did not end the walk. If the first target returns 1,
    // ExpireMessages gets a blank name.
    lastHost = hostName;
    // Tested between targets, so no new host is tried once the thread has been told to stop.
    if (!KeepRunning()) {
      break;
    }
  }
  ExpireMessages(lastHost);
}

// The target arrives as a plain NetEndpoint without its target kind, so whether it is a smart host
// has to be passed separately and is put into the profile here.
int32_t OutboundDeliveryWorker::DeliverOutbound(NetEndpoint target, bool smartHost,
                                                bool lastTarget) {
  DeliveryProfile profile = OutboundDeliveryProfile();
  profile.smartHostTarget = smartHost;
  return DeliverToHost(std::move(target), lastTarget, profile);
}

// Reports each message of the queue as failed with the same status and settles it. A message that
// cannot be settled yet stays in the queue for its report.
void OutboundDeliveryWorker::FailAllMessages(int32_t status) {
  WideStringArray information;
  // Only this status comes with an explanatory text; for the others the report carries the status
  // alone.
  if (status == kStatusMxLocalhost) {
    information.Append(GetLocalizedWideText(*FindErrorRow(kStatusMxLocalhost)));
  }
  SpoolMessage message;
  // The walk goes on after the last message kept (a failed one leaves the queue).
  int32_t after = 0;
  while (queues_.TakeMessageAfter(queueId_, after, QueueManager::MessagePick::kAny, message)) {
    if (EndIfUnusable(message, true)) {
      continue; // nothing to report for a message whose file is gone or damaged
    }
    // A copy for each message, so that the status stays the same for the next one.
    int32_t errorCode = status;
    // Recipients that have the message already get the success notice owed to them instead.
    const RecipientArray undelivered = RecipientsOwingNotice(message.recipients, false);
    MessageNotices notices;
    // With no undelivered recipient there is no failure to report, but the message must still pass
    // through the steps below to get its owed notices written and be settled.
    if (!undelivered.IsEmpty()) {
      gateway->SendFailedDsn(ThreadNumber(), message.sender, errorCode, SharedString(),
                             StringArray(), information, undelivered, message.messagePath,
                             message.peer.ToDisplayText(),
                             DateTime::FromStampSeconds(message.queueTime), SharedString(),
                             message.messageId, 1, 0, notices.pending.List(), &notices.unwritten);
    }
    // Must come before SettleMessage, which is given the same notices and decides with them
    // whether the message is finished.
    WriteOwedNotices(message, notices);
    if (!SettleMessage(message, nullptr, notices, true)) {
      KeepForReport(message, SettingNumber(keyname::SMTPOutboundNormalNextTry),
                    undelivered.IsEmpty());
      after = message.queueMessageId;
      continue;
    }
    // Only settled messages count towards the delay figures; a kept one skips this line.
    gateway->RecordDeliveryDelay(message.queueTime);
  }
}

void OutboundDeliveryWorker::ExpireMessages(const SharedString& lastHost) {
  FailExpiredMessages(lastHost, true, SettingNumber(keyname::SMTPOutboundNormalNextTry),
                      SettingOn(keyname::OutboundBadReciAddExpiered));
}

// ---- ETRN ----

EtrnWorker::EtrnWorker(GatewayServer* owner) : GatewayThread(owner) {
}

EtrnWorker::~EtrnWorker() = default;

// Asks one host by ETRN to send the mail it holds for a list of names. The thread opens the
// outbound link, collects the names, finds the host, sends the request and closes the link again.
// Its exit value is the status of the request, 0 on success.
uint32_t EtrnWorker::Run() {
  // Signalled before the link is opened, because dialling can take long and the thread that
  // started this one should not wait for it.
  SignalReady();
  const ConfigStore& config = Settings();
  const ConnectionFlags flags = SettingOn(keyname::VerboseTransfer) ? kOptionVerbose : 0;
  DialUpUse use;
  const int opened = gateway->OpenOutboundLink(use, ThreadNumber(), false);
  if (opened != 0) {
    if (gateway->dialUp != nullptr) {
      LogLine(gateway->dialUp->ErrorText(opened));
    }
    // The link was never opened, so this early return has nothing to close.
    return kEtrnNoDialUpConnection;
  }

  StringArray nodes;
  const StringArray& listed = config.GetTextListByName(keyname::ETRNList);
  for (uint32_t position = 1; position <= listed.Count(); ++position) {
    SharedString node;
    if (listed.GetAt(position, node) && !node.IsBlank()) {
      nodes.Append(node);
    }
  }
  // Without a configured list the request covers the gateway's own host names and the inbound
  // domains.
  if (nodes.IsEmpty()) {
    StringArray names;
    gateway->localHost.GetNames(names);
    for (uint32_t position = 1; position <= names.Count(); ++position) {
      SharedString name;
      // Host names that differ only in case are requested once.
      if (names.GetAt(position, name) && !name.IsBlank() && !DomainListed(nodes, name)) {
        nodes.Append(name);
      }
    }
    const StringArray& domains = config.GetTextListByName(keyname::ExchInboundDomain);
    for (uint32_t position = 1; position <= domains.Count(); ++position) {
      SharedString domain;
      if (domains.GetAt(position, domain) && !domain.IsBlank()) {
        nodes.Append(domain);
      }
    }
  }

  SharedString hostName = config.GetTextByName(keyname::ETRNHost);
  hostName.Trim();
  // With no ETRN host configured, the first smart host is asked.
  if (hostName.IsBlank()) {
    hostName = gateway->mainRouter.FirstSmartHost();
  }
  if (gateway->verbose != 0) {
    LogLine(GetLocalizedText(kRowEtrnStarting) + hostName);
  }
  HostAddresses host = HostAddresses::FromName(hostName);
  int status = 0;
  // An address written as a literal needs no DNS lookup; only a real name goes to the router.
  if (!ResolveLiteralAddress(host)) {
    status = ResolveIfNoAddress(gateway->mainRouter, host, nullptr);
  }
  if (status == 0) {
    const NetEndpoint endpoint(host, config.GetIntByName(keyname::SMTPOutboundPort), 2,
                               kEndpointPlain);
    SharedString helloName = gateway->machineName;
    // The configured machine name is preferred for the greeting, with the primary local host name
    // as the fallback.
    if (helloName.IsBlank()) {
      helloName = gateway->localHost.Primary().name;
    }
    SmtpClientSession session;
    session.GetSocket().SetConnectionNumber(ThreadNumber());
    status = session.RequestEtrn(nodes, endpoint, helloName, &flags);
  }
  if (status != 0) {
    LogLine(ErrorText(status));
  }
  // Runs after a failed lookup or request as well, so the link opened above is always given back.
  const int closed = gateway->CloseDialUpAfterKeepOpen(use, ThreadNumber());
  if (closed != 0 && gateway->dialUp != nullptr) {
    LogLine(gateway->dialUp->ErrorText(closed));
  }
  return static_cast<uint32_t>(status);
}

// Used by the scheduler for a run of its own and by a delivery thread once its link is open. A
// failed start is only logged, and the worker is deleted here because no thread ever ran it.
void StartEtrnThread(GatewayServer* gateway) {
  auto* worker = new EtrnWorker(gateway);
  if (worker->Start(true) == 0) {
    delete worker;
    LogLineWithTime(GetLocalizedText(kRowEtrnNotStarted));
  }
}

} // namespace brask
