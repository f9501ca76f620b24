// brask_unit_file: prints the systemd unit of the service that starts a program, exactly as the
// service layer writes it when the service is installed (ServiceUnitText). The install step runs
// it to put the unit beside the installed server, ready to copy into the unit folder.
//
// Usage: brask_unit_file <program path> <service name>. Exit code 0 with the unit on standard
// output; 2 (and a line on standard error) for a missing argument, a relative path or a name
// that is no usable service name.
#include "config/platform/service_control.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] != '/' || !brask::IsValidServiceName(argv[2])) {
    std::fputs("usage: brask_unit_file <absolute program path> <service name>\n", stderr);
    return 2;
  }
  const std::string unit = brask::ServiceUnitText(argv[1], argv[2]);
  return std::fwrite(unit.data(), 1, unit.size(), stdout) == unit.size() && std::fflush(stdout) == 0
             ? 0
             : 1;
}
