// ProcessingWorker: what the inbound and the outbound processing threads share. A worker is
// started for one message by the reception hand-off, processes it, then takes the next message
// of its direction's waiting list, and ends when that list is empty (or at a stop request, which
// leaves the waiting messages in "MSG-IN" for the next start), giving its slot back: the gateway's
// running count of its direction goes down by one.
#pragma once

#include "foundation/file_failure.h"
#include "gateway/gateway_thread.h"
#include "mailformat/dsn_options.h"
#include "mailformat/spool_message.h"

#include <cstdint>
#include <functional>

namespace brask {

class PendingSpoolMessages;

// Processing runs in a row that fail with one status before the message is moved aside.
inline constexpr int32_t kFailedRunsBeforeAside = 3;
// Processing runs in a row that crashed the program on the message (a fault signal on the thread
// that processed it; the attempt file of delivery/spool_hand_off.h counts them, a kill counts
// nothing) before the message is set aside instead of being processed once more, with a report to
// its sender. The second of them always processed the message alone.
// The service unit restarts a failed server at most kServiceStartLimitBurst (5) times in
// kServiceStartLimitSeconds (300): such a message costs the start it came in and two restarts,
// so a second one within the interval still fits (the fifth start), where three runs each would
// leave the unit failed at the second.
inline constexpr int32_t kCrashedRunsBeforeAside = 2;

// The bits of SpoolMessage::processingStepsDone: the one-time steps of a processing run that an
// earlier run of the message in this pass carried out, so that a run after a wait on the delayed
// list (a failed hand-off, a scan that could not run, a lack of storage) neither learns, counts
// nor sends anything twice. Mails written on the way go to delivery with the hand-off and are
// dropped with a failed one, so they are written anew at every run and have no bit. Each
// direction has bits of its own; the history copy's path is SpoolMessage::historyCopyPath.
// Outbound: the Bayes feed learnt; the message statistic record written; the virus finding
// counted and its statistic record written; the learning message's list feed confirmation sent
// (or not due); the message counted for the mail-loop check.
inline constexpr uint32_t kOutboundLearnt = 0x1;
inline constexpr uint32_t kOutboundCounted = 0x2;
inline constexpr uint32_t kOutboundVirusRecorded = 0x4;
inline constexpr uint32_t kOutboundConfirmed = 0x8;
inline constexpr uint32_t kOutboundLoopCounted = 0x10;
// Inbound: the history copies made (or tried: the settings asked for them); the Bayes words
// learnt; the message statistic records written; the virus finding counted and its statistic
// record written; the connecting host's auto-block offence counted; the message counted for the
// mail-loop check (whose information mail goes out when a pair reaches its limit).
inline constexpr uint32_t kInboundHistoryKept = 0x100;
inline constexpr uint32_t kInboundLearnt = 0x200;
inline constexpr uint32_t kInboundCounted = 0x400;
inline constexpr uint32_t kInboundVirusRecorded = 0x800;
inline constexpr uint32_t kInboundOffenceCounted = 0x1000;
inline constexpr uint32_t kInboundLoopCounted = 0x2000;

class ProcessingWorker : public GatewayThread {
public:
  // A worker of the direction holding a copy of message; keep-running and auto-delete set.
  ProcessingWorker(GatewayServer* gateway, const SpoolMessage& message, bool inbound);
  ~ProcessingWorker() override;

  // Waits until the gateway is ready, then ProcessMessage for its message and for every message
  // taken from its waiting list; then lowers its running count. Returns the last result. Before
  // each message it waits while the disk is full (WaitWhileDiskFull; a stop request then ends it,
  // the message left in "MSG-IN"), before the isolation gate and before it holds the run (a crash
  // of the thread during the run counts against the message: HoldProcessingRun).
  uint32_t Run() override;

  const SpoolMessage& Entry() const { return entry_; }

  // True the first time a run of this message in this pass asks for step (a bit of
  // processingStepsDone above), which is then marked done in entry_: a later run of the message
  // from the delayed list gets false and leaves the step out.
  bool TakeOneTimeStep(uint32_t step) {
    const bool first = (entry_.processingStepsDone & step) == 0;
    entry_.processingStepsDone |= step;
    return first;
  }

