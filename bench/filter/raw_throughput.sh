#!/bin/bash
# Raw-job throughput of opp-filter against cat on the same data, in one run.
#   bench/filter/raw_throughput.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-512}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
root=$(mktemp -d /tmp/orvex-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
printf 'bench:lp=/dev/null:\n' > "$root/printcap"
cat > "$root/orvexprint.cfg" <<CFG
<?xml version="1.0"?>
<orvex root="$root" system="lprng">
  <option name="printcap" value="$root/printcap"/>
  <option name="lpq" value="/bin/true"/>
  <printer queue="bench" ppd="none.ppd"/>
</orvex>
CFG
head -c "$((size * 1024 * 1024))" /dev/urandom > "$root/job"
export ORVEX_CONFIG=$root/orvexprint.cfg
hyperfine --warmup 2 --runs 10 --export-markdown "$root/result.md" \
  -n cat "cat $root/job > /dev/null" \
  -n opp-filter "$build/filter/opp-filter -Pbench -Zraw < $root/job > /dev/null"
cat "$root/result.md"
