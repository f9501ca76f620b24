// Runs resolver tests against a hosts file and a host name of their own: on a new thread in new
// mount, UTS and network namespaces (the calling thread's are not touched), the given text is
// bind-mounted over /etc/hosts, the host name is set, and only the loopback interface exists.
// The system resolver reads /etc/hosts first ("hosts: files dns"), so these names never reach a
// DNS server.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/net/private_network.h"

namespace brask {

// False, without running body, when the namespaces cannot be made (no CAP_SYS_ADMIN).
inline bool RunWithPrivateHosts(const std::string& hostsText, const std::string& hostName,
                                const std::function<void()>& body) {
  char pattern[] = "/tmp/brask-hosts-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) {
    return false;
  }
  close(fd);
  std::ofstream(pattern) << hostsText;
  bool made = false;
  std::thread runner([&] {
    if (unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(pattern, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
        sethostname(hostName.c_str(), hostName.size()) != 0 || !SetUpPrivateNetwork()) {
      return;
    }
    made = true;
    body();
  });
  runner.join();
  unlink(pattern);
  return made;
}

} // namespace brask