  // Notes the history copies of this pass in entry_ (historyCopyPath, extraHistoryCopyPaths), for
  // the statistic records of a later run.
  void NoteHistoryCopies(const SharedString& path, const StringArray& extraPaths) {
    entry_.historyCopyPath = path;
    entry_.extraHistoryCopyPaths.Assign(extraPaths);
  }

protected:
  // Processes entry_ (the disk-full wait is the caller's, Run's): 1.
  virtual int ProcessMessage() = 0;
  // Called by ProcessMessage where the hand-off to delivery begins: the thread CPU time from
  // here to the end of ProcessMessage is counted as the hand-off's, the time before it as the
  // checks'. A message that never reaches the hand-off counts wholly as the checks'.
  void MarkHandOffStart();
  // Hands entry_ on to delivery with its outputs (HandOffToDelivery: pending, the mails written
  // on the way, and output, the processed message or null); when that fails, NotHandedOn.
  void HandOn(PendingSpoolMessages& pending, const SpoolMessage* output);
  // The end of a run that could not hand entry_ on, status being the failed step's: its error
  // line is logged and the run is counted in the message's failure file, unless a file operation
  // of the run failed for want of room (RunRanOutOfRoom) or the disk is full: such a run says
  // nothing of the message, which waits for room (EndWaitForRoom). A message whose runs failed with
  // the same status kFailedRunsBeforeAside times in a row would fail at every later run as well:
  // it is moved aside ("MSG-ASIDE", the reason logged with the file's name) and its sender gets a
  // failure report (when one may be sent; the report is queued only once the message is aside,
  // so a crash never sends it with the message still in "MSG-IN"); when the report cannot be
  // written or the move fails, the set-aside is owed and made by a later run (SetAside).
  // Otherwise the message waits on the delayed list and is processed again after
  // ProcessingRetrySeconds(runs) (logged).
  void NotHandedOn(int status);
  // A message file that cannot be opened at the moment (CheckSpoolMessageFile's kNotNow): the
  // message waits on the delayed list for ProcessingRetrySeconds(0) (logged with reason).
  void WaitBeforeProcessingAgain(const SharedString& reason);
  // One processing run of entry_: pipeline (the direction's checks and hand-off, which returns
  // the run's result) runs while the run notes the free space the temporary folder had at its
  // start and watches its file operations for want of room (RunRanOutOfRoom); once pipeline has
  // returned, its parsers and files gone, EndDeferredRun. Returns pipeline's result.
  int RunProcessing(const std::function<int()>& pipeline);
  // True when a file operation of the current run failed for want of room (a full file system
  // or quota), wherever it was: the parse with its part files, decoders and unpacked archive
  // entries, the scanner's copies, the rewritten message, a report (RoomShortageWatch).
  bool RunRanOutOfRoom() const;
  // A run that could not read or check entry_ whole because storage or another resource ran out
  // (status, e.g. IsParseResourceFailure): no check may judge the part that was read. Notes the
  // status (the first of a run), whether the run ran out of room (RunRanOutOfRoom) and its error
  // line; EndDeferredRun decides what becomes of the message once the run's files are gone.
  // ownRoomUse false: the step that lacked room wrote nothing the message could blow up (the
  // scanner's copies of its parts, in the on-access scanner's folder or written for the scanner
  // from memory), so the run says nothing of the message and only waits for room.
  void DeferForWantOfResources(int status, bool ownRoomUse = true);
  // Called at the end of every run, after its parsers and files are gone; nothing unless the run
  // called DeferForWantOfResources. When the run ran out of room (a full file system or quota) in
  // a step that may have used it up (ownRoomUse) although the temporary folder had ample room for
  // the message when the run began (HadAmpleRoom) and has room again now ("DiskFullAlert" free, or
  // that setting 0), the message used the room up itself: the run counts as a failed one
  // (CountFailedRun), its later runs are processed alone (runAlone), and the message that failed so
  // kFailedRunsBeforeAside times in a row is set aside with a report that says so in words
  // ("NotCheckedNoResourcesAside" logged; owed as SetAside says when that cannot be made now).
  // Otherwise (a disk too short for the message, or another resource: the run is not counted) the
  // message waits for room (EndWaitForRoom), logged with the error line.
  void EndDeferredRun();

  SpoolMessage entry_;

private:
  // What a set-aside made of entry_ (SetAside, CountFailedRun).
  enum class AsideOutcome {
    kNotAside, // not due: it stays in "MSG-IN" for its caller to go on with
    kAside,    // moved aside, its report queued with the move
    // Due, but its report could not be written or committed with the move: it waits in "MSG-IN"
    // on the delayed list (logged), and the runs after this one set it aside with that report
    // instead of processing it (SetAsideOwed).
    kOwed,
  };

