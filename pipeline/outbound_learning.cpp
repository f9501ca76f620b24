// The outbound learning: feed kinds, personal mail, list feeds, Bayes feed learning and their
// discard outcomes.
#include "pipeline/outbound_learning.h"

#include "classifiers/bayes_word_table.h"
#include "classifiers/gateway_bayes.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/recipient_merge.h"
#include "foundation/charset.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "foundation/thread_base.h"
#include "gateway/auto_white_list.h"
#include "gateway/gateway_server.h"
#include "mailformat/envelope_match.h"
#include "mailformat/html_to_text.h"
#include "mailformat/spool_message.h"
#include "pipeline/listed_strings.h"
#include "pipeline/processing_switches.h"
#include "pipeline/reason_texts.h"
#include "senderchecks/address_black_list.h"
#include "senderchecks/bad_recipients.h"

namespace brask {

namespace {

#include "pipeline/outbound_learning_rows.inc"

bool On(const ConfigStore& config, const char* key) {
  return config.GetIntByName(key) != 0;
}

bool FeedMatches(const ConfigStore& config, keyid::ConfigKeyId key,
                 const RecipientArray& recipients) {
  return FeedAddressMatches(config.GetTextById(key), recipients);
}

// Folds only A to Z, with no locale involved; other characters come back unchanged, which is
// enough for comparing with an ASCII word.
char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The subject as the address of a list feed: in the ANSI code page, trimmed.
SharedString SubjectText(const MailMessage& message) {
  SharedString text = WideToAnsi(message.subject);
  text.Trim();
  return text;
}

// The "  Why: " rows of a list feed and the setting that asks for its confirmation.
struct ListFeedTexts {
  const MessageRow& added;
  const MessageRow& notAdded;
  const MessageRow& deleted;
  const MessageRow& notDeleted;
  const char* confirmationKey;

