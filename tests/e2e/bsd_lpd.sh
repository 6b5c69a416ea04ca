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
#           the queue's saved settings apply; a document without a trailer
#           prints once; a job option the stage refuses is dropped at once,
#           with nothing printed;
#   broken  a PPD that does not load: printed without a PJL header, done;
#   down    a socket printer that refuses: the job waits for it, lpq says
#           why; lprm removes it at once, its job-options file goes too;
#   gone    a socket printer that refuses, with a give-up time of 3 s:
#           status 2, lpd drops the job after one run;
#   unknown a queue the configuration lacks: status 2, lpd drops the job;
#   copies  sent with opp-lpr -o copies=2 -- -r victim.ps: two copies of
#           victim.ps, which stays where it was (-r is a file name).
#   acct    a queue with an af= file: a 3-page document with num-copies=2,
#           again two-up and two-sided, and one the stage stops on at its
#           third page (dropped, two pages out) are what pac reports, and
#           the system log holds one record of each, with its sheets.
# opp-lpr runs without -S: nobody cannot read the configuration, and BSD
# lpd is the spooler that answers. Last, a job named "-Psock" sent to file
# prints on file, with lpd's job number and the sender in its PJL header.
# Then a PDF to file: its text on the pages asked for; a truncated one is
# refused with nothing printed.
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

require_namespaces "run lpd in a private namespace"
[ -x /usr/sbin/lpd ] && [ -x /usr/bin/lpr ] || skip "Debian's lpr package is not installed"

enter_private_namespace lpd "$0" "$@"
locate_package "$@"
[ -x "$pkgroot/opp-filter" ] && [ -x "$bindir/opp-lpr" ] || { echo "FAIL: no package at $pkgroot"; exit 1; }

bsd_lpd_namespace
start_syslog "$work/out/syslog"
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
  <printer queue="gone" ppd="ppd/orvex-laser.ppd" connection="socket" device="127.0.0.1:$down_port" give-up="3"/>
  <printer queue="copies" ppd="ppd/orvex-laser.ppd"/>
  <printer queue="acct" ppd="ppd/orvex-laser.ppd"/>
</orvex>
CFG
use_config "$work/orvexprint.cfg" lp

# The queues log into Debian's lpd error log, as the README's printcap
# line has it; the namespace gets a file of its own there, made as the lpr
# package makes it.
install -m 0644 /dev/null "$work/out/lp-errs"
mount --bind "$work/out/lp-errs" /var/log/lp-errs

for queue in sock file broken down gone unknown copies acct; do add_lpd_queue "$queue" /var/log/lp-errs; done
start_bsd_lpd

job=$work/report.ps
printf '%%!PS-Adobe-3.0\n%%%%Title: report\n%%%%EndComments\n(orvexprint end to end) show\nshowpage\n%%%%EOF\n' > "$job"
chmod 0644 "$job"
# The job-options files for QUEUE that opp-lpr made since the last mark:
# /tmp is shared, and may hold files of other runs.
mark_options() { touch "$work/options.mark"; }
new_options() {
  find /tmp -maxdepth 1 -name 'opp-jobopts.*' -user nobody -newer "$work/options.mark" \
    -exec grep -lx "$1" {} + 2>/dev/null | head -1
}

# 1. opp-lpr as an ordinary user, with a job option, to the socket printer.
mark_options
as_nobody "$bindir/opp-lpr" -P sock -J report.ps -o JCLResolution=300dpi "$job" || fail "opp-lpr to sock"
jobopts=$(new_options sock)
[ -n "$jobopts" ] || fail "opp-lpr left no job-options file of nobody's for sock"
wait_for 60 lpd_queue_empty sock || fail "the sock job did not leave the queue"
wait_for 10 test -s "$work/out/sock.prn" || fail "nothing reached the socket printer"
sock=$work/out/sock.prn
check_report_job "$sock" sock '(orvexprint end to end) show'
[ "$(grep -ac '@PJL JOB NAME' "$sock")" = 1 ] || fail "sock: not exactly one PJL job"
[ -z "$jobopts" ] || wait_for 15 test ! -e "$jobopts" || fail "$jobopts is still there after the job"
contains "$work/out/lp-errs" 'socketprint: delivered' || fail "sock: the I/O program's lines are not in lpd's lf= log"

# 2. Plain lpr (lpd passes -i0): the queue's saved settings.
as_nobody lpr -Pfile "$job" || fail "lpr to file"
wait_for 60 lpd_queue_empty file || fail "the file job did not leave the queue"
out=$work/out/file.lp
contains "$out" '@PJL JOB NAME = "report.ps"' || fail "file: no PJL job header naming the job"
contains "$out" '@PJL SET ECONOMODE=ON' || fail "file: the saved setting JCLEconomode=True is missing"
contains "$out" '(orvexprint end to end) show' || fail "file: the job's bytes are missing"

