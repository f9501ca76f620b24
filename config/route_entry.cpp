// Route entries: reading and writing their text form.
#include "config/route_entry.h"

#include "foundation/text_slice.h"

namespace brask {

bool ParseRouteEntry(const SharedString& entry, SharedString& domainOut, SharedString& hostOut,
                     int32_t& portOut) {
  // Parts: 0 domain, 1 host, 2 port; a fourth part and everything after it is ignored.
  SharedString parts[3];
  // The entry example.org:"2001:db8::1":587 gives the parts example.org, 2001:db8::1 and 587: the
  // colons between the quotes go into the host, the two outside move on to the next part.
  int part = 0;
  bool quoted = false;
  // A third unquoted ':' raises part to 3, and the loop ends before parts[3] could be touched.
  for (int32_t i = 0; i < entry.Length() && part < 3; ++i) {
    const char ch = entry.At(i);
    if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ':' && !quoted) {
      ++part;
    } else {
      parts[part].AppendChar(ch);
    }
  }
  parts[0].Trim();
  parts[1].Trim();
  domainOut = parts[0];
  hostOut = parts[1];
  int32_t value = 0;
  parts[2].ToInt(value);
  const auto port = static_cast<uint32_t>(value);
  // An entry such as "example.org:mail" leaves parts[2] empty and value 0, which becomes 25 here.
  portOut = port <= 1 ? kRouteDefaultPort : static_cast<int32_t>(port);
  return !hostOut.IsBlank();
}

bool FormatRouteEntry(const SharedString& domain, const SharedString& host, int32_t port,
                      SharedString& entryOut) {
  SharedString trimmedDomain = domain;
  SharedString trimmedHost = host;
  trimmedDomain.Trim();
  trimmedHost.Trim();
  if (trimmedDomain.IsBlank() || trimmedHost.IsBlank()) {
    return false;
  }
  SharedString entry = trimmedDomain;
  entry += ':';
  // Without the quotes ParseRouteEntry would split the host ::1 at its own colons; quoted, the
  // entry reads example.org:"::1":25.
  if (trimmedHost.Contains(TextSlice::FromCString(":"))) {
    entry += '"';
    entry += trimmedHost;
    entry += '"';
  } else {
    entry += trimmedHost;
  }
  entry += ':';
  entry.AppendDecimalInt(port);
  entryOut = entry;
  return true;
}

} // namespace brask
