#!/bin/bash
# The package under Debian's real BSD lpd: lpd runs opp-filter as the input
# filter (if=) of its queues, jobs are sent by the ordinary user nobody.
#
#   tests/e2e/bsd_lpd.sh --build BUILD_DIR | --installed PREFIX
#
# Queues, each with its own two-line if= script naming the queue:
#   sock    PJL printer on a loopback socket (connection="socket"), sent
#           with opp-lpr and a job option: header, option, bytes arrive, and
#           the job-options file is gone afterwards;
#   file    the same PPD, output into lpd's lp= file, sent with plain lpr:
#           the queue's saved settings apply;
#   broken  a PPD that does not load: printed without a PJL header, done;
#   down    a socket printer that refuses: status 1, lpd keeps the job and
#           tries again; removed with lprm, its job-options file goes too;
#   unknown a queue the configuration lacks: status 2, lpd drops the job.
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

[ "$(id -u)" = 0 ] || skip "needs root to run lpd in a private namespace"
[ -x /usr/sbin/lpd ] && [ -x /usr/bin/lpr ] || skip "Debian's lpr package is not installed"
command -v python3 >/dev/null || skip "python3 is missing"
unshare --mount --pid --fork true 2>/dev/null || skip "cannot make mount and PID namespaces here"

enter_private_namespace lpd "$0" "$@"
work=$ORVEX_E2E_WORK
locate_package "$@"
[ -x "$pkgroot/opp-filter" ] && [ -x "$bindir/opp-lpr" ] || { echo "FAIL: no package at $pkgroot"; exit 1; }

private_dev
mount -t tmpfs tmpfs /run
mount -t tmpfs -o mode=0775 tmpfs /var/spool/lpd
chgrp lp /var/spool/lpd
mkdir -m 1777 "$work/out"

start_printer "$work/out/sock.prn"
down_port=$(closed_port)
printf 'garbage\0\n*OpenUI' > "$work/broken.ppd"
cat > "$work/orvexprint.cfg" <<CFG
<?xml version="1.0"?>
<orvex root="$pkgroot" system="bsd">
  <printer queue="sock" ppd="ppd/orvex-laser.ppd" connection="socket" device="127.0.0.1:$(cat "$work/out/sock.prn.port")">
    <option name="JCLResolution" value="600dpi"/>
  </printer>
  <printer queue="file" ppd="ppd/orvex-laser.ppd">
    <option name="JCLEconomode" value="True"/>
  </printer>
  <printer queue="broken" ppd="$work/broken.ppd"/>
  <printer queue="down" ppd="ppd/orvex-laser.ppd" connection="socket" device="127.0.0.1:$down_port"/>
</orvex>
CFG
chgrp lp "$work/orvexprint.cfg" && chmod 0640 "$work/orvexprint.cfg"
# The installed configuration is replaced by the test's own; a tree without
# one is told where the test's lies.
config_env=
if [ -e /etc/orvexprint.cfg ]; then
  mount --bind "$work/orvexprint.cfg" /etc/orvexprint.cfg
else
  config_env="ORVEX_CONFIG=$work/orvexprint.cfg "
fi

# The queues log into Debian's lpd error log, as the README's printcap
# line has it; the namespace gets a file of its own there, made as the lpr
# package makes it.
install -m 0644 /dev/null "$work/out/lp-errs"
mount --bind "$work/out/lp-errs" /var/log/lp-errs

mkdir "$work/if"
: > "$work/printcap"
for queue in sock file broken down unknown; do
  install -d -o lp -g lp -m 02775 "/var/spool/lpd/$queue"
  install -o lp -g lp -m 0644 /dev/null "$work/out/$queue.lp"
  # The if= script of the queue, as the manual page shows it; this one
  # also counts the filter's runs.
  cat > "$work/if/$queue" <<SH
#!/bin/sh
echo run >> $work/out/$queue.runs
${config_env}exec $pkgroot/opp-filter -P$queue "\$@"
SH
  chmod 0755 "$work/if/$queue"
  printf '%s:lp=%s:sd=/var/spool/lpd/%s:if=%s:lf=/var/log/lp-errs:sh:mx#0:\n' \
    "$queue" "$work/out/$queue.lp" "$queue" "$work/if/$queue" >> "$work/printcap"
done
mount --bind "$work/printcap" /etc/printcap

/usr/sbin/lpd -s
wait_for 10 test -S /dev/printer || { echo "FAIL: lpd did not start"; exit 1; }

