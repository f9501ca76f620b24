// InboundWorker: the processing thread of received messages for internal recipients. It is
// started for one message by the reception hand-off (GatewayServer::StartProcessingWorker),
// processes it, then takes the next message of the inbound waiting list, and ends when the list
// is empty, giving its slot back (the gateway's running inbound count).
//
// ProcessInboundMessage runs the frame of the inbound pipeline: the switches of the message, the
// parse, the summary, and the hand-off of phase F, which writes the result
// into "MSG-OUT", queues it for the internal mail server and removes the "MSG-IN" files. The
// received message leaves "MSG-IN" only there (or at once when its file cannot be opened); a
// stop request before leaves it for the spool reload of the next start.
#pragma once

#include "mailformat/spool_message.h"
#include "pipeline/approve_program.h"
#include "pipeline/check_gate.h"
#include "pipeline/inbound_message_state.h"
#include "pipeline/processing_worker.h"

#include <cstdint>

namespace brask {

class InboundWorker : public ProcessingWorker {
public:
  // A worker holding a copy of message; keep-running and auto-delete set.
  InboundWorker(GatewayServer* gateway, const SpoolMessage& message);
  ~InboundWorker() override;

  // Processes the entry (the disk-full wait is Run's). Returns 1: handed off, left in "MSG-IN" at
  // a stop request, left there on the delayed list after a failed hand-off, a failed scan or a
  // lack of storage (EndDeferredRun, once the run's files are gone), set aside, or unreadable and
  // removed. Call on the worker's own thread (or, in tests, on one thread while it is not
  // started).
  int ProcessInboundMessage();

  // The approve action: writes the part files (the information lines carry tagInOut,
  // actionInOut, reasonTags, exclusionTags, bayesValue and heuristicValue) and a return file,
  // runs "InboundApproveActionExe" with "InboundApproveActionArg" ("<DATAFILE>", "<RETURNFILE>")
  // under the gateway's approve lock, and tests its exit code against the masks
  // "InboundApproveActionExeExitCode", "...ExitCodeNot" and "...ExitCodeChange" in that order.
  // Returns kApproveApproved (0), kApproveRejected (5), kApproveChanged (2: tagInOut and
  // actionInOut now hold the return file's two lines) or kApproveNoDecision (1: the program could
  // not run or gave no usable answer, a file could not be written, the server is stopping; the
  // two in/out values unchanged). With "Verbose", logs the "  Apr: " line of the outcome. Call on
  // the worker's own thread; workers serialise on the gateway's lock when it exists.
  int RunApproveAction(const MailMessage& message, const SharedString& reasonTags,
                       const SharedString& exclusionTags, int32_t bayesValue,
                       int32_t heuristicValue, SharedString& tagInOut, int32_t& actionInOut);
  // The user-defined method: runs "InboundBlockUDMExe" with "InboundBlockUDMArg" under the
  // gateway's user-defined-method lock. "<DATAFILE>" in the argument text writes the part files
  // first (information lines "", 99, "", exclusionTags, peer, 0, 0); "<RAWMSG>" is the stored
  // copy of the whole message (the first part of kind 11). Returns true when the message is to be
  // blocked: the program ran and its exit code is not in "InboundBlockUDMExeExitCode". Never
  // blocks when the program could not run (missing, not started, time-out, stopping), a file
  // could not be written (TakeUnwrittenFilesStatus tells the worker, which then does not judge
  // the message), or "<RAWMSG>" is asked for and the message has no such copy. Call on the
  // worker's own thread.
  bool RunUserDefinedMethod(const MailMessage& message, const SharedString& exclusionTags);

  // The status of the part files that the last RunUserDefinedMethod could not write (storage or
  // another resource ran out, so its program never judged the message), then 0; 0 when they were
  // written or not needed.
  int TakeUnwrittenFilesStatus() {
    const int status = unwrittenFilesStatus_;
    unwrittenFilesStatus_ = 0;
    return status;
  }

  // The user-defined method as a check of the second phase (status reports included): when
  // "InboundBlockUDM" is on and the common gate passes with the short name "UDM" (its exclusion
  // lists may add "udm " to exclusionTagsInOut), RunUserDefinedMethod with the message and the
  // exclusion tags text as it then stands. Returns true when reason 30 (kReasonUserMethod) is to
  // be raised. Call on the worker's own thread.
  bool CheckUserDefinedMethod(const CheckGateFlags& flags, const MailMessage& message,
                              SharedString& exclusionTagsInOut);

  // Whether a non-delivery report may go to the envelope sender of the entry: never for a
  // subject (after one prefix of up to four characters and a colon) that begins with "Non
  // delivery report:"; for a sender outside the inbound domains of the recipients (or blank)
  // EnvelopeRecipient::CanReceiveReport; for an internal sender only when
  // "InboundSMTPDiscardDSNToInternalAddress" is off. Call on the worker's own thread.
  bool MaySendDsn(const WideString& subject);

  // The longest run of the two hooks' programs (kHookProgramTimeoutMs; shorter in tests).
  void SetHookProgramTimeout(int32_t milliseconds) { hookTimeoutMs_ = milliseconds; }

protected:
  int ProcessMessage() override;

private:
  // ProcessInboundMessage without its end: the pipeline on a state and parser of its own.
  int RunInboundPipeline();
  void ReadSwitches(InboundMessageState& state) const;
  // Phase F: writes the result into "MSG-OUT" and hands it to delivery.
  void HandOff(InboundMessageState& state);
  // The approve program's exit code against the three masks, with the return file for the change
  // mask; logs the outcome's line with "Verbose". A RunApproveAction result.
  int JudgeApproveExitCode(uint32_t exitCode, const SharedString& returnPath,
                           SharedString& tagInOut, int32_t& actionInOut) const;

  int32_t hookTimeoutMs_ = kHookProgramTimeoutMs;
  int unwrittenFilesStatus_ = 0; // see TakeUnwrittenFilesStatus
};

} // namespace brask