# 2a. A DSC document without %%Trailer or %%EOF, as many programs write it:
# the end of the input ends its last page; it prints once and is done.
printf '%%!PS-Adobe-3.0\n%%%%EndComments\n%%%%Page: 1 1\n(no trailer page) show\nshowpage\n' > "$work/notrailer.ps"
chmod 0644 "$work/notrailer.ps"
runs=$(wc -l < "$work/out/file.runs")
counts=$(grep -ac '^%%Pages: 1$' "$out")
as_nobody lpr -Pfile "$work/notrailer.ps" || fail "lpr of a document without a trailer"
wait_for 60 lpd_queue_empty file || fail "the document without a trailer did not leave the queue"
[ "$(wc -l < "$work/out/file.runs")" = $((runs + 1)) ] || fail "lpd ran the filter again for a document without a trailer"
[ "$(grep -ac '(no trailer page) show' "$out")" = 1 ] || fail "the document without a trailer did not print exactly once"
[ "$(grep -ac '^%%Pages: 1$' "$out")" = $((counts + 1)) ] || fail "the document without a trailer printed without the stage's trailer"

# 2b. A job option the stage refuses: the job is dropped at once and nothing
# reaches the printer. opp-lpr refuses such a value itself, so the
# job-options file is written as an old client would.
as_nobody "$bindir/opp-lpr" -P file -o page-ranges=abc "$job" 2> "$work/opp-lpr.err" &&
  fail "opp-lpr accepted page-ranges=abc"
contains "$work/opp-lpr.err" 'page-ranges=abc' || fail "opp-lpr did not name the refused value"
bad_opts=/tmp/opp-jobopts.$$
as_nobody sh -c "printf 'page-ranges=abc\nfile\n' > $bad_opts"
runs=$(wc -l < "$work/out/file.runs")
size=$(stat -c %s "$out")
as_nobody lpr -Pfile -i$$ "$job" || fail "lpr with a refused option"
wait_for 60 lpd_queue_empty file || fail "lpd kept the job with a refused option"
[ "$(wc -l < "$work/out/file.runs")" = $((runs + 1)) ] || fail "lpd ran the filter again for a refused option"
[ "$(stat -c %s "$out")" = "$size" ] || fail "a job with a refused option sent bytes to the printer"
rm -f "$bad_opts"

# 3. A PPD that does not load: the job prints without a header and is done.
as_nobody lpr -Pbroken "$job" || fail "lpr to broken"
wait_for 60 lpd_queue_empty broken || fail "the broken-PPD job did not leave the queue"
contains "$work/out/broken.lp" '(orvexprint end to end) show' || fail "broken: the job's bytes are missing"
contains "$work/out/broken.lp" '@PJL' && fail "broken: a PJL header without a PPD"

# 4. An unreachable printer: the job waits for it, and lpq says why.
mark_options
as_nobody "$bindir/opp-lpr" -P down -o JCLResolution=300dpi "$job" || fail "opp-lpr to down"
wait_for 60 sh -c "lpq -Pdown | grep -q 'cannot be reached: cannot connect to 127.0.0.1:$down_port'" ||
  fail "lpq did not say why the down job waits"
as_nobody lpq -Pdown | grep -q nobody || fail "lpd did not keep the unreachable printer's job"
[ "$(wc -l < "$work/out/down.runs")" = 1 ] || fail "the down job was not waited for in one run"
down_opts=$(new_options down)
[ -n "$down_opts" ] || fail "the kept job lost its job-options file"
# lprm ends the wait at once: the pause before the next try may be a minute.
as_nobody lprm -Pdown - >/dev/null 2>&1
wait_for 10 lpd_queue_empty down || fail "lprm did not remove the down job"
wait_for 10 sh -c '! ps -eo comm | grep -qx socketprint' || fail "socketprint outlived the removed job"
# The removed job is on record once, as removed, with nothing counted: no
# line for pac.
wait_for 10 sh -c "grep -aq 'queue=down .*status=removed' '$work/out/syslog'" ||
  fail "down: the removed job is not on record: $(grep -a 'queue=down' "$work/out/syslog")"
[ "$(grep -ac 'queue=down ' "$work/out/syslog")" = 1 ] ||
  fail "down: the removed job is not on record once: $(grep -a 'queue=down' "$work/out/syslog")"