  // Any nonzero result counts as done: Why(true, 0) gives notAdded, Why(false, 1) gives deleted.
  const MessageRow& Why(bool add, int result) const {
    if (add) {
      return result != 0 ? added : notAdded;
    }
    return result != 0 ? deleted : notDeleted;
  }
};

// The addresses of these three constants also serve as identity: DiscardLearningMessage compares
// them to choose the confirmation mail. They must stay distinct objects and be handed on by
// reference.
const ListFeedTexts kWhiteListTexts = {kRowWhyWhiteListAdded, kRowWhyWhiteListNotAdded,
                                       kRowWhyWhiteListDeleted, kRowWhyWhiteListNotDeleted,
                                       keyname::OutboundAddressWhiteListFeedConfirmation};
const ListFeedTexts kBlackListTexts = {kRowWhyBlackListAdded, kRowWhyBlackListNotAdded,
                                       kRowWhyBlackListDeleted, kRowWhyBlackListNotDeleted,
                                       keyname::InboundAddressBlackListFeedConfirmation};
const ListFeedTexts kBadRecipientTexts = {kRowWhyBadRecipientAdded, kRowWhyBadRecipientNotAdded,
                                          kRowWhyBadRecipientDeleted, kRowWhyBadRecipientNotDeleted,
                                          keyname::OutboundBadReciFeedConfirmation};

void LogDiscard(const ThreadBase& thread, bool verbose, const MessageRow& why) {
  if (verbose) {
    thread.LogLineWide(ActionWhatLine(0, SharedString(), SharedString(), false));
    thread.LogLine(GetLocalizedText(why));
  }
}

} // namespace

bool FeedAddressMatches(const SharedString& feedAddress, const RecipientArray& recipients) {
  // Tested before the text becomes a pattern, so a feed address left unset makes no message a feed
  // message.
  if (feedAddress.IsBlank()) {
    return false;
  }
  StringArray patterns;
  patterns.Append(feedAddress);
  return AnyRecipientMatches(patterns, recipients);
}

OutboundFeedKinds FindOutboundFeedKinds(const ConfigStore& config,
                                        const RecipientArray& recipients) {
  using namespace keyid;
  OutboundFeedKinds kinds;
  // A kind whose setting is off keeps its false default, and a message to that feed address then
  // goes on as ordinary mail as far as this kind is concerned.
  if (SwitchOn(config, InboundBayesLearn)) {
    // The spam address is tested first and wins: a message sent to both feed addresses has
    // bayesSpam set and is learned as spam. The good-mail address is matched only when the spam
    // address did not match.
    kinds.bayesSpam = FeedMatches(config, OutboundBayesFeedAddress, recipients);
    kinds.bayesFeed =
        kinds.bayesSpam || FeedMatches(config, OutboundBayesFeedAddressGood, recipients);
  }
  if (SwitchOn(config, OutboundAddressWhiteList)) {
    kinds.whiteListAdd = FeedMatches(config, OutboundAddressWhiteListFeedAdd, recipients);
    kinds.whiteListDelete = FeedMatches(config, OutboundAddressWhiteListFeedDel, recipients);
  }
  if (SwitchOn(config, InboundAddressBlackList)) {
    kinds.blackListAdd = FeedMatches(config, InboundAddressBlackListFeedAdd, recipients);
    kinds.blackListDelete = FeedMatches(config, InboundAddressBlackListFeedDel, recipients);
  }
  // This feed has no switch of its own here; it is live under the same condition as the lookup in
  // FindKnownBadRecipient.
  if (config.GetTextListById(OutboundBadReciFromAddress).Count() != 0) {
    kinds.badRecipientAdd = FeedMatches(config, OutboundBadReciFeedAdd, recipients);
    kinds.badRecipientDelete = FeedMatches(config, OutboundBadReciFeedDel, recipients);
  }
  return kinds;
}

bool HasAutoBeforeFullStop(const WideString& subject) {
  static constexpr char16_t kWord[] = u"auto";
  constexpr int32_t kWordLength = 4;
  const char16_t* text = subject.Data();
  const int32_t length = subject.Length();
  // "auto" holds no full stop, so a match that starts before the first one also ends before it:
  // one pass that stops at the full stop.
  for (int32_t start = 0; start + kWordLength <= length && text[start] != u'.'; ++start) {
    int32_t matched = 0;
    // Compares without regard to word boundaries, so "Automobile" matches too, while "autumn"
    // stops with matched at 3 and the search moves on by one character.
    while (matched < kWordLength && LowerAscii(text[start + matched]) == kWord[matched]) {
      ++matched;
    }
    if (matched == kWordLength) {
      return true;
    }
  }
  return false;
}

bool FindKnownBadRecipient(GatewayServer& gateway, const SpoolMessage& entry) {
  const ConfigStore& config = GatewayServer::Config();
  // The count is tested first, so an empty list skips the lookup altogether.
  return config.GetTextListById(keyid::OutboundBadReciFromAddress).Count() != 0 &&
         HasKnownBadRecipient(gateway, entry.sender.address, entry.recipients);
}

void ClassifyPersonalMail(GatewayServer& gateway, const SpoolMessage& entry,
                          const MailMessage& message, bool statusReport, bool autoReply,
                          uint32_t threadNumber, OutboundLearning& learning) {
  WideString entryFound;
  WideString excerpt;
  // Reads learning.kinds and learning.knownBadRecipient, so both must be filled in before this
  // call. The cheap flags stand first and the subject searches last, and the searches run only
  // when everything before them has passed.
  learning.personal = !learning.kinds.Any() && !learning.knownBadRecipient && !statusReport &&
                      !autoReply && entry.sender.CanReceiveReport(entry.recipients) &&
                      !FindListedStringIfAny(gateway.awlExcludedSubjects, message.subject, false,
                                             entryFound, excerpt) &&
                      !HasAutoBeforeFullStop(message.subject);
  const ConfigStore& config = GatewayServer::Config();
  using namespace keyname;
  // These exclusions stop only the white-list update; learning.personal stays true, and the
  // disclaimer and DKIM steps still treat the message as personal. One recipient matching the
  // excluded-recipient list is enough to skip the update for all recipients of the message.
  if (!learning.personal || !On(config, OutboundAddressWhiteList) ||
      MatchesRecipientAddress(config.GetTextListByName(OutboundAddressWhiteListExclFromAddress),
                              entry.sender) ||
      AnyRecipientMatches(config.GetTextListByName(OutboundAddressWhiteListExclToAddress),
                          entry.recipients)) {
    return;
  }
  static_cast<void>(UpdateAutoWhiteList(gateway, entry.sender.address,
                                        RecipientAddresses(entry.recipients), false, true,
                                        threadNumber));
}

void ApplyListFeeds(GatewayServer& gateway, const SpoolMessage& entry, const MailMessage& message,
                    uint32_t threadNumber, OutboundLearning& learning) {
  const OutboundFeedKinds& kinds = learning.kinds;
  if (!kinds.WhiteListFeed() && !kinds.BlackListFeed() && !kinds.BadRecipientFeed()) {
    return;
  }
  const SharedString subject = SubjectText(message);
  SharedString address;
  if (!NormalizeMailAddress(subject, address)) {
    // No address: nothing changes and the confirmation names what the subject said.
    learning.fedAddress = subject;
    learning.result = 0;
    return;
  }
  // Set before any list is touched, so the confirmation names the address even when the change is
  // refused below.
  learning.fedAddress = address;
  // Only a leading "*" counts. Such an address is refused by all three add branches, leaving
  // result at 0, whereas the delete branches pass it on.
  const bool wildcard = address.CStr()[0] == '*';
  const SharedString& sender = entry.sender.address;
  const ConfigStore& config = GatewayServer::Config();
  using namespace keyname;
  int result = 0;
  if (kinds.WhiteListFeed()) {
    if (kinds.whiteListAdd) {
      // The address comes from the subject, but the domain and exclusion tests take a recipient,
      // so it is wrapped as one.
      EnvelopeRecipient fed(address);
      const bool internal =
          On(config, OutboundAddressWhiteListPreventInboundDomain) && gateway.IsInboundDomain(fed);
      // The same exclusion lists as in ClassifyPersonalMail apply, with the fed address tested in
      // place of the envelope recipients, since those include the feed address itself.
      if (!wildcard &&
          !MatchesRecipientAddress(
              config.GetTextListByName(OutboundAddressWhiteListExclFromAddress), entry.sender) &&
          !MatchesRecipientAddress(config.GetTextListByName(OutboundAddressWhiteListExclToAddress),
                                   fed) &&
          !internal) {
        StringArray correspondents;
        correspondents.Append(address);
        result = UpdateAutoWhiteList(gateway, sender, correspondents, false, false, threadNumber);
      }
    } else {
      result = DeleteFromAutoWhiteList(gateway, sender, address, threadNumber);
    }
  } else if (kinds.BlackListFeed()) {
    if (kinds.blackListAdd) {
      // The wildcard test stands first, so a refused address never reaches the list and reports 0.
      result = !wildcard && AddToInboundAddressBlackList(gateway, sender, address) ? 1 : 0;
    } else {
      result = RemoveFromInboundAddressBlackList(gateway, sender, address) ? 1 : 0;
    }
  } else if (kinds.badRecipientAdd) {
    if (!wildcard) {
      RecipientArray fed;
      fed.Append(EnvelopeRecipient(address));
      result = RecordBadRecipients(gateway, sender, fed, true, true) ? 1 : 0;
    }
  } else {
    // Unlike the other list changes, this one is not given the sender. The lines it removes are
    // collected in learning.removedLines for the confirmation mail.
    result = RemoveBadRecipient(gateway, address, threadNumber, learning.removedLines) ? 1 : 0;
  }
  // Brings the int from the white-list functions down to the 0 or 1 that the log rows and
  // confirmations are given.
  learning.result = result != 0 ? 1 : 0;
}

bool LearnBayesFeed(GatewayServer& gateway, const ThreadBase& thread, const MailMessage& message,
                    bool statusReport, bool verbose, const OutboundLearning& learning) {
  const ConfigStore& config = GatewayServer::Config();
  using namespace keyname;
  if (!learning.kinds.bayesFeed || statusReport ||
      (On(config, OutboundQueueMaxThreadDisableBayes) && !gateway.outboundWaiting.IsEmpty())) {
    return false;
  }
  // A copy, so that filling it from the HTML body below leaves the message's own text lines
  // untouched.
  WideStringArray text(message.textLines);
  if (text.Count() == 0) {
    // A message without text lines is learned from its HTML body read as text. A conversion cut
    // off by its time limit still gives what it converted.
    static_cast<void>(HtmlToText(message.htmlLines, text));
  }
  BayesWordTable words;
  // Has to run before the learning rounds: it is the only step that is handed the empty word table
  // to fill, and the score is thus taken before this message's own words are learned.
  const int32_t score = ComputeBayesScore(gateway, message.subject, text, message.htmlLines, words,
                                          config.GetIntByName(InboundBayesMethod), true);
  const int32_t emphasis = config.GetIntByName(OutboundBayesFeedEmphasis);
  // An emphasis of 3 learns the same words three times. With 0 or a negative value no round runs,
  // yet the function still returns true.
  for (int32_t round = 0; round < emphasis; ++round) {
    LearnBayesWords(gateway, words, learning.kinds.bayesSpam ? 1 : 0);
  }
  if (verbose && score != 0) {
    thread.LogLine(GetLocalizedText(kRowBayesScore) + SharedString::FromInt(score));
  }
  return true;
}

bool DiscardLearningMessage(GatewayServer& gateway, const ThreadBase& thread,
                            const SpoolMessage& entry, bool verbose,
                            const OutboundLearning& learning, bool confirm) {
  const OutboundFeedKinds& kinds = learning.kinds;
  // Looks at the feed kind, not at whether LearnBayesFeed learned anything, so a feed message
  // whose learning was skipped is discarded as well.
  if (kinds.bayesFeed) {
    LogDiscard(thread, verbose, kRowWhyBayesLearn);
    return true;
  }
  if (learning.knownBadRecipient) {
    LogDiscard(thread, verbose, kRowWhyBadRecipient);
    return true;
  }
  if (!kinds.WhiteListFeed() && !kinds.BlackListFeed() && !kinds.BadRecipientFeed()) {
    return false;
  }
  // The order must match ApplyListFeeds: for a message that feeds several lists only the first is
  // changed, and the log line and confirmation have to speak of that one. The reference is bound
  // to the constant itself, which the address comparisons below rely on.
  const ListFeedTexts& texts = kinds.WhiteListFeed()   ? kWhiteListTexts
                               : kinds.BlackListFeed() ? kBlackListTexts
                                                       : kBadRecipientTexts;
  const bool add = kinds.ListFeedAdds();
  LogDiscard(thread, verbose, texts.Why(add, learning.result));
  // Decides only about the confirmation mail. The discard is already logged, and the message is
  // discarded whether or not a mail goes out.
  if (!confirm || !entry.sender.CanReceiveReport(entry.recipients) ||
      GatewayServer::Config().GetIntByName(texts.confirmationKey) == 0) {
    return true;
  }
  int threadNumber = static_cast<int>(thread.ThreadNumber());
  const int kind = add ? 1 : 0;
  if (&texts == &kWhiteListTexts) {
    static_cast<void>(gateway.SendWhiteListConfirmation(entry.sender, learning.fedAddress, kind,
                                                        learning.result, threadNumber));
  } else if (&texts == &kBlackListTexts) {
    static_cast<void>(gateway.SendBlackListConfirmation(entry.sender, learning.fedAddress, kind,
                                                        learning.result, threadNumber));
  } else {
    // Only this confirmation carries the removed lines; they stay empty unless ApplyListFeeds took
    // the bad-recipient delete branch.
    static_cast<void>(gateway.SendBadRecipientConfirmation(entry.sender, learning.fedAddress, kind,
                                                           learning.result, threadNumber,
                                                           learning.removedLines));
  }
  return true;
}

} // namespace brask
