// The edits of a delivered outbound message and its output file. See outbound_rewrite.h.
#include "pipeline/outbound_rewrite.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/spool_hand_off.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/mime_writer.h"
#include "mailformat/spool_folders.h"
#include "pipeline/inbound_content.h"
#include "pipeline/inbound_rule_exclusions.h"
#include "pipeline/message_tests.h"
#include "pipeline/outbound_selection.h"
#include "pipeline/outbound_worker.h"
#include "pipeline/pattern_lists.h"
#include "pipeline/processing_private.h"
#include "pipeline/processing_switches.h"

namespace brask {

namespace {

#include "pipeline/outbound_rewrite_rows.inc"

// Whether the entry is in the four exclusion lists "<group>IP", "<group>Host",
// "<group>FromAddress" and "<group>ToAddress".
bool Excluded(const ConfigStore& config, const SpoolMessage& entry, const SharedString& group) {
  return IsExcludedByKeys(config, entry, (group + "IP").CStr(), (group + "Host").CStr(),
                          (group + "FromAddress").CStr(), (group + "ToAddress").CStr());
}

bool HasField(const MailMessage& message, const char* name) {
  return message.FindHeader(TextSlice::FromCString(name)) != 0;
}

// An added header line: one of the writer's extra lines on the rewrite path, else a line of the
// copy, which then needs the header edits.
void AddLine(OutboundMessageState& state, const SharedString& line) {
  if (state.edits.rewrite) {
    state.message.extraHeaderLines.Append(line);
  } else {
    state.edits.additionLines.Append(line);
    state.edits.headerEdits = true;
  }
}

// A header field that goes: from the message on the rewrite path (the name without a trailing
// colon), else from the copy (the name with one).
void RemoveField(OutboundMessageState& state, SharedString name) {
  name.Trim();
  name.TrimRightChar(':');
  if (name.IsEmpty()) {
    return;
  }
  if (state.edits.rewrite) {
    state.message.RemoveHeaders(TextSlice(name));
    return;
  }
  name += ':';
  state.edits.removalNames.Append(name);
  state.edits.headerEdits = true;
}

// Step 1: the output recipients and sender. With the per-recipient discard the outcome has
// already left the envelope's recipients less the discarded ones (with their log lines) in
// outputRecipients; otherwise every envelope recipient is kept and the message counts for the
// mail-loop check unless the address check hit, once in this pass (not again at a run after a
// failed hand-off).
void ChooseOutputRecipients(OutboundEditContext& context) {
  OutboundMessageState& state = context.state;
  const SpoolMessage& entry = context.entry;
  if (!state.edits.discardRecipients) {
    if (!state.edits.addressHit && (state.stepsDone & kOutboundLoopCounted) == 0) {
      context.gateway.RecordForLoopCheck(static_cast<int>(context.worker.ThreadNumber()), entry,
                                         state.message.subject);
      state.stepsDone |= kOutboundLoopCounted;
    }
    state.outputRecipients.Clear();
    static_cast<void>(state.outputRecipients.AppendAll(entry.recipients));
  }
  state.outputSender = entry.sender;
}

// Steps 2 and 3: reassembly, the HTML and TNEF removals and the rewrite flag.
void DecideRewrite(OutboundEditContext& context) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  OutboundMessageState& state = context.state;
  MailMessage& message = state.message;
  const bool doneBefore = (state.preProcessing & state.honourMask & kPreProcessReassembly) != 0;
  state.edits.reassembleAll = state.assemblyAllowed && SwitchOn(config, OutboundAssembleAll) &&
                              !Excluded(config, context.entry, "OutboundExclBlockAssembleAll") &&
                              !doneBefore;
  bool rewrite = state.smimeChanged || state.edits.reassembleAll;
  if (state.removeHtml) {
    message.RemovePartsOfKind(kPartHtmlInline);
    message.ReplaceHtmlLines(WideStringArray());
    rewrite = true;
  }
  if (state.removeTnef) {
    message.RemovePartsOfKind(kPartTnef);
    rewrite = true;
  } else {
    // A message that keeps its TNEF part does not carry the attachments unpacked from it twice.
    message.RemovePartsOfKind(kPartFromTnef);
  }
  // What the parse did not read would be lost in a message written anew.
  state.edits.rewrite = rewrite && !state.edits.partialParse && state.fullParse;
}

// Steps 4 and 5: disclaimers and the DKIM key, for personal mail that may be written anew.
void AddDisclaimerAndDkimKey(OutboundEditContext& context) {
  GatewayServer& gateway = context.gateway;
  OutboundMessageState& state = context.state;
  MailMessage& message = state.message;
  if (!state.assemblyAllowed || !state.learning.personal) {
    return;
  }
  const uint32_t thread = context.worker.ThreadNumber();
  const DisclaimerRules& disclaimers = gateway.disclaimers;
  // Neither S/MIME nor PGP signed or encrypted, whatever "OutboundAssembleSMIME" allows.
  if (disclaimers.loaded != 0 && IsReassemblyAllowed(message.flags, false) &&
      AppendDisclaimer(message, context.entry, disclaimers.senderPatterns,
                       disclaimers.recipientPatterns, disclaimers.textLines, disclaimers.htmlLines,
                       state.removeHtml, OutboundSelectionSettings::FromConfig(context.config),
                       thread)) {
    state.edits.rewrite = true;
  }
  const DkimRules& dkim = gateway.dkimSign;
  SharedString keyPath;
  SharedString parameter;
  if (dkim.loaded == 0 ||
      !SelectDkimKey(context.entry, dkim.senderPatterns, dkim.recipientPatterns, dkim.keyFiles,
                     dkim.signerTexts, gateway.dkimKeyFolder, keyPath, parameter)) {
    return;
  }
  if (state.fromAddress.IsBlank()) {
    // The signing domain is the From address's: nothing to sign for, nothing to rewrite for.
    if (state.verbose) {
      context.worker.LogLine(GetLocalizedText(kRowDkimSignNoFrom));
    }
    return;
  }
  if (state.verbose) {
    context.worker.LogLine(GetLocalizedText(kRowDkimSignUsing) + FileNameOfPath(keyPath));
  }
  message.dkimKeyPath = keyPath;
  message.dkimSelector = parameter;
  state.edits.rewrite = true;
}

// Step 6: the gateway's own subject tags go.
void RemoveOwnSubjectTags(OutboundEditContext& context) {
  OutboundMessageState& state = context.state;
  MailMessage& message = state.message;
  const StringArray& tags = context.gateway.removableMarks;
  if (tags.IsEmpty()) {
    return;
  }
  WideString subject = message.subject;
  if (!RemoveSubjectTags(tags, subject, SwitchOn(context.config, keyname::InboundMarkSubjRight))) {
    return;
  }
  if (state.edits.rewrite) {
    message.subject = subject;
    return;
  }
  state.edits.removalNames.Append(SharedString("Subject:"));
  state.edits.additionLines.Append(FormatSubjectHeader(subject, message.headerCharset));
  state.edits.headerEdits = true;
}

// Steps 8 to 10: the header rules and the originating address.
void ApplyHeaderRules(OutboundEditContext& context) {
  GatewayServer& gateway = context.gateway;
  OutboundMessageState& state = context.state;
  const HeaderRules& added = gateway.outboundHeaders;
  StringArray lines;
  if (!added.senderPatterns.IsEmpty() &&
      gateway.CollectHeaderRules(context.entry, added.senderPatterns, added.recipientPatterns,
                                 added.stopMarks, added.headerTexts, lines)) {
    for (uint32_t i = 1; i <= lines.Count(); ++i) {
      AddLine(state, *lines.At(i));
    }
  }
  const HeaderRules& removed = gateway.outboundHeaderDeletes;
  StringArray names;
  if (!removed.senderPatterns.IsEmpty() &&
      gateway.CollectHeaderRules(context.entry, removed.senderPatterns, removed.recipientPatterns,
                                 removed.stopMarks, removed.headerTexts, names)) {
    for (uint32_t i = 1; i <= names.Count(); ++i) {
      RemoveField(state, *names.At(i));
    }
  }
  if (SwitchOn(context.config, keyname::OutboundRemoveHeaderXOriginatingIP)) {
    RemoveField(state, SharedString("x-originating-ip:"));
  }
}

// Step 11: receipt requests removed or completed.
void EditReceiptRequests(OutboundEditContext& context) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  OutboundMessageState& state = context.state;
  MailMessage& message = state.message;
  if (message.receiptRequested == 0) {
    return;
  }
  constexpr const char* kReceiptFields[] = {
      "Return-Receipt-To:", "Disposition-Notification-To:", "X-Confirm-Reading-To:"};
  if (SwitchOn(config, OutboundRemoveRR)) {
    if (state.edits.rewrite) {
      message.receiptRequested = 0;
    } else {
      RemoveField(state, SharedString(kReceiptFields[0]));
      RemoveField(state, SharedString(kReceiptFields[1]));
    }
    return;
  }
  const SharedString& sender = state.outputSender.address;
  if (!SwitchOn(config, OutboundAddRR) || sender.IsBlank() || state.edits.rewrite) {
    // The writer writes every receipt field of a requesting message itself.
    return;
  }
  // The request fields go to the envelope sender; each stands once in the header.
  const SharedString address = "<" + sender + ">";
  for (const char* field : kReceiptFields) {
    RemoveField(state, SharedString(field));
    AddLine(state, SharedString(field) + " " + address);
  }
}