[ -s "$work/out/down.acct" ] && fail "down: the removed job was charged: $(cat "$work/out/down.acct")"
# opp-lpr's watcher looks at the queue at most every 30 s, and gives each
# lpq 10 s: the file goes within that of the job, with room for a slow run.
[ -z "$down_opts" ] || wait_for 90 test ! -e "$down_opts" || fail "$down_opts outlived its job"

# 4b. The same printer with a give-up time: lpd drops the job after one run.
as_nobody lpr -Pgone "$job" || fail "lpr to gone"
wait_for 60 lpd_queue_empty gone || fail "lpd kept the job past the printer's give-up time"
[ "$(wc -l < "$work/out/gone.runs")" = 1 ] || fail "lpd ran the filter more than once for a job given up on"

# 5. A queue the configuration does not know: status 2, lpd drops the job.
as_nobody lpr -Punknown "$job" || fail "lpr to unknown"
wait_for 60 lpd_queue_empty unknown || fail "lpd kept the job the filter could not set up"
[ "$(wc -l < "$work/out/unknown.runs")" = 1 ] || fail "lpd ran the filter more than once for a dropped job"
[ -s "$work/out/unknown.lp" ] && fail "unknown: output for a job that was not set up"

# 6. copies, as lp and lpr users say; a file named -r is a file, not lpr's
#    option to remove the next one.
victim=$work/out/victim.ps
printf '%%!PS-Adobe-3.0\n%%%%EndComments\n(the victim) show\nshowpage\n%%%%EOF\n' > "$victim"
chown nobody "$victim"
(cd "$work/out" && as_nobody "$bindir/opp-lpr" -P copies -o copies=2 -- -r victim.ps)
wait_for 60 lpd_queue_empty copies || fail "the copies job did not leave the queue"
contains "$work/out/copies.lp" '(the victim) show' || fail "copies: the file after -r was not printed"
contains "$work/out/copies.lp" '<< /NumCopies 2 >> setpagedevice' || fail "copies: copies=2 did not ask for two copies"
[ -e "$victim" ] || fail "opp-lpr -- -r victim.ps removed victim.ps"

# 7. A job name is only a job name: lpr -J -Pother to file prints on file,
#    as nobody's job, under lpd's own job number.
as_nobody lpr -Pfile -J -Psock "$job" || fail "lpr -J -Psock to file"
wait_for 60 lpd_queue_empty file || fail "the job named -Psock did not leave file's queue"
contains "$out" '@PJL JOB NAME = "-Psock"' || fail "file: the job named -Psock did not print there"
grep -aq 'DISPLAY = "[1-9][0-9]* nobody -Psock"' "$out" ||
  fail "file: the PJL header lacks lpd's job number or the user: $(grep -a 'JOB NAME = "-Psock"' "$out")"
[ "$(grep -ac '@PJL JOB NAME' "$sock")" = 1 ] || fail "sock: the job named -Psock printed there"

