#!/usr/bin/env bash
# The reference of heuristic_scorer_bench: the CPU time that the packaged spam filter daemon of
# Debian spends per message, with its packaged rules and network tests off. Installs the daemon
# and its client when they are missing, starts the daemon on 127.0.0.1 at a free port with a
# private home folder, sends every message once through the client (after one warm-up message),
# reads the CPU time (user + system) of the daemon and its children from /proc before and after,
# and stops the daemon again.
# Usage: bench/spamd_reference.sh MESSAGE_FILE...
# Prints the CPU seconds per message; prints nothing and fails when the daemon cannot be run.
set -euo pipefail
[ $# -ge 1 ] || exit 2
if [ ! -x /usr/sbin/spamd ] || ! command -v spamc >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends spamd spamc \
    >/dev/null 2>&1 || exit 1
fi
home=$(mktemp -d /tmp/brask-spamd-XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
# The site configuration: the packaged plugin loaders, no learning and no auto white list, so
# that the daemon writes nothing outside the private home.
mkdir -p "$home/site" "$home/helper"
cp /etc/spamassassin/*.pre "$home/site/" 2>/dev/null || true
printf 'use_bayes 0\nbayes_auto_learn 0\nuse_auto_whitelist 0\n' >"$home/site/local.cf"
chmod -R a+rX "$home"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user_args=()
[ "$(id -u)" -eq 0 ] && user_args=(-u nobody)
/usr/sbin/spamd -L -x "${user_args[@]}" --listen="127.0.0.1:$port" --allowed-ips=127.0.0.1 \
  --siteconfigpath="$home/site" -H "$home/helper" --syslog=stderr \
  --min-children=1 --max-children=1 --min-spare=1 --max-spare=1 2>"$home/spamd.log" &
pid=$!
ready=0
for _ in $(seq 1 600); do # up to 60 s for the rules to load
  if spamc -d 127.0.0.1 -p "$port" -K >/dev/null 2>&1; then
    ready=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ "$ready" -eq 1 ] || exit 1

# Clock ticks of user and system time of the daemon, its children, and its reaped children.
ticks() {
  local total=0 p fields
  for p in "$pid" $(ps -o pid= --ppid "$pid"); do
    [ -r "/proc/$p/stat" ] || continue
    fields=$(sed 's/^.*) //' "/proc/$p/stat")
    read -r -a f <<<"$fields"
    total=$((total + f[11] + f[12] + f[13] + f[14]))
  done
  echo "$total"
}

spamc -d 127.0.0.1 -p "$port" <"$1" >/dev/null
before=$(ticks)
for message in "$@"; do
  spamc -d 127.0.0.1 -p "$port" <"$message" >/dev/null
done
after=$(ticks)
python3 -c "print(($after - $before) / $(getconf CLK_TCK) / $#)"
