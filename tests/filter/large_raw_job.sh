#!/bin/bash
# A raw job of 1 GiB passes through opp-filter with the same sha256 at the
# receiver. Usage: large_raw_job.sh OPP_FILTER
set -euo pipefail
filter=$1
if [ "$(id -u)" != 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
  echo "SKIP: needs root and unshare to hide the machine's /etc/printcap"
  exit 77
fi
root=$(mktemp -d /tmp/orvex-large-XXXXXX)
trap 'rm -rf "$root"' EXIT
"$(dirname "$0")/../../scripts/lprng-root.sh" "$root" none.ppd big
export ORVEX_CONFIG=$root/orvexprint.cfg
# Hide the machine's printcap for this run only.
sent=$(unshare --mount --propagation private /bin/bash -c '
  set -euo pipefail
  [ -e /etc/printcap ] && mount --bind "$1/printcap" /etc/printcap
  head -c 1073741824 /dev/urandom \
    | tee >(sha256sum > "$1/sent.sha") \
    | "$2" -Pbig -Zraw | sha256sum > "$1/received.sha"
  wait
  sleep 0.2
  cat "$1/sent.sha"' _ "$root" "$filter")
received=$(cat "$root/received.sha")
echo "sent:     $sent"
echo "received: $received"
[ -n "$sent" ] && [ "$sent" = "$received" ]
