// The approve action and the user-defined method of the inbound worker: the part files, the
// program run under the hook's gateway lock, the exit-code masks and the return file.
#include "pipeline/approve_program.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "config/external_program.h"
#include "foundation/lock.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "pipeline/check_gate.h"
#include "pipeline/inbound_worker.h"
#include "pipeline/part_files.h"

namespace brask {

namespace {

#include "pipeline/approve_program_rows.inc"

// Runs the two external programs an administrator can hook into the inbound worker: one that may
// confirm, reject or change a verdict, and one that acts as a blocking test of its own. Both
// follow the same path: write the files the program reads, take the gateway's lock for that hook,
// fill the placeholders in the arguments, run with the hook timeout, and compare the exit code
// with configured masks. Temporary files are gathered in a delete list and removed at the end,
// after the exit code has been judged. A program that cannot be run never decides: the approve
// action then reports no decision and the user-defined method does not block.
constexpr const char* kDataFileTag = "<DATAFILE>";
constexpr const char* kReturnFileTag = "<RETURNFILE>";
constexpr const char* kRawMessageTag = "<RAWMSG>";

// The information lines 1 and 2 of the user-defined method: no reason, action 99.
constexpr int32_t kNoActionCode = 99;

bool Holds(const SharedString& text, const char* tag) {
  return TextSlice(text).IndexOf(TextSlice::FromCString(tag)) >= 0;
}

bool Flag(const ConfigStore& config, uint32_t id) {
  return config.GetIntById(id) != 0;
}

// The path of the first part of kind 11 (the stored copy of the whole message); empty when the
// message has none.
SharedString RawMessagePath(const MailMessage& message) {
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const MimePartInfo* part = message.parts.At(i);
    if (part->kind == kPartWholeMessage) {
      return part->Path();
    }
  }
  return SharedString();
}

// The answer of an approve program whose exit code asked for the return file: its first line
// as the tag and its second as the action code. False when the file cannot be read or holds
// fewer than two lines.
bool ReadReturnFile(const SharedString& path, SharedString& tagOut, int32_t& actionOut) {
  StringArray lines;
  // Lines after the second are ignored. The outputs are set only once both lines are known to
  // exist.
  if (!lines.LoadLines(path) || lines.Count() < 2) {
    return false;
  }
  tagOut = *lines.At(1);
  lines.At(2)->ToInt(actionOut);
  return true;
}

} // namespace

// The tag and action passed in are the current verdict; they go into the part files for the
// program to see, and are replaced only when the program answers with a change.
int InboundWorker::RunApproveAction(const MailMessage& message, const SharedString& reasonTags,
                                    const SharedString& exclusionTags, int32_t bayesValue,
                                    int32_t heuristicValue, SharedString& tagInOut,
                                    int32_t& actionInOut) {
  const ConfigStore& config = GatewayServer::Config();
  AppContext* context = GetAppContext();
  if (context == nullptr) {
    return kApproveNoDecision;
  }
  const SharedString program =
      context->ResolveProgramPath(SharedString(config.GetTextById(keyid::InboundApproveActionExe)));
  StringArray deleteList;
  // Stays the answer for each step that fails below: no temporary file, no part files, a stopping
  // process or a failed run.
  int result = kApproveNoDecision;
  SharedString returnPath;
  SharedString dataPath;
  if (context->MakeTempFileName(returnPath)) {
    // Listed at once, so the file is deleted also when writing the part files fails.
    deleteList.Append(returnPath);
    // A result of 0 means the files could not be written; then the program is not started, since
    // its data would be missing.
    if (WriteExternalPartFiles(dataPath, deleteList, entry_, message, reasonTags, exclusionTags,
                               bayesValue, heuristicValue, tagInOut, actionInOut) != 0) {
      // Lets one approve program run at a time for the gateway, so other workers wait here. The
      // lock is held through the judgement, which reads the return file.
      LockGuard guard(gateway->approveActionLock);
      // Asked after the lock is taken, because the wait for another worker's program may be long
      // and the process may have begun to stop meanwhile.
      if (brask::IsRunning()) {
        ExternalProgram run(program,
                            SharedString(config.GetTextById(keyid::InboundApproveActionArg)),
                            static_cast<int32_t>(ThreadNumber()));
        run.SetPlaceholder(kDataFileTag, dataPath);
        run.SetPlaceholder(kReturnFileTag, returnPath);
        run.SetTimeout(hookTimeoutMs_);
        if (run.RunExternalProgram(Flag(config, keyid::InboundApproveActionExeNewConsole),
                                   Flag(config, keyid::InboundApproveActionExeVerbose))) {
          result = JudgeApproveExitCode(run.ExitCode(), returnPath, tagInOut, actionInOut);
        }
      }
    }
  }
  // Must follow the judgement: the return file is in this list and would otherwise be gone before
  // it is read.
  DeleteListedFiles(deleteList);
  return result;
}