# 8. A PDF made by ghostscript, sent with opp-lpr: ghostscript renders what
#    reached the printer and finds the PDF's text on the pages the job asked
#    for (media=A4; page-ranges and number-up pick and place its pages). A
#    truncated PDF is refused at once with pdftops's reason: lpd drops the
#    job after one run, and nothing reaches the printer.
if command -v gs >/dev/null && command -v pdftops >/dev/null && command -v pdfinfo >/dev/null; then
  pdf=$work/report.pdf
  { echo '%!PS'; echo '/Helvetica findfont 20 scalefont setfont'
    for n in 1 2 3 4; do echo "72 700 moveto (PDF page $n of 4) show showpage"; done; } > "$work/pdf-source.ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 \
    -dFIXEDMEDIA -sOutputFile="$pdf" "$work/pdf-source.ps" || fail "ghostscript made no PDF"
  chmod 0644 "$pdf"
  # print_file FILE NAME OPTION...: FILE to file as job NAME; what arrived
  # for it, rendered, in $work/NAME.txt (its text) and $work/NAME.sizes (a
  # line "W x H" per page).
  print_file() {
    local file=$1 name=$2
    shift 2
    as_nobody "$bindir/opp-lpr" -P file -J "$name" "$@" "$file" || fail "opp-lpr refused $file ($name)"
    wait_for 60 lpd_queue_empty file || fail "the job $name did not leave the queue"
    # lpd writes each job over the lp= file from its start.
    contains "$out" "@PJL JOB NAME = \"$name\"" || fail "$name: the job did not print"
    python3 - "$out" "$work/$name.ps" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
data = data[:data.find(b"@PJL EOJ")]
start = data.find(b"%!")
open(sys.argv[2], "wb").write(data[start:data.rfind(b"\x1b%-12345X")] if start >= 0 else b"")
PY
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile="$work/$name.txt" "$work/$name.ps"
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/$name.pdf" "$work/$name.ps"
    pdfinfo -f 1 -l 99 "$work/$name.pdf" 2>/dev/null |
      sed -n 's/^Page *[0-9]* size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 x \2/p' > "$work/$name.sizes"
  }
  # has_pages NAME N...: exactly pages N... of the PDF are in NAME's text.
  has_pages() {
    local name=$1 n
    shift
    for n in 1 2 3 4; do
      if [[ " $* " == *" $n "* ]]; then
        grep -q "PDF page $n of 4" "$work/$name.txt" || fail "$name: page $n is missing"
      else
        grep -q "PDF page $n of 4" "$work/$name.txt" && fail "$name: page $n was printed"
      fi
    done
  }
  print_file "$pdf" pdf-a4 -o media=A4
  [ "$(cat "$work/pdf-a4.sizes")" = "$(printf '595 x 842\n%.0s' 1 2 3 4)" ] ||
    fail "pdf-a4: not four A4 pages: $(cat "$work/pdf-a4.sizes")"
  has_pages pdf-a4 1 2 3 4
  print_file "$pdf" pdf-ranges -o page-ranges=2-3
  [ "$(cat "$work/pdf-ranges.sizes")" = "$(printf '612 x 792\n%.0s' 1 2)" ] ||
    fail "pdf-ranges: not two Letter pages: $(cat "$work/pdf-ranges.sizes")"
  has_pages pdf-ranges 2 3
  print_file "$pdf" pdf-up -o number-up=2
  [ "$(wc -l < "$work/pdf-up.sizes")" = 2 ] || fail "pdf-up: not two sheets: $(cat "$work/pdf-up.sizes")"
  has_pages pdf-up 1 2 3 4

  # Text and a picture, as users send them: a text file's lines come back
  # from its pages, under a header with the job's name; a PNG lands inside
  # the printable area.
  printf 'first line of the text job\n\tan indented line\n\fthe second page\n' > "$work/notes.txt"
  chmod 0644 "$work/notes.txt"
  print_file "$work/notes.txt" notes.txt -o media=A4 -o prettyprint
  [ "$(cat "$work/notes.txt.sizes")" = "$(printf '595 x 842\n%.0s' 1 2)" ] ||
    fail "notes.txt: not two A4 pages: $(cat "$work/notes.txt.sizes")"
  for line in 'first line of the text job' 'an indented line' 'the second page' 'notes.txt'; do
    grep -q "$line" "$work/notes.txt.txt" || fail "notes.txt: \"$line\" is not on its pages"
  done
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -g120x80 -o "$work/picture.png" \
    -c '0 0 1 setrgbcolor 0 0 120 80 rectfill showpage' || fail "ghostscript made no PNG"
  chmod 0644 "$work/picture.png"
  print_file "$work/picture.png" picture.png
  [ "$(cat "$work/picture.png.sizes")" = "612 x 792" ] ||
    fail "picture.png: not one Letter page: $(cat "$work/picture.png.sizes")"
  box=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$work/picture.png.ps" 2>&1 | sed -n 's/^%%BoundingBox: //p')
  read -r llx lly urx ury <<< "$box"
  area=$(sed -n 's/^\*ImageableArea Letter\/[^:]*: *"\([^"]*\)".*/\1/p' "$pkgroot/ppd/orvex-laser.ppd")
  read -r alx aly aux auy <<< "$area"
  awk -v b="$llx $lly $urx $ury" -v a="$alx $aly $aux $auy" 'BEGIN {
    split(b, p, " "); split(a, q, " ")
    exit !(p[1] >= q[1] - 1 && p[2] >= q[2] - 1 && p[3] <= q[3] + 1 && p[4] <= q[4] + 1 && p[3] - p[1] > 100)
  }' || fail "picture.png: the picture ($box) is not inside the printable area ($area)"

  head -c "$(($(stat -c %s "$pdf") / 2))" "$pdf" > "$work/cut.pdf"
  chmod 0644 "$work/cut.pdf"
  runs=$(wc -l < "$work/out/file.runs")
  size=$(stat -c %s "$out")
  as_nobody lpr -Pfile "$work/cut.pdf" || fail "lpr of a truncated PDF"
  wait_for 60 lpd_queue_empty file || fail "lpd kept the truncated PDF"
  [ "$(wc -l < "$work/out/file.runs")" = $((runs + 1)) ] || fail "lpd ran the filter again for a truncated PDF"
  [ "$(stat -c %s "$out")" = "$size" ] || fail "a truncated PDF sent bytes to the printer"
  contains "$work/out/lp-errs" 'opp-filter: job refused: pdftops cannot convert the PDF document' ||
    fail "the truncated PDF's refusal is not in lpd's lf= log"
