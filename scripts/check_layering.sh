#!/usr/bin/env bash
# Layering rules: only platform/ folders include operating-system headers, no folder library
# includes the gateway object's header (those sources belong to gateway_core), and the panel
# includes no server or OpenSSL header.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
dirs=$(ls -d foundation config gateway net mailformat smtpserver delivery pipeline senderchecks \
  classifiers panel 2>/dev/null || true)
[ -n "$dirs" ] || exit 0
os_headers='#include <(unistd|fcntl|termios|syslog|dirent|pthread|signal|spawn|poll|netdb|pwd|grp|sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+)\.h>'
if hits=$(grep -rnE "$os_headers" $dirs --include='*.h' --include='*.cpp' | grep -v '/platform/'); then
  echo "operating-system headers outside platform/:"; echo "$hits"; status=1
fi
if hits=$(grep -rln '"gateway/gateway_server.h"' $dirs --include='*.h' --include='*.cpp' \
    | grep -v '^gateway/' | while read -r f; do
        grep -q "$(basename "$f")" "$(dirname "$f")/CMakeLists.txt" 2>/dev/null || echo "$f"; done); then
  if [ -n "$hits" ]; then echo "folder libraries including gateway/gateway_server.h:"; echo "$hits"; status=1; fi
fi
# The administration program meets the server only through files: no panel source includes a
# header of a server folder or of OpenSSL.
if [ -d panel ]; then
  server='#include [<"](net|gateway|mailformat|smtpserver|delivery|pipeline|senderchecks|classifiers)/|#include <openssl/'
  if hits=$(grep -rnE "$server" panel --include='*.h' --include='*.cpp' --include='*.inc'); then
    echo "panel sources including server or OpenSSL headers:"; echo "$hits"; status=1
  fi
fi
exit $status
