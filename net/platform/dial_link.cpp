// Password files for link commands and the address of a link's interface.
#include "net/platform/dial_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace brask {

// Keeps a secret in a private file for as long as an object lives and, separately, finds the IPv4
// address of an interface. The constructor sets path_ and length_ only after the mode, the writes
// and the close have succeeded, so a non-empty path_ means a complete file; after a failure it
// unlinks what it created. The destructor does nothing for an empty path_ and otherwise takes from
// length_ how many bytes to overwrite.
SecretFile::SecretFile(const SharedString& folder, const SharedString& secret) {
  std::string pattern = folder.IsEmpty() ? std::string("/tmp/") : std::string(folder.CStr());
  pattern += "$DU.XXXXXX";
  // mkstemp replaces the six X in place, so it needs a writable, zero-terminated copy of the
  // pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data()); // mode 0600, created exclusively
  if (fd < 0) {
    return;
  }
  const char* bytes = secret.Data();
  size_t left = static_cast<size_t>(secret.Length());
  bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  while (ok && left > 0) {
    const ssize_t n = write(fd, bytes, left);
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes += n;
    left -= static_cast<size_t>(n);
  }
  // close stands on the left so that it also runs when a write has failed.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    static_cast<void>(unlink(name.data()));
    return;
  }
  path_ = name.data();
  length_ = secret.Length();
}

SecretFile::~SecretFile() {
  if (path_.IsEmpty()) {
    return;
  }
  // Overwrite before unlinking, so the bytes do not stay in a free block of the folder's file
  // system any longer than needed.
  const int fd = open(path_.CStr(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    std::vector<char> zeros(static_cast<size_t>(length_), '\0');
    if (!zeros.empty()) {
      static_cast<void>(write(fd, zeros.data(), zeros.size()));
    }
    static_cast<void>(close(fd));
  }
  static_cast<void>(unlink(path_.CStr()));
}

bool InterfaceIpv4Address(const SharedString& interfaceName, IpAddress& addressOut) {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    return false;
  }
  bool found = false;
  for (const ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test comes before the family is
    // read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
        (entry->ifa_flags & IFF_UP) == 0 || strcmp(entry->ifa_name, interfaceName.CStr()) != 0) {
      continue;
    }
    sockaddr_in in{};
    memcpy(&in, entry->ifa_addr, sizeof in);
    addressOut = IpAddress::FromIpv4(ntohl(in.sin_addr.s_addr));
    found = true;
  }
  freeifaddrs(interfaces);
  return found;
}

} // namespace brask
