#!/bin/bash
# A PDF job through the package (opp-filter: pdftops, then the PostScript
# stage, with the PJL header of the example PPD) against the same conversion
# alone (pdftops piped to cat), in one run: the best of several timed runs
# of each, interleaved, in wall-clock time and in processor time (user +
# system, children included).
#   bench/filter/pdf_throughput.sh [BUILD_DIR] [PAGES] [RUNS]
# The PDF (made by ghostscript) has pages of text lines and a filled circle.
# The job is given to the filter as lpd gives it (a file) and as CUPS does
# (a pipe, which the filter keeps in a temporary file for pdftops). Prints
# the times and the ratios of the speeds (1.0: as fast as pdftops alone;
# the goal is 0.9 or more).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
pages=${2:-200}
runs=${3:-5}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
filter=$build/filter/opp-filter
stage=$build/programs/pstops/pstops
[ -x "$filter" ] && [ -x "$stage" ] || { echo "build opp-filter and pstops first"; exit 1; }
for program in gs pdftops; do
  command -v "$program" >/dev/null || { echo "needs $program (ghostscript, poppler-utils)"; exit 1; }
done
root=$(mktemp -d /tmp/orvex-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
"$source_dir/scripts/lprng-root.sh" "$root" "$source_dir/examples/orvex-laser.ppd" bench
mkdir "$root/filters"
cp "$stage" "$root/filters/pstops"

cat > "$root/pages.ps" <<PS
%!PS
/Helvetica findfont 9 scalefont setfont
1 1 $pages { /n exch def
  72 750 moveto (Page ) show n 10 string cvs show
  0 1 60 { /line exch def 72 730 line 11 mul sub moveto
    (The quick brown fox jumps over the lazy dog; line ) show line 10 string cvs show } for
  0 0 1 setrgbcolor newpath 420 120 60 0 360 arc fill 0 setgray
  showpage } for
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 \
  -sOutputFile="$root/job.pdf" "$root/pages.ps"
export ORVEX_CONFIG=$root/orvexprint.cfg
cat "$root/job.pdf" > /dev/null  # into the page cache

source "$source_dir/bench/timing.sh"
# The page size the filter asks pdftops for: Letter, the PPD's default.
run_alone() { pdftops -paperw 612 -paperh 792 "$root/job.pdf" - | cat > /dev/null; }
run_file() { "$filter" -Pbench < "$root/job.pdf" > /dev/null; }
run_pipe() { cat "$root/job.pdf" | "$filter" -Pbench > /dev/null; }

run_file || { echo "opp-filter failed on the PDF"; exit 1; }
for _ in $(seq "$runs"); do
  echo "pdftops $(timed run_alone)"
  echo "file $(timed run_file)"
  echo "pipe $(timed run_pipe)"
done > "$root/times"
awk -v pages="$pages" -v kib="$(($(stat -c %s "$root/job.pdf") / 1024))" '
  { if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2; if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3 }
  END {
    printf "document         %d pages, %d KiB of PDF, best of %d runs each\n", pages, kib, NR / 3
    printf "pdftops | cat    %.3f s wall, %.3f s cpu\n", wall["pdftops"], cpu["pdftops"]
    printf "opp-filter file  %.3f s wall, %.3f s cpu\n", wall["file"], cpu["file"]
    printf "opp-filter pipe  %.3f s wall, %.3f s cpu\n", wall["pipe"], cpu["pipe"]
    printf "ratio file       %.2f wall, %.2f cpu (package speed / pdftops speed)\n", wall["pdftops"] / wall["file"], cpu["pdftops"] / cpu["file"]
    printf "ratio pipe       %.2f wall, %.2f cpu\n", wall["pdftops"] / wall["pipe"], cpu["pdftops"] / cpu["pipe"]
  }' "$root/times"
