#!/bin/bash
# Throughput of the PostScript stage against cat on the same DSC document,
# measured in one run: the best of several timed runs of each, interleaved,
# in wall-clock time and in processor time (user + system), which a busy
# machine disturbs less. The stage runs with no page options, then with
# number-up=4, fit-to-page and page-border=single, which wrap every page in
# placement code.
#   bench/pstops/throughput.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
# The document has pages of ordinary text-drawing code; the printer's PPD
# gives set-up code and page set-up code, so the stage inserts code into the
# set-up and into every page. Prints the times and the ratios of the speeds
# (1.0: as fast as cat). The stage's fixed start-up (loading the
# configuration and the PPD) counts in its time.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-1024}
runs=${3:-5}
stage=$build/programs/pstops/pstops
[ -x "$stage" ] || { echo "no $stage: build the pstops target first"; exit 1; }
root=$(mktemp -d /tmp/orvex-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT

cat > "$root/bench.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*NickName: "Stage Benchmark"
*OpenUI *PageSize: PickOne
*OrderDependency: 30 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *Duplex: PickOne
*OrderDependency: 50 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble: "<</Duplex true/Tumble false>>setpagedevice"
*CloseUI: *Duplex
*OpenUI *Watermark: PickOne
*OrderDependency: 60 PageSetup *Watermark
*DefaultWatermark: Draft
*Watermark Draft: "userdict /watermark (Draft) put"
*CloseUI: *Watermark
PPD
cat > "$root/orvexprint.cfg" <<CFG
<?xml version="1.0"?>
<orvex root="$root" system="lprng"><printer queue="bench" ppd="$root/bench.ppd"/></orvex>
CFG

python3 - "$root/job.ps" "$size" <<'PY'
import sys
path, mib = sys.argv[1], int(sys.argv[2])
body = "".join("72 %d moveto (The quick brown fox jumps over the lazy dog, line %d) show\n" % (760 - 12 * i, i)
               for i in range(60))
page = "%%%%Page: %d %d\n%%%%BeginPageSetup\n/pagesave save def\n%%%%EndPageSetup\n" + body + \
       "pagesave restore showpage\n%%%%PageTrailer\n"
with open(path, "w") as out:
    out.write("%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n"
              "/Helvetica findfont 10 scalefont setfont\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n")
    n, written, limit = 0, 0, mib * 1024 * 1024
    while written < limit:
        n += 1
        text = page % (n, n)
        out.write(text)
        written += len(text)
    out.write("%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n" % n)
PY
export ORVEX_CONFIG=$root/orvexprint.cfg
cat "$root/job.ps" > /dev/null  # into the page cache

source "$(dirname "$0")/../timing.sh"
run_cat() { cat < "$root/job.ps" > /dev/null; }
# The option sets, by the name the report gives them.
declare -A sets=(
  [none]=""
  [number-up=4]="number-up=4"
  [fit-to-page]="fit-to-page"
  [page-border]="page-border=single"
)
order=(none number-up=4 fit-to-page page-border)
run_stage() {
  "$stage" bench user job 1 "media=A4 sides=two-sided-long-edge ${sets[$1]}" < "$root/job.ps" > /dev/null
}

for name in "${order[@]}"; do run_stage "$name"; done
for _ in $(seq "$runs"); do
  echo "cat $(timed run_cat)"
  for name in "${order[@]}"; do echo "$name $(timed run_stage "$name")"; done
done > "$root/times"
bytes=$(stat -c %s "$root/job.ps")
awk -v b="$bytes" -v runs="$runs" -v names="${order[*]}" '
  { if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2; if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3 }
  END {
    mib = b / 1048576
    printf "document     %.0f MiB, best of %d runs each\n", mib, runs
    printf "cat          %.3f s wall (%.0f MiB/s), %.3f s cpu\n", wall["cat"], mib / wall["cat"], cpu["cat"]
    n = split(names, name, " ")
    for (i = 1; i <= n; ++i) {
      k = name[i]
      printf "pstops %-13s %.3f s wall (%.0f MiB/s), %.3f s cpu; ratio %.2f wall, %.2f cpu (stage speed / cat speed)\n",
             k, wall[k], mib / wall[k], cpu[k], wall["cat"] / wall[k], cpu["cat"] / cpu[k]
    }
  }' "$root/times"
