# Helpers shared by the end-to-end runs under real spoolers. Sourced.
#
# Each run installs the package (or takes an installed one), starts the
# spooler daemon itself in a private mount and PID namespace, so that the
# machine's /etc/printcap, /dev/printer, /run and spool directories are never
# touched and every process it started ends with it, and stops it again.

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0

# Skips the run where this machine cannot give it namespaces of its own:
# not root (the skip says root is needed to WHAT), no python3 for the
# loopback peers, or no mount and PID namespaces.
#   require_namespaces WHAT
require_namespaces() {
  [ "$(id -u)" = 0 ] || skip "needs root to $1"
  command -v python3 >/dev/null || skip "python3 is missing"
  unshare --mount --pid --fork true 2>/dev/null || skip "cannot make mount and PID namespaces here"
}

# The package root and bin directory: installed with DESTDIR from a build
# tree (--build BUILD), or taken from an installed prefix (--installed P).
# Sets pkgroot, bindir and cupsfilter.
locate_package() {
  case "$1" in
    --build)
      DESTDIR=$work/dest cmake --install "$2" --prefix /usr >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
      # The DESTDIR tree is reached by the spooler's user.
      chmod -R a+rX "$work/dest"
      pkgroot=$work/dest/usr/lib/orvexprint bindir=$work/dest/usr/bin
      cupsfilter=$work/dest/usr/lib/cups/filter/opp-cups ;;
    --installed)
      pkgroot=$2/lib/orvexprint bindir=$2/bin cupsfilter=$2/lib/cups/filter/opp-cups ;;
    *) echo "usage: $0 --build BUILD_DIR | --installed PREFIX"; exit 2 ;;
  esac
}


# A /dev of the namespace's own (a daemon's socket such as /dev/printer
# lands there), with the machine's character devices bound in.
private_dev() {
  mkdir -p "$work/host-dev"
  mount --rbind /dev "$work/host-dev"
  mount -t tmpfs -o mode=0755 tmpfs /dev
  for node in null zero full random urandom tty console; do
    [ -e "$work/host-dev/$node" ] || continue
    touch "/dev/$node" && mount --bind "$work/host-dev/$node" "/dev/$node"
  done
  mkdir /dev/pts /dev/shm
  mount --bind "$work/host-dev/pts" /dev/pts
  mount --bind "$work/host-dev/shm" /dev/shm
  ln -s /proc/self/fd /dev/fd
  ln -s /proc/self/fd/0 /dev/stdin
  ln -s /proc/self/fd/1 /dev/stdout
  ln -s /proc/self/fd/2 /dev/stderr
}

# A printer on 127.0.0.1 that writes what it receives to FILE and its port
# to FILE.port. Given PORT, it listens there and takes every connection, the
# Nth into FILE.N (a file that is there is whole); else it takes one
# connection, on a port of its own. It gives up when no connection comes for
# two minutes (five with PORT). Sets printer_pid.
start_printer() {
  python3 - "$1" "${2:-0}" <<'PY' &
import os, socket, sys
out, port = sys.argv[1], int(sys.argv[2])
every = port != 0
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(8 if every else 1)
with open(out + ".port.tmp", "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(out + ".port.tmp", out + ".port")
server.settimeout(300 if every else 120)
n = 0
while True:
    connection, _ = server.accept()
    n += 1
    name = "%s.%d.tmp" % (out, n) if every else out
    with open(name, "wb") as f:
        while True:
            data = connection.recv(65536)
            if not data:
                break
            f.write(data)
    connection.close()
    if not every:
        break
    os.rename(name, "%s.%d" % (out, n))
PY
  printer_pid=$!
  wait_for 10 test -s "$1.port" || { echo "FAIL: the loopback printer did not start"; exit 1; }
}

# Whether something answers on the loopback PORT.
port_answers() {
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 1)"
}

# A system log of the namespace's own: what is logged through /dev/log (the
# filter's reporter) goes to FILE, one message a line, and its socket to
# FILE.sock is there once it listens.
start_syslog() {
  python3 - "$1" <<'PY' &
import os, socket, sys
out = sys.argv[1]
server = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
server.bind("/dev/log")
os.chmod("/dev/log", 0o666)
open(out + ".sock", "w").close()
with open(out, "ab", buffering=0) as f:
    while True:
        f.write(server.recv(65536).rstrip(b"\0\n") + b"\n")
PY
  wait_for 10 test -e "$1.sock" || { echo "FAIL: the system log did not start"; exit 1; }
}

# A loopback port where nothing listens.
closed_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Runs COMMAND... every 0.2 s until it succeeds or SECONDS have passed.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 5))
  while ! "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.2
  done
}

# Runs a command as the ordinary user nobody.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

# Whether FILE contains TEXT (fixed string, binary-safe).
contains() { grep -aqF -- "$2" "$1"; }

