// Address lists merged into recipient lists, and the recipients a notification reports on.
#include "delivery/recipient_merge.h"

#include "foundation/mail_address.h"

namespace brask {

namespace {

// Collects the recipients for which wanted(recipient) holds (see CollectFailureReportRecipients).
template <typename Wanted>
bool CollectReportRecipients(const EnvelopeRecipient& sender, const RecipientArray& affected,
                             EnvelopeRecipient& dsnRecipientOut, RecipientArray& reportAddressesOut,
                             RecipientArray& reportRecipientsOut, Wanted wanted) {
  // Set even when no recipient qualifies, so the return value, not this output, tells whether
  // there is anything to report.
  dsnRecipientOut = EnvelopeRecipient(sender.address);
  bool appended = false;
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; affected.GetAt(position, recipient); ++position) {
    if (!wanted(recipient)) {
      continue;
    }
    // The two lists grow in step, so entries at the same position describe the same recipient if
    // both had equal length at the start. Neither is cleared first, and the result speaks only of
    // what this call appended.
    reportAddressesOut.Append(EnvelopeRecipient(recipient.address));
    reportRecipientsOut.Append(recipient);
    appended = true;
  }
  return appended;
}

} // namespace

void MergeIntoRecipients(const StringArray& addresses, RecipientArray& recipients) {
  SharedString item;
  for (uint32_t position = 1; addresses.GetAt(position, item); ++position) {
    if (item.IsBlank() || !IsValidMailAddress(item)) {
      continue;
    }
    // Search and append share one hold of the lock, so two threads merging the same address cannot
    // both add it. It is taken anew for each item, so other threads' entries may land between
    // ours.
    LockGuard guard(recipients);
    if (recipients.IndexOfAddress(item) == 0) {
      recipients.Append(EnvelopeRecipient(item));
    }
  }
}

void MergeListOrFallback(const StringArray& list, const SharedString& fallback,
                         RecipientArray& recipients) {
  // What counts is whether the list has entries, not whether any was usable: a list of invalid
  // addresses alone adds nothing and does not bring in the fallback.
  if (!list.IsEmpty()) {
    MergeIntoRecipients(list, recipients);
    return;
  }
  // Wrapped in a list so that the fallback passes the same blank, validity and duplicate checks as
  // configured entries.
  StringArray single;
  single.Append(fallback);
  MergeIntoRecipients(single, recipients);
}

SharedString FirstRecipientAddress(const RecipientArray& recipients) {
  EnvelopeRecipient first;
  return recipients.GetAt(1, first) ? first.address : SharedString();
}

StringArray RecipientAddresses(const RecipientArray& recipients) {
  StringArray addresses;
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    // Duplicates are kept, so positions match those of recipients.
    addresses.Append(recipient.address);
  }
  return addresses;
}

bool OwesSuccessNotice(const RecipientArray& recipients) {
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    if (recipient.successNoticeOwed) {
      return true;
    }
  }
  return false;
}

RecipientArray RecipientsOwingNotice(const RecipientArray& recipients, bool owed) {
  RecipientArray chosen;
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; recipients.GetAt(position, recipient); ++position) {
    // Calls with true and with false split an unchanged list into two parts that together hold
    // every recipient once.
    if (recipient.successNoticeOwed == owed) {
      chosen.Append(recipient);
    }
  }
  return chosen;
}

bool CollectFailureReportRecipients(const EnvelopeRecipient& sender, const RecipientArray& affected,
                                    EnvelopeRecipient& dsnRecipientOut,
                                    RecipientArray& reportAddressesOut,
                                    RecipientArray& reportRecipientsOut) {
  // Only the recipient's own wish is tested, not whether delivery failed; the caller decides that
  // by what it puts in affected.
  return CollectReportRecipients(
      sender, affected, dsnRecipientOut, reportAddressesOut, reportRecipientsOut,
      [](const EnvelopeRecipient& recipient) { return recipient.FailureNotificationWanted(); });
}

bool CollectRelayReportRecipients(const EnvelopeRecipient& sender, const RecipientArray& affected,
                                  EnvelopeRecipient& dsnRecipientOut,
                                  RecipientArray& reportAddressesOut,
                                  RecipientArray& reportRecipientsOut) {
  // Differs from the failure case in the test alone, so both kinds of report fill their outputs by
  // the same rules.
  return CollectReportRecipients(
      sender, affected, dsnRecipientOut, reportAddressesOut, reportRecipientsOut,
      [](const EnvelopeRecipient& recipient) { return recipient.SuccessNotificationWanted(); });
}

} // namespace brask
