#!/bin/bash
# The package under LPRng: Debian's lprng conflicts with lpr, so it is not
# installed but unpacked (scripts/install-deps.sh) and run from there, with
# a configuration of the test's own, in private namespaces. Jobs are sent
# with opp-lpr (lpr -Z) by the user nobody:
#   laser  LPRng delivers the filter's output into the queue's lp= file: it
#          must arrive with the PJL header, the job's option and its bytes;
#          a file named -r is a file, not lpr's option to remove the next one;
#   pages  sent without -S (nobody cannot read the configuration: LPRng
#          answers) with page-ranges=1-3,7 and media=A4 in one -Z: pages
#          1-3 and 7 on A4;
#   sock   the README's set-up: lp=/dev/null, and the printer's connection
#          "socket" delivers the job to a loopback printer through the
#          package's I/O program, whose lines lpq shows from the queue's
#          status file;
#   down   the same set-up with a printer that refuses: the job waits for
#          it, lpq shows why, and LPRng does not count it done.
#   acct   a queue with an af= file: a 3-page document with num-copies=2,
#          and again two-up and two-sided, each leave one line of the
#          filter's in it (LPRng names it as the filter's last argument)
#          with the pages, copies, sheets and sides printed.
#
#   tests/e2e/lprng.sh --build BUILD_DIR | --installed PREFIX
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

lprng=/usr/local/lib/orvexprint-tests/lprng
require_namespaces "run LPRng's lpd in a private namespace"
[ -x "$lprng/usr/sbin/lpd" ] || skip "LPRng is not unpacked in $lprng (scripts/install-deps.sh does it)"
getent passwd daemon >/dev/null || skip "the daemon user is missing"

enter_private_namespace lprng "$0" "$@"
locate_package "$@"
[ -x "$pkgroot/opp-filter" ] && [ -x "$bindir/opp-lpr" ] || { echo "FAIL: no package at $pkgroot"; exit 1; }
private_dev
mount -t tmpfs tmpfs /run
# LPRng reads /etc/lprng/lpd.conf whatever LPD_CONF says: an overlay gives
# the namespace an /etc of its own to put it in.
mkdir "$work/etc-layer"
mount -t tmpfs tmpfs "$work/etc-layer"
mkdir "$work/etc-layer/upper" "$work/etc-layer/work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc-layer/upper,workdir=$work/etc-layer/work" /etc ||
  skip "cannot lay an overlay over /etc here"
mkdir -p /etc/lprng

port=$(closed_port) down_port=$(closed_port)
mkdir -m 1777 "$work/out"
start_printer "$work/out/sock.prn"
install -d -o daemon -g daemon -m 0755 "$work/run" "$work/spool"
install -o daemon -g daemon -m 0644 /dev/null "$work/out/laser.prn"
install -o daemon -g daemon -m 0644 /dev/null "$work/out/pages.prn"
install -o daemon -g daemon -m 0644 /dev/null "$work/out/acct.prn"
install -o daemon -g daemon -m 0644 /dev/null "$work/out/acct.acct"
cat > "$work/printcap" <<CAP
laser:lp=$work/out/laser.prn:sd=$work/spool/laser:filter=$pkgroot/opp-filter:
pages:lp=$work/out/pages.prn:sd=$work/spool/pages:filter=$pkgroot/opp-filter:
sock:lp=/dev/null:sd=$work/spool/sock:filter=$pkgroot/opp-filter:
down:lp=/dev/null:sd=$work/spool/down:filter=$pkgroot/opp-filter:
acct:lp=$work/out/acct.prn:sd=$work/spool/acct:af=$work/out/acct.acct:filter=$pkgroot/opp-filter:
CAP
cat > /etc/lprng/lpd.conf <<CONF
printcap_path=$work/printcap
lpd_printcap_path=$work/lpd_printcap
perms_path=$work/lpd.perms
lockfile=$work/run/lpd
lpd_listen_port=$port
lpd_port=$port
unix_socket_path=$work/run/socket
pass_env=LANG,LC_ALL,ORVEX_CONFIG
CONF
echo 'DEFAULT ACCEPT' > "$work/lpd.perms"
: > "$work/lpd_printcap"

