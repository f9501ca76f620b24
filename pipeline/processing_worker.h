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

  SpoolMessage entry_;

private:
  bool inbound_;
  bool handOffMarked_ = false;
  uint64_t handOffCpuStart_ = 0;
};

} // namespace brask
