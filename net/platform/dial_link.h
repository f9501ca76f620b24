// What the command link layer of dial-up links needs of the system: a file of mode 0600 that
// holds a password for the length of one command, and the IPv4 address of a network interface.
//
// May be called from any thread.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"

namespace brask {

// A new file of mode 0600, created exclusively in the folder (ending in '/'; the system's
// temporary folder when empty), holding exactly the secret's bytes. Removed (after its bytes
// are overwritten) when the object goes; pathOut is empty when it could not be made.
class SecretFile {
public:
  SecretFile(const SharedString& folder, const SharedString& secret);
  ~SecretFile();
  SecretFile(const SecretFile&) = delete;
  SecretFile& operator=(const SecretFile&) = delete;

  const SharedString& Path() const { return path_; }

  bool IsReady() const { return !path_.IsEmpty(); }

private:
  SharedString path_;
  int32_t length_ = 0;
};

// True when the interface is up and carries an IPv4 address (the first one is stored).
bool InterfaceIpv4Address(const SharedString& interfaceName, IpAddress& addressOut);

} // namespace brask
