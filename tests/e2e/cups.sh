#!/bin/bash
# The package under Debian's real CUPS: a private cupsd on loopback with a
# queue set up as the README says, with lpadmin, a PPD that names opp-cups
# (the line the manual page documents) and a loopback socket printer as
# its device. A PostScript job sent with lp -o by the ordinary user nobody
# must reach the printer as exactly one PJL job with the job's identity,
# its options and its bytes, and CUPS must mark it completed. Its
# page-ranges=1-3,7 keeps pages 1-3 and 7 of eight. A PDF job on a second
# queue reaches its printer as PostScript on the A4 it asked for. On a
# third queue, a 3-page job with two copies, and again two-up and
# two-sided, are in the page_log with the sides they printed, which is the
# job's job-impressions-completed.
#
#   tests/e2e/cups.sh --build BUILD_DIR | --installed PREFIX
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

require_namespaces "run a private cupsd"
[ -x /usr/sbin/cupsd ] && [ -x /usr/bin/lp ] || skip "cups-daemon or cups-client is not installed"
# CUPS's socket backend comes with the package cups, which would start a
# system cupsd when installed: scripts/install-deps.sh unpacks it instead.
socket_backend=/usr/lib/cups/backend/socket
[ -x "$socket_backend" ] || socket_backend=/usr/local/lib/orvexprint-tests/cups/usr/lib/cups/backend-available/socket
[ -x "$socket_backend" ] || skip "CUPS's socket backend is missing (scripts/install-deps.sh unpacks it)"

enter_private_namespace cups "$0" "$@"
locate_package "$@"
[ -x "$cupsfilter" ] && [ -x "$pkgroot/opp-filter" ] || { echo "FAIL: no package at $pkgroot"; exit 1; }
mkdir -m 1777 "$work/out"
start_printer "$work/out/laser.prn"
printer_port=$(cat "$work/out/laser.prn.port")
start_printer "$work/out/pdf.prn"
port=$(closed_port)

# The server's programs are CUPS's own plus the package's filter and the
# socket backend.
dir=$work/cups
mkdir -p "$dir/bin/filter" "$dir/bin/backend"
for entry in /usr/lib/cups/*; do
  case $(basename "$entry") in filter | backend) ;; *) ln -s "$entry" "$dir/bin/" ;; esac
done
for entry in /usr/lib/cups/filter/* /usr/lib/cups/backend/*; do
  ln -s "$entry" "$dir/bin/$(basename "$(dirname "$entry")")/"
done
ln -sf "$cupsfilter" "$dir/bin/filter/opp-cups"
ln -sf "$socket_backend" "$dir/bin/backend/socket"

# opp-filter's configuration: this server and the queue, with the same PPD.
cfg=$work/orvexprint.cfg
cat > "$cfg" <<CFG
<?xml version="1.0"?>
<orvex root="$pkgroot" system="cups">
  <option name="address" value="127.0.0.1"/>
  <option name="port" value="$port"/>
  <option name="restart" value="/bin/true"/>
  <printer queue="laser" ppd="$dir/ppd/laser.ppd">
    <option name="JCLResolution" value="600dpi"/>
  </printer>
  <printer queue="pdf" ppd="$dir/ppd/pdf.ppd"/>
  <printer queue="acct" ppd="$dir/ppd/acct.ppd"/>
</orvex>
CFG
use_config "$cfg" lp

{ sed '/^\*%/d' "$pkgroot/ppd/orvex-laser.ppd"
  grep '^\*cupsFilter2' "$here/../../examples/server/cups-ppd-line" 2>/dev/null ||
    echo '*cupsFilter2: "application/postscript application/vnd.cups-postscript 0 opp-cups"'
} > "$work/laser.ppd"

# The server's files, all below one private directory; the acct queue's
# device is a file.
"$here/../../scripts/cupsd-config.sh" "$dir" "127.0.0.1:$port" "ServerBin $dir/bin" "FileDevice Yes" \
  ${config_env:+"SetEnv ORVEX_CONFIG $cfg"}
/usr/sbin/cupsd -t -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >/dev/null 2>&1 ||
  { echo "FAIL: cupsd refused the configuration"; exit 1; }
/usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >/dev/null 2>&1 &
wait_for 10 port_answers "$port" ||
  { echo "FAIL: cupsd did not answer"; exit 1; }
lpadmin -h "127.0.0.1:$port" -p laser -E -v "socket://127.0.0.1:$printer_port" -P "$work/laser.ppd" \
  >"$work/lpadmin.log" 2>&1 || { echo "FAIL: lpadmin"; cat "$work/lpadmin.log"; exit 1; }
lpadmin -h "127.0.0.1:$port" -p pdf -E -v "socket://127.0.0.1:$(cat "$work/out/pdf.prn.port")" -P "$work/laser.ppd" \
  >"$work/lpadmin.log" 2>&1 || { echo "FAIL: lpadmin of pdf"; cat "$work/lpadmin.log"; exit 1; }
lpadmin -h "127.0.0.1:$port" -p acct -E -v "file:///dev/null" -P "$work/laser.ppd" \
  >"$work/lpadmin.log" 2>&1 || { echo "FAIL: lpadmin of acct"; cat "$work/lpadmin.log"; exit 1; }

job=$work/report.ps
{ printf '%%!PS-Adobe-3.0\n%%%%Title: report\n%%%%Pages: 8\n%%%%EndComments\n'
  for n in 1 2 3 4 5 6 7 8; do printf '%%%%Page: %s %s\n(orvexprint under CUPS, page %s) pop showpage\n' $n $n $n; done
  printf '%%%%EOF\n'; } > "$job"
chmod 0644 "$job"
request=$(as_nobody lp -h "127.0.0.1:$port" -d laser -t report.ps -o media=A4 -o JCLResolution=300dpi \
  -o page-ranges=1-3,7 "$job") ||
  fail "lp refused the job"
id=$(echo "$request" | sed -n 's/^request id is laser-\([0-9]*\).*/\1/p')
completed() { lpstat -h "127.0.0.1:$port" -W completed -o laser | grep -q "^laser-$id "; }
wait_for 20 completed || fail "CUPS did not complete job $id"
wait_for 10 test -s "$work/out/laser.prn" || fail "nothing reached the printer"
prn=$work/out/laser.prn
contains "$prn" $'\e%-12345X@PJL JOB NAME = "report.ps" DISPLAY = "'"$id"' nobody report.ps"' ||
  fail "no PJL header with the job's id, user and title"
