#!/usr/bin/env bash
# Layering rules: only platform/ folders include operating-system headers, no folder library
# includes the gateway object's header (those sources belong to gateway_core), a folder library
# includes only its own headers and those of the libraries below it (so that no library loop can
# arise), and the panel includes no server or OpenSSL header. Tests end a test that cannot run
# through BRASK_CANNOT_RUN (tests/foundation/cannot_run.h), never a bare GTEST_SKIP, so that under
# the test command a missing tool or right fails instead of passing as a skip.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
dirs=$(ls -d foundation config gateway net mailformat smtpserver delivery pipeline senderchecks \
  classifiers panel 2>/dev/null || true)
[ -n "$dirs" ] || exit 0
# The sources a folder hands to gateway_core: the file names after GATEWAY_CORE in its
# brask_library call (cmake/Library.cmake). Only these may include the gateway's headers.
gateway_core_listed() { # folder/file.cpp
  local dir=${1%%/*} name=${1#*/}
  [ "$dir/$name" = "$1" ] && [ -f "$dir/CMakeLists.txt" ] || return 1
  tr '\n' ' ' <"$dir/CMakeLists.txt" | grep -oE 'GATEWAY_CORE[^)]*' | tr ' ' '\n' | grep -qxF "$name"
}
os_headers='#include <(unistd|fcntl|termios|syslog|dirent|pthread|signal|spawn|poll|netdb|pwd|grp|sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+)\.h>'
if hits=$(grep -rnE "$os_headers" $dirs --include='*.h' --include='*.cpp' | grep -v '/platform/'); then
  echo "operating-system headers outside platform/:"; echo "$hits"; status=1
fi
if hits=$(grep -rln '"gateway/gateway_server.h"' $dirs --include='*.h' --include='*.cpp' \
    | grep -v '^gateway/' | while read -r f; do
        gateway_core_listed "$f" || echo "$f"; done); then
  if [ -n "$hits" ]; then echo "folder libraries including gateway/gateway_server.h:"; echo "$hits"; status=1; fi
fi
# Build order, lowest first: each folder may include its own headers and those of earlier folders.
order=(foundation config net mailformat senderchecks classifiers delivery smtpserver pipeline gateway)
allowed=""
for dir in "${order[@]}"; do
  allowed="$allowed|$dir"
  [ -d "$dir" ] || continue
  pattern="#include \"(${allowed#|})/"
  while IFS= read -r line; do
    file=${line%%:*}
    # Sources handed to gateway_core (GATEWAY_CORE in their folder's brask_library) may use the gateway.
    if grep -q '#include "gateway/' <<<"$line" && gateway_core_listed "$file"; then
      continue
    fi
    echo "include against the library order: $line"; status=1
  done < <(grep -rnE '#include "[a-z]+/' "$dir" --include='*.h' --include='*.cpp' | grep -vE "$pattern" || true)
done
# The administration program meets the server only through files: no panel source includes a
# header of a server folder or of OpenSSL.
if [ -d panel ]; then
  server='#include [<"](net|gateway|mailformat|smtpserver|delivery|pipeline|senderchecks|classifiers)/|#include <openssl/'
  if hits=$(grep -rnE "$server" panel --include='*.h' --include='*.cpp' --include='*.inc'); then
    echo "panel sources including server or OpenSSL headers:"; echo "$hits"; status=1
  fi
fi
if [ -d tests ]; then
  if hits=$(grep -rn 'GTEST_SKIP' tests --include='*.h' --include='*.cpp' \
      | grep -v '^tests/foundation/cannot_run.h:'); then
    echo "tests skipping without BRASK_CANNOT_RUN (tests/foundation/cannot_run.h):"; echo "$hits"
    status=1
  fi
fi
exit $status