cfg=$work/orvexprint.cfg
cat > "$cfg" <<CFG
<?xml version="1.0"?>
<orvex root="$pkgroot" system="lprng">
  <option name="printcap" value="$work/printcap"/>
  <option name="lpq" value="$lprng/usr/bin/lpq"/>
  <printer queue="laser" ppd="ppd/orvex-laser.ppd">
    <option name="JCLResolution" value="600dpi"/>
  </printer>
  <printer queue="pages" ppd="ppd/orvex-laser.ppd"/>
  <printer queue="sock" ppd="ppd/orvex-laser.ppd" connection="socket" device="127.0.0.1:$(cat "$work/out/sock.prn.port")"/>
  <printer queue="down" ppd="ppd/orvex-laser.ppd" connection="socket" device="127.0.0.1:$down_port" retries="0"/>
  <printer queue="acct" ppd="ppd/orvex-laser.ppd"/>
</orvex>
CFG
# Under LPRng the filter runs as daemon, which reads the file through its
# group.
chgrp daemon "$cfg" && chmod 0640 "$cfg"
chmod 0644 /etc/lprng/lpd.conf "$work"/lpd.perms "$work"/printcap "$work"/lpd_printcap

export ORVEX_CONFIG=$cfg
# As the README says: checkpc makes the queues' spool directories and the
# status files that keep the filters' lines.
"$lprng/usr/sbin/checkpc" -f >"$work/out/checkpc.log" 2>&1 ||
  { echo "FAIL: checkpc -f"; cat "$work/out/checkpc.log"; exit 1; }
"$lprng/usr/sbin/lpd" -F </dev/null >/dev/null 2>"$work/out/lpd.log" &
wait_for 10 port_answers "$port" ||
  { echo "FAIL: LPRng's lpd did not answer"; cat "$work/out/lpd.log"; exit 1; }

job=$work/report.ps
printf '%%!PS-Adobe-3.0\n%%%%Title: report\n%%%%EndComments\n(orvexprint under LPRng) show\nshowpage\n%%%%EOF\n' > "$job"
chmod 0644 "$job"
# opp-lpr as the user nobody, finding LPRng's lpr and lpq first.
opp_lpr() { as_nobody env PATH="$lprng/usr/bin:$PATH" "$bindir/opp-lpr" "$@"; }
opp_lpr -S lprng -P laser -J report.ps -o JCLResolution=300dpi "$job" || fail "opp-lpr refused the job"
prn=$work/out/laser.prn
wait_for 60 contains "$prn" '@PJL EOJ' || fail "the job did not reach the queue's output"
check_report_job "$prn" laser '(orvexprint under LPRng) show'
contains "$prn" 'nobody report.ps"' || fail "laser: the header does not name the user"

# Eight numbered pages; each tells ghostscript its number and page size.
pages=$work/pages.ps
{ printf '%%!PS-Adobe-3.0\n%%%%Pages: 8\n%%%%EndComments\n%%%%BeginProlog\n'
  printf '/p { (PAGE ) print =only currentpagedevice /PageSize get { ( ) print round cvi =only } forall (\\n) print flush } def\n'
  printf '%%%%EndProlog\n'
  for n in 1 2 3 4 5 6 7 8; do printf '%%%%Page: %s %s\n%s p (page %s) pop showpage\n' $n $n $n $n; done
  printf '%%%%Trailer\n%%%%EOF\n'; } > "$pages"
chmod 0644 "$pages"
opp_lpr -P pages -o page-ranges=1-3,7 -o media=A4 "$pages" || fail "opp-lpr without -S refused the job"
wait_for 60 contains "$work/out/pages.prn" '@PJL EOJ' || fail "the page-range job did not reach the queue's output"
check_pages_1_to_3_and_7 "$work/out/pages.prn" '(page %s) pop'
if command -v gs >/dev/null; then
  python3 - "$work/out/pages.prn" "$work/pages.out.ps" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data[data.index(b"%!"):data.rindex(b"\x1b%-12345X")])
PY
  seen=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pxlmono -sOutputFile=/dev/null -f "$work/pages.out.ps" 2>&1)
  [ "$seen" = "$(printf 'PAGE 1 595 842\nPAGE 2 595 842\nPAGE 3 595 842\nPAGE 7 595 842')" ] ||
    fail "ghostscript did not see pages 1-3 and 7 on A4: $seen"
fi

# A file named -r, then a file of nobody's that lpr -r would remove.
victim=$work/out/victim.ps
printf '%%!PS-Adobe-3.0\n%%%%EndComments\n(the victim) show\nshowpage\n%%%%EOF\n' > "$victim"
chown nobody "$victim"
(cd "$work/out" && opp_lpr -S lprng -P laser -- -r victim.ps)
wait_for 60 contains "$prn" '(the victim) show' || fail "the file after -r was not printed"
[ -e "$victim" ] || fail "opp-lpr -- -r victim.ps removed victim.ps"

