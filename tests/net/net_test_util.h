// Small helpers of the network tests: addresses from text, address lists as text, and a scope that
// sets the network flag word and restores it afterwards.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/text_slice.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask {

inline IpAddress Ip(const char* text) {
  IpAddress address;
  EXPECT_TRUE(IpAddress::Parse(address, TextSlice(text, static_cast<int32_t>(strlen(text)))))
      << text;
  return address;
}

inline IpAddressArray Ips(const std::vector<const char*>& texts) {
  IpAddressArray list;
  for (const char* text : texts) {
    list.Append(Ip(text));
  }
  return list;
}

// The addresses as "a b c" (IpAddress::ToText, so IPv6 in its eight groups).
inline std::string IpsText(const IpAddressArray& list) {
  std::string text;
  for (uint32_t position = 1; position <= list.Count(); ++position) {
    if (!text.empty()) {
      text += ' ';
    }
    text += list.At(position)->ToText().CStr();
  }
  return text;
}

class NetworkFlagsScope {
public:
  explicit NetworkFlagsScope(uint32_t flags) : saved_(NetworkFlags()) {
    ClearNetworkFlags(0xFFFFFFFFu);
    AddNetworkFlags(flags);
  }

  ~NetworkFlagsScope() {
    ClearNetworkFlags(0xFFFFFFFFu);
    AddNetworkFlags(saved_);
  }

  NetworkFlagsScope(const NetworkFlagsScope&) = delete;
  NetworkFlagsScope& operator=(const NetworkFlagsScope&) = delete;

private:
  uint32_t saved_;
};

} // namespace brask