  // entry_ waits on the delayed list (DelayReceivedMessage) for seconds.
  void ProcessAgainIn(uint32_t seconds);
  // Writes the failure report of entry_ (status 5.3.0, errorCode for its overview, text as its
  // information line, options for what it returns of the message) into report, when one may be
  // sent to its sender; sendingLineOut is its "Sending DSN" line (empty when none was written),
  // which CommitAsideWithReport logs once the report went to delivery. False when one was due but
  // could not be written (a full disk, a read-only "MSG-OUT"): the message is then not set aside
  // without it.
  [[nodiscard]] bool AddFailureReport(PendingSpoolMessages& report, int32_t errorCode,
                                      const SharedString& text, SharedString& sendingLineOut,
                                      DsnOptions options = 0);
  // The report and the move of entry_ aside with reason, committed together
  // (SpoolHandOff::CommitSettingSourceAside); false when the report could not be planned for the
  // queues or the commit failed (no report is sent then, the message stays in "MSG-IN").
  bool CommitAside(PendingSpoolMessages& report, const SharedString& reason);
  // CommitAside, then, when it was committed, the report's sendingLine (AddFailureReport) is
  // logged: a set-aside that is owed and tried many times logs its report once, when it is sent.
  bool CommitAsideWithReport(PendingSpoolMessages& report, const SharedString& sendingLine,
                             const SharedString& reason);
  // Counts the run as one more failed run with status in entry_'s failure file (runsOut: the
  // runs in a row that failed with it, 1 after a different status). At kFailedRunsBeforeAside
  // the message is set aside (SetAside) and its outcome returned. Otherwise the failure file is
  // written and kNotAside returned.
  AsideOutcome CountFailedRun(int status, int32_t& runsOut, DsnOptions reportOptions = 0);
  // CountFailedRun after the last of runs failed runs, or EndWaitForRoom: CommitAside with the
  // failure report (reportOptions: what it returns of the message; the options of a message that
  // used the room up itself, and those of one that waited for room to the end, make it tell the
  // sender that in words instead of the error line, and the latter give the move its own
  // reason): kAside. When the report could not be written (a full disk, a read-only "MSG-OUT") or
  // committed with the move, the failure file notes the set-aside with that report as owed (runs,
  // status and reportOptions) and the message waits on the delayed list for
  // ProcessingRetrySeconds(runs): kOwed. The run
  // stays held until the commit returned, so that a report that crashes the program is counted as
  // such.
  AsideOutcome SetAside(int status, int32_t runs, DsnOptions reportOptions);
  // At the start of a run of a message that may have a failure file: when that file counts
  // kFailedRunsBeforeAside runs or more, an earlier run owes the set-aside with its report. It is
  // made now (SetAside with the status and options the file notes) without processing the
  // message again: true (the run is over, whether it was made or is owed once more). False when
  // no set-aside is owed.
  bool SetAsideOwed();
  // A set-aside with its report that could not be made now: logged, and entry_ waits on the
  // delayed list for seconds.
  void WaitToSetAside(uint32_t seconds);
  // The end of a run that ended without a verdict for want of room or another resource, status
  // being its failed step's (error: its error line), and counted nothing. Its wait has an end:
  // once its queue's expiry ("ExchOutboundNormalExpire" inbound, "SMTPOutboundNormalExpire"
  // outbound) has passed since it was received (queueTime), it is set aside with a report that
  // says in words that it could not be checked and passed on for want of room on the gateway
  // (SetAside with kWaitedForRoomReportOptions, the reason and "NotCheckedNoResourcesExpired"
  // logged; owed as SetAside says when that cannot be made now): true. Otherwise false, and
  // waitOut is how long it waits on the delayed list: RoomWaitSeconds of the time it has waited,
  // but no later than the end of its wait, so that its last run comes when that end has come.
  bool EndWaitForRoom(int status, const SharedString& error, uint32_t& waitOut);
  // Run for a message whose attempt file counts kCrashedRunsBeforeAside runs that crashed the
  // program: moved aside with a report to its sender (CommitAside), without processing it. A
  // crash during such a try counts one more in the attempt file; when a start finds two more (two
  // tries in a row crashed: the report, which reads the message, does too), the message is moved
  // aside without a report. When the move fails, or its report cannot be written (a full disk, a
  // read-only "MSG-OUT"), the message waits on the delayed list (WaitToSetAside) with its
  // attempt file as it was, which keeps the set-aside owed across a restart.
  void SetAsideCrashingMessage();
  // True when the temporary folder had ample room for entry_ when the run began: "DiskFullAlert"
  // and kRoomPerMessageByte times its size free (processing_common.cpp).
  bool HadAmpleRoom() const;

  bool inbound_;
  // DeferForWantOfResources of the current run: its status (0: none) and error line.
  int deferredStatus_ = 0;
  bool deferredForRoom_ = false;   // the run had run out of room (RunRanOutOfRoom) by then
  bool deferredOwnRoomUse_ = true; // its ownRoomUse
  SharedString deferredError_;
  uint64_t roomAtStart_ = 0; // the temporary folder's free bytes when the run began
  // The current run's watch (RunProcessing), on the run's own stack; null between runs.
  const RoomShortageWatch* runRoomWatch_ = nullptr;
  bool handOffMarked_ = false;
  uint64_t handOffCpuStart_ = 0;
};

} // namespace brask
