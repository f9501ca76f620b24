// Splitting a spool message into copies by recipient groups: one per recipient, one per
// recipient domain, or one per key that the caller gives each recipient (the delivery queues).
#include "foundation/status_codes.h"
#include "mailformat/spool_folders.h"
#include "mailformat/spool_message.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace brask {
namespace {

// The key as a map key ignoring ASCII case.
std::string GroupKey(const SharedString& key) {
  SharedString lower = key;
  lower.MakeLower();
  return {lower.Data(), static_cast<size_t>(lower.Length())};
}

} // namespace

int SpoolMessage::Split(SpoolMessageArray& messagesOut, int direction, uint64_t options) {
  messagesOut.Clear();
  if (recipients.Count() <= 1 || (options & kSplitOptionNever) != 0) {
    messagesOut.Append(*this);
    return kOk;
  }
  StringArray keys;
  {
    LockGuard guard(recipients);
    for (uint32_t i = 1; i <= recipients.Count(); ++i) {
      EnvelopeRecipient& recipient = *recipients.At(i);
      keys.Append((options & kSplitOptionByDomain) != 0 ? recipient.Domain() : recipient.address);
    }
  }
  StringArray distinctKeys;
  return SplitByKeys(keys, messagesOut, distinctKeys, direction, options);
}

int SpoolMessage::SplitByKeys(const StringArray& keys, SpoolMessageArray& messagesOut,
                              StringArray& keysOut, int direction, uint64_t options) {
  messagesOut.Clear();
  keysOut.Clear();
  // Group the recipients by key, ignoring ASCII case, in order of first appearance.
  RecipientArray all(recipients);
  std::unordered_map<std::string, size_t> groupOfKey;
  std::vector<std::vector<uint32_t>> groups;
  std::vector<SharedString> groupKeys;
  for (uint32_t i = 1; i <= all.Count(); ++i) {
    const SharedString* key = keys.At(i);
    const SharedString keyText = key == nullptr ? SharedString() : *key;
    auto [found, added] = groupOfKey.try_emplace(GroupKey(keyText), groups.size());
    if (added) {
      groups.emplace_back();
      groupKeys.push_back(keyText);
    }
    groups[found->second].push_back(i);
  }
  if (groups.size() <= 1) {
    messagesOut.Append(*this);
    if (!groupKeys.empty()) {
      keysOut.Append(groupKeys.front());
    }
    return kOk;
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    SpoolMessagePtr part = CopyConstruct(*this);
    part->recipients.Clear();
    for (uint32_t position : groups[g]) {
      part->recipients.Append(*all.At(position));
    }
    if (g > 0) {
      SharedString copyPath;
      const int status = CopyFileToSpool(messagePath, copyPath, direction, options);
      if (status != kOk) {
        return status;
      }
      part->messagePath = copyPath;
      // Never the original's control path: deleting a part must not take the original's file.
      part->controlPath = ControlPathFor(copyPath, direction);
    }
    messagesOut.AppendOwned(std::move(part));
    keysOut.Append(groupKeys[g]);
  }
  return kOk;
}

} // namespace brask
