#!/usr/bin/env bash
# The reference relay of mail_flow_bench: a private Postfix instance run from the package unpacked
# by scripts/postfix_tools.sh (never installed), as a plain relay without filters: it takes mail
# on 127.0.0.1:SMTP_PORT from loopback clients and relays everything to 127.0.0.1:RELAY_PORT, with
# DNS off. Its configuration, queue and log live in FOLDER; its processes run as exim's account
# (a packaged account that is not root and owns nothing of Postfix's), with the group "mail" for
# the drop folder, so that nothing is added to the system.
# Usage: bench/postfix_relay.sh start FOLDER SMTP_PORT RELAY_PORT [MILTER]
# MILTER (such as inet:127.0.0.1:11332) puts a mail filter behind every message's DATA; when the
# filter cannot be reached, the message is refused for now.
#        bench/postfix_relay.sh stop FOLDER
# Fails, printing why, when the instance cannot start.
set -euo pipefail
command=$1
folder=$2
tools=$(bash "$(dirname "$0")/../scripts/postfix_tools.sh") || {
  echo "the postfix package cannot be had" >&2
  exit 1
}
export LD_LIBRARY_PATH=$tools/usr/lib/postfix
export MAIL_CONFIG=$folder/conf
# Postfix writes its own complaints only to a terminal or to the log; script(1) gives it one.
postfix() {
  script -qec "$tools/usr/sbin/postfix -c $folder/conf $*" /dev/null
}
if [ "$command" = stop ]; then
  if [ -f "$folder/conf/main.cf" ]; then
    postfix stop >/dev/null 2>&1 || true
  fi
  rm -rf "$folder"
  exit 0
fi
smtp_port=$3
relay_port=$4
milter=${5:-}
owner=Debian-exim
getent passwd "$owner" >/dev/null || {
  echo "no account $owner (exim4 is in scripts/deps.sh test)" >&2
  exit 1
}
mkdir -p "$folder/conf" "$folder/queue" "$folder/data"
chown "$owner" "$folder/data"
cp -r "$tools/etc/postfix/postfix-files" "$tools/etc/postfix/postfix-files.d" "$folder/conf/"
mkdir -p "$folder/conf/dynamicmaps.cf.d"
cat >"$folder/conf/main.cf" <<EOF
compatibility_level = 3.6
queue_directory = $folder/queue
data_directory = $folder/data
command_directory = $tools/usr/sbin
daemon_directory = $tools/usr/lib/postfix/sbin
meta_directory = $folder/conf
shlib_directory = $tools/usr/lib/postfix
mail_owner = $owner
setgid_group = mail
import_environment = MAIL_CONFIG MAIL_DEBUG MAIL_LOGTAG TZ LANG=C LD_LIBRARY_PATH=$LD_LIBRARY_PATH
maillog_file_prefixes = $folder
maillog_file = $folder/maillog
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = relay.test
mydomain = relay.test
myorigin = relay.test
mydestination =
local_recipient_maps =
relayhost = [127.0.0.1]:$relay_port
mynetworks = 127.0.0.0/8
smtpd_relay_restrictions = permit_mynetworks, reject
smtp_dns_support_level = disabled
disable_dns_lookups = yes
default_process_limit = 100
biff = no
EOF
if [ -n "$milter" ]; then
  cat >>"$folder/conf/main.cf" <<EOF
smtpd_milters = $milter
milter_default_action = tempfail
milter_protocol = 6
EOF
fi
cat >"$folder/conf/master.cf" <<EOF
127.0.0.1:$smtp_port inet n - n - - smtpd
pickup    unix  n - n 60 1 pickup
cleanup   unix  n - n - 0 cleanup
qmgr      unix  n - n 300 1 qmgr
rewrite   unix  - - n - - trivial-rewrite
bounce    unix  - - n - 0 bounce
defer     unix  - - n - 0 bounce
trace     unix  - - n - 0 bounce
verify    unix  - - n - 1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n - - proxymap
smtp      unix  - - n - - smtp
relay     unix  - - n - - smtp
showq     unix  n - n - - showq
error     unix  - - n - - error
retry     unix  - - n - - error
discard   unix  - - n - - discard
anvil     unix  - - n - 1 anvil
scache    unix  - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
EOF
# The warnings about the unpacked (not set-gid) drop programs do not concern a relay.
if ! postfix start >"$folder/start.out" 2>&1; then
  cat "$folder/start.out" >&2
  exit 1
fi
