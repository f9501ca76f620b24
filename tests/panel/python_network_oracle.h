// python3's ipaddress module as the oracle of the IP tests of the panel: true when both texts
// name the same network (a text without a prefix names one address).
#pragma once

#include <cstdio>
#include <string>

namespace brask {

inline bool PythonSameNetwork(const std::string& a, const std::string& b) {
  const std::string command =
      "python3 -c \"import ipaddress,sys; n=lambda t: ipaddress.ip_network(t, strict=False); "
      "print(n(sys.argv[1]) == n(sys.argv[2]))\" '" +
      a + "' '" + b + "'";
  FILE* pipe = popen(command.c_str(), "r"); // NOLINT(cert-env33-c): the test's own oracle
  if (pipe == nullptr) {
    return false;
  }
  char buffer[64] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  return std::string(buffer, n) == "True\n";
}

} // namespace brask
