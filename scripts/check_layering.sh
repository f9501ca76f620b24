#!/usr/bin/env bash
# Layering rules: only platform/ folders include operating-system headers, and no folder library
# includes the gateway object's header (those sources belong to gateway_core).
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
exit $status
