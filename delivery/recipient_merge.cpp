// Address lists merged into recipient lists.
#include "delivery/recipient_merge.h"

#include "foundation/mail_address.h"

namespace brask {

void MergeIntoRecipients(const StringArray& addresses, RecipientArray& recipients) {
  SharedString item;
  for (uint32_t position = 1; addresses.GetAt(position, item); ++position) {
    if (item.IsBlank() || !IsValidMailAddress(item)) {
      continue;
    }
    LockGuard guard(recipients);
    if (recipients.IndexOfAddress(item) == 0) {
      recipients.Append(EnvelopeRecipient(item));
    }
  }
}

} // namespace brask
