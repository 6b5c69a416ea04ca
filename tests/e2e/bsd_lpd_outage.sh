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

[ "$(id -u)" = 0 ] || skip "needs root to run lpd in a private namespace"
[ -x /usr/sbin/lpd ] && [ -x /usr/bin/lpr ] || skip "Debian's lpr package is not installed"
command -v python3 >/dev/null || skip "python3 is missing"
unshare --mount --pid --fork true 2>/dev/null || skip "cannot make mount and PID namespaces here"

enter_private_namespace lpd-outage "$0" "$@"
work=$ORVEX_E2E_WORK
locate_package "$1" "$2"
outage=${3:-180}
[ -x "$pkgroot/opp-filter" ] || { echo "FAIL: no package at $pkgroot"; exit 1; }

private_dev
mount -t tmpfs tmpfs /run
mount -t tmpfs -o mode=0775 tmpfs /var/spool/lpd
chgrp lp /var/spool/lpd
mkdir -m 1777 "$work/out"

port=$(closed_port)
cat > "$work/orvexprint.cfg" <<CFG
<?xml version="1.0"?>
<orvex root="$pkgroot" system="bsd">
  <printer queue="away" ppd="ppd/orvex-laser.ppd" connection="socket" device="127.0.0.1:$port">
    <option name="raw" value="1"/>
  </printer>
</orvex>
CFG
chgrp lp "$work/orvexprint.cfg" && chmod 0640 "$work/orvexprint.cfg"
config_env=
if [ -e /etc/orvexprint.cfg ]; then
  mount --bind "$work/orvexprint.cfg" /etc/orvexprint.cfg
else
  config_env="ORVEX_CONFIG=$work/orvexprint.cfg "
fi
mkdir "$work/if"
install -d -o lp -g lp -m 02775 /var/spool/lpd/away
install -o lp -g lp -m 0644 /dev/null "$work/out/away.lp"
install -o lp -g lp -m 0644 /dev/null "$work/out/away.log"
cat > "$work/if/away" <<SH
#!/bin/sh
echo run >> $work/out/away.runs
${config_env}exec $pkgroot/opp-filter -Paway "\$@"
SH
chmod 0755 "$work/if/away"
printf 'away:lp=%s:sd=/var/spool/lpd/away:lf=%s:if=%s:sh:mx#0:\n' \
  "$work/out/away.lp" "$work/out/away.log" "$work/if/away" > "$work/printcap"
mount --bind "$work/printcap" /etc/printcap

/usr/sbin/lpd -s
wait_for 10 test -S /dev/printer || { echo "FAIL: lpd did not start"; exit 1; }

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
python3 - "$work/out/received" "$port" <<'PY' &
import socket, sys
out, port = sys.argv[1], int(sys.argv[2])
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(8)
server.settimeout(300)
n = 0
while True:
    connection, _ = server.accept()
    n += 1
    with open("%s.%d.tmp" % (out, n), "wb") as f:
        while True:
            data = connection.recv(65536)
            if not data:
                break
            f.write(data)
    connection.close()
    import os
    os.rename("%s.%d.tmp" % (out, n), "%s.%d" % (out, n))
PY
receiver=$!
echo "the printer is back after $(( $(date +%s) - sent )) s"
queue_empty() { listing | grep -q 'no entries'; }
wait_for 240 queue_empty || { fail "the jobs did not leave the queue once the printer was back"; listing; }
echo "queue empty $(( $(date +%s) - sent )) s after the jobs were sent"
kill "$receiver" 2>/dev/null

received=$(ls "$work/out/" | grep -c '^received\.[0-9]*$')
[ "$received" = 3 ] || fail "the printer took $received connections, not 3"
for n in 1 2 3; do
  copies=$(cat "$work"/out/received.* 2>/dev/null | grep -c "^job $n of the outage test")
  [ "$copies" = 1 ] || fail "job $n arrived $copies times"
done
runs=$(wc -l < "$work/out/away.runs")
[ "$runs" = 3 ] || fail "lpd ran the filter $runs times for three jobs"

kill "$(head -1 /run/lpd.pid)" 2>/dev/null
if [ "$failures" -ne 0 ]; then
  echo "queue log:"; cat "$work/out/away.log"
  echo "status file:"; cat /var/spool/lpd/away/status 2>/dev/null
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: three jobs waited out a printer away for $outage s and arrived once each"
