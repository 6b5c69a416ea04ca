# Timing for the benchmark scripts, sourced by them.

# "wall cpu" seconds of one run of a command (cpu: user + system, its
# children's included).
timed() {
  local TIMEFORMAT='%3R %3U %3S' times
  times=$({ time "$@"; } 2>&1)
  echo "$times" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}
