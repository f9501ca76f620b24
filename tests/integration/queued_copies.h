// A large queue for a gateway that is not running, made from one message that the gateway itself
// queued in "MSG-OUT": copies of its message file and control file under names of their own, each
// with its Message-ID field, its message id and its queue time made its own. The whole-program
// tests and benchmarks of a long outage of the internal mail server fill their queue this way in
// seconds instead of sending every message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace brask {

// The lines of a control file (CR LF ends) and back.
inline std::vector<std::string> ControlFileLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

inline std::string ControlFileText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

// The name of copy number (from 0) in a spool folder: "MSGZ" and four base-36 digits, a range the
// gateway's own names reach only after 1.6 million messages.
inline std::string QueuedCopyName(int number) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name = "MSGZ0000";
  for (int position = 7; position >= 4; --position, number /= 36) {
    name[static_cast<size_t>(position)] = digits[number % 36];
  }
  return name;
}

// The Message-ID text of copy number: "q" and five digits (as long as the template's "q00000").
inline std::string QueuedCopyId(int number) {
  std::string digits = std::to_string(number);
  return "q" + std::string(5 - digits.size(), '0') + digits;
}

// Makes count copies of the queued message whose files are folder/<name>.TXT and .ONX; its
// message file holds the text "q00000" (its Message-ID), which each copy replaces by its own
// (QueuedCopyId, the same length, so the size its control file records still holds). Each
// copy's message id is the template's with "-" and its number appended; queueTimeOf gives its
// queue time (0 keeps the template's). The copies are numbered from first on (copies of two
// templates in one folder need ranges of their own). Files are written plainly, not synced (the
// caller syncs or starts the gateway at once). Returns false when the template cannot be read.
inline bool MakeQueuedCopies(const std::filesystem::path& folder, const std::string& name,
                             int count, const std::function<uint32_t(int)>& queueTimeOf,
                             int first = 1) {
  std::ifstream messageIn(folder / (name + ".TXT"), std::ios::binary);
  std::ifstream controlIn(folder / (name + ".ONX"), std::ios::binary);
  std::ostringstream message;
  std::ostringstream control;
  message << messageIn.rdbuf();
  control << controlIn.rdbuf();
  const std::string messageText = message.str();
  std::vector<size_t> idsAt;
  for (size_t at = messageText.find("q00000"); at != std::string::npos;
       at = messageText.find("q00000", at + 6)) {
    idsAt.push_back(at);
  }
  std::vector<std::string> lines = ControlFileLines(control.str());
  if (idsAt.empty() || lines.size() < 55) {
    return false;
  }
  const std::string folderText = folder.string() + "/";
  const std::string messageId = lines[4];
  for (int number = first; number < first + count; ++number) {
    const std::string copy = QueuedCopyName(number);
    std::string text = messageText;
    for (const size_t at : idsAt) {
      text.replace(at, 6, QueuedCopyId(number));
    }
    std::ofstream(folder / (copy + ".TXT"), std::ios::binary) << text;
    lines[0] = folderText + copy + ".ONX";
    lines[1] = folderText + copy + ".TXT";
    lines[4] = messageId + "-" + std::to_string(number);
    const uint32_t queueTime = queueTimeOf(number);
    std::vector<std::string> own = lines;
    if (queueTime != 0) {
      own[2] = std::to_string(queueTime);
    }
    std::ofstream(folder / (copy + ".ONX"), std::ios::binary) << ControlFileText(own);
  }
  return true;
}

} // namespace brask
