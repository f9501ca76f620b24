// Test helpers: network lists and pattern lists from literal texts, as the policy settings hold
// them.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace brask {

// Networks as IpNetwork::Parse reads them (entries that do not parse included).
inline IpNetworkArray Networks(std::initializer_list<const char*> texts) {
  IpNetworkArray networks;
  for (const char* text : texts) {
    IpNetwork network;
    IpNetwork::Parse(network, TextSlice::FromCString(text));
    networks.Append(network);
  }
  return networks;
}

inline StringArray Patterns(std::initializer_list<const char*> texts) {
  StringArray patterns;
  for (const char* text : texts) {
    patterns.Append(SharedString(text));
  }
  return patterns;
}

} // namespace brask
