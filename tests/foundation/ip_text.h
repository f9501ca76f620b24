// Test helper: an IP address from its text, with a test failure when the text is no address. One
// copy for every test binary, so that the test files of a binary also compile together (unity
// builds).
#pragma once

#include "foundation/ip_address.h"
#include "foundation/text_slice.h"

#include <gtest/gtest.h>

namespace brask {

// The address of an IPv4 or IPv6 text (the empty address for an empty text).
inline IpAddress Address(const char* text) {
  IpAddress address;
  if (text[0] != '\0') {
    EXPECT_TRUE(IpAddress::Parse(address, TextSlice::FromCString(text))) << text;
  }
  return address;
}

} // namespace brask
