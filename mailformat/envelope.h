// The envelope of a message: EnvelopeRecipient (one envelope address with its RFC 3461 DSN
// options: the ORCPT of a recipient or the ENVID of the sender, NOTIFY and RET) and
// RecipientArray, the recipient list of a message.
//
// These types sit with the message record because the SMTP server, the sender checks and delivery
// all pass them around, and delivery calls the sender checks: a home below all three keeps the
// libraries free of loops.
//
// Plain values: a recipient belongs to one thread at a time; a RecipientArray shared between
// threads has its lock created by its owner (see SpoolMessage).
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "mailformat/dsn_options.h"

#include <cstdint>

namespace brask {

class RecipientArray;

struct EnvelopeRecipient {
  // dsnFlags bits. HasEnvid and HasOrcpt exclude each other, NotifyNever excludes the other
  // NOTIFY bits, RetHeaders and RetFull exclude each other. No NOTIFY bit means the RFC 3461
  // default (failures only).
  static constexpr uint32_t HasEnvid = 2;       // sender: dsnText holds the ENVID
  static constexpr uint32_t HasOrcpt = 4;       // recipient: dsnText holds the ORCPT
  static constexpr uint32_t NotifyNever = 8;    // NOTIFY=NEVER
  static constexpr uint32_t NotifySuccess = 16; // NOTIFY=SUCCESS
  static constexpr uint32_t NotifyFailure = 32; // NOTIFY=FAILURE
  static constexpr uint32_t NotifyDelay = 64;   // NOTIFY=DELAY
  static constexpr uint32_t RetHeaders = 128;   // sender: RET=HDRS
  static constexpr uint32_t RetFull = 256;      // sender: RET=FULL

  // The address as given, without angle brackets; empty for the null sender.
  SharedString address;
  // The parts of address, filled by the first successful Domain call.
  SharedString localPart;
  SharedString domain;
  // 1 once localPart and domain hold a successful split of address.
  int32_t isSplit = 0;
  // Recipient: the ORCPT value, decoded ("rfc822;a@b"); sender: the ENVID.
  SharedString dsnText;
  uint32_t dsnFlags = 0;
  // A recipient of a queued message that the next hop took already, while the relayed success
  // notice it asked for (NOTIFY=SUCCESS to a host without DSN support) could not be written: it is
  // never delivered to again and leaves the message once its notice is written.
  bool successNoticeOwed = false;
  // With successNoticeOwed: the host that took the message for it, named in the notice.
  SharedString relayedTo;

  // All texts empty, isSplit 0, no flags.
  EnvelopeRecipient() = default;

  // The address, everything else empty.
  explicit EnvelopeRecipient(const SharedString& recipientAddress) : address(recipientAddress) {}

  EnvelopeRecipient(const EnvelopeRecipient& other) = default;

  EnvelopeRecipient& operator=(const EnvelopeRecipient& other) {
    Assign(other);
    return *this;
  }

  ~EnvelopeRecipient() = default;

  // Copies all eight fields (nothing when other is this recipient). Returns this recipient.
  EnvelopeRecipient& Assign(const EnvelopeRecipient& other);
  // Empties the five texts; isSplit and dsnFlags 0, successNoticeOwed false.
  void Clear();
  // Sets the address and forgets the split; dsnText and dsnFlags stay.
  void SetAddress(const SharedString& text);
  // The domain part. While no split succeeded, splits address first (SplitMailAddress) and keeps
  // the parts; an address that cannot be split gives an empty domain and is tried again on the
  // next call.
  const SharedString& Domain();

  // True when the pattern is blank or "*" (a rule for every address) or the address matches it
  // as a list entry (SharedString::MatchesPattern). The null sender matches only those two.
  bool MatchesPattern(const SharedString& pattern) const { return address.MatchesPattern(pattern); }

  // Sets one DSN bit and clears the bits it excludes (8 clears 16, 32 and 64; each of those
  // clears 8; 128 clears 256 and 256 clears 128).
  void SetDsnOption(uint32_t bit);
  // Whether a delay or failure report is wanted: no NOTIFY bit or NotifyFailure; never with
  // NotifyNever or with only SUCCESS and DELAY.
  bool FailureNotificationWanted() const;
  // NotifySuccess without NotifyNever.
  bool SuccessNotificationWanted() const;
  // Whether a notification or report may be sent to this address: false for a blank address,
  // for NOTIFY=NEVER on this record or on any recipient of the list; true otherwise (an empty
  // list included). Reads the list under its lock.
  bool CanReceiveReport(const RecipientArray& recipients) const;
  // The return option of a notification about this sender's message: options unchanged when
  // kDsnReturnHeadersOnly or kDsnNotesRule is set already; otherwise kDsnReturnHeadersOnly added
  // when "DSNReturnContent" is not 1 (always the full message) and either this sender gave
  // RET=HDRS or "DSNReturnContent" is 2 (always headers only). Reads the store of the current
  // AppContext (without one the setting counts as 0, the sender decides). Any thread.
  DsnOptions ApplyReturnOption(DsnOptions options) const;
  // Decodes RFC 3461 xtext into dsnText: "+" and two hexadecimal digits give that byte; every
  // other byte, a "+" without two digits after it included, is copied. Then HasOrcpt is set and
  // HasEnvid cleared.
  void SetOrcptFromXtext(const TextSlice& xtext);
  // The ORCPT as xtext for the client's RCPT TO (RFC 3461 section 4): empty without HasOrcpt; a
  // blank value unchanged; otherwise "+", "=" and every byte outside "!" to "~" as "+" and two
  // upper-case hexadecimal digits.
  SharedString OrcptAsXtext() const;
  // True when dsnText holds a byte below 0x20 or the byte 0x7F. A decoded ORCPT like that is
  // refused by the SMTP server, so that no control character reaches a control file.
  bool OrcptHasControlBytes() const;
};

// The recipients of a message; items are copies.
class RecipientArray : public PtrArray<EnvelopeRecipient> {
public:
  RecipientArray() = default;
  RecipientArray(const RecipientArray& source) = default;
  RecipientArray(RecipientArray&& source) noexcept = default;
  ~RecipientArray() override;

  // Position of the first recipient whose address has the same length and equals address
  // ignoring ASCII case, 0 when none. Thread-safe.
  uint32_t IndexOfAddress(const TextSlice& address) const;
  // Replaces the items by copies of other's (nothing when other is this array). Thread-safe.
  void Assign(const RecipientArray& other);
};

} // namespace brask
