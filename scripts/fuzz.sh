#!/bin/bash
# Builds the libFuzzer targets and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]
# Each target starts from its seed corpus in fuzz/corpus/<target>/; what it
# finds is kept in BUILD_DIR/fuzz/work/<target>/, so the seeds stay as they
# are. A crash stops the run with the target's report and the input that
# caused it (crash-*) in that directory; turn it into a unit test case
# before mending it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}
targets=(ppd_reader custom_size printcap lpq ipp_reply option_string job_options_file config_document dsc_reader
         lpd_reply ipp_print_reply document_format text_document image_document)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  work="$build/fuzz/work/$target"
  mkdir -p "$work/corpus"
  dict=()
  case $target in
    ppd_reader) dict=(-dict=fuzz/dict/ppd.dict) ;;
    dsc_reader) dict=(-dict=fuzz/dict/dsc.dict) ;;
  esac
  echo "== fuzz_$target: ${seconds}s"
  (cd "$work" && "$OLDPWD/$build/fuzz/fuzz_$target" "${dict[@]/#-dict=/-dict=$OLDPWD/}" \
     -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
     corpus "$OLDPWD/fuzz/corpus/$target" 2>&1 | grep -E '^(stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|Done)' || true)
  if ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* >/dev/null 2>&1; then
    echo "fuzz_$target found a failure: $(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* 2>/dev/null)"
    exit 1
  fi
done
