// ProcessingWorker: what the inbound and the outbound processing threads share. A worker is
// started for one message by the reception hand-off, processes it, then takes the next message
// of its direction's waiting list, and ends when that list is empty (or at a stop request, which
// leaves the waiting messages in "MSG-IN" for the next start), giving its slot back: the gateway's
// running count of its direction goes down by one.
#pragma once

#include "gateway/gateway_thread.h"
#include "mailformat/spool_message.h"

#include <cstdint>

namespace brask {

class PendingSpoolMessages;

// Processing runs in a row that fail with one status before the message is moved aside.
inline constexpr int32_t kFailedRunsBeforeAside = 3;
// The wait before a message whose file could not be opened for a passing reason is taken again.
inline constexpr uint32_t kNotNowRetrySeconds = 60;

class ProcessingWorker : public GatewayThread {
public:
  // A worker of the direction holding a copy of message; keep-running and auto-delete set.
  ProcessingWorker(GatewayServer* gateway, const SpoolMessage& message, bool inbound);
  ~ProcessingWorker() override;

  // Waits until the gateway is ready, then ProcessMessage for its message and for every message
  // taken from its waiting list; then lowers its running count. Returns the last result.
  uint32_t Run() override;

  const SpoolMessage& Entry() const { return entry_; }

protected:
  // Processes entry_: 0 when stopped before processing began, else 1.
  virtual int ProcessMessage() = 0;
  // Called by ProcessMessage where the hand-off to delivery begins: the thread CPU time from
  // here to the end of ProcessMessage is counted as the hand-off's, the time before it as the
  // checks'. A message that never reaches the hand-off counts wholly as the checks'.
  void MarkHandOffStart();
  // Hands entry_ on to delivery with its outputs (HandOffToDelivery: pending, the mails written
  // on the way, and output, the processed message or null); when that fails, NotHandedOn.
  void HandOn(PendingSpoolMessages& pending, const SpoolMessage* output);
  // The end of a run that could not hand entry_ on, status being the failed step's: its error
  // line is logged and the run is counted in the message's failure file. A message whose runs
  // failed with the same status kFailedRunsBeforeAside times in a row would fail at every later
  // start as well: it is moved aside ("MSG-ASIDE", the reason logged with the file's name) and
  // its sender gets a failure report (when one may be sent; the report is queued only once the
  // message is aside, so a crash never sends it with the message still in "MSG-IN"). Otherwise,
  // or when the move fails, the message stays in "MSG-IN" for the next start (logged).
  void NotHandedOn(int status);
  // A message file that cannot be opened at the moment (CheckSpoolMessageFile's kNotNow): the
  // message waits in the list of delayed messages for kNotNowRetrySeconds (logged with reason).
  void WaitBeforeProcessingAgain(const SharedString& reason);

  SpoolMessage entry_;

private:
  // NotHandedOn after the last of runs failed runs: the report and the move, committed together
  // (SpoolHandOff::CommitSettingSourceAside); false when the report could not be planned for the
  // queues or the commit failed (no report is sent then, the message stays in "MSG-IN").
  bool SetAside(int status, int32_t runs);

  bool inbound_;
  bool handOffMarked_ = false;
  uint64_t handOffCpuStart_ = 0;
};

} // namespace brask
