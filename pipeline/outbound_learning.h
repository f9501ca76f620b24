// What outbound mail teaches the gateway: the feed kinds of a message (command messages to the
// configured white-list, black-list, bad-recipient and Bayes feed addresses), the known bad
// recipient test, personal mail with its automatic white-list update, the list updates that feed
// messages ask for, the Bayes learning of fed messages, and the discard outcomes of all of them
// with their log lines and confirmation mails.
//
// Each function works for one outbound worker on that worker's own message; the gateway's lists
// and word tables lock themselves.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "mailformat/mail_message.h"

#include <cstdint>

namespace brask {

class ConfigStore;
class GatewayServer;
class ThreadBase;
class SpoolMessage;

// The feed kinds of a message, by its envelope recipients and the settings.
struct OutboundFeedKinds {
  bool bayesFeed = false;
  bool bayesSpam = false; // a recipient matches the spam feed address (else good mail)
  bool whiteListAdd = false;
  bool whiteListDelete = false;
  bool blackListAdd = false;
  bool blackListDelete = false;
  bool badRecipientAdd = false;
  bool badRecipientDelete = false;

  bool WhiteListFeed() const { return whiteListAdd || whiteListDelete; }

  bool BlackListFeed() const { return blackListAdd || blackListDelete; }

  bool BadRecipientFeed() const { return badRecipientAdd || badRecipientDelete; }

  // Whether the list feed carried out (the first of white list, black list, bad recipients)
  // adds rather than deletes.
  bool ListFeedAdds() const {
    if (WhiteListFeed()) {
      return whiteListAdd;
    }
    return BlackListFeed() ? blackListAdd : badRecipientAdd;
  }

  bool Any() const { return bayesFeed || WhiteListFeed() || BlackListFeed() || BadRecipientFeed(); }
};

// The learning values of one outbound message.
struct OutboundLearning {
  OutboundFeedKinds kinds;
  bool knownBadRecipient = false;
  bool personal = false;
  // The list feed carried out: the fed address (or the raw subject when it is no address), the
  // result (1 done, 0 not done), and the journal lines a bad-recipient delete removed.
  SharedString fedAddress;
  int result = 0;
  StringArray removedLines;
};

// True when the feed address, as a one-entry pattern list ("*", "?" and "#" allowed), matches
// an envelope recipient. A blank address never matches.
bool FeedAddressMatches(const SharedString& feedAddress, const RecipientArray& recipients);

// The feed kinds by the settings: the Bayes feed with "InboundBayesLearn", the white-list feed
// with "OutboundAddressWhiteList", the black-list feed with "InboundAddressBlackList", the
// bad-recipient feed while "OutboundBadReciFromAddress" has entries.
OutboundFeedKinds FindOutboundFeedKinds(const ConfigStore& config,
                                        const RecipientArray& recipients);

// True when the subject holds "auto" (any case) starting before its first full stop; a subject
// without a full stop is searched whole. Linear in the subject's length.
bool HasAutoBeforeFullStop(const WideString& subject);

// Known bad recipient: with "OutboundBadReciFromAddress" not empty, HasKnownBadRecipient of the
// envelope sender and recipients.
bool FindKnownBadRecipient(GatewayServer& gateway, const SpoolMessage& entry);

// Decides learning.personal: no feed kind, no known bad recipient, no status report or automatic
// reply, a sender that can receive a report, no excluded subject and no "auto" before the first
// full stop. Personal mail outside the exclusion lists updates the automatic white list of the
// sender with all recipients (while "OutboundAddressWhiteList" is on).
void ClassifyPersonalMail(GatewayServer& gateway, const SpoolMessage& entry,
                          const MailMessage& message, bool statusReport, bool autoReply,
                          uint32_t threadNumber, OutboundLearning& learning);

// Carries out the list feed of the message, in the order white list, black list, bad
// recipients (the first kind set decides; add before delete), with the address of the subject.
// Sets learning.fedAddress, result and removedLines. Nothing when the message is no list feed.
void ApplyListFeeds(GatewayServer& gateway, const SpoolMessage& entry, const MailMessage& message,
                    uint32_t threadNumber, OutboundLearning& learning);

// Learns a Bayes feed message "OutboundBayesFeedEmphasis" times into the spam or good-mail table
// unless it is a status report or ("OutboundQueueMaxThreadDisableBayes" on) outbound messages
// wait for a worker. Logs "Bayes: " with a score other than 0 when verbose. True when learned.
bool LearnBayesFeed(GatewayServer& gateway, const ThreadBase& thread, const MailMessage& message,
                    bool statusReport, bool verbose, const OutboundLearning& learning);

// The outcomes of the learning kinds in their order (Bayes feed, known bad recipient, white-list,
// black-list, bad-recipient feed). When one applies: logs " What: " and "  Why: " (verbose),
// sends the list feed's confirmation to the sender when confirm is set (false when an earlier run
// of the message sent it), its setting is on and the sender can receive a report, and returns
// true: the caller discards the message. False when none applies.
bool DiscardLearningMessage(GatewayServer& gateway, const ThreadBase& thread,
                            const SpoolMessage& entry, bool verbose,
                            const OutboundLearning& learning, bool confirm);

} // namespace brask
