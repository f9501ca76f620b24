// The value types and normalising format flags of configuration settings. The key registration
// names a type and a flag set for every key; ConfigValue (config/config_value.h) applies them.
#pragma once

#include <cstdint>

namespace brask {

// Type of a setting's value, stored as an unsigned 32-bit code (the codes are fixed).
enum class ConfigValueType : uint32_t {
  None = 0,         // no value yet
  Text = 1,         // SharedString
  SignedNumber = 2, // signed 32-bit, written signed
  Number = 3,       // 32-bit, written unsigned (-1 is written as 4294967295 and reads back as -1)
  YesNo = 4,        // 0 or 1, written "True" / "False"
  TextList = 5,     // StringArray, one line per element
  WideText = 6,     // WideString, UTF-8 in the file
  WideTextList = 7, // WideStringArray, one UTF-8 line per element
  AddressList = 8,  // IpNetworkArray, one network per line
};

// Format flags: a bit set that normalises every text stored in a Text, TextList, WideText or
// WideTextList value; ignored for the other types. They are applied in this order: Quoted,
// Upper, Lower, Trim, TrimRight, TrimStars, DropLoneStar.
struct ConfigValueFlags {
  static constexpr uint32_t None = 0;
  static constexpr uint32_t Upper = 1;         // ASCII letters to upper case
  static constexpr uint32_t Lower = 2;         // ASCII letters to lower case
  static constexpr uint32_t Trim = 4;          // leading and trailing spaces removed
  static constexpr uint32_t TrimRight = 8;     // trailing spaces removed
  static constexpr uint32_t Quoted = 16;       // one pair of enclosing '"' removed; written quoted
  static constexpr uint32_t TrimStars = 32;    // leading, then trailing '*' removed (one kept)
  static constexpr uint32_t DropLoneStar = 64; // a leading '*' removed when no other wildcard
};

} // namespace brask
