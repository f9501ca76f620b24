// Turning the configuration into the gateway object's members: the settings that the constructor
// applies (flags, dial-up connection, thread limits, routers) and ApplyConfiguration, which the
// data-file import calls (caches, sizes, rule lists, subject marks, statistics files).
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/file_stamp.h"
#include "foundation/list_ops.h"
#include "foundation/message_text.h"
#include "foundation/password_scramble.h"
#include "foundation/path_helpers.h"
#include "foundation/text_slice.h"
#include "foundation/text_trim.h"
#include "gateway/gateway_server.h"
#include "mailformat/dkim_verify.h"
#include "mailformat/peer_certificate_check.h"
#include "mailformat/rar_library.h"
#include "net/host_resolve.h"

#include <algorithm>
#include <span>

namespace brask {

namespace {

#include "gateway/gateway_rows.inc"

// The subjects of automatic replies and receipts, recognised by both pipelines.
constexpr const char16_t* kAutoReplySubjects[] = {
    u"Status report:", u"Out of Office",  u"AutoReply",   u"Abwesenheitsnotiz", u"Automatick",
    u"Automatisch",    u"Autoodpowied",   u"Automatski",  u"Abwesend",          u"Read:",
    u"Gelesen:",       u"Delivered:",     u"Gelezen:",    u"Bezorgd:",          u"Okundu:",
    u"Lu\u00A0:",      u"Return Receipt", u"Le\u00EDdo:", u"Afgeleverd:",
};

// A reason whose mark goes into the subject: its action key and its mark key.
struct MarkReason {
  // Id of a number setting. CollectRemovableMarks compares its value with the two action values
  // below.
  uint32_t actionKey;
  // Id of a text setting holding the mark itself. A blank text means that the reason contributes
  // nothing to the list.
  uint32_t markKey;
};

// CollectRemovableMarks walks this table from top to bottom, so the row order is the order of the
// marks in its output. The S/MIME, HTML, TNEF and TLS marks have no row because they hang on other
// conditions than an action value; that method adds them one by one.
constexpr MarkReason kMarkReasons[] = {
    {keyid::InboundBlockSLSNDRTyp, keyid::InboundSLSMarkSubj},
    {keyid::InboundBlockCTYNDRTyp, keyid::InboundBlockCTYMarkSubj},
    {keyid::BayesNDRTyp, keyid::InboundBayesMarkSubj},
    {keyid::InboundBlockAttNDRTyp, keyid::InboundBlockAttMarkSubj},
    {keyid::InboundBlockExplNDRTyp, keyid::InboundBlockExplMarkSubj},
    {keyid::InboundBlockSubjNDRTyp, keyid::InboundBlockSubjMarkSubj},
    {keyid::InboundBlockTextNDRTyp, keyid::InboundBlockTextMarkSubj},
    {keyid::InboundBlockHTMLNDRTyp, keyid::InboundBlockHTMLMarkSubj},
    {keyid::InboundBlockHdrNDRTyp, keyid::InboundBlockHdrMarkSubj},
    {keyid::InboundBlockIPHNDRTyp, keyid::InboundBlockIPHMarkSubj},
    {keyid::InboundBlockToAdrNDRTyp, keyid::InboundBlockToAdrMarkSubj},
    {keyid::InboundBlockNoToNDRTyp, keyid::InboundBlockNoToMarkSubj},
    {keyid::InboundBlockNoFromNDRTyp, keyid::InboundBlockNoFromMarkSubj},
    {keyid::InboundBlockFromUsNDRTyp, keyid::InboundBlockFromUsMarkSubj},
    {keyid::InboundBlockCharSetNDRTyp, keyid::InboundBlockCharSetMarkSubj},
    {keyid::InboundBlockABIPNDRTyp, keyid::InboundBlockABIPMarkSubj},
    {keyid::InboundBlockSEBANDRTyp, keyid::InboundBlockSEBAMarkSubj},
    {keyid::InboundBlockUDMNDRTyp, keyid::InboundBlockUDMMarkSubj},
    {keyid::InboundBlockCCSNDRTyp, keyid::InboundBlockCCSMarkSubj},
    {keyid::InboundBlockPhiNDRTyp, keyid::InboundBlockPhiMarkSubj},
    {keyid::InboundBlockDSNNDRTyp, keyid::InboundBlockDSNMarkSubj},
    {keyid::InboundBlockBCKSNDRTyp, keyid::InboundBlockBCKSMarkSubj},
    {keyid::InboundBlockNoMxNDRTyp, keyid::InboundBlockNoMxMarkSubj},
    {keyid::InboundBlockSPFNDRTyp, keyid::InboundBlockSPFMarkSubj},
    {keyid::InboundBlockDKIMNDRTyp, keyid::InboundBlockDKIMMarkSubj},
    {keyid::InboundBlockSURBLNDRTyp, keyid::InboundBlockSURBLMarkSubj},
    {keyid::InboundBlockEMPNDRTyp, keyid::InboundBlockEMPMarkSubj},
    {keyid::InboundBlockHeurNDRTyp, keyid::InboundBlockHeurMarkSubj},
    {keyid::InboundBlockAbsNDRTyp, keyid::InboundBlockAbsMarkSubj},
};

// Actions that put the reason's mark into the subject: mark (7), mark and move to junk (5).
constexpr int32_t kActionMarkSubject = 7;
constexpr int32_t kActionMarkSubjectJunk = 5;

// The column headings of the statistics files.
constexpr const MessageRow* kMessageColumns[] = {
    &kRowColDate,      &kRowColTime,      &kRowColType,       &kRowColReturnPath, &kRowColFrom,
    &kRowColName,      &kRowColRecipient, &kRowColMsgDate,    &kRowColMsgTime,    &kRowColSubject,
    &kRowColMessageId, &kRowColPrio,      &kRowColSendPrio,   &kRowColRr,         &kRowColSize,
    &kRowColAtt,       &kRowColHistory,   &kRowColInfected,   &kRowColVirusInfo,  &kRowColSpam,
    &kRowColFormat,    &kRowColBayes,     &kRowColExclude,    &kRowColIpAddress,  &kRowColHostname,
    &kRowColHeuristic, &kRowColAttType,   &kRowColSlsService, &kRowColSlsInfo,    &kRowColUniqueId,
};
// ConfigureCsv appends the headings in array order, so moving an entry here moves its column
// title. The code that fills the fields of a row has to keep the same order.
constexpr const MessageRow* kSendColumns[] = {
    &kRowColDate,      &kRowColTime,     &kRowColType, &kRowColReturnPath,
    &kRowColRecipient, &kRowColUniqueId, &kRowColEsc,  &kRowColError,
};
constexpr const MessageRow* kSpamColumns[] = {
    &kRowColDate,   &kRowColTime, &kRowColIp, &kRowColHost,        &kRowColFrom,    &kRowColErr,
    &kRowColReason, &kRowColSls,  &kRowColTo, &kRowColGreylisting, &kRowColTriplet, &kRowColFqdn,
};
constexpr const MessageRow* kVirusColumns[] = {
    &kRowColDate,      &kRowColTime, &kRowColType,      &kRowColFrom,
    &kRowColRecipient, &kRowColFile, &kRowColVirusInfo,
};

// "pattern:text" entries whose texts are cleaned (CleanedWideText); a pair whose text is blank
// after cleaning is dropped whole, so that patterns and texts stay position for position.
void AppendCleanedPairs(const WideStringArray& entries, PatternWideRules& rulesOut) {
  // The split goes into local arrays first because pairs may still be dropped. Splitting straight
  // into rulesOut would leave uncleaned texts and unwanted patterns there.
  StringArray patterns;
  WideStringArray texts;
  entries.SplitPairs(patterns, texts);
  // Positions in these arrays start at 1, so the loop includes Count() itself.
  for (uint32_t position = 1; position <= patterns.Count(); ++position) {
    const WideString cleaned = CleanedWideText(*texts.At(position));
    // Both appends depend on the same test. Patterns a, b, c with the texts x, blank, z become a,
    // c and x, z; appending b before the test would pair it with z.
    if (!cleaned.IsBlank()) {
      rulesOut.patterns.Append(*patterns.At(position));
      rulesOut.texts.Append(cleaned);
    }
  }
}

// One statistics file: folder, prefix with the date in the name, keep days, headings, options.
void ConfigureCsv(DailyCsvFile& file, const char* folderKey, const char* daysKey,
                  const char* prefix, std::span<const MessageRow* const> columns) {
  const ConfigStore& config = GatewayServer::Config();
  // The keep days are converted to unsigned, so a setting of -1 arrives as 4294967295 and not as a
  // negative number.
  file.Configure(config.GetTextByName(folderKey), SharedString(prefix), true,
                 static_cast<uint32_t>(config.GetIntByName(daysKey)));
  StringArray& headings = file.HeaderFields();
  // The headings are replaced, not extended. Without the clearing, headings already in the file
  // object would stay in front of the new ones and shift each column title.
  headings.Clear();
  for (const MessageRow* row : columns) {
    headings.Append(GetLocalizedText(*row));
  }
  // The setting asks for ANSI but the setter asks for OEM, so the test is reversed: 0 switches OEM
  // on, other values switch it off.
  file.SetOem(config.GetIntByName(keyname::StatisticFileUseANSI) == 0);
  file.SetLongDate(config.GetIntByName(keyname::StatisticFileLongDate) != 0);
  file.SetHeader(config.GetIntByName(keyname::StatisticFileWriteHeader) != 0);
  // The delimiter is configured as a character code, of which the low byte counts: 59 gives ';'
  // and 9 gives a tab. The mask drops higher bits, so 315 (256 + 59) also gives ';'.
  file.SetSeparator(static_cast<char>(config.GetIntByName(keyname::StatisticFileDelimiter) & 0xFF));
  file.SetKeepOpen(config.GetIntByName(keyname::StatisticFileKeepOpen) != 0);
}

} // namespace

// ---- Construction-time settings ---------------------------------------------------------------

void GatewayServer::ApplyConstructionSettings() {
  const ConfigStore& config = Config();
  verbose = static_cast<uint32_t>(config.GetIntByName(keyname::Verbose));
  serializeThreads = static_cast<uint32_t>(config.GetIntByName(keyname::SerializeThreads));

  // dialUp stays null when the setting is 0. CloseDialUpAfterKeepOpen takes the null pointer to
  // mean that there is no line to release and returns 0.
  if (config.GetIntByName(keyname::DialUpOutbound) != 0) {
    dialUp = std::make_unique<DialUpConnection>();
    dialUp->entryName = TrimAndUnquote(config.GetTextByName(keyname::DialUpOutboundPhoneBook));
    dialUp->userName = config.GetTextByName(keyname::DialUpOutboundUser);
    // A copy is taken because the trailing blanks are cut off in place. They must be gone before
    // UnscramblePassword runs, since it would otherwise take them for part of the scrambled text.
    SharedString stored = config.GetTextByName(keyname::DialUpOutboundPassword);
    stored.TrimRightBlanks();
    dialUp->password = UnscramblePassword(stored, PasswordKey(PasswordKind::kDialUp));
    dialUp->domain = config.GetTextByName(keyname::DialUpOutboundDomain);
  }

  inboundThreadLimit = static_cast<uint32_t>(config.GetIntByName(keyname::InboundQueueMaxThread));
  outboundThreadLimit = static_cast<uint32_t>(config.GetIntByName(keyname::OutboundQueueMaxThread));
  // The watermarks are derived from the limits and have no setting of their own: a limit of 10
  // threads gives a watermark of 20, a limit of 0 gives 0. They have to be computed after both
  // limits are read.
  inboundWatermark = inboundThreadLimit * 2;
  outboundWatermark = outboundThreadLimit * 2;

  ApplyRouterSettings();
  // RAR attachments are listed only while the reader holder exists; without the setting the RAR
  // probe answers "no reader" and RAR archives stay unopened.
  if (config.GetIntByName(keyname::UseUnRARDLL) != 0) {
    RarLibrary::Start();
  }
}

// Sets up three routers with different roles. mainRouter takes the send type, resolver, smart host
// and route settings; senderRouter takes the routes of FromStaticRoute; domainRouter gets no
// routes yet, as those follow in step 3 of ApplyConfiguration.
void GatewayServer::ApplyRouterSettings() {
  const ConfigStore& config = Config();
  // A send type above 2 (or a negative one, read unsigned) leaves the router's own.
  mainRouter.SetSendType(static_cast<uint32_t>(config.GetIntByName(keyname::OutboundSMTPSendTyp)));
  mainRouter.SetUseSystemResolver(config.GetIntByName(keyname::DNSUseGetHostByName) != 0);
  mainRouter.SetUseUdp(config.GetIntByName(keyname::DNSUseUDP) != 0);
  mainRouter.SetSmartHost(config.GetTextByName(keyname::SmartHost),
                          config.GetIntByName(keyname::SmartHostPort));
  mainRouter.AddSmartHostAliases(config.GetTextListByName(keyname::SmartHostAlias),
                                 config.GetTextListByName(keyname::SmartHostAliasPort));
  // These calls add to what the router already holds. ApplyConfiguration relies on this when it
  // later adds the routes of the inbound domains to the same router.
  mainRouter.AddStaticRoutes(config.GetTextListByName(keyname::SMTPStaticRoute));
  mainRouter.AddRouteGroupEntries(config.GetTextListByName(keyname::SMTPStaticRouteGroup));
  mainRouter.AddInvalidDomains(config.GetTextListByName(keyname::SMTPInvalidDomain));
  // The router is handed over by address, here and for DKIM below, so it must stay alive and in
  // place for as long as connects and key lookups use it. This comes after the settings above so
  // that users of the pointer find a configured router.
  SetConnectResolver(&mainRouter);
  // DKIM key records are asked through the same servers and routes.
  SetDkimDnsRouter(&mainRouter);
  // The client TLS handshakes check their peer's certificate through the certificate layer.
  SetTlsPeerCheck(CheckTlsPeerCertificate);

  senderRouter.AddStaticRoutes(config.GetTextListByName(keyname::FromStaticRoute));
  senderRouter.MarkRoutingChecked();
  // The send type is a fixed 0 here, so OutboundSMTPSendTyp affects mainRouter but not this
  // router.
  domainRouter.SetSendType(0);
  domainRouter.MarkRoutingChecked();
}

// ---- ApplyConfiguration -----------------------------------------------------------------------

void GatewayServer::ApplyConfiguration() {
  // A repeated import attempt must not append the lists a second time (header rules would add
  // their header twice, relay rules and routes would double).
  if (configurationApplied_) {
    return;
  }
  // The flag is set before the work, not after it. If a step below were left by an exception, a
  // further call would still return early and not append the lists filled so far once more.
  configurationApplied_ = true;
  const ConfigStore& config = Config();

  // 1. Sizes of the caches without files.
  awlNegativeCache.SetMaxSlots(config.GetIntByName(keyname::OutboundAWLCacheNegMaxSlots));
  cabaCache.SetMaxSlots(config.GetIntByName(keyname::InboundBlockCABACacheMaxSlots));
  greetDelayCache.SetMaxSlots(config.GetIntByName(keyname::InboundSMTPGreetDelayCacheMaxSlots));

  // 2. Recipient query against the internal mail server.
  if (config.GetIntById(keyid::ExchInboundEMailAddressQuery) != 0) {
    // The program name may be relative, so it is resolved before it is stored. With the query
    // switched off, both the program and the size of its cache keep the values they had.
    recipientQueryProgram = GetAppContext()->ResolveProgramPath(
        config.GetTextById(keyid::ExchInboundEMailAddressQueryExe));
    if (config.GetIntById(keyid::ExchInboundEMailAddressQueryCache) != 0) {
      recipientQueryCache.SetMaxSlots(
          config.GetIntByName(keyname::ExchInboundEMailAddressQueryCacheMaxSlots));
    }
  }

  // 3. Routes of the inbound domains.
  const StringArray& exchRoutes = config.GetTextListByName(keyname::ExchStaticRoute);
  // Both routers need these routes. In mainRouter they join the SMTPStaticRoute entries added by
  // ApplyRouterSettings, while domainRouter was given none there.
  mainRouter.AddStaticRoutes(exchRoutes);
  domainRouter.AddStaticRoutes(exchRoutes);

  // 4. The largest admitted size: only when both directions have a limit.
  const auto inboundLimit = static_cast<uint32_t>(config.GetIntById(keyid::InboundSizeLimit));
  const auto outboundLimit = static_cast<uint32_t>(config.GetIntById(keyid::OutboundSizeLimit));
  // One direction without a limit makes the whole result unlimited. Limits of 10 and 20 give 20,
  // but 10 and 0 give 0, because taking 10 would cut off mail that the other direction admits.
  // Step 18 may still raise a result other than 0.
  largestAdmittedSize =
      inboundLimit != 0 && outboundLimit != 0 ? std::max(inboundLimit, outboundLimit) : 0;

  // 5. Queues per target and priority.
  internalQueues.SetSubQueueMax(config.GetIntByName(keyname::ExchSubObjectMax));
  internetQueues.SetSubQueueMax(config.GetIntByName(keyname::SMTPSubObjectMax));

  // 6. The log's write cache.
  serverLog.SetWriteCache(config.GetIntByName(keyname::LogFileCache) != 0);

  // 7. The automatic white list.
  awlOn = config.GetIntByName(keyname::OutboundAWL) != 0 &&
                  config.GetIntById(keyid::OutboundAddressWhiteList) != 0
              ? 1
              : 0;
  // The peer settings are taken over even when awlOn is 0, so their values alone do not tell
  // whether the white list is in use.
  awlUdp = static_cast<uint32_t>(config.GetIntByName(keyname::OutboundAWLUDP));
  awlUdpPort = static_cast<uint32_t>(config.GetIntByName(keyname::OutboundAWLUDPPort));
  awlPeers = config.GetTextByName(keyname::OutboundAWLIP);

  // 8 to 14. The rule lists.
  ApplyRuleLists();

  // 15. The certificate folders, when certificates or TLS are in use.
  const bool anySmime =
      !outboundSmimeSign.senderPatterns.IsEmpty() || !outboundSmimeCrypt.senderPatterns.IsEmpty() ||
      !outboundSmimePolicy.senderPatterns.IsEmpty() || !inboundSmimeSign.senderPatterns.IsEmpty() ||
      !inboundSmimeCrypt.senderPatterns.IsEmpty() || !inboundSmimePolicy.senderPatterns.IsEmpty();
  // anySmime looks at lists that ApplyRuleLists has just filled, so this step cannot move in front
  // of it: the lists would still be empty and the folders would be created for the TLS settings
  // alone.
  if (anySmime || config.GetIntByName(keyname::OutboundESMTPTLS) != 0 ||
      config.GetIntByName(keyname::InboundESMTPTLS) != 0) {
    CreateFolderPath(smimePaths.certFolder);
    // The private keys' folders are the owner's alone (mode 0700, whatever the umask).
    CreateFolderPath(smimePaths.keyFolder, true);
    // The suffix is joined without a separator. A key folder "keys/" gives "keys/ALT" inside it,
    // whereas "keys" gives "keysALT" beside it.
    CreateFolderPath(smimePaths.keyFolder + "ALT", true);
    CreateFolderPath(smimePaths.publicFolder);
    CreateFolderPath(smimePaths.cacheFolder);
  }

  // 16. Subject marks that outgoing mail loses.
  if (config.GetIntById(keyid::OutboundSMTPRemoveMarkSubject) != 0) {
    // This also has to follow ApplyRuleLists, since the collection asks whether the inbound S/MIME
    // lists have entries.
    CollectRemovableMarks(removableMarks);
  }

  // 17. Statistics files.
  ConfigureStatistics();

  // 18. Per-user sizes raise the largest admitted size; no limit (0) stays no limit.
  for (uint32_t position = 1; position <= inboundUserSizes.numbers.Count(); ++position) {
    const auto size = static_cast<uint32_t>(*inboundUserSizes.numbers.At(position));
    // The limit is tested for 0 first because max(0, 50) would turn "no limit" into a limit of 50.
    // Starting from 20, a user size of 50 raises it to 50 and a size of 5 leaves it at 20. The
    // sizes come from step 8, so that step must have run.
    if (largestAdmittedSize != 0 && size != 0) {
      largestAdmittedSize = std::max(largestAdmittedSize, size);
    }
  }
}

// Fills the rule members by appending, without clearing them first. It therefore depends on the
// configurationApplied_ guard in its caller: a second run would double the entries. Within a rule
// object, the arrays belong together by position.
void GatewayServer::ApplyRuleLists() {
  const ConfigStore& config = Config();
  // The return type is spelled out because a lambda without it would return the list by value and
  // copy it on each use.
  const auto wideList = [&](const char* name) -> const WideStringArray& {
    return config.GetValueByName(name).WideTextList();
  };

  // 8. Inbound per-user lists.
  AppendCleanedPairs(wideList(keyname::InboundBlockSubjectUser), inboundSubjectUser);
  AppendCleanedPairs(wideList(keyname::InboundBlockTextUser), inboundTextUser);
  // Attachment entries are split as they stand, without CleanedWideText. Unlike the subject and
  // text lists above, an entry with a blank text is not filtered out here.
  wideList(keyname::InboundBlockAttUser).SplitPairs(inboundAttUser.patterns, inboundAttUser.texts);
  // Two settings feed the same pair of arrays. The entries of InboundSizeLimitUser come first and
  // those of InboundUserSizeLimit follow, which matters to a search that stops at the first match.
  SplitTextNumberPairs(config.GetTextListByName(keyname::InboundSizeLimitUser),
                       inboundUserSizes.patterns, inboundUserSizes.numbers);
  SplitTextNumberPairs(config.GetTextListByName(keyname::InboundUserSizeLimit),
                       inboundUserSizes.patterns, inboundUserSizes.numbers);
  const auto pairs = [&](const char* name, PatternTextRules& rulesOut) {
    config.GetTextListByName(name).SplitPairs(rulesOut.patterns, rulesOut.values);
  };
  pairs(keyname::InboundUserSpamFolder, inboundUserSpamFolders);
  pairs(keyname::InboundUserAction, inboundUserActions);
  pairs(keyname::InboundUserMarkSubject, inboundUserMarkSubjects);
  pairs(keyname::InboundUserNDRFrom, inboundUserNdrFrom);

  // 9. Headers added to inbound mail.
  const auto headers = [&](const char* name, HeaderRules& rulesOut) {
    // The parser's result becomes the loaded flag: 1 when at least one rule is in the arrays,
    // otherwise 0.
    rulesOut.loaded =
        ParseHeaderRules(config.GetTextListByName(name), rulesOut.senderPatterns,
                         rulesOut.recipientPatterns, rulesOut.stopMarks, rulesOut.headerTexts);
  };
  headers(keyname::InboundHeader, inboundHeaders);

  // 10. Outbound per-user lists, header checks, white-list subject exclusions.
  AppendCleanedPairs(wideList(keyname::OutboundBlockSubjectUser), outboundSubjectUser);
  AppendCleanedPairs(wideList(keyname::OutboundBlockTextUser), outboundTextUser);
  wideList(keyname::OutboundBlockAttUser)
      .SplitPairs(outboundAttUser.patterns, outboundAttUser.texts);
  pairs(keyname::InboundBlockHdr, inboundBlockHeaders);
  WideStringArray::AppendCleaned(wideList(keyname::OutboundAddressWhiteListExclSubject),
                                 awlExcludedSubjects);

  // 11. Subjects of automatic replies.
  for (const char16_t* subject : kAutoReplySubjects) {
    autoReplySubjects.Append(WideString(subject));
  }

  // 12. Disclaimers.
  LoadDisclaimerRules(config.GetTextListByName(keyname::OutboundDisclaimer), disclaimers);

  // 13. Outbound headers, relay rules, DKIM signing.
  headers(keyname::OutboundHeader, outboundHeaders);
  // Deletion rules go through the same parser as added headers, so they too need a stop mark, a
  // sender, a recipient and a last field that is not blank.
  headers(keyname::OutboundHeaderDel, outboundHeaderDeletes);
  relayRules.loaded =
      ParseRelayRules(config.GetTextListByName(keyname::SMTPRelayAllowRule),
                      relayRules.senderPatterns, relayRules.hostPatterns, relayRules.networks);
  // ParseDkimRules sets the loaded flag itself, so its result is not needed here. It reads
  // dkimKeyFolder, which must be set by then.
  ParseDkimRules(config.GetTextListByName(keyname::OutboundDKIMSign), dkimSign);

  // 14. S/MIME: which number fields each list keeps.
  const auto smime = [&](const char* name, SmimeRules& rulesOut, bool field4, bool fields56) {
    // A null pointer tells the parser to skip a number field. The array of a skipped field stays
    // empty and must not be indexed with a rule's position: the outbound sign and crypt lists keep
    // no numbers, the inbound ones keep field 4, and the two policy lists keep fields 5 and 6.
    // Field 10 is kept for none of them.
    rulesOut.loaded = ParseSmimeRules(
        config.GetTextListByName(name), rulesOut.senderPatterns, rulesOut.recipientPatterns,
        rulesOut.texts, field4 ? &rulesOut.numbers4 : nullptr,
        fields56 ? &rulesOut.numbers5 : nullptr, fields56 ? &rulesOut.numbers6 : nullptr, nullptr);
  };
  smime(keyname::OutboundSMIMESign, outboundSmimeSign, false, false);
  smime(keyname::OutboundSMIMECrypt, outboundSmimeCrypt, false, false);
  smime(keyname::OutboundSMIMEPolicy, outboundSmimePolicy, false, true);
  smime(keyname::InboundSMIMESign, inboundSmimeSign, true, false);
  smime(keyname::InboundSMIMECrypt, inboundSmimeCrypt, true, false);
  smime(keyname::InboundSMIMEPolicy, inboundSmimePolicy, false, true);
}

// The four files have their own folders and keep days but share the format options. The prefixes
// must stay different, because the folder settings may name the same folder and the date in the
// names would not tell the files apart.
void GatewayServer::ConfigureStatistics() {
  ConfigureCsv(messageStatistic, keyname::StatisticPath, keyname::StatisticPurgeDays, "SR",
               kMessageColumns);
  ConfigureCsv(sendStatistic, keyname::SendStatisticPath, keyname::SendStatisticPurgeDays, "SS",
               kSendColumns);
  ConfigureCsv(spamStatistic, keyname::SpamStatisticPath, keyname::SpamStatisticPurgeDays, "SP",
               kSpamColumns);
  ConfigureCsv(virusStatistic, keyname::VirusStatisticPath, keyname::VirusStatisticPurgeDays, "SV",
               kVirusColumns);
}

// ---- Rule parsers -----------------------------------------------------------------------------

uint32_t GatewayServer::ParseHeaderRules(const StringArray& entries, StringArray& senderPatternsOut,
                                         StringArray& recipientPatternsOut,
                                         StringArray& stopMarksOut, StringArray& headerTextsOut) {
  // There is no count to check: positions run from 1 until GetAt reports that there is no such
  // entry, so an empty list ends at once.
  for (uint32_t position = 1;; ++position) {
    SharedString rest;
    if (!entries.GetAt(position, rest)) {
      break;
    }
    SharedString stopMark;
    SharedString sender;
    SharedString recipient;
    // Each split takes the part before the first ':' off the front and leaves the remainder in
    // rest. "1:*@a.example:*:X-Tag: yes" gives the stop mark "1", the sender "*@a.example", the
    // recipient "*" and the header "X-Tag: yes". Three splits and no more keep the header's own
    // colon intact.
    if (!rest.SplitAtChar(':', stopMark) || !rest.SplitAtChar(':', sender) ||
        !rest.SplitAtChar(':', recipient) || rest.IsBlank()) {
      continue;
    }
    // Nothing is appended until the entry has passed all tests, so a skipped entry leaves no gap
    // and the four arrays stay equally long.
    senderPatternsOut.Append(sender);
    recipientPatternsOut.Append(recipient);
    stopMarksOut.Append(stopMark);
    headerTextsOut.Append(rest);
  }
  // The answer is about the array, not this call: rules that were already in it also give 1.
  return senderPatternsOut.IsEmpty() ? 0 : 1;
}

// Reads entries of ten fields separated by ':'. Fields 1 to 3 are stored for each accepted entry;
// the number fields and field 10 are stored only where the caller passes an array, so one parser
// serves lists that need different fields.
uint32_t GatewayServer::ParseSmimeRules(const StringArray& entries, StringArray& field1Out,
                                        StringArray& field2Out, StringArray& field3Out,
                                        IntArray* numbers4Out, IntArray* numbers5Out,
                                        IntArray* numbers6Out, StringArray* field10Out) {
  const auto number = [](const StringArray& fields, uint32_t position) {
    // The result of ToInt is not tested. With 0 set beforehand, a field from which it stores
    // nothing counts as 0, and the rule is kept.
    int32_t value = 0;
    fields.At(position)->ToInt(value);
    return value;
  };
  for (uint32_t position = 1;; ++position) {
    SharedString entry;
    if (!entries.GetAt(position, entry)) {
      break;
    }
    StringArray fields;
    // Entries that do not split are skipped before the first append. After a successful split the
    // fields are dereferenced without a check, up to position 10.
    if (entry.IsEmpty() || !TextSlice(entry).SplitFields(':', 10, fields)) {
      continue;
    }
    field1Out.Append(*fields.At(1));
    field2Out.Append(*fields.At(2));
    field3Out.Append(*fields.At(3));
    // A requested array gets one number per accepted entry, even when that number is 0, so its
    // positions match those of the patterns.
    if (numbers4Out != nullptr) {
      numbers4Out->Append(number(fields, 4));
    }
    // The policy lists keep field 6 before field 5.
    if (numbers6Out != nullptr) {
      numbers6Out->Append(number(fields, 6));
    }
    if (numbers5Out != nullptr) {
      numbers5Out->Append(number(fields, 5));
    }
    if (field10Out != nullptr) {
      field10Out->Append(*fields.At(10));
    }
  }
  return field1Out.IsEmpty() ? 0 : 1;
}

// Each entry holds sender pattern, recipient pattern, key file and signer text. The method fills
// the arrays and the loaded flag of rulesOut together and also returns the flag.
uint32_t GatewayServer::ParseDkimRules(const StringArray& entries, DkimRules& rulesOut) const {
  for (uint32_t position = 1;; ++position) {
    SharedString entry;
    if (!entries.GetAt(position, entry)) {
      break;
    }
    StringArray fields;
    if (entry.IsEmpty() || !TextSlice(entry).SplitFields(':', 4, fields)) {
      continue;
    }
    SharedString keyFile = *fields.At(3);
    // The name is tried as written first, and the key folder is put in front only if no such file
    // exists: "a.pem" with the folder "keys/" becomes "keys/a.pem". The folder must bring its own
    // trailing separator. The joined path is not checked again, so the rule is stored even if that
    // file does not exist either.
    if (!FileExists(keyFile)) {
      keyFile = dkimKeyFolder + keyFile;
    }
    rulesOut.senderPatterns.Append(*fields.At(1));
    rulesOut.recipientPatterns.Append(*fields.At(2));
    rulesOut.keyFiles.Append(keyFile);
    rulesOut.signerTexts.Append(*fields.At(4));
  }
  rulesOut.loaded = rulesOut.senderPatterns.IsEmpty() ? 0 : 1;
  return rulesOut.loaded;
}

// The fields of an entry stand in the order network, host, sender, while the output parameters
// begin with the sender. Keep this in mind when changing a call or the appends below, as sender
// and host arrays have the same type and a swap would compile.
uint32_t GatewayServer::ParseRelayRules(const StringArray& entries, StringArray& senderPatternsOut,
                                        StringArray& hostPatternsOut, IpNetworkArray& networksOut) {
  for (uint32_t position = 1;; ++position) {
    SharedString entry;
    if (!entries.GetAt(position, entry)) {
      break;
    }
    // A blank entry would read as "any network" and must not open the relay.
    StringArray fields;
    if (entry.IsBlank() || !TextSlice(entry).SplitFields(':', 3, fields)) {
      continue;
    }
    const SharedString& networkText = *fields.At(1);
    IpNetwork network;
    // A blank first field counts like "*", so ":h:s" and "*:h:s" give the same rule. The host and
    // sender patterns are then all that narrows it.
    if (networkText.IsBlank() || networkText == SharedString("*")) {
      network = IpNetwork::AnyAddress();
    } else if (!ParseIpPrefix(network, TextSlice(networkText))) {
      // The rule keeps its row instead of being dropped or widened to any address, and the text
      // that could not be read stays available in it.
      network.unparsedText = networkText; // matches no address
    }
    // One append to each array per accepted entry keeps network, host and sender of a rule at the
    // same position.
    networksOut.Append(network);
    hostPatternsOut.Append(*fields.At(2));
    senderPatternsOut.Append(*fields.At(3));
  }
  return senderPatternsOut.IsEmpty() ? 0 : 1;
}

// Gathers the marks that inbound processing can put into subjects under the current settings.
// Marks are appended in a fixed order, blank ones are left out, and a text configured for two
// reasons appears twice.
void GatewayServer::CollectRemovableMarks(StringArray& marksOut) const {
  const ConfigStore& config = Config();
  const bool onForward = config.GetIntById(keyid::InboundMarkSubjOnForward) != 0;
  const auto append = [&](uint32_t markKey) {
    const SharedString& mark = config.GetTextById(markKey);
    if (!mark.IsBlank()) {
      marksOut.Append(mark);
    }
  };
  // The caller's list may already have entries, so the count is remembered to tell what this call
  // adds.
  const uint32_t before = marksOut.Count();
  for (const MarkReason& reason : kMarkReasons) {
    const int32_t action = config.GetIntById(reason.actionKey);
    // An action of 7 or 5 admits the mark. With any other action it is admitted only when marking
    // on forward is on, which makes each row of the table count.
    if (onForward || action == kActionMarkSubject || action == kActionMarkSubjectJunk) {
      append(reason.markKey);
    }
  }
  // The S/MIME policy has no action key in the table; having at least one policy rule takes the
  // place of that test.
  if (!inboundSmimePolicy.senderPatterns.IsEmpty() || onForward) {
    append(keyid::InboundBlockSMIMEMarkSubj);
  }
  // The general mark is added only if a table reason or the S/MIME policy added one. The position
  // matters: the marks below do not count, so with the HTML mark alone the general mark stays out.
  if (marksOut.Count() > before) {
    append(keyid::InboundMarkGeneral);
  }
  // The three HTML settings share one mark, so they are joined in one test and the mark is added
  // once even if all of them are on.
  if (config.GetIntById(keyid::InboundRemoveHTML) != 0 ||
      config.GetIntById(keyid::InboundRemoveHTMLScript) != 0 ||
      config.GetIntById(keyid::InboundRemoveHTMLSelect) != 0) {
    append(keyid::InboundRemoveHTMLMarkSubj);
  }
  if (config.GetIntById(keyid::InboundRemoveTNEF) != 0) {
    append(keyid::InboundRemoveTNEFMarkSubj);
  }
  // This mark hangs on crypt or sign rules, whereas the policy rules above have a mark of their
  // own, so both can end up in the list.
  if (!inboundSmimeCrypt.senderPatterns.IsEmpty() || !inboundSmimeSign.senderPatterns.IsEmpty()) {
    append(keyid::InboundRemoveSMIMEMarkSubj);
  }
  if (config.GetIntById(keyid::InboundMarkSubjTransferTLS) != 0) {
    append(keyid::InboundTransferTLSMarkSubj);
  }
}

} // namespace brask
