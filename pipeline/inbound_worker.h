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

#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "mailformat/spool_message.h"
#include "pipeline/check_gate.h"
#include "pipeline/processing_worker.h"

#include <array>
#include <cstdint>

namespace brask {

// The state of one ProcessInboundMessage call, in the order it is filled.
struct InboundMessageState {
  // Switches, read once at the start of the message.
  bool verbose = false;
  bool fullParse = false;
  bool removeHtml = false; // "InboundRemoveHTML", or the selective form for this message
  bool bayes = false;      // scoring: "InboundBayes", off while messages wait (backlog)
  bool bayesLearn = false; // learning: "InboundBayesLearn", off the same way
  uint64_t parseOptions = 0;
  int32_t honourMask = 0; // "InboundHonorPreProcHdr" when "PreProcHdr" is not blank, else 0
  SharedString preProcessingHeader;
  EnvelopeRecipient forwardAddress; // per-user spam folder, "SpamFolder" or "Postmaster"
  // The message.
  MailMessage message;
  int parseStatus = 0;
  int32_t preProcessing = 0; // honoured bits of the pre-processing header field
  int32_t priority = 3;      // merged priority of the envelope and the message
  SharedString fromAddress;
  bool senderIsFrom = false;
  bool senderEmpty = false;
  // Checks: what the first check phase found out for the gate of the second, the reason flags
  // (0 or 1, indexed by ReasonCode) and the exclusion tags text that the gates extend.
  CheckGateFlags gate;
  std::array<int32_t, kReasonCount> reasons{};
  SharedString exclusionTags;
  // Hand-off (set as a message without a deciding reason leaves it, then phase F).
  bool queueResult = false;
  bool deliver = false;
  bool toRecipients = true;
  RecipientArray deliveryList;
  EnvelopeRecipient sender;
  int32_t handOffPriority = 3;
  SharedString outputFile;
  StringArray deleteList; // files written on the way, deleted at the end
};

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
