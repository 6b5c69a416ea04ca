#!/bin/bash
# A printer that is away for minutes under Debian's real BSD lpd: jobs wait
# for it instead of being lost, lpq says why meanwhile, and each job arrives
# exactly once when the printer is back.
#
#   tests/e2e/bsd_lpd_outage.sh --build BUILD_DIR | --installed PREFIX [OUTAGE_SECONDS]
#
# The queue "away" sends to a loopback socket printer that refuses for
# OUTAGE_SECONDS (180 by default) after three jobs were sent, then takes
# every connection. Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

require_namespaces "run lpd in a private namespace"
[ -x /usr/sbin/lpd ] && [ -x /usr/bin/lpr ] || skip "Debian's lpr package is not installed"

enter_private_namespace lpd-outage "$0" "$@"
locate_package "$1" "$2"
outage=${3:-180}
[ -x "$pkgroot/opp-filter" ] || { echo "FAIL: no package at $pkgroot"; exit 1; }

bsd_lpd_namespace
port=$(closed_port)
cat > "$work/orvexprint.cfg" <<CFG
<?xml version="1.0"?>
<orvex root="$pkgroot" system="bsd">
  <printer queue="away" ppd="ppd/orvex-laser.ppd" connection="socket" device="127.0.0.1:$port">
    <option name="raw" value="1"/>
  </printer>
</orvex>
CFG
use_config "$work/orvexprint.cfg" lp
install -o lp -g lp -m 0644 /dev/null "$work/out/away.log"
add_lpd_queue away "$work/out/away.log"
start_bsd_lpd

for n in 1 2 3; do
  printf 'job %s of the outage test\n' "$n" > "$work/job$n"
  chmod 0644 "$work/job$n"
  as_nobody lpr -Paway "$work/job$n" || fail "lpr of job $n"
done
sent=$(date +%s)
echo "three jobs sent; the printer stays away for $outage s"

# While it is away: lpq tells why, and the jobs stay.
listing() { as_nobody lpq -Paway; }
wait_for 60 sh -c "lpq -Paway | grep -q 'cannot be reached'" ||
  { fail "lpq never said why the job waits"; listing; }
listing | sed 's/^/  lpq: /'
while [ $(( $(date +%s) - sent )) -lt "$outage" ]; do
  sleep 5
  [ "$(listing | grep -c nobody)" = 3 ] || {
    fail "a job left the queue $(( $(date +%s) - sent )) s into the outage"; listing; break; }
done
[ "$(listing | grep -c nobody)" = 3 ] || fail "the queue no longer holds the three jobs at the end of the outage"
listing | grep -q 'cannot be reached' || fail "lpq no longer said why at the end of the outage"

# The printer comes back: every connection is a job of its own.
start_printer "$work/out/received" "$port"
echo "the printer is back after $(( $(date +%s) - sent )) s"
wait_for 240 lpd_queue_empty away || { fail "the jobs did not leave the queue once the printer was back"; listing; }
echo "queue empty $(( $(date +%s) - sent )) s after the jobs were sent"
kill "$printer_pid" 2>/dev/null

received=$(ls "$work/out/" | grep -c '^received\.[0-9]*$')
[ "$received" = 3 ] || fail "the printer took $received connections, not 3"
for n in 1 2 3; do
  copies=$(cat "$work"/out/received.* 2>/dev/null | grep -c "^job $n of the outage test")
  [ "$copies" = 1 ] || fail "job $n arrived $copies times"
done
runs=$(wc -l < "$work/out/away.runs")
[ "$runs" = 3 ] || fail "lpd ran the filter $runs times for three jobs"

stop_bsd_lpd
if [ "$failures" -ne 0 ]; then
  echo "queue log:"; cat "$work/out/away.log"
  echo "status file:"; cat /var/spool/lpd/away/status 2>/dev/null
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: three jobs waited out a printer away for $outage s and arrived once each"