[ "$(grep -ac '@PJL JOB NAME' "$prn")" = 1 ] || fail "not exactly one PJL job at the printer"
contains "$prn" '@PJL SET RESOLUTION=300' || fail "the job option JCLResolution=300dpi is missing"
check_pages_1_to_3_and_7 "$prn" '(orvexprint under CUPS, page %s) pop'
contains "$prn" '@PJL EOJ' || fail "no PJL trailer"

# A PDF job: the PPD's cupsFilter2 lines have CUPS take it and hand it to
# opp-cups, without cups-filters; the printer gets it as PostScript.
if command -v gs >/dev/null && command -v pdftops >/dev/null; then
  pdf=$work/report.pdf
  printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (a PDF under CUPS) show showpage\n' |
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$pdf" - || fail "ghostscript made no PDF"
  chmod 0644 "$pdf"
  request=$(as_nobody lp -h "127.0.0.1:$port" -d pdf -t report.pdf -o media=A4 "$pdf") || fail "lp refused the PDF"
  id=$(echo "$request" | sed -n 's/^request id is pdf-\([0-9]*\).*/\1/p')
  wait_for 20 sh -c "lpstat -h 127.0.0.1:$port -W completed -o pdf | grep -q '^pdf-$id '" ||
    fail "CUPS did not complete the PDF job $id"
  wait_for 10 contains "$work/out/pdf.prn" '@PJL EOJ' || fail "the PDF job did not reach its printer"
  contains "$work/out/pdf.prn" '%%DocumentMedia: A4 595 842' || fail "the PDF did not become PostScript on A4"
  contains "$work/out/pdf.prn" '(a PDF under CUPS)' || fail "the PDF's text is missing"
fi

# Accounting: what opp-cups tells CUPS of each job's sides.
{ echo '%!PS-Adobe-3.0'; echo '%%Pages: 3'; echo '%%EndComments'
  for n in 1 2 3; do echo "%%Page: $n $n"; echo "(page $n) show showpage"; done
  echo '%%EOF'; } > "$work/three.ps"
chmod 0644 "$work/three.ps"
cat > "$work/impressions.test" <<'TEST'
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-impressions-completed
  DISPLAY job-impressions-completed
}
TEST
# print_counted NAME IMPRESSIONS OPTION...: the 3-page job to acct; its
# page_log line and job-impressions-completed must say IMPRESSIONS.
print_counted() {
  local name=$1 impressions=$2 request id
  shift 2
  request=$(as_nobody lp -h "127.0.0.1:$port" -d acct -t "$name" "$@" "$work/three.ps") || fail "lp refused $name"
  id=$(echo "$request" | sed -n 's/^request id is acct-\([0-9]*\).*/\1/p')
  wait_for 20 sh -c "lpstat -h 127.0.0.1:$port -W completed -o acct | grep -q '^acct-$id '" ||
    fail "CUPS did not complete $name ($id)"
  wait_for 10 grep -Eq "^acct nobody $id \[[^]]*\] total $impressions " "$dir/log/page_log" ||
    fail "$name: page_log does not say $impressions: $(cat "$dir/log/page_log")"
  [ "$(grep -c "^acct nobody $id " "$dir/log/page_log")" = 1 ] || fail "$name: not one page_log line"
  ipptool -t -d job="$id" "ipp://127.0.0.1:$port/printers/acct" "$work/impressions.test" > "$work/$name.ipp" 2>&1
  grep -q "job-impressions-completed (integer) = $impressions\$" "$work/$name.ipp" ||
    fail "$name: job-impressions-completed is not $impressions: $(cat "$work/$name.ipp")"
}
print_counted copies 6 -n 2
print_counted up-duplex 4 -n 2 -o number-up=2 -o Duplex=DuplexNoTumble

if [ "$failures" -ne 0 ]; then
  echo "--- printer received:"; cat -v "$prn" 2>/dev/null | head -20
  echo "--- PDF printer received:"; cat -v "$work/out/pdf.prn" 2>/dev/null | head -20
  echo "--- cupsd error_log:"; grep -E 'Job|opp-|filter|backend' "$dir/log/error_log" | tail -60
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: CUPS end to end"
