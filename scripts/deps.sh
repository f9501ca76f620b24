#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only when one is missing (the
# package lists are refreshed first); for test and bench also the SMTP load tools of the postfix
# package (scripts/postfix_tools.sh, which refreshes the lists when its download fails), the peers
# of the whole-server tests. Under ctest a test that lacks anything installed here fails.
# Usage: scripts/deps.sh build|test|bench
set -euo pipefail

packages=(cmake ninja-build g++ lld pkg-config ccache libssl-dev zlib1g-dev libntlm0-dev libminizip-dev
  libarchive-dev libpam0g-dev)
if [ "${1:-build}" = test ] || [ "${1:-build}" = bench ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3 tmux util-linux clang-format tzdata openssl)
  # Peers that network tests start on loopback.
  packages+=(dante-server microsocks swaks dnsmasq-base python3-dnspython tinyproxy)
  # swaks's STARTTLS; clang with libFuzzer for the fuzz preset.
  packages+=(libnet-ssleay-perl clang libclang-rt-14-dev)
  # OCSP answers with odd properties for the revocation tests.
  packages+=(python3-cryptography)
  # Oracles of the archive listing tests.
  packages+=(zip unzip libarchive-tools unar python3-rarfile)
  # Image makers and the file-type oracle of the file-type probe tests.
  packages+=(imagemagick file)
  # Pictures of exact sizes for the image-spam tests of the content checks.
  packages+=(python3-pil)
  # The S/MIME verifier that the inbound S/MIME step's signature statuses are compared with, and
  # that checks the signed and encrypted mail the gateway delivers to the smart host.
  packages+=(gpgsm)
  # A host name and hosts file of a test's own for the machine-name lookup.
  packages+=(libnss-wrapper)
  # Reference tools of the BinHex and TNEF file formats, run by the mail format tests.
  packages+=(macutils libconvert-binhex-perl tnef ytnef-tools)
  # Signers and verifiers of the DKIM tests, and the reference of the DKIM benchmark.
  packages+=(python3-dkim opendkim-tools libopendkim-dev)
  # The virus-scan tests' daemon and scanner programs (started on loopback with a signature
  # database made by the test; the signature updater is never run).
  packages+=(clamav-daemon clamav clamdscan)
  # The reference echo client of the ICMP echo tests.
  packages+=(iputils-ping)
  # A clock the tests move for the server program (libfaketime preloaded into braskgate).
  packages+=(faketime)
  # Independent SPF implementations that the SPF results are compared with (spfquery runs in a
  # network namespace of its own, set up with iproute2).
  packages+=(python3-spf spfquery iproute2)
  # The unit file check of the service layer (systemd-analyze verify).
  packages+=(systemd)
  # DNSSEC for the DANE tests: zones signed with ldns-signzone, served by nsd on loopback and
  # validated by unbound on loopback.
  packages+=(nsd unbound ldnsutils)
  # The reference of the DNS codec benchmark.
  packages+=(libldns-dev)
  # A real DNS client (dig) that queries the checksum-service listener.
  packages+=(bind9-dnsutils)
  # SMTP peers: aiosmtpd for AUTH, and exim as a private instance with its own configuration (a
  # CHUNKING client of the SMTP server; STARTTLS, DSN, ETRN for the SMTP client). Postfix cannot
  # join the list: it conflicts with exim4 (both are the system's mail-transport-agent).
  packages+=(python3-aiosmtpd exim4-daemon-light)
  # PAM for the local account check of AUTH, tested with pam_matrix of the PAM wrapper; pamtester
  # is the reference client.
  packages+=(libpam-wrapper pamtester)
  # The administration program and its GUI tests on a private X server.
  packages+=(libwxgtk3.2-dev libx11-dev xvfb xauth)
  # A window manager for the one GUI test that maximizes a window (the others run without one).
  packages+=(openbox)
fi
if [ "${1:-build}" = bench ]; then
  # The references of the whole-gateway load run (bench/gateway_load.py): rspamd with its Bayes in
  # redis, as milter of the private Postfix; perf for the profile of braskgate under the load;
  # clamav-milter, run as a private instance on the load run's own clamd, as the virus-scanning
  # milter of the same Postfix.
  packages+=(rspamd redis-server linux-perf clamav-milter)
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
  # No packaged service starts while installing (the signature updater would reach the Internet at
  # once): a policy that refuses every start, unless the machine has one of its own.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    own_policy=1
  fi
  status=0
  apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  if [ "$own_policy" = 1 ]; then
    rm -f "$policy"
  fi
  [ "$status" = 0 ] || exit "$status"
fi

# smtp-sink and smtp-source, unpacked into the tools cache (postfix itself is never installed).
if [ "${1:-build}" != build ]; then
  if ! tools=$(bash "$(dirname "${BASH_SOURCE[0]}")/postfix_tools.sh"); then
    echo "the postfix load tools cannot be had (scripts/postfix_tools.sh)" >&2
    exit 1
  fi
  echo "postfix load tools: $tools"
fi

# Packaged services the tests do not use (they start private instances on loopback ports): exim's
# mail server, the virus scanner's daemon and its signature updater, which would fetch from the
# Internet. Where systemd runs them, they are stopped and disabled; elsewhere they never started.
if [ "${1:-build}" != build ] && [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
  if systemctl is-enabled --quiet exim4 2>/dev/null; then
    systemctl disable --now exim4 || true
  fi
  systemctl disable --now clamav-freshclam.service clamav-daemon.service clamav-daemon.socket \
    >/dev/null 2>&1 || true
  # The load run's references run as private instances as well.
  if [ "${1:-build}" = bench ]; then
    systemctl disable --now rspamd.service redis-server.service clamav-milter.service \
      >/dev/null 2>&1 || true
  fi
fi
