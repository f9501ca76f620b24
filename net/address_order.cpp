// Class order of a host's addresses.
#include "net/address_order.h"

#include "net/ipv6_class.h"
#include "net/network_startup.h"

#include <array>
#include <vector>

namespace brask {
namespace {

// Sorts a host's addresses by class. OrderAddresses puts each address into the list of its class,
// found by ClassOf, then joins the lists in the sequence ChooseOrder picks from the options and
// the network flags. The class values index those lists, so they must run from 0 without gaps,
// with kClassCount one above the last.
enum AddressClass : int {
  kClassIpv4 = 0,
  kClassNative = 1,
  kClassTunnelled = 2, // 6to4 (2002::/16) and Teredo (2001:0::/32)
  kClassEmbedded = 3,  // IPv4-mapped, -compatible or -translated
  kClassLocal = 4,     // fe80::/10 link-local and fec0::/10 site-local
  kClassCount = 5,
};

AddressClass ClassOf(const IpAddress& address) {
  if (address.family != kIpFamilyIpv6) {
    return kClassIpv4;
  }
  switch (Ipv6AddressKindFlag(address.ipv6)) {
  case kNetIpv6Tunnelled:
    return kClassTunnelled;
  case kNetIpv6Embedded:
    return kClassEmbedded;
  case kNetIpv6LinkLocal:
    return kClassLocal;
  default:
    return kClassNative;
  }
}

using ClassOrder = std::array<AddressClass, kClassCount>;

// Each sequence must name every class exactly once, or addresses would be lost or doubled. The
// IPv6 preference is tested first and so wins when both are set. Without native IPv6, native
// addresses go last, unless only IPv4 is preferred.
ClassOrder ChooseOrder(uint64_t options) {
  const bool native = (NetworkFlags() & kNetIpv6Native) != 0;
  if ((options & kOptionPreferIpv6) != 0 && native) {
    return {kClassNative, kClassTunnelled, kClassEmbedded, kClassLocal, kClassIpv4};
  }
  if ((options & kOptionPreferIpv6) != 0) {
    return {kClassTunnelled, kClassEmbedded, kClassLocal, kClassIpv4, kClassNative};
  }
  if ((options & kOptionPreferIpv4) != 0) {
    return {kClassIpv4, kClassNative, kClassTunnelled, kClassEmbedded, kClassLocal};
  }
  if (native) {
    return {kClassNative, kClassIpv4, kClassTunnelled, kClassEmbedded, kClassLocal};
  }
  return {kClassIpv4, kClassTunnelled, kClassEmbedded, kClassLocal, kClassNative};
}

} // namespace

bool OrderAddresses(const IpAddressArray& addresses, IpAddressArray& orderedOut,
                    const uint64_t* options) {
  // Nothing to order: orderedOut is left untouched.
  if (addresses.Count() < 2) {
    return false;
  }
  std::array<std::vector<const IpAddress*>, kClassCount> classes;
  for (uint32_t position = 1; position <= addresses.Count(); ++position) {
    // The lists hold pointers into addresses, so it must not change until the copies are made.
    const IpAddress* address = addresses.At(position);
    classes[ClassOf(*address)].push_back(address);
  }
  // Built apart first, so that orderedOut may be the input list itself.
  IpAddressArray ordered;
  // Within a class the input order stays. Without options but with native IPv6, IPv4 A, native B,
  // IPv4 C becomes B, A, C.
  for (AddressClass cls : ChooseOrder(options == nullptr ? 0 : *options)) {
    for (const IpAddress* address : classes[cls]) {
      ordered.Append(*address);
    }
  }
  orderedOut.Assign(ordered);
  return true;
}

} // namespace brask
