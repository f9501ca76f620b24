// Endpoints, delivery targets and their list.
#include "net/net_endpoint.h"

namespace brask {

// Copies endpoints and writes endpoints and target lists as text. Local addresses stay out of both
// the copy constructor and Assign, so a new field has to be added to each by hand if it is to be
// copied.
NetEndpoint::NetEndpoint(const HostAddresses& endpointHost, int32_t endpointPort, int32_t kind,
                         int32_t endpointOption)
    : host(endpointHost), port(endpointPort), transportKind(kind), option(endpointOption) {
}

NetEndpoint::NetEndpoint(const NetEndpoint& other)
    : host(other.host), port(other.port), transportKind(other.transportKind), option(other.option),
      tlsaRecords(other.tlsaRecords) {
}

NetEndpoint& NetEndpoint::Assign(const NetEndpoint& other) {
  if (&other == this) {
    return *this;
  }
  host = other.host;
  port = other.port;
  transportKind = other.transportKind;
  option = other.option;
  tlsaRecords.Assign(other.tlsaRecords);
  return *this;
}

SharedString NetEndpoint::ToText(bool withPort) const {
  SharedString text = host.name;
  if (withPort) {
    text.AppendChar(':');
    text.AppendDecimalUnsigned(static_cast<uint32_t>(port));
  }
  return text;
}

DeliveryTargetArray::~DeliveryTargetArray() = default;

bool DeliveryTargetArray::HostsText(SharedString& textOut) const {
  textOut.Clear();
  uint32_t position = 1;
  for (;; ++position) {
    SharedString name;
    int32_t port = 0;
    {
      // The lock covers one item and is released before the text is built, so name and port are
      // copied out. A list changed meanwhile by another thread can give a mix of old and new
      // targets.
      LockGuard guard(*this);
      const DeliveryTarget* target = At(position);
      if (target == nullptr) {
        break;
      }
      name = target->host.name;
      port = target->port;
    }
    if (position > 1) {
      textOut.AppendChar(':');
    }
    textOut.AppendString(name);
    if (port != 0 && port != 25) {
      textOut.AppendChar(':');
      textOut.AppendDecimalInt(port);
    }
  }
  // The position stops one past the last target, so it is still 1 for an empty list.
  return position > 1;
}

} // namespace brask