# A PDF: LPRng's lpr takes the binary file, and the filter converts it.
if command -v gs >/dev/null && command -v pdftops >/dev/null; then
  pdf=$work/report.pdf
  printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (a PDF under LPRng) show showpage\n' |
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$pdf" - || fail "ghostscript made no PDF"
  chmod 0644 "$pdf"
  opp_lpr -S lprng -P laser "$pdf" || fail "opp-lpr refused a PDF"
  wait_for 60 contains "$prn" '(a PDF under LPRng)' || fail "the PDF did not print as PostScript"
fi

opp_lpr -S lprng -P sock -J report.ps -o JCLResolution=300dpi "$job" || fail "opp-lpr refused the job for sock"
sock=$work/out/sock.prn
wait_for 60 contains "$sock" '@PJL EOJ' || fail "sock: the job did not reach the loopback printer"
check_report_job "$sock" sock '(orvexprint under LPRng) show'
lpq_long() { env PATH="$lprng/usr/bin:$PATH" lpq -llll -P "$1"; }
lpq_says() { lpq_long "$1" | grep -qF -- "$2"; }
wait_for 20 lpq_says sock 'socketprint: delivered' || fail "sock: lpq does not show the I/O program's lines"

opp_lpr -S lprng -P down "$job" || fail "opp-lpr refused the job for down"
wait_for 30 lpq_says down 'socketprint: cannot connect' || fail "down: lpq does not show why the job waits"
lpq_long down | grep -q '^done' && fail "down: LPRng counts the undelivered job done"

# Accounting: the filter's line in the queue's af= file, once a job.
{ echo '%!PS-Adobe-3.0'; echo '%%Pages: 3'; echo '%%EndComments'
  for n in 1 2 3; do echo "%%Page: $n $n"; echo "(page $n) show showpage"; done
  echo '%%EOF'; } > "$work/three.ps"
chmod 0644 "$work/three.ps"
acct=$work/out/acct.acct
filter_lines() { grep -ac '^opp-filter ' "$acct"; }
as_nobody env PATH="$lprng/usr/bin:$PATH" "$bindir/opp-lpr" -S lprng -P acct -J copies -o num-copies=2 \
  "$work/three.ps" || fail "opp-lpr refused the acct job (copies)"
wait_for 60 sh -c "[ \$(grep -ac '^opp-filter ' '$acct') = 1 ]" || fail "acct: no line of the filter's for the copies job"
as_nobody env PATH="$lprng/usr/bin:$PATH" "$bindir/opp-lpr" -S lprng -P acct -J up-duplex -o num-copies=2 \
  -o number-up=2 -o Duplex=DuplexNoTumble "$work/three.ps" || fail "opp-lpr refused the acct job (number-up)"
wait_for 60 sh -c "[ \$(grep -ac '^opp-filter ' '$acct') = 2 ]" || fail "acct: no line of the filter's for the two-up job"
line="^opp-filter '-t[-0-9:]+' '-Pacct' '-nnobody' '-H[^']+' '-j[0-9]+' '-J"
grep -Eq "$line""copies' '-FPostScript' '-p3' '-C2' '-s6' '-i6' '-b[0-9]+' '-Sprinted'\$" "$acct" ||
  fail "acct: the copies job's line is not there: $(cat "$acct")"
grep -Eq "$line""up-duplex' '-FPostScript' '-p3' '-C2' '-s2' '-i4' '-b[0-9]+' '-Sprinted'\$" "$acct" ||
  fail "acct: the two-up job's line is not there: $(cat "$acct")"
sleep 1
[ "$(filter_lines)" = 2 ] || fail "acct: not one line a job: $(cat "$acct")"

if [ "$failures" -ne 0 ]; then
  echo "--- output:"; cat -v "$prn" | head -20
  echo "--- pages output:"; cat -v "$work/out/pages.prn" | head -40
  echo "--- sock printer:"; cat -v "$sock" 2>/dev/null | head -20
  echo "--- lpd log:"; tail -40 "$work/out/lpd.log"
  for queue in laser pages sock down; do echo "--- lpq -llll -P $queue:"; lpq_long "$queue" | tail -20; done
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: LPRng end to end"
