// Message texts of the shapes hostile peers send to make a parser hold much or nest deep: one
// header field folded over many lines followed by many short fields, a header of short fields
// only, multipart parts nested in each other, and multipart parts side by side (the parser walks
// each later part one level deeper). Lines end with CR LF; no line begins with a dot, so a text
// goes into DATA as it stands.
#pragma once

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

} // namespace brask
