// Test helpers that describe the spool and the delivery queues as texts: the messages of each
// queue with their recipients, and the recipients named by the control files of a spool folder.
#pragma once

#include "delivery/queue_manager.h"
#include "mailformat/spool_folders.h"
#include "mailformat/spool_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace brask {

// The recipients of a list, separated by blanks.
inline std::string RecipientText(const RecipientArray& recipients) {
  std::string text;
  for (uint32_t i = 1; i <= recipients.Count(); ++i) {
    text += (i > 1 ? " " : "") + std::string(recipients.At(i)->address.CStr());
  }
  return text;
}

// "[recipients]" of each message written for a hand-off that has not come yet (the notices of
// a processing run), one after another.
inline std::string PendingListing(const SpoolMessageArray& messages) {
  std::string text;
  for (uint32_t i = 1; i <= messages.Count(); ++i) {
    text += "[" + RecipientText(messages.At(i)->recipients) + "] ";
  }
  return text;
}

// "queue name: [recipients of each message], with a '*' for QueueBySender" per queue.
inline std::vector<std::string> QueueListing(const QueueManager& manager) {
  std::vector<std::string> queues;
  DeliveryQueue queue;
  for (int32_t key = 0; manager.GetNextQueue(key, queue); key = queue.key) {
    std::string text = std::string(queue.name.CStr()) + ":";
    SpoolMessage message;
    for (int32_t id = 0; manager.GetMessageAfter(queue.key, id, message);
         id = message.queueMessageId) {
      text += " [" + RecipientText(message.recipients);
      text += (message.flags & SpoolMessage::QueueBySender) != 0 ? "]*" : "]";
    }
    queues.push_back(text);
  }
  return queues;
}

// The recipients listed by each control file of the folder ("MSG-IN" or "MSG-OUT"), sorted.
inline std::vector<std::string> ControlFileRecipients(const std::filesystem::path& folder,
                                                      int direction) {
  std::vector<std::string> files;
  const char* extension = direction == kSpoolDirectionReceived ? ".INX" : ".ONX";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != extension) {
      continue;
    }
    SpoolMessage read;
    read.controlPath = entry.path().string().c_str();
    EXPECT_TRUE(read.ReadControlFile(direction)) << entry.path();
    files.push_back(RecipientText(read.recipients));
  }
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace brask