int InboundWorker::JudgeApproveExitCode(uint32_t exitCode, const SharedString& returnPath,
                                        SharedString& tagInOut, int32_t& actionInOut) const {
  const ConfigStore& config = GatewayServer::Config();
  const bool log = gateway->verbose != 0;
  auto matches = [&](uint32_t id) {
    return ExternalProgram::ExitCodeMatches(exitCode, SharedString(config.GetTextById(id)));
  };
  // The masks are tried in the order approved, not approved, change, and the first match wins. If
  // code 1 fits both the first and the second mask, the message is approved.
  if (matches(keyid::InboundApproveActionExeExitCode)) {
    if (log) {
      LogLine(GetLocalizedText(kRowApproveApproved));
    }
    return kApproveApproved;
  }
  if (matches(keyid::InboundApproveActionExeExitCodeNot)) {
    if (log) {
      LogLine(GetLocalizedText(kRowApproveNotApproved));
    }
    return kApproveRejected;
  }
  if (matches(keyid::InboundApproveActionExeExitCodeChange)) {
    // Read into locals first, so an unreadable or too short return file leaves the caller's tag
    // and action as they were.
    SharedString tag;
    int32_t action = 0;
    if (!ReadReturnFile(returnPath, tag, action)) {
      return kApproveNoDecision;
    }
    tagInOut = tag;
    actionInOut = action;
    if (log) {
      const SharedString line = ReplaceTag(GetLocalizedText(kRowApproveNewMethod), "<TAG>", tag);
      LogLine(ReplaceTag(line, "<ACTION>", SharedString::FromInt(action)));
    }
    return kApproveChanged;
  }
  // Reached when the exit code fits none of the three masks, which is logged as a failure of the
  // script and leaves the verdict alone.
  if (log) {
    LogLine(GetLocalizedText(kRowApproveScriptFailure));
  }
  return kApproveNoDecision;
}

bool InboundWorker::RunUserDefinedMethod(const MailMessage& message,
                                         const SharedString& exclusionTags) {
  const ConfigStore& config = GatewayServer::Config();
  const SharedString arguments(config.GetTextById(keyid::InboundBlockUDMArg));
  StringArray deleteList;
  SharedString dataPath;
  SharedString rawPath;
  // Each placeholder is prepared only if the arguments mention it. When one of them cannot be
  // supplied, ready turns false and the program is not run.
  bool ready = true;
  if (Holds(arguments, kDataFileTag)) {
    // This method runs as a test of its own, with no verdict to report, so the reason tags and tag
    // are empty, both values are 0 and the action is 99.
    ready = WriteExternalPartFiles(dataPath, deleteList, entry_, message, SharedString(),
                                   exclusionTags, 0, 0, SharedString(), kNoActionCode) != 0;
    if (!ready) {
      unwrittenFilesStatus_ = kStatusCreateFile; // the worker defers the message
    }
  }
  if (ready && Holds(arguments, kRawMessageTag)) {
    rawPath = RawMessagePath(message);
    // A message without a stored copy skips the program and is not blocked; unlike a failed write
    // above, it sets no status.
    ready = !rawPath.IsEmpty();
  }
  bool blocked = false;
  AppContext* context = GetAppContext();
  if (ready && context != nullptr) {
    // A lock of its own, separate from that of the approve action. As there, the running state is
    // checked once the lock is held.
    LockGuard guard(gateway->udmLock);
    if (brask::IsRunning()) {
      const SharedString program =
          context->ResolveProgramPath(SharedString(config.GetTextById(keyid::InboundBlockUDMExe)));
      ExternalProgram run(program, arguments, static_cast<int32_t>(ThreadNumber()));
      run.SetPlaceholder(kDataFileTag, dataPath);
      run.SetPlaceholder(kRawMessageTag, rawPath);
      run.SetTimeout(hookTimeoutMs_);
      if (run.RunExternalProgram(Flag(config, keyid::InboundBlockUDMExeNewConsole),
                                 Flag(config, keyid::InboundBlockUDMExeVerbose))) {
        // The mask names the exit codes that let the message pass, so the result is negated: with
        // a mask matching 0, exit code 0 passes and 1 blocks. A failed run does not get here and
        // leaves blocked false.
        blocked = !ExternalProgram::ExitCodeMatches(
            run.ExitCode(), SharedString(config.GetTextById(keyid::InboundBlockUDMExeExitCode)));
      }
    }
  }
  DeleteListedFiles(deleteList);
  return blocked;
}

bool InboundWorker::CheckUserDefinedMethod(const CheckGateFlags& flags, const MailMessage& message,
                                           SharedString& exclusionTagsInOut) {
  const ConfigStore& config = GatewayServer::Config();
  // The setting is tested first, so a method that is switched off does not touch the exclusion
  // tags. The program is then given the tags as the gate left them.
  if (!Flag(config, keyid::InboundBlockUDM) ||
      !PassesCheckGate(config, CheckStep::kUserMethod, flags, entry_, exclusionTagsInOut)) {
    return false;
  }
  return RunUserDefinedMethod(message, exclusionTagsInOut);
}

} // namespace brask
