// Small helpers of the configuration pages' GUI tests, shared by every page's test file: the
// ControlChange rows of the page tables, brask.ini texts and lists as std strings, and the
// program's message texts the tests expect (questions about a control of the active page are
// SheetSession's). One copy for the whole binary, so that the test files also compile together
// (unity builds). GUI thread only.
#pragma once

#include "config/app_context.h"
#include "config/config_store.h"
#include "foundation/charset.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"
#include "tests/panel/harness/panel_messages.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {

using Lines = std::vector<std::string>;

// ---- The program's message texts (more in panel_messages.h) ----

inline constexpr const char* kNotUnsigned = "Please enter a positive integer.";
// A number too large for an unsigned field without a range of its own.
inline constexpr const char* kUnsignedRange = "Please enter an integer between 0 and 4294967295.";
inline constexpr const char* kInvalidSmtp =
    "Please enter a valid SMTP address!\nFormat is user@example.com";
inline constexpr const char* kJunkRefusal =
    "'Mark subject and move to Junk-E-Mail folder' action is not "
    "allowed unless the BRASKFilter Add-On is installed";

// ---- ControlChange rows ----

inline ControlChange Text(int32_t id, const std::string& value) {
  return {id, ChangeKind::Text, value};
}

inline ControlChange Check(int32_t id, bool checked) {
  return {id, ChangeKind::Check, checked ? "1" : "0"};
}

inline ControlChange Select(int32_t id, int index) {
  return {id, ChangeKind::Select, std::to_string(index)};
}

inline ControlChange Click(int32_t id) {
  return {id, ChangeKind::Click, ""};
}

// ---- Texts and lists ----

inline std::string Utf8(const wxString& text) {
  return text.utf8_string();
}

// The lines, each ended by CR LF, as brask.ini holds them.
inline std::string Crlf(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

// The text with its first occurrence of line (its CR LF included) replaced; a missing line is a
// test failure.
inline std::string ReplaceLine(std::string text, const std::string& line,
                               const std::string& replacement) {
  const size_t at = text.find(line);
  EXPECT_NE(at, std::string::npos) << line;
  if (at != std::string::npos) {
    text.replace(at, line.size(), replacement);
  }
  return text;
}

// A line of brask.ini: the key, "=", the value and CR LF.
inline std::string IniLine(const std::string& key, const std::string& value) {
  return key + "=" + value + "\r\n";
}

// The last line of the files the tests start from: the set-up wizard finished.
inline const std::string kWizardDone = "IniWizard=False\r\n";

// A brask.ini of the keys between the postmaster and the finished wizard.
inline std::string IniWith(const std::string& keys) {
  return "Postmaster=postmaster@example.com\r\n" + keys + kWizardDone;
}

// The configuration the program's start-up read (SheetGuiTest::LoadIni).
inline ConfigStore& Store() {
  return *GetAppContext()->GetConfig();
}

// The stored list of the key, first to last.
inline Lines StoredList(const char* key) {
  return Texts(Store().GetTextListByName(key));
}

inline Lines Utf8Lines(const WideStringArray& values) {
  Lines lines;
  for (uint32_t i = 1; i <= values.Count(); ++i) {
    lines.push_back(WideToUtf8(*values.At(i)).CStr());
  }
  return lines;
}

} // namespace brask
