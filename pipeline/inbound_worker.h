// InboundWorker: the processing thread of received messages for internal recipients. It is
// started for one message by the reception hand-off (GatewayServer::StartProcessingWorker),
// processes it, then takes the next message of the inbound waiting list, and ends when the list
// is empty, giving its slot back (the gateway's running inbound count).
//
// ProcessInboundMessage runs the frame of the inbound pipeline: the switches of the message, the
// disk-full wait, the parse, the summary, and the hand-off of phase F, which writes the result
// into "MSG-OUT", queues it for the internal mail server and removes the "MSG-IN" files. The
// received message leaves "MSG-IN" only there (or at once when its file cannot be opened); a
// stop request before leaves it for the spool reload of the next start.
#pragma once

#include "mailformat/spool_message.h"
#include "pipeline/inbound_message_state.h"
#include "pipeline/processing_worker.h"

#include <cstdint>

namespace brask {

class InboundWorker : public ProcessingWorker {
public:
  // A worker holding a copy of message; keep-running and auto-delete set.
  InboundWorker(GatewayServer* gateway, const SpoolMessage& message);
  ~InboundWorker() override;

  // Processes the entry. Returns 0 when stopped before processing began (disk-full wait), else 1
  // (handed off, left in "MSG-IN" at a stop request or a failed hand-off, or unreadable and
  // removed). Call on the worker's own thread (or, in tests, on one thread while it is not
  // started).
  int ProcessInboundMessage();

protected:
  int ProcessMessage() override;

private:
  void ReadSwitches(InboundMessageState& state) const;
  // Phase F: writes the result into "MSG-OUT" and hands it to delivery.
  void HandOff(InboundMessageState& state);
};

} // namespace brask