else
  echo "SKIP (the documents section): ghostscript or poppler-utils is not installed"
fi

# 9. Accounting: pac reports the sides printed (after number-up, two-sided
#    printing and copies); the system log has each job's record once, with
#    its pages of one copy and its sheets. A job that failed after two pages
#    went out counts those two, dropped.
{ echo '%!PS-Adobe-3.0'; echo '%%Pages: 3'; echo '%%EndComments'
  for n in 1 2 3; do echo "%%Page: $n $n"; echo "(page $n) show showpage"; done
  echo '%%EOF'; } > "$work/three.ps"
{ echo '%!PS-Adobe-3.0'; echo '%%EndComments'
  for n in 1 2; do echo "%%Page: $n $n"; echo "(page $n) show showpage"; done
  echo '%%Page: 3 three'; echo '(page 3) show showpage'; } > "$work/broken3.ps"
chmod 0644 "$work/three.ps" "$work/broken3.ps"
as_nobody "$bindir/opp-lpr" -P acct -J copies -o num-copies=2 "$work/three.ps" || fail "opp-lpr to acct (copies)"
wait_for 60 lpd_queue_empty acct || fail "acct: the copies job did not leave the queue"
as_nobody "$bindir/opp-lpr" -P acct -J up-duplex -o num-copies=2 -o number-up=2 -o Duplex=DuplexNoTumble \
  "$work/three.ps" || fail "opp-lpr to acct (number-up, duplex)"
wait_for 60 lpd_queue_empty acct || fail "acct: the two-up job did not leave the queue"
runs=$(wc -l < "$work/out/acct.runs")
as_nobody lpr -Pacct -J broken3 "$work/broken3.ps" || fail "lpr to acct (broken)"
wait_for 60 lpd_queue_empty acct || fail "acct: the broken job did not leave the queue"
[ "$(wc -l < "$work/out/acct.runs")" = $((runs + 1)) ] || fail "acct: lpd ran the filter again for the broken job"
record() { grep -a "accounting: .* queue=acct user=nobody host=[^ ]* id=[0-9]* name=$1 format=PostScript $2\$" \
             "$work/out/syslog" | wc -l; }
[ "$(record copies 'pages=3 copies=2 sheets=6 impressions=6 bytes=[0-9]* status=printed')" = 1 ] ||
  fail "acct: the copies job is not on record once: $(grep -a 'name=copies' "$work/out/syslog")"
[ "$(record up-duplex 'pages=3 copies=2 sheets=2 impressions=4 bytes=[0-9]* status=printed')" = 1 ] ||
  fail "acct: the two-up job is not on record once: $(grep -a 'name=up-duplex' "$work/out/syslog")"
[ "$(record broken3 'pages=2 copies=1 sheets=2 impressions=2 bytes=[0-9]* status=dropped')" = 1 ] ||
  fail "acct: the broken job is not on record once: $(grep -a 'name=broken3' "$work/out/syslog")"
[ "$(grep -ac 'queue=acct ' "$work/out/syslog")" = 3 ] || fail "acct: not three records for three jobs"
[ "$(wc -l < "$work/out/acct.acct")" = 3 ] || fail "acct: not three lines in the af= file: $(cat "$work/out/acct.acct")"
pac -Pacct > "$work/pac.out" 2>&1 || fail "pac -Pacct failed: $(cat "$work/pac.out")"
grep -Eq '^[^ ]+:nobody +12\.00 +3 ' "$work/pac.out" ||
  fail "pac does not report 12 pages in 3 runs for nobody: $(cat "$work/pac.out")"
# A job given up on printed nothing: logged once, no line for pac.
[ "$(grep -ac 'queue=gone .*pages=0 copies=1 sheets=0 impressions=0 .*status=dropped' "$work/out/syslog")" = 1 ] ||
  fail "gone: the job given up on is not on record once: $(grep -a 'queue=gone' "$work/out/syslog")"
[ -s "$work/out/gone.acct" ] && fail "gone: a job that printed nothing was charged: $(cat "$work/out/gone.acct")"

stop_bsd_lpd
if [ "$failures" -ne 0 ]; then
  echo "lpd status files:"; cat /var/spool/lpd/*/status 2>/dev/null
  echo "copies output:"; cat -v "$work/out/copies.lp" 2>/dev/null | head -40
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: BSD lpd end to end"