# Runs the calling script again in private mount and PID namespaces, with a
# work directory that goes when the run ends, and exits with its status;
# in that second run (ORVEX_E2E_NS set) it returns at once, with work set
# to the work directory. Daemons started there end with the run.
#   enter_private_namespace NAME "$0" "$@"
enter_private_namespace() {
  local name=$1 script=$2
  shift 2
  if [ -n "${ORVEX_E2E_NS:-}" ]; then
    work=$ORVEX_E2E_WORK
    return 0
  fi
  local dir
  dir=$(mktemp -d "/tmp/orvex-e2e-$name-XXXXXX")
  chmod 0755 "$dir"
  trap "rm -rf '$dir'" EXIT
  ORVEX_E2E_WORK=$dir ORVEX_E2E_NS=1 \
    unshare --mount --propagation private --pid --fork --kill-child --mount-proc bash "$script" "$@"
  exit $?
}

# Gives the filter the configuration CFG, readable by the group GROUP only:
# bound over the installed /etc/orvexprint.cfg, or, where the tree installs
# none, named by ORVEX_CONFIG, which config_env then holds as the filter's
# environment ("ORVEX_CONFIG=CFG ", else empty).
use_config() {
  local cfg=$1 group=$2
  chgrp "$group" "$cfg" && chmod 0640 "$cfg"
  config_env=
  if [ -e /etc/orvexprint.cfg ]; then
    mount --bind "$cfg" /etc/orvexprint.cfg
  else
    config_env="ORVEX_CONFIG=$cfg "
  fi
}

# Debian's BSD lpd in the namespace: a /dev of its own for /dev/printer, and
# its own /run and spool directory; the queues print into $work/out, which
# every user may write to. Queues are added with add_lpd_queue.
bsd_lpd_namespace() {
  private_dev
  mount -t tmpfs tmpfs /run
  mount -t tmpfs -o mode=0775 tmpfs /var/spool/lpd
  chgrp lp /var/spool/lpd
  mkdir -m 1777 "$work/out"
  mkdir "$work/if"
  : > "$work/printcap"
}

# Adds the BSD lpd queue QUEUE, logging into LOG (lf=), to the printcap:
# its spool directory, its output file $work/out/QUEUE.lp (lp=), its
# accounting file $work/out/QUEUE.acct (af=), and its if= script as the
# manual page shows it (after use_config), which also counts the filter's
# runs in $work/out/QUEUE.runs.
add_lpd_queue() {
  local queue=$1 log=$2
  install -d -o lp -g lp -m 02775 "/var/spool/lpd/$queue"
  install -o lp -g lp -m 0644 /dev/null "$work/out/$queue.lp"
  cat > "$work/if/$queue" <<SH
#!/bin/sh
echo run >> $work/out/$queue.runs
${config_env}exec $pkgroot/opp-filter -P$queue "\$@"
SH
  chmod 0755 "$work/if/$queue"
  install -o lp -g lp -m 0644 /dev/null "$work/out/$queue.acct"
  printf '%s:lp=%s:sd=/var/spool/lpd/%s:if=%s:lf=%s:af=%s:sh:mx#0:\n' \
    "$queue" "$work/out/$queue.lp" "$queue" "$work/if/$queue" "$log" "$work/out/$queue.acct" >> "$work/printcap"
}

# Starts lpd on the queues added; stop_bsd_lpd ends it.
start_bsd_lpd() {
  mount --bind "$work/printcap" /etc/printcap
  /usr/sbin/lpd -s
  wait_for 10 test -S /dev/printer || { echo "FAIL: lpd did not start"; exit 1; }
}
stop_bsd_lpd() { kill "$(head -1 /run/lpd.pid)" 2>/dev/null; }

# Whether lpd holds no job for QUEUE, as the user nobody sees it.
lpd_queue_empty() { as_nobody lpq -P"$1" | grep -q 'no entries'; }

# The checks on the job report.ps sent with -o JCLResolution=300dpi that
# reached FILE: the PJL header naming it, the option, the job's TEXT and the
# PJL trailer. LABEL starts each failure's line.
check_report_job() {
  local file=$1 label=$2 text=$3
  contains "$file" $'\e%-12345X@PJL JOB NAME = "report.ps"' || fail "$label: no PJL header naming the job"
  contains "$file" '@PJL SET RESOLUTION=300' || fail "$label: the job option JCLResolution=300dpi is missing"
  contains "$file" "$text" || fail "$label: the job's bytes are missing"
  contains "$file" '@PJL EOJ' || fail "$label: no PJL trailer"
}

# The checks on an eight-page document sent with page-ranges=1-3,7 that
# reached FILE, page N being the text FORMAT (printf's) of N: pages 1-3 and
# 7 are there, the others not.
check_pages_1_to_3_and_7() {
  local file=$1 format=$2 n text
  for n in 1 2 3 7; do
    printf -v text "$format" "$n"
    contains "$file" "$text" || fail "page $n is missing"
  done
  for n in 4 5 6 8; do
    printf -v text "$format" "$n"
    contains "$file" "$text" && fail "page $n was printed"
  done
  return 0
}
