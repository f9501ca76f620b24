#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only when one is missing.
# Usage: scripts/deps.sh build|test
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config ccache libssl-dev zlib1g-dev libntlm0-dev libminizip-dev
  libarchive-dev)
if [ "${1:-build}" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3 tmux util-linux clang-format tzdata openssl)
  # Peers that network tests start on loopback.
  packages+=(dante-server microsocks swaks dnsmasq-base python3-dnspython tinyproxy)
  # swaks's STARTTLS; clang with libFuzzer for the fuzz preset.
  packages+=(libnet-ssleay-perl clang libclang-rt-14-dev)
  # A CHUNKING client that delivers into the SMTP server as a private instance on loopback.
  packages+=(exim4-daemon-light)
  # OCSP answers with odd properties for the revocation tests.
  packages+=(python3-cryptography)
  # Oracles of the archive listing tests.
  packages+=(zip unzip libarchive-tools unar python3-rarfile)
  # Image makers and the file-type oracle of the file-type probe tests.
  packages+=(imagemagick file)
  # A host name and hosts file of a test's own for the machine-name lookup.
  packages+=(libnss-wrapper)
  # Reference tools of the BinHex and TNEF file formats, run by the mail format tests.
  packages+=(macutils libconvert-binhex-perl tnef ytnef-tools)
  # Signers and verifiers of the DKIM tests, and the reference of the DKIM benchmark.
  packages+=(python3-dkim opendkim-tools libopendkim-dev)
  # The reference echo client of the ICMP echo tests.
  packages+=(iputils-ping)
  # Independent SPF implementations that the SPF results are compared with (spfquery runs in a
  # network namespace of its own, set up with iproute2).
  packages+=(python3-spf spfquery iproute2)
  # The unit file check of the service layer (systemd-analyze verify).
  packages+=(systemd)
  # The reference of the DNS codec benchmark.
  packages+=(libldns-dev)
  # The administration program and its GUI tests on a private X server.
  packages+=(libwxgtk3.2-dev libx11-dev xvfb xauth)
  # A window manager for the one GUI test that maximizes a window (the others run without one).
  packages+=(openbox)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
