#!/usr/bin/env bash
# The reference of grey_list_bench: Debian's packaged postgrey as a private instance on a loopback
# port with a database folder of its own (no built-in white lists, no client white list, a delay
# of one second), answering the policy protocol. Installs the package when it is missing; its
# system service is never started.
# Usage: bench/postgrey_reference.sh start PORT FOLDER   starts it; returns once it answers
#        bench/postgrey_reference.sh stop FOLDER         stops the instance of that folder
set -euo pipefail
case "${1:-}" in
  start)
    [ $# -eq 3 ] || exit 2
    port=$2
    dir=$3
    if [ ! -x /usr/sbin/postgrey ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends postgrey \
        >/dev/null 2>&1 || exit 1
    fi
    user=nobody
    if id postgrey >/dev/null 2>&1; then
      user=postgrey
    fi
    mkdir -p "$dir/db"
    : >"$dir/whitelist_clients"
    : >"$dir/whitelist_recipients"
    chown -R "$user" "$dir"
    /usr/sbin/postgrey --inet="127.0.0.1:$port" --dbdir="$dir/db" --pidfile="$dir/postgrey.pid" \
      --daemonize --user="$user" --delay=1 --auto-whitelist-clients=0 \
      --whitelist-clients="$dir/whitelist_clients" \
      --whitelist-recipients="$dir/whitelist_recipients" >/dev/null 2>&1
    for _ in $(seq 1 300); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        exit 0
      fi
      sleep 0.1
    done
    exit 1
    ;;
  stop)
    [ $# -eq 2 ] || exit 2
    pid=$(cat "$2/postgrey.pid" 2>/dev/null || true)
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || exit 0
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
    ;;
  *)
    exit 2
    ;;
esac