// Steps 12 and 13: automatic replies and the backscatter marker.
void MarkAutomaticReplies(OutboundEditContext& context) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  OutboundMessageState& state = context.state;
  if (state.autoReply && SwitchOn(config, OutboundAddAutoSubmittedHeader)) {
    if (SwitchOn(config, OutboundDSNNeverOnOFO)) {
      for (uint32_t i = 1; i <= state.outputRecipients.Count(); ++i) {
        state.outputRecipients.At(i)->SetDsnOption(EnvelopeRecipient::NotifyNever);
      }
    }
    if (!HasField(state.message, "Auto-Submitted")) {
      AddLine(state, SharedString("Auto-Submitted: auto-generated"));
    }
    if (!HasField(state.message, "X-Auto-Response-Suppress")) {
      AddLine(state, SharedString("X-Auto-Response-Suppress: DR, OOF, AutoReply "));
    }
  }
  if (SwitchOn(config, InboundBlockBCKS) && !HasField(state.message, "X-BRASK-BCKS")) {
    AddLine(state, SharedString("X-BRASK-BCKS: auto"));
  }
}

// Step 14: the pre-processing field.
void AddPreProcessingField(OutboundEditContext& context) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  OutboundMessageState& state = context.state;
  int32_t value = state.preProcessing;
  if (state.edits.scanned) {
    value |= kPreProcessVirusScan;
  }
  if (state.edits.rewrite) {
    value |= kPreProcessReassembly;
  }
  state.edits.preProcessingValue = value;
  const SharedString& name = config.GetTextByName(PreProcHdr);
  if (name.IsBlank()) {
    return;
  }
  const SharedString nameColon = name + ":";
  const bool incoming = HasField(state.message, name.CStr());
  if (value != 0 && SwitchOn(config, OutboundAddPreProcHdr)) {
    // Only this gateway's field reaches the next one: an incoming one would be read first.
    if (incoming) {
      RemoveField(state, nameColon);
    }
    SharedString line = nameColon;
    line += ' ';
    line.AppendDecimalInt(value);
    AddLine(state, line);
  } else if (state.honourMask != 0 && incoming && !state.edits.rewrite) {
    RemoveField(state, nameColon);
  }
}

} // namespace

