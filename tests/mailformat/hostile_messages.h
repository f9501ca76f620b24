// Message texts of the shapes hostile peers send to make a parser hold much or nest deep: one
// header field folded over many lines followed by many short fields, a header of short fields
// only, multipart parts nested in each other, multipart parts side by side (the parser walks
// each later part one level deeper), and a message attached to another (message/rfc822, as it
// stands or base64-encoded), whose header the parser reads as a header of its own. Lines end
// with CR LF; no line begins with a dot, so a text goes into DATA as it stands.
#pragma once

#include <cstdint>
#include <string>

namespace brask {

// count multipart parts nested in each other around one text part.
inline std::string NestedMultiparts(int count) {
  std::string text = "Subject: nested\r\n";
  for (int i = 0; i < count; ++i) {
    text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
            std::to_string(i) + "\r\n";
  }
  text += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  for (int i = count - 1; i >= 0; --i) {
    text += "--b" + std::to_string(i) + "--\r\n";
  }
  return text;
}

// A multipart/mixed with count multipart/alternative parts side by side.
inline std::string SiblingMultiparts(int count) {
  std::string text = "Content-Type: multipart/mixed; boundary=outer\r\n\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string inner = "in" + std::to_string(i);
    text += "--outer\r\nContent-Type: multipart/alternative; boundary=" + inner + "\r\n\r\n--" +
            inner + "\r\nContent-Type: text/plain\r\n\r\ntext\r\n--" + inner + "--\r\n";
  }
  return text + "--outer--\r\n";
}

// A header block: one field folded over foldedLines lines, then count short fields; then the
// body.
inline std::string FoldedFieldThenFields(int foldedLines, int count,
                                         const std::string& body = "body\r\n") {
  std::string text = "X-Folded: start\r\n";
  for (int i = 1; i < foldedLines; ++i) {
    text += "\tline " + std::to_string(i) + "\r\n";
  }
  for (int i = 0; i < count; ++i) {
    text += "X-F: " + std::to_string(i) + "\r\n";
  }
  return text + "\r\n" + body;
}

// The bytes in base64 (RFC 2045 section 6.8), in lines of 76 characters.
inline std::string Base64Lines(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::string line;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t word = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) {
      word |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    }
    if (i + 2 < bytes.size()) {
      word |= static_cast<uint8_t>(bytes[i + 2]);
    }
    for (size_t k = 0; k < 4; ++k) {
      line += i + k <= bytes.size() ? kAlphabet[(word >> (18 - 6 * k)) & 63] : '=';
    }
    if (line.size() == 76) {
      text += line + "\r\n";
      line.clear();
    }
  }
  return line.empty() ? text : text + line + "\r\n";
}

// A multipart/mixed message of a text part and a message/rfc822 part that holds the message,
// as it stands or base64-encoded; boundary names the multipart (nested attachments need
// boundaries of their own).
inline std::string AttachedMessage(const std::string& message, bool base64 = false,
                                   const std::string& boundary = "outer") {
  return "Subject: with an attachment\r\nContent-Type: multipart/mixed; boundary=" + boundary +
         "\r\n\r\n--" + boundary + "\r\nContent-Type: text/plain\r\n\r\nsee the attachment\r\n--" +
         boundary + "\r\nContent-Type: message/rfc822\r\n" +
         (base64 ? "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(message)
                 : "\r\n" + message) +
         "--" + boundary + "--\r\n";
}

// The message attached to a message, levels times (1: AttachedMessage).
inline std::string NestedAttachedMessages(const std::string& message, int levels) {
  std::string text = message;
  for (int i = 0; i < levels; ++i) {
    text = AttachedMessage(text, false, "level" + std::to_string(i));
  }
  return text;
}

} // namespace brask
