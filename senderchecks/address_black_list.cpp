// The inbound address black list: lookups (with the BATV form of a sender), additions and
// removals.
#include "senderchecks/address_black_list.h"

#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"
#include "senderchecks/batv_tag.h"

namespace brask {

namespace {

bool IsListOn(const ConfigStore& config) {
  return config.GetIntById(keyid::InboundAddressBlackList) != 0;
}

// Whether the address is listed for any recipient, in order.
bool IsListedForAnyRecipient(DigestList& list, const RecipientArray& recipients,
                             const SharedString& address) {
  // Held over the whole loop, so that the count and the items read by position belong to the same
  // state of the list.
  LockGuard guard(recipients);
  for (uint32_t i = 1; i <= recipients.Count(); ++i) {
    if (list.ContainsForUser(recipients.At(i)->address, address)) {
      return true;
    }
  }
  return false;
}

} // namespace

bool IsSenderAddressBlackListed(GatewayServer& gateway, const RecipientArray& recipients,
                                const SharedString& sender) {
  const ConfigStore& config = GatewayServer::Config();
  if (!IsListOn(config) || sender.IsBlank()) {
    return false;
  }
  DigestList& list = gateway.addressBlackList;
  const bool userBased = config.GetIntById(keyid::InboundAddressBlackListUserBased) != 0;
  // The address is looked up as it came first, so an entry that itself holds a tagged address
  // still matches. The tag is taken off only after that fails.
  if (userBased ? IsListedForAnyRecipient(list, recipients, sender) : list.Contains(sender)) {
    return true;
  }
  // A BATV tag changes over time, so an entry for the plain address would miss a tagged sender.
  // Without a tag there is no second form to look up, and the first answer stands.
  TextSlice rest(sender);
  SharedString stripped;
  if (!StripBatvTag(rest, stripped)) {
    return false;
  }
  return userBased ? IsListedForAnyRecipient(list, recipients, stripped) : list.Contains(stripped);
}

bool AddToInboundAddressBlackList(GatewayServer& gateway, const SharedString& user,
                                  const SharedString& sender) {
  const ConfigStore& config = GatewayServer::Config();
  if (!IsListOn(config)) {
    return false;
  }
  StringArray addresses;
  addresses.Append(sender);
  // The user-based switch goes along with the address, because the lookup and the removal choose
  // between a user's entries and the common ones by the same switch.
  return gateway.addressBlackList.AddAddresses(
      user, addresses, config.GetIntById(keyid::InboundAddressBlackListASCII) != 0,
      static_cast<uint32_t>(config.GetIntById(keyid::InboundAddressBlackListASCIIRepeat)),
      config.GetIntById(keyid::InboundAddressBlackListUserBased) != 0, false);
}

bool RemoveFromInboundAddressBlackList(GatewayServer& gateway, const SharedString& user,
                                       const SharedString& sender) {
  const ConfigStore& config = GatewayServer::Config();
  // With the list switched off nothing is removed: entries stay as they are, and the caller gets
  // false.
  if (!IsListOn(config)) {
    return false;
  }
  // Follows the mode in force now. In user-based mode the entry is removed for this user;
  // otherwise user is ignored and the removal counts for everyone.
  if (config.GetIntById(keyid::InboundAddressBlackListUserBased) != 0) {
    return gateway.addressBlackList.RemoveForUser(user, sender);
  }
  return gateway.addressBlackList.Remove(sender);
}

} // namespace brask
