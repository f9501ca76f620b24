#!/usr/bin/env bash
# Prints a folder holding smtp-source and smtp-sink, the SMTP load tools of the postfix package,
# fetching and unpacking the package into a cache folder on first use. Postfix is never
# installed (it conflicts with exim4); the tools run from the unpacked tree:
#   LD_LIBRARY_PATH=<folder>/usr/lib/postfix <folder>/usr/sbin/smtp-source ...
# (smtp-sink needs "-u nobody" when run as root). The cache folder is BRASK_TOOL_CACHE, else
# ~/.cache/brask. A download that fails is tried once more after the package lists were refreshed
# (a machine with every package installed may never have fetched them, or they are stale). Exits
# 1, printing nothing, when the package cannot be had.
set -euo pipefail
cache=${BRASK_TOOL_CACHE:-${HOME:-/tmp}/.cache/brask}/postfix
mkdir -p "$(dirname "$cache")"
# Tests run in parallel: one fetch at a time.
exec 9>"$cache.lock"
flock 9
download() {
  (cd "$cache.download" && rm -f postfix_*.deb && apt-get download postfix >/dev/null 2>&1)
}
if [ ! -x "$cache/usr/sbin/smtp-source" ] || [ ! -x "$cache/usr/sbin/smtp-sink" ]; then
  mkdir -p "$cache.download"
  if ! download; then
    apt-get -o DPkg::Lock::Timeout=120 update -qq >/dev/null 2>&1 || true
    download || {
      rm -rf "$cache.download"
      exit 1
    }
  fi
  rm -rf "$cache"
  dpkg -x "$cache.download"/postfix_*.deb "$cache"
  rm -rf "$cache.download"
fi
echo "$cache"
