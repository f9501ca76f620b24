// Sending hosts of Received fields. See received_host.h.
#include "mailformat/received_host.h"

#include "foundation/ip_address.h"
#include "foundation/text_slice.h"

namespace brask {
namespace {

// Finds "from " and reads the host name after it. restOut starts after the name (at the "[" when
// one follows "from " at once). False when the value holds no "from ".
bool ReadFromHostName(const SharedString& value, SharedString& nameOut, TextSlice& restOut) {
  const int32_t from = value.Find(TextSlice("from ", 5));
  if (from < 0) {
    return false;
  }
  TextSlice rest(value.Data() + from + 5, value.Length() - from - 5);
  int32_t n = 0;
  if (rest.IsEmpty() || rest.First() != '[') {
    while (n < rest.length && !IsWhiteSpaceChar(rest.pointer[n])) {
      ++n;
    }
  }
  nameOut.AssignSlice(TextSlice(rest.pointer, n));
  rest.Advance(n);
  restOut = rest;
  return true;
}

bool IsAddressRunChar(char ch) {
  return IsDigitChar(ch) || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f') || ch == '.' ||
         ch == ':' || ch == 'x' || ch == 'X';
}

} // namespace

bool ParseReceivedFromHost(const SharedString& value, HostAddresses& hostOut) {
  SharedString name;
  TextSlice rest;
  if (!ReadFromHostName(value, name, rest)) {
    return false;
  }
  TextSlice addressText(name);
  const int32_t open = FindByte(rest.pointer, rest.length, '[');
  if (open >= 0) {
    const int32_t start = open + 1;
    const int32_t close = FindByte(rest.pointer + start, rest.length - start, ']');
    if (close < 0) {
      return false;
    }
    addressText = TextSlice(rest.pointer + start, close);
  }
  IpAddress address;
  if (!IpAddress::Parse(address, addressText)) {
    return false;
  }
  HostAddresses host = HostAddresses::FromName(name);
  host.SetAddress(address);
  hostOut = host;
  return true;
}

bool ScanReceivedFromHost(const SharedString& value, HostAddresses& hostOut) {
  SharedString name;
  TextSlice rest;
  if (!ReadFromHostName(value, name, rest)) {
    return false;
  }
  int32_t i = 0;
  while (i < rest.length) {
    if (!IsDigitChar(rest.pointer[i])) {
      ++i;
      continue;
    }
    const int32_t start = i;
    while (i < rest.length && IsAddressRunChar(rest.pointer[i])) {
      ++i;
    }
    if (i >= rest.length) {
      return false; // a run that reaches the end of the value is not tried
    }
    IpAddress address;
    if (IpAddress::Parse(address, TextSlice(rest.pointer + start, i - start))) {
      hostOut.name = name;
      hostOut.addresses.Clear();
      hostOut.addresses.Append(address);
      return true;
    }
    ++i; // the character that ended the run is consumed
  }
  return false;
}

} // namespace brask
