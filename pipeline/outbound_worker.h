// OutboundWorker: the processing thread of received messages for recipients outside the
// internal domains. Started for one message by the reception hand-off, it processes it, takes
// the next message of the outbound waiting list, and ends when that list is empty, giving its
// slot back (the gateway's running outbound count).
//
// ProcessOutboundMessage runs the frame of the outbound pipeline: settings, parse, summary,
// history copy, and the hand-off, which queues the result for Internet delivery and removes the
// received message's files from "MSG-IN". A stop request before the hand-off
// leaves the message in "MSG-IN" for the spool reload of the next start.
#pragma once

#include "delivery/spool_hand_off.h"
#include "mailformat/cert_status.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"
#include "mailformat/spool_message.h"
#include "pipeline/outbound_checks.h"
#include "pipeline/outbound_learning.h"
#include "pipeline/outbound_rewrite.h"
#include "pipeline/processing_worker.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace brask {

// The values of one ProcessOutboundMessage call.
struct OutboundMessageState {
  bool verbose = false;
  bool fullParse = false;
  bool virusScanPlanned = false;
  uint64_t parseOptions = 0;
  int32_t honourMask = 0; // "OutboundHonorPreProcHdr" when "PreProcHdr" is not blank, else 0
  SharedString preProcessingHeader;
  MailMessage message;
  int parseStatus = 0;
  // A later re-parse that lacked storage or another resource: its status, 0 when none. The
  // message is then not judged but processed again later.
  int resourceStatus = 0;
  SharedString fromAddress;
  int32_t preProcessing = 0; // pre-processing flags: 1 scanned, 2 history copy kept, 4 rewritten
  int32_t priority = 3;      // merged priority of the envelope and the message
  bool statusReport = false;
  bool autoReply = false;
  // Feed kinds, known bad recipient, personal mail and the list feed's result. Only personal
  // mail is signed, encrypted, given disclaimers and DKIM-signed.
  OutboundLearning learning;
  // Values shared by the S/MIME step and the message edits: whether the message may be taken
  // apart and written anew, the removals decided before the checks, and the S/MIME step's changes
  // of the message (a signature removed, a signer or recipient certificate chosen).
  bool assemblyAllowed = false;
  bool removeHtml = false;
  bool removeTnef = false;
  bool smimeChanged = false;
  SharedString signerCertificate;
  SharedString recipientCertificate;
  // Output handed to delivery, with the notifications written on the way (removed when the
  // message stays in "MSG-IN").
  SharedString outputPath;
  PendingSpoolMessages generated;
  EnvelopeRecipient outputSender;
  RecipientArray outputRecipients;
  // The S/MIME steps: the status of the last verified signature, the policy rule's bits and
  // action, the violation bits (kOutboundSmime...), and the parsers of the contents the
  // verification read, whose part files serve the message until it is written.
  CertStatus smimeSignatureStatus = MakeCertStatus(kCertNotChecked);
  int32_t smimePolicyBits = 0;
  int32_t smimePolicyAction = 99; // no policy rule: an action that is never chosen
  int32_t smimeViolations = 0;
  std::vector<std::unique_ptr<MimeParser>> smimeParsers;
  // The checks, the virus scan and the statistic record: their findings, and the history copy's
  // path the record names.
  OutboundCheckResults checks;
  SharedString historyPath;
  // Message edits and output: the checks' answers they read and the edits of the delivery path.
  OutboundEditValues edits;
  // The one-time steps done in this pass (processingStepsDone bits) for the steps that see the
  // state but not the worker: taken from the entry before the checks, given back to it before
  // the hand-off.
  uint32_t stepsDone = 0;
};

class OutboundWorker : public ProcessingWorker {
public:
  // A worker holding a copy of message; keep-running and auto-delete set.
  OutboundWorker(GatewayServer* gateway, const SpoolMessage& message);
  ~OutboundWorker() override;

  // Processes the entry (the disk-full wait is Run's). Returns 1: handed off, unreadable and
  // removed, set aside, or left in "MSG-IN" at a stop request, a failed hand-off or a lack of
  // storage (EndDeferredRun, once the run's files are gone). One thread.
  int ProcessOutboundMessage();

protected:
  int ProcessMessage() override;

private:
  // ProcessOutboundMessage without its end: the pipeline on a state and parser of its own.
  int RunOutboundPipeline();
  void ReadSettings(OutboundMessageState& state) const;
  // The history copy into "HIST-OUT" by the settings, once per message in this pass (a retry
  // takes the first run's copy, SpoolMessage::historyCopyPath).
  void KeepHistoryCopy(OutboundMessageState& state);
  // Steps 15 to 21 after the learning: the checks, the scan, the statistic record, the outcome,
  // the hand-off and the removal of the received message.
  void CheckAndCarryOut(OutboundMessageState& state);
  // Outcome "delivered": the unchanged copy into "MSG-OUT" and the hand-off to delivery.
  // Outcome "delivered": the output recipients, the edits, the output file in "MSG-OUT" and the
  // hand-off to delivery.
  void Deliver(OutboundMessageState& state);
  // The hand-off of the output (a delivered message or a forward report) to delivery.
  void HandOff(OutboundMessageState& state);
};

} // namespace brask
