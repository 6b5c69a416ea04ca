#!/bin/bash
# Throughput of the I/O programs over loopback against the standard tool
# that feeds the same receiver, measured in one run on the same job:
#   socket: socketprint  vs  socat            into one socat listener
#   lpd:    lpdprint     vs  Debian's lpr     into one lpd, until printed
#   ipp:    ippprint     vs  ipptool          into one ippeveprinter
#   smb:    smbprint     vs  smbclient        into one smbd print share
# Each side runs RUNS times, alternating; the best time of each counts.
#   bench/io/loopback_throughput.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
# Needs root (lpd in a private mount namespace, smbd, a local account).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-512}
runs=${3:-3}
[ "$(id -u)" = 0 ] || { echo "needs root"; exit 1; }
for tool in socat lpr ipptool ippeveprinter dbus-daemon smbd smbclient; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps.sh)"; exit 1; }
done

dir=$(mktemp -d /tmp/orvex-io-bench-XXXXXX)
chmod 755 "$dir"
pids=()
user=orvexbench
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  sleep 0.5
  userdel "$user" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }
wait_port() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done; echo "port $1 never answered"; exit 1; }

echo "making a job of $size MiB"
job=$dir/job.pcl
{ printf '\033%%-12345X@PJL ENTER LANGUAGE = POSTSCRIPT\n%%!PS-Adobe-3.0\n'; head -c "$((size * 1024 * 1024))" /dev/urandom; } > "$job"
chmod 644 "$job"

# --- receivers -------------------------------------------------------------
socket_port=$(free_port)
setsid socat -u "TCP-LISTEN:$socket_port,bind=127.0.0.1,reuseaddr,fork" OPEN:/dev/null </dev/null >/dev/null 2>&1 &
pids+=($!)

lpd_port=$(free_port)
mkdir -p "$dir"/lpd/{upper,work,dev,run,spoolroot,spool}
touch "$dir/lpd/dev/null" "$dir/lpd/log"
chmod 666 "$dir/lpd/log"
chown daemon:lp "$dir/lpd/spool" && chmod 775 "$dir/lpd/spool"
# A log of its own: the default, /dev/console, is not in lpd's private /dev.
printf 'bench:\\\n\t:lp=/dev/null:sd=%s:lf=%s:sh:sf:mx#0:\n' "$dir/lpd/spool" "$dir/lpd/log" > "$dir/lpd/upper/printcap"
printf 'localhost\n127.0.0.1\n' > "$dir/lpd/upper/hosts.lpd"
unshare --mount --propagation private /bin/sh -c "set -e
  mount -t overlay overlay -o lowerdir=/etc,upperdir=$dir/lpd/upper,workdir=$dir/lpd/work /etc
  mount --bind /dev/null $dir/lpd/dev/null
  mount --bind $dir/lpd/dev /dev
  mount --bind $dir/lpd/run /run
  mount --bind $dir/lpd/spoolroot /var/spool/lpd
  exec /usr/sbin/lpd -b 127.0.0.1 $lpd_port" </dev/null >/dev/null 2>&1
for _ in $(seq 50); do [ -s "$dir/lpd/run/lpd.pid" ] && break; sleep 0.1; done
lpd_pid=$(cat "$dir/lpd/run/lpd.pid"); pids+=("$lpd_pid")
wait_port "$lpd_port"
in_lpd() { nsenter --mount="/proc/$lpd_pid/ns/mnt" -- "$@"; }
lpd_idle() { while compgen -G "$dir/lpd/spool/cf*" >/dev/null; do sleep 0.02; done; }

mkdir -p "$dir/ipp/spool"
cat > "$dir/ipp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$dir/ipp/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
setsid dbus-daemon --config-file="$dir/ipp/bus.conf" --nofork --nopidfile >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 50); do [ -S "$dir/ipp/bus" ] && break; sleep 0.1; done
ipp_port=$(free_port)
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/ipp/bus setsid ippeveprinter -r off -n localhost -p "$ipp_port" \
  -d "$dir/ipp/spool" -c /bin/true -f application/vnd.hp-PCL bench >/dev/null 2>&1 & pids+=($!)
wait_port "$ipp_port"
ipp_uri=ipp://localhost:$ipp_port/ipp/print

