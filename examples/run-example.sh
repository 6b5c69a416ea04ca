#!/bin/bash
# Runs opp-filter on the bundled example: an LPRng print server with one
# queue, "laser", whose PPD asks for a PJL job header. A small PostScript job
# goes in on standard input; the printer-ready bytes come out.
#   examples/run-example.sh [BUILD_DIR]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
root=$(mktemp -d /tmp/orvex-example-XXXXXX)
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/filters" "$root/data" "$root/ppd"
cp "$build/programs/pstops/pstops" "$root/filters/pstops"
cp "$here/../data/standard" "$here/../data/confidential" "$root/data/"
cp "$here/orvex-laser.ppd" "$root/ppd/"
cp "$here/printcap" "$root/printcap"
sed "s|@ROOT@|$root|g" "$here/orvexprint.cfg.in" > "$root/orvexprint.cfg"

echo "== configuration ($root/orvexprint.cfg)"
cat "$root/orvexprint.cfg"
echo "== job: examples/job.ps, 2 copies, A4, 300 dpi, on queue laser"
ORVEX_CONFIG=$root/orvexprint.cfg "$build/filter/opp-filter" \
  -Plaser -Jreport.ps -j42 -nalice -Znum-copies=2,media=A4,JCLResolution=300dpi \
  < "$here/job.ps" > "$root/output.prn" 2> "$root/stderr.txt"
status=$?
echo "== printer-ready output (control bytes shown as ^[ and ^D)"
cat -v "$root/output.prn"
echo
echo "== exit status: $status"
exit $status
