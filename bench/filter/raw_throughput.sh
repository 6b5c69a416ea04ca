#!/bin/bash
# Raw-job throughput of opp-filter against cat on the same data, in one run.
#   bench/filter/raw_throughput.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-512}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
root=$(mktemp -d /tmp/orvex-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
"$(dirname "$0")/../../scripts/lprng-root.sh" "$root" none.ppd bench
head -c "$((size * 1024 * 1024))" /dev/urandom > "$root/job"
export ORVEX_CONFIG=$root/orvexprint.cfg
hyperfine --warmup 2 --runs 10 --export-markdown "$root/result.md" \
  -n cat "cat $root/job > /dev/null" \
  -n opp-filter "$build/filter/opp-filter -Pbench -Zraw < $root/job > /dev/null"
cat "$root/result.md"