job=$work/report.ps
printf '%%!PS-Adobe-3.0\n%%%%Title: report\n%%%%EndComments\n(orvexprint end to end) show\nshowpage\n%%%%EOF\n' > "$job"
chmod 0644 "$job"
queue_empty() { as_nobody lpq -P"$1" | grep -q 'no entries'; }

# 1. opp-lpr as an ordinary user, with a job option, to the socket printer.
as_nobody "$bindir/opp-lpr" -P sock -J report.ps -o JCLResolution=300dpi "$job" || fail "opp-lpr to sock"
jobopts=$(ls /tmp/opp-jobopts.* 2>/dev/null | while read -r f; do
  [ "$(stat -c %U "$f")" = nobody ] && grep -qx sock "$f" && echo "$f"; done)
[ -n "$jobopts" ] || fail "opp-lpr left no job-options file of nobody's for sock"
wait_for 60 queue_empty sock || fail "the sock job did not leave the queue"
wait_for 10 test -s "$work/out/sock.prn" || fail "nothing reached the socket printer"
sock=$work/out/sock.prn
contains "$sock" $'\e%-12345X@PJL JOB NAME = "report.ps"' || fail "sock: no PJL job header"
contains "$sock" '@PJL SET RESOLUTION=300' || fail "sock: the job option JCLResolution=300dpi is missing"
contains "$sock" '(orvexprint end to end) show' || fail "sock: the job's bytes are missing"
contains "$sock" '@PJL EOJ' || fail "sock: no PJL trailer"
[ "$(grep -ac '@PJL JOB NAME' "$sock")" = 1 ] || fail "sock: not exactly one PJL job"
[ -z "$jobopts" ] || wait_for 15 test ! -e "$jobopts" || fail "$jobopts is still there after the job"
contains "$work/out/lp-errs" 'socketprint: delivered' || fail "sock: the I/O program's lines are not in lpd's lf= log"

# 2. Plain lpr (lpd passes -i0): the queue's saved settings.
as_nobody lpr -Pfile "$job" || fail "lpr to file"
wait_for 60 queue_empty file || fail "the file job did not leave the queue"
out=$work/out/file.lp
contains "$out" '@PJL JOB NAME = "report.ps"' || fail "file: no PJL job header naming the job"
contains "$out" '@PJL SET ECONOMODE=ON' || fail "file: the saved setting JCLEconomode=True is missing"
contains "$out" '(orvexprint end to end) show' || fail "file: the job's bytes are missing"

# 3. A PPD that does not load: the job prints without a header and is done.
as_nobody lpr -Pbroken "$job" || fail "lpr to broken"
wait_for 60 queue_empty broken || fail "the broken-PPD job did not leave the queue"
contains "$work/out/broken.lp" '(orvexprint end to end) show' || fail "broken: the job's bytes are missing"
contains "$work/out/broken.lp" '@PJL' && fail "broken: a PJL header without a PPD"

# 4. An unreachable printer: status 1, lpd keeps the job and tries again.
as_nobody "$bindir/opp-lpr" -P down -o JCLResolution=300dpi "$job" || fail "opp-lpr to down"
wait_for 60 sh -c "[ \$(wc -l < '$work/out/down.runs') -ge 2 ] 2>/dev/null" ||
  fail "lpd did not try the unreachable printer's job again"
as_nobody lpq -Pdown | grep -q nobody || fail "lpd did not keep the unreachable printer's job"
down_opts=$(grep -lx down /tmp/opp-jobopts.* 2>/dev/null | head -1)
[ -n "$down_opts" ] || fail "the kept job lost its job-options file"
as_nobody lprm -Pdown - >/dev/null 2>&1
wait_for 20 queue_empty down || fail "lprm did not remove the down job"
[ -z "$down_opts" ] || wait_for 45 test ! -e "$down_opts" || fail "$down_opts outlived its job"

# 5. A queue the configuration does not know: status 2, lpd drops the job.
as_nobody lpr -Punknown "$job" || fail "lpr to unknown"
wait_for 60 queue_empty unknown || fail "lpd kept the job the filter could not set up"
[ "$(wc -l < "$work/out/unknown.runs")" = 1 ] || fail "lpd ran the filter more than once for a dropped job"
[ -s "$work/out/unknown.lp" ] && fail "unknown: output for a job that was not set up"

kill "$(head -1 /run/lpd.pid)" 2>/dev/null
if [ "$failures" -ne 0 ]; then
  echo "lpd status files:"; cat /var/spool/lpd/*/status 2>/dev/null
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: BSD lpd end to end"
