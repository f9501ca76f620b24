// Recipient rewriting by the gateway: the alias entries on a received message's recipient list,
// the rename maps on each recipient at RCPT TO (local-part renaming only for addresses that end
// up in an inbound domain), and the internal server's fax addresses turned into numbers at the
// fax domain.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/hex_text.h"
#include "foundation/text_slice.h"
#include "gateway/gateway_server.h"

namespace brask {

namespace {

// The local-part prefix of the internal server's fax addresses.
constexpr const char* kFaxPrefix = "IMCEAFAX-";
constexpr int32_t kFaxPrefixLength = 9;

// The number text of an encoded fax local part (after the prefix): "+XX" escapes decoded, the
// text before the last decoded "@" dropped, then only "+" and decimal digits kept. One pass.
SharedString DecodeFaxNumber(const TextSlice& encoded) {
  SharedString number;
  for (int32_t i = 0; i < encoded.length; ++i) {
    char ch = encoded.pointer[i];
    if (ch == '+' && i + 2 < encoded.length) {
      const uint8_t high = HexDigitValue(encoded.pointer[i + 1]);
      const uint8_t low = HexDigitValue(encoded.pointer[i + 2]);
      if (high < 16 && low < 16) {
        ch = static_cast<char>((high << 4U) | low);
        i += 2;
      }
    }
    if (ch == '@') {
      number.Clear();
    } else if (ch == '+' || (ch >= '0' && ch <= '9')) {
      number.AppendChar(ch);
    }
  }
  return number;
}

} // namespace

bool GatewayServer::TranslateRecipients(const RecipientArray& recipients,
                                        RecipientArray& translated) const {
  if (aliasTable.AliasCount() == 0) {
    return false;
  }
  return aliasTable.ExpandRecipients(recipients, translated);
}

bool GatewayServer::TranslateRecipient(EnvelopeRecipient& recipient) const {
  if (aliasTable.MapsEmpty()) {
    return false;
  }
  EnvelopeRecipient first;
  const bool firstChanged = aliasTable.TranslateOne(recipient, first, false);
  if (!aliasTable.HasUserMap()) {
    if (firstChanged) {
      recipient = first;
    }
    return firstChanged;
  }
  if (!firstChanged) {
    first = recipient;
  }
  if (IsInboundDomain(first)) {
    EnvelopeRecipient second;
    if (aliasTable.TranslateOne(first, second, true)) {
      recipient = second;
      return true;
    }
  }
  if (firstChanged) {
    recipient = first;
  }
  return firstChanged;
}

bool GatewayServer::TranslateFaxAddress(EnvelopeRecipient& recipient) const {
  const SharedString& faxDomain = Config().GetTextById(keyid::SMTPAddressFaxTranslationDomain);
  if (Config().GetIntById(keyid::SMTPAddressFaxTranslation) == 0 || faxDomain.IsBlank()) {
    return false;
  }
  (void)recipient.Domain(); // splits the address
  const TextSlice localPart(recipient.localPart);
  if (recipient.isSplit == 0 || !localPart.StartsWithNoCase(TextSlice(kFaxPrefix)) ||
      localPart.length < kFaxPrefixLength) {
    return false;
  }
  const SharedString number = DecodeFaxNumber(
      TextSlice(localPart.pointer + kFaxPrefixLength, localPart.length - kFaxPrefixLength));
  if (number.IsBlank()) {
    return false;
  }
  SharedString address = number;
  address.AppendChar('@');
  address += faxDomain;
  recipient.SetAddress(address);
  return true;
}

} // namespace brask
