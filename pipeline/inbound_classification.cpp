// The classification of an inbound message before its checks.
#include "pipeline/inbound_classification.h"

#include "classifiers/bayes_word_table.h"
#include "classifiers/gateway_bayes.h"
#include "config/config_key_ids.h"
#include "foundation/disk_file.h"
#include "foundation/file_stamp.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "gateway/auto_white_list.h"
#include "gateway/gateway_server.h"
#include "mailformat/dkim_result.h"
#include "mailformat/header_syntax.h"
#include "mailformat/html_to_text.h"
#include "mailformat/mime_parser.h"
#include "mailformat/name_value_list.h"
#include "mailformat/spool_file.h"
#include "mailformat/spool_folders.h"
#include "pipeline/listed_strings.h"
#include "pipeline/message_tests.h"
#include "pipeline/pattern_lists.h"
#include "pipeline/rule_lists.h"
#include "pipeline/sender_checks.h"
#include "pipeline/service_checks.h"
#include "senderchecks/block_lists.h"
#include "senderchecks/sender_spf.h"
#include "senderchecks/spf_check.h"

#include <memory>

namespace brask {

namespace {

#include "pipeline/inbound_classification_rows.inc"
#include "pipeline/processing_rows.inc"

// The maker's own mail domain. Empty: no sender is exempted for lying in it.
constexpr const char* kMakerMailDomain = "";

// Any nonzero value counts as on, so a setting of 2 or -1 switches a step on just as 1 does.
bool On(const ConfigStore& config, uint32_t id) {
  return config.GetIntById(id) != 0;
}

const IpNetworkArray& Networks(const ConfigStore& config, uint32_t id) {
  return config.GetValueById(id).NetworkList();
}

const StringArray& Texts(const ConfigStore& config, uint32_t id) {
  return config.GetTextListById(id);
}

const WideStringArray& WideTexts(const ConfigStore& config, uint32_t id) {
  return config.GetValueById(id).WideTextList();
}

// The chain needs only a yes or no, so the matching entry and its excerpt are received here and
// dropped.
bool FindListed(const WideStringArray& patterns, const WideString& text) {
  WideString entry;
  WideString excerpt;
  return FindListedStringIfAny(patterns, text, false, entry, excerpt);
}

// True when the address lies in the maker's mail domain: the pattern "@" + domain as a list entry
// (a suffix match ignoring case). Never while the domain is empty.
bool IsMakerDomainSender(const SharedString& address) {
  // With an empty domain the pattern would shrink to a bare "@", so that case is answered before
  // the pattern is built, as is a message with a blank (null) sender.
  if (kMakerMailDomain[0] == '\0' || address.IsBlank()) {
    return false;
  }
  SharedString pattern("@");
  pattern.AppendCString(kMakerMailDomain);
  return MatchTextPattern(TextSlice(address), TextSlice(pattern));
}

// One or two white-list questions for the recipient (empty: none): the envelope sender, then a
// From address that differs from it.
bool IsWhiteListedFor(InboundCheckContext& context, const SharedString& recipient) {
  const uint32_t thread = context.worker.ThreadNumber();
  const InboundMessageState& state = context.state;
  // Any nonzero answer is a hit and ends the questions, so the From address costs a second query
  // only when the envelope sender is not listed.
  if (QueryAutoWhiteList(context.gateway, recipient, context.entry.sender.address, false, thread) !=
      0) {
    return true;
  }
  // When senderIsFrom is set, both addresses are the same and a second question could not change
  // the answer.
  return !state.senderIsFrom &&
         QueryAutoWhiteList(context.gateway, recipient, state.fromAddress, false, thread) != 0;
}

// Only the first address decides the family. The count is tested first because a host without
// addresses has just the empty placeholder address to offer.
bool IsIpv6Host(const HostAddresses& host) {
  return host.addresses.Count() != 0 && host.FirstAddress().family == kIpFamilyIpv6;
}

} // namespace

// ClassifyInboundMessage passes this text to AppendExclusionTag for the log. The switch has no
// default on purpose of keeping the mapping explicit: a step added to GlobalExclusion needs its
// own case here, or it falls through to the empty text at the end.
const char* GlobalExclusionTag(GlobalExclusion step) {
  switch (step) {
  case GlobalExclusion::kNone:
    return "";
  case GlobalExclusion::kAuthenticated:
    return "auth";
  case GlobalExclusion::kTls:
    return "tls";
  case GlobalExclusion::kTlsRequired:
    return "tls-req";
  case GlobalExclusion::kMailingList:
    return "maillist";
  case GlobalExclusion::kIpOrHost:
    return "global-ip";
  case GlobalExclusion::kAddress:
    return "global-e-mail";
  case GlobalExclusion::kSubject:
    return "global-subj";
  case GlobalExclusion::kText:
    return "global-text";
  case GlobalExclusion::kHtml:
    return "global-html";
  case GlobalExclusion::kDnsWhiteList:
    return "global-sls";
  case GlobalExclusion::kSpf:
    return "global-spf";
  case GlobalExclusion::kDkim:
    return "global-dkim";
  }
  return "";
}

// One recipient who has the sender listed is enough to white-list the message for all of them.
// With three recipients and a hit on the second, the third is not asked. With the user-based
// switch off, one round with an empty recipient replaces the loop.
bool IsInboundWhiteListed(InboundCheckContext& context) {
  if (!On(context.config, keyid::OutboundAddressWhiteListUserBased)) {
    return IsWhiteListedFor(context, SharedString());
  }
  const RecipientArray& recipients = context.entry.recipients;
  for (uint32_t position = 1; position <= recipients.Count(); ++position) {
    if (IsWhiteListedFor(context, recipients.At(position)->address)) {
      return true;
    }
  }
  return false;
}

void FindInboundHosts(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  // Emptied before the search, so that hosts left in the state cannot mix with those found now.
  // The DNS white list, SPF and block-list steps all work from this list.
  state.externalHosts.Clear();
  state.transmittingHostFound =
      FindTransmittingHost(context.gateway, context.entry.peer, state.message.receivedHosts,
                           state.transmittingHost, state.externalHosts);
  if (state.verbose && state.transmittingHostFound && On(config, keyid::VerboseDomainMX)) {
    context.worker.LogLine(GetLocalizedText(kRowTransmittingHost) +
                           state.transmittingHost.ToDisplayText());
  }
  // This line does not depend on the verbose flag. The IPv6 text can appear twice, once for the
  // peer and once for the transmitting host; when neither uses IPv6, no line is written.
  if (On(config, keyid::VerboseProtocol)) {
    SharedString protocol;
    if (IsIpv6Host(context.entry.peer)) {
      protocol += GetLocalizedText(kRowProtocolIpv6);
    }
    if (state.transmittingHostFound && IsIpv6Host(state.transmittingHost)) {
      protocol += GetLocalizedText(kRowProtocolIpv6);
    }
    if (!protocol.IsBlank()) {
      context.worker.LogLine(GetLocalizedText(kRowProtocolLine) + protocol);
    }
  }
}

bool IsAnyHostOnDnsWhiteList(GatewayServer& gateway, const HostAddressesArray& hosts,
                             bool allHosts) {
  // The number of hosts to ask about: with three hosts it is 3 when allHosts is set and 1
  // otherwise. An empty list gives 0 either way, so At(1) is never reached without an entry.
  const uint32_t count = allHosts ? hosts.Count() : (hosts.Count() != 0 ? 1U : 0U);
  for (uint32_t position = 1; position <= count; ++position) {
    if (gateway.IsIpOnDnsWhiteList(*hosts.At(position))) {
      return true;
    }
  }
  return false;
}

SharedString HostReasonText(const HostAddresses& host) {
  SharedString text = host.name;
  text.AppendCString(" [");
  text.AppendString(host.FirstAddress().ToText()); // the empty address reads 255.255.255.255
  text.AppendChar(']');
  return text;
}

bool CheckHeaderHostsOnBlockLists(GatewayServer& gateway, const HostAddressesArray& hosts,
                                  uint32_t logNumber, SharedString& reasonOut) {
  // Positions count from 1, so this leaves out the first host; the caller has the transmitting
  // host checked separately. A list of one host or none gives false without a query.
  for (uint32_t position = 2; position <= hosts.Count(); ++position) {
    const HostAddresses& host = *hosts.At(position);
    // The zones that listed the host stay in this local text. After a hit here the caller gets the
    // reason text but no new slsService.
    SharedString info;
    if (CheckIpOnBlockLists(gateway, host, logNumber, info)) {
      reasonOut = HostReasonText(host);
      return true;
    }
  }
  return false;
}

bool IsDkimSignerOfSender(const MailMessage& message, const SharedString& sender) {
  SharedString field;
  if (!message.headerFields.FirstValue(TextSlice("DKIM-Signature"), field)) {
    return false;
  }
  NameValueList tags;
  StringArray items;
  ParseTagList(TextSlice(field), tags, items);
  SharedString signer;
  // A signature without a d= tag names no signing domain and so cannot be tied to the sender.
  if (!tags.GetValue(TextSlice("d"), signer)) {
    return false;
  }
  signer.Trim();
  SharedString localPart;
  SharedString domain;
  // An empty signer must stop here, because the suffix built below would then be a lone ".". A
  // sender that does not split into local part and domain, such as the null sender, has nothing to
  // compare either.
  if (signer.IsEmpty() || !SplitMailAddress(TextSlice(sender), localPart, domain)) {
    return false;
  }
  const TextSlice own(domain);
  const TextSlice signing(signer);
  if (own.EqualsNoCaseExact(signing)) {
    return true;
  }
  // A parent domain: the sender's domain ends with "." + the signing domain (RFC 6376 section
  // 3.10 lets a signer sign for its subdomains).
  SharedString suffix(".");
  suffix.AppendString(signer);
  // The leading dot forces a match at a label boundary. With d=example.org the suffix is
  // ".example.org" (12 characters): "mail.example.org" (16) matches, while "badexample.org" (14)
  // is long enough but ends in "dexample.org" and fails. The reverse does not hold: a signature of
  // mail.example.org does not cover a sender at example.org.
  return own.length > suffix.Length() && own.EndsWithNoCase(TextSlice(suffix));
}

// Returns at the first step that applies, so the tests on session flags, lists and texts come
// before those that query DNS, and a match there saves the lookups. Steps that ran leave their
// results in the state even when they did not exclude the message. The caller must have set the
// hosts, gate.statusReport and the initial spfResult before.
GlobalExclusion FindGlobalExclusion(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  const SpoolMessage& entry = context.entry;
  const MailMessage& message = state.message;
  GatewayServer& gateway = context.gateway;
  using G = GlobalExclusion;
  // 1. An authenticated session.
  if ((entry.flags & SpoolMessage::SenderAuthenticated) != 0 &&
      On(config, keyid::InboundExclAuth)) {
    return G::kAuthenticated;
  }
  // 2. and 3. TLS, or TLS where it is required.
  const bool tls = (entry.flags & SpoolMessage::ReceivedOverTls) != 0;
  if (tls && On(config, keyid::InboundExclTLS)) {
    return G::kTls;
  }
  if (tls && On(config, keyid::InboundExclTLSRequired)) {
    // The queued entry is const here, so the call gets a copy of the sender to work on.
    EnvelopeRecipient sender = entry.sender;
    if (gateway.IsTlsRequired(entry, sender)) {
      return G::kTlsRequired;
    }
  }
  // 4. Mailing-list mail.
  if (On(config, keyid::InboundExclMailList) && IsMailingListMessage(message)) {
    return G::kMailingList;
  }
  // 5. The peer, the sender (or From address) or a recipient on the exclusion lists.
  const IpNetworkArray& networks = Networks(config, keyid::InboundExclIP);
  const StringArray& hosts = Texts(config, keyid::InboundExclHost);
  if (IsMessageInRuleListsWithFrom(entry, message, networks, hosts,
                                   Texts(config, keyid::InboundExclBlockFromAddress),
                                   Texts(config, keyid::InboundExclBlockToAddress))) {
    // The first test says only that some list matched. Asking again with empty address lists tells
    // which kind: a hit now means peer or host, otherwise an address was responsible. A message
    // that matches both is therefore tagged "global-ip" and addressExcluded stays unset.
    if (IsMessageInRuleLists(entry, networks, hosts, StringArray(), StringArray())) {
      return G::kIpOrHost;
    }
    state.addressExcluded = true;
    return G::kAddress;
  }
  // 6. to 8. Listed words in the subject, the text or the HTML.
  if (FindListed(WideTexts(config, keyid::InboundExclSubject), message.subject)) {
    return G::kSubject;
  }
  const WideStringArray& texts = WideTexts(config, keyid::InboundExclText);
  // The same word list is applied to the plain text and to the text form of the HTML part;
  // InboundExclHTML below is matched against the HTML itself.
  if (FindListed(texts, state.joinedText) || FindListed(texts, state.joinedHtmlText)) {
    return G::kText;
  }
  if (FindListed(WideTexts(config, keyid::InboundExclHTML), state.joinedHtml)) {
    return G::kHtml;
  }
  // 9. A host on a DNS white list.
  if ((On(config, keyid::InboundExclSLS) || On(config, keyid::InboundExclDNSWL)) &&
      IsAnyHostOnDnsWhiteList(gateway, state.externalHosts,
                              On(config, keyid::InboundExclSLSIPHeader))) {
    return G::kDnsWhiteList;
  }
  // 10. A sender whose domain lets the sending host send (SPF pass).
  const bool statusReport = state.gate.statusReport;
  const SharedString& senderAddress = entry.sender.address;
  // Status reports are left out of this step and the DKIM step, which is why
  // ClassifyInboundMessage must set that flag before it runs the chain.
  if (On(config, keyid::InboundExclSPF) && !statusReport &&
      IsSpfExclusionSender(gateway, senderAddress)) {
    const HostAddressesArray hostsCopy(state.externalHosts);
    EnvelopeRecipient sender = entry.sender;
    // The result and its texts go straight into the message state, so a result other than a pass
    // is kept there while the chain moves on to DKIM.
    state.spfResult = gateway.CheckSenderSpfForExclusion(
        hostsCopy, sender, entry.heloName, context.worker.ThreadNumber(), state.spfComment,
        state.spfIdentity, state.spfAddressText);
    if (state.spfResult == kSpfPass) {
      return G::kSpf;
    }
  }
  // 11. A valid DKIM signature of the sender's own domain (verified here when the DKIM step did
  // not run; at most once per message).
  if (On(config, keyid::InboundExclDKIM) && !statusReport &&
      IsDkimExclusionSender(gateway, senderAddress)) {
    VerifyInboundDkim(gateway, context.worker, entry, state);
    // Both conditions are needed: a valid signature shows only that the signing domain signed, and
    // the second test ties that domain to the envelope sender.
    if (DkimResultClass(state.dkimStatus) == kDkimClassPass &&
        IsDkimSignerOfSender(message, senderAddress)) {
      return G::kDkim;
    }
  }
  return G::kNone;
}

void ScoreInboundBayes(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  const SpoolMessage& entry = context.entry;
  // Set first, because the comparison with InboundBayesSpam at the end also runs when the scoring
  // is skipped.
  state.bayesValue = 0;
  // Learning alone is reason enough to score, since the same call fills the word table that is
  // learned later. A status report or a match in the Bayes exclusion lists prevents both.
  if ((state.bayes || state.bayesLearn) && !state.gate.statusReport &&
      !IsMessageInRuleLists(entry, Networks(config, keyid::InboundBayesExclIP),
                            Texts(config, keyid::InboundBayesExclHost),
                            Texts(config, keyid::InboundBayesExclFromAddress),
                            Texts(config, keyid::InboundBayesExclToAddress))) {
    const MailMessage& message = state.message;
    WideStringArray text;
    // The plain text is preferred and HTML is converted only when there are no text lines. With
    // neither, the score still has the subject to go by.
    if (message.textLines.Count() != 0) {
      static_cast<void>(text.AppendAll(message.textLines));
    } else if (message.htmlLines.Count() != 0) {
      // An HTML text cut short by its time limit is scored as far as it got.
      static_cast<void>(HtmlToText(message.htmlLines, text));
    }
    auto words = std::make_unique<BayesWordTable>();
    state.bayesValue =
        ComputeBayesScore(context.gateway, message.subject, text, message.htmlLines, *words,
                          config.GetIntById(keyid::InboundBayesMethod), state.bayesLearn);
    if (state.bayesLearn) {
      // Ownership of the table passes to the message state for the learning step. Without learning
      // it is freed at the end of this block.
      state.bayesWords = std::move(words);
      SharedString address;
      SharedString listEntry;
      if (AnyRecipientMatchesPatterns(Texts(config, keyid::InboundBayesToAddress), entry.recipients,
                                      address, listEntry)) {
        state.decision.spam = true; // a learning sample: learned as spam, never delivered as wanted
      }
    }
  }
  const CheckGateFlags& gate = state.gate;
  // These gates hold back only the reason flag; a white-listed or globally excluded message has
  // already been scored and its words kept. The limit itself counts: with InboundBayesSpam at 80,
  // a score of 80 raises the reason and 79 does not.
  if (state.bayes && !gate.makerDomainExempt &&
      !(gate.globalExcluded && On(config, keyid::InboundGlobalExclBayes)) &&
      !(gate.whiteListed && On(config, keyid::InboundAddressWhiteListExclBayes)) &&
      state.bayesValue >= config.GetIntById(keyid::InboundBayesSpam)) {
    state.reasons[kReasonBayes] = 1;
  }
}

void CheckInboundBlockLists(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  const SpoolMessage& entry = context.entry;
  const CheckGateFlags& gate = state.gate;
  // The global exclusion and the white list each skip this step only together with their own
  // switch, so an excluded message can still be checked here. Without a transmitting host there is
  // nothing to look up, and the header hosts are not asked either.
  if (!On(config, keyid::InboundBlockSLS) || gate.makerDomainExempt ||
      (gate.globalExcluded && On(config, keyid::InboundGlobalExclSLS)) ||
      (gate.whiteListed && On(config, keyid::InboundAddressWhiteListExclSLS)) ||
      gate.statusReport || !state.transmittingHostFound) {
    return;
  }
  GatewayServer& gateway = context.gateway;
  const uint32_t thread = context.worker.ThreadNumber();
  const StringArray& fromList = Texts(config, keyid::SLSExclFromAddress);
  const StringArray& toList = Texts(config, keyid::SLSExclToAddress);
  SharedString unused;
  // An exclusion does not end the function: it covers the transmitting host and the sender's
  // domain, while the header hosts further down have a test of their own.
  const bool excluded =
      IsCheckExcluded(entry, Networks(config, keyid::SLSExclIP), Texts(config, keyid::SLSExclHost),
                      fromList, toList, nullptr, unused);
  bool listed = false;
  // The session's own verdict: a client it already passed is not asked again.
  const bool sessionPassed =
      (entry.flags & SpoolMessage::SlsBlocked) == 0 && (entry.flags & SpoolMessage::SlsPassed) != 0;
  // The session's pass counts only when SlsPassed is set and SlsBlocked is not. With both flags
  // set, or neither, the lists are asked again here.
  if (!excluded && !sessionPassed) {
    SharedString info;
    if (CheckIpOnBlockLists(gateway, state.transmittingHost, thread, info)) {
      listed = true;
      state.slsReasonText = HostReasonText(state.transmittingHost);
    } else {
      EnvelopeRecipient sender = entry.sender;
      // The name lookup runs only after the address was not found. Its reason text is the sender
      // address instead of the host, which shows in the log which of the two was listed.
      if (CheckNameOnBlockLists(gateway, state.transmittingHost, sender, thread, info)) {
        listed = true;
        state.slsReasonText = entry.sender.address;
      }
    }
    if (listed) {
      state.slsService = info; // the zones that listed it, for the status fields and reports
    }
  }
  if (!listed && On(config, keyid::InboundSLSIPHeader)) {
    // The network and host lists are passed empty, so only the sender and recipient lists can
    // exclude the header hosts. A peer on SLSExclIP thus still has the hosts of its Received
    // fields checked.
    const bool headerExcluded =
        IsCheckExcluded(entry, IpNetworkArray(), StringArray(), fromList, toList, nullptr, unused);
    if (!headerExcluded) {
      listed =
          CheckHeaderHostsOnBlockLists(gateway, state.externalHosts, thread, state.slsReasonText);
    }
    // The tags explain why nothing was found, so a hit among the header hosts suppresses them. An
    // address exclusion can give both tags, a network or host exclusion only "sls".
    if (!listed) {
      if (excluded) {
        AppendExclusionTag("sls", state.exclusionTags);
      }
      if (headerExcluded) {
        AppendExclusionTag("sls-hdr", state.exclusionTags);
      }
    }
  }
  if (listed) {
    state.reasons[kReasonBlockList] = 1;
    state.slsListed = state.slsReasonText;
  }
}

// The running state is asked only at positions that are multiples of kStopCheckInterval, which
// keeps the test cheap. When a stop is seen there, that field and the rest are not written; the
// classification itself carries on.
void DumpInboundHeader(InboundCheckContext& context) {
  if (!On(context.config, keyid::DumpSMTPHeader)) {
    return;
  }
  const HeaderFieldArray& fields = context.state.message.headerFields;
  const SharedString label = GetLocalizedText(kRowSummaryHeader);
  // A stop request ends a long dump: the message stays for the next start.
  for (uint32_t position = 1;
       position <= fields.Count() && (position % kStopCheckInterval != 0 || brask::IsRunning());
       ++position) {
    context.worker.LogLine(label + fields.At(position)->Format());
  }
}

void KeepInboundHistoryCopies(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  // Both switches must be on. A history bit already present in the pre-processing value means that
  // a copy counts as made, so no second one is written.
  if (!On(config, keyid::KeepMessageFile) || !On(config, keyid::KeepMessageFileInbound) ||
      (state.preProcessing & kPreProcessHistory) != 0) {
    return;
  }
  const StringArray& recipients = Texts(config, keyid::KeepMessageFileInboundToAddress);
  SharedString address;
  SharedString listEntry;
  // An empty recipient list sets no restriction: every inbound message is kept. Otherwise one
  // matching recipient is enough.
  if (recipients.Count() != 0 &&
      !AnyRecipientMatchesPatterns(recipients, context.entry.recipients, address, listEntry)) {
    return;
  }
  if (!context.worker.TakeOneTimeStep(kInboundHistoryKept)) {
    // A run after a wait on the delayed list: the first run of this pass made the copies.
    const SpoolMessage& done = context.worker.Entry();
    state.historyPath = done.historyCopyPath;
    state.extraHistoryPaths.Assign(done.extraHistoryCopyPaths);
    // The bit is restored only if the earlier run had a path to note, so a copy that failed then
    // does not pass for a finished one now.
    if (!state.historyPath.IsEmpty()) {
      state.preProcessing |= kPreProcessHistory;
    }
    return;
  }
  const SharedString root = FolderPath(config.GetTextById(keyid::HistPath));
  const SharedString label = GetLocalizedText(kRowSummaryHistory);
  SharedString copyPath;
  if (CopyToHistoryFolder(root, "HIST-IN", context.entry.messagePath, copyPath)) {
    state.historyPath = copyPath;
    if (state.verbose) {
      context.worker.LogLine(label + copyPath);
    }
    state.preProcessing |= kPreProcessHistory;
  }
  // The extra forms go through a spool file of their own, so that each copy gets a message name.
  const StringArray& extra = state.smimeMessageFiles;
  for (uint32_t position = 1; position <= extra.Count(); ++position) {
    const SharedString& source = *extra.At(position);
    if (!FileExists(source)) {
      continue;
    }
    DiskFile spool;
    if (!CreateSpoolFile(spool, "MSG-IN", "MSG", "TXT", nullptr)) {
      continue;
    }
    const SharedString spoolPath = spool.Path();
    // Closing is part of the success test, since a write error may surface only then. If appending
    // fails, the file is still open and is closed below before it is deleted.
    const bool copied = AppendFileTo(source, spool) && spool.Close();
    if (copied && CopyToHistoryFolder(root, "HIST-IN", spoolPath, copyPath)) {
      if (state.verbose) {
        context.worker.LogLine(label + copyPath);
      }
      state.extraHistoryPaths.Append(copyPath);
    }
    if (spool.IsOpen()) {
      static_cast<void>(spool.Close());
    }
    // The spool file only lends the copy its message name, so it goes whether or not the copy
    // succeeded.
    static_cast<void>(DeleteFileAt(spoolPath));
  }
  // Comes last, when all paths are known. A later run finds its one-time step taken and reads
  // these values back from the worker's entry, so leaving this out would lose the paths and the
  // history bit.
  context.worker.NoteHistoryCopies(state.historyPath, state.extraHistoryPaths);
}

// The order matters: the chain reads the hosts and the status-report flag, and the Bayes and
// block-list steps read all gate flags and raise reasons that must have been cleared before them.
bool ClassifyInboundMessage(InboundCheckContext& context) {
  InboundMessageState& state = context.state;
  const ConfigStore& config = context.config;
  CheckGateFlags& gate = state.gate;
  // 1. The address white list.
  gate.whiteListed = IsInboundWhiteListed(context);
  if (gate.whiteListed) {
    AppendExclusionTag("white-list", state.exclusionTags);
  }
  // 2. Status report and automatic reply.
  gate.statusReport = IsStatusReport(state.message);
  state.autoSubmitted = IsAutoSubmittedMessage(context.gateway.autoReplySubjects, state.message);
  // 3. A sender in the maker's own mail domain.
  const bool makerDomain = IsMakerDomainSender(context.entry.sender.address);
  // One domain test feeds two independent exemptions, each with its own switch: this one is a gate
  // for the checks, the next concerns receipts.
  gate.makerDomainExempt = makerDomain && On(config, keyid::InboundGlobExclQovr);
  state.receiptExempt = makerDomain && On(config, keyid::InboundRemoveRRExclQovr);
  // 4. and 5. The transmitting host, the external hosts and their log lines.
  FindInboundHosts(context);
  // 6. The global exclusion chain.
  state.spfResult = kSpfNotYetEvaluated;
  // The SPF result is preset just before, because the chain writes it only if it gets as far as
  // the SPF step. A message excluded earlier, for instance by TLS, keeps "not yet evaluated".
  const GlobalExclusion exclusion = FindGlobalExclusion(context);
  // The flag alone skips nothing. Each check combines it with its own switch, as the Bayes and
  // block-list steps do with InboundGlobalExclBayes and InboundGlobalExclSLS.
  gate.globalExcluded = exclusion != GlobalExclusion::kNone;
  if (gate.globalExcluded) {
    AppendExclusionTag(GlobalExclusionTag(exclusion), state.exclusionTags);
  }
  // 7. The reason flags start clear.
  state.reasons.fill(0);
  // 8. Bayes.
  ScoreInboundBayes(context);
  // Returning here leaves out the block lists, the header dump and the history copies, so the
  // one-time history step is not used up by an interrupted run.
  if (!IsRunning()) {
    return false;
  }
  // 9. The block lists.
  CheckInboundBlockLists(context);
  if (!IsRunning()) {
    return false;
  }
  // 10. and 11. Header dump and history copies.
  DumpInboundHeader(context);
  KeepInboundHistoryCopies(context);
  return true;
}

} // namespace brask
