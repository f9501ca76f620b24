// Envelope recipients: the address split, the DSN option rules and the xtext forms of RFC 3461.
#include "mailformat/envelope.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/hex_text.h"
#include "foundation/mail_address.h"

namespace brask {
namespace {

// The three NOTIFY answers that contradict NEVER, 16 + 32 + 64 = 112. SetDsnOption uses the mask
// both to recognise such a bit and to clear all three at once.
constexpr uint32_t kNotifyAnswers = EnvelopeRecipient::NotifySuccess |
                                    EnvelopeRecipient::NotifyFailure |
                                    EnvelopeRecipient::NotifyDelay;
// A hexadecimal digit's value is below 16; HexDigitValue gives 127 for other bytes.
constexpr uint8_t kHexDigitLimit = 16;
// "DSNReturnContent": 0 the sender decides, 1 always the full message, 2 always headers only.
constexpr int32_t kReturnContentAlwaysFull = 1;
constexpr int32_t kReturnContentAlwaysHeaders = 2;

} // namespace

EnvelopeRecipient& EnvelopeRecipient::Assign(const EnvelopeRecipient& other) {
  if (&other != this) {
    address = other.address;
    localPart = other.localPart;
    domain = other.domain;
    // The split state travels with the parts, so a copy of a split recipient answers Domain
    // without splitting again.
    isSplit = other.isSplit;
    dsnText = other.dsnText;
    dsnFlags = other.dsnFlags;
    successNoticeOwed = other.successNoticeOwed;
    relayedTo = other.relayedTo;
  }
  return *this;
}

void EnvelopeRecipient::Clear() {
  address.Clear();
  localPart.Clear();
  domain.Clear();
  dsnText.Clear();
  isSplit = 0;
  dsnFlags = 0;
  successNoticeOwed = false;
  relayedTo.Clear();
}

void EnvelopeRecipient::SetAddress(const SharedString& text) {
  address = text;
  localPart.Clear();
  domain.Clear();
  // Domain trusts localPart and domain as long as this is 1. Without the reset it would go on
  // returning the domain of the previous address.
  isSplit = 0;
}

const SharedString& EnvelopeRecipient::Domain() {
  if (isSplit == 0) {
    isSplit = SplitMailAddress(address, localPart, domain) ? 1 : 0;
    if (isSplit == 0) {
      // The partial reading of a failed split is no domain.
      localPart.Clear();
      domain.Clear();
    }
  }
  return domain;
}

// Clears the bits that contradict the new one, then sets it, so the last call wins. With flags 48
// (SUCCESS and FAILURE), bit 8 clears 112 and leaves 8; a following 64 clears the 8 and leaves 64.
// Pass one bit at a time: most branches compare for equality, so a combined value such as 8 | 16
// would set both contradicting bits.
void EnvelopeRecipient::SetDsnOption(uint32_t bit) {
  if (bit == NotifyNever) {
    dsnFlags &= ~kNotifyAnswers;
  } else if ((bit & kNotifyAnswers) != 0) {
    dsnFlags &= ~NotifyNever;
  } else if (bit == RetHeaders) {
    dsnFlags &= ~RetFull;
  } else if (bit == RetFull) {
    dsnFlags &= ~RetHeaders;
  } else if (bit == HasEnvid) {
    // The ENVID and the ORCPT share dsnText, and these two flags tell which of them it holds, so
    // both may not be set together.
    dsnFlags &= ~HasOrcpt;
  } else if (bit == HasOrcpt) {
    dsnFlags &= ~HasEnvid;
  }
  dsnFlags |= bit;
}

bool EnvelopeRecipient::FailureNotificationWanted() const {
  if ((dsnFlags & NotifyNever) != 0) {
    return false;
  }
  if ((dsnFlags & NotifyFailure) != 0) {
    return true;
  }
  // Reached without NEVER and without FAILURE. Flags 0 give true, the default; 16 (SUCCESS alone)
  // gives false, since the sender named its answers and failure was not among them.
  return (dsnFlags & (NotifySuccess | NotifyDelay)) == 0;
}

bool EnvelopeRecipient::SuccessNotificationWanted() const {
  return (dsnFlags & NotifyNever) == 0 && (dsnFlags & NotifySuccess) != 0;
}

bool EnvelopeRecipient::CanReceiveReport(const RecipientArray& recipients) const {
  if (address.IsBlank() || (dsnFlags & NotifyNever) != 0) {
    return false;
  }
  // FindIf returns a position counted from 1, so 0 means that no recipient refused. A single
  // NOTIFY=NEVER in the list stops the report for the whole message.
  return recipients.FindIf([](const EnvelopeRecipient& recipient) {
    return (recipient.dsnFlags & NotifyNever) != 0;
  }) == 0;
}

DsnOptions EnvelopeRecipient::ApplyReturnOption(DsnOptions options) const {
  if ((options & (kDsnReturnHeadersOnly | kDsnNotesRule)) != 0) {
    return options;
  }
  const AppContext* context = GetAppContext();
  const int32_t returnContent = context != nullptr && context->GetConfig() != nullptr
                                    ? context->GetConfig()->GetIntById(keyid::DSNReturnContent)
                                    : 0;
  // Setting 1 overrides the sender, so RET=HDRS has no effect. Setting 2 adds the option even with
  // RET=FULL, and with 0 only RET=HDRS adds it.
  if (returnContent != kReturnContentAlwaysFull &&
      ((dsnFlags & RetHeaders) != 0 || returnContent == kReturnContentAlwaysHeaders)) {
    options |= kDsnReturnHeadersOnly;
  }
  return options;
}

void EnvelopeRecipient::SetOrcptFromXtext(const TextSlice& xtext) {
  // Decoding goes into a separate string and dsnText is replaced only at the end, so xtext may
  // point into the current dsnText while it is being read.
  SharedString decoded;
  decoded.Reserve(xtext.length);
  for (int32_t i = 0; i < xtext.length; ++i) {
    const char ch = xtext.pointer[i];
    // Both digits must lie inside the text: a "+4" at the end is copied unchanged.
    if (ch == '+' && i + 2 < xtext.length) {
      const uint8_t high = HexDigitValue(xtext.pointer[i + 1]);
      const uint8_t low = HexDigitValue(xtext.pointer[i + 2]);
      if (high < kHexDigitLimit && low < kHexDigitLimit) {
        // For "+2B" this gives 2 * 16 + 11 = 43, the "+" character itself.
        decoded.AppendChar(static_cast<char>((high << 4) | low));
        i += 2;
        continue;
      }
    }
    decoded.AppendChar(ch);
  }
  dsnText = decoded;
  dsnFlags = (dsnFlags & ~HasEnvid) | HasOrcpt;
}

SharedString EnvelopeRecipient::OrcptAsXtext() const {
  if ((dsnFlags & HasOrcpt) == 0) {
    return SharedString();
  }
  if (dsnText.IsBlank()) {
    return dsnText;
  }
  SharedString encoded;
  encoded.Reserve(dsnText.Length());
  for (int32_t i = 0; i < dsnText.Length(); ++i) {
    const char ch = dsnText.At(i);
    const auto byte = static_cast<uint8_t>(ch);
    // "+" must be escaped because it introduces an escape: "a+b" becomes "a+2Bb", which
    // SetOrcptFromXtext turns back into "a+b". The comparison uses the unsigned byte, so values
    // from 0x80 up count as above "~" and are escaped too.
    if (ch == '+' || ch == '=' || byte < '!' || byte > '~') {
      encoded.AppendChar('+');
      encoded.AppendString(ByteToHex(byte));
    } else {
      encoded.AppendChar(ch);
    }
  }
  return encoded;
}

bool EnvelopeRecipient::OrcptHasControlBytes() const {
  for (int32_t i = 0; i < dsnText.Length(); ++i) {
    const auto byte = static_cast<uint8_t>(dsnText.At(i));
    // A tab (0x09) counts and a space (0x20) does not; bytes from 0x80 up pass, as the value is
    // unsigned.
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

RecipientArray::~RecipientArray() = default;

uint32_t RecipientArray::IndexOfAddress(const TextSlice& address) const {
  return FindIf([&address](const EnvelopeRecipient& recipient) {
    return TextSlice(recipient.address).EqualsNoCaseExact(address);
  });
}

void RecipientArray::Assign(const RecipientArray& other) {
  // Without this test Clear would empty the source before it is copied.
  if (&other == this) {
    return;
  }
  // Held over both steps, so that another thread using the lock does not find the list empty
  // between Clear and AppendAll.
  LockGuard guard(*this);
  Clear();
  AppendAll(other);
}

} // namespace brask