smb_port=$(free_port)
mkdir -p "$dir"/smb/{private,lock,state,cache,pid,ncalrpc,spool}
chmod 1777 "$dir/smb/spool"
cat > "$dir/smb/smb.conf" <<CONF
[global]
  smb ports = $smb_port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  private dir = $dir/smb/private
  lock directory = $dir/smb/lock
  state directory = $dir/smb/state
  cache directory = $dir/smb/cache
  pid directory = $dir/smb/pid
  ncalrpc dir = $dir/smb/ncalrpc
  log file = $dir/smb/log
  passdb backend = tdbsam:$dir/smb/private/passdb.tdb
  server role = standalone server
  disable netbios = yes
  load printers = no
  printcap name = /dev/null
  printing = bsd
  disable spoolss = yes
[print]
  path = $dir/smb/spool
  printable = yes
  print command = /bin/rm %s
  lpq command = /bin/true
  lprm command = /bin/true
CONF
id "$user" >/dev/null 2>&1 || useradd -M -s /usr/sbin/nologin "$user"
printf 'Bench-pass-1\nBench-pass-1\n' | smbpasswd -c "$dir/smb/smb.conf" -a -s "$user" >/dev/null
printf 'username = %s\npassword = Bench-pass-1\n' "$user" > "$dir/smb/auth"
chmod 600 "$dir/smb/auth"
setsid smbd --foreground --no-process-group --configfile="$dir/smb/smb.conf" </dev/null >/dev/null 2>&1 & pids+=($!)
wait_port "$smb_port"

# --- measurements ----------------------------------------------------------
programs=$build/programs
declare -A best
measure() {  # name command...
  local start end took
  start=$(now)
  "${@:2}" >/dev/null 2>"$dir/last.err" || { echo "$1 failed:"; cat "$dir/last.err"; exit 1; }
  end=$(now)
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  echo "  $1: ${took} s"
  if [ -z "${best[$1]:-}" ] || awk -v t="$took" -v b="${best[$1]}" 'BEGIN { exit !(t < b) }'; then best[$1]=$took; fi
}
socketprint() { cat "$job" | ORVEX_DEVICE=127.0.0.1:$socket_port "$programs/socketprint/socketprint"; }
socat_peer() { cat "$job" | socat -u - "TCP:127.0.0.1:$socket_port"; }
lpdprint() { cat "$job" | ORVEX_DEVICE=127.0.0.1:$lpd_port/bench "$programs/lpdprint/lpdprint" -n bench && lpd_idle; }
lpr_peer() { cat "$job" | in_lpd lpr -P bench && lpd_idle; }
ippprint() { cat "$job" | ORVEX_DEVICE=$ipp_uri "$programs/ippprint/ippprint" -n bench -J bench; }
ipptool_peer() { ipptool -f "$job" -d filetype=application/vnd.hp-PCL "$ipp_uri" print-job.test; }
smbprint() { cat "$job" | ORVEX_DEVICE=//127.0.0.1:$smb_port/print ORVEX_CREDENTIALS=$dir/smb/auth "$programs/smbprint/smbprint" -J bench; }
smbclient_peer() { cat "$job" | smbclient "//127.0.0.1/print" -p "$smb_port" -A "$dir/smb/auth" -c 'put - bench'; }

for run in $(seq "$runs"); do
  echo "run $run of $runs"
  measure socketprint socketprint; measure socat socat_peer
  measure lpdprint lpdprint; measure lpr lpr_peer
  measure ippprint ippprint; measure ipptool ipptool_peer
  measure smbprint smbprint; measure smbclient smbclient_peer
done

echo
echo "$size MiB over loopback, best of $runs (throughput of the program / of the standard tool):"
ratio() {  # program peer
  awk -v p="$1" -v q="$2" -v tp="${best[$1]}" -v tq="${best[$2]}" -v size="$size" \
    'BEGIN { printf "  %-12s %6.0f MiB/s   %-10s %6.0f MiB/s   ratio %.2f\n", p, size / tp, q, size / tq, tq / tp }'
}
ratio socketprint socat
ratio lpdprint lpr
ratio ippprint ipptool
ratio smbprint smbclient