void DecideOutboundEdits(OutboundEditContext& context) {
  using namespace keyname;
  const ConfigStore& config = context.config;
  const SpoolMessage& entry = context.entry;
  OutboundMessageState& state = context.state;
  MailMessage& message = state.message;
  const uint32_t flags = message.flags;
  state.edits.partialParse = IsParsePartial(state.parseStatus, message);
  bool allowed =
      state.fullParse && IsReassemblyAllowed(flags, SwitchOn(config, OutboundAssembleSMIME));
  const bool calendar = HasCalendarPart(message);
  if (calendar && !SwitchOn(config, OutboundAssemblevCalendar)) {
    allowed = false;
  }
  if (allowed && state.edits.partialParse) {
    context.worker.LogLine(GetLocalizedText(kRowPartialParseCopied));
    allowed = false;
  }
  state.assemblyAllowed = allowed;
  state.removeHtml = SwitchOn(config, OutboundRemoveHTML) && allowed &&
                     (flags & kMessageHasHtml) != 0 && !calendar &&
                     !Excluded(config, entry, "OutboundExclBlockRemoveHTML");
  state.removeTnef = SwitchOn(config, OutboundRemoveTNEF) && allowed &&
                     (flags & kMessageHasTnef) != 0 &&
                     !Excluded(config, entry, "OutboundExclBlockRemoveTNEF");
  if (state.removeHtml || SwitchOn(config, OutboundAssembleAll)) {
    WideStringArray textLines;
    static_cast<void>(
        MakeHtmlTheTextBody(message, state.verbose, context.worker.ThreadNumber(), textLines));
  }
}

