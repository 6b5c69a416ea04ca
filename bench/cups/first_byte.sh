#!/bin/bash
# Time from start to the first output byte of opp-filter on a small
# PostScript job when its queue lives on a CUPS server (50 printers, 200 held
# jobs, on loopback) against the same job on an LPRng printcap of 50 queues.
# The CUPS figure carries the server round trips the filter makes before it
# writes anything; the LPRng figure is the local baseline.
#   bench/cups/first_byte.sh [BUILD_DIR]
# Runs as root with cups-daemon, cups-client and hyperfine installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
filter=$build/filter/opp-filter
pstops=$build/programs/pstops/pstops
queues=50
jobs=200
queue=P07

fail() { echo "first_byte.sh: $*" >&2; exit 1; }
[[ $(id -u) == 0 ]] || fail "must run as root (cupsd needs it)"
for tool in cupsd lp lpstat hyperfine; do
  command -v "$tool" >/dev/null || fail "needs $tool (apt-get install cups-daemon cups-client hyperfine)"
done
[[ -x $filter && -x $pstops ]] || fail "build opp-filter and pstops in $build first"

work=$(mktemp -d /tmp/orvex-first-byte-XXXXXX)
# cupsd drops to lp for its helpers; they must reach the spool below.
chmod 0755 "$work"
cupsd_pid=
cleanup() {
  if [[ -n $cupsd_pid ]]; then
    kill -TERM "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port_in_use() {
  if command -v ss >/dev/null; then
    [[ -n $(ss -Htln "sport = :$1") ]]
  else
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
  fi
}
port=
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 20000))
  if ! port_in_use "$candidate"; then port=$candidate; break; fi
done
[[ -n $port ]] || fail "no free port on 127.0.0.1"
server=127.0.0.1:$port

# --- A private cupsd: its own ServerRoot, logs, spool and printers. ---------
cups=$work/cups
"$source_dir/scripts/cupsd-config.sh" "$cups" "$server" "FileDevice Yes"

names=()
for i in $(seq -w 1 "$queues"); do names+=("P$i"); done
for i in "${!names[@]}"; do
  cat <<CONF
<Printer ${names[$i]}>
PrinterId $((i + 1))
DeviceURI file:///dev/null
State Idle
Type 4
Accepting Yes
Shared No
</Printer>
CONF
done > "$cups/printers.conf"
chmod 0600 "$cups/printers.conf"

cupsd -t -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" > "$work/cupsd-check.txt" 2>&1 ||
  { cat "$work/cupsd-check.txt" >&2; fail "cupsd rejects the configuration"; }
cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" < /dev/null > "$work/cupsd.out" 2>&1 &
cupsd_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$cupsd_pid" 2>/dev/null || { cupsd_pid=; cat "$cups/log/error_log" >&2; fail "cupsd died"; }
  sleep 0.05
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "cupsd does not answer on $server"

# --- 200 held jobs spread over the printers. --------------------------------
for n in $(seq 1 "$jobs"); do
  printer=${names[$(((n - 1) % queues))]}
  lp -h "$server" -d "$printer" -H indefinite -t "$(printf 'job%03d' "$n")" /etc/hostname > /dev/null
done
held=$(lpstat -h "$server" -o | wc -l)
[[ $held == "$jobs" ]] || fail "cupsd lists $held jobs, expected $jobs"
echo "cupsd on $server: $queues printers, $held held jobs"

# --- One package root per spooling system. ----------------------------------
make_root() {
  local root=$work/$1
  mkdir -p "$root/filters" "$root/data"
  cp "$pstops" "$root/filters/pstops"
  echo "$root"
}
cups_root=$(make_root cups-root)
cat > "$cups_root/orvexprint.cfg" <<CFG
<?xml version="1.0"?>
<orvex root="$cups_root" system="cups">
  <option name="address" value="127.0.0.1"/>
  <option name="port" value="$port"/>
  <printer queue="$queue" ppd="$source_dir/examples/orvex-laser.ppd"/>
</orvex>
CFG

lprng_root=$(make_root lprng-root)
"$source_dir/scripts/lprng-root.sh" "$lprng_root" "$source_dir/examples/orvex-laser.ppd" "$queue" "${names[@]}"

job=$source_dir/examples/job.ps
run_filter() {
  ORVEX_CONFIG=$1/orvexprint.cfg "$filter" -P"$queue" -j1 -Jbench -nalice < "$job"
}

# A filter that fails or prints nothing would otherwise be timed as fast.
pjl=$'\e%-12345X'
check_setup() {
  local name=$1 root=$2 status=0
  run_filter "$root" > "$work/$name.out" 2> "$work/$name.err" || status=$?
  if [[ $status != 0 || $(head -c ${#pjl} "$work/$name.out") != "$pjl" ]]; then
    cat "$work/$name.err" >&2
    fail "$name: opp-filter exited $status without a PJL header"
  fi
}
check_setup cups "$cups_root"
check_setup lprng "$lprng_root"

access_log=$cups/log/access_log
logged=$(wc -l < "$access_log")
run_filter "$cups_root" > /dev/null 2>&1
echo "cupsd access_log for one CUPS filter run:"
tail -n +"$((logged + 1))" "$access_log" | sed 's/^/  /'

command_for() {
  printf 'ORVEX_CONFIG=%q %q -P%s -j1 -Jbench -nalice < %q | head -c1 > /dev/null' \
    "$1/orvexprint.cfg" "$filter" "$queue" "$job"
}
result=$work/result.csv
hyperfine --warmup 3 --runs 30 --export-markdown "$work/result.md" --export-csv "$result" \
  -n cups "$(command_for "$cups_root")" \
  -n lprng "$(command_for "$lprng_root")"

# The server must have lived through the runs for the CUPS figure to count.
check_setup cups "$cups_root"

cat "$work/result.md"
# CSV columns: command,mean,stddev,median,user,system,min,max (seconds).
# The median is printed too: on a busy machine a few slow runs move the mean.
awk -F, '$1 == "cups" { c = $2; cm = $4 } $1 == "lprng" { l = $2; lm = $4 } END {
  printf "mean to first byte:   cups %.2f ms, lprng %.2f ms, cups/lprng %.2f\n", c * 1000, l * 1000, c / l
  printf "median to first byte: cups %.2f ms, lprng %.2f ms, cups/lprng %.2f\n", cm * 1000, lm * 1000, cm / lm
}' "$result"