bool EditOutboundMessage(OutboundEditContext& context) {
  OutboundMessageState& state = context.state;
  ChooseOutputRecipients(context);
  if (state.outputRecipients.IsEmpty()) {
    if (state.verbose) {
      context.worker.LogLine(GetLocalizedText(kRowNoRecipientLeft));
    }
    return false;
  }
  DecideRewrite(context);
  AddDisclaimerAndDkimKey(context);
  RemoveOwnSubjectTags(context);
  ApplyHeaderRules(context);
  EditReceiptRequests(context);
  MarkAutomaticReplies(context);
  AddPreProcessingField(context);
  if (state.edits.rewrite) {
    // The field this gateway adds is the only one of its name; one named in
    // "OutboundAssembleHdr" would otherwise travel into the new header as well.
    const SharedString& name = context.config.GetTextByName(keyname::PreProcHdr);
    if (!name.IsBlank() && SwitchOn(context.config, keyname::OutboundAddPreProcHdr) &&
        state.edits.preProcessingValue != 0) {
      state.message.RemoveHeaders(TextSlice(name));
    }
  }
  return true;
}

int WriteOutboundOutput(OutboundEditContext& context) {
  const ConfigStore& config = context.config;
  OutboundMessageState& state = context.state;
  MailMessage& message = state.message;
  int status = kOk;
  state.outputPath.Clear();
  // The received message's own name in "MSG-OUT": the hand-off then needs no record.
  const SharedString preferredPath = OneStepOutputPath(context.entry, kSpoolDirectionOutgoing);
  if (state.edits.rewrite) {
    // The S/MIME step's choices: the writer signs and encrypts with these files.
    if (!state.signerCertificate.IsBlank()) {
      message.signerPemPath = state.signerCertificate;
    }
    if (!state.recipientCertificate.IsBlank()) {
      message.recipientCertPath = state.recipientCertificate;
    }
    PrepareRewrittenMessage(message, config.GetTextListByName(keyname::OutboundAssembleHdr),
                            state.removeTnef);
    MimeWriter writer;
    const uint64_t options = 0;
    status = WriteMessageFile(writer, message, context.gateway.versionText,
                              context.gateway.GetMachineName(), state.outputPath,
                              SpoolFolderName(kSpoolDirectionOutgoing), &options, preferredPath);
    if (status != kOk && !state.outputPath.IsEmpty()) {
      // A failed DKIM signing leaves the unsigned file: it must not go out as this message.
      static_cast<void>(DeleteFileAt(state.outputPath));
    }
  } else if (state.edits.headerEdits) {
    status = CopyMessageToSpoolWithHeaderEditsBeforeControlFile(
        context.entry.messagePath, state.outputPath, kSpoolDirectionOutgoing,
        state.edits.removalNames, state.edits.additionLines,
        SwitchOn(config, keyname::OutboundRemoveInvalidHeaderLines), StringArray(), preferredPath);
  } else {
    // The received file is synced and never written again: "MSG-OUT" gets a second name of it
    // (a copy only where no link can be made), durable with the control file's folder sync.
    status = LinkFileToSpoolBeforeControlFile(context.entry.messagePath, state.outputPath,
                                              kSpoolDirectionOutgoing, preferredPath);
  }
  if (status != kOk) {
    state.outputPath.Clear();
  }
  return status;
}

} // namespace brask
